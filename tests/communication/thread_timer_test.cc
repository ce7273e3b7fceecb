#include "communication/thread_timer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rtl/debug_output.h"
#include "rtl/exception.h"
#include "rtl/main_thread_queue.h"
#include "rtl/task_pool.h"
#include "rtl/thread_probe.h"
#include "rtl/threading.h"
#include "rtl/timer_service.h"

// The test's own thread is the process's main thread, which serves the main
// queue: the tests drain it themselves where the program's main loop would.
namespace orv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous, so that a loaded machine never fails a test; a correct timer
// meets every condition long before.
constexpr auto kBound = 20s;

// Drains the main queue until done holds; false when the bound passed first.
bool DrainUntil(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + kBound;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    MainThreadQueue().CheckSynchronize(5ms);
  }
  return true;
}

// Waits without draining.
bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + kBound;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Runs what waits in the main queue (once nothing can queue more).
void DrainAll() {
  for (int i = 0; i < 100 && MainThreadQueue().CheckSynchronize(); ++i) {
  }
}

// The kernel ids of this process's threads named "Timer".
std::vector<pid_t> TimerThreads() {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    // A thread that ends meanwhile leaves nothing to read.
    if (std::getline(comm, name) && name == "Timer") {
      found.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    }
  }
  return found;
}

bool TimerThreadCountIs(std::size_t count) { return TimerThreads().size() == count; }

class ThreadTimerTest : public testing::Test {
 protected:
  // Every timer of a test is gone by now: it must leave no deadline and no
  // work behind, and at most the one shared timer thread.
  void TearDown() override {
    EXPECT_EQ(TimerService().Pending(), 0u);
    EXPECT_LE(TimerThreads().size(), 1u);
    DrainAll();
    EXPECT_EQ(MainThreadQueue().Pending(), 0u);
  }
};

TEST_F(ThreadTimerTest, StartsDisabledWithTheDefaultSettings) {
  TThreadTimer timer;
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 1000u);
  EXPECT_EQ(timer.ThreadPriority(), TThreadPriority::Idle);
  EXPECT_EQ(timer.IntervalElapsed(), 0u);
  EXPECT_FALSE(timer.Running());
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Running());
  EXPECT_EQ(TimerService().Pending(), 1u);
  EXPECT_TRUE(TimerThreadCountIs(1));
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Running());
  EXPECT_EQ(TimerService().Pending(), 0u) << "the deadline went with the run";
}

TEST_F(ThreadTimerTest, TicksRunOnTheMainThreadWhenItDrainsTheQueue) {
  TThreadTimer timer;
  std::vector<TThreadID> threads;
  std::vector<TThreadTimer*> timers;
  timer.SetInterval(10);
  timer.SetOnTimer([&](TThreadTimer& t) {
    threads.push_back(CurrentThreadID());
    timers.push_back(&t);
  });
  timer.SetEnabled(true);
  ASSERT_TRUE(DrainUntil([&] { return threads.size() >= 3; }));
  EXPECT_TRUE(TimerThreadCountIs(1));
  for (std::size_t i = 0; i < threads.size(); ++i) {
    EXPECT_EQ(threads[i], CurrentThreadID());
    EXPECT_EQ(timers[i], &timer);
  }
}

// The three ways a timer lets go of its thread.
const std::vector<std::pair<std::string, std::function<void(std::unique_ptr<TThreadTimer>&)>>>
    kLettingGo = {
        {"destroyed", [](std::unique_ptr<TThreadTimer>& t) { t.reset(); }},
        {"disabled", [](std::unique_ptr<TThreadTimer>& t) { t->SetEnabled(false); }},
        {"interval 0", [](std::unique_ptr<TThreadTimer>& t) { t->SetInterval(0); }},
};

// The tick waits in the queue (nobody drains) when the timer ends its run:
// the run ends without the main loop, and the tick does nothing.
TEST_F(ThreadTimerTest, QueuedTickDoesNothingOnceTheTimerLetsGo) {
  for (const auto& [name, letGo] : kLettingGo) {
    SCOPED_TRACE(name);
    int ran = 0;
    auto timer = std::make_unique<TThreadTimer>();
    timer->SetInterval(10);
    timer->SetOnTimer([&](TThreadTimer&) { ++ran; });
    timer->SetEnabled(true);
    ASSERT_TRUE(WaitUntil([] { return MainThreadQueue().Pending() > 0; }));
    letGo(timer);
    if (timer) {
      EXPECT_FALSE(timer->Running());
    }
    DrainAll();
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(MainThreadQueue().Pending(), 0u);
  }
}

