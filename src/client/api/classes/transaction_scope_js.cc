#include "client/api/classes/transaction_scope_js.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <vector>

#include "client/session/session.h"
#include "common/exceptions.h"
#include "common/log.h"
#include "rtl/main_thread_queue.h"

namespace orv {

namespace {

// The transactions of scopes that went while open, waiting for their
// rollback. A scope made or ended meanwhile sends them first, so that it
// never joins (and later commits) the work of a forgotten scope.
std::mutex pending_lock;
std::vector<RefPtr<ITransaction>> pending_rollbacks;

// Transactions still open whose forgotten inner scope rolled back: their
// work is half done, so the end that closes them rolls back. Main thread.
std::vector<RefPtr<ITransaction>> doomed;

bool IsDoomed(ITransaction* transaction) {
  return std::find(doomed.begin(), doomed.end(), transaction) != doomed.end();
}

void Forget(ITransaction* transaction) {
  std::erase_if(doomed, [transaction](const RefPtr<ITransaction>& t) { return t == transaction; });
}

}  // namespace

void TTransactionScopeJS::RollBackForgottenScopes() noexcept {
  std::vector<RefPtr<ITransaction>> pending;
  {
    std::lock_guard hold(pending_lock);
    pending.swap(pending_rollbacks);
  }
  for (const RefPtr<ITransaction>& transaction : pending) {
    try {
      transaction->Rollback();
      if (!transaction->InTransaction())
        Forget(transaction.get());
      else if (!IsDoomed(transaction.get()))
        doomed.push_back(transaction);
    } catch (const std::exception& e) {
      Log().LogError("A transaction scope left open could not roll back", e.what());
    }
  }
}

ITransaction* TTransactionScopeJS::OpenTransaction(TSession& session) {
  RollBackForgottenScopes();
  return session.OpenScopeTransaction();
}

RefPtr<ITransaction> TTransactionScopeJS::WorkTransaction(TSession& session) {
  if (ITransaction* open = OpenTransaction(session)) return RefPtr<ITransaction>(open);
  return session.AcquireTransaction();
}

TTransactionScopeJS::TTransactionScopeJS(TSession& session) : Tv8Object(session) {
  RollBackForgottenScopes();
  fTransaction = session.AcquireScopeTransaction();
  fTransaction->Start();
}

// A scope that its script never ended holds half-done work: it rolls back,
// as a database client does with a transaction it was not told to commit.
// The collector may be what ends the scope, and no request leaves from
// inside a collection: the rollback waits for the main queue. When the
// context itself goes, nothing pumps that queue for it any more and the
// rollback is sent at once.
TTransactionScopeJS::~TTransactionScopeJS() {
  RefPtr<ITransaction> transaction = std::move(fTransaction);
  if (!transaction) return;
  Log().Log("Warning: a transaction scope was let go while open; its transaction rolls back");
  {
    std::lock_guard hold(pending_lock);
    pending_rollbacks.push_back(std::move(transaction));
  }
  if (js_context() == nullptr || !Queue(RollBackForgottenScopes)) RollBackForgottenScopes();
}

// The transaction lowers its level before it posts the request, so even a
// failed end has used up this scope's share: holding on would let a later
// end (or the destructor) lower the level of another scope's transaction.
//
// A transaction that holds a forgotten inner scope's work never commits:
// each end of it lowers the level as a rollback, and the end that closes it
// rolls the server transaction back; a commit that did so fails, so that
// the script learns its work is undone.
void TTransactionScopeJS::Commit() {
  RollBackForgottenScopes();
  RefPtr<ITransaction> transaction = std::move(fTransaction);
  if (!transaction) return;
  if (!IsDoomed(transaction.get())) {
    transaction->Commit();
    return;
  }
  EndDoomed(*transaction);
  if (!transaction->InTransaction()) throw EClientError(kRolledBack);
}

void TTransactionScopeJS::Rollback() {
  RollBackForgottenScopes();
  RefPtr<ITransaction> transaction = std::move(fTransaction);
  if (!transaction) return;
  if (IsDoomed(transaction.get()))
    EndDoomed(*transaction);
  else
    transaction->Rollback();
}

void TTransactionScopeJS::EndDoomed(ITransaction& transaction) {
  try {
    transaction.Rollback();
  } catch (...) {
    if (!transaction.InTransaction()) Forget(&transaction);
    throw;
  }
  if (!transaction.InTransaction()) Forget(&transaction);
}

}  // namespace orv
