// Attribute lists of the UI model.
#include "client/ui/ui_attributes.h"

#include "client/ui/ui_attribute.h"
#include "client/v8/type_helper.h"
#include "common/exceptions.h"

namespace orv {

RefPtr<TAttributes> TUIAttributes::CreateNew() { return New<TUIAttributes>(); }

RefPtr<TAttribute> TUIAttributes::NewAttribute() { return New<TUIAttribute>(); }

// Null covers both a list that hangs below nothing and one whose parent is another kind of
// attribute; the callers here then treat the list as the top.
TUIAttribute* TUIAttributes::Owner() const {
  return dynamic_cast<TUIAttribute*>(ParentAttribute());
}

TUIAttribute* TUIAttributes::Member(std::int32_t index) const {
  return dynamic_cast<TUIAttribute*>(Attribute(index));
}

void TUIAttributes::CheckPlacement(IAttribute* attribute) {
  // A null attribute, one of another kind and a list without an owner all pass. With A holding B
  // and this list hanging below B, both B and A are refused, since either would close a loop that
  // recursive walks such as Find could not leave.
  TUIAttribute* owner = Owner();
  auto* placed = dynamic_cast<TUIAttribute*>(attribute);
  if (owner && placed && (placed == owner || placed->Reaches(owner)))
    throw EClientError(TUIAttribute::kInsideItself);
}

RefPtr<IAttribute> TUIAttributes::Add(IAttribute* attribute) {
  // Checked before the base class runs, so a refused attribute leaves the list as it was.
  CheckPlacement(attribute);
  return TAttributes::Add(attribute);
}

void TUIAttributes::Set(std::int32_t index, IAttribute* attribute) {
  CheckPlacement(attribute);
  TAttributes::Set(index, attribute);
}

void TUIAttributes::IsModified(bool value) {
  TAttributes::IsModified(value);
  // Only true climbs; clearing the flag stays with this list, as the lists above may hold other
  // changes.
  if (!value) return;
  // The call on the list above lands in this override again when that is a UI list, so the mark
  // climbs one level per call until a list has no owner or the owner has no parent.
  if (TUIAttribute* owner = Owner())
    if (TAttributes* above = owner->Parent()) above->IsModified(true);
}

bool TUIAttributes::HasHandlers() {
  for (std::int32_t i = 0; i < Count(); ++i)
    if (TUIAttribute* member = Member(i); member && member->HasHandlers()) return true;
  return false;
}

RefPtr<IUIAttribute> TUIAttributes::Find(const std::function<bool(IUIAttribute*)>& predicate) {
  // The predicate is the caller's code and may drop the last outside reference to this list; this
  // one keeps it alive until the walk ends. Count is read again on each pass for the same reason.
  RefPtr<TUIAttributes> self(this);
  for (std::int32_t i = 0; i < Count(); ++i) {
    RefPtr<TUIAttribute> member(Member(i));
    if (!member) continue;
    if (predicate(member.get())) return RefPtr<IUIAttribute>(member.get());
    // If A has attribute A1 and subattribute A2 and is followed by B, the predicate sees A, A1,
    // A2, B, and the first match stops the walk at every level.
    if (TUIAttributes* attributes = member->GetAttributes())
      if (RefPtr<IUIAttribute> found = attributes->Find(predicate)) return found;
    if (TUIAttributes* sub = member->GetSubAttributes())
      if (RefPtr<IUIAttribute> found = sub->Find(predicate)) return found;
  }
  return {};
}

RefPtr<TUIAttributes> TUIAttributes::ListOf(const Variant& value) {
  return RefPtr<TUIAttributes>(TTypeHelper::VariantAsObject<TUIAttributes>(value));
}

namespace {

RefPtr<TUIAttributes> ListResult(const Variant& result) {
  if (RefPtr<TUIAttributes> list = TUIAttributes::ListOf(result)) return list;
  // Without this test a promise would come back as none, just like a getter that returned a
  // number.
  if (result.VarType() == varJsPromise) throw EClientError(TUIAttributes::kGetterPromise);
  return {};
}

}  // namespace

RefPtr<TUIAttributes> TUIAttributes::CallAttributesGetter(Tv8Callable& getter,
                                                          IUIAttribute* target) {
  return ListResult(TUIAttribute::CallFor(getter, target));
}

RefPtr<TUIAttributes> TUIAttributes::CallAttributesGetter(Tv8Callable& getter,
                                                          const Variant& target) {
  return ListResult(TUIAttribute::CallFor(getter, target));
}

}  // namespace orv
