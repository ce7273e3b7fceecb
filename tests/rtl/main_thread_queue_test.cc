/*
 * Checks the queue through which worker threads hand closures to the one thread that owns it.
 * Synchronize blocks its caller until the closure has run, and passes an exception back to that
 * caller; Queue returns at once, and an exception from its closure comes out of the drain. The
 * owner runs what waits by calling CheckSynchronize, so a test must keep draining while a worker
 * is blocked, and join it afterwards. Close ends this traffic: waiting closures are destroyed
 * unrun and blocked callers get EThread.
 */
#include "rtl/main_thread_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "rtl/exception.h"
#include "rtl/live_token.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

using test::LiveToken;

// Drains until the condition holds (the test's own thread is the owner).
template <class Done>
void DrainUntil(TMainThreadQueue& queue, Done done) {
  while (!done()) queue.CheckSynchronize(5ms);
}

// Unlike DrainUntil this runs nothing from the queue, so work can pile up while the test waits for
// it.
void WaitUntil(const std::function<bool()>& done) {
  while (!done()) std::this_thread::sleep_for(1ms);
}

TEST(MainThreadQueue, WorkerSynchronizeRunsOnTheOwnerDuringADrain) {
  TMainThreadQueue queue;
  // This flag is atomic because the owner polls it while the worker runs. The plain result needs
  // no lock: the worker reads it after Synchronize has returned.
  std::atomic<bool> returned{false};
  TThreadID ran_on = 0;
  int result = 0;
  std::thread worker([&] {
    queue.Synchronize([&] {
      ran_on = CurrentThreadID();
      result = 42;
    });
    // The procedure has run by the time Synchronize returns.
    EXPECT_EQ(result, 42);
    returned = true;
  });
  // Joining first would deadlock: the worker waits for its closure to run, and this thread is the
  // one that has to run it.
  DrainUntil(queue, [&] { return returned.load(); });
  worker.join();
  EXPECT_EQ(ran_on, CurrentThreadID());
}

TEST(MainThreadQueue, ExceptionInsideSynchronizeReachesTheWorker) {
  TMainThreadQueue queue;
  std::atomic<bool> finished{false};
  std::string caught;
  std::thread worker([&] {
    try {
      queue.Synchronize([] { throw EConvertError("bad value"); });
    } catch (const EConvertError& e) {
      caught = e.what();
    }
    finished = true;
  });
  // The drain itself does not see the worker's exception.
  EXPECT_NO_THROW(DrainUntil(queue, [&] { return finished.load(); }));
  worker.join();
  EXPECT_EQ(caught, "bad value");
}

TEST(MainThreadQueue, SynchronizeOnTheOwnerRunsAtOnce) {
  TMainThreadQueue queue;
  bool ran = false;
  // Waiting in the queue would block the very thread that has to drain it, so the closure runs
  // directly and nothing becomes pending.
  queue.Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(queue.Pending(), 0u);
  EXPECT_THROW(queue.Synchronize([] { throw EConvertError("direct"); }), EConvertError);
}

TEST(MainThreadQueue, QueuedWorkRunsInHandOverOrder) {
  TMainThreadQueue queue;
  constexpr int kProducers = 4, kEach = 200;
  std::vector<std::pair<int, int>> ran;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      // p and i are captured by value because the closure runs after the loops have ended. The
      // vector ran needs no lock, as the producers only queue closures and the owner's drain is
      // what appends to it.
      for (int i = 0; i < kEach; ++i) queue.Queue([&, p, i] { ran.emplace_back(p, i); });
    });
  }
  for (std::thread& t : producers) t.join();
  EXPECT_EQ(queue.Pending(), static_cast<std::size_t>(kProducers * kEach));
  EXPECT_TRUE(queue.CheckSynchronize());
  ASSERT_EQ(ran.size(), static_cast<std::size_t>(kProducers * kEach));
  std::vector<int> next(kProducers, 0);
  // Order is checked within each producer; how the four sequences interleave is left open. next[p]
  // holds the index expected next from producer p.
  for (const auto& [p, i] : ran) EXPECT_EQ(i, next[p]++) << "producer " << p;
  EXPECT_FALSE(queue.CheckSynchronize());  // nothing left
}

