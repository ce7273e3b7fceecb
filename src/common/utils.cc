#include "common/utils.h"

#include "rtl/platform.h"

namespace orv {

std::string GetLocalComputerName() {
  try {
    return Platform().ComputerName();
  } catch (const std::exception& e) {
    Trace(e.what());  // the name stays empty, as documented
    return {};
  }
}

std::string GetLocalUserName() {
  try {
    return Platform().UserName();
  } catch (const std::exception& e) {
    Trace(e.what());
    return {};
  }
}

}  // namespace orv
