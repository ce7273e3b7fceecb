#include "client/api/classes/transaction_scope_js.h"

#include "client/session/session.h"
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

// A scope that its script never ended holds half-done work: it rolls back,
// as a database client does with a transaction it was not told to commit.
// The collector may be what ends the scope, and no request leaves from
// inside a collection: the rollback waits for the main queue. When the
// context itself goes, nothing pumps that queue for it any more and the
// rollback is sent at once.
TTransactionScopeJS::~TTransactionScopeJS() {
  if (ended_) return;
  scopes_->LetGo(id_);
  std::weak_ptr<TScopeStack> scopes = scopes_;
  auto process = [scopes] {
    if (std::shared_ptr<TScopeStack> alive = scopes.lock()) alive->ProcessLetGo();
  };
  if (js_context() == nullptr || !Queue(process)) process();
}

void TTransactionScopeJS::End(bool commit) {
  if (ended_) return;
  scopes_->End(id_, commit);
  ended_ = true;
}

// A call that raises because requests of the scope are still running leaves
// the scope open; any other end, also one that fails, has ended it.
void TTransactionScopeJS::Commit() {
  try {
    End(true);
  } catch (...) {
    ended_ = !scopes_->IsOpen(id_);
    throw;
  }
}

void TTransactionScopeJS::Rollback() {
  try {
    End(false);
  } catch (...) {
    ended_ = !scopes_->IsOpen(id_);
    throw;
  }
}

}  // namespace orv
