#include "communication/thread_timer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <string>
#include <utility>

#include "rtl/debug_output.h"
#include "rtl/main_thread_queue.h"
#include "rtl/threading.h"
#include "rtl/timer_service.h"

namespace orv {

using Clock = TTimerService::Clock;

// Everything here is guarded by `lock`. The timer, its pending deadline and
// its ticks still in the main queue all hold the core, so none of them ever
// reaches a freed timer: they reach it only through fOwner, which the
// destructor clears. Lock order: the core's lock, then the timer service's.
struct TThreadTimer::TCore {
  std::mutex lock;
  // Signals a callback that returned.
  std::condition_variable changed;

  TThreadTimer* fOwner = nullptr;  // null once the timer is destroyed
  bool fEnabled = false;
  std::uint32_t fInterval = kDefaultInterval;
  TThreadTimerCallback fOnTimer;
  std::uint32_t fCheckInterval = kDefaultCheckInterval;
  TThreadPriority fThreadPriority = TThreadPriority::Idle;

  // The number of the current run (from an enable to a disable); 0: none.
  // A deadline or tick of a run whose number is no longer here does nothing.
  std::uint64_t run_ = 0;
  std::uint64_t runsStarted_ = 0;
  // The current period: its start, its length (whole check steps) and the
  // timer service's id of its end (0 while its tick is under way).
  Clock::time_point periodStart_;
  std::uint64_t periodMs_ = 0;
  TTimerService::TTimerID deadline_ = 0;
  bool tickPending_ = false;

  // The callback is running (on the thread callbackThread_). Checked so that
  // a drain nested inside the callback cannot run it a second time, and so
  // that destruction from another thread waits for it.
  bool inCallback_ = false;
  TThreadID callbackThread_ = 0;
};

// The steps of a timer's run: periods ended by the timer service, ticks run
// by the main thread. Static members only, a friend of the timer.
class TTimerRun {
 public:
  using TCore = TThreadTimer::TCore;

  // Under core->lock: begins a period of the current run.
  static void StartPeriod(const std::shared_ptr<TCore>& core) {
    const std::uint64_t step = std::max<std::uint32_t>(core->fCheckInterval, 1);
    core->periodMs_ = (std::uint64_t{core->fInterval} + step - 1) / step * step;
    core->periodStart_ = Clock::now();
    core->tickPending_ = false;
    const std::uint64_t run = core->run_;
    core->deadline_ = TimerService().Schedule(core->periodStart_ + std::chrono::milliseconds(core->periodMs_),
                                              [core, run] { PeriodEnded(core, run); });
    if (core->deadline_ == 0) {
      core->run_ = 0;
      OutputDebugString("Timer ends: the timer service has stopped");
    }
  }

  // Under core->lock: ends the current run.
  static void EndRun(TCore& core) {
    if (core.run_ == 0) return;
    core.run_ = 0;
    core.tickPending_ = false;
    if (core.deadline_ != 0) TimerService().Cancel(core.deadline_);
    core.deadline_ = 0;
  }

 private:
  // One tick handed to the main thread.
  struct TTick {
    std::shared_ptr<TCore> core;
    std::uint64_t run = 0;
    bool ran = false;      // under core->lock
    bool refused = false;  // the queue was closed when the tick came
  };
  // Held only by the procedure in the queue (and its copies) and, until the
  // queue has taken it, by the timer thread: its destruction tells that the
  // tick is over, whether it ran or the queue dropped it unrun, and begins
  // the next period.
  struct TTickToken {
    std::shared_ptr<TTick> tick;
    explicit TTickToken(std::shared_ptr<TTick> t) : tick(std::move(t)) {}
    TTickToken(const TTickToken&) = delete;
    TTickToken& operator=(const TTickToken&) = delete;
    ~TTickToken() {
      const char* ending = nullptr;
      {
        std::lock_guard guard(tick->core->lock);
        TCore& core = *tick->core;
        if (core.run_ != tick->run) return;  // the run ended meanwhile
        if (tick->ran) {
          StartPeriod(tick->core);
          return;
        }
        core.run_ = 0;
        core.tickPending_ = false;
        ending = tick->refused ? "Timer ends: the main thread's queue is closed"
                               : "Timer ends: the main thread's queue dropped its tick";
      }
      OutputDebugString(ending);
    }
  };

  // On the timer thread: the period of the run has ended.
  static void PeriodEnded(const std::shared_ptr<TCore>& core, std::uint64_t run) {
    auto tick = std::make_shared<TTick>();
    {
      std::lock_guard guard(core->lock);
      if (core->run_ != run) return;
      core->deadline_ = 0;
      if (!core->fEnabled || !core->fOnTimer || core->fOwner == nullptr) {
        StartPeriod(core);
        return;
      }
      core->tickPending_ = true;
    }
    tick->core = core;
    tick->run = run;
    auto token = std::make_shared<TTickToken>(tick);
    const bool queued = Queue([token] { RunTick(*token->tick); });
    if (!queued) tick->refused = true;
    // The queue holds the only reference now (none when refused): the tick
    // settles when the queue is done with it.
  }

