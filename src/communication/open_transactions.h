#pragma once
// The server transactions open in this process, by the session that started
// them. A transaction belongs to its server session, not to the connection:
// a process that ends with one open (a script's process.exit, a SIGTERM)
// would leave it, and the locks of its work, on the server until that session
// expires. The end of the process rolls back what is still open first.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

namespace orv {

class TClientSession;

namespace open_transactions {

// How long the end of the process may spend on its rollbacks, all together.
inline constexpr std::chrono::seconds kProcessEndRollbackTime{10};

// The lock under which the end of the process reads a session (its server
// and login) while it rolls the session's transactions back. Held only
// briefly by everything else, and never while waiting for a connection's
// request lock.
std::mutex& Lock();

// The session started the transaction, or ended it (committed, rolled back,
// or ended by a failure). Any thread.
void Opened(TClientSession& session, std::int64_t id);
void Ended(TClientSession& session, std::int64_t id);
// The session's own request that ends the transaction (its commit or
// rollback) is on its way while this lives: the end of the process lets it
// finish (for half its time at most) rather than send a rollback of its own
// that would race it, and the loser of that race would find the
// transaction no longer open. Made before the request, on the thread that
// sends it; the request's end still calls Ended. Never raises.
class TEnding {
 public:
  TEnding(TClientSession& session, std::int64_t id) noexcept;
  ~TEnding();
  TEnding(const TEnding&) = delete;
  TEnding& operator=(const TEnding&) = delete;
  // The end of the process took the transaction before the request could
  // start: it is rolled back (or its rollback failed, as the end reports),
  // and the request must not be sent.
  bool TakenByProcessEnd() const { return taken_; }

 private:
  TClientSession& session_;
  std::int64_t id_;
  bool taken_ = false;
};

// The session goes, or logged out: its transactions are no longer
// reachable, or the server ended them. Called with Lock() held.
void SessionGone(TClientSession& session);

// Rolls back every transaction still open and forgets them. Each session's
// go over a connection of its own (TClientSession::
// RollBackOverConnectionOfItsOwn): a request that the session's connection
// has in progress, stalled or not, neither holds the rollback up nor is
// touched by it, and the whole takes kProcessEndRollbackTime at most.
// A commit or rollback another thread has on the way (TEnding) is waited
// for first. Failures are logged. For the end of the process only: the client objects
// of those transactions are not told. Any thread; never raises. False when
// a transaction of this process could not be rolled back (by this call or
// an earlier one): the server keeps it until its session ends.
bool RollBackAllAtProcessEnd() noexcept;

}  // namespace open_transactions
}  // namespace orv
