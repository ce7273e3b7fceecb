// TDataRecord: the check-out workflow of a document. A stored document is
// checked out on the server, which makes a working version; its files are
// then the user's to change until the check-in makes the working version
// the current one (or the undo drops it). Also finalizing a document's
// versions, packing versions, and the users and dates of the version shown.
#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/documents/files.h"
#include "client/documents/import_check_out.h"
#include "client/documents/left_copies.h"
#include "client/documents/read_only_copies.h"
#include "client/documents/undone_copies.h"
#include "client/documents/working_copies_lock.h"
#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/records/data_record_event_dispatcher.h"
#include "client/records/grantees.h"
#include "client/records/record_tree_state.h"
#include "client/records/versions.h"
#include "client/session/scope_stack.h"
#include "client/session/session.h"
#include "common/exceptions.h"
#include "common/file_utils.h"
#include "common/log.h"
#include "common/variant_utils.h"
#include "communication/transaction_errors.h"
#include "communication/transport_errors.h"
#include "rtl/beneath_folder.h"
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

// The columns a check-out wrote, each with the value it held before.
using TCheckOutColumns = std::vector<std::pair<std::int32_t, Variant>>;

// The server holds the check-out no more (a later step of it failed, or
// the transaction it was sent in rolled back): the columns take their values
// from before it back, and the copies it made writable that still hold what
// their entries store become read-only again.
void PutBackCheckOut(TDataRecord& ARecord, const TCheckOutColumns& AColumns) {
  for (auto column = AColumns.rbegin(); column != AColumns.rend(); ++column)
    ARecord.InternalSetValueByIndex(column->first, column->second, false);
  ARecord.CalcFieldsSafe();
  if (ARecord.FilesCreated())
    if (TDocumentFiles* files = ARecord.Files()) ProtectStoredCopies(*files);
}

// A list read under a check-out's working version that the server no
// longer holds (the check-out rolled back): its stored entries take the
// archive entries of the version the document reads now, matched by their
// IDs, as a list read again has them, and entries added since become
// entries of that version; the names, deletes and copies the list holds
// stay. Nothing is read when no entry is of that working version.
void PointEntriesAtReadVersion(TDataRecord& ARecord, TDocumentFiles& AFiles,
                               const std::string& AWorking) {
  const std::vector<TDocumentFile*> entries = AFiles.AllFiles();
  if (AWorking.empty() || std::none_of(entries.begin(), entries.end(), [&](TDocumentFile* file) {
        return file->GetVersionID() == AWorking;
      }))
    return;
  const std::string version = ARecord.FilesVersionID();
  ISession* session = ARecord.FilesSession();
  if (session == nullptr) return;
  const RefPtr<IData> rows =
      session->FilesRead(ARecord.FilesTransaction(), ARecord.FilesDataClass(),
                         ARecord.FilesStorage().get(), version);
  std::unordered_map<std::string, std::string> archives;
  if (rows) {
    const TStringList& fields = rows->GetFields();
    std::int32_t id = -1;
    std::int32_t archive = -1;
    for (std::int32_t column = 0; column < rows->GetFieldsCount(); ++column) {
      if (SameText(fields[column], "ID")) id = column;
      if (SameText(fields[column], "ARCHID")) archive = column;
    }
    if (id >= 0 && archive >= 0)
      for (std::int32_t row = 0; row < rows->GetRecordsCount(); ++row)
        archives[V2Str(rows->GetValue(row, id))] = V2Str(rows->GetValue(row, archive));
  }
  for (TDocumentFile* file : entries) {
    if (file->GetVersionID() != AWorking) continue;
    const auto found = archives.find(file->GetID());
    file->TakeStoredVersion(found == archives.end() ? std::string() : found->second, version);
  }
}

// Whether the record's requests go in the session's open transaction scope.
bool InOpenScope(TDataRecord& ARecord) {
  TSession* session = ARecord.ClientSession();
  ITransaction* scope = session ? session->OpenScopeTransaction() : nullptr;
  return scope != nullptr && ARecord.Transaction() == scope;
}

// Writes a column, noting the value it held before its first write.
auto NotingWrites(TDataRecord& ARecord, TCheckOutColumns& ABefore) {
  return [&ARecord, &ABefore](std::int32_t index, const Variant& value, bool notify) {
    if (index < 0 || index >= ARecord.FieldCount()) return;
    if (std::none_of(ABefore.begin(), ABefore.end(),
                     [index](const auto& column) { return column.first == index; }))
      ABefore.emplace_back(index, ARecord.GetValueByIndex(index));
    ARecord.InternalSetValueByIndex(index, value, notify);
  };
}

// A change of the check-out state sent in the session's open transaction
// scope is put back when that transaction rolls back: the columns take
// their values from before it back, then the rest of its state comes back.
void RememberInScope(TDataRecord& ARecord, TCheckOutColumns AColumns,
                     std::function<void()> AThen = nullptr) {
  if (!InOpenScope(ARecord)) return;
  // Each change keeps its own way back, the latest put back first; the
  // state a save keeps (under the record) comes back around it.
  auto columns = std::make_shared<TCheckOutColumns>(std::move(AColumns));
  ARecord.ClientSession()->Scopes()->RememberSave(
      columns.get(), columns,
      [record = RefPtr<TDataRecord>(&ARecord), columns, then = std::move(AThen)] {
        PutBackCheckOut(*record, *columns);
        if (then) then();
      });
}

// The paths of the document's copies that are writable now: a check-in
// makes them read-only.
std::vector<std::string> WritableCopies(TDataRecord& ARecord) {
  std::vector<std::string> writable;
  if (ARecord.FilesCreated())
    for (TDocumentFile* file : ARecord.Files()->AllFiles())
      if (!file->GetIsFolder() && file->PathExists() && !file->PathIsReadOnly())
        writable.push_back(file->Path());
  return writable;
}

