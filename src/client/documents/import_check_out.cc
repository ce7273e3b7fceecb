// The check-out an import took that waits for the record's save: dropped
// at the end of the session's context unless the document's work became
// the script's again before.
#include "client/documents/import_check_out.h"

#include <exception>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include "client/records/data_class.h"
#include "client/session/scope_stack.h"
#include "client/session/session.h"
#include "common/log.h"

namespace orv {
namespace {

struct TPendingCheckOut {
  TSession* session;
  std::string className;
  std::string id;
  std::string working;
  bool pending = true;
};

using TKey = std::tuple<const TSession*, std::string, std::string>;

// The pending drops by document. The end-of-context action owns each one:
// a session whose context never ends (a test's, or one torn down) lets it
// go with its scope stack, and the entry here expires with it. Main thread.
std::map<TKey, std::weak_ptr<TPendingCheckOut>>& Pending() {
  static std::map<TKey, std::weak_ptr<TPendingCheckOut>> pending;
  return pending;
}

void Drop(TPendingCheckOut& checkOut) noexcept {
  Pending().erase({checkOut.session, checkOut.className, checkOut.id});
  if (!std::exchange(checkOut.pending, false)) return;
  // Left checked out on the server, the document would stay locked for
  // every other user with nothing of the import stored.
  try {
    TDataClass* cls = checkOut.session->GetDataClasses()->GetByName(checkOut.className);
    if (cls == nullptr)
      throw std::runtime_error("the class \"" + checkOut.className + "\" is not loaded");
    checkOut.session->DocumentUndoCheckOut(nullptr, cls, checkOut.id, checkOut.working);
    Log().LogInfo("The check-out an import took of the document %s was dropped: the run "
                  "ended without saving the document",
                  {checkOut.id});
  } catch (const std::exception& e) {
    Log().LogError("The check-out an import took of a document that was never saved could not "
                   "be dropped on the server: the document stays checked out there",
                   e.what());
  }
}

}  // namespace

void AwaitSaveOfImportCheckOut(TSession& ASession, TDataClass& AClass, const std::string& AID,
                               const std::string& AWorking) {
  if (AID.empty() || AWorking.empty()) return;
  const TKey key{&ASession, AClass.GetName(), AID};
  if (std::shared_ptr<TPendingCheckOut> known = Pending()[key].lock()) {
    known->working = AWorking;
    known->pending = true;
    return;
  }
  auto checkOut = std::make_shared<TPendingCheckOut>(
      TPendingCheckOut{&ASession, std::get<1>(key), AID, AWorking});
  Pending()[key] = checkOut;
  ASession.Scopes()->AtEndOfContext([checkOut] { Drop(*checkOut); });
}

void SettleImportCheckOut(TSession* ASession, TDataClass* AClass, const std::string& AID) noexcept {
  if (ASession == nullptr || AClass == nullptr || Pending().empty()) return;
  try {
    const auto at = Pending().find({ASession, AClass->GetName(), AID});
    if (at == Pending().end()) return;
    if (std::shared_ptr<TPendingCheckOut> known = at->second.lock()) known->pending = false;
    Pending().erase(at);
  } catch (const std::exception& e) {
    Log().LogError("A document's pending check-out could not be settled", e.what());
  }
}

}  // namespace orv
