#pragma once
// The check-out an import takes of a stored document that was not checked
// out, while its check-in waits for the record's save (the import changed
// fields, so the record is in edit). A run that ends without that save
// would leave the document checked out on the server with nothing of the
// import stored, locked for every other user: the run's end drops it, as a
// failed import does. Any save, check-in, check-out or undo of the document
// in the same session settles it first.
//
// What the drop needs is kept apart from the record, so that a record the
// script lets go is released as any other: its file list must not stay
// registered as live for a later read of the document in the run.
//
// The copies the import wrote for its entries go with a drop that the
// server took, unless the script wrote them since: no save ever sent them,
// and left in the document's folder they would stand for unsaved work of
// the user's and refuse a later import or add of the same names.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rtl/object.h"

namespace orv {

class ITransaction;
class TDataClass;
class TDocumentFile;
class TDocumentFiles;
class TSession;

// A copy an import wrote for one of its new entries.
struct TImportedCopy {
  std::string Path;
  std::string EntryID;
};

// The copies of the list's new file entries that exist.
std::vector<TImportedCopy> NewCopies(const TDocumentFiles& AFiles);

// The copy of a stored entry the import deleted, set aside beside its
// place (the import's entry of the same name took the place).
struct TAsideCopy {
  std::string Aside;
  std::string Place;
};

// The set-aside copies of the stored entries the list deletes that exist.
std::vector<TAsideCopy> AsideCopies(const TDocumentFiles& AFiles);

// A dropped import leaves the stored files as they were: each set-aside
// copy comes back to its place, once the import's copy left it, read-only
// as a retrieve leaves it.
void PutBackAsideCopies(const std::vector<TAsideCopy>& ACopies) noexcept;

// After RemoveImportedCopies: what is left of an import's copy at a place a
// stored file's set-aside copy waits for (the script's edit, or a copy
// without a mark that replaced the import's, as editors save) steps aside
// beside it, under its entry's name, so PutBackAsideCopies brings that
// stored copy back. Never raises.
void SetEditsAsideFromStoredPlaces(const std::vector<TImportedCopy>& ACopies,
                                   const std::vector<TAsideCopy>& AAside) noexcept;

// Removes each copy that still holds what the import wrote, marked for the
// entry it was written for; an edit of the script's stays.
void RemoveImportedCopies(const std::vector<TImportedCopy>& ACopies) noexcept;

// The record that imported, as another record of the document reaches it:
// an undo through that record dropped the check-out its save waits for
// (Undone), or a check-out through it made that check-out the script's
// (TakenOver). The record owns it; the pending check-out only points at it,
// so a record the script lets go is released as any other.
struct TImportingRecord {
  std::function<void()> Undone;
  std::function<void()> TakenOver;
};

// An import's check-out that waits for the save of the record that
// imported: the working version it took, the copies it wrote, and that
// record while it lives.
struct TAwaitedImport {
  std::string Working;
  std::vector<TImportedCopy> Copies;
  std::vector<TAsideCopy> Aside;
  std::weak_ptr<TImportingRecord> Importer;
  // The transaction scope the check-out was taken in, while it may still
  // roll it back (Scope lives as long as that scope's way back); none for a
  // check-out taken outside a scope.
  std::weak_ptr<const void> Scope;
  const ITransaction* Transaction = nullptr;

  // Whether the rollback of the session's open scope drops the check-out
  // on the server (it was taken in that scope).
  bool TakenInOpenScope(TSession& ASession) const;
};

// Notes the working version the import took, the copies it wrote, the
// record that imported and the scope the check-out was taken in; the drop
// is left for the end of the session's context. Main thread.
void AwaitSaveOfImportCheckOut(TSession& ASession, TDataClass& AClass, const std::string& AID,
                               TAwaitedImport AImport);

// Whether the import's check-out of the document still waits for the
// record's save (nothing settled or dropped it yet). Main thread.
bool ImportCheckOutAwaitsSave(const TSession* ASession, TDataClass* AClass,
                              const std::string& AID) noexcept;

// The import's check-out of the document that still waits for the save,
// for an undo or a check-out through another record of the document (read
// before the import, or after it), which settle it too. Main thread.
std::optional<TAwaitedImport> AwaitedImportCheckOut(const TSession* ASession, TDataClass* AClass,
                                                    const std::string& AID);

// Raises, naming the import and the save it waits for, when the copy at
// APath is one an import whose check-in still waits for the save of the
// record that imported wrote for its entry AEntryID: a record of the
// document read apart from that one meets it in the place of its own file
// AName, which an action (AClass's AMethod) works on. Main thread.
void CheckNotCopyOfWaitingImport(const std::string& APath, const std::string& AEntryID,
                                 const std::string& AName, const std::string& AClass,
                                 const char* AMethod);

// What an import into a stored document added, and the places of the
// stored files its list held before it (which the import's entries of the
// same names took).
struct TImportedEntries {
  std::vector<RefPtr<TDocumentFile>> added;
  std::vector<std::string> storedPlaces;
};

// The entries an import added while an open transaction scope held its
// check-out, for as long as that scope may still roll it back (the scope's
// way back owns them).
void NoteImportInOpenScope(std::weak_ptr<const TImportedEntries> AImport);

// The script ends the process in the middle of its run (process.exit()):
// the transactions it left open were rolled back on the server, and nothing
// will save what an import wrote. The check-outs of the imports still
// waiting for a save (also those whose save went in a scope the end rolled
// back) are dropped on the server as the run's end drops them, but for one
// taken in the scope still open, which went with that rollback; their
// copies, and those of the imports an open scope may still roll back, go
// as the run's end or the scope's rollback would take them; an edit of the
// script's stays. Main thread; never raises.
void EndImportCheckOutsAtProcessEnd() noexcept;

// Whether the process imported anything that EndImportCheckOutsAtProcessEnd
// may have to drop (a check-out that waited for a save, or an import in an
// open scope), settled since or not: cheap, for a thread that must not wait
// for the main thread without need. Any thread.
bool ImportsMayEndAtProcessEnd() noexcept;

// The document's work is the script's again (saved, checked in, checked out
// or undone through any of its records): the run's end drops nothing.
void SettleImportCheckOut(TSession* ASession, TDataClass* AClass, const std::string& AID) noexcept;

// The record's save carried the check-in of the import's check-out (taken
// before the scope) in the session's open transaction scope (ATransaction
// is the save's): settled as above, but rolled back with the scope the
// server holds that check-out again, waiting for the save once more, and
// the run's end (or the end of the process with the scope open) drops it.
void SettleImportCheckOutBySave(TSession* ASession, TDataClass* AClass, const std::string& AID,
                                const ITransaction* ATransaction) noexcept;

// Whether the working version of the document is one an import's save
// checked in (a record that read it checked out reads a check-out the
// server holds no more). Main thread.
bool ImportCheckOutCheckedIn(const TSession* ASession, TDataClass* AClass, const std::string& AID,
                             const std::string& AWorking) noexcept;

// An undo, or the rollback of the transaction scope an import took its
// check-out in, dropped that working version on the server: a record that
// read it (checked out, or checked in by the import's save) reads a version
// the server holds no more. A check-out that waits for the save again takes
// it back. Main thread.
void NoteImportCheckOutDropped(const TSession* ASession, TDataClass* AClass, const std::string& AID,
                               const std::string& AWorking);

// Whether the version is a working version of an import's check-out that
// was dropped. Main thread.
bool ImportCheckOutDropped(const TSession* ASession, TDataClass* AClass, const std::string& AID,
                           const std::string& AVersion);

}  // namespace orv
