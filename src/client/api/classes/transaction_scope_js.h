#pragma once
// TTransactionScopeJS: the native object of the script class
// `TransactionScope`, which groups a script's server work into one server
// transaction. Every scope of a session shares the session's scope
// transaction; a scope raises its level when made and lowers it once, by
// commit or rollback, so nested scopes start one server transaction and the
// scope that ends last commits or rolls it back. A scope that a script
// forgets to end commits when it is destroyed.
#include "common/v8_object.h"
#include "common/session_interface.h"

namespace orv {

class TSession;

class TTransactionScopeJS : public Tv8Object {
 public:
  // Starts the session's scope transaction (acquired by the first scope).
  explicit TTransactionScopeJS(TSession& session);
  ~TTransactionScopeJS() override;

  // Each ends the scope once; later calls of either do nothing. A call that
  // fails on the server has ended the scope all the same.
  void Commit();
  void Rollback();

  bool IsEnded() const { return !fTransaction; }

 private:
  RefPtr<ITransaction> fTransaction;
};

}  // namespace orv