TEST(MainThreadQueue, WorkHandedOverDuringADrainWaitsForTheNext) {
  TMainThreadQueue queue;
  std::vector<int> ran;
  queue.Queue([&] {
    ran.push_back(1);
    // 3 is handed over while the second closure still waits, so it lands behind it and the result
    // is 1, 2, 3.
    queue.Queue([&] { ran.push_back(3); });
  });
  queue.Queue([&] {
    ran.push_back(2);
    // A nested drain keeps the order: nothing jumps ahead of what waits.
    queue.CheckSynchronize();
  });
  queue.CheckSynchronize();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(MainThreadQueue, QueuedExceptionLeavesTheDrainAndTheRestWaits) {
  TMainThreadQueue queue;
  std::vector<int> ran;
  queue.Queue([&] { ran.push_back(1); });
  queue.Queue([] { throw EConvertError("queued failure"); });
  queue.Queue([&] { ran.push_back(3); });
  EXPECT_THROW(queue.CheckSynchronize(), EConvertError);
  EXPECT_EQ(ran, (std::vector<int>{1}));
  // Of the three closures one ran and the one that threw is gone, which leaves one for the next
  // drain.
  EXPECT_EQ(queue.Pending(), 1u);
  queue.CheckSynchronize();
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
}

TEST(MainThreadQueue, DrainingOffTheOwnerThreadRaises) {
  TMainThreadQueue queue;
  bool raised = false;
  std::thread([&] {
    // The exception has to be caught inside the thread: one that escapes a std::thread function
    // ends the program.
    try {
      queue.CheckSynchronize();
    } catch (const EThread&) {
      raised = true;
    }
  }).join();
  EXPECT_TRUE(raised);
}

TEST(MainThreadQueue, CloseDropsQueuedWorkAndReleasesWaitingCallers) {
  std::atomic<int> live{0};
  std::atomic<bool> ran{false};
  auto queue = std::make_unique<TMainThreadQueue>();
  for (int i = 0; i < 3; ++i) {
    // The token is held by value in the closure, so live stays above zero as long as some copy of
    // the closure exists.
    queue->Queue([&, token = LiveToken(live)] { ran = true; });
  }
  constexpr int kWaiters = 2;
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&] {
      try {
        queue->Synchronize([&, token = LiveToken(live)] { ran = true; });
      } catch (const EThread&) {
        ++released;
      }
    });
  }
  // Five pending entries show that both waiters have handed over their closures before the close.
  // Without this wait a late waiter could be refused on entry, and the release of a blocked caller
  // would go untested.
  WaitUntil([&] { return queue->Pending() == 3 + kWaiters; });
  EXPECT_GE(live.load(), 3 + kWaiters);

  queue->Close();
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(released.load(), kWaiters);
  // This is read after the joins because a waiter's own copies of its closure go away as its
  // thread unwinds.
  EXPECT_EQ(live.load(), 0);  // every dropped closure was destroyed

  // Nothing handed over after the close runs, and nothing of it is kept.
  EXPECT_FALSE(queue->Queue([&, token = LiveToken(live)] { ran = true; }));
  EXPECT_EQ(live.load(), 0);
  bool late_raised = false;
  std::thread([&] {
    try {
      queue->Synchronize([&] { ran = true; });
    } catch (const EThread&) {
      late_raised = true;
    }
  }).join();
  EXPECT_TRUE(late_raised);
  EXPECT_FALSE(queue->CheckSynchronize(1ms));
  EXPECT_FALSE(ran.load());
  EXPECT_TRUE(queue->IsClosed());
  queue.reset();
}

TEST(MainThreadQueue, CloseFromInsideADrainStopsTheRest) {
  TMainThreadQueue queue;
  std::vector<int> ran;
  queue.Queue([&] {
    ran.push_back(1);
    queue.Close();
  });
  // This closure is already queued when the first one closes the queue, and it must still not run.
  queue.Queue([&] { ran.push_back(2); });
  queue.CheckSynchronize();
  EXPECT_EQ(ran, (std::vector<int>{1}));
}

TEST(MainThreadQueue, ProcessQueueBelongsToTheMainThread) {
  EXPECT_EQ(MainThreadQueue().OwnerThread(), MainThreadID());
  std::atomic<bool> returned{false};
  bool on_main = false;
  std::thread worker([&] {
    // The free functions work on the process-wide queue, so this test has to run on the main
    // thread, the one allowed to drain it.
    Synchronize([&] { on_main = IsMainThread(); });
    returned = true;
  });
  while (!returned) CheckSynchronize(5ms);
  worker.join();
  EXPECT_TRUE(on_main);
}

}  // namespace
}  // namespace orv
