#include "client/api/classes/query_js.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "client/api/classes/condition_values.h"
#include "client/api/classes/query_parameter_js.h"
#include "client/api/classes/data_class_js.h"
#include "client/api/classes/enum_arguments.h"
#include "client/api/classes/temporary_data_class.h"
#include "client/api/classes/transaction_scope_js.h"
#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/records/security.h"
#include "client/session/session.h"
#include "client/session/session_records.h"
#include "client/v8/class_template.h"
#include "client/v8/context.h"
#include "client/v8/engine.h"
#include "client/v8/eval.h"
#include "client/v8/function_template.h"
#include "client/v8/js_object.h"
#include "client/v8/property_template.h"
#include "client/v8/type_helper.h"
#include "common/data/parameters.h"
#include "common/exceptions.h"
#include "common/js.h"
#include "common/js_class_parts.h"
#include "common/text_utils.h"
#include "communication/session_socket.h"
#include "rtl/format.h"
#include "rtl/main_thread_queue.h"
#include "rtl/number_text.h"
#include "rtl/text.h"

namespace orv {

namespace {

using Flag = TConditionValue::Flag;

// The statement state of a query whose update waits for its values.
constexpr std::int32_t kPendingUpdate = 1;

constexpr std::string_view kWhereObjectValue =
    "Query.where() invalid lookup field value! Passed object is not a record, data class field "
    "or query parameter.";
constexpr std::string_view kWhereRecordValue =
    "Data record is valid as Value parameter only for lookup field! Query.where( field, operator, "
    "value, caseInsensitive = false ) can be called with value parameter as text or record!";
constexpr std::string_view kWhereParameterValue =
    "QueryParameter is valid as Value parameter cannot be used with textual field! Select.Where( "
    "field, operator, value, caseInsensitive = false  ) can be called with value parameter as text "
    "or record!";
constexpr std::string_view kWhereField =
    "Invalid field parameter! Select.Where( field, operator, value, caseInsensitive = false  ) can "
    "be called with the field parameter as data class field object!";
constexpr std::string_view kHavingParameterValue =
    "QueryParameter is valid as Value parameter cannot be used with textual field! "
    "Select.having(field, operator, value, caseInsensitive) can be called with value parameter as "
    "text or record!";
constexpr std::string_view kHavingField =
    "Invalid field parameter! Select.Having( field, operator, value, caseInsensitive = false  ) "
    "can be called with the field parameter as data class field object!";
constexpr std::string_view kWhereExists =
    "Invalid WhereExists() parameter! Select.WhereExists( sub-query ) must be called with another "
    "query as parameter. NOTE: sub-query does not have Select, Delete or update clause!";
constexpr std::string_view kOrderField =
    "Invalid field parameter! Select.OrderBy( field, order = Asc ) can be called with the field "
    "parameter as data class field object!";
constexpr std::string_view kGroupField =
    "Invalid field parameter! Select.GroupBy( field ) can be called with the field parameter as "
    "data class field object!";
constexpr std::string_view kJoinSameClass =
    "Invalid join parameter! When joining the same data class multiple times you must use "
    "alias!\r\nFor example: MyClass.join( MyClass.as('MyAlias') ).on( MyClass.field1, "
    "MyClass.as('MyAlias').field2 )";
constexpr std::string_view kJoinNoClass =
    "Invalid join parameter! Query.join( dataClass ) must be called with a data class object.";
constexpr std::string_view kOnLeft =
    "Invalid leftField parameter! Query.on( leftField, rightField ) can be called with the "
    "leftField  parameter as data class field object!";
constexpr std::string_view kOnRight =
    "Invalid rightField parameter! Query.on( leftField, rightField ) can be called with the "
    "rightField  parameter as data class field object!";
constexpr std::string_view kUpdateField =
    "Invalid field%d parameter! Update( <table or data class>, ...field1 ) can be called with "
    "...fields as open list of strings/data class field objects!";
constexpr std::string_view kValuesWithoutUpdate =
    "Values(...) method can be called only afeter Insert(...) or Update(...)!";
constexpr std::string_view kValuesCount =
    "Number of passed parameters in Values(...) must correspond to the number of fields passed in "
    "Update(...)";
constexpr std::string_view kValuesRecord =
    "Record can be used as parameter in Values(...) only for lookup fields!";
constexpr std::string_view kSelectFields =
    "Invalid ...fields parameter! Select( ...fields ) can be called with ...fields as open list "
    "of data class field objects!";
constexpr std::string_view kSelectRunning =
    "The query still runs an asynchronous select: await it before the query selects again";
constexpr std::string_view kChangeRunning =
    "The query still runs an asynchronous select: await it before the query changes";
constexpr std::string_view kDeleteJoins = "Cannot call Delete() on query with data classes joins.";
constexpr std::string_view kDeleteUnbounded =
    "Delete() is not allowed on queries without condition or limit!";

// The type code of a plain script Error.
constexpr std::int32_t kPlainError = 0;

[[noreturn]] void Refuse(std::string_view message) { throw Tv8Exception(3, std::string(message)); }

// An update or a delete changes every row its condition matches: grouped,
// it would reach one row of each group and leave the others as they were.
void RefuseGrouped(TQuery& query, std::string_view method) {
  const TQueryGroupBy* groups = query.GroupByList();
  if (groups != nullptr && groups->Count() > 0)
    Refuse("Cannot call " + std::string(method) +
           "() on a query with groupBy: it changes every row its condition matches, not groups.");
}

TSession& SessionOf(Tv8Context& context) {
  auto* session = dynamic_cast<TSession*>(context.Session());
  if (!session) throw EClientError("Queries need the script context of a client session");
  return *session;
}

template <class T>
T* ObjectOf(const Variant& value) {
  return TTypeHelper::VariantAsObject<T>(value);
}

// The operator a script passed as the second argument of the member.
TConditionOperator OperatorOf(const Variant& op, std::string_view member) {
  return static_cast<TConditionOperator>(NumericEnumArgument(op, "WhereOperator", {member, 2}));
}

// 2^63: doubles below it in size convert to 64-bit integers exactly.
constexpr double kInt64Bound = 9223372036854775808.0;

// A number held as a double as a condition sends it: a whole one as an
// integer whatever its size (as the items of an In list go), any other as
// the shortest text that reads back as the same double (doubles travel as
// texts), so that the server compares with exactly the value given.
Variant ExactNumber(double value) {
  // An infinity as the serializer writes one ("INF", "-INF").
  if (!std::isfinite(value)) return Variant(FloatToStr(value));
  if (std::trunc(value) == value && std::fabs(value) < kInt64Bound)
    return Variant(static_cast<std::int64_t>(value));
  char buffer[32];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, written.ptr);
  // The exponent as the serializer writes it elsewhere: "1E-7", not "1e-07".
  if (const std::size_t e = text.find('e'); e != std::string::npos) {
    std::string exponent = text.substr(e + 1);
    const bool negative = exponent.starts_with('-');
    if (negative || exponent.starts_with('+')) exponent.erase(0, 1);
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    text = text.substr(0, e) + "E" + (negative ? "-" : "") + exponent;
  }
  return Variant(text);
}

Variant ExactItem(const Variant& value) {
  const Variant item = value.Deref();
  const TVarType type = item.VarType();
  return type == varDouble || type == varSingle ? ExactNumber(item.ToDouble()) : item;
}

// The value of a condition with its numbers sent exactly, the items of a
// list too.
Variant ExactConditionValue(const Variant& given) {
  const Variant value = given.Deref();
  if (!value.IsArray()) return ExactItem(value);
  const TVarType element = value.ArrayElementType();
  if (element != varVariant && element != varDouble && element != varSingle) return value;
  const std::int32_t low = value.ArrayLowBound(), count = value.ArrayCount();
  Variant items = Variant::Vector(varVariant, count);
  for (std::int32_t i = 0; i < count; ++i) items.PutElement(i, ExactItem(value.GetElement(low + i)));
  return items;
}

// The case switch of a condition: a Boolean, or what converts to one (a
// number, as Boolean() converts it: NaN and 0 are false; the texts "true"
// and "false"); left out, false. Any other value is refused naming the
// argument, rather than failing in a conversion that names neither.
TConditionValue::Flags FlagsOf(const Variant& given, std::string_view member) {
  TConditionValue::Flags flags;
  const Variant caseInsensitive = given.Deref();
  if (caseInsensitive.IsEmpty() || caseInsensitive.IsNull()) return flags;
  bool on = false;
  if (caseInsensitive.VarType() == varBoolean)
    on = caseInsensitive.ToBool();
  else if (VarTypeIsNumeric(caseInsensitive.VarType()))
    on = !std::isnan(caseInsensitive.ToDouble()) && caseInsensitive.ToBool();
  else if (caseInsensitive.IsString() && (SameText(caseInsensitive.StrRef(), "true") ||
                                          SameText(caseInsensitive.StrRef(), "false")))
    on = SameText(caseInsensitive.StrRef(), "true");
  else
    throw Tv8Exception(3, ScriptText(caseInsensitive) + " is not a Boolean (argument 4 of " +
                              std::string(member) + ")");
  if (on) flags.Include(Flag::CaseInsensitive);
  return flags;
}

// The value of a lookup's key field in a record of the looked-up class.
Variant LookupKeyValue(TClassField& lookupField, TDataRecord& record) {
  TClassFieldLookupDefinition* lookup = lookupField.GetLookUp();
  if (!lookup) throw EClientError("The lookup field " + lookupField.GetName() + " has no lookup");
  return record.GetValueByName(lookup->GetKeyField());
}

bool IsLookupField(const TClassFieldJS* field) {
  return field && field->Field() && field->Field()->IsLookup();
}

IDataClass* AsDataClass(TDataClass* dataClass) { return dataClass; }

// Whether a Boolean field's assignment takes the value as true: the texts
// "T" and "1", or any other value JavaScript takes as true.
bool AssignedAsTrue(const Variant& value) {
  if (value.IsString()) return value.StrRef() == "T" || value.StrRef() == "1";
  if (value.VarType() == varBoolean) return value.ToBool();
  if (VarTypeIsNumeric(value.VarType())) {
    const double number = value.ToDouble();
    return number != 0 && !std::isnan(number);
  }
  return true;
}

// The value an update stores in a field: what assigning it to the field of
// a record stores, refused as that assignment refuses it, before anything
// is sent.
Variant UpdateValue(const TClassField& definition, TDataClass* dataClass, const Variant& value) {
  const TDataClassField::DataType type = definition.GetDataType();
  if (type == TDataClassField::dtBoolean && !value.IsNull() && !value.IsEmpty())
    return Variant(AssignedAsTrue(value));
  return TDataRecordJS::FieldValue(definition, dataClass, value,
                                   TDataClassField::DataTypeToVarType(type, false));
}

// An update's field given by its name ("num", "NUM"): the field of that
// column name, else of that script name, in the query's classes, so that
// its value is converted and refused as through the field itself. A name
// no class has is left to the server.
Variant NamedUpdateValue(TQuery& query, const std::string& name, const Variant& value) {
  for (const RefPtr<IDataClass>& candidate : query.DataClasses()) {
    auto* dataClass = dynamic_cast<TDataClass*>(candidate.get());
    TClassFields* fields = dataClass ? dataClass->GetFields() : nullptr;
    if (fields == nullptr) continue;
    TClassField* field = fields->ByName(name);
    if (field == nullptr) field = fields->ByJsName(name);
    if (field != nullptr && !field->IsLookup()) return UpdateValue(*field, dataClass, value);
  }
  return value;
}

// The type of a column an aggregate gives over a field: a count is a whole
// number, a sum of whole numbers (or of Booleans) a 64-bit one, read as a
// LargeInt field's value is in every row (the server sends a small sum as a
// 32-bit number and a large one as a 64-bit one), another sum or an average
// a number (a sum of money stays money), and a minimum or maximum keeps the
// field's type but for a Boolean, which SQL aggregates as a number.
TDataClassField::DataType AggregateType(std::string_view function,
                                        TDataClassField::DataType type) {
  using enum TDataClassField::DataType;
  if (SameText(function, "COUNT")) return dtInteger;
  if (SameText(function, "SUM")) {
    if (type == dtBoolean || type == dtInteger || type == dtLargeint) return dtLargeint;
    return type == dtCurrency ? dtCurrency : dtDouble;
  }
  if (SameText(function, "AVG")) return dtDouble;
  return type == dtBoolean ? dtInteger : type;
}

// The member through which a script reaches the handle of all fields of a
// class: the handle's own field name is not what the script wrote.
constexpr std::string_view kAllFieldsMember = "all";

// A joined class as the script names it: its script name, or the alias it
// goes by in the query ("RegionRow", "RegionRow as r2").
std::string JoinedName(const TDataClassJS& handle) {
  const std::string name = handle.NameJS().empty() ? handle.Name() : handle.NameJS();
  return handle.sql_Alias().empty() ? name : name + " as " + handle.sql_Alias();
}

// A field as the script names it: its class, the lookup fields it is
// reached through and its own script name ("RegionRow.qty",
// "Order.customer.city"), and its aggregate ("RegionRow.qty.SUM"); the
// handle of all fields as "RegionRow.all". A class under an alias goes by
// the alias ("r2.qty"): in a join of a class with itself the class's name
// would not tell which of its handles the script gave.
std::string ScriptFieldName(const TClassFieldJS& field) {
  std::string name = field.Field() || field.Name() != "*" ? field.NameJS()
                                                          : std::string(kAllFieldsMember);
  for (const TClassFieldJS* parent = field.ParentFieldJS(); parent;
       parent = parent->ParentFieldJS())
    name = parent->NameJS() + "." + name;
  if (const TDataClassJS* root = field.RootDataClassJS(); root && !root->NameJS().empty())
    name = (root->sql_Alias().empty() ? root->NameJS() : root->sql_Alias()) + "." + name;
  if (!field.sql_Aggregate().empty()) name += "." + field.sql_Aggregate();
  return name;
}

// The field a condition given by a column name compares, when one class of
// the query has a field of that name ("QTY") or script name ("qty").
const TClassField* NamedField(TQuery& query, const std::string& name) {
  for (const RefPtr<IDataClass>& candidate : query.DataClasses()) {
    auto* dataClass = dynamic_cast<TDataClass*>(candidate.get());
    TClassFields* fields = dataClass ? dataClass->GetFields() : nullptr;
    if (fields == nullptr) continue;
    const TClassField* field = fields->ByName(name);
    if (field == nullptr) field = fields->ByJsName(name);
    if (field != nullptr) return field;
  }
  return nullptr;
}

// What a where or having condition compares, for the refusals of its
// value. A having condition on an aggregate compares the aggregate's value.
TConditionSubject SubjectOf(TQuery& query, const Variant& field, const TClassFieldJS* fieldObject,
                            bool aggregated) {
  TConditionSubject subject;
  if (!fieldObject) {
    subject.field = field.IsString() ? field.ToString() : ScriptText(field);
    if (const TClassField* named = field.IsString() ? NamedField(query, subject.field) : nullptr)
      subject.type = named->GetDataType();
    return subject;
  }
  subject.field = ScriptFieldName(*fieldObject);
  if (fieldObject->Field()) subject.type = fieldObject->Field()->GetDataType();
  const std::string& function = fieldObject->sql_Aggregate();
  if (aggregated && !function.empty()) {
    if (subject.type)
      subject.type = AggregateType(function, *subject.type);
    else if (SameText(function, "COUNT"))
      subject.type = TDataClassField::dtInteger;  // COUNT(*)
  }
  return subject;
}

// A field's lookup joins (when it has a parent) and its column text.
std::string PreparedColumn(TQuery& query, const TClassFieldJS& field) {
  if (field.ParentFieldJS()) EnsureLookupJoins(query, *field.ParentFieldJS());
  return TQueryJS::ColumnText(query, field);
}

// The text of a field under its aggregate ("COUNT(REGIONS.QTY)", and
// "COUNT(*)" for the handle of all fields), its column text without one: a
// having condition or an order on an aggregate compares its value, not
// the value of the field in some row of the group.
std::string AggregateText(TQuery& query, const TClassFieldJS& field) {
  const std::string& function = field.sql_Aggregate();
  if (function.empty()) return TQueryJS::ColumnText(query, field);
  return function + "(" + (field.Field() ? TQueryJS::ColumnText(query, field) : "*") + ")";
}

// The text a group or order entry names a field by: a column for a field of
// the class's own level, else the name the column is selected under.
std::string GroupOrOrderText(TQuery& query, const TClassFieldJS& field) {
  if (field.ParentFieldJS()) EnsureLookupJoins(query, *field.ParentFieldJS());
  if (!field.Field() || field.Field()->GetLevel() <= 0) return TQueryJS::ColumnText(query, field);
  return field.sql_AliasOrName();
}

// One side of a join predicate: a text names a column of any joined table,
// a field its own column.
std::string JoinSide(TQuery& query, const Variant& side, std::string_view refusal) {
  if (side.IsString()) return "." + side.ToString();
  const TClassFieldJS* field = ObjectOf<TClassFieldJS>(side);
  if (!field) Refuse(refusal);
  return field->sql_Source(TQueryJS::_force_alias(query, *field)) + "." + field->Name();
}

// Whether a value is checked as the condition is made: a parameter not
// filled yet is checked when the query runs.
bool CheckedNow(TQueryParameter* parameter) {
  if (!parameter) return true;
  const Variant filled = parameter->Value();
  return !filled.IsEmpty() && !filled.IsNull();
}

// The conditions bound to a parameter send its value with their numbers
// exact, as a value given to the condition itself goes (relative dates keep
// the range their node made).
void ExactParameterValues(TQueryWhere* node) {
  if (node == nullptr) return;
  if (TQueryParameter* parameter = node->QueryParameter();
      parameter && (node->fCondition <= coLessThanOrEqual || node->fCondition == coIn ||
                    node->fCondition == coBetween ||
                    (node->fCondition >= coContaining && node->fCondition <= coEndsWith)))
    node->fValue = ExactConditionValue(parameter->Value());
  for (std::int32_t i = 0; i < node->Count(); ++i) ExactParameterValues(node->Item(i));
}

// The values of the query's parameters, as they are when the query runs, are
// checked as a condition's value is, and sent as exactly: a parameter is
// filled after its condition was made, and its node sends whatever it then
// holds.
void PrepareParameterValues(TQuery& query) {
  const RefPtr<IQueryParameters> parameters = query.Parameters();
  for (std::int32_t i = 0; parameters != nullptr && i < parameters->Count(); ++i) {
    const RefPtr<IQueryParameter> parameter = parameters->ByIndex(i);
    if (!parameter) continue;
    const TConditionSubject subject = ParameterSubject(*parameter);
    CheckConditionValue(parameter->Operator(), parameter->Value(), subject);
    CheckParameterFilled(parameter->Operator(), parameter->Value(), subject, parameter->Name());
  }
  const RefPtr<IWhereReader> where = query.Where();
  ExactParameterValues(dynamic_cast<TQueryWhere*>(where.get()));
  const RefPtr<IWhereReader> having = query.Having();
  ExactParameterValues(dynamic_cast<TQueryWhere*>(having.get()));
}

// A class joined with no on() condition would pair every row of the query
// with every row of that class: the rows the script asked for would come
// back among all the pairings that make no sense, and an update or a count
// would reach them all.
void CheckJoinConditions(const TQuery& query) {
  for (const TQuery::TScriptJoin& join : query._jsJoins)
    if (join.from->JoinOnList()->Count() == join.conditions)
      throw Tv8Exception(3, "The join of " + join.name +
                                " has no condition: give it one with on(...) before the query "
                                "runs, or every row would be paired with every row of " +
                                join.name);
}

// The member that set a bind, as the script writes it.
std::string BindMemberName(const std::string& bind) {
  if (bind == "and not") return "andNot";
  if (bind == "or not") return "orNot";
  return bind;
}

// The names of the binds that negate, as the script writes them.
std::string NegationName(const std::string& bind) {
  if (bind == "not" || bind == "and not" || bind == "or not") return BindMemberName(bind);
  return {};
}

// A not, and or or that no condition took binds nothing: run as it stands,
// the query would ask a question other than the one the script wrote (a
// negation dropped, a condition missing). `list`: the root where or a bracket.
void CheckNoDanglingBind(const TQueryWhere& list) {
  if (list.NextBindUntaken())
    throw Tv8Exception(3, std::string(list.IsRootWhere() ? "The query's conditions end"
                                                         : "A bracket of the query ends") +
                              " in " + BindMemberName(list.NextBindText()) +
                              ", which no condition follows: give the condition it binds, or "
                              "leave it out");
  for (std::int32_t i = 0; i < list.Count(); ++i) CheckNoDanglingBind(*list.Item(i));
}

// A bracket node holds the conditions between openBracket and closeBracket;
// one without any is neither a condition nor an exists test.
bool IsEmptyBracket(const TQueryWhere& node) {
  return node.Count() == 0 && node.fField.empty() && node.fValue.IsEmpty() && !node.HasExists();
}

void CheckNoEmptyBracket(const TQueryWhere& list) {
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    const TQueryWhere& node = *list.Item(i);
    if (IsEmptyBracket(node))
      throw Tv8Exception(3, "The query holds an empty bracket: openBracket and closeBracket "
                            "enclose no condition");
    CheckNoEmptyBracket(node);
  }
}

