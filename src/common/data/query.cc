// The query tree: its parts, their persistent properties, the readers and
// the text forms. The building operations live in query_build.cc, the
// parameters and the binding of where nodes to them in query_parameters.cc.
#include "common/data/query.h"

#include <algorithm>

#include "common/exceptions.h"
#include "rtl/exception.h"
#include "rtl/format.h"
#include "rtl/text.h"

namespace orv {

// ---------------------------------------------------------------------------
// Persistent properties

void TQueryFromJoinOnPredicate::DeclareProperties(
    TPropertyTableBuilder<TQueryFromJoinOnPredicate>& p) {
  p.Property("bind", &TQueryFromJoinOnPredicate::fBind);
  p.Property("left", &TQueryFromJoinOnPredicate::fLeft);
  p.Property("right", &TQueryFromJoinOnPredicate::fRight);
}

void TQueryFrom::DeclareProperties(TPropertyTableBuilder<TQueryFrom>& p) {
  p.Property("table", &TQueryFrom::fTable);
  p.Property("alias", &TQueryFrom::fAlias);
  p.Property("joinType", &TQueryFrom::fJoinType);
  p.Property("joinOn", &TQueryFrom::JoinOnList);
}

void TQuerySelectField::DeclareProperties(TPropertyTableBuilder<TQuerySelectField>& p) {
  p.Property("table", &TQuerySelectField::fTable);
  p.Property("name", &TQuerySelectField::fName);
  p.Property("alias", &TQuerySelectField::fAlias).Stored(&TQuerySelectField::IsAliasStored);
  p.Property("aggr", &TQuerySelectField::fAggregate);
}

void TQueryOrderByField::DeclareProperties(TPropertyTableBuilder<TQueryOrderByField>& p) {
  p.Property("field", &TQueryOrderByField::fField);
  p.Property("sort", &TQueryOrderByField::fSort);
}

void TQueryGroupByField::DeclareProperties(TPropertyTableBuilder<TQueryGroupByField>& p) {
  p.Property("field", &TQueryGroupByField::fField);
}

void TQueryValue::DeclareProperties(TPropertyTableBuilder<TQueryValue>& p) {
  p.Property("name", &TQueryValue::fName);
  p.Property("value", &TQueryValue::fValue);
}

void TQueryTable::DeclareProperties(TPropertyTableBuilder<TQueryTable>& p) {
  p.Property("table", &TQueryTable::fTable);
  p.Property("alias", &TQueryTable::fAlias);
  p.Property("values", &TQueryTable::ValueList);
}

void TQueryWhere::DeclareProperties(TPropertyTableBuilder<TQueryWhere>& p) {
  // The operator travels as its word; "equal" is the empty value.
  RegisterConditionOperatorConverter();
  p.Property("bind", &TQueryWhere::fBind);
  p.Property("table", &TQueryWhere::fTable);
  p.Property("field", &TQueryWhere::fField);
  p.Property("condition", &TQueryWhere::fCondition);
  p.Property("value", &TQueryWhere::fValue);
  p.Property("flags", &TQueryWhere::fValueFlags);
  // Read before "exists": setting it creates the sub-query that "exists"
  // fills.
  p.Property("hasExists", &TQueryWhere::HasExists, &TQueryWhere::SetHasExists);
  p.Property("exists", &TQueryWhere::ExistsObject);
}

// These names are the text format, so renaming one breaks the reading of texts written before.
// Session, storages and data classes are not among them and have to come from elsewhere.
void TQuery::DeclareProperties(TPropertyTableBuilder<TQuery>& p) {
  p.Property("sql", &TQuery::SqlObjectPtr);
  p.Property("fields", &TQuery::FieldList);
  p.Property("distinct", &TQuery::fDistinct);
  p.Property("limit", &TQuery::fLimit);
  p.Property("offset", &TQuery::fOffset);
  p.Property("from", &TQuery::FromList);
  p.Property("tables", &TQuery::TableList);
  p.Property("where", &TQuery::WhereRoot);
  p.Property("order", &TQuery::OrderByList);
  p.Property("group", &TQuery::GroupByList);
  p.Property("having", &TQuery::HavingRoot);
  // Written only when true: a text without it reads as false.
  p.Property("security", &TQuery::fSecurity);
}

// ---------------------------------------------------------------------------
// From entries and join predicates

RefPtr<IQueryFromJoinOn> TQueryFromJoinOn::On(std::string_view left, std::string_view right,
                                              std::string_view bind) {
  // Each call appends one predicate and hands back the same list, so calls can be chained and the
  // predicates keep the order of the calls.
  auto* predicate = list_.AddSelf(Create<TQueryFromJoinOnPredicate>(this));
  predicate->fBind = bind;
  predicate->fLeft = left;
  predicate->fRight = right;
  return RefPtr<IQueryFromJoinOn>(this);
}

TObject* TQueryFromJoinOn::_Add() { return list_.AddSelf(Create<TQueryFromJoinOnPredicate>(this)); }

TQueryFrom::TQueryFrom(TQuery* query)
    : query_(query), joinOn_(New<TQueryFromJoinOn>(this)) {}

RefPtr<IQueryFromJoinOnReader> TQueryFrom::Join() {
  // The predicate list exists for every entry, joined or not; the join type alone decides whether
  // the entry counts as a join.
  if (fJoinType.empty()) return nullptr;
  return RefPtr<IQueryFromJoinOnReader>(joinOn_.get());
}

RefPtr<IQueryFromJoinOn> TQueryFrom::JoinOn(std::string_view left, std::string_view right,
                                            std::string_view bind) {
  if (fJoinType.empty()) throw Exception("Query.on() can be called only after join(...)");
  return joinOn_->On(left, right, bind);
}

TQueryFrom* TQueryFroms::Add(std::string_view table, std::string_view alias,
                             std::string_view joinType) {
  // The list keeps the entry, and the caller gets a borrowed pointer that lasts only as long as
  // the entry stays in the list. No check is made for a table or alias already present.
  auto* from = list_.AddSelf(Create<TQueryFrom>(query_));
  from->fTable = table;
  from->fAlias = alias;
  from->fJoinType = joinType;
  return from;
}

TObject* TQueryFroms::_Add() { return list_.AddSelf(Create<TQueryFrom>(query_)); }

// A table that occurs twice under different aliases is found at its first entry only; ByAlias
// tells such entries apart.
TQueryFrom* TQueryFroms::ByTable(std::string_view name) const {
  for (std::int32_t i = 0; i < list_.Count(); ++i)
    if (SameText(Get(i)->fTable, name)) return Get(i);
  return nullptr;
}

// An empty name matches the first entry that has no alias.
TQueryFrom* TQueryFroms::ByAlias(std::string_view name) const {
  for (std::int32_t i = 0; i < list_.Count(); ++i)
    if (SameText(Get(i)->fAlias, name)) return Get(i);
  return nullptr;
}

TQueryFrom* TQueryFroms::ByAliasOrTable(std::string_view name) const {
  for (std::int32_t i = 0; i < list_.Count(); ++i)
    if (SameText(Get(i)->AliasOrTable(), name)) return Get(i);
  return nullptr;
}

void TQueryFroms::Swap(std::int32_t index1, std::int32_t index2) { list_.Exchange(index1, index2); }

// ---------------------------------------------------------------------------
// Select list, order and group

void TQuerySelectField::SplitField(std::string_view text, std::string& table, std::string& name,
                                   std::string& alias) {
  // Counts control characters as blanks too. The cast matters where char is signed: bytes of 0x80
  // and above would be negative there and be cut off as if they were blanks, damaging UTF-8 names.
  const auto trimRight = [](std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return std::string(s);
  };
  // Traced with "REGIONS.QTY AS Total": the dot is at 7 and " as " at 11, so the alias is the text
  // from 15, "Total", and the column part "REGIONS.QTY" splits into table "REGIONS" and name
  // "QTY".
  std::size_t dot = text.find('.');
  // Searching a lowered copy finds the word in any letter case. The position is then used on the
  // original text, which relies on LowerCase keeping the length in bytes.
  const std::size_t as = LowerCase(text).find(" as ");
  // A "." inside the alias does not qualify the column.
  if (dot != std::string_view::npos && as != std::string_view::npos && dot > as)
    dot = std::string_view::npos;
  table.clear();
  alias.clear();
  if (as != std::string_view::npos) alias = Trim(text.substr(as + 4));
  const std::string_view column = as == std::string_view::npos ? text : text.substr(0, as);
  if (dot != std::string_view::npos) {
    table = column.substr(0, dot);
    name = trimRight(column.substr(dot + 1));
  } else {
    // A text with neither a dot nor an alias is taken over exactly, trailing blanks included; the
    // other forms lose the blanks at the end of the name.
    name = as == std::string_view::npos ? std::string(text) : trimRight(column);
  }
}

TQuerySelectField* TQuerySelectFields::Add() {
  return list_.AddSelf(Create<TQuerySelectField>(this));
}

// Both parts must match, so a field stored without a table is found only when table is empty as
// well.
TQuerySelectField* TQuerySelectFields::ByName(std::string_view table,
                                              std::string_view name) const {
  for (std::int32_t i = 0; i < list_.Count(); ++i) {
    TQuerySelectField* field = Get(i);
    if (SameText(field->fTable, table) && SameText(field->fName, name)) return field;
  }
  return nullptr;
}

RefPtr<IQuery> TQueryOrderBy::OrderBy(std::string_view field, std::string_view sort) {
  auto* item = list_.AddSelf(Create<TQueryOrderByField>(this));
  item->fField = field;
  item->fSort = sort;
  // Returning the query rather than the new item lets the caller go on building; GroupBy does the
  // same.
  return RefPtr<IQuery>(static_cast<IQuery*>(query_));
}

TObject* TQueryOrderBy::_Add() { return list_.AddSelf(Create<TQueryOrderByField>(this)); }

RefPtr<IQuery> TQueryGroupBy::GroupBy(std::string_view field) {
  list_.AddSelf(Create<TQueryGroupByField>(this))->fField = field;
  return RefPtr<IQuery>(static_cast<IQuery*>(query_));
}

TObject* TQueryGroupBy::_Add() { return list_.AddSelf(Create<TQueryGroupByField>(this)); }

// ---------------------------------------------------------------------------
// Tables and values

TQueryValue* TQueryValues::Find(std::string_view name) const {
  for (std::int32_t i = 0; i < list_.Count(); ++i)
    if (SameText(Get(i)->fName, name)) return Get(i);
  return nullptr;
}

TQueryValue* TQueryValues::Add(std::string_view name, const Variant& value, bool updateExisting) {
  // Without updateExisting no search is made, so a name can be stored twice and Find then returns
  // the first. An entry that is updated keeps its own spelling of the name.
  TQueryValue* entry = updateExisting ? Find(name) : nullptr;
  if (!entry) {
    entry = list_.AddSelf(Create<TQueryValue>(this));
    entry->fName = name;
  }
  entry->fValue = value;
  return entry;
}

TQueryValue* TQueryValues::Insert(std::int32_t position, std::string_view name,
                                  const Variant& value, bool updateExisting) {
  // Positions outside the list are pulled to its ends: with three values, -1 becomes 0 and 7
  // becomes 3, which appends.
  position = std::clamp(position, 0, list_.Count());
  TQueryValue* entry = updateExisting ? Find(name) : nullptr;
  if (entry) {
    // Moving does not lengthen the list, so the last valid target is one less than for an
    // insertion: with three values, position 3 moves the entry to 2. Finding an entry means that
    // Count is at least 1, so the target cannot be negative.
    list_.Move(list_.IndexOf(entry), std::min(position, list_.Count() - 1));
  } else {
    entry = list_.InsertSelf(position, Create<TQueryValue>(this));
    entry->fName = name;
  }
  entry->fValue = value;
  return entry;
}

TObject* TQueryValues::_Add() { return list_.AddSelf(Create<TQueryValue>(this)); }

TQueryTable::TQueryTable(TQuery* query) : query_(query), values_(New<TQueryValues>(query)) {}

TQueryTable* TQueryTables::Add(std::string_view name, std::string_view alias) {
  auto* table = list_.AddSelf(Create<TQueryTable>(query_));
  table->fTable = name;
  table->fAlias = alias;
  return table;
}

// Table and alias together identify an entry: the same table under two aliases makes two entries,
// each with its own values.
TQueryTable* TQueryTables::Get(std::string_view name, std::string_view alias) const {
  for (std::int32_t i = 0; i < list_.Count(); ++i) {
    TQueryTable* table = Item(i);
    if (SameText(table->fTable, name) && SameText(table->fAlias, alias)) return table;
  }
  return nullptr;
}

// The way to avoid duplicates, since Add appends without looking.
TQueryTable* TQueryTables::GetOrAdd(std::string_view name, std::string_view alias) {
  TQueryTable* table = Get(name, alias);
  return table ? table : Add(name, alias);
}

TObject* TQueryTables::_Add() { return list_.AddSelf(Create<TQueryTable>(query_)); }

// ---------------------------------------------------------------------------
// Where nodes: lifetime, reading and the reader

TQueryWhere::TQueryWhere(TQuery* query, TQueryWhere* parent, bool isRootWhere)
    : query_(query), parent_(parent), isRootWhere_(isRootWhere) {}

// Takes the node apart in a fixed order: first the links by which others could reach back to it,
// then its sub-query and children, and last its hold on the query, which the earlier steps still
// compare against.
TQueryWhere::~TQueryWhere() {
  // The parameter's handler refers to this node without a reference.
  if (queryParameter_) queryParameter_->OnChange(this, nullptr);
  queryParameter_.reset();
  // The sub-query may be held elsewhere and outlive this node, so it must not keep pointing to the
  // outer query. A different parent set in the meantime is left alone.
  if (exists_ && exists_->parentQuery_ == query_) exists_->parentQuery_ = nullptr;
  exists_.reset();
  list_.clear();
  // Has to come last, as it may destroy the query. The query's destructor then asks this same node
  // whether it is the owner and skips its own release, so queryOwner_ is left set.
  if (queryOwner_) std::exchange(query_, nullptr)->_Release();
}

// Turns the ownership round: until now the query counted its root where and the node held a bare
// pointer back; afterwards the node counts the query. The release balances the _AddRef in the
// TQuery constructor, so this fits only that root node, and the caller must hold a reference of
// its own or the node ends here. A second call does nothing, which keeps the release from
// happening twice.
void TQueryWhere::TakeQueryOwnership() {
  if (queryOwner_ || !query_) return;
  queryOwner_ = true;
  query_->_AddRef();
  // The query's reference on this node goes: whoever holds the node now
  // keeps both alive.
  _Release();
}

// The child shares this node's query and has this node as its parent, but it is not in the list
// yet; _Add passes it to AddChild for that.
TQueryWhere* TQueryWhere::NewChild() { return Create<TQueryWhere>(query_, this); }

TObject* TQueryWhere::_Add() { return AddChild(RefPtr<TQueryWhere>(NewChild())); }

TQueryWhere* TQueryWhere::AddChild(RefPtr<TQueryWhere> node) {
  // The list takes over the reference, and the pointer returned is borrowed from it. The node's
  // parent is not touched, so it must have been set when the node was made.
  list_.push_back(std::move(node));
  return list_.back().get();
}

TQueryWhere* TQueryWhere::Item(std::int32_t index) const {
  // The vector does not check its index, and a negative one would turn into a huge unsigned number
  // in the cast.
  if (index < 0 || index >= Count())
    throw EListError::IndexOutOfBounds(index);
  return list_[static_cast<std::size_t>(index)].get();
}

// Passing false does not remove a sub-query that is already there, and a node without a query
// ignores the call. Passing true puts a new, empty sub-query in place, even if there was one
// before. It takes the outer query's security flag as it is now; later changes to the outer flag
// do not follow.
void TQueryWhere::SetHasExists(bool hasExists) {
  if (!hasExists || !query_) return;
  exists_ = New<TQuery>();
  exists_->parentQuery_ = query_;
  exists_->fSecurity = query_->fSecurity;
}

// Gives null for a node without a sub-query.
RefPtr<IQueryReader> TQueryWhere::Exists() {
  return RefPtr<IQueryReader>(static_cast<IQueryReader*>(exists_.get()));
}

void TQueryWhere::SplitField(std::string_view text, std::string& table, std::string& field) {
  // Only the first dot counts: "A.B.C" gives table "A" and field "B.C". In "COUNT(REGIONS.QTY)"
  // the text before the dot is "COUNT(REGIONS", which holds a parenthesis, so the whole text
  // becomes the field and the table stays empty.
  const std::size_t dot = text.find('.');
  // An aggregate over a column ("COUNT(REGIONS.QTY)") is one term: the dot
  // inside its parentheses qualifies the column, not the term.
  if (dot == std::string_view::npos || text.substr(0, dot).find('(') != std::string_view::npos) {
    table.clear();
    field = text;
  } else {
    table = text.substr(0, dot);
    field = text.substr(dot + 1);
  }
}

// ---------------------------------------------------------------------------
// The query: lifetime, readers and text forms

TQuery::TQuery()
    : sql_(std::make_unique<TClassDefinitionSQLs>(this)),
      fields_(New<TQuerySelectFields>(this)),
      froms_(New<TQueryFroms>(this)),
      where_(Create<TQueryWhere>(this, nullptr, true)),
      groupBy_(New<TQueryGroupBy>(this)),
      orderBy_(New<TQueryOrderBy>(this)),
      having_(New<TQueryWhere>(this, nullptr)),
      tables_(New<TQueryTables>(this)),
      currentWhere_(where_) {
  // where_ is a bare pointer, unlike the other parts, so its reference is counted by hand. That
  // lets TakeQueryOwnership give this one reference away later.
  where_->_AddRef();
}

TQuery::TQuery(RefPtr<ISession> session, std::vector<RefPtr<IStorage>> storages,
               std::string_view table, std::string_view alias, bool checkSecurity)
    : TQuery() {
  session_ = std::move(session);
  storages_ = std::move(storages);
  fSecurity = checkSecurity;
  // The empty join type marks the first entry as not joined: Join() returns null for it and JoinOn
  // throws.
  currentFrom_ = froms_->Add(table, alias, "");
}

TQuery::TQuery(RefPtr<ISession> session, std::vector<RefPtr<IStorage>> storages,
               IDataClass* dataClass, std::string_view alias, bool checkSecurity)
    : TQuery() {
  session_ = std::move(session);
  storages_ = std::move(storages);
  fSecurity = checkSecurity;
  AssignDataClass(dataClass, alias);
}

namespace {

// Puts the primary storage first and the archives after it in their own order: primary P with
// archives A1 and A2 gives P, A1, A2, or just P without searchArchive. Whatever the class does not
// have is skipped, so the result can be empty.
std::vector<RefPtr<IStorage>> StoragesOf(IDataClass* dataClass, bool searchArchive) {
  std::vector<RefPtr<IStorage>> storages;
  if (!dataClass) return storages;
  if (RefPtr<IStorage> primary = dataClass->GetPrimaryStorage()) storages.push_back(primary);
  if (searchArchive)
    if (RefPtr<IStorages> archives = dataClass->GetArchiveStorages())
      for (std::int32_t i = 0; i < archives->Count(); ++i) storages.push_back(archives->Get(i));
  return storages;
}

}  // namespace

TQuery::TQuery(RefPtr<ISession> session, IDataClass* dataClass, std::string_view alias,
               bool searchArchive, bool checkSecurity)
    : TQuery(std::move(session), StoragesOf(dataClass, searchArchive), dataClass, alias,
             checkSecurity) {}

// Drops the parts explicitly while the query's members still exist, because the parts hold bare
// pointers back to the query and where nodes use theirs as they are destroyed.
TQuery::~TQuery() {
  tables_.reset();
  froms_.reset();
  fields_.reset();
  // A tree that took over the query is going away itself.
  if (!where_->IsQueryOwner()) where_->_Release();
  groupBy_.reset();
  orderBy_.reset();
  having_.reset();
  // Released after both condition trees, whose nodes unhook their change handlers from their
  // parameters on the way out.
  parameters_.reset();
}

// The readers hand out the query's own parts, not copies, so anything built later shows through a
// reader obtained earlier.
RefPtr<IQuerySelectFieldsReader> TQuery::Fields() {
  return RefPtr<IQuerySelectFieldsReader>(fields_.get());
}
RefPtr<IQueryTablesReader> TQuery::Tables() { return RefPtr<IQueryTablesReader>(tables_.get()); }
RefPtr<IQueryFromsReader> TQuery::From() { return RefPtr<IQueryFromsReader>(froms_.get()); }
// This is the root of the tree, whatever bracket currentWhere_ is in at the moment.
RefPtr<IWhereReader> TQuery::Where() { return RefPtr<IWhereReader>(where_); }
RefPtr<IWhereReader> TQuery::Having() { return RefPtr<IWhereReader>(having_.get()); }
RefPtr<IQueryGroupByReader> TQuery::GroupBy() {
  return RefPtr<IQueryGroupByReader>(groupBy_.get());
}
RefPtr<IQueryOrderByReader> TQuery::OrderBy() {
  return RefPtr<IQueryOrderByReader>(orderBy_.get());
}

RefPtr<IDataClass> TQuery::RootDataClass() {
  // The first class in the list counts as the root; a query built from a bare table name may have
  // none, which gives null.
  return dataClasses_.empty() ? nullptr : dataClasses_.front();
}

// The text holds neither session nor storages, which is why FromString takes the storages as an
// argument.
std::string TQuery::ToString() { return ObjectToString(*this, kWriteOptions); }

void TQuery::FromString(std::string_view text, std::vector<RefPtr<IStorage>> storages) {
  // Reading replaces the lists: the open bracket and the current from entry
  // go with them. Building goes on at the root where and the last entry.
  currentWhere_ = where_;
  // Stays null during the read, so it cannot point to an entry that the read removes. If the read
  // raises, it remains null and the old storages stay in place.
  currentFrom_ = nullptr;
  StringToObject(text, *this, kReadOptions);
  // After reading three entries this is the one at position 2, as if it had just been added.
  currentFrom_ = froms_->Count() > 0 ? froms_->Get(froms_->Count() - 1) : nullptr;
  storages_ = std::move(storages);
}

namespace {

// Searches depth first and stops at the first hit: the node's own sub-query, with everything
// nested in it, comes before the node's children.
bool TreeReaches(const TQueryWhere* node, const TQuery* target) {
  if (const TQuery* sub = node->ExistsQuery(); sub && sub->Reaches(target)) return true;
  for (std::int32_t i = 0; i < node->Count(); ++i)
    if (TreeReaches(node->Item(i), target)) return true;
  return false;
}

}  // namespace

// A query reaches itself, so that case is answered without a walk. Otherwise where and having are
// searched, and TreeReaches calls back here for every sub-query it meets. No record of visited
// queries is kept, so the recursion relies on sub-queries not forming a ring.
bool TQuery::Reaches(const TQuery* query) const {
  return query == this || TreeReaches(where_, query) || TreeReaches(having_.get(), query);
}

}  // namespace orv
