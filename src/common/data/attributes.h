#pragma once
// Observable attributes: named, labelled, typed values that remember their
// previous value and tell observers about every change, and ordered lists of
// them that can hang below an attribute (so attributes form a tree). The
// change log of records keeps its entries as TLogAttributes, and the UI
// model derives its attribute classes from TAttribute and TAttributes.
//
// Lifetime rules:
// - A list holds one counted reference on each attribute; an attribute's
//   link to its list is a plain back link. A list clears the link of every
//   attribute that leaves it (and that no longer appears in it) once the
//   attribute's notifications have run, and on destruction the link of every
//   attribute that still names it, so an attribute never points to a freed
//   list.
// - A list's link to the attribute it hangs below is plain too: the owner
//   that sets it clears it before that attribute goes.
// - Every changing call keeps the objects it works on alive until it
//   returns, so an observer may drop its references, delete the attribute
//   from its list or remove itself while it runs. Observers are called over a
//   copy of the registrations taken when the notification starts.
// - The list's observers run after each change of the list's content, never
//   in the middle of one, so they may change the list in turn.
//
// JSON form (through the serializer): an attribute is {"name", "value",
// "oldValue"}; a list is a bare array of attributes ("{}" when empty); a log
// entry is {"items": [...], "masterLogID", "logID", "logLabel"}, or, with its
// only-attributes switch on, the bare array of a plain list.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/data/types.h"
#include "common/dictionaries.h"
#include "common/object_lists.h"
#include "common/property_table.h"
#include "common/serializer.h"
#include "common/v8_object.h"
#include "rtl/variant.h"

namespace orv {

class IAttribute;
class IAttributes;

// Change codes passed to attribute observers.
enum TAttributeChangeCode : std::int32_t {
  acNameChanged = 1,
  acLabelChanged = 2,
  acTypeChanged = 3,
  acValueChanged = 4,
  acAdded = 5,         // the attribute was added to a list
  acDeleted = 6,       // the attribute was deleted from a list
  acChildAdded = 7,    // an attribute was added to the list below this one (related: it)
  acChildDeleted = 8,  // an attribute was deleted from the list below this one (related: it)
};

// The opaque key an observer registers under (a pointer-sized value, usually
// the address of the subscriber).
using TObserverKey = const void*;
// An attribute observer: the attribute, the change code and the related
// attribute (codes 7 and 8), or null.
using TAttributeChange =
    std::function<void(IAttribute* attribute, std::int32_t code, IAttribute* related)>;
// A list observer: the list whose content or modified flag changed.
using TAttributesChange = std::function<void(IAttributes* attributes)>;

class IAttribute : public virtual IBaseInterface {
 public:
  static constexpr std::string_view IID = "{DCC9E7CF-181B-48A4-A06A-521B091494E3}";

  virtual TDataClassField::DataType GetType() = 0;
  virtual void SetType(TDataClassField::DataType type) = 0;
  virtual std::string GetName() = 0;
  virtual void SetName(std::string name) = 0;
  virtual std::string GetLabel() = 0;
  virtual void SetLabel(std::string label) = 0;
  virtual Variant GetValue() = 0;
  virtual void SetValue(const Variant& value) = 0;
  virtual Variant GetOldValue() = 0;
  virtual void SetOldValue(const Variant& value) = 0;
  // The list the attribute was added to last, or null.
  virtual RefPtr<IAttributes> GetParent() = 0;
  // Copies type, name, label, value and old value without notifying; null
  // resets all of them.
  virtual void Assign(IAttribute* source) = 0;
  // Registers the callback under the key (EListError "Duplicates not
  // allowed" when the key is registered already); an empty callback removes
  // the key, if present.
  virtual void OnChange(TObserverKey key, TAttributeChange callback) = 0;

 protected:
  ~IAttribute() = default;
};

// Positions run from 0 to Count - 1; any other raises EListError "List index
// out of bounds (n)" and changes nothing. Names are compared without regard
// to case, and a lookup by name finds the first match.
class IAttributes : public virtual IBaseInterface {
 public:
  static constexpr std::string_view IID = "{9C6351B3-63D9-4ED3-8E2A-163DDB227A84}";

