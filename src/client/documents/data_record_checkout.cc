// TDataRecord: the check-out workflow of a document. A stored document is
// checked out on the server, which makes a working version; its files are
// then the user's to change until the check-in makes the working version
// the current one (or the undo drops it). Also finalizing a document's
// versions, packing versions, and the users and dates of the version shown.
#include <utility>
#include <vector>

#include "client/documents/working_copies_lock.h"
#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/records/data_record_event_dispatcher.h"
#include "client/records/grantees.h"
#include "client/records/versions.h"
#include "client/session/session.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"
#include "rtl/date_time.h"
#include "rtl/exception.h"
#include "rtl/guid.h"
#include "rtl/string_list.h"

namespace orv {

namespace {

// The codes of the check-out notifications.
constexpr std::uint16_t kCheckOut = 1;
constexpr std::uint16_t kCheckIn = 2;
constexpr std::uint16_t kUndoAfter = 3;
constexpr std::uint16_t kUndoBefore = 4;

TSession& RequireSession(TSession* session) {
  Assert(session != nullptr, "A document without a session cannot reach the server");
  return *session;
}

// The values of the version columns a check-in writes, kept so that a
// check-in the server refused can be taken back.
struct TColumnSnapshot {
  struct TColumn {
    std::int32_t index;
    Variant value;
    Variant old;
    bool changed;
  };
  std::vector<TColumn> columns;
};

}  // namespace

// --- The state the properties show

TGrantee* TDataRecord::CheckoutUser() {
  if (!IsCheckedOut()) return nullptr;
  if (!fCheckOutUser)
    if (TSession* session = ClientSession())
      if (TUsers* users = session->GetUsers())
        fCheckOutUser = RefPtr<TGrantee>(users->GetByID(CheckedOutUserID()));
  return fCheckOutUser.get();
}

TGrantee* TDataRecord::VersionCreator() {
  if (!fDataClass->IsDocumentClass()) return nullptr;
  if (!fVersionCreator)
    if (TSession* session = ClientSession())
      if (TUsers* users = session->GetUsers())
        fVersionCreator = RefPtr<TGrantee>(users->GetByID(VersionCreatorID()));
  return fVersionCreator.get();
}

TDateTime TDataRecord::VersionDate() const {
  return DateColumn(IsCheckedOutByMe() ? fDataClass->fidx_WorkingVersionDate
                                       : fDataClass->fidx_VersionDate);
}

TDateTime TDataRecord::VersionCreationDate() const {
  const std::int32_t column = fDataClass->fidx_WorkingVersionDate;
  if (column < 0 || column >= FieldCount()) return kEmptyDate;
  return V2Date(fValues[static_cast<std::size_t>(column)]);
}

Variant TDataRecord::ValueOrNull(std::int32_t AIndex) const {
  return AIndex >= 0 && AIndex < FieldCount() ? fValues[static_cast<std::size_t>(AIndex)]
                                              : Variant::Null();
}

bool TDataRecord::CanCheckIn() { return IsCheckedOutByMe() && CheckRightSilent("w", true); }

bool TDataRecord::CanCheckOut() {
  return !IsCheckedOut() && !IsCheckedOutByMe() && !IsFinalized() && CheckRightSilent("w", true);
}

bool TDataRecord::CanCheckUndoOut() {
  if (VersionMajor() == 1 && VersionMinor() == 0) return false;
  if (IsCheckedOutByMe() && CheckRightSilent("w", true)) return true;
  TSession* session = ClientSession();
  return IsCheckedOut() && session && session->IsLoggedUserAdministrator();
}

// --- Check-out, check-in, undo

void TDataRecord::NotifyCheckOut(bool ABefore, std::uint16_t AOperation) {
  Notify([&](TRecordEventDispatcher& d) {
    auto* events = dynamic_cast<TDataRecordEventDispatcher*>(&d);
    if (events == nullptr) return;
    if (ABefore)
      events->DoOnBeforeCheckOut(this, AOperation);
    else
      events->DoOnAfterCheckOut(this, AOperation);
  });
}

void TDataRecord::CheckOut() {
  if (!fDataClass->IsDocumentClass() || IsCheckedOutByMe()) return;
  if (IsCheckedOut())
    throw EClientError(ClassName(), "CheckOut", -1, TErrorSeverity::esWarning,
                       "The document has already been checked out.");
  CheckFinalized();
  CheckRight("w", true);
  NotifyCheckOut(true, kCheckOut);

  const bool stored = !IsNew() && !IsNewDeleted();
  std::string working = GetID();
  if (stored) {
    working = TGUID::NewGuid().ToHexUpper();
    RefPtr<IData> row = RequireSession(ClientSession())
                            .DocumentCheckOut(Transaction(), fDataClass, GetID(), VersionID(),
                                              working, Caption());
    if (row && row->GetRecordsCount() > 0) {
      const TStringList& names = row->GetFields();
      for (std::int32_t column = 0; column < row->GetFieldsCount(); ++column) {
        const std::string& name = names[column];
        if (SameText(name, "WVER")) working = V2Str(row->GetValue(0, column));
        const std::int32_t field = IndexOfField(name);
        if (field < 0 || fValueChanged[static_cast<std::size_t>(field)]) continue;
        InternalSetValueByIndex(field, row->GetValue(0, column), true);
      }
      CalcFieldsSafe();
    }
  }

  TSession* session = ClientSession();
  SetSystemValue(ColumnWorkingVersionID(), Variant::UString(working));
  SetSystemValue(fDataClass->fidx_WorkingVersionCreatorID,
                 Variant::UString(session ? session->LoggedUserID() : std::string()));
  SetSystemValue(fDataClass->fidx_WorkingVersionDate, NowUTC());
  if (ColumnStatus() >= 0)
    InternalSetValueByIndex(
        ColumnStatus(), Variant(static_cast<std::int32_t>(RecordStatus() | rsCheckedOut)), true);
  fCheckOutUser = RefPtr<TGrantee>();
  fVersionCreator = RefPtr<TGrantee>();

  if (stored) HoldWorkingCopies(*this);
  if (stored)
    if (TDocumentFiles* files = Files())
      for (TDocumentFile* file : files->AllFiles())
        if (file->PathExists() && file->PathIsReadOnly()) {
          file->SetPathIsReadOnly(false);
          file->StampStoredTime();
        }
  if (stored) RefreshVersions(false);

  NotifyCheckOut(false, kCheckOut);
}

void TDataRecord::CheckIn(std::int32_t AVersionMajor, std::int32_t AVersionMinor,
                          const std::string& AComment) {
  CheckRight("w", true);
  // A check-in that does nothing would pass for one that stored the work.
  if (fDataClass->IsDocumentClass()) {
    if (IsNew() || IsNewDeleted())
      throw EClientError(ClassName(), "CheckIn", -1, TErrorSeverity::esError,
                         "Cannot check in the document \"%s\": it was never saved. Save it "
                         "first.",
                         {Caption()});
    if (!IsCheckedOutByMe())
      throw EClientError(ClassName(), "CheckIn", -1, TErrorSeverity::esError,
                         IsCheckedOut() ? "Cannot check in the document \"%s\": another user "
                                          "has checked it out."
                                        : "Cannot check in the document \"%s\": it is not "
                                          "checked out.",
                         {Caption()});
  }
  if (!CanCheckIn() || !IsCheckedOutByMe()) return;
  // Whether the files changed decides how the check-in goes.
  OpenFilesHoldingWork();
  NotifyCheckOut(true, kCheckIn);

  const std::int32_t major = AVersionMajor == -1 ? VersionMajor() : AVersionMajor;
  const std::int32_t minor = AVersionMinor == -1 ? VersionMinor() : AVersionMinor;
  if (major < VersionMajor() || (major == VersionMajor() && minor < VersionMinor()))
    throw EClientError(ClassName(), "CheckIn", -1, TErrorSeverity::esWarning,
                       "You have entered the wrong version. The new version must be larger than "
                       "the previous version.");

  const bool stored = !IsNew() && !IsNewDeleted();
  bool saveAtEnd = false;
  // A change of the file list (an add, a rename, a delete) puts the record
  // in edit by itself: without a field of the caller's changed, that edit
  // is no caller's to save, and the check-in saves the files as it does for
  // a record not in edit.
  // (IsChanged: the entries' changes and the deletes.)
  if ((!IsEditing() || InEditOfFilesOnly()) && stored && fFiles && fFiles->IsChanged()) {
    if (!IsEditing()) Edit();
    saveAtEnd = true;
  }

  // The version columns: the working version becomes the current one.
  const std::int32_t ver = ColumnVersionID();
  const std::int32_t status = ColumnStatus();
  const std::pair<std::int32_t, Variant> writes[] = {
      {ver, ValueOrNull(ColumnWorkingVersionID())},
      {fDataClass->fidx_VersionCreatorID,
       ValueOrNull(fDataClass->fidx_WorkingVersionCreatorID)},
      {fDataClass->fidx_VersionDate, ValueOrNull(fDataClass->fidx_WorkingVersionDate)},
      {fDataClass->fidx_VersionMajor, Variant(major)},
      {fDataClass->fidx_VersionMinor, Variant(minor)},
      {ColumnWorkingVersionID(), Variant::Null()},
      {fDataClass->fidx_WorkingVersionCreatorID, Variant::Null()},
      {fDataClass->fidx_WorkingVersionDate, Variant::Null()},
      {status, Variant(static_cast<std::int32_t>(RecordStatus() & ~rsCheckedOut))},
  };
  auto exists = [this](std::int32_t index) { return index >= 0 && index < FieldCount(); };
  TColumnSnapshot snapshot;
  for (const auto& [index, value] : writes)
    if (exists(index)) {
      const auto i = static_cast<std::size_t>(index);
      snapshot.columns.push_back({index, fValues[i], fOldValues[i], fValueChanged[i]});
    }
  const bool inEdit = IsEditing();
  {
    LockEvents_();
    struct TUnlock {
      TDataRecord& record;
      ~TUnlock() { record.UnlockEvents(); }
    } unlock{*this};
    for (const auto& [index, value] : writes) {
      if (!exists(index)) continue;
      if (inEdit) {
        SetValueByIndex(index, value);
        if (index == ver && !fValueChanged[static_cast<std::size_t>(index)]) {
          // The check-in travels with the save through VER's flag.
          fOldValues[static_cast<std::size_t>(index)] = fValues[static_cast<std::size_t>(index)];
          fValueChanged[static_cast<std::size_t>(index)] = true;
          if (Status() == usUnmodified) SetStatus(usModified);
        }
      } else {
        InternalSetValueByIndex(index, value, index == status);
      }
    }
  }
  // A check-in the server refused leaves the document checked out.
  auto restore = [&] {
    for (const TColumnSnapshot::TColumn& column : snapshot.columns) {
      const auto i = static_cast<std::size_t>(column.index);
      fValues[i] = column.value;
      fOldValues[i] = column.old;
      fValueChanged[i] = column.changed;
    }
    if (exists(status)) InternalSetValueByIndex(status, fValues[static_cast<std::size_t>(status)], true);
  };

  if (saveAtEnd) {
    try {
      Save();
    } catch (...) {
      restore();
      if (IsEditing()) Cancel();
      throw;
    }
  } else if (!inEdit && stored) {
    try {
      RequireSession(ClientSession())
          .DocumentCheckIn(Transaction(), fDataClass, GetID(), VersionID(),
                           V2Int(ValueOrNull(fDataClass->fidx_VersionMajor)),
                           V2Int(ValueOrNull(fDataClass->fidx_VersionMinor)), AComment);
    } catch (...) {
      restore();
      throw;
    }
    MarkFilesStored();
  }

  fCheckOutUser = RefPtr<TGrantee>();
  fVersionCreator = RefPtr<TGrantee>();
  ResetLogChanges();
  RefreshVersions(false);
  NotifyCheckOut(false, kCheckIn);
}

void TDataRecord::UndoCheckOut() {
  if (!CanCheckUndoOut() || IsNew() || IsNewDeleted()) return;
  NotifyCheckOut(true, kUndoBefore);
  // Edits an earlier run left in the copies are discarded too.
  OpenFilesHoldingWork();
  // Saves during the check-out left copies of what the undo discards.
  const std::vector<TDocumentFiles::TStoredCopy> copies =
      fFiles ? fFiles->StoredCopies() : std::vector<TDocumentFiles::TStoredCopy>{};
  RequireSession(ClientSession())
      .DocumentUndoCheckOut(Transaction(), fDataClass, GetID(), VersionID());
  if (fFiles) {
    fFiles->RemoveDiscardedCopies();
    fFiles->ClearCache(true);
  }
  SetSystemValue(ColumnWorkingVersionID(), Variant::Null());
  SetSystemValue(fDataClass->fidx_WorkingVersionCreatorID, Variant::Null());
  SetSystemValue(fDataClass->fidx_WorkingVersionDate, Variant::Null());
  if (ColumnStatus() >= 0)
    InternalSetValueByIndex(
        ColumnStatus(), Variant(static_cast<std::int32_t>(RecordStatus() & ~rsCheckedOut)), true);
  if (fFiles) {
    fFiles->Refresh(false);
    fFiles->RemoveUndoneCopies(copies);
  }
  RefreshVersions(true);
  fCheckOutUser = RefPtr<TGrantee>();
  fVersionCreator = RefPtr<TGrantee>();
  NotifyCheckOut(false, kUndoAfter);
}

// --- Finalizing and packing

void TDataRecord::Finalize(const TStringList* AVersionIDs) {
  if (!fDataClass->IsDocumentClass()) {
    FinalizeRecord();
    return;
  }
  if (IsFinalized() || fDataClass->IsMemoryClass()) return;
  if (IsNew() || IsNewDeleted())
    throw EClientError(ClassName(), "Finalize", -1, TErrorSeverity::esWarning,
                       "A new document cannot be finalized. Please, save the document first.");
  if (IsCheckedOut())
    throw EClientError(ClassName(), "Finalize", -1, TErrorSeverity::esWarning,
                       "The document cannot be finalized because it has been checked out.");
  CheckRight("f", true);
  RequireSession(ClientSession())
      .DocumentFinalize(Transaction(), fDataClass, GetID(),
                        AVersionIDs ? *AVersionIDs : TStringList({VersionID()}));
  if (ColumnStatus() >= 0)
    InternalSetValueByIndex(
        ColumnStatus(), Variant(static_cast<std::int32_t>(RecordStatus() | rsFinalized)), true);
}

void TDataRecord::Pack(const std::vector<TDataRecordVersion*>& AVersions) {
  if (IsFinalized()) return;
  auto refuse = [this](const char* text) {
    throw EClientError(ClassName(), "Pack", -1, TErrorSeverity::esWarning, text);
  };
  if (IsNew() || IsNewDeleted()) refuse("Cannot Pack just created document");
  if (IsCheckedOut()) refuse("Cannot Pack a checked-out document");
  if (AVersions.empty()) refuse("Please select version you would like to Pack");
  TSession& session = RequireSession(ClientSession());
  if (!session.IsLoggedUserAdministrator()) refuse("Insufficient rights to Pack document");
  // A version row's ID is its document's; the version it stands for is its
  // version ID.
  TStringList ids;
  for (TDataRecordVersion* version : AVersions)
    if (version) ids.Add(version->VersionID());
  session.DocumentPack(Transaction(), fDataClass, GetID(), ids);
}

}  // namespace orv
