#pragma once
// A fixed pool of worker threads for native work that must not block the
// main thread (the asynchronous native calls of scripts). Tasks start in the
// order they were handed in; nobody waits for a task through the pool: a task
// reports its outcome itself, usually by queueing a step to the main thread.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orv {

class TTaskPool {
 public:
  using TTask = std::function<void()>;

  // Starts worker_count workers (at least one), named name + " " + number.
  explicit TTaskPool(std::size_t worker_count, std::string name = "Task");
  TTaskPool(const TTaskPool&) = delete;
  TTaskPool& operator=(const TTaskPool&) = delete;
  ~TTaskPool();

  // Hands a task to the next free worker. Returns false (and destroys the
  // task) after Shutdown. An exception that leaves a task is reported to the
  // debug output; it does not stop the worker.
  bool Run(TTask task);

  // Refuses new tasks, destroys those not yet started and waits for the
  // running ones to end. Idempotent. Not for the pool's own tasks.
  void Shutdown();

  std::size_t WorkerCount() const { return workers_.size(); }

 private:
  void WorkerLoop(std::size_t number);

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<TTask> tasks_;
  bool stopping_ = false;
  std::string name_;
  std::vector<std::thread> workers_;
};

// The process's pool: as many workers as the machine has processors (at least
// two). Created on first use; shut down by ShutdownThreading.
TTaskPool& TaskPool();

// Ends the threading services in the safe order at program exit: closes the
// main thread's queue (workers blocked in Synchronize are released with an
// error), stops and joins the timer thread (rtl/timer_service.h), then shuts
// the pool down. Creates neither service when it was never used.
void ShutdownThreading();

}  // namespace orv