// The where tree as the script built it reaches the server only whole: a
// bracket left open would take in what the script meant to follow it, and an
// empty one compares nothing.
void CheckBrackets(TQuery& query) {
  if (query.CurrentWhere() != nullptr && query.CurrentWhere() != query.WhereRoot())
    throw Tv8Exception(3, "The query holds a bracket that is not closed: end it with "
                          "closeBracket before the query runs");
  if (query.WhereRoot() == nullptr) return;
  CheckNoDanglingBind(*query.WhereRoot());
  CheckNoEmptyBracket(*query.WhereRoot());
}

}  // namespace

namespace {
bool IsRunning(const TQuery& query);
}  // namespace

void TQueryJS::CheckNotSelecting(const TQuery& query) {
  if (IsRunning(query)) throw Exception(std::string(kChangeRunning));
}

void TQueryJS::PrepareToRun(TQuery& query) {
  CheckJoinConditions(query);
  CheckBrackets(query);
  PrepareParameterValues(query);
}

void TQueryJS::_negate(TQuery& query, std::string_view member) {
  CheckNotSelecting(query);
  const TQueryWhere* list = query.CurrentWhere();
  if (list == nullptr || !list->NextBindUntaken()) return;
  const std::string pending = NegationName(list->NextBindText());
  if (pending.empty()) return;
  throw Tv8Exception(3, "Query." + std::string(member) + " follows " + pending +
                            ", and a condition is negated once: two negations would cancel, "
                            "so leave both out");
}

