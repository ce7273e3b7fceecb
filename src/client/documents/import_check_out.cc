// The check-out an import took that waits for the record's save: dropped
// at the end of the session's context unless the document's work became
// the script's again before.
#include "client/documents/import_check_out.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "client/documents/copy_owner.h"
#include "client/documents/deleted_copies.h"
#include "client/documents/files.h"
#include "client/documents/local_names.h"
#include "client/documents/nested_copies.h"
#include "client/records/data_class.h"
#include "client/session/scope_stack.h"
#include "client/session/session.h"
#include "common/exceptions.h"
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
  std::vector<TAsideCopy> aside;
  std::weak_ptr<TImportingRecord> importer;
  std::weak_ptr<const void> scope;
  const ITransaction* transaction = nullptr;
  bool pending = true;
};

using TKey = std::tuple<const TSession*, std::string, std::string>;

// Set once an import waits for a save or holds its check-out in an open
// scope; never cleared.
std::atomic<bool> imports_noted{false};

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

void SetEditsAsideFromStoredPlaces(const std::vector<TImportedCopy>& ACopies,
                                   const std::vector<TAsideCopy>& AAside) noexcept {
  for (const TImportedCopy& copy : ACopies)
    if (std::any_of(AAside.begin(), AAside.end(),
                    [&copy](const TAsideCopy& aside) { return aside.Place == copy.Path; }))
      SetAsideCopyOfGoneEntry(copy.Path, copy.EntryID);
}

