// Views: construction, properties, geometry through the host, the layout
// pass, closing and the teardown, and the handler registry.
#include "client/ui/ui_view.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include "client/apps/application.h"
#include "client/apps/application_cache.h"
#include "client/apps/command.h"
#include "client/session/session_script.h"
#include "client/ui/ui_manager.h"
#include "client/ui/ui_view_bound.h"
#include "client/ui/view_events.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "common/log.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"

namespace orv {

namespace {

// The position in the table is the numeric value of TViewEvent, so both lists must keep the same
// order: Close is 5 and finds "close". A name left out would not stop the build; the last slot
// would become an empty string.
constexpr std::string_view kViewEventNames[kViewEventCount] = {
    "dispose", "click",    "doubleClick", "contextMenu", "keyDown",   "close", "activate",
    "mouseDown", "mouseUp", "mouseMove",  "focus",       "focusLost", "resize"};

// A null object becomes the unassigned Variant, which is how the handler setters answer that there
// was no previous handler. Otherwise the Variant holds a counted reference.
Variant ObjectValue(Tv8Object* object) {
  return object ? Variant::FromInterface(RefPtr<IInterface>(static_cast<IInvokable*>(object)))
                : Variant();
}

// A size holding the host's pixels, its relative forms dropped.
TUISize PixelSize(std::int32_t pixels) {
  TUISize size;
  size.Pixels = pixels;
  return size;
}

// The fraction is cut off toward zero, not rounded: 50 percent of 333 is 166.5 and gives 166. The
// layout pass compares this number with the host's pixels, so the same rounding has to be used
// wherever a percentage is turned into pixels there.
std::int32_t Percent(std::int32_t extent, double procentage) {
  return static_cast<std::int32_t>(std::trunc(extent * procentage / 100));
}

}  // namespace

std::string_view ViewEventName(TViewEvent event) {
  return kViewEventNames[static_cast<std::size_t>(event)];
}

// ---- Construction -------------------------------------------------------------------------

TUIView::TUIView(Tv8Context* AContext, TUIManager* AUI) : Tv8Object(AContext, nullptr), _UI(AUI) {}

// Because this constructor delegates, the object counts as constructed once the body starts. An
// exception from the body therefore runs the destructor, and with it Teardown, on whatever has
// been registered so far.
TUIView::TUIView(Tv8Context* AContext, TUIManager* AUI, const std::string& AImplementationLibrary,
                 const std::string& AImplementationClass, const std::string& AJsClass,
                 TApplication* AApp, TUIView* AParent, bool ATopMost, bool AVisible)
    : TUIView(AContext, AUI) {
  _parent = AParent;
  _topMost = ATopMost;
  _visible = AVisible;
  _view_implementation_library = AImplementationLibrary;
  _view_implementation_class = AImplementationClass;
  _view_js_class = AJsClass;
  // An application passed in wins over the parent's; with neither, the view has none and the
  // top-most registration below is skipped.
  _app = AApp ? AApp : (AParent ? AParent->App() : nullptr);
  if (_topMost && _app) {
    // Needs a manager, since _UI is used here without a test.
    TApplicationCacheEntry& entry = _UI->Session()->ApplicationCache(_app->GetName());
    // Remembers that this view entered the cache, so that Teardown takes the instance out again
    // even if the host changes _topMost in OnCreate.
    _app_cache_register = true;
    _app->AddTopmostView(this);
    entry.AddInstance(RefPtr<IApplication>(_app.get()));
    _caption = _app->GetLabel();
    if (_caption.empty() && entry.Application) _caption = entry.Application->GetLabel();
  }
  if (_parent) _parent->AddChild(this);
  // The host comes last, when parent, application and caption are in place. It receives the
  // addresses of the fields and may fill in the implementation object or overwrite the flags
  // before the constructor returns.
  if (IUIViewEvents* host = Host())
    host->OnCreate(this, &_view_implementation, &_visible, &_topMost, &_border);
}

TUIView::~TUIView() {
  // Tells Teardown that the count has already run out: it must not take a new reference to this
  // view, fire the dispose event or ask the parent to remove it.
  _destructing = true;
  // Teardown calls out to the host and may throw, and an exception leaving a destructor would end
  // the program, so it is logged here.
  try {
    Teardown();
  } catch (const std::exception& e) {
    Log().LogError("A view's teardown failed", e.what());
  }
  // Fonts and margins that scripts still hold ask no host for a view that
  // is gone.
  if (_font) _font->DetachView();
  if (_margins) _margins->DetachView();
  _font.reset();
  _margins.reset();
}

// Looked up anew on each call and null without a manager or when the manager has no host, so
// callers test the answer before they use it.
IUIViewEvents* TUIView::Host() const { return _UI ? _UI->ViewEvents() : nullptr; }

// ---- Tree ---------------------------------------------------------------------------------

bool TUIView::Contains(const TUIView* view) const {
  // Searches the whole subtree, depth first. The view itself does not count as contained, which is
  // why SetParent tests for that case separately; a null view is never found.
  for (const RefPtr<TUIView>& child : _children)
    if (child.get() == view || child->Contains(view)) return true;
  return false;
}

// Gives the child two holds, the counted entry in the list and the strong script twin. The child's
// _parent is left to the caller, which has to set it as well.
void TUIView::AddChild(TUIView* child) {
  _children.emplace_back(child);
  Tv8ObjectHelper::MakeStrong(*child);
}

void TUIView::RemoveChild(TUIView* child) {
  auto it = std::find_if(_children.begin(), _children.end(),
                         [child](const RefPtr<TUIView>& item) { return item.get() == child; });
  if (it == _children.end()) return;
  // The reference is moved out before the entry is erased, so the child is still alive when its
  // twin is made weak. It may be the last one, so the child can be destroyed when this method
  // returns.
  RefPtr<TUIView> held = std::move(*it);
  _children.erase(it);
  Tv8ObjectHelper::MakeWeak(*held);
}

void TUIView::ClearChildren() {
  // The list is emptied before any child is released, so code that runs during a child's
  // destruction finds no half-cleared list.
  std::vector<RefPtr<TUIView>> children = std::move(_children);
  _children.clear();
  for (const RefPtr<TUIView>& child : children) Tv8ObjectHelper::MakeWeak(*child);
}

void TUIView::SetParent(TUIView* AParent) {
  if (AParent == _parent) return;
  // Runs before anything is changed. A null parent passes both tests, which is how a view is taken
  // out of the tree.
  if (AParent == this || Contains(AParent)) throw EClientError(kInsideItself);
  // Leaving the old parent's list may drop the last counted reference; this one keeps the view
  // alive for the steps that follow.
  RefPtr<TUIView> self(this);
  if (AParent) AParent->AddChild(this);
  if (_parent) _parent->RemoveChild(this);
  _parent = AParent;
  // A view that already has an application keeps it when it moves; one without takes the new
  // parent's.
  if (!_app && AParent) _app = AParent->_app;
  if (IUIViewEvents* host = Host()) host->OnSetParent(this, AParent);
  // The new parent runs its layout pass so that percentages of the moved view are worked out
  // against the new container.
  if (AParent) AParent->Resize();
}

// ---- Properties ---------------------------------------------------------------------------

void TUIView::SetVisible(bool value) {
  // Stored before the host is told, so a host that reads the view back during the call sees the
  // new value. Without host the field alone carries the state; the setters below follow the same
  // pattern.
  _visible = value;
  if (IUIViewEvents* host = Host()) host->OnSetVisible(this, value);
}

void TUIView::SetBorder(bool value) {
  _border = value;
  if (IUIViewEvents* host = Host()) host->OnSetBorder(this, value);
}

void TUIView::SetEnabled(bool value) {
  _enabled = value;
  if (IUIViewEvents* host = Host()) host->OnSetEnabled(this, value);
}

void TUIView::SetTabStop(bool value) {
  _tabstop = value;
  if (IUIViewEvents* host = Host()) host->OnSetTabStop(this, value);
}

void TUIView::SetCaption(const std::string& value) {
  _caption = value;
  if (IUIViewEvents* host = Host()) host->OnSetCaption(this, value);
}

std::int32_t TUIView::GetCursor() {
  IUIViewEvents* host = Host();
  return host ? host->OnGetCursor(this) : 0;
}

void TUIView::SetCursor(std::int32_t value) {
  _cursor = value;
  if (IUIViewEvents* host = Host()) host->OnSetCursor(this, value);
}

std::int32_t TUIView::GetTabOrder() {
  IUIViewEvents* host = Host();
  return host ? host->OnGetTabOrder(this) : -1;
}

void TUIView::SetTabOrder(std::int32_t value) {
  if (IUIViewEvents* host = Host()) host->OnSetTabOrder(this, value);
}

std::string TUIView::GetName() {
  IUIViewEvents* host = Host();
  return host ? host->OnGetName(this) : std::string();
}

void TUIView::SetName(const std::string& value) {
  if (IUIViewEvents* host = Host()) host->OnSetName(this, value);
}

std::string TUIView::GetForeground() {
  IUIViewEvents* host = Host();
  return host ? host->OnGetForeground(this) : std::string();
}

void TUIView::SetForeground(const std::string& value) {
  if (IUIViewEvents* host = Host()) host->OnSetForeground(this, value);
}

std::string TUIView::GetBackground() {
  IUIViewEvents* host = Host();
  return host ? host->OnGetBackground(this) : std::string();
}

void TUIView::SetBackground(const std::string& value) {
  if (IUIViewEvents* host = Host()) host->OnSetBackground(this, value);
}

std::string TUIView::GetHint() {
  IUIViewEvents* host = Host();
  return host ? host->OnGetHint(this) : std::string();
}

void TUIView::SetHint(const std::string& value) {
  if (IUIViewEvents* host = Host()) host->OnSetHint(this, value);
}

std::int32_t TUIView::GetAlign() {
  IUIViewEvents* host = Host();
  return host ? host->OnGetAlign(this) : alNone;
}

void TUIView::SetAlign(std::int32_t value) {
  IUIViewEvents* host = Host();
  if (!host) return;
  // Read before the change, because a new alignment can make the host move the view; the stored
  // sizes are read back only when the value really differs.
  const std::int32_t current = host->OnGetAlign(this);
  host->OnSetAlign(this, value);
  if (value != current) UpdateBounds();
}

Variant TUIView::SizeValue(const TUISize& size, HostGetter getter) {
  Variant value = size.Get();
  IUIViewEvents* host = Host();
  // Null means that no size was given. A size that was given is answered in its own form, so "50%"
  // reads back as a percentage and not as the pixels it came to.
  if (value.IsNull() && host) return Variant((host->*getter)(this));
  return value;
}

// Both container methods need a host, which the size setters test for first. A null _parent is
// passed on as it is and stands for the top level.
std::int32_t TUIView::ContainerWidth() { return Host()->OnGetWidth(_parent); }
std::int32_t TUIView::ContainerHeight() { return Host()->OnGetHeight(_parent); }

void TUIView::SetLeft(const Variant& value) {
  // The size is kept in the form it was given, while the host gets pixels worked out for the
  // container as it is now. When the container changes later, Resize works out a percentage again.
  _left.Set(value);
  if (IUIViewEvents* host = Host()) {
    const std::int32_t container = ContainerWidth();
    host->OnSetLeft(this, _left.Get(container, CharWidth(), 0));
  }
}

void TUIView::SetTop(const Variant& value) {
  _top.Set(value);
  if (IUIViewEvents* host = Host()) {
    const std::int32_t container = ContainerHeight();
    host->OnSetTop(this, _top.Get(container, CharHeight(), 0));
  }
}

void TUIView::SetWidth(const Variant& value) {
  _width.Set(value);
  if (IUIViewEvents* host = Host()) {
    const std::int32_t container = ContainerWidth();
    host->OnSetWidth(this, _width.Get(container, CharWidth(), 0));
  }
}

void TUIView::SetHeight(const Variant& value) {
  _height.Set(value);
  if (IUIViewEvents* host = Host()) {
    const std::int32_t container = ContainerHeight();
    host->OnSetHeight(this, _height.Get(container, CharHeight(), 2));
  }
}

TUIViewFont* TUIView::GetFont() {
  if (!_font) _font = New<TUIViewFont>(js_context(), this);
  return _font.get();
}

void TUIView::SetFont(TUIFont* value) {
  TUIViewFont* font = GetFont();
  font->Assign(value);
  font->TellHost();
}

TUIViewMargins* TUIView::GetMargins() {
  if (!_margins) _margins = New<TUIViewMargins>(js_context(), this);
  return _margins.get();
}

void TUIView::SetMargins(TUIMargins* value) { GetMargins()->Assign(value); }

// ---- Host-side operations -----------------------------------------------------------------

std::int64_t TUIView::HWND() {
  IUIViewEvents* host = Host();
  // Teardown empties the implementation before the host destroys it, so from then on the answer is
  // -1 even with a host.
  if (!host || !VarHasValue(_view_implementation)) return -1;
  return static_cast<std::int64_t>(host->OnGetHWND(this));
}

void TUIView::Focus() {
  if (IUIViewEvents* host = Host()) host->OnFocus(this);
}

void TUIView::Invalidate() {
  if (IUIViewEvents* host = Host()) host->OnInvalidate(this);
}

std::int32_t TUIView::CharWidth() {
  IUIViewEvents* host = Host();
  if (!host) return -1;
  // The -1 doubles as the mark for not asked yet, so a host that answers -1 is asked again next
  // time.
  if (_charWidth == -1) _charWidth = host->OnGetCharWidth(this);
  return _charWidth;
}

std::int32_t TUIView::CharHeight() {
  IUIViewEvents* host = Host();
  if (!host) return -1;
  if (_charHeight == -1) _charHeight = host->OnGetCharHeight(this);
  return _charHeight;
}

TSize TUIView::GetTextExtent(const std::string& text, TUIFont* font) {
  IUIViewEvents* host = Host();
  return host ? host->OnGetTextExtent(this, text, font) : TSize{-1, -1};
}

TRectF TUIView::GetBounds() {
  IUIViewEvents* host = Host();
  return host ? host->OnGetBounds(this) : TRectF{};
}

void TUIView::SetBounds(float left, float top, float width, float height) {
  // All four are checked before any is stored.
  TUISize sizes[4] = {_left, _top, _width, _height};
  const float values[4] = {left, top, width, height};
  for (int i = 0; i < 4; ++i) sizes[i].Set(Variant(values[i]));
  _left = sizes[0];
  _top = sizes[1];
  _width = sizes[2];
  _height = sizes[3];
  IUIViewEvents* host = Host();
  if (!host) return;
  const std::int32_t containerWidth = ContainerWidth();
  const std::int32_t containerHeight = ContainerHeight();
  const std::int32_t charWidth = CharWidth();
  const std::int32_t charHeight = CharHeight();
  host->OnSetBounds(this, static_cast<float>(_left.GetF(containerWidth, charWidth, 0)),
                    static_cast<float>(_top.GetF(containerHeight, charHeight, 0)),
                    static_cast<float>(_width.GetF(containerWidth, charWidth, 0)),
                    static_cast<float>(_height.GetF(containerHeight, charHeight, 2)));
}

TPoint TUIView::ClientToParent(TPoint point, TUIView* parent) {
  // A view without parent, asked without an explicit one, has nothing to translate into and gets
  // its point back unchanged.
  if (!parent) parent = _parent;
  IUIViewEvents* host = Host();
  return host && parent ? host->OnClientToParent(this, parent, point) : point;
}

Variant TUIView::Screenshot() {
  IUIViewEvents* host = Host();
  return host ? host->OnScreenshot(this) : Variant();
}

Variant TUIView::Call(const std::string& method, const std::vector<Variant>& params) {
  IUIViewEvents* host = Host();
  return host ? host->OnCall(this, method, params) : Variant();
}

Variant TUIView::Show(const std::vector<std::string>& buttons, TViewCloseCallback onClose) {
  IUIViewEvents* host = Host();
  // Only a view without parent is shown by the host as a window of its own. The flag is then set
  // directly, as OnShow takes the place of OnSetVisible; Hide does the same with OnHide.
  if (host && !_parent) {
    _visible = true;
    return host->OnShow(this, buttons, std::move(onClose));
  }
  SetVisible(true);
  return Variant(true);
}

void TUIView::Hide() {
  IUIViewEvents* host = Host();
  if (host && !_parent) {
    _visible = false;
    host->OnHide(this);
    return;
  }
  SetVisible(false);
}

bool TUIView::IsDesignMode() {
  if (!Host()) return false;
  auto* designer = dynamic_cast<IPageDesignerControl*>(_view_implementation.Interface());
  return designer && designer->IsDesignMode();
}

Variant TUIView::Get(const std::string& name) { return Tv8ObjectHelper::Get<Variant>(*this, name); }

std::vector<RefPtr<TCommand>> TUIView::Commands() {
  const Variant value = Get("commands");
  // The list is returned at once and cannot wait for a promise to settle, so a promise is refused.
  if (value.VarType() == varJsPromise) throw EClientError(kCommandsPromise);
  return TCommand::FromArray(_UI ? _UI->Session() : nullptr, this, value);
}

void TUIView::Info(const std::string& text, std::int32_t callStackSize) {
  if (_app) _app->Info_(text, callStackSize);
}

void TUIView::Warning(const std::string& text, std::int32_t callStackSize) {
  if (_app) _app->Warning(text, callStackSize);
}

void TUIView::Error(const std::string& text, std::int32_t callStackSize) {
  if (_app) _app->Error(text, callStackSize);
}

Variant TUIView::InterfaceAsVariant(RefPtr<IInterface> value) {
  return Variant::FromInterface(std::move(value));
}

// ---- Layout -------------------------------------------------------------------------------

void TUIView::UpdateBounds() {
  // Decides for each size whether the form given by the script survives. An aligned view is
  // positioned by the host, so left and top become pixels; width and height do so where the
  // alignment stretches them. A width of "50%" stays relative under alLeft, but under alTop it is
  // replaced by the host's pixels and the percentage is gone.
  IUIViewEvents* host = Host();
  if (!host) return;
  const std::int32_t align = host->OnGetAlign(this);
  if (align != alNone) {
    _left = PixelSize(host->OnGetLeft(this));
    _top = PixelSize(host->OnGetTop(this));
  }
  const bool widthRelative = _width.HasProcentage() || _width.HasCharacters();
  if (align == alTop || align == alBottom || align == alClient || !widthRelative)
    _width = PixelSize(host->OnGetWidth(this));
  const bool heightRelative = _height.HasProcentage() || _height.HasCharacters();
  if (align == alLeft || align == alRight || align == alClient || !heightRelative)
    _height = PixelSize(host->OnGetHeight(this));
}

// The host takes one address for each side, and null marks a side that is not meant. With position
// 1 only the top is read and written: for 10 percent of a 200 pixel height the value is 20, and a
// current top margin of 15 gives true. Resize has already made sure that there is a host.
bool TUIView::ResizeMarginSide(TUIView& child, TUISize& side, int position, std::int32_t extent) {
  if (!side.HasProcentage()) return false;
  IUIViewEvents* host = Host();
  std::int32_t current = 0;
  std::int32_t* slots[4] = {nullptr, nullptr, nullptr, nullptr};
  slots[position] = &current;
  host->OnGetMargin(&child, slots[0], slots[1], slots[2], slots[3]);
  std::int32_t value = Percent(extent, side.Procentage);
  const bool changed = value != current;
  slots[position] = &value;
  host->OnSetMargin(&child, slots[0], slots[1], slots[2], slots[3]);
  return changed;
}

// First refreshes this view's own pixels from the host, then places the children that have
// percentages. Only the Pixels member is written in the first part, so the relative forms stay for
// later passes.
void TUIView::Resize() {
  IUIViewEvents* host = Host();
  if (!host) return;
  std::int32_t margin[4] = {0, 0, 0, 0};
  host->OnGetMargin(this, &margin[0], &margin[1], &margin[2], &margin[3]);
  TUIViewMargins* margins = GetMargins();
  margins->_Left().Pixels = margin[0];
  margins->_Top().Pixels = margin[1];
  margins->_Right().Pixels = margin[2];
  margins->_Bottom().Pixels = margin[3];
  _left.Pixels = host->OnGetLeft(this);
  _top.Pixels = host->OnGetTop(this);
  _width.Pixels = host->OnGetWidth(this);
  _height.Pixels = host->OnGetHeight(this);
  // Set while the parent is placing this view. If the host answers a new size by calling Resize on
  // it, just the pixels are refreshed; the parent starts the pass over its children afterwards.
  if (_resizeDisable) return;

  RefPtr<TUIView> self(this);
  // The pass works on a counted copy, since host calls may change the tree while it runs.
  const std::vector<RefPtr<TUIView>> children = _children;
  for (const RefPtr<TUIView>& child : children) {
    child->_resizeDisable = true;
    bool changed = false;
    try {
      const std::int32_t align = host->OnGetAlign(child.get());
      const auto place = [&](TUISize& size, std::int32_t extent,
                             std::int32_t (IUIViewEvents::*get)(TUIView*),
                             void (IUIViewEvents::*set)(TUIView*, std::int32_t)) {
        // The host's value is compared before it is overwritten, because the difference decides
        // whether the child's own children need a pass.
        const std::int32_t value = Percent(extent, size.Procentage);
        if (value != (host->*get)(child.get())) changed = true;
        (host->*set)(child.get(), value);
      };
      if (align == alNone && child->_left.HasProcentage())
        place(child->_left, host->OnGetWidth(this), &IUIViewEvents::OnGetLeft,
              &IUIViewEvents::OnSetLeft);
      if (align == alNone && child->_top.HasProcentage())
        place(child->_top, host->OnGetHeight(this), &IUIViewEvents::OnGetTop,
              &IUIViewEvents::OnSetTop);
      // An alignment to the left or right leaves the width free, so a percentage still applies;
      // the other alignments leave it to the host. Heights follow the same rule with top and
      // bottom.
      if ((align == alNone || align == alLeft || align == alRight) &&
          child->_width.HasProcentage())
        place(child->_width, host->OnGetWidth(this), &IUIViewEvents::OnGetWidth,
              &IUIViewEvents::OnSetWidth);
      if ((align == alNone || align == alTop || align == alBottom) &&
          child->_height.HasProcentage())
        place(child->_height, host->OnGetHeight(this), &IUIViewEvents::OnGetHeight,
              &IUIViewEvents::OnSetHeight);
      // Percentages can only have been given once the margins object exists, so the pass does not
      // make one for a child that lacks it.
      if (align != alNone && child->_margins) {
        TUIViewMargins& m = *child->_margins;
        if (m._Left().HasProcentage())
          changed |= ResizeMarginSide(*child, m._Left(), 0, host->OnGetWidth(this));
        if (m._Top().HasProcentage())
          changed |= ResizeMarginSide(*child, m._Top(), 1, host->OnGetHeight(this));
        if (m._Right().HasProcentage())
          changed |= ResizeMarginSide(*child, m._Right(), 2, host->OnGetWidth(this));
        if (m._Bottom().HasProcentage())
          changed |= ResizeMarginSide(*child, m._Bottom(), 3, host->OnGetHeight(this));
      }
      child->UpdateBounds();
    } catch (...) {
      // A flag left set would keep the child from ever laying out its own children again.
      child->_resizeDisable = false;
      throw;
    }
    child->_resizeDisable = false;
    // Must follow the reset of the flag, or the call would return early. A child whose values
    // stayed the same is not descended into, which ends the recursion.
    if (changed) child->Resize();
  }
}

// ---- Closing ------------------------------------------------------------------------------

bool TUIView::Close(const Variant& result, TViewCloseCallback onClose,
                    TViewDontCloseCallback onDontClose) {
  // Without a handler nobody can refuse, so the view closes at once and onDontClose is not used.
  if (!EventExists("close")) {
    CloseInternal(result, std::move(onClose));
    return false;
  }
  Assert(_UI != nullptr, "A view without manager cannot fire events");
  RefPtr<Tv8JsViewCloseEvent> event = _UI->Session()->NewV8Event<Tv8JsViewCloseEvent>();
  event->Target(this);
  event->OriginalTarget(this);
  if (VarHasValue(result)) event->Result(result);
  // A text result also serves as the button: closing with "ok" sets both Result and Button to
  // "ok".
  if (result.IsString()) event->Button(V2Str(result));
  event->Cancel(false);
  // The handler may finish after this call has returned; the reference captured in the closure
  // keeps the view alive until CloseInternal can run.
  RefPtr<TUIView> self(this);
  return FireCloseEvent(
      *this, event, [self, result, onClose] { self->CloseInternal(result, onClose); },
      std::move(onDontClose));
}

void TUIView::CloseInternal(const Variant& result, TViewCloseCallback onClose) {
  // The callback runs once: a host that takes the close over calls it
  // later; otherwise it follows the teardown.
  auto called = std::make_shared<bool>(false);
  // Copies of this closure share one flag through the shared pointer, so it does not matter
  // whether the host or this method calls first. The flag is set before onClose runs, which also
  // stops a call made from inside it.
  TViewCloseCallback once = [called, onClose = std::move(onClose)](const Variant& value) {
    if (std::exchange(*called, true)) return;
    if (onClose) onClose(value);
  };
  bool closeNow = true;
  RefPtr<TUIView> self(this);
  if (IUIViewEvents* host = Host()) host->OnClose(this, result, &closeNow, once);
  // A host that cleared the flag has taken the close over: nothing is torn down here, and the
  // callback is left to the host.
  if (!closeNow) return;
  Teardown();
  ClearChildren();
  once(result);
}

void TUIView::ReleaseUI() {
  RefPtr<TUIView> self(this);
  Teardown();
  ClearChildren();
  _app.reset();
}

// Can run more than once, for example on Close and again from the destructor. What an earlier run
// has finished is recognised by the cleared cache flag and the emptied implementation, handlers
// and parent.
void TUIView::Teardown() {
  // The object may not be counted any more while it is destroyed; otherwise
  // it stays alive while it leaves its lists.
  RefPtr<TUIView> self(_destructing ? nullptr : this);
  _destroying = true;
  IUIViewEvents* host = Host();
  // The host hears OnDestroying on the way down and OnDestroy on the way up. For a page with one
  // panel, both with an implementation, the order is OnDestroying page, OnDestroying panel,
  // OnDestroy panel, OnDestroy page.
  if (host) {
    host->OnSetVisible(this, false);
    if (VarHasValue(_view_implementation)) host->OnDestroying(this, _view_implementation);
  }
  // Each child removes itself from _children during its own teardown, so the loop needs a copy.
  // The child added last goes first.
  const std::vector<RefPtr<TUIView>> children = _children;
  for (auto it = children.rbegin(); it != children.rend(); ++it) (*it)->Teardown();
  // This and the cache entry below are found through _app, so both must come before it is reset.
  if (!_parent && _app) _app->RemoveTopmostView(this);
  if (_app_cache_register) {
    _app_cache_register = false;
    if (_app && _UI)
      if (TApplicationCacheEntry* entry = _UI->Session()->ApplicationCache().Peek(_app->GetName()))
        entry->RemoveInstance(_app.get());
  }
  // A failing dispose handler must not stop the cleanup. Its exception is kept until the host
  // object, the handlers and the parent link are let go, and is thrown again at the very end.
  std::exception_ptr failure;
  if (host && VarHasValue(_view_implementation)) {
    // A view being destroyed has no script twin left to be a target.
    if (!_destructing && BuiltinEventExists(TViewEvent::Dispose)) {
      RefPtr<Tv8JsViewDisposeEvent> event = _UI->Session()->NewV8Event<Tv8JsViewDisposeEvent>();
      event->Target(this);
      event->OriginalTarget(this);
      try {
        // Without a success callback the handler is called synchronously, so it still finds the
        // implementation and the application in place.
        FireEvent("dispose", {ObjectValue(event.get())}, {}, {});
      } catch (...) {
        failure = std::current_exception();
      }
      event->Clear();
    }
    // Emptied before the host is called, so a teardown that starts again from within OnDestroy
    // does not destroy the object a second time.
    const Variant implementation = std::exchange(_view_implementation, Variant());
    host->OnDestroy(this, implementation);
  }
  ClearEvents();
  _app.reset();
  // _parent is cleared before the removal, so nothing that runs during it still sees the old
  // parent. The reference taken at the top keeps the view alive when the parent's was the last.
  if (!_destructing && _parent) std::exchange(_parent, nullptr)->RemoveChild(this);
  if (failure) std::rethrow_exception(failure);
}

// ---- Script event handlers ----------------------------------------------------------------

Tv8Object* TUIView::Event(const std::string& event_name) const {
  auto it = _events.find(event_name);
  return it == _events.end() ? nullptr : it->second.get();
}

bool TUIView::EventExists(const std::string& event_name) const {
  return _events.contains(event_name);
}

// The old handler is released completely before the new one is stored, so setting the same object
// again ends with its twin strong. The answer holds its own reference to the old handler. The host
// is told about a removal too, with a null handler.
Variant TUIView::Event(const std::string& event_name, Tv8Object* handler) {
  Variant previous;
  if (auto it = _events.find(event_name); it != _events.end()) {
    RefPtr<Tv8Object> old = std::move(it->second);
    _events.erase(it);
    previous = ObjectValue(old.get());
    Tv8ObjectHelper::MakeWeak(*old);
  }
  if (handler) {
    Tv8ObjectHelper::MakeStrong(*handler);
    _events[event_name] = RefPtr<Tv8Object>(handler);
  }
  if (IUIViewEvents* host = Host()) host->OnEvent(this, event_name, handler);
  return previous;
}

// The handlers are moved out first, so releasing them cannot disturb the map. The host gets no
// OnEvent for these removals.
void TUIView::ClearEvents() {
  std::map<std::string, RefPtr<Tv8Object>> events = std::move(_events);
  _events.clear();
  for (auto& [name, handler] : events) Tv8ObjectHelper::MakeWeak(*handler);
  std::fill(std::begin(_builtinEventExists), std::end(_builtinEventExists), false);
}

Variant TUIView::SetBuiltinHandler(TViewEvent event, Tv8Object* handler) {
  // The flag is what Teardown asks before it fires dispose. Event itself does not touch it, so a
  // built-in handler has to be set through this method to be seen there.
  _builtinEventExists[static_cast<std::size_t>(event)] = handler != nullptr;
  return Event(std::string(ViewEventName(event)), handler);
}

Variant TUIView::Dispose(const Variant& handler) {
  auto* function = dynamic_cast<Tv8Callable*>(TTypeHelper::VariantAsObject<Tv8Object>(handler));
  return SetBuiltinHandler(TViewEvent::Dispose, function);
}

Variant TUIView::FireEvent(const std::string& event_name, const std::vector<Variant>& params,
                           TSuccessCallback<Variant> on_success, TErrorCallback on_error) {
  // A registered object that cannot be called is treated like no handler at all.
  auto* handler = dynamic_cast<Tv8Callable*>(Event(event_name));
  if (!handler) return {};
  // The handler may replace or remove itself while it runs, which would drop the map's reference.
  RefPtr<Tv8Callable> held(handler);
  RefPtr<Tv8Eval<Variant>> eval = New<Tv8Eval<Variant>>(*handler->RequireContext());
  if (!on_success)
    return eval->FunctionCallArray(this, *handler, std::span<const Variant>(params), {},
                                   std::move(on_error));
  // The view stays alive until the handler has completed.
  RefPtr<TUIView> self(this);
  // Both callbacks share this one reference, and whichever runs empties it. It is moved into a
  // local first, so the view lives until that callback has returned but is not held longer by
  // closures that remain.
  auto pending = std::make_shared<RefPtr<TUIView>>(self);
  eval->FunctionCallArray(
      this, *handler, std::span<const Variant>(params),
      [pending, on_success = std::move(on_success)](const Variant& value) {
        RefPtr<TUIView> done = std::exchange(*pending, {});
        on_success(value);
      },
      [pending, on_error = std::move(on_error)](TErrorData* error) {
        RefPtr<TUIView> done = std::exchange(*pending, {});
        if (on_error) on_error(error);
      });
  return {};
}

}  // namespace orv
