#pragma once
// Reading attributes from script values: plain script objects (and arrays
// of them, texts for value entries, field objects of data classes) become
// attributes, value entries, value lists, attribute lists, fonts, margins
// and commands made in the session's script context. A native object of
// the wanted class is taken as it is. The reader writes the new objects'
// fields directly, so nothing is announced while reading.
#include <cstdint>
#include <string>
#include <type_traits>

#include "client/ui/ui_attribute.h"
#include "client/ui/ui_attribute_kinds.h"
#include "client/v8/type_helper.h"
#include "common/data/types.h"
#include "rtl/variant.h"

namespace orv {

class TSession;
class Tv8JsObject;

// What an attribute takes over from the field object of a data class that
// names it. Each read answers its default when the field has no
// definition (data type: dtVarString).
class IUIAttributeField {
 public:
  virtual std::string AttributeFieldName() const = 0;
  virtual std::string AttributeFieldLabel() const = 0;
  virtual std::string AttributeFieldDefaultValue() const = 0;
  virtual Variant AttributeFieldDisplayWidth() const = 0;
  virtual Variant AttributeFieldDisplayHeight() const = 0;
  virtual TDataClassField::DataType AttributeFieldType() const = 0;
  virtual std::string AttributeFieldFormatDisplay() const = 0;
  virtual std::string AttributeFieldFormatEdit() const = 0;
  virtual std::int32_t AttributeFieldSize() const = 0;

 protected:
  ~IUIAttributeField() = default;
};

// A number of any integer or floating-point type (not a Boolean or a date).
bool VarIsNumber(const Variant& value);
// A text of any string type.
bool VarIsText(const Variant& value);

class TUIAttributeReader {
 public:
  static constexpr const char* kInvalidKind = "Attribute's 'kind' property type is invalid.";

  // A plain script object with at least one attribute key (other than
  // "kind") read into a new attribute of the class `defaultKind` stands
  // for, or of the class a numeric "kind" chooses.
  static bool ReadAttribute(TSession* session, const Variant& value, std::int32_t defaultKind,
                            RefPtr<TUIAttribute>& attribute);
  // A new attribute of the kind's class, made in the session.
  static RefPtr<TUIAttribute> NewAttribute(TSession* session, std::int32_t kind);
  // The property of a plain script object; a script null reads as Null
  // (the engine hands null and undefined over alike).
  static Variant Property(Tv8JsObject& object, const char* name);

  template <class T>
  static constexpr std::int32_t KindOf() {
    if constexpr (std::is_same_v<T, TUIAttributePanel>) return akPanel;
    if constexpr (std::is_same_v<T, TUIAttributeSheet>) return akSheet;
    if constexpr (std::is_same_v<T, TUIAttributeSpace>) return akSpace;
    if constexpr (std::is_same_v<T, TUIAttributeButton>) return akButton;
    if constexpr (std::is_same_v<T, TUIAttributeImage>) return akImage;
    if constexpr (std::is_same_v<T, TUIAttributeHorizontalSplit>) return akHorizontalSplit;
    return akField;
  }
};

template <class T>
bool TUIAttribute::IsAttributeObject(TSession* session, const Variant& value,
                                     RefPtr<TUIAttribute>& attribute) {
  static_assert(std::is_base_of_v<TUIAttribute, T>);
  attribute.reset();
  if (T* native = TTypeHelper::VariantAsObject<T>(value)) {
    attribute = RefPtr<TUIAttribute>(native);
    return true;
  }
  return TUIAttributeReader::ReadAttribute(session, value, TUIAttributeReader::KindOf<T>(),
                                           attribute);
}

}  // namespace orv
