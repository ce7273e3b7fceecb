/*
 * Keeps named, typed variant values in an ordered list that owns a counted reference to each,
 * while an attribute points back to its list through the uncounted fParent. A new value travels
 * upwards: the attribute stores it, marks its list modified, which runs the list's observers, and
 * then tells its own. Structural changes go through fItems, whose notifications are only counted
 * until FlushContentChanges runs the list's observers, so these find the links already updated.
 * Since observers may drop the objects involved, methods take temporary references before calling
 * them. A list may itself belong to an attribute, which hears of children added and deleted.
 */
#include "common/data/attributes.h"

#include <utility>
#include <vector>

#include "common/variant_utils.h"
#include "rtl/exception.h"
#include "rtl/text.h"

namespace orv {

namespace {

using DataType = TDataClassField::DataType;

// A reference that keeps a counted object alive while observers run: they
// may drop what they hold of it. An object nobody counts yet (made with
// Create and not handed over) is left alone, as its owner frees it.
template <class T>
RefPtr<T> KeepAlive(T* object) {
  return object && object->RefCount() > 0 ? RefPtr<T>(object) : RefPtr<T>();
}

// The attribute object behind an interface, or null for null and for
// attributes of another implementation.
TAttribute* ObjectOf(IAttribute* attribute) { return dynamic_cast<TAttribute*>(attribute); }

// Lists hold TAttribute objects only.
TAttribute* RequireAttribute(IAttribute* attribute) {
  // Null and a foreign implementation raise different messages, so callers can pass an interface
  // straight in without checking it first.
  if (!attribute) throw EArgumentException("Attribute is missing");
  TAttribute* object = ObjectOf(attribute);
  if (!object) throw EArgumentException("Attribute is not a TAttribute");
  return object;
}

// Clears a flag when the scope ends, also by an exception.
class TSwitchOff {
 public:
  // Construction leaves the flag as it is; the caller sets it after creating the guard. The end of
  // the scope stores false rather than an earlier value, so an inner use of the same flag also
  // ends the outer one's setting.
  explicit TSwitchOff(bool& flag) : flag_(flag) {}
  ~TSwitchOff() { flag_ = false; }
  TSwitchOff(const TSwitchOff&) = delete;
  TSwitchOff& operator=(const TSwitchOff&) = delete;

