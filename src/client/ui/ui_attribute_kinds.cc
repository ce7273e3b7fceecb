// Attribute kinds.
#include "client/ui/ui_attribute_kinds.h"

#include "client/ui/ui_attributes.h"

namespace orv {

namespace {

// Stores and notifies the code when the value differs.
template <class T>
void Changed(TUIAttribute& attribute, T& field, const T& value, std::int32_t code) {
  // Setting the value a field already has sends no notification, so a listener that writes the
  // same value back does not start a loop.
  if (field == value) return;
  // Stored before Notify, so that code reacting to the notification already reads the new value.
  field = value;
  attribute.Notify(code, nullptr);
}

}  // namespace

// ---- Panel --------------------------------------------------------------------------------

TUIAttributePanel::TUIAttributePanel(const std::string& ACaption) : TUIAttribute("", Variant()) {
  fKind = akPanel;
  fLabel = ACaption;
}

// Gives a blank panel with none of this one's state; copying the state is the work of Assign.
RefPtr<TAttribute> TUIAttributePanel::CreateNew() { return New<TUIAttributePanel>(); }

void TUIAttributePanel::Assign(IAttribute* source) {
  // The base part runs for a source of any class; the fields below follow only if the source is a
  // panel too. A null source fails the cast and also ends there.
  TUIAttribute::Assign(source);
  auto* panel = dynamic_cast<TUIAttributePanel*>(source);
  if (!panel || panel == this) return;
  // The fields are written directly, not through the setters, so these four lines send no
  // notification of their own.
  fHeader = panel->fHeader;
  fHeaderBackground = panel->fHeaderBackground;
  fBorder = panel->fBorder;
  fBorderColor = panel->fBorderColor;
}

void TUIAttributePanel::SetBorder(bool value) { Changed(*this, fBorder, value, acBackgroundChanged); }
void TUIAttributePanel::SetBorderColor(const std::string& value) {
  Changed(*this, fBorderColor, value, acBackgroundChanged);
}
void TUIAttributePanel::SetHeader(bool value) { Changed(*this, fHeader, value, acBackgroundChanged); }
void TUIAttributePanel::SetHeaderBackground(const std::string& value) {
  Changed(*this, fHeaderBackground, value, acBackgroundChanged);
}

// ---- Sheet --------------------------------------------------------------------------------

TUIAttributeSheet::TUIAttributeSheet(TUIAttributes* APages) : TUIAttribute("", Variant()) {
  fKind = akSheet;
  // CreateNew passes no pages, and the sheet then stays without a list from this constructor.
  if (APages) SetAttributes(APages);
}

RefPtr<TAttribute> TUIAttributeSheet::CreateNew() { return New<TUIAttributeSheet>(); }

void TUIAttributeSheet::Assign(IAttribute* source) {
  TUIAttribute::Assign(source);
  auto* sheet = dynamic_cast<TUIAttributeSheet*>(source);
  if (!sheet || sheet == this) return;
  fBorderColor = sheet->fBorderColor;
  // Taken over as a bare number, with no check against the page count, in line with SetActivePage,
  // which accepts any integer.
  fActivePage = sheet->fActivePage;
}

void TUIAttributeSheet::SetBorderColor(const std::string& value) {
  Changed(*this, fBorderColor, value, acBackgroundChanged);
}

// ---- Space, split -------------------------------------------------------------------------

TUIAttributeSpace::TUIAttributeSpace(const std::string& AName) : TUIAttribute(AName, Variant()) {
  fKind = akSpace;
}

RefPtr<TAttribute> TUIAttributeSpace::CreateNew() { return New<TUIAttributeSpace>(); }

TUIAttributeHorizontalSplit::TUIAttributeHorizontalSplit(TUIAttributes* AAttributes)
    : TUIAttribute("", Variant()) {
  fKind = akHorizontalSplit;
  // As with the sheet, a null list is skipped, which is the case for a split made by CreateNew.
  if (AAttributes) SetAttributes(AAttributes);
}

RefPtr<TAttribute> TUIAttributeHorizontalSplit::CreateNew() {
  return New<TUIAttributeHorizontalSplit>();
}

// ---- Button -------------------------------------------------------------------------------

TUIAttributeButton::TUIAttributeButton() : TUIAttribute("", Variant()) { fKind = akButton; }

RefPtr<TAttribute> TUIAttributeButton::CreateNew() { return New<TUIAttributeButton>(); }

void TUIAttributeButton::Assign(IAttribute* source) {
  TUIAttribute::Assign(source);
  auto* button = dynamic_cast<TUIAttributeButton*>(source);
  // One test covers a source of another class, a null source and assignment to itself; in all
  // three the icon stays.
  if (button && button != this) fIcon = button->fIcon;
}

void TUIAttributeButton::SetIcon(const std::string& value) {
  Changed(*this, fIcon, value, acIconChanged);
}

// ---- Image --------------------------------------------------------------------------------

TUIAttributeImage::TUIAttributeImage(const Variant& AImage) : TUIAttribute("", AImage) {
  // The image went to the base class as the attribute's value, so this class has no field for it
  // and its Assign copies only the kind and the flags.
  fKind = akImage;
}

RefPtr<TAttribute> TUIAttributeImage::CreateNew() { return New<TUIAttributeImage>(); }

void TUIAttributeImage::Assign(IAttribute* source) {
  TUIAttribute::Assign(source);
  auto* image = dynamic_cast<TUIAttributeImage*>(source);
  if (!image || image == this) return;
  fImageKind = image->fImageKind;
  fProportional = image->fProportional;
  fStretch = image->fStretch;
  fTransparent = image->fTransparent;
}

void TUIAttributeImage::SetImageKind(std::int32_t value) {
  // The kind is reported as a change of the value, unlike the three flags below, which are
  // reported as a change of the background.
  Changed(*this, fImageKind, value, acValueChanged);
}
// The field is compared and written through the reference, so it must be a member of this same
// object; otherwise the notification would come from the wrong attribute.
void TUIAttributeImage::SetImageFlag(bool& field, bool value) {
  Changed(*this, field, value, acBackgroundChanged);
}
void TUIAttributeImage::SetProportional(bool value) { SetImageFlag(fProportional, value); }
void TUIAttributeImage::SetStretch(bool value) { SetImageFlag(fStretch, value); }
void TUIAttributeImage::SetTransparent(bool value) { SetImageFlag(fTransparent, value); }

}  // namespace orv
