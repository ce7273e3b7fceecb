#pragma once
// The assignable persistent object and the owning item collection that the
// definition objects build on, as the platform's class library has them.
//
// A TCollection owns items of one item class: it creates them (Add), frees
// them when they are deleted, when it is cleared and when it goes, and gives
// each its collection and index. Freeing an item removes it from its
// collection. The serializer reads and writes a collection as its item list.
#include <cstdint>
#include <vector>

#include "common/serializer.h"
#include "rtl/object.h"

namespace orv {

// An object whose contents can be copied from another one. Assign falls back
// on the source's AssignTo, which raises EConvertError "Cannot assign a
// <source class> to a <class>" unless a class knows how.
class TPersistent : public TObject {
 public:
  TPersistent() = default;
  TPersistent(const TPersistent&) = delete;
  TPersistent& operator=(const TPersistent&) = delete;

  virtual void Assign(const TPersistent& source);

 protected:
  virtual void AssignTo(TPersistent& destination) const;
};

class TCollection;

class TCollectionItem : public TPersistent {
 public:
  // Joins the collection (at its end) unless it is null.
  explicit TCollectionItem(TCollection* collection);
  // Leaves its collection.
  ~TCollectionItem() override;

  TCollection* Collection() const { return fCollection; }
  // Moves the item to another collection (or out of any, with null).
  void SetCollection(TCollection* collection);
  // Position in its collection, -1 outside one.
  std::int32_t Index() const;
  // Moves the item to that position of its collection (the others keep
  // their order); a position outside the collection changes nothing.
  void SetIndex(std::int32_t index);

 protected:
  // Tells the collection that this item (or, with allItems, every item)
  // changed.
  void Changed(bool allItems);

 private:
  friend class TCollection;
  TCollection* fCollection = nullptr;
};

enum class TCollectionItemNotification { cnAdded, cnExtracting, cnDeleting };

class TCollection : public TPersistent, public IItemCollection {
 public:
  // Makes a new item of the collection's item class in the collection (or
  // outside any, for a null collection).
  using TItemClass = TCollectionItem* (*)(TCollection* collection);

  explicit TCollection(TItemClass itemClass);
  // Frees every item.
  ~TCollection() override;

  TItemClass ItemClass() const { return fItemClass; }
  std::int32_t Count() const { return static_cast<std::int32_t>(fItems.size()); }
  // Raises EListError for an index out of range.
  TCollectionItem* Items(std::int32_t index) const;
  // A new item of the item class at the end.
  TCollectionItem* Add();
  // Frees the item at the index.
  void Delete(std::int32_t index);
  // Frees every item.
  void Clear();
  void SetCapacity(std::int32_t capacity);

  // Changes inside an update bracket are reported once, at its end.
  void BeginUpdate();
  void EndUpdate();
  std::int32_t UpdateCount() const { return fUpdateCount; }

  // Clears the collection and adds a copy (by the items' Assign) of every
  // item of a source collection.
  void Assign(const TPersistent& source) override;

  // The serializer's view.
  std::int32_t ItemCount() const override { return Count(); }
  TObject* ItemAt(std::int32_t index) override { return Items(index); }
  TObject* AddItem() override { return Add(); }
  void ClearItems() override { Clear(); }
  void SetItemCapacity(std::int32_t count) override { SetCapacity(count); }
  void BeginItemUpdate() override { BeginUpdate(); }
  void EndItemUpdate() override { EndUpdate(); }

 protected:
  // An item joined, is about to leave, or is about to be freed.
  virtual void Notify(TCollectionItem* item, TCollectionItemNotification action);
  // Something changed: one item, or (null) the whole collection. Called
  // outside update brackets only.
  virtual void Update(TCollectionItem* item);
  void Changed();

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* item);
  void RemoveItem(TCollectionItem* item);

  TItemClass fItemClass;
  std::vector<TCollectionItem*> fItems;  // owned
  std::int32_t fUpdateCount = 0;
};

}  // namespace orv
