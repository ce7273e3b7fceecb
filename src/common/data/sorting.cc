/*
 * Keeps an ordered list of sort fields and reports edits to one change handler. An item's setters
 * ignore equal text and pass real changes through an uncounted back pointer to the list, whose
 * IsModified sets the flag and runs the handler.
 */
#include "common/data/sorting.h"

#include "rtl/text.h"

namespace orv {

void TSortingItem::DeclareProperties(TPropertyTableBuilder<TSortingItem>& p) {
  p.Property("dataClass", &TSortingItem::fDataClass);
  p.Property("field", &TSortingItem::fField);
  p.Property("sort", &TSortingItem::fSort);
}

void TSortingItem::MarkModified() {
  if (fParent) fParent->IsModified(true);
}

void TSortingItem::SetDataClass(std::string dataClass) {
  if (dataClass == fDataClass) return;
  fDataClass = std::move(dataClass);
  MarkModified();
}

void TSortingItem::SetField(std::string field) {
  if (field == fField) return;
  fField = std::move(field);
  MarkModified();
}

void TSortingItem::SetSort(std::string sort) {
  if (sort == fSort) return;
  fSort = std::move(sort);
  MarkModified();
}

// Writes the members directly, so unlike the setters it does not mark the list as modified.
void TSortingItem::Assign(ISortingItem* source) {
  if (source == static_cast<ISortingItem*>(this)) return;
  if (!source) {
    fDataClass.clear();
    fField.clear();
    fSort.clear();
    return;
  }
  fDataClass = source->GetDataClass();
  fField = source->GetField();
  fSort = source->GetSort();
}

TSorting::~TSorting() {
  // Items held elsewhere (scripts hold them) must not reach a freed list.
  for (TSortingItem* item : fList) item->fParent = nullptr;
}

TSortingItem* TSorting::Append(TSortingItem* item) {
  item->fParent = this;
  return fList.AddSelf(item);
}

TSortingItem* TSorting::Find(std::string_view field) const {
  for (TSortingItem* item : fList)
    if (SameText(item->fField, field)) return item;
  return nullptr;
}

RefPtr<ISortingItem> TSorting::Add(std::string_view dataClass, std::string_view field,
                                   std::string_view order) {
  TSortingItem* item = Find(field);
  if (!item) item = Append(Create<TSortingItem>());
  // The setters below can run the change handler; this reference keeps the item alive even if the
  // handler clears the list.
  const RefPtr<ISortingItem> hold(item);
  item->SetDataClass(std::string(dataClass));
  item->SetField(std::string(field));
  item->SetSort(std::string(order));
  return hold;
}

// Parents are cut before the list lets go, so an item still held elsewhere stops reporting here.
// Clearing leaves the modified flag alone and calls no handler.
void TSorting::Clear() {
  for (TSortingItem* item : fList) item->fParent = nullptr;
  fList.Clear();
}

void TSorting::Assign(ISorting* source) {
  // Self-assignment must stop here, since Clear would empty the source before it is copied.
  if (source == static_cast<ISorting*>(this)) return;
  Clear();
  if (!source) return;
  for (std::int32_t i = 0, count = source->Count(); i < count; ++i) {
    const RefPtr<ISortingItem> item = source->Get(i);
    Add(item->GetDataClass(), item->GetField(), item->GetSort());
  }
}

// Passing true runs the handler each time, even when the flag is already set; false resets it
// silently.
void TSorting::IsModified(bool modified) {
  fIsModified = modified;
  if (modified && fOnChange) fOnChange(this);
}

std::string TSorting::ToString() { return ObjectToString(*this, kWriteOptions); }

void TSorting::FromString(std::string_view text) {
  if (!text.empty()) StringToObject(text, *this, kReadOptions);
}

}  // namespace orv
