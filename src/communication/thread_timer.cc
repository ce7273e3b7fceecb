#include "communication/thread_timer.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "rtl/debug_output.h"
#include "rtl/main_thread_queue.h"
#include "rtl/threading.h"

namespace orv {

// Everything here is guarded by `lock`. The timer, its current background
// thread, threads it has let go of that have not ended yet, and ticks still
// in the main queue all hold the core, so none of them ever reaches a freed
// timer: they reach it only through fOwner, which the destructor clears.
struct TThreadTimer::TCore {
  std::mutex lock;
  // Signals a thread let go of, a tick settled and a callback returned.
  std::condition_variable changed;

  TThreadTimer* fOwner = nullptr;  // null once the timer is destroyed
  bool fEnabled = false;
  std::uint32_t fInterval = kDefaultInterval;
  std::uint32_t fIntervalElapsed = 0;
  TThreadTimerCallback fOnTimer;
  std::uint32_t fCheckInterval = kDefaultCheckInterval;
  TThreadPriority fThreadPriority = TThreadPriority::Idle;
  // The number of the background thread that serves the timer; 0: none.
  // A thread whose number is no longer here has been let go: it ends at its
  // next look, and its ticks still in the queue do nothing.
  std::uint64_t fTimerThread = 0;
  std::uint64_t threadsStarted_ = 0;

  // The callback is running (on the thread callbackThread_). Checked so that
  // a drain nested inside the callback cannot run it a second time, and so
  // that destruction from another thread waits for it.
  bool inCallback_ = false;
  TThreadID callbackThread_ = 0;
};

namespace {

using Clock = std::chrono::steady_clock;

// Linux knows no priority levels inside the normal scheduling policy; the
// nearest thing is the per-thread nice value. "Idle" is the weakest nice
// value rather than the SCHED_IDLE policy: an idle-policy thread gets no CPU
// at all while the machine is busy, and a keep-alive that never ticks loses
// the session. A thread may lower its priority but usually not raise it
// above what it inherited: a refusal is ignored and the thread keeps what it
// has.
void ApplyThreadPriority(TThreadPriority priority) noexcept {
  int nice = 0;
  switch (priority) {
    case TThreadPriority::Idle:
    case TThreadPriority::Lowest:
      nice = 19;
      break;
    case TThreadPriority::Lower:
      nice = 10;
      break;
    case TThreadPriority::Normal:
      nice = 0;
      break;
    case TThreadPriority::Higher:
      nice = -5;
      break;
    case TThreadPriority::Highest:
      nice = -10;
      break;
    case TThreadPriority::TimeCritical:
      nice = -20;
      break;
  }
  // On Linux the nice value set for a thread id belongs to that thread alone.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice);
}

}  // namespace

// The background thread of one enabled period of a timer. It owns nothing
// but its share of the core and ends by itself once the timer lets go of it.
class TTimerThread {
 public:
  using TCore = TThreadTimer::TCore;

  // Starts the thread; it frees itself when it ends.
  static void Start(std::shared_ptr<TCore> core, std::uint64_t number, TThreadPriority priority) {
    std::thread([thread = TTimerThread(std::move(core), number, priority)]() mutable {
      thread.Execute();
    }).detach();
  }

 private:
  // One tick handed to the main thread. settled becomes true when the
  // procedure is gone, whether it ran or the queue dropped it unrun.
  struct TTick {
    std::shared_ptr<TCore> core;
    std::uint64_t thread = 0;
    bool ran = false;      // under core->lock
    bool settled = false;  // under core->lock
  };
  // Held only by the procedure in the queue (and its copies), so that its
  // destruction tells the waiting thread that the tick is over.
  struct TTickToken {
    std::shared_ptr<TTick> tick;
    explicit TTickToken(std::shared_ptr<TTick> t) : tick(std::move(t)) {}
    TTickToken(const TTickToken&) = delete;
    TTickToken& operator=(const TTickToken&) = delete;
    ~TTickToken() {
      std::lock_guard guard(tick->core->lock);
      tick->settled = true;
      tick->core->changed.notify_all();
    }
  };

  TTimerThread(std::shared_ptr<TCore> core, std::uint64_t number, TThreadPriority priority)
      : core_(std::move(core)), number_(number), priority_(priority) {}

  // Under core_->lock.
  bool Terminated() const { return core_->fTimerThread != number_; }

  void Execute() noexcept {
    SetThreadName("Timer");
    ApplyThreadPriority(priority_);
    try {
      Run();
    } catch (const std::exception& e) {
      OutputDebugString(std::string("Timer thread failed: ") + e.what());
    } catch (...) {
      OutputDebugString("Timer thread failed with an unknown exception");
    }
  }

