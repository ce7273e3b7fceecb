#pragma once
// TRecord and TRecords: the base of every record and record list of the
// client object model.
//
// A record is one row of values laid out by a field layout (TClassFields):
// current value, old value and changed flag per field, a status, the row's
// access-list text, an edit counter and read-only and auto-edit flags. Its
// life cycle (Edit, Save, Cancel, Delete) calls virtual hooks that the
// descendants override (the server work of data records happens there) and
// announces each step through the record's dispatcher, then its list's.
//
// A list holds a counted reference on each of its records; a record's
// pointer to its list is plain and is cleared whenever the list lets it go.
// Records deleted with "keep" wait in the list's deleted list (and keep
// pointing at the list) until the deletion is applied.
//
// Dispatchers are made by the first Subscribe; without subscribers a
// notification costs one null test. Neither records nor lists lock: one
// thread at a time uses them.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/records/data_event_dispatcher.h"
#include "client/records/events.h"
#include "common/data/class_fields.h"
#include "common/data/types.h"
#include "common/interfaces.h"
#include "common/v8_object.h"
#include "rtl/exception.h"
#include "rtl/stream.h"
#include "rtl/variant.h"

namespace orv {

class TRecords;

// The value arrays of a record in one allocation: the values and the old
// values (unassigned at first) and the changed flags (false at first).
class TRecordValueBlock {
 public:
  explicit TRecordValueBlock(std::size_t count);
  ~TRecordValueBlock();
  TRecordValueBlock(const TRecordValueBlock&) = delete;
  TRecordValueBlock& operator=(const TRecordValueBlock&) = delete;

  std::span<Variant> Values() const { return {Slots(), count_}; }
  std::span<Variant> OldValues() const { return {Slots() + count_, count_}; }
  std::span<bool> Changed() const {
    return {reinterpret_cast<bool*>(Slots() + 2 * count_), count_};
  }

 private:
  Variant* Slots() const { return reinterpret_cast<Variant*>(memory_.get()); }

  std::size_t count_;
  std::unique_ptr<std::byte[]> memory_;
};

enum TRecordStatus : std::uint8_t { usUnmodified, usModified, usNew, usDeleted, usNewDeleted };

// What a record holds on the client, taken to be put back as it was: the
// values, old values and changed flags, the status and the edit counter.
struct TRecordState {
  std::vector<Variant> values;
  std::vector<Variant> oldValues;
  std::vector<bool> changed;
  TRecordStatus status = usNew;
  std::int32_t editLock = 0;
};

class TRecord : public Tv8Object, public IvuxRecord, public IEventDispatcherOwner {
 public:
  // Takes a counted reference on the layout and sizes the values to it: all
  // unassigned, no flags, status usNew. Read-only and auto-edit come from
  // the list (off and on without one).
  TRecord(TSessionBase* ASession, TClassFields* AFields, TRecords* ARecords);
  ~TRecord() override;

  // --- What descendants provide
  // A new record of the same kind for the same list.
  virtual RefPtr<TRecord> CreateRecord() = 0;
  // A short class text ("DATA", "REMARK").
  virtual std::string ObjectType() const = 0;
  // The name of the key field ("ID").
  virtual std::string KeyField() const = 0;

  // --- Hooks; in the base they do nothing unless said otherwise
  virtual void CalcFields() {}
  virtual void BeforeEdit() {}
  virtual void AfterEdit() {}
  virtual void BeforeSave(bool& allow) { (void)allow; }
  virtual void AfterSave(TRecordStatus APrevStatus) { (void)APrevStatus; }
  virtual void BeforeDelete(bool& allow, bool& keepInDeletedList) {
    (void)allow;
    (void)keepInDeletedList;
  }
  virtual void AfterDelete(TRecords* AFormerList) { (void)AFormerList; }
  virtual void BeforeCancel() {}
  virtual void AfterCancel() {}
  // Send the BeforeChange and AfterChange notifications.
  virtual void BeforeDataChange(std::int32_t AFieldIdx, const std::string& AFieldName);
  virtual void AfterDataChange(std::int32_t AFieldIdx, const std::string& AFieldName);
  virtual void InitDefaultValues() {}
  // A new dispatcher for the record.
  virtual std::unique_ptr<TRecordEventDispatcher> EventDispatcherClass();
  // The base answers true.
  virtual bool CheckRightSilent(std::string_view ARight);
  virtual bool CheckRight(std::string_view ARight);
  virtual bool CheckAnyRight(std::string_view ARights);