// A query runs in the transaction current where it runs: the open scope's,
// also for a query made before the scope opened, and none after it ended.
void TQueryJS::RunInCurrentTransaction(Tv8Context& context, TQuery& query) {
  if (auto* bound = dynamic_cast<TTransaction::TQuery*>(&query))
    bound->RunIn(TTransactionScopeJS::OpenTransaction(SessionOf(context)));
}

// ---- Starting a query ------------------------------------------------------------------------

RefPtr<TQuery> TQueryJS::_new(Tv8Context& context, TDataClassJS& dataClass) {
  TSession& session = SessionOf(context);
  TDataClass* cls = dataClass.DataClass();
  if (!cls) throw EClientError("The __class object has no data class");
  const RefPtr<ITransaction> transaction = TTransactionScopeJS::WorkTransaction(session);
  const RefPtr<IStorages> working = cls->GetWorkingStorages();
  const IStorageArray storages = working ? working->ToArray() : IStorageArray();
  RefPtr<IQuery> made = transaction->Query(storages, AsDataClass(cls), dataClass.sql_Alias(),
                                           !session.IsLoggedUserAdministrator());
  RefPtr<TQuery> query(dynamic_cast<TQuery*>(made->_obj()));
  if (!query) throw EClientError("The transaction made no query object");
  query->_jsDataClass = RefPtr<IBaseInterface>(&dataClass);
  return query;
}

// ---- Names -------------------------------------------------------------------------------------

bool TQueryJS::_force_alias(TQuery& query, const TClassFieldJS& field) {
  const RefPtr<IDataClass> root = query.RootDataClass();
  return AsDataClass(field.RootDataClass()) != root.get();
}

std::string TQueryJS::ColumnText(TQuery& query, const TClassFieldJS& field) {
  return field.sql_Source(_force_alias(query, field)) + "." + field.Name();
}

void EnsureLookupJoins(TQuery& query, const TClassFieldJS& field) {
  if (field.ParentFieldJS()) EnsureLookupJoins(query, *field.ParentFieldJS());
  if (!IsLookupField(&field)) return;
  query.EnsureLookupJoins(*field.Field(), field.sql_Source(TQueryJS::_force_alias(query, field)),
                          field.Name(), field.sql_AliasOrName());
}

// ---- Conditions --------------------------------------------------------------------------------

void TQueryJS::_where(Tv8Context&, TQuery& query, const Variant& field, const Variant& op,
                      const Variant& value, const Variant& caseInsensitive) {
  CheckNotSelecting(query);
  const TConditionOperator condition = OperatorOf(op, "where");
  TConditionValue::Flags flags = FlagsOf(caseInsensitive, "where");
  TClassFieldJS* fieldObject = ObjectOf<TClassFieldJS>(field);
  TClassFieldJS* valueField = ObjectOf<TClassFieldJS>(value);
  TDataRecord* record = ObjectOf<TDataRecord>(value);
  TQueryParameter* parameter = ObjectOf<TQueryParameter>(value);
  if (value.VarType() == varUnknown && !valueField && !record && !parameter)
    Refuse(kWhereObjectValue);
  // A where condition compares each row's value: on an aggregate it would
  // compare the field's value instead, and answer another question.
  if (fieldObject && !fieldObject->sql_Aggregate().empty())
    throw Tv8Exception(3, "The condition '" + ConditionOperatorToSerializationString(condition) +
                              "' on " + ScriptFieldName(*fieldObject) +
                              " compares an aggregate, which only having can: group the rows "
                              "and compare it there");
  if (!valueField && !record && CheckedNow(parameter))
    CheckConditionValue(condition, parameter ? parameter->Value() : value,
                        SubjectOf(query, field, fieldObject, false));
  Variant compared = valueField || record || parameter ? value : ExactConditionValue(value);
  if (record) {
    if (!IsLookupField(fieldObject)) Refuse(kWhereRecordValue);
    compared = LookupKeyValue(*fieldObject->Field(), *record);
  } else if (valueField) {
    flags.Include(Flag::Field);
    compared = Variant(ColumnText(query, *valueField));
  } else if (parameter) {
    if (!fieldObject) Refuse(kWhereParameterValue);
    parameter->Operator(condition);
    parameter->DataClass(RefPtr<IDataClass>(AsDataClass(fieldObject->DataClass())));
    parameter->Field(fieldObject->Field());
    query.Parameters()->Add(parameter);
  }
  if (!fieldObject) {
    if (!field.IsString()) Refuse(kWhereField);
    query.Where(field.ToString(), condition, compared, flags);
    return;
  }
  query.Where(PreparedColumn(query, *fieldObject), condition, compared, flags);
}

void TQueryJS::_having(Tv8Context&, TQuery& query, const Variant& field, const Variant& op,
                       const Variant& value, const Variant& caseInsensitive) {
  CheckNotSelecting(query);
  const TConditionOperator condition = OperatorOf(op, "having");
  TConditionValue::Flags flags = FlagsOf(caseInsensitive, "having");
  TClassFieldJS* fieldObject = ObjectOf<TClassFieldJS>(field);
  TClassFieldJS* valueField = ObjectOf<TClassFieldJS>(value);
  TQueryParameter* parameter = ObjectOf<TQueryParameter>(value);
  if (!valueField && CheckedNow(parameter))
    CheckConditionValue(condition, parameter ? parameter->Value() : value,
                        SubjectOf(query, field, fieldObject, true));
  Variant compared = valueField || parameter ? value : ExactConditionValue(value);
  if (valueField) {
    flags.Include(Flag::Field);
    compared = Variant(AggregateText(query, *valueField));
  } else if (parameter) {
    parameter->Operator(condition);
    if (!fieldObject) Refuse(kHavingParameterValue);
    parameter->Field(fieldObject->Field());
    query.Parameters()->Add(parameter);
  }
  if (!fieldObject) {
    if (!field.IsString()) Refuse(kHavingField);
    query.Having(field.ToString(), condition, compared, flags);
    return;
  }
  query.Having(AggregateText(query, *fieldObject), condition, compared, flags);
}

void TQueryJS::_where_exists(Tv8Context&, TQuery& query, const Variant& subQuery) {
  CheckNotSelecting(query);
  TQuery* sub = ObjectOf<TQuery>(subQuery);
  if (!sub) {
    if (TQueryWhere* node = ObjectOf<TQueryWhere>(subQuery)) sub = node->Query();
  }
  if (!sub) Refuse(kWhereExists);
  query.WhereExists(sub);
}

// ---- Order, group, limits ---------------------------------------------------------------------

void TQueryJS::_order(Tv8Context&, TQuery& query, const Variant& field, const Variant& order) {
  CheckNotSelecting(query);
  const std::string direction = SortDirectionArgument(order, {"orderBy", 2});
  if (field.IsString()) {
    query.OrderBy(field.ToString(), direction);
    return;
  }
  const TClassFieldJS* fieldObject = ObjectOf<TClassFieldJS>(field);
  if (!fieldObject) Refuse(kOrderField);
  std::string text = GroupOrOrderText(query, *fieldObject);
  if (!fieldObject->sql_Aggregate().empty()) text = AggregateText(query, *fieldObject);
  query.OrderBy(text, direction);
}

void TQueryJS::_group(Tv8Context&, TQuery& query, const Variant& field) {
  CheckNotSelecting(query);
  if (field.IsString()) {
    query.GroupBy(field.ToString());
    return;
  }
  const TClassFieldJS* fieldObject = ObjectOf<TClassFieldJS>(field);
  if (!fieldObject) Refuse(kGroupField);
  query.GroupBy(GroupOrOrderText(query, *fieldObject));
}

void TQueryJS::_limit(Tv8Context&, TQuery& query, const Variant& limit) {
  CheckNotSelecting(query);
  query.Limit(RowCountArgument(limit, {"limit"}));
}

void TQueryJS::_offset(Tv8Context&, TQuery& query, const Variant& offset) {
  CheckNotSelecting(query);
  query.Offset(RowCountArgument(offset, {"offset"}));
}

// ---- Joins -------------------------------------------------------------------------------------

void TQueryJS::Join(TQuery& query, TDataClassJS* dataClass, std::string_view joinType) {
  CheckNotSelecting(query);
  if (!dataClass || !dataClass->DataClass()) Refuse(kJoinNoClass);
  const RefPtr<IDataClass> root = query.RootDataClass();
  if (dataClass->sql_Alias().empty() && AsDataClass(dataClass->DataClass()) == root.get())
    Refuse(kJoinSameClass);
  query.Join(AsDataClass(dataClass->DataClass()), dataClass->sql_AliasOrName(), joinType);
  if (TQueryFrom* from = query.CurrentFrom())
    query._jsJoins.push_back({from, from->JoinOnList()->Count(), JoinedName(*dataClass)});
}

