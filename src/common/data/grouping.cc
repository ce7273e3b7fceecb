/*
 * Keeps an ordered list of grouping items and reports changes to them. A setter on an item that
 * changes its value goes through MarkModified to the list's IsModified, which sets the flag and
 * calls the change handler. Items point back to their list without a reference count, so the list
 * clears that pointer when it lets go of them.
 */
#include "common/data/grouping.h"

namespace orv {

void TGroupingItem::DeclareProperties(TPropertyTableBuilder<TGroupingItem>& p) {
  p.Property("dataClass", &TGroupingItem::fDataClass);
  p.Property("field", &TGroupingItem::fFieldName);
}

// An item without a list changes silently.
void TGroupingItem::MarkModified() {
  if (fParent) fParent->IsModified(true);
}

void TGroupingItem::SetDataClass(std::string dataClass) {
  if (dataClass == fDataClass) return;
  fDataClass = std::move(dataClass);
  MarkModified();
}

void TGroupingItem::SetFieldName(std::string fieldName) {
  if (fieldName == fFieldName) return;
  fFieldName = std::move(fieldName);
  MarkModified();
}

void TGroupingItem::Assign(IGroupingItem* source) {
  if (source == static_cast<IGroupingItem*>(this)) return;
  fFieldName = source ? source->GetFieldName() : std::string();
}

TGrouping::~TGrouping() {
  // Items held elsewhere (scripts hold them) must not reach a freed list.
  for (TGroupingItem* item : fList) item->fParent = nullptr;
}

// Marks nothing as modified; Add does that itself.
TGroupingItem* TGrouping::Append(TGroupingItem* item) {
  item->fParent = this;
  return fList.AddSelf(item);
}

TGroupingItem* TGrouping::Find(std::string_view field) const {
  for (TGroupingItem* item : fList)
    if (item->fFieldName == field) return item;
  return nullptr;
}

RefPtr<IGroupingItem> TGrouping::Add(std::string_view field) {
  TGroupingItem* item = Find(field);
  if (!item) item = Append(Create<TGroupingItem>());
  // Keeps the item alive if a change handler clears the list during the calls below.
  const RefPtr<IGroupingItem> hold(item);
  item->SetFieldName(std::string(field));
  // For a field already present SetFieldName sees no change, so this call is what reports the Add.
  IsModified(true);
  return hold;
}

// Leaves the modified flag alone and calls no handler.
void TGrouping::Clear() {
  for (TGroupingItem* item : fList) item->fParent = nullptr;
  fList.Clear();
}

void TGrouping::Assign(IGrouping* source) {
  // Without this check Clear would empty the source before it is copied.
  if (source == static_cast<IGrouping*>(this)) return;
  Clear();
  if (!source) return;
  for (std::int32_t i = 0, count = source->Count(); i < count; ++i)
    Add(source->Get(i)->GetFieldName());
  // Add has set the flag for the copied fields; this puts the source's own state in its place.
  IsModified(source->IsModified());
}

// The flag is set first, so the handler already sees the new state. Resetting it to false calls no
// handler.
void TGrouping::IsModified(bool modified) {
  fIsModified = modified;
  if (modified && fOnChange) fOnChange(this);
}

void TGrouping::LoadFromStream(TStream& stream) { StreamToObject(stream, *this, kReadOptions); }

void TGrouping::SaveToStream(TStream& stream) { ObjectToStream(*this, stream, kWriteOptions); }

}  // namespace orv
