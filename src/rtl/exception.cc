#include "rtl/exception.h"

namespace orv {

Exception::~Exception() = default;

}  // namespace orv
