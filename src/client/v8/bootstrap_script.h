#pragma once
// The script that every new context runs before anything else.
#include <string_view>

namespace orv {

// The bootstrap text that engines start with (Tv8Engine::bootstrap_script
// replaces it per engine): the module loader of the applications. It needs
// the script classes Orvandel and Environment on the global object, so the
// classes are exported before the first context is made; without them the
// context is not made.
std::string_view DefaultBootstrapScript();

}  // namespace orv