void TQueryJS::_join(Tv8Context&, TQuery& query, TDataClassJS* dataClass) {
  Join(query, dataClass, "inner join");
}

void TQueryJS::_join_left(Tv8Context&, TQuery& query, TDataClassJS* dataClass) {
  Join(query, dataClass, "left outer join");
}

void TQueryJS::_join_right(Tv8Context&, TQuery& query, TDataClassJS* dataClass) {
  Join(query, dataClass, "right outer join");
}

void TQueryJS::_join_full(Tv8Context&, TQuery& query, TDataClassJS* dataClass) {
  Join(query, dataClass, "full join");
}

void TQueryJS::_join_on(Tv8Context&, TQuery& query, const Variant& left, const Variant& right,
                        std::string_view bind) {
  CheckNotSelecting(query);
  const std::string leftText = JoinSide(query, left, kOnLeft);
  const std::string rightText = JoinSide(query, right, kOnRight);
  query.On(leftText, rightText, bind);
}

// ---- Update, delete ----------------------------------------------------------------------------

namespace {

// The class handle a query was started from (with its alias), or null.
const TDataClassJS* StartedClass(TQuery& query) {
  return dynamic_cast<const TDataClassJS*>(query._jsDataClass ? query._jsDataClass->_obj()
                                                              : nullptr);
}

std::string ScriptClassName(const TDataClassJS& handle) {
  return handle.NameJS().empty() ? handle.Name() : handle.NameJS();
}

// Whether the query's class is the class of that database name or derives
// from it: its fields are the query's own.
bool InClassChain(TQuery& query, const std::string& name) {
  for (RefPtr<IDataClass> link = query.RootDataClass(); link; link = link->GetBaseClass())
    if (SameText(link->GetName(), name)) return true;
  return false;
}

// Whether the class of that database name is joined to the query.
bool IsJoined(TQuery& query, const std::string& name) {
  const std::vector<RefPtr<IDataClass>> classes = query.DataClasses();
  for (std::size_t i = 1; i < classes.size(); ++i)
    if (classes[i] && SameText(classes[i]->GetName(), name)) return true;
  return false;
}

// An update writes columns of the rows of the query's own class, found by
// their names: a field given as an object must be one of that class (or of
// a class it derives from), else its value would land in a column of the
// same name that the script never named. So the field of another class
// (joined or not), of the class under another alias, reached through a
// lookup, an aggregate and the handle of all fields are refused.
void CheckUpdateField(TQuery& query, const TClassFieldJS& field) {
  const TDataClassJS* started = StartedClass(query);
  if (!started) return;
  const std::string updated = ScriptClassName(*started);
  const auto refuse = [&](const std::string& why) {
    Refuse("Query.update() cannot write " + ScriptFieldName(field) + ": " + why);
  };
  const std::string notOwn = ", not a field of " + updated + ", the class the query updates";
  if (!field.sql_Aggregate().empty())
    refuse("it is an aggregate of rows, which no row keeps; give the field itself");
  if (!field.Field())
    refuse("it stands for all fields of its class, not for one; give each field to write");
  if (field.ParentFieldJS())
    refuse("it is a field of the class the lookup " + ScriptFieldName(*field.ParentFieldJS()) +
           " reaches" + notOwn);
  const TDataClassJS* owner = field.DataClassJS();
  if (!owner) refuse("it belongs to no class" + notOwn);
  if (!InClassChain(query, owner->Name()) ||
      (!SameText(owner->Name(), started->Name()) && IsJoined(query, owner->Name())))
    refuse("it is a field of " + ScriptClassName(*owner) + notOwn);
  if (!SameText(owner->sql_Alias(), started->sql_Alias())) {
    const auto use = [](const TDataClassJS& handle) {
      return handle.sql_Alias().empty() ? std::string("without an alias")
                                        : "under the alias '" + handle.sql_Alias() + "'";
    };
    refuse("it is a field of " + ScriptClassName(*owner) + " " + use(*owner) +
           ", and the query updates " + updated + " " + use(*started));
  }
}

// A column an update may write, given once: the key of each record is no
// value an update changes (the server would keep the old one and report
// success), and a field given twice would get one of its two values.
// `written`: the columns given before, with how the script gave them.
void CheckUpdateColumn(const std::string& column, const std::string& given,
                       const std::vector<std::pair<std::string, std::string>>& written) {
  if (SameText(column, kQueryKeyField))
    Refuse("Query.update() cannot write " + given +
           ": it is the key of each record, which an update does not change");
  for (const auto& [earlier, earlierGiven] : written)
    if (SameText(earlier, column))
      Refuse("Query.update() is given the field " + given + " twice" +
             (earlierGiven == given ? std::string() : " (also as " + earlierGiven + ")") +
             ": give each field once, with its one value");
}

// An update or a delete reaches the records of the query's classes: each
// class must grant the right on its records (as its class record's access
// list gives it). A refusal names the class as the script knows it and the
// right as the class's records name it, not the class of class records.
void CheckRowsRight(TQuery& query, std::string_view right) {
  const TDataClassJS* started = StartedClass(query);
  const std::vector<RefPtr<IDataClass>> classes = query.DataClasses();
  for (std::size_t i = 0; i < classes.size(); ++i) {
    IDataClass& dataClass = *classes[i];
    if (dataClass.CheckRightSilent(right, true)) continue;
    const std::string name = i == 0 && started ? ScriptClassName(*started)
                             : dataClass.GetJSName().empty() ? dataClass.GetName()
                                                             : dataClass.GetJSName();
    TRightInfos* catalogue = dataClass.AvailableRights();
    const TRightInfo* info = catalogue ? catalogue->GetByRight(right) : nullptr;
    throw EAccessDenied(Format("You do not have '%s' right granted on %s",
                               {info ? info->GetLabel() : std::string(right), name}));
  }
}

// An update changes the stored rows alone: a class that keeps a hash of all
// the fields of each record would be left with hashes that no longer match,
// and every later integrity check of those records would fail.
// The rows of a class are also those of the classes derived from it, so a
// class derived from the query's that keeps hashes is refused as well.
void CheckUpdateKeepsHashes(TSession& session, TQuery& query) {
  const RefPtr<IDataClass> root = query.RootDataClass();
  if (!root) return;
  const TDataClassJS* started = StartedClass(query);
  const std::string name = started ? ScriptClassName(*started) : root->GetName();
  if (root->HasRecordIntegrity())
    Refuse("Query.update() cannot change records of " + name +
           ": its class keeps a hash of all its fields, which an update of the stored rows "
           "would leave wrong. Read each record whole, change it and save it.");
  TDataClasses* classes = session.GetDataClasses();
  for (std::int32_t i = 0; classes && i < classes->Count(); ++i) {
    TDataClass* derived = classes->Get(i);
    if (derived == nullptr || !derived->HasRecordIntegrity()) continue;
    for (RefPtr<IDataClass> base = derived->GetBaseClass(); base; base = base->GetBaseClass()) {
      if (!SameText(base->GetName(), root->GetName())) continue;
      const std::string derivedName =
          derived->GetJSName().empty() ? derived->GetName() : derived->GetJSName();
      Refuse("Query.update() cannot change records of " + name + ": the records of " +
             derivedName + ", a class derived from it, are among them, and " + derivedName +
             " keeps a hash of all its fields, which an update of the stored rows would leave "
             "wrong. Read each record whole, change it and save it.");
    }
  }
}

}  // namespace

void TQueryJS::_update(Tv8Context& context, TQuery& query, const std::vector<Variant>& fields) {
  CheckNotSelecting(query);
  RefPtr<TParameters> pending = New<TParameters>();
  // The column each given field writes, and how the script gave it.
  std::vector<std::pair<std::string, std::string>> written;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Variant& field = fields[i];
    std::string column;
    std::string given;
    if (field.IsString()) {
      given = "\"" + field.ToString() + "\"";
      // A name none of the class chain has is refused when the values come.
      const TClassField* named = query.RootDataClass()
                                     ? FindClassField(query.RootDataClass().get(), field.ToString())
                                     : nullptr;
      column = named ? named->GetName() : field.ToString();
    } else if (const TClassFieldJS* fieldObject = ObjectOf<TClassFieldJS>(field)) {
      CheckUpdateField(query, *fieldObject);
      given = ScriptFieldName(*fieldObject);
      column = fieldObject->Name();
    } else {
      throw Tv8Exception(3, kUpdateField, {static_cast<std::int32_t>(i)});
    }
    CheckUpdateColumn(column, given, written);
    written.emplace_back(column, given);
    pending->Add(field.IsString() ? field.ToString() : column, field, false);
  }
  CheckUpdateKeepsHashes(SessionOf(context), query);
  query._jsFlages = kPendingUpdate;
  query._jsParameters = RefPtr<IParameters>(pending.get());
}

void TQueryJS::_values(Tv8Context& context, TQuery& query, const std::vector<Variant>& values) {
  CheckNotSelecting(query);
  const RefPtr<TParameters> pending(dynamic_cast<TParameters*>(query._jsParameters.get()));
  if (query._jsFlages != kPendingUpdate || !pending) Refuse(kValuesWithoutUpdate);
  if (static_cast<std::size_t>(pending->Count()) != values.size())
    throw Exception(std::string(kValuesCount));
  for (std::int32_t i = 0; i < pending->Count(); ++i) {
    TParameter* entry = pending->Parameter(i);
    const Variant& value = values[static_cast<std::size_t>(i)];
    if (TDataRecord* record = ObjectOf<TDataRecord>(value)) {
      const TClassFieldJS* field = ObjectOf<TClassFieldJS>(entry->fValue);
      if (!IsLookupField(field)) Refuse(kValuesRecord);
      entry->fValue = LookupKeyValue(*field->Field(), *record);
    } else if (const TClassFieldJS* field = ObjectOf<TClassFieldJS>(entry->fValue);
               field && field->Field() && !field->Field()->IsLookup()) {
      entry->fValue = UpdateValue(*field->Field(), field->DataClass(), value);
    } else if (entry->fValue.IsString()) {
      entry->fValue = NamedUpdateValue(query, entry->fValue.ToString(), value);
    } else {
      entry->fValue = value;
    }
    // An empty text goes unassigned, as a record's save sends it: the
    // column holds NULL whichever road wrote it.
    if (entry->fValue.IsString() && entry->fValue.StrRef().empty()) entry->fValue = Variant();
  }
  RefuseGrouped(query, "Update");
  CheckRowsRight(query, "w");
  PrepareToRun(query);
  RunInCurrentTransaction(context, query);
  query.Update(static_cast<IParameters*>(pending.get()));
  query._jsFlages = 0;
  query._jsParameters = nullptr;
}

