#pragma once
// TUIAttribute: one entry of an attribute panel of the UI model. It extends
// the observable named value TAttribute with presentation properties, with
// script functions that compute some of them on demand (getter functions),
// with script event handlers, and with two lists of child attributes (the
// panel content, sheet pages or split columns, and the subattributes that
// belong to the value). Every change of a property is told to the
// attribute's observers with a change code; a host UI observes and renders.
// This program has no host: the model keeps the state and runs the script
// functions when a property is read or an event is raised.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/ui/font.h"
#include "client/ui/margins.h"
#include "client/ui/ui_attribute_values.h"
#include "client/ui/ui_attributes.h"
#include "client/v8/call_context.h"
#include "client/v8/js_object.h"
#include "common/data/attributes.h"
#include "rtl/variant.h"

namespace orv {

class Tv8Callable;
class TUIAttributeCommand;
class TUIAttributes;
class TUIAttributeValues;
class TUIFont;
class TUIMargins;

// The change codes of attributes beside those of TAttribute and TAttributes
// (1-8).
enum TUIAttributeChangeCode : std::int32_t {
  acVisibleChanged = 10,
  acReadOnlyChanged = 11,
  acBackgroundChanged = 12,  // also grid lines and the kinds' colours and flags
  acForegroundChanged = 13,
  acHintChanged = 14,
  acPossibleValuesChanged = 15,
  acAttributesChanged = 16,
  acSubAttributesChanged = 17,
  acAlignmentChanged = 18,
  acEnabledChanged = 19,
  acFontChanged = 20,
  acSizeChanged = 21,
  acMarginsChanged = 22,
  acIconChanged = 23,
  acExpandedChanged = 25,
  acEditorUnderlinedChanged = 26,
  acLookupButtonsChanged = 27,
  acUndefinedTextChanged = 28,
};

// Kind numbers (the script enumeration `AttributeKind`).
enum TUIAttributeKind : std::int32_t {
  akField = 0, akPanel, akSheet, akSpace, akButton, akImage, akHorizontalSplit
};

// A script function held by an attribute or a command. The wrapper holds
// its script function strongly, so a counted reference keeps it.
using TScriptFunction = RefPtr<Tv8Callable>;

class IUIAttribute : public virtual IAttribute {
 public:
  static constexpr std::string_view IID = "{DCC9E7CF-181B-48A4-A06A-521B091494E4}";

  virtual std::int32_t GetKind() = 0;
  // The attribute owning the list that holds this one; null when none.
  virtual RefPtr<IUIAttribute> GetParentAttribute() = 0;
  // Removes the attribute from the list that holds it.
  virtual void Delete() = 0;
  virtual bool HasHandlers() = 0;
  virtual void Expand(bool recursive) = 0;
  virtual void Collapse(bool recursive) = 0;
  virtual void Invalidate(bool withChildren) = 0;

 protected:
  ~IUIAttribute() = default;
};

class TUIAttribute : public TAttribute, public virtual IUIAttribute {
 public:
  static constexpr const char* kGetterPromise = "Value getter cannot return a promise.";
  static constexpr const char* kInsideItself = "An attribute cannot be placed inside itself.";

  TUIAttribute();
  // dtSpec derives the type from the value.
  TUIAttribute(std::string name, const Variant& value,
               TDataClassField::DataType type = TDataClassField::dtSpec);
  // Lets go of the lists it still holds (their links to it are cleared).
  ~TUIAttribute() override;

  RefPtr<TAttribute> CreateNew() override;

  // --- Value
  // Through the value getter when one is set (not stored).
  Variant GetValue() override;
  void SetValue(const Variant& value) override { SetValueAsync(value, {}, {}); }
  // Stores a value that differs from what GetValue reports, marks the lists
  // modified, runs the value setter with the callbacks, notifies code 4 and
  // runs the change handler.
  void SetValueAsync(const Variant& value, TSuccessCallback<Variant> on_success,
                     TErrorCallback on_error);
  // Copies the attribute part of any attribute, and the rest of a
  // TUIAttribute deeply (lists, font, margins, commands); notifies nothing.
  void Assign(IAttribute* source) override;

