#pragma once
// TTimerJS: the native object of the script class `Timer`, which calls a
// script function again and again at a fixed interval until the script
// stops or clears it.
//
// Each timer owns a thread timer (communication/thread_timer.h): its period
// runs out on the process's timer thread, and the tick is handed to the main
// thread, where the script function runs, never twice at once. A running
// timer holds its script object strongly, so a script may drop it and it
// goes on ticking; a stopped or cleared one holds it weakly.
//
// Class-wide switches let the session's context life cycle silence every
// timer while a context is torn down (DisableAll) and arm a warning, in
// developer mode, about timers that scripts never cleared. A timer whose
// script context has gone stops at its next tick, so no tick ever reaches a
// freed context; destroying the timer ends its run at once.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "common/v8_object.h"

namespace orv {

class TThreadTimer;
class Tv8Callable;

class TTimerJS : public Tv8Object {
 public:
  // The text shown when timers were left uncleared: four lines joined by
  // CR LF, "%d" standing for their number.
  static const char* const kPendingTimersWarning;
  static constexpr const char* kClearedMessage =
      "Timer is already cleared, therefeore cannot be started.";

  // Not running yet. `interval` in ms (taken as unsigned); `callback` may
  // be none, and then the timer ticks without calling anything.
  TTimerJS(Tv8Context& context, std::int32_t interval, RefPtr<Tv8Callable> callback);
  ~TTimerJS() override;

  // Runs the timer; raises kClearedMessage once it is cleared.
  void Start();
  // Pauses it; a later Start resumes.
  void Stop();
  // Stops it for good and lets the callback go. Later calls do nothing.
  void Clear();

  bool IsCleared() const { return !_timer; }
  // Whether its thread timer is enabled (it ticks when its interval is not 0).
  bool IsRunning() const;

  // Class-wide switches, for the session's context life cycle (main thread).
  static void EnableAll();
  static void DisableAll();
  static void ShowPendingTimersWarning(bool value = true);
  // Timers constructed and not yet cleared (less whatever a warning reset).
  static std::int32_t InstanceCount();
  // Timers of the process that are started and will tick (main thread).
  static std::int32_t RunningCount();

 private:
  // On the main thread, at each tick.
  void OnTimer();
  // The warning about uncleared timers, when it is armed and due.
  void WarnOfPendingTimers() noexcept;

  std::unique_ptr<TThreadTimer> _timer;
  RefPtr<Tv8Callable> _func;
  // Whether the context that made the timer is in developer mode.
  bool developerMode_ = false;
  // Start's strong hold on the script object, which Stop gives back.
  bool holdsScriptObject_ = false;

  static std::atomic<bool> _timersEnabled;
  static std::atomic<std::int32_t> _instanceCount;
  static std::atomic<bool> _pendingTimersWarning;
};

}  // namespace orv
