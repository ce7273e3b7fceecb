// TSearchQuery and TSearchQueries: the query tree of a saved search, its
// definition text, change tracking and runs.
#include "client/records/search_queries.h"

#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/records/searches.h"
#include "client/session/session.h"
#include "common/exceptions.h"
#include "common/identifiers.h"
#include "common/serializer.h"
#include "common/text_utils.h"

namespace orv {

namespace {

// The limit Clear gives a query, and therefore also the one it gets when SetDataClass switches it
// to another class.
constexpr std::int32_t kClearedLimit = 5000;
// Written with empty values and defaults left out, read as text.
constexpr TSerializationOptions kDefinitionWrite =
    soJSON | soPreferText | soIgnoreDefaults | soIgnoreEmptyValues;
constexpr TSerializationOptions kDefinitionRead = soJSON | soPreferText;

std::string NewQueryID() {
  std::string id = NewGuid();
  for (char& c : id) c = AsciiUpper(c);
  return id;
}

// Counts a load in progress, also when it fails.
class TLoadingScope {
 public:
  // A counter instead of a flag, so that a load ending inside another one does not end the outer
  // load's state.
  explicit TLoadingScope(std::int32_t& counter) : counter_(counter) { ++counter_; }
  ~TLoadingScope() { --counter_; }
  TLoadingScope(const TLoadingScope&) = delete;
  TLoadingScope& operator=(const TLoadingScope&) = delete;

