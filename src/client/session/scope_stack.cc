#include "client/session/scope_stack.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "common/exceptions.h"
#include "common/log.h"
#include "communication/transaction_errors.h"

namespace orv {

// Scopes that the end of a scope around them forgot (ended with kLetGo) are
// still their script's open scopes until it ends them: their owners may go
// on working in them, so that, while no scope is open, the session's work is
// refused, and a scope opened meanwhile is doomed from its start. Nothing
// they do commits on its own. A forgotten scope that the script let go (the
// collector took it, before or after it was forgotten) can be ended by
// nobody: it still counts, so whether and when the collector ran decides
// nothing; the end of the run or command ends them all.
namespace {

template <typename TMap>
bool AnyForgotten(const TMap& rolledBack) {
  for (const auto& [id, reason] : rolledBack)
    if (reason == TScopeStack::kLetGo) return true;
  return false;
}

// The words of kLetGo for forgotten scopes that the run's end ended: their
// commit raises them, and they refuse no work.
const char kLetGoEnded[] =
    "The transaction was rolled back: a transaction scope inside it was let go while open, "
    "so its work was not finished";

}  // namespace

TScopeStack::TScopeId TScopeStack::Open(RefPtr<ITransaction> transaction) {
  ProcessLetGo();
  if (open_.empty()) {
    transaction->Start();
    transaction_ = std::move(transaction);
    doom_ = AnyForgotten(rolledBack_) ? TDoom::LetGo : TDoom::None;
    saves_.clear();
    created_.clear();
    live_->store(++generation_);
  }
  const TScopeId id = next_++;
  open_.push_back(id);
  return id;
}

bool TScopeStack::IsOpen(TScopeId id) const {
  return std::find(open_.begin(), open_.end(), id) != open_.end();
}

ITransaction* TScopeStack::OpenTransaction() {
  if (outside_ > 0) return nullptr;
  // What the owners of forgotten scopes do would commit on its own while
  // their commit() says that it rolled back.
  if (open_.empty() && AnyForgotten(rolledBack_)) {
    ProcessLetGo();
    if (AnyForgotten(rolledBack_)) throw EClientError(kLetGo);
  }
  if (open_.empty() || !transaction_ || !transaction_->InTransaction()) return nullptr;
  return transaction_.get();
}

void TScopeStack::End(TScopeId id, bool commit) {
  ProcessLetGo();
  const auto at = std::find(open_.begin(), open_.end(), id);
  if (at == open_.end()) {
    const auto ended = rolledBack_.find(id);
    if (ended == rolledBack_.end()) return;
    const char* reason = ended->second;
    rolledBack_.erase(ended);
    if (commit) throw EClientError(reason);
    return;
  }
  if (std::string names = InFlightNames(); !names.empty())
    throw EClientError(
        "The transaction scope cannot end while requests sent in it are still running (" + names +
        "): wait for them first");
  if (std::next(at) != open_.end()) {
    // Scopes opened after this one are still open: their work is not
    // finished, and none of the transaction may stay. Scopes around this
    // one keep the doomed transaction, so that their work joins it.
    if (at == open_.begin())
      RollBackAll(id, kLetGo);
    else
      ForgetFrom(at);
    throw EClientError(kLetGo);
  }
  open_.pop_back();
  if (!open_.empty()) {
    if (!commit && doom_ == TDoom::None) doom_ = TDoom::RolledBack;
    if (commit && doom_ != TDoom::None)
      throw EClientError(doom_ == TDoom::LetGo ? kLetGo : kInnerRolledBack);
    return;
  }
  const TDoom doom = doom_;
  doom_ = TDoom::None;
  FinishTransaction(commit && doom == TDoom::None);
  if (commit && doom != TDoom::None)
    throw EClientError(doom == TDoom::LetGo ? kLetGo : kInnerRolledBack);
}

void TScopeStack::LetGo(TScopeId id) {
  std::lock_guard hold(*lock_);
  letGo_.push_back(id);
}

void TScopeStack::ProcessLetGo() noexcept {
  std::vector<TScopeId> letGo;
  {
    std::lock_guard hold(*lock_);
    letGo.swap(letGo_);
  }
  for (TScopeId id : letGo) {
    if (!IsOpen(id)) {
      const auto found = rolledBack_.find(id);
      if (found == rolledBack_.end() || found->second != kLetGo) {
        rolledBack_.erase(id);
      } else {
        letGoOpen_.push_back(id);  // counted until the end of the run
      }
      continue;
    }
    // The scope stays open: what the script does after it joins its
    // transaction, whenever the collector ran, and rolls back with it.
    Log().Log(
        "Warning: a transaction scope was let go while open; its transaction will roll back");
    letGoOpen_.push_back(id);
  }
}

void TScopeStack::ForgetFrom(std::vector<TScopeId>::iterator at) {
  for (auto inner = std::next(at); inner != open_.end(); ++inner) rolledBack_[*inner] = kLetGo;
  open_.erase(at, open_.end());
  doom_ = TDoom::LetGo;
}

void TScopeStack::RollBackAll(TScopeId except, const char* reason) {
  for (TScopeId id : open_)
    if (id != except) rolledBack_[id] = reason;
  open_.clear();
  doom_ = TDoom::None;
  FinishTransaction(false);
}

void TScopeStack::FinishTransaction(bool commit) {
  // Requests not sent yet can no longer join the transaction.
  live_->store(0);
  created_.clear();
  RefPtr<ITransaction> transaction = transaction_;
  if (!transaction || !transaction->InTransaction()) {
    RestoreSaves();
    return;
  }
  try {
    if (commit)
      transaction->Commit();
    else
      transaction->Rollback();
  } catch (const ECommitOutcomeUnknown&) {
    // The work may be stored: the records keep their saved state, so that
    // saving them again can never add them twice.
    saves_.clear();
    throw;
  } catch (...) {
    // The server keeps nothing of a transaction whose end failed.
    RestoreSaves();
    throw;
  }
  if (commit)
    saves_.clear();
  else
    RestoreSaves();
}

void TScopeStack::RestoreSaves() noexcept {
  // Restoring is no work of the script's: forgotten scopes refuse nothing.
  TOutside outside(*this);
  std::vector<TSavedState> saves = std::move(saves_);
  saves_.clear();
  for (auto saved = saves.rbegin(); saved != saves.rend(); ++saved) {
    try {
      saved->restore();
    } catch (const std::exception& e) {
      Log().LogError("A record saved in a rolled-back transaction could not be restored",
                     e.what());
    }
  }
}

std::shared_ptr<void> TScopeStack::SavedState(const void* key) const {
  for (const TSavedState& saved : saves_)
    if (saved.key == key) return saved.state;
  return nullptr;
}

// Only the state before a record's first save counts: the server holds
// nothing of any save in the transaction once it rolls back.
void TScopeStack::RememberSave(const void* key, std::shared_ptr<void> state,
                               std::function<void()> restore) {
  if (open_.empty() || SavedState(key)) return;
  saves_.push_back({key, std::move(state), std::move(restore)});
}

void TScopeStack::NoteCreated(const std::string& id) {
  if (!open_.empty() && !id.empty()) created_.insert(id);
}

bool TScopeStack::CreatedInTransaction(const std::string& id) const {
  return !open_.empty() && created_.contains(id);
}

TScopeStack::TTrackedRequest TScopeStack::Track(std::string what) {
  ProcessLetGo();
  if (OpenTransaction() == nullptr) return nullptr;
  std::uint64_t key = 0;
  {
    std::lock_guard hold(*lock_);
    key = nextRequest_++;
    (*inFlight_)[key] = std::move(what);
  }
  return std::make_shared<TRequest>(lock_, inFlight_, key, live_, live_->load());
}

TScopeStack::TRequest::~TRequest() {
  std::lock_guard hold(*lock_);
  inFlight_->erase(key_);
}

void TScopeStack::TRequest::CheckTransactionOpen() const {
  if (TransactionOpen()) return;
  std::string what;
  {
    std::lock_guard hold(*lock_);
    if (const auto at = inFlight_->find(key_); at != inFlight_->end()) what = at->second;
  }
  throw EClientError("The " + what +
                     " was not sent: the transaction scope it was called in ended before it "
                     "could be sent, so it would have run outside it");
}

std::string TScopeStack::InFlightNames() {
  std::lock_guard hold(*lock_);
  std::string names;
  for (const auto& [key, what] : *inFlight_) names += (names.empty() ? "" : ", ") + what;
  return names;
}

std::string TScopeStack::EndOfRun() noexcept {
  EndOfContext();
  std::string failure = std::move(runFailure_);
  runFailure_.clear();
  return failure;
}

void TScopeStack::AddSecondSession(const std::shared_ptr<TScopeStack>& owner,
                                   const std::shared_ptr<TScopeStack>& second) {
  second->owner_ = owner;
  std::erase_if(owner->seconds_, [](const std::weak_ptr<TScopeStack>& s) { return s.expired(); });
  owner->seconds_.push_back(second);
}

void TScopeStack::NoteRunFailure(const std::string& reason) {
  if (std::shared_ptr<TScopeStack> owner = owner_.lock()) {
    owner->NoteRunFailure(reason);
    return;
  }
  if (runFailure_.empty()) runFailure_ = reason;
}

void TScopeStack::EndOfContext() noexcept {
  // The scopes of the sessions made from this one end first: what the
  // script left open in any of them is unfinished work of this run.
  for (const std::weak_ptr<TScopeStack>& second : std::vector(seconds_))
    if (std::shared_ptr<TScopeStack> stack = second.lock()) stack->EndOfContext();
  ProcessLetGo();
  std::vector<TScopeId> letGo;
  letGo.swap(letGoOpen_);
  // Forgotten scopes end with the run: their commit raises, their work is
  // no longer refused.
  for (auto& [id, reason] : rolledBack_)
    if (reason == kLetGo) reason = kLetGoEnded;
  if (!open_.empty()) {
    Log().Log("Warning: a transaction scope was still open when the run ended; it rolls back");
    // A scope the collector took is still open: whether the collector ran
    // changes nothing, the words neither. A server that does not answer
    // holds the run's end only so long.
    try {
      const std::shared_ptr<void> bounded =
          boundWait_ ? boundWait_(kLeftOpenRollbackTime) : nullptr;
      RollBackAll(0, kOpenAtEnd);
      NoteRunFailure(kOpenAtEnd);
    } catch (const std::exception& e) {
      Log().LogError("A transaction scope left open could not roll back", e.what());
      NoteRunFailure(kOpenAtEndNotRolledBack + std::string(e.what()));
    }
  }
  // Nobody asks after scopes the script let go any more.
  for (TScopeId id : letGo) rolledBack_.erase(id);
  std::vector<std::function<void()>> atEnd;
  atEnd.swap(atEnd_);
  for (const std::function<void()>& action : atEnd) {
    try {
      action();
    } catch (const std::exception& e) {
      Log().LogError("Work left for the end of the run could not be done", e.what());
    }
  }
}

void TScopeStack::AtEndOfContext(std::function<void()> action) {
  atEnd_.push_back(std::move(action));
}

}  // namespace orv
