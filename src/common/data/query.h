#pragma once
// Queries: the object tree with which scripts and the client model describe
// one statement over data classes or plain tables (a select with joins,
// conditions, grouping, ordering and limits; an insert, update or delete; an
// existence test; the SQL texts of a data class). The query never holds SQL
// of its own: the server receives its JSON text and turns it into SQL.
//
//   RefPtr<TQuery> q = New<TQuery>(session, storages, "T", "t", true);
//   q->Join("U", "u", "inner join")->On("t.ID", "u.ID")
//    ->Where("t.Name", coLike, "A%", {})->And()->Where("u.Kind", coEqual, 2, {});
//   auto rows = q->Select({"t.Name", "u.Kind AS K"});
//
// The base class builds and serializes; the seven execution steps are
// virtual and raise here: the transaction's subclass posts the query.
//
// Serialized keys: "sql", "fields", "distinct", "limit", "offset", "from",
// "tables", "where" (a bare array), "order", "group", "having" (an object
// with "items"), "security". Where nodes carry "items" (a bracket's
// children), "bind", "table", "field", "condition" (the operator word, left
// out for "equal"), "value", "flags", "hasExists" and "exists".
//
// Query parameters are named values that where nodes bind to: a node made
// with a parameter as its value follows later changes of the parameter's
// value and operator. They never travel; the server sees the values.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/data/class_definition.h"
#include "common/data/condition.h"
#include "common/data/parameters.h"
#include "common/data/sorting.h"
#include "common/data/types.h"
#include "common/interfaces.h"
#include "common/object_lists.h"
#include "common/property_table.h"
#include "common/serializer.h"
#include "common/sql_texts.h"
#include "common/v8_object.h"
#include "common/session_interface.h"
#include "rtl/variant.h"

namespace orv {

class TQuery;
class TQueryWhere;
class TQueryFrom;
class TQueryFroms;
class TQueryFromJoinOn;
class TQueryTables;
class TQueryValues;
class TQuerySelectFields;
class TQueryGroupBy;
class TQueryOrderBy;
class TQueryParameter;
class TQueryParameters;
class IQuery;
class IQueryReader;

// ---------------------------------------------------------------------------
// Fixed texts

inline constexpr std::string_view kQueryKeyField = "ID";


// ---------------------------------------------------------------------------
// Query parameters

// Change codes a parameter sends to its listeners.
inline constexpr std::int32_t kQueryParameterValueChanged = 2;
inline constexpr std::int32_t kQueryParameterOperatorChanged = 3;

class IQueryParameter : public virtual IBaseInterface {
 public:
  virtual std::string Name() = 0;
  virtual RefPtr<IDataClass> DataClass() = 0;
  virtual TClassField* Field() = 0;
  virtual TConditionOperator Operator() = 0;
  virtual Variant Value() = 0;
  virtual Variant* PValue() = 0;
  virtual Variant Values() = 0;
  // Registers the handler under the target (one per target); an empty
  // handler removes the target's registration.
  virtual void OnChange(const void* target, TQueryParameterChange handler) = 0;

 protected:
  ~IQueryParameter() = default;
};

class IQueryParameters : public virtual IBaseInterface {
 public:
  virtual void Add(IQueryParameter* param) = 0;
  virtual RefPtr<IQueryParameter> AddSelf(IQueryParameter* param) = 0;
  virtual std::int32_t Count() = 0;
  virtual RefPtr<IQueryParameter> ByIndex(std::int32_t index) = 0;
  // Letter case ignored; null when there is none.
  virtual RefPtr<IQueryParameter> ByName(std::string_view field) = 0;

 protected:
  ~IQueryParameters() = default;
};

class TQueryParameter : public Tv8Object, public IQueryParameter {
 public:
  TQueryParameter(std::string name, TConditionOperator op, const Variant& value,
                  RefPtr<IDataClass> dataClass = nullptr, TClassField* field = nullptr,
                  const Variant& values = Variant());

  std::string Name() override { return name_; }
  RefPtr<IDataClass> DataClass() override { return dataClass_; }
  TClassField* Field() override { return field_; }
  TConditionOperator Operator() override { return operator_; }
  Variant Value() override { return value_; }
  Variant* PValue() override { return &value_; }
  Variant Values() override { return values_; }
  void OnChange(const void* target, TQueryParameterChange handler) override;

  // Setters without notification.
  void Name(std::string name) { name_ = std::move(name); }
  void DataClass(RefPtr<IDataClass> dataClass) { dataClass_ = std::move(dataClass); }
  void Field(TClassField* field) { field_ = field; }
  // Notifies code 2, also when the value is unchanged.
  void Value(const Variant& value);
  // Notifies code 3 when the operator changes.
  void Operator(TConditionOperator op);

  std::size_t ListenerCount() const { return onChange_.size(); }

 private:
  void Notify(std::int32_t code);

  std::string name_;
  Variant value_;
  Variant values_;
  RefPtr<IDataClass> dataClass_;
  TClassField* field_;  // not counted
  TConditionOperator operator_;
  std::map<const void*, TQueryParameterChange> onChange_;
};

class TQueryParameters : public Tv8Object, public IQueryParameters {
 public:
  void Add(IQueryParameter* param) override;
  RefPtr<IQueryParameter> AddSelf(IQueryParameter* param) override;
  std::int32_t Count() override { return list_.Count(); }
  RefPtr<IQueryParameter> ByIndex(std::int32_t index) override;
  RefPtr<IQueryParameter> ByName(std::string_view field) override;

 private:
  TInterfacedObjectList<TQueryParameter> list_;
};

// ---------------------------------------------------------------------------
// Reader interfaces: the read side of the query tree

class IQueryFromJoinOnPredicateReader : public virtual IBaseInterface {
 public:
  virtual std::string Bind() = 0;
  virtual std::string Left() = 0;
  virtual std::string Right() = 0;

 protected:
  ~IQueryFromJoinOnPredicateReader() = default;
};

class IQueryFromJoinOnReader : public virtual IBaseInterface {
 public:
  virtual std::int32_t Count() const = 0;
  virtual RefPtr<IQueryFromJoinOnPredicateReader> Get(std::int32_t index) = 0;

