#pragma once
// TUIView: one visual element of an application instance (a page, a panel,
// a control, a dialog) in a tree of parent and child views; scripts make
// them through `View` and `TopmostView` and subclass them. The view keeps
// what the model owns itself (visibility, border, enabled, tab stop,
// caption, the four sizes, font and margins, parent and children, its script
// event handlers) and asks the UI host for everything a renderer decides.
// Without a host (always so in this program) the stored state works and the
// host-only values read as fixed defaults.
//
// TUITopmostView: a top-level window of an application instance; it belongs
// to the instance's top-most views and pins the instance in the session's
// application cache until its teardown.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "client/ui/size.h"
#include "client/ui/ui_host.h"
#include "client/ui/view_events.h"
#include "client/v8/call_context.h"
#include "common/v8_object.h"
#include "rtl/variant.h"

namespace orv {

class TApplication;
class TCommand;
class TUIManager;
class TUIMargins;
class TUIViewFont;
class TUIViewMargins;

// What a host's implementation object of a page designer answers.
class IPageDesignerControl : public virtual IInterface {
 public:
  static constexpr std::string_view IID = "{00000000-E3A6-11D1-AAB1-00C04FB16FBC}";

  virtual TUIView* View() = 0;
  virtual bool IsCompoundView() = 0;
  virtual void SetDesignMode(bool value) = 0;
  virtual bool IsDesignMode() = 0;

 protected:
  ~IPageDesignerControl() = default;
};

// The built-in events of a view, by index into its flags.
enum class TViewEvent : std::uint8_t {
  Dispose, Click, DoubleClick, ContextMenu, KeyDown, Close, Activate,
  MouseDown, MouseUp, MouseMove, Focus, FocusLost, Resize
};
inline constexpr std::size_t kViewEventCount = 13;
// "dispose", "click", "doubleClick", ... "resize".
std::string_view ViewEventName(TViewEvent event);

class TUIView : public Tv8Object {
 public:
  // The script enumeration `Align`.
  enum TAlign : std::int32_t { alNone = 0, alTop, alBottom, alLeft, alRight, alClient };
  static constexpr const char* kInsideItself = "A view cannot be placed inside itself.";
  static constexpr const char* kCommandsPromise = "commands handler cannot return a promise.";

  // A view of no manager (the script API makes such objects to probe its
  // classes) answers as without host.
  explicit TUIView(Tv8Context* AContext = nullptr, TUIManager* AUI = nullptr);
  // What the script classes make: a top-most view joins its application's
  // top-most views and pins the instance in the session's application
  // cache; a view with a parent joins its children; a host may supply the
  // implementation object and change the flags.
  TUIView(Tv8Context* AContext, TUIManager* AUI, const std::string& AImplementationLibrary,
          const std::string& AImplementationClass, const std::string& AJsClass,
          TApplication* AApp, TUIView* AParent, bool ATopMost, bool AVisible);
  ~TUIView() override;

  TUIManager* UI() const { return _UI.get(); }
  TApplication* App() const { return _app.get(); }
  const std::string& ImplementationLibrary() const { return _view_implementation_library; }
  const std::string& ImplementationClass() const { return _view_implementation_class; }
  const std::string& JsClass() const { return _view_js_class; }
  const Variant& Implementation() const { return _view_implementation; }
  void Implementation(const Variant& value) { _view_implementation = value; }
  bool TopMost() const { return _topMost; }
  bool Destroying() const { return _destroying; }

  // --- Tree
  TUIView* Parent() const { return _parent; }
  // Moves the view to the new parent's children; placing it inside itself
  // or a descendant raises kInsideItself and changes nothing.
  void SetParent(TUIView* AParent);
  const std::vector<RefPtr<TUIView>>& Children() const { return _children; }

