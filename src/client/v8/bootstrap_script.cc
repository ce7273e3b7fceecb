#include "client/v8/bootstrap_script.h"

namespace orv {

std::string_view DefaultBootstrapScript() { return {}; }

}  // namespace orv