 protected:
  ~IQueryFromJoinOnReader() = default;
};

class IQueryFromJoinOn : public virtual IBaseInterface {
 public:
  virtual RefPtr<IQueryFromJoinOn> On(std::string_view left, std::string_view right,
                                      std::string_view bind) = 0;
  virtual RefPtr<IQueryFromJoinOn> Not(std::string_view left, std::string_view right) = 0;
  virtual RefPtr<IQueryFromJoinOn> And(std::string_view left, std::string_view right) = 0;
  virtual RefPtr<IQueryFromJoinOn> AndNot(std::string_view left, std::string_view right) = 0;
  virtual RefPtr<IQueryFromJoinOn> Or(std::string_view left, std::string_view right) = 0;
  virtual RefPtr<IQueryFromJoinOn> OrNot(std::string_view left, std::string_view right) = 0;

 protected:
  ~IQueryFromJoinOn() = default;
};

class IQueryFromReader : public virtual IBaseInterface {
 public:
  virtual std::string Table() = 0;
  virtual std::string Alias() = 0;
  // The predicates when the entry is joined, else null.
  virtual RefPtr<IQueryFromJoinOnReader> Join() = 0;
  virtual std::string JoinType() = 0;

 protected:
  ~IQueryFromReader() = default;
};

class IQueryFromsReader : public virtual IBaseInterface {
 public:
  virtual std::int32_t Count() const = 0;
  virtual RefPtr<IQueryFromReader> ByIndex(std::int32_t index) = 0;

 protected:
  ~IQueryFromsReader() = default;
};

class IQuerySelectFieldReader : public virtual IBaseInterface {
 public:
  virtual std::string Table() = 0;
  virtual std::string Name() = 0;
  virtual std::string Alias() = 0;
  virtual std::string Aggregate() = 0;

 protected:
  ~IQuerySelectFieldReader() = default;
};

class IQuerySelectFieldsReader : public virtual IBaseInterface {
 public:
  virtual std::int32_t Count() const = 0;
  virtual RefPtr<IQuerySelectFieldReader> ByIndex(std::int32_t index) = 0;

 protected:
  ~IQuerySelectFieldsReader() = default;
};

class IQueryGroupByFieldReader : public virtual IBaseInterface {
 public:
  virtual std::string Field() = 0;

 protected:
  ~IQueryGroupByFieldReader() = default;
};

class IQueryGroupByReader : public virtual IBaseInterface {
 public:
  virtual std::int32_t Count() const = 0;
  virtual RefPtr<IQueryGroupByFieldReader> ByIndex(std::int32_t index) = 0;

 protected:
  ~IQueryGroupByReader() = default;
};

class IQueryOrderByFieldReader : public virtual IBaseInterface {
 public:
  virtual std::string Field() = 0;
  virtual std::string Sort() = 0;

 protected:
  ~IQueryOrderByFieldReader() = default;
};

class IQueryOrderByReader : public virtual IBaseInterface {
 public:
  virtual std::int32_t Count() const = 0;
  virtual RefPtr<IQueryOrderByFieldReader> ByIndex(std::int32_t index) = 0;

 protected:
  ~IQueryOrderByReader() = default;
};

class IQueryValueReader : public virtual IBaseInterface {
 public:
  virtual std::string Name() = 0;
  virtual Variant Value() = 0;
  virtual Variant* PValue() = 0;

 protected:
  ~IQueryValueReader() = default;
};

class IQueryValuesReader : public virtual IBaseInterface {
 public:
  virtual std::int32_t Count() const = 0;
  virtual RefPtr<IQueryValueReader> ByIndex(std::int32_t index) = 0;
  virtual RefPtr<IQueryValueReader> ByName(std::string_view name) = 0;

 protected:
  ~IQueryValuesReader() = default;
};

class IQueryTableReader : public virtual IBaseInterface {
 public:
  virtual std::string Table() = 0;
  virtual std::string Alias() = 0;
  virtual RefPtr<IQueryValuesReader> Values() = 0;

 protected:
  ~IQueryTableReader() = default;
};

class IQueryTablesReader : public virtual IBaseInterface {
 public:
  virtual std::int32_t Count() const = 0;
  virtual RefPtr<IQueryTableReader> ByIndex(std::int32_t index) = 0;

 protected:
  ~IQueryTablesReader() = default;
};

class IWhereReader : public virtual IBaseInterface {
 public:
  virtual std::string Table() = 0;
  virtual std::string Field() = 0;
  virtual TConditionOperator Condition() = 0;
  virtual Variant Value() = 0;
  virtual Variant* PValue() = 0;
  virtual std::string Bind() = 0;
  virtual bool IsValueCaseInsensitive() = 0;
  virtual bool IsValueFieldName() = 0;
  // The node lies under a list (it is no root).
  virtual bool IsSubWhere() = 0;
  virtual std::int32_t Count() const = 0;
  virtual RefPtr<IWhereReader> ByIndex(std::int32_t index) = 0;
  // The sub-query of an exists node, else null.
  virtual RefPtr<IQueryReader> Exists() = 0;

 protected:
  ~IWhereReader() = default;
};

class IQueryReader : public virtual IBaseInterface {
 public:
  static constexpr std::string_view IID = "{1787FC5F-1111-BBBB-BBBB-CCCCCC8148CC}";

  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual const TClassDefinitionSQLs& Sql() = 0;
  virtual bool Distinct() = 0;
  virtual RefPtr<IQuerySelectFieldsReader> Fields() = 0;
  virtual RefPtr<IQueryTablesReader> Tables() = 0;
  virtual RefPtr<IQueryFromsReader> From() = 0;
  virtual RefPtr<IWhereReader> Where() = 0;
  virtual RefPtr<IWhereReader> Having() = 0;
  virtual RefPtr<IQueryGroupByReader> GroupBy() = 0;
  virtual RefPtr<IQueryOrderByReader> OrderBy() = 0;
  virtual std::int32_t Limit() = 0;
  virtual std::int32_t Offset() = 0;
  virtual std::string KeyField() = 0;

 protected:
  ~IQueryReader() = default;
};

// ---------------------------------------------------------------------------
// Building interfaces

// A where list (the root, the having root or a bracket) as its own builder.
class IQueryWhere : public virtual IBaseInterface {
 public:
  static constexpr std::string_view IID = "{DA000000-D0C1-0000-0000-ABABDDD12302}";