  // --- IUIAttribute
  std::int32_t GetKind() override { return fKind; }
  RefPtr<IUIAttribute> GetParentAttribute() override;
  void Delete() override;
  bool HasHandlers() override;
  void Expand(bool recursive) override;
  void Collapse(bool recursive) override;
  void Invalidate(bool withChildren) override;
  // The number of ancestors.
  std::int32_t Level();

  // --- Plain stores
  const Variant& GetData() const { return fData; }
  void SetData(const Variant& value) { fData = value; }
  void* GetDataPtr() const { return fDataPtr; }
  void SetDataPtr(void* value) { fDataPtr = value; }
  const Variant& GetDefaultValue() const { return fDefaultValue; }
  void SetDefaultValue(const Variant& value) { fDefaultValue = value; }
  const std::string& GetFormatDisplay() const { return fFormatDisplay; }
  void SetFormatDisplay(const std::string& value) { fFormatDisplay = value; }
  const std::string& GetFormatEdit() const { return fFormatEdit; }
  void SetFormatEdit(const std::string& value) { fFormatEdit = value; }
  const std::string& GetShortcut() const { return fShortcut; }
  void SetShortcut(const std::string& value) { fShortcut = value; }
  const std::vector<RefPtr<TUIAttributeCommand>>& GetCommands() const { return fCommands; }
  void SetCommands(std::vector<RefPtr<TUIAttributeCommand>> value);
  Tv8Object* GetOptions() const { return fOptions.get(); }
  void SetOptions(Tv8Object* value) { fOptions = RefPtr<Tv8Object>(value); }
  const Variant& GetChangeOnTyping() const { return fChangeOnTyping; }
  void SetChangeOnTyping(const Variant& value) { fChangeOnTyping = value; }

  // --- Getter functions and handlers (plain stores)
  Tv8Callable* GetReadOnlyGetter() const { return fReadOnlyGetter.get(); }
  void SetReadOnlyGetter(Tv8Callable* value);
  Tv8Callable* GetVisibleGetter() const { return fVisibleGetter.get(); }
  void SetVisibleGetter(Tv8Callable* value);
  Tv8Callable* GetEnabledGetter() const { return fEnabledGetter.get(); }
  void SetEnabledGetter(Tv8Callable* value);
  Tv8Callable* GetPossibleValuesGetter() const { return fPossibleValuesGetter.get(); }
  void SetPossibleValuesGetter(Tv8Callable* value);
  Tv8Callable* GetSubAttributesGetter() const { return fSubAttributesGetter.get(); }
  void SetSubAttributesGetter(Tv8Callable* value);
  Tv8Callable* GetValueGetter() const { return fValueGetter.get(); }
  void SetValueGetter(Tv8Callable* value);
  Tv8Callable* GetValueSetter() const { return fValueSetter.get(); }
  void SetValueSetter(Tv8Callable* value);
  Tv8Callable* GetBackgroundGetter() const { return fBackgroundGetter.get(); }
  void SetBackgroundGetter(Tv8Callable* value);
  Tv8Callable* GetForegroundGetter() const { return fForegroundGetter.get(); }
  void SetForegroundGetter(Tv8Callable* value);
  Tv8Callable* GetClick() const { return fClick.get(); }
  void SetClick(Tv8Callable* value);
  Tv8Callable* GetDoubleClick() const { return fDoubleClick.get(); }
  void SetDoubleClick(Tv8Callable* value);
  Tv8Callable* GetButtonClick() const { return fButtonClick.get(); }
  void SetButtonClick(Tv8Callable* value);
  Tv8Callable* GetKeyDown() const { return fKeyDown.get(); }
  void SetKeyDown(Tv8Callable* value);
  Tv8Callable* GetChange() const { return fChange.get(); }
  void SetChange(Tv8Callable* value);