  // --- Identity
  TRecords* Records() const { return fRecords; }
  TSessionBase* Session() const { return fSession; }
  TClassFields* Fields() const { return fFields.get(); }
  // The record a script value holds (an interface variant), else null.
  static TRecord* FromVariant(const Variant& v);
  // The position in the list, -1 without one.
  std::int32_t GetRecordIndex() const;
  // Takes the record out of its list; the list's reference passes to the
  // result. Afterwards the record has no list.
  RefPtr<TRecord> Detach();

  // --- Values. A name that is not a field of the layout, and an index
  // outside it, raise EClientError "Field %s Does not exist in records."
  // (method "GetValueByName"), unless said otherwise.
  std::int32_t FieldCount() const { return static_cast<std::int32_t>(fValues.size()); }
  // Letter case ignored; -1 when absent (never raises).
  std::int32_t IndexOfField(std::string_view AName) const;
  std::string NameOfField(std::int32_t AIndex) const;
  const Variant& GetValueByIndex(std::int32_t AIndex) const;
  // False for a field the last load from a result table had no column for
  // (a select of some of the class's fields): the record holds no value of
  // it, which is not the same as a stored value that is empty.
  bool WasRead(std::int32_t AIndex) const {
    return fUnread.empty() || !fUnread[static_cast<std::size_t>(AIndex)];
  }
  const Variant& GetValueByName(std::string_view AName) const;
  // Stores the value; false when nothing changed (read-only record, equal
  // value). See the .cc for the steps.
  bool SetValueByIndex(std::int32_t AIndex, const Variant& AValue, bool ATrackChanges = true,
                       bool ACalcFields = true, bool AFireBefore = true, bool AFireAfter = true);
  bool SetValueByName(std::string_view AName, const Variant& AValue);
  // A value the script gives the field: as SetValueByIndex, except that a
  // field the record never read takes any value as a change, no value
  // included. It holds nothing of its stored value to compare with.
  bool GiveValueByIndex(std::int32_t AIndex, const Variant& AValue);
  Variant GetID() const;
  void SetID(const Variant& AValue);
  // Stores a value the server or the system supplies: no read-only test,
  // tracking, status change or calculation. With AFireAfterChange the
  // AfterChange notification goes out (not the AfterDataChange hook).
  void InternalSetValueByIndex(std::int32_t AFieldIdx, const Variant& AValue,
                               bool AFireAfterChange);
  bool GetValueIsChangedByIndex(std::int32_t AIndex) const;
  void SetValueIsChangedByIndex(std::int32_t AIndex, bool AValue);
  bool GetValueIsChangedByName(std::string_view AName) const;
  const Variant& GetOldValueByIndex(std::int32_t AIndex) const;
  const Variant& GetOldValueByName(std::string_view AName) const;
  // Null, unassigned, an empty date, a cleared variant or an empty text.
  bool IsValueEmpty(std::int32_t AIndex) const;
  bool IsValueEmpty(std::string_view AName) const;
  bool IsValueNull(std::int32_t AIndex) const { return IsValueEmpty(AIndex); }
  bool IsValueNull(std::string_view AName) const { return IsValueEmpty(AName); }
  // SHA-256 of the bytes of the value in its stored form (StoredForm).
  std::vector<std::uint8_t> GetValueHash(std::int32_t AIndex) const;
  // The value in the one form of its field's type (a Boolean, a Currency,
  // a 64-bit whole number ...), whichever form the record holds it in (an
  // assignment's "T" for true, an amount read back as a double): the record
  // hash its writer makes and the one a reader of the stored record makes
  // take the same bytes.
  static Variant StoredForm(const Variant& AValue, TDataClassField::DataType AFieldType);
  // The access-list text of the row (UTF-8 bytes).
  const std::string& Acl() const { return fAcl; }
  void SetAcl(std::string AAcl) { fAcl = std::move(AAcl); }
  // A member of the script twin (needs a script context).
  Variant GetJSValueByName(std::string_view AName);
  void SetJSValueByName(std::string_view AName, const Variant& AValue);
  void JSMakeStrong();
  void JSMakeWeak();
  // Coerces a value to the variant type of a field data type.
  static void EnsureValueType(Variant& AValue, TDataClassField::DataType AFieldType,
                              bool APrefferString);

