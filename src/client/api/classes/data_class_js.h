#pragma once
// The native classes of the script classes __class and __field: the
// script-side handles of a data class and of one of its fields, with the
// SQL names a query is built from.
//
// A class handle carries the names one use of the class is known by: its
// database name, its script name and the alias of this use (empty for
// none); a handle reached through another class keeps that class's handle
// as its parent. A field handle carries the field's source, names, alias
// and aggregate, and the lookup field it was reached through; the SQL names
// of a field reached through lookup fields are built along that chain:
//
//   ORDERS (alias "o") . CUSTOMER (source "CUST") . NAME
//     sql_SourceRoot(false)  "o_CUST"
//     sql_Source(false)      "o_CUST_CUSTOMER_NAME"
//     FullNameJS             "CUSTOMER.NAME"
//
// Handles hold the handles they were made from, the class and the field
// list their definition lives in, so a definition never outlives its list.
//
// The record classes __record, __records and __record_array are bound to
// the record model's own objects (TDataRecord, TDataRecords,
// TDataRecordsArray); TDataRecordJS and TDataRecordsJS hold what their
// script members add to the model. __record_field is TDataRecordFieldJS.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/records/script_conversions.h"
#include "client/ui/ui_attribute_reader.h"
#include "common/data/class_fields.h"
#include "common/v8_object.h"
#include "rtl/variant.h"

namespace orv {

struct TScriptValueLoss;  // client/v8/value_slot.h

class IDataClass;
class TDataClass;
class TDataRecord;
class TDataRecordFieldJS;
class TDataRecords;
class Tv8Context;
class Tv8Function;

class TDataClassJS : public Tv8Object {
 public:
  TDataClassJS();
  explicit TDataClassJS(TDataClass* ADataClass);
  // Keeps the class object behind the interface.
  explicit TDataClassJS(IDataClass* ADataClass);
  ~TDataClassJS() override;

  // --- SQL naming
  const std::string& Name() const { return _name; }
  const std::string& sql_Name() const { return _name; }
  const std::string& NameJS() const { return _jsName; }
  TDataClass* DataClass() const { return _data_class.get(); }
  TDataClassJS* ParentDataClassJS() const { return _parent_js_data_class.get(); }
  const std::string& sql_Alias() const { return _alias; }
  // The alias and "_"; empty without an alias.
  std::string sql_AliasPrefix() const;
  // The alias, else the database name.
  const std::string& sql_AliasOrName() const { return _alias.empty() ? _name : _alias; }
  // sql_AliasOrName and "_"; empty when that is empty.
  std::string sql_AliasOrNamePrefix() const;

  // --- The script twin
  TSessionBase* js_session() const;
  bool FunctionExists(std::string_view name);
  void MakeStrong();
  void MakeWeak();
  void Seal();

  // The script constructor: the handle of the class named `dcDBName` in the
  // session's list of data classes. A handle made without parent becomes
  // the class's own script handle.
  static RefPtr<TDataClassJS> Create(Tv8Context& context, const std::string& dcDBName,
                                     const std::string& dcJSname, const std::string& dcAlias,
                                     RefPtr<TDataClassJS> parentClass);

  // The class as the context's current session knows it. A class handle is
  // made once per context, under the session current then; a SessionContext
  // makes another session current later, and what a member then asks of
  // the server (rights, schema, lists) must go through that session, with
  // its user's rights. So: the handle's own class when it belongs to the
  // current session (or is a result class of this context), else the class
  // of the same database name in the current session's list; a class that
  // session does not have raises.
  static TDataClass& CurrentClass(Tv8Context& context, const TDataClassJS& handle);

  RefPtr<TDataClass> _data_class;
  RefPtr<TDataClassJS> _parent_js_data_class;
  std::string _name;   // dcDBName
  std::string _jsName;  // dcJSname
  std::string _alias;  // dcAlias
};

class TClassFieldJS : public Tv8Object, public IScriptFieldNames, public IUIAttributeField {
 public:
  TClassFieldJS() = default;
  // A handle of the definition at that position of `fields` (none: a field
  // that stands for no single column); the source is the definition's.
  TClassFieldJS(TClassField* AField, std::int32_t AFieldIndex, RefPtr<TClassFields> AFields = {});
  ~TClassFieldJS() override;

  // A copy of this handle (definition, index, class, source, names, alias,
  // parent) under the aggregate function.
  RefPtr<TClassFieldJS> Aggregated(std::string_view AFunction) const;

