/*
 * Exercises the task pool alone and together with the main thread's queue. Tasks run on worker
 * threads and pass results back by queueing closures, which run when the main thread calls
 * CheckSynchronize. Latches, promises and gates fix the order of events wherever a check depends
 * on it. The last tests cover the order of shutdown: the queue closes before the pool waits for
 * its tasks.
 */
#include "rtl/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <set>
#include <thread>

#include "rtl/debug_output.h"
#include "rtl/exception.h"
#include "rtl/live_token.h"
#include "rtl/main_thread_queue.h"
#include "rtl/threading.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

using test::LiveToken;

TEST(TaskPool, RunsEveryTaskOnItsNamedWorkers) {
  TTaskPool pool(3, "Work");
  EXPECT_EQ(pool.WorkerCount(), 3u);
  constexpr int kTasks = 100;
  std::latch done(kTasks);
  std::mutex lock;
  std::set<std::string> names;
  std::set<TThreadID> threads;
  for (int i = 0; i < kTasks; ++i) {
    ASSERT_TRUE(pool.Run([&] {
      {
        std::lock_guard guard(lock);
        names.insert(GetThreadName());
        threads.insert(CurrentThreadID());
      }
      done.count_down();
    }));
  }
  done.wait();
  // Read without the lock: each task counts down only after its inserts, so all of them are
  // finished once the wait returns.
  EXPECT_FALSE(threads.count(CurrentThreadID()));
  for (const std::string& name : names) EXPECT_TRUE(name.starts_with("Work ")) << name;
}

TEST(TaskPool, EscapedExceptionIsReportedAndTheWorkerGoesOn) {
  std::vector<std::string> reports;
  std::mutex lock;
  TDebugOutputHandler previous = SetDebugOutputHandler([&](std::string_view text) {
    std::lock_guard guard(lock);
    reports.emplace_back(text);
  });
  {
    // With a single worker the second task can run only after the first has thrown, which proves
    // that the worker survived.
    TTaskPool pool(1);
    std::promise<void> second_ran;
    pool.Run([] { throw EConvertError("task failed"); });
    pool.Run([&] { second_ran.set_value(); });
    second_ran.get_future().wait();
  }
  SetDebugOutputHandler(previous);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("task failed"), std::string::npos);
}

TEST(TaskPool, ShutdownDropsTasksNotStartedAndWaitsForRunningOnes) {
  std::atomic<int> live{0};
  std::atomic<int> ran{0};
  TTaskPool pool(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  pool.Run([&, released] {
    started.set_value();
    released.wait();
    ++ran;
  });
  // Without this wait the shutdown could drop the first task as well, before it had started.
  started.get_future().wait();
  // The only worker is blocked, so these five stay queued. Each closure holds a token, and the
  // count of live tokens tells when the closures are destroyed.
  for (int i = 0; i < 5; ++i) pool.Run([&, token = LiveToken(live)] { ++ran; });
  EXPECT_EQ(live.load(), 5);

  // Needs its own thread: Shutdown waits for the running task, and that task waits for this thread
  // to release it.
  std::thread stopper([&] { pool.Shutdown(); });
  while (live.load() != 0) std::this_thread::sleep_for(1ms);  // dropped, not run
  release.set_value();
  stopper.join();
  EXPECT_EQ(ran.load(), 1);  // only the task that was running
  // After shutdown Run refuses the task and does not keep its closure, so the count is back at 0.
  EXPECT_FALSE(pool.Run([&, token = LiveToken(live)] { ++ran; }));
  EXPECT_EQ(live.load(), 0);
}

// The road of an asynchronous native call: the work runs on the pool, its
// outcome is queued to the main thread, where the drain settles it.
TEST(TaskPool, OutcomesReachTheMainThreadInTheOrderTheWorkFinished) {
  TMainThreadQueue main_queue;
  TTaskPool pool(2);
  // Needs no lock, because the queued closures that change it run on this thread, inside
  // CheckSynchronize.
  std::vector<std::string> settled;
  std::promise<void> first_may_finish;
  std::shared_future<void> gate = first_may_finish.get_future().share();
  std::atomic<bool> second_done{false};

  // Holds one of the two workers at the gate, so the other has to take the second task.
  pool.Run([&, gate] {
    gate.wait();  // finishes after the second
    main_queue.Queue([&] { settled.push_back("slow resolved"); });
  });
  pool.Run([&] {
    try {
      throw EConvertError("fast failed");
    } catch (const Exception& e) {
      // The text is copied into the closure because the exception is gone by the time the main
      // thread runs it.
      main_queue.Queue([&, message = std::string(e.what())] { settled.push_back(message); });
    }
    // Set after the outcome was queued. The gate opens only once this is seen, so the slow outcome
    // always lands behind the fast one.
    second_done = true;
  });
  while (!second_done) main_queue.CheckSynchronize(1ms);
  first_may_finish.set_value();
  while (settled.size() < 2) main_queue.CheckSynchronize(5ms);
  EXPECT_EQ(settled, (std::vector<std::string>{"fast failed", "slow resolved"}));
}

// At exit the main queue closes first, so a task blocked in Synchronize is
// released and the pool can finish.
TEST(TaskPool, ClosingTheQueueReleasesTasksWaitingForTheMainThread) {
  TMainThreadQueue main_queue;
  TTaskPool pool(1);
  std::promise<std::string> outcome;
  pool.Run([&] {
    try {
      main_queue.Synchronize([] {});
      outcome.set_value("ran");
    } catch (const EThread& e) {
      outcome.set_value(e.what());
    }
  });
  while (main_queue.Pending() == 0) std::this_thread::sleep_for(1ms);
  // This thread never drains the queue, so only closing it can end the wait. In the other order
  // Shutdown would wait for a task that cannot finish.
  main_queue.Close();
  pool.Shutdown();
  EXPECT_EQ(outcome.get_future().get(), "The main thread's work queue is closed");
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

using namespace std::chrono_literals;

// The process-wide services are shut down in a child process, so that the
// other tests keep an open main queue.
TEST(TaskPoolDeathTest, ShutdownThreadingReleasesTheProcessPool) {
  // The threadsafe style starts the test program anew for the child instead of only forking, so
  // the child does not depend on the state of threads that other tests started.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::promise<std::string> outcome;
        TaskPool().Run([&] {
          // The child exits with 0 only if this task was released and both the pool and the queue
          // refuse new work afterwards.
          try {
            Synchronize([] {});
            outcome.set_value("ran");
          } catch (const EThread&) {
            outcome.set_value("released");
          }
        });
        while (MainThreadQueue().Pending() == 0) std::this_thread::sleep_for(1ms);
        ShutdownThreading();
        const bool ok =
            outcome.get_future().get() == "released" && !TaskPool().Run([] {}) && !Queue([] {});
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orv
