#pragma once
// The foundation's small free helpers in one include: identifiers, the
// command-line switches, text helpers, safe path names, paths and files, and
// the few questions about the host and process below.
//
// Debug output (Trace) and thread names (SetThreadName) come from the
// run-time layer and are included here for the same callers.
#include <string>

#include "common/command_line.h"
#include "common/file_utils.h"
#include "common/generic_utils.h"
#include "common/identifiers.h"
#include "common/safe_path.h"
#include "common/text_utils.h"
#include "rtl/debug_output.h"
#include "rtl/threading.h"

namespace orv {

// The computer's name (at most 15 characters); empty when it cannot be read.
std::string GetLocalComputerName();
// The login name of the user the program runs as (at most 256 characters);
// empty when it cannot be read.
std::string GetLocalUserName();

// Whether the base class library lives in a module other than the program:
// never, the program is built as one module.
constexpr bool UsesRuntimePackages() { return false; }

// A when the condition holds, else B; both have been computed.
inline int iff(bool condition, int a, int b) { return TUtils::iff(condition, a, b); }
inline std::string iff(bool condition, const std::string& a, const std::string& b) {
  return TUtils::iff(condition, a, b);
}
inline const char* iff(bool condition, const char* a, const char* b) {
  return TUtils::iff(condition, a, b);
}
template <class T>
T* iff(bool condition, T* a, T* b) {
  return TUtils::iff(condition, a, b);
}

}  // namespace orv
