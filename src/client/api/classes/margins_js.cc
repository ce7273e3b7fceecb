// The margins assignment of the script API.
#include "client/api/classes/margins_js.h"

#include <utility>

#include "client/ui/margins.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"

namespace orv {

void AssignMargins(TUIMargins& target, const Variant& value) {
  if (auto* margins = TTypeHelper::VariantAsObject<TUIMargins>(value)) {
    target.Assign(margins);
    return;
  }
  if (value.VarType() == varJsObject) {
    if (auto* object = TTypeHelper::VariantAsObject<Tv8JsObject>(value)) {
      using Setter = void (TUIMargins::*)(const Variant&);
      // A call through a pointer to a virtual member still picks the override, so the table does
      // not bypass a derived target's setters.
      const std::pair<const char*, Setter> sides[] = {{"left", &TUIMargins::SetLeft},
                                                      {"top", &TUIMargins::SetTop},
                                                      {"right", &TUIMargins::SetRight},
                                                      {"bottom", &TUIMargins::SetBottom}};
      for (const auto& [name, set] : sides) {
        const Variant side = object->Get<Variant>(name);
        // Sides are set one by one with no rollback: if "top" raises, a new "left" is already in
        // place.
        if (!side.IsEmpty() && !side.IsNull()) (target.*set)(side);
      }
      return;
    }
  }
  // Also reached by a script object that does not convert to Tv8JsObject; the setters then judge
  // the value.
  target.SetLeft(value);
  target.SetTop(value);
  target.SetRight(value);
  target.SetBottom(value);
}

}  // namespace orv