  virtual RefPtr<IQueryWhere> Not() = 0;
  virtual RefPtr<IQueryWhere> And() = 0;
  virtual RefPtr<IQueryWhere> AndNot() = 0;
  virtual RefPtr<IQueryWhere> Or() = 0;
  virtual RefPtr<IQueryWhere> OrNot() = 0;
  // The new bracket node.
  virtual RefPtr<IQueryWhere> OpenBracket() = 0;
  // The enclosing list.
  virtual RefPtr<IQueryWhere> CloseBracket() = 0;
  // These three return the list itself.
  virtual RefPtr<IQueryWhere> Where(std::string_view field, TConditionOperator op,
                                    const Variant& value, TConditionValue::Flags flags) = 0;
  virtual RefPtr<IQueryWhere> WhereExists(IQuery* query) = 0;
  virtual RefPtr<IQueryWhere> Having(std::string_view field, TConditionOperator op,
                                     const Variant& value, TConditionValue::Flags flags) = 0;

 protected:
  ~IQueryWhere() = default;
};

class IQuery : public virtual IBaseInterface {
 public:
  static constexpr std::string_view IID = "{1787FC5F-1111-BBBB-BBBB-CCCCCC8136BB}";
  using Flags = TConditionValue::Flags;

  virtual RefPtr<IQuery> Join(std::string_view table, std::string_view alias,
                              std::string_view joinType) = 0;
  virtual RefPtr<IQuery> Join(IDataClass* dataClass, std::string_view alias,
                              std::string_view joinType) = 0;
  virtual RefPtr<IQuery> On(std::string_view left, std::string_view right,
                            std::string_view bind) = 0;
  virtual RefPtr<IQuery> On(std::string_view left, std::string_view right) = 0;
  virtual RefPtr<IQuery> NotOn(std::string_view left, std::string_view right) = 0;
  virtual RefPtr<IQuery> AndOn(std::string_view left, std::string_view right) = 0;
  virtual RefPtr<IQuery> AndNotOn(std::string_view left, std::string_view right) = 0;
  virtual RefPtr<IQuery> OrOn(std::string_view left, std::string_view right) = 0;
  virtual RefPtr<IQuery> OrNotOn(std::string_view left, std::string_view right) = 0;
  virtual RefPtr<IQuery> Where(std::string_view field, TConditionOperator op, const Variant& value,
                               Flags flags) = 0;
  virtual RefPtr<IQuery> Where(ICondition* condition) = 0;
  virtual RefPtr<IQuery> WhereExists(IQuery* query) = 0;
  virtual RefPtr<IQuery> OpenBracket() = 0;
  virtual RefPtr<IQuery> OpenBracket(std::string_view field, TConditionOperator op,
                                     const Variant& value, Flags flags) = 0;
  virtual RefPtr<IQuery> CloseBracket() = 0;
  virtual RefPtr<IQuery> Not() = 0;
  virtual RefPtr<IQuery> Not(std::string_view field, TConditionOperator op, const Variant& value,
                             Flags flags) = 0;
  virtual RefPtr<IQuery> And() = 0;
  virtual RefPtr<IQuery> And(std::string_view field, TConditionOperator op, const Variant& value,
                             Flags flags) = 0;
  virtual RefPtr<IQuery> AndNot() = 0;
  virtual RefPtr<IQuery> AndNot(std::string_view field, TConditionOperator op,
                                const Variant& value, Flags flags) = 0;
  virtual RefPtr<IQuery> Or() = 0;
  virtual RefPtr<IQuery> Or(std::string_view field, TConditionOperator op, const Variant& value,
                            Flags flags) = 0;
  virtual RefPtr<IQuery> OrNot() = 0;
  virtual RefPtr<IQuery> OrNot(std::string_view field, TConditionOperator op,
                               const Variant& value, Flags flags) = 0;
  virtual RefPtr<IQuery> GroupBy(std::string_view field) = 0;
  virtual RefPtr<IQuery> OrderBy(std::string_view field, std::string_view sort) = 0;
  virtual RefPtr<IQuery> OrderBy(ISorting* sorting) = 0;
  virtual RefPtr<IQuery> Limit(std::int32_t limit) = 0;
  virtual RefPtr<IQuery> Offset(std::int32_t offset) = 0;
  virtual RefPtr<IQuery> Having(std::string_view field, TConditionOperator op,
                                const Variant& value, Flags flags) = 0;
  virtual RefPtr<IQuery> PrepareSelect(std::span<const std::string> fields) = 0;
  virtual RefPtr<IQuery> PrepareSelect(std::span<const TQuerySelect> fields) = 0;
  virtual std::vector<RefPtr<IData>> Select(std::span<const std::string> fields) = 0;
  virtual std::vector<RefPtr<IData>> Select(std::span<const TQuerySelect> fields) = 0;
  virtual std::vector<RefPtr<IData>> SelectDistinct(std::span<const std::string> fields) = 0;
  virtual std::vector<RefPtr<IData>> SelectDistinct(std::span<const TQuerySelect> fields) = 0;
  virtual void Insert(IParameters* params) = 0;
  virtual void Insert(std::span<const TParameterRec> values) = 0;
  virtual void Update(IParameters* params) = 0;
  virtual void Update(std::span<const TParameterRec> values) = 0;
  virtual void Delete() = 0;
  virtual TSQLs SQLs() = 0;
  // The execution steps.
  virtual TSQLs ReadSQLs() = 0;
  virtual RefPtr<IData> ReadData() = 0;
  virtual std::vector<RefPtr<IData>> ReadDataMany() = 0;
  virtual void UpdateData() = 0;
  virtual void InsertData() = 0;
  virtual void DeleteData() = 0;
  virtual bool Exists() = 0;
  virtual std::vector<RefPtr<IStorage>> Storages() = 0;
  virtual void FromString(std::string_view text, std::vector<RefPtr<IStorage>> storages) = 0;
  virtual std::string ToString() = 0;
  virtual RefPtr<IDataClass> RootDataClass() = 0;
  virtual std::vector<RefPtr<IDataClass>> DataClasses() = 0;
  virtual RefPtr<IQueryParameters> Parameters() = 0;

