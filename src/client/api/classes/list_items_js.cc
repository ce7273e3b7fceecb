/*
 * Turns the loosely typed arguments of four script constructors into native list items. A text
 * gives the field name alone; a field object given to a sorting, grouping or summary also gives
 * the data class. For those three, other values go to the item class's own helper, while a filter
 * unpacks dictionaries itself by recursion. Orders, kinds, positions and operators pass through
 * the shared enum argument readers, and a field that fits no form ends in a script error of code
 * 3.
 */
#include "client/api/classes/list_items_js.h"

#include "client/api/classes/data_class_js.h"
#include "client/api/classes/enum_arguments.h"
#include "client/records/script_conversions.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "common/data/types.h"
#include "rtl/format.h"

namespace orv {

namespace {

[[noreturn]] void Refuse(const char* message) { throw Tv8Exception(3, std::string(message)); }

// Null is the normal answer for a value of another kind: the constructors test it to move on to
// the next form of the argument.
const TClassFieldJS* FieldObject(const Variant& value) {
  return TTypeHelper::VariantAsObject<TClassFieldJS>(value);
}

// The plain object a dictionary argument is, else null.
Tv8JsObject* Dictionary(const Variant& value) {
  // Null makes the callers skip their enum checks, so an item converted from something other than
  // a dictionary keeps the order, kind and position the helper left in it.
  return value.VarType() == varJsObject ? TTypeHelper::VariantAsObject<Tv8JsObject>(value)
                                        : nullptr;
}

// The operator of a filter: Equal when left out. The operator of a
// dictionary comes with the first argument.
TConditionOperator OperatorOf(const Variant& value, std::int32_t depth) {
  return static_cast<TConditionOperator>(NumericEnumArgument(
      value, "WhereOperator", {"Filter", depth == 0 ? 2 : 1}, static_cast<std::int32_t>(coEqual)));
}

RefPtr<TFiltering> NewFilter(const Variant& fieldOrDict, const Variant& op, const Variant& value,
                             std::int32_t depth) {
  RefPtr<TFiltering> item = New<TFiltering>();
  // The operator is checked before the field is looked at, so a bad one raises even when the field
  // turns out to be a dictionary and this item is dropped.
  item->SetOperator(OperatorOf(op, depth));
  item->SetValue(value);
  if (const auto* classField = TTypeHelper::VariantAsObject<TClassField>(fieldOrDict)) {
    item->SetField(classField->GetName());
  } else if (const TClassFieldJS* field = FieldObject(fieldOrDict)) {
    // The column's own name, not the alias the script gave it.
    item->SetField(field->Field() ? field->Field()->GetName() : field->Name());
  } else if (fieldOrDict.IsString()) {
    item->SetField(fieldOrDict.ToString());
  } else if (fieldOrDict.VarType() == varJsObject && depth < TFilterJS::kMaxDictionaryDepth) {
    // Depths 0 to 31 may open a dictionary, so 32 nested ones are read and a 33rd falls through to
    // the refusal. That limit is what ends the recursion for a dictionary that contains itself.
    auto* dict = TTypeHelper::VariantAsObject<Tv8JsObject>(fieldOrDict);
    if (dict == nullptr) Refuse(TFilterJS::kInvalidField);
    // The innermost dictionary wins: for {field: {field: "A", value: 1}, value: 2} the call at
    // depth 1 holds value 2, but the one at depth 2 builds the item that is returned, with field
    // "A" and value 1.
    return NewFilter(dict->Get<Variant>("field"), dict->Get<Variant>("operator"),
                     dict->Get<Variant>("value"), depth + 1);
  } else {
    Refuse(TFilterJS::kInvalidField);
  }
  return item;
}

}  // namespace

RefPtr<TSortingItem> TSortingJS::_new(const Variant& field, const Variant& sort) {
  RefPtr<TSortingItem> item;
  if (field.IsString()) {
    item = New<TSortingItem>();
    item->SetField(field.ToString());
  } else if (const TClassFieldJS* object = FieldObject(field)) {
    item = New<TSortingItem>();
    // The name set here may be an alias, unlike in a filter, so it goes in together with the root
    // data class the field object reports.
    item->SetDataClass(object->ScriptRootDataClassName());
    item->SetField(object->ScriptAliasOrName());
  } else {
    // An existing item, or the one a dictionary makes, is the answer. The
    // order a dictionary gives is checked as the second argument is.
    if (!TSortingItemHelper::IsSortingItem(field, item)) Refuse(kInvalidField);
    // The sort argument is not read on this path. A dictionary without "sorting" gets "asc", and
    // the 1 points an error at the first argument, where the order came from.
    if (Tv8JsObject* dict = Dictionary(field))
      item->SetSort(
          TextEnumArgument(dict->Get<Variant>("sorting"), "SortingOrder", {"Sorting", 1}, "asc"));
    return item;
  }
  item->SetSort(TextEnumArgument(sort, "SortingOrder", {"Sorting", 2}, "asc"));
  return item;
}

// Takes the same forms as a sorting, but there is no order to check, so what the helper yields is
// returned unchanged.
RefPtr<TGroupingItem> TGroupingJS::_new(const Variant& field) {
  RefPtr<TGroupingItem> item;
  if (field.IsString()) {
    item = New<TGroupingItem>();
    item->SetFieldName(field.ToString());
  } else if (const TClassFieldJS* object = FieldObject(field)) {
    item = New<TGroupingItem>();
    item->SetDataClass(object->ScriptRootDataClassName());
    item->SetFieldName(object->ScriptAliasOrName());
  } else if (!TGroupingItemHelper::IsGroupingItem(field, item)) {
    Refuse(kInvalidField);
  }
  return item;
}

RefPtr<TSummaryItem> TSummaryJS::_new(const Variant& field, const Variant& kind, const Variant& pos,
                                      const Variant& format) {
  RefPtr<TSummaryItem> item = New<TSummaryItem>();
  if (field.IsString()) {
    item->SetField(field.ToString());
  } else if (const TClassFieldJS* object = FieldObject(field)) {
    item->SetDataClass(object->ScriptRootDataClassName());
    item->SetField(object->ScriptAliasOrName());
  } else {
    // A separate pointer receives the helper's item; the one made above is then simply released.
    // The kind, pos and format arguments have no effect on this path.
    RefPtr<TSummaryItem> converted;
    if (!TSummaryItemHelper::IsSummaryItem(field, converted)) Refuse(kInvalidField);
    // The kind and position a dictionary gives are checked as the
    // arguments are.
    if (Tv8JsObject* dict = Dictionary(field)) {
      converted->SetKind(TextEnumArgument(dict->Get<Variant>("kind"), "SummaryKind",
                                          {"Summary", 1}, TSummaryItem::DefaultKind));
      converted->SetPosition(TextEnumArgument(dict->Get<Variant>("position"), "SummaryPosition",
                                              {"Summary", 1}, TSummaryItem::DefaultPosition));
    }
    return converted;
  }
  item->SetKind(TextEnumArgument(kind, "SummaryKind", {"Summary", 2}, TSummaryItem::DefaultKind));
  item->SetPosition(
      TextEnumArgument(pos, "SummaryPosition", {"Summary", 3}, TSummaryItem::DefaultPosition));
  // Undefined and null both become an empty text, so that neither is turned into text by ToString.
  item->SetFormat(format.IsEmpty() || format.IsNull() ? std::string() : format.ToString());
  return item;
}

RefPtr<TFiltering> TFilterJS::_new(const Variant& fieldOrDict, const Variant& op,
                                   const Variant& value) {
  // Depth 0 marks an operator passed as an argument of its own, which makes OperatorOf report
  // position 2 instead of 1.
  return NewFilter(fieldOrDict, op, value, 0);
}

}  // namespace orv