  // --- Properties (stored, stored and told to the host, or host only)
  bool GetVisible() const { return _visible; }
  void SetVisible(bool value);
  bool GetBorder() const { return _border; }
  void SetBorder(bool value);
  bool GetEnabled() const { return _enabled; }
  void SetEnabled(bool value);
  bool GetTabStop() const { return _tabstop; }
  void SetTabStop(bool value);
  const std::string& GetCaption() const { return _caption; }
  void SetCaption(const std::string& value);
  std::int32_t GetCursor();
  void SetCursor(std::int32_t value);
  std::int32_t GetTabOrder();
  void SetTabOrder(std::int32_t value);
  std::string GetName();
  void SetName(const std::string& value);
  std::string GetForeground();
  void SetForeground(const std::string& value);
  std::string GetBackground();
  void SetBackground(const std::string& value);
  std::string GetHint();
  void SetHint(const std::string& value);
  std::int32_t GetAlign();
  void SetAlign(std::int32_t value);
  // The size as given ("50%", "3ch", "10px", 10); without it the host's
  // pixels, or Null without host. The setters raise the size error for an
  // invalid value and then call nothing.
  Variant GetLeft() { return SizeValue(_left, &IUIViewEvents::OnGetLeft); }
  Variant GetTop() { return SizeValue(_top, &IUIViewEvents::OnGetTop); }
  Variant GetWidth() { return SizeValue(_width, &IUIViewEvents::OnGetWidth); }
  Variant GetHeight() { return SizeValue(_height, &IUIViewEvents::OnGetHeight); }
  void SetLeft(const Variant& value);
  void SetTop(const Variant& value);
  void SetWidth(const Variant& value);
  void SetHeight(const Variant& value);
  TUISize& _Left() { return _left; }
  TUISize& _Top() { return _top; }
  TUISize& _Width() { return _width; }
  TUISize& _Height() { return _height; }
  // The view-bound font and margins, made on first read.
  TUIViewFont* GetFont();
  // Copies the font into the view-bound one (its style stays view-bound)
  // and tells a host the six values at once.
  void SetFont(TUIFont* value);
  TUIViewMargins* GetMargins();
  void SetMargins(TUIMargins* value);

  // --- Host-side operations
  std::int64_t HWND();
  void Focus();
  void Invalidate();
  // The host's character cell, asked once; -1 without host.
  std::int32_t CharWidth();
  std::int32_t CharHeight();
  TSize GetTextExtent(const std::string& text, TUIFont* font);
  TRectF GetBounds();
  void SetBounds(float left, float top, float width, float height);
  // Null `parent`: the view's parent.
  TPoint ClientToParent(TPoint point, TUIView* parent = nullptr);
  Variant Screenshot();
  Variant Call(const std::string& method, const std::vector<Variant>& params);
  // Makes the view visible; without host (or for a child view) true, and
  // the callback is never called.
  Variant Show(const std::vector<std::string>& buttons, TViewCloseCallback onClose);
  void Hide();
  bool IsDesignMode();
  // A property of the view's script twin.
  Variant Get(const std::string& name);
  // The commands the script twin's "commands" property gives.
  std::vector<RefPtr<TCommand>> Commands();
  void Info(const std::string& text, std::int32_t callStackSize = 0);
  void Warning(const std::string& text, std::int32_t callStackSize = 0);
  void Error(const std::string& text, std::int32_t callStackSize = 0);
  static Variant InterfaceAsVariant(RefPtr<IInterface> value);

  // --- Layout (with a host only)
  // Reads the host's geometry back into the sizes.
  void UpdateBounds();
  // The layout pass over the children.
  void Resize();

  // --- Closing
  // Lets a "close" handler refuse; answers its cancel flag as read when the
  // firing started (false without handler). A handler that cancels or
  // fails calls onDontClose; otherwise the view closes and onClose gets the
  // close result (without host right after the teardown).
  bool Close(const Variant& result, TViewCloseCallback onClose,
             TViewDontCloseCallback onDontClose);
  // The teardown without asking anybody.
  void ReleaseUI();

