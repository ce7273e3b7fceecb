#pragma once
// TTransactionScopeJS: the native object of the script class
// `TransactionScope`, which groups a script's server work into one server
// transaction. Every scope of a session shares the session's scope
// transaction; a scope raises its level when made and lowers it once, by
// commit or rollback, so nested scopes start one server transaction and the
// scope that ends last commits or rolls it back. A scope that a script
// forgets to end rolls back, with a warning in the log, when it goes.
#include "common/v8_object.h"
#include "common/session_interface.h"

namespace orv {

class TSession;

class TTransactionScopeJS : public Tv8Object {
 public:
  // Starts the session's scope transaction (acquired by the first scope),
  // after the rollbacks that scopes let go while open still wait for.
  explicit TTransactionScopeJS(TSession& session);
  // Still holding its share: rolls back, through the main queue unless the
  // context itself is going.
  ~TTransactionScopeJS() override;

  // Each ends the scope once; later calls of either do nothing. A call that
  // fails on the server has ended the scope all the same.
  void Commit();
  void Rollback();

  bool IsEnded() const { return !fTransaction; }

  // Sends the rollbacks that scopes let go while open still wait for (the
  // main queue does it on its next run, a new scope first, and the session
  // when its context goes). Main thread only.
  static void RollBackForgottenScopes() noexcept;

 private:
  RefPtr<ITransaction> fTransaction;
};

}  // namespace orv