 private:
  bool& flag_;
};

}  // namespace

// Picks the narrowest field type that holds the variant's whole range. A varWord reaches 65535 and
// stays dtInteger, while a varUInt32 reaches 4294967295, beyond a signed 32-bit integer, and so
// becomes dtLargeint.
DataType AttributeTypeOf(const Variant& value) {
  const TVarType type = value.VarType();
  switch (type) {
    case varBoolean:
      return TDataClassField::dtBoolean;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
      return TDataClassField::dtInteger;
    case varUInt32:
    case varInt64:
    case varUInt64:
      return TDataClassField::dtLargeint;
    case varSingle:
      return TDataClassField::dtFloat;
    case varDouble:
      return TDataClassField::dtDouble;
    case varCurrency:
      return TDataClassField::dtCurrency;
    case varDate:
      return TDataClassField::dtDateTime;
    case varOleStr:
    case varString:
    case varUString:
      return TDataClassField::dtVarString;
    case varDispatch:
    case varUnknown:
    case varObject:
      return TDataClassField::dtObject;
    default:
      // Variant types not listed above give dtSpec unless they are script values. SetValue treats
      // dtSpec as "not yet known", so such an attribute can still take its type from a later
      // value.
      return VarTypeIsScript(type) ? TDataClassField::dtObject : TDataClassField::dtSpec;
  }
}

// ---------------------------------------------------------------------------
// TAttribute

void TAttribute::DeclareProperties(TPropertyTableBuilder<TAttribute>& p) {
  // Read through the setters, so a read attribute takes its type from its
  // value.
  p.Property("name", &TAttribute::GetName, &TAttribute::SetName);
  p.Property("value", &TAttribute::GetValue, &TAttribute::SetValue);
  p.Property("oldValue", &TAttribute::GetOldValue, &TAttribute::SetOldValue);
}

// Passing dtSpec asks for the type to be derived: an integer variant then gives dtInteger, while
// an explicit type is kept even if the value is of another kind. The derivation reads the
// parameter, not fValue, so it does not depend on the order in which members are initialised.
TAttribute::TAttribute(std::string name, const Variant& value, DataType type)
    : fType(type == TDataClassField::dtSpec ? AttributeTypeOf(value) : type),
      fName(std::move(name)),
      fValue(value) {}

TAttribute::~TAttribute() = default;

RefPtr<TAttribute> TAttribute::CreateNew() { return New<TAttribute>(); }

// Changes the declared type only; the stored value is not converted.
void TAttribute::SetType(DataType type) {
  if (fType == type) return;
  fType = type;
  Notify(acTypeChanged, nullptr);
}

// Names compare without regard to letter case, as in the lookups. Renaming "Id" to "ID" therefore
// counts as no change: the old spelling stays and no observer runs.
void TAttribute::SetName(std::string name) {
  if (SameText(fName, name)) return;
  fName = std::move(name);
  Notify(acNameChanged, nullptr);
}

void TAttribute::SetLabel(std::string label) {
  if (fLabel == label) return;
  fLabel = std::move(label);
  Notify(acLabelChanged, nullptr);
}

// A value equal to the present one ends here, without marking the list modified or telling
// observers. Otherwise the value and type are stored first, so that every observer sees the
// finished state.
void TAttribute::SetValue(const Variant& value) {
  if (TVarUtils::IsSame(fValue, value)) return;
  // The list's observers run before this attribute's own and may remove it from the list; without
  // this reference the final Notify could run on a freed object.
  const RefPtr<TAttribute> hold = KeepAlive(this);
  fValue = value;
  // Only an undetermined type follows the value. An attribute of type dtSpec given an integer
  // becomes dtInteger, and stays dtInteger when it is later given a text.
  if (fType == TDataClassField::dtSpec) fType = AttributeTypeOf(fValue);
  if (TAttributes* list = fParent) {
    const RefPtr<TAttributes> listHold = KeepAlive(list);
    list->IsModified(true);
  }
  Notify(acValueChanged, nullptr);
}

RefPtr<IAttributes> TAttribute::GetParent() {
  return fParent ? RefPtr<IAttributes>(fParent) : RefPtr<IAttributes>();
}

// Copies the fields directly, so no observer runs and the list is not marked modified. Observers
// and fParent stay those of this attribute, which lets TAttributes::Assign fill a copy that is
// already in its list. A null source resets the five copied fields.
void TAttribute::Assign(IAttribute* source) {
  if (!source) {
    fType = TDataClassField::dtSpec;
    fName.clear();
    fLabel.clear();
    fValue.Clear();
    fOldValue.Clear();
    return;
  }
  if (TAttribute* object = ObjectOf(source)) {
    if (object == this) return;
    fType = object->fType;
    fName = object->fName;
    fLabel = object->fLabel;
    fValue = object->fValue;
    fOldValue = object->fOldValue;
    return;
  }
  fType = source->GetType();
  fName = source->GetName();
  fLabel = source->GetLabel();
  fValue = source->GetValue();
  fOldValue = source->GetOldValue();
}

// An empty callback unregisters the key. The observer table is created at the first registration,
// so attributes that nobody watches carry just a null pointer.
void TAttribute::OnChange(TObserverKey key, TAttributeChange callback) {
  if (!callback) {
    if (fObservers) fObservers->Remove(key);
    return;
  }
  if (!fObservers) fObservers = std::make_unique<Observers>();
  fObservers->Add(key, std::make_shared<const TAttributeChange>(std::move(callback)));
}

void TAttribute::Notify(std::int32_t code, IAttribute* related) {
  if (!fObservers || fObservers->Count() == 0) return;
  // Runs over a copy of the callbacks, so an observer may register or unregister during the loop.
  // One removed by an earlier callback is still called in this round, and its shared pointer keeps
  // it valid until then.
  const auto callbacks = fObservers->Values();
  const RefPtr<TAttribute> hold = KeepAlive(this);
  for (const auto& callback : callbacks) (*callback)(this, code, related);
}

// ---------------------------------------------------------------------------
// TAttributes

TAttributes::TAttributes() {
  // Content changes are counted while the list changes and the observers
  // run once the change is complete (FlushContentChanges).
  fItems.OnNotify([this](TAttribute* const&, TCollectionNotification) { ++fPendingContentChanges; });
}

TAttributes::~TAttributes() {
  // Nobody is told about a list that goes, and no attribute keeps a link
  // to it.
  fItems.OnNotify(nullptr);
  // An attribute added to another list later points to that one, so only links that still lead
  // here are cleared.
  for (TAttribute* attribute : fItems) {
    if (attribute->fParent == this) attribute->fParent = nullptr;
  }
}

RefPtr<TAttributes> TAttributes::CreateNew() { return New<TAttributes>(); }

RefPtr<IAttribute> TAttributes::GetParent() {
  return fParentAttribute ? RefPtr<IAttribute>(fParentAttribute) : RefPtr<IAttribute>();
}

// Guards additions, loading from text and Assign. Deleting, detaching, clearing, exchanging and
// changing values do not consult the flag.
void TAttributes::CheckWritable() const {
  if (fReadOnly) throw Exception("Cannot add attribute, Attributes list is in ReadOnly state");
}

RefPtr<TAttribute> TAttributes::NewAttribute() { return New<TAttribute>(); }

// Names need not be unique, since adding does not check them: the first match in list order wins.
// The result carries no reference of its own, so callers that go on to run observers must take
// one.
TAttribute* TAttributes::Attribute(std::string_view name) const {
  for (TAttribute* attribute : fItems) {
    if (SameText(attribute->fName, name)) return attribute;
  }
  return nullptr;
}

// The attribute is linked to this list before anyone is told, so observers can already ask for its
// parent. The order of notices is the list's observers, then the attribute's own, then those of
// the attribute that owns this list.
RefPtr<IAttribute> TAttributes::AddAttribute(TAttribute* attribute) {
  CheckWritable();
  const RefPtr<TAttributes> self = KeepAlive(this);
  const RefPtr<TAttribute> hold(attribute);
  fItems.Add(attribute);
  attribute->fParent = this;
  FlushContentChanges();
  attribute->Notify(acAdded, nullptr);
  // Read only now, after the earlier observers have run, because they may have changed which
  // attribute owns this list.
  if (TAttribute* parent = fParentAttribute) {
    const RefPtr<TAttribute> parentHold = KeepAlive(parent);
    parent->Notify(acChildAdded, attribute);
  }
  return hold;
}

RefPtr<IAttribute> TAttributes::Add(IAttribute* attribute) {
  // Checked before the argument, so a read-only list reports that state even when the attribute is
  // null or foreign.
  CheckWritable();
  return AddAttribute(RequireAttribute(attribute));
}

RefPtr<IAttribute> TAttributes::Add(std::string_view name, const Variant& value) {
  CheckWritable();
  const RefPtr<TAttribute> attribute = NewAttribute();
  // The fields are set directly while the attribute is still outside the list, so observers get
  // one addition with its value in place and no separate value change.
  attribute->fName = name;
  attribute->fValue = value;
  attribute->fType = AttributeTypeOf(value);
  return AddAttribute(attribute.get());
}

// On a read-only list an existing name can still be updated; a missing one raises through Add.
RefPtr<IAttribute> TAttributes::AddOrUpdate(std::string_view name, const Variant& value,
                                            const Variant& oldValue) {
  RefPtr<IAttribute> attribute(Attribute(name));
  if (attribute) {
    attribute->SetValue(value);
  } else {
    attribute = Add(name, value);
  }
  attribute->SetOldValue(oldValue);
  return attribute;
}

// Expects the attribute to be out of fItems already and the caller to hold a reference. The link
// is cleared last, so observers of acDeleted can still reach the list it came from.
void TAttributes::AfterDelete(TAttribute* attribute) {
  attribute->Notify(acDeleted, nullptr);
  if (TAttribute* parent = fParentAttribute) {
    const RefPtr<TAttribute> parentHold = KeepAlive(parent);
    parent->Notify(acChildDeleted, attribute);
  }
  Unlink(attribute);
}

void TAttributes::Unlink(TAttribute* attribute) {
  // The link stays if the attribute now belongs to another list, or is still found in this one, as
  // when an observer of the deletion has added it again.
  if (attribute && attribute->fParent == this && fItems.IndexOf(attribute) < 0)
    attribute->fParent = nullptr;
}

void TAttributes::Delete(std::int32_t index) {
  const RefPtr<TAttributes> self = KeepAlive(this);
  // Taken before the removal, as the list's reference may be the last one and the attribute is
  // still needed for the notices.
  const RefPtr<TAttribute> attribute(fItems.GetObject(index));
  fItems.Delete(index);
  FlushContentChanges();
  AfterDelete(attribute.get());
}

// Removes the first match only: with "a", "b", "A" in the list, deleting "A" removes index 0. An
// unknown name does nothing.
void TAttributes::Delete(std::string_view name) {
  const std::int32_t index = IndexOf(name);
  if (index >= 0) Delete(index);
}

void TAttributes::Delete(IAttribute* attribute) {
  TAttribute* object = ObjectOf(attribute);
  if (!object || fItems.IndexOf(object) < 0) return;
  const RefPtr<TAttributes> self = KeepAlive(this);
  const RefPtr<TAttribute> hold(object);
  fItems.Delete([object](TAttribute* item) { return item == object; });
  FlushContentChanges();
  AfterDelete(object);
}

// Unlike Delete, this sends neither acDeleted nor acChildDeleted; only the list's observers run,
// and by then the attribute has no parent. Null, foreign or unlisted attributes give an empty
// reference.
RefPtr<IAttribute> TAttributes::Detach(IAttribute* attribute) {
  TAttribute* object = ObjectOf(attribute);
  if (!object) return {};
  const RefPtr<TAttributes> self = KeepAlive(this);
  if (fItems.Detach(object) < 0) return {};
  // The list's reference passes to the caller.
  RefPtr<TAttribute> taken = RefPtr<TAttribute>::adopt(object);
  Unlink(object);
  FlushContentChanges();
  return taken;
}

void TAttributes::Swap(std::int32_t index1, std::int32_t index2) { fItems.Exchange(index1, index2); }

void TAttributes::Swap(IAttribute* attribute1, IAttribute* attribute2) {
  fItems.Exchange(IndexOf(attribute1), IndexOf(attribute2));
}

void TAttributes::Clear() {
  const RefPtr<TAttributes> self = KeepAlive(this);
  // These references keep the attributes alive past fItems.Clear, so that their links can be
  // cleared afterwards. The attributes themselves get no acDeleted notice.
  const std::vector<RefPtr<TAttribute>> removed(fItems.begin(), fItems.end());
  fItems.Clear();
  for (const RefPtr<TAttribute>& attribute : removed) Unlink(attribute.get());
  FlushContentChanges();
}

// Keeps the attributes with their names and types and empties their values. It walks a copy,
// because each SetValue runs observers that may change the list.
void TAttributes::Empty() {
  const RefPtr<TAttributes> self = KeepAlive(this);
  const std::vector<RefPtr<TAttribute>> attributes(fItems.begin(), fItems.end());
  for (const RefPtr<TAttribute>& attribute : attributes) attribute->SetValue(Variant());
}

// Setting true runs the observers even if the flag was already set, so each changed value is
// reported; setting false is silent.
void TAttributes::IsModified(bool value) {
  fIsModified = value;
  if (value) RunObservers();
}

void TAttributes::FromString(std::string_view text) {
  // Comes before Clear, so a refused load leaves the contents as they were.
  CheckWritable();
  const RefPtr<TAttributes> self = KeepAlive(this);
  Clear();
  if (!text.empty()) StringToObject(text, *this, kReadOptions);
}

std::string TAttributes::ToString() { return ObjectToString(*this, kWriteOptions); }

void TAttributes::Set(std::int32_t index, const Variant& value) {
  const RefPtr<TAttribute> attribute(fItems.GetObject(index));
  attribute->SetValue(value);
}

void TAttributes::Set(std::string_view name, const Variant& value) {
  if (const RefPtr<TAttribute> attribute{Attribute(name)}) {
    attribute->SetValue(value);
  } else {
    Add(name, value);
  }
}

// With three attributes, index 3 is ignored and index -1 raises. The range is checked first, so an
// index past the end returns before the attribute is looked at.
void TAttributes::Set(std::int32_t index, IAttribute* attribute) {
  if (index < 0) throw EListError::IndexOutOfBounds(index);
  if (index >= Count()) return;
  TAttribute* object = RequireAttribute(attribute);
  const RefPtr<TAttributes> self = KeepAlive(this);
  const RefPtr<TAttribute> replaced(fItems.GetObject(index));
  fItems.SetObject(index, object);
  // When the same object was put back in its place it is still found in the list, so its link
  // survives.
  Unlink(replaced.get());
  FlushContentChanges();
}

RefPtr<IAttribute> TAttributes::Get(std::int32_t index) {
  return RefPtr<IAttribute>(fItems.GetObject(index));
}

RefPtr<IAttribute> TAttributes::Get(std::string_view name) {
  TAttribute* attribute = Attribute(name);
  return attribute ? RefPtr<IAttribute>(attribute) : RefPtr<IAttribute>();
}

// A missing name reads as an empty variant, the same result as an attribute whose value is empty.
Variant TAttributes::Value(std::string_view name) {
  TAttribute* attribute = Attribute(name);
  return attribute ? attribute->GetValue() : Variant();
}

Variant TAttributes::Value(std::int32_t index) { return fItems.GetObject(index)->GetValue(); }

std::int32_t TAttributes::IndexOf(IAttribute* attribute) {
  TAttribute* object = ObjectOf(attribute);
  return object ? fItems.IndexOf(object) : -1;
}

std::int32_t TAttributes::IndexOf(std::string_view name) {
  for (std::int32_t i = 0, count = Count(); i < count; ++i) {
    if (SameText(fItems.GetObject(i)->fName, name)) return i;
  }
  return -1;
}

void TAttributes::Assign(IAttributes* source) {
  // Must come first: clearing the list would otherwise destroy the very contents to be copied.
  if (source == static_cast<IAttributes*>(this)) return;
  CheckWritable();
  const RefPtr<TAttributes> self = KeepAlive(this);
  Clear();
  if (!source) {
    fIsModified = false;
    return;
  }
  for (std::int32_t i = 0; i < source->Count(); ++i) {
    const RefPtr<IAttribute> from = source->Get(i);
    TAttribute* object = ObjectOf(from.get());
    // The copy comes from the source attribute's own CreateNew; an attribute of another
    // implementation is copied into a plain TAttribute.
    const RefPtr<TAttribute> copy = object ? object->CreateNew() : New<TAttribute>();
    AddAttribute(copy.get());
    copy->Assign(from.get());
  }
  // Stored directly: taking the flags over is no change to report.
  fIsModified = source->IsModified();
  // Taken over last, since AddAttribute would refuse the copies once the list is read-only.
  fReadOnly = source->GetReadOnly();
}

void TAttributes::OnChange(TObserverKey key, TAttributesChange callback) {
  if (!callback) {
    if (fObservers) fObservers->Remove(key);
    return;
  }
  if (!fObservers) fObservers = std::make_unique<Observers>();
  fObservers->Add(key, std::make_shared<const TAttributesChange>(std::move(callback)));
}

void TAttributes::RunObservers() {
  if (!fObservers || fObservers->Count() == 0) return;
  const auto callbacks = fObservers->Values();
  const RefPtr<TAttributes> hold = KeepAlive(this);
  for (const auto& callback : callbacks) (*callback)(this);
}

void TAttributes::FlushContentChanges() {
  // Changes an observer makes in turn are flushed by the call that makes
  // them.
  for (std::int32_t n = std::exchange(fPendingContentChanges, 0); n > 0; --n) RunObservers();
}

TObject* TAttributes::_Add() {
  const RefPtr<TAttribute> attribute = NewAttribute();
  AddAttribute(attribute.get());
  // The reader fills the attribute in next: it must still be held.
  if (fItems.IndexOf(attribute.get()) < 0)
    throw Exception("Attribute left its list while the list was read");
  // The local reference ends with this return, so the plain pointer stays valid only through the
  // list's own reference.
  return attribute.get();
}

// ---------------------------------------------------------------------------
// TLogAttributes

void TLogAttributes::DeclareProperties(TPropertyTableBuilder<TLogAttributes>& p) {
  p.Property("masterLogID", &TLogAttributes::fMasterLogID);
  p.Property("logID", &TLogAttributes::fLogID);
  p.Property("logLabel", &TLogAttributes::fLogLabel);
}

RefPtr<TAttributes> TLogAttributes::CreateNew() { return New<TLogAttributes>(); }

std::string TLogAttributes::ToString(bool onlyAttributes) {
  // The guard stands before the assignment, so the flag is cleared on every way out, after the
  // text has been built.
  const TSwitchOff off(fOnlyAttributes);
  fOnlyAttributes = onlyAttributes;
  return TAttributes::ToString();
}

void TLogAttributes::FromString(std::string_view text, bool onlyAttributes) {
  const TSwitchOff off(fOnlyAttributes);
  // The flag holds throughout the load, including the clearing of the old contents and the
  // observers that run meanwhile.
  fOnlyAttributes = onlyAttributes;
  TAttributes::FromString(text);
}

}  // namespace orv
