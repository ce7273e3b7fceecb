/*
 * Keeps items and their collection in step. Joining and leaving both run through InsertItem and
 * RemoveItem, which update fItems and the item's back pointer and then report the change. An
 * item's destructor takes it out of the list, so deleting an item is enough and the loops that
 * free everything end by themselves. Reports wait while fUpdateCount is not zero.
 */
#include "common/collection.h"

#include <algorithm>

namespace orv {

void TPersistent::Assign(const TPersistent& source) { source.AssignTo(*this); }

void TPersistent::AssignTo(TPersistent& destination) const {
  throw EConvertError("Cannot assign a " + ClassName() + " to a " + destination.ClassName());
}

// ---------------------------------------------------------------------------

TCollectionItem::TCollectionItem(TCollection* collection) { SetCollection(collection); }

TCollectionItem::~TCollectionItem() { SetCollection(nullptr); }

void TCollectionItem::SetCollection(TCollection* collection) {
  if (collection == fCollection) return;
  if (fCollection) fCollection->RemoveItem(this);
  if (collection) collection->InsertItem(this);
}

std::int32_t TCollectionItem::Index() const {
  if (!fCollection) return -1;
  const auto& items = fCollection->fItems;
  const auto it = std::find(items.begin(), items.end(), this);
  return it == items.end() ? -1 : static_cast<std::int32_t>(it - items.begin());
}

void TCollectionItem::SetIndex(std::int32_t index) {
  const std::int32_t current = Index();
  if (current < 0 || index < 0 || index >= fCollection->Count() || index == current) return;
  auto& items = fCollection->fItems;
  const auto from = items.begin() + current, to = items.begin() + index;
  // With A B C D, moving index 3 to 1 gives A D B C; moving 0 to 2 gives B C A D.
  if (index < current)
    std::rotate(to, from, from + 1);
  else
    std::rotate(from, from + 1, to + 1);
  Changed(true);
}

void TCollectionItem::Changed(bool allItems) {
  if (fCollection && fCollection->fUpdateCount == 0) fCollection->Update(allItems ? nullptr : this);
}

// ---------------------------------------------------------------------------

TCollection::TCollection(TItemClass itemClass) : fItemClass(itemClass) {}

TCollection::~TCollection() {
  fUpdateCount = 1;  // nothing to report about a collection that goes
  while (!fItems.empty()) delete fItems.back();
}

TCollectionItem* TCollection::Items(std::int32_t index) const {
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return fItems[static_cast<std::size_t>(index)];
}

TCollectionItem* TCollection::Add() { return fItemClass(this); }

void TCollection::Delete(std::int32_t index) {
  TCollectionItem* item = Items(index);
  // Sent while the item is whole and still listed; the delete then sends cnExtracting through
  // RemoveItem. Clear sends only cnExtracting.
  Notify(item, TCollectionItemNotification::cnDeleting);
  delete item;
}

void TCollection::Clear() {
  if (fItems.empty()) return;
  BeginUpdate();
  while (!fItems.empty()) delete fItems.back();
  EndUpdate();
}

void TCollection::SetCapacity(std::int32_t capacity) {
  if (capacity > 0) fItems.reserve(static_cast<std::size_t>(capacity));
}

void TCollection::BeginUpdate() { ++fUpdateCount; }

void TCollection::EndUpdate() {
  --fUpdateCount;
  // In nested brackets only the outermost end brings the count to zero and reports.
  Changed();
}

void TCollection::Changed() {
  if (fUpdateCount == 0) Update(nullptr);
}

void TCollection::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TCollection*>(&source);
  if (!other) {
    TPersistent::Assign(source);
    return;
  }
  // Without this, Clear would free the very items to be copied.
  if (other == this) return;
  BeginUpdate();
  try {
    Clear();
    for (TCollectionItem* item : other->fItems) Add()->Assign(*item);
  } catch (...) {
    // Otherwise the count would stay raised and later changes would go unreported; the items added
    // so far remain.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TCollection::Notify(TCollectionItem*, TCollectionItemNotification) {}

void TCollection::Update(TCollectionItem*) {}

// Also reached from the item's base constructor, so Notify and Update can see an item whose
// derived part is not built yet.
void TCollection::InsertItem(TCollectionItem* item) {
  fItems.push_back(item);
  item->fCollection = this;
  Notify(item, TCollectionItemNotification::cnAdded);
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* item) {
  Notify(item, TCollectionItemNotification::cnExtracting);
  // Searched from the end because the freeing loops delete the last item, which is then found at
  // once.
  const auto it = std::find(fItems.rbegin(), fItems.rend(), item);
  if (it != fItems.rend()) fItems.erase(std::next(it).base());
  item->fCollection = nullptr;
  Changed();
}

}  // namespace orv
