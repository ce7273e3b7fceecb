#pragma once
// The root of every exception the program raises on purpose. Layers above
// derive their own families from it; code that must not let anything escape
// (threads, callbacks crossing the bridge) catches std::exception.
#include <stdexcept>
#include <string>

namespace orv {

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

}  // namespace orv
