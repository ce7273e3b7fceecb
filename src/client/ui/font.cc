// Fonts and font styles.
#include "client/ui/font.h"

#include "client/session/session_script.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "common/text_utils.h"
#include "common/variant_utils.h"
#include "rtl/text.h"

namespace orv {

TUIFontStyle::TUIFontStyle(Tv8Context* AContext, TUIFont*) : Tv8Object(AContext, nullptr) {}

void TUIFontStyle::Assign(TUIFontStyle* ASource) {
  _bold = ASource && ASource->_bold;
  _italic = ASource && ASource->_italic;
  _underline = ASource && ASource->_underline;
  _strikeout = ASource && ASource->_strikeout;
}

bool TUIFontStyle::IsFontStyleObject(TSession* ASession, const Variant& AValue,
                                     RefPtr<TUIFontStyle>& AStyle) {
  AStyle.reset();
  // A native style is shared with the caller, not copied, so later changes to it show on both
  // sides.
  if (auto* style = TTypeHelper::VariantAsObject<TUIFontStyle>(AValue)) {
    AStyle = RefPtr<TUIFontStyle>(style);
    return true;
  }
  if (AValue.VarType() != varJsObject) return false;
  auto* object = TTypeHelper::VariantAsObject<Tv8JsObject>(AValue);
  if (!object) return false;
  const Variant bold = object->Get<Variant>("bold");
  const Variant italic = object->Get<Variant>("italic");
  const Variant underline = object->Get<Variant>("underline");
  const Variant strikeout = object->Get<Variant>("strikethrough");
  // Only absence counts here: { bold: false } is still a style, with all flags clear, while an
  // object with none of the four keys is refused and AStyle stays null.
  if (bold.IsEmpty() && italic.IsEmpty() && underline.IsEmpty() && strikeout.IsEmpty())
    return false;
  RefPtr<TUIFontStyle> style = ASession->NewV8Object<TUIFontStyle>();
  style->_bold = V2Bool(bold, false);
  style->_italic = V2Bool(italic, false);
  style->_underline = V2Bool(underline, false);
  style->_strikeout = V2Bool(strikeout, false);
  AStyle = std::move(style);
  return true;
}

TUIFont::TUIFont(Tv8Context* AContext) : Tv8Object(AContext, nullptr) {}

RefPtr<TUIFontStyle> TUIFont::NewStyle() { return New<TUIFontStyle>(js_context(), this); }

TUIFontStyle* TUIFont::GetStyle() {
  // Goes through the virtual NewStyle, so a derived font gets its own kind of style here.
  if (!_style) _style = NewStyle();
  return _style.get();
}

// Flags are copied into the font's own style object, made now if needed, so two fonts never come
// to share one through this setter.
void TUIFont::SetStyle(TUIFontStyle* Value) {
  if (Value)
    GetStyle()->Assign(Value);
  else
    _style.reset();
}

void TUIFont::Assign(TUIFont* ASource) {
  if (!ASource) {
    _name = kDefaultName;
    _size = kDefaultSize;
    SetStyle(nullptr);
    return;
  }
  // Copies the stored fields and not the getters' results, so a getter overridden in a derived
  // source has no say here.
  _name = ASource->_name;
  _size = ASource->_size;
  // A source that never made a style passes null, which drops this font's style too.
  SetStyle(ASource->_style.get());
}

std::string TUIFont::JavascriptProperites() {
  std::string result;
  const auto append = [&result](const std::string& part) {
    if (!result.empty()) result += ", ";
    result += part;
  };
  const std::string name = GetName();
  // The comparison ignores case, so "segoe ui" also counts as the default and is left out.
  if (!name.empty() && !SameText(name, kDefaultName)) append("name: " + QuotedJsString(name));
  const std::int32_t size = GetSize();
  if (size != 0 && size != kDefaultSize) append("size: " + std::to_string(size));
  // Reading the style makes one if the font had none, so StyleCreated is no longer null after this
  // call.
  TUIFontStyle* style = GetStyle();
  std::string flags;
  const auto flag = [&flags](bool set, const char* text) {
    if (!set) return;
    if (!flags.empty()) flags += ", ";
    flags += text;
  };
  flag(style->GetBold(), "bold: true");
  flag(style->GetItalic(), "italic: true");
  flag(style->GetUnderline(), "underline: true");
  flag(style->GetStrikeout(), "strikethrough: true");
  // The style group appears only when a flag is set. Bold Arial at size 10 gives a name and
  // "style: { bold: true }" without a size; a font with every default gives an empty text.
  if (!flags.empty()) append("style: { " + flags + " }");
  return result;
}

}  // namespace orv
