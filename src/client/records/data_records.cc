// TRecords: membership, opening, finding, ordering, copying and loading from
// result tables. The streams are in data_streams.cc.
#include <algorithm>

#include "client/records/data.h"
#include "client/v8/js_object.h"
#include "common/cache.h"
#include "common/log.h"
#include "common/generic_list.h"
#include "common/text_utils.h"
#include "common/topological_sort.h"
#include "common/variant_utils.h"
#include "rtl/format.h"
#include "rtl/string_list.h"

namespace orv {

// Raises the list's event counter, and optionally marks it as copying, for
// its lifetime.
class TRecords::TEventsLock {
 public:
  // The copying flag is remembered even when the lock is inactive, but put back only by an active
  // one. Nested locks thus work: an inner lock ending within a copying one restores true, not
  // false.
  TEventsLock(TRecords& records, bool active, bool copying = false)
      : records_(records), active_(active), wasCopying_(records.fAssignCopyingData) {
    // An inactive lock changes nothing, copying flag included, which lets callers declare it
    // unconditionally and pass their own flag.
    if (!active_) return;
    records_.LockEvents_();
    if (copying) records_.fAssignCopyingData = true;
  }
  ~TEventsLock() {
    if (!active_) return;
    // Put back before the events are released, so that anything UnlockEvents sets off already sees
    // the earlier state.
    records_.fAssignCopyingData = wasCopying_;
    records_.UnlockEvents();
  }
  TEventsLock(const TEventsLock&) = delete;
  TEventsLock& operator=(const TEventsLock&) = delete;

