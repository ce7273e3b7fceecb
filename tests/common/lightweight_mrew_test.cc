// The re-entrant reader-writer lock.
#include "common/lightweight_mrew.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rtl/exception.h"
#include "rtl/thread_probe.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// An event log that several threads append to.
class SharedLog {
 public:
  void Add(const std::string& entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
  }
  std::vector<std::string> Entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

TEST(RecursiveMREW, ReaderWaitsForTheWritersLastEndWrite) {
  TRecursiveLightweightMREW lock;
  SharedLog log;
  lock.BeginWrite();
  lock.BeginWrite();
  std::atomic<pid_t> readerThread{0};
  std::thread reader([&] {
    readerThread = ::gettid();
    lock.BeginRead();
    log.Add("reader in");
    lock.EndRead();
  });
  // Nothing but BeginRead can put the reader to sleep after its mark.
  EXPECT_TRUE(test::WaitUntilBlocked(readerThread)) << "the reader never waited for the lock";
  log.Add("first EndWrite");
  lock.EndWrite();
  EXPECT_EQ(test::ThreadState(readerThread), 'S') << "the first EndWrite let the reader in";
  log.Add("second EndWrite");
  lock.EndWrite();
  reader.join();
  EXPECT_EQ(log.Entries(),
            (std::vector<std::string>{"first EndWrite", "second EndWrite", "reader in"}));
}

TEST(RecursiveMREW, WriterReadsWithoutBlocking) {
  TRecursiveLightweightMREW lock;
  lock.BeginWrite();
  lock.BeginRead();
  lock.BeginRead();
  lock.EndRead();
  lock.EndRead();
  lock.BeginWrite();
  lock.EndWrite();
  lock.EndWrite();
  // The lock is free again: another thread can write.
  std::thread other([&] {
    lock.BeginWrite();
    lock.EndWrite();
  });
  other.join();
}

TEST(RecursiveMREW, EndWriteWithoutBeginWriteRaises) {
  TRecursiveLightweightMREW lock;
  EXPECT_THROW(
      {
        try {
          lock.EndWrite();
        } catch (const Exception& e) {
          EXPECT_STREQ(e.what(), "Cannot call LightweightMREWEx.EndWrite() before BeginWrite()");
          throw;
        }
      },
      Exception);

  // Another thread's EndWrite neither ends this thread's write lock nor
  // changes its count.
  lock.BeginWrite();
  std::thread other([&] { EXPECT_THROW(lock.EndWrite(), Exception); });
  other.join();
  lock.EndWrite();
  EXPECT_THROW(lock.EndWrite(), Exception);
}

TEST(RecursiveMREW, TwoReadersHoldTheLockTogether) {
  TRecursiveLightweightMREW lock;
  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0;
  bool together = true;
  auto reader = [&] {
    lock.BeginRead();
    std::unique_lock guard(mutex);
    ++inside;
    changed.notify_all();
    // Only returns true when both hold the read lock at once; the timeout is
    // a guard against hanging, not a measurement.
    if (!changed.wait_for(guard, 30s, [&] { return inside == 2; })) together = false;
    guard.unlock();
    lock.EndRead();
  };
  std::thread first(reader);
  std::thread second(reader);
  first.join();
  second.join();
  EXPECT_TRUE(together);
}

// Writers that re-enter and read inside their write lock, against readers
// that check an invariant the writers keep.
TEST(RecursiveMREW, ContentionKeepsWritesWhole) {
  TRecursiveLightweightMREW lock;
  long long left = 0;
  long long right = 0;
  std::atomic<int> broken{0};
  constexpr int kThreads = 8;
  constexpr int kIterations = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kIterations; ++i) {
        if ((t + i) % 3 == 0) {
          TReadLock read(lock);
          if (left != right) broken.fetch_add(1);
        } else {
          TWriteLock write(lock);
          ++left;
          {
            TWriteLock again(lock);
            TReadLock read(lock);
            ++right;
          }
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(broken.load(), 0);
  EXPECT_EQ(left, right);
  int writes = 0;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kIterations; ++i) writes += (t + i) % 3 != 0;
  }
  EXPECT_EQ(left, writes);
}

}  // namespace
}  // namespace orv
