// Building a query: joins and their predicates, the where tree with its
// binds, brackets and exists sub-queries, grouping, ordering, having,
// limits, the select list, the values of an insert or update, and the one
// execution a query allows.
#include <algorithm>

#include "common/data/class_fields.h"
#include "common/data/query.h"
#include "common/exceptions.h"
#include "rtl/format.h"

namespace orv {

namespace {

// Builds a query tree step by step and hands it to an execution step. TQuery forwards each
// condition to currentWhere_, the level of the where tree being filled; opening a bracket moves
// that pointer down to a new child and closing moves it back to the parent. Each node copies the
// bind text pending at its level, so a bind has to be set before the condition it belongs to.
// Select, Insert, Update and Delete first check executed_, then prepare their fields, values or
// tables, run the matching data step, and set the flag only once that step has returned.
constexpr std::string_view kOnOnlyAfterJoin = "Query.on() can be called only after join(...)";

// The first test relies on the order of the enumeration: the operators from coYesterday to
// coNextYear must stay contiguous, and one placed between them becomes a range operator. The two
// day-count operators are tested by name.
bool IsRangeOperator(TConditionOperator op) {
  return (op >= coYesterday && op <= coNextYear) || op == coLastNDays || op == coNextNDays;
}

Variant DateRange(TDateTime low, TDateTime high) {
  Variant range = Variant::Array(varVariant, 0, 1);
  range.PutElement(0, Variant(low));
  range.PutElement(1, Variant(high));
  return range;
}

// A condition item's relative date values: two date-times ("_L" and "_H"),
// possibly followed by the day count.
bool IsDateRangeArray(const Variant& value) {
  // The count is tested before the elements are read, and both reads start from the array's own
  // low bound, so an array that does not begin at 0 works too.
  return value.IsArray() && value.ArrayCount() >= 2 &&
         value.GetElement(value.ArrayLowBound()).VarType() == varDate &&
         value.GetElement(value.ArrayLowBound() + 1).VarType() == varDate;
}

// The value a relative date operator puts into a node: its range from the
// condition clock; every other operator keeps the value.
Variant RelativeDateValue(TConditionOperator op, const Variant& value) {
  if (IsRangeOperator(op)) {
    std::int32_t days = 0;
    if (op == coLastNDays || op == coNextNDays) {
      // A value that already carries its two date-times keeps them, and a day count after them is
      // dropped. A plain value is read as the day count instead: 7 with coLastNDays gives days =
      // 7, and both ends of the range are computed from it.
      if (IsDateRangeArray(value)) {
        const std::int32_t low = value.ArrayLowBound();
        return DateRange(value.GetElement(low).ToDateTime(),
                         value.GetElement(low + 1).ToDateTime());
      }
      days = ConditionDayCountOf(value);
    }
    return DateRange(GetDateTimeLow(op, days), GetDateTimeHi(op, days));
  }
  switch (op) {
    // These operators have one open end, so they yield a single date-time: the high end for the
    // "until" pair, the low end for the "from" pair.
    case coUntilToday:
    case coUntilNow:
      return Variant(GetDateTimeHi(op, 0));
    case coFromToday:
    case coFromNow:
      return Variant(GetDateTimeLow(op, 0));
    default:
      return value;
  }
}

// The query parameter a value holds, or null.
TQueryParameter* ParameterOf(const Variant& value) {
  // Only a variant holding an interface can carry a parameter. A null interface or an object of
  // another class also ends in null, because dynamic_cast passes null through and yields null on a
  // mismatch.
  if (value.VarType() != varUnknown) return nullptr;
  auto* base = dynamic_cast<IBaseInterface*>(value.Interface());
  return base ? dynamic_cast<TQueryParameter*>(base->_obj()) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Where lists

RefPtr<IQueryWhere> TQueryWhere::NextBind(std::string_view bind) {
  nextBind_ = bind;
  // The child count is stored with the text, tying the bind to a position: given when the level
  // has two children, it is meant for the third.
  nextBindAt_ = Count();
  return RefPtr<IQueryWhere>(this);
}

RefPtr<IQueryWhere> TQueryWhere::OpenBracket() {
  TQueryWhere* bracket = AddChild(RefPtr<TQueryWhere>(NewChild()));
  // The bracket node itself carries the bind that joins the whole group to what precedes it.
  // Conditions inside the group take their binds from the bracket's own state.
  bracket->fBind = nextBind_;
  return RefPtr<IQueryWhere>(bracket);
}

RefPtr<IQueryWhere> TQueryWhere::CloseBracket() { return RefPtr<IQueryWhere>(parent_); }

void TQueryWhere::AssignValue(const Variant& value) {
  if (TQueryParameter* parameter = ParameterOf(value)) {
    BindParameter(parameter);
  } else {
    fValue = value;
  }
  // Reads fCondition, so the operator must be set on the node before this method is called.
  fValue = RelativeDateValue(fCondition, fValue);
}

RefPtr<IQueryWhere> TQueryWhere::Where(std::string_view field, TConditionOperator op,
                                       const Variant& value, Flags flags) {
  // Held until appended: a value that raises leaves nothing behind.
  RefPtr<TQueryWhere> node(NewChild());
  SplitField(field, node->fTable, node->fField);
  node->fBind = nextBind_;
  node->fCondition = op;
  node->fValueFlags = flags;
  // Has to follow the assignment of fCondition, which decides whether the value is turned into a
  // date range.
  node->AssignValue(value);
  AddChild(std::move(node));
  return RefPtr<IQueryWhere>(this);
}

RefPtr<IQueryWhere> TQueryWhere::Having(std::string_view field, TConditionOperator op,
                                        const Variant& value, Flags flags) {
  TQueryWhere* node = AddChild(RefPtr<TQueryWhere>(NewChild()));
  SplitField(field, node->fTable, node->fField);
  node->fBind = nextBind_;
  node->fCondition = op;
  node->fValueFlags = flags;
  // A query parameter given to a having condition is bound as a where
  // condition's is: the node sends the value the parameter holds when the
  // query runs, not the parameter object.
  if (TQueryParameter* parameter = ParameterOf(value))
    node->BindParameter(parameter);
  else
    node->fValue = value;
  return RefPtr<IQueryWhere>(this);
}

RefPtr<IQueryWhere> TQueryWhere::WhereExists(IQuery* query) {
  // A null query and an IQuery that is not backed by a TQuery both end up null here and raise the
  // same exception.
  auto* subQuery = query ? dynamic_cast<TQuery*>(query->_obj()) : nullptr;
  if (!subQuery)
    throw Exception(
        "Incorect subQuery parameter! Where.exists( subQuery ) cannot be called with unassigned "
        "parameter.");
  // The sub-query must not hold this query, directly or through its own
  // exists nodes: the tree would keep itself alive and never end.
  bool cycle = query_ && subQuery->Reaches(query_);
  // The walk starts at this query, so passing the query itself is caught as well as passing one
  // that encloses it. If B is nested in A, then adding A to B goes from B to its parent A and
  // stops with cycle set. All checks run before a node is added, so a refused call leaves the tree
  // unchanged.
  for (const TQuery* q = query_; q && !cycle; q = q->parentQuery_) cycle = q == subQuery;
  if (cycle)
    throw Exception(
        "Incorect subQuery parameter! Where.exists( subQuery ) cannot be called with the query "
        "itself or a query that contains it.");
  TQueryWhere* node = AddChild(RefPtr<TQueryWhere>(NewChild()));
  node->fBind = nextBind_;
  node->exists_ = subQuery;
  return RefPtr<IQueryWhere>(this);
}

// ---------------------------------------------------------------------------
// Joins

RefPtr<IQuery> TQuery::Join(std::string_view table, std::string_view alias,
                            std::string_view joinType) {
  // The joined table becomes the target of the On calls that follow, until another Join replaces
  // it.
  currentFrom_ = froms_->Add(table, alias, joinType);
  hasJoins_ = true;
  return Self();
}

RefPtr<IQuery> TQuery::On(std::string_view left, std::string_view right, std::string_view bind) {
  if (!hasJoins_) throw Exception(std::string(kOnOnlyAfterJoin));
  std::string leftTable, leftField, rightTable, rightField;
  TQueryWhere::SplitField(left, leftTable, leftField);
  TQueryWhere::SplitField(right, rightTable, rightField);
  // The lookup runs only when both sides name a table. If either side is a bare field, neither
  // table is checked here.
  if (!leftTable.empty() && !rightTable.empty()) {
    if (!froms_->ByAliasOrTable(leftTable))
      throw Exception(Format("Query.on() field %s not found in any of joined classes", {left}));
    if (!froms_->ByAliasOrTable(rightTable))
      throw Exception(Format("Query.on() field %s not found in any of joined classes", {right}));
  }
  if (!currentFrom_) throw Exception(std::string(kOnOnlyAfterJoin));
  currentFrom_->JoinOnList()->On(left, right, bind);
  return Self();
}

// ---------------------------------------------------------------------------
// Where, brackets and binds

void TQuery::CheckBind(std::string_view message) const {
  // The first condition of a level needs no bind: with a count of 0 the check passes, with a count
  // of 1 and no pending bind it throws. The count is that of the current bracket, not of the whole
  // tree.
  if (currentWhere_->Count() > 0 && currentWhere_->NextBindText().empty())
    throw Exception(std::string(message));
}

RefPtr<IQuery> TQuery::SetBind(std::string_view bind) {
  currentWhere_->NextBind(bind);
  return Self();
}

RefPtr<IQuery> TQuery::BindAndAdd(std::string_view bind, std::string_view field,
                                  TConditionOperator op, const Variant& value, Flags flags) {
  // The bind must be set first, because the node copies it while it is being built.
  currentWhere_->NextBind(bind);
  currentWhere_->Where(field, op, value, flags);
  return Self();
}

RefPtr<IQuery> TQuery::Where(std::string_view field, TConditionOperator op, const Variant& value,
                             Flags flags) {
  CheckBind("Query.where() is missing a bind and/or/andNot/orNot");
  currentWhere_->Where(field, op, value, flags);
  return Self();
}

RefPtr<IQuery> TQuery::WhereExists(IQuery* query) {
  currentWhere_->WhereExists(query);
  return Self();
}

RefPtr<IQuery> TQuery::OpenBracket() {
  CheckBind("Query.openBracket is missing a bind and/or/andNot/orNot");
  RefPtr<IQueryWhere> bracket = currentWhere_->OpenBracket();
  // The cast is valid because TQueryWhere::OpenBracket returns the TQueryWhere node it has just
  // created. From here on, conditions go into that node until CloseBracket.
  currentWhere_ = static_cast<TQueryWhere*>(bracket.get());
  return Self();
}

RefPtr<IQuery> TQuery::OpenBracket(std::string_view field, TConditionOperator op,
                                   const Variant& value, Flags flags) {
  OpenBracket();
  // The bracket was just created and is empty, so its first condition goes in directly without a
  // bind check.
  currentWhere_->Where(field, op, value, flags);
  return Self();
}

RefPtr<IQuery> TQuery::CloseBracket() {
  // The root level has no parent. Throwing here keeps currentWhere_ from becoming null when there
  // are more closes than opens.
  if (!currentWhere_->Parent())
    throw Exception("To Query.closeBracket in QueryWhere, you must call openBracket first");
  currentWhere_ = currentWhere_->Parent();
  return Self();
}

RefPtr<IQuery> TQuery::Not(std::string_view field, TConditionOperator op, const Variant& value,
                           Flags flags) {
  // The count belongs to the current level, so "not" is also allowed as the first condition inside
  // a newly opened bracket.
  if (currentWhere_->Count() > 0)
    throw Exception("Query.not can be only used for the first condition");
  return BindAndAdd("not", field, op, value, flags);
}

RefPtr<IQuery> TQuery::Having(std::string_view field, TConditionOperator op, const Variant& value,
                              Flags flags) {
  // Conditions go to the separate having_ list, whatever where bracket is open at the time.
  having_->Having(field, op, value, flags);
  return Self();
}

// ---------------------------------------------------------------------------
// Group, order, limits

RefPtr<IQuery> TQuery::GroupBy(std::string_view field) { return groupBy_->GroupBy(field); }

RefPtr<IQuery> TQuery::OrderBy(std::string_view field, std::string_view sort) {
  return orderBy_->OrderBy(field, sort);
}

RefPtr<IQuery> TQuery::OrderBy(ISorting* sorting) {
  // A null sorting adds nothing. Otherwise its items are appended in their own order, after any
  // ordering already given.
  if (sorting) {
    for (std::int32_t i = 0; i < sorting->Count(); ++i) {
      const RefPtr<ISortingItem> item = sorting->Get(i);
      OrderBy(item->GetField(), item->GetSort());
    }
  }
  return Self();
}

RefPtr<IQuery> TQuery::Limit(std::int32_t limit) {
  fLimit = limit;
  return Self();
}

RefPtr<IQuery> TQuery::Offset(std::int32_t offset) {
  fOffset = offset;
  return Self();
}

// ---------------------------------------------------------------------------
// Select list

RefPtr<IQuery> TQuery::PrepareSelect(std::span<const std::string> fields) {
  // Plain text entries carry no data class, so this overload makes no lookup joins.
  for (const std::string& text : fields) {
    TQuerySelectField* field = fields_->Add();
    TQuerySelectField::SplitField(text, field->fTable, field->fName, field->fAlias);
  }
  return Self();
}

RefPtr<IQuery> TQuery::PrepareSelect(std::span<const TQuerySelect> fields) {
  for (const TQuerySelect& record : fields) {
    // A lookup column needs its lookup joins, made from its data class.
    if (record.Field && record.Field->IsLookup() && !record.Field->IsSystem())
      EnsureLookupJoins(*record.Field, record.FieldSource, record.FieldName, record.FieldAlias);
    TQuerySelectField* field = fields_->Add();
    field->fTable = record.FieldSource;
    field->fName = record.FieldName;
    field->fAlias = record.FieldAlias;
    field->fAggregate = record.Function;
  }
  // Runs after the loop so that the check sees the whole select list and the lookup joins added
  // for it.
  if (verifyQuery_) Verify();
  return Self();
}

// ---------------------------------------------------------------------------
// Execution

void TQuery::CheckNotExecuted() const {
  if (executed_)
    throw Exception(
        "A Query object can be executed only once. To execute it again you need to create a new "
        "Query");
}

std::vector<RefPtr<IData>> TQuery::Select(std::span<const std::string> fields) {
  CheckNotExecuted();
  PrepareSelect(fields);
  return ReadPreparedSelect();
}

std::vector<RefPtr<IData>> TQuery::Select(std::span<const TQuerySelect> fields) {
  CheckNotExecuted();
  PrepareSelect(fields);
  return ReadPreparedSelect();
}

std::vector<RefPtr<IData>> TQuery::ReadPreparedSelect() {
  // Repeats the check made by Select, so the single-execution rule also holds when this method is
  // entered directly after PrepareSelect.
  CheckNotExecuted();
  std::vector<RefPtr<IData>> result = ReadDataMany();
  // Set only after the read has returned, so a read that throws does not count as an execution.
  executed_ = true;
  return result;
}

std::vector<RefPtr<IData>> TQuery::SelectDistinct(std::span<const std::string> fields) {
  // Must be set before Select, which runs the read before it returns.
  fDistinct = true;
  return Select(fields);
}

std::vector<RefPtr<IData>> TQuery::SelectDistinct(std::span<const TQuerySelect> fields) {
  fDistinct = true;
  return Select(fields);
}

void TQuery::Insert(IParameters* params) {
  CheckNotExecuted();
  // The span passed on only refers to this vector, which therefore has to live until the other
  // overload returns. The explicit span type selects that overload.
  const std::vector<TParameterRec> values = ParametersToArray(params);
  Insert(std::span<const TParameterRec>(values));
}

void TQuery::Insert(std::span<const TParameterRec> values) {
  CheckNotExecuted();
  // The flag is the only difference in preparing values: true for an insert, false for an update.
  // The values have to be processed before the data step runs.
  ProcessParameters(values, true);
  InsertData();
  executed_ = true;
}

void TQuery::Update(IParameters* params) {
  CheckNotExecuted();
  const std::vector<TParameterRec> values = ParametersToArray(params);
  Update(std::span<const TParameterRec>(values));
}

void TQuery::Update(std::span<const TParameterRec> values) {
  CheckNotExecuted();
  ProcessParameters(values, false);
  UpdateData();
  executed_ = true;
}

void TQuery::Delete() {
  CheckNotExecuted();
  // Registers the tables from last to first, so three entries are visited as 2, 1, 0. This must be
  // done before DeleteData; with no entries the loop does not run.
  for (std::int32_t i = froms_->Count() - 1; i >= 0; --i) {
    const TQueryFrom* from = froms_->Get(i);
    tables_->GetOrAdd(from->fTable, from->fAlias);
  }
  DeleteData();
  executed_ = true;
}

void TQuery::NotImplemented(std::string_view step) const {
  // ClassName() puts the class of the actual object into the message, which shows which class
  // lacks the step.
  throw Exception("TQuery." + std::string(step) + " is not implemented in " + ClassName());
}

// These default steps only throw, which is why none of them returns a value. A class that really
// runs queries has to supply its own; with the defaults, Select, Insert, Update and Delete end in
// this exception and executed_ stays unset.
TSQLs TQuery::ReadSQLs() { NotImplemented("ReadSQLs"); }
RefPtr<IData> TQuery::ReadData() { NotImplemented("ReadData"); }
std::vector<RefPtr<IData>> TQuery::ReadDataMany() { NotImplemented("ReadDataMany"); }
void TQuery::UpdateData() { NotImplemented("UpdateData"); }
void TQuery::InsertData() { NotImplemented("InsertData"); }
void TQuery::DeleteData() { NotImplemented("DeleteData"); }
bool TQuery::Exists() { NotImplemented("Exists"); }

}  // namespace orv
