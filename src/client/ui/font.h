#pragma once
// TUIFont and TUIFontStyle: a font name, a point size and four style flags,
// shared by views and attribute panels (script classes `Font` and
// `FontStyle`). A font makes its style on first use; the font can write
// itself as the property list of a script object literal.
#include <cstdint>
#include <string>

#include "common/v8_object.h"
#include "rtl/variant.h"

namespace orv {

class TSession;
class TUIFont;

class TUIFontStyle : public Tv8Object {
 public:
  // `AFont` is the owning font; the plain style ignores it, the view-bound
  // style takes its view from it.
  explicit TUIFontStyle(Tv8Context* AContext = nullptr, TUIFont* AFont = nullptr);

  virtual bool GetBold() { return _bold; }
  virtual bool GetItalic() { return _italic; }
  virtual bool GetUnderline() { return _underline; }
  virtual bool GetStrikeout() { return _strikeout; }
  virtual void SetBold(bool value) { _bold = value; }
  virtual void SetItalic(bool value) { _italic = value; }
  virtual void SetStrikeout(bool value) { _strikeout = value; }
  virtual void SetUnderline(bool value) { _underline = value; }

  // Copies the four flags of the source; none clears them.
  void Assign(TUIFontStyle* ASource);

  // A native style held by the value is taken as it is; a script object
  // with any of "bold", "italic", "underline", "strikethrough" gives a new
  // style made through the session; anything else is no style.
  static bool IsFontStyleObject(TSession* ASession, const Variant& AValue,
                                RefPtr<TUIFontStyle>& AStyle);

 protected:
  bool _bold = false;
  bool _italic = false;
  bool _underline = false;
  bool _strikeout = false;
};

class TUIFont : public Tv8Object {
 public:
  static constexpr const char* kDefaultName = "Segoe UI";
  static constexpr std::int32_t kDefaultSize = 10;

  explicit TUIFont(Tv8Context* AContext = nullptr);

  virtual std::string GetName() { return _name; }
  virtual std::int32_t GetSize() { return _size; }
  virtual void SetName(const std::string& value) { _name = value; }
  virtual void SetSize(std::int32_t value) { _size = value; }
  // A style given copies its flags into the font's own style; none drops
  // the style, so the next one read has every flag clear.
  virtual void SetStyle(TUIFontStyle* Value);

  // The style, made in the font's context on first use.
  TUIFontStyle* GetStyle();
  // The style when one was made; never makes one.
  TUIFontStyle* StyleCreated() const { return _style.get(); }

  // Copies the stored name and size and the style of the source; none
  // resets to the defaults without style.
  void Assign(TUIFont* ASource);
  // "name: 'Arial', size: 12, style: { bold: true, italic: true }", leaving
  // out what has its default; read through the getters.
  std::string JavascriptProperites();

  // A native font, or a plain script object with a "name", "size" or
  // "style" read into a new font made in the session.
  static bool IsFontObject(TSession* ASession, const Variant& AValue, RefPtr<TUIFont>& AFont);

 protected:
  // The style a font makes for itself; the view-bound font makes its own.
  virtual RefPtr<TUIFontStyle> NewStyle();

  std::string _name = kDefaultName;
  std::int32_t _size = kDefaultSize;
  RefPtr<TUIFontStyle> _style;
};

}  // namespace orv