void TQueryJS::_delete(Tv8Context& context, TQuery& query) {
  CheckNotSelecting(query);
  if (query.HasDataClasssJoins()) throw Exception(std::string(kDeleteJoins));
  if (query.Where()->Count() == 0 && query.Limit() == 0)
    throw Exception(std::string(kDeleteUnbounded));
  RefuseGrouped(query, "Delete");
  CheckRowsRight(query, "d");
  PrepareToRun(query);
  RunInCurrentTransaction(context, query);
  query.Delete();
}

// ---- Select ----------------------------------------------------------------------------------

struct TQueryJS::TSelectPlan {
  TSession* session = nullptr;
  RefPtr<TDataClassJS> started;  // the class handle the query started from
  RefPtr<TDataClass> dataClass;  // its class
  std::vector<TQuerySelect> entries;
  std::size_t classCount = 0;    // classes the given fields come from
  // Some given field is of a class other than the one the query started
  // from (a joined class, the class itself under another alias): the rows
  // are then no records of the query's class, whatever ID they carry.
  bool otherClass = false;
  std::int32_t aliased = 0;      // given fields that carry an alias
  std::int32_t aggregated = 0;   // given fields under an aggregate function
  bool distinct = false;         // rows of distinct values
  bool grouped = false;          // rows of groups
  // The script name of each entry's column where it is named apart from a
  // column of another class of the same name or a lookup displays it, else
  // empty.
  std::vector<std::string> scriptNames;
  // Rows of columns of several classes, or of a class other than the
  // query's: rows of a join, no records of the query's class.
  bool JoinedRows() const { return classCount > 1 || otherClass; }
  // Rows of values: distinct, aggregated or grouped rows stand for no
  // record of the class, whatever columns they hold.
  bool ValueRows() const { return distinct || aggregated > 0 || grouped; }
};

namespace {

// What tells two uses of classes in a query apart: the class and its alias.
std::string ClassKey(const TDataClassJS& handle) { return handle.Name() + "." + handle.sql_Alias(); }

// The name a column of all fields goes by under an aggregate.
constexpr std::string_view kAllFields = "ALL";

// An aggregate column is named after its field. Where another column of the
// select has that name too (the field itself, or another aggregate of it),
// or where it has no usable name (COUNT(*)), it goes by the name and the
// function ("QTY_COUNT", "ALL_COUNT"), so that every value asked for comes
// back under a name of its own; its script alias stays the field's, for
// the script name made from it. A single aggregate of a field keeps the
// field's name, and one under an alias the script gave keeps the alias
// (CheckAlias has refused an alias another aliased column goes by).
// `origins`: the given field each entry was made from, or null.
void NameAggregateColumns(std::vector<TQuerySelect>& entries,
                          const std::vector<const TClassFieldJS*>& origins) {
  const auto shared = [&entries](const TQuerySelect& entry) {
    return std::count_if(entries.begin(), entries.end(), [&entry](const TQuerySelect& other) {
             return SameText(other.FieldAlias, entry.FieldAlias);
           }) > 1;
  };
  std::vector<bool> renamed;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TQuerySelect& entry = entries[i];
    const bool aliased = origins[i] && !origins[i]->Alias().empty();
    renamed.push_back(!entry.Function.empty() && !aliased &&
                      ((entry.FieldName == "*" && entry.FieldAlias == kAllFields) ||
                       shared(entry)));
  }
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (renamed[i]) entries[i].FieldAlias += "_" + UpperCase(entries[i].Function);
}

// Whether the column of an entry was named after its field and function.
bool NamedByFunction(const TQuerySelect& entry) {
  return !entry.Function.empty() && entry.FieldAlias != entry.FieldAliasJS;
}

// The script name a column of a result of columns reads under: a field
// selected under its own name keeps its script name; a column under an
// alias the script gave reads under the alias as written, and a column a
// lookup displays under the name the records of its class give it
// (`givenName`: Total, customerName); a column named after its field and
// function reads under the script name the field would have, "_" and the
// function (qty_count, all_count); any other column under its name
// (`column`, as the result names it) with its first letter in lower case.
std::string ColumnScriptName(const TQuerySelect& entry, const std::string& column,
                             const std::string& givenName = {}) {
  const bool byFunction = NamedByFunction(entry);
  const std::string& alias = byFunction ? entry.FieldAliasJS : entry.FieldAlias;
  const bool ownName = entry.Field && (alias.empty() || SameText(alias, entry.FieldName));
  std::string scriptName = !givenName.empty() ? givenName
                           : ownName           ? entry.Field->GetJsName()
                                               : LowerCaseFirstChar(byFunction ? alias : column);
  if (byFunction) scriptName += "_" + LowerCase(entry.Function);
  return scriptName;
}

// The script name the records of the class give a column one of its lookups
// displays, found by the column's name among the class's fields
// (CUSTOMER_CITY: customerCity); none for any other column.
std::string LookupColumnScriptName(TDataClass* dataClass, const std::string& column) {
  TClassFields* fields = dataClass ? dataClass->GetNormalizedFields() : nullptr;
  const TClassField* field = fields ? fields->ByName(column) : nullptr;
  return field && field->GetLevel() > 0 ? field->GetJsName() : std::string();
}

// Whether two given fields are one field selected twice (its column is read
// once) or two aggregates whose columns are named apart by their functions:
// the one without an alias takes the function's name; two under one alias
// would both keep it.
bool SharesItsColumn(const TClassFieldJS& field, const TClassFieldJS& other) {
  if (!field.sql_Aggregate().empty() && !other.sql_Aggregate().empty() &&
      (field.Alias().empty() || other.Alias().empty()))
    return true;
  return field.Field() == other.Field() && field.ParentFieldJS() == other.ParentFieldJS() &&
         field.sql_Aggregate() == other.sql_Aggregate() && field.Alias() == other.Alias();
}

// The name an aggregate goes by beside another column of its field's name:
// the field's (or its alias's) and the function's, "QTY_SUM", "ALL_COUNT".
std::string AggregateColumnName(const TClassFieldJS& aggregate) {
  const std::string base = aggregate.Field() ? aggregate.sql_AliasOrName()
                           : aggregate.Alias().empty() ? std::string(kAllFields)
                                                       : aggregate.Alias();
  return base + "_" + UpperCase(aggregate.sql_Aggregate());
}

// Whether a given field without an alias has a column read under that
// script name: the field's own script name, or the one the records of its
// class give a column a lookup displays; for the handle of all fields of a
// class, the script name of any field of the class but `except` (the
// aliased field itself, whose column the handle reads as well).
bool ReadsUnder(const TClassFieldJS& field, const std::string& name, const TClassField* except) {
  if (const TClassField* own = field.Field()) {
    const std::string scriptName =
        field.ParentFieldJS() ? LookupColumnScriptName(field.RootDataClass(), field.sql_AliasOrName())
                              : own->GetJsName();
    return !scriptName.empty() && SameText(scriptName, name);
  }
  const TDataClassJS* owner = field.DataClassJS();
  TClassFields* fields =
      owner && owner->DataClass() ? owner->DataClass()->GetNormalizedFields() : nullptr;
  for (std::int32_t i = 0; fields && i < fields->Count(); ++i)
    if (fields->Get(i) != except && !fields->Get(i)->GetJsName().empty() &&
        SameText(fields->Get(i)->GetJsName(), name))
      return true;
  return false;
}

[[noreturn]] void RefuseAlias(const TClassFieldJS& field, std::string_view why) {
  Refuse("'" + field.Alias() + "' cannot be the alias of " + ScriptFieldName(field) +
         " in this select: " + std::string(why));
}

// An alias names a column of the result and a field of its records: one
// that another column or field of them has, or a member the records get
// from their class, would leave one of the two unread or read in its place.
// `kept`: the class whose other fields the records keep (records of one
// class read under aliases), or none.
// `members`: the members every record has from the classes it derives from.
void CheckAlias(const TClassFieldJS& field, const std::vector<const TClassFieldJS*>& given,
                TDataClass* kept, const std::vector<std::string>& members) {
  const std::string& alias = field.Alias();
  for (const std::string_view member : jsclass::GeneratedMembers(TJsDataClassInfo{}))
    if (SameText(member, alias))
      RefuseAlias(field, "the records of a class have a member of that name");
  if (std::find(members.begin(), members.end(), alias) != members.end())
    RefuseAlias(field, "the records of a class have a member of that name");
  for (const TClassFieldJS* other : given)
    if (other != &field && SameText(other->sql_AliasOrName(), alias) &&
        !SharesItsColumn(field, *other))
      RefuseAlias(field, "another column of the select has that name");
  // A column read under a script name apart from its column's (one a
  // lookup displays: customerCity for CUSTOMER_CITY) goes by that name too.
  for (const TClassFieldJS* other : given)
    if (other != &field && other->Alias().empty() && other->sql_Aggregate().empty() &&
        !SharesItsColumn(field, *other) && ReadsUnder(*other, alias, field.Field()))
      RefuseAlias(field, "another column of the select has that name");
  // An aggregate goes by its field's and function's names whenever another
  // column shares its field's name; an alias of that name would read as the
  // aggregate to anyone who knows the rule, whether or not it is renamed.
  for (const TClassFieldJS* other : given)
    if (other != &field && !other->sql_Aggregate().empty() &&
        SameText(AggregateColumnName(*other), alias))
      RefuseAlias(field, "another column of the select has that name");
  TClassFields* fields = kept ? kept->GetNormalizedFields() : nullptr;
  for (std::int32_t i = 0; fields && i < fields->Count(); ++i) {
    const TClassField* other = fields->Get(i);
    if (other != field.Field() &&
        (SameText(other->GetName(), alias) || SameText(other->GetJsName(), alias)))
      RefuseAlias(field, "its records keep a field of that name");
  }
}

// Whether two entries read one column: the same field of the same table
// under the same function (a field selected twice is read once).
bool SameColumn(const TQuerySelect& entry, const TQuerySelect& other) {
  return entry.Field == other.Field && SameText(entry.FieldSource, other.FieldSource) &&
         SameText(entry.FieldName, other.FieldName) && SameText(entry.Function, other.Function);
}