  // --- Flags (notify their code when changed); the three with getter
  // functions drop them on every set.
  bool GetReadOnly();
  void SetReadOnly(bool value);
  bool GetVisible();
  void SetVisible(bool value);
  bool GetEnabled();
  void SetEnabled(bool value);
  bool GetShowLabel() const { return fShowLabel; }
  void SetShowLabel(bool value);
  std::int32_t GetLabelAlignment() const { return fLabelAlignment; }
  void SetLabelAlignment(std::int32_t value);
  std::int32_t GetAlignment() const { return fAlignment; }
  void SetAlignment(std::int32_t value);
  bool GetExpanded() const { return fExpanded; }
  void SetExpanded(bool value);

  // --- Texts (exact comparison)
  std::string GetBackground();
  void SetBackground(const std::string& value);
  std::string GetForeground();
  void SetForeground(const std::string& value);
  const std::string& GetHint() const { return fHint; }
  void SetHint(const std::string& value);

  // --- Variants (variant sameness)
  const Variant& GetLabelWidth() const { return fLabelWidth; }
  void SetLabelWidth(const Variant& value);
  const Variant& GetLabelSuffix() const { return fLabelSuffix; }
  void SetLabelSuffix(const Variant& value);
  const Variant& GetLabelRequiredText() const { return fLabelRequiredText; }
  void SetLabelRequiredText(const Variant& value);
  const Variant& GetLabelOptionalText() const { return fLabelOptionalText; }
  void SetLabelOptionalText(const Variant& value);
  const Variant& GetLabelStyled() const { return fLabelStyled; }
  void SetLabelStyled(const Variant& value);
  const Variant& GetStatus() const { return fStatus; }
  void SetStatus(const Variant& value);
  const Variant& GetUndefinedText() const { return fUndefinedText; }
  void SetUndefinedText(const Variant& value);
  const Variant& GetLookupButtons() const { return fLookupButtons; }
  void SetLookupButtons(const Variant& value);
  const Variant& GetButtonsAlwaysVisible() const { return fButtonsAlwaysVisible; }
  void SetButtonsAlwaysVisible(const Variant& value);
  const Variant& GetEditorUnderlined() const { return fEditorUnderlined; }
  void SetEditorUnderlined(const Variant& value);
  const Variant& GetGridLines() const { return fGridLines; }
  void SetGridLines(const Variant& value);
  const Variant& GetWidth() const { return fWidth; }
  void SetWidth(const Variant& value);
  const Variant& GetHeight() const { return fHeight; }
  void SetHeight(const Variant& value);

  // --- Objects (identity)
  // Made on first read, with defaults and without script context.
  TUIFont* GetFont();
  void SetFont(TUIFont* value);
  TUIMargins* GetMargins();
  void SetMargins(TUIMargins* value);
  // Through the possible-values getter when one is set (kept).
  TUIAttributeValues* GetPossibleValues();
  // Drops the getter; another list is checked against the attribute's name
  // and type (kept even when the check raises), then code 15.
  void SetPossibleValues(TUIAttributeValues* value);
  TUIAttributeValues* PossibleValuesHeld() const { return fPossibleValues.get(); }
  TUIAttributes* GetAttributes() const { return fAttributes.get(); }
  // A list from which the attribute is reachable raises kInsideItself.
  void SetAttributes(TUIAttributes* value);
  // Through the subattributes getter when one is set (kept).
  TUIAttributes* GetSubAttributes();
  void SetSubAttributes(TUIAttributes* value);
  TUIAttributes* SubAttributesHeld() const { return fSubAttributes.get(); }

  // Whether `target` is this attribute or lies below it (through attributes
  // and subattribute lists at any depth, as held).
  bool Reaches(const TAttribute* target) const;
  // Whether this attribute lies in the list or below one of its members.
  bool IsReachableFrom(TUIAttributes* list) const;

