#pragma once
// TScopeStack: the transaction scopes of one session, as a stack that the
// script's own calls decide, never the garbage collector.
//
// Every scope of a session shares the session's scope transaction. The first
// scope starts the server transaction and the last one to end commits or rolls
// it back; scopes end in the order they were opened:
// - A scope that ends while a scope opened after it is still open forgets
//   that inner scope: the whole server transaction rolls back at once, every
//   open scope ends, and the ending call raises kLetGo. Outer scopes that
//   ended this way raise it again when they are committed.
// - An inner scope that rolls back dooms the transaction: it stays open for
//   the scopes around it, and the outermost end rolls it back; a commit of a
//   doomed transaction raises kInnerRolledBack.
// - A scope let go while open (collected) counts as forgotten: it ends as a
//   rollback on the main thread, and the run it belongs to fails at its end.
// - A scope still open when a run ends rolls back, and the run fails.
// A scope cannot end while asynchronous requests sent in its transaction are
// still running: the ending call raises, naming them, and the scope stays
// open.
//
// Saves in the transaction leave a way to restore the records' client state
// from before them; when the server transaction rolls back, the states come
// back, latest first, so that saving again sends everything again.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/interfaces.h"
#include "common/session_interface.h"

namespace orv {

class TScopeStack {
 public:
  static constexpr const char* kLetGo =
      "The transaction was rolled back: a transaction scope inside it was let go while open, "
      "so its work was not finished";
  static constexpr const char* kInnerRolledBack =
      "The transaction was rolled back: a transaction scope inside it was rolled back, so its "
      "work was not finished";
  static constexpr const char* kOpenAtEnd =
      "The transaction was rolled back: a transaction scope was still open when the run ended, "
      "so its work was not finished";

  // A request of an asynchronous member in flight in the scope transaction;
  // it counts until the holder lets go of it (any thread).
  using TTrackedRequest = std::shared_ptr<void>;

  using TScopeId = std::uint64_t;

  // Opens a scope on the transaction (the session's scope transaction),
  // starting the server transaction when no scope is open. Main thread.
  TScopeId Open(RefPtr<ITransaction> transaction);
  // Ends the scope by commit or rollback; raises as the header says. An
  // ended scope's second end does nothing, unless it was ended by a
  // rollback it did not ask for and this end commits: that raises again.
  void End(TScopeId id, bool commit);
  // The scope's native object goes without its script having ended it: a
  // scope still open ends on the main thread in ProcessLetGo. Any thread;
  // sends nothing.
  void LetGo(TScopeId id);
  // Ends the scopes let go while open, as rollbacks. Main thread; never
  // raises (failures are logged).
  void ProcessLetGo() noexcept;
  bool IsOpen(TScopeId id) const;

  // The scope transaction while a scope is open, else none. Main thread.
  // Scopes let go and not processed yet still count as open: what joins
  // them rolls back with them.
  ITransaction* OpenTransaction();

  // Counts an asynchronous request about to be sent in the open scope
  // transaction; none when no scope is open. Main thread.
  TTrackedRequest Track(std::string what);

  // Keeps a way back to the client state a record had before a save in the
  // open scope transaction; ignored when no scope is open. Main thread.
  void RememberSave(std::function<void()> restore);

  // The run ends: scopes let go are ended, open ones roll back. Returns
  // the error that fails the run, empty when no scope work was lost; the
  // failure is reported once. Main thread.
  std::string EndOfRun() noexcept;

 private:
  enum class TDoom { None, LetGo, RolledBack };

  // Rolls the server transaction back and ends every open scope; scopes
  // other than `except` that were open remember why.
  void RollBackAll(TScopeId except, const char* reason);
  // The server transaction ends: commit or rollback, with the saved states
  // restored when it rolled back (also when the commit failed).
  void FinishTransaction(bool commit);
  void RestoreSaves() noexcept;
  std::string InFlightNames();

  RefPtr<ITransaction> transaction_;
  std::vector<TScopeId> open_;
  // Scopes ended by a rollback they did not ask for, with the reason.
  std::map<TScopeId, const char*> rolledBack_;
  TDoom doom_ = TDoom::None;
  TScopeId next_ = 1;
  std::vector<std::function<void()>> saves_;
  std::string runFailure_;

  // Shared with other threads: scopes let go and requests in flight.
  std::shared_ptr<std::mutex> lock_ = std::make_shared<std::mutex>();
  std::vector<TScopeId> letGo_;
  std::shared_ptr<std::map<std::uint64_t, std::string>> inFlight_ =
      std::make_shared<std::map<std::uint64_t, std::string>>();
  std::uint64_t nextRequest_ = 1;
};

}  // namespace orv
