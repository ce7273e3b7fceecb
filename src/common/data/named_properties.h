#pragma once
// Named properties: a small ordered list of free-form properties (name,
// label, value, flags). Lookup definitions keep their additional properties
// in one, and the server's system information arrives as one.
//
// Names are compared exactly (letter case counts), and the list does not
// keep two entries from having the same name: lookups find the first.
// As JSON a list is a bare array of {"name", "label", "value", "flags"}
// objects; inside an XML definition it is an element "props" with one
// element "props<n>" per entry.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/interfaced_object.h"
#include "common/object_lists.h"
#include "common/property_table.h"
#include "common/serializer.h"
#include "rtl/variant.h"

namespace orv {

class INamedProperty : public virtual IInterface {
 public:
  virtual std::int32_t GetFlags() = 0;
  virtual std::string GetLabel() = 0;
  virtual std::string GetName() = 0;
  virtual Variant GetValue() = 0;
  virtual void SetFlags(std::int32_t flags) = 0;
  virtual void SetLabel(std::string label) = 0;
  virtual void SetName(std::string name) = 0;
  virtual void SetValue(const Variant& value) = 0;
  // Copies name, label, value and flags; none empties them.
  virtual void Assign(INamedProperty* source) = 0;

 protected:
  ~INamedProperty() = default;
};

class INamedProperties : public virtual IInterface {
 public:
  // Empties the list, then appends a copy of every entry of the source.
  virtual void Assign(INamedProperties* source) = 0;
  virtual void Clear() = 0;
  // Appends a new property and returns it.
  virtual RefPtr<INamedProperty> Add(std::string_view name, const Variant& value,
                                     std::string_view label) = 0;
  virtual bool Exists(std::string_view name) = 0;
  // The entry at the position (0 to Count - 1; EListError outside).
  virtual RefPtr<INamedProperty> Get(std::int32_t index) = 0;
  // The first entry of exactly that name, or null.
  virtual RefPtr<INamedProperty> Get(std::string_view name) = 0;
  // The first entry of that name (or a new one) becomes a copy of property,
  // its name included.
  virtual void Set(std::string_view name, INamedProperty* property) = 0;
  virtual std::int32_t Count() const = 0;
  // Empties the list, then reads the JSON text.
  virtual void FromString(std::string_view text) = 0;
  // JSON text without empty values ("{}" for an empty list).
  virtual std::string ToString() = 0;

 protected:
  ~INamedProperties() = default;
};

class TNamedProperty : public TInterfacedObject,
                       public INamedProperty,
                       public IPersistentProperties {
 public:
  ORV_PERSISTENT(TNamedProperty, TInterfacedObject)

  std::int32_t GetFlags() override { return fFlags; }
  std::string GetLabel() override { return fLabel; }
  std::string GetName() override { return fName; }
  Variant GetValue() override { return fValue; }
  void SetFlags(std::int32_t flags) override { fFlags = flags; }
  void SetLabel(std::string label) override { fLabel = std::move(label); }
  void SetName(std::string name) override { fName = std::move(name); }
  void SetValue(const Variant& value) override { fValue = value; }
  void Assign(INamedProperty* source) override;

  std::string fName;
  std::string fLabel;
  Variant fValue;
  std::int32_t fFlags = 0;
};

class TNamedProperties : public TInterfacedObject,
                         public INamedProperties,
                         public IListSerialization {
 public:
  void Assign(INamedProperties* source) override;
  void Clear() override { fList.Clear(); }
  RefPtr<INamedProperty> Add(std::string_view name, const Variant& value,
                             std::string_view label) override;
  bool Exists(std::string_view name) override { return Property(name) != nullptr; }
  RefPtr<INamedProperty> Get(std::int32_t index) override {
    return RefPtr<INamedProperty>(fList.GetObject(index));
  }
  RefPtr<INamedProperty> Get(std::string_view name) override {
    return RefPtr<INamedProperty>(Property(name));
  }
  void Set(std::string_view name, INamedProperty* property) override;
  std::int32_t Count() const override { return fList.Count(); }
  void FromString(std::string_view text) override;
  std::string ToString() override;

  // The first entry of exactly that name, or null.
  TNamedProperty* Property(std::string_view name) const;

  // The serializer's list protocol: a simple list of properties.
  TObject* _Add() override { return fList.AddSelf(Create<TNamedProperty>()); }
  TObject* _Items(std::int32_t index) override { return fList.GetObject(index); }
  bool _IsSimpleList() override { return true; }

 private:
  TInterfacedObjectList<TNamedProperty> fList;
};

}  // namespace orv