  // --- Calls of script functions, for the script API and a host
  // A target without script context is first bound to the function's.
  // The function called with the target as `this` and as the argument; its
  // result as it is.
  static Variant CallFor(Tv8Callable& function, IUIAttribute* target);
  static Variant CallFor(Tv8Callable& function, const Variant& target);
  static Variant CallGetter(Tv8Callable& getter, IUIAttribute* target);
  static Variant CallGetter(Tv8Callable& getter, const Variant& target);
  static void CallSetter(Tv8Callable& setter, IUIAttribute* target, const Variant& value,
                         TSuccessCallback<Variant> on_success, TErrorCallback on_error);
  static void CallSetter(Tv8Callable& setter, const Variant& target, const Variant& value,
                         TSuccessCallback<Variant> on_success, TErrorCallback on_error);
  static void CallClick(Tv8Callable& handler, IUIAttribute* target, const Variant& event,
                        TSuccessCallback<Variant> on_success, TErrorCallback on_error);
  static void CallClick(Tv8Callable& handler, const Variant& target, const Variant& event,
                        TSuccessCallback<Variant> on_success, TErrorCallback on_error);
  static void CallKeyDown(Tv8Callable& handler, IUIAttribute* target, const Variant& event,
                          TSuccessCallback<Variant> on_success, TErrorCallback on_error);

  // A variant holding an attribute (natively or as an interface); plain
  // script objects are not read.
  static bool IsAttributeObjectExplicit(const Variant& value, RefPtr<IUIAttribute>& attribute);

 protected:
  // Copies the base attribute's part of the source (any kind).
  void AssignBase(TUIAttribute& source);

  std::int32_t fKind = akField;

 private:
  // The native object of an attribute interface.
  static Tv8Object* ObjectOf(IUIAttribute* target);
  static Tv8Object* ObjectOf(const Variant& target);
  // Stores the list as attributes or subattributes, checked and linked.
  void StoreList(RefPtr<TUIAttributes>& slot, TUIAttributes* value, std::int32_t code);
  void StoreValues(TUIAttributeValues* value);
  bool GetterFlag(TScriptFunction& getter, bool& field);
  std::string GetterText(TScriptFunction& getter, std::string& field);
  void SetFlag(bool& field, bool value, std::int32_t code);
  void SetInteger(std::int32_t& field, std::int32_t value, std::int32_t code);
  void SetText(std::string& field, const std::string& value, std::int32_t code);
  void SetVariant(Variant& field, const Variant& value, std::int32_t code);

  Variant fData;
  void* fDataPtr = nullptr;
  bool fReadOnly = false;
  TScriptFunction fReadOnlyGetter;
  bool fVisible = true;
  TScriptFunction fVisibleGetter;
  bool fEnabled = true;
  TScriptFunction fEnabledGetter;
  bool fShowLabel = true;
  std::int32_t fLabelAlignment = -1;
  Variant fLabelWidth;
  Variant fLabelSuffix;
  Variant fLabelRequiredText;
  Variant fLabelOptionalText;
  Variant fLabelStyled;
  bool fExpanded = false;
  Variant fDefaultValue;
  RefPtr<TUIAttributeValues> fPossibleValues;
  TScriptFunction fPossibleValuesGetter;
  RefPtr<TUIAttributes> fAttributes;
  RefPtr<TUIAttributes> fSubAttributes;
  TScriptFunction fSubAttributesGetter;
  TScriptFunction fValueGetter;
  TScriptFunction fValueSetter;
  TScriptFunction fClick, fDoubleClick, fButtonClick, fKeyDown, fChange;
  std::string fShortcut;
  RefPtr<TUIFont> fFont;
  RefPtr<TUIMargins> fMargins;
  std::vector<RefPtr<TUIAttributeCommand>> fCommands;
  std::string fBackground;
  TScriptFunction fBackgroundGetter;
  std::string fForeground;
  TScriptFunction fForegroundGetter;
  std::string fHint;
  Variant fWidth, fHeight;
  std::int32_t fAlignment = -1;
  std::string fFormatDisplay, fFormatEdit;
  Variant fStatus;
  Variant fUndefinedText;
  Variant fChangeOnTyping;
  Variant fLookupButtons;
  Variant fButtonsAlwaysVisible;
  Variant fEditorUnderlined;
  Variant fGridLines;
  RefPtr<Tv8Object> fOptions;
};

}  // namespace orv