// The connection frees its keep-alive timer on a path that starts inside the
// timer's own callback.
TEST_F(ThreadTimerTest, StoppingFromInsideTheCallbackEndsTheTimer) {
  for (const auto& [name, stop] : kLettingGo) {
    SCOPED_TRACE(name);
    int ran = 0;
    std::string seen;
    auto timer = std::make_unique<TThreadTimer>();
    timer->SetInterval(10);
    // The captured text is read after the stop: the callback that runs must
    // outlive the timer that held it.
    timer->SetOnTimer(
        [&, &stop = stop, label = std::string("callback of the timer")](TThreadTimer&) {
          ++ran;
          stop(timer);
          seen = label;
        });
    timer->SetEnabled(true);
    ASSERT_TRUE(DrainUntil([&] { return ran == 1; }));
    EXPECT_EQ(seen, "callback of the timer");
    // Once the run has ended nothing can be queued any more.
    if (timer) {
      EXPECT_FALSE(timer->Running());
    }
    DrainAll();
    EXPECT_EQ(ran, 1);
    if (timer) {
      EXPECT_EQ(timer->Enabled(), name != "disabled");
    }
  }
}

TEST_F(ThreadTimerTest, StoppedTimerStartsANewThreadWhenRunningAgain) {
  TThreadTimer timer;
  int ran = 0;
  timer.SetInterval(10);
  timer.SetOnTimer([&](TThreadTimer&) { ++ran; });
  timer.SetEnabled(true);
  ASSERT_TRUE(DrainUntil([&] { return ran >= 1; }));

  timer.SetInterval(0);
  EXPECT_TRUE(timer.Enabled());
  EXPECT_FALSE(timer.Running());
  DrainAll();
  const int stopped_at = ran;
  timer.SetInterval(20);
  ASSERT_TRUE(DrainUntil([&] { return ran > stopped_at; }));
  EXPECT_TRUE(TimerThreadCountIs(1));

  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Running());
  DrainAll();
  const int disabled_at = ran;
  timer.SetEnabled(true);
  ASSERT_TRUE(DrainUntil([&] { return ran > disabled_at; }));
}

// The period in progress keeps the interval it began with; the next one
// sleeps the new interval, step by step.
TEST_F(ThreadTimerTest, NewIntervalAppliesFromTheNextPeriod) {
  TThreadTimer timer;
  int ran = 0;
  timer.SetInterval(20);
  timer.SetOnTimer([&](TThreadTimer&) { ++ran; });
  timer.SetEnabled(true);
  ASSERT_TRUE(DrainUntil([&] { return ran >= 1; }));
  timer.SetInterval(60000);
  // The old interval never lets the slept time grow past one step.
  ASSERT_TRUE(DrainUntil([&] { return timer.IntervalElapsed() >= 500; }));
  const std::uint32_t elapsed = timer.IntervalElapsed();
  EXPECT_EQ(elapsed % TThreadTimer::kDefaultCheckInterval, 0u);
  EXPECT_LT(elapsed, 60000u);
  EXPECT_TRUE(TimerThreadCountIs(1));
}

// Destroying the timer on another thread while its callback runs waits for
// the callback, which may still use the timer.
TEST_F(ThreadTimerTest, DestroyingOnAnotherThreadWaitsForTheRunningCallback) {
  auto timer = std::make_unique<TThreadTimer>();
  std::atomic<bool> inside{false};
  std::atomic<bool> destroyed{false};
  std::atomic<pid_t> destroying{0};  // the destroyer's thread, once it destroys
  bool destroyer_waited = false;
  bool destroyed_during_callback = false;
  std::uint32_t interval_seen = 0;
  int ran = 0;
  timer->SetInterval(10);
  timer->SetOnTimer([&](TThreadTimer& t) {
    ++ran;
    inside = true;
    // The destroying thread has tried and waits; it must not get through.
    destroyer_waited = test::WaitUntilBlocked(destroying);
    destroyed_during_callback = destroyed;
    interval_seen = t.Interval();
  });
  timer->SetEnabled(true);
  std::thread destroyer([&] {
    WaitUntil([&] { return inside.load(); });
    destroying = ::gettid();
    timer.reset();
    destroyed = true;
  });
  const bool done = DrainUntil([&] { return destroyed.load(); });
  destroyer.join();
  ASSERT_TRUE(done);
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(destroyer_waited);
  EXPECT_FALSE(destroyed_during_callback);
  EXPECT_EQ(interval_seen, 10u);
}

