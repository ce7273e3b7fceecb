// TDataRecords: reading a class's records from the server, its
// transaction, rights and state.
#include <algorithm>

#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/records/data_record_event_dispatcher.h"
#include "client/records/record_tree_state.h"
#include "client/records/relations.h"
#include "client/session/session.h"
#include "common/cache.h"
#include "common/data/parameters.h"
#include "common/environment.h"
#include "common/safe_path.h"
#include "common/text_utils.h"
#include "common/variant_utils.h"
#include "rtl/text.h"

namespace orv {

namespace {

// Runs while the base class is being initialized, ahead of the members, so a null or foreign class
// is caught before the constructor reads its name or casts it statically.
TDataClass* RequireListClass(IDataClass* ADataClass) {
  auto* dataClass = dynamic_cast<TDataClass*>(ADataClass);
  Assert(dataClass != nullptr,
         "DataRecords/Documents is not posasible to create without of DataClass");
  return dataClass;
}

// Gives every coLoggedUser item of the tree the user's ID as its value.
void FillLoggedUser(ICondition* condition, const std::string& userID) {
  // Walks the tree depth first, since such an item may sit inside any bracket. An existing first
  // parameter is overwritten, otherwise one is added.
  for (std::int32_t i = 0; i < condition->Count(); ++i) {
    RefPtr<IConditionItem> item = condition->Get(i);
    if (item->IsItemList()) {
      FillLoggedUser(item->GetSubCondition().get(), userID);
    } else if (item->GetOperator() == coLoggedUser) {
      RefPtr<IParameters> params = item->GetParams();
      if (params->Count() > 0)
        params->Get(0)->SetValue(userID);
      else
        item->AddParam(userID);
    }
  }
}

}  // namespace

TDataRecords::TDataRecords(TSessionBase* ASession, IDataClass* ADataClass, bool ASearchArchive)
    : TDataRecords(ASession, ADataClass, TRights()) {
  fSearchArchive = ASearchArchive;
}

TDataRecords::TDataRecords(TSessionBase* ASession, IDataClass* ADataClass,
                           const TRights& ADataDenyRights)
    : TRecords(ASession, RequireListClass(ADataClass)->GetNormalizedFields()),
      fName(ADataClass->GetName()),
      fLabel(ADataClass->GetLabel()),
      fDataClass(static_cast<TDataClass*>(ADataClass)),
      fDataDenyRights(ADataDenyRights),
      fOptions(New<TDataRecordsOptions>()) {}

TDataRecords::~TDataRecords() {
  Clear();
  ClearDeleted();
  // A transaction the list started and nobody ended would stay open on the
  // server; ending it here is the only safe choice left.
  if (fTransaction && fTransactionOwner) {
    // An exception that leaves a destructor ends the program, so a failed rollback is swallowed.
    try {
      fTransaction->Rollback();
    } catch (...) {
      // The connection may already be gone; nothing more can be done here.
    }
  }
}

// The new list has the same class, denied rights, archive setting and master relation. Condition,
// sorting and transaction are not carried over.
RefPtr<TRecords> TDataRecords::CreateRecords() {
  RefPtr<TDataRecords> list =
      New<TDataRecords>(fSession, static_cast<IDataClass*>(fDataClass.get()), fDataDenyRights);
  list->fSearchArchive = fSearchArchive;
  list->fMasterRecordRelation = fMasterRecordRelation;
  return list;
}

RefPtr<TRecord> TDataRecords::CreateRecord() {
  return New<TDataRecord>(fSession, static_cast<IDataClass*>(fDataClass.get()), this);
}

std::unique_ptr<TRecordEventDispatcher> TDataRecords::EventDispatcherClass() {
  return std::make_unique<TDataRecordEventDispatcher>(this);
}

// Null when the session is missing or is not a TSession, so callers have to check it before use.
TSession* TDataRecords::ClientSession() const { return dynamic_cast<TSession*>(fSession); }

// ---------------------------------------------------------------------------
// Query

ICondition* TDataRecords::GetCondition() {
  // Made on first use, so merely asking for the condition leaves an empty one behind. InternalOpen
  // tests the count for that reason.
  if (!fCondition) fCondition = New<TCondition>();
  return fCondition.get();
}

ISorting* TDataRecords::GetSorting() {
  if (!fSorting) fSorting = New<TSorting>();
  return fSorting.get();
}

// The items are copied into the list's own condition, so the caller's object is not kept; null
// removes the condition altogether.
void TDataRecords::SetCondition(ICondition* AValue) {
  if (!AValue) {
    fCondition.reset();
    return;
  }
  GetCondition()->Assign(AValue);
}

void TDataRecords::SetSorting(ISorting* AValue) {
  if (!AValue) {
    fSorting.reset();
    return;
  }
  GetSorting()->Assign(AValue);
}

// ---------------------------------------------------------------------------
// Opening

void TDataRecords::Open() {
  if (IsOpened()) return;
  ClearCache(false);
  if (fDataClass->IsMemoryClass()) {
    // A memory class has no rows on the server, so the list counts as open at once and no query is
    // sent.
    SetOpened(true);
    return;
  }
  // The details of a master the server does not have yet stay empty.
  if (IsMasterDependent())
    if (TDataRecord* master = MasterRecord(); master && (master->IsNew() || master->IsNewDeleted()))
      return;
  // The early return above does not mark the list as opened, so Open can be called again once the
  // master has been saved.
  InternalOpen();
  // The preset goes in after loading, so that it stands at index 0 ahead of the rows from the
  // server.
  if (fMasterRecordRelation && fMasterRecordRelation->IsLookup())
    if (TDataRecord* preset = fMasterRecordRelation->DefaultValueRecord())
      Insert(0, preset, false, false);
  TRecords::Open();
}

void TDataRecords::Close() {
  TRecords::Close();
  // Makes the next opening check the relation's rule again, as InternalOpen skips a rule already
  // calculated.
  if (fMasterRecordRelation) fMasterRecordRelation->SetRuleCalculated(false);
}

void TDataRecords::InternalOpen() {
  // The destructor unlocks the events even if reading or loading throws.
  struct EventsLock {
    TRecords& list;
    explicit EventsLock(TRecords& l) : list(l) { list.LockEvents_(); }
    ~EventsLock() { list.UnlockEvents(); }
  } lock(*this);

  // The query works on copies: what BeforeOpen and FillLoggedUser change must not end up in the
  // list's own condition and sorting, or it would pile up with each opening.
  RefPtr<TCondition> condition = New<TCondition>();
  RefPtr<TSorting> sorting = New<TSorting>();
  if (fMasterRecordRelation && !fMasterRecordRelation->RuleCalculated())
    fMasterRecordRelation->CheckRule();
  // The bracket keeps the list's condition together when more is added beside it. With "a or b" in
  // the list and "and c" added, the query means "(a or b) and c" and not "a or (b and c)".
  if (fCondition && fCondition->Count() > 0) condition->OpenBracket()->Assign(fCondition.get());
  if (fSorting) sorting->Assign(fSorting.get());
  BeforeOpen(condition.get(), sorting.get());

  TSession* session = ClientSession();
  Assert(session != nullptr, "A data record list without a session cannot open");
  // Has to follow BeforeOpen, so that logged-user items added there get their value too.
  FillLoggedUser(condition.get(), session->LoggedUserID());
  const bool checkSecurity = !DisableSecurity() && !session->IsLoggedUserAdministrator();
  TDataRecord* master = MasterRecord();
  // The details of a master are read with the storage of the master; a list without one passes
  // null.
  const RefPtr<IStorage> storage = master ? master->Storage() : RefPtr<IStorage>();
  // A list that belongs to a master relation does not search the archive, even if fSearchArchive
  // is set.
  const bool archive = fSearchArchive && !fMasterRecordRelation;
  const IDataArray tables =
      session->RecordsRead(GetTransaction(), fDataClass.get(), storage.get(), archive,
                           condition.get(), sorting.get(), fOptions->MaxRecordCount, checkSecurity);
  // The answer may consist of several tables; each is loaded into the same list, and null entries
  // are skipped.
  for (const RefPtr<IData>& table : tables)
    if (table) Load(table.get());
  // The loaded rows now match the query, so both parts count as unmodified until the next change.
  if (fSorting) fSorting->IsModified(false);
  if (fCondition) fCondition->IsModified(false);
}

// The storage of the previous row is remembered, because neighbouring rows tend to share it. For
// sources S1, S1, S2 the lookup runs for the first and third row only. A source that is not found
// gives a null storage and is looked up again for the next row.
void TDataRecords::OnLoadedRecord(const std::string& ASource, std::int32_t AIndex,
                                  TRecord* ARecord) {
  (void)AIndex;
  if (!fLastStorage || !SameText(fLastStorage->GetName(), ASource)) {
    RefPtr<IStorage> primary = fDataClass->GetPrimaryStorage();
    RefPtr<IStorages> archives = fDataClass->GetArchiveStorages();
    // An empty source means the primary storage. Without a primary storage only the archives are
    // searched, and the result may be null.
    if (!primary)
      fLastStorage = archives ? archives->GetByName(ASource) : nullptr;
    else if (ASource.empty() || SameText(ASource, primary->GetName()))
      fLastStorage = primary;
    else
      fLastStorage = archives ? archives->GetByName(ASource) : nullptr;
  }
  if (auto* record = dynamic_cast<TDataRecord*>(ARecord)) {
    record->SetStorage(fLastStorage);
    TRecordTreeState::FollowCreationInScope(*record);
  }
}

// Details lie in a directory below that of their master, named after the relation's label; other
// lists lie below the session's root, named after the class. Names are adapted to the file system
// before joining, and the result ends in a slash.
std::string TDataRecords::CacheDir() {
  if (TDataRecord* master = MasterRecord())
    return SafeJoin(master->CacheDir(),
                    SafePathSegment(AdjustForFileSystem(fMasterRecordRelation->Label()))) +
           "/";
  return SafeJoin(SessionCacheRoot(ClientSession()),
                  SafePathSegment(AdjustForFileSystem(fDataClass->GetName()))) +
         "/";
}

// ---------------------------------------------------------------------------
// Records

void TDataRecords::BeforeAdd() {
  // The master goes into editing first: if that throws, no record has been added yet.
  DoEditMaster();
  TRecords::BeforeAdd();
}

void TDataRecords::AfterAdd(TRecord* ARecord) {
  TRecords::AfterAdd(ARecord);
  auto* record = dynamic_cast<TDataRecord*>(ARecord);
  if (!record) return;
  // A new record needs no lock on the server.
  record->SetExclusivelyLocked(true);
  record->InitMasterDependentValues();
  if (!IsMasterDependent()) return;
  // The master counts as modified although its own fields did not change, so saving it is not
  // skipped.
  if (TDataRecord* master = MasterRecord()) master->SetModified(true);
  record->HoldMasterForScript();
}

// A locked master silences its detail lists as well.
bool TDataRecords::GetLockEvents() {
  if (TRecords::GetLockEvents()) return true;
  TDataRecord* master = MasterRecord();
  return master && master->GetLockEvents();
}

// ---------------------------------------------------------------------------
// Master relation

TDataRecord* TDataRecords::MasterRecord() const {
  return fMasterRecordRelation ? fMasterRecordRelation->OwnerRecord() : nullptr;
}

bool TDataRecords::IsMasterDependent() const {
  return fMasterRecordRelation && fMasterRecordRelation->IsMasterDependent();
}

void TDataRecords::DoEditMaster() {
  if (!IsMasterDependent()) return;
  TDataRecord* master = MasterRecord();
  if (master && !master->IsEditing()) master->Edit();
}

// The cast relies on CreateRecord, which makes a TDataRecord. A new document starts with status 1
// if it is checked out and 0 if not; other classes ignore ACheckedOut.
TDataRecord* TDataRecords::Add(bool ACheckedOut) {
  auto* record = static_cast<TDataRecord*>(TRecords::Add());
  if (fDataClass->IsDocumentClass()) {
    const std::int32_t status = fDataClass->fidx_Status;
    if (status >= 0)
      record->InternalSetValueByIndex(status, std::int32_t(ACheckedOut ? 1 : 0), true);
  }
  return record;
}

// Deletes go to the server first, then new and modified records are saved. The guard resets the
// saving flag even if one of them throws.
void TDataRecords::ApplyChanges() {
  SetSaving(true);
  struct Unsave {
    TDataRecords& list;
    ~Unsave() { list.SetSaving(false); }
  } unsave{*this};
  // Each record leaves the deleted list once the server deleted it: a
  // refused delete keeps it there, with the ones not reached yet.
  for (std::int32_t i = DeletedCount() - 1; i >= 0; --i) {
    // Counting down keeps the remaining indexes valid as entries leave. With three deleted records
    // the order is 2, 1, 0; if the server refuses 1, then 0 and 1 are still in the list.
    GetDeleted<TDataRecord>(i)->DeleteRecord();
    LetGo(fDeletedList, static_cast<std::size_t>(i));
  }
  ClearDeleted();
  for (std::int32_t i = 0; i < Count(); ++i) {
    TDataRecord* record = Get(i);
    if (record->IsNew() || record->IsModified()) record->Save();
  }
}

// Both lists must have the same class, compared by name. Options, condition and sorting are
// copied, so later changes in one list do not show in the other.
void TDataRecords::Assign(TRecords& Source) {
  auto* source = dynamic_cast<TDataRecords*>(&Source);
  if (!source) throw Exception(Source.ClassName() + " cannot be assigned to TDataRecords");
  Assert(source->fDataClass->GetName() == fDataClass->GetName(),
         Format("DataRecords.Assign can be called on DataRecords with the same DataClass!(%s - %s)",
                {fDataClass->GetName(), source->fDataClass->GetName()}));
  fName = source->fName;
  fLabel = source->fLabel;
  fOptions->Assign(*source->fOptions);
  fTransaction = RefPtr<ITransaction>(source->GetTransaction());
  // The transaction is shared but remains the source's to end: without ownership, commit and
  // rollback do nothing in this list.
  fTransactionOwner = false;
  TRecords::Assign(Source);
  SetCondition(source->fCondition.get());
  SetSorting(source->fSorting.get());
}

// Beside the records only name and label are taken over; options, query and transaction stay those
// of this list, unlike in Assign.
void TDataRecords::Copy(TRecords& Source) {
  TRecords::Copy(Source);
  auto* source = dynamic_cast<TDataRecords*>(&Source);
  if (!source) throw Exception("Cannot copy " + Source.ClassName() + " to TDataRecords");
  fName = source->fName;
  fLabel = source->fLabel;
}

// ---------------------------------------------------------------------------
// Transactions

ITransaction* TDataRecords::GetTransaction() const {
  // The master's transaction comes first, so that details are read and saved together with it.
  // Next come the list's own, if it started it or it is still running, and then the scope
  // transaction of the session.
  if (IsMasterDependent())
    if (TDataRecord* master = MasterRecord())
      if (ITransaction* transaction = master->Transaction()) return transaction;
  if (fTransaction && (fTransactionOwner || fTransaction->InTransaction()))
    return fTransaction.get();
  if (TSession* session = ClientSession())
    if (ITransaction* scope = session->OpenScopeTransaction()) return scope;
  // One given that was never started sends no transaction; one that ended
  // is known to the server no more.
  return fTransaction && fTransaction->ID() == 0 ? fTransaction.get() : nullptr;
}

// Starts a transaction only if GetTransaction finds none that applies. One that has ended is
// dropped first.
ITransaction* TDataRecords::StartTransaction() {
  if (!GetTransaction() && !fDataClass->IsMemoryClass()) {
    fTransaction = nullptr;
    TSession* session = ClientSession();
    Assert(session != nullptr, "A data record list without a session cannot start a transaction");
    RefPtr<ITransaction> transaction = session->AcquireTransaction();
    transaction->Start();
    // Stored after Start succeeded, so a failed start leaves the list without a transaction and
    // the destructor has nothing to roll back.
    fTransaction = std::move(transaction);
    fTransactionOwner = true;
  }
  return fTransaction.get();
}

void TDataRecords::CommitTransaction() {
  if (!fTransaction || !fTransactionOwner || fDataClass->IsMemoryClass()) return;
  // Taken out of the list before the commit: if Commit throws, the list no longer holds the
  // transaction and will not try to end it a second time.
  RefPtr<ITransaction> transaction = std::move(fTransaction);
  fTransactionOwner = false;
  transaction->Commit();
}

// Like the commit, this acts only on a transaction the list started itself and lets go of it
// before the call.
void TDataRecords::RollbackTransaction() {
  if (!fTransaction || !fTransactionOwner || fDataClass->IsMemoryClass()) return;
  RefPtr<ITransaction> transaction = std::move(fTransaction);
  fTransactionOwner = false;
  transaction->Rollback();
}

// 0 stands both for no transaction and for one that has not been started.
std::int64_t TDataRecords::TransactionID() const {
  ITransaction* transaction = GetTransaction();
  return transaction ? transaction->ID() : 0;
}

// Ignored while any transaction already applies, be it the master's or the session's. One that is
// accepted is only borrowed, and its giver has to end it.
void TDataRecords::SetTransaction(ITransaction* AValue) {
  if (GetTransaction()) return;
  fTransaction = RefPtr<ITransaction>(AValue);
  fTransactionOwner = false;
}

// ---------------------------------------------------------------------------
// Rights and state

bool TDataRecords::CheckRightSilent(std::string_view ARight, bool AIgnoreUnknownRights) {
  // With security disabled the answer is true without asking the class; the two checks below work
  // the same way.
  return DisableSecurity() || fDataClass->CheckRightSilent(ARight, AIgnoreUnknownRights);
}

bool TDataRecords::CheckRight(std::string_view ARight, bool AIgnoreUnknownRights) {
  return DisableSecurity() || fDataClass->CheckRight(ARight, AIgnoreUnknownRights);
}

bool TDataRecords::CheckAnyRight(const std::vector<std::string>& ARights,
                                 bool AIgnoreUnknownRights) {
  return DisableSecurity() || fDataClass->CheckAnyRight(ARights, AIgnoreUnknownRights);
}

// A deleted record is a change in itself, even if all remaining records are untouched.
bool TDataRecords::IsChanged() const {
  if (DeletedCount() > 0) return true;
  for (std::int32_t i = 0; i < Count(); ++i)
    if (Get(i)->IsChanged()) return true;
  return false;
}

bool TDataRecords::IsModified() const {
  if (DeletedCount() > 0) return true;
  for (std::int32_t i = 0; i < Count(); ++i)
    if (Get(i)->IsModified()) return true;
  return false;
}

// Looks only at the records still in the list; unlike IsChanged, deleted ones do not count.
bool TDataRecords::IsChangedLocally() const {
  for (std::int32_t i = 0; i < Count(); ++i)
    if (Get(i)->IsChangedLocally()) return true;
  return false;
}

bool TDataRecords::IsModifiedLocally() const {
  for (std::int32_t i = 0; i < Count(); ++i)
    if (Get(i)->IsModifiedLocally()) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Iteration

bool TDataRecordsEnumerator::MoveNext() {
  // The count is read at each step, so records appended during the iteration are visited too. With
  // three records the index stops at 2. GetCurrent may be called only after MoveNext returned
  // true.
  if (fIndex >= fDataRecords->Count() - 1) return false;
  ++fIndex;
  return true;
}

TDataRecord* TDataRecordsEnumerator::GetCurrent() const { return fDataRecords->Get(fIndex); }

void TDataRecords::Expand() {
  std::vector<std::string> path;
  ExpandBelow(path);
}

void TDataRecords::ExpandBelow(std::vector<std::string>& APath) {
  // Records whose details point back at one of their masters would expand
  // without end.
  for (std::int32_t i = 0; i < Count(); ++i) {
    // The reference keeps the record alive while its details are being expanded.
    const RefPtr<TDataRecord> record(Get(i));
    std::string key = fDataClass->GetName() + "/" + record->GetID();
    // The path holds only the chain of masters above, not every record seen. From A/1 to B/2 and
    // back to A/1 the second A/1 is skipped, while a record reached through two separate branches
    // is expanded in both.
    if (std::find(APath.begin(), APath.end(), key) != APath.end()) continue;
    APath.push_back(std::move(key));
    TDataRecordDetailRelations* relations = record->DetailRelations();
    for (std::int32_t j = 0; j < relations->Count(); ++j) {
      TDataRecordDetailRelation* relation = relations->Get(j);
      if (relation->DataClass() != nullptr) relation->Records()->ExpandBelow(APath);
    }
    // Removes the record's own key, so that the next record of this list sees only its masters in
    // the path.
    APath.pop_back();
  }
}

}  // namespace orv