 protected:
  ~IQuery() = default;
};

// ---------------------------------------------------------------------------
// The parts of a query

class TQueryFromJoinOnPredicate : public TInterfacedObject,
                                  public IQueryFromJoinOnPredicateReader,
                                  public IPersistentProperties {
 public:
  ORV_PERSISTENT(TQueryFromJoinOnPredicate, TObject)
  explicit TQueryFromJoinOnPredicate(TQueryFromJoinOn* owner = nullptr) : joinOn_(owner) {}

  std::string Bind() override { return fBind; }
  std::string Left() override { return fLeft; }
  std::string Right() override { return fRight; }

  std::string fBind;
  std::string fLeft;
  std::string fRight;

 private:
  TQueryFromJoinOn* joinOn_;  // owner, not counted
};

class TQueryFromJoinOn : public TInterfacedObject,
                         public IListSerialization,
                         public IQueryFromJoinOnReader,
                         public IQueryFromJoinOn {
 public:
  explicit TQueryFromJoinOn(TQueryFrom* owner) : from_(owner) {}

  RefPtr<IQueryFromJoinOn> On(std::string_view left, std::string_view right,
                              std::string_view bind) override;
  RefPtr<IQueryFromJoinOn> Not(std::string_view l, std::string_view r) override {
    return On(l, r, "not");
  }
  RefPtr<IQueryFromJoinOn> And(std::string_view l, std::string_view r) override {
    return On(l, r, "and");
  }
  RefPtr<IQueryFromJoinOn> AndNot(std::string_view l, std::string_view r) override {
    return On(l, r, "and not");
  }
  RefPtr<IQueryFromJoinOn> Or(std::string_view l, std::string_view r) override {
    return On(l, r, "or");
  }
  RefPtr<IQueryFromJoinOn> OrNot(std::string_view l, std::string_view r) override {
    return On(l, r, "or not");
  }
  RefPtr<IQueryFromJoinOnPredicateReader> Get(std::int32_t index) override {
    return RefPtr<IQueryFromJoinOnPredicateReader>(Item(index));
  }
  TQueryFromJoinOnPredicate* Item(std::int32_t index) const { return list_.GetObject(index); }

  TObject* _Add() override;
  TObject* _Items(std::int32_t index) override { return Item(index); }
  std::int32_t Count() const override { return list_.Count(); }
  void Clear() override { list_.Clear(); }
  bool _IsSimpleList() override { return true; }

 private:
  TQueryFrom* from_;  // owner, not counted
  TInterfacedObjectList<TQueryFromJoinOnPredicate> list_;
};

class TQueryFrom : public Tv8Object, public IQueryFromReader, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TQueryFrom, TObject)
  explicit TQueryFrom(TQuery* query);

  std::string Table() override { return fTable; }
  std::string Alias() override { return fAlias; }
  RefPtr<IQueryFromJoinOnReader> Join() override;
  std::string JoinType() override { return fJoinType; }
  const std::string& AliasOrTable() const { return fAlias.empty() ? fTable : fAlias; }
  TQueryFromJoinOn* JoinOnList() const { return joinOn_.get(); }
  // Raises "Query.on() can be called only after join(...)" on the first
  // entry of a statement (no join type).
  RefPtr<IQueryFromJoinOn> JoinOn(std::string_view left, std::string_view right,
                                  std::string_view bind);

  std::string fTable;
  std::string fAlias;
  std::string fJoinType;

 private:
  TQuery* query_;  // owner, not counted
  RefPtr<TQueryFromJoinOn> joinOn_;
};

class TQueryFroms : public TInterfacedObject, public IListSerialization, public IQueryFromsReader {
 public:
  explicit TQueryFroms(TQuery* query) : query_(query) {}

  TQueryFrom* Add(std::string_view table, std::string_view alias, std::string_view joinType);
  TQueryFrom* Get(std::int32_t index) const { return list_.GetObject(index); }
  TQueryFrom* ByTable(std::string_view name) const;
  TQueryFrom* ByAlias(std::string_view name) const;
  TQueryFrom* ByAliasOrTable(std::string_view name) const;
  void Swap(std::int32_t index1, std::int32_t index2);
  RefPtr<IQueryFromReader> ByIndex(std::int32_t index) override {
    return RefPtr<IQueryFromReader>(Get(index));
  }

  TObject* _Add() override;
  TObject* _Items(std::int32_t index) override { return Get(index); }
  std::int32_t Count() const override { return list_.Count(); }
  void Clear() override { list_.Clear(); }
  bool _IsSimpleList() override { return true; }

 private:
  TQuery* query_;  // owner, not counted
  TInterfacedObjectList<TQueryFrom> list_;
};

class TQuerySelectField : public TInterfacedObject,
                          public IQuerySelectFieldReader,
                          public IPersistentProperties {
 public:
  ORV_PERSISTENT(TQuerySelectField, TObject)
  explicit TQuerySelectField(TQuerySelectFields* parent = nullptr) : parent_(parent) {}

  std::string Table() override { return fTable; }
  std::string Name() override { return fName; }
  std::string Alias() override { return fAlias; }
  std::string Aggregate() override { return fAggregate; }
  // The alias travels only when it differs from the name (letter case
  // counts).
  bool IsAliasStored() const { return fAlias != fName; }

  // "T.Name AS Label" into table, name and alias; " as " is found without
  // regard to case, the parts keep theirs.
  static void SplitField(std::string_view text, std::string& table, std::string& name,
                         std::string& alias);

  std::string fTable;
  std::string fName;
  std::string fAlias;
  std::string fAggregate;

 private:
  TQuerySelectFields* parent_;  // owner, not counted
};

class TQuerySelectFields : public Tv8Object,
                           public IListSerialization,
                           public IQuerySelectFieldsReader {
 public:
  explicit TQuerySelectFields(TQuery* query) : query_(query) {}

  TQuerySelectField* Add();
  TQuerySelectField* Get(std::int32_t index) const { return list_.GetObject(index); }
  TQuerySelectField* ByName(std::string_view table, std::string_view name) const;
  RefPtr<IQuerySelectFieldReader> ByIndex(std::int32_t index) override {
    return RefPtr<IQuerySelectFieldReader>(Get(index));
  }

  TObject* _Add() override { return Add(); }
  TObject* _Items(std::int32_t index) override { return Get(index); }
  std::int32_t Count() const override { return list_.Count(); }
  void Clear() override { list_.Clear(); }
  bool _IsSimpleList() override { return true; }

 private:
  TQuery* query_;  // owner, not counted
  TInterfacedObjectList<TQuerySelectField> list_;
};

