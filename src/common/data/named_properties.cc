/*
 * Keeps an ordered list of property entries that can be copied, looked up by exact name, and
 * written to or read from JSON text. Lookups by name and Set share one linear search, Property,
 * while Add appends without searching, so a name can occur twice. Entries are created inside the
 * list first and filled afterwards through the pointer AddSelf returns.
 */
#include "common/data/named_properties.h"

#include "rtl/exception.h"

namespace orv {

void TNamedProperty::DeclareProperties(TPropertyTableBuilder<TNamedProperty>& p) {
  p.Property("name", &TNamedProperty::fName);
  p.Property("label", &TNamedProperty::fLabel);
  p.Property("value", &TNamedProperty::fValue);
  p.Property("flags", &TNamedProperty::fFlags);
}

void TNamedProperty::Assign(INamedProperty* source) {
  if (source == this) return;
  if (!source) {
    fName.clear();
    fLabel.clear();
    fValue.Clear();
    fFlags = 0;
    return;
  }
  fName = source->GetName();
  fLabel = source->GetLabel();
  fValue = source->GetValue();
  fFlags = source->GetFlags();
}

TNamedProperty* TNamedProperties::Property(std::string_view name) const {
  for (TNamedProperty* p : fList)
    if (p->fName == name) return p;
  return nullptr;
}

void TNamedProperties::Assign(INamedProperties* source) {
  // Assigning the list to itself would empty it before the copy.
  if (source == static_cast<INamedProperties*>(this)) return;
  fList.Clear();
  if (!source) return;
  // The temporary handle from Get(i) lives until the end of the statement, long enough for the new
  // entry to copy through its bare pointer.
  for (std::int32_t i = 0, count = source->Count(); i < count; ++i)
    fList.AddSelf(Create<TNamedProperty>())->Assign(source->Get(i).get());
}

RefPtr<INamedProperty> TNamedProperties::Add(std::string_view name, const Variant& value,
                                             std::string_view label) {
  TNamedProperty* p = fList.AddSelf(Create<TNamedProperty>());
  p->fName = name;
  p->fValue = value;
  p->fLabel = label;
  return RefPtr<INamedProperty>(p);
}

void TNamedProperties::Set(std::string_view name, INamedProperty* property) {
  Assert(property != nullptr, "Set needs a property");
  TNamedProperty* p = Property(name);
  if (!p) {
    p = fList.AddSelf(Create<TNamedProperty>());
    p->fName = name;
    p->fValue = property->GetValue();
  }
  // The entry ends up with the property's own name, not the one searched for: Set("a", p) with p
  // named "b" leaves an entry "b".
  p->Assign(property);
}

void TNamedProperties::FromString(std::string_view text) {
  fList.Clear();
  // Empty text stops at the cleared list and does not reach the JSON reader.
  if (!text.empty()) StringToObject(text, *this, kReadOptions);
}

std::string TNamedProperties::ToString() { return ObjectToString(*this, kWriteOptions); }

}  // namespace orv
