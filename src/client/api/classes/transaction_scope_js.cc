#include "client/api/classes/transaction_scope_js.h"

#include "client/session/session.h"
#include "common/exceptions.h"
#include "rtl/main_thread_queue.h"

namespace orv {

// Scopes let go while open end first, so that no new work joins them.
ITransaction* TTransactionScopeJS::OpenTransaction(TSession& session) {
  session.Scopes()->ProcessLetGo();
  return session.OpenScopeTransaction();
}

RefPtr<ITransaction> TTransactionScopeJS::WorkTransaction(TSession& session) {
  if (ITransaction* open = OpenTransaction(session)) return RefPtr<ITransaction>(open);
  return session.AcquireTransaction();
}

TTransactionScopeJS::TTransactionScopeJS(TSession& session)
    : Tv8Object(session), scopes_(session.Scopes()) {
  id_ = scopes_->Open(session.AcquireScopeTransaction());
}

// A scope that its script never ended holds half-done work: it stays open in
// the stack, so that nothing after it commits, and the run fails at its end.
// The collector may be what lets it go, and nothing is decided from inside a
// collection: the note that it went waits for the main queue. When the
// context itself goes, nothing pumps that queue for it any more and the note
// is taken at once.
TTransactionScopeJS::~TTransactionScopeJS() {
  if (state_ != TState::Open) return;
  scopes_->LetGo(id_);
  std::weak_ptr<TScopeStack> scopes = scopes_;
  auto process = [scopes] {
    if (std::shared_ptr<TScopeStack> alive = scopes.lock()) alive->ProcessLetGo();
  };
  if (js_context() != nullptr && Queue(process)) return;
  // The context is going: its scopes roll back now.
  if (std::shared_ptr<TScopeStack> alive = scopes.lock()) alive->EndOfContext();
}

// An ended scope refuses a commit, so that the script never believes work was
// committed twice or after a rollback; a rollback of a scope whose work was
// rolled back asks for what happened already and passes (the cleanup of a
// failed commit), one after a commit raises.
void TTransactionScopeJS::End(bool commit) {
  if (state_ == TState::Committed) throw EClientError(kAlreadyCommitted);
  if (state_ == TState::RolledBack) {
    if (commit) throw EClientError(kAlreadyRolledBack);
    return;
  }
  try {
    scopes_->End(id_, commit);
  } catch (...) {
    // A call that raises because requests of the scope are still running
    // leaves the scope open; any other end, also one that fails, has ended
    // it, and its work did not commit.
    if (!scopes_->IsOpen(id_)) state_ = TState::RolledBack;
    throw;
  }
  state_ = commit ? TState::Committed : TState::RolledBack;
}

void TTransactionScopeJS::Commit() { End(true); }

void TTransactionScopeJS::Rollback() { End(false); }

}  // namespace orv