class TQueryOrderByField : public TInterfacedObject,
                           public IQueryOrderByFieldReader,
                           public IPersistentProperties {
 public:
  ORV_PERSISTENT(TQueryOrderByField, TObject)
  explicit TQueryOrderByField(TQueryOrderBy* owner = nullptr) : orderBy_(owner) {}
  std::string Field() override { return fField; }
  std::string Sort() override { return fSort; }

  std::string fField;
  std::string fSort;

 private:
  TQueryOrderBy* orderBy_;  // owner, not counted
};

class TQueryOrderBy : public Tv8Object, public IListSerialization, public IQueryOrderByReader {
 public:
  explicit TQueryOrderBy(TQuery* query) : query_(query) {}

  // Appends a field and returns the owning query.
  RefPtr<IQuery> OrderBy(std::string_view field, std::string_view sort);
  TQueryOrderByField* Get(std::int32_t index) const { return list_.GetObject(index); }
  RefPtr<IQueryOrderByFieldReader> ByIndex(std::int32_t index) override {
    return RefPtr<IQueryOrderByFieldReader>(Get(index));
  }

  TObject* _Add() override;
  TObject* _Items(std::int32_t index) override { return Get(index); }
  std::int32_t Count() const override { return list_.Count(); }
  void Clear() override { list_.Clear(); }
  bool _IsSimpleList() override { return true; }

 private:
  TQuery* query_;  // owner, not counted
  TInterfacedObjectList<TQueryOrderByField> list_;
};

class TQueryGroupByField : public TInterfacedObject,
                           public IQueryGroupByFieldReader,
                           public IPersistentProperties {
 public:
  ORV_PERSISTENT(TQueryGroupByField, TObject)
  explicit TQueryGroupByField(TQueryGroupBy* owner = nullptr) : groupBy_(owner) {}
  std::string Field() override { return fField; }

  std::string fField;

 private:
  TQueryGroupBy* groupBy_;  // owner, not counted
};

class TQueryGroupBy : public Tv8Object, public IListSerialization, public IQueryGroupByReader {
 public:
  explicit TQueryGroupBy(TQuery* query) : query_(query) {}

  // Appends a field and returns the owning query.
  RefPtr<IQuery> GroupBy(std::string_view field);
  TQueryGroupByField* Get(std::int32_t index) const { return list_.GetObject(index); }
  RefPtr<IQueryGroupByFieldReader> ByIndex(std::int32_t index) override {
    return RefPtr<IQueryGroupByFieldReader>(Get(index));
  }

  TObject* _Add() override;
  TObject* _Items(std::int32_t index) override { return Get(index); }
  std::int32_t Count() const override { return list_.Count(); }
  void Clear() override { list_.Clear(); }
  bool _IsSimpleList() override { return true; }

 private:
  TQuery* query_;  // owner, not counted
  TInterfacedObjectList<TQueryGroupByField> list_;
};

class TQueryValue : public TInterfacedObject,
                    public IQueryValueReader,
                    public IPersistentProperties {
 public:
  ORV_PERSISTENT(TQueryValue, TObject)
  explicit TQueryValue(TQueryValues* owner = nullptr) : values_(owner) {}

  std::string Name() override { return fName; }
  Variant Value() override { return fValue; }
  Variant* PValue() override { return &fValue; }

  std::string fName;
  // Unassigned: no value given (the SQL-text request).
  Variant fValue;

 private:
  TQueryValues* values_;  // owner, not counted
};

class TQueryValues : public TInterfacedObject, public IListSerialization, public IQueryValuesReader {
 public:
  explicit TQueryValues(TQuery* query) : query_(query) {}

  // With updateExisting an entry of that name takes the value; otherwise a
  // new entry is appended.
  TQueryValue* Add(std::string_view name, const Variant& value, bool updateExisting);
  // With updateExisting an entry of that name moves to the position and
  // takes the value; otherwise a new entry is inserted there.
  TQueryValue* Insert(std::int32_t position, std::string_view name, const Variant& value,
                      bool updateExisting);
  TQueryValue* Get(std::int32_t index) const { return list_.GetObject(index); }
  TQueryValue* Find(std::string_view name) const;
  RefPtr<IQueryValueReader> ByIndex(std::int32_t index) override {
    return RefPtr<IQueryValueReader>(Get(index));
  }
  RefPtr<IQueryValueReader> ByName(std::string_view name) override {
    return RefPtr<IQueryValueReader>(Find(name));
  }

  TObject* _Add() override;
  TObject* _Items(std::int32_t index) override { return Get(index); }
  std::int32_t Count() const override { return list_.Count(); }
  void Clear() override { list_.Clear(); }
  bool _IsSimpleList() override { return true; }

 private:
  TQuery* query_;  // owner, not counted
  TInterfacedObjectList<TQueryValue> list_;
};

class TQueryTable : public TInterfacedObject, public IQueryTableReader, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TQueryTable, TObject)
  explicit TQueryTable(TQuery* query);

  std::string Table() override { return fTable; }
  std::string Alias() override { return fAlias; }
  RefPtr<IQueryValuesReader> Values() override {
    return RefPtr<IQueryValuesReader>(values_.get());
  }
  TQueryValues* ValueList() const { return values_.get(); }
  TQueryValue* AddValue(std::string_view name, const Variant& value, bool updateExisting) {
    return values_->Add(name, value, updateExisting);
  }
  TQueryValue* InsertValue(std::int32_t position, std::string_view name, const Variant& value,
                           bool updateExisting) {
    return values_->Insert(position, name, value, updateExisting);
  }

  std::string fTable;
  std::string fAlias;

 private:
  TQuery* query_;  // owner, not counted
  RefPtr<TQueryValues> values_;
};

class TQueryTables : public TInterfacedObject, public IListSerialization, public IQueryTablesReader {
 public:
  explicit TQueryTables(TQuery* query) : query_(query) {}

  TQueryTable* Add(std::string_view name, std::string_view alias);
  // Table compared without regard to case; an empty alias matches only an
  // empty alias.
  TQueryTable* Get(std::string_view name, std::string_view alias) const;
  TQueryTable* GetOrAdd(std::string_view name, std::string_view alias);
  TQueryTable* Item(std::int32_t index) const { return list_.GetObject(index); }
  RefPtr<IQueryTableReader> ByIndex(std::int32_t index) override {
    return RefPtr<IQueryTableReader>(Item(index));
  }

