#pragma once
// TUIAttributes: a list of UI attributes (script class `Attributes`): the
// content of a panel, the pages of a sheet, the columns of a split, or the
// subattributes of a value. A change marks every enclosing list modified up
// to the top; a list never takes in the attribute that owns it or one of
// that attribute's ancestors.
#include <functional>
#include <string_view>

#include "common/data/attributes.h"
#include "rtl/variant.h"

namespace orv {

class IUIAttribute;
class Tv8Callable;
class TUIAttribute;

class IUIAttributes : public virtual IAttributes {
 public:
  static constexpr std::string_view IID = "{DCC9E7CF-181B-48A4-A06A-521B091494F0}";

 protected:
  ~IUIAttributes() = default;
};

class TUIAttributes : public TAttributes, public virtual IUIAttributes {
 public:
  static constexpr const char* kGetterPromise = "Attributes getter cannot return a promise.";

  RefPtr<TAttributes> CreateNew() override;

  // Refuses the owner and its ancestors (TUIAttribute::kInsideItself).
  RefPtr<IAttribute> Add(IAttribute* attribute) override;
  using TAttributes::Add;
  void Set(std::int32_t index, IAttribute* attribute);
  using TAttributes::Set;
  // Setting true also marks the list that holds the owning attribute.
  void IsModified(bool value) override;
  using TAttributes::IsModified;

  // The attribute the list hangs below, when it is a UI attribute.
  TUIAttribute* Owner() const;
  // The UI attribute at the position (null for another kind of attribute).
  TUIAttribute* Member(std::int32_t index) const;
  bool HasHandlers();
  // Depth first in pre-order: a member, then its attributes, then its
  // subattributes (through their getter); null when none matches.
  RefPtr<IUIAttribute> Find(const std::function<bool(IUIAttribute*)>& predicate);

  // Runs the getter for the target: an attributes list results; a promise
  // raises kGetterPromise; anything else is none.
  static RefPtr<TUIAttributes> CallAttributesGetter(Tv8Callable& getter, IUIAttribute* target);
  static RefPtr<TUIAttributes> CallAttributesGetter(Tv8Callable& getter, const Variant& target);
  // An attributes list held by the value, else none.
  static RefPtr<TUIAttributes> ListOf(const Variant& value);

 protected:
  RefPtr<TAttribute> NewAttribute() override;

 private:
  // Raises when the attribute is the owner or reaches it.
  void CheckPlacement(IAttribute* attribute);
};

}  // namespace orv