  // --- Status and flags
  TRecordStatus Status() const { return fStatus; }
  bool IsNew() const { return fStatus == usNew; }
  virtual bool IsChanged() const { return fStatus != usUnmodified; }
  virtual bool IsModified() const { return fStatus == usModified; }
  bool IsDeleted() const { return fStatus == usDeleted || fStatus == usNewDeleted; }
  bool IsNewDeleted() const { return fStatus == usNewDeleted; }
  bool IsEditing() const { return fEditLock > 0; }
  std::int32_t EditLock() const { return fEditLock; }
  bool CalculatingFields() const { return fCalculatingFields > 0; }
  bool ReadOnly() const { return fReadOnly; }
  void SetReadOnly(bool AValue) { fReadOnly = AValue; }
  bool AutoEdit() const { return fAutoEdit; }
  void SetAutoEdit(bool AValue) { fAutoEdit = AValue; }
  // True: usModified unless the record is new; false: usUnmodified.
  void SetModified(bool AValue);
  // Sends UpdateStatusChanged when the status really changes.
  void SetStatus(TRecordStatus AStatus);

  // --- Life cycle
  virtual void Edit();
  virtual void Save();
  virtual void Cancel();
  virtual void Delete();
  // EClientError (method "CheckMustFields") naming every must-have field of
  // level 0 that is not calculated and has no value.
  void CheckMustFields();
  // Every value and old value Null, every flag false; status and edit
  // counter stay.
  virtual void Clear();
  // CalcFields and the CalcFields notification, not re-entered while running.
  void CalcFieldsSafe();

  // --- The client state as a whole. Restoring sends only the status
  // notification: no hook or change notification runs.
  TRecordState TakeState() const;
  void RestoreState(const TRecordState& AState);

  // --- Copying
  // Session, status, values, flags and old values.
  virtual void Assign(TRecord& ASource);
  // The values of the fields both layouts have (by name), with tracking.
  virtual void Copy(TRecord& ASource);

  // --- Loading and streams
  // One row of a result table; status usUnmodified.
  virtual void Load(IData* AData, std::int32_t AIndex);
  // The column of a result table that holds the field of that name: one of
  // the name in its own letter case first, as a result may hold columns
  // whose names differ in case only ("first", "First"); else the first
  // whose name differs in case at most; -1 for none.
  static std::ptrdiff_t ColumnOfField(const TStringList& AColumns, std::string_view AName);
  virtual void LoadFromStream(TStream& AStream, TDataSerializationFormat AFormat);
  virtual void SaveToStream(TStream& AStream, TDataSerializationFormat AFormat, bool AMeta,
                            TClassFieldAttributes AFilter);

  // --- Cache
  // The list's cache folder and a folder named after the key; empty without
  // a list or when the list has no cache folder.
  virtual std::string CacheDir();
  virtual void ClearCache(bool AForce);

