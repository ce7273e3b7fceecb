#include "communication/open_transactions.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "common/log.h"
#include "communication/session_socket.h"

namespace orv::open_transactions {

namespace {

// The rollback request of the transaction protocol.
constexpr std::int32_t kTransactionRollback = 2003;

struct TOpen {
  TClientSession* session;
  std::int64_t id;
};

// Guarded by Lock().
std::vector<TOpen>& Open() {
  static std::vector<TOpen> open;
  return open;
}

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

void RollBackAllAtProcessEnd() noexcept {
  try {
    // Held throughout: no session goes, and no connection changes, while
    // its rollback is on the way.
    const std::lock_guard hold(Lock());
    const std::vector<TOpen> open = std::exchange(Open(), {});
    for (const TOpen& transaction : open) {
      try {
        Log().Log("Warning: the process ends with transaction " + std::to_string(transaction.id) +
                  " open; it rolls back");
        transaction.session->Connection().PostRequest(kTransactionRollback, nullptr, nullptr,
                                                      nullptr, false, transaction.id);
      } catch (const std::exception& e) {
        Log().LogError("A transaction left open at the end of the process could not be rolled "
                       "back",
                       e.what());
      }
    }
  } catch (...) {
    // The process ends all the same.
  }
}

}  // namespace orv::open_transactions