  void Run() {
    std::unique_lock guard(core_->lock);
    while (!Terminated()) {
      // The settings are taken afresh each period: a new interval applies
      // from the next one on.
      core_->fIntervalElapsed = 0;
      const std::uint64_t interval = core_->fInterval;
      const std::uint32_t step = std::max<std::uint32_t>(core_->fCheckInterval, 1);
      std::uint64_t slept = 0;
      while (slept < interval) {
        // Waiting on the core, not sleeping, so that letting go wakes the
        // thread at once.
        const auto deadline = Clock::now() + std::chrono::milliseconds(step);
        if (core_->changed.wait_until(guard, deadline, [&] { return Terminated(); })) return;
        slept += step;
        core_->fIntervalElapsed = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(slept, std::numeric_limits<std::uint32_t>::max()));
      }
      if (!Tick(guard)) return;
    }
  }

  // Hands the tick to the main thread and waits until it is over. Called and
  // returns with the lock held; false when the thread must end.
  bool Tick(std::unique_lock<std::mutex>& guard) {
    if (!core_->fEnabled || !core_->fOnTimer || core_->fOwner == nullptr) return true;
    auto tick = std::make_shared<TTick>();
    tick->core = core_;
    tick->thread = number_;
    auto token = std::make_shared<TTickToken>(tick);
    guard.unlock();
    const bool queued = Queue([token] { RunTick(*token->tick); });
    token.reset();  // the queue holds the only reference now (none when refused)
    guard.lock();
    if (!queued) {
      OutputDebugString("Timer thread ends: the main thread's queue is closed");
      return false;
    }
    // Letting go does not wait for the main thread: a queued tick then does
    // nothing when it comes to run.
    core_->changed.wait(guard, [&] { return tick->settled || Terminated(); });
    if (Terminated()) return false;
    if (!tick->ran) {
      OutputDebugString("Timer thread ends: the main thread's queue dropped its tick");
      return false;
    }
    return true;
  }

  // On the main thread.
  static void RunTick(TTick& tick) {
    TCore& core = *tick.core;
    TThreadTimerCallback callback;
    TThreadTimer* timer = nullptr;
    {
      std::lock_guard guard(core.lock);
      tick.ran = true;
      if (core.fTimerThread != tick.thread || core.fOwner == nullptr || !core.fEnabled ||
          !core.fOnTimer || core.inCallback_) {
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

  std::shared_ptr<TCore> core_;
  std::uint64_t number_;
  TThreadPriority priority_;
};

TThreadTimer::TThreadTimer() : core_(std::make_shared<TCore>()) { core_->fOwner = this; }

TThreadTimer::~TThreadTimer() {
  TThreadTimerCallback dropped;  // destroyed after the lock is released
  std::unique_lock guard(core_->lock);
  dropped = std::move(core_->fOnTimer);
  core_->fOnTimer = nullptr;
  core_->fEnabled = false;
  core_->fTimerThread = 0;
  core_->fOwner = nullptr;
  core_->changed.notify_all();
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
  {
    std::lock_guard guard(core_->lock);
    if (core_->fEnabled == value) return;
    core_->fEnabled = value;
  }
  UpdateTimer();
}

std::uint32_t TThreadTimer::Interval() const {
  std::lock_guard guard(core_->lock);
  return core_->fInterval;
}

void TThreadTimer::SetInterval(std::uint32_t ms) {
  {
    std::lock_guard guard(core_->lock);
    if (core_->fInterval == ms) return;
    core_->fInterval = ms;
  }
  UpdateTimer();
}

TThreadPriority TThreadTimer::ThreadPriority() const {
  std::lock_guard guard(core_->lock);
  return core_->fThreadPriority;
}

void TThreadTimer::SetThreadPriority(TThreadPriority value) {
  {
    std::lock_guard guard(core_->lock);
    if (core_->fThreadPriority == value) return;
    core_->fThreadPriority = value;
  }
  UpdateTimer();
}

void TThreadTimer::SetOnTimer(TThreadTimerCallback callback) {
  {
    std::lock_guard guard(core_->lock);
    std::swap(core_->fOnTimer, callback);
  }
  // The previous callback goes here, outside the lock.
}

std::uint32_t TThreadTimer::IntervalElapsed() const {
  std::lock_guard guard(core_->lock);
  return core_->fIntervalElapsed;
}

void TThreadTimer::UpdateTimer() {
  std::uint64_t number = 0;
  TThreadPriority priority = TThreadPriority::Idle;
  {
    std::lock_guard guard(core_->lock);
    if (core_->fInterval == 0 || !core_->fEnabled) {
      if (core_->fTimerThread != 0) {
        core_->fTimerThread = 0;
        core_->changed.notify_all();
      }
      return;
    }
    if (core_->fTimerThread != 0) return;  // it picks the settings up itself
    number = ++core_->threadsStarted_;
    core_->fTimerThread = number;
    priority = core_->fThreadPriority;
  }
  try {
    TTimerThread::Start(core_, number, priority);
  } catch (...) {
    std::lock_guard guard(core_->lock);
    if (core_->fTimerThread == number) core_->fTimerThread = 0;
    throw;
  }
}

}  // namespace orv
