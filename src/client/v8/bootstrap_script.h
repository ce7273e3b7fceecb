#pragma once
// The script that every new context runs before anything else.
#include <string_view>

namespace orv {

// The bootstrap text that engines start with (Tv8Engine::bootstrap_script
// replaces it per engine). It sets up the module system of the applications;
// until that is in place it is empty, and contexts start as node makes them.
std::string_view DefaultBootstrapScript();

}  // namespace orv