// The names the columns finally go by, aggregates named after their
// functions included: an alias that another column's name equals would have
// the result read one of the two columns in place of both.
// `origins`: the given field each entry was made from, or null.
void CheckColumnNames(const std::vector<TQuerySelect>& entries,
                      const std::vector<const TClassFieldJS*>& origins) {
  const auto column = [&entries](std::size_t i) -> const std::string& {
    return entries[i].FieldAlias.empty() ? entries[i].FieldName : entries[i].FieldAlias;
  };
  for (std::size_t i = 0; i < entries.size(); ++i)
    for (std::size_t j = i + 1; j < entries.size(); ++j) {
      if (!SameText(column(i), column(j)) || SameColumn(entries[i], entries[j])) continue;
      const TClassFieldJS* aliased = origins[i] && !origins[i]->Alias().empty()   ? origins[i]
                                     : origins[j] && !origins[j]->Alias().empty() ? origins[j]
                                                                                  : nullptr;
      if (aliased) RefuseAlias(*aliased, "another column of the select has that name");
    }
}

// Columns of several classes may share a name: the NOTE of two classes, or
// the SUM of a field of each. The first column keeps it; a later one goes
// by the script name of its class (or the alias its class has in the
// query), "_" and its own name: the column ValsH_NOTE, read as ValsH_note
// (ValsH_ID for a field without a script name). So every column comes back,
// under a name that says where it is from. A field selected twice is one
// column, read once.
// `origins`: the given field each entry was made from, or null.
// `givenNames`: the script name of each column under an alias the script
// gave or a lookup displays, else empty.
// Returns the script name of each column named apart, else empty.
std::vector<std::string> NameColumnsApart(std::vector<TQuerySelect>& entries,
                                          const std::vector<const TClassFieldJS*>& origins,
                                          const std::vector<std::string>& givenNames) {
  const auto column = [&entries](std::size_t i) -> const std::string& {
    return entries[i].FieldAlias.empty() ? entries[i].FieldName : entries[i].FieldAlias;
  };
  std::vector<std::string> scripts;
  for (std::size_t i = 0; i < entries.size(); ++i)
    scripts.push_back(ColumnScriptName(entries[i], column(i), givenNames[i]));
  // The earlier entry whose column or script name the entry's has, or none.
  const auto clash = [&](std::size_t j) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < j; ++i)
      if (!SameColumn(entries[i], entries[j]) &&
          (SameText(column(i), column(j)) ||
           (!scripts[j].empty() && SameText(scripts[i], scripts[j]))))
        return i;
    return std::nullopt;
  };
  std::vector<std::string> apart(entries.size());
  for (std::size_t j = 1; j < entries.size(); ++j) {
    // A column under an alias keeps the name the script gave it: where
    // another column goes by it, CheckColumnNames refuses the alias.
    const TClassFieldJS* origin = origins[j];
    if (origin == nullptr || !origin->Alias().empty()) continue;
    const std::optional<std::size_t> first = clash(j);
    if (!first) continue;
    // Nor is a column renamed for the name the script gave another: the
    // script would find under that name a column other than the one it
    // named, its own under one it never wrote.
    if (origins[*first] && !origins[*first]->Alias().empty())
      RefuseAlias(*origins[*first], "another column of the select has that name");
    const TDataClassJS* owner = origin->RootDataClassJS();
    if (owner == nullptr) continue;
    const std::string& prefix = owner->sql_Alias().empty() ? owner->NameJS() : owner->sql_Alias();
    scripts[j] = prefix + "_" + (scripts[j].empty() ? column(j) : scripts[j]);
    entries[j].FieldAlias = prefix + "_" + column(j);
    apart[j] = scripts[j];
    if (const std::optional<std::size_t> other = clash(j)) {
      if (origins[*other] && !origins[*other]->Alias().empty())
        RefuseAlias(*origins[*other], "another column of the select has that name");
      Refuse("The field " + ScriptFieldName(*origin) + " cannot be read in this select: " +
             "another column of it goes by " + scripts[j] +
             ", the name it takes beside a column of the same name");
    }
  }
  return apart;
}

// The names the columns of a result of columns read under, as the class of
// its rows gets them (ColumnsClass): those `scriptNames` gives, else the
// ones ColumnScriptName makes. Every check of the given names before runs
// on names on their way to these (an aggregate's takes its function's name
// only beside another column, a column renamed apart takes its class's);
// two of them alike would have the class declare one field twice, or have
// one column read in place of the other. A column under an alias the
// script gave is refused naming the alias; two others, naming the field.
// `origins`: the given field each entry was made from, or null.
void CheckScriptNames(const std::vector<TQuerySelect>& entries,
                      const std::vector<const TClassFieldJS*>& origins,
                      const std::vector<std::string>& scriptNames) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < entries.size(); ++i)
    names.push_back(scriptNames[i].empty() ? ColumnScriptName(entries[i], entries[i].FieldAlias)
                                           : scriptNames[i]);
  const auto aliased = [&origins](std::size_t i) {
    return origins[i] != nullptr && !origins[i]->Alias().empty();
  };
  for (std::size_t j = 1; j < entries.size(); ++j)
    for (std::size_t i = 0; i < j; ++i) {
      if (names[j].empty() || !SameText(names[i], names[j]) || SameColumn(entries[i], entries[j]))
        continue;
      if (aliased(j)) RefuseAlias(*origins[j], "another column of the select has that name");
      if (aliased(i)) RefuseAlias(*origins[i], "another column of the select has that name");
      Refuse((origins[j] ? "The field " + ScriptFieldName(*origins[j])
                         : "The column " + entries[j].FieldName) +
             " cannot be read in this select: another column of it goes by " + names[j] +
             ", the name it would take");
    }
}

// A grouped query gives one row per group: a field it neither groups by nor
// aggregates would read the value of any row of the group. A select of
// aggregates without groups gives one row of all the rows it reads: a field
// beside them would read any one of those rows' values.
void CheckGrouped(TQuery& query, const std::vector<const TClassFieldJS*>& given) {
  const TQueryGroupBy* groups = query.GroupByList();
  const bool grouped = groups != nullptr && groups->Count() > 0;
  const bool aggregated =
      std::any_of(given.begin(), given.end(),
                  [](const TClassFieldJS* field) { return !field->sql_Aggregate().empty(); });
  if (!grouped && !aggregated) return;
  for (const TClassFieldJS* field : given) {
    if (!field->sql_Aggregate().empty()) continue;
    if (!grouped)
      throw Tv8Exception(3, "The field " + ScriptFieldName(*field) +
                                " is neither grouped nor aggregated in a select of aggregates: "
                                "group by it or select an aggregate of it");
    if (!field->Field()) continue;
    const std::string text = GroupOrOrderText(query, *field);
    bool isGroup = false;
    for (std::int32_t i = 0; i < groups->Count() && !isGroup; ++i)
      isGroup = SameText(groups->Get(i)->Field(), text);
    if (!isGroup)
      throw Tv8Exception(3, "The field " + ScriptFieldName(*field) +
                                " is neither grouped nor aggregated in a grouped query: group "
                                "by it or select an aggregate of it");
  }
}

// A group named by a text that names no column of the query's tables is
// refused in the words the server refuses such a column of a condition or
// an order with, before the checks of the grouped columns, which would
// otherwise name a selected column as neither grouped nor aggregated and
// never the group. Only tables of known classes are searched: where the
// query holds another table, the server alone knows its columns.
void CheckGroupColumns(TSession& session, TQuery& query,
                       const std::vector<const TClassFieldJS*>& given) {
  const TQueryGroupBy* groups = query.GroupByList();
  const TQueryFroms* froms = query.FromList();
  if (groups == nullptr || groups->Count() == 0 || froms == nullptr) return;
  // Each table under the name the query gives it, with its class's fields.
  std::vector<std::pair<std::string, const TClassFields*>> tables;
  for (std::int32_t i = 0; i < froms->Count(); ++i) {
    const TQueryFrom* from = froms->Get(i);
    TDataClass* dataClass = session.GetDataClasses()->GetByName(from->fTable);
    if (dataClass == nullptr || dataClass->GetFields() == nullptr) return;
    tables.emplace_back(from->AliasOrTable(), dataClass->GetFields());
  }
  for (std::int32_t i = 0; i < groups->Count(); ++i) {
    const std::string text = groups->Get(i)->Field();
    const std::size_t dot = text.find('.');
    if (dot == std::string::npos) {
      // A field of a lookup groups by the name its column is selected under.
      const bool ofField = std::any_of(given.begin(), given.end(), [&](const auto* field) {
        return SameText(field->sql_AliasOrName(), text);
      });
      const bool inTable = std::any_of(tables.begin(), tables.end(), [&](const auto& table) {
        return table.second->ByName(text) != nullptr;
      });
      if (!ofField && !inTable)
        throw Tv8Exception(3, "The column '" + text + "' is in no table of the query");
      continue;
    }
    const std::string name = text.substr(0, dot), column = text.substr(dot + 1);
    const auto table = std::find_if(tables.begin(), tables.end(), [&](const auto& entry) {
      return SameText(entry.first, name);
    });
    if (table == tables.end())
      throw Tv8Exception(3, "There is no table or alias '" + name + "' in the query");
    if (table->second->ByName(column) == nullptr)
      throw Tv8Exception(3, "The table " + table->first + " has no column '" + column + "'");
  }
}

// The handle of all fields selects every column of its class: in a grouped
// query each of them must be one the query groups by, or it would read the
// value of any row of its group.
// `what`: how the refusal names what selected all fields.
void CheckAllGrouped(TQuery& query, const std::string& what,
                     std::span<const TQuerySelect> columns) {
  const TQueryGroupBy* groups = query.GroupByList();
  if (groups == nullptr || groups->Count() == 0) return;
  for (const TQuerySelect& column : columns) {
    const std::string text = column.FieldSource + "." + column.FieldName;
    bool isGroup = false;
    for (std::int32_t i = 0; i < groups->Count() && !isGroup; ++i)
      isGroup = SameText(groups->Get(i)->Field(), text);
    if (!isGroup)
      throw Tv8Exception(3, what + " selects the column " +
                                column.FieldName +
                                ", which is neither grouped nor aggregated in a grouped query: "
                                "select the grouped fields one by one, or aggregates");
  }
}

}  // namespace

