#pragma once
// The process's timer thread: one joinable thread ("Timer") that runs short
// actions at their deadlines, in deadline order.
//
// Periodic work (the thread timers of communication/thread_timer.h) asks it
// for one deadline at a time, so any number of timers share the one thread,
// and ShutdownThreading (rtl/task_pool.h) stops and joins it: no timer thread
// outlives the program's threading services.
//
// An action runs on the timer thread and must only hand work on (for
// example to the main thread's queue); it must not block, or every later
// deadline waits for it. Actions are destroyed outside the service's lock,
// so an action may hold what schedules or cancels further deadlines.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace orv {

class TTimerService {
 public:
  using Clock = std::chrono::steady_clock;
  using TAction = std::function<void()>;
  using TTimerID = std::uint64_t;

  TTimerService() = default;
  TTimerService(const TTimerService&) = delete;
  TTimerService& operator=(const TTimerService&) = delete;
  // Stops the thread.
  ~TTimerService();

  // Runs action on the timer thread at deadline or soon after; starts the
  // thread on first use. Returns the deadline's id, or 0 (action destroyed
  // unrun) once the service has stopped.
  TTimerID Schedule(Clock::time_point deadline, TAction action);
  // Drops a deadline that has not come yet. Does nothing for an id that ran,
  // is running or was cancelled; it does not wait for a running action.
  void Cancel(TTimerID id);
  // Ends the thread and waits for it; deadlines still waiting are dropped
  // unrun, later ones refused. Must not be called by an action.
  void Stop();

  // The deadlines waiting (for tests and diagnostics).
  std::size_t Pending() const;

 private:
  void Run();

  mutable std::mutex lock_;
  std::condition_variable changed_;
  // By deadline, then by id, so that equal deadlines run in the order given.
  std::map<std::pair<Clock::time_point, TTimerID>, TAction> deadlines_;
  std::map<TTimerID, Clock::time_point> byID_;
  TTimerID lastID_ = 0;
  bool stopped_ = false;
  std::thread thread_;
};

// The process's timer service; created on first use and stopped by
// ShutdownThreading.
TTimerService& TimerService();
// Stops the process's timer service when it was ever used.
void StopTimerService();

}  // namespace orv
