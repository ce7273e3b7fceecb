#include "client/records/remark.h"

#include <algorithm>
#include <mutex>

#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/records/grantees.h"
#include "client/session/session.h"
#include "common/environment.h"
#include "common/exceptions.h"
#include "common/identifiers.h"
#include "common/safe_path.h"
#include "common/text_utils.h"
#include "common/variant_utils.h"

namespace orv {

namespace {

constexpr const char* kRemarkLayout = "$REMARK";
constexpr const char* kRemarkFieldsFile = "remarks.fields";

std::string UpperGuid() {
  std::string id = NewGuid();
  for (char& c : id) c = AsciiUpper(c);
  return id;
}

// The text of a NOTE value: a byte array holds UTF-8.
std::string NoteText(const Variant& value) {
  if (value.IsArray()) {
    const std::span<const std::uint8_t> bytes = value.ArrayData();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  return V2Str(value, "");
}

// Whether the named value was changed to something else since the last save.
bool ValueChanged(const TRecord& record, const char* name) {
  const std::int32_t index = record.IndexOfField(name);
  return index >= 0 && record.GetValueIsChangedByIndex(index) &&
         !TVarUtils::IsSame(record.GetValueByIndex(index), record.GetOldValueByIndex(index));
}

// A note added or deleted in a transaction scope is undone on the server
// when the scope's transaction rolls back: the record's note list is
// dropped then and read again on its next use, so that the script sees what
// the server holds. It is not read at once: the record itself may have been
// stored in the same transaction, and is new again only once its own
// restore (which runs after this one) has run.
void RememberNotesInScope(TRecords* list, TDataRecord& record) {
  auto* notes = dynamic_cast<TRemarks*>(list);
  TSession* session = record.ClientSession();
  if (notes == nullptr || session == nullptr) return;
  ITransaction* scope = session->OpenScopeTransaction();
  if (scope == nullptr || record.Transaction() != scope) return;
  TScopeStack& scopes = *session->Scopes();
  if (scopes.SavedState(notes)) return;
  RefPtr<TRemarks> held(notes);
  scopes.RememberSave(notes, std::make_shared<bool>(true), [held] {
    held->Close();
    held->ClearDeleted();
  });
}

// The date of a new note: now, to the millisecond, but later than every
// other note of the list and every note this process dated before (through
// any record object or session). The server tells a record's notes apart by
// their date at millisecond precision, so notes added within one
// millisecond would otherwise be refused as the same note.
TDateTime NewNoteDate(TRemarks& notes, const TRemark& added) {
  static std::mutex lock;
  static std::int64_t lastGiven = 0;
  std::int64_t ms = DateTimeToUnixMs(NowUTC());
  for (TRemark* note : notes.ToArray<TRemark>())
    if (note != &added && !IsEmptyDate(note->RemarkDate()))
      ms = std::max(ms, DateTimeToUnixMs(note->RemarkDate()) + 1);
  const std::lock_guard hold(lock);
  ms = std::max(ms, lastGiven + 1);
  lastGiven = ms;
  return UnixMsToDateTime(ms);
}

}  // namespace

// ---------------------------------------------------------------------------
// TRemark

TRemark::TRemark(TSessionBase* ASession, TClassFields* AFields, TRecords* ARecords)
    : TRecord(ASession, AFields, ARecords) {
  if (auto* list = dynamic_cast<TRemarks*>(ARecords)) fDataRecord = list->DataRecord();
}

RefPtr<TRecord> TRemark::CreateRecord() {
  RefPtr<TRemark> note = New<TRemark>(fSession, fFields.get(), fRecords);
  note->fDataRecord = fDataRecord;
  return note;
}

TSession* TRemark::ClientSession() const { return dynamic_cast<TSession*>(fSession); }

std::string TRemark::CacheDir() {
  if (fDataRecord == nullptr) return {};
  const std::string dir = fDataRecord->CacheDir();
  if (dir.empty()) return {};
  return dir + "Remarks/ID" + SafePathSegment(V2Str(GetValueByName("ID"), "")) + "/";
}

std::string TRemark::CreatorID() const { return V2Str(GetValueByName("CUSR"), ""); }

TGrantee* TRemark::Creator() {
  if (!fCreator)
    if (TSession* session = ClientSession())
      if (TUsers* users = session->GetUsers())
        fCreator = RefPtr<TGrantee>(users->GetByID(CreatorID()));
  return fCreator.get();
}

void TRemark::SetCreator(TGrantee* ACreator) { fCreator = RefPtr<TGrantee>(ACreator); }

std::string TRemark::RemarkAsText() const { return NoteText(GetValueByName("NOTE")); }

void TRemark::SetRemarkAsText(const std::string& AText) {
  SetValueByName("NOTE", Variant::Bytes(std::string_view(AText)));
}

TDateTime TRemark::RemarkDate() const {
  const Variant& date = GetValueByName("DAT");
  return VarIsNullOrEmptyOrClear(date) ? TDateTime(0) : V2DateTime(date);
}

void TRemark::BeforeSave(bool& allow) {
  TRecord::BeforeSave(allow);
  if (!allow || fDataRecord == nullptr) return;
  if (IsNew()) {
    // The server keeps notes of stored records only.
    if (fDataRecord->IsNew())
      throw EClientError(ClassName(), "Save", -1, TErrorSeverity::esWarning,
                         "The record must be saved before notes can be added to it.");
    TSession* session = ClientSession();
    RememberNotesInScope(Records(), *fDataRecord);
    session->RemarkAdd(fDataRecord->Transaction(), fDataRecord->DataClass(),
                       fDataRecord->GetID(), RemarkDate(), RemarkAsText());
    return;
  }
  // The server keeps no edits of notes: a change would be lost silently.
  if (ValueChanged(*this, "NOTE") || ValueChanged(*this, "DAT"))
    throw EClientError(ClassName(), "Save", -1, TErrorSeverity::esWarning,
                       "A saved note cannot be changed. Delete it and add a new one.");
}

void TRemark::BeforeDelete(bool& allow, bool& keepInDeletedList) {
  TRecord::BeforeDelete(allow, keepInDeletedList);
  if (!allow || fDataRecord == nullptr) return;
  TSession* session = ClientSession();
  if (CreatorID() != (session ? session->LoggedUserID() : std::string()))
    throw Exception("You can delete only the notes you created!");
  // A note that never reached the server has nothing to delete there.
  if (IsNew() || IsNewDeleted()) return;
  RememberNotesInScope(Records(), *fDataRecord);
  session->RemarkDelete(fDataRecord->Transaction(), fDataRecord->DataClass(),
                        fDataRecord->GetID(), RemarkDate());
}

// ---------------------------------------------------------------------------
// TRemarks

RefPtr<TClassFields> TRemarks::SharedFields() {
  static const RefPtr<TClassFields> fields = [] {
    RefPtr<TClassFields> layout(new TClassFields(kRemarkLayout, true));
    layout->LoadFromFile(Environment().ApplicationDir() + kRemarkFieldsFile);
    return layout;
  }();
  return fields;
}

TRemarks::TRemarks(TSessionBase* ASession, TDataRecord* ARecord)
    : TRecords(ASession, SharedFields().get()), fDataRecord(ARecord) {}

RefPtr<TRecords> TRemarks::CreateRecords() { return New<TRemarks>(fSession, fDataRecord); }

RefPtr<TRecord> TRemarks::CreateRecord() {
  RefPtr<TRemark> note = New<TRemark>(fSession, fFields.get(), this);
  note->SetDataRecord(fDataRecord);
  return note;
}

std::string TRemarks::CacheDir() {
  if (fDataRecord == nullptr) return {};
  const std::string dir = fDataRecord->CacheDir();
  return dir.empty() ? std::string() : dir + "Remarks/";
}

void TRemarks::Open() {
  if (IsOpened() || fDataRecord == nullptr) return;
  // A record not stored has no notes, and the server knows no such record.
  if (fDataRecord->IsNew()) {
    TRecords::Open();
    return;
  }
  TSession* session = dynamic_cast<TSession*>(fSession);
  RefPtr<IStorage> storage = fDataRecord->Storage();
  RefPtr<IData> table = session->RemarksRead(fDataRecord->Transaction(), fDataRecord->DataClass(),
                                             storage.get(), fDataRecord->GetID());
  if (table) Load(table.get());
  TRecords::Open();
}

void TRemarks::ForgetRecord() {
  fDataRecord = nullptr;
  for (TRemark* note : ToArray<TRemark>()) note->SetDataRecord(nullptr);
}

TRemark* TRemarks::Add() { return static_cast<TRemark*>(TRecords::Add()); }

void TRemarks::AfterAdd(TRecord* ARecord) {
  TRecords::AfterAdd(ARecord);
  auto* note = static_cast<TRemark*>(ARecord);
  TSession* session = dynamic_cast<TSession*>(fSession);
  note->SetValueByName("ID", Variant(UpperGuid()));
  note->SetValueByName("DAT", Variant(NewNoteDate(*this, *note)));
  note->SetValueByName("CUSR", Variant(session ? session->LoggedUserID() : std::string()));
  note->SetValueByName("NOTE", Variant(std::string()));
  note->SetCreator(session ? session->LoggedUserRecord() : nullptr);
}

void TRemarks::Assign(TRecords& Source) {
  if (dynamic_cast<TRemarks*>(&Source) == nullptr)
    throw Exception(Source.ClassName() + " cannot be assigned to TRemarks");
  TRecords::Assign(Source);
}

}  // namespace orv
