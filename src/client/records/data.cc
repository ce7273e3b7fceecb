// TRecord: values, life cycle, copying and loading from result tables. The
// streams are in data_streams.cc.
#include "client/records/data.h"

#include <new>

#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "common/cache.h"
#include "common/log.h"
#include "common/data/data.h"
#include "common/exceptions.h"
#include "common/hashing.h"
#include "common/safe_path.h"
#include "common/variant_utils.h"
#include "rtl/date_time.h"
#include "rtl/number_text.h"

namespace orv {

// One allocation holds the values, the old values and the change flags: 3 fields need room for 6
// Variants and 3 bools. A record without fields allocates nothing, and both loops are then empty.
TRecordValueBlock::TRecordValueBlock(std::size_t count)
    : count_(count),
      memory_(count == 0 ? nullptr : new std::byte[count * (2 * sizeof(Variant) + sizeof(bool))]) {
  // The memory is raw bytes, so each Variant has to be constructed in place before anything may
  // assign to it.
  for (std::size_t i = 0; i < 2 * count_; ++i) new (Slots() + i) Variant();
  for (bool& flag : Changed()) new (&flag) bool(false);
}

// Freeing a byte array runs no Variant destructors, so they are called by hand here; the bool
// flags need none.
TRecordValueBlock::~TRecordValueBlock() {
  for (std::size_t i = 0; i < 2 * count_; ++i) Slots()[i].~Variant();
}

namespace {

std::size_t FieldCountOf(TClassFields* fields) {
  return fields ? static_cast<std::size_t>(fields->Count()) : 0;
}

}  // namespace

// The number of values is fixed here from the layout's field count and does not follow a layout
// that grows later. fValues, fOldValues and fValueChanged are views into fValueBlock, which
// therefore has to be constructed before them.
TRecord::TRecord(TSessionBase* ASession, TClassFields* AFields, TRecords* ARecords)
    : Tv8Object(ASession ? ASession->_js_context : nullptr, nullptr),
      fValueBlock(FieldCountOf(AFields)),
      fValues(fValueBlock.Values()),
      fOldValues(fValueBlock.OldValues()),
      fValueChanged(fValueBlock.Changed()),
      fSession(ASession),
      fRecords(ARecords),
      fFields(AFields) {
  // Both settings are copied from the list as it is now.
  if (ARecords) {
    fReadOnly = ARecords->ReadOnly();
    fAutoEdit = ARecords->AutoEdit();
  }
}

TRecord::~TRecord() {
  // The derived parts of the record are already gone at this point, so a virtual call a subscriber
  // makes on it ends in TRecord's own version.
  if (fEventDispatcher) {
    try {
      fEventDispatcher->DoDestroy(this);
    } catch (const std::exception& e) {
      // A destructor cannot pass the subscriber's error on: it goes to the
      // log (and nowhere, should the log fail as well).
      try {
        Log().LogError("A subscriber failed on the destruction of a record", e.what());
      } catch (...) {
      }
    }
    fEventDispatcher.reset();
  }
}

// ---------------------------------------------------------------------------
// Hooks with a base behaviour

void TRecord::BeforeDataChange(std::int32_t AFieldIdx, const std::string& AFieldName) {
  Notify([&](TRecordEventDispatcher& d) { d.DoBeforeChange(this, AFieldIdx, AFieldName); });
}

// An index of -1 with an empty name means that the whole record changed, as AfterWholeRecordChange
// reports it.
void TRecord::AfterDataChange(std::int32_t AFieldIdx, const std::string& AFieldName) {
  Notify([&](TRecordEventDispatcher& d) { d.DoAfterChange(this, AFieldIdx, AFieldName); });
}

// Subscribe calls this for the first subscriber, so a derived record can supply its own kind of
// dispatcher.
std::unique_ptr<TRecordEventDispatcher> TRecord::EventDispatcherClass() {
  return std::make_unique<TRecordEventDispatcher>(this);
}

// The base record refuses nothing: all three checks pass whatever right is asked for.
bool TRecord::CheckRightSilent(std::string_view) { return true; }
bool TRecord::CheckRight(std::string_view) { return true; }
bool TRecord::CheckAnyRight(std::string_view) { return true; }

// ---------------------------------------------------------------------------
// Identity

TRecord* TRecord::FromVariant(const Variant& v) {
  const Variant value = v.Deref();
  // A Variant that holds an interface is judged by it alone; an interface that is not a TRecord
  // gives null. The result carries no reference, so the Variant or another owner has to keep the
  // record alive.
  if (IInterface* intf = value.Interface()) return dynamic_cast<TRecord*>(intf);
  if (TObject* object = value.Object()) return dynamic_cast<TRecord*>(object);
  return nullptr;
}

std::int32_t TRecord::GetRecordIndex() const { return fRecords ? fRecords->IndexOf(this) : -1; }

RefPtr<TRecord> TRecord::Detach() {
  // The reference is taken first, since the list may hold the last one and Remove would then
  // destroy the record in the middle of this call.
  RefPtr<TRecord> self(this);
  if (fRecords) fRecords->Remove(this);
  fRecords = nullptr;
  return self;
}

// ---------------------------------------------------------------------------
// Values

void TRecord::RaiseNoField(std::string_view AName) const {
  throw EClientError(ClassName(), "GetValueByName", -1, TErrorSeverity::esError,
                     "Field %s Does not exist in records.", {std::string(AName)});
}

std::int32_t TRecord::CheckedIndex(std::int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= FieldCount()) RaiseNoField(std::to_string(AIndex));
  return AIndex;
}

