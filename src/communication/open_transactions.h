#pragma once
// The server transactions open in this process, by the session that started
// them. A transaction belongs to its server session, not to the connection:
// a process that ends with one open (a script's process.exit, a SIGTERM)
// would leave it, and the locks of its work, on the server until that session
// expires. The end of the process rolls back what is still open first.
#include <cstdint>
#include <mutex>

namespace orv {

class TClientSession;

namespace open_transactions {

// The lock a session holds while its connection changes or it goes, so that
// a rollback at the end of the process never reaches a connection in the
// middle of going.
std::mutex& Lock();

// The session started the transaction, or ended it (committed, rolled back,
// or ended by a failure). Any thread.
void Opened(TClientSession& session, std::int64_t id);
void Ended(TClientSession& session, std::int64_t id);
// The session goes: its transactions are no longer reachable. Called with
// Lock() held.
void SessionGone(TClientSession& session);

// Rolls back every transaction still open, each over its session's
// connection (waiting for a request in progress on it), and forgets them;
// failures are logged. For the end of the process only: the client objects
// of those transactions are not told. Any thread; never raises.
void RollBackAllAtProcessEnd() noexcept;

}  // namespace open_transactions
}  // namespace orv
