#pragma once
// Small helpers the wire tests share: a variable of the process environment
// set for a scope, a platform that answers some environment variables from a
// map, and the bytes of frames.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "rtl/platform.h"

namespace orv::test {

// Sets (or, with nothing, removes) a variable of the process environment,
// which is where OpenSSL looks for SSL_CERT_FILE; the old value comes back
// afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    Set(value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() { Set(old_); }

 private:
  void Set(const std::optional<std::string>& value) {
    if (value)
      ::setenv(name_, value->c_str(), 1);
    else
      ::unsetenv(name_);
  }

  const char* name_;
  std::optional<std::string> old_;
};

// The real system, with some environment variables answered from a map.
class EnvPlatform : public TPlatform {
 public:
  std::map<std::string, std::string, std::less<>> Overrides;

  std::optional<std::string> GetEnv(std::string_view name) const override {
    if (auto found = Overrides.find(name); found != Overrides.end()) return found->second;
    return TPlatform::GetEnv(name);
  }
};

inline std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// The four length bytes (signed 32-bit, big-endian) of a frame.
inline std::string FrameHeader(std::int32_t length) {
  std::string header(4, '\0');
  for (int i = 0; i < 4; ++i) header[std::size_t(i)] = char(std::uint32_t(length) >> (24 - 8 * i));
  return header;
}

inline std::string Frame(std::string_view payload) {
  return FrameHeader(std::int32_t(payload.size())) + std::string(payload);
}

}  // namespace orv::test