std::int32_t TRecord::CheckedIndex(std::string_view AName) const {
  const std::int32_t index = IndexOfField(AName);
  if (index < 0) RaiseNoField(AName);
  return index;
}

// Returns -1 for an unknown name or a record without a layout. With 5 values and a layout that has
// since grown to 6 fields, the name at index 5 also gives -1.
std::int32_t TRecord::IndexOfField(std::string_view AName) const {
  if (!fFields) return -1;
  const std::int32_t index = fFields->IndexOfName(AName);
  // A layout that grew after the record was made has fields the record
  // holds no values for.
  return index < FieldCount() ? index : -1;
}

std::string TRecord::NameOfField(std::int32_t AIndex) const {
  return fFields->Get(CheckedIndex(AIndex))->GetName();
}

// The reference points into the value block, so it shows later changes and must not outlive the
// record.
const Variant& TRecord::GetValueByIndex(std::int32_t AIndex) const {
  return fValues[CheckedIndex(AIndex)];
}

const Variant& TRecord::GetValueByName(std::string_view AName) const {
  return fValues[CheckedIndex(AName)];
}

// 1. A read-only record takes no value; 2. an equal value changes nothing;
// 3. BeforeDataChange; 4. auto-edit starts an edit; 5. the first tracked
// change in an edit keeps the old value; 6. store; 7. a tracked change makes
// an unmodified record modified; 8. calculation; 9. AfterDataChange.
bool TRecord::SetValueByIndex(std::int32_t AIndex, const Variant& AValue, bool ATrackChanges,
                              bool ACalcFields, bool AFireBefore, bool AFireAfter) {
  // The index is checked before the read-only test, so a wrong index raises even on a read-only
  // record.
  CheckedIndex(AIndex);
  if (fReadOnly) return false;
  if (TVarUtils::IsSame(fValues[AIndex], AValue)) return false;
  return StoreValue(AIndex, AValue, ATrackChanges, ACalcFields, AFireBefore, AFireAfter);
}

// Differs from SetValueByIndex for a field whose column was not in the loaded table. Such a field
// holds an empty Variant, and giving it an empty value on purpose still has to count as a change.
// An equal value is therefore skipped only when the field was read or is already marked as
// changed.
bool TRecord::GiveValueByIndex(std::int32_t AIndex, const Variant& AValue) {
  CheckedIndex(AIndex);
  if (fReadOnly) return false;
  if (TVarUtils::IsSame(fValues[AIndex], AValue) && (WasRead(AIndex) || fValueChanged[AIndex]))
    return false;
  return StoreValue(AIndex, AValue, true, true, true, true);
}

