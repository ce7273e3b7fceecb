// View-bound fonts, font styles and margins.
#include "client/ui/ui_view_bound.h"

#include "client/ui/ui_view.h"

namespace orv {

namespace {

// Keeps a view's font, font style and margins in step with the view's host. Setters store the new
// value first and then tell the host; the font and style getters let the host overwrite the stored
// value before they return it. Values that are not concerned go to the host as null pointers. A
// style reaches the view through its font, so detaching the view or the font ends the host calls,
// and the objects then work on stored values alone. That fallback rests on a null view giving a
// null host here.
IUIViewEvents* HostOf(TUIView* view) { return view ? view->Host() : nullptr; }

}  // namespace

// ---- Font ---------------------------------------------------------------------------------

TUIViewFont::TUIViewFont(Tv8Context* AContext, TUIView* AView) : TUIFont(AContext), _view(AView) {
  _name = kDefaultName;
  _size = kDefaultSize;
  // A virtual call in a constructor runs this class's version, so the first style is already bound
  // to the view. An override in a class derived from this one would not be reached here.
  _style = NewStyle();
}

// The style's pointer back to the font is not counted, so it has to be cut before the font's
// memory goes.
TUIViewFont::~TUIViewFont() { SetStyle(nullptr); }

RefPtr<TUIFontStyle> TUIViewFont::NewStyle() { return New<TUIViewFontStyle>(js_context(), this); }

void TUIViewFont::SetStyle(TUIFontStyle* Value) {
  // Only a null Value detaches. If no style was created, the cast gives null and nothing happens.
  // This runs before the base call, which may change what StyleCreated returns.
  if (!Value)
    if (auto* own = dynamic_cast<TUIViewFontStyle*>(StyleCreated())) own->DetachFont();
  TUIFont::SetStyle(Value);
}

std::string TUIViewFont::GetName() {
  // The host gets the address of the stored name, so what it writes there stays and is still
  // returned after DetachView.
  if (IUIViewEvents* host = HostOf(_view))
    host->OnGetFont(_view, &_name, nullptr, nullptr, nullptr, nullptr, nullptr);
  return _name;
}

std::int32_t TUIViewFont::GetSize() {
  if (IUIViewEvents* host = HostOf(_view))
    host->OnGetFont(_view, nullptr, &_size, nullptr, nullptr, nullptr, nullptr);
  return _size;
}

void TUIViewFont::SetName(const std::string& value) {
  _name = value;
  if (IUIViewEvents* host = HostOf(_view))
    host->OnSetFont(_view, &_name, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void TUIViewFont::SetSize(std::int32_t value) {
  _size = value;
  if (IUIViewEvents* host = HostOf(_view))
    host->OnSetFont(_view, nullptr, &_size, nullptr, nullptr, nullptr, nullptr);
}

void TUIViewFont::TellHost() {
  IUIViewEvents* host = HostOf(_view);
  if (!host) return;
  TUIFontStyle* style = StyleCreated();
  // The qualified calls skip the overrides, which would ask the host and let its old flags replace
  // the ones it is about to be told. Without a style all four flags are false.
  bool bold = style && style->TUIFontStyle::GetBold();
  bool italic = style && style->TUIFontStyle::GetItalic();
  bool underline = style && style->TUIFontStyle::GetUnderline();
  bool strikeout = style && style->TUIFontStyle::GetStrikeout();
  host->OnSetFont(_view, &_name, &_size, &bold, &italic, &underline, &strikeout);
}

// ---- Font style ---------------------------------------------------------------------------

TUIViewFontStyle::TUIViewFontStyle(Tv8Context* AContext, TUIFont* AFont)
    : TUIFontStyle(AContext, AFont) {
  // Null for a font that is not view-bound; View() is then null as well and the style uses only
  // its stored flags.
  _font = dynamic_cast<TUIViewFont*>(AFont);
}

bool TUIViewFontStyle::AskFlag(bool& flag, int position) {
  TUIView* view = View();
  if (IUIViewEvents* host = HostOf(view)) {
    bool* flags[4] = {nullptr, nullptr, nullptr, nullptr};
    // Position 2 gives {null, null, &flag, null}, so the host is asked about underline alone. The
    // position indexes the array and must be 0 to 3.
    flags[position] = &flag;
    host->OnGetFont(view, nullptr, nullptr, flags[0], flags[1], flags[2], flags[3]);
  }
  return flag;
}

void TUIViewFontStyle::TellFlag(bool& flag, int position, bool value) {
  flag = value;
  TUIView* view = View();
  if (IUIViewEvents* host = HostOf(view)) {
    bool* flags[4] = {nullptr, nullptr, nullptr, nullptr};
    flags[position] = &flag;
    host->OnSetFont(view, nullptr, nullptr, flags[0], flags[1], flags[2], flags[3]);
  }
}

bool TUIViewFontStyle::GetBold() { return AskFlag(_bold, 0); }
bool TUIViewFontStyle::GetItalic() { return AskFlag(_italic, 1); }
bool TUIViewFontStyle::GetUnderline() { return AskFlag(_underline, 2); }
bool TUIViewFontStyle::GetStrikeout() { return AskFlag(_strikeout, 3); }
void TUIViewFontStyle::SetBold(bool value) { TellFlag(_bold, 0, value); }
void TUIViewFontStyle::SetItalic(bool value) { TellFlag(_italic, 1, value); }
void TUIViewFontStyle::SetStrikeout(bool value) { TellFlag(_strikeout, 3, value); }
void TUIViewFontStyle::SetUnderline(bool value) { TellFlag(_underline, 2, value); }

// ---- Margins ------------------------------------------------------------------------------

std::int32_t TUIViewMargins::Pixels(TUISize& side, bool horizontal) {
  // Reads _view unchecked: both callers have returned already if there is no host, which includes
  // a null view.
  const std::int32_t container = horizontal ? _view->ContainerWidth() : _view->ContainerHeight();
  const std::int32_t cell = horizontal ? _view->CharWidth() : _view->CharHeight();
  return side.Get(container, cell, 0);
}

void TUIViewMargins::TellSide(TUISize& side, int position) {
  IUIViewEvents* host = HostOf(_view);
  if (!host) return;
  // Left (0) and right (2) are measured against width, top (1) and bottom (3) against height. Only
  // this local holds the pixels handed to the host.
  std::int32_t value = Pixels(side, position == 0 || position == 2);
  std::int32_t* sides[4] = {nullptr, nullptr, nullptr, nullptr};
  sides[position] = &value;
  host->OnSetMargin(_view, sides[0], sides[1], sides[2], sides[3]);
}

void TUIViewMargins::SetLeft(const Variant& value) {
  TUIMargins::SetLeft(value);
  TellSide(__left, 0);
}

void TUIViewMargins::SetTop(const Variant& value) {
  TUIMargins::SetTop(value);
  TellSide(__top, 1);
}

void TUIViewMargins::SetRight(const Variant& value) {
  TUIMargins::SetRight(value);
  TellSide(__right, 2);
}

void TUIViewMargins::SetBottom(const Variant& value) {
  TUIMargins::SetBottom(value);
  TellSide(__bottom, 3);
}

void TUIViewMargins::Assign(TUIMargins* ASource) {
  // The base call comes first so that the pixels are taken from the new sides; one host call then
  // reports all four.
  TUIMargins::Assign(ASource);
  IUIViewEvents* host = HostOf(_view);
  if (!host) return;
  std::int32_t left = Pixels(__left, true);
  std::int32_t top = Pixels(__top, false);
  std::int32_t right = Pixels(__right, true);
  std::int32_t bottom = Pixels(__bottom, false);
  host->OnSetMargin(_view, &left, &top, &right, &bottom);
}

}  // namespace orv
