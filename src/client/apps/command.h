#pragma once
// TCommand: an entry of a menu, toolbar or context menu that a script
// declares as a plain object: a label, a group, a shortcut, an icon name,
// sub-commands, an action and visible, enabled and checked states that are
// fixed values or functions asked on demand.
//
//   { label: "Save", icon: "save", command() { ... }, enabled: () => dirty }
//
// The object is read once, when the command is built. The functions it
// gives are kept alive (pinned) as long as the command lives, and each is
// called with the command's owner (the object that hands the command out;
// none for commands that scripts build) as `this` and as its argument.
#include <string>
#include <vector>

#include "common/interfaces.h"
#include "client/v8/call_context.h"
#include "common/v8_object.h"
#include "rtl/variant.h"

namespace orv {

class Tv8Callable;
class Tv8JsObject;

class TCommand : public Tv8Object {
 public:
  static constexpr const char* kCommandsIsFunction =
      "Command.commands property cannot be a function!";
  static constexpr const char* kCommandsNotArray =
      "commans handler must return array of { Label: <text>, Icon: <icon>, Command: <function> } "
      "objects.";
  static constexpr const char* kCommandNotFunction = "Command.command property must be a function!";
  static constexpr const char* kLabelPromise = "Command.label property cannot be a promise.";

  // Built from the keys of `source`; raises the messages above.
  TCommand(TSessionBase* session, Tv8Object* owner, Tv8JsObject& source);
  // A command with the same texts, states and functions as `other`, for
  // another owner.
  TCommand(const TCommand& other, Tv8Object* owner);
  ~TCommand() override;

  // A value holding a command yields that command, its owner replaced; any
  // other script object yields a new command built from it; anything else
  // none.
  static RefPtr<TCommand> From(TSessionBase* session, Tv8Object* owner, const Variant& value);
  // None, null or "" gives no commands; an array one entry per element
  // (null where From yields none); anything else raises kCommandsNotArray.
  static std::vector<RefPtr<TCommand>> FromArray(TSessionBase* session, Tv8Object* owner,
                                                 const Variant& value);

  const std::string& Group() const { return _group; }
  // Asks the label function again when there is one.
  std::string Label();
  const std::string& Shortcut() const { return _shortcut; }
  const std::string& IconName() const { return _iconName; }
  // The name of the icon that the session's icon list has under IconName;
  // "" when there is none.
  std::string Icon() const;
  // The fixed flag when it is set, else the function's answer, else false.
  bool IsVisible();
  bool IsEnabled();
  bool IsChecked();
  const std::vector<RefPtr<TCommand>>& Commands() const { return _commands; }
  bool HasAction() const { return static_cast<bool>(_funcExecute); }
  // Calls the action without waiting: its completion (a returned promise's
  // settling) goes to on_success, a throw or rejection to on_error. Without
  // an action nothing happens and neither callback fires; without on_error a
  // throw is raised.
  void Execute(TSuccessCallback<void> on_success, TErrorCallback on_error);
  Tv8Object* Owner() const { return _this.get(); }

 private:
  // Keeps and pins a function.
  static void Pin(RefPtr<Tv8Callable>& slot, RefPtr<Tv8Callable> function);
  // Calls a function with the owner as `this` and argument.
  Variant CallWithOwner(Tv8Callable& function);
  // The label a label function gives; one still to come is refused.
  std::string LabelFrom(Tv8Callable& function);
  // A text key: a function is called once and its answer taken.
  std::string TextOf(Tv8JsObject& source, const char* key);
  // A state key: a function is kept, another assigned value fixes the flag.
  void ReadState(Tv8JsObject& source, const char* key, bool& flag, RefPtr<Tv8Callable>& function);
  bool StateOf(bool flag, const RefPtr<Tv8Callable>& function);

  std::string _group;
  std::string _label;
  RefPtr<Tv8Callable> _funcLabel;
  std::string _shortcut;
  std::string _iconName;
  RefPtr<IIcon> _icon;  // the icon list's icon of _iconName; none when none
  RefPtr<Tv8Object> _this;
  RefPtr<Tv8Callable> _funcExecute;
  bool _isVisible = true;
  RefPtr<Tv8Callable> _funcIsVisible;
  bool _isEnabled = true;
  RefPtr<Tv8Callable> _funcIsEnabled;
  bool _isChecked = false;
  RefPtr<Tv8Callable> _funcIsChecked;
  std::vector<RefPtr<TCommand>> _commands;
};

}  // namespace orv
