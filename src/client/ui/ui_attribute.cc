// UI attributes: properties with their change codes, getter functions,
// the value protocol, the lists below an attribute, and the calls of script
// functions.
#include "client/ui/ui_attribute.h"

#include <algorithm>

#include "client/ui/font.h"
#include "client/ui/margins.h"
#include "client/ui/ui_attribute_command.h"
#include "client/ui/ui_attribute_values.h"
#include "client/ui/ui_attributes.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"

namespace orv {

// ---- Construction -------------------------------------------------------------------------

TUIAttribute::TUIAttribute() = default;

// Replaces the whole list and notifies no observer.
void TUIAttribute::SetCommands(std::vector<RefPtr<TUIAttributeCommand>> value) {
  fCommands = std::move(value);
}

TUIAttribute::TUIAttribute(std::string name, const Variant& value, TDataClassField::DataType type)
    : TAttribute(std::move(name), value, type) {}

TUIAttribute::~TUIAttribute() {
  // A list another attribute has taken over since keeps that one's link.
  for (TUIAttributes* list : {fAttributes.get(), fSubAttributes.get()})
    if (list && list->ParentAttribute() == this) list->SetParent(nullptr);
  // Possible values follow the same rule as the lists: the link is cleared only while it still
  // points here, since another attribute may have adopted them.
  if (fPossibleValues && fPossibleValues->GetParent() == this) fPossibleValues->SetParent(nullptr);
}

RefPtr<TAttribute> TUIAttribute::CreateNew() { return New<TUIAttribute>(); }

// ---- Calls of script functions ------------------------------------------------------------

Tv8Object* TUIAttribute::ObjectOf(IUIAttribute* target) {
  // A cast across the class hierarchy: it gives null when the object behind the interface is not a
  // Tv8Object, so callers must accept a null `this`.
  return target ? dynamic_cast<Tv8Object*>(target) : nullptr;
}

Tv8Object* TUIAttribute::ObjectOf(const Variant& target) {
  // A native object is taken directly; only when there is none is the variant asked for an
  // attribute interface. A plain script value ends as null.
  if (auto* object = TTypeHelper::VariantAsObject<Tv8Object>(target)) return object;
  return ObjectOf(TTypeHelper::VariantAsInterface<IUIAttribute>(target).get());
}

namespace {

// Copies made by Assign and list copies have no script context; they take
// the function's before they become its `this`.
Tv8Object* Bound(Tv8Object* object, Tv8Callable& function) {
  // An object that already has a context keeps it, even when the function belongs to another one.
  // Null passes through unchanged.
  if (object && !object->js_context())
    Tv8ObjectHelper::AdoptContext(*object, *function.RequireContext());
  return object;
}

// Calls the function synchronously and answers what it returned. A getter
// or handler that answers a promise is not waited for: the promise itself
// is the answer (through Function.prototype.call, so the engine hands the
// promise over as a value), so that a getter can refuse it and a handler's
// pending work cannot hold up the caller.
template <class... A>
Variant CallOnce(Tv8Callable& function, Tv8Object* self, const A&... args) {
  RefPtr<Tv8Eval<Variant>> eval = New<Tv8Eval<Variant>>(*function.RequireContext());
  // `self` fills the first parameter of Function.prototype.call and so becomes `this`; `args`
  // follow as the function's own arguments.
  return eval->FunctionCall(function, "call", {}, {}, self, args...);
}

// The check comes after the call, so whatever the getter did before answering with a promise has
// already happened.
Variant Refused(Variant result) {
  if (result.VarType() == varJsPromise) throw EClientError(TUIAttribute::kGetterPromise);
  return result;
}

}  // namespace

Variant TUIAttribute::CallFor(Tv8Callable& function, IUIAttribute* target) {
  Tv8Object* self = Bound(ObjectOf(target), function);
  return CallOnce(function, self, self);
}

Variant TUIAttribute::CallFor(Tv8Callable& function, const Variant& target) {
  Tv8Object* self = Bound(ObjectOf(target), function);
  // The argument is the variant as given and not the object found in it, so a target without a
  // native object still reaches the function as its argument.
  return CallOnce(function, self, target);
}

Variant TUIAttribute::CallGetter(Tv8Callable& getter, IUIAttribute* target) {
  return Refused(CallFor(getter, target));
}

Variant TUIAttribute::CallGetter(Tv8Callable& getter, const Variant& target) {
  return Refused(CallFor(getter, target));
}

// `self` is passed twice, as `this` and as the first argument, with the value second. The outcome
// goes to the callbacks, and a promise is not refused here as it is for getters.
void TUIAttribute::CallSetter(Tv8Callable& setter, IUIAttribute* target, const Variant& value,
                              TSuccessCallback<Variant> on_success, TErrorCallback on_error) {
  Tv8Object* self = Bound(ObjectOf(target), setter);
  setter.CallAsFunction<Variant>(self, std::move(on_success), std::move(on_error), self, value);
}

void TUIAttribute::CallSetter(Tv8Callable& setter, const Variant& target, const Variant& value,
                              TSuccessCallback<Variant> on_success, TErrorCallback on_error) {
  Tv8Object* self = Bound(ObjectOf(target), setter);
  setter.CallAsFunction<Variant>(self, std::move(on_success), std::move(on_error), target, value);
}

// With an interface target the handler receives only the event and finds the attribute in `this`.
// The variant overload below passes the target first and the event second, so the two are not
// interchangeable.
void TUIAttribute::CallClick(Tv8Callable& handler, IUIAttribute* target, const Variant& event,
                             TSuccessCallback<Variant> on_success, TErrorCallback on_error) {
  Tv8Object* self = Bound(ObjectOf(target), handler);
  handler.CallAsFunction<Variant>(self, std::move(on_success), std::move(on_error), event);
}

void TUIAttribute::CallClick(Tv8Callable& handler, const Variant& target, const Variant& event,
                             TSuccessCallback<Variant> on_success, TErrorCallback on_error) {
  Tv8Object* self = Bound(ObjectOf(target), handler);
  handler.CallAsFunction<Variant>(self, std::move(on_success), std::move(on_error), target, event);
}

void TUIAttribute::CallKeyDown(Tv8Callable& handler, IUIAttribute* target, const Variant& event,
                               TSuccessCallback<Variant> on_success, TErrorCallback on_error) {
  CallClick(handler, target, event, std::move(on_success), std::move(on_error));
}

bool TUIAttribute::IsAttributeObjectExplicit(const Variant& value,
                                             RefPtr<IUIAttribute>& attribute) {
  // The out parameter is overwritten in either case and is null when the answer is false.
  attribute = TTypeHelper::VariantAsInterface<IUIAttribute>(value);
  return static_cast<bool>(attribute);
}

// ---- Value --------------------------------------------------------------------------------

Variant TUIAttribute::GetValue() {
  if (fValueGetter) return CallGetter(*fValueGetter, this);
  return fValue;
}

void TUIAttribute::SetValueAsync(const Variant& value, TSuccessCallback<Variant> on_success,
                                 TErrorCallback on_error) {
  // The setter, the observers and the change handler may drop the last outside reference to this
  // attribute; this one keeps it alive until the method ends.
  RefPtr<TUIAttribute> hold(this);
  // With a value getter set, this runs the getter and compares against its result, not against
  // fValue. When both are the same nothing below happens, so neither callback is called.
  if (TVarUtils::IsSame(GetValue(), value)) return;
  // Stored before any script or observer runs, so that code which reads the attribute from there
  // finds the new value, unless a value getter answers instead.
  fValue = value;
  // An open type is settled by the value stored; once fType is anything other than dtSpec, later
  // values leave it alone.
  if (fType == TDataClassField::dtSpec) fType = AttributeTypeOf(value);
  if (TAttributes* list = Parent()) list->IsModified(true);
  if (fValueSetter) CallSetter(*fValueSetter, this, value, std::move(on_success), std::move(on_error));
  Notify(acValueChanged, nullptr);
  if (fChange) {
    // The handler may assign another change handler while it runs; the local reference keeps the
    // running function alive. Its answer is dropped, and a promise is not waited for.
    TScriptFunction change = fChange;
    Tv8Object* self = Bound(this, *change);
    CallOnce(*change, self, self, value);
  }
}

// ---- Notifying setters --------------------------------------------------------------------

void TUIAttribute::SetFlag(bool& field, bool value, std::int32_t code) {
  // An equal value stops here, so observers hear only of real changes. The field is written before
  // the notification, so an observer reading it gets the new value.
  if (field == value) return;
  field = value;
  Notify(code, nullptr);
}

void TUIAttribute::SetInteger(std::int32_t& field, std::int32_t value, std::int32_t code) {
  if (field == value) return;
  field = value;
  Notify(code, nullptr);
}

void TUIAttribute::SetText(std::string& field, const std::string& value, std::int32_t code) {
  if (field == value) return;
  field = value;
  Notify(code, nullptr);
}

void TUIAttribute::SetVariant(Variant& field, const Variant& value, std::int32_t code) {
  if (TVarUtils::IsSame(field, value)) return;
  field = value;
  Notify(code, nullptr);
}

// The getter's answer is kept in the field without notifying anyone, so after the getter is
// removed the last computed value stays in force. The local reference protects the function should
// it replace itself while running.
bool TUIAttribute::GetterFlag(TScriptFunction& getter, bool& field) {
  if (getter) {
    TScriptFunction held = getter;
    field = V2Bool(CallGetter(*held, this).AsType(varBoolean));
  }
  return field;
}

std::string TUIAttribute::GetterText(TScriptFunction& getter, std::string& field) {
  if (getter) {
    TScriptFunction held = getter;
    field = V2Str(CallGetter(*held, this).AsType(varUString));
  }
  return field;
}

bool TUIAttribute::GetReadOnly() { return GetterFlag(fReadOnlyGetter, fReadOnly); }
void TUIAttribute::SetReadOnly(bool value) {
  // The getter has to go first, or the next read would overwrite the value set here. SetFlag then
  // compares with the last stored answer: if the getter last gave true, setting true drops the
  // getter but sends no code.
  fReadOnlyGetter.reset();
  SetFlag(fReadOnly, value, acReadOnlyChanged);
}
bool TUIAttribute::GetVisible() { return GetterFlag(fVisibleGetter, fVisible); }
void TUIAttribute::SetVisible(bool value) {
  fVisibleGetter.reset();
  SetFlag(fVisible, value, acVisibleChanged);
}
bool TUIAttribute::GetEnabled() { return GetterFlag(fEnabledGetter, fEnabled); }
void TUIAttribute::SetEnabled(bool value) {
  fEnabledGetter.reset();
  SetFlag(fEnabled, value, acEnabledChanged);
}
// The label properties share acLabelChanged, so an observer cannot tell from the code which of
// them changed and has to read them again.
void TUIAttribute::SetShowLabel(bool value) { SetFlag(fShowLabel, value, acLabelChanged); }
void TUIAttribute::SetLabelAlignment(std::int32_t value) {
  SetInteger(fLabelAlignment, value, acLabelChanged);
}
void TUIAttribute::SetAlignment(std::int32_t value) {
  SetInteger(fAlignment, value, acAlignmentChanged);
}
void TUIAttribute::SetExpanded(bool value) { SetFlag(fExpanded, value, acExpandedChanged); }

std::string TUIAttribute::GetBackground() { return GetterText(fBackgroundGetter, fBackground); }
void TUIAttribute::SetBackground(const std::string& value) {
  // As with the flags, an explicit text ends the computed one, and the comparison is with the text
  // last stored.
  fBackgroundGetter.reset();
  SetText(fBackground, value, acBackgroundChanged);
}
std::string TUIAttribute::GetForeground() { return GetterText(fForegroundGetter, fForeground); }
void TUIAttribute::SetForeground(const std::string& value) {
  fForegroundGetter.reset();
  SetText(fForeground, value, acForegroundChanged);
}
void TUIAttribute::SetHint(const std::string& value) { SetText(fHint, value, acHintChanged); }

// The label width shares acSizeChanged with width and height. The variant is stored in the form
// given and not converted to pixels here.
void TUIAttribute::SetLabelWidth(const Variant& value) {
  SetVariant(fLabelWidth, value, acSizeChanged);
}
void TUIAttribute::SetLabelSuffix(const Variant& value) {
  SetVariant(fLabelSuffix, value, acLabelChanged);
}
void TUIAttribute::SetLabelRequiredText(const Variant& value) {
  SetVariant(fLabelRequiredText, value, acLabelChanged);
}
void TUIAttribute::SetLabelOptionalText(const Variant& value) {
  SetVariant(fLabelOptionalText, value, acLabelChanged);
}
void TUIAttribute::SetLabelStyled(const Variant& value) {
  SetVariant(fLabelStyled, value, acLabelChanged);
}
void TUIAttribute::SetStatus(const Variant& value) { SetVariant(fStatus, value, acLabelChanged); }
void TUIAttribute::SetUndefinedText(const Variant& value) {
  SetVariant(fUndefinedText, value, acUndefinedTextChanged);
}
void TUIAttribute::SetLookupButtons(const Variant& value) {
  SetVariant(fLookupButtons, value, acLookupButtonsChanged);
}
void TUIAttribute::SetButtonsAlwaysVisible(const Variant& value) {
  SetVariant(fButtonsAlwaysVisible, value, acLookupButtonsChanged);
}
void TUIAttribute::SetEditorUnderlined(const Variant& value) {
  SetVariant(fEditorUnderlined, value, acEditorUnderlinedChanged);
}
void TUIAttribute::SetGridLines(const Variant& value) {
  SetVariant(fGridLines, value, acBackgroundChanged);
}
void TUIAttribute::SetWidth(const Variant& value) { SetVariant(fWidth, value, acSizeChanged); }
void TUIAttribute::SetHeight(const Variant& value) { SetVariant(fHeight, value, acSizeChanged); }

// Installing a function neither runs it nor notifies; its effect shows at the next read or event.
// The field holds a counted reference, so the caller may release its own.
void TUIAttribute::SetReadOnlyGetter(Tv8Callable* value) { fReadOnlyGetter = value; }
void TUIAttribute::SetVisibleGetter(Tv8Callable* value) { fVisibleGetter = value; }
void TUIAttribute::SetEnabledGetter(Tv8Callable* value) { fEnabledGetter = value; }
void TUIAttribute::SetPossibleValuesGetter(Tv8Callable* value) { fPossibleValuesGetter = value; }
void TUIAttribute::SetSubAttributesGetter(Tv8Callable* value) { fSubAttributesGetter = value; }
void TUIAttribute::SetValueGetter(Tv8Callable* value) { fValueGetter = value; }
void TUIAttribute::SetValueSetter(Tv8Callable* value) { fValueSetter = value; }
void TUIAttribute::SetBackgroundGetter(Tv8Callable* value) { fBackgroundGetter = value; }
void TUIAttribute::SetForegroundGetter(Tv8Callable* value) { fForegroundGetter = value; }
void TUIAttribute::SetClick(Tv8Callable* value) { fClick = value; }
void TUIAttribute::SetDoubleClick(Tv8Callable* value) { fDoubleClick = value; }
void TUIAttribute::SetButtonClick(Tv8Callable* value) { fButtonClick = value; }
void TUIAttribute::SetKeyDown(Tv8Callable* value) { fKeyDown = value; }
void TUIAttribute::SetChange(Tv8Callable* value) { fChange = value; }

// ---- Objects ------------------------------------------------------------------------------

TUIFont* TUIAttribute::GetFont() {
  // Creating the font on a read is not reported as a change. Code that must not create one has to
  // look at fFont itself, as AssignBase does.
  if (!fFont) fFont = New<TUIFont>();
  return fFont.get();
}

void TUIAttribute::SetFont(TUIFont* value) {
  // Identity decides, not content: another font object with equal settings still notifies. After
  // null is set, the next GetFont makes a fresh default font.
  if (value == fFont.get()) return;
  fFont = RefPtr<TUIFont>(value);
  Notify(acFontChanged, nullptr);
}

TUIMargins* TUIAttribute::GetMargins() {
  if (!fMargins) fMargins = New<TUIMargins>();
  return fMargins.get();
}

void TUIAttribute::SetMargins(TUIMargins* value) {
  if (value == fMargins.get()) return;
  fMargins = RefPtr<TUIMargins>(value);
  Notify(acMarginsChanged, nullptr);
}

void TUIAttribute::StoreValues(TUIAttributeValues* value) {
  // The old list is unlinked only while it still names this attribute as parent; clearing it
  // blindly would break the link of an attribute that has taken the list over.
  if (fPossibleValues && fPossibleValues->GetParent() == this) fPossibleValues->SetParent(nullptr);
  fPossibleValues = RefPtr<TUIAttributeValues>(value);
  if (value) value->SetParent(this);
}

TUIAttributeValues* TUIAttribute::GetPossibleValues() {
  if (fPossibleValuesGetter) {
    TScriptFunction getter = fPossibleValuesGetter;
    // The getter runs on each read and its result replaces the held list. Unlike
    // SetPossibleValues, this path neither calls CheckValuesType nor notifies, so reading raises
    // no change.
    RefPtr<TUIAttributeValues> values = TUIAttributeValues::CallValuesGetter(*getter, this);
    StoreValues(values.get());
  }
  return fPossibleValues.get();
}

void TUIAttribute::SetPossibleValues(TUIAttributeValues* value) {
  // Dropped before the identity test, so setting the list already held still turns a computed list
  // into a fixed one.
  fPossibleValuesGetter.reset();
  if (value == fPossibleValues.get()) return;
  StoreValues(value);
  // The list is already stored and linked at this point; when the check raises, the notification
  // below is not sent.
  if (value) value->CheckValuesType(fName, fType);
  Notify(acPossibleValuesChanged, nullptr);
}

bool TUIAttribute::Reaches(const TAttribute* target) const {
  // Searches depth first through the lists as held, without running getters. The attribute itself
  // is not compared, so callers test a member before descending into it. There is no record of
  // visited nodes: the walk ends only because the tree has no loops, which StoreList guards.
  for (TUIAttributes* list : {fAttributes.get(), fSubAttributes.get()}) {
    if (!list) continue;
    for (std::int32_t i = 0; i < list->Count(); ++i) {
      TAttribute* member = list->Attribute(i);
      if (member == target) return true;
      if (auto* ui = dynamic_cast<TUIAttribute*>(member); ui && ui->Reaches(target)) return true;
    }
  }
  return false;
}

// The list must not be null; StoreList tests that before calling.
bool TUIAttribute::IsReachableFrom(TUIAttributes* list) const {
  for (std::int32_t i = 0; i < list->Count(); ++i) {
    TAttribute* member = list->Attribute(i);
    if (member == this) return true;
    if (auto* ui = dynamic_cast<TUIAttribute*>(member); ui && ui->Reaches(this)) return true;
  }
  return false;
}

void TUIAttribute::StoreList(RefPtr<TUIAttributes>& slot, TUIAttributes* value, std::int32_t code) {
  if (value == slot.get()) return;
  // Checked before anything changes, so a refusal leaves the old list in place. If A holds a list
  // containing B, giving B a list that contains A is refused, because A reaches B; without this,
  // walks such as Reaches and Invalidate would not end.
  if (value && IsReachableFrom(value)) throw EClientError(kInsideItself);
  if (slot && slot->ParentAttribute() == this) slot->SetParent(nullptr);
  slot = RefPtr<TUIAttributes>(value);
  if (value) value->SetParent(this);
  // Code 0 means store silently; GetSubAttributes uses it for lists that come from the getter.
  if (code) Notify(code, nullptr);
}

void TUIAttribute::SetAttributes(TUIAttributes* value) {
  StoreList(fAttributes, value, acAttributesChanged);
}

TUIAttributes* TUIAttribute::GetSubAttributes() {
  if (fSubAttributesGetter) {
    TScriptFunction getter = fSubAttributesGetter;
    RefPtr<TUIAttributes> list = TUIAttributes::CallAttributesGetter(*getter, this);
    // The getter runs on each read. If it returns the list already held, StoreList does nothing; a
    // list that leads back to this attribute makes the read itself raise kInsideItself.
    StoreList(fSubAttributes, list.get(), 0);
  }
  return fSubAttributes.get();
}

void TUIAttribute::SetSubAttributes(TUIAttributes* value) {
  fSubAttributesGetter.reset();
  StoreList(fSubAttributes, value, acSubAttributesChanged);
}

// ---- Tree operations ----------------------------------------------------------------------

RefPtr<IUIAttribute> TUIAttribute::GetParentAttribute() {
  TAttributes* list = Parent();
  if (!list) return {};
  RefPtr<IAttribute> owner = list->GetParent();
  // Gives null both when the list has no owner and when the owner is not a UI attribute, which
  // also ends the climb in Level.
  return RefPtr<IUIAttribute>(dynamic_cast<IUIAttribute*>(owner.get()));
}

std::int32_t TUIAttribute::Level() {
  // An attribute without a parent is at level 0, a member of its lists at 1, and a member of that
  // one's lists at 2.
  std::int32_t level = 0;
  for (RefPtr<IUIAttribute> parent = GetParentAttribute(); parent;
       parent = parent->GetParentAttribute())
    ++level;
  return level;
}

void TUIAttribute::Delete() {
  // The list may hold the last reference; without this one the attribute could be destroyed while
  // its own method is still running.
  RefPtr<TUIAttribute> self(this);
  if (TAttributes* list = Parent()) list->Delete(static_cast<IAttribute*>(this));
}

void TUIAttribute::Expand(bool recursive) {
  SetExpanded(true);
  if (!recursive || !fSubAttributes) return;
  // Only the subattributes already held are followed: neither fAttributes nor the getter is
  // consulted. Observers told of the change may replace the list during the loop, so a local
  // reference keeps this one alive, and Count is read afresh on each pass.
  RefPtr<TUIAttributes> list = fSubAttributes;
  for (std::int32_t i = 0; i < list->Count(); ++i)
    if (TUIAttribute* member = list->Member(i)) member->Expand(true);
}

void TUIAttribute::Collapse(bool recursive) {
  SetExpanded(false);
  if (!recursive || !fSubAttributes) return;
  RefPtr<TUIAttributes> list = fSubAttributes;
  for (std::int32_t i = 0; i < list->Count(); ++i)
    if (TUIAttribute* member = list->Member(i)) member->Collapse(true);
}

void TUIAttribute::Invalidate(bool withChildren) {
  // Nothing has changed in the fields; the three codes make observers read again what getter
  // functions may now answer differently.
  Notify(acValueChanged, nullptr);
  Notify(acVisibleChanged, nullptr);
  Notify(acEnabledChanged, nullptr);
  if (!withChildren) return;
  // Goes into both lists, unlike Expand and Collapse. The loop variable is a counted reference, so
  // a list replaced by an observer stays valid until its pass is over.
  for (RefPtr<TUIAttributes> list : {fAttributes, fSubAttributes}) {
    if (!list) continue;
    for (std::int32_t i = 0; i < list->Count(); ++i)
      if (TUIAttribute* member = list->Member(i)) member->Invalidate(true);
  }
}

bool TUIAttribute::HasHandlers() {
  // Getters count as handlers too. A new function field has to be added here as well as to
  // AssignBase, or attributes that use only that function would report none.
  const TScriptFunction* functions[] = {
      &fReadOnlyGetter, &fVisibleGetter, &fEnabledGetter, &fPossibleValuesGetter,
      &fSubAttributesGetter, &fValueGetter, &fValueSetter, &fClick, &fDoubleClick,
      &fButtonClick, &fKeyDown, &fChange, &fBackgroundGetter, &fForegroundGetter};
  for (const TScriptFunction* function : functions)
    if (*function) return true;
  // One command is enough, whether or not it carries a function. After that the held lists are
  // asked in turn.
  if (!fCommands.empty()) return true;
  return (fAttributes && fAttributes->HasHandlers()) ||
         (fSubAttributes && fSubAttributes->HasHandlers());
}

// ---- Copies -------------------------------------------------------------------------------

void TUIAttribute::Assign(IAttribute* source) {
  // Copying onto itself must stop here: AssignBase releases the target's lists before reading the
  // source's, which would then be the same ones.
  if (source == static_cast<IAttribute*>(this)) return;
  TAttribute::Assign(source);
  // A source of another class contributes only what TAttribute::Assign copies.
  if (auto* ui = dynamic_cast<TUIAttribute*>(source)) AssignBase(*ui);
}

namespace {

template <class T>
RefPtr<T> CopyOf(T* source) {
  if (!source) return {};
  RefPtr<T> copy = New<T>();
  copy->Assign(source);
  return copy;
}

}  // namespace

void TUIAttribute::AssignBase(TUIAttribute& source) {
  // Fields are written directly and not through the setters, which would notify observers and drop
  // the getters. Script functions are shared with the source by reference.
  fKind = source.fKind;
  fData = source.fData;
  // Only the pointer is copied, so both attributes then refer to the same data.
  fDataPtr = source.fDataPtr;
  fReadOnly = source.fReadOnly;
  fReadOnlyGetter = source.fReadOnlyGetter;
  fVisible = source.fVisible;
  fVisibleGetter = source.fVisibleGetter;
  fEnabled = source.fEnabled;
  fEnabledGetter = source.fEnabledGetter;
  fShowLabel = source.fShowLabel;
  fLabelWidth = source.fLabelWidth;
  fLabelAlignment = source.fLabelAlignment;
  fLabelStyled = source.fLabelStyled;
  fLabelSuffix = source.fLabelSuffix;
  fLabelRequiredText = source.fLabelRequiredText;
  fLabelOptionalText = source.fLabelOptionalText;
  fExpanded = source.fExpanded;
  fDefaultValue = source.fDefaultValue;
  fFormatDisplay = source.fFormatDisplay;
  fFormatEdit = source.fFormatEdit;
  // The options object is shared as well: a change made through one attribute shows in the other.
  // The lists, font, margins and commands further down get copies of their own.
  fOptions = source.fOptions;
  fEditorUnderlined = source.fEditorUnderlined;
  fGridLines = source.fGridLines;
  fStatus = source.fStatus;
  fUndefinedText = source.fUndefinedText;
  fChangeOnTyping = source.fChangeOnTyping;
  fLookupButtons = source.fLookupButtons;
  fButtonsAlwaysVisible = source.fButtonsAlwaysVisible;
  fPossibleValuesGetter = source.fPossibleValuesGetter;
  fSubAttributesGetter = source.fSubAttributesGetter;
  fValueGetter = source.fValueGetter;
  fValueSetter = source.fValueSetter;
  fClick = source.fClick;
  fDoubleClick = source.fDoubleClick;
  fButtonClick = source.fButtonClick;
  fKeyDown = source.fKeyDown;
  fChange = source.fChange;
  fShortcut = source.fShortcut;
  fBackground = source.fBackground;
  fBackgroundGetter = source.fBackgroundGetter;
  fForeground = source.fForeground;
  fForegroundGetter = source.fForegroundGetter;
  fHint = source.fHint;
  fWidth = source.fWidth;
  fHeight = source.fHeight;
  fAlignment = source.fAlignment;

  // The temporary reference keeps the copy alive until the statement ends; by then StoreValues has
  // taken its own.
  StoreValues(CopyOf(source.fPossibleValues.get()).get());
  const auto copyList = [this](RefPtr<TUIAttributes>& slot, TUIAttributes* from) {
    // The list being replaced may be in use elsewhere, so its link to this attribute is cleared
    // before it is let go.
    if (slot && slot->ParentAttribute() == this) slot->SetParent(nullptr);
    slot.reset();
    if (!from) return;
    slot = New<TUIAttributes>();
    // Linked before the members are copied in, so the list already has its parent while Assign
    // fills it.
    slot->SetParent(this);
    slot->Assign(from);
  };
  // Copies the lists as the source holds them; its subattributes getter is not run, but was copied
  // above and will answer on the next read.
  copyList(fAttributes, source.fAttributes.get());
  copyList(fSubAttributes, source.fSubAttributes.get());
  fFont = CopyOf(source.fFont.get());
  fMargins = CopyOf(source.fMargins.get());
  // Collected aside and moved in at the end, so the old commands stay whole if copying one of them
  // raises.
  std::vector<RefPtr<TUIAttributeCommand>> commands;
  for (const RefPtr<TUIAttributeCommand>& command : source.fCommands)
    commands.push_back(CopyOf(command.get()));
  fCommands = std::move(commands);
}

}  // namespace orv