  TObject* _Add() override;
  TObject* _Items(std::int32_t index) override { return Item(index); }
  std::int32_t Count() const override { return list_.Count(); }
  void Clear() override { list_.Clear(); }
  bool _IsSimpleList() override { return true; }

 private:
  TQuery* query_;  // owner, not counted
  TInterfacedObjectList<TQueryTable> list_;
};

// One class for the root of the where tree, the root of the having list and
// every node under them: a condition, a bracket (its children are the
// bracketed conditions) or an exists node (a sub-query).
class TQueryWhere : public Tv8Object,
                    public IListSerialization,
                    public IWhereReader,
                    public IQueryWhere,
                    public IPersistentProperties {
 public:
  ORV_PERSISTENT(TQueryWhere, TObject)
  using Flags = TConditionValue::Flags;

  TQueryWhere(TQuery* query, TQueryWhere* parent, bool isRootWhere = false);
  ~TQueryWhere() override;

  // IWhereReader
  std::string Table() override { return fTable; }
  std::string Field() override { return fField; }
  TConditionOperator Condition() override { return fCondition; }
  Variant Value() override { return fValue; }
  Variant* PValue() override { return &fValue; }
  std::string Bind() override { return fBind; }
  bool IsValueCaseInsensitive() override {
    return fValueFlags.Contains(TConditionValue::Flag::CaseInsensitive);
  }
  bool IsValueFieldName() override { return fValueFlags.Contains(TConditionValue::Flag::Field); }
  bool IsSubWhere() override { return parent_ != nullptr; }
  RefPtr<IWhereReader> ByIndex(std::int32_t index) override {
    return RefPtr<IWhereReader>(Item(index));
  }
  RefPtr<IQueryReader> Exists() override;

  // IQueryWhere: no bind checks at this level.
  RefPtr<IQueryWhere> Not() override { return NextBind("not"); }
  RefPtr<IQueryWhere> And() override { return NextBind("and"); }
  RefPtr<IQueryWhere> AndNot() override { return NextBind("and not"); }
  RefPtr<IQueryWhere> Or() override { return NextBind("or"); }
  RefPtr<IQueryWhere> OrNot() override { return NextBind("or not"); }
  RefPtr<IQueryWhere> OpenBracket() override;
  RefPtr<IQueryWhere> CloseBracket() override;
  RefPtr<IQueryWhere> Where(std::string_view field, TConditionOperator op, const Variant& value,
                            Flags flags) override;
  RefPtr<IQueryWhere> WhereExists(IQuery* query) override;
  RefPtr<IQueryWhere> Having(std::string_view field, TConditionOperator op, const Variant& value,
                             Flags flags) override;

  // The serializer's list protocol: only the root where is a bare array.
  TObject* _Add() override;
  TObject* _Items(std::int32_t index) override { return Item(index); }
  std::int32_t Count() const override { return static_cast<std::int32_t>(list_.size()); }
  void Clear() override { list_.clear(); }
  bool _IsSimpleList() override { return isRootWhere_; }

  // Raises EListError for a position outside the list.
  TQueryWhere* Item(std::int32_t index) const;
  TQueryWhere* Parent() const { return parent_; }
  TQuery* Query() const { return query_; }
  TQuery* ExistsQuery() const { return exists_.get(); }
  TQueryParameter* QueryParameter() const { return queryParameter_.get(); }
  const std::string& NextBindText() const { return nextBind_; }
  // Whether the pending bind was set after the list's last node was added,
  // so that no node has taken it yet (a bind stays pending after a node
  // took it).
  bool NextBindUntaken() const { return !nextBind_.empty() && Count() == nextBindAt_; }
  bool IsRootWhere() const { return isRootWhere_; }
  Flags ValueFlags() const { return fValueFlags; }
  // From now on the tree keeps its query alive (see TQuery).
  void TakeQueryOwnership();
  bool IsQueryOwner() const { return queryOwner_; }

  // "T.Name" into "T" and "Name"; no "." gives an empty table, and so does
  // an aggregate call ("SUM(T.Name)"), which stays whole.
  static void SplitField(std::string_view text, std::string& table, std::string& field);

  // Persistent properties.
  bool HasExists() const { return exists_ != nullptr; }
  void SetHasExists(bool hasExists);
  TQuery* ExistsObject() const { return exists_.get(); }

  std::string fBind;
  std::string fTable;
  std::string fField;
  TConditionOperator fCondition = coEqual;
  Variant fValue;
  Flags fValueFlags;

 private:
  friend class TQuery;
  RefPtr<IQueryWhere> NextBind(std::string_view bind);
  TQueryWhere* NewChild();
  // The value of a new condition: bound to a parameter or copied, then
  // replaced by the range of a relative date operator.
  void AssignValue(const Variant& value);
  void BindParameter(TQueryParameter* parameter);
  void OnParameterChange(IQueryParameter* parameter, std::int32_t code);

  TQuery* query_;  // counted only while queryOwner_
  bool queryOwner_ = false;
  TQueryWhere* parent_;  // not counted
  // Appends a new child node and returns it.
  TQueryWhere* AddChild(RefPtr<TQueryWhere> node);
  std::vector<RefPtr<TQueryWhere>> list_;
  RefPtr<TQuery> exists_;
  std::string nextBind_;
  std::int32_t nextBindAt_ = 0;  // the list's node count when nextBind_ was set
  RefPtr<TQueryParameter> queryParameter_;
  bool isRootWhere_;
};

// ---------------------------------------------------------------------------
// The query