bool TRecord::StoreValue(std::int32_t AIndex, const Variant& AValue, bool ATrackChanges,
                         bool ACalcFields, bool AFireBefore, bool AFireAfter) {
  // The name serves the two hooks alone, so the lookup is skipped when neither is to fire.
  const std::string name = AFireBefore || AFireAfter ? NameOfField(AIndex) : std::string();
  if (AFireBefore) BeforeDataChange(AIndex, name);
  // The edit must start before the next test, or the first change of an auto-edit record would go
  // untracked.
  if (fAutoEdit && !IsEditing()) Edit();
  // A value set from 1 to 2 and then to 3 keeps 1 as its old value, which Cancel restores. Outside
  // an edit nothing is tracked, so such a change cannot be cancelled.
  if (ATrackChanges && IsEditing() && !fValueChanged[AIndex]) {
    fOldValues[AIndex] = fValues[AIndex];
    fValueChanged[AIndex] = true;
  }
  fValues[AIndex] = AValue;
  // A new record stays usNew, so that it is not taken for a stored one.
  if (ATrackChanges && fStatus == usUnmodified && IsEditing()) SetStatus(usModified);
  // Calculated fields are brought up to date first, so AfterDataChange and its subscribers already
  // see them.
  if (ACalcFields) CalcFieldsSafe();
  if (AFireAfter) AfterDataChange(AIndex, name);
  return true;
}

bool TRecord::SetValueByName(std::string_view AName, const Variant& AValue) {
  return SetValueByIndex(CheckedIndex(AName), AValue);
}

Variant TRecord::GetID() const { return GetValueByName(KeyField()); }

void TRecord::SetID(const Variant& AValue) { SetValueByName(KeyField(), AValue); }

// Writes past the read-only test, the comparison, the change tracking and the calculation. The
// optional notice goes straight to the dispatchers, so an overridden AfterDataChange does not run.
void TRecord::InternalSetValueByIndex(std::int32_t AFieldIdx, const Variant& AValue,
                                      bool AFireAfterChange) {
  fValues[CheckedIndex(AFieldIdx)] = AValue;
  if (AFireAfterChange) {
    const std::string name = NameOfField(AFieldIdx);
    Notify([&](TRecordEventDispatcher& d) { d.DoAfterChange(this, AFieldIdx, name); });
  }
}

bool TRecord::GetValueIsChangedByIndex(std::int32_t AIndex) const {
  return fValueChanged[CheckedIndex(AIndex)];
}

// Sets the flag alone: no old value is kept and the status does not change. Cancel puts back
// whatever fOldValues holds for a flagged field.
void TRecord::SetValueIsChangedByIndex(std::int32_t AIndex, bool AValue) {
  fValueChanged[CheckedIndex(AIndex)] = AValue;
}

bool TRecord::GetValueIsChangedByName(std::string_view AName) const {
  return fValueChanged[CheckedIndex(AName)];
}

// Meaningful while the field is marked as changed; a save or cancel resets the old value to Null.
const Variant& TRecord::GetOldValueByIndex(std::int32_t AIndex) const {
  return fOldValues[CheckedIndex(AIndex)];
}

const Variant& TRecord::GetOldValueByName(std::string_view AName) const {
  return fOldValues[CheckedIndex(AName)];
}

bool TRecord::IsValueEmpty(std::int32_t AIndex) const {
  return VarIsNullOrEmptyOrClear(fValues[CheckedIndex(AIndex)]);
}

bool TRecord::IsValueEmpty(std::string_view AName) const {
  return VarIsNullOrEmptyOrClear(fValues[CheckedIndex(AName)]);
}

// Hashes the stored form, so that a value set in memory and the same value read back from the
// server agree. Without a layout the type is unknown, and the value is hashed as it stands.
std::vector<std::uint8_t> TRecord::GetValueHash(std::int32_t AIndex) const {
  const Variant& value = fValues[CheckedIndex(AIndex)];
  if (!fFields) return GetHashBytes(value);
  return GetHashBytes(StoredForm(value, fFields->Get(AIndex)->GetDataType()));
}

