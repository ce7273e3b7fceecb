#pragma once
// TTransactionScopeJS: the native object of the script class
// `TransactionScope`, which groups a script's server work into one server
// transaction. Every scope of a session shares the session's scope
// transaction; scopes form a stack that the script's own calls decide (see
// client/session/scope_stack.h): an inner scope forgotten or rolled back
// rolls the whole transaction back, and the outer scope's end raises. A
// scope let go while open stays open until the run's end, which rolls it
// back and fails.
#include <memory>

#include "client/session/scope_stack.h"
#include "common/session_interface.h"
#include "common/v8_object.h"

namespace orv {

class TSession;

class TTransactionScopeJS : public Tv8Object {
 public:
  // Opens a scope on the session's scope transaction (acquired by the
  // first scope).
  explicit TTransactionScopeJS(TSession& session);
  // Not ended by its script: the stack notes it through the main queue (at
  // once when the context itself is going); it stays open until the run's
  // end rolls it back.
  ~TTransactionScopeJS() override;

  // The message of a commit that rolled back instead, because a scope
  // inside its transaction was let go while open.
  static constexpr const char* kRolledBack = TScopeStack::kLetGo;

  static constexpr const char* kAlreadyCommitted =
      "The transaction scope has already ended: it was committed";
  static constexpr const char* kAlreadyRolledBack =
      "The transaction scope has already ended: it was rolled back, so its work cannot be "
      "committed";

  // Each ends the scope once. Later, a commit raises, and so does a
  // rollback of a committed scope; a rollback of a scope whose work was
  // rolled back does nothing. A commit of a scope that a rollback it did not
  // ask for ended raises that rollback's reason.
  void Commit();
  void Rollback();

  bool IsEnded() const { return state_ != TState::Open; }

  // The transaction a script's server work runs in: the session's scope
  // transaction while a scope holds it open, else none (OpenTransaction) or
  // a newly acquired one (WorkTransaction). Main thread only.
  static ITransaction* OpenTransaction(TSession& session);
  static RefPtr<ITransaction> WorkTransaction(TSession& session);

 private:
  void End(bool commit);

  enum class TState { Open, Committed, RolledBack };

  std::shared_ptr<TScopeStack> scopes_;
  TScopeStack::TScopeId id_ = 0;
  TState state_ = TState::Open;
};

}  // namespace orv