 private:
  std::int32_t& counter_;
};

}  // namespace

// ---------------------------------------------------------------------------
// TSearchQuery

void TSearchQuery::DeclareProperties(TPropertyTableBuilder<TSearchQuery>& p) {
  using Q = TSearchQuery;
  p.Property("Type", &Q::fType_);
  p.Property("ID", &Q::fID);
  p.Property("Name", &Q::GetName, &Q::SetName);
  p.Property("Label", &Q::GetLabel, &Q::SetLabel);
  // Setting another class name empties the sub queries, so a read that applied it after SubQueries
  // would lose them. It is declared ahead of them for that reason.
  p.Property("DataClassName", &Q::GetDataClassName, &Q::SetDataClassName);
  p.Property("SearchArchive", &Q::GetSearchArchive, &Q::SetSearchArchive);
  p.Property("Condition", &Q::fQueryCondition);
  p.Property("SubQueries", &Q::SubQueries);
  p.Property("DataRecordsClass", &Q::GetDataRecordsClass, &Q::SetDataRecordsClass);
  // Both names use the same getter and setter, so a definition may carry either. If it carries
  // both, the one applied last wins.
  p.Property("MaxRecordCount", &Q::GetLimit, &Q::SetLimit);
  p.Property("Limit", &Q::GetLimit, &Q::SetLimit);
  p.Property("Offset", &Q::GetOffset, &Q::SetOffset);
  p.Property("Sorting", &Q::fSorting);
  p.Property("Grouping", &Q::fGrouping);
  p.Property("HavingCondition", &Q::GetHavingCondition, &Q::SetHavingCondition);
  p.Property("Distinct", &Q::GetDistinct, &Q::SetDistinct);
}

TSearchQuery::TSearchQuery(TCollection* ACollection) : TCollectionItem(ACollection) {
  if (TSearchQueries* queries = Queries()) fSession = queries->Session();
  // The default name follows the position in the list: index 2 gives "Query2", and a negative
  // index counts as 0. The field is written directly, so creating a query reports no change by
  // itself.
  fName = "Query" + std::to_string(Index() < 0 ? 0 : Index());
  Init();
}

TSearchQuery::TSearchQuery(IDataClass* ADataClass) : TCollectionItem(nullptr) {
  Assert(ADataClass != nullptr, "Cannot create SearchQuery without a data class!");
  if (auto* dataClass = dynamic_cast<TDataClass*>(ADataClass)) fSession = dataClass->ClientSession();
  fName = "Query0";
  // Init must run before SetDataClass, which fills the condition object that Init creates.
  Init();
  SetDataClass(ADataClass);
}

void TSearchQuery::Init() {
  fID = NewQueryID();
  fQueryCondition = New<TCondition>();
  fSorting = New<TSorting>();
  fGrouping = New<TGrouping>();
  // The callbacks hold a bare pointer to the query, while the three objects are reference-counted
  // and may outlive it. The destructor therefore has to take the callbacks off again.
  fQueryCondition->SetOnChange([this](TCondition*) { SetModified(); });
  fSorting->SetOnChange([this](TSorting*) { SetModified(); });
  fGrouping->SetOnChange([this](TGrouping*) { SetModified(); });
}

TSearchQuery::~TSearchQuery() {
  // Nothing reports to the query while it goes.
  fQueryCondition->SetOnChange({});
  fSorting->SetOnChange({});
  fGrouping->SetOnChange({});
  fExecuting = false;
  fRecords.reset();
  FreeSubQueries();
}

void TSearchQuery::FreeSubQueries() {
  delete fSubQueries;
  // The pointer is reset because SubQueries tests it to decide whether a new list is needed.
  fSubQueries = nullptr;
}

TSearchQueries* TSearchQuery::Queries() const {
  return static_cast<TSearchQueries*>(Collection());
}

TSearchQuery* TSearchQuery::ParentQuery() const {
  TSearchQueries* queries = Queries();
  return queries ? queries->ParentQuery() : nullptr;
}

TSearch* TSearchQuery::Search() const {
  TSearchQueries* queries = Queries();
  return queries ? queries->Search() : nullptr;
}

bool TSearchQuery::Loading() const {
  TSearchQueries* queries = Queries();
  return queries && queries->Loading();
}

// A change climbs the tree: the query tells its list, a sub list tells its parent query, and so on
// up to the top list. A query without a list has nobody to tell.
void TSearchQuery::SetModified() {
  if (TSearchQueries* queries = Queries()) queries->SetModified(true);
}

// --- Properties

void TSearchQuery::SetName(std::string AName) {
  if (AName == fName) return;
  fName = std::move(AName);
  SetModified();
}

void TSearchQuery::SetLabel(std::string ALabel) {
  if (ALabel == fLabel) return;
  fLabel = std::move(ALabel);
  SetModified();
}

void TSearchQuery::SetDataClassName(std::string AName) {
  if (AName == fDataClassName) return;
  // The cached class and field list belong to the old name, and DataClass looks the new one up on
  // demand. Unlike SetDataClass, this keeps the condition, the limit and the label.
  fDataClass.reset();
  fQueryFields.reset();
  fDataClassName = std::move(AName);
  if (fSubQueries) fSubQueries->Clear();
  SetModified();
}

void TSearchQuery::SetSearchArchive(bool AValue) {
  if (AValue == fSearchArchive) return;
  fSearchArchive = AValue;
  SetModified();
}

void TSearchQuery::SetDataRecordsClass(std::string AName) {
  if (AName == fDataRecordsClass) return;
  fDataRecordsClass = std::move(AName);
  SetModified();
}

void TSearchQuery::SetLimit(std::int32_t AValue) {
  if (AValue == fLimit) return;
  fLimit = AValue;
  SetModified();
}

void TSearchQuery::SetOffset(std::int32_t AValue) {
  if (AValue == fOffset) return;
  fOffset = AValue;
  SetModified();
}

void TSearchQuery::SetHavingCondition(std::string AValue) {
  if (AValue == fHavingCondition) return;
  fHavingCondition = std::move(AValue);
  SetModified();
}

void TSearchQuery::SetDistinct(bool AValue) {
  if (AValue == fDistinct) return;
  fDistinct = AValue;
  SetModified();
}

void TSearchQuery::SetSorting(ISorting* ASorting) {
  fSorting->Assign(ASorting);
  SetModified();
}

void TSearchQuery::SetGrouping(IGrouping* AGrouping) {
  fGrouping->Assign(AGrouping);
  SetModified();
}

// --- The tree

TSearchQueries* TSearchQuery::SubQueries() {
  // The list is made on first access, even if the caller only reads. HasSubQueries tests the
  // pointer itself so that asking does not create one.
  if (!fSubQueries) fSubQueries = new TSearchQueries(this);
  return fSubQueries;
}

bool TSearchQuery::HasSubQueries() const { return fSubQueries && fSubQueries->Count() > 0; }

std::string TSearchQuery::DisplayPath() const {
  // The path is built from the top down: a query labelled "Items" below one labelled "Orders"
  // gives "Orders/Items".
  if (TSearchQuery* parent = ParentQuery()) return parent->DisplayPath() + "/" + fLabel;
  return fLabel;
}

void TSearchQuery::Assign(const TPersistent& ASource) {
  const auto* source = dynamic_cast<const TSearchQuery*>(&ASource);
  if (!source) {
    TCollectionItem::Assign(ASource);
    return;
  }
  if (source == this) return;
  // The ID is copied too, so GetByID finds the copy under the same ID as its source.
  fID = source->fID;
  fName = source->fName;
  fLabel = source->fLabel;
  fType_ = source->fType_;
  if (fDataClassName != source->fDataClassName) {
    // The source's class object is not taken over: only the name is, and DataClass resolves it
    // through this query's own session.
    fDataClass.reset();
    fQueryFields.reset();
    fDataClassName = source->fDataClassName;
  }
  fQueryCondition->Assign(source->fQueryCondition.get());
  fSorting->Assign(source->fSorting.get());
  fGrouping->Assign(source->fGrouping.get());
  fHavingCondition = source->fHavingCondition;
  fLimit = source->fLimit;
  fOffset = source->fOffset;
  fDistinct = source->fDistinct;
  // The source's pointer is tested directly, so copying a query without sub queries creates an
  // empty list on neither side.
  if (source->fSubQueries)
    SubQueries()->Assign(*source->fSubQueries);
  else
    FreeSubQueries();
  SetModified();
}

// --- The class

IDataClass* TSearchQuery::DataClass() {
  // Only a successful lookup is cached. An unknown name or a missing session gives null, and the
  // next call tries again.
  if (!fDataClass && !fDataClassName.empty() && fSession)
    if (TDataClass* found = fSession->GetDataClasses()->GetByName(fDataClassName))
      fDataClass = RefPtr<IDataClass>(static_cast<IDataClass*>(found));
  return fDataClass.get();
}

void TSearchQuery::SetDataClass(IDataClass* ADataClass) {
  if (fSubQueries) fSubQueries->Clear();
  if (!ADataClass) {
    fDataClass.reset();
    fQueryFields.reset();
    fDataClassName.clear();
    return;
  }
  const std::string name = ADataClass->GetName();
  // Setting the same class again only replaces the class object: condition, limit and label stay,
  // though the sub queries have already been emptied above.
  if (name == fDataClassName) {
    fDataClass = RefPtr<IDataClass>(ADataClass);
    return;
  }
  // Clear has to come before the new class is stored, because it drops the class and its field
  // list. It also empties the old condition, whose items name fields of the former class.
  Clear();
  fDataClass = RefPtr<IDataClass>(ADataClass);
  fDataClassName = name;
  SetName(name);
  SetLabel(ADataClass->GetLabel());
  SetModified();
  if (IsRoot()) {
    if (TSearch* search = Search()) {
      // The search is relabelled only while it is being edited and its label still contains "New
      // Search". A class labelled "Orders" gives "New Search on Orders", which still matches, so
      // choosing another class later relabels it again.
      if (search->GetLabel().find("New Search") != std::string::npos && search->IsEditing())
        search->SetLabel("New Search on " + fLabel);
    }
  }
  // This comes last because it reads the fields of the class stored above and adds to the
  // condition emptied by Clear.
  CreateDefaultCondition();
}

TClassDefinition* TSearchQuery::DataClassDefinition() {
  IDataClass* dataClass = DataClass();
  return dataClass ? dataClass->GetDefinition() : nullptr;
}

TClassFields* TSearchQuery::QueryFields() {
  if (!fQueryFields) {
    IDataClass* dataClass = DataClass();
    // The missing class is not cached, so the field list can still be built once a class is set.
    if (!dataClass) return nullptr;
    fQueryFields = RefPtr<TClassFields>(new TClassFields(dataClass->GetName(), true));
    for (TClassField* field : *dataClass->GetNormalizedFields()) {
      const TDataClassField::Visibility shown = field->GetVisibilityFlags();
      // Being visible in either place is enough: a field shown only in results is a query field
      // too, although CreateDefaultCondition leaves it out.
      if (shown.Contains(TDataClassField::inSearch) || shown.Contains(TDataClassField::inResult))
        fQueryFields->Add(*field);
    }
  }
  return fQueryFields.get();
}

void TSearchQuery::CreateDefaultCondition() {
  IDataClass* dataClass = DataClass();
  if (!dataClass) return;
  for (TClassField* field : *dataClass->GetNormalizedFields()) {
    // Only top-level, non-system fields that are visible in searches get a default condition.
    if (field->GetLevel() != 0 || field->IsSystem() ||
        !field->GetVisibilityFlags().Contains(TDataClassField::inSearch))
      continue;
    const TDataClassField::DataType type = field->GetDataType();
    const bool text = type == TDataClassField::dtFixString || type == TDataClassField::dtVarString;
    // The joining And goes between conditions, never before the first: three fields make two And
    // calls.
    if (fQueryCondition->Count() > 0) fQueryCondition->And();
    // Text fields are searched by content and the others by equality. The null value leaves the
    // condition to be filled in later.
    fQueryCondition->Where(field->GetName(), text ? coContaining : coEqual, Variant::Null());
    TConditionItem* item = fQueryCondition->Item(fQueryCondition->Count() - 1);
    item->SetLabel(field->GetLabel());
    // The one value carries the field's own name.
    item->ClearParams();
    item->Params()->Add(field->GetName(), Variant::Null());
  }
}

// --- Running

TDataRecords* TSearchQuery::Records() const {
  // A root query without a list answers null instead of raising, so its callers must expect null
  // before the first Execute and after ClearResults.
  if (!fRecords && !IsRoot())
    RaiseAssertionFailed(
        "TSearchQuery.Records on sub or detail queries are initialized only after calling "
        "Execute method!!!");
  return fRecords.get();
}

void TSearchQuery::Clear() {
  // Name, label, class name, sorting and grouping survive Clear. As the class name stays,
  // DataClass can find the class again afterwards.
  ClearResults();
  fQueryCondition->Clear();
  fQueryCondition->IsModified(true);
  if (fSubQueries) fSubQueries->Clear();
  fQueryFields.reset();
  fDataClass.reset();
  SetLimit(kClearedLimit);
}

void TSearchQuery::ClearResults() {
  // A call arriving during the query's own run is ignored, since it would release the list that
  // Execute is still opening.
  if (fExecuting) return;
  if (fSubQueries)
    for (std::int32_t i = 0; i < fSubQueries->Count(); ++i) fSubQueries->Get(i)->ClearResults();
  fRecords.reset();
  fQueryRecordsInitialized = false;
}

RefPtr<TDataRecords> TSearchQuery::NewQueryRecords(const std::string& AListClass,
                                                   IDataClass* ADataClass,
                                                   const TRights& ADenyRights) {
  RefPtr<TDataRecords> records = fSession->NewRecordsOfClass(ADataClass, fSearchArchive);
  // The name is a check and not a choice: the session picks the list from the class and the
  // archive flag. A list of class X passes with an empty name, "X" or "TDataRecords", and any
  // other name raises.
  if (!AListClass.empty() && AListClass != records->ClassName() && AListClass != "TDataRecords")
    throw EClientError("TSearchQuery", "InitQueryRecords", -1, TErrorSeverity::esError,
                       "The record list class %s does not fit the data class %s",
                       {AListClass, ADataClass->GetName()});
  // "TDataRecords" names the plain choice, which the system classes make
  // with their own kinds; whatever the kind, the list denies the rights
  // given.
  if (!ADenyRights.IsClear()) records->SetDataDenyRights(ADenyRights);
  return records;
}

void TSearchQuery::InitQueryRecords() {
  if (fRecords) {
    // The old list is reference-counted and may be held elsewhere. It is closed and detached from
    // the query's condition and sorting so that it no longer depends on them.
    fRecords->Close();
    fRecords->SetCondition(nullptr);
    fRecords->SetSorting(nullptr);
    fRecords.reset();
  }
  if (IDataClass* dataClass = DataClass()) {
    Assert(fSession != nullptr, "A search query needs a session");
    // The list of the query's record-list class (else the search's, else the
    // class's own kind) with the rights the search's list denies, the
    // query's archive choice, order, limit and condition.
    TSearch* search = Search();
    // In the last case the name is known to be empty, which NewQueryRecords takes as no request
    // for a particular class.
    const std::string& listClass = !fDataRecordsClass.empty() ? fDataRecordsClass
                                   : search                  ? search->DataRecordsClass()
                                                             : fDataRecordsClass;
    TDataRecords* searchList = search ? search->DataRecords() : nullptr;
    RefPtr<TDataRecords> records =
        NewQueryRecords(listClass, dataClass, searchList ? searchList->DataDenyRights() : TRights());
    records->SetName(fName);
    records->SetLabel(fLabel);
    records->Options()->MaxRecordCount = fLimit;
    records->SetCondition(fQueryCondition.get());
    // An empty sorting is not handed over, so the list keeps the order it was made with.
    if (fSorting->Count() > 0) records->SetSorting(fSorting.get());
    // The list is stored only once it is fully set up. If a step above raises, fRecords stays null
    // instead of holding a half-prepared list.
    fRecords = std::move(records);
  }
  fQueryRecordsInitialized = true;
}

void TSearchQuery::Execute(bool AClearCache) {
  if (fExecuting) return;
  Assert(IsRoot() && fType_ == qtNormal,
         "TSearchQuery.Execute must NOT be called on sub or detail queries!!!");
  // The guard's destructor resets the flag on every way out, including an exception. A flag left
  // set would turn all later runs into silent no-ops.
  struct TExecuting {
    bool& flag;
    explicit TExecuting(bool& f) : flag(f) { flag = true; }
    ~TExecuting() { flag = false; }
  } executing(fExecuting);
  // The list is built before the required values are checked, so when the check raises, fRecords
  // holds a new list that has not been opened.
  InitQueryRecords();
  CheckMustConditionNeedsValue();
  // Without a data class there is no list, and the run ends quietly.
  if (!fRecords) return;
  if (AClearCache) fRecords->ClearCache(true);
  fRecords->Open();
}

void TSearchQuery::CheckMustConditionNeedsValue() {
  // The check covers this query and then its sub queries at every depth. The error carries the
  // label of the query that lacks the value, which may lie well below the one being run.
  if (fQueryCondition->MustConditionNeedsValue())
    throw EClientError("TSearchQuery", "CheckMustConditionNeedsValue", -1,
                       TErrorSeverity::esWarning,
                       "A required field in the view condition is missing (%s)!", {fLabel});
  if (fSubQueries) fSubQueries->CheckMustConditionNeedsValue();
}

bool TSearchQuery::ConditionNeedsValue() {
  // One item in need of a value is enough. Unlike CheckMustConditionNeedsValue, this looks at the
  // query's own condition only and not at its sub queries.
  for (std::int32_t i = 0; i < fQueryCondition->Count(); ++i)
    if (fQueryCondition->Item(i)->ConditionNeedsValue()) return true;
  return false;
}

bool TSearchQuery::VisibleConditionNeedsValue() {
  for (std::int32_t i = 0; i < fQueryCondition->Count(); ++i)
    if (fQueryCondition->Item(i)->VisibleConditionNeedsValue()) return true;
  return false;
}

bool TSearchQuery::MustConditionNeedsValue() { return fQueryCondition->MustConditionNeedsValue(); }

// ---------------------------------------------------------------------------
// TSearchQueries

TCollectionItem* TSearchQueries::NewItem(TCollection* ACollection) {
  // Both constructors give this factory to TCollection, so the items it adds are search queries.
  // The static casts in Get and Add rely on that.
  return new TSearchQuery(ACollection);
}

TSearchQueries::TSearchQueries(TSession* ASession, TSearch* ASearch)
    : TCollection(&NewItem), fSearch(ASearch), fSession(ASession) {}

// Search and session are taken from the parent query once, at creation. Queries added here take
// their session from this list in turn, which is how it reaches every level of the tree.
TSearchQueries::TSearchQueries(TSearchQuery* AParentQuery)
    : TCollection(&NewItem),
      fParentQuery(AParentQuery),
      fSearch(AParentQuery ? AParentQuery->Search() : nullptr),
      fSession(AParentQuery ? AParentQuery->Session() : nullptr) {}

TSearchQueries::~TSearchQueries() {
  // The event comes first, while the queries still exist and a handler can look at them.
  if (OnDestroy) OnDestroy(this);
  // The qualified call frees the items without raising OnClear. It is made here because the base
  // destructor runs only after this class's own members are gone.
  TCollection::Clear();
}

TSearchQuery* TSearchQueries::Add(IDataClass* ADataClass, IStorage*) {
  Assert(ADataClass != nullptr, "Data class is not set to a query in (Queries.Add...)!");
  auto* query = static_cast<TSearchQuery*>(TCollection::Add());
  // The type follows from where the list hangs: below a query it makes sub queries, which Execute
  // refuses to run on their own.
  query->SetType(fParentQuery ? qtSubqry : qtNormal);
  // A new query has no class name yet, so SetDataClass takes its full path and sets name, label,
  // limit and default condition.
  query->SetDataClass(ADataClass);
  SetModified(true);
  return query;
}

TSearchQuery* TSearchQueries::Add(std::string_view ADataClassName, IStorage* AStorage) {
  TDataClass* found = fSession ? fSession->GetDataClasses()->GetByName(ADataClassName) : nullptr;
  // An unknown class name, or a list without a session, passes null and so ends in the other
  // overload's assertion.
  return Add(found ? static_cast<IDataClass*>(found) : nullptr, AStorage);
}

TSearchQuery* TSearchQueries::Get(std::int32_t AIndex) const {
  return static_cast<TSearchQuery*>(Items(AIndex));
}

TSearchQuery* TSearchQueries::GetByDataClassName(std::string_view AName) const {
  // Class names are compared exactly, while GetByID and GetByName go through SameText. With
  // several queries on one class the first is returned.
  for (std::int32_t i = 0; i < Count(); ++i)
    if (Get(i)->GetDataClassName() == AName) return Get(i);
  return nullptr;
}

TSearchQuery* TSearchQueries::GetByDataClassName(IDataClass* ADataClass) const {
  return ADataClass ? GetByDataClassName(ADataClass->GetName()) : nullptr;
}

TSearchQuery* TSearchQueries::GetByID(std::string_view AID) const {
  for (std::int32_t i = 0; i < Count(); ++i)
    if (SameText(Get(i)->GetID(), AID)) return Get(i);
  return nullptr;
}

TSearchQuery* TSearchQueries::GetByName(std::string_view AName) const {
  for (std::int32_t i = 0; i < Count(); ++i)
    if (SameText(Get(i)->GetName(), AName)) return Get(i);
  return nullptr;
}

void TSearchQueries::Execute() {
  if (fExecuting) return;
  struct TExecuting {
    bool& flag;
    explicit TExecuting(bool& f) : flag(f) { flag = true; }
    ~TExecuting() { flag = false; }
  } executing(fExecuting);
  // All queries are checked before the first one runs, so a missing value in the last query stops
  // the run before any list is opened.
  CheckMustConditionNeedsValue();
  for (std::int32_t i = 0; i < Count(); ++i) {
    TSearchQuery* query = Get(i);
    if (OnBeforeQueryExecute) OnBeforeQueryExecute(query);
    // If a query raises, its after event is not sent and the queries behind it do not run.
    query->Execute(true);
    if (OnAfterQueryExecute) OnAfterQueryExecute(query);
  }
}

void TSearchQueries::CheckMustConditionNeedsValue() {
  for (std::int32_t i = 0; i < Count(); ++i) Get(i)->CheckMustConditionNeedsValue();
}

void TSearchQueries::Clear() {
  // Handlers are told before the items are freed, so they can still let go of the queries they
  // refer to.
  if (OnClear) OnClear(this);
  TCollection::Clear();
}

void TSearchQueries::ClearResults() {
  if (fExecuting) return;
  for (std::int32_t i = 0; i < Count(); ++i) Get(i)->ClearResults();
}

bool TSearchQueries::Loading() const {
  // Only the list being read counts its load. The lists below it have a counter of 0 and find the
  // load by asking upwards, which keeps changes made while reading from marking them as modified.
  if (fLoading > 0) return true;
  TSearchQueries* above = fParentQuery ? fParentQuery->Queries() : nullptr;
  return above && above->Loading();
}

void TSearchQueries::SetModified(bool AValue) {
  // Only marking as modified is held back during a load and passed upwards. Resetting the flag
  // affects this list alone, leaving parents and sub lists as they are.
  if (AValue && Loading()) return;
  fIsModified = AValue;
  if (AValue && fParentQuery) fParentQuery->SetModified();
}

void TSearchQueries::LoadFromStream(TStream& AStream) {
  {
    // The inner block ends the load before the flag is reset. If reading raises, the counter still
    // goes back, but the modified flag keeps its former value.
    TLoadingScope loading(fLoading);
    StreamToObject(AStream, *this, kDefinitionRead);
  }
  fIsModified = false;
}

void TSearchQueries::SaveToStream(TStream& AStream) {
  // The options are the same as in ToString, so the stream and the text carry the same definition.
  ObjectToStream(*this, AStream, kDefinitionWrite);
}

std::string TSearchQueries::ToString() { return ObjectToString(*this, kDefinitionWrite); }

void TSearchQueries::Assign(const TPersistent& ASource) {
  const auto* source = dynamic_cast<const TSearchQueries*>(&ASource);
  if (!source) {
    TCollection::Assign(ASource);
    return;
  }
  if (source == this) return;
  // This is the list's own Clear, so handlers of OnClear are told that the old queries go.
  Clear();
  // Each new query first takes its session from this list and is then filled from the source, so
  // queries copied between sessions work with the target's session.
  for (std::int32_t i = 0; i < source->Count(); ++i) TCollection::Add()->Assign(*source->Get(i));
  // The copied queries have reported changes already. This call covers an empty source, where
  // emptying the list is the only change.
  SetModified(true);
}

}  // namespace orv
