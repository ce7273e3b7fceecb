/*
 * Turns script arguments into query parameters and plain parameters, and puts a check in front of
 * assigning a query parameter's value. _new takes a dictionary or positional arguments and reduces
 * both to the same name source, value and values before it looks for a field. ParameterSubject
 * asks the parameter for its field and class, and _set_value uses the answer to word its refusal.
 */
#include "client/api/classes/query_parameter_js.h"

#include "client/api/classes/data_class_js.h"
#include "client/api/classes/enum_arguments.h"
#include "client/records/data_class.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "client/v8/value_slot.h"
#include "rtl/format.h"

namespace orv {

namespace {

// The dictionary form: a plain script object, not an object of a class.
Tv8JsObject* DictionaryOf(const Variant& value) {
  auto* object = TTypeHelper::VariantAsObject<Tv8JsObject>(value);
  // The type check keeps objects of a class out. Null makes _new read the arguments by position,
  // which is how a field object given first reaches the field lookup.
  return object && object->v8_type() == V8T_JSOBJECT ? object : nullptr;
}

}  // namespace

TConditionSubject ParameterSubject(IQueryParameter& parameter) {
  TConditionSubject subject;
  const TClassField* field = parameter.Field();
  // Without a field the subject's type keeps its default, and a parameter named limit is called
  // "the parameter 'limit'".
  if (field == nullptr) {
    subject.field = "the parameter '" + parameter.Name() + "'";
    return subject;
  }
  subject.field = field->GetJsName().empty() ? field->GetName() : field->GetJsName();
  if (const RefPtr<IDataClass> dataClass = parameter.DataClass()) {
    auto* cls = dynamic_cast<TDataClass*>(dataClass.get());
    // The class is put in front only when it has a script name: qty of RegionRow gives
    // "RegionRow.qty", otherwise plain "qty".
    if (cls != nullptr && !cls->GetJSName().empty())
      subject.field = cls->GetJSName() + "." + subject.field;
  }
  subject.type = field->GetDataType();
  return subject;
}

void TQueryParameterJS::_set_value(Tv8Context& context, TQueryParameter& parameter,
                                   const Variant& value) {
  // Refused in the words a condition's own value is refused in; the
  // parameter keeps the value it had.
  if (const TScriptValueLoss* loss = context.AssignedValueLoss()) {
    const bool symbol = loss->type == "symbol";
    // The blank travels with the shown value, so a loss with nothing to show leaves no gap before
    // the colon.
    const std::string shown = loss->Shown().empty() ? std::string() : " " + loss->Shown();
    throw Tv8Exception(3, Format("%s cannot take the %s value%s: %s",
                                 {ParameterSubject(parameter).field, loss->type, shown,
                                  symbol ? "a symbol has no value a field can keep" : loss->why}));
  }
  parameter.Value(value);
}

RefPtr<TQueryParameter> TQueryParameterJS::_new(const std::vector<Variant>& arguments) {
  TConditionOperator op = coEqual;
  Variant nameSource;
  Variant value;
  Variant values;
  if (!arguments.empty()) {
    if (Tv8JsObject* dictionary = DictionaryOf(arguments[0])) {
      nameSource = dictionary->Get<Variant>("name");
      value = dictionary->Get<Variant>("value");
      values = dictionary->Get<Variant>("values");
      // The dictionary is the first argument; its operator a WhereOperator
      // member, Equal when left out.
      op = static_cast<TConditionOperator>(
          NumericEnumArgument(dictionary->Get<Variant>("operator"), "WhereOperator",
                              {"QueryParameter", 1}, static_cast<std::int32_t>(coEqual)));
    } else {
      // The positional form has no place for an operator, so it stays coEqual; arguments past the
      // third are ignored.
      nameSource = arguments[0];
      if (arguments.size() > 1) value = arguments[1];
      if (arguments.size() > 2) values = arguments[2];
    }
  }
  std::string name;
  RefPtr<IDataClass> dataClass;
  TClassField* field = nullptr;
  // In either form the name may be a field object, which supplies class, field and label. A text
  // gives just the name; anything else leaves the name empty and the field null.
  if (auto* fieldObject = TTypeHelper::VariantAsObject<TClassFieldJS>(nameSource)) {
    dataClass = RefPtr<IDataClass>(static_cast<IDataClass*>(fieldObject->DataClass()));
    field = fieldObject->Field();
    name = fieldObject->FullLabel();
  } else if (nameSource.IsString()) {
    name = nameSource.ToString();
  }
  return New<TQueryParameter>(std::move(name), op, value, std::move(dataClass), field, values);
}

RefPtr<TParameter> TParameterJS::_new(const std::string& name, const Variant& value) {
  RefPtr<TParameter> parameter = New<TParameter>(nullptr);
  parameter->SetName(name);
  parameter->SetValue(value);
  return parameter;
}

}  // namespace orv
