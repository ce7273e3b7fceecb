#pragma once
// The possible values of an attribute: value entries (script classes
// `AttributeValue` and `DesignPropertyValue`) and their list
// (`AttributeValues`), whose changes are told to the owning attribute with
// code 15.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/data/types.h"
#include "common/v8_object.h"
#include "rtl/variant.h"

namespace orv {

class IUIAttribute;
class Tv8Callable;
class TUIAttribute;

class IUIAttributeValue : public virtual IInterface {
 public:
  static constexpr std::string_view IID = "{44BC8C2C-726E-4DE6-85B9-C636ED2CCC8C}";

 protected:
  ~IUIAttributeValue() = default;
};

class IUIDesignPropertyValue : public virtual IUIAttributeValue {
 public:
  static constexpr std::string_view IID = "{44BC8C2C-726E-4DE6-85B9-C636ED2CCC9B}";

 protected:
  ~IUIDesignPropertyValue() = default;
};

class IUIAttributeValues : public virtual IInterface {
 public:
  static constexpr std::string_view IID = "{DCC9E7CF-181B-48A4-A06A-124A091494E4}";

 protected:
  ~IUIAttributeValues() = default;
};

class TUIAttributeValue : public Tv8Object, public virtual IUIAttributeValue {
 public:
  TUIAttributeValue() = default;
  // A plain script object as the value gives its "value", "label" and
  // "icon" as texts, and the other two arguments go unused.
  TUIAttributeValue(const Variant& AValue, const std::string& ALabel, const std::string& AIcon);

  const std::string& GetLabel() const { return fLabel; }
  const Variant& GetValue() const { return fValue; }
  void SetLabel(const std::string& value) { fLabel = value; }
  void SetValue(const Variant& value) { fValue = value; }
  const std::string& GetIcon() const { return fIcon; }
  void SetIcon(const std::string& value) { fIcon = value; }

  // A new, empty entry of this object's class (list copies keep it).
  virtual RefPtr<TUIAttributeValue> CreateNew();
  virtual void Assign(TUIAttributeValue* ASource);

 protected:
  Variant fValue;
  std::string fLabel;
  std::string fIcon;
};

// A value entry that also carries the script identifier the value is
// written as in design scripts.
class TUIDesignPropertyValue : public TUIAttributeValue, public virtual IUIDesignPropertyValue {
 public:
  TUIDesignPropertyValue() = default;
  TUIDesignPropertyValue(const Variant& AValue, const std::string& ALabel,
                         const std::string& AIcon, const std::string& AIdentifier)
      : TUIAttributeValue(AValue, ALabel, AIcon), fJSIdentifier(AIdentifier) {}

  const std::string& GetJSIdentifier() const { return fJSIdentifier; }
  void SetJSIdentifier(const std::string& value) { fJSIdentifier = value; }

  RefPtr<TUIAttributeValue> CreateNew() override;
  void Assign(TUIAttributeValue* ASource) override;

 private:
  std::string fJSIdentifier;
};

class TUIAttributeValues : public Tv8Object, public virtual IUIAttributeValues {
 public:
  static constexpr const char* kReadOnly =
      "Cannot add new value, AttributeValues list is in ReadOnly state";
  static constexpr const char* kGetterPromise = "AttributeValues getter cannot return a promise.";
  static constexpr const char* kInvalidType =
      "AttributeValue `%s` type is invalid. Attribute `%s` expects type `%s`, actual "
      "AttributeValue type is `%s`.";

  // Appends the entry (a read-only list refuses) and notifies the parent.
  TUIAttributeValue* Add(TUIAttributeValue* entry);
  // A new entry in the list's context.
  TUIAttributeValue* Add(const Variant& value, const std::string& label);
  // Removes the first entry holding the same value; nothing when none does.
  void Delete(const Variant& value);
  // Raises the list's index error outside the list.
  void Delete(std::int32_t index);
  // Notifies also when the list was empty.
  void Clear();
  std::int32_t Count() const { return static_cast<std::int32_t>(fList.size()); }
  TUIAttributeValue* Get(std::int32_t index) const;
  bool GetReadOnly() const { return fReadOnly; }
  void SetReadOnly(bool value) { fReadOnly = value; }
  TUIAttribute* GetParent() const { return fParent; }
  // Set by the attribute that holds the list, cleared when it goes.
  void SetParent(TUIAttribute* value) { fParent = value; }
  bool HaveLabels() const;
  bool HaveIcons() const;
  // Clears (with its notification), then copies the source's entries and
  // read-only flag.
  void Assign(TUIAttributeValues* ASource);
  // Raises kInvalidType for the first entry whose value is of another data
  // type; Null and Unassigned pass.
  void CheckValuesType(const std::string& AName, TDataClassField::DataType AType) const;

  // Runs the getter for the target: a values list results; a promise
  // raises kGetterPromise; anything else is none.
  static RefPtr<TUIAttributeValues> CallValuesGetter(Tv8Callable& getter, IUIAttribute* target);
  static RefPtr<TUIAttributeValues> CallValuesGetter(Tv8Callable& getter, const Variant& target);
  // A values list held by the value, else none.
  static RefPtr<TUIAttributeValues> ValuesOf(const Variant& value);

 private:
  void Changed();

  TUIAttribute* fParent = nullptr;  // not counted
  std::vector<RefPtr<TUIAttributeValue>> fList;
  bool fReadOnly = false;
};

}  // namespace orv