// A check-in sent in the session's open transaction scope: rolled back
// with it, the server holds the check-out again, and the copies the
// check-in made read-only are writable again (once every other state of the
// scope is back: this is remembered before the saves it covers).
void RememberCheckInInScope(TDataRecord& ARecord, TCheckOutColumns AColumns,
                            std::function<void()> AThen) {
  RememberInScope(ARecord, std::move(AColumns),
                  [writable = WritableCopies(ARecord), then = std::move(AThen)] {
                    for (const std::string& path : writable)
                      if (std::filesystem::is_regular_file(PathStatus(path)) &&
                          GetPathReadOnly(path))
                        SetPathReadOnly(path, false);
                    then();
                  });
}

// The document as the check-in refusals name it: its caption, else its ID.
std::string DocumentLabel(const TDataRecord& ARecord) {
  const std::string caption = ARecord.Caption();
  return caption.empty() ? ARecord.GetID() : caption;
}

// A document's columns of its check-out state and versions, the status
// first: what a check-out's outcome, or a read in part, leaves to read.
std::array<std::int32_t, 9> DocumentStateColumns(const TDataClass& dataClass, std::int32_t status,
                                                 std::int32_t version,
                                                 std::int32_t workingVersion) {
  return {status,
          version,
          dataClass.fidx_VersionCreatorID,
          dataClass.fidx_VersionDate,
          dataClass.fidx_VersionMajor,
          dataClass.fidx_VersionMinor,
          workingVersion,
          dataClass.fidx_WorkingVersionCreatorID,
          dataClass.fidx_WorkingVersionDate};
}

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