 private:
  TRecords& records_;
  bool active_;
  bool wasCopying_;
};

namespace {

// The text of a value for Find's text comparisons; false for values without
// one (arrays, objects).
bool FindText(const Variant& v, std::string& text) {
  try {
    text = VarToStr(v);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool SameFindText(const Variant& a, const Variant& b, bool caseInsensitive) {
  std::string left, right;
  // A value without a text matches nothing, not even another value without one.
  if (!FindText(a, left) || !FindText(b, right)) return false;
  return caseInsensitive ? AnsiSameText(left, right) : left == right;
}

// Texts compare as texts; values of one type, or of types that are neither
// texts nor OLE texts, compare as values; anything else (an integer against
// a text) as texts.
bool SameFindValue(const Variant& a, const Variant& b, bool caseInsensitive) {
  const TVarType t1 = a.VarType(), t2 = b.VarType(), t = t1 & t2;
  // The bitwise and of two equal type codes is that code, so two texts of one kind are compared
  // here, where the case option counts. The comparison by value below ignores that option.
  if (t == varOleStr || t == varString || t == varUString)
    return SameFindText(a, b, caseInsensitive);
  if (t1 == t2 || ((t1 & 0x010A) == 0 && (t2 & 0x010A) == 0)) return a == b;
  return SameFindText(a, b, caseInsensitive);
}

}  // namespace

TRecords::TRecords(TSessionBase* ASession, TClassFields* AFields)
    : Tv8Object(ASession ? ASession->_js_context : nullptr, nullptr),
      fSession(ASession),
      fFields(AFields) {}

// Subscribers are told first, while the records are still in the list. The dispatcher is gone
// before the records are detached, so nothing below can notify anyone.
TRecords::~TRecords() {
  if (fEventDispatcher) {
    try {
      fEventDispatcher->DoDestroy(this);
    } catch (const std::exception& e) {
      // A destructor cannot pass the subscriber's error on: it goes to the
      // log (and nowhere, should the log fail as well).
      try {
        Log().LogError("A subscriber failed on the destruction of a list", e.what());
      } catch (...) {
      }
    }
    fEventDispatcher.reset();
  }
  // Records that outlive the list must not point at it.
  for (TRecordList* list : {&fList, &fDeletedList}) {
    // The list may hold records that belong to another one (see Attach in Append); their pointer
    // must stay.
    for (const RefPtr<TRecord>& record : *list)
      if (record->fRecords == this) record->fRecords = nullptr;
    list->clear();
  }
}

// Called by the first Subscribe. A list nobody has subscribed to has no dispatcher, hence the null
// tests around each notification.
std::unique_ptr<TRecordEventDispatcher> TRecords::EventDispatcherClass() {
  return std::make_unique<TRecordEventDispatcher>(this);
}

// ---------------------------------------------------------------------------
// Access

TRecord* TRecords::At(const TRecordList& list, std::int32_t index) {
  // The sign is tested before the cast, which would turn a negative index into a huge one.
  if (index < 0 || static_cast<std::size_t>(index) >= list.size())
    throw EListError::IndexOutOfBounds(index);
  return list[static_cast<std::size_t>(index)].get();
}

// Looks for the same object, not for an equal ID, and gives -1 when it is not in the list.
std::int32_t TRecords::IndexOf(const TRecord* ARecord) const {
  for (std::size_t i = 0; i < fList.size(); ++i)
    if (fList[i].get() == ARecord) return static_cast<std::int32_t>(i);
  return -1;
}

// Gives the first match in list order. An empty list returns before the names are checked, so an
// unknown field raises only when there are records to search.
TRecord* TRecords::InternalFind(std::string_view AFieldNames, const Variant& AValues,
                                bool ACaseInsensitive) const {
  if (fList.empty()) return nullptr;
  if (AFieldNames.empty()) throw Exception("Fields value cannot be empty in Locate");
  const Variant values = AValues.Deref();
  // An array of values makes the names a comma-separated list, and a record must match in every
  // pair: "A,B" with the values 1 and 2 needs A = 1 and B = 2. With a single value the whole text
  // is one field name.
  if (values.IsArray()) {
    TStringList names;
    names.SetCommaText(AFieldNames);
    std::vector<std::int32_t> fields;
    std::vector<Variant> wanted;
    // The array need not start at 0: with a low bound of 1, the first name takes element 1.
    const std::int32_t low = values.ArrayLowBound(), count = values.ArrayCount();
    for (std::size_t i = 0; i < names.Count(); ++i) {
      const std::int32_t field = fFields->IndexOfName(names[i]);
      if (field < 0) throw Exception(Format("Field %s Does not exits.", {names[i]}));
      fields.push_back(field);
      // A name without a value of its own looks for an unassigned value.
      wanted.push_back(static_cast<std::int32_t>(i) < count
                           ? values.GetElement(low + static_cast<std::int32_t>(i))
                           : Variant());
    }
    for (const RefPtr<TRecord>& record : fList) {
      bool match = true;
      // A record with fewer fields than the list's definition counts as no match, and its values
      // are not read beyond their end.
      for (std::size_t i = 0; i < fields.size() && match; ++i)
        match = fields[i] < record->FieldCount() &&
                SameFindValue(record->fValues[fields[i]], wanted[i], ACaseInsensitive);
      if (match) return record.get();
    }
    return nullptr;
  }
  const std::int32_t field = fFields->IndexOfName(AFieldNames);
  if (field < 0) throw Exception(Format("Field %s Does not exist.", {std::string(AFieldNames)}));
  for (const RefPtr<TRecord>& record : fList)
    if (field < record->FieldCount() &&
        SameFindValue(record->fValues[field], values, ACaseInsensitive))
      return record.get();
  return nullptr;
}

// ---------------------------------------------------------------------------
// Changes

TRecord* TRecords::Add() {
  BeforeAdd();
  if (fEventDispatcher) fEventDispatcher->DoBeforeInsert(this);
  // A list that was given a record counts as opened; otherwise Close would return early and leave
  // the record in it.
  fDataFetched = true;
  RefPtr<TRecord> record = CreateRecord();
  // Every field of a new record starts as changed, including those that get no default value.
  std::fill(record->fValueChanged.begin(), record->fValueChanged.end(), true);
  record->InitDefaultValues();
  record->fEditLock = 1;
  record->fStatus = usNew;
  record->fRecords = this;
  fList.push_back(record);
  AfterAdd(record.get());
  if (fEventDispatcher) fEventDispatcher->DoAfterInsert(this, record.get());
  return record.get();
}

// The index may equal Count, which appends. Without a copy the record itself joins with its status
// and values unchanged and points at this list from then on; it is not taken out of a list it was
// in before.
TRecord* TRecords::Insert(std::int32_t AtIndex, TRecord* ARecord, bool AMakeCopy,
                          bool ALockEvents) {
  if (AtIndex < 0 || AtIndex > Count()) throw EListError::IndexOutOfBounds(AtIndex);
  const TEventsLock lock(*this, ALockEvents);
  if (fEventDispatcher) fEventDispatcher->DoBeforeInsert(this);
  RefPtr<TRecord> record(ARecord);
  // The copy becomes a new record in edit state whatever the source's status. Unlike in Add,
  // BeforeAdd, AfterAdd and the default values play no part.
  if (AMakeCopy) {
    fDataFetched = true;
    record = CreateRecord();
    record->Assign(*ARecord);
    record->fEditLock = 1;
    record->fStatus = usNew;
  }
  fList.insert(fList.begin() + AtIndex, record);
  record->fRecords = this;
  if (fEventDispatcher) fEventDispatcher->DoAfterInsert(this, record.get());
  return record.get();
}

// A copy goes through Add, so the insert notifications come before the source's values are
// assigned. With Attach false the given record is listed here while it still points at its own
// list, which is why the removing methods test fRecords before they reset it.
TRecord* TRecords::Append(TRecord* ARecord, bool AMakeCopy, bool ALockEvents, bool Attach) {
  const TEventsLock lock(*this, ALockEvents);
  if (AMakeCopy) {
    TRecord* record = Add();
    record->Assign(*ARecord);
    return record;
  }
  if (fEventDispatcher) fEventDispatcher->DoBeforeInsert(this);
  fList.emplace_back(ARecord);
  if (Attach) ARecord->fRecords = this;
  if (fEventDispatcher) fEventDispatcher->DoAfterInsert(this, ARecord);
  return ARecord;
}

void TRecords::Append(TRecords& ARecords, bool AMakeCopy, bool ALockEvents) {
  const TEventsLock lock(*this, ALockEvents);
  // A snapshot: appending a list to itself must end.
  const TRecordList records = ARecords.fList;
  // The inner calls lock the events themselves, whatever ALockEvents says.
  for (const RefPtr<TRecord>& record : records) Append(record.get(), AMakeCopy, true, true);
}

void TRecords::LetGo(TRecordList& list, std::size_t index) {
  // Holds the record until its pointer is reset; the list's reference may have been the last one,
  // and the erase would then destroy the record too early.
  const RefPtr<TRecord> record = std::move(list[index]);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  if (record->fRecords == this) record->fRecords = nullptr;
}

// Taking a record out is silent: no notification and no entry in the deleted list. A record that
// is not here is ignored, as is an index out of range in the overload.
void TRecords::Remove(TRecord* ARecord) {
  const std::int32_t index = IndexOf(ARecord);
  if (index >= 0) LetGo(fList, static_cast<std::size_t>(index));
}

void TRecords::Remove(std::int32_t AIndex) {
  if (AIndex >= 0 && AIndex < Count()) LetGo(fList, static_cast<std::size_t>(AIndex));
}

// Only adds to the deleted list; a record that is also among the members stays there until the
// caller removes it.
void TRecords::AppendDeleted(TRecord* ARecord) {
  fDeletedList.emplace_back(ARecord);
  ARecord->fRecords = this;
}

// The record's own Delete does the work. For that call the record has to point at this list, even
// when it belongs to another one, and the reference taken here keeps it alive should the list drop
// it.
void TRecords::Delete(std::int32_t AIndex) {
  if (AIndex < 0 || AIndex >= Count()) return;
  const RefPtr<TRecord> record = fList[static_cast<std::size_t>(AIndex)];
  TRecords* const previous = record->fRecords;
  record->fRecords = this;
  record->Delete();
  // A borrowed record goes back to pointing at the list it belongs to.
  if (previous != this) {
    record->fRecords = previous;
    return;
  }
  // The record points at this list while it is in one of its lists.
  const bool kept = IndexOf(record.get()) >= 0 ||
                    std::any_of(fDeletedList.begin(), fDeletedList.end(),
                                [&](const RefPtr<TRecord>& r) { return r == record; });
  record->fRecords = kept ? this : nullptr;
}

// Runs from the end and allows for a deletion that takes other records along: if five records
// shrink to two after the first step, the next index is min(3, 1) = 1. Once the list is empty the
// index is -1, which Delete ignores.
void TRecords::DeleteAll() {
  for (std::int32_t i = Count() - 1; i >= 0; --i) Delete(std::min(i, Count() - 1));
}

void TRecords::Clear() {
  if (fList.empty()) return;
  TRecordList records;
  // Emptied by a swap, so that whatever runs while the records are released finds an empty list.
  // The deleted list is not touched.
  records.swap(fList);
  for (const RefPtr<TRecord>& record : records)
    if (record->fRecords == this) record->fRecords = nullptr;
  // The records are released before subscribers hear of the clearing, and an already empty list
  // notifies nobody.
  records.clear();
  if (fEventDispatcher) fEventDispatcher->DoClear(this, false);
}

void TRecords::RestoreDeleted(std::vector<RefPtr<TRecord>> ARecords) {
  // The old entries are detached first; a record that is in both the old and the new list gets its
  // pointer back in the loop below.
  ClearDeleted();
  fDeletedList = std::move(ARecords);
  for (const RefPtr<TRecord>& record : fDeletedList) record->fRecords = this;
}

// The snapshot holds references, so its records survive being removed from the list until
// PutBackMembers returns them.
std::vector<RefPtr<TRecord>> TRecords::Members() {
  std::vector<RefPtr<TRecord>> members;
  for (TRecord* record : ToArray<TRecord>()) members.emplace_back(record);
  return members;
}

// Restores membership and order from such a snapshot. Remove and the locked Insert leave the
// records' values and status alone, and the caller's references keep removed records alive in
// between.
void TRecords::PutBackMembers(const std::vector<RefPtr<TRecord>>& AMembers) {
  for (std::int32_t i = Count() - 1; i >= 0; --i) Remove(i);
  for (std::size_t i = 0; i < AMembers.size(); ++i)
    Insert(static_cast<std::int32_t>(i), AMembers[i].get(), false, true);
}

// Like Clear for the deleted list, but without a notification.
void TRecords::ClearDeleted() {
  TRecordList records;
  records.swap(fDeletedList);
  for (const RefPtr<TRecord>& record : records)
    if (record->fRecords == this) record->fRecords = nullptr;
}

// ---------------------------------------------------------------------------
// Opening

void TRecords::Open() {
  // Comes before the flag is set, so a subscriber that raises leaves an unopened list unopened.
  if (fEventDispatcher) fEventDispatcher->DoOpen(this);
  fDataFetched = true;
}

void TRecords::Close() {
  if (!fDataFetched) return;
  // Reset before Clear, so that subscribers told of the clearing already see a closed list. They
  // hear of the clearing, if there were records, and then of the closing.
  fDataFetched = false;
  Clear();
  if (fEventDispatcher) fEventDispatcher->DoClose(this, false);
}

// The cache goes first, before Open can run. Subscribers see a clearing and an opening but no
// closing, as Close is not used.
void TRecords::Refresh(bool AClearCache) {
  if (AClearCache) ClearCache(false);
  fDataFetched = false;
  Clear();
  Open();
}

void TRecords::ClearCache(bool AForce) {
  const std::string dir = CacheDir();
  if (!dir.empty()) Cache().DeleteData(dir, AForce);
}

// ---------------------------------------------------------------------------
// Ordering

namespace {

// BeforeSort, the work, and AfterSort also when the work raises.
template <class Work>
void WithSortEvents(TRecords& records, TRecordEventDispatcher* dispatcher, bool fire,
                    Work&& work) {
  if (fire && dispatcher) dispatcher->DoBeforeSort(&records);
  try {
    work();
  } catch (...) {
    // The dispatcher is asked for again instead of using the parameter, since the work or a
    // subscriber may have changed it meanwhile.
    if (fire && records.EventDispatcher()) records.EventDispatcher()->DoAfterSort(&records);
    throw;
  }
  if (fire && records.EventDispatcher()) records.EventDispatcher()->DoAfterSort(&records);
}

}  // namespace

void TRecords::Sort(const TComparer& AComparer, bool AFireSortEvent) {
  WithSortEvents(*this, fEventDispatcher.get(), AFireSortEvent, [&] {
    // Tested inside the work, so the sort events fire for short lists too. The sorting itself
    // swaps references in place by index; no record is copied.
    if (fList.size() < 2) return;
    QuickSort(
        0, Count() - 1, [this](int i) { return fList[static_cast<std::size_t>(i)].get(); },
        [this](int i, int j) {
          std::swap(fList[static_cast<std::size_t>(i)], fList[static_cast<std::size_t>(j)]);
        },
        [&](TRecord* left, TRecord* right) { return AComparer(left, right); });
  });
}

void TRecords::Reverse() {
  WithSortEvents(*this, fEventDispatcher.get(), true, [&] {
    TRecordList reversed(fList.rbegin(), fList.rend());
    ReplaceOrder(reversed);
  });
}

namespace {

// The list's records in the sorter's order, as references.
template <class List>
List InOrder(const std::vector<TRecord*>& ordered) {
  List result;
  result.reserve(ordered.size());
  // New references are taken while the list still holds its own, so no record is lost when the
  // order is replaced.
  for (TRecord* record : ordered) result.emplace_back(record);
  return result;
}

}  // namespace

void TRecords::TopologicalSort(const TGetDependencies& AGetElementDependencies) {
  // Nodes are the same only when they are the same object; equal IDs or values do not merge them.
  TTopologicalSort<TRecord*> sorter([](TRecord* const& a, TRecord* const& b) { return a == b; });
  WithSortEvents(*this, fEventDispatcher.get(), true, [&] {
    sorter.ReserveNodes(Count());
    // All records become nodes, in list order, before the first dependency is added. Null
    // dependencies are skipped.
    for (const RefPtr<TRecord>& record : fList) sorter.AddNode(record.get());
    for (const RefPtr<TRecord>& record : fList)
      for (TRecord* needed : AGetElementDependencies(record.get()))
        if (needed) sorter.AddDependency(record.get(), needed);
    std::vector<TRecord*> ordered;
    sorter.Sort(ordered);
    TRecordList list = InOrder<TRecordList>(ordered);
    ReplaceOrder(list);
  });
}

void TRecords::NamedTopologicalSort(const TGetName& AGetElementName,
                                    const TGetDependencyNames& AGetElementDependencyNames) {
  // Unlike TopologicalSort, a list of at most one record returns without any sort event.
  if (fList.size() <= 1) return;
  TNamedTopologicalSort<TRecord*> sorter;
  WithSortEvents(*this, fEventDispatcher.get(), true, [&] {
    sorter.ReserveNodes(Count());
    // Names run parallel to fList, so names[i] belongs to record i. Each is asked for once and
    // used again when the dependencies are added.
    std::vector<std::string> names;
    names.reserve(fList.size());
    for (const RefPtr<TRecord>& record : fList) {
      names.push_back(AGetElementName(record.get()));
      sorter.AddNode(names.back(), record.get());
    }
    for (std::size_t i = 0; i < fList.size(); ++i)
      for (const std::string& needed : AGetElementDependencyNames(fList[i].get()))
        if (!needed.empty()) sorter.AddDependency(names[i], needed);
    std::vector<TRecord*> ordered;
    sorter.Sort(ordered);
    // Records that share a name with an earlier one are not nodes of their
    // own; they stay in the list, after the sorted ones, in their order.
    if (ordered.size() < fList.size()) {
      // With the names A, B and A the sorter gives back two records; the third is added here, so
      // that ReplaceOrder gets all three.
      for (const RefPtr<TRecord>& record : fList)
        if (std::find(ordered.begin(), ordered.end(), record.get()) == ordered.end())
          ordered.push_back(record.get());
    }
    TRecordList list = InOrder<TRecordList>(ordered);
    ReplaceOrder(list);
  });
}

// ---------------------------------------------------------------------------
// Copying and loading

void TRecords::Assign(TRecords& Source) {
  fSession = Source.fSession;
  Clear();
  fDataFetched = Source.fDataFetched;
  {
    // Holds events back and marks the list as copying while both the members and the deleted
    // records are rebuilt as new objects.
    const TEventsLock lock(*this, true, /*copying=*/true);
    for (TRecordList* from : {&Source.fList, &Source.fDeletedList}) {
      TRecordList& to = from == &Source.fList ? fList : fDeletedList;
      for (const RefPtr<TRecord>& source : *from) {
        RefPtr<TRecord> record = CreateRecord();
        // Set before the values are assigned, so that the record can reach its list, and the
        // copying flag there, during Assign.
        record->fRecords = this;
        record->Assign(*source);
        to.push_back(record);
      }
    }
  }
  // Stands outside the block above because the opening has to be announced after the events are
  // unlocked.
  if (fDataFetched && fEventDispatcher) fEventDispatcher->DoOpen(this);
}

// Merges by ID instead of replacing: with 1 and 2 here and 2 and 3 in the source, 2 is edited, 3
// is added and 1 stays as it is.
void TRecords::Copy(TRecords& Source) {
  const TEventsLock lock(*this, true, /*copying=*/true);
  // A snapshot, so that changes to the source's list during the copying do not disturb the loop.
  const TRecordList sources = Source.fList;
  for (const RefPtr<TRecord>& source : sources) {
    TRecord* record = GetByID(source->GetID());
    if (record)
      record->Edit();
    else
      record = Add();
    record->Copy(*source);
  }
}

namespace {

// Whether the fields are the table's columns one for one, in their order and
// under their names, as the fields of the rows of free SQL are made: field i
// then reads column i, since such a table's column names may repeat exactly
// ("select o.ID, c.ID"), and a match by name would read the first of them
// for each. Where the names do not repeat, either match finds the same
// column.
bool FieldsAreTheColumns(const TClassFields& fields, const TStringList& columns) {
  // A negative count is raised to 0 before the cast, which would otherwise make it huge.
  if (static_cast<std::size_t>(std::max(fields.Count(), 0)) != columns.Count()) return false;
  for (std::int32_t i = 0; i < fields.Count(); ++i)
    if (fields.Get(i)->GetName() != columns.Get(static_cast<std::size_t>(i))) return false;
  return true;
}

}  // namespace

// Rows are appended to what the list already holds; a caller that wants only the new ones clears
// it first. A null table adds nothing but still marks the list as fetched.
void TRecords::Load(IData* AData) {
  if (AData == nullptr) {
    fDataFetched = true;
    return;
  }
  const TStringList& columns = AData->GetFields();
  const std::int32_t fieldCount = fFields ? fFields->Count() : 0;
  // (field index, column) of every field the table has.
  std::vector<std::pair<std::int32_t, std::int32_t>> map;
  map.reserve(static_cast<std::size_t>(fieldCount));
  // The fields the table has no column for, when there are any.
  std::vector<bool> unread;
  const bool byPosition = fFields && FieldsAreTheColumns(*fFields, columns);
  // The columns are matched once for all rows. Fields ID, Name and Note on a table with Name and
  // ID give the pairs (0, 1) and (1, 0) and mark field 2 as unread.
  for (std::int32_t f = 0; f < fieldCount; ++f) {
    const std::ptrdiff_t column =
        byPosition ? f : TRecord::ColumnOfField(columns, fFields->Get(f)->GetName());
    if (column >= 0) {
      map.emplace_back(f, static_cast<std::int32_t>(column));
      continue;
    }
    // Stays empty as long as every field has a column; an empty vector stands for nothing unread.
    if (unread.empty()) unread.assign(static_cast<std::size_t>(fieldCount), false);
    unread[static_cast<std::size_t>(f)] = true;
  }
  // Looked up apart from the fields, so the column is used even when no field bears its name.
  const auto acl = columns.IndexOf("ACL");
  const std::string source = AData->GetSource();
  const std::int32_t rows = AData->GetRecordsCount();
  const std::span<Variant> values = AData->GetValues();
  // The values lie in one flat array, row after row: with 4 columns, row 2 starts at element 8.
  const auto width = static_cast<std::size_t>(AData->GetFieldsCount());
  fList.reserve(fList.size() + static_cast<std::size_t>(std::max(rows, 0)));
  for (std::int32_t r = 0; r < rows; ++r) {
    // OnLoadingRecord can turn a row down. Here and in OnLoadedRecord, r is the row in the table,
    // which after a refused row no longer matches the place in the list.
    bool accept = true;
    OnLoadingRecord(source, r, accept);
    if (!accept) continue;
    RefPtr<TRecord> record = CreateRecord();
    const Variant* row = values.data() + static_cast<std::size_t>(r) * width;
    // Writes the values directly, without the change tracking and notifications of
    // SetValueByIndex. Fields the record does not have are skipped.
    for (const auto& [field, column] : map)
      if (field < record->FieldCount()) record->fValues[field] = row[column];
    record->fUnread = unread;
    // Fits the flags to this record's own number of values; fields beyond the list's definition
    // count as read.
    if (!unread.empty()) record->fUnread.resize(record->fValues.size(), false);
    if (acl >= 0) record->fAcl = TVarUtils::VariantToAnsiString(row[acl]);
    record->fStatus = usUnmodified;
    record->fRecords = this;
    fList.push_back(record);
    // Runs once the values are in and the record belongs to the list, and before OnLoadedRecord is
    // handed the record.
    record->CalcFieldsSafe();
    OnLoadedRecord(source, r, record.get());
  }
  // Set after the last row, so an exception on the way leaves the flag as it was.
  fDataFetched = true;
}

// ---------------------------------------------------------------------------
// Notifications and script twins

void TRecords::Subscribe(IInterface* ASync, bool AHighPriority) {
  // The dispatcher is made for the first subscriber and stays when the last one leaves.
  if (!fEventDispatcher) fEventDispatcher = EventDispatcherClass();
  fEventDispatcher->Subscribe(ASync, AHighPriority);
}

void TRecords::Unsubscribe(IInterface* ASync) {
  if (fEventDispatcher) fEventDispatcher->Unsubscribe(ASync);
}

void TRecords::JSMakeStrong(bool ARecursive) {
  // The list is made strong before its records, and JSMakeWeak goes the opposite way, records
  // first. Deleted records are left out of both.
  Tv8ObjectHelper::MakeStrong(*this);
  if (ARecursive)
    for (const RefPtr<TRecord>& record : fList) record->JSMakeStrong();
}

void TRecords::JSMakeWeak(bool ARecursive) {
  if (ARecursive)
    for (const RefPtr<TRecord>& record : fList) record->JSMakeWeak();
  Tv8ObjectHelper::MakeWeak(*this);
}

// Accepts a list held as an interface or as an object, also by reference. Anything else gives
// null, and so does an object of another class.
TRecords* TRecords::FromVariant(const Variant& v) {
  const Variant value = v.Deref();
  if (IInterface* intf = value.Interface()) return dynamic_cast<TRecords*>(intf);
  if (TObject* object = value.Object()) return dynamic_cast<TRecords*>(object);
  return nullptr;
}

}  // namespace orv