Variant TRecord::StoredForm(const Variant& AValue, TDataClassField::DataType AFieldType) {
  Variant value = AValue.Deref();
  // Returned before any conversion, so that an unset Boolean is not hashed as a true or false one.
  if (value.IsEmpty() || value.IsNull()) return value;
  // A script's assignment keeps a Boolean as "T" or "F", a read from the
  // server as a Boolean; both stand for the same stored value.
  if (AFieldType == TDataClassField::dtBoolean) return Variant(FieldValueIsTrue(value));
  // An amount travels as a double: read back, it is the amount whose
  // shortest decimal text the double has, as an assignment takes a number.
  if (AFieldType == TDataClassField::dtCurrency && value.VarType() != varCurrency) {
    // A double 0.1 becomes the text "0.1" and then exactly that amount. If the text does not fit
    // an amount, the general conversion below takes over.
    Currency amount;
    if ((value.VarType() == varDouble || value.VarType() == varSingle) &&
        TryDecimalTextToCurrency(FloatToShortestStr(value.ToDouble()), amount))
      return Variant(amount);
  }
  try {
    EnsureValueType(value, AFieldType, false);
    // The server keeps a date-time to the millisecond, and the day count it
    // gives back for that millisecond may differ from the writer's in the
    // last bit.
    if (value.VarType() == varDate)
      value = Variant(UnixMsToDateTime(DateTimeToUnixMs(value.ToDateTime())));
  } catch (const Exception&) {
    // A value its field's type cannot hold is hashed as it is: no stored
    // value of the field gives its hash, so the record does not check.
    return AValue.Deref();
  }
  return value;
}

Variant TRecord::GetJSValueByName(std::string_view AName) {
  return Tv8ObjectHelper::Get<Variant>(*this, AName);
}

void TRecord::SetJSValueByName(std::string_view AName, const Variant& AValue) {
  Tv8ObjectHelper::Set<Variant>(*this, AName, AValue);
}

void TRecord::JSMakeStrong() { Tv8ObjectHelper::MakeStrong(*this); }

void TRecord::JSMakeWeak() { Tv8ObjectHelper::MakeWeak(*this); }

void TRecord::EnsureValueType(Variant& AValue, TDataClassField::DataType AFieldType,
                              bool APrefferString) {
  TData::EnsureValueType(AValue, AFieldType, APrefferString);
}

// ---------------------------------------------------------------------------
// Status

void TRecord::SetModified(bool AValue) {
  // Clearing the mark turns any status into usUnmodified, also usNew. Setting it leaves a new
  // record new.
  if (!AValue)
    SetStatus(usUnmodified);
  else if (fStatus != usNew)
    SetStatus(usModified);
}

// Subscribers hear of real changes only, once the new status is in place. Load, Assign, Cancel and
// Delete write fStatus directly and so skip this event.
void TRecord::SetStatus(TRecordStatus AStatus) {
  if (AStatus == fStatus) return;
  const TRecordStatus previous = fStatus;
  fStatus = AStatus;
  Notify([&](TRecordEventDispatcher& d) { d.DoUpdateStatusChanged(this, previous, AStatus); });
}

// ---------------------------------------------------------------------------
// Life cycle

void TRecord::Edit() {
  BeforeEdit();
  Notify([&](TRecordEventDispatcher& d) { d.DoBeforeEdit(this); });
  // Edits are counted, so nested ones need a Save or Cancel each. An error from BeforeEdit or its
  // subscribers leaves the count as it was.
  ++fEditLock;
  AfterEdit();
  Notify([&](TRecordEventDispatcher& d) { d.DoAfterEdit(this); });
}

void TRecord::Save() {
  // SaveBegin fills this with the status from before it forces a change, so AfterSave can tell a
  // record that was new from one that was modified.
  TRecordStatus previous = fStatus;
  if (SaveBegin(previous)) SaveEnd(previous);
}

bool TRecord::SaveBegin(TRecordStatus& APrevious) {
  // A read-only record ends the save quietly, without an error or an event.
  if (fReadOnly) return false;
  // Runs before the status is touched, so a missing value leaves the record as it was.
  CheckMustFields();
  APrevious = fStatus;
  // An unchanged record is saved as modified.
  const bool forced = !IsChanged();
  if (forced) SetModified(true);
  bool allow = true;
  BeforeSave(allow);
  // A refused save takes back only the mark set above; a record with real changes keeps its
  // status.
  if (!allow && forced) SetModified(false);
  return allow;
}

