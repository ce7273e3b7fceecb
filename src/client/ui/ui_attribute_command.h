#pragma once
// TUIAttributeCommand: a command offered with an attribute's value (script
// class `AttributeCommand`): a name, label, icon and shortcut, the function
// it runs and whether it is enabled (fixed, or asked of a function per
// target). Its functions are called with the object it acts for as `this`.
#include <string>
#include <string_view>

#include "client/ui/ui_attribute.h"
#include "client/v8/call_context.h"
#include "common/v8_object.h"

namespace orv {

class TSessionBase;
class Tv8JsObject;

class IUIAttributeCommand : public virtual IInterface {
 public:
  static constexpr std::string_view IID = "{DCC9E7CF-181B-48A4-A06A-0000001494E4}";

 protected:
  ~IUIAttributeCommand() = default;
};

class TUIAttributeCommand : public Tv8Object, public virtual IUIAttributeCommand {
 public:
  static constexpr const char* kNotFunction = "AttributeCommand.command property must be a function!";

  TUIAttributeCommand() = default;
  TUIAttributeCommand(TSessionBase* ASession, Tv8Object* AThis, const std::string& ALabel,
                      const std::string& AIcon, const std::string& AShortcut,
                      Tv8Callable* AFunction);
  // From the keys of a plain script object; a label without a "command"
  // function raises kNotFunction.
  TUIAttributeCommand(TSessionBase* ASession, Tv8Object* AThis, Tv8JsObject& ASource);

  const std::string& Name() const { return _name; }
  const std::string& Label() const { return _label; }
  const std::string& Icon() const { return _icon; }
  const std::string& Shortcut() const { return _shortcut; }
  Tv8Callable* Command() const { return _funcExecute.get(); }
  Tv8Object* This() const { return _this; }

  // The fixed flag, else the enabled function's answer for the target,
  // else false.
  bool IsEnabled(const Variant& target);
  // Runs the command function for the target; nothing without one.
  void Execute(const Variant& target, TSuccessCallback<Variant> on_success,
               TErrorCallback on_error);
  void Execute(const Variant& target);
  void Assign(TUIAttributeCommand* ASource);

 private:
  Tv8Object* _this = nullptr;  // not counted
  std::string _name;
  std::string _label;
  std::string _icon;
  TScriptFunction _funcExecute;
  bool _isEnabled = true;
  TScriptFunction _funcIsEnabled;
  std::string _shortcut;
};

}  // namespace orv
