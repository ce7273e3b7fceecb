// The registration chains of the UI object and sessions, navigation, views, the main view and bars,
// margins and fonts.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "client/api/classes/margins_js.h"
#include "client/api/classes/pending_classes.h"
#include "client/api/classes/storages_js.h"
#include "client/api/classes/view_js.h"
#include "client/api/registration/script_api_chains.h"
#include "client/apps/application.h"
#include "client/ui/font.h"
#include "client/ui/margins.h"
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

Tv8Object* FunctionOf(const Variant& value) {
  return TTypeHelper::VariantAsObject<Tv8Callable>(value);
}

// An absent constructor argument leaves the default in place.
bool Given(const Variant& value) { return !value.IsEmpty() && !value.IsNull(); }

// A property read and written through a getter and a setter of the native
// class, the value passed on as it is.
template <class R, class T, class G, class S>
void Accessor(TScriptChain<T>& chain, std::string_view name, G get, S set) {
  chain.template Property<R>(
      name, [get](Tv8Context&, T& object) -> R { return (object.*get)(); },
      [set](Tv8Context&, T& object, const R& value) { (object.*set)(value); });
}

// ---- Margins, fonts and font styles ---------------------------------------------------------

void MarginsBodies(TScriptChain<TUIMargins>& chain) {
  chain.New<Variant, Variant, Variant, Variant>(
      [](Tv8Context& context, const std::string&, V8Persistent, const Variant& left,
         const Variant& top, const Variant& right, const Variant& bottom) {
        RefPtr<TUIMargins> margins = New<TUIMargins>(&context);
        const auto side = [](const Variant& value) {
          return Given(value) ? value : Variant(std::int32_t{0});
        };
        margins->SetLeft(side(left));
        margins->SetTop(side(top));
        margins->SetRight(side(right));
        margins->SetBottom(side(bottom));
        return margins;
      });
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
        if (Given(name)) font->SetName(V2Str(name));
        if (Given(size)) font->SetSize(V2Int(size));
        if (auto* given = TTypeHelper::VariantAsObject<TUIFontStyle>(style)) font->SetStyle(given);
        return font;
      });
  Accessor<std::string>(chain, "name", &TUIFont::GetName, &TUIFont::SetName);
  Accessor<std::int32_t>(chain, "size", &TUIFont::GetSize, &TUIFont::SetSize);
  chain.Property<RefPtr<TUIFontStyle>>(
      "style", [](Tv8Context&, TUIFont& font) { return RefPtr<TUIFontStyle>(font.GetStyle()); },
      [](Tv8Context&, TUIFont& font, const RefPtr<TUIFontStyle>& style) {
        font.SetStyle(style.get());
      });
}

void FontStyleBodies(TScriptChain<TUIFontStyle>& chain) {
  chain.New<Variant, Variant, Variant, Variant>(
      [](Tv8Context& context, const std::string&, V8Persistent, const Variant& bold,
         const Variant& italic, const Variant& underline, const Variant& strikeout) {
        RefPtr<TUIFontStyle> style = New<TUIFontStyle>(&context, nullptr);
        style->SetBold(V2Bool(bold, false));
        style->SetItalic(V2Bool(italic, false));
        style->SetUnderline(V2Bool(underline, false));
        style->SetStrikeout(V2Bool(strikeout, false));
        return style;
      });
  Accessor<bool>(chain, "strikethrough", &TUIFontStyle::GetStrikeout, &TUIFontStyle::SetStrikeout);
  Accessor<bool>(chain, "underline", &TUIFontStyle::GetUnderline, &TUIFontStyle::SetUnderline);
  Accessor<bool>(chain, "italic", &TUIFontStyle::GetItalic, &TUIFontStyle::SetItalic);
  Accessor<bool>(chain, "bold", &TUIFontStyle::GetBold, &TUIFontStyle::SetBold);
}

// ---- Views ----------------------------------------------------------------------------------

