#pragma once
// A grouping: the ordered fields that group the rows of a record list.
// Fields are compared exactly (letter case counts), so NAME and name are two
// groups. Persisted through streams as a bare JSON array of
// {"dataClass", "field"} objects.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/object_lists.h"
#include "common/property_table.h"
#include "common/serializer.h"
#include "common/v8_object.h"
#include "rtl/stream.h"

namespace orv {

class IGroupingItem : public virtual IBaseInterface {
 public:
  virtual std::string GetDataClass() = 0;
  virtual void SetDataClass(std::string dataClass) = 0;
  virtual void SetFieldName(std::string fieldName) = 0;
  virtual std::string GetFieldName() = 0;
  // Copies the field name only (the data class stays); none empties it.
  virtual void Assign(IGroupingItem* source) = 0;

 protected:
  ~IGroupingItem() = default;
};

class IGrouping : public virtual IBaseInterface {
 public:
  virtual RefPtr<IGroupingItem> Add(std::string_view field) = 0;
  virtual void Assign(IGrouping* source) = 0;
  virtual void Clear() = 0;
  virtual std::int32_t Count() const = 0;
  // Raises EListError for a position outside the list.
  virtual RefPtr<IGroupingItem> Get(std::int32_t index) = 0;
  // The first item of exactly that field, or null.
  virtual RefPtr<IGroupingItem> Get(std::string_view field) = 0;
  virtual bool Exists(std::string_view field) = 0;
  virtual bool IsModified() = 0;
  virtual void IsModified(bool modified) = 0;
  virtual void LoadFromStream(TStream& stream) = 0;
  virtual void SaveToStream(TStream& stream) = 0;

 protected:
  ~IGrouping() = default;
};

class TGrouping;

class TGroupingItem : public Tv8Object, public IGroupingItem, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TGroupingItem, Tv8Object)

  explicit TGroupingItem(TGrouping* parent = nullptr) : fParent(parent) {}

  std::string GetDataClass() override { return fDataClass; }
  void SetDataClass(std::string dataClass) override;
  void SetFieldName(std::string fieldName) override;
  std::string GetFieldName() override { return fFieldName; }
  void Assign(IGroupingItem* source) override;

  // The list of the item; null once the list has let go of it.
  TGrouping* Parent() const { return fParent; }

 private:
  friend class TGrouping;
  void MarkModified();

  TGrouping* fParent;  // not counted
  std::string fDataClass;
  std::string fFieldName;
};

class TGrouping : public Tv8Object, public IGrouping, public IListSerialization {
 public:
  using TNotifyEvent = std::function<void(TGrouping* sender)>;

  TGrouping() = default;
  ~TGrouping() override;

  RefPtr<IGroupingItem> Add(std::string_view field) override;
  void Assign(IGrouping* source) override;
  void Clear() override;
  std::int32_t Count() const override { return fList.Count(); }
  RefPtr<IGroupingItem> Get(std::int32_t index) override {
    return RefPtr<IGroupingItem>(Item(index));
  }
  RefPtr<IGroupingItem> Get(std::string_view field) override {
    return RefPtr<IGroupingItem>(Find(field));
  }
  bool Exists(std::string_view field) override { return Find(field) != nullptr; }
  bool IsModified() override { return fIsModified; }
  void IsModified(bool modified) override;
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;

  // Appends an existing item (its list becomes this one) and returns it.
  TGroupingItem* Append(TGroupingItem* item);
  TGroupingItem* Item(std::int32_t index) const { return fList.GetObject(index); }
  TGroupingItem* Find(std::string_view field) const;
  void SetOnChange(TNotifyEvent onChange) { fOnChange = std::move(onChange); }

  // The serializer's list protocol: a simple list of items.
  TObject* _Add() override { return Append(Create<TGroupingItem>()); }
  TObject* _Items(std::int32_t index) override { return Item(index); }
  bool _IsSimpleList() override { return true; }

 private:
  TInterfacedObjectList<TGroupingItem> fList;
  TNotifyEvent fOnChange;
  bool fIsModified = false;
};

}  // namespace orv