  // --- Notifications
  void Subscribe(IInterface* ASync, bool AHighPriority);
  void Unsubscribe(IInterface* ASync);
  TRecordEventDispatcher* EventDispatcher() const { return fEventDispatcher.get(); }
  // Forwarded to the list; nothing without one.
  void LockEvents_();
  void UnlockEvents();
  void SetLockEvents(bool AValue);
  // IEventDispatcherOwner: the list's lock state; false without a list.
  bool GetLockEvents() override;

 protected:
  // Sends through the record's own dispatcher, then through its list's.
  template <class Send>
  void Notify(Send&& send);

  // The index when it lies in the layout, else the "does not exist" error.
  std::int32_t CheckedIndex(std::int32_t AIndex) const;
  std::int32_t CheckedIndex(std::string_view AName) const;
  [[noreturn]] void RaiseNoField(std::string_view AName) const;
  // The AfterDataChange hook for "all fields", unless the list is copying.
  void AfterWholeRecordChange();
  // The field holds its stored value now, read after the load.
  // Stores a value that differs: the steps of SetValueByIndex after its
  // tests.
  bool StoreValue(std::int32_t AIndex, const Variant& AValue, bool ATrackChanges,
                  bool ACalcFields, bool AFireBefore, bool AFireAfter);
  void MarkRead(std::int32_t AIndex) {
    if (!fUnread.empty()) fUnread[static_cast<std::size_t>(AIndex)] = false;
  }
  // Save in two halves, so that a descendant can do its server work between
  // them: SaveBegin runs up to BeforeSave and answers whether the save goes
  // on (APrevious: the status before it); SaveEnd completes it.
  bool SaveBegin(TRecordStatus& APrevious);
  void SaveEnd(TRecordStatus APrevious);

  TRecordValueBlock fValueBlock;
  const std::span<Variant> fValues;
  const std::span<Variant> fOldValues;
  const std::span<bool> fValueChanged;
  TRecordStatus fStatus = usNew;
  // The fields the last load had no column for; empty when it had all.
  std::vector<bool> fUnread;
  std::string fAcl;
  TSessionBase* fSession;
  TRecords* fRecords;
  RefPtr<TClassFields> fFields;
  std::int32_t fEditLock = 0;
  std::int32_t fCalculatingFields = 0;
  bool fReadOnly = false;
  bool fAutoEdit = true;
  std::unique_ptr<TRecordEventDispatcher> fEventDispatcher;

 private:
  friend class TRecords;
  friend class TRecordValuesReader;
};

class TRecords : public Tv8Object, public IvuxRecords, public IEventDispatcherOwner {
 public:
  using TComparer = std::function<int(TRecord* left, TRecord* right)>;
  using TGetDependencies = std::function<std::vector<TRecord*>(TRecord* record)>;
  using TGetName = std::function<std::string(TRecord* record)>;
  using TGetDependencyNames = std::function<std::vector<std::string>(TRecord* record)>;

  // Takes a counted reference on the layout. Auto-edit on, read-only off,
  // not opened.
  TRecords(TSessionBase* ASession, TClassFields* AFields);
  ~TRecords() override;

  // --- What descendants provide
  virtual RefPtr<TRecords> CreateRecords() = 0;
  virtual RefPtr<TRecord> CreateRecord() = 0;
  virtual std::string ObjectType() const = 0;
  virtual std::string KeyField() const = 0;

  // --- Hooks; in the base they do nothing
  virtual void BeforeAdd() {}
  virtual void AfterAdd(TRecord* ARecord) { (void)ARecord; }
  virtual void OnLoadingRecord(const std::string& ASource, std::int32_t AIndex, bool& AAccept) {
    (void)ASource, (void)AIndex, (void)AAccept;
  }
  virtual void OnLoadedRecord(const std::string& ASource, std::int32_t AIndex, TRecord* ARecord) {
    (void)ASource, (void)AIndex, (void)ARecord;
  }
  virtual void OnSavingRecord(std::int32_t AIndex, TRecord* ARecord, bool& AAccept) {
    (void)AIndex, (void)ARecord, (void)AAccept;
  }
  virtual std::unique_ptr<TRecordEventDispatcher> EventDispatcherClass();

