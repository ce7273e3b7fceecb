// The event objects of views and application instances.
#include "client/ui/view_events.h"

#include "client/ui/ui_attribute.h"
#include "client/v8/context.h"
#include "client/v8/eval.h"

namespace orv {

// Fills and clears the script objects that handlers receive as events, and calls handlers whose
// result must come back unchanged. Init of a view's key or mouse event writes the targets and
// input values and resets handled; scripts may then change handled, and the dispatching code reads
// it back. Clear afterwards takes the targets out again, so that a script that keeps the event
// does not hold on to them through it. Context menus have their own path, which creates the event,
// calls the handler synchronously and clears the event before it returns.
Variant EventValue(Tv8JsObject* event) {
  return event ? Variant::FromInterface(RefPtr<IInterface>(static_cast<IInvokable*>(event)))
               : Variant();
}

// For the failure path, where the success callback that would clear the event does not run. The
// event is cleared even if on_error is empty.
TErrorCallback ClearThenFail(RefPtr<Tv8JsViewEvent> event, TErrorCallback on_error) {
  return [event = std::move(event), on_error = std::move(on_error)](TErrorData* error) {
    event->Clear();
    if (on_error) on_error(error);
  };
}

Variant CallContextMenuHandler(Tv8Callable& handler, Tv8Object* self, const TMouseEventArg& arg) {
  RefPtr<Tv8JsViewMouseEvent> event = handler.RequireContext()->NewEvent<Tv8JsViewMouseEvent>();
  event->Init(self, arg);
  Variant value;
  // The event is cleared on both ways out, and the handler's exception goes on to the caller
  // unchanged.
  try {
    value = CallKeepingPromise(handler, self, {EventValue(event.get())});
  } catch (...) {
    event->Clear();
    throw;
  }
  event->Clear();
  // The commands are needed at once, so a promise is refused and not waited for. It can be
  // recognised here only because CallKeepingPromise hands it back unresolved.
  if (value.VarType() == varJsPromise) throw EClientError(kContextMenuPromise);
  return value;
}

Variant CallKeepingPromise(Tv8Callable& handler, Tv8Object* self,
                           const std::vector<Variant>& params) {
  // A synchronous call waits for a returned promise; boxed in an object the
  // promise comes back untouched, and reading the box's property never waits.
  static constexpr std::string_view kBoxedCall =
      "(function (f, ...args) { return { value: Reflect.apply(f, this, args) }; })";
  Tv8Context& context = *handler.RequireContext();
  if (self) Tv8ObjectHelper::AdoptContext(*self, context);
  RefPtr<Tv8Function> boxed = context.Eval<RefPtr<Tv8Function>>("__call.js", kBoxedCall);
  std::vector<Variant> args;
  args.reserve(params.size() + 1);
  // The handler itself comes first, to arrive as f. With one event as parameter the list is
  // {handler, event}, and the script calls f with the event alone.
  args.push_back(Variant::FromInterface(RefPtr<IInterface>(static_cast<IInvokable*>(&handler))));
  args.insert(args.end(), params.begin(), params.end());
  RefPtr<Tv8Eval<RefPtr<Tv8JsObject>>> eval = New<Tv8Eval<RefPtr<Tv8JsObject>>>(context);
  // The boxing function is not an arrow function, so self becomes its this and is passed on to the
  // handler.
  RefPtr<Tv8JsObject> box = eval->FunctionCallArray(self, *boxed, std::span<const Variant>(args));
  return box ? box->Get<Variant>("value") : Variant();
}

void Tv8JsViewEvent::Target(Tv8Object* target) {
  Set<Tv8Object*>("target", target);
  // Raised only after the property has been written, so Clear resets just the targets that were
  // really set.
  _hasTarget = true;
}

void Tv8JsViewEvent::OriginalTarget(Tv8Object* target) {
  Set<Tv8Object*>("originalTarget", target);
  _hasOriginalTarget = true;
}

void Tv8JsViewEvent::Clear() {
  if (!js_instance() || !js_context()) return;
  if (_hasTarget) Set<Tv8Object*>("target", nullptr);
  if (_hasOriginalTarget) Set<Tv8Object*>("originalTarget", nullptr);
  // With the flags lowered, a second Clear writes nothing.
  _hasTarget = _hasOriginalTarget = false;
}

void Tv8JsViewEvent::ClearAndRelease() {
  Clear();
  // Must come last: giving up the reference may destroy this object, so no member can be used
  // after it.
  _Release();
}

void Tv8JsViewCloseEvent::Cancel(bool value) { Set<bool>("cancel", value); }
bool Tv8JsViewCloseEvent::Cancel() { return Get<bool>("cancel"); }
void Tv8JsViewCloseEvent::Result(const Variant& value) { Set<Variant>("result", value); }
void Tv8JsViewCloseEvent::Button(const std::string& value) { Set<std::string>("button", value); }

void Tv8JsViewKeyEvent::Init(Tv8Object* target, const TKeyEventArg& arg) {
  Target(target);
  OriginalTarget(arg.origin);
  Set<bool>("handled", false);
  Set<std::int32_t>("keyCode", arg.keyCode);
  Set<std::string>("key", arg.key);
  Set<bool>("shift", arg.shift);
  Set<bool>("alt", arg.alt);
  Set<bool>("ctrl", arg.ctrl);
}

// Read from the script object each time, so it shows what a handler assigned; no copy is kept on
// this side.
bool Tv8JsViewKeyEvent::Handled() { return Get<bool>("handled"); }

void Tv8JsViewMouseEvent::Init(Tv8Object* target, const TMouseEventArg& arg) {
  Target(target);
  OriginalTarget(arg.origin);
  Set<bool>("handled", false);
  Set<std::int32_t>("x", arg.X);
  Set<std::int32_t>("y", arg.Y);
  Set<bool>("left", arg.left);
  Set<bool>("middle", arg.middle);
  Set<bool>("right", arg.right);
  Set<bool>("shift", arg.shift);
  Set<bool>("alt", arg.alt);
  Set<bool>("ctrl", arg.ctrl);
}

bool Tv8JsViewMouseEvent::Handled() { return Get<bool>("handled"); }

void Tv8JsAttributeEvent::Target(IUIAttribute* target) {
  // A cross-cast between unrelated bases: an attribute that is not also a Tv8Object gives null, as
  // a null target does.
  Set<Tv8Object*>("target", target ? dynamic_cast<Tv8Object*>(target) : nullptr);
  _hasTargetI = true;
}

void Tv8JsAttributeEvent::Target(const Variant& target) {
  Set<Variant>("target", target);
  _hasTargetV = true;
}

void Tv8JsAttributeEvent::OriginalTarget(const Variant& target) {
  Set<Variant>("originalTarget", target);
  _hasOriginalTarget = true;
}

Tv8JsAttributeEvent::~Tv8JsAttributeEvent() {
  // Clear writes to the script object and may throw. An exception leaving a destructor would end
  // the program, so it stops here.
  try {
    Clear();
  } catch (...) {
    // The script object is going with its context: nothing left to clear.
  }
}

void Tv8JsAttributeEvent::Clear() {
  if (!js_instance() || !js_context()) return;
  // Each overload of Target has its own flag, so that the property is emptied with the type it was
  // set with. If both were used, it ends up as an empty Variant.
  if (_hasTargetI) Set<Tv8Object*>("target", nullptr);
  if (_hasTargetV) Set<Variant>("target", Variant());
  if (_hasOriginalTarget) Set<Variant>("originalTarget", Variant());
  _hasTargetI = _hasTargetV = _hasOriginalTarget = false;
}

// Targets and handled are not touched here. The modifiers come as ctrl, alt, shift, and as all six
// flags are plain bools, swapped arguments would compile unnoticed.
void Tv8JsAttributeMouseEvent::Init(std::int32_t x, std::int32_t y, bool left, bool middle,
                                    bool right, bool ctrl, bool alt, bool shift) {
  Set<std::int32_t>("x", x);
  Set<std::int32_t>("y", y);
  Set<bool>("left", left);
  Set<bool>("middle", middle);
  Set<bool>("right", right);
  Set<bool>("ctrl", ctrl);
  Set<bool>("alt", alt);
  Set<bool>("shift", shift);
}

void Tv8JsAttributeButtonClickEvent::Button(const std::string& name) {
  Set<std::string>("button", name);
}
bool Tv8JsAttributeButtonClickEvent::Handled() { return Get<bool>("handled"); }
void Tv8JsAttributeButtonClickEvent::Handled(bool value) { Set<bool>("handled", value); }

}  // namespace orv
