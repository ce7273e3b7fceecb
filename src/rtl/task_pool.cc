/*
 * Runs queued tasks on a fixed set of threads that share one deque and a stop flag under one lock.
 * Run appends at the back and wakes a worker, which takes from the front and runs the task with
 * the lock released. Shutdown sets the flag for good, empties the queue and joins the workers.
 */
#include "rtl/task_pool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>

#include "rtl/debug_output.h"
#include "rtl/main_thread_queue.h"
#include "rtl/threading.h"
#include "rtl/timer_service.h"

namespace orv {

TTaskPool::TTaskPool(std::size_t worker_count, std::string name) : name_(std::move(name)) {
  worker_count = std::max<std::size_t>(worker_count, 1);
  workers_.reserve(worker_count);
  for (std::size_t i = 0; i < worker_count; ++i) {
    workers_.emplace_back([this, i] { WorkerLoop(i + 1); });
  }
}

TTaskPool::~TTaskPool() { Shutdown(); }

bool TTaskPool::Run(TTask task) {
  {
    std::lock_guard guard(lock_);
    if (!stopping_) {
      tasks_.push_back(std::move(task));
      wake_.notify_one();
      return true;
    }
  }
  return false;  // the task is destroyed outside the lock
}

void TTaskPool::Shutdown() {
  // Receives the waiting tasks under the lock but destroys them after its release, so destructors
  // of captured objects do not run while it is held.
  std::deque<TTask> dropped;
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    dropped.swap(tasks_);
    wake_.notify_all();
  }
  dropped.clear();
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

void TTaskPool::WorkerLoop(std::size_t number) {
  SetThreadName(name_ + " " + std::to_string(number));
  for (;;) {
    // Declared inside the loop so that a finished task and its captures are gone before the next
    // wait.
    TTask task;
    {
      std::unique_lock guard(lock_);
      wake_.wait(guard, [&] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;  // stopping
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // An exception leaving a thread's function would end the whole process.
    try {
      task();
    } catch (const std::exception& e) {
      OutputDebugString("Unhandled exception in a pool task: " + std::string(e.what()));
    } catch (...) {
      OutputDebugString("Unhandled exception in a pool task");
    }
  }
}

namespace {

std::atomic<TTaskPool*> gTaskPool{nullptr};

}  // namespace

TTaskPool& TaskPool() {
  // Kept for the life of the process, like the main thread's queue.
  static TTaskPool* pool = [] {
    // hardware_concurrency() may return 0 when the number is unknown; the pool then gets 2
    // workers.
    auto* created = new TTaskPool(std::max(2u, std::thread::hardware_concurrency()));
    gTaskPool.store(created);
    return created;
  }();
  return *pool;
}

void ShutdownThreading() {
  MainThreadQueue().Close();
  StopTimerService();
  if (TTaskPool* pool = gTaskPool.load()) pool->Shutdown();
}

}  // namespace orv
