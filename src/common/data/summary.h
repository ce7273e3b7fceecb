#pragma once
// A summary: the aggregates shown for the fields of a record list, each
// with its kind ("sum" by default), position ("footer" by default) and
// display format. Fields are compared exactly. Serialized as a bare array
// of {"dataClass", "field", "kind", "position", "format"} objects.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/object_lists.h"
#include "common/property_table.h"
#include "common/serializer.h"
#include "common/v8_object.h"

namespace orv {

class ISummaryItem : public virtual IBaseInterface {
 public:
  virtual std::string GetDataClass() = 0;
  virtual void SetDataClass(std::string dataClass) = 0;
  virtual std::string GetField() = 0;
  // SetField, SetKind and SetPosition keep the old text for an empty one.
  virtual void SetField(std::string field) = 0;
  virtual std::string GetKind() = 0;
  virtual void SetKind(std::string kind) = 0;
  virtual std::string GetPosition() = 0;
  virtual void SetPosition(std::string position) = 0;
  virtual std::string GetFormat() = 0;
  virtual void SetFormat(std::string format) = 0;
  // Copies field, kind, position and format (the data class stays); none
  // empties them, the position becoming "footer".
  virtual void Assign(ISummaryItem* source) = 0;

 protected:
  ~ISummaryItem() = default;
};

class ISummary : public virtual IBaseInterface {
 public:
  virtual RefPtr<ISummaryItem> Add(std::string_view dataClass, std::string_view field,
                                   std::string_view kind, std::string_view position,
                                   std::string_view format) = 0;
  virtual RefPtr<ISummaryItem> Add(std::string_view field, std::string_view kind,
                                   std::string_view position, std::string_view format) = 0;
  virtual void Clear() = 0;
  virtual void Assign(ISummary* source) = 0;
  virtual std::int32_t Count() const = 0;
  // Raises EListError for a position outside the list.
  virtual RefPtr<ISummaryItem> Get(std::int32_t index) = 0;
  // The first item of exactly that field, or null.
  virtual RefPtr<ISummaryItem> Get(std::string_view field) = 0;
  virtual bool Exists(std::string_view field) = 0;
  virtual bool IsModified() = 0;
  virtual void IsModified(bool modified) = 0;
  virtual void FromString(std::string_view text) = 0;
  virtual std::string ToString() = 0;

 protected:
  ~ISummary() = default;
};

class TSummary;

class TSummaryItem : public Tv8Object, public ISummaryItem, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TSummaryItem, Tv8Object)

  static constexpr std::string_view DefaultKind = "sum";
  static constexpr std::string_view DefaultPosition = "footer";

  explicit TSummaryItem(TSummary* parent = nullptr) : fParent(parent) {}

  std::string GetDataClass() override { return fDataClass; }
  void SetDataClass(std::string dataClass) override;
  std::string GetField() override { return fField; }
  void SetField(std::string field) override;
  std::string GetKind() override { return fKind; }
  void SetKind(std::string kind) override;
  std::string GetPosition() override { return fPosition; }
  void SetPosition(std::string position) override;
  std::string GetFormat() override { return fFormat; }
  void SetFormat(std::string format) override;
  void Assign(ISummaryItem* source) override;

  // The list of the item; null once the list has let go of it.
  TSummary* Parent() const { return fParent; }

 private:
  friend class TSummary;
  // Stores a changed text and marks the list.
  void Change(std::string& field, std::string value);

  TSummary* fParent;  // not counted
  std::string fDataClass;
  std::string fField;
  std::string fKind{DefaultKind};
  std::string fPosition{DefaultPosition};
  std::string fFormat;
};

class TSummary : public Tv8Object, public ISummary, public IListSerialization {
 public:
  using TNotifyEvent = std::function<void(TSummary* sender)>;

  TSummary() = default;
  ~TSummary() override;

  RefPtr<ISummaryItem> Add(std::string_view dataClass, std::string_view field,
                           std::string_view kind, std::string_view position,
                           std::string_view format) override;
  RefPtr<ISummaryItem> Add(std::string_view field, std::string_view kind,
                           std::string_view position, std::string_view format) override {
    return Add({}, field, kind, position, format);
  }
  void Clear() override;
  void Assign(ISummary* source) override;
  std::int32_t Count() const override { return fList.Count(); }
  RefPtr<ISummaryItem> Get(std::int32_t index) override {
    return RefPtr<ISummaryItem>(Item(index));
  }
  RefPtr<ISummaryItem> Get(std::string_view field) override {
    return RefPtr<ISummaryItem>(Find(field));
  }
  bool Exists(std::string_view field) override { return Find(field) != nullptr; }
  bool IsModified() override { return fIsModified; }
  void IsModified(bool modified) override;
  void FromString(std::string_view text) override;
  std::string ToString() override;

  // Appends an existing item (its list becomes this one) and returns it.
  TSummaryItem* Append(TSummaryItem* item);
  TSummaryItem* Item(std::int32_t index) const { return fList.GetObject(index); }
  TSummaryItem* Find(std::string_view field) const;
  void SetOnChange(TNotifyEvent onChange) { fOnChange = std::move(onChange); }

  // The serializer's list protocol: a simple list of items.
  TObject* _Add() override { return Append(Create<TSummaryItem>()); }
  TObject* _Items(std::int32_t index) override { return Item(index); }
  bool _IsSimpleList() override { return true; }

 private:
  TInterfacedObjectList<TSummaryItem> fList;
  bool fIsModified = false;
  TNotifyEvent fOnChange;
};

}  // namespace orv