class TQuery : public Tv8Object,
               public IQueryReader,
               public IQuery,
               public IPersistentProperties {
 public:
  ORV_PERSISTENT(TQuery, TObject)
  using Flags = TConditionValue::Flags;

  // An empty query.
  TQuery();
  // A query over a plain table: one from entry, the current one.
  TQuery(RefPtr<ISession> session, std::vector<RefPtr<IStorage>> storages, std::string_view table,
         std::string_view alias, bool checkSecurity);
  // A query over a data class: the tables of its chain, then the joins of
  // record rights and access monitoring (a class defined by SQL brings its
  // SQL texts instead).
  TQuery(RefPtr<ISession> session, std::vector<RefPtr<IStorage>> storages, IDataClass* dataClass,
         std::string_view alias, bool checkSecurity);
  // The same over the class's primary storage, followed by its archive
  // storages with searchArchive.
  TQuery(RefPtr<ISession> session, IDataClass* dataClass, std::string_view alias,
         bool searchArchive, bool checkSecurity);
  ~TQuery() override;

  // IQueryReader
  void Lock() override { lock_.lock(); }
  void Unlock() override { lock_.unlock(); }
  const TClassDefinitionSQLs& Sql() override { return *sql_; }
  bool Distinct() override { return fDistinct; }
  RefPtr<IQuerySelectFieldsReader> Fields() override;
  RefPtr<IQueryTablesReader> Tables() override;
  RefPtr<IQueryFromsReader> From() override;
  RefPtr<IWhereReader> Where() override;
  RefPtr<IWhereReader> Having() override;
  RefPtr<IQueryGroupByReader> GroupBy() override;
  RefPtr<IQueryOrderByReader> OrderBy() override;
  std::int32_t Limit() override { return fLimit; }
  std::int32_t Offset() override { return fOffset; }
  std::string KeyField() override { return std::string(kQueryKeyField); }

  // IQuery
  RefPtr<IQuery> Join(std::string_view table, std::string_view alias,
                      std::string_view joinType) override;
  RefPtr<IQuery> Join(IDataClass* dataClass, std::string_view alias,
                      std::string_view joinType) override;
  RefPtr<IQuery> On(std::string_view left, std::string_view right, std::string_view bind) override;
  RefPtr<IQuery> On(std::string_view l, std::string_view r) override { return On(l, r, ""); }
  RefPtr<IQuery> NotOn(std::string_view l, std::string_view r) override { return On(l, r, "not"); }
  RefPtr<IQuery> AndOn(std::string_view l, std::string_view r) override { return On(l, r, "and"); }
  RefPtr<IQuery> AndNotOn(std::string_view l, std::string_view r) override {
    return On(l, r, "and not");
  }
  RefPtr<IQuery> OrOn(std::string_view l, std::string_view r) override { return On(l, r, "or"); }
  RefPtr<IQuery> OrNotOn(std::string_view l, std::string_view r) override {
    return On(l, r, "or not");
  }
  RefPtr<IQuery> Where(std::string_view field, TConditionOperator op, const Variant& value,
                       Flags flags) override;
  RefPtr<IQuery> Where(ICondition* condition) override;
  RefPtr<IQuery> WhereExists(IQuery* query) override;
  RefPtr<IQuery> OpenBracket() override;
  RefPtr<IQuery> OpenBracket(std::string_view field, TConditionOperator op, const Variant& value,
                             Flags flags) override;
  RefPtr<IQuery> CloseBracket() override;
  RefPtr<IQuery> Not() override { return SetBind("not"); }
  RefPtr<IQuery> Not(std::string_view field, TConditionOperator op, const Variant& value,
                     Flags flags) override;
  RefPtr<IQuery> And() override { return SetBind("and"); }
  RefPtr<IQuery> And(std::string_view field, TConditionOperator op, const Variant& value,
                     Flags flags) override {
    return BindAndAdd("and", field, op, value, flags);
  }
  RefPtr<IQuery> AndNot() override { return SetBind("and not"); }
  RefPtr<IQuery> AndNot(std::string_view field, TConditionOperator op, const Variant& value,
                        Flags flags) override {
    return BindAndAdd("and not", field, op, value, flags);
  }
  RefPtr<IQuery> Or() override { return SetBind("or"); }
  RefPtr<IQuery> Or(std::string_view field, TConditionOperator op, const Variant& value,
                    Flags flags) override {
    return BindAndAdd("or", field, op, value, flags);
  }
  RefPtr<IQuery> OrNot() override { return SetBind("or not"); }
  RefPtr<IQuery> OrNot(std::string_view field, TConditionOperator op, const Variant& value,
                       Flags flags) override {
    return BindAndAdd("or not", field, op, value, flags);
  }
  RefPtr<IQuery> GroupBy(std::string_view field) override;
  RefPtr<IQuery> OrderBy(std::string_view field, std::string_view sort) override;
  RefPtr<IQuery> OrderBy(ISorting* sorting) override;
  RefPtr<IQuery> Limit(std::int32_t limit) override;
  RefPtr<IQuery> Offset(std::int32_t offset) override;
  RefPtr<IQuery> Having(std::string_view field, TConditionOperator op, const Variant& value,
                        Flags flags) override;
  RefPtr<IQuery> PrepareSelect(std::span<const std::string> fields) override;
  RefPtr<IQuery> PrepareSelect(std::span<const TQuerySelect> fields) override;
  std::vector<RefPtr<IData>> Select(std::span<const std::string> fields) override;
  std::vector<RefPtr<IData>> Select(std::span<const TQuerySelect> fields) override;
  std::vector<RefPtr<IData>> SelectDistinct(std::span<const std::string> fields) override;
  std::vector<RefPtr<IData>> SelectDistinct(std::span<const TQuerySelect> fields) override;
  void Insert(IParameters* params) override;
  void Insert(std::span<const TParameterRec> values) override;
  void Update(IParameters* params) override;
  void Update(std::span<const TParameterRec> values) override;
  void Delete() override;
  TSQLs SQLs() override;
  TSQLs ReadSQLs() override;
  RefPtr<IData> ReadData() override;
  std::vector<RefPtr<IData>> ReadDataMany() override;
  void UpdateData() override;
  void InsertData() override;
  void DeleteData() override;
  bool Exists() override;
  std::vector<RefPtr<IStorage>> Storages() override { return storages_; }
  void FromString(std::string_view text, std::vector<RefPtr<IStorage>> storages) override;
  std::string ToString() override;
  RefPtr<IDataClass> RootDataClass() override;
  std::vector<RefPtr<IDataClass>> DataClasses() override { return dataClasses_; }
  RefPtr<IQueryParameters> Parameters() override;

  // Other state.
  RefPtr<ISession> Session() const { return session_; }
  bool IsSubQuery() const { return parentQuery_ != nullptr; }
  TQuery* ParentQuery() const { return parentQuery_; }
  bool HasJoins() const { return hasJoins_; }
  bool HasDataClasssJoins() const { return dataClasses_.size() > 1; }
  bool IsExecuted() const { return executed_; }
  // Sends the select that PrepareSelect prepared and answers its result
  // blocks; the query then counts as executed. Select is PrepareSelect and
  // this; an asynchronous select prepares on the script thread and sends
  // from a worker.
  std::vector<RefPtr<IData>> ReadPreparedSelect();
  bool VerifyQuery() const { return verifyQuery_; }
  void VerifyQuery(bool verify) { verifyQuery_ = verify; }
  bool Security() const { return fSecurity; }
  void Security(bool security) { fSecurity = security; }
  // Whether this query is the query or reaches it through exists nodes.
  bool Reaches(const TQuery* query) const;

  // Refuses a memory class: queries run on the server.
  static void CheckDataClass(IDataClass* dataClass);
  // The joins that bring in the columns a lookup field shows: source and
  // name address the lookup column, alias prefixes the shown columns.
  void EnsureLookupJoins(TClassField& field, const std::string& source, const std::string& name,
                         const std::string& alias);
  // The checks that every qualified name refers to a joined table; each
  // raises once with all it found.
  void VerifyJoins();
  void VerifyWhere();
  void VerifySelect();

  // The parts.
  TClassDefinitionSQLs* SqlObjectPtr() const { return sql_.get(); }
  TQuerySelectFields* FieldList() const { return fields_.get(); }
  TQueryFroms* FromList() const { return froms_.get(); }
  TQueryWhere* WhereRoot() const { return where_; }
  TQueryWhere* HavingRoot() const { return having_.get(); }
  TQueryGroupBy* GroupByList() const { return groupBy_.get(); }
  TQueryOrderBy* OrderByList() const { return orderBy_.get(); }
  TQueryTables* TableList() const { return tables_.get(); }
  TQueryFrom* CurrentFrom() const { return currentFrom_; }
  TQueryWhere* CurrentWhere() const { return currentWhere_; }

  // Held for the script layer; not used by the query itself.
  RefPtr<IBaseInterface> _jsDataClass;
  RefPtr<IParameters> _jsParameters;
  std::int32_t _jsFlages = 0;
  // A class the script joined: the entry its on() conditions go to, the
  // conditions that entry held when joined, and the class as the script
  // names it.
  struct TScriptJoin {
    TQueryFrom* from = nullptr;  // one of the query's own entries
    std::int32_t conditions = 0;
    std::string name;
  };
  std::vector<TScriptJoin> _jsJoins;

  bool fDistinct = false;
  std::int32_t fLimit = 0;
  std::int32_t fOffset = 0;
  bool fSecurity = true;

 protected:
  // The raise of an execution step that a subclass did not override.
  [[noreturn]] void NotImplemented(std::string_view step) const;
  // The logged-in grantee's ID, which the rights joins compare with.
  virtual std::string GranteeID();
  // The data-class part of construction: the class becomes the query's
  // root data class and is resolved into tables and joins.
  void AssignDataClass(IDataClass* dataClass, std::string_view alias);

 private:
  friend class TQueryWhere;
  RefPtr<IQuery> Self() { return RefPtr<IQuery>(static_cast<IQuery*>(this)); }
  RefPtr<IQuery> SetBind(std::string_view bind);
  RefPtr<IQuery> BindAndAdd(std::string_view bind, std::string_view field, TConditionOperator op,
                            const Variant& value, Flags flags);
  void CheckBind(std::string_view message) const;
  void CheckNotExecuted() const;
  // The values of an insert or update into the tables list.
  void ProcessParameters(std::span<const TParameterRec> values, bool insert);
  // The data-class part of construction.
  void PrepareDataClass(IDataClass* dataClass, std::string_view alias);
  // The tables of a class chain; the most derived class's entry is returned.
  TQueryFrom* InternalJoin(IDataClass* dataClass, std::string_view alias,
                           std::string_view joinType);
  void ProcessSecurityAndAccess();
  // Where nodes from a condition tree, into target; each item's flags and
  // values are its own.
  static void EvaluateWhere(ICondition& condition, TQueryWhere& target);
  // The three checks, in order.
  void Verify();

  std::recursive_mutex lock_;  // a critical section: the holder may enter again
  RefPtr<ISession> session_;
  std::unique_ptr<TClassDefinitionSQLs> sql_;
  RefPtr<TQuerySelectFields> fields_;
  RefPtr<TQueryFroms> froms_;
  TQueryWhere* where_;  // counted unless the tree has taken over the query
  RefPtr<TQueryGroupBy> groupBy_;
  RefPtr<TQueryOrderBy> orderBy_;
  RefPtr<TQueryWhere> having_;
  RefPtr<TQueryTables> tables_;
  std::vector<RefPtr<IStorage>> storages_;
  bool hasJoins_ = false;
  std::vector<RefPtr<IDataClass>> dataClasses_;
  std::vector<std::string> dataClassAliases_;
  bool verifyQuery_ = false;
  RefPtr<TQueryParameters> parameters_;
  TQuery* parentQuery_ = nullptr;  // the query whose where tree holds this one; not counted
  TQueryFrom* currentFrom_ = nullptr;
  TQueryWhere* currentWhere_;
  bool executed_ = false;
};

// The field of that name in the class's own fields, else in its base
// class's, and so on; null at the end of the chain.
TClassField* FindClassField(IDataClass* dataClass, std::string_view name);

// The select records the script layer hands to a query.
// One record of its six parts.
TQuerySelect Select(TClassField* field, std::string source, std::string name, std::string alias,
                    std::string scriptAlias, std::string function);
// Appends a record for every field of the class chain, root-most class first,
// that is not calculated: the column's table is sourcePrefix + the field's
// source, its result name aliasPrefix + the field's name. The displayed
// columns of a lookup field that is not a system column follow the field.
void SelectAll(std::vector<TQuerySelect>& list, IDataClass* dataClass,
               std::string_view sourcePrefix, std::string_view aliasPrefix);
// The records of the columns a lookup field displays, read from the field's
// source (name N there) or, by reference, from the lookup joins of the field
// (source + "_" + N + "_" + the column's table), nested lookups by reference
// following their field. Result names are alias + "_" + the column's name.
std::vector<TQuerySelect> SelectLookup(TClassField& field, const std::string& source,
                                       const std::string& name, const std::string& alias);

}  // namespace orv
