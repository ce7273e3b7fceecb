/*
 * Holds ordered parameters, finds them by name without regard to case, and carries them to and
 * from JSON text. Entries are created by NewParameter, which gives them an uncounted pointer back
 * to their list; DeleteAt, Clear and the destructor null that pointer before the entry is dropped,
 * because a caller may still hold it. Add looks the name up and changes the first match, while
 * reading text and the copying appends go straight to NewParameter and so can create duplicates.
 */
#include "common/data/parameters.h"

#include "common/variant_utils.h"
#include "rtl/exception.h"
#include "rtl/format.h"
#include "rtl/text.h"

namespace orv {

// ---------------------------------------------------------------------------
// TParameter

void TParameter::DeclareProperties(TPropertyTableBuilder<TParameter>& p) {
  p.Property("name", &TParameter::fName);
  p.Property("value", &TParameter::fValue);
  p.Property("kind", &TParameter::fKind);
}

bool TParameter::HasValue() { return VarHasValue(fValue); }

void TParameter::Assign(IParameter* source) {
  if (source == this) return;
  if (!source) {
    fName.clear();
    fValue.Clear();
    fKind.clear();
    return;
  }
  fName = source->GetName();
  fValue = source->GetValue();
  fKind = source->GetKind();
}

void TParameter::FromString(std::string_view s) {
  // Empty text leaves the parameter as it was, whereas the list's FromString has already cleared
  // itself by this point.
  if (!s.empty()) StringToObject(s, *this, kReadOptions);
}

std::string TParameter::ToString() { return ObjectToString(*this, kReadOptions); }

std::string TParameter::ToString(TSerializationOptions options) {
  return ObjectToString(*this, options);
}

// ---------------------------------------------------------------------------
// TParameters

TParameters::~TParameters() {
  // Parameters that outlive the list (held elsewhere) must not reach back.
  for (TParameter* p : fList) p->fParent = nullptr;
}

TParameter* TParameters::NewParameter() { return fList.AddSelf(Create<TParameter>(this)); }

TParameter* TParameters::Parameter(std::string_view name) const {
  for (TParameter* p : fList)
    if (SameText(p->fName, name)) return p;
  return nullptr;
}

void TParameters::Add(std::string_view name, const Variant& value, bool asBinary) {
  // An existing entry keeps its spelling and kind: adding "ID" = 5 to a list that holds "id" only
  // changes the value of "id" to 5.
  TParameter* p = Parameter(name);
  if (!p) {
    p = NewParameter();
    p->fName = name;
  }
  p->fValue = asBinary ? TVarUtils::VariantBlobToArray(value) : value;
}

void TParameters::Add(std::string_view name, const Variant& value, std::string_view kind) {
  TParameter* p = Parameter(name);
  if (!p) {
    p = NewParameter();
    p->fName = name;
    p->fKind = kind;
  }
  p->fValue = value;
}

void TParameters::Add(std::string_view name, TStream& stream) {
  Add(name, TVarUtils::StreamToVariant(&stream), false);
}

void TParameters::Append(IParameters* params) {
  if (!params) return;
  for (std::int32_t i = 0, count = params->Count(); i < count; ++i) {
    const RefPtr<IParameter> p = params->Get(i);
    // Goes through the lookup, so repeated names merge: a source with a = 1 and a = 2 gives a list
    // without an "a" one new entry, a = 2.
    Add(p->GetName(), p->GetValue(), false);
  }
}

// A null param still appends an entry, since Assign(nullptr) leaves it blank.
void TParameters::Append(TParameter* param) { NewParameter()->Assign(param); }

void TParameters::Append(TParameters* params) {
  if (!params) return;
  // Appending a list to itself copies the parameters it had when it began.
  for (std::int32_t i = 0, count = params->Count(); i < count; ++i) Append(params->Parameter(i));
}

void TParameters::DeleteAt(std::int32_t index) {
  // GetObject raises for a bad position before anything changes. The pointer is nulled first
  // because Delete may drop the last reference to the entry.
  fList.GetObject(index)->fParent = nullptr;
  fList.Delete(index);
}

void TParameters::Delete(std::string_view name) {
  // Walks from the end so that a removal shifts only positions already visited: deleting "a" from
  // a, b, A removes position 2, then 0.
  for (std::int32_t i = fList.Count() - 1; i >= 0; --i)
    if (SameText(fList.GetObject(i)->fName, name)) DeleteAt(i);
}

void TParameters::Clear() {
  for (TParameter* p : fList) p->fParent = nullptr;
  fList.Clear();
}

void TParameters::FromString(std::string_view s) {
  Clear();
  if (!s.empty()) StringToObject(s, *this, kReadOptions);
}

std::string TParameters::ToString() { return ObjectToString(*this, kReadOptions); }

std::string TParameters::ToString(TSerializationOptions options) {
  return ObjectToString(*this, options);
}

void TParameters::Assign(IParameters* source) {
  // Assigning the list to itself would empty it before the copy.
  if (source == static_cast<IParameters*>(this)) return;
  Clear();
  // The source has the interface type, so this picks the merging Append: duplicates collapse and
  // kinds stay empty, even when the object behind it is a TParameters.
  Append(source);
}

void TParameters::Sort() {
  fList.Sort(
      [](TParameter* const& a, TParameter* const& b) { return CompareText(a->fName, b->fName); });
}

RefPtr<IParameter> TParameters::Get(std::int32_t index) {
  return RefPtr<IParameter>(Parameter(index));
}

RefPtr<IParameter> TParameters::Get(std::string_view name) {
  return RefPtr<IParameter>(Parameter(name));
}

Variant& TParameters::PValue(std::int32_t index) {
  // Checked here so that the error speaks of a parameter instead of being the list's own
  // EListError.
  if (index < 0 || index >= fList.Count())
    throw Exception(Format("Parameter at position %d is missing", {index}));
  return fList.GetObject(index)->fValue;
}

Variant& TParameters::PValue(std::string_view name) {
  TParameter* p = Parameter(name);
  if (!p) throw Exception(Format("Mandatory parameter %s is missing", {name}));
  return p->fValue;
}

Variant TParameters::Value(std::string_view name, const Variant& default_) {
  const TParameter* p = Parameter(name);
  // A parameter that exists but holds null yields that null; the default stands in only for a
  // missing name.
  return p ? p->fValue : default_;
}

void TParameters::SubParams(std::int32_t index, std::int32_t cnt, IParameters* sub_params) {
  const std::int32_t count = fList.Count();
  if (cnt <= 0 || cnt > count || index < 0 || index >= count || index > cnt - 1 || !sub_params)
    return;
  // cnt is an end position, not a length: index 1 and cnt 3 on four parameters copy positions 1
  // and 2.
  for (std::int32_t i = index; i < cnt; ++i) {
    const TParameter* p = fList.GetObject(i);
    sub_params->Add(p->fName, p->fValue, false);
  }
}

TObject* TParameters::_Add() { return NewParameter(); }

std::vector<TParameterRec> ParametersToArray(IParameters* params) {
  std::vector<TParameterRec> result;
  if (!params) return result;
  const std::int32_t count = params->Count();
  result.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    const RefPtr<IParameter> p = params->Get(i);
    result.push_back({p->GetName(), p->GetValue()});
  }
  return result;
}

void ParameterValueToStream(const Variant& value, TStream& stream) {
  TVarUtils::VariantToStream(value, stream, true);
}

void ParameterValueToObject(const Variant& value, TObject& object) {
  const std::string text = V2Str(value);
  // Without text the object keeps the state it was made with, so Object<T> returns a fresh T and
  // not an empty pointer.
  if (!text.empty()) StringToObject(text, object, kReadOptions);
}

}  // namespace orv
