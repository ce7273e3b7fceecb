// The transactions of the server session.
#include "common/exceptions.h"
#include "communication/session_socket.h"

namespace orv {

RefPtr<ITransaction> TTransactions::GetByID(std::int64_t id) {
  return fList.Find([id](const RefPtr<ITransaction>& item) { return item->ID() == id; });
}

void TTransaction::Start() {
  throw EClientError("TTransaction", "Start", -1, TErrorSeverity::esError,
                     "TTransaction.Start is not implemented yet");
}

void TTransaction::Commit() {
  throw EClientError("TTransaction", "Commit", -1, TErrorSeverity::esError,
                     "TTransaction.Commit is not implemented yet");
}

void TTransaction::Rollback() {
  throw EClientError("TTransaction", "Rollback", -1, TErrorSeverity::esError,
                     "TTransaction.Rollback is not implemented yet");
}

}  // namespace orv
