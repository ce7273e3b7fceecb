#include "communication/open_transactions.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <utility>
#include <vector>

#include "common/log.h"
#include "communication/session_socket.h"

namespace orv::open_transactions {

namespace {

struct TOpen {
  TClientSession* session;
  std::int64_t id;
  // The thread whose request ends it is under way (TEnding); none otherwise.
  std::thread::id ending{};
};

// Signalled when a request that ends a transaction comes back, or its
// session goes. Guarded by Lock().
std::condition_variable& EndingsChanged() {
  static std::condition_variable changed;
  return changed;
}

// Whether a request of another thread that ends a transaction is under way.
bool EndingElsewhere(const std::vector<TOpen>& open) {
  const std::thread::id self = std::this_thread::get_id();
  return std::any_of(open.begin(), open.end(), [&](const TOpen& transaction) {
    return transaction.ending != std::thread::id{} && transaction.ending != self;
  });
}

// The transactions the end of the process has taken to roll back. Guarded
// by Lock().
std::vector<TOpen>& TakenAtEnd() {
  static std::vector<TOpen> taken;
  return taken;
}

TOpen* Find(std::vector<TOpen>& list, TClientSession& session, std::int64_t id) {
  for (TOpen& open : list)
    if (open.session == &session && open.id == id) return &open;
  return nullptr;
}

// Guarded by Lock().
std::vector<TOpen>& Open() {
  static std::vector<TOpen> open;
  return open;
}

// Whether a rollback at the end of the process failed. Guarded by Lock().
bool rollback_failed = false;

}  // namespace

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

void Opened(TClientSession& session, std::int64_t id) {
  const std::lock_guard hold(Lock());
  Open().push_back({&session, id});
}

void Ended(TClientSession& session, std::int64_t id) {
  {
    const std::lock_guard hold(Lock());
    std::erase_if(Open(),
                  [&](const TOpen& open) { return open.session == &session && open.id == id; });
  }
  EndingsChanged().notify_all();
}

void SessionGone(TClientSession& session) {
  const auto ofSession = [&](const TOpen& open) { return open.session == &session; };
  std::erase_if(Open(), ofSession);
  std::erase_if(TakenAtEnd(), ofSession);
  EndingsChanged().notify_all();
}

TEnding::TEnding(TClientSession& session, std::int64_t id) noexcept : session_(session), id_(id) {
  const std::lock_guard hold(Lock());
  taken_ = Find(TakenAtEnd(), session, id) != nullptr;
  if (TOpen* open = Find(Open(), session, id)) open->ending = std::this_thread::get_id();
}

TEnding::~TEnding() {
  {
    const std::lock_guard hold(Lock());
    if (TOpen* open = Find(Open(), session_, id_)) open->ending = std::thread::id{};
  }
  EndingsChanged().notify_all();
}

bool RollBackAllAtProcessEnd() noexcept {
  try {
    // Held from the wait below on: no session goes, and none changes its
    // server or login, while its rollback is on the way. Nothing here
    // waits for another lock but that of a connection of its own.
    std::unique_lock hold(Lock());
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + kProcessEndRollbackTime;
    // A commit or rollback the run itself has on the way ends its
    // transaction: it is let finish first. One that does not come back in
    // time is rolled back here all the same.
    if (!EndingsChanged().wait_until(hold, start + kProcessEndRollbackTime / 2,
                                     [] { return !EndingElsewhere(Open()); }))
      Log().Log("Warning: a commit or rollback under way did not finish in time at the end of "
                "the process; its transaction is rolled back unless the server has ended it");
    std::vector<TOpen> open = std::exchange(Open(), {});
    TakenAtEnd().insert(TakenAtEnd().end(), open.begin(), open.end());
    while (!open.empty()) {
      TClientSession& session = *open.front().session;
      std::vector<std::int64_t> ids;
      std::erase_if(open, [&](const TOpen& transaction) {
        if (transaction.session != &session) return false;
        ids.push_back(transaction.id);
        return true;
      });
      for (const std::int64_t id : ids)
        Log().Log("Warning: the process ends with transaction " + std::to_string(id) +
                  " open; it rolls back");
      try {
        session.RollBackOverConnectionOfItsOwn(ids, deadline);
      } catch (const std::exception& e) {
        rollback_failed = true;
        Log().LogError("A transaction left open at the end of the process could not be rolled "
                       "back; the server keeps it, with its locks, until its session ends",
                       e.what());
      }
    }
    return !rollback_failed;
  } catch (...) {
    // The process ends all the same.
    return false;
  }
}

}  // namespace orv::open_transactions
