#pragma once
// The view-bound variants of fonts and margins that a view hands out for
// its `Font` and `Margins`: they store values like their bases and also
// read from and write to the host for their view, passing only the values
// they ask about or change. Without a host they are their bases.
#include "client/ui/font.h"
#include "client/ui/margins.h"

namespace orv {

class TUIView;
class TUIViewFontStyle;

class TUIViewFont : public TUIFont {
 public:
  TUIViewFont(Tv8Context* AContext, TUIView* AView);
  // A style that scripts still hold forgets the font.
  ~TUIViewFont() override;

  TUIView* View() const { return _view; }
  // The view is going: from now on the font is a plain one.
  void DetachView() { _view = nullptr; }
  void SetStyle(TUIFontStyle* Value) override;
  std::string GetName() override;
  std::int32_t GetSize() override;
  void SetName(const std::string& value) override;
  void SetSize(std::int32_t value) override;
  // Tells the host all six stored values at once (after a whole font was
  // assigned to the view).
  void TellHost();

 protected:
  // Styles made later stay bound to the view.
  RefPtr<TUIFontStyle> NewStyle() override;

 private:
  TUIView* _view;  // not counted: the view holds its font
};

class TUIViewFontStyle : public TUIFontStyle {
 public:
  TUIViewFontStyle(Tv8Context* AContext, TUIFont* AFont);

  // The owning font's view; none once the font or the view is gone.
  TUIView* View() const { return _font ? _font->View() : nullptr; }
  void DetachFont() { _font = nullptr; }

  bool GetBold() override;
  bool GetItalic() override;
  bool GetUnderline() override;
  bool GetStrikeout() override;
  void SetBold(bool value) override;
  void SetItalic(bool value) override;
  void SetStrikeout(bool value) override;
  void SetUnderline(bool value) override;

 private:
  // Asks (resp. tells) the host about the one flag at its position (0 bold,
  // 1 italic, 2 underline, 3 strikeout).
  bool AskFlag(bool& flag, int position);
  void TellFlag(bool& flag, int position, bool value);

  TUIViewFont* _font;  // not counted: the font holds its style and detaches it
};

class TUIViewMargins : public TUIMargins {
 public:
  TUIViewMargins(Tv8Context* AContext, TUIView* AView) : TUIMargins(AContext), _view(AView) {}
  // The view is going: from now on the margins are plain ones.
  void DetachView() { _view = nullptr; }

  void SetBottom(const Variant& value) override;
  void SetLeft(const Variant& value) override;
  void SetRight(const Variant& value) override;
  void SetTop(const Variant& value) override;
  void Assign(TUIMargins* ASource) override;

 private:
  // The side in pixels for the view's container and cell.
  std::int32_t Pixels(TUISize& side, bool horizontal);
  // Tells the host the one side at its position (0 left, 1 top, 2 right,
  // 3 bottom).
  void TellSide(TUISize& side, int position);

  TUIView* _view;  // not counted: the view holds its margins
};

}  // namespace orv
