#include "client/api/classes/transaction_scope_js.h"

#include <exception>

#include "client/session/session.h"
#include "common/log.h"

namespace orv {

TTransactionScopeJS::TTransactionScopeJS(TSession& session)
    : Tv8Object(session), fTransaction(session.AcquireScopeTransaction()) {
  fTransaction->Start();
}

TTransactionScopeJS::~TTransactionScopeJS() {
  if (!fTransaction) return;
  try {
    Commit();
  } catch (const std::exception& e) {
    Log().LogError("A transaction scope left open could not commit", e.what());
  }
}

// The transaction lowers its level before it posts the request, so even a
// failed end has used up this scope's share: holding on would let a later
// end (or the destructor) lower the level of another scope's transaction.
void TTransactionScopeJS::Commit() {
  if (RefPtr<ITransaction> transaction = std::move(fTransaction)) transaction->Commit();
}

void TTransactionScopeJS::Rollback() {
  if (RefPtr<ITransaction> transaction = std::move(fTransaction)) transaction->Rollback();
}

}  // namespace orv
