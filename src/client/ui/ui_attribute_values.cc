// Value entries and value lists.
#include "client/ui/ui_attribute_values.h"

#include "client/ui/ui_attribute.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"

namespace orv {

// ---- Entries ------------------------------------------------------------------------------

TUIAttributeValue::TUIAttributeValue(const Variant& AValue, const std::string& ALabel,
                                     const std::string& AIcon) {
  // A script object supplies all three fields itself, and its value goes through V2Str, so a
  // "value" of 5 is stored as the text "5". A variant of this type that yields no Tv8JsObject
  // falls through to the plain arguments below.
  if (AValue.VarType() == varJsObject) {
    if (auto* object = TTypeHelper::VariantAsObject<Tv8JsObject>(AValue)) {
      fValue = Variant(V2Str(object->Get<Variant>("value")));
      fLabel = V2Str(object->Get<Variant>("label"));
      fIcon = V2Str(object->Get<Variant>("icon"));
      return;
    }
  }
  // Here the value keeps its own variant type, unlike the text made from a script object, so a
  // number stays a number for CheckValuesType.
  fValue = AValue;
  fLabel = ALabel;
  fIcon = AIcon;
}

// Virtual so that a list copy can ask the entry itself for a new one and get the same class back.
RefPtr<TUIAttributeValue> TUIAttributeValue::CreateNew() { return New<TUIAttributeValue>(); }

void TUIAttributeValue::Assign(TUIAttributeValue* ASource) {
  // A null source leaves the entry as it was instead of emptying it.
  if (!ASource) return;
  fValue = ASource->fValue;
  fLabel = ASource->fLabel;
  fIcon = ASource->fIcon;
}

RefPtr<TUIAttributeValue> TUIDesignPropertyValue::CreateNew() {
  return New<TUIDesignPropertyValue>();
}

void TUIDesignPropertyValue::Assign(TUIAttributeValue* ASource) {
  TUIAttributeValue::Assign(ASource);
  // Only another design entry has an identifier to give. After assigning from a plain entry, this
  // one keeps the identifier it already had.
  if (auto* design = dynamic_cast<TUIDesignPropertyValue*>(ASource))
    fJSIdentifier = design->fJSIdentifier;
}

// ---- Lists --------------------------------------------------------------------------------

void TUIAttributeValues::Changed() {
  // A list that no attribute holds has no parent, and its changes go unannounced.
  if (fParent) fParent->Notify(acPossibleValuesChanged, nullptr);
}

TUIAttributeValue* TUIAttributeValues::Add(TUIAttributeValue* entry) {
  // The test comes before the list is touched, so a refused entry neither changes the list nor
  // reaches the parent.
  if (fReadOnly) throw EClientError(kReadOnly);
  fList.emplace_back(entry);
  Changed();
  return entry;
}

TUIAttributeValue* TUIAttributeValues::Add(const Variant& value, const std::string& label) {
  // The local reference owns the new entry until the list holds it, so it is released if the other
  // Add refuses it.
  RefPtr<TUIAttributeValue> entry =
      js_context() ? js_context()->New<TUIAttributeValue>() : New<TUIAttributeValue>();
  entry->SetValue(value);
  entry->SetLabel(label);
  return Add(entry.get());
}

void TUIAttributeValues::Delete(const Variant& value) {
  for (auto it = fList.begin(); it != fList.end(); ++it) {
    if (TVarUtils::IsSame((*it)->GetValue(), value)) {
      // Erasing invalidates the iterator, so the loop has to end here. Of several entries with the
      // same value only the first goes, and without a match the parent hears nothing.
      fList.erase(it);
      Changed();
      return;
    }
  }
}

void TUIAttributeValues::Delete(std::int32_t index) {
  // An integer argument selects this overload: Delete(2) removes the third entry, not the entry
  // holding the value 2.
  if (index < 0 || index >= Count()) throw EListError::IndexOutOfBounds(index);
  fList.erase(fList.begin() + index);
  Changed();
}

void TUIAttributeValues::Clear() {
  fList.clear();
  Changed();
}

TUIAttributeValue* TUIAttributeValues::Get(std::int32_t index) const {
  if (index < 0 || index >= Count()) throw EListError::IndexOutOfBounds(index);
  return fList[static_cast<std::size_t>(index)].get();
}

bool TUIAttributeValues::HaveLabels() const {
  for (const RefPtr<TUIAttributeValue>& entry : fList)
    if (!entry->GetLabel().empty()) return true;
  return false;
}

bool TUIAttributeValues::HaveIcons() const {
  for (const RefPtr<TUIAttributeValue>& entry : fList)
    if (!entry->GetIcon().empty()) return true;
  return false;
}

void TUIAttributeValues::Assign(TUIAttributeValues* ASource) {
  // Without this test a list assigned to itself would be cleared before its entries could be
  // copied.
  if (ASource == this) return;
  Clear();
  // A null source leaves an empty list whose read-only flag is unchanged.
  if (!ASource) return;
  for (const RefPtr<TUIAttributeValue>& entry : ASource->fList) {
    RefPtr<TUIAttributeValue> copy = entry->CreateNew();
    copy->Assign(entry.get());
    // The copies go straight into the vector, past Add, so a read-only target can be filled too.
    // The parent's one notification comes from Clear, while the list is still empty.
    fList.push_back(std::move(copy));
  }
  fReadOnly = ASource->fReadOnly;
}

void TUIAttributeValues::CheckValuesType(const std::string& AName,
                                         TDataClassField::DataType AType) const {
  for (const RefPtr<TUIAttributeValue>& entry : fList) {
    const Variant& value = entry->GetValue();
    if (value.IsNull() || value.IsEmpty()) continue;
    const TDataClassField::DataType actual = AttributeTypeOf(value);
    // Types must match exactly; no conversion is tried.
    if (actual == AType) continue;
    throw EClientError(kInvalidType, {entry->GetLabel(), AName,
                                      TDataClassField::DataTypeToStr(AType),
                                      TDataClassField::DataTypeToStr(actual)});
  }
}

RefPtr<TUIAttributeValues> TUIAttributeValues::ValuesOf(const Variant& value) {
  return RefPtr<TUIAttributeValues>(TTypeHelper::VariantAsObject<TUIAttributeValues>(value));
}

namespace {

RefPtr<TUIAttributeValues> ValuesResult(const Variant& result) {
  // The list is looked for first, so the promise test sees only results that hold none. A promise
  // gets an error of its own instead of passing for a getter without values.
  if (RefPtr<TUIAttributeValues> values = TUIAttributeValues::ValuesOf(result)) return values;
  if (result.VarType() == varJsPromise) throw EClientError(TUIAttributeValues::kGetterPromise);
  return {};
}

}  // namespace

RefPtr<TUIAttributeValues> TUIAttributeValues::CallValuesGetter(Tv8Callable& getter,
                                                                IUIAttribute* target) {
  return ValuesResult(TUIAttribute::CallFor(getter, target));
}

RefPtr<TUIAttributeValues> TUIAttributeValues::CallValuesGetter(Tv8Callable& getter,
                                                                const Variant& target) {
  return ValuesResult(TUIAttribute::CallFor(getter, target));
}

}  // namespace orv
