#include "client/api/classes/query_js.h"

#include <algorithm>
#include <span>

#include "client/api/classes/data_class_js.h"
#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/session/session.h"
#include "client/session/session_records.h"
#include "client/v8/context.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "common/data/parameters.h"
#include "common/exceptions.h"
#include "rtl/format.h"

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
constexpr std::string_view kDeleteJoins = "Cannot call Delete() on query with data classes joins.";
constexpr std::string_view kDeleteUnbounded =
    "Delete() is not allowed on queries without condition or limit!";

[[noreturn]] void Refuse(std::string_view message) { throw Tv8Exception(3, std::string(message)); }

TSession& SessionOf(Tv8Context& context) {
  auto* session = dynamic_cast<TSession*>(context.Session());
  if (!session) throw EClientError("Queries need the script context of a client session");
  return *session;
}

template <class T>
T* ObjectOf(const Variant& value) {
  return TTypeHelper::VariantAsObject<T>(value);
}

// The operator a script passed as a WhereOperator number.
TConditionOperator OperatorOf(std::int32_t op) {
  if (op < 0 || op >= kConditionOperatorCount)
    throw Tv8Exception(3, Format("%d is not a WhereOperator", {op}));
  return static_cast<TConditionOperator>(op);
}

TConditionValue::Flags FlagsOf(const Variant& caseInsensitive) {
  TConditionValue::Flags flags;
  if (!caseInsensitive.IsEmpty() && !caseInsensitive.IsNull() && caseInsensitive.ToBool())
    flags.Include(Flag::CaseInsensitive);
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

// A field's lookup joins (when it has a parent) and its column text.
std::string PreparedColumn(TQuery& query, const TClassFieldJS& field) {
  if (field.ParentFieldJS()) EnsureLookupJoins(query, *field.ParentFieldJS());
  return TQueryJS::ColumnText(query, field);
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

}  // namespace

// ---- Starting a query ------------------------------------------------------------------------

RefPtr<TQuery> TQueryJS::_new(Tv8Context& context, TDataClassJS& dataClass) {
  TSession& session = SessionOf(context);
  TDataClass* cls = dataClass.DataClass();
  if (!cls) throw EClientError("The __class object has no data class");
  RefPtr<ITransaction> transaction(session.ScopeTransaction());
  if (!transaction) transaction = session.AcquireTransaction();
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

void TQueryJS::_where(Tv8Context&, TQuery& query, const Variant& field, std::int32_t op,
                      const Variant& value, const Variant& caseInsensitive) {
  const TConditionOperator condition = OperatorOf(op);
  TConditionValue::Flags flags = FlagsOf(caseInsensitive);
  TClassFieldJS* fieldObject = ObjectOf<TClassFieldJS>(field);
  TClassFieldJS* valueField = ObjectOf<TClassFieldJS>(value);
  TDataRecord* record = ObjectOf<TDataRecord>(value);
  TQueryParameter* parameter = ObjectOf<TQueryParameter>(value);
  if (value.VarType() == varUnknown && !valueField && !record && !parameter)
    Refuse(kWhereObjectValue);
  Variant compared = value;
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

void TQueryJS::_having(Tv8Context&, TQuery& query, const Variant& field, std::int32_t op,
                       const Variant& value, const Variant& caseInsensitive) {
  const TConditionOperator condition = OperatorOf(op);
  TConditionValue::Flags flags = FlagsOf(caseInsensitive);
  TClassFieldJS* fieldObject = ObjectOf<TClassFieldJS>(field);
  TClassFieldJS* valueField = ObjectOf<TClassFieldJS>(value);
  TQueryParameter* parameter = ObjectOf<TQueryParameter>(value);
  Variant compared = value;
  if (valueField) {
    flags.Include(Flag::Field);
    compared = Variant(ColumnText(query, *valueField));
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
  query.Having(ColumnText(query, *fieldObject), condition, compared, flags);
}

void TQueryJS::_where_exists(Tv8Context&, TQuery& query, const Variant& subQuery) {
  TQuery* sub = ObjectOf<TQuery>(subQuery);
  if (!sub) {
    if (TQueryWhere* node = ObjectOf<TQueryWhere>(subQuery)) sub = node->Query();
  }
  if (!sub) Refuse(kWhereExists);
  query.WhereExists(sub);
}

// ---- Order, group, limits ---------------------------------------------------------------------

void TQueryJS::_order(Tv8Context&, TQuery& query, const Variant& field, const Variant& order) {
  const std::string direction =
      order.IsEmpty() || order.IsNull() ? std::string("asc") : order.ToString();
  if (field.IsString()) {
    query.OrderBy(field.ToString(), direction);
    return;
  }
  const TClassFieldJS* fieldObject = ObjectOf<TClassFieldJS>(field);
  if (!fieldObject) Refuse(kOrderField);
  query.OrderBy(GroupOrOrderText(query, *fieldObject), direction);
}

void TQueryJS::_group(Tv8Context&, TQuery& query, const Variant& field) {
  if (field.IsString()) {
    query.GroupBy(field.ToString());
    return;
  }
  const TClassFieldJS* fieldObject = ObjectOf<TClassFieldJS>(field);
  if (!fieldObject) Refuse(kGroupField);
  query.GroupBy(GroupOrOrderText(query, *fieldObject));
}

void TQueryJS::_limit(Tv8Context&, TQuery& query, std::int32_t limit) { query.Limit(limit); }

void TQueryJS::_offset(Tv8Context&, TQuery& query, std::int32_t offset) { query.Offset(offset); }

// ---- Joins -------------------------------------------------------------------------------------

void TQueryJS::Join(TQuery& query, TDataClassJS* dataClass, std::string_view joinType) {
  if (!dataClass || !dataClass->DataClass()) Refuse(kJoinNoClass);
  const RefPtr<IDataClass> root = query.RootDataClass();
  if (dataClass->sql_Alias().empty() && AsDataClass(dataClass->DataClass()) == root.get())
    Refuse(kJoinSameClass);
  query.Join(AsDataClass(dataClass->DataClass()), dataClass->sql_AliasOrName(), joinType);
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
  const std::string leftText = JoinSide(query, left, kOnLeft);
  const std::string rightText = JoinSide(query, right, kOnRight);
  query.On(leftText, rightText, bind);
}

// ---- Update, delete ----------------------------------------------------------------------------

void TQueryJS::_update(Tv8Context&, TQuery& query, const std::vector<Variant>& fields) {
  RefPtr<TParameters> pending = New<TParameters>();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Variant& field = fields[i];
    if (field.IsString()) {
      pending->Add(field.ToString(), field, false);
    } else if (const TClassFieldJS* fieldObject = ObjectOf<TClassFieldJS>(field)) {
      pending->Add(fieldObject->Name(), field, false);
    } else {
      throw Tv8Exception(3, kUpdateField, {static_cast<std::int32_t>(i)});
    }
  }
  query._jsFlages = kPendingUpdate;
  query._jsParameters = RefPtr<IParameters>(pending.get());
}

void TQueryJS::_values(Tv8Context&, TQuery& query, const std::vector<Variant>& values) {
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
    } else {
      entry->fValue = value;
    }
  }
  for (const RefPtr<IDataClass>& dataClass : query.DataClasses()) dataClass->CheckRight("w", true);
  query.Update(static_cast<IParameters*>(pending.get()));
  query._jsFlages = 0;
  query._jsParameters = nullptr;
}

void TQueryJS::_delete(Tv8Context&, TQuery& query) {
  if (query.HasDataClasssJoins()) throw Exception(std::string(kDeleteJoins));
  if (query.Where()->Count() == 0 && query.Limit() == 0)
    throw Exception(std::string(kDeleteUnbounded));
  for (const RefPtr<IDataClass>& dataClass : query.DataClasses()) dataClass->CheckRight("d", true);
  query.Delete();
}

// ---- Select ----------------------------------------------------------------------------------

RefPtr<TDataRecords> TQueryJS::_select(Tv8Context& context, TQuery& query,
                                       const std::vector<Variant>& fields) {
  TSession& session = SessionOf(context);
  auto* started = dynamic_cast<TDataClassJS*>(query._jsDataClass ? query._jsDataClass->_obj()
                                                                 : nullptr);
  if (!started || !started->DataClass()) RaiseAssertionFailed("query must have jsDataClass specified.");
  TDataClass& dataClass = *started->DataClass();
  // The field objects, the classes they come from and how many are renamed.
  std::vector<const TClassFieldJS*> given;
  std::vector<std::string> classNames;
  std::int32_t aliased = 0;
  for (const Variant& argument : fields) {
    const TClassFieldJS* field = ObjectOf<TClassFieldJS>(argument);
    if (!field) Refuse(kSelectFields);
    if (field->ParentFieldJS()) EnsureLookupJoins(query, *field->ParentFieldJS());
    if (!field->Alias().empty()) ++aliased;
    if (const TDataClassJS* owner = field->DataClassJS(); owner && !owner->Name().empty() &&
        std::find(classNames.begin(), classNames.end(), owner->Name()) == classNames.end())
      classNames.push_back(owner->Name());
    given.push_back(field);
  }
  if (classNames.size() > 1 || !started->sql_Alias().empty() || aliased > 0)
    throw EClientError(
        "Query.select over an aliased class, renamed fields or fields of several classes is not "
        "implemented yet");
  std::vector<TQuerySelect> entries;
  if (given.empty()) SelectAll(entries, AsDataClass(&dataClass), started->sql_AliasPrefix(), "");
  for (const TClassFieldJS* field : given) {
    const bool force = _force_alias(query, *field);
    if (field->Field()) {
      const std::string alias = field->sql_AliasOrName();
      entries.push_back(Select(field->Field(), field->sql_Source(force), field->Name(), alias,
                               alias, field->sql_Aggregate()));
      continue;
    }
    const TDataClassJS* owner = field->DataClassJS();
    if (!owner || !owner->DataClass()) continue;
    const std::string name = force ? owner->sql_AliasOrName() : owner->sql_Alias();
    SelectAll(entries, AsDataClass(owner->DataClass()), name.empty() ? name : name + "_",
              field->Alias());
  }
  if (dataClass.HasSecurity()) entries.push_back(Select(nullptr, "", "ACL", "", "", ""));
  if (session.IsDeveloperMode()) query.VerifyQuery(true);
  const std::vector<RefPtr<IData>> blocks =
      query.IsExecuted() ? query.ReadDataMany()
                         : query.Select(std::span<const TQuerySelect>(entries));
  RefPtr<TDataRecords> records = session.NewRecords<TDataRecords>(&dataClass);
  for (const RefPtr<IData>& block : blocks) records->Load(block.get());
  return records;
}

RefPtr<TDataRecords> TQueryJS::_select_distinct(Tv8Context& context, TQuery& query,
                                                const std::vector<Variant>& fields) {
  query.fDistinct = true;
  return _select(context, query, fields);
}

std::vector<Variant> TQueryJS::_parameters(TQuery& query) {
  std::vector<Variant> list;
  const RefPtr<IQueryParameters> parameters = query.Parameters();
  for (std::int32_t i = 0; i < parameters->Count(); ++i)
    list.push_back(AsVariant(dynamic_cast<IBaseInterface*>(parameters->ByIndex(i).get())));
  return list;
}

}  // namespace orv