  // --- Access
  TSessionBase* Session() const { return fSession; }
  TClassFields* Fields() const { return fFields.get(); }
  std::int32_t Count() const { return static_cast<std::int32_t>(fList.size()); }
  std::int32_t DeletedCount() const { return static_cast<std::int32_t>(fDeletedList.size()); }
  bool HasData() const { return !fList.empty(); }
  // EListError "List index out of bounds (n)" outside the list.
  template <class T = TRecord>
  T* Get(std::int32_t index) const {
    return dynamic_cast<T*>(At(fList, index));
  }
  template <class T = TRecord>
  T* GetDeleted(std::int32_t index) const {
    return dynamic_cast<T*>(At(fDeletedList, index));
  }
  template <class T = TRecord>
  T* First() const {
    return fList.empty() ? nullptr : dynamic_cast<T*>(fList.front().get());
  }
  template <class T = TRecord>
  T* Last() const {
    return fList.empty() ? nullptr : dynamic_cast<T*>(fList.back().get());
  }
  std::int32_t IndexOf(const TRecord* ARecord) const;
  template <class T>
  std::int32_t IndexOf(const std::function<bool(T* record)>& APredicate) const {
    for (std::size_t i = 0; i < fList.size(); ++i)
      if (APredicate(dynamic_cast<T*>(fList[i].get()))) return static_cast<std::int32_t>(i);
    return -1;
  }
  template <class T = TRecord>
  std::vector<T*> ToArray() const {
    std::vector<T*> result;
    result.reserve(fList.size());
    for (const RefPtr<TRecord>& r : fList) result.push_back(dynamic_cast<T*>(r.get()));
    return result;
  }
  // The first record whose named fields equal the values (see the .cc).
  template <class T = TRecord>
  T* Find(std::string_view AFieldNames, const Variant& AValues, bool ACaseInsensitive) const {
    return dynamic_cast<T*>(InternalFind(AFieldNames, AValues, ACaseInsensitive));
  }
  // Find on the key field, letter case counting.
  template <class T = TRecord>
  T* GetByID(const Variant& AID) const {
    return Find<T>(KeyField(), AID, false);
  }
  TRecord* InternalFind(std::string_view AFieldNames, const Variant& AValues,
                        bool ACaseInsensitive) const;

  // --- Changes
  virtual TRecord* Add();
  TRecord* Insert(std::int32_t AtIndex, TRecord* ARecord, bool AMakeCopy, bool ALockEvents);
  virtual TRecord* Append(TRecord* ARecord, bool AMakeCopy, bool ALockEvents, bool Attach);
  void Append(TRecords& ARecords, bool AMakeCopy, bool ALockEvents);
  // Takes a record out without deleting it; an unknown record or a position
  // outside the list does nothing.
  void Remove(TRecord* ARecord);
  void Remove(std::int32_t AIndex);
  // The record's Delete; a position outside the list does nothing.
  virtual void Delete(std::int32_t AIndex);
  virtual void DeleteAll();
  // Empties the list (not the deleted list); Clear notification when it
  // held records.
  virtual void Clear();
  virtual void ClearDeleted();
  // The deleted list as it is now, and put back as it was: its records
  // point at this list again.
  std::vector<RefPtr<TRecord>> DeletedRecords() const { return fDeletedList; }
  void RestoreDeleted(std::vector<RefPtr<TRecord>> ARecords);
  // The records of the list as it is now, and put back as they were, in
  // their order: records added since leave it, records taken out come back.
  std::vector<RefPtr<TRecord>> Members();
  void PutBackMembers(const std::vector<RefPtr<TRecord>>& AMembers);

