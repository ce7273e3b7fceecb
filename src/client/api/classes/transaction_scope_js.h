#pragma once
// TTransactionScopeJS: the native object of the script class
// `TransactionScope`, which groups a script's server work into one server
// transaction. Every scope of a session shares the session's scope
// transaction; a scope raises its level when made and lowers it once, by
// commit or rollback, so nested scopes start one server transaction and the
// scope that ends last commits or rolls it back. A scope that a script
// forgets to end rolls back, with a warning in the log, when it goes, and
// takes the work of the scopes around it along: the transaction rolls back.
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

  // The message of a commit that rolled back instead, because a scope
  // inside its transaction was let go while open.
  static constexpr const char* kRolledBack =
      "The transaction was rolled back: a transaction scope inside it was let go while open, "
      "so its work was not finished";

  // Each ends the scope once; later calls of either do nothing. A call that
  // fails on the server has ended the scope all the same. Once a scope
  // inside the transaction was let go while open, every end lowers the
  // level as a rollback, and the commit that closes the transaction rolls
  // it back and raises kRolledBack.
  void Commit();
  void Rollback();

  bool IsEnded() const { return !fTransaction; }

  // The transaction a script's server work runs in: the session's scope
  // transaction while a scope holds it open, else none (OpenTransaction) or
  // a newly acquired one (WorkTransaction). The rollbacks that forgotten
  // scopes still wait for are sent first, so that no work joins their
  // transaction. Main thread only.
  static ITransaction* OpenTransaction(TSession& session);
  static RefPtr<ITransaction> WorkTransaction(TSession& session);

  // Sends the rollbacks that scopes let go while open still wait for (the
  // main queue does it on its next run, a new scope first, and the session
  // when its context goes). Main thread only.
  static void RollBackForgottenScopes() noexcept;

 private:
  // Lowers the level of a transaction that holds a forgotten scope's work,
  // rolling it back when this is its last end.
  static void EndDoomed(ITransaction& transaction);

  RefPtr<ITransaction> fTransaction;
};

}  // namespace orv