void TRecord::SaveEnd(TRecordStatus APrevious) {
  // This event follows the BeforeSave hook. In TDataClassDependency, for example, the server
  // request has already been made when subscribers hear of the save.
  Notify([&](TRecordEventDispatcher& d) { d.DoOnBeforeSave(this); });
  // One level is released, so a record edited twice is still in edit after one save.
  if (fEditLock > 0) --fEditLock;
  for (std::size_t i = 0; i < fValues.size(); ++i) {
    fOldValues[i] = Variant::Null();
    fValueChanged[i] = false;
  }
  // The status is reset before AfterSave, which therefore gets the earlier one as its argument.
  SetModified(false);
  AfterSave(APrevious);
  Notify([&](TRecordEventDispatcher& d) { d.DoOnAfterSave(this); });
}

void TRecord::Cancel() {
  // With nothing to undo, one edit level is released and no cancel event is sent.
  if (fStatus != usNew && fStatus != usModified) {
    if (fEditLock > 0) --fEditLock;
    return;
  }
  // Leaving the list further down may drop the last other reference, and the record is still used
  // after that.
  const RefPtr<TRecord> hold(this);
  BeforeCancel();
  Notify([&](TRecordEventDispatcher& d) { d.DoBeforeCancel(this); });
  if (fEditLock > 0) --fEditLock;
  // Only tracked fields are put back; a value stored without tracking stays as it is.
  for (std::size_t i = 0; i < fValues.size(); ++i) {
    if (!fValueChanged[i]) continue;
    fValues[i] = std::move(fOldValues[i]);
    fOldValues[i] = Variant::Null();
    fValueChanged[i] = false;
  }
  const bool wasNew = fStatus == usNew;
  fStatus = wasNew ? usNewDeleted : usUnmodified;
  AfterCancel();
  Notify([&](TRecordEventDispatcher& d) { d.DoAfterCancel(this); });
  if (wasNew && fRecords) {
    // The list is remembered before the removal, because its subscribers are told afterwards
    // through this pointer and not through fRecords.
    TRecords* list = fRecords;
    Notify([&](TRecordEventDispatcher& d) { d.DoBeforeDelete(this); });
    list->Remove(this);
    if (fEventDispatcher) fEventDispatcher->DoAfterDelete(this);
    if (list->fEventDispatcher) list->fEventDispatcher->DoAfterDelete(this);
  }
}

// The hook can refuse the deletion through allow, or ask through keep that the list remember the
// record. A second call on a deleted record does nothing.
void TRecord::Delete() {
  if (IsDeleted()) return;
  const RefPtr<TRecord> hold(this);
  bool allow = true;
  bool keep = false;
  BeforeDelete(allow, keep);
  if (!allow) return;
  Notify([&](TRecordEventDispatcher& d) { d.DoBeforeDelete(this); });
  // Read now because the status is overwritten below. A record that was still new is not
  // remembered among the deleted ones, even when keep is set.
  const bool wasNew = fStatus == usNew;
  TRecords* list = fRecords;
  if (list) list->Remove(this);
  fStatus = usDeleted;
  // The hook is handed the list, since the record is no longer in it.
  AfterDelete(list);
  // The list's AfterDelete is not sent: the record has left it.
  if (fEventDispatcher) fEventDispatcher->DoAfterDelete(this);
  if (keep && list && !wasNew) list->AppendDeleted(this);
}

// Gathers every missing field into one message, one line for each, so the user sees them all at
// once.
void TRecord::CheckMustFields() {
  std::string missing;
  for (std::int32_t i = 0; i < FieldCount(); ++i) {
    const TClassField* field = fFields->Get(i);
    // Only required fields at level 0 count; calculated ones are exempt, as the user does not fill
    // them in.
    if (field->GetLevel() != 0 || field->IsCalculated() || !field->GetIsMust()) continue;
    // A field the record never read nor was given keeps its stored value:
    // the save does not send it, and the record holds nothing to test.
    if (!WasRead(i) && !fValueChanged[static_cast<std::size_t>(i)]) continue;
    if (VarIsNullOrEmptyOrClear(fValues[i]))
      missing += Format("Field %s is missing a value\r\n", {field->GetName()});
  }
  if (!missing.empty())
    throw EClientError(ClassName(), "CheckMustFields", -1, TErrorSeverity::esError, missing);
}

