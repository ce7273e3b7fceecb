#pragma once
// The arguments of input events and the event objects that handlers see.
//
// An event object wraps a new plain script object (no class template) made
// through the session's script context; its data lives in that object's
// properties, and the handler answers through "handled" or "cancel". A
// finished event is cleared so that it no longer holds the views.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/v8/call_context.h"
#include "client/v8/js_object.h"
#include "common/exceptions.h"

namespace orv {

struct TMouseEventArg {
  Tv8Object* origin = nullptr;  // the view where the event started
  std::int32_t X = 0, Y = 0;    // in the coordinates of the view dispatched to
  bool left = false, middle = false, right = false;
  bool shift = false, alt = false, ctrl = false;

  static TMouseEventArg Create(Tv8Object* origin, std::int32_t X, std::int32_t Y, bool left,
                               bool middle, bool right, bool shift, bool alt, bool ctrl) {
    return {origin, X, Y, left, middle, right, shift, alt, ctrl};
  }
};

struct TKeyEventArg {
  Tv8Object* origin = nullptr;
  std::uint16_t keyCode = 0;
  std::string key;
  bool shift = false, alt = false, ctrl = false;

  static TKeyEventArg Create(Tv8Object* origin, std::uint16_t keyCode, std::string key, bool shift,
                             bool alt, bool ctrl) {
    return {origin, keyCode, std::move(key), shift, alt, ctrl};
  }
};

class Tv8JsViewEvent : public Tv8JsObject {
 public:
  using Tv8JsObject::Tv8JsObject;

  void Target(Tv8Object* target);
  void OriginalTarget(Tv8Object* target);
  // Sets "target" and "originalTarget" back to null where they were set;
  // nothing without a script value.
  virtual void Clear();
  // Clear, then drop one reference.
  void ClearAndRelease();

 private:
  bool _hasTarget = false;
  bool _hasOriginalTarget = false;
};

class Tv8JsViewDisposeEvent : public Tv8JsViewEvent {
 public:
  using Tv8JsViewEvent::Tv8JsViewEvent;
};

class Tv8JsViewCloseEvent : public Tv8JsViewEvent {
 public:
  using Tv8JsViewEvent::Tv8JsViewEvent;

  void Cancel(bool value);
  bool Cancel();
  void Result(const Variant& value);
  void Button(const std::string& value);
};

class Tv8JsViewKeyEvent : public Tv8JsViewEvent {
 public:
  using Tv8JsViewEvent::Tv8JsViewEvent;

  // target, originalTarget (the argument's origin), handled := false, then
  // keyCode, key, shift, alt, ctrl.
  void Init(Tv8Object* target, const TKeyEventArg& arg);
  bool Handled();
};

class Tv8JsViewMouseEvent : public Tv8JsViewEvent {
 public:
  using Tv8JsViewEvent::Tv8JsViewEvent;

  // target, originalTarget, handled := false, then x, y, left, middle,
  // right, shift, alt, ctrl.
  void Init(Tv8Object* target, const TMouseEventArg& arg);
  bool Handled();
};

// The event object as the one parameter of a handler.
Variant EventValue(Tv8JsObject* event);

// The error step of a dispatch: the event lets go of the views, then the
// caller's error callback (when given) gets the error.
TErrorCallback ClearThenFail(RefPtr<Tv8JsViewEvent> event, TErrorCallback on_error);

inline constexpr const char* kContextMenuPromise = "contextMenu handler cannot return a promise.";

// Calls a "contextMenu" handler synchronously with `self` as `this` and a new
// mouse event for `target`; a promise it answers raises kContextMenuPromise.
Variant CallContextMenuHandler(Tv8Callable& handler, Tv8Object* self, const TMouseEventArg& arg);

// Calls the handler synchronously with `self` as `this`; a promise it returns
// comes back as such (varJsPromise) instead of being waited for, so that
// callers that refuse promises can tell.
Variant CallKeepingPromise(Tv8Callable& handler, Tv8Object* self,
                           const std::vector<Variant>& params);

// Fires the event `name` of `owner` (a view or an application instance) with
// the event object as the only parameter, asynchronously: `done` runs when
// the handler has completed, `failed` when it failed. A handler that throws
// at once has been delivered to `failed` (and to the context's error
// callback) and is not raised again.
template <class Owner>
void FireEventAsync(Owner& owner, const std::string& name, Tv8JsObject* event,
                    TSuccessCallback<Variant> done, TErrorCallback failed) {
  auto delivered = std::make_shared<bool>(false);
  try {
    owner.FireEvent(name, {EventValue(event)}, std::move(done),
                    [delivered, failed = std::move(failed)](TErrorData* error) {
                      *delivered = true;
                      if (failed) failed(error);
                    });
  } catch (const EClientError&) {
    if (!*delivered) throw;
  }
}

// Lets the "close" handler of `owner` refuse: the prepared close event is
// fired; a handler that completes without setting cancel lets `proceed` run,
// one that cancels or fails calls `onDontClose` (a failure must not leave an
// awaited close hanging). Answers the cancel flag as read when the firing
// started.
template <class Owner>
bool FireCloseEvent(Owner& owner, RefPtr<Tv8JsViewCloseEvent> event, std::function<void()> proceed,
                    std::function<void()> onDontClose) {
  FireEventAsync(
      owner, "close", event.get(),
      [event, proceed, onDontClose](const Variant&) {
        const bool cancel = event->Cancel();
        event->Clear();
        if (!cancel) {
          proceed();
        } else if (onDontClose) {
          onDontClose();
        }
      },
      [event, onDontClose](TErrorData*) {
        event->Clear();
        if (onDontClose) onDontClose();
      });
  return event->Cancel();
}

// The event objects of attribute clicks. A target is set either as an
// attribute interface or as a value (a record standing in for the
// attribute); Clear resets what was set.
class IUIAttribute;

class Tv8JsAttributeEvent : public Tv8JsObject {
 public:
  using Tv8JsObject::Tv8JsObject;
  // Releasing the event clears it first.
  ~Tv8JsAttributeEvent() override;

  void Target(IUIAttribute* target);
  void Target(const Variant& target);
  void OriginalTarget(const Variant& target);
  virtual void Clear();

 private:
  bool _hasTargetI = false;
  bool _hasTargetV = false;
  bool _hasOriginalTarget = false;
};

class Tv8JsAttributeMouseEvent : public Tv8JsAttributeEvent {
 public:
  using Tv8JsAttributeEvent::Tv8JsAttributeEvent;

  void Init(std::int32_t x, std::int32_t y, bool left, bool middle, bool right, bool ctrl, bool alt,
            bool shift);
};

class Tv8JsAttributeButtonClickEvent : public Tv8JsAttributeMouseEvent {
 public:
  using Tv8JsAttributeMouseEvent::Tv8JsAttributeMouseEvent;

  void Button(const std::string& name);
  bool Handled();
  void Handled(bool value);
};

}  // namespace orv
