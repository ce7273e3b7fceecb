// Attribute commands.
#include "client/ui/ui_attribute_command.h"

#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"

namespace orv {

// Builds a command from separate arguments or from the keys of a script object, then tells whether
// it is enabled for a target and runs its function on it. Both script calls use _this as the
// receiver, a pointer that is not counted, so its object must still exist when they are made. The
// fixed flag is tested first, and the enabled function is asked only while that flag is false.
TUIAttributeCommand::TUIAttributeCommand(TSessionBase* ASession, Tv8Object* AThis,
                                         const std::string& ALabel, const std::string& AIcon,
                                         const std::string& AShortcut, Tv8Callable* AFunction)
    : Tv8Object(*ASession),
      _this(AThis),
      _label(ALabel),
      _icon(AIcon),
      _funcExecute(AFunction),
      _shortcut(AShortcut) {}

TUIAttributeCommand::TUIAttributeCommand(TSessionBase* ASession, Tv8Object* AThis,
                                         Tv8JsObject& ASource)
    : Tv8Object(*ASession), _this(AThis) {
  _name = V2Str(ASource.Get<Variant>("name"));
  _label = V2Str(ASource.Get<Variant>("label"));
  _icon = V2Str(ASource.Get<Variant>("icon"));
  _shortcut = V2Str(ASource.Get<Variant>("shortcut"));
  const Variant command = ASource.Get<Variant>("command");
  // Without a function, only an empty label is let through: {name: "x"} gives a command that
  // Execute ignores, while {label: "Copy"} throws.
  if (auto* function = dynamic_cast<Tv8Callable*>(TTypeHelper::VariantAsObject<Tv8Object>(command)))
    _funcExecute = function;
  else if (!_label.empty())
    throw EClientError(kNotFunction);
  const Variant enabled = ASource.Get<Variant>("enabled");
  if (auto* function = dynamic_cast<Tv8Callable*>(TTypeHelper::VariantAsObject<Tv8Object>(enabled))) {
    // The flag starts out true, and IsEnabled would return on it before ever asking the function.
    _isEnabled = false;
    _funcIsEnabled = function;
  } else if (!enabled.IsEmpty()) {
    _isEnabled = V2Bool(enabled, false);
  }
}

bool TUIAttributeCommand::IsEnabled(const Variant& target) {
  if (_isEnabled) return true;
  if (!_funcIsEnabled) return false;
  TScriptFunction function = _funcIsEnabled;
  return V2Bool(function->CallAsFunction<Variant>(_this, {}, {}, target), false);
}

void TUIAttributeCommand::Execute(const Variant& target, TSuccessCallback<Variant> on_success,
                                  TErrorCallback on_error) {
  // Neither callback is called in this case, so a caller must not wait for one.
  if (!_funcExecute) return;
  TScriptFunction function = _funcExecute;
  function->CallAsFunction<Variant>(_this, std::move(on_success), std::move(on_error), target);
}

void TUIAttributeCommand::Execute(const Variant& target) {
  Execute(target, [](const Variant&) {}, [](TErrorData*) {});
}

// The receiver is copied too, so this command then acts for the source's object.
void TUIAttributeCommand::Assign(TUIAttributeCommand* ASource) {
  if (!ASource || ASource == this) return;
  _this = ASource->_this;
  _name = ASource->_name;
  _label = ASource->_label;
  _shortcut = ASource->_shortcut;
  _icon = ASource->_icon;
  _funcExecute = ASource->_funcExecute;
  _isEnabled = ASource->_isEnabled;
  _funcIsEnabled = ASource->_funcIsEnabled;
}

}  // namespace orv