// Empties the values without events. The status, the edit lock and the notes on unread fields stay
// as they were.
void TRecord::Clear() {
  for (std::size_t i = 0; i < fValues.size(); ++i) {
    fValues[i] = Variant::Null();
    fOldValues[i] = Variant::Null();
    fValueChanged[i] = false;
  }
}

void TRecord::CalcFieldsSafe() {
  // A value stored during the calculation comes back here through StoreValue; without this test it
  // would start the calculation again without end.
  if (fCalculatingFields != 0) return;
  ++fCalculatingFields;
  // Lowers the counter also when the calculation raises. Otherwise the test above would block
  // every later calculation of this record.
  struct Leave {
    std::int32_t& counter;
    ~Leave() { --counter; }
  } leave{fCalculatingFields};
  CalcFields();
  Notify([&](TRecordEventDispatcher& d) { d.DoCalcFields(this); });
}

// ---------------------------------------------------------------------------
// Copying

void TRecord::AfterWholeRecordChange() {
  // While the list copies its data, the notice for each single record is held back.
  if (fRecords == nullptr || !fRecords->AssignCopyingData()) AfterDataChange(-1, std::string());
}

// Copies everything RestoreState puts back, so later changes to the record do not reach it. The
// notes on unread fields and the ACL text are not part of it.
TRecordState TRecord::TakeState() const {
  TRecordState state;
  state.values.assign(fValues.begin(), fValues.end());
  state.oldValues.assign(fOldValues.begin(), fOldValues.end());
  state.changed.assign(fValueChanged.begin(), fValueChanged.end());
  state.status = fStatus;
  state.editLock = fEditLock;
  return state;
}

void TRecord::RestoreState(const TRecordState& AState) {
  // A state taken from a record with another number of fields is applied as far as both reach.
  const std::size_t count = std::min(fValues.size(), AState.values.size());
  for (std::size_t i = 0; i < count; ++i) {
    fValues[i] = AState.values[i];
    fOldValues[i] = AState.oldValues[i];
    fValueChanged[i] = AState.changed[i];
  }
  // The lock is set before the status, so subscribers to the status event find the record's edit
  // state already restored. No data-change event is sent.
  fEditLock = AState.editLock;
  SetStatus(AState.status);
}

// Copies by position, so both layouts must have their fields in the same order; Copy matches them
// by name instead. The edit lock and the ACL text are not taken over.
void TRecord::Assign(TRecord& ASource) {
  fSession = ASource.fSession;
  fStatus = ASource.fStatus;
  fUnread = ASource.fUnread;
  // An empty fUnread means that every field was read, so it has to stay empty. Otherwise it is
  // fitted to this record: from 3 source flags to 5 fields, the last two become false and count as
  // read.
  fUnread.resize(ASource.fUnread.empty() ? 0 : fValues.size(), false);
  const std::size_t count = std::min(fValues.size(), ASource.fValues.size());
  for (std::size_t i = 0; i < count; ++i) {
    fValues[i] = ASource.fValues[i];
    fValueChanged[i] = ASource.fValueChanged[i];
    fOldValues[i] = ASource.fOldValues[i];
  }
  AfterWholeRecordChange();
}

void TRecord::Copy(TRecord& ASource) {
  for (std::int32_t i = 0; i < FieldCount(); ++i) {
    const std::int32_t from = ASource.IndexOfField(fFields->Get(i)->GetName());
    // A field the source lacks keeps its value and its change flag.
    if (from < 0) continue;
    const Variant& value = ASource.fValues[from];
    const bool differs = !TVarUtils::IsSame(fValues[i], value);
    // The flag is set from this comparison alone, so a field that equals the source ends up
    // unmarked, even if it was marked before.
    fValueChanged[i] = differs;
    if (!differs) continue;
    // Keeps the value from just before the copy, also when the field had been changed earlier,
    // whereas StoreValue keeps the first one.
    fOldValues[i] = fValues[i];
    fValues[i] = value;
    if (fStatus == usUnmodified && IsEditing()) SetStatus(usModified);
  }
  // The whole copy gives one notice, not one for each field. BeforeDataChange, the read-only test
  // and the calculation have no part in it.
  AfterWholeRecordChange();
}