  // --- Reads; each answers the stated default without a definition
  TClassField* Field() const { return _field; }
  std::int32_t FieldIndex() const { return _fieldIndex; }
  const std::string& Name() const { return _name; }
  const std::string& NameJS() const { return _jsName; }
  const std::string& Alias() const { return _alias; }
  const std::string& sql_Alias() const { return _alias; }
  const std::string& sql_Aggregate() const { return _aggregate; }
  TClassFieldJS* ParentFieldJS() const { return _jsParentField.get(); }
  TDataClassJS* DataClassJS() const { return _jsDataClass.get(); }
  TDataClass* DataClass() const;
  // dtVarString.
  TDataClassField::DataType DataType() const;
  std::int32_t Size() const;                // 0
  std::string FormatDisplay() const;        // ""
  std::string FormatEdit() const;           // ""
  std::string Hint() const;                 // ""
  std::string Label() const;                // ""
  Variant DisplayWidth() const;             // ""
  Variant DisplayHeight() const;            // ""
  std::string DefaultValue() const;         // ""
  bool IsLookup() const;                    // false
  bool IsLookupByReference() const;         // false
  bool IsLookupNotByReference() const;      // false
  std::int32_t Level() const;               // 0
  // The class handle of the root of the parent chain.
  TDataClassJS* RootDataClassJS() const;
  TDataClass* RootDataClass() const;

  // --- Names along the parent chain
  std::string FullName() const;    // "_" between levels
  std::string FullNameJS() const;  // "." between levels
  std::string FullLabel() const;   // "/" between levels
  std::string sql_Name() const;
  std::string sql_AliasOrName() const;
  // What the field gives sorting, grouping and summary items.
  std::string ScriptRootDataClassName() const override;
  std::string ScriptAliasOrName() const override { return sql_AliasOrName(); }
  // What an attribute named by the field takes over (database name).
  std::string AttributeFieldName() const override { return Name(); }
  std::string AttributeFieldLabel() const override { return Label(); }
  std::string AttributeFieldDefaultValue() const override { return DefaultValue(); }
  Variant AttributeFieldDisplayWidth() const override { return DisplayWidth(); }
  Variant AttributeFieldDisplayHeight() const override { return DisplayHeight(); }
  TDataClassField::DataType AttributeFieldType() const override { return DataType(); }
  std::string AttributeFieldFormatDisplay() const override { return FormatDisplay(); }
  std::string AttributeFieldFormatEdit() const override { return FormatEdit(); }
  std::int32_t AttributeFieldSize() const override { return Size(); }
  std::string sql_FieldPath() const;
  // The table alias the field's column is read from: the root field's
  // source, behind the class's alias (or, when forced, its alias or name).
  std::string sql_SourceRoot(bool forceClassAlias) const;
  // sql_SourceRoot, then, below a parent, the parent's path and the source.
  std::string sql_Source(bool forceClassAlias) const;

  // --- The script twin
  TSessionBase* js_session() const;
  bool FunctionExists(std::string_view name);
  void MakeStrong();
  void MakeWeak();
  void Seal();
  // A property of the script twin.
  Variant Get(std::string_view name);
  using Tv8Object::Get;

  // The script constructor: the handle of the field at `fieldIndex` of the
  // class's normalized fields (none for a negative index), reached through
  // `parent` when given, under `alias` when one is given (what `as` makes).
  // An alias names a result column and the result field a script reads, so
  // it must be a plain name.
  static RefPtr<TClassFieldJS> Create(const RefPtr<TDataClassJS>& dataClass,
                                      std::int32_t fieldIndex, const std::string& fieldSource,
                                      const std::string& fieldName,
                                      const std::string& fieldJSname,
                                      const RefPtr<TClassFieldJS>& parent,
                                      const std::string& alias = {});
  // The script enumeration AttributeValueType of the definition's type; 0
  // without a definition.
  std::int32_t ScriptType() const;
  // "search", "result", "attribute" as the definition is visible there.
  std::vector<std::string> Visibility() const;
  // The ordinals of the condition operators the definition supports.
  std::vector<std::int32_t> SupportedWhereOperators() const;
  // For a lookup field, this twin's properties named after the lookup's
  // fields; empty otherwise.
  std::vector<Variant> LookupFields();

  TClassField* _field = nullptr;
  std::int32_t _fieldIndex = -1;
  RefPtr<TDataClassJS> _jsDataClass;
  std::string _source;
  std::string _name;
  std::string _jsName;
  std::string _alias;
  std::string _aggregate;
  RefPtr<TClassFieldJS> _jsParentField;