  // --- Script event handlers
  Tv8Object* Event(const std::string& event_name) const;
  bool EventExists(const std::string& event_name) const;
  // Sets (none: removes) the handler; answers the previous one, unassigned
  // when there was none.
  Variant Event(const std::string& event_name, Tv8Object* handler);
  // Calls the handler with the view as `this`: with on_success
  // asynchronously (the result unassigned), else synchronously. Without a
  // handler nothing is called.
  Variant FireEvent(const std::string& event_name, const std::vector<Variant>& params,
                    TSuccessCallback<Variant> on_success, TErrorCallback on_error);
  bool BuiltinEventExists(TViewEvent event) const {
    return _builtinEventExists[static_cast<std::size_t>(event)];
  }
  // The handler setter of a built-in event.
  Variant SetBuiltinHandler(TViewEvent event, Tv8Object* handler);
  Variant Close(Tv8Object* handler) { return SetBuiltinHandler(TViewEvent::Close, handler); }
  // A script function registers, anything else removes.
  Variant Dispose(const Variant& handler);

  // --- Input dispatch (ui_view_dispatch.cc)
  // The handler setters: a handler (none removes) for the event; the
  // previous one, unassigned when there was none.
  Variant KeyDown(Tv8Object* handler) { return SetBuiltinHandler(TViewEvent::KeyDown, handler); }
  Variant MouseDown(Tv8Object* handler) {
    return SetBuiltinHandler(TViewEvent::MouseDown, handler);
  }
  Variant MouseUp(Tv8Object* handler) { return SetBuiltinHandler(TViewEvent::MouseUp, handler); }
  Variant MouseMove(Tv8Object* handler) {
    return SetBuiltinHandler(TViewEvent::MouseMove, handler);
  }
  Variant Click(Tv8Object* handler) { return SetBuiltinHandler(TViewEvent::Click, handler); }
  Variant DblClick(Tv8Object* handler) {
    return SetBuiltinHandler(TViewEvent::DoubleClick, handler);
  }
  Variant ContextMenu(Tv8Object* handler) {
    return SetBuiltinHandler(TViewEvent::ContextMenu, handler);
  }
  Variant Activate(Tv8Object* handler) { return SetBuiltinHandler(TViewEvent::Activate, handler); }
  Variant Resize(Tv8Object* handler) { return SetBuiltinHandler(TViewEvent::Resize, handler); }
  Variant Focus(Tv8Object* handler) { return SetBuiltinHandler(TViewEvent::Focus, handler); }
  Variant FocusLost(Tv8Object* handler) {
    return SetBuiltinHandler(TViewEvent::FocusLost, handler);
  }

  // The dispatchers. Input bubbles: without a handler, or when the handler
  // leaves the event unhandled, it passes to the parent (mouse coordinates
  // translated into the parent's) and from the top view to the application
  // instance. The answer is what was known when the call returned (the
  // handled flag of a handler that ran at once); the outcome arrives
  // through the callbacks, and a handler's failure ends the bubbling.
  bool KeyDown(const TKeyEventArg& arg, TSuccessCallback<bool> on_success,
               TErrorCallback on_error);
  bool MouseDown(const TMouseEventArg& arg, TSuccessCallback<void> on_success,
                 TErrorCallback on_error);
  bool MouseUp(const TMouseEventArg& arg, TSuccessCallback<void> on_success,
               TErrorCallback on_error);
  bool MouseMove(const TMouseEventArg& arg, TSuccessCallback<void> on_success,
                 TErrorCallback on_error);
  bool Click(const TMouseEventArg& arg, TSuccessCallback<void> on_success,
             TErrorCallback on_error);
  bool DblClick(const TMouseEventArg& arg, TSuccessCallback<void> on_success,
                TErrorCallback on_error);
  // The view's own commands, then its parent's, then (at the top) the
  // application instance's.
  std::vector<RefPtr<TCommand>> ContextMenu(const TMouseEventArg& arg);
  // Activation always continues upward, handled or not; the answer is false.
  bool Activate(Tv8Object* origin, TSuccessCallback<void> on_success, TErrorCallback on_error);
  // No bubbling; nothing is called without handler. The answer is false.
  bool Resize(Tv8Object* origin, TSuccessCallback<void> on_success, TErrorCallback on_error);
  bool Focus(TSuccessCallback<Variant> on_success, TErrorCallback on_error);
  bool FocusLost(TSuccessCallback<Variant> on_success, TErrorCallback on_error);
  // The argument of the last MouseDown.
  const TMouseEventArg& LastMouseDown() const { return _mouseDownArg; }