// ---------------------------------------------------------------------------
// Loading from a result table

std::ptrdiff_t TRecord::ColumnOfField(const TStringList& AColumns, std::string_view AName) {
  // A column with exactly this name wins; IndexOf decides only when there is none.
  for (std::size_t i = 0; i < AColumns.Count(); ++i)
    if (AColumns.Get(i) == AName) return static_cast<std::ptrdiff_t>(i);
  return AColumns.IndexOf(AName);
}

void TRecord::Load(IData* AData, std::int32_t AIndex) {
  // Both checks come before the first write, so a bad call leaves the record unchanged.
  if (AData == nullptr) throw Exception("TRecord.Load called with invalid IData");
  if (AIndex < 0 || AIndex >= AData->GetRecordsCount())
    throw Exception("TRecord.Load called with invalid IData record index");
  const TStringList& columns = AData->GetFields();
  fUnread.clear();
  for (std::int32_t i = 0; i < FieldCount(); ++i) {
    const auto column = ColumnOfField(columns, fFields->Get(i)->GetName());
    fValues[i] = column >= 0 ? AData->GetValue(AIndex, static_cast<std::int32_t>(column)) : Variant();
    if (column >= 0) continue;
    // The notes are made at the first missing column. With 3 fields and a table without the
    // second, they read false, true, false; with all columns present they stay empty.
    if (fUnread.empty()) fUnread.assign(fValues.size(), false);
    fUnread[static_cast<std::size_t>(i)] = true;
  }
  // The ACL column is read by its own name, whether or not the layout has such a field; a table
  // without it clears the text.
  const auto acl = columns.IndexOf("ACL");
  fAcl = acl >= 0 ? TVarUtils::VariantToAnsiString(
                        AData->GetValue(AIndex, static_cast<std::int32_t>(acl)))
                  : std::string();
  // Set directly, so loading sends no status event.
  fStatus = usUnmodified;
  CalcFieldsSafe();
}

// ---------------------------------------------------------------------------
// Cache

std::string TRecord::CacheDir() {
  // An empty result means that there is no cache folder: the record is outside a list, or its list
  // has none.
  if (fRecords == nullptr) return {};
  std::string base = fRecords->CacheDir();
  if (base.empty()) return {};
  // With or without a slash at its end, the list's folder gives the same path, and the result ends
  // in one, so file names can be appended directly.
  if (base.back() != '/') base += '/';
  return base + SafePathSegment(V2Str(GetID())) + "/";
}

void TRecord::ClearCache(bool AForce) {
  const std::string dir = CacheDir();
  // Without a folder nothing is deleted; an empty path must not reach the cache.
  if (!dir.empty()) Cache().DeleteData(dir, AForce);
}

// ---------------------------------------------------------------------------
// Notifications

void TRecord::Subscribe(IInterface* ASync, bool AHighPriority) {
  // The dispatcher is made for the first subscriber, so a record nobody listens to has none.
  if (!fEventDispatcher) fEventDispatcher = EventDispatcherClass();
  fEventDispatcher->Subscribe(ASync, AHighPriority);
}

void TRecord::Unsubscribe(IInterface* ASync) {
  if (fEventDispatcher) fEventDispatcher->Unsubscribe(ASync);
}

void TRecord::LockEvents_() {
  // Event locking belongs to the list and thus covers its other records too. Outside a list these
  // calls do nothing, and GetLockEvents returns false.
  if (fRecords) fRecords->LockEvents_();
}

void TRecord::UnlockEvents() {
  if (fRecords) fRecords->UnlockEvents();
}

void TRecord::SetLockEvents(bool AValue) {
  if (fRecords) fRecords->SetLockEvents(AValue);
}

bool TRecord::GetLockEvents() { return fRecords != nullptr && fRecords->GetLockEvents(); }

}  // namespace orv
