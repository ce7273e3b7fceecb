#include "communication/open_transactions.h"

#include <algorithm>
#include <chrono>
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
};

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
  const std::lock_guard hold(Lock());
  std::erase_if(Open(), [&](const TOpen& open) { return open.session == &session && open.id == id; });
}

void SessionGone(TClientSession& session) {
  std::erase_if(Open(), [&](const TOpen& open) { return open.session == &session; });
}

bool RollBackAllAtProcessEnd() noexcept {
  try {
    // Held throughout: no session goes, and none changes its server or
    // login, while its rollback is on the way. Nothing here waits for
    // another lock but that of a connection of its own.
    const std::lock_guard hold(Lock());
    std::vector<TOpen> open = std::exchange(Open(), {});
    const auto deadline = std::chrono::steady_clock::now() + kProcessEndRollbackTime;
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
