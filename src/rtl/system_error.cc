#include "rtl/system_error.h"

#include <cstring>
#include <string_view>

namespace orv {

namespace {

thread_local std::int32_t tLastSystemError = 0;

// strerror_r of glibc (the GNU form returns the text, which may or may not be
// the buffer).
const char* ErrorText(int code, char* buffer, std::size_t size) {
  return ::strerror_r(code, buffer, size);
}

}  // namespace

std::int32_t LastSystemError() noexcept { return tLastSystemError; }

void SetLastSystemError(std::int32_t code) noexcept { tLastSystemError = code; }

std::string SystemErrorMessage(std::int32_t code) {
  char buffer[256];
  std::string text = ErrorText(code, buffer, sizeof buffer);
  // glibc answers "Unknown error <code>" for codes it has no text for; that
  // is not a text of the code's own.
  if (std::string_view(text).starts_with("Unknown error")) return {};
  while (!text.empty() && std::string_view(" \t\r\n.").find(text.back()) != std::string_view::npos)
    text.pop_back();
  return text;
}

}  // namespace orv