std::string TDataRecord::CheckedOutByAnotherText() {
  TGrantee* holder = CheckoutUser();
  std::string name = holder ? holder->GetName() : CheckedOutUserID();
  if (name.empty() || name == kEmptyUserID) name = "another user";
  return "The document \"" + DocumentLabel(*this) + "\" has already been checked out by " +
         name + ".";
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
  if (ImportCheckOutHeld()) return CheckRightSilent("w", true);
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

void TDataRecord::NoteCheckOutRequestFailed(const std::exception_ptr& AError) noexcept {
  try {
    std::rethrow_exception(AError);
  } catch (const EReplyLost&) {
  } catch (const ETransportError&) {
  } catch (...) {
    return;
  }
  checkOutUnknown_ = true;
  try {
    SettleCheckOutState();
  } catch (const std::exception& e) {
    Log().LogError("After a lost reply, whether the document \"" + DocumentLabel(*this) +
                       "\" is checked out could not be read; it is read before the next change",
                   e.what());
  }
}

void TDataRecord::NoteSaveRefused() noexcept {
  if (!fDataClass->IsDocumentClass() || IsNew() || IsNewDeleted() || !IsCheckedOutByMe()) return;
  // Another run of the user may have checked the document in or undone its
  // check-out since this record read it: the server refuses the save then,
  // and would refuse every later one, while a check-out of a record reading
  // it checked out by the user does nothing. The columns are read again as
  // a fresh read has them; the list's changes and the copies' edits stay,
  // for a later check-out to take and a save to store. The server said why
  // it refused, so no change counts as lost to a reply.
  const bool lost = checkOutLost_;
  checkOutUnknown_ = true;
  try {
    SettleCheckOutState();
    checkOutLost_ = lost;
  } catch (const std::exception& e) {
    Log().LogError("After a refused save, whether the document \"" + DocumentLabel(*this) +
                       "\" is checked out could not be read; it is read before the next change",
                   e.what());
  }
}

void TDataRecord::SettleCheckOutState() {
  if (!checkOutUnknown_) return;
  const bool believed = IsCheckedOutByMe();
  RefPtr<IData> row =
      RequireSession(ClientSession()).RecordRead(Transaction(), static_cast<IDataClass*>(fDataClass), false, GetID());
  if (!row || row->GetRecordsCount() == 0)
    throw EClientError(ClassName(), "CheckOut", -1, TErrorSeverity::esError,
                       "The document \"%s\" is not on the server: whether it is checked out "
                       "cannot be told.",
                       {DocumentLabel(*this)});
  const std::int32_t status = ColumnStatus();
  const auto columns =
      DocumentStateColumns(*fDataClass, status, ColumnVersionID(), ColumnWorkingVersionID());
  const TStringList& names = row->GetFields();
  for (std::int32_t column = 0; column < row->GetFieldsCount(); ++column) {
    const std::int32_t field = IndexOfField(names[column]);
    if (field < 0 || field >= FieldCount() ||
        std::find(std::begin(columns), std::end(columns), field) == std::end(columns))
      continue;
    Variant value = row->GetValue(0, column);
    // Of the status only the check-out counts here; the rest is the
    // record's own.
    if (field == status)
      value = Variant(static_cast<std::int32_t>(
          (RecordStatus() & ~rsCheckedOut) | (V2Int(value) & rsCheckedOut)));
    const auto i = static_cast<std::size_t>(field);
    InternalSetValueByIndex(field, value, field == status);
    if (!fValueChanged[i]) fOldValues[i] = value;
  }
  fCheckOutUser = RefPtr<TGrantee>();
  fVersionCreator = RefPtr<TGrantee>();
  checkOutUnknown_ = false;
  if (believed && !IsCheckedOutByMe()) checkOutLost_ = true;
  if (IsCheckedOutByMe()) checkOutLost_ = false;
  RefreshVersions(true);
}

void TDataRecord::ReadUnreadDocumentState() {
  if (!fDataClass->IsDocumentClass() || IsNew() || IsNewDeleted()) return;
  // This record read the check-out of another record's import, whose save
  // checked the document in since: what the server holds is read again.
  // Nothing of this record's went with that check-out, so no change of its
  // counts as lost.
  // So does one that read the working version of an import's check-out
  // (checked out, or checked in by the import's save) that an undo, or the
  // rollback of the transaction scope the import took it in, dropped.
  const auto readAsStored = [this](std::int32_t column) {
    return column >= 0 && column < FieldCount() && WasRead(column) &&
           !fValueChanged[static_cast<std::size_t>(column)];
  };
  const auto dropped = [&](std::int32_t column) {
    return readAsStored(column) &&
           ImportCheckOutDropped(ClientSession(), fDataClass, GetID(),
                                 V2Str(fValues[static_cast<std::size_t>(column)]));
  };
  if (const std::int32_t working = ColumnWorkingVersionID();
      !ImportCheckInWaits() &&
      ((readAsStored(working) &&
        ImportCheckOutCheckedIn(ClientSession(), fDataClass, GetID(),
                                V2Str(fValues[static_cast<std::size_t>(working)]))) ||
       dropped(working) || dropped(ColumnVersionID()))) {
    const bool lost = checkOutLost_;
    checkOutUnknown_ = true;
    SettleCheckOutState();
    checkOutLost_ = lost;
  }
  // A value the script gave such a column stays its own.
  std::vector<std::int32_t> unread;
  for (const std::int32_t column :
       DocumentStateColumns(*fDataClass, ColumnStatus(), ColumnVersionID(), ColumnWorkingVersionID()))
    if (column >= 0 && column < FieldCount() && !WasRead(column) &&
        !fValueChanged[static_cast<std::size_t>(column)])
      unread.push_back(column);
  if (unread.empty()) return;
  const std::int32_t id = ColumnID();
  if (id < 0 || id >= FieldCount() || !WasRead(id) || GetID().empty())
    throw EClientError(ClassName(), "ReadDocumentState", -1, TErrorSeverity::esError,
                       "The document \"%s\" (%s) was read without its field %s and without "
                       "its ID: its check-out state, versions and files cannot be told. Select "
                       "it with its ID to work with them.",
                       {DocumentLabel(*this), fDataClass->GetLabel(), NameOfField(unread.front())});
  RefPtr<IData> row = RequireSession(ClientSession())
                          .RecordRead(Transaction(), static_cast<IDataClass*>(fDataClass), false,
                                      GetID());
  if (!row || row->GetRecordsCount() == 0)
    throw EClientError(ClassName(), "ReadDocumentState", -1, TErrorSeverity::esError,
                       "The document \"%s\" (%s) was read without its field %s and is not on "
                       "the server: its check-out state, versions and files cannot be told.",
                       {DocumentLabel(*this), fDataClass->GetLabel(), NameOfField(unread.front())});
  const TStringList& names = row->GetFields();
  for (const std::int32_t field : unread) {
    const auto column = names.IndexOf(NameOfField(field));
    if (column < 0)
      throw EClientError(ClassName(), "ReadDocumentState", -1, TErrorSeverity::esError,
                         "The document \"%s\" (%s) was read without its field %s, and the "
                         "server's row of it holds none: its check-out state, versions and "
                         "files cannot be told.",
                         {DocumentLabel(*this), fDataClass->GetLabel(), NameOfField(field)});
    const Variant value = row->GetValue(0, static_cast<std::int32_t>(column));
    const auto i = static_cast<std::size_t>(field);
    InternalSetValueByIndex(field, value, field == ColumnStatus());
    fOldValues[i] = value;
    MarkRead(field);
  }
  fCheckOutUser = RefPtr<TGrantee>();
  fVersionCreator = RefPtr<TGrantee>();
}

void TDataRecord::CheckCheckOutNotLost(const char* AMethod) {
  if (!fDataClass->IsDocumentClass()) return;
  SettleCheckOutState();
  if (checkOutLost_ && !IsCheckedOutByMe())
    throw EClientError(ClassName(), AMethod, -1, TErrorSeverity::esError,
                       "Cannot save the document \"%s\": it is no longer checked out. A "
                       "check-in or undone check-out whose reply was lost was carried out by the "
                       "server; the changes made for that check-out are not sent. Check the "
                       "document out again to save them.",
                       {DocumentLabel(*this)});
}

void TDataRecord::CheckOut() {
  if (TakeOverImportCheckOut()) return;
  TakeCheckOut(nullptr);
  // The script holds the check-out now: the run's end leaves it.
  if (fDataClass->IsDocumentClass() && !IsNew() && !IsNewDeleted())
    SettleImportCheckOut(ClientSession(), fDataClass, GetID());
}

bool TDataRecord::TakeOverImportCheckOut() {
  if (!fDataClass->IsDocumentClass() || IsNew() || IsNewDeleted()) return false;
  ReadUnreadDocumentState();
  const std::optional<TAwaitedImport> awaited =
      AwaitedImportCheckOut(ClientSession(), fDataClass, GetID());
  if (!awaited) return false;
  // The server holds the document checked out by the user already: asked
  // for another check-out it would refuse. A record read before the import
  // reads what the server holds.
  if (!ImportCheckInWaits() && !IsCheckedOutByMe()) {
    checkOutUnknown_ = true;
    SettleCheckOutState();
  }
  // Taken in the open scope, the check-out goes with its rollback, which
  // the record that imported follows by itself: this one then reads the
  // document not checked out, as the server holds it.
  TSession& session = RequireSession(ClientSession());
  if (awaited->TakenInOpenScope(session) && !ImportCheckInWaits())
    RememberInScope(*this, {}, [this] {
      ReadNotCheckedOut();
      RefreshVersions(true);
    });
  // Taken before the scope, the check-out stays on the server with its
  // rollback, which sent nothing of the take-over: it waits for the save of
  // the record that imported again, and the run's end drops it unless that
  // save comes. The record that imported puts its own state back first (its
  // way back is remembered later); one let go leaves it to this one.
  else if (InOpenScope(*this))
    RememberInScope(*this, {},
                    [session = &session, dataClass = fDataClass, id = GetID(), awaited = *awaited] {
                      if (!ImportCheckOutAwaitsSave(session, dataClass, id))
                        AwaitSaveOfImportCheckOut(*session, *dataClass, id, awaited);
                    });
  // The record that imported reads it checked out again, whichever record
  // took it over; the run's end leaves the check-out.
  if (const std::shared_ptr<TImportingRecord> importer = awaited->Importer.lock())
    if (importer->TakenOver) importer->TakenOver();
  SettleImportCheckOut(ClientSession(), fDataClass, GetID());
  fCheckOutUser = RefPtr<TGrantee>();
  fVersionCreator = RefPtr<TGrantee>();
  return true;
}

void TDataRecord::ReadNotCheckedOut() {
  TCheckOutColumns ignored;
  const auto write = NotingWrites(*this, ignored);
  write(ColumnWorkingVersionID(), Variant::Null(), false);
  write(fDataClass->fidx_WorkingVersionCreatorID, Variant::Null(), false);
  write(fDataClass->fidx_WorkingVersionDate, Variant::Null(), false);
  write(ColumnStatus(), Variant(static_cast<std::int32_t>(RecordStatus() & ~rsCheckedOut)), true);
  fCheckOutUser = RefPtr<TGrantee>();
  fVersionCreator = RefPtr<TGrantee>();
}

void TDataRecord::PutColumnsBack(const std::vector<TColumnState>& AColumns) {
  for (const TColumnState& column : AColumns) {
    const auto i = static_cast<std::size_t>(column.index);
    fValues[i] = column.value;
    fOldValues[i] = column.old;
    fValueChanged[i] = column.changed;
  }
  if (const std::int32_t status = ColumnStatus(); status >= 0 && status < FieldCount())
    InternalSetValueByIndex(status, fValues[static_cast<std::size_t>(status)], true);
}

struct TDataRecord::TImportWaitingForSave {
  TAwaitedImport awaited;
  std::vector<TColumnState> checkedOut;
  // The check-state columns as the import's check-in left them.
  std::vector<TColumnState> checkInColumns;
  std::optional<TRecordState> before;
  std::shared_ptr<TImportingRecord> importing;
};

std::shared_ptr<const TDataRecord::TImportWaitingForSave> TDataRecord::ImportWaitingForSave() {
  std::optional<TAwaitedImport> awaited =
      AwaitedImportCheckOut(ClientSession(), fDataClass, GetID());
  if (!awaited) return nullptr;
  auto waiting = std::make_shared<TImportWaitingForSave>(TImportWaitingForSave{
      std::move(*awaited), importCheckedOut_, {}, importBeforeState_, importing_});
  for (const TColumnState& column : importCheckedOut_) {
    const auto i = static_cast<std::size_t>(column.index);
    waiting->checkInColumns.push_back(
        {column.index, fValues[i], fOldValues[i], fValueChanged[i]});
  }
  return waiting;
}

void TDataRecord::AwaitSaveOfOwnImportAgain(const TImportWaitingForSave& AWaiting) {
  TSession* owner = ClientSession();
  if (owner == nullptr) return;
  // The columns hold the check-in again, which the save sends with the
  // imported fields.
  PutColumnsBack(AWaiting.checkInColumns);
  importCheckedOut_ = AWaiting.checkedOut;
  importBeforeState_ = AWaiting.before;
  importing_ = AWaiting.importing;
  TAwaitedImport awaited = AWaiting.awaited;
  awaited.Importer = importing_;
  AwaitSaveOfImportCheckOut(*owner, *fDataClass, GetID(), std::move(awaited));
}

void TDataRecord::ImportCheckOutTaken() {
  // Taken over in a transaction scope that may still roll back, while the
  // check-out was taken before it: rolled back, the check-out waits for
  // this record's save again, its columns holding the check-in that save
  // carries.
  if (InOpenScope(*this))
    if (std::shared_ptr<const TImportWaitingForSave> waiting = ImportWaitingForSave();
        waiting && !waiting->awaited.TakenInOpenScope(RequireSession(ClientSession())))
      RememberInScope(*this, {}, [this, waiting] {
        AwaitSaveOfOwnImportAgain(*waiting);
        fCheckOutUser = RefPtr<TGrantee>();
        fVersionCreator = RefPtr<TGrantee>();
        RefreshVersions(true);
      });
  RestoreImportCheckOutColumns();
  importCheckedOut_.clear();
  importBeforeState_.reset();
  importing_.reset();
  // The edit holds the imported fields alone, as an import into a document
  // checked out leaves it: a check-in saves them with the files itself.
  if (IsEditing()) importEditValues_.emplace(fValues.begin(), fValues.end());
  fCheckOutUser = RefPtr<TGrantee>();
  fVersionCreator = RefPtr<TGrantee>();
  RefreshVersions(false);
}

void TDataRecord::ImportUndoneElsewhere() {
  // Rolled back with its scope, the undo leaves the server holding the
  // import's check-out again: the record and its list come back as the
  // import left them, its save to check the import in.
  if (InOpenScope(*this)) {
    auto list = std::make_shared<TRecordTreeState>(*this);
    RememberInScope(*this, {},
                    [this, list, checkedOut = importCheckedOut_, before = importBeforeState_,
                     importing = importing_] {
                      list->Restore();
                      importCheckedOut_ = checkedOut;
                      importBeforeState_ = before;
                      importing_ = importing;
                      fCheckOutUser = RefPtr<TGrantee>();
                      fVersionCreator = RefPtr<TGrantee>();
                      RefreshVersions(true);
                    });
  }
  const std::optional<TRecordState> before = std::exchange(importBeforeState_, std::nullopt);
  importCheckedOut_.clear();
  filesCheckOut_ = {};
  importing_.reset();
  if (before) RestoreState(*before);
  // The import's entries went with the check-out: the list is read again as
  // the server stores it.
  if (fFiles) {
    fFiles->ClearCache(true);
    fFiles->Refresh(false);
    ProtectStoredCopies(*fFiles);
  }
  fCheckOutUser = RefPtr<TGrantee>();
  fVersionCreator = RefPtr<TGrantee>();
  RefreshVersions(true);
}

void TDataRecord::TakeCheckOut(TTakenCheckOut* ATaken) {
  if (!fDataClass->IsDocumentClass()) return;
  ReadUnreadDocumentState();
  SettleCheckOutState();
  if (IsCheckedOutByMe()) return;
  if (IsCheckedOut())
    throw EClientError(ClassName(), "CheckOut", -1, TErrorSeverity::esWarning,
                       CheckedOutByAnotherText());
  CheckFinalized();
  CheckRight("w", true);
  NotifyCheckOut(true, kCheckOut);

  const bool stored = !IsNew() && !IsNewDeleted();
  std::string working = GetID();
  RefPtr<IData> row;
  if (stored) {
    working = TGUID::NewGuid().ToHexUpper();
    try {
      row = RequireSession(ClientSession())
                .DocumentCheckOut(Transaction(), fDataClass, GetID(), VersionID(), working,
                                  Caption());
    } catch (...) {
      NoteCheckOutRequestFailed(std::current_exception());
      throw;
    }
  }
  // From here on the server holds the working version: a step that fails
  // drops it again, so a check-out that raises leaves the server as before.
  TCheckOutColumns before;
  const auto write = NotingWrites(*this, before);
  try {
    if (row && row->GetRecordsCount() > 0) {
      const TStringList& names = row->GetFields();
      for (std::int32_t column = 0; column < row->GetFieldsCount(); ++column) {
        const std::string& name = names[column];
        if (SameText(name, "WVER")) working = V2Str(row->GetValue(0, column));
        const std::int32_t field = IndexOfField(name);
        if (field < 0 || fValueChanged[static_cast<std::size_t>(field)]) continue;
        write(field, row->GetValue(0, column), true);
      }
      CalcFieldsSafe();
    }

    TSession* session = ClientSession();
    write(ColumnWorkingVersionID(), Variant::UString(working), false);
    write(fDataClass->fidx_WorkingVersionCreatorID,
          Variant::UString(session ? session->LoggedUserID() : std::string()), false);
    write(fDataClass->fidx_WorkingVersionDate, NowUTC(), false);
    write(ColumnStatus(), Variant(static_cast<std::int32_t>(RecordStatus() | rsCheckedOut)), true);
    fCheckOutUser = RefPtr<TGrantee>();
    fVersionCreator = RefPtr<TGrantee>();

    if (stored) {
      HoldWorkingCopies(*this);
      // A list read before the check-out took back no copy an earlier run
      // left elsewhere (an edit at a name another user renamed the file
      // from): it does now, as a list read while the document is checked
      // out does.
      if (FilesCreated())
        if (TDocumentFiles* files = Files()) BringBackLeftCopies(*files, FilesCacheDir());
      if (TDocumentFiles* files = Files())
        for (TDocumentFile* file : files->AllFiles())
          if (file->PathExists() && file->PathIsReadOnly()) {
            file->SetPathIsReadOnly(false);
            file->StampStoredTime();
          }
      RefreshVersions(false);
    }
    NotifyCheckOut(false, kCheckOut);
  } catch (...) {
    if (stored) {
      try {
        RequireSession(ClientSession())
            .DocumentUndoCheckOut(Transaction(), fDataClass, GetID(), working);
      } catch (const std::exception& e) {
        Log().LogError("The working version of a check-out that failed could not be dropped on "
                       "the server: the document stays checked out there",
                       e.what());
      }
    }
    PutBackCheckOut(*this, before);
    fCheckOutUser = RefPtr<TGrantee>();
    fVersionCreator = RefPtr<TGrantee>();
    throw;
  }
  if (ATaken != nullptr && stored) *ATaken = {true, before, working};
  if (!stored) return;
  // Rolled back, the check-out leaves the list as it was before it, as its
  // undo does: renames, moves and deletes made under it need a check-out
  // to be stored, and a later save of the document, no longer checked out,
  // would report them stored. Adds and edits of copies stay, as after a
  // rolled-back save. An import's check-out has a way back of its own.
  std::shared_ptr<TRecordTreeState> list =
      ATaken == nullptr && InOpenScope(*this) ? TRecordTreeState::OfFiles(*this) : nullptr;
  RememberInScope(*this, std::move(before), [this, list, working] {
    if (!list) return;
    list->Restore();
    if (TDocumentFiles* files = Files()) {
      // The check-out read the list under its working version, which went
      // with the rollback: a retrieve would ask for entries none holds.
      PointEntriesAtReadVersion(*this, *files, working);
      // The copies back at their places are as a retrieve leaves them too.
      ProtectStoredCopies(*files);
    }
  });
}

void TDataRecord::CheckNoImportCheckInWaits() {
  if (!fDataClass->IsDocumentClass() || IsNew() || IsNewDeleted()) return;
  // The server holds the check-out of an earlier import already, which
  // waits for a save: asked for another, it would refuse.
  if (ImportCheckInWaits())
    throw EClientError(ClassName(), "Import", -1, TErrorSeverity::esError,
                       "Cannot import into the document \"%s\": the check-in of its earlier "
                       "import waits for the record's save(). Call save() to store that import "
                       "first, or undoCheckOut() to drop it.",
                       {DocumentLabel(*this)});
  if (ImportOfAnotherRecordWaits())
    throw EClientError(ClassName(), "Import", -1, TErrorSeverity::esError,
                       "Cannot import into the document \"%s\" through this object: the "
                       "check-in of the import another object of it made waits for that "
                       "object's save(). Call save() on the object that imported first, or "
                       "undoCheckOut() to drop the import.",
                       {DocumentLabel(*this)});
}

void TDataRecord::FilesCheckOut() {
  CheckNoImportCheckInWaits();
  filesCheckOut_ = {};
  importScope_.reset();
  importTransaction_ = nullptr;
  TakeCheckOut(&filesCheckOut_);
}

void TDataRecord::FilesCheckIn() {
  std::vector<TColumnState> checkedOut;
  for (const std::int32_t index :
       {ColumnVersionID(), fDataClass->fidx_VersionCreatorID, fDataClass->fidx_VersionDate,
        fDataClass->fidx_VersionMajor, fDataClass->fidx_VersionMinor, ColumnWorkingVersionID(),
        fDataClass->fidx_WorkingVersionCreatorID, fDataClass->fidx_WorkingVersionDate,
        ColumnStatus()})
    if (index >= 0 && index < FieldCount()) {
      const auto i = static_cast<std::size_t>(index);
      checkedOut.push_back({index, fValues[i], fOldValues[i], fValueChanged[i]});
    }
  CheckIn(-1, -1, "");
  const TTakenCheckOut taken = std::exchange(filesCheckOut_, {});
  importCheckedOut_.clear();
  importBeforeState_.reset();
  importing_.reset();
  // In edit, the check-in travels with the record's save: until then the
  // server holds the check-out the import took.
  if (taken.taken && IsEditing())
    if (TSession* session = ClientSession()) {
      importCheckedOut_ = std::move(checkedOut);
      if (importBefore_) importBeforeState_ = *importBefore_;
      importing_ = std::make_shared<TImportingRecord>(
          TImportingRecord{[this] { ImportUndoneElsewhere(); }, [this] { ImportCheckOutTaken(); }});
      AwaitSaveOfImportCheckOut(
          *session, *fDataClass, GetID(),
          TAwaitedImport{taken.working,
                         fFiles ? NewCopies(*fFiles) : std::vector<TImportedCopy>{},
                         fFiles ? AsideCopies(*fFiles) : std::vector<TAsideCopy>{}, importing_,
                         importScope_, importTransaction_});
    }
}

void TDataRecord::FilesUndoImportOnRollBack(std::function<bool()> AUndoImport) {
  if (!filesCheckOut_.taken || !InOpenScope(*this)) return;
  // The record as the check-out left it (the list's entries change only
  // while the document reads checked out), and as before the import.
  auto states = std::make_shared<std::pair<TRecordState, TRecordState>>(
      TakeState(), importBefore_ ? *importBefore_ : TakeState());
  // Another record of the document meets the check-out as one this scope
  // may still drop.
  importScope_ = states;
  importTransaction_ = Transaction();
  // Remembered after the check-out's own way back, it comes back before
  // that, and after the way back of any save or check-in the import's
  // check-out carried.
  ClientSession()->Scopes()->RememberSave(
      states.get(), states,
      [record = RefPtr<TDataRecord>(this), states, undo = std::move(AUndoImport),
       working = filesCheckOut_.working] {
        const TRecordState now = record->TakeState();
        record->RestoreState(states->first);
        if (!undo()) {
          record->RestoreState(now);
          return;
        }
        record->RestoreState(states->second);
        // Another record that read the working version in the scope reads
        // the document again as the server holds it.
        NoteImportCheckOutDropped(record->ClientSession(), record->fDataClass, record->GetID(),
                                  working);
        record->importCheckedOut_.clear();
        record->importBeforeState_.reset();
        record->importing_.reset();
        record->filesCheckOut_ = {};
        // The rollback dropped the check-out on the server: nothing is left
        // for the run's end to drop.
        SettleImportCheckOut(record->ClientSession(), record->fDataClass, record->GetID());
        record->fCheckOutUser = RefPtr<TGrantee>();
        record->fVersionCreator = RefPtr<TGrantee>();
        record->RefreshVersions(true);
      });
}

bool TDataRecord::ImportCheckOutHeld() {
  if (ImportCheckInWaits()) return true;
  return fDataClass->IsDocumentClass() && !IsNew() && !IsNewDeleted() &&
         ImportCheckOutAwaitsSave(ClientSession(), fDataClass, GetID());
}

bool TDataRecord::ImportOfAnotherRecordWaits() {
  if (!fDataClass->IsDocumentClass() || IsNew() || IsNewDeleted() || ImportCheckInWaits())
    return false;
  const std::optional<TAwaitedImport> awaited =
      AwaitedImportCheckOut(ClientSession(), fDataClass, GetID());
  if (!awaited) return false;
  // The record's own import, while its way back drops what it added (the
  // check-in no longer reads waiting then), is no other record's.
  const std::shared_ptr<TImportingRecord> importer = awaited->Importer.lock();
  return importer && importer != importing_;
}

bool TDataRecord::ImportOfARecordLetGoWaits() {
  if (!fDataClass->IsDocumentClass() || IsNew() || IsNewDeleted() || ImportCheckInWaits())
    return false;
  const std::optional<TAwaitedImport> awaited =
      AwaitedImportCheckOut(ClientSession(), fDataClass, GetID());
  return awaited && awaited->Importer.expired();
}

bool TDataRecord::ImportCheckInWaits() {
  return !importCheckedOut_.empty() && WasCheckedOutByMe() &&
         ImportCheckOutAwaitsSave(ClientSession(), fDataClass, GetID());
}

void TDataRecord::FilesDropCheckOut() noexcept {
  if (!filesCheckOut_.taken) return;
  const TTakenCheckOut taken = std::exchange(filesCheckOut_, {});
  // Left checked out on the server, the document would stay locked for
  // every other user although the import that took it reported failure.
  try {
    RequireSession(ClientSession())
        .DocumentUndoCheckOut(Transaction(), fDataClass, GetID(), taken.working);
  } catch (const std::exception& e) {
    Log().LogError("The check-out of an import that failed could not be dropped on the server: "
                   "the document stays checked out there",
                   e.what());
  }
  try {
    PutBackCheckOut(*this, taken.columns);
    fCheckOutUser = RefPtr<TGrantee>();
    fVersionCreator = RefPtr<TGrantee>();
    RefreshVersions(true);
  } catch (const std::exception& e) {
    Log().LogError("The document could not be put back as before the check-out of an import "
                   "that failed",
                   e.what());
  }
}

void TDataRecord::CheckIn(std::int32_t AVersionMajor, std::int32_t AVersionMinor,
                          const std::string& AComment) {
  CheckRight("w", true);
  // A check-in that does nothing would pass for one that stored the work.
  if (fDataClass->IsDocumentClass()) {
    ReadUnreadDocumentState();
    // After an import whose check-in waits for the record's save, the
    // record's columns hold that check-in already: only the save sends it,
    // with the fields the import changed.
    if (ImportCheckInWaits())
      throw EClientError(ClassName(), "CheckIn", -1, TErrorSeverity::esError,
                         "Cannot check in the document \"%s\" by itself: the check-in of its "
                         "import waits for the record's save(), which stores the imported "
                         "fields with it. Call save() to check it in, or undoCheckOut() to drop "
                         "the import.",
                         {DocumentLabel(*this)});
    if (ImportOfARecordLetGoWaits())
      throw EClientError(ClassName(), "CheckIn", -1, TErrorSeverity::esError,
                         "Cannot check in the document \"%s\" through this object: the check-in "
                         "of the import another object of it made waits for that object's "
                         "save(), and the script let that object go with the imported fields. "
                         "Call undoCheckOut() to drop the import, or checkOut() to make its "
                         "check-out this object's.",
                         {DocumentLabel(*this)});
    // Another record of the document imported: its save carries the
    // check-in, with the fields and files of the import.
    if (ImportOfAnotherRecordWaits())
      throw EClientError(ClassName(), "CheckIn", -1, TErrorSeverity::esError,
                         "Cannot check in the document \"%s\" through this object: the check-in "
                         "of the import another object of it made waits for that object's "
                         "save(), which stores the imported fields and files with it. Call "
                         "save() on the object that imported, or undoCheckOut() to drop the "
                         "import.",
                         {DocumentLabel(*this)});
    if (!IsNew() && !IsNewDeleted()) SettleCheckOutState();
    if (IsNew() || IsNewDeleted())
      throw EClientError(ClassName(), "CheckIn", -1, TErrorSeverity::esError,
                         "Cannot check in the document \"%s\": it was never saved. Save it "
                         "first.",
                         {DocumentLabel(*this)});
    if (!IsCheckedOutByMe())
      throw EClientError(ClassName(), "CheckIn", -1, TErrorSeverity::esError,
                         IsCheckedOut() ? "Cannot check in the document \"%s\": another user "
                                          "has checked it out."
                                        : "Cannot check in the document \"%s\": it is not "
                                          "checked out.",
                         {DocumentLabel(*this)});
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
  // File work in a list read before another save of the document's files
  // (in this run or another in its cache) can only be refused by the save
  // that carries it: the check-in's own, or the caller's one it waits for
  // in the caller's edit, which would pass for done while nothing is stored.
  if (stored && fFiles && (fFiles->HasChanges() || fFiles->IsModified()) && FileListIsStale())
    RefuseStaleFileList("CheckIn");
  // An edit a change of the file list began that holds no change any more
  // (a file added and deleted again) is nobody's to save: it ends, and the
  // check-in is sent by itself instead of waiting for that save.
  if (stored && InEditOfFilesOnly() && !(fFiles && fFiles->IsChanged()) && !IsDetailsChanged())
    Cancel();
  bool saveAtEnd = false;
  // A change of the file list (an add, a rename, a delete) puts the record
  // in edit by itself: without a field of the caller's changed, that edit
  // is no caller's to save, and the check-in saves the files as it does for
  // a record not in edit.
  // (IsChanged: the entries' changes and the deletes.)
  // So does an edit an import began in the checked-out document, holding
  // the imported fields alone: the check-in saves them with the files.
  const bool importEdit = stored && InEditOfImportOnly();
  if (((!IsEditing() || InEditOfFilesOnly()) && stored && fFiles && fFiles->IsChanged()) ||
      importEdit) {
    // Rolled back with its scope, the save that checks in leaves the server
    // holding the check-out and the files as before it: the record, its
    // list (the entries' unsaved state) and the copies' marks come back as
    // they are now, before anything of the check-in, and the copies are
    // writable again. The state is taken before the save's own, which then
    // counts as a later save of the same transaction.
    if (InOpenScope(*this)) {
      RememberCheckInInScope(*this, {}, [this] {
        fCheckOutUser = RefPtr<TGrantee>();
        fVersionCreator = RefPtr<TGrantee>();
        RefreshVersions(false);
      });
      TRecordTreeState::RememberInScope(*this);
    }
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
      NoteCheckOutRequestFailed(std::current_exception());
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
      NoteCheckOutRequestFailed(std::current_exception());
      throw;
    }
    // Rolled back with its scope, the check-in leaves the server holding
    // the check-out: the columns come back, and the copies it made
    // read-only are writable again.
    if (InOpenScope(*this)) {
      TCheckOutColumns before;
      for (const TColumnSnapshot::TColumn& column : snapshot.columns)
        before.emplace_back(column.index, column.value);
      RememberCheckInInScope(*this, std::move(before), [this] {
        fCheckOutUser = RefPtr<TGrantee>();
        fVersionCreator = RefPtr<TGrantee>();
        RefreshVersions(false);
      });
    }
    SettleImportCheckOut(ClientSession(), fDataClass, GetID());
    MarkFilesStored();
  }

  fCheckOutUser = RefPtr<TGrantee>();
  fVersionCreator = RefPtr<TGrantee>();
  ResetLogChanges();
  RefreshVersions(false);
  NotifyCheckOut(false, kCheckIn);
}

void TDataRecord::UndoCheckOut() {
  ReadUnreadDocumentState();
  const bool stored = fDataClass->IsDocumentClass() && !IsNew() && !IsNewDeleted();
  // The check-out an import took, whose check-in waits for the save: the
  // columns show it checked out again, and it is dropped as any other (the
  // import's entries and their copies go with it).
  const bool ownImport = ImportCheckInWaits();
  // The check-out another record of the document took for its import: this
  // record may have been read before it, so what the server holds is read
  // again, and the undo drops it with the copies that import wrote, which
  // no list of this record's holds. Left in the document's folder they
  // would stand for unsaved work and refuse a later import of their names.
  const std::optional<TAwaitedImport> otherImport =
      stored && !ownImport ? AwaitedImportCheckOut(ClientSession(), fDataClass, GetID())
                           : std::nullopt;
  if (otherImport && !IsCheckedOutByMe()) checkOutUnknown_ = true;
  // This record's own import, for a rollback of the undo to bring back as
  // it was: its columns holding the check-in the save carries, and the
  // check-out waiting for that save.
  std::shared_ptr<const TImportWaitingForSave> ownWaiting =
      ownImport ? ImportWaitingForSave() : nullptr;
  // The undo drops that import whole: the record reads as before it, with
  // nothing of the import left for a later save to store. (A plain
  // check-out's undo keeps the script's field edits; the import's are none
  // of the script's.)
  const std::optional<TRecordState> beforeOwnImport =
      ownImport ? importBeforeState_ : std::nullopt;
  if (ownImport) {
    RestoreImportCheckOutColumns();
    fCheckOutUser = RefPtr<TGrantee>();
    fVersionCreator = RefPtr<TGrantee>();
  }
  importCheckedOut_.clear();
  importBeforeState_.reset();
  importing_.reset();
  // Another user's check-out is an administrator's to undo: for anyone else
  // an undo that returns would pass for one that dropped it.
  if (fDataClass->IsDocumentClass() && !IsNew() && !IsNewDeleted()) SettleCheckOutState();
  const TSession* session = ClientSession();
  if (fDataClass->IsDocumentClass() && !IsNew() && !IsNewDeleted() && IsCheckedOut() &&
      !IsCheckedOutByMe() && !(session && session->IsLoggedUserAdministrator()))
    throw EClientError(ClassName(), "UndoCheckOut", -1, TErrorSeverity::esError,
                       "Cannot undo the check-out of the document \"%s\": another user has "
                       "checked it out.",
                       {DocumentLabel(*this)});
  if (!CanCheckUndoOut() || IsNew() || IsNewDeleted()) return;
  NotifyCheckOut(true, kUndoBefore);
  // Edits an earlier run left in the copies are discarded too.
  OpenFilesHoldingWork();
  // Saves during the check-out left copies of what the undo discards.
  const std::vector<TDocumentFiles::TStoredCopy> copies =
      fFiles ? fFiles->StoredCopies() : std::vector<TDocumentFiles::TStoredCopy>{};
  // Sent in a transaction scope, the undo may still roll back: the server
  // then holds the check-out and its work again, and the copies it removes
  // hold the edits no save sent.
  const bool inScope = InOpenScope(*this);
  std::unique_ptr<TUndoneCopies> kept = inScope && (fFiles || otherImport)
                                            ? std::make_unique<TUndoneCopies>(FilesCacheDir())
                                            : nullptr;
  // The list as the script left it: its unsaved adds, renames and deletes
  // come back with a rollback, as the edits in the copies do.
  // (Also the record's fields, which the drop of its own import puts back
  // as before the import.)
  std::shared_ptr<TRecordTreeState> list =
      inScope && (fFiles || beforeOwnImport) ? std::make_shared<TRecordTreeState>(*this)
                                             : nullptr;
  try {
    RequireSession(ClientSession())
        .DocumentUndoCheckOut(Transaction(), fDataClass, GetID(), VersionID());
  } catch (...) {
    NoteCheckOutRequestFailed(std::current_exception());
    throw;
  }
  SettleImportCheckOut(ClientSession(), fDataClass, GetID());
  // A record of the document that read the import's check-out reads the
  // document again as the server holds it (a rollback of this undo that
  // gives the check-out back takes this back).
  if (ownWaiting)
    NoteImportCheckOutDropped(ClientSession(), fDataClass, GetID(), ownWaiting->awaited.Working);
  if (otherImport) {
    NoteImportCheckOutDropped(ClientSession(), fDataClass, GetID(), otherImport->Working);
    RemoveImportedCopies(otherImport->Copies);
    // Out of a transaction scope the undo is final: an edit of the script's
    // at a stored file's place steps aside, and that file's copy comes back.
    if (!inScope) {
      SetEditsAsideFromStoredPlaces(otherImport->Copies, otherImport->Aside);
      PutBackAsideCopies(otherImport->Aside);
    }
    // The record that imported holds the import no more.
    if (const std::shared_ptr<TImportingRecord> importer = otherImport->Importer.lock())
      if (importer->Undone) importer->Undone();
  }
  if (fFiles) {
    fFiles->RemoveDiscardedCopies();
    fFiles->ClearCache(true);
  }
  if (beforeOwnImport) RestoreState(*beforeOwnImport);
  TCheckOutColumns before;
  const auto write = NotingWrites(*this, before);
  write(ColumnWorkingVersionID(), Variant::Null(), false);
  write(fDataClass->fidx_WorkingVersionCreatorID, Variant::Null(), false);
  write(fDataClass->fidx_WorkingVersionDate, Variant::Null(), false);
  write(ColumnStatus(), Variant(static_cast<std::int32_t>(RecordStatus() & ~rsCheckedOut)), true);
  if (fFiles) {
    fFiles->Refresh(false);
    fFiles->RemoveUndoneCopies(copies);
    // The copies the check-out made writable are as a retrieve leaves them.
    ProtectStoredCopies(*fFiles);
  }
  RefreshVersions(true);
  fCheckOutUser = RefPtr<TGrantee>();
  fVersionCreator = RefPtr<TGrantee>();
  if (inScope) {
    // Rolled back: the columns and the copies come back first, then the
    // list with its entries as they were.
    std::shared_ptr<TUndoneCopies> keptCopies(std::move(kept));
    // An import's check-out taken in this same scope goes with its rollback:
    // the server holds the document not checked out then, and this record
    // reads it so.
    const bool importDroppedWithScope =
        otherImport && otherImport->TakenInOpenScope(RequireSession(ClientSession()));
    if (importDroppedWithScope) before.clear();
    // The record's own import whose check-out was taken before this scope:
    // rolled back, the server holds that check-out again, which still waits
    // for this record's save (taken in the scope, it goes with the rollback
    // and the import's own way back puts the record back).
    if (ownWaiting && ownWaiting->awaited.TakenInOpenScope(RequireSession(ClientSession())))
      ownWaiting.reset();
    RememberInScope(*this, std::move(before),
                    [this, keptCopies, list, otherImport, importDroppedWithScope,
                     ownWaiting = std::move(ownWaiting)] {
      if (keptCopies) keptCopies->PutBack();
      // With the import's check-out gone, the list as the undo read it again
      // is what the server holds (the state kept before reads it checked
      // out).
      if (list && !importDroppedWithScope) list->Restore();
      // The server holds the other record's import check-out again, which
      // still waits for that record's save.
      if (otherImport && !importDroppedWithScope)
        if (TSession* owner = ClientSession())
          AwaitSaveOfImportCheckOut(*owner, *fDataClass, GetID(), *otherImport);
      if (ownWaiting) AwaitSaveOfOwnImportAgain(*ownWaiting);
      fCheckOutUser = RefPtr<TGrantee>();
      fVersionCreator = RefPtr<TGrantee>();
      RefreshVersions(true);
    });
  }
  NotifyCheckOut(false, kUndoAfter);
}

// --- Finalizing and packing

void TDataRecord::Finalize(const TStringList* AVersionIDs) {
  if (!fDataClass->IsDocumentClass()) {
    FinalizeRecord();
    return;
  }
  ReadUnreadDocumentState();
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
