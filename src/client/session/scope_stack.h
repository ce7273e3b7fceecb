#pragma once
// TScopeStack: the transaction scopes of one session, as a stack that the
// script's own calls decide, never the garbage collector.
//
// Every scope of a session shares the session's scope transaction. The first
// scope starts the server transaction and the last one to end commits or rolls
// it back; scopes end in the order they were opened:
// - A scope that ends while a scope opened after it is still open forgets
//   that inner scope, and the ending call raises kLetGo. When the ending
//   scope is the outermost, the whole server transaction rolls back at once
//   and every open scope ends; otherwise the scopes from it inwards end and
//   the transaction is doomed, as by an inner rollback. Inner scopes that
//   ended this way raise it again when they are committed.
// - An inner scope that rolls back dooms the transaction: it stays open for
//   the scopes around it (their work joins it), and the outermost end rolls
//   it back; a commit of a doomed transaction raises kInnerRolledBack.
// - A scope let go while open (collected) stays open: the collector decides
//   nothing. Work after it joins its transaction; an outer scope's end
//   forgets it as above, and the run's end rolls it back and fails the run.
// - A scope still open when a run ends rolls back, and the run fails with
//   kOpenAtEnd, also when the collector took it.
// - The stacks of the sessions a script logged in from this one (a second
//   `Session`) end with this one's run: their open scopes roll back with
//   it, and their failures fail it. Such a session's scopes also roll back
//   when it ends before the run (its logout), and fail the run all the same.
// - A commit whose reply was lost and whose outcome the server could not be
//   asked about (ECommitOutcomeUnknown) leaves the saved records as saved:
//   their work may be stored, and saving them again must not add them twice.
// A scope cannot end while asynchronous requests sent in its transaction are
// still running: the ending call raises, naming them, and the scope stays
// open. A request that could not be sent before its transaction ended (a
// forced rollback, the run's end) is refused, never sent outside it.
//
// Saves in the transaction leave a way to restore the records' client state
// from before the first of them, one per record; when the server transaction
// rolls back, the states come back, latest first, so that saving again sends
// everything again.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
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
  // The same, when the rollback failed (the reason follows).
  static constexpr const char* kOpenAtEndNotRolledBack =
      "The transaction was not rolled back: a transaction scope was still open when the run "
      "ended, so its work was not finished, and its rollback failed; the server keeps the "
      "transaction uncommitted until the session ends: ";
  // How long the rollback of scopes left open may wait for the server: no
  // longer than the rollback of transactions left open at a process end.
  static constexpr std::chrono::milliseconds kLeftOpenRollbackTime{10000};

  // While the object it gives lives, the session's requests wait for their
  // replies at most the time given; the session sets it.
  using TBoundWait = std::function<std::shared_ptr<void>(std::chrono::milliseconds)>;
  void SetBoundWait(TBoundWait bound) { boundWait_ = std::move(bound); }

  // A request of an asynchronous member in flight in the scope transaction;
  // it counts until the holder lets go of it (any thread).
  class TRequest {
   public:
    TRequest(std::shared_ptr<std::mutex> lock,
             std::shared_ptr<std::map<std::uint64_t, std::string>> inFlight, std::uint64_t key,
             std::shared_ptr<std::atomic<std::uint64_t>> live, std::uint64_t generation)
        : lock_(std::move(lock)),
          inFlight_(std::move(inFlight)),
          key_(key),
          live_(std::move(live)),
          generation_(generation) {}
    ~TRequest();
    TRequest(const TRequest&) = delete;
    TRequest& operator=(const TRequest&) = delete;

    // The transaction the request was made in is still open (any thread).
    bool TransactionOpen() const { return live_->load() == generation_; }
    // Raises, naming the request, when its transaction has ended: what it
    // would send can no longer join it (any thread).
    void CheckTransactionOpen() const;

   private:
    std::shared_ptr<std::mutex> lock_;
    std::shared_ptr<std::map<std::uint64_t, std::string>> inFlight_;
    std::uint64_t key_;
    std::shared_ptr<std::atomic<std::uint64_t>> live_;
    std::uint64_t generation_;
  };
  using TTrackedRequest = std::shared_ptr<TRequest>;

  // While one lives, the session's work runs outside the open scopes: an
  // asynchronous save called before a scope opened is sent as it would have
  // been then. Main thread, for the span of one synchronous step.
  class TOutside {
   public:
    explicit TOutside(TScopeStack& stack) : stack_(stack) { ++stack_.outside_; }
    ~TOutside() { --stack_.outside_; }
    TOutside(const TOutside&) = delete;
    TOutside& operator=(const TOutside&) = delete;

   private:
    TScopeStack& stack_;
  };

  using TScopeId = std::uint64_t;

  // Opens a scope on the transaction (the session's scope transaction),
  // starting the server transaction when no scope is open. Main thread.
  TScopeId Open(RefPtr<ITransaction> transaction);
  // Ends the scope by commit or rollback; raises as the header says. A
  // scope that a rollback it did not ask for ended raises that rollback's
  // reason when committed and ends quietly when rolled back; the scope's
  // native object refuses every later end.
  void End(TScopeId id, bool commit);
  // The scope's native object goes without its script having ended it: it
  // stays open, and ProcessLetGo notes that the run must fail. Any thread;
  // sends nothing.
  void LetGo(TScopeId id);
  // Notes the scopes let go while open: a warning is logged, and the run's
  // end names them when it rolls them back. Nothing is sent. Main thread;
  // never raises.
  void ProcessLetGo() noexcept;
  bool IsOpen(TScopeId id) const;

  // The scope transaction while a scope is open, else none. Main thread.
  // Scopes let go and not processed yet still count as open: what joins
  // them rolls back with them.
  ITransaction* OpenTransaction();

  // Counts an asynchronous request about to be sent in the open scope
  // transaction; none when no scope is open. Main thread.
  TTrackedRequest Track(std::string what);

  // The state kept by RememberSave for key in the open scope transaction,
  // if any. Main thread.
  std::shared_ptr<void> SavedState(const void* key) const;
  // Keeps a way back to the client state a record (key) had before its
  // first save in the open scope transaction; ignored when no scope is open
  // or a state for key is kept already. Main thread.
  void RememberSave(const void* key, std::shared_ptr<void> state, std::function<void()> restore);

  // Records created by saves in the open scope transaction, by ID: a copy
  // read in it (a select) of such a record is not stored once it rolls
  // back, as the record that made it. Main thread.
  void NoteCreated(const std::string& id);
  bool CreatedInTransaction(const std::string& id) const;

  // The run ends: scopes let go are ended, open ones roll back. Returns
  // the error that fails the run, empty when no scope work was lost; the
  // failure is reported once. Main thread.
  std::string EndOfRun() noexcept;
  // The script context goes: scopes still open roll back, and the failure
  // waits for EndOfRun. The stacks of the sessions made from this one end
  // first. Main thread.
  void EndOfContext() noexcept;

  // An action left for the end of the context, after its scopes ended:
  // work a record holds open that only a later call of the script would
  // finish (a check-out an import took that the record's save carries).
  // Run once; a failure is logged. Main thread.
  void AtEndOfContext(std::function<void()> action);

  // The stack of a session made from the owner's session (a script's second
  // login): its scopes end with every end of the owner's, and its failures
  // are the owner's run's. Main thread.
  static void AddSecondSession(const std::shared_ptr<TScopeStack>& owner,
                               const std::shared_ptr<TScopeStack>& second);

 private:
  enum class TDoom { None, LetGo, RolledBack };

  // Rolls the server transaction back and ends every open scope; scopes
  // other than `except` that were open remember why.
  void RollBackAll(TScopeId except, const char* reason);
  // Ends the scopes from at inwards as forgotten, dooming the transaction.
  void ForgetFrom(std::vector<TScopeId>::iterator at);
  // The server transaction ends: commit or rollback, with the saved states
  // restored when it rolled back (also when the commit failed).
  void FinishTransaction(bool commit);
  void RestoreSaves() noexcept;
  std::string InFlightNames();
  // The run fails for the reason: kept by the stack whose run it is.
  void NoteRunFailure(const std::string& reason);

  RefPtr<ITransaction> transaction_;
  std::vector<TScopeId> open_;
  // Scopes ended by a rollback they did not ask for, with the reason.
  std::map<TScopeId, const char*> rolledBack_;
  TDoom doom_ = TDoom::None;
  TScopeId next_ = 1;
  struct TSavedState {
    const void* key;
    std::shared_ptr<void> state;
    std::function<void()> restore;
  };
  std::vector<TSavedState> saves_;
  std::set<std::string> created_;
  std::string runFailure_;
  // The stack whose run this one's failures fail, when this one's session
  // was made from another; the stacks of sessions made from this one.
  std::weak_ptr<TScopeStack> owner_;
  std::vector<std::weak_ptr<TScopeStack>> seconds_;
  std::vector<std::function<void()>> atEnd_;
  // Work is held outside the open scopes (TOutside).
  int outside_ = 0;
  TBoundWait boundWait_;
  // Counts the server transactions the stack started; live_ holds the
  // current one's number while it is open, else 0.
  std::uint64_t generation_ = 0;
  std::shared_ptr<std::atomic<std::uint64_t>> live_ =
      std::make_shared<std::atomic<std::uint64_t>>(0);

  // Shared with other threads: scopes let go and requests in flight.
  std::shared_ptr<std::mutex> lock_ = std::make_shared<std::mutex>();
  std::vector<TScopeId> letGo_;
  // Main thread: scopes let go while open, noted by ProcessLetGo.
  std::vector<TScopeId> letGoOpen_;
  std::shared_ptr<std::map<std::uint64_t, std::string>> inFlight_ =
      std::make_shared<std::map<std::uint64_t, std::string>>();
  std::uint64_t nextRequest_ = 1;
};

}  // namespace orv
