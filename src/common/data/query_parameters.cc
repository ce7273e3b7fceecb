// Query parameters, and the side of a where node that follows one.
#include "common/data/query.h"

#include <vector>

#include "rtl/text.h"

namespace orv {

TQueryParameter::TQueryParameter(std::string name, TConditionOperator op, const Variant& value,
                                 RefPtr<IDataClass> dataClass, TClassField* field,
                                 const Variant& values)
    : name_(std::move(name)),
      value_(value),
      values_(values),
      dataClass_(std::move(dataClass)),
      field_(field),
      operator_(op) {}

void TQueryParameter::OnChange(const void* target, TQueryParameterChange handler) {
  // Handlers are keyed by target, so a second registration for the same target replaces the first,
  // and an empty handler removes it.
  if (handler)
    onChange_[target] = std::move(handler);
  else
    onChange_.erase(target);
}

void TQueryParameter::Value(const Variant& value) {
  // Listeners are told even when the new value equals the old one; Operator below skips the call
  // in that case.
  value_ = value;
  Notify(kQueryParameterValueChanged);
}

void TQueryParameter::Operator(TConditionOperator op) {
  if (op == operator_) return;
  operator_ = op;
  Notify(kQueryParameterOperatorChanged);
}

void TQueryParameter::Notify(std::int32_t code) {
  // A handler may unregister itself or others (a node going away): take the
  // targets first and call only those still registered.
  std::vector<const void*> targets;
  targets.reserve(onChange_.size());
  for (const auto& [target, handler] : onChange_) targets.push_back(target);
  // A handler may release the last outside reference to this parameter. The loop still reads
  // onChange_ afterwards, so the object has to live until the loop ends.
  RefPtr<TQueryParameter> hold(this);
  for (const void* target : targets) {
    const auto it = onChange_.find(target);
    if (it == onChange_.end()) continue;
    // Called through a copy: a handler that unregisters its own target destroys the stored
    // function while it is still running.
    const TQueryParameterChange handler = it->second;
    handler(this, code);
  }
}

void TQueryParameters::Add(IQueryParameter* param) {
  if (!param) return;
  // An object that is not a TQueryParameter is skipped without an error, as is null.
  if (auto* object = dynamic_cast<TQueryParameter*>(param->_obj())) list_.Add(object);
}

RefPtr<IQueryParameter> TQueryParameters::AddSelf(IQueryParameter* param) {
  Add(param);
  // The argument comes back even when Add skipped it, so the result does not prove that it is in
  // the list.
  return RefPtr<IQueryParameter>(param);
}

RefPtr<IQueryParameter> TQueryParameters::ByIndex(std::int32_t index) {
  return RefPtr<IQueryParameter>(list_.GetObject(index));
}

RefPtr<IQueryParameter> TQueryParameters::ByName(std::string_view field) {
  for (std::int32_t i = 0; i < list_.Count(); ++i)
    if (SameText(list_.GetObject(i)->Name(), field))
      return RefPtr<IQueryParameter>(list_.GetObject(i));
  return nullptr;
}

RefPtr<IQueryParameters> TQuery::Parameters() {
  if (!parameters_) parameters_ = New<TQueryParameters>();
  return RefPtr<IQueryParameters>(parameters_.get());
}

// ---------------------------------------------------------------------------
// Where nodes bound to a parameter

void TQueryWhere::BindParameter(TQueryParameter* parameter) {
  queryParameter_ = parameter;
  // The handler keeps this node as a raw pointer. The registration must be removed, by OnChange
  // with an empty handler for the same target, before the node is destroyed.
  parameter->OnChange(this, [this](IQueryParameter* p, std::int32_t code) {
    OnParameterChange(p, code);
  });
  // Later changes arrive through the handler, so the value present at binding time has to be
  // copied here.
  fValue = parameter->Value();
}

void TQueryWhere::OnParameterChange(IQueryParameter* parameter, std::int32_t code) {
  if (code == kQueryParameterValueChanged)
    fValue = parameter->Value();
  else if (code == kQueryParameterOperatorChanged)
    fCondition = parameter->Operator();
}

}  // namespace orv
