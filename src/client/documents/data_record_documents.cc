// The document side of a data record: its check-out state and version
// columns as the file list reads them, and the file list itself; and the
// session's loose file entries. It lives with the document files.
#include <system_error>
#include <vector>

#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/records/data_record_event_dispatcher.h"
#include "client/records/versions.h"
#include "client/session/session.h"
#include "common/variant_utils.h"
#include "rtl/beneath_folder.h"

namespace orv {
namespace {

// Class column indexes may be negative or lie past this record's fields, so every direct read of
// fValues in this file passes through here before the cast to size_t.
bool ColumnExists(const TRecord& record, std::int32_t index) {
  return index >= 0 && index < record.FieldCount();
}

}  // namespace

bool TDataRecord::IsCheckedOut() const { return (RecordStatus() & rsCheckedOut) != 0; }

// Gives kEmptyUserID both when the record is not checked out and when the class has no such
// column, so an empty ID alone doesn't tell the two apart.
std::string TDataRecord::CheckedOutUserID() const {
  const std::int32_t column = fDataClass->fidx_WorkingVersionCreatorID;
  if (!IsCheckedOut() || !ColumnExists(*this, column)) return std::string(kEmptyUserID);
  return V2Str(fValues[static_cast<std::size_t>(column)]);
}

// Without a client session there is no user to compare with, so the answer is false even for a
// checked-out record.
bool TDataRecord::IsCheckedOutByMe() const {
  if (!IsCheckedOut()) return false;
  TSession* session = ClientSession();
  return session && CheckedOutUserID() == session->LoggedUserID();
}

// Not the plain negation of IsCheckedOutByMe: a record that nobody holds gives false in both. A
// checked-out stored record with no client session counts as held by someone else, which is the
// cautious answer.
bool TDataRecord::IsCheckedOutNOTByMe() const {
  if (IsNew() || IsNewDeleted() || !IsCheckedOut()) return false;
  TSession* session = ClientSession();
  return !session || CheckedOutUserID() != session->LoggedUserID();
}

// Holds only inside an edit in which the status no longer says checked out while the version
// column has a changed value. Outside an edit it is false.
bool TDataRecord::WasCheckedOutByMe() {
  const std::int32_t version = ColumnVersionID();
  return IsEditing() && !IsCheckedOut() && ColumnExists(*this, version) &&
         GetValueIsChangedByIndex(version);
}

// The user who holds the check-out gets the working version's ID; for everyone else the same
// record answers with its ordinary version ID.
std::string TDataRecord::VersionID() const {
  const std::int32_t column = IsCheckedOutByMe() ? ColumnWorkingVersionID() : ColumnVersionID();
  if (!ColumnExists(*this, column)) return std::string(kEmptyUserID);
  return V2Str(fValues[static_cast<std::size_t>(column)]);
}

std::string TDataRecord::VersionCreatorID() {
  const std::int32_t column = IsCheckedOutByMe() ? fDataClass->fidx_WorkingVersionCreatorID
                                                 : fDataClass->fidx_VersionCreatorID;
  return UserColumn(column);
}

// A class without version columns reads as version 1.0: the fallback is 1 here and 0 in
// VersionMinor.
std::int32_t TDataRecord::VersionMajor() {
  const std::int32_t column = fDataClass->fidx_VersionMajor;
  return ColumnExists(*this, column) ? V2Int(fValues[static_cast<std::size_t>(column)]) : 1;
}

std::int32_t TDataRecord::VersionMinor() {
  const std::int32_t column = fDataClass->fidx_VersionMinor;
  if (!ColumnExists(*this, column)) return 0;
  const std::int32_t minor = V2Int(fValues[static_cast<std::size_t>(column)]);
  // The holder of the check-out sees the number one above the stored one: a stored minor of 3
  // reads as 4 for them and stays 3 for other users. New and new-deleted records show the stored
  // value as it is.
  return !IsNew() && !IsNewDeleted() && IsCheckedOutByMe() ? minor + 1 : minor;
}

// Creates the list on first use and keeps it in fFiles; for a class that is not a document class
// the result is null, so callers must test it.
TDocumentFiles* TDataRecord::Files() {
  if (!fFiles && fDataClass->IsDocumentClass()) {
    // The list is of the version the check-out columns name.
    ReadUnreadDocumentState();
    fFiles = TDocumentFiles::ForDocument(fSession, this);
  }
  return fFiles.get();
}

// Creates the file list ahead of need only when the cache folder may hold files of a stored
// document this user has checked out. It relies on Files() keeping the list in fFiles, where
// IsChanged and IsModified then count it.
void TDataRecord::OpenFilesHoldingWork() {
  if (fFiles || !fDataClass->IsDocumentClass() || IsNew() || IsNewDeleted() ||
      !IsCheckedOutByMe())
    return;
  // No folder, or an empty one, holds no work: the save asks the server
  // nothing more. Any other answer leaves it to the list's own checks.
  std::error_code error;
  const std::vector<TFolderEntry> entries = ListFolder(CacheDir(), error);
  // An empty result counts as an empty folder only if there was no error; a folder that exists but
  // can't be read goes on to Files().
  if (error == std::errc::no_such_file_or_directory || (!error && entries.empty())) return;
  Files();
}

// Returns null for records that are themselves document versions, so a version doesn't get a
// version list of its own.
TDataRecordVersions* TDataRecord::Versions() {
  if (!fVersions && fDataClass->IsDocumentClass() && !IsDocumentVersion()) {
    RefPtr<TDataRecordVersions> versions = New<TDataRecordVersions>(fSession, this);
    versions->Open();
    // Stored only after Open returns, so if Open throws, fVersions stays null and the next call
    // starts afresh.
    fVersions = versions;
  }
  return fVersions.get();
}

// Does nothing until Versions() has built the list; a refresh never creates it.
void TDataRecord::RefreshVersions(bool AClearCache) {
  if (fVersions && fVersions->IsOpened()) fVersions->Refresh(AClearCache);
}

// The file list counts once it exists. It is not opened for the question:
// that would make every save and integrity check of a stored document (class
// records included) a server read.
bool TDataRecord::IsChanged() const {
  return TRecord::IsChanged() || (fFiles && fFiles->IsChanged()) || IsDetailsChanged();
}

bool TDataRecord::IsModified() const {
  return TRecord::IsModified() || (fFiles && fFiles->IsChanged()) || IsDetailsModified();
}

bool TDataRecord::IsFilesChangedLocally() const { return fFiles && fFiles->IsChangedLocally(); }

// Differs from IsChanged only in the files and details, which are asked for their local changes;
// the record's own fields are tested the same way.
bool TDataRecord::IsChangedLocally() const {
  return TRecord::IsChanged() || IsFilesChangedLocally() || IsDetailsChangedLocally();
}

bool TDataRecord::IsModifiedLocally() const {
  return TRecord::IsModified() || IsFilesChangedLocally() || IsDetailsModifiedLocally();
}

ISession* TDataRecord::FilesSession() {
  TSession* session = ClientSession();
  return session ? session->op() : nullptr;
}

IDataClass* TDataRecord::FilesDataClass() { return fDataClass; }

bool TDataRecord::FilesHaveIntegrity() { return fDataClass->HasFileIntegrity(); }

// A link names the class of the linked document: the record's own, else one
// of the session's classes (read on first use).
RefPtr<IDataClass> TDataRecord::FindDataClass(const std::string& AName) {
  // The record's own class is tried first, so a link within the same class needs no session. An
  // unknown name or a lacking session gives an empty pointer.
  if (SameText(fDataClass->GetName(), AName)) return RefPtr<IDataClass>(fDataClass);
  TSession* session = ClientSession();
  TDataClasses* classes = session ? session->GetDataClasses() : nullptr;
  TDataClass* found = classes ? classes->GetByName(AName) : nullptr;
  return found ? RefPtr<IDataClass>(found) : RefPtr<IDataClass>();
}

RefPtr<IStorage> TDataRecord::StorageOf(IDataClass* ADataClass) {
  return ADataClass ? ADataClass->GetPrimaryStorage() : RefPtr<IStorage>();
}

// Passes a file list event on to the record's dispatchers. Those that are not data record
// dispatchers are skipped, and Open and Clear are passed on without AFile because they concern the
// whole list.
void TDataRecord::FilesChanged(TFilesEvent AEvent, TDocumentFiles* AFiles, TDocumentFile* AFile) {
  Notify([&](TRecordEventDispatcher& dispatcher) {
    auto* events = dynamic_cast<TDataRecordEventDispatcher*>(&dispatcher);
    if (events == nullptr) return;
    switch (AEvent) {
      case TFilesEvent::Open:
        events->DoOnFilesOpen(this, AFiles);
        break;
      case TFilesEvent::Add:
        events->DoOnFilesAdd(this, AFiles, AFile);
        break;
      case TFilesEvent::Clear:
        events->DoOnFilesClear(this, AFiles);
        break;
      case TFilesEvent::Delete:
        events->DoOnFilesDelete(this, AFiles, AFile);
        break;
    }
  });
}

// Sets the enabled state of the record's and its list's dispatchers and returns the former one, so
// a caller can silence events and later restore them by passing the result back. Where a
// dispatcher is absent, its part of the result keeps the default.
IDocumentFilesOwner::TEventsState TDataRecord::SwapFilesEvents(TEventsState AState) {
  TEventsState previous;
  if (TRecordEventDispatcher* events = EventDispatcher()) {
    previous.record = events->Enabled();
    events->SetEnabled(AState.record);
  }
  if (TRecordEventDispatcher* events = Records() ? Records()->EventDispatcher() : nullptr) {
    previous.list = events->Enabled();
    events->SetEnabled(AState.list);
  }
  return previous;
}

// A file change has to put the record in edit first, so that the modified mark belongs to an open
// edit.
void TDataRecord::FilesModified() {
  if (!IsEditing()) Edit();
  SetModified(true);
}

// Leaves the edit only if it was for files alone and neither files nor details still differ;
// otherwise Cancel would drop changes that remain.
void TDataRecord::FilesModifyUndone() {
  if (InEditOfFilesOnly() && !(fFiles && fFiles->IsChanged()) && !IsDetailsChanged()) Cancel();
}

// A record that depends on a master may save its files only while its list is saving; an
// independent one may at any time.
bool TDataRecord::FilesSaveAllowed() {
  TDataRecords* list = DataRecords();
  return !IsMasterDependent() || (list && list->Saving());
}

// The file gets the session but no owning document: the owner is a default TDocumentFilesOwner and
// the other pointers are null.
RefPtr<TDocumentFile> TSession::NewFile() {
  return RefPtr<TDocumentFile>(
      ::orv::New<TDocumentFile>(this, nullptr, TDocumentFilesOwner{}, nullptr));
}

}  // namespace orv
