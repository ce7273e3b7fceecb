#include "client/api/classes/session_js.h"

#include <exception>
#include <map>
#include <utility>
#include <vector>

#include "client/documents/working_copies_lock.h"
#include "client/session/session.h"
#include "client/v8/context.h"
#include "client/v8/engine.h"
#include "common/log.h"
#include "rtl/main_thread_queue.h"

namespace orv {

namespace {

// The application type of a script's second login.
constexpr const char* kScriptLoginType = "orvandel.ac";

// The clones of collected Sessions, by the context they were made in, kept
// until that context is gone. A context has an entry from its first Session
// until it goes. Main thread only. Never destroyed: a clone let go from a
// static destructor would log out while the process's exit handlers run,
// through a connection whose thread-local state is gone already; a script
// that ends the process has its clones released before (ReleaseAllClones).
using TKeptClones = std::map<const Tv8Context*, std::vector<std::shared_ptr<TSession>>>;
TKeptClones& KeptClones() {
  static auto* kept = new TKeptClones();
  return *kept;
}

// A scope the script left open in the clone rolls back while the clone can
// still send it, and fails the run of the session it was made from.
void LogOut(TSession& clone) noexcept {
  clone.Scopes()->EndOfContext();
  LetGoOfWorkingCopies(clone.Scopes());
  try {
    clone.Logout();
  } catch (const std::exception& e) {
    Log().LogError("The logout of a script's session failed", e.what());
  }
}

}  // namespace

TSessionJS::TSessionJS(TSession& current, const std::string& system, const std::string& user,
                       const std::string& password)
    : Tv8Object(current), fContext(current._js_context), fClone(current.Clone()) {
  KeptClones()[fContext];
  fClone->Login(system, user, password, kScriptLoginType, fClone->IsDeveloperMode());
}

TSessionJS::~TSessionJS() {
  const auto kept = KeptClones().find(fContext);
  if (kept == KeptClones().end()) {
    // The context is gone already: nothing can reach the clone any more.
    fClone->_js_context = nullptr;
    return;
  }
  kept->second.push_back(fClone);
  // While the context lives, the logout waits for the main queue: no
  // request leaves from inside a collection. Once the context is going,
  // nothing pumps that queue for it: the clone logs out when it is let go.
  if (js_context() == nullptr) return;
  Queue([clone = std::weak_ptr<TSession>(fClone)] {
    if (std::shared_ptr<TSession> session = clone.lock()) LogOut(*session);
  });
}

void TSessionJS::ReleaseClones(const Tv8Context* context) noexcept {
  const auto kept = KeptClones().find(context);
  if (kept == KeptClones().end()) return;
  std::vector<std::shared_ptr<TSession>> clones = std::move(kept->second);
  KeptClones().erase(kept);
  for (const std::shared_ptr<TSession>& clone : clones) {
    clone->_js_context = nullptr;
    LogOut(*clone);
  }
}

void TSessionJS::ReleaseAllClones() noexcept {
  while (!KeptClones().empty()) {
    const Tv8Context* context = KeptClones().begin()->first;
    ReleaseClones(context);
  }
}

bool TSessionJS::IsValid() const { return fClone->GetLoggedUser() != nullptr; }

TSessionContextJS::TSessionContextJS(Tv8Context& context, RefPtr<TSessionJS> session)
    : Tv8Object(*context.Session()), fEngine(context.engine()), fSession(std::move(session)) {
  fEngine.SessionStackPush(&fSession->ClonedSession());
}

TSessionContextJS::~TSessionContextJS() { Close(); }

void TSessionContextJS::Close() noexcept {
  if (RefPtr<TSessionJS> session = std::exchange(fSession, {})) {
    fEngine.SessionStackPop(&session->ClonedSession());
    // The run's own session, or a later context of this one, may go on
    // with the documents this one's work reached.
    LetGoOfWorkingCopies(session->ClonedSession().Scopes());
  }
}

}  // namespace orv
