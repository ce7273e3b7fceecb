#pragma once
// A timer that runs its callback periodically on the main thread.
//
// Timers are handles to the process's timer thread (rtl/timer_service.h):
// an enabled timer asks it for the end of its current period, which is the
// interval rounded up to whole check steps. At that deadline the timer
// thread hands a tick to the main thread's queue (rtl/main_thread_queue.h);
// the next period begins once the main loop has run the tick. So the
// callback runs every interval rounded up to whole steps plus the time the
// callback itself takes, only on the main thread, and never twice at once,
// and any number of timers share the one thread, which ShutdownThreading
// joins.
//
// Disabling the timer, setting its interval to 0 or destroying it ends its
// run at once: the pending deadline is dropped and a tick still waiting in
// the queue becomes a no-op, without waiting for the main loop. A timer may
// be disabled or destroyed from inside its own callback. Destroying it on
// another thread while its callback runs waits for the callback to return,
// because the callback holds a reference to the timer.
#include <cstdint>
#include <functional>
#include <memory>

namespace orv {

enum class TThreadPriority { Idle, Lowest, Lower, Normal, Higher, Highest, TimeCritical };

class TThreadTimer;
using TThreadTimerCallback = std::function<void(TThreadTimer& timer)>;

// What a timer was doing at one moment: a copy that stays valid whatever
// happens to the timer afterwards.
struct TThreadTimerState {
  bool enabled = false;
  std::uint32_t interval = 0;  // ms
  TThreadPriority threadPriority = TThreadPriority::Idle;
  bool running = false;  // a period or its tick is under way
  std::uint32_t intervalElapsed = 0;
};

class TThreadTimer {
 public:
  static constexpr std::uint32_t kDefaultInterval = 1000;      // ms
  static constexpr std::uint32_t kDefaultCheckInterval = 100;  // ms, one sleep step

  // Disabled, interval 1000 ms, check interval 100 ms, idle priority; not running.
  TThreadTimer();
  TThreadTimer(const TThreadTimer&) = delete;
  TThreadTimer& operator=(const TThreadTimer&) = delete;
  // Clears the callback, then disables (which ends the run).
  ~TThreadTimer();

  bool Enabled() const;
  void SetEnabled(bool value);
  // The period in ms; 0 ends the run. A running timer takes a new value up
  // at its next period.
  std::uint32_t Interval() const;
  void SetInterval(std::uint32_t ms);
  // Kept for callers that set it. The timer thread is shared by every timer
  // and keeps the priority it was started with: a tick's work runs on the
  // main thread anyway.
  TThreadPriority ThreadPriority() const;
  void SetThreadPriority(TThreadPriority value);
  // Installs the callback (an empty function: ticks do nothing).
  void SetOnTimer(TThreadTimerCallback callback);
  // The time passed so far in the current period, in whole check steps
  // (ms); 0 when not running.
  std::uint32_t IntervalElapsed() const;
  // Whether a period or its tick is under way.
  bool Running() const;
  TThreadTimerState State() const;

 private:
  friend class TTimerRun;
  // What the timer, its pending deadline and its queued ticks share; it
  // outlives the timer for as long as any of them still holds it.
  struct TCore;

  // Starts or ends the run to match the settings.
  void UpdateTimer();

  std::shared_ptr<TCore> core_;
};

}  // namespace orv
