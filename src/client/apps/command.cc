/*
 * Turns the values a script gives as its commands into TCommand objects, then answers their label
 * and state and runs their action. FromArray hands each element to From, and the constructor calls
 * FromArray again for a nested list, so a whole menu tree is built and checked in one pass.
 * Functions for the label, the action and the states stay pinned until the command is destroyed,
 * and are called with the owner held in _this.
 */
#include "client/apps/command.h"

#include <memory>
#include <utility>

#include "client/apps/icons.h"
#include "client/session/session.h"
#include "client/v8/context.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"

namespace orv {

namespace {

Tv8Callable* AsFunction(const Variant& value) {
  return TTypeHelper::VariantAsObject<Tv8Callable>(value);
}

// A function's answer as the script's own Boolean test reads it.
bool ScriptTruth(const Variant& value) {
  // Strings are settled before the numeric test, so "0" is true as in script, while the number 0
  // is false.
  if (value.IsEmpty() || value.IsNull()) return false;
  if (value.VarType() == varBoolean) return value.ToBool();
  if (value.IsString()) return !value.StrRef().empty();
  if (value.IsInterface() || value.IsArray() || value.Object() != nullptr) return true;
  const double number = value.ToDouble();
  return number == number && number != 0;  // NaN and 0 are false
}

// A promise, or any object with a then method, which await reads as one.
bool IsPromiseLike(const Variant& value) {
  if (value.VarType() == varJsPromise) return true;
  Tv8JsObject* object = TTypeHelper::VariantAsObject<Tv8JsObject>(value);
  return object != nullptr && AsFunction(object->Get<Variant>("then")) != nullptr;
}

}  // namespace

TCommand::TCommand(TSessionBase* session, Tv8Object* owner, Tv8JsObject& source)
    : Tv8Object(session != nullptr ? session->_js_context : nullptr, nullptr), _this(owner) {
  // TextOf may already call script here, which works because the initializer list has set _this.
  _group = TextOf(source, "group");
  const Variant label = source.Get<Variant>("label");
  // A text that is still to come cannot be shown: read as a text it would
  // be "" without a word.
  if (IsPromiseLike(label)) throw EClientError(kLabelPromise);
  if (Tv8Callable* function = AsFunction(label)) {
    // Asked once now so that the check for a missing action below sees the real text; Label() asks
    // again later.
    _label = LabelFrom(*function);
    Pin(_funcLabel, RefPtr<Tv8Callable>(function));
  } else {
    _label = V2Str(label);
  }
  _shortcut = TextOf(source, "shortcut");
  _iconName = TextOf(source, "icon");
  // Without a client session or an icon name _icon stays null, and Icon() then answers "".
  if (auto* client = dynamic_cast<TSession*>(session); client && !_iconName.empty())
    if (TIcons* icons = client->GetIcons())
      _icon = RefPtr<IIcon>(static_cast<IIcon*>(icons->GetByName(_iconName)));
  const Variant commands = source.Get<Variant>("commands");
  if (AsFunction(commands) != nullptr) throw EClientError(kCommandsIsFunction);
  _commands = FromArray(session, owner, commands);
  const Variant action = source.Get<Variant>("command");
  if (Tv8Callable* function = AsFunction(action)) {
    Pin(_funcExecute, RefPtr<Tv8Callable>(function));
  } else if (!_label.empty() && _commands.empty()) {
    // A label needs an action or a non-empty nested list: {label: "Save"} alone is refused, while
    // an entry without a label passes.
    throw EClientError(kCommandNotFunction);
  }
  ReadState(source, "visible", _isVisible, _funcIsVisible);
  ReadState(source, "enabled", _isEnabled, _funcIsEnabled);
  ReadState(source, "checked", _isChecked, _funcIsChecked);
}

TCommand::TCommand(const TCommand& other, Tv8Object* owner)
    : Tv8Object(other.js_context(), nullptr),
      _group(other._group),
      _label(other._label),
      _shortcut(other._shortcut),
      _iconName(other._iconName),
      _icon(other._icon),
      _this(owner),
      _isVisible(other._isVisible),
      _isEnabled(other._isEnabled),
      _isChecked(other._isChecked),
      _commands(other._commands) {
  // Each copy pins the functions itself, which gives its destructor's MakeWeak a matching
  // MakeStrong.
  Pin(_funcLabel, other._funcLabel);
  Pin(_funcExecute, other._funcExecute);
  Pin(_funcIsVisible, other._funcIsVisible);
  Pin(_funcIsEnabled, other._funcIsEnabled);
  Pin(_funcIsChecked, other._funcIsChecked);
}

TCommand::~TCommand() {
  for (RefPtr<Tv8Callable>* function :
       {&_funcLabel, &_funcExecute, &_funcIsVisible, &_funcIsEnabled, &_funcIsChecked}) {
    if (*function) (*function)->MakeWeak();
  }
}

RefPtr<TCommand> TCommand::From(TSessionBase* session, Tv8Object* owner, const Variant& value) {
  if (TCommand* command = TTypeHelper::VariantAsObject<TCommand>(value)) {
    // An existing command is reused, not copied: its owner changes for everyone who holds it,
    // while its nested commands keep theirs.
    command->_this = owner;
    return RefPtr<TCommand>(command);
  }
  if (Tv8JsObject* source = TTypeHelper::VariantAsObject<Tv8JsObject>(value))
    return New<TCommand>(session, owner, *source);
  // Any other value gives null, which FromArray keeps in its list as an entry.
  return nullptr;
}

std::vector<RefPtr<TCommand>> TCommand::FromArray(TSessionBase* session, Tv8Object* owner,
                                                  const Variant& value) {
  std::vector<RefPtr<TCommand>> commands;
  if (VarIsNullOrEmptyOrClear(value)) return commands;
  if (!value.IsArray()) throw EClientError(kCommandsNotArray);
  // The high bound is inclusive: bounds 0 and 2 give three commands.
  for (std::int32_t i = value.ArrayLowBound(), high = value.ArrayHighBound(); i <= high; ++i)
    commands.push_back(From(session, owner, value.GetElement(i)));
  return commands;
}

std::string TCommand::Label() {
  // A label function runs on every call, so the text can change between calls and a failing
  // function fails here too.
  if (_funcLabel) _label = LabelFrom(*_funcLabel);
  return _label;
}

std::string TCommand::Icon() const { return _icon ? _icon->Name() : std::string(); }

void TCommand::Execute(TSuccessCallback<void> on_success, TErrorCallback on_error) {
  // Without an action neither callback is called.
  if (!_funcExecute) return;
  // The action may fail at once (a throw) or later (a rejected promise):
  // either way on_error hears of it once.
  auto reported = std::make_shared<bool>(false);
  TErrorCallback report = [on_error, reported](TErrorData* error) {
    *reported = true;
    if (on_error) on_error(error);
  };
  TSuccessCallback<void> done = [on_success] {
    if (on_success) on_success();
  };
  // This reference keeps the function alive through the call, even if the script drops the command
  // meanwhile.
  RefPtr<Tv8Callable> action = _funcExecute;
  Tv8Object* owner = _this.get();
  try {
    action->CallAsFunction<void>(owner, std::move(done), std::move(report), owner);
  } catch (const std::exception& e) {
    // The failure has already gone through report, so telling it again would call on_error twice.
    if (*reported) return;
    if (!on_error) throw;
    // The record lives on the stack: on_error may use the pointer only during the call.
    Tv8ErrorData record;
    record.SetOwnMessage(2, e.what());
    on_error(&record);
  }
}

bool TCommand::IsVisible() { return StateOf(_isVisible, _funcIsVisible); }

bool TCommand::IsEnabled() { return StateOf(_isEnabled, _funcIsEnabled); }

bool TCommand::IsChecked() { return StateOf(_isChecked, _funcIsChecked); }

void TCommand::Pin(RefPtr<Tv8Callable>& slot, RefPtr<Tv8Callable> function) {
  // The slot's former function is not unpinned, so a slot must be empty when it is filled; the
  // constructors fill each at most once.
  if (function) function->MakeStrong();
  slot = std::move(function);
}

std::string TCommand::LabelFrom(Tv8Callable& function) {
  // A promise it answers is refused by the call itself; an object with a
  // then method is not, and would be read as "".
  const Variant label = CallWithOwner(function);
  if (IsPromiseLike(label)) throw EClientError(kLabelPromise);
  return V2Str(label);
}

Variant TCommand::CallWithOwner(Tv8Callable& function) {
  Tv8Object* owner = _this.get();
  // The owner is passed both as "this" and as the argument, because an arrow function ignores the
  // "this" it is called with.
  return function.CallAsFunction<Variant>(owner, {}, {}, owner);
}

std::string TCommand::TextOf(Tv8JsObject& source, const char* key) {
  const Variant value = source.Get<Variant>(key);
  // Unlike a label function, this one is called once and not kept, so the text stays fixed.
  if (Tv8Callable* function = AsFunction(value)) return V2Str(CallWithOwner(*function));
  return V2Str(value);
}

void TCommand::ReadState(Tv8JsObject& source, const char* key, bool& flag,
                         RefPtr<Tv8Callable>& function) {
  const Variant value = source.Get<Variant>(key);
  if (Tv8Callable* given = AsFunction(value)) {
    Pin(function, RefPtr<Tv8Callable>(given));
    // StateOf answers true on a set flag without asking the function, so a default of true would
    // hide it.
    flag = false;
  } else if (!value.IsEmpty()) {
    flag = V2Bool(value, false);
  }
}

bool TCommand::StateOf(bool flag, const RefPtr<Tv8Callable>& function) {
  // With enabled: () => 0 the flag is false, the function is called and its 0 reads as false; with
  // neither flag nor function the answer is false.
  if (flag) return true;
  return function && ScriptTruth(CallWithOwner(*function));
}

}  // namespace orv
