/*
 * Holds the out-of-line parts of the exception types and builds their message texts.
 */
#include "rtl/exception.h"

#include <string>

namespace orv {

Exception::~Exception() = default;

EListError EListError::IndexOutOfBounds(int index) {
  return EListError("List index out of bounds (" + std::to_string(index) + ")");
}

void RaiseAssertionFailed(std::string_view message, TSourceLocation where) {
  std::string_view file = where.file_name();
  // Keeps only the last path component: "src/rtl/guid.cc" becomes "guid.cc"; a name without a
  // slash stays whole.
  if (auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  throw EAssertionFailed(std::string(message) + " (" + std::string(file) + ", line " +
                         std::to_string(where.line()) + ")");
}

}  // namespace orv
