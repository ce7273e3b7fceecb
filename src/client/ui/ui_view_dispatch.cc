// Input dispatch of views: keys, mouse, clicks, context menus, activation,
// resize and focus. A UI host dispatches input; in this program only
// scripts and tests call these.
#include <utility>

#include "client/apps/application.h"
#include "client/apps/command.h"
#include "client/session/session_script.h"
#include "client/ui/ui_manager.h"
#include "client/ui/ui_view.h"
#include "client/ui/view_events.h"
#include "client/v8/eval.h"
#include "common/exceptions.h"

namespace orv {

namespace {

// The mouse kinds with a reusable event object, by slot.
int MouseSlot(TViewEvent kind) {
  // MouseMove gets slot 2 through the default. Clicks would land there too, but DispatchMouse asks
  // for no slot when it handles a click.
  switch (kind) {
    case TViewEvent::MouseDown:
      return 0;
    case TViewEvent::MouseUp:
      return 1;
    default:
      return 2;
  }
}

std::string EventName(TViewEvent kind) { return std::string(ViewEventName(kind)); }

}  // namespace

template <class E>
RefPtr<E> TUIView::NewEvent() {
  // Events are made through the manager's session, so a view needs a manager as soon as it has a
  // handler to fire. A view without a handler passes input on or finishes before it gets here.
  Assert(_UI != nullptr, "A view without manager cannot fire events");
  return _UI->Session()->NewV8Event<E>();
}

// Works on a copy in which only X and Y change; buttons, modifiers and origin go up as they came.
// It is applied once per level, so each parent gets the point in its own coordinates.
TMouseEventArg TUIView::ToParent(const TMouseEventArg& arg) {
  TMouseEventArg translated = arg;
  const TPoint point = ClientToParent(TPoint{arg.X, arg.Y});
  translated.X = point.X;
  translated.Y = point.Y;
  return translated;
}

// ---- Keys ---------------------------------------------------------------------------------

bool TUIView::KeyDown(const TKeyEventArg& arg, TSuccessCallback<bool> on_success,
                      TErrorCallback on_error) {
  // Without a handler the parent's answer is returned directly. At the top of the chain the key
  // counts as not handled; unlike clicks, keys are not offered to the application.
  if (!BuiltinEventExists(TViewEvent::KeyDown)) {
    if (_parent) return _parent->KeyDown(arg, std::move(on_success), std::move(on_error));
    if (on_success) on_success(false);
    return false;
  }
  RefPtr<Tv8JsViewKeyEvent> event = NewEvent<Tv8JsViewKeyEvent>();
  event->Init(this, arg);
  // The handler may finish after this method has returned. These references keep the view and the
  // origin alive until then: arg carries the origin only as a plain pointer, so the callback
  // captures origin although it never names it.
  RefPtr<TUIView> self(this);
  RefPtr<Tv8Object> origin(arg.origin);
  FireEventAsync(
      *this, "keyDown", event.get(),
      [self, origin, event, arg, on_success, on_error](const Variant&) {
        const bool handled = event->Handled();
        event->Clear();
        // The parent's turn comes only after this view's handler has finished. The callbacks go
        // along, so on_success is not called at this level as well.
        if (!handled && self->_parent) {
          self->_parent->KeyDown(arg, on_success, on_error);
        } else if (on_success) {
          // Gets true if the handler took the key, and false if it did not and there is no parent
          // left to ask.
          on_success(handled);
        }
      },
      ClearThenFail(event, on_error));
  // Tells only what this view's handler has set by now. If the parent handles the key from within
  // the callback, this still returns false while on_success receives true.
  return event->Handled();
}

// ---- Mouse --------------------------------------------------------------------------------

bool TUIView::PassMouse(MouseDispatch same, bool toApp, TViewEvent kind, const TMouseEventArg& arg,
                        TSuccessCallback<void> on_success, TErrorCallback on_error) {
  // Calls the same public method on the parent, so the parent runs its whole dispatch again,
  // including its own handler check.
  if (_parent) return (_parent->*same)(ToParent(arg), std::move(on_success), std::move(on_error));
  if (toApp && _app) {
    // Only Click and DblClick pass toApp as true, so whatever is not a click here is a double
    // click.
    return kind == TViewEvent::Click
               ? _app->Click(arg, std::move(on_success), std::move(on_error))
               : _app->DblClick(arg, std::move(on_success), std::move(on_error));
  }
  // Nobody took the event, yet this is a success: for mouse input on_success means that dispatch
  // has ended, not that the event was handled.
  if (on_success) on_success();
  return false;
}

bool TUIView::DispatchMouse(TViewEvent kind, MouseDispatch same, bool click,
                            const TMouseEventArg& arg, TSuccessCallback<void> on_success,
                            TErrorCallback on_error) {
  if (!BuiltinEventExists(kind))
    return PassMouse(same, click, kind, arg, std::move(on_success), std::move(on_error));
  // A button or move event object stays with the view for the next event
  // of its kind; each click has its own.
  RefPtr<Tv8JsViewMouseEvent> event;
  if (click) {
    event = NewEvent<Tv8JsViewMouseEvent>();
  } else {
    // A reference, so that an event made on first use is stored in the view and found again next
    // time.
    RefPtr<Tv8JsViewMouseEvent>& slot = _mouseEvents[MouseSlot(kind)];
    if (!slot) slot = NewEvent<Tv8JsViewMouseEvent>();
    event = slot;
  }
  // Init also sets handled back to false; otherwise a reused object would carry the previous
  // event's answer into this one.
  event->Init(this, arg);
  RefPtr<TUIView> self(this);
  RefPtr<Tv8Object> origin(arg.origin);
  FireEventAsync(
      *this, EventName(kind), event.get(),
      [self, origin, event, same, click, kind, arg, on_success, on_error](const Variant&) {
        const bool handled = event->Handled();
        event->Clear();
        if (!handled) {
          self->PassMouse(same, click, kind, arg, on_success, on_error);
        } else if (on_success) {
          on_success();
        }
      },
      ClearThenFail(event, on_error));
  return event->Handled();
}

bool TUIView::MouseDown(const TMouseEventArg& arg, TSuccessCallback<void> on_success,
                        TErrorCallback on_error) {
  // Recorded with or without a handler. When the press goes up, each parent records it too, in its
  // own coordinates, because it is reached through its own MouseDown.
  _mouseDownArg = arg;
  return DispatchMouse(TViewEvent::MouseDown, &TUIView::MouseDown, false, arg,
                       std::move(on_success), std::move(on_error));
}

bool TUIView::MouseUp(const TMouseEventArg& arg, TSuccessCallback<void> on_success,
                      TErrorCallback on_error) {
  return DispatchMouse(TViewEvent::MouseUp, &TUIView::MouseUp, false, arg, std::move(on_success),
                       std::move(on_error));
}

bool TUIView::MouseMove(const TMouseEventArg& arg, TSuccessCallback<void> on_success,
                        TErrorCallback on_error) {
  return DispatchMouse(TViewEvent::MouseMove, &TUIView::MouseMove, false, arg,
                       std::move(on_success), std::move(on_error));
}

bool TUIView::Click(const TMouseEventArg& arg, TSuccessCallback<void> on_success,
                    TErrorCallback on_error) {
  // The true stands for two things: the event object is new for each click, and a click that no
  // view handles goes on to the application.
  return DispatchMouse(TViewEvent::Click, &TUIView::Click, true, arg, std::move(on_success),
                       std::move(on_error));
}

bool TUIView::DblClick(const TMouseEventArg& arg, TSuccessCallback<void> on_success,
                       TErrorCallback on_error) {
  return DispatchMouse(TViewEvent::DoubleClick, &TUIView::DblClick, true, arg,
                       std::move(on_success), std::move(on_error));
}

// ---- Context menu -------------------------------------------------------------------------

std::vector<RefPtr<TCommand>> TUIView::ContextMenu(const TMouseEventArg& arg) {
  std::vector<RefPtr<TCommand>> commands;
  auto* handler = dynamic_cast<Tv8Callable*>(Event("contextMenu"));
  // The handler is called directly and not through FireEventAsync, because the commands are its
  // return value.
  if (BuiltinEventExists(TViewEvent::ContextMenu) && handler)
    commands =
        TCommand::FromArray(_UI->Session(), this, CallContextMenuHandler(*handler, this, arg));
  // The application's commands come once, after the whole chain of views.
  std::vector<RefPtr<TCommand>> more;
  // There is no handled flag for menus: the parents are asked even if this view has supplied
  // commands.
  if (_parent) {
    more = _parent->ContextMenu(ToParent(arg));
  } else if (_app) {
    more = _app->ContextMenu(arg);
  }
  // Own commands stay in front. If the view gives A, its parent B and the application C, the
  // result is A, B, C.
  for (RefPtr<TCommand>& command : more) commands.push_back(std::move(command));
  return commands;
}

// ---- Activation, resize, focus ------------------------------------------------------------

bool TUIView::Activate(Tv8Object* origin, TSuccessCallback<void> on_success,
                       TErrorCallback on_error) {
  // Captures nothing, so it can be copied into the callback below and serves both the path with a
  // handler and the one without.
  const auto upward = [](TUIView& view, Tv8Object* from, TSuccessCallback<void> done,
                         TErrorCallback failed) {
    if (view._parent) return view._parent->Activate(from, std::move(done), std::move(failed));
    if (view._app) return view._app->Activate(from, std::move(done), std::move(failed));
    if (done) done();
    return false;
  };
  if (!BuiltinEventExists(TViewEvent::Activate))
    return upward(*this, origin, std::move(on_success), std::move(on_error));
  RefPtr<Tv8JsViewEvent> event = NewEvent<Tv8JsViewEvent>();
  event->Target(this);
  event->OriginalTarget(origin);
  RefPtr<TUIView> self(this);
  RefPtr<Tv8Object> from(origin);
  FireEventAsync(
      *this, "activate", event.get(),
      [self, from, event, upward, on_success, on_error](const Variant&) {
        // Handled is not looked at: activation goes on up the chain whatever the handler did.
        event->Clear();
        upward(*self, from.get(), on_success, on_error);
      },
      ClearThenFail(event, on_error));
  // The rest of the chain runs from the callback and its answer is dropped there, so a view with a
  // handler reports false.
  return false;
}

bool TUIView::DispatchPlain(TViewEvent kind, TSuccessCallback<void> on_success,
                            TErrorCallback on_error) {
  // These events stay with the view and are not passed to a parent or the application. With no
  // handler, neither callback is called.
  if (!BuiltinEventExists(kind)) return false;
  RefPtr<Tv8JsViewEvent> event = NewEvent<Tv8JsViewEvent>();
  event->Target(this);
  event->OriginalTarget(this);
  RefPtr<TUIView> self(this);
  FireEventAsync(
      *this, EventName(kind), event.get(),
      [self, event, on_success](const Variant&) {
        event->Clear();
        if (on_success) on_success();
      },
      ClearThenFail(event, on_error));
  return false;
}

// The origin is not used; DispatchPlain names the view itself as both targets.
bool TUIView::Resize(Tv8Object*, TSuccessCallback<void> on_success, TErrorCallback on_error) {
  return DispatchPlain(TViewEvent::Resize, std::move(on_success), std::move(on_error));
}

bool TUIView::Focus(TSuccessCallback<Variant> on_success, TErrorCallback on_error) {
  return DispatchPlain(
      TViewEvent::Focus,
      [on_success] {
        // The wrapper is never empty, even if on_success is, so the check has to be made in here.
        // The reported value is false whatever the handler did.
        if (on_success) on_success(Variant(false));
      },
      std::move(on_error));
}

bool TUIView::FocusLost(TSuccessCallback<Variant> on_success, TErrorCallback on_error) {
  return DispatchPlain(
      TViewEvent::FocusLost,
      [on_success] {
        if (on_success) on_success(Variant(false));
      },
      std::move(on_error));
}

}  // namespace orv