  // On the main thread.
  static void RunTick(TTick& tick) {
    TCore& core = *tick.core;
    TThreadTimerCallback callback;
    TThreadTimer* timer = nullptr;
    {
      std::lock_guard guard(core.lock);
      tick.ran = true;
      if (core.run_ != tick.run || core.fOwner == nullptr || !core.fEnabled || !core.fOnTimer ||
          core.inCallback_) {
        return;
      }
      // A copy, because the callback may replace the timer's callback or
      // destroy the timer, and with it the original.
      callback = core.fOnTimer;
      timer = core.fOwner;
      core.inCallback_ = true;
      core.callbackThread_ = CurrentThreadID();
    }
    try {
      callback(*timer);
    } catch (const std::exception& e) {
      OutputDebugString(std::string("Timer callback failed: ") + e.what());
    } catch (...) {
      OutputDebugString("Timer callback failed with an unknown exception");
    }
    // Released before the flag clears, so a destructor waiting on another
    // thread also waits for whatever the callback's captures release.
    callback = nullptr;
    std::lock_guard guard(core.lock);
    core.inCallback_ = false;
    core.changed.notify_all();
  }
};

TThreadTimer::TThreadTimer() : core_(std::make_shared<TCore>()) { core_->fOwner = this; }

TThreadTimer::~TThreadTimer() {
  TThreadTimerCallback dropped;  // destroyed after the lock is released
  std::unique_lock guard(core_->lock);
  dropped = std::move(core_->fOnTimer);
  core_->fOnTimer = nullptr;
  core_->fEnabled = false;
  TTimerRun::EndRun(*core_);
  core_->fOwner = nullptr;
  // A callback running on another thread still uses this timer. From inside
  // the callback itself there is nothing to wait for.
  core_->changed.wait(
      guard, [&] { return !core_->inCallback_ || core_->callbackThread_ == CurrentThreadID(); });
}

bool TThreadTimer::Enabled() const {
  std::lock_guard guard(core_->lock);
  return core_->fEnabled;
}

void TThreadTimer::SetEnabled(bool value) {
  std::lock_guard guard(core_->lock);
  if (core_->fEnabled == value) return;
  core_->fEnabled = value;
  UpdateTimer();
}

std::uint32_t TThreadTimer::Interval() const {
  std::lock_guard guard(core_->lock);
  return core_->fInterval;
}

void TThreadTimer::SetInterval(std::uint32_t ms) {
  std::lock_guard guard(core_->lock);
  if (core_->fInterval == ms) return;
  core_->fInterval = ms;
  UpdateTimer();
}

TThreadPriority TThreadTimer::ThreadPriority() const {
  std::lock_guard guard(core_->lock);
  return core_->fThreadPriority;
}

void TThreadTimer::SetThreadPriority(TThreadPriority value) {
  std::lock_guard guard(core_->lock);
  core_->fThreadPriority = value;
}

void TThreadTimer::SetOnTimer(TThreadTimerCallback callback) {
  {
    std::lock_guard guard(core_->lock);
    std::swap(core_->fOnTimer, callback);
  }
  // The previous callback goes here, outside the lock.
}

std::uint32_t TThreadTimer::IntervalElapsed() const { return State().intervalElapsed; }

bool TThreadTimer::Running() const { return State().running; }

TThreadTimerState TThreadTimer::State() const {
  std::lock_guard guard(core_->lock);
  TThreadTimerState state;
  state.enabled = core_->fEnabled;
  state.interval = core_->fInterval;
  state.threadPriority = core_->fThreadPriority;
  state.running = core_->run_ != 0;
  if (state.running) {
    std::uint64_t elapsed = core_->periodMs_;
    if (!core_->tickPending_) {
      const std::uint64_t step = std::max<std::uint32_t>(core_->fCheckInterval, 1);
      const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(
                              Clock::now() - core_->periodStart_)
                              .count();
      elapsed = std::min<std::uint64_t>(static_cast<std::uint64_t>(passed) / step * step, elapsed);
    }
    state.intervalElapsed = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(elapsed, std::numeric_limits<std::uint32_t>::max()));
  }
  return state;
}

// Under core_->lock.
void TThreadTimer::UpdateTimer() {
  if (core_->fInterval == 0 || !core_->fEnabled) {
    TTimerRun::EndRun(*core_);
    return;
  }
  if (core_->run_ != 0) return;  // the next period takes the settings up
  core_->run_ = ++core_->runsStarted_;
  TTimerRun::StartPeriod(core_);
}

}  // namespace orv