TQueryJS::TSelectPlan TQueryJS::PlanSelect(Tv8Context& context, TQuery& query,
                                           const std::vector<Variant>& fields) {
  TSelectPlan plan;
  plan.session = &SessionOf(context);
  plan.distinct = query.Distinct();
  const TQueryGroupBy* groups = query.GroupByList();
  plan.grouped = groups != nullptr && groups->Count() > 0;
  auto* started = dynamic_cast<TDataClassJS*>(query._jsDataClass ? query._jsDataClass->_obj()
                                                                 : nullptr);
  if (!started || !started->DataClass()) RaiseAssertionFailed("query must have jsDataClass specified.");
  plan.started = RefPtr<TDataClassJS>(started);
  plan.dataClass = RefPtr<TDataClass>(started->DataClass());
  // The field objects, the classes they come from and how many are renamed.
  std::vector<const TClassFieldJS*> given;
  std::vector<std::string> classNames;
  for (const Variant& argument : fields) {
    const TClassFieldJS* field = ObjectOf<TClassFieldJS>(argument);
    if (!field) Refuse(kSelectFields);
    if (field->ParentFieldJS()) EnsureLookupJoins(query, *field->ParentFieldJS());
    if (!field->Alias().empty()) ++plan.aliased;
    if (!field->sql_Aggregate().empty()) ++plan.aggregated;
    // A class under an alias (a join of a class with itself) is another
    // class of the select.
    if (const TDataClassJS* owner = field->DataClassJS(); owner && !owner->Name().empty()) {
      const std::string key = ClassKey(*owner);
      if (std::find(classNames.begin(), classNames.end(), key) == classNames.end())
        classNames.push_back(key);
    }
    // A field reached through a lookup of the query's class is of that
    // class's records; any other class makes rows of a join.
    if (const TDataClassJS* root = field->RootDataClassJS();
        root && !root->Name().empty() && ClassKey(*root) != ClassKey(*started))
      plan.otherClass = true;
    given.push_back(field);
  }
  CheckGroupColumns(*plan.session, query, given);
  CheckGrouped(query, given);
  plan.classCount = classNames.size();
  TDataClass* const kept = !plan.JoinedRows() && !plan.ValueRows()
                               ? plan.dataClass.get()
                               : nullptr;
  const std::vector<std::string> members =
      plan.aliased > 0 ? RecordMembers(context) : std::vector<std::string>();
  for (const TClassFieldJS* field : given)
    if (!field->Alias().empty()) CheckAlias(*field, given, kept, members);
  std::vector<TQuerySelect>& entries = plan.entries;
  // The script name of each column under an alias the script gave, as
  // written, or that a lookup of its class displays (the columns of all
  // fields of a class, and a field reached through a lookup, under the
  // names of their own), else empty.
  std::vector<std::string> givenNames;
  const auto nameLookupColumns = [&entries, &givenNames](std::size_t first,
                                                         TDataClass* dataClass) {
    givenNames.resize(entries.size());
    for (std::size_t i = first; i < entries.size(); ++i)
      givenNames[i] = LookupColumnScriptName(dataClass, entries[i].FieldAlias);
  };
  if (given.empty()) {
    SelectAll(entries, AsDataClass(plan.dataClass.get()), started->sql_AliasPrefix(), "");
    nameLookupColumns(0, plan.dataClass.get());
    // No field given selects them all: in a grouped query, as the handle
    // of all fields does.
    CheckAllGrouped(query, "A select of no fields of " + started->NameJS(),
                    std::span<const TQuerySelect>(entries));
  }
  // The given field each entry was made from (none for the class's fields
  // selected without any given).
  std::vector<const TClassFieldJS*> origins(entries.size(), nullptr);
  const TClassFieldJS* previous = nullptr;
  for (const TClassFieldJS* field : given) {
    origins.resize(entries.size(), previous);
    previous = field;
    const bool force = _force_alias(query, *field);
    if (!field->Field() && !field->sql_Aggregate().empty()) {
      // An aggregate of the handle of all fields: COUNT(*), under its alias
      // when it has one.
      const std::string& alias = field->Alias();
      entries.push_back(Select(nullptr, "", "*", alias.empty() ? std::string(kAllFields) : alias,
                               alias.empty() ? LowerCase(kAllFields) : alias,
                               field->sql_Aggregate()));
      givenNames.resize(entries.size() - 1);
      givenNames.push_back(alias);
      continue;
    }
    if (field->Field()) {
      const std::string alias = field->sql_AliasOrName();
      entries.push_back(Select(field->Field(), field->sql_Source(force), field->Name(), alias,
                               alias, field->sql_Aggregate()));
      // An alias that is the field's own name reads as the field does
      // (as in the records of its class).
      const std::string& scriptAlias = field->Alias();
      givenNames.resize(entries.size() - 1);
      givenNames.push_back(!scriptAlias.empty()
                               ? (SameText(scriptAlias, field->Name()) ? "" : scriptAlias)
                           : field->ParentFieldJS()
                               ? LookupColumnScriptName(field->RootDataClass(), alias)
                               : std::string());
      continue;
    }
    const TDataClassJS* owner = field->DataClassJS();
    if (!owner || !owner->DataClass()) continue;
    const std::string name = force ? owner->sql_AliasOrName() : owner->sql_Alias();
    const std::size_t first = entries.size();
    SelectAll(entries, AsDataClass(owner->DataClass()), name.empty() ? name : name + "_",
              field->Alias());
    // Under an alias the columns go by names of the script's.
    if (field->Alias().empty()) nameLookupColumns(first, owner->DataClass());
    CheckAllGrouped(query, "The field " + ScriptFieldName(*field),
                    std::span<const TQuerySelect>(entries).subspan(first));
  }
  origins.resize(entries.size(), previous);
  givenNames.resize(entries.size());
  NameAggregateColumns(entries, origins);
  if (plan.JoinedRows()) plan.scriptNames = NameColumnsApart(entries, origins, givenNames);
  plan.scriptNames.resize(entries.size());
  // A column under an alias the script gave, or that a lookup displays,
  // reads under its given name in rows of any result class.
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (plan.scriptNames[i].empty() && !givenNames[i].empty())
      plan.scriptNames[i] = ColumnScriptName(entries[i], entries[i].FieldAlias, givenNames[i]);
  // Rows of a class of the columns read each under its final name.
  if (plan.JoinedRows() || plan.ValueRows())
    CheckScriptNames(entries, origins, plan.scriptNames);
  // The access list comes with each record of a class with row security. A
  // distinct select returns rows of the asked columns, not records: with the
  // list among its columns, rows of equal values but other lists would come
  // once per list. The server reads only the rows the user may see either way.
  if (plan.dataClass->HasSecurity() && !query.Distinct())
    entries.push_back(Select(nullptr, "", "ACL", "", "", ""));
  origins.resize(entries.size(), nullptr);
  plan.scriptNames.resize(entries.size());
  CheckColumnNames(entries, origins);
  if (plan.session->IsDeveloperMode()) query.VerifyQuery(true);
  return plan;
}

namespace {

void LoadBlocks(TDataRecords& records, const std::vector<RefPtr<IData>>& blocks) {
  for (const RefPtr<IData>& block : blocks) records.Load(block.get());
}

void TypeAsAggregate(TClassField& field, const TQuerySelect& entry) {
  if (!entry.Function.empty()) field.SetDataType(AggregateType(entry.Function, field.GetDataType()));
}

RefPtr<TTemporaryDataClass> NewResultClass(Tv8Context& context, TSession& session) {
  TTemporaryDataClass::CollectBeforeCreation(context);
  return New<TTemporaryDataClass>(context, session,
                                  AsDataClass(session.GetDataClasses()->DataClass()));
}

// The class derived from the started class whose fields carry the names
// the entries give them.
RefPtr<TTemporaryDataClass> AliasedClass(Tv8Context& context, TSession& session,
                                         const TDataClassJS& started,
                                         const std::vector<TQuerySelect>& entries) {
  RefPtr<TTemporaryDataClass> result = NewResultClass(context, session);
  TDataClass& base = *started.DataClass();
  result->SetBaseClass(AsDataClass(&base));
  const std::string key = std::to_string(result->Index());
  if (started.sql_Alias().empty())
    result->SetNames(started.Name() + "_aliased_" + key, started.NameJS() + "_aliased_" + key);
  else
    result->SetNames(started.sql_Alias(), started.sql_Alias());
  TClassFields& fields = *result->GetNormalizedFields();
  // The class's field of a column is renamed for the first entry of it; a
  // field selected again under another name gets a field of its own. A
  // field selected under its own name keeps its script name. The rows
  // serialise as the selected fields alone.
  std::vector<std::string> renamed;
  std::vector<std::string> selected;
  for (const TQuerySelect& entry : entries) {
    const bool again = std::any_of(renamed.begin(), renamed.end(), [&](const std::string& name) {
      return SameText(name, entry.FieldName);
    });
    TClassField* field = nullptr;
    if (!again) {
      field = fields.ByName(entry.FieldName);
      if (field) renamed.push_back(entry.FieldName);
    }
    // A column a lookup displays, read under the name the class gives it,
    // is that field of the class as it is.
    if (!field && entry.Field) {
      TClassField* shown = fields.ByName(entry.FieldAlias);
      if (shown && shown->GetLevel() > 0) {
        selected.push_back(entry.FieldAlias);
        continue;
      }
    }
    // A field selected again, or one the class has under no name of the
    // entry's (a column a lookup displays, read under an alias), gets a
    // field of its own.
    if (!field && entry.Field && !fields.ByName(entry.FieldAlias)) field = fields.Add(*entry.Field);
    if (!field) continue;
    if (entry.Field) selected.push_back(entry.FieldAlias);
    const bool ownName = entry.Field && SameText(entry.FieldAlias, entry.FieldName);
    const std::string& jsName = ownName ? entry.Field->GetJsName() : entry.FieldAliasJS;
    if (SameText(field->GetName(), entry.FieldAlias) && field->GetJsName() == jsName) continue;
    field->SetSource(result->GetName());
    field->SetName(entry.FieldAlias);
    field->SetJsName(jsName);
  }
  // The script names of the class's fields that no selected field goes by.
  std::vector<std::string> hidden;
  TClassFields* own = base.GetNormalizedFields();
  for (std::int32_t i = 0; own && i < own->Count(); ++i) {
    const std::string& jsName = own->Get(i)->GetJsName();
    if (jsName.empty() || !IsJsIdentifier(jsName)) continue;
    const bool held = std::any_of(selected.begin(), selected.end(), [&](const std::string& name) {
      const TClassField* field = fields.ByName(name);
      return field && field->GetJsName() == jsName;
    });
    if (!held) hidden.push_back(jsName);
  }
  result->SetSelectedFields(std::move(selected), std::move(hidden));
  return result;
}

// The class of the columns of the first result block: each column that an
// entry names gets a field made after the entry's, under the script name
// `scriptNames` gives the entry or else ColumnScriptName's; columns no entry
// names get none. Lookups come as the plain values of their columns.
// `kind`: "anonymous", "distinct" or "aggregate", between class name and key.
RefPtr<TTemporaryDataClass> ColumnsClass(Tv8Context& context, TSession& session,
                                         const TDataClassJS& started,
                                         const std::vector<TQuerySelect>& entries,
                                         const std::vector<std::string>& scriptNames,
                                         IData* firstBlock, std::string_view kind) {
  RefPtr<TTemporaryDataClass> result = NewResultClass(context, session);
  const std::string suffix = "_" + std::string(kind) + "_" + std::to_string(result->Index());
  result->SetNames(started.Name() + suffix, started.NameJS() + suffix);
  TClassFields& fields = result->GetDefinition()->Fields();
  const std::int32_t columns = firstBlock ? firstBlock->GetFieldsCount() : 0;
  for (std::int32_t i = 0; i < columns; ++i) {
    const std::string& column = firstBlock->GetFields().Get(static_cast<std::size_t>(i));
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const TQuerySelect& e) {
      return SameText(e.FieldAlias, column);
    });
    if (entry == entries.end()) continue;
    // A column named twice (a field selected twice) is read once.
    const std::string name = entry->FieldAlias.empty() ? entry->FieldName : entry->FieldAlias;
    if (fields.ByName(name)) continue;
    TClassField* field = entry->Field ? fields.Add(*entry->Field) : fields.Add();
    if (field->IsLookup()) field->SetKind(TClassField::Kind::Data);
    TypeAsAggregate(*field, *entry);
    field->SetLevel(0);
    field->SetName(name);
    const std::string& namedApart =
        scriptNames[static_cast<std::size_t>(entry - entries.begin())];
    field->SetJsName(namedApart.empty() ? ColumnScriptName(*entry, column) : namedApart);
    if (SameText(field->GetName(), kQueryKeyField)) field->SetIsMust(true);
  }
  result->ReloadNormalizedFields();
  return result;
}

}  // namespace