  // --- Opening
  virtual void Open();
  virtual void Refresh(bool AClearCache);
  virtual void Close();
  bool IsOpened() const { return fDataFetched; }
  void SetOpened(bool AValue) { fDataFetched = AValue; }

  // --- Flags copied into the records the list makes
  bool ReadOnly() const { return fReadOnly; }
  void SetReadOnly(bool AValue) { fReadOnly = AValue; }
  bool AutoEdit() const { return fAutoEdit; }
  void SetAutoEdit(bool AValue) { fAutoEdit = AValue; }
  bool AssignCopyingData() const { return fAssignCopyingData; }

  // --- Ordering; each sends BeforeSort and AfterSort (AfterSort also when
  // it fails)
  void Sort(const TComparer& AComparer, bool AFireSortEvent);
  void Reverse();
  // A cycle raises and keeps the order.
  void TopologicalSort(const TGetDependencies& AGetElementDependencies);
  void NamedTopologicalSort(const TGetName& AGetElementName,
                            const TGetDependencyNames& AGetElementDependencyNames);

  // --- Copying and loading
  virtual void Assign(TRecords& Source);
  // Merges by key: records of the source found here are edited, others added.
  virtual void Copy(TRecords& Source);
  // Appends the rows of a result table as unmodified records.
  virtual void Load(IData* AData);
  virtual void LoadFromStream(TStream& AStream, TDataSerializationFormat AFormat);
  virtual void SaveToStream(TStream& AStream, TDataSerializationFormat AFormat, bool AMeta,
                            TClassFieldAttributes AFilter);

  // --- Cache
  virtual std::string CacheDir() { return {}; }
  virtual void ClearCache(bool AForce);

  // --- Notifications
  void Subscribe(IInterface* ASync, bool AHighPriority);
  void Unsubscribe(IInterface* ASync);
  TRecordEventDispatcher* EventDispatcher() const { return fEventDispatcher.get(); }
  virtual void LockEvents_() { ++fLockEvents; }
  virtual void UnlockEvents() {
    if (fLockEvents > 0) --fLockEvents;
  }
  void SetLockEvents(bool AValue) { AValue ? LockEvents_() : UnlockEvents(); }
  bool GetLockEvents() override { return fLockEvents > 0; }

  // --- Script twins: with ARecursive also every record's (strong: the list
  // first; weak: the records first).
  void JSMakeStrong(bool ARecursive);
  void JSMakeWeak(bool ARecursive);
  static TRecords* FromVariant(const Variant& v);

 protected:
  using TRecordList = std::vector<RefPtr<TRecord>>;

  static TRecord* At(const TRecordList& list, std::int32_t index);
  // Adds a record to the deleted list; it keeps pointing at this list.
  void AppendDeleted(TRecord* ARecord);
  // The list's reference on the record goes; the record forgets the list.
  void LetGo(TRecordList& list, std::size_t index);
  // Swaps in a reordered list holding the same records.
  void ReplaceOrder(TRecordList& ordered) { fList.swap(ordered); }
  // Raises the event counter (and marks copying) for its lifetime.
  class TEventsLock;

  TRecordList fList;
  TRecordList fDeletedList;
  TSessionBase* fSession;
  RefPtr<TClassFields> fFields;
  std::unique_ptr<TRecordEventDispatcher> fEventDispatcher;
  std::int32_t fLockEvents = 0;
  bool fDataFetched = false;
  bool fReadOnly = false;
  bool fAutoEdit = true;
  bool fAssignCopyingData = false;

 private:
  friend class TRecord;
  friend class TRecordsStreamer;
};

template <class Send>
void TRecord::Notify(Send&& send) {
  if (fEventDispatcher) send(*fEventDispatcher);
  if (fRecords && fRecords->fEventDispatcher) send(*fRecords->fEventDispatcher);
}

}  // namespace orv