  virtual bool GetReadOnly() = 0;
  virtual void SetReadOnly(bool value) = 0;
  // The attribute this list hangs below, or null.
  virtual RefPtr<IAttribute> GetParent() = 0;
  // Adding raises "Cannot add attribute, Attributes list is in ReadOnly
  // state" on a read-only list.
  virtual RefPtr<IAttribute> Add(IAttribute* attribute) = 0;
  virtual RefPtr<IAttribute> Add(std::string_view name, const Variant& value) = 0;
  // Updates value and old value of the named attribute, or adds a new one.
  virtual RefPtr<IAttribute> AddOrUpdate(std::string_view name, const Variant& value,
                                         const Variant& oldValue) = 0;
  // Deleting notifies the attribute (code 6) and the parent attribute (code
  // 8); a name or attribute that is not in the list changes nothing.
  virtual void Delete(std::string_view name) = 0;
  // Removes every occurrence of the attribute.
  virtual void Delete(IAttribute* attribute) = 0;
  virtual void Delete(std::int32_t index) = 0;
  // Takes the attribute out without notifying it; the list's reference
  // passes to the result (null when the attribute is not in the list).
  virtual RefPtr<IAttribute> Detach(IAttribute* attribute) = 0;
  virtual void Swap(std::int32_t index1, std::int32_t index2) = 0;
  // Both attributes must be in the list.
  virtual void Swap(IAttribute* attribute1, IAttribute* attribute2) = 0;
  virtual std::int32_t Count() const = 0;
  virtual void Clear() = 0;
  // Sets every value to unassigned through the attribute's SetValue.
  virtual void Empty() = 0;
  virtual bool IsModified() = 0;
  // Setting true runs the list observers, every time.
  virtual void IsModified(bool value) = 0;
  // Replaces the content with the attributes the JSON text holds.
  virtual void FromString(std::string_view text) = 0;
  virtual std::string ToString() = 0;
  virtual void Set(std::int32_t index, const Variant& value) = 0;
  // Sets the value of the named attribute, or adds one.
  virtual void Set(std::string_view name, const Variant& value) = 0;
  virtual RefPtr<IAttribute> Get(std::int32_t index) = 0;
  // Null when there is none.
  virtual RefPtr<IAttribute> Get(std::string_view name) = 0;
  // Unassigned when there is none.
  virtual Variant Value(std::string_view name) = 0;
  // -1 when absent (also for null).
  virtual std::int32_t IndexOf(IAttribute* attribute) = 0;
  virtual std::int32_t IndexOf(std::string_view name) = 0;

 protected:
  ~IAttributes() = default;
};

// An attribute list that also names a change-log entry.
class ILogAttributes : public virtual IAttributes {
 public:
  using IAttributes::FromString;
  using IAttributes::ToString;

  virtual std::string GetLogID() = 0;
  virtual std::string GetLogLabel() = 0;
  virtual std::string GetMasterLogID() = 0;
  virtual void SetLogID(std::string value) = 0;
  virtual void SetLogLabel(std::string value) = 0;
  virtual void SetMasterLogID(std::string value) = 0;
  // With onlyAttributes the text is the bare array of a plain list, without
  // the identifiers.
  virtual std::string ToString(bool onlyAttributes) = 0;
  virtual void FromString(std::string_view text, bool onlyAttributes) = 0;

 protected:
  ~ILogAttributes() = default;
};

// The data type a value gives an attribute whose type is still dtSpec.
TDataClassField::DataType AttributeTypeOf(const Variant& value);

class TAttributes;

class TAttribute : public Tv8Object, public virtual IAttribute, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TAttribute, Tv8Object)

  TAttribute() = default;
  // dtSpec derives the type from the value.
  TAttribute(std::string name, const Variant& value,
             TDataClassField::DataType type = TDataClassField::dtSpec);
  ~TAttribute() override;

  // The virtual constructor: a new, empty attribute of this object's class.
  // Copying a list makes its attributes through it.
  virtual RefPtr<TAttribute> CreateNew();

  TDataClassField::DataType GetType() override { return fType; }
  void SetType(TDataClassField::DataType type) override;
  std::string GetName() override { return fName; }
  void SetName(std::string name) override;
  std::string GetLabel() override { return fLabel; }
  void SetLabel(std::string label) override;
  Variant GetValue() override { return fValue; }
  // Stores a value that is not the same as the current one, derives the type
  // while it is dtSpec, marks the list modified and notifies code 4.
  void SetValue(const Variant& value) override;
  Variant GetOldValue() override { return fOldValue; }
  void SetOldValue(const Variant& value) override { fOldValue = value; }
  RefPtr<IAttributes> GetParent() override;
  void Assign(IAttribute* source) override;
  void OnChange(TObserverKey key, TAttributeChange callback) override;

  // The list the attribute was added to last, or null.
  TAttributes* Parent() const { return fParent; }

  // Calls every observer once with this attribute, the code and the related
  // attribute.
  void Notify(std::int32_t code, IAttribute* related);

 protected:
  TDataClassField::DataType fType = TDataClassField::dtSpec;
  std::string fName;
  std::string fLabel;
  Variant fValue;
  Variant fOldValue;

 private:
  friend class TAttributes;
  using Observers = TDictionary<TObserverKey, std::shared_ptr<const TAttributeChange>>;

  std::unique_ptr<Observers> fObservers;  // made on first registration
  TAttributes* fParent = nullptr;         // not counted; see the list's lifetime rules
};

class TAttributes : public Tv8Object, public virtual IAttributes, public IListSerialization {
 public:
  TAttributes();
  ~TAttributes() override;

  // The virtual constructor: a new, empty list of this object's class.
  virtual RefPtr<TAttributes> CreateNew();

