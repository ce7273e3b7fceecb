#pragma once
// The root of every exception the program raises on purpose. Layers above
// derive their own families from it; code that must not let anything escape
// (threads, callbacks crossing the bridge) catches std::exception.
#include <stdexcept>
#include <string>
#include <string_view>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace orv {

#if defined(__cpp_lib_source_location)
using TSourceLocation = std::source_location;
#else
// clang 14 with libstdc++ 12 (the fuzzing build) has no
// std::source_location; its builtins give what the assertions need.
struct TSourceLocation {
  static constexpr TSourceLocation current(const char* file = __builtin_FILE(),
                                           unsigned line = __builtin_LINE()) noexcept {
    TSourceLocation where;
    where.file_ = file;
    where.line_ = line;
    return where;
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }

 private:
  const char* file_ = "";
  unsigned line_ = 0;
};
#endif

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  ~Exception() override;

  std::string Message() const { return what(); }
};

// Conversion of a value or text failed (a number that does not parse, a
// variant that cannot take the requested type).
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// Reading or writing a stream or file failed.
class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

// An object was freed the wrong way: a counted object asked to go while
// references to it are still held.
class EInvalidPointer : public Exception {
 public:
  EInvalidPointer() : Exception("Invalid pointer operation") {}
};

// The silent abort: ends an operation that must not go on (an edit, add or
// save of the read-only files of a version); it carries no message of its own
// for the user.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
};

// An argument that the called function cannot take (a path holding a
// character that paths may not hold).
class EArgumentException : public Exception {
 public:
  using Exception::Exception;
};

// A list was asked for a position it does not have.
class EListError : public Exception {
 public:
  using Exception::Exception;
  // "List index out of bounds (7)".
  static EListError IndexOutOfBounds(int index);
};

// A condition the code relies on did not hold. The message ends with the
// place of the check: "Assertion failure (topological_sort.h, line 88)".
class EAssertionFailed : public Exception {
 public:
  using Exception::Exception;
};

// Raises EAssertionFailed with the message and the caller's place.
[[noreturn]] void RaiseAssertionFailed(
    std::string_view message, TSourceLocation where = TSourceLocation::current());

// Raises EAssertionFailed when the condition is false.
inline void Assert(bool condition, std::string_view message = "Assertion failure",
                   TSourceLocation where = TSourceLocation::current()) {
  if (!condition) RaiseAssertionFailed(message, where);
}

}  // namespace orv
