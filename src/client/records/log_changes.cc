/*
 * Reads change-log entries back as records. The constructor used decides what a list is about: a
 * data record, a log entry whose details are wanted, or neither; BeforeOpen turns that choice into
 * a filter when the list opens. An entry makes its detail list on demand and holds a reference to
 * it, while the list points back without owning, so the two must be unlinked when the entry goes.
 */
#include "client/records/log_changes.h"

#include "client/records/data_class.h"
#include "client/records/grantees.h"
#include "client/session/session.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"

namespace orv {

// ---------------------------------------------------------------------------
// TLogChange

TLogChange::TLogChange(TSessionBase* ASession, IDataClass* ADataClass, TRecords* ARecords)
    : TDataRecord(ASession, ADataClass, ARecords) {}

TLogChange::~TLogChange() {
  // Another holder of a reference may keep the detail list beyond this entry; clearing its back
  // pointer keeps BeforeOpen and CreateRecords from using a destroyed one.
  if (fDetailChanges) fDetailChanges->ForgetOwner();
}

RefPtr<TRecord> TLogChange::CreateRecord() {
  return New<TLogChange>(fSession, static_cast<IDataClass*>(fDataClass), fRecords);
}

std::string TLogChange::Text(const char* AName) const {
  const std::int32_t index = IndexOfField(AName);
  return index < 0 ? std::string() : V2Str(GetValueByIndex(index), "");
}

TUser* TLogChange::ChangedBy() {
  TSession* session = ClientSession();
  TUsers* users = session != nullptr ? session->GetUsers() : nullptr;
  if (users == nullptr) return nullptr;
  return dynamic_cast<TUser*>(users->GetByName(Text("USR")));
}

TDateTime TLogChange::ChangeTime() const {
  const std::int32_t index = IndexOfField("DAT");
  if (index < 0 || VarIsNullOrEmptyOrClear(GetValueByIndex(index))) return TDateTime(0);
  return V2DateTime(GetValueByIndex(index));
}

TLogAttributes* TLogChange::ChangedAttributes() {
  if (!fAttributes) {
    // Parsed into a local first: if FromString throws, the field stays null and the next call
    // tries again. Empty RATTRS give an empty list, not null.
    RefPtr<TLogAttributes> attributes = New<TLogAttributes>();
    const std::string text = Text("RATTRS");
    if (!text.empty()) attributes->FromString(text, true);
    fAttributes = std::move(attributes);
  }
  return fAttributes.get();
}

TLogChanges* TLogChange::DetailChanges() {
  if (!fDetailChanges) {
    RefPtr<TLogChanges> details = New<TLogChanges>(fSession, this);
    // Opened before it is kept, so a read that throws is tried again by the next call.
    details->Open();
    fDetailChanges = std::move(details);
  }
  return fDetailChanges.get();
}

// ---------------------------------------------------------------------------
// TLogChanges

namespace {

// Runs while the base class is being initialized, so a record without a log class stops the
// constructor before the list is built.
IDataClass* LogClassOf(TDataRecord* ARecord) {
  Assert(ARecord != nullptr && ARecord->DataClass() != nullptr,
         "A change log needs a record of a data class");
  RefPtr<IDataClass> logClass = ARecord->DataClass()->GetLogClass();
  if (!logClass)
    throw EClientError("TLogChanges", "Create", -1, TErrorSeverity::esError,
                       "The data class %s has no change-log class",
                       {ARecord->DataClass()->GetName()});
  return logClass.get();  // the session's class list keeps it
}

}  // namespace

TLogChanges::TLogChanges(TSessionBase* ASession, TDataRecord* ARecord)
    : TDataRecords(ASession, LogClassOf(ARecord), false), fRecord(ARecord) {
  Options()->MaxRecordCount = kMaxEntries;
}

TLogChanges::TLogChanges(TSessionBase* ASession, TLogChange* ALogChange)
    : TDataRecords(ASession, static_cast<IDataClass*>(ALogChange->DataClass()), false),
      fLogChange(ALogChange) {
  Options()->MaxRecordCount = kMaxEntries;
}

TLogChanges::TLogChanges(TSessionBase* ASession, IDataClass* ADataClass, bool ASearchArchive)
    : TDataRecords(ASession, ADataClass, ASearchArchive) {}

RefPtr<TRecords> TLogChanges::CreateRecords() {
  if (fRecord != nullptr) return New<TLogChanges>(fSession, fRecord);
  if (fLogChange != nullptr) return New<TLogChanges>(fSession, fLogChange);
  return New<TLogChanges>(fSession, static_cast<IDataClass*>(DataClass()), SearchArchive());
}

RefPtr<TRecord> TLogChanges::CreateRecord() {
  return New<TLogChange>(fSession, static_cast<IDataClass*>(DataClass()), this);
}

void TLogChanges::BeforeOpen(ICondition* ACondition, ISorting* ASorting) {
  TDataRecords::BeforeOpen(ACondition, ASorting);
  const char* field = fRecord != nullptr ? "RID" : fLogChange != nullptr ? "MID" : nullptr;
  if (field != nullptr) {
    const std::string id = fRecord != nullptr ? fRecord->GetID() : fLogChange->GetID();
    // And() joins the filter to a condition that is already there; an empty one needs no
    // connector. For an entry with ID 7 and a present condition X, the result is X and MID = 7.
    if (ACondition->Count() > 0) ACondition->And();
    ACondition->Where(field, coEqual, Variant(id));
  }
  ASorting->Add("DAT", "desc");
}

}  // namespace orv
