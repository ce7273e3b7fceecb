// The registration chains of the UI object and sessions, navigation, views, the main view and bars,
// margins and fonts.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "client/api/classes/enum_arguments.h"
#include "client/api/classes/margins_js.h"
#include "client/api/classes/navigation_js.h"
#include "client/api/classes/storages_js.h"
#include "client/api/classes/ui_js.h"
#include "client/api/classes/view_js.h"
#include "client/api/registration/script_api_chains.h"
#include "client/apps/application.h"
#include "client/apps/command.h"
#include "client/documents/files.h"
#include "client/session/session.h"
#include "client/ui/font.h"
#include "client/ui/margins.h"
#include "client/ui/ui_bars.h"
#include "client/ui/ui_manager.h"
#include "client/ui/ui_navigation.h"
#include "client/ui/ui_view.h"
#include "client/ui/ui_view_bound.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "common/variant_utils.h"

namespace orv {

namespace {

using Values = std::vector<Variant>;

// Gives null for a value that is not a callable script object. The callers rely on this null as
// the sign that no handler was passed, so they need no type test of their own.
Tv8Object* FunctionOf(const Variant& value) {
  return TTypeHelper::VariantAsObject<Tv8Callable>(value);
}

// An absent constructor argument leaves the default in place.
bool Given(const Variant& value) { return !value.IsEmpty() && !value.IsNull(); }

// A property read and written through a getter and a setter of the native
// class, the value passed on as it is.
template <class R, class T, class G, class S>
void Accessor(TScriptChain<T>& chain, std::string_view name, G get, S set) {
  // R is named by the caller and fixes the type scripts see; the getter's result converts to it.
  // The two member pointers are captured by copy because the lambdas run long after this call has
  // returned.
  chain.template Property<R>(
      name, [get](Tv8Context&, T& object) -> R { return (object.*get)(); },
      [set](Tv8Context&, T& object, const R& value) { (object.*set)(value); });
}

// ---- Margins, fonts and font styles ---------------------------------------------------------

void MarginsBodies(TScriptChain<TUIMargins>& chain) {
  // Unlike a font, margins get all four sides set here: `new Margins(5)` gives left 5 and an
  // integer 0 for top, right and bottom.
  chain.New<Variant, Variant, Variant, Variant>(
      [](Tv8Context& context, const std::string&, V8Persistent, const Variant& left,
         const Variant& top, const Variant& right, const Variant& bottom) {
        RefPtr<TUIMargins> margins = New<TUIMargins>(&context);
        // Replaces only an undefined or null side by 0. Any other value, a text included, goes to
        // the setter unchanged.
        const auto side = [](const Variant& value) {
          return Given(value) ? value : Variant(std::int32_t{0});
        };
        margins->SetLeft(side(left));
        margins->SetTop(side(top));
        margins->SetRight(side(right));
        margins->SetBottom(side(bottom));
        return margins;
      });
  // The sides are registered as variants, so a value of any type reaches the native setter without
  // a conversion on the way.
  Accessor<Variant>(chain, "bottom", &TUIMargins::GetBottom, &TUIMargins::SetBottom);
  Accessor<Variant>(chain, "right", &TUIMargins::GetRight, &TUIMargins::SetRight);
  Accessor<Variant>(chain, "top", &TUIMargins::GetTop, &TUIMargins::SetTop);
  Accessor<Variant>(chain, "left", &TUIMargins::GetLeft, &TUIMargins::SetLeft);
}

void FontBodies(TScriptChain<TUIFont>& chain) {
  // The colour (third) is accepted and not used: a font has none.
  chain.New<Variant, Variant, Variant, Variant>(
      [](Tv8Context& context, const std::string&, V8Persistent, const Variant& name,
         const Variant& size, const Variant&, const Variant& style) {
        RefPtr<TUIFont> font = New<TUIFont>(&context);
        // The conversion runs only on a given value; with `new Font(undefined, 12)` SetName is not
        // called and the size becomes 12.
        if (Given(name)) font->SetName(V2Str(name));
        if (Given(size)) font->SetSize(V2Int(size));
        // This argument needs no Given test: the cast gives null for an absent value and for one
        // that is not a font style, and SetStyle is then not called.
        if (auto* given = TTypeHelper::VariantAsObject<TUIFontStyle>(style)) font->SetStyle(given);
        return font;
      });
  Accessor<std::string>(chain, "name", &TUIFont::GetName, &TUIFont::SetName);
  Accessor<std::int32_t>(chain, "size", &TUIFont::GetSize, &TUIFont::SetSize);
  chain.Property<RefPtr<TUIFontStyle>>(
      "style", [](Tv8Context&, TUIFont& font) { return RefPtr<TUIFontStyle>(font.GetStyle()); },
      [](Tv8Context&, TUIFont& font, const RefPtr<TUIFontStyle>& style) {
        // An empty reference arrives at SetStyle as a null pointer.
        font.SetStyle(style.get());
      });
}

void FontStyleBodies(TScriptChain<TUIFontStyle>& chain) {
  chain.New<Variant, Variant, Variant, Variant>(
      [](Tv8Context& context, const std::string&, V8Persistent, const Variant& bold,
         const Variant& italic, const Variant& underline, const Variant& strikeout) {
        // The arguments are positional, and V2Bool gets false as the fallback for each: `new
        // FontStyle(true)` is bold and nothing else.
        RefPtr<TUIFontStyle> style = New<TUIFontStyle>(&context, nullptr);
        style->SetBold(V2Bool(bold, false));
        style->SetItalic(V2Bool(italic, false));
        style->SetUnderline(V2Bool(underline, false));
        style->SetStrikeout(V2Bool(strikeout, false));
        return style;
      });
  // Scripts say "strikethrough" where the native class says Strikeout; both names mean the same
  // flag.
  Accessor<bool>(chain, "strikethrough", &TUIFontStyle::GetStrikeout, &TUIFontStyle::SetStrikeout);
  Accessor<bool>(chain, "underline", &TUIFontStyle::GetUnderline, &TUIFontStyle::SetUnderline);
  Accessor<bool>(chain, "italic", &TUIFontStyle::GetItalic, &TUIFontStyle::SetItalic);
  Accessor<bool>(chain, "bold", &TUIFontStyle::GetBold, &TUIFontStyle::SetBold);
}

// ---- Views ----------------------------------------------------------------------------------

// The host's bounds as { left, top, width, height }: integers rounded half
// to even, or the floats as they are.
RefPtr<Tv8JsObject> BoundsObject(Tv8Context& context, TUIView& view, bool rounded) {
  // The rectangle holds edges, so width and height are differences, taken in double. Each value is
  // rounded on its own, so left plus width can miss the rounded right edge: left 10.5 and right
  // 111.5 give left 10 and width 101, together 111, while 111.5 alone rounds to 112.
  const TRectF rect = view.GetBounds();
  const double values[4] = {rect.Left, rect.Top, double(rect.Right) - rect.Left,
                            double(rect.Bottom) - rect.Top};
  // Names and values are matched by index, so the two arrays must keep the same order.
  // SetBoundsFrom reads the same four names.
  const char* names[4] = {"left", "top", "width", "height"};
  RefPtr<Tv8JsObject> bounds = context.NewObject();
  for (int i = 0; i < 4; ++i) {
    // The type given to Set decides what the script reads: whole numbers for "bounds", doubles for
    // "boundsF".
    if (rounded)
      bounds->Set<std::int32_t>(names[i], static_cast<std::int32_t>(std::nearbyint(values[i])));
    else
      bounds->Set<double>(names[i], values[i]);
  }
  return bounds;
}

// A script object's "left", "top", "width" and "height"; anything else is
// ignored.
void SetBoundsFrom(TUIView& view, const Variant& value, bool rounded) {
  // The type tag is tested before the cast and the cast's result after it. A value that fails
  // either test leaves the view untouched and raises no error here.
  if (value.VarType() != varJsObject) return;
  auto* object = TTypeHelper::VariantAsObject<Tv8JsObject>(value);
  if (object == nullptr) return;
  const char* names[4] = {"left", "top", "width", "height"};
  float values[4];
  for (int i = 0; i < 4; ++i) {
    // The current bounds are not merged in. All four sides are read from the object and sent
    // together, so a script that wants to change one side should start from a complete bounds
    // object.
    const Variant side = object->Get<Variant>(names[i]);
    // For "bounds" each side passes through an integer first; for "boundsF" it keeps its fraction.
    // Both end as float, which is what SetBounds is given.
    values[i] = rounded ? static_cast<float>(V2Int(side)) : static_cast<float>(V2Float(side));
  }
  view.SetBounds(values[0], values[1], values[2], values[3]);
}

// Registers the properties of a view; ViewBodies calls it before ViewMethods on the same chain. A
// property without a second function has no setter here, as with "app", "hwnd", "children" and
// "disposed".
void ViewProperties(TScriptChain<TUIView>& chain) {
  // Without an application the typed reads give scripts null.
  const auto app = [](Tv8Context&, TUIView& view) { return RefPtr<TApplication>(view.App()); };
  // Two script names for one getter, so both give the same application object.
  chain.Property<RefPtr<TApplication>>("app", app)
      .Property<RefPtr<TApplication>>("application", app);
  // The setter must see any value to refuse it with its own text, so the
  // property is untyped: a view with neither parent nor application reads
  // the empty value (undefined).
  chain.Property<Variant>(
      "parent",
      [](Tv8Context&, TUIView& view) {
        // The parent view wins, and the application is asked for only when there is none, so a
        // top-level view answers its application. The cast gives both branches the common type
        // TObject*.
        TObject* parent = view.Parent() ? static_cast<TObject*>(view.Parent()) : view.App();
        return parent ? Variant::FromObject(parent) : Variant();
      },
      TUIViewJS::_set_parent);
  chain.Property<std::uint64_t>(
      "hwnd", [](Tv8Context&, TUIView& view) { return static_cast<std::uint64_t>(view.HWND()); });
  // The array is built anew when the getter runs. It is a snapshot: adding to it or removing from
  // it in a script does not change the view's children, though its elements are the child views
  // themselves.
  chain.Property<Values>("children", [](Tv8Context&, TUIView& view) {
    Values children;
    for (const RefPtr<TUIView>& child : view.Children())
      children.push_back(Variant::FromObject(child.get()));
    return children;
  });
  Accessor<std::string>(chain, "name", &TUIView::GetName, &TUIView::SetName);
  Accessor<std::string>(chain, "caption", &TUIView::GetCaption, &TUIView::SetCaption);
  // Reading gives the view's value as a variant. Writing goes through NumericEnumArgument first,
  // with the enum's name and the member's name, so SetAlign gets only what that function has
  // accepted.
  chain.Property<Variant>(
      "align", [](Tv8Context&, TUIView& view) { return Variant(view.GetAlign()); },
      [](Tv8Context&, TUIView& view, const Variant& align) {
        view.SetAlign(NumericEnumArgument(align, "Align", {"align", 0}));
      });
  // These four are variants, passed on as they are, whereas "bounds" and "boundsF" below deal in
  // plain numbers.
  Accessor<Variant>(chain, "left", &TUIView::GetLeft, &TUIView::SetLeft);
  Accessor<Variant>(chain, "top", &TUIView::GetTop, &TUIView::SetTop);
  Accessor<Variant>(chain, "width", &TUIView::GetWidth, &TUIView::SetWidth);
  Accessor<Variant>(chain, "height", &TUIView::GetHeight, &TUIView::SetHeight);
  // One pass registers "bounds" with integers, the other "boundsF" with floats. The lambdas must
  // copy `rounded`, since the loop variable is gone when they run.
  for (const bool rounded : {true, false}) {
    chain.Property<Variant>(
        rounded ? "bounds" : "boundsF",
        [rounded](Tv8Context& context, TUIView& view) {
          RefPtr<Tv8JsObject> bounds = BoundsObject(context, view, rounded);
          // The varJsObject tag is the one SetBoundsFrom tests for, so a value read here has the
          // form the setter accepts. The variant is built from a counted reference, which keeps
          // the object alive after the local `bounds` goes.
          return Variant::FromInterface(
              RefPtr<IInterface>(static_cast<IBaseInterface*>(bounds.get())), varJsObject);
        },
        [rounded](Tv8Context&, TUIView& view, const Variant& value) {
          SetBoundsFrom(view, value, rounded);
        });
  }
  Accessor<bool>(chain, "visible", &TUIView::GetVisible, &TUIView::SetVisible);
  Accessor<bool>(chain, "enabled", &TUIView::GetEnabled, &TUIView::SetEnabled);
  Accessor<bool>(chain, "border", &TUIView::GetBorder, &TUIView::SetBorder);
  Accessor<bool>(chain, "tabStop", &TUIView::GetTabStop, &TUIView::SetTabStop);
  // Assigning does not swap the margins object: the view's own one is handed to AssignMargins to
  // take over the value. A script holding `view.margins` therefore still holds the view's object
  // afterwards.
  chain.Property<Variant>(
      "margins", [](Tv8Context&, TUIView& view) { return Variant::FromObject(view.GetMargins()); },
      [](Tv8Context&, TUIView& view, const Variant& value) {
        AssignMargins(*view.GetMargins(), value);
      });
  Accessor<std::string>(chain, "background", &TUIView::GetBackground, &TUIView::SetBackground);
  Accessor<std::string>(chain, "foreground", &TUIView::GetForeground, &TUIView::SetForeground);
  Accessor<std::string>(chain, "hint", &TUIView::GetHint, &TUIView::SetHint);
  // In contrast to the margins, the assigned font object itself is handed to the view, as a null
  // pointer when the reference is empty.
  chain.Property<RefPtr<TUIFont>>(
      "font", [](Tv8Context&, TUIView& view) { return RefPtr<TUIFont>(view.GetFont()); },
      [](Tv8Context&, TUIView& view, const RefPtr<TUIFont>& font) { view.SetFont(font.get()); });
  Accessor<std::int32_t>(chain, "cursor", &TUIView::GetCursor, &TUIView::SetCursor);
  Accessor<std::int32_t>(chain, "tabOrder", &TUIView::GetTabOrder, &TUIView::SetTabOrder);
  // There is no flag behind this: a view reads as disposed when its implementation holds no value.
  chain.Property<bool>(
      "disposed", [](Tv8Context&, TUIView& view) { return !VarHasValue(view.Implementation()); });
}

// A click fired by a script starts at the view's origin with the left button
// and no keys held; its handler's outcome goes to the context as any other.
TMouseEventArg ScriptClick(TUIView& view) {
  return TMouseEventArg::Create(&view, 0, 0, true, false, false, false, false, false);
}
// FireClick and FireDblClick are plain functions so that ViewMethods can pass them as its Fire
// pointer. Both build their argument with ScriptClick, so a double click starts from the same
// point and button as a click.
void FireClick(TUIView& view) { view.Click(ScriptClick(view), nullptr, nullptr); }
void FireDblClick(TUIView& view) { view.DblClick(ScriptClick(view), nullptr, nullptr); }

// Registers the methods of a view. Longer bodies are functions of TUIViewJS, short ones stand here
// as lambdas, and the event members share the `exchange` helper below.
void ViewMethods(TScriptChain<TUIView>& chain) {
  chain.Method<void>("invalidate", TUIViewJS::_invalidate);
  chain.MethodOpenArray<Variant, std::string>("show", TUIViewJS::_show);
  chain.MethodOpenArray<RefPtr<Tv8Promise>, std::string>("showModal", TUIViewJS::_show_modal);
  chain.Method<void>("hide", [](Tv8Context&, TUIView& view) { view.Hide(); });
  // The handler exchanges: with a function the previous handler comes back
  // and the function is stored; without one `fire` runs (when given) or the
  // handler is removed.
  using Fire = void (*)(TUIView&);
  // The outer lambda holds the chain by reference, which is enough because it is called only
  // inside this function. The inner one is called by scripts later and so copies `event` and
  // `fire`.
  const auto exchange = [&chain](std::string_view name, TViewEvent event, Fire fire) {
    chain.Method<Variant, Variant>(
        name, [event, fire](Tv8Context&, TUIView& view, const Variant& handler) -> Variant {
          // Anything that is not callable counts as no function, null and texts included.
          // `view.click(f)` stores f, while both `view.click()` and `view.click(null)` fire a
          // click.
          Tv8Object* function = FunctionOf(handler);
          if (function == nullptr && fire != nullptr) {
            fire(view);
            // A fired event gives the script undefined. The result of the handler is not returned
            // here, in contrast to the node handlers further down.
            return {};
          }
          return view.SetBuiltinHandler(event, function);
        });
  };
  // A lambda without captures converts to the Fire pointer; one that captured something would not
  // compile here. The view names itself as the first argument of Activate.
  exchange("activate", TViewEvent::Activate,
           [](TUIView& view) { view.Activate(&view, nullptr, nullptr); });
  // With nullptr as `fire`, a call without a function performs no action: `view.close()` takes the
  // stored close handler off and returns it, and does not close the view.
  exchange("close", TViewEvent::Close, nullptr);
  exchange("focus", TViewEvent::Focus, [](TUIView& view) { view.Focus(); });
  exchange("focusLost", TViewEvent::FocusLost, nullptr);
  // "call" answers with the result itself, "callAsync" with a TAsyncWork that produces it.
  chain.MethodOpenArray<Variant, Variant>("call", TUIViewJS::_call);
  chain.MethodOpenArray<TAsyncWork<Variant>, Variant>("callAsync", TUIViewJS::_call_async);
  // Here the event is chosen by its name at run time rather than by a TViewEvent. A handler that
  // is not callable is passed on as null.
  chain.Method<Variant, std::string, Variant>(
      "event", [](Tv8Context&, TUIView& view, const std::string& name, const Variant& handler) {
        return view.Event(name, FunctionOf(handler));
      });
  chain.Method<Variant, Variant>("dispose", TUIViewJS::_dispose);
  exchange("click", TViewEvent::Click, FireClick);
  // "dblClick" and "doubleClick" use the same event and so the same stored handler: one set
  // through the first name comes back when the second one replaces it.
  exchange("dblClick", TViewEvent::DoubleClick, FireDblClick);
  exchange("doubleClick", TViewEvent::DoubleClick, FireDblClick);
  exchange("contextMenu", TViewEvent::ContextMenu, nullptr);
  exchange("keyDown", TViewEvent::KeyDown, nullptr);
  exchange("mouseDown", TViewEvent::MouseDown, nullptr);
  exchange("mouseUp", TViewEvent::MouseUp, nullptr);
  exchange("mouseMove", TViewEvent::MouseMove, nullptr);
  exchange("resize", TViewEvent::Resize, nullptr);
  chain.Method<RefPtr<Tv8JsObject>, std::string, Variant>("measureText", TUIViewJS::_measure_text);
  // A point between pixels is the pixel it lies in.
  chain.Method<RefPtr<Tv8JsObject>, double, double, Variant>(
      "clientToParent", [](Tv8Context& context, TUIView& view, const double& x, const double& y,
                           const Variant& parent) {
        // The script's numbers are doubles and the native point is whole: x 10.7 becomes 10. The 1
        // and 2 tell WholePartArgument which argument it is looking at. A parent that is not a
        // view is passed as null.
        const TPoint point = view.ClientToParent(
            TPoint{WholePartArgument(x, {"clientToParent", 1}),
                   WholePartArgument(y, {"clientToParent", 2})},
            TTypeHelper::VariantAsObject<TUIView>(parent));
        RefPtr<Tv8JsObject> result = context.NewObject();
        result->Set<std::int32_t>("x", point.X);
        result->Set<std::int32_t>("y", point.Y);
        return result;
      });
  chain.Method<Variant>("screenshot", [](Tv8Context&, TUIView& view) { return view.Screenshot(); });
}

// The className that the chain passes in is handed on together with the three arguments, which
// stay variants: telling an application from a parent is left to TUIViewJS::New.
void ViewBodies(TScriptChain<TUIView>& chain) {
  chain.New<Variant, Variant, Variant>(
      [](Tv8Context& context, const std::string& className, V8Persistent, const Variant& library,
         const Variant& implementationClass, const Variant& appOrParent) {
        return TUIViewJS::New(context, className, library, implementationClass, appOrParent);
      });
  ViewProperties(chain);
  ViewMethods(chain);
}

// Only a constructor is registered here, with no library argument. AddUIChains ties this chain to
// that of TUIView, so the members of a view are not repeated.
void TopmostViewBodies(TScriptChain<TUITopmostView>& chain) {
  chain.New<Variant, Variant>([](Tv8Context& context, const std::string& className, V8Persistent,
                                 const Variant& implementationClass, const Variant& app) {
    return TUIViewJS::NewTopmost(context, className, implementationClass, app);
  });
}

// ---- The UI object and the bars -------------------------------------------------------------

TUIManager& UIOf(Tv8Context& context) { return TUIJS::ManagerOf(context); }

// A facade of the UI manager, made once and handed out on every read.
template <class F>
void Facade(TScriptChain<TUIManager>& chain, std::string_view name, F* (TUIManager::*facade)()) {
  // The getter keeps only the member pointer and looks the manager up from the calling context on
  // each read, so no manager is tied to the registration. The script receives a counted reference
  // to the facade.
  chain.StaticProperty<RefPtr<F>>(
      name, [facade](Tv8Context& context) { return RefPtr<F>((UIOf(context).*facade)()); });
}

// The members here are static: scripts use the UI object without creating one. Each lambda is
// given just the context and finds its manager through UIOf, so one registration serves every
// context.
void UIBodies(TScriptChain<TUIManager>& chain) {
  // The handle is unsigned: without host (-1) scripts read 2^64 - 1.
  chain.StaticProperty<std::uint64_t>(
      "hwnd", [](Tv8Context& context) { return static_cast<std::uint64_t>(UIOf(context).HWND()); });
  // The script names are often shorter than the native ones: "menu" is MainMenu, "view" is
  // MainView and "status" is StatusBar. Each facade class has a chain of its own, added in
  // AddUIChains.
  Facade<TUINavigation>(chain, "navigation", &TUIManager::Navigation);
  Facade<TUIMainMenu>(chain, "menu", &TUIManager::MainMenu);
  Facade<TUIMainView>(chain, "view", &TUIManager::MainView);
  Facade<TUIToolbar>(chain, "toolbar", &TUIManager::Toolbar);
  Facade<TUIMessages>(chain, "messages", &TUIManager::Messages);
  Facade<TUIStatusBar>(chain, "status", &TUIManager::StatusBar);
  chain.StaticMethod<void>("lock", [](Tv8Context& context) { UIOf(context).LockUI(); })
      .StaticMethod<void>("unlock", [](Tv8Context& context) { UIOf(context).UnlockUI(); });
  // The manager overloads one name: Cursor() reads and Cursor(value) sets. Visible, Source,
  // Focused and others below follow the same pattern.
  chain.StaticProperty<std::int32_t>(
      "cursor", [](Tv8Context& context) { return UIOf(context).Cursor(); },
      [](Tv8Context& context, const std::int32_t& cursor) { UIOf(context).Cursor(cursor); });
  chain.StaticProperty<Variant>("sessions",
                                [](Tv8Context& context) { return UIOf(context).Sessions(); });
  chain.StaticProperty<RefPtr<TDataRecords>>("icons", TUIJS::_get_icons);
  chain.StaticProperty<RefPtr<TLocalStorageJS>>("localStorage", NewLocalStorage)
      .StaticProperty<RefPtr<TSessionStorageJS>>("sessionStorage", NewSessionStorage)
      .StaticProperty<RefPtr<TServerStorageJS>>("serverStorage", NewServerStorage);
  // The alert receives the script's value unconverted, whereas confirm and prompt turn theirs into
  // text first. A confirm answers with a bool, a prompt with a variant.
  chain.StaticMethod<void, Variant>(
      "alert", [](Tv8Context& context, const Variant& text) { UIOf(context).Alert(text); });
  chain.StaticMethod<bool, Variant>("confirm", [](Tv8Context& context, const Variant& question) {
    return UIOf(context).Confirm(V2Str(question));
  });
  chain.StaticMethod<Variant, Variant, Variant>(
      "prompt", [](Tv8Context& context, const Variant& text, const Variant& defaultInput) {
        return UIOf(context).Prompt(V2Str(text), V2Str(defaultInput));
      });
  chain.StaticMethod<Variant, Variant>("browse", TUIJS::_browse);
  chain.StaticMethod<void, Variant, Variant, Variant, Variant>("toastNotify", TUIJS::_toast_notify);
}

// show, hide and visible of a bar: the host hears only of a change.
template <class T>
void BarBodies(TScriptChain<T>& chain) {
  // All three members end in the same Visible(bool), so `bar.show()` and `bar.visible = true` are
  // the same operation. T needs both overloads of Visible. The word `template` is required because
  // the type of the chain depends on T.
  chain.template Method<void>("show", [](Tv8Context&, T& bar) { bar.Visible(true); });
  chain.template Method<void>("hide", [](Tv8Context&, T& bar) { bar.Visible(false); });
  chain.template Property<bool>(
      "visible", [](Tv8Context&, T& bar) { return bar.Visible(); },
      [](Tv8Context&, T& bar, const bool& visible) { bar.Visible(visible); });
}

void MessagesBodies(TScriptChain<TUIMessages>& chain) {
  BarBodies(chain);
  // Each kind goes to the session's error callback, with up to five frames
  // of the calling script for warnings and errors.
  constexpr std::int32_t kDepth = 5;
  // Three script methods come from this table; the number is the kind that Error receives, rising
  // from information to error. A further kind needs only a new row, provided that Error knows its
  // number.
  const std::pair<const char*, std::int32_t> kinds[] = {
      {"addInfo", 0}, {"addWarning", 1}, {"addError", 2}};
  for (const auto& [name, level] : kinds) {
    // A structured binding cannot be captured by a lambda before C++20, hence the plain copy. It
    // also keeps the value once the table, a local array, is gone.
    const std::int32_t kind = level;
    chain.Method<void, Variant, Variant>(
        name, [kind](Tv8Context& context, TUIMessages&, const Variant& text,
                     const Variant& clickHandler) {
          // The messages object itself is not used: the session is found through the calling
          // context, which is also the one whose stack matters. The text is converted, while the
          // click handler goes on as the script gave it.
          TUIJS::SessionOf(context).Error(kind, V2Str(text), clickHandler, kDepth);
        });
  }
}

void StatusBodies(TScriptChain<TUIStatusBar>& chain) {
  // The text is set by a call, `bar.text("Ready")`, and not by assignment; no member here reads it
  // back.
  chain.Method<void, Variant>("text", [](Tv8Context&, TUIStatusBar& bar, const Variant& status) {
    bar.Status(V2Str(status));
  });
  BarBodies(chain);
}

// ---- Navigation -----------------------------------------------------------------------------

using NodeRef = RefPtr<TUINavigationNode>;

// Registers the navigation area. It does not use BarBodies, because "show" and "hide" call Show
// and Hide of their own here, while "visible" goes through Visible.
void NavigationBodies(TScriptChain<TUINavigation>& chain) {
  chain.Property<RefPtr<TApplications>>(
      "source",
      [](Tv8Context&, TUINavigation& navigation) {
        return RefPtr<TApplications>(navigation.Source());
      },
      [](Tv8Context&, TUINavigation& navigation, const RefPtr<TApplications>& apps) {
        navigation.Source(apps.get());
      });
  chain.Method<void>("show", [](Tv8Context&, TUINavigation& navigation) { navigation.Show(); })
      .Method<void>("hide", [](Tv8Context&, TUINavigation& navigation) { navigation.Hide(); })
      .Method<NodeRef, Variant>("find", TUINavigationJS::_find)
      .Method<Values, Variant>("findAll", TUINavigationJS::_find_all);
  // Assigning an empty reference passes a null node to Focused. Reading wraps whatever pointer
  // comes back, so without a focused node the reference is empty.
  chain.Property<NodeRef>(
      "focused",
      [](Tv8Context&, TUINavigation& navigation) { return NodeRef(navigation.Focused()); },
      [](Tv8Context&, TUINavigation& navigation, const NodeRef& node) {
        navigation.Focused(node.get());
      });
  chain.Property<NodeRef>(
      "root", [](Tv8Context&, TUINavigation& navigation) { return NodeRef(navigation.Root()); });
  chain.Property<bool>(
      "searchBox",
      [](Tv8Context&, TUINavigation& navigation) { return navigation.ShowSearchBox(); },
      [](Tv8Context&, TUINavigation& navigation, const bool& show) {
        navigation.ShowSearchBox(show);
      });
  chain.Property<bool>(
      "visible", [](Tv8Context&, TUINavigation& navigation) { return navigation.Visible(); },
      [](Tv8Context&, TUINavigation& navigation, const bool& visible) {
        navigation.Visible(visible);
      });
  chain.Method<void>("lock", [](Tv8Context&, TUINavigation& navigation) { navigation.LockUI(); })
      .Method<void>("unlock",
                    [](Tv8Context&, TUINavigation& navigation) { navigation.UnlockUI(); });
}

// Commands as the script array of their script objects; each element holds
// its command counted, as nothing else does.
Variant CommandsValue(const std::vector<RefPtr<TCommand>>& commands) {
  // The array is created at its full length and then filled by index, so an empty list gives an
  // array of length 0 and not undefined.
  Variant array = Variant::Vector(varVariant, static_cast<std::int32_t>(commands.size()));
  for (std::size_t i = 0; i < commands.size(); ++i)
    array.PutElement(static_cast<std::int32_t>(i),
                     Variant::FromInterface(RefPtr<IInterface>(
                         static_cast<IInvokable*>(commands[i].get()))));
  return array;
}

// The handler exchanges of a node: with a value the previous handler comes
// back and the value is stored; without one (undefined) the node performs
// the action and answers its result: the handler's result of a click or
// double click, the commands of a context menu.
void NodeHandlers(TScriptChain<TUINavigationNode>& chain) {
  using Swap = Variant (TUINavigationNode::*)(const Variant&);
  using Act = Variant (*)(TUINavigationNode&);
  // Only undefined counts as no value here. `node.click()` performs the click, while
  // `node.click(null)` hands null to the swap. The handlers of a view differ: there every value
  // that is not callable means no function.
  const auto exchange = [&chain](std::string_view name, Swap swap, Act act) {
    chain.Method<Variant, Variant>(
        name, [swap, act](Tv8Context&, TUINavigationNode& node, const Variant& handler) {
          return handler.IsEmpty() ? act(node) : (node.*swap)(handler);
        });
  };
  // Click is overloaded: without an argument it performs the click, with a variant it exchanges
  // the handler. The lambda wraps the first form, and the Swap parameter type picks the second one
  // from the member's name.
  const Act click = [](TUINavigationNode& node) { return node.Click(); };
  const Act dblClick = [](TUINavigationNode& node) { return node.DblClick(); };
  exchange("click", &TUINavigationNode::Click, click);
  exchange("dblClick", &TUINavigationNode::DblClick, dblClick);
  exchange("doubleClick", &TUINavigationNode::DblClick, dblClick);
  // The node answers with a native list, so the action alone needs converting; the exchange
  // returns its variant directly.
  exchange("contextMenu", &TUINavigationNode::ContextMenu,
           [](TUINavigationNode& node) { return CommandsValue(node.ContextMenu()); });
}

// A node's icon read by the icon's name and set by a name or an icon
// record; any other value clears it.
void NamedIcon(TScriptChain<TUINavigationNode>& chain, std::string_view name,
               IIcon* (TUINavigationNode::*get)() const, void (TUINavigationNode::*set)(IIcon*)) {
  // The value read is a name and the value written may be a record, so a script that assigns a
  // record reads back a text. On writing, the temporary reference keeps the icon alive only until
  // the setter returns.
  chain.Property<Variant>(
      name,
      [get](Tv8Context&, TUINavigationNode& node) {
        return Variant(TUINavigationNodeJS::IconName((node.*get)()));
      },
      [set](Tv8Context& context, TUINavigationNode& node, const Variant& icon) {
        (node.*set)(TUINavigationNodeJS::NamedIcon(context, icon).get());
      });
}

void NavigationNodeBodies(TScriptChain<TUINavigationNode>& chain) {
  using Node = TUINavigationNode;
  // An omitted argument counts as not recursive. The second argument is true in each Expand and
  // Collapse call of this function.
  chain.Method<void, Variant>("expand", [](Tv8Context&, Node& node, const Variant& recursive) {
    node.Expand(V2Bool(recursive, false), true);
  });
  chain.Method<void, Variant>("collapse", [](Tv8Context&, Node& node, const Variant& recursive) {
    node.Collapse(V2Bool(recursive, false), true);
  });
  chain.Property<bool>(
      "expanded", [](Tv8Context&, Node& node) { return node.Expanded(); },
      [](Tv8Context&, Node& node, const bool& expanded) {
        // Assigning works on this node without recursion: `node.expanded = true` makes the same
        // call as `node.expand()`.
        expanded ? node.Expand(false, true) : node.Collapse(false, true);
      });
  chain.Method<void>("focus", [](Tv8Context&, Node& node) { node.Focus(); });
  // Read-only: a script moves the focus with `focus()` above or by assigning "focused" of the
  // navigation.
  chain.Property<bool>("focused", [](Tv8Context&, Node& node) { return node.Focused(); });
  NodeHandlers(chain);
  chain.Property<RefPtr<TUINavigationNodes>>(
      "nodes", [](Tv8Context&, Node& node) { return RefPtr<TUINavigationNodes>(node.Nodes()); });
  chain.Property<RefPtr<TApplication>>(
      "app", [](Tv8Context&, Node& node) { return RefPtr<TApplication>(node.App()); },
      [](Tv8Context&, Node& node, const RefPtr<TApplication>& app) { node.App(app.get()); });
  chain.Property<RefPtr<TDocumentFile>>(
      "file", [](Tv8Context&, Node& node) { return RefPtr<TDocumentFile>(node.File()); },
      [](Tv8Context&, Node& node, const RefPtr<TDocumentFile>& file) { node.File(file.get()); });
  chain.Property<std::string>(
      "text", [](Tv8Context&, Node& node) { return node.Text(); },
      [](Tv8Context&, Node& node, const std::string& text) { node.Text(text); });
  // Reads like the two icons below but has its own setter, _set_icon, so what NamedIcon accepts on
  // writing says nothing about this property.
  chain.Property<Variant>(
      "icon",
      [](Tv8Context&, Node& node) { return Variant(TUINavigationNodeJS::IconName(node.Icon())); },
      TUINavigationNodeJS::_set_icon);
  // The same member name is passed twice. NamedIcon's parameter types select the const getter for
  // the first and the setter for the second.
  NamedIcon(chain, "stateIcon", &Node::StateIcon, &Node::StateIcon);
  NamedIcon(chain, "overlayIcon", &Node::OverlayIcon, &Node::OverlayIcon);
  chain.Property<NodeRef>("parent", [](Tv8Context&, Node& node) { return NodeRef(node.Parent()); });
  chain.Method<void>("delete", [](Tv8Context&, Node& node) { node.Delete(); })
      .Method<void>("remove", [](Tv8Context&, Node& node) { node.Remove(); })
      .Method<NodeRef, Variant>("find", TUINavigationNodeJS::_find)
      .Method<Values, Variant>("findAll", TUINavigationNodeJS::_find_all)
      .Method<bool, Variant>("isChildOf", TUINavigationNodeJS::_is_child_of);
}

void NavigationNodesBodies(TScriptChain<TUINavigationNodes>& chain) {
  using Nodes = TUINavigationNodes;
  chain.Method<NodeRef, Variant>("add", TUINavigationNodesJS::_add);
  // A value that is not a navigation node reaches _append as a null pointer, so that function has
  // to deal with null.
  chain.Method<void, Variant>("append", [](Tv8Context& context, Nodes& list, const Variant& node) {
    TUINavigationNodesJS::_append(context, list,
                                  TTypeHelper::VariantAsObject<TUINavigationNode>(node));
  });
  chain.Method<void, Variant>("remove", TUINavigationNodesJS::_remove);
  chain.Method<void>("clear", [](Tv8Context&, Nodes& list) { list.Clear(); });
  chain.Indexed<NodeRef>(
      [](Tv8Context&, Nodes& list, std::int32_t index) {
        // Indexes outside the list give an empty reference and do not reach Get: with three nodes,
        // 0 to 2 are looked up, while -1 and 3 are not. Count is asked each time, so the check
        // still holds after nodes were removed.
        return index >= 0 && index < list.Count() ? NodeRef(list.Get(index)) : NodeRef();
      },
      nullptr, [](Tv8Context&, Nodes& list) { return list.Count(); }, nullptr);
}

}  // namespace

// Each entry joins a native class, its script name and the function that fills its chain. The
// script names are the ones scripts see and need not match the native ones: TUIStatusBar is
// "UIStatus" and TUITopmostView is "TopmostView".
void AddUIChains(TScriptChains& chains) {
  AddChain<TUIManager>(chains, "UI", UIBodies);
  AddChain<TUISession>(chains, "UISession", [](TScriptChain<TUISession>& chain) {
    chain.Method<void, Variant>("sendMessage",
                                [](Tv8Context&, TUISession& session, const Variant& message) {
                                  session.SendMessage(V2Str(message));
                                });
  });
  AddChain<TUINavigation>(chains, "UINavigation", NavigationBodies);
  AddChain<TUINavigationNode>(chains, "UINavigationNode", NavigationNodeBodies);
  AddChain<TUINavigationNodes>(chains, "UINavigationNodes", NavigationNodesBodies);
  AddChain<TUIMainView>(chains, "UIMainView", [](TScriptChain<TUIMainView>& chain) {
    chain.Method<void>("lock", [](Tv8Context&, TUIMainView& view) { view.LockUI(); })
        .Method<void>("unlock", [](Tv8Context&, TUIMainView& view) { view.UnlockUI(); });
  });
  // The toolbar and the main menu have nothing beyond show, hide and visible, so the template
  // serves directly as their body. Messages and status call it from their own functions and add
  // members.
  AddChain<TUIToolbar>(chains, "UIToolbar", BarBodies<TUIToolbar>);
  AddChain<TUIMainMenu>(chains, "UIMainMenu", BarBodies<TUIMainMenu>);
  AddChain<TUIMessages>(chains, "UIMessages", MessagesBodies);
  AddChain<TUIStatusBar>(chains, "UIStatus", StatusBodies);
  AddChain<TUIView>(chains, "View", ViewBodies);
  // The second template argument names the base class, which is why TopmostViewBodies can leave
  // out the members of a view.
  AddChain<TUITopmostView, TUIView>(chains, "TopmostView", TopmostViewBodies);
  AddChain<TUIMargins>(chains, "Margins", MarginsBodies);
  AddChain<TUIFont>(chains, "Font", FontBodies);
  AddChain<TUIFontStyle>(chains, "FontStyle", FontStyleBodies);
}

}  // namespace orv
