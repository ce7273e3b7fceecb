/*
 * Keeps the waiting actions in two maps under one mutex: deadlines_, sorted by time for the
 * thread, and byID_, through which Cancel finds an entry. Schedule fills both and starts the
 * thread on first use; Run sleeps until the front entry is due, takes it out of both maps and
 * calls it with the mutex free. Stop sets stopped_, empties the maps and joins. The process-wide
 * service sits in a function static, with an atomic pointer beside it so that stopping does not
 * create one.
 */
#include "rtl/timer_service.h"

#include <pthread.h>

#include <atomic>
#include <exception>
#include <string>
#include <vector>

#include "rtl/debug_output.h"
#include "rtl/exception.h"
#include "rtl/threading.h"

namespace orv {

TTimerService::~TTimerService() { Stop(); }

TTimerService::TTimerID TTimerService::Schedule(Clock::time_point deadline, TAction action) {
  std::unique_lock guard(lock_);
  if (stopped_) {
    guard.unlock();
    action = nullptr;  // destroyed outside the lock
    return 0;
  }
  if (!thread_.joinable()) {
    thread_ = std::thread([this] { Run(); });
    // Named here rather than by the thread itself, so that it carries its
    // name from the moment Schedule returns.
    ::pthread_setname_np(thread_.native_handle(), "Timer");
  }
  const TTimerID id = ++lastID_;
  // Only a new earliest deadline shortens Run's sleep. One equal to the front sorts behind it
  // through its larger id and needs no wake-up.
  const bool first = deadlines_.empty() || deadline < deadlines_.begin()->first.first;
  deadlines_.emplace(std::make_pair(deadline, id), std::move(action));
  byID_.emplace(id, deadline);
  if (first) changed_.notify_all();
  return id;
}

void TTimerService::Cancel(TTimerID id) {
  TAction dropped;  // destroyed after the lock is released
  std::lock_guard guard(lock_);
  const auto found = byID_.find(id);
  if (found == byID_.end()) return;
  const auto entry = deadlines_.find(std::make_pair(found->second, id));
  dropped = std::move(entry->second);
  deadlines_.erase(entry);
  byID_.erase(found);
}

void TTimerService::Stop() {
  std::thread thread;
  std::map<std::pair<Clock::time_point, TTimerID>, TAction> dropped;
  {
    std::lock_guard guard(lock_);
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id())
      throw EThread("The timer service cannot be stopped by one of its own actions");
    stopped_ = true;
    dropped.swap(deadlines_);
    byID_.clear();
    // Moved out so that the join below runs without the mutex, which Run needs to see stopped_ and
    // leave.
    thread = std::move(thread_);
  }
  changed_.notify_all();
  if (thread.joinable()) thread.join();
}

std::size_t TTimerService::Pending() const {
  std::lock_guard guard(lock_);
  return deadlines_.size();
}

void TTimerService::Run() {
  std::unique_lock guard(lock_);
  while (!stopped_) {
    if (deadlines_.empty()) {
      changed_.wait(guard);
      continue;
    }
    const Clock::time_point next = deadlines_.begin()->first.first;
    if (Clock::now() < next) {
      // Wakes at the deadline, on a notify or for no reason, so the loop starts over and reads the
      // front again.
      changed_.wait_until(guard, next);
      continue;
    }
    auto entry = deadlines_.extract(deadlines_.begin());
    // Once the id is gone, a Cancel during the run finds nothing and returns.
    byID_.erase(entry.key().second);
    guard.unlock();
    try {
      entry.mapped()();
    } catch (const std::exception& e) {
      OutputDebugString(std::string("Timer action failed: ") + e.what());
    } catch (...) {
      OutputDebugString("Timer action failed with an unknown exception");
    }
    entry = {};  // the action goes before the lock is taken again
    guard.lock();
  }
}

namespace {

std::atomic<TTimerService*> gTimerService{nullptr};

}  // namespace

TTimerService& TimerService() {
  // Kept for the life of the process, like the main thread's queue; stopped,
  // not destroyed, at shutdown.
  static TTimerService* service = [] {
    auto* created = new TTimerService();
    gTimerService.store(created);
    return created;
  }();
  return *service;
}

void StopTimerService() {
  if (TTimerService* service = gTimerService.load()) service->Stop();
}

}  // namespace orv
