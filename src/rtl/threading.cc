#include "rtl/threading.h"

#include <pthread.h>
#include <unistd.h>

namespace orv {

namespace {

constexpr std::size_t kMaxThreadName = 15;

}  // namespace

// Not cached: a cached id would be wrong in a forked child.
TThreadID CurrentThreadID() noexcept { return static_cast<TThreadID>(::gettid()); }

// On Linux the first thread's id is the process id.
TThreadID MainThreadID() noexcept { return static_cast<TThreadID>(::getpid()); }

void SetThreadName(std::string_view name) noexcept {
  std::size_t n = name.size() < kMaxThreadName ? name.size() : kMaxThreadName;
  if (n < name.size()) {
    // Back up to the first byte of the cut character.
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  }
  char buffer[kMaxThreadName + 1] = {};
  name.copy(buffer, n);
  ::pthread_setname_np(::pthread_self(), buffer);
}

std::string GetThreadName() {
  char buffer[kMaxThreadName + 1] = {};
  if (::pthread_getname_np(::pthread_self(), buffer, sizeof buffer) != 0) return {};
  return buffer;
}

}  // namespace orv
