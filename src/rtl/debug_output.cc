#include "rtl/debug_output.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace orv {

namespace {

std::mutex& HandlerLock() {
  static std::mutex lock;
  return lock;
}

// Kept for the life of the process: late diagnostics from static
// destructors must still find it.
TDebugOutputHandler& Handler() {
  static auto* handler = new TDebugOutputHandler;
  return *handler;
}

}  // namespace

void OutputDebugString(std::string_view text) noexcept {
  try {
    TDebugOutputHandler handler;
    {
      std::lock_guard guard(HandlerLock());
      handler = Handler();
    }
    if (handler) {
      handler(text);
    } else {
      std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    }
  } catch (...) {
    // The handler failed (the log could not take the text): fall back to
    // standard error rather than let a diagnostic break its caller.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  }
}

TDebugOutputHandler SetDebugOutputHandler(TDebugOutputHandler handler) {
  std::lock_guard guard(HandlerLock());
  std::swap(Handler(), handler);
  return handler;
}

void Trace(std::string_view text) noexcept {
  try {
    std::string quoted = "'";
    for (char c : text) {
      quoted += c;
      if (c == '\'') quoted += '\'';
    }
    quoted += '\'';
    OutputDebugString(quoted);
  } catch (...) {
    OutputDebugString(text);
  }
}

}  // namespace orv