  // The host's view interface; null without host.
  IUIViewEvents* Host() const;
  // The host's extent of the view's container (its parent, or the top
  // level), for horizontal resp. vertical lengths.
  std::int32_t ContainerWidth();
  std::int32_t ContainerHeight();

 private:
  using HostGetter = std::int32_t (IUIViewEvents::*)(TUIView*);
  Variant SizeValue(const TUISize& size, HostGetter getter);
  bool Contains(const TUIView* view) const;
  void AddChild(TUIView* child);
  void RemoveChild(TUIView* child);
  // Lets go of every child (each twin made weak again).
  void ClearChildren();
  // Drops every handler and clears the built-in flags.
  void ClearEvents();
  void CloseInternal(const Variant& result, TViewCloseCallback onClose);
  // Dispatch helpers (ui_view_dispatch.cc).
  template <class E>
  RefPtr<E> NewEvent();
  // The argument with the point in the parent's coordinates.
  TMouseEventArg ToParent(const TMouseEventArg& arg);
  using MouseDispatch = bool (TUIView::*)(const TMouseEventArg&, TSuccessCallback<void>,
                                          TErrorCallback);
  // Mouse buttons, moves and clicks; a click makes a new event object and
  // bubbles on to the application instance.
  bool DispatchMouse(TViewEvent kind, MouseDispatch same, bool click, const TMouseEventArg& arg,
                     TSuccessCallback<void> on_success, TErrorCallback on_error);
  // Past this view: the parent's same operation, else (for clicks) the
  // application instance's, else on_success.
  bool PassMouse(MouseDispatch same, bool toApp, TViewEvent kind, const TMouseEventArg& arg,
                 TSuccessCallback<void> on_success, TErrorCallback on_error);
  bool DispatchPlain(TViewEvent kind, TSuccessCallback<void> on_success, TErrorCallback on_error);
  void Teardown();
  // One side of a child's margins during the layout pass; true when the
  // host's value changed.
  bool ResizeMarginSide(TUIView& child, TUISize& side, int position, std::int32_t extent);

  // Counted: a view held after logout still reaches a (detached) manager.
  RefPtr<TUIManager> _UI;
  RefPtr<TApplication> _app;
  bool _app_cache_register = false;
  TUIView* _parent = nullptr;      // not counted: the parent holds its children
  bool _topMost = false;
  std::string _caption;
  std::string _view_implementation_library;
  Variant _view_implementation;
  std::string _view_implementation_class;
  std::string _view_js_class;
  std::vector<RefPtr<TUIView>> _children;  // each held strongly, its twin too
  TUISize _left, _top, _width, _height;
  RefPtr<TUIViewFont> _font;
  RefPtr<TUIViewMargins> _margins;
  bool _visible = true;
  bool _tabstop = true;
  bool _enabled = true;
  bool _border = true;
  std::int32_t _cursor = 0;
  bool _resizeDisable = false;
  std::int32_t _charWidth = -1;
  std::int32_t _charHeight = -1;
  std::map<std::string, RefPtr<Tv8Object>> _events;  // each handler's twin held strongly
  bool _builtinEventExists[kViewEventCount] = {};
  // The reusable event objects of MouseDown, MouseUp and MouseMove, and the
  // argument of the last MouseDown.
  RefPtr<Tv8JsViewMouseEvent> _mouseEvents[3];
  TMouseEventArg _mouseDownArg;
  bool _destroying = false;
  bool _destructing = false;
};

class TUITopmostView : public TUIView {
 public:
  using TUIView::TUIView;
};

}  // namespace orv
