// The timer thread: deadlines in order, cancellation, and a stop that joins
// the thread and refuses what comes later.
#include "rtl/timer_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "rtl/debug_output.h"
#include "rtl/exception.h"
#include "rtl/threading.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using Clock = TTimerService::Clock;

// An upper bound on a wait, not a delay: a passing test goes on as soon as its entries are there,
// and only a failing one spends the whole time.
constexpr auto kBound = 20s;

// What the actions ran, in order, with a wait for a count of them.
class TRunLog {
 public:
  void Add(std::string entry) {
    std::lock_guard guard(lock_);
    entries_.push_back(std::move(entry));
    changed_.notify_all();
  }
  // True once at least count entries are in, false when kBound passes first. The predicate is
  // tested before the first sleep, so entries added before the call are not missed.
  bool WaitFor(std::size_t count) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, kBound, [&] { return entries_.size() >= count; });
  }
  // Gives a copy made under the lock, so the caller can compare it while the timer thread may
  // still be adding.
  std::vector<std::string> Entries() {
    std::lock_guard guard(lock_);
    return entries_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> entries_;
};

TEST(TimerService, RunsDeadlinesInTheirOrderNotTheOrderGiven) {
  TTimerService service;
  TRunLog log;
  // The thread waits at a gate until every deadline is in, so that a slow
  // test thread cannot let an early one run before a later one is given.
  std::mutex gate;
  // Must be held before the first Schedule, whose action is due at once and would otherwise pass
  // the gate right away.
  std::unique_lock closed(gate);
  const auto now = Clock::now();
  service.Schedule(now, [&] { std::lock_guard pass(gate); });
  service.Schedule(now + 3ms, [&] { log.Add("third"); });
  service.Schedule(now + 1ms, [&] { log.Add("first"); });
  service.Schedule(now + 2ms, [&] { log.Add("second"); });
  // Has the same deadline as the one before it: ties run in the order they were given.
  service.Schedule(now + 2ms, [&] { log.Add("second, given later"); });
  closed.unlock();
  ASSERT_TRUE(log.WaitFor(4));
  EXPECT_EQ(log.Entries(),
            (std::vector<std::string>{"first", "second", "second, given later", "third"}));
  // WaitFor can return while the last action is still on its way out of Add, so a running action
  // must no longer count as pending.
  EXPECT_EQ(service.Pending(), 0u);
}

TEST(TimerService, CancelledDeadlinesDoNotRunAndAnActionMayScheduleMore) {
  TTimerService service;
  TRunLog log;
  const auto dropped = service.Schedule(Clock::now() + 1h, [&] { log.Add("cancelled"); });
  service.Cancel(dropped);
  service.Cancel(dropped);  // twice, or after it ran: nothing happens
  service.Cancel(12345);
  service.Schedule(Clock::now() + 20ms, [&] {
    log.Add("outer");
    // Calls Schedule on the timer thread itself. This would deadlock if the service ran its
    // actions under a plain mutex that Schedule also takes.
    service.Schedule(Clock::now(), [&] { log.Add("inner"); });
  });
  ASSERT_TRUE(log.WaitFor(2));
  EXPECT_EQ(log.Entries(), (std::vector<std::string>{"outer", "inner"}));
}

TEST(TimerService, AFailingActionIsReportedAndTheThreadGoesOn) {
  std::mutex lock;
  std::vector<std::string> reported;
  TDebugOutputHandler previous = SetDebugOutputHandler([&](std::string_view text) {
    std::lock_guard guard(lock);
    reported.emplace_back(text);
  });
  TTimerService service;
  TRunLog log;
  service.Schedule(Clock::now(), [] { throw std::runtime_error("action failed"); });
  // Due after the throwing action, so its entry shows that the thread survived the exception.
  service.Schedule(Clock::now() + 10ms, [&] { log.Add("after"); });
  EXPECT_TRUE(log.WaitFor(1));
  // Joins the timer thread before the handler is replaced, so no report can still arrive and touch
  // the locals it captures.
  service.Stop();
  SetDebugOutputHandler(std::move(previous));
  std::lock_guard guard(lock);
  EXPECT_EQ(std::count_if(reported.begin(), reported.end(),
                          [](const std::string& text) {
                            return text.find("action failed") != std::string::npos;
                          }),
            1);
}

TEST(TimerService, StopJoinsTheThreadDropsWhatWaitsAndRefusesWhatComesLater) {
  TTimerService service;
  TRunLog log;
  // Logs an entry when its last owner lets go, which makes visible the moment the service destroys
  // an action it did not run.
  struct TDropWitness {
    TRunLog* log = nullptr;
    ~TDropWitness() {
      if (log) log->Add("dropped");
    }
  };
  auto witness = std::make_shared<TDropWitness>();
  witness->log = &log;
  service.Schedule(Clock::now() + 1h, [witness] { witness->log->Add("ran"); });
  // Leaves the scheduled closure as the only owner, so the entry can come only from the service
  // dropping it.
  witness.reset();
  EXPECT_EQ(service.Pending(), 1u);
  service.Stop();
  EXPECT_EQ(log.Entries(), std::vector<std::string>{"dropped"}) << "destroyed unrun at once";
  EXPECT_EQ(service.Pending(), 0u);
  // A refused request gives 0 instead of an id, and its action does not run: the log still holds
  // one entry at the end.
  EXPECT_EQ(service.Schedule(Clock::now(), [&] { log.Add("late"); }), 0u);
  service.Stop();  // again: nothing left to do
  EXPECT_EQ(log.Entries().size(), 1u);
}

TEST(TimerService, AnActionCannotStopItsOwnService) {
  TTimerService service;
  TRunLog log;
  // Stop joins the timer thread, so from inside an action the thread would wait for itself;
  // EThread is raised instead.
  service.Schedule(Clock::now(), [&] {
    try {
      service.Stop();
      log.Add("stopped");
    } catch (const EThread&) {
      log.Add("refused");
    }
  });
  ASSERT_TRUE(log.WaitFor(1));
  EXPECT_EQ(log.Entries(), std::vector<std::string>{"refused"});
}

}  // namespace
}  // namespace orv