  bool GetReadOnly() override { return fReadOnly; }
  void SetReadOnly(bool value) override { fReadOnly = value; }
  RefPtr<IAttribute> GetParent() override;
  // The attribute this list hangs below: set by the owner of a nested list,
  // which clears it again before that attribute goes.
  void SetParent(TAttribute* parent) { fParentAttribute = parent; }
  // The same link uncounted, for owners that compare it with themselves
  // (also while they are being destroyed).
  TAttribute* ParentAttribute() const { return fParentAttribute; }

  RefPtr<IAttribute> Add(IAttribute* attribute) override;
  RefPtr<IAttribute> Add(std::string_view name, const Variant& value) override;
  RefPtr<IAttribute> AddOrUpdate(std::string_view name, const Variant& value,
                                 const Variant& oldValue) override;
  void Delete(std::string_view name) override;
  void Delete(IAttribute* attribute) override;
  void Delete(std::int32_t index) override;
  RefPtr<IAttribute> Detach(IAttribute* attribute) override;
  void Swap(std::int32_t index1, std::int32_t index2) override;
  void Swap(IAttribute* attribute1, IAttribute* attribute2) override;
  std::int32_t Count() const override { return fItems.Count(); }
  void Clear() override;
  void Empty() override;
  bool IsModified() override { return fIsModified; }
  void IsModified(bool value) override;
  // A read-only list refuses to be read into, before anything changes.
  void FromString(std::string_view text) override;
  std::string ToString() override;
  void Set(std::int32_t index, const Variant& value) override;
  void Set(std::string_view name, const Variant& value) override;
  // Puts the attribute at the position (below Count; a position at or beyond
  // Count changes nothing) without setting its link or notifying it.
  void Set(std::int32_t index, IAttribute* attribute);
  RefPtr<IAttribute> Get(std::int32_t index) override;
  RefPtr<IAttribute> Get(std::string_view name) override;
  Variant Value(std::string_view name) override;
  Variant Value(std::int32_t index);
  std::int32_t IndexOf(IAttribute* attribute) override;
  std::int32_t IndexOf(std::string_view name) override;

  // Empties the list and fills it with new attributes of the source
  // attributes' classes, then takes over the source's modified and
  // read-only flags. A read-only list refuses before anything changes.
  virtual void Assign(IAttributes* source);

  // Registers a list observer (same rules as TAttribute::OnChange).
  void OnChange(TObserverKey key, TAttributesChange callback);

  // The attribute at the position, and the first of that name (or null).
  TAttribute* Attribute(std::int32_t index) const { return fItems.GetObject(index); }
  TAttribute* Attribute(std::string_view name) const;

  // The serializer's list protocol: a simple list of attributes.
  TObject* _Add() override;
  TObject* _Items(std::int32_t index) override { return Attribute(index); }
  bool _IsSimpleList() override { return true; }

 protected:
  // A new, empty attribute for the list to fill (reading, Add by name):
  // a TAttribute, or what a derived list makes instead.
  virtual RefPtr<TAttribute> NewAttribute();
  // Raises when the list is read-only.
  void CheckWritable() const;
  // Runs the list observers with this list.
  void RunObservers();

 private:
  using Observers = TDictionary<TObserverKey, std::shared_ptr<const TAttributesChange>>;

  // Appends, links and notifies (codes 5 and 7).
  RefPtr<IAttribute> AddAttribute(TAttribute* attribute);
  // Notifies a deleted attribute (codes 6 and 8) and lets go of its link.
  void AfterDelete(TAttribute* attribute);
  // Clears the attribute's link when it names this list and the attribute is
  // no longer in it.
  void Unlink(TAttribute* attribute);
  // Runs the list observers once for each content change reported since the
  // last call.
  void FlushContentChanges();

  TInterfacedObjectList<TAttribute> fItems;
  std::unique_ptr<Observers> fObservers;       // made on first registration
  TAttribute* fParentAttribute = nullptr;      // not counted
  std::int32_t fPendingContentChanges = 0;
  bool fReadOnly = false;
  bool fIsModified = false;
};

class TLogAttributes : public TAttributes, public virtual ILogAttributes,
                       public IPersistentProperties {
 public:
  ORV_PERSISTENT(TLogAttributes, TAttributes)

  using TAttributes::FromString;
  using TAttributes::ToString;

  RefPtr<TAttributes> CreateNew() override;

  std::string GetLogID() override { return fLogID; }
  std::string GetLogLabel() override { return fLogLabel; }
  std::string GetMasterLogID() override { return fMasterLogID; }
  void SetLogID(std::string value) override { fLogID = std::move(value); }
  void SetLogLabel(std::string value) override { fLogLabel = std::move(value); }
  void SetMasterLogID(std::string value) override { fMasterLogID = std::move(value); }
  // The switch is off again afterwards, also when writing or reading fails.
  std::string ToString(bool onlyAttributes) override;
  void FromString(std::string_view text, bool onlyAttributes) override;

  bool OnlyAttributes() const { return fOnlyAttributes; }
  bool _IsSimpleList() override { return fOnlyAttributes; }

 private:
  std::string fMasterLogID;
  std::string fLogID;
  std::string fLogLabel;
  bool fOnlyAttributes = false;
};

}  // namespace orv
