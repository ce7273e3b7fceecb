#include "rtl/main_thread_queue.h"

#include <exception>
#include <utility>

#include "rtl/main_thread_wake.h"

namespace orv {

namespace {

constexpr const char* kClosed = "The main thread's work queue is closed";

}  // namespace

struct TMainThreadQueue::SyncRequest {
  std::exception_ptr error;
  bool done = false;
  bool cancelled = false;
};

TMainThreadQueue::TMainThreadQueue(TThreadID owner) : owner_(owner) {}

TMainThreadQueue::~TMainThreadQueue() { Close(); }

void TMainThreadQueue::Synchronize(TThreadProcedure proc) {
  if (IsOwnerThread()) {
    proc();
    return;
  }
  SyncRequest request;
  std::unique_lock guard(lock_);
  if (closed_) throw EThread(kClosed);
  items_.push_back(Item{std::move(proc), &request});
  arrived_.notify_all();
  if (owner_ == kMainThread) WakeMainThread();
  finished_.wait(guard, [&] { return request.done || request.cancelled; });
  guard.unlock();
  if (request.cancelled) throw EThread(kClosed);
  if (request.error) std::rethrow_exception(request.error);
}

bool TMainThreadQueue::Queue(TThreadProcedure proc) {
  {
    std::lock_guard guard(lock_);
    if (!closed_) {
      items_.push_back(Item{std::move(proc), nullptr});
      arrived_.notify_all();
      if (owner_ == kMainThread) WakeMainThread();
      return true;
    }
  }
  return false;  // proc goes here, outside the lock
}

bool TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds timeout) {
  if (!IsOwnerThread()) {
    throw EThread("CheckSynchronize called from thread " + std::to_string(CurrentThreadID()) +
                  ", which does not serve this queue");
  }
  std::unique_lock guard(lock_);
  if (timeout > std::chrono::milliseconds::zero()) {
    arrived_.wait_for(guard, timeout, [&] { return closed_ || !items_.empty(); });
  }
  // Taking one item at a time keeps the order also when a procedure drains
  // the queue again from inside.
  std::size_t budget = items_.size();
  bool ran = false;
  while (budget > 0 && !closed_ && !items_.empty()) {
    --budget;
    Item item = std::move(items_.front());
    items_.pop_front();
    guard.unlock();
    ran = true;
    if (item.sync == nullptr) {
      // A queued procedure's exception is the main thread's to handle.
      item.proc();
      item.proc = nullptr;
      guard.lock();
      continue;
    }
    std::exception_ptr error;
    try {
      item.proc();
    } catch (...) {
      error = std::current_exception();
    }
    // The closure is destroyed on the main thread, before the caller resumes.
    item.proc = nullptr;
    guard.lock();
    item.sync->error = std::move(error);
    item.sync->done = true;
    finished_.notify_all();
  }
  return ran;
}

void TMainThreadQueue::Close() {
  std::deque<Item> dropped;
  {
    std::lock_guard guard(lock_);
    closed_ = true;
    dropped.swap(items_);
  }
  // Destroy the dropped procedures outside the lock: their destructors may
  // release objects that hand work over again (and are refused).
  for (Item& item : dropped) item.proc = nullptr;
  std::lock_guard guard(lock_);
  for (Item& item : dropped) {
    if (item.sync != nullptr) item.sync->cancelled = true;
  }
  arrived_.notify_all();
  finished_.notify_all();
  if (owner_ == kMainThread) WakeMainThread();
}

bool TMainThreadQueue::IsClosed() const {
  std::lock_guard guard(lock_);
  return closed_;
}

std::size_t TMainThreadQueue::Pending() const {
  std::lock_guard guard(lock_);
  return items_.size();
}

TMainThreadQueue& MainThreadQueue() {
  static auto* queue = new TMainThreadQueue(TMainThreadQueue::kMainThread);
  return *queue;
}

}  // namespace orv