RefPtr<TDataRecords> TQueryJS::SelectResult(Tv8Context& context, const TSelectPlan& plan,
                                            const std::vector<RefPtr<IData>>& blocks) {
  TSession& session = *plan.session;
  if (!plan.JoinedRows() && plan.started->sql_Alias().empty() && plan.aliased == 0 &&
      !plan.ValueRows()) {
    RefPtr<TDataRecords> records = session.NewRecords<TDataRecords>(plan.dataClass.get());
    LoadBlocks(*records, blocks);
    return records;
  }
  const bool anonymous = plan.JoinedRows();
  IData* const firstBlock = blocks.empty() ? nullptr : blocks.front().get();
  RefPtr<TTemporaryDataClass> result;
  const bool valueRows = plan.ValueRows();
  if (valueRows) {
    // Rows of distinct values, of aggregates or of groups stand for no
    // record: a class of their columns, which serialises its rows as their
    // values.
    const std::string_view kind =
        anonymous ? "anonymous" : (plan.distinct ? "distinct" : "aggregate");
    result = ColumnsClass(context, session, *plan.started, plan.entries, plan.scriptNames,
                          firstBlock, kind);
    result->SetValueRows(true);
  } else if (anonymous) {
    result = ColumnsClass(context, session, *plan.started, plan.entries, plan.scriptNames,
                          firstBlock, "anonymous");
  } else {
    result = AliasedClass(context, session, *plan.started, plan.entries);
    result->SetAliasedRows(true);
  }
  // Known before the class is defined: rows that take no values are made so.
  if (anonymous) {
    result->SetJoinedRows(true);
    result->SetOtherClassRows(plan.classCount <= 1);
  }
  result->DefineInContext(session);
  RefPtr<TDataRecords> records = New<TTemporaryDataClassDataRecords>(
      &session, AsDataClass(result.get()), false);
  if (anonymous || valueRows) records->SetReadOnly(true);
  LoadBlocks(*records, blocks);
  return records;
}

namespace {

// The queries whose asynchronous selects have not settled, with their count.
// Counted on the script thread; a failed exchange uncounts on a worker.
struct TRunningSelects {
  std::mutex mutex;
  std::map<const TQuery*, std::int32_t> counts;
};

TRunningSelects& RunningSelects() {
  static TRunningSelects running;
  return running;
}

bool IsRunning(const TQuery& query) {
  TRunningSelects& running = RunningSelects();
  const std::lock_guard lock(running.mutex);
  return running.counts.contains(&query);
}

// Counts an asynchronous select as running on its query until it settles
// on the script thread (or its exchange fails, or the work goes unrun), so
// that script code running meanwhile finds it running whatever the worker's
// pace.
class TRunningSelect {
 public:
  explicit TRunningSelect(TQuery& query) : query_(&query) {
    TRunningSelects& running = RunningSelects();
    const std::lock_guard lock(running.mutex);
    ++running.counts[query_.get()];
  }
  ~TRunningSelect() {
    TRunningSelects& running = RunningSelects();
    const std::lock_guard lock(running.mutex);
    if (--running.counts[query_.get()] <= 0) running.counts.erase(query_.get());
  }
  TRunningSelect(const TRunningSelect&) = delete;
  TRunningSelect& operator=(const TRunningSelect&) = delete;

 private:
  RefPtr<TQuery> query_;  // held, so that no other query takes its address meanwhile
};

}  // namespace

// The select list and the distinct switch become this select's; a query
// that ran before reads again with them (a query runs its first statement
// once through Select, later ones straight through ReadDataMany).
void TQueryJS::StartSelect(TQuery& query, bool distinct) {
  if (IsRunning(query)) throw Exception(std::string(kSelectRunning));
  PrepareToRun(query);
  query.FieldList()->Clear();
  query.fDistinct = distinct;
}

std::vector<RefPtr<IData>> TQueryJS::ReadSelect(TQuery& query) {
  return query.IsExecuted() ? query.ReadDataMany() : query.ReadPreparedSelect();
}

RefPtr<TDataRecords> TQueryJS::RunSelect(Tv8Context& context, TQuery& query,
                                         const std::vector<Variant>& fields, bool distinct) {
  // What refuses the select before anything is sent refuses it with an
  // Error, the type the promise of its asynchronous twin is rejected with,
  // so that a script sees one failure whichever of the two it calls.
  const TSelectPlan plan = [&] {
    try {
      StartSelect(query, distinct);
      TSelectPlan planned = PlanSelect(context, query, fields);
      RunInCurrentTransaction(context, query);
      query.PrepareSelect(std::span<const TQuerySelect>(planned.entries));
      return planned;
    } catch (const Tv8Exception& e) {
      if (e.type() == kPlainError) throw;
      throw Tv8Exception(kPlainError, e.Message());
    }
  }();
  const std::vector<RefPtr<IData>> blocks = ReadSelect(query);
  return SelectResult(context, plan, blocks);
}

RefPtr<TDataRecords> TQueryJS::_select(Tv8Context& context, TQuery& query,
                                       const std::vector<Variant>& fields) {
  return RunSelect(context, query, fields, false);
}

RefPtr<TDataRecords> TQueryJS::_select_distinct(Tv8Context& context, TQuery& query,
                                                const std::vector<Variant>& fields) {
  return RunSelect(context, query, fields, true);
}


TAsyncWork<RefPtr<TDataRecords>> TQueryJS::RunSelectAsync(Tv8Context& context, TQuery& query,
                                                          const std::vector<Variant>& fields,
                                                          bool distinct) {
  // Planned and prepared in the call, under the session current then; what
  // the work holds of the script's objects goes with it on the script thread.
  StartSelect(query, distinct);
  auto plan = std::make_shared<const TSelectPlan>(PlanSelect(context, query, fields));
  RunInCurrentTransaction(context, query);
  query.PrepareSelect(std::span<const TQuerySelect>(plan->entries));
  // A transaction scope open now cannot end before the request has been
  // answered and its records made. The worker only reads the blocks from the
  // server; the records are made from them on the engine thread when the
  // call settles.
  const RefPtr<IDataClass> root = query.RootDataClass();
  auto tracked = std::make_shared<TScopeStack::TTrackedRequest>(SessionOf(context).Scopes()->Track(
      "selectAsync of " + (root ? root->GetName() : std::string("a query"))));
  auto blocks = std::make_shared<std::vector<RefPtr<IData>>>();
  // Until the call settles, the query is not prepared again.
  auto running = std::make_shared<std::unique_ptr<TRunningSelect>>(
      std::make_unique<TRunningSelect>(query));
  return {[held = RefPtr<TQuery>(&query), blocks, tracked, running] {
            try {
              // Never sent once the scope's transaction has ended.
              if (*tracked) (*tracked)->CheckTransactionOpen();
              *blocks = ReadSelect(*held);
            } catch (...) {
              running->reset();
              tracked->reset();
              throw;
            }
            return RefPtr<TDataRecords>();
          },
          [plan, blocks, tracked, running](Tv8Context& engine) {
            running->reset();
            RefPtr<TDataRecords> records;
            try {
              records = SelectResult(engine, *plan, *blocks);
            } catch (...) {
              tracked->reset();
              throw;
            }
            tracked->reset();
            return records;
          }};
}

TAsyncWork<RefPtr<TDataRecords>> TQueryJS::_select_async(Tv8Context& context, TQuery& query,
                                                         const std::vector<Variant>& fields) {
  return RunSelectAsync(context, query, fields, false);
}

TAsyncWork<RefPtr<TDataRecords>> TQueryJS::_select_distinct_async(
    Tv8Context& context, TQuery& query, const std::vector<Variant>& fields) {
  return RunSelectAsync(context, query, fields, true);
}

std::vector<Variant> TQueryJS::_parameters(TQuery& query) {
  std::vector<Variant> list;
  const RefPtr<IQueryParameters> parameters = query.Parameters();
  for (std::int32_t i = 0; i < parameters->Count(); ++i)
    list.push_back(AsVariant(dynamic_cast<IBaseInterface*>(parameters->ByIndex(i).get())));
  return list;
}

}  // namespace orv