// The host's bounds as { left, top, width, height }: integers rounded half
// to even, or the floats as they are.
RefPtr<Tv8JsObject> BoundsObject(Tv8Context& context, TUIView& view, bool rounded) {
  const TRectF rect = view.GetBounds();
  const double values[4] = {rect.Left, rect.Top, double(rect.Right) - rect.Left,
                            double(rect.Bottom) - rect.Top};
  const char* names[4] = {"left", "top", "width", "height"};
  RefPtr<Tv8JsObject> bounds = context.NewObject();
  for (int i = 0; i < 4; ++i) {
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
  if (value.VarType() != varJsObject) return;
  auto* object = TTypeHelper::VariantAsObject<Tv8JsObject>(value);
  if (object == nullptr) return;
  const char* names[4] = {"left", "top", "width", "height"};
  float values[4];
  for (int i = 0; i < 4; ++i) {
    const Variant side = object->Get<Variant>(names[i]);
    values[i] = rounded ? static_cast<float>(V2Int(side)) : static_cast<float>(V2Float(side));
  }
  view.SetBounds(values[0], values[1], values[2], values[3]);
}

void ViewProperties(TScriptChain<TUIView>& chain) {
  // Without an application the typed reads give scripts null.
  const auto app = [](Tv8Context&, TUIView& view) { return RefPtr<TApplication>(view.App()); };
  chain.Property<RefPtr<TApplication>>("app", app)
      .Property<RefPtr<TApplication>>("application", app);
  // The setter must see any value to refuse it with its own text, so the
  // property is untyped: a view with neither parent nor application reads
  // the empty value (undefined).
  chain.Property<Variant>(
      "parent",
      [](Tv8Context&, TUIView& view) {
        TObject* parent = view.Parent() ? static_cast<TObject*>(view.Parent()) : view.App();
        return parent ? Variant::FromObject(parent) : Variant();
      },
      TUIViewJS::_set_parent);
  chain.Property<std::uint64_t>(
      "hwnd", [](Tv8Context&, TUIView& view) { return static_cast<std::uint64_t>(view.HWND()); });
  chain.Property<Values>("children", [](Tv8Context&, TUIView& view) {
    Values children;
    for (const RefPtr<TUIView>& child : view.Children())
      children.push_back(Variant::FromObject(child.get()));
    return children;
  });
  Accessor<std::string>(chain, "name", &TUIView::GetName, &TUIView::SetName);
  Accessor<std::string>(chain, "caption", &TUIView::GetCaption, &TUIView::SetCaption);
  Accessor<std::int32_t>(chain, "align", &TUIView::GetAlign, &TUIView::SetAlign);
  Accessor<Variant>(chain, "left", &TUIView::GetLeft, &TUIView::SetLeft);
  Accessor<Variant>(chain, "top", &TUIView::GetTop, &TUIView::SetTop);
  Accessor<Variant>(chain, "width", &TUIView::GetWidth, &TUIView::SetWidth);
  Accessor<Variant>(chain, "height", &TUIView::GetHeight, &TUIView::SetHeight);
  for (const bool rounded : {true, false}) {
    chain.Property<Variant>(
        rounded ? "bounds" : "boundsF",
        [rounded](Tv8Context& context, TUIView& view) {
          RefPtr<Tv8JsObject> bounds = BoundsObject(context, view, rounded);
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
  chain.Property<Variant>(
      "margins", [](Tv8Context&, TUIView& view) { return Variant::FromObject(view.GetMargins()); },
      [](Tv8Context&, TUIView& view, const Variant& value) {
        AssignMargins(*view.GetMargins(), value);
      });
  Accessor<std::string>(chain, "background", &TUIView::GetBackground, &TUIView::SetBackground);
  Accessor<std::string>(chain, "foreground", &TUIView::GetForeground, &TUIView::SetForeground);
  Accessor<std::string>(chain, "hint", &TUIView::GetHint, &TUIView::SetHint);
  chain.Property<RefPtr<TUIFont>>(
      "font", [](Tv8Context&, TUIView& view) { return RefPtr<TUIFont>(view.GetFont()); },
      [](Tv8Context&, TUIView& view, const RefPtr<TUIFont>& font) { view.SetFont(font.get()); });
  Accessor<std::int32_t>(chain, "cursor", &TUIView::GetCursor, &TUIView::SetCursor);
  Accessor<std::int32_t>(chain, "tabOrder", &TUIView::GetTabOrder, &TUIView::SetTabOrder);
  chain.Property<bool>(
      "disposed", [](Tv8Context&, TUIView& view) { return !VarHasValue(view.Implementation()); });
}

// A click fired by a script starts at the view's origin with the left button
// and no keys held; its handler's outcome goes to the context as any other.
TMouseEventArg ScriptClick(TUIView& view) {
  return TMouseEventArg::Create(&view, 0, 0, true, false, false, false, false, false);
}
void FireClick(TUIView& view) { view.Click(ScriptClick(view), nullptr, nullptr); }
void FireDblClick(TUIView& view) { view.DblClick(ScriptClick(view), nullptr, nullptr); }

void ViewMethods(TScriptChain<TUIView>& chain) {
  chain.Method<void>("invalidate", TUIViewJS::_invalidate);
  chain.MethodOpenArray<Variant, std::string>("show", TUIViewJS::_show);
  chain.MethodOpenArray<RefPtr<Tv8Promise>, std::string>("showModal", TUIViewJS::_show_modal);
  chain.Method<void>("hide", [](Tv8Context&, TUIView& view) { view.Hide(); });
  // The handler exchanges: with a function the previous handler comes back
  // and the function is stored; without one `fire` runs (when given) or the
  // handler is removed.
  using Fire = void (*)(TUIView&);
  const auto exchange = [&chain](std::string_view name, TViewEvent event, Fire fire) {
    chain.Method<Variant, Variant>(
        name, [event, fire](Tv8Context&, TUIView& view, const Variant& handler) -> Variant {
          Tv8Object* function = FunctionOf(handler);
          if (function == nullptr && fire != nullptr) {
            fire(view);
            return {};
          }
          return view.SetBuiltinHandler(event, function);
        });
  };
  exchange("activate", TViewEvent::Activate,
           [](TUIView& view) { view.Activate(&view, nullptr, nullptr); });
  exchange("close", TViewEvent::Close, nullptr);
  exchange("focus", TViewEvent::Focus, [](TUIView& view) { view.Focus(); });
  exchange("focusLost", TViewEvent::FocusLost, nullptr);
  chain.MethodOpenArray<Variant, Variant>("call", TUIViewJS::_call);
  chain.MethodOpenArray<TAsyncWork<Variant>, Variant>("callAsync", TUIViewJS::_call_async);
  chain.Method<Variant, std::string, Variant>(
      "event", [](Tv8Context&, TUIView& view, const std::string& name, const Variant& handler) {
        return view.Event(name, FunctionOf(handler));
      });
  chain.Method<Variant, Variant>("dispose", TUIViewJS::_dispose);
  exchange("click", TViewEvent::Click, FireClick);
  exchange("dblClick", TViewEvent::DoubleClick, FireDblClick);
  exchange("doubleClick", TViewEvent::DoubleClick, FireDblClick);
  exchange("contextMenu", TViewEvent::ContextMenu, nullptr);
  exchange("keyDown", TViewEvent::KeyDown, nullptr);
  exchange("mouseDown", TViewEvent::MouseDown, nullptr);
  exchange("mouseUp", TViewEvent::MouseUp, nullptr);
  exchange("mouseMove", TViewEvent::MouseMove, nullptr);
  exchange("resize", TViewEvent::Resize, nullptr);
  chain.Method<RefPtr<Tv8JsObject>, std::string, Variant>("measureText", TUIViewJS::_measure_text);
  chain.Method<RefPtr<Tv8JsObject>, std::int32_t, std::int32_t, Variant>(
      "clientToParent", [](Tv8Context& context, TUIView& view, const std::int32_t& x,
                           const std::int32_t& y, const Variant& parent) {
        const TPoint point =
            view.ClientToParent(TPoint{x, y}, TTypeHelper::VariantAsObject<TUIView>(parent));
        RefPtr<Tv8JsObject> result = context.NewObject();
        result->Set<std::int32_t>("x", point.X);
        result->Set<std::int32_t>("y", point.Y);
        return result;
      });
  chain.Method<Variant>("screenshot", [](Tv8Context&, TUIView& view) { return view.Screenshot(); });
}

void ViewBodies(TScriptChain<TUIView>& chain) {
  chain.New<Variant, Variant, Variant>(
      [](Tv8Context& context, const std::string& className, V8Persistent, const Variant& library,
         const Variant& implementationClass, const Variant& appOrParent) {
        return TUIViewJS::New(context, className, library, implementationClass, appOrParent);
      });
  ViewProperties(chain);
  ViewMethods(chain);
}

void TopmostViewBodies(TScriptChain<TUITopmostView>& chain) {
  chain.New<Variant, Variant>([](Tv8Context& context, const std::string& className, V8Persistent,
                                 const Variant& implementationClass, const Variant& app) {
    return TUIViewJS::NewTopmost(context, className, implementationClass, app);
  });
}

}  // namespace

void AddUIChains(TScriptChains& chains) {
  AddChain<pending::TUIManager>(chains, "UI", [](TScriptChain<pending::TUIManager>& chain) {
    chain.StaticProperty<RefPtr<TLocalStorageJS>>("localStorage", NewLocalStorage)
        .StaticProperty<RefPtr<TSessionStorageJS>>("sessionStorage", NewSessionStorage)
        .StaticProperty<RefPtr<TServerStorageJS>>("serverStorage", NewServerStorage);
  });
  AddChain<pending::TUISession>(chains, "UISession");
  AddChain<TUINavigation>(chains, "UINavigation");
  AddChain<TUINavigationNode>(chains, "UINavigationNode");
  AddChain<TUINavigationNodes>(chains, "UINavigationNodes");
  AddChain<pending::TUIMainView>(chains, "UIMainView");
  AddChain<pending::TUIToolbar>(chains, "UIToolbar");
  AddChain<pending::TUIMainMenu>(chains, "UIMainMenu");
  AddChain<pending::TUIMessages>(chains, "UIMessages");
  AddChain<pending::TUIStatusBar>(chains, "UIStatus");
  AddChain<TUIView>(chains, "View", ViewBodies);
  AddChain<TUITopmostView, TUIView>(chains, "TopmostView", TopmostViewBodies);
  AddChain<TUIMargins>(chains, "Margins", MarginsBodies);
  AddChain<TUIFont>(chains, "Font", FontBodies);
  AddChain<TUIFontStyle>(chains, "FontStyle", FontStyleBodies);
}

}  // namespace orv
