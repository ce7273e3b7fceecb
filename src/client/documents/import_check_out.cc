// The check-out an import took that waits for the record's save: dropped
// at the end of the session's context unless the document's work became
// the script's again before.
#include "client/documents/import_check_out.h"

#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <vector>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include "client/documents/copy_owner.h"
#include "client/documents/files.h"
#include "client/records/data_class.h"
#include "client/session/scope_stack.h"
#include "client/session/session.h"
#include "common/file_utils.h"
#include "common/log.h"
#include "rtl/beneath_folder.h"

namespace orv {
namespace {

struct TPendingCheckOut {
  TSession* session;
  std::string className;
  std::string id;
  std::string working;
  std::vector<TImportedCopy> copies;
  std::weak_ptr<TImportingRecord> importer;
  bool pending = true;
};

using TKey = std::tuple<const TSession*, std::string, std::string>;

namespace fs = std::filesystem;

}  // namespace

// Removes each copy that still holds what the import wrote, marked for the
// entry it was written for; an edit of the script's, or a copy that cannot
// be told (no mark, or one without its bytes), stays.
void RemoveImportedCopies(const std::vector<TImportedCopy>& ACopies) noexcept {
  for (const TImportedCopy& copy : ACopies) {
    try {
      if (!fs::is_regular_file(PathStatus(copy.Path))) continue;
      const std::optional<TCopyOwner> owner = CopyOwnerOf(copy.Path);
      if (!owner || owner->EntryID != copy.EntryID || !owner->Size ||
          CopyBytesChanged(copy.Path, *owner))
        continue;
      SetPathReadOnly(copy.Path, false);
      std::error_code error;
      RemovePath(copy.Path, error);
      if (error) Log().LogError("The copy an import wrote could not be removed", error.message());
    } catch (const std::exception& e) {
      Log().LogError("The copy an import wrote could not be removed", e.what());
    }
  }
}

namespace {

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
    RemoveImportedCopies(checkOut.copies);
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

std::vector<TImportedCopy> NewCopies(const TDocumentFiles& AFiles) {
  std::vector<TImportedCopy> copies;
  for (const TDocumentFile* file : AFiles.AllFiles())
    if (!file->GetIsFolder() && file->IsNew() && !file->GetName().empty() &&
        fs::is_regular_file(PathStatus(file->Path())))
      copies.push_back({file->Path(), file->GetID()});
  return copies;
}

void AwaitSaveOfImportCheckOut(TSession& ASession, TDataClass& AClass, const std::string& AID,
                               const std::string& AWorking, std::vector<TImportedCopy> ACopies,
                               std::weak_ptr<TImportingRecord> AImporter) {
  if (AID.empty() || AWorking.empty()) return;
  const TKey key{&ASession, AClass.GetName(), AID};
  if (std::shared_ptr<TPendingCheckOut> known = Pending()[key].lock()) {
    known->working = AWorking;
    known->copies = std::move(ACopies);
    known->importer = std::move(AImporter);
    known->pending = true;
    return;
  }
  auto checkOut = std::make_shared<TPendingCheckOut>(TPendingCheckOut{
      &ASession, std::get<1>(key), AID, AWorking, std::move(ACopies), std::move(AImporter)});
  Pending()[key] = checkOut;
  ASession.Scopes()->AtEndOfContext([checkOut] { Drop(*checkOut); });
}

namespace {

// The document's import check-out that still waits for the save, or null.
std::shared_ptr<TPendingCheckOut> Awaited(const TSession* ASession, TDataClass* AClass,
                                          const std::string& AID) {
  if (ASession == nullptr || AClass == nullptr || Pending().empty()) return nullptr;
  const auto at = Pending().find({ASession, AClass->GetName(), AID});
  if (at == Pending().end()) return nullptr;
  std::shared_ptr<TPendingCheckOut> known = at->second.lock();
  return known && known->pending ? known : nullptr;
}

}  // namespace

bool ImportCheckOutAwaitsSave(const TSession* ASession, TDataClass* AClass,
                              const std::string& AID) noexcept {
  try {
    return Awaited(ASession, AClass, AID) != nullptr;
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<TAwaitedImport> AwaitedImportCheckOut(const TSession* ASession, TDataClass* AClass,
                                                    const std::string& AID) {
  const std::shared_ptr<TPendingCheckOut> known = Awaited(ASession, AClass, AID);
  if (!known) return std::nullopt;
  return TAwaitedImport{known->working, known->copies, known->importer};
}

namespace {

// Main thread.
std::vector<std::weak_ptr<const std::vector<RefPtr<TDocumentFile>>>>& ImportsInOpenScopes() {
  static std::vector<std::weak_ptr<const std::vector<RefPtr<TDocumentFile>>>> imports;
  return imports;
}

}  // namespace

void NoteImportInOpenScope(std::weak_ptr<const std::vector<RefPtr<TDocumentFile>>> AAdded) {
  std::erase_if(ImportsInOpenScopes(), [](const auto& added) { return added.expired(); });
  ImportsInOpenScopes().push_back(std::move(AAdded));
}

void RemoveImportCopiesAtProcessEnd() noexcept {
  try {
    std::vector<TImportedCopy> copies;
    for (const auto& [key, known] : Pending())
      if (const std::shared_ptr<TPendingCheckOut> checkOut = known.lock(); checkOut && checkOut->pending)
        copies.insert(copies.end(), checkOut->copies.begin(), checkOut->copies.end());
    for (const auto& weak : ImportsInOpenScopes())
      if (const auto added = weak.lock())
        for (const RefPtr<TDocumentFile>& file : *added) {
          // An entry the scope's way back dropped already took its copy.
          if (file->Records() == nullptr || file->GetIsFolder() || file->GetName().empty())
            continue;
          copies.push_back({file->Path(), file->GetID()});
        }
    RemoveImportedCopies(copies);
  } catch (const std::exception& e) {
    Log().LogError("The copies of an import the process ends without could not be removed",
                   e.what());
  }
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
