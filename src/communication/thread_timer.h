#pragma once
// A timer that runs its callback periodically on the main thread.
//
// A private background thread ("Timer") sleeps through each period in steps
// of the check interval, then hands a tick to the main thread's queue
// (rtl/main_thread_queue.h) and waits until the main loop has run it. So the
// callback runs every interval rounded up to whole steps plus the time the
// callback itself takes, only on the main thread, and never twice at once.
//
// Disabling the timer, setting its interval to 0 or destroying it lets go of
// the thread at once: a tick still waiting in the queue becomes a no-op and
// the thread ends without waiting for the main loop. A timer may be disabled
// or destroyed from inside its own callback. Destroying it on another thread
// while its callback runs waits for the callback to return, because the
// callback holds a reference to the timer.
#include <cstdint>
#include <functional>
#include <memory>

namespace orv {

enum class TThreadPriority { Idle, Lowest, Lower, Normal, Higher, Highest, TimeCritical };

class TThreadTimer;
using TThreadTimerCallback = std::function<void(TThreadTimer& timer)>;

class TThreadTimer {
 public:
  static constexpr std::uint32_t kDefaultInterval = 1000;      // ms
  static constexpr std::uint32_t kDefaultCheckInterval = 100;  // ms, one sleep step

  // Disabled, interval 1000 ms, check interval 100 ms, idle priority; no thread.
  TThreadTimer();
  TThreadTimer(const TThreadTimer&) = delete;
  TThreadTimer& operator=(const TThreadTimer&) = delete;
  // Clears the callback, then disables (which lets go of the thread).
  ~TThreadTimer();

  bool Enabled() const;
  void SetEnabled(bool value);
  // The period in ms; 0 stops the thread. A running thread picks a new value
  // up at its next period.
  std::uint32_t Interval() const;
  void SetInterval(std::uint32_t ms);
  // Applied to each background thread when it starts.
  TThreadPriority ThreadPriority() const;
  void SetThreadPriority(TThreadPriority value);
  // Installs the callback (an empty function: ticks do nothing).
  void SetOnTimer(TThreadTimerCallback callback);
  // The time slept so far in the current period, in ms.
  std::uint32_t IntervalElapsed() const;

 private:
  friend class TTimerThread;
  // What the timer, its background thread and its queued ticks share; it
  // outlives the timer for as long as any of them still holds it.
  struct TCore;

  // Starts or lets go of the background thread to match the settings.
  void UpdateTimer();

  std::shared_ptr<TCore> core_;
};

}  // namespace orv
