#pragma once
// A sorting: the ordered fields, each with its direction text ("asc",
// "desc"), by which a record list is ordered. A field appears once: adding
// it again (letter case ignored) updates its item. Serialized as a bare
// array of {"dataClass", "field", "sort"} objects.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/object_lists.h"
#include "common/property_table.h"
#include "common/serializer.h"
#include "common/v8_object.h"

namespace orv {

class ISortingItem : public virtual IBaseInterface {
 public:
  virtual std::string GetDataClass() = 0;
  virtual void SetDataClass(std::string dataClass) = 0;
  virtual std::string GetField() = 0;
  virtual void SetField(std::string field) = 0;
  virtual void SetSort(std::string sort) = 0;
  virtual std::string GetSort() = 0;
  // Copies data class, field and sort; none empties them.
  virtual void Assign(ISortingItem* source) = 0;

 protected:
  ~ISortingItem() = default;
};

class ISorting : public virtual IBaseInterface {
 public:
  virtual RefPtr<ISortingItem> Add(std::string_view dataClass, std::string_view field,
                                   std::string_view order) = 0;
  virtual RefPtr<ISortingItem> Add(std::string_view field, std::string_view order) = 0;
  virtual void Clear() = 0;
  virtual void Assign(ISorting* source) = 0;
  virtual std::int32_t Count() const = 0;
  // Raises EListError for a position outside the list.
  virtual RefPtr<ISortingItem> Get(std::int32_t index) = 0;
  // The first item of that field (letter case ignored), or null.
  virtual RefPtr<ISortingItem> Get(std::string_view field) = 0;
  virtual bool Exists(std::string_view field) = 0;
  virtual bool IsModified() = 0;
  virtual void IsModified(bool modified) = 0;
  virtual std::string ToString() = 0;
  virtual void FromString(std::string_view text) = 0;

 protected:
  ~ISorting() = default;
};

class TSorting;

class TSortingItem : public Tv8Object, public ISortingItem, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TSortingItem, Tv8Object)

  explicit TSortingItem(TSorting* parent = nullptr) : fParent(parent) {}

  std::string GetDataClass() override { return fDataClass; }
  void SetDataClass(std::string dataClass) override;
  std::string GetField() override { return fField; }
  void SetField(std::string field) override;
  void SetSort(std::string sort) override;
  std::string GetSort() override { return fSort; }
  void Assign(ISortingItem* source) override;

  // The list of the item; null once the list has let go of it.
  TSorting* Parent() const { return fParent; }

 private:
  friend class TSorting;
  void MarkModified();

  TSorting* fParent;  // not counted
  std::string fDataClass;
  std::string fField;
  std::string fSort;
};

class TSorting : public Tv8Object, public ISorting, public IListSerialization {
 public:
  using TNotifyEvent = std::function<void(TSorting* sender)>;

  TSorting() = default;
  ~TSorting() override;

  using ISorting::Get;
  RefPtr<ISortingItem> Add(std::string_view dataClass, std::string_view field,
                           std::string_view order) override;
  RefPtr<ISortingItem> Add(std::string_view field, std::string_view order) override {
    return Add({}, field, order);
  }
  void Clear() override;
  void Assign(ISorting* source) override;
  std::int32_t Count() const override { return fList.Count(); }
  RefPtr<ISortingItem> Get(std::int32_t index) override {
    return RefPtr<ISortingItem>(Item(index));
  }
  RefPtr<ISortingItem> Get(std::string_view field) override {
    return RefPtr<ISortingItem>(Find(field));
  }
  bool Exists(std::string_view field) override { return Find(field) != nullptr; }
  bool IsModified() override { return fIsModified; }
  void IsModified(bool modified) override;
  std::string ToString() override;
  void FromString(std::string_view text) override;

  // Appends an existing item (its list becomes this one) and returns it.
  TSortingItem* Append(TSortingItem* item);
  TSortingItem* Item(std::int32_t index) const { return fList.GetObject(index); }
  TSortingItem* Find(std::string_view field) const;
  void SetOnChange(TNotifyEvent onChange) { fOnChange = std::move(onChange); }

  // The serializer's list protocol: a simple list of items.
  TObject* _Add() override { return Append(Create<TSortingItem>()); }
  TObject* _Items(std::int32_t index) override { return Item(index); }
  bool _IsSimpleList() override { return true; }

 private:
  TInterfacedObjectList<TSortingItem> fList;
  bool fIsModified = false;
  TNotifyEvent fOnChange;
};

}  // namespace orv
