#pragma once
// Thread identity and names.
#include <string>
#include <string_view>

#include "rtl/exception.h"

namespace orv {

// Misuse of a thread service (a drain off its owner thread, a hand-over to
// a queue that is closed).
class EThread : public Exception {
 public:
  using Exception::Exception;
};

// The kernel's id of a thread: the number the log prints and debuggers show.
using TThreadID = int;

TThreadID CurrentThreadID() noexcept;
// The process's first thread, the one that runs main().
TThreadID MainThreadID() noexcept;
inline bool IsMainThread() noexcept { return CurrentThreadID() == MainThreadID(); }

// Names the calling thread for debuggers and process listings. The system
// keeps 15 bytes: a longer name is cut there, never inside a UTF-8 sequence.
void SetThreadName(std::string_view name) noexcept;
// The calling thread's name as the system holds it.
std::string GetThreadName();

}  // namespace orv