namespace {

// The pending drops by document. The end-of-context action owns each one:
// a session whose context never ends (a test's, or one torn down) lets it
// go with its scope stack, and the entry here expires with it. Main thread.
std::map<TKey, std::weak_ptr<TPendingCheckOut>>& Pending() {
  static std::map<TKey, std::weak_ptr<TPendingCheckOut>> pending;
  return pending;
}

// Drops the check-out on the server; raises.
void SendDrop(const TPendingCheckOut& checkOut) {
  TDataClass* cls = checkOut.session->GetDataClasses()->GetByName(checkOut.className);
  if (cls == nullptr)
    throw std::runtime_error("the class \"" + checkOut.className + "\" is not loaded");
  checkOut.session->DocumentUndoCheckOut(nullptr, cls, checkOut.id, checkOut.working);
}

// AAtProcessEnd: the transactions the process ends with were rolled back
// over a connection of their own, which took the server's session along;
// a drop the session's own connection cannot send goes after a new login.
void Drop(TPendingCheckOut& checkOut, bool AAtProcessEnd = false) noexcept {
  Pending().erase({checkOut.session, checkOut.className, checkOut.id});
  if (!std::exchange(checkOut.pending, false)) return;
  // Left checked out on the server, the document would stay locked for
  // every other user with nothing of the import stored.
  try {
    try {
      SendDrop(checkOut);
    } catch (const std::exception& e) {
      if (!AAtProcessEnd) throw;
      Log().LogInfo(e.what());
      if (!checkOut.session->RenewServerSession())
        throw std::runtime_error("the user could not log in again");
      SendDrop(checkOut);
    }
    RemoveImportedCopies(checkOut.copies);
    SetEditsAsideFromStoredPlaces(checkOut.copies, checkOut.aside);
    PutBackAsideCopies(checkOut.aside);
    Log().LogInfo("The check-out an import took of the document %s was dropped: the run "
                  "ended without saving the document",
                  {checkOut.id});
  } catch (const std::exception& e) {
    Log().LogError("The check-out an import took of a document that was never saved could not "
                   "be dropped on the server: the document stays checked out there",
                   e.what());
  }
}

// The process ends with the transaction scope the check-out was taken in
// open: the end's rollback of that transaction dropped the check-out on the
// server (or the server drops it with the session, when that rollback could
// not be sent), so no drop is sent; what the import wrote goes as a drop
// takes it. Never raises.
void LetGoWithItsTransaction(TPendingCheckOut& checkOut) noexcept {
  Pending().erase({checkOut.session, checkOut.className, checkOut.id});
  checkOut.pending = false;
  RemoveImportedCopies(checkOut.copies);
  SetEditsAsideFromStoredPlaces(checkOut.copies, checkOut.aside);
  PutBackAsideCopies(checkOut.aside);
  try {
    Log().LogInfo("The check-out an import took of the document %s goes with the transaction "
                  "it was taken in, which the end of the process rolls back",
                  {checkOut.id});
  } catch (const std::exception&) {
    // Only the note is lost; the process ends all the same.
  }
}

// Whether the check-out was taken in the session's scope transaction that
// is still open (the process's end rolls it back).
bool TakenInOpenScope(const TPendingCheckOut& checkOut) {
  return checkOut.transaction != nullptr && !checkOut.scope.expired() &&
         checkOut.session->OpenScopeTransaction() == checkOut.transaction;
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

std::vector<TAsideCopy> AsideCopies(const TDocumentFiles& AFiles) {
  std::vector<TAsideCopy> copies;
  for (const TDocumentFile* file : AllDeleted(*AFiles.RootList()))
    if (!file->GetIsFolder() && !file->IsNew())
      if (std::string aside = DeletedCopyAside(*file);
          !aside.empty() && fs::is_regular_file(PathStatus(aside)))
        copies.push_back({std::move(aside), file->Path()});
  return copies;
}

void PutBackAsideCopies(const std::vector<TAsideCopy>& ACopies) noexcept {
  for (const TAsideCopy& copy : ACopies) {
    try {
      std::error_code error;
      // A place the script's edit holds keeps it; the copy waits aside.
      if (!fs::is_regular_file(PathStatus(copy.Aside, error)) ||
          fs::exists(PathStatus(copy.Place, error)))
        continue;
      RenamePath(copy.Aside, copy.Place, error);
      if (error) {
        Log().LogError("The working copy of a stored file could not come back to its place",
                       copy.Place + ": " + error.message());
        continue;
      }
      SetPathReadOnly(copy.Place, true);
    } catch (const std::exception& e) {
      Log().LogError("The working copy of a stored file could not come back to its place",
                     e.what());
    }
  }
}

namespace {

// The working versions of import check-outs an undo or a rollback dropped,
// by document. Main thread.
std::map<TKey, std::set<std::string>>& DroppedWorking() {
  static std::map<TKey, std::set<std::string>> dropped;
  return dropped;
}

}  // namespace

void AwaitSaveOfImportCheckOut(TSession& ASession, TDataClass& AClass, const std::string& AID,
                               TAwaitedImport AImport) {
  if (AID.empty() || AImport.Working.empty()) return;
  imports_noted.store(true);
  const TKey key{&ASession, AClass.GetName(), AID};
  // The server holds the working version (again).
  if (const auto dropped = DroppedWorking().find(key); dropped != DroppedWorking().end())
    dropped->second.erase(AImport.Working);
  std::shared_ptr<TPendingCheckOut> checkOut = Pending()[key].lock();
  const bool known = checkOut != nullptr;
  if (!known) checkOut = std::make_shared<TPendingCheckOut>(TPendingCheckOut{&ASession, std::get<1>(key), AID});
  checkOut->working = std::move(AImport.Working);
  checkOut->copies = std::move(AImport.Copies);
  checkOut->aside = std::move(AImport.Aside);
  checkOut->importer = std::move(AImport.Importer);
  checkOut->scope = std::move(AImport.Scope);
  checkOut->transaction = AImport.Transaction;
  checkOut->pending = true;
  if (known) return;
  Pending()[key] = checkOut;
  ASession.Scopes()->AtEndOfContext([checkOut] { Drop(*checkOut); });
}

bool TAwaitedImport::TakenInOpenScope(TSession& ASession) const {
  return Transaction != nullptr && !Scope.expired() &&
         ASession.OpenScopeTransaction() == Transaction;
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
  return TAwaitedImport{known->working, known->copies, known->aside, known->importer,
                        known->scope, known->transaction};
}

namespace {

// Whether the copy is one a waiting import wrote for its entry.
bool IsCopyOfWaitingImport(const std::string& APath, const std::string& AEntryID) {
  for (const auto& [key, weak] : Pending())
    if (const std::shared_ptr<TPendingCheckOut> checkOut = weak.lock();
        checkOut && checkOut->pending)
      for (const TImportedCopy& copy : checkOut->copies)
        if (copy.EntryID == AEntryID && copy.Path == APath) return true;
  return false;
}

}  // namespace

void CheckNotCopyOfWaitingImport(const std::string& APath, const std::string& AEntryID,
                                 const std::string& AName, const std::string& AClass,
                                 const char* AMethod) {
  if (!IsCopyOfWaitingImport(APath, AEntryID)) return;
  throw EClientError(AClass, AMethod, -1, TErrorSeverity::esError,
                     "The working copy \"%s\" holds what an import into the document wrote for "
                     "\"%s\": the check-in of that import waits for the save() of the object "
                     "that imported. Call save() on that object to store the import, or "
                     "undoCheckOut() to drop it.",
                     {APath, AName});
}

namespace {

// Main thread.
std::vector<std::weak_ptr<const TImportedEntries>>& ImportsInOpenScopes() {
  static std::vector<std::weak_ptr<const TImportedEntries>> imports;
  return imports;
}

}  // namespace

void NoteImportInOpenScope(std::weak_ptr<const TImportedEntries> AImport) {
  imports_noted.store(true);
  std::erase_if(ImportsInOpenScopes(), [](const auto& import) { return import.expired(); });
  ImportsInOpenScopes().push_back(std::move(AImport));
}

namespace {

// The import check-out a save settled in a transaction scope that is still
// open: the scope's way back holds it alone, so it expires when the scope
// commits (or rolls back, which made the check-out pending again).
struct TSettledInScope {
  std::weak_ptr<TPendingCheckOut> checkOut;
};

// Main thread.
std::vector<std::weak_ptr<TSettledInScope>>& SettledInOpenScopes() {
  static std::vector<std::weak_ptr<TSettledInScope>> settled;
  return settled;
}

// The working versions imports' saves checked in, by document. Main thread.
std::map<TKey, std::set<std::string>>& CheckedIn() {
  static std::map<TKey, std::set<std::string>> checkedIn;
  return checkedIn;
}

void AwaitSaveAgain(const std::shared_ptr<TPendingCheckOut>& checkOut) {
  if (const auto at = CheckedIn().find({checkOut->session, checkOut->className, checkOut->id});
      at != CheckedIn().end())
    at->second.erase(checkOut->working);
  checkOut->pending = true;
  Pending()[{checkOut->session, checkOut->className, checkOut->id}] = checkOut;
}

// The process ends with the import's scope open: the server holds the
// stored files as before the import, which the next run reads at their
// places. A copy the script edited there stays the edit of the import's
// entry, beside the place under that entry's name (as a rolled-back import
// leaves it), and the stored file's copy waiting aside comes back.
void SetEditedCopiesAside(const TImportedEntries& AImport) noexcept {
  for (const RefPtr<TDocumentFile>& file : AImport.added) {
    try {
      if (file->Records() == nullptr || file->GetIsFolder() || file->GetName().empty()) continue;
      const std::string place = file->Path();
      if (std::find(AImport.storedPlaces.begin(), AImport.storedPlaces.end(), place) ==
              AImport.storedPlaces.end() ||
          !fs::is_regular_file(PathStatus(place)))
        continue;
      if (!SetAsideCopyOfGoneEntry(place, file->GetID())) continue;
      if (const auto* list = dynamic_cast<const TDocumentFiles*>(file->Records()))
        PutBackCopyAsideAt(*list, place, file.get());
    } catch (const std::exception& e) {
      Log().LogError("The edited copy of a file an import added could not step aside", e.what());
    }
  }
}

}  // namespace

void EndImportCheckOutsAtProcessEnd() noexcept {
  try {
    std::vector<std::shared_ptr<TPendingCheckOut>> waiting;
    for (const auto& [key, known] : Pending())
      if (std::shared_ptr<TPendingCheckOut> checkOut = known.lock(); checkOut && checkOut->pending)
        waiting.push_back(std::move(checkOut));
    // The server rolled the open scopes back: a save in one of them left the
    // import's check-out waiting again, as a rollback by the script would.
    for (const auto& weak : SettledInOpenScopes())
      if (const std::shared_ptr<TSettledInScope> settled = weak.lock())
        if (std::shared_ptr<TPendingCheckOut> checkOut = settled->checkOut.lock();
            checkOut && !checkOut->pending) {
          AwaitSaveAgain(checkOut);
          waiting.push_back(std::move(checkOut));
        }
    SettledInOpenScopes().clear();
    // As at the run's end: left checked out, the document would stay locked
    // for every other user with nothing of the import stored.
    for (const std::shared_ptr<TPendingCheckOut>& checkOut : waiting)
      if (TakenInOpenScope(*checkOut))
        LetGoWithItsTransaction(*checkOut);
      else
        Drop(*checkOut, true);
  } catch (const std::exception& e) {
    Log().LogError("The check-outs of imports the process ends without could not be dropped",
                   e.what());
  }
  try {
    std::vector<std::shared_ptr<const TImportedEntries>> imports;
    std::vector<TImportedCopy> copies;
    for (const auto& weak : ImportsInOpenScopes())
      if (auto import = weak.lock()) {
        for (const RefPtr<TDocumentFile>& file : import->added) {
          // An entry the scope's way back dropped already took its copy.
          if (file->Records() == nullptr || file->GetIsFolder() || file->GetName().empty())
            continue;
          copies.push_back({file->Path(), file->GetID()});
        }
        imports.push_back(std::move(import));
      }
    RemoveImportedCopies(copies);
    for (const std::shared_ptr<const TImportedEntries>& import : imports)
      SetEditedCopiesAside(*import);
  } catch (const std::exception& e) {
    Log().LogError("The copies of an import the process ends without could not be removed",
                   e.what());
  }
}

bool ImportsMayEndAtProcessEnd() noexcept { return imports_noted.load(); }

void SettleImportCheckOutBySave(TSession* ASession, TDataClass* AClass, const std::string& AID,
                                const ITransaction* ATransaction) noexcept {
  try {
    const std::shared_ptr<TPendingCheckOut> known = Awaited(ASession, AClass, AID);
    SettleImportCheckOut(ASession, AClass, AID);
    // Another record of the document that read the import's check-out reads
    // the document again as the server holds it.
    if (known) CheckedIn()[{ASession, AClass->GetName(), AID}].insert(known->working);
    if (!known || ATransaction == nullptr || ASession->OpenScopeTransaction() != ATransaction)
      return;
    auto settled = std::make_shared<TSettledInScope>(TSettledInScope{known});
    std::erase_if(SettledInOpenScopes(), [](const auto& weak) { return weak.expired(); });
    SettledInOpenScopes().push_back(settled);
    // Rolled back, the save leaves the server holding the import's check-out
    // (taken outside the scope): it waits for the save again, and the run's
    // end drops it unless the script saves, checks in or undoes it.
    ASession->Scopes()->RememberSave(settled.get(), settled, [settled] {
      if (const std::shared_ptr<TPendingCheckOut> checkOut = settled->checkOut.lock())
        AwaitSaveAgain(checkOut);
    });
  } catch (const std::exception& e) {
    Log().LogError("A document's pending check-out could not be settled", e.what());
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

void NoteImportCheckOutDropped(const TSession* ASession, TDataClass* AClass, const std::string& AID,
                               const std::string& AWorking) {
  if (ASession == nullptr || AClass == nullptr || AWorking.empty()) return;
  DroppedWorking()[{ASession, AClass->GetName(), AID}].insert(AWorking);
}

bool ImportCheckOutDropped(const TSession* ASession, TDataClass* AClass, const std::string& AID,
                           const std::string& AVersion) {
  if (ASession == nullptr || AClass == nullptr || AVersion.empty() || DroppedWorking().empty())
    return false;
  const auto at = DroppedWorking().find({ASession, AClass->GetName(), AID});
  return at != DroppedWorking().end() && at->second.contains(AVersion);
}

bool ImportCheckOutCheckedIn(const TSession* ASession, TDataClass* AClass, const std::string& AID,
                             const std::string& AWorking) noexcept {
  if (ASession == nullptr || AClass == nullptr || AWorking.empty() || CheckedIn().empty())
    return false;
  try {
    const auto at = CheckedIn().find({ASession, AClass->GetName(), AID});
    return at != CheckedIn().end() && at->second.contains(AWorking);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace orv
