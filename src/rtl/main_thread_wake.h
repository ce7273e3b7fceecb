#pragma once
// The wake of a main thread that sleeps elsewhere than in its work queue.
//
// The main loop of a program with a script engine sleeps in the engine's
// event loop rather than in the main thread's queue (rtl/main_thread_queue.h):
// timers, I/O and the engine's own tasks wake it there. Work that other
// threads hand to the queue must wake it too: the engine installs a handler
// here, which the main thread's queue calls whenever work arrives or it
// closes.

namespace orv {

using TMainThreadWakeHandler = void (*)(void* data);

// Installs the handler (one at a time; a new one replaces the old).
void SetMainThreadWakeHandler(TMainThreadWakeHandler handler, void* data);
// Removes the handler only when it is the one given, with its data. Once it
// returns, the handler is not running and will not run again.
void ClearMainThreadWakeHandler(TMainThreadWakeHandler handler, void* data);
// Calls the handler, if there is one; from any thread. The handler must
// return at once and must not use the queue.
void WakeMainThread() noexcept;

}  // namespace orv