 private:
  // The list `_field` belongs to, held so the definition stays valid.
  RefPtr<TClassFields> fields_;
};

// What __record adds to the data record.
class TDataRecordJS {
 public:
  // The script constructor: a new record of the handle's class with the
  // session's scope transaction and its default values. Without a handle
  // the assertion names the script class being constructed.
  static RefPtr<TDataRecord> Create(Tv8Context& context, const std::string& className,
                                    TDataClassJS* dataClass);
  // The value __setV and __isetV store in the record's field for a variant
  // type code: the value itself when it has that type, is null or
  // unassigned, or the code is Empty (0, "keep the type"); otherwise the
  // value converted to the type. A value the field cannot keep (a number
  // beyond its range or no number, a fraction, or the text of one, for a
  // whole-number type, an Invalid Date, a date outside years 1 to 9999 or
  // the instant the server takes for no date) raises
  // EConvertError naming the class, the field and the value's type.
  static Variant FieldValue(const TDataRecord& record, std::int32_t index, const Variant& value,
                            std::int32_t typeCode);
  // Raises a TypeError naming the class and the field when the record is a
  // row of a select that keeps no value given to it (distinct values,
  // aggregates, columns of several classes) or of free SQL: the row stands
  // for no stored record and takes no value, so an assignment would be lost
  // in silence.
  static void CheckTakesValues(const TDataRecord& record, std::int32_t index);
  // The same for a field of the class without a record (an update's value).
  static Variant FieldValue(const TClassField& field, TDataClass* dataClass,
                            const Variant& value, TVarType code);
  // The value __getV hands the script: a Boolean field's "T" or "F" for each
  // form of true or false the record holds; a LargeInt field's value as a
  // number while it is a safe integer (beyond, it stays a BigInt).
  static Variant ScriptValue(const TDataRecord& record, std::int32_t index);
  // The value __getJ hands a record's JSON text: a Boolean field's true or
  // false, a LargeInt beyond the safe integers as its decimal text (JSON
  // has no BigInt), and otherwise what __getV gives.
  static Variant JsonValue(const TDataRecord& record, std::int32_t index);
  // The record a script assigns to a lookup field: none for null or
  // undefined; anything but a record raises EConvertError naming the class,
  // the field and the value's type. A row that takes no values raises as
  // CheckTakesValues does.
  static TDataRecord* LookupValue(const TDataRecord& record, std::int32_t index,
                                  const Variant& value);
  // The field of a script name (the one its property reads), else of a
  // database name (of that letter case first, then in any case), or of a
  // position; none for an unknown name or a position outside the fields.
  static RefPtr<TDataRecordFieldJS> GetField(TDataRecord& record, const Variant& fieldIndexOrName);
};

// __record_field: one field of one record, its definition and its value.
class TDataRecordFieldJS : public Tv8Object {
 public:
  TDataRecordFieldJS(TDataRecord* ARecord, std::int32_t AFieldIndex);
  ~TDataRecordFieldJS() override;

  TDataRecord* Record() const { return _record.get(); }
  std::int32_t FieldIndex() const { return _fieldIndex; }
  TClassField& Field() const { return *_field; }
  // The record's value at the position; for a lookup field the record it
  // points to (null without one).
  Variant GetValue() const;
  // Stores the value with change tracking; a record given to a lookup field
  // points the lookup at it. A script object (a record, a handle, any
  // object the engine made) is refused for a field that is no lookup, with
  // a script error of code 3 naming the field's database name. A value that
  // lost something on its way from the script (`loss`: a symbol, a text
  // holding a lone surrogate) is refused naming the class and the field.
  void SetValue(const Variant& value, const TScriptValueLoss* loss = nullptr);
  // Whether a value assigned to a Boolean field makes it true.
  static bool ScriptTruth(const Variant& value);
  // Whether the value holds a script-visible object.
  static bool IsScriptObject(const Variant& value);

 private:
  // Held, so that a field a script keeps never outlives its record; the
  // record holds no field, so nothing cycles.
  RefPtr<TDataRecord> _record;
  std::int32_t _fieldIndex;
  TClassField* _field;  // the record's layout, which the record holds
};

// What __records adds to the list: construction, appending and the sorts
// that call script functions.
class TDataRecordsJS {
 public:
  // The script constructor: a new list of the handle's class. Without a
  // handle the assertion names the script class being constructed.
  static RefPtr<TDataRecords> Create(Tv8Context& context, const std::string& className,
                                     TDataClassJS* dataClass);
  // The warning (kind 1, with five frames of the script stack) of an
  // append to the detail list of a master record in developer mode.
  static constexpr const char* kAppendToDetails =
      "You should not use append() method on record's details. Use record.detailsName.add().";
  static constexpr std::int32_t kAppendWarningDepth = 5;

  // Appends the record itself (no copy, events not locked) and makes the
  // list its list; a detail list in developer mode warns first.
  static TDataRecord* Append(TDataRecords& list, TDataRecord* record);
  // Sorts with a script comparer called with the list as `this` and two
  // records; its result counts by its sign (CompareResult).
  static void Sort(TDataRecords& list, const RefPtr<Tv8Function>& comparer);
  // Orders every record after the records it depends on: the script
  // function, called with the list as `this` and each record, answers an
  // array of the records it depends on (null elements and a null or
  // undefined answer add none). A cycle raises and keeps the order.
  static void TopologicalSort(TDataRecords& list, const RefPtr<Tv8Function>& dependencies);
  // The order a comparer's result gives, -1, 0 or 1, by the sign of the
  // number it is: a Boolean counts 1 or 0, a text the number it spells;
  // NaN, null, undefined and anything else count as 0.
  static int CompareResult(const Variant& result);
};

}  // namespace orv
