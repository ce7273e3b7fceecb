#include "client/session/scope_stack.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "common/exceptions.h"
#include "common/log.h"

namespace orv {

TScopeStack::TScopeId TScopeStack::Open(RefPtr<ITransaction> transaction) {
  ProcessLetGo();
  if (open_.empty()) {
    transaction->Start();
    transaction_ = std::move(transaction);
    doom_ = TDoom::None;
    saves_.clear();
  }
  const TScopeId id = next_++;
  open_.push_back(id);
  return id;
}

bool TScopeStack::IsOpen(TScopeId id) const {
  return std::find(open_.begin(), open_.end(), id) != open_.end();
}

ITransaction* TScopeStack::OpenTransaction() {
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
    // finished, and none of the transaction may stay.
    RollBackAll(id, kLetGo);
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
    const auto at = std::find(open_.begin(), open_.end(), id);
    if (at == open_.end()) {
      rolledBack_.erase(id);
      continue;
    }
    Log().Log("Warning: a transaction scope was let go while open; its transaction rolls back");
    runFailure_ = kLetGo;
    try {
      if (std::next(at) != open_.end() || open_.size() == 1) {
        RollBackAll(id, kLetGo);
      } else {
        open_.erase(at);
        doom_ = TDoom::LetGo;
      }
    } catch (const std::exception& e) {
      Log().LogError("A transaction scope left open could not roll back", e.what());
    }
  }
}

void TScopeStack::RollBackAll(TScopeId except, const char* reason) {
  for (TScopeId id : open_)
    if (id != except) rolledBack_[id] = reason;
  open_.clear();
  doom_ = TDoom::None;
  FinishTransaction(false);
}

void TScopeStack::FinishTransaction(bool commit) {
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
  std::vector<std::function<void()>> saves = std::move(saves_);
  saves_.clear();
  for (auto restore = saves.rbegin(); restore != saves.rend(); ++restore) {
    try {
      (*restore)();
    } catch (const std::exception& e) {
      Log().LogError("A record saved in a rolled-back transaction could not be restored",
                     e.what());
    }
  }
}

void TScopeStack::RememberSave(std::function<void()> restore) {
  if (open_.empty()) return;
  saves_.push_back(std::move(restore));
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
  return TTrackedRequest(static_cast<void*>(nullptr),
                         [lock = lock_, inFlight = inFlight_, key](void*) {
                           std::lock_guard hold(*lock);
                           inFlight->erase(key);
                         });
}

std::string TScopeStack::InFlightNames() {
  std::lock_guard hold(*lock_);
  std::string names;
  for (const auto& [key, what] : *inFlight_) names += (names.empty() ? "" : ", ") + what;
  return names;
}

std::string TScopeStack::EndOfRun() noexcept {
  ProcessLetGo();
  std::string failure = std::move(runFailure_);
  runFailure_.clear();
  if (!open_.empty()) {
    Log().Log("Warning: a transaction scope was still open when the run ended; it rolls back");
    try {
      RollBackAll(0, kOpenAtEnd);
    } catch (const std::exception& e) {
      Log().LogError("A transaction scope left open could not roll back", e.what());
    }
    if (failure.empty()) failure = kOpenAtEnd;
  }
  return failure;
}

}  // namespace orv