TEST_F(ThreadTimerTest, CallbackErrorIsReportedAndTheTimerGoesOn) {
  std::mutex lock;
  std::vector<std::string> reported;
  TDebugOutputHandler previous = SetDebugOutputHandler([&](std::string_view text) {
    std::lock_guard guard(lock);
    reported.emplace_back(text);
  });
  struct Restore {
    TDebugOutputHandler handler;
    ~Restore() { SetDebugOutputHandler(std::move(handler)); }
  } restore{std::move(previous)};

  int ran = 0;
  {
    TThreadTimer timer;
    timer.SetInterval(10);
    timer.SetOnTimer([&](TThreadTimer&) {
      if (++ran == 1) throw EConvertError("tick failed");
    });
    timer.SetEnabled(true);
    EXPECT_TRUE(DrainUntil([&] { return ran >= 2; }));
  }
  std::lock_guard guard(lock);
  EXPECT_TRUE(std::any_of(reported.begin(), reported.end(), [](const std::string& text) {
    return text.find("tick failed") != std::string::npos;
  }));
}

// Any number of timers share the one timer thread; each keeps its own
// period. The priority setting is kept, though the shared thread does not
// take it.
TEST_F(ThreadTimerTest, TimersShareOneThread) {
  constexpr int kTimers = 20;
  std::vector<std::unique_ptr<TThreadTimer>> timers;
  std::vector<int> ran(kTimers, 0);
  for (int i = 0; i < kTimers; ++i) {
    auto& timer = timers.emplace_back(std::make_unique<TThreadTimer>());
    timer->SetInterval(i % 2 == 0 ? 10 : 60000);
    timer->SetThreadPriority(TThreadPriority::Normal);
    timer->SetOnTimer([&ran, i](TThreadTimer&) { ++ran[i]; });
    timer->SetEnabled(true);
  }
  ASSERT_TRUE(DrainUntil([&] {
    for (int i = 0; i < kTimers; i += 2)
      if (ran[i] < 2) return false;
    return true;
  }));
  EXPECT_TRUE(TimerThreadCountIs(1));
  for (int i = 1; i < kTimers; i += 2) EXPECT_EQ(ran[i], 0) << "timer " << i;
  EXPECT_EQ(timers[0]->ThreadPriority(), TThreadPriority::Normal);
  timers.clear();
  EXPECT_EQ(TimerService().Pending(), 0u);
}

// The child process of the test below: the main queue closes while a timer
// thread waits for its tick, and a timer starts after the close. Both threads
// end quietly, with a note in the debug output. Returns the exit code.
int CloseTheMainQueueUnderTimers() {
  auto reported = std::make_shared<std::vector<std::string>>();
  auto lock = std::make_shared<std::mutex>();
  SetDebugOutputHandler([reported, lock](std::string_view text) {
    std::lock_guard guard(*lock);
    reported->emplace_back(text);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  });
  auto reported_with = [reported, lock](const std::string& part) {
    std::lock_guard guard(*lock);
    return std::any_of(reported->begin(), reported->end(), [&](const std::string& text) {
      return text.find(part) != std::string::npos;
    });
  };
  int ran = 0;
  TThreadTimer waiting;
  waiting.SetInterval(10);
  waiting.SetOnTimer([&](TThreadTimer&) { ++ran; });
  waiting.SetEnabled(true);
  bool ok = WaitUntil([] { return MainThreadQueue().Pending() > 0; });
  MainThreadQueue().Close();
  ok = ok && WaitUntil([&] { return reported_with("dropped its tick"); }) && !waiting.Running();
  // Started after the close: it finds the queue closed at its first tick.
  TThreadTimer late;
  late.SetInterval(10);
  late.SetOnTimer([&](TThreadTimer&) { ++ran; });
  late.SetEnabled(true);
  ok = ok && WaitUntil([&] { return reported_with("queue is closed"); }) &&
       WaitUntil([&] { return !late.Running(); });
  return ok && ran == 0 && waiting.Enabled() && late.Enabled() ? 0 : 1;
}

// The child process of the test below: ShutdownThreading joins the timer
// thread under a running timer; a timer enabled afterwards does not run.
int ShutDownUnderATimer() {
  SetDebugOutputHandler([](std::string_view text) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  });
  TThreadTimer running;
  running.SetInterval(10);
  running.SetOnTimer([](TThreadTimer&) {});
  running.SetEnabled(true);
  bool ok = TimerThreadCountIs(1);
  ShutdownThreading();
  ok = ok && TimerThreadCountIs(0);  // joined, not merely told to stop
  TThreadTimer late;
  late.SetInterval(10);
  late.SetEnabled(true);
  return ok && !late.Running() ? 0 : 1;
}

// In a child process, so that the other tests keep an open main queue.
TEST(ThreadTimerDeathTest, ClosedMainQueueEndsTheTimerThreadsQuietly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(CloseTheMainQueueUnderTimers()), testing::ExitedWithCode(0),
              "dropped its tick.*queue is closed");
}

TEST(ThreadTimerDeathTest, ShutdownThreadingJoinsTheTimerThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(ShutDownUnderATimer()), testing::ExitedWithCode(0),
              "timer service has stopped");
}

}  // namespace
}  // namespace orv
