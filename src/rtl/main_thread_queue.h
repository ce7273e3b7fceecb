#pragma once
// The queue of work that other threads hand to the main thread.
//
// All script code runs on the main thread, so a worker that needs the engine
// (a timer tick, the evaluation of another thread, the settlement of an
// asynchronous call) hands a procedure to this queue. The main loop drains it
// after each pump of the engine.
//
// - Synchronize: the caller waits until the main thread has run the
//   procedure; an exception raised by it is raised again in the caller.
//   Called on the owner thread itself, it simply runs the procedure.
// - Queue: the caller goes on at once; an exception raised by the procedure
//   leaves CheckSynchronize on the main thread.
// - Procedures run in the order in which they were handed over.
// - Close (at shutdown): nothing handed over afterwards, nor anything still
//   waiting, ever runs; the waiting procedures are destroyed and callers
//   blocked in Synchronize get EThread.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "rtl/threading.h"

namespace orv {

using TThreadProcedure = std::function<void()>;

class TMainThreadQueue {
 public:
  // Stands for the process's main thread, whatever its id is at the time
  // of asking (it changes in a forked child).
  static constexpr TThreadID kMainThread = 0;

  // The queue is served by the thread with the given id (by default the
  // thread that creates it).
  explicit TMainThreadQueue(TThreadID owner = CurrentThreadID());
  TMainThreadQueue(const TMainThreadQueue&) = delete;
  TMainThreadQueue& operator=(const TMainThreadQueue&) = delete;
  // Closes the queue. No thread may still be inside Synchronize.
  ~TMainThreadQueue();

  TThreadID OwnerThread() const noexcept { return owner_ == kMainThread ? MainThreadID() : owner_; }
  bool IsOwnerThread() const noexcept { return CurrentThreadID() == OwnerThread(); }

  // Runs proc on the owner thread and waits for it. Raises EThread when the
  // queue is closed before proc could run; rethrows what proc raised.
  void Synchronize(TThreadProcedure proc);

  // Hands proc over without waiting, from any thread, the owner included.
  // Returns false (and destroys proc) when the queue is closed.
  bool Queue(TThreadProcedure proc);

  // On the owner thread: waits up to timeout for work to arrive when there is
  // none, then runs the procedures that were waiting when the run began;
  // those handed over meanwhile wait for the next call, so a busy producer
  // cannot keep the main loop from pumping. The call may nest (a procedure
  // may drain again). An exception from a queued procedure leaves here; the
  // procedures after it stay for the next call. Returns whether anything ran.
  // Raises EThread off the owner thread.
  bool CheckSynchronize(std::chrono::milliseconds timeout = std::chrono::milliseconds::zero());

  void Close();
  bool IsClosed() const;
  // The number of procedures waiting to run.
  std::size_t Pending() const;

 private:
  struct SyncRequest;
  struct Item {
    TThreadProcedure proc;
    SyncRequest* sync = nullptr;  // set for Synchronize; lives on the caller's stack
  };

  const TThreadID owner_;
  mutable std::mutex lock_;
  std::condition_variable arrived_;   // work arrived or the queue closed
  std::condition_variable finished_;  // a Synchronize request completed or was cancelled
  std::deque<Item> items_;
  bool closed_ = false;
};

// The queue of the process's main thread. Created on first use and kept for
// the life of the process, so late workers never meet a destroyed queue.
TMainThreadQueue& MainThreadQueue();

// The platform's names for the main queue's services.
inline void Synchronize(TThreadProcedure proc) { MainThreadQueue().Synchronize(std::move(proc)); }
inline bool Queue(TThreadProcedure proc) { return MainThreadQueue().Queue(std::move(proc)); }
inline bool CheckSynchronize(
    std::chrono::milliseconds timeout = std::chrono::milliseconds::zero()) {
  return MainThreadQueue().CheckSynchronize(timeout);
}

}  // namespace orv
