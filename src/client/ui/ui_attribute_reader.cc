// Readers of attributes, value entries, lists, fonts, margins and commands
// from script values.
#include "client/ui/ui_attribute_reader.h"

#include <charconv>
#include <cmath>
#include <map>
#include <string_view>

#include "client/session/session_script.h"
#include "client/ui/font.h"
#include "client/ui/margins.h"
#include "client/ui/ui_attribute_command.h"
#include "client/ui/ui_attribute_values.h"
#include "client/ui/ui_attributes.h"
#include "client/v8/context.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "client/v8/script_value_text.h"
#include "common/exceptions.h"
#include "common/js.h"
#include "common/variant_utils.h"

namespace orv {

namespace {

// The keys the attribute reader reads; any of them but "kind" makes a plain
// object an attribute object (so the writer's own output always reads back).
constexpr const char* kAttributeKeys[] = {
    "kind", "name", "label", "labelWidth", "labelAlignment", "labelStyled", "labelSuffix",
    "labelRequiredText", "labelOptionalText", "caption", "text", "value", "getValue", "setValue",
    "editorUnderlined", "status", "undefinedText", "changeOnTyping", "lookupButtons",
    "buttonsAlwaysVisible", "type", "width", "height", "defaultValue", "values", "attributes",
    "subattributes", "click", "doubleClick", "dblClick", "buttonClick", "keyDown", "change",
    "readOnly", "visible", "enabled", "expanded", "hint", "alignment", "background", "foreground",
    "font", "margins", "activePageIndex", "pages", "border", "borderColor", "header",
    "headerBackground", "commands", "data", "format", "formatDisplay", "formatEdit", "gridLines",
    "options", "shortcut", "icon", "imageKind", "proportional", "stretch", "transparent", "image"};

// Keys whose script null is kept as Null.
bool KeepsNull(std::string_view key) { return key == "value" || key == "defaultValue"; }

// Gives null for every variant whose type is not varJsObject, so callers test one pointer and need
// no type check of their own.
Tv8JsObject* PlainObject(const Variant& value) {
  if (value.VarType() != varJsObject) return nullptr;
  return TTypeHelper::VariantAsObject<Tv8JsObject>(value);
}

Tv8Callable* FunctionOf(const Variant& value) {
  return TTypeHelper::VariantAsObject<Tv8Callable>(value);
}

// Only an empty variant counts as absent. A script null that was kept as Null is present, so
// {value: null} is enough to make an attribute or a value entry.
bool IsPresent(const Variant& value) { return !value.IsEmpty(); }

// The properties of one plain object, read once in the reader's order.
class TProperties {
 public:
  // All keys are read here, in table order, whatever kind the object turns out to be. Later
  // lookups work on this snapshot and do not go back to the script object.
  explicit TProperties(Tv8JsObject& object) {
    for (const char* key : kAttributeKeys)
      values_[key] = KeepsNull(key) ? TUIAttributeReader::Property(object, key)
                                    : object.Get<Variant>(key);
  }
  // The lookup throws for a key that is not in kAttributeKeys, so a new property must be added to
  // that table before ReadAttribute can ask for it.
  const Variant& operator[](const char* key) const { return values_.at(key); }
  bool Has(const char* key) const { return IsPresent(values_.at(key)); }
  std::string Text(const char* key) const { return V2Str(values_.at(key)); }
  // One present key is enough: {width: 10} qualifies, while {} and {kind: 2} do not.
  bool QualifiesAsAttribute() const {
    for (const auto& [key, value] : values_)
      if (key != "kind" && IsPresent(value)) return true;
    return false;
  }

 private:
  std::map<std::string, Variant, std::less<>> values_;
};

// The session makes the object when there is one; without a session a plain counted object is
// made, so the readers also work with a null session.
template <class T>
RefPtr<T> Made(TSession* session) {
  return session ? session->NewV8Object<T>() : New<T>();
}

}  // namespace

// Booleans are ordinal codes, but no number to an attribute.
bool VarIsNumber(const Variant& value) {
  // The same test decides on margins and activePageIndex, so margins: true sets no side, where
  // margins: 4 sets all four.
  const TVarType type = value.VarType();
  return VarTypeIsNumeric(type) && type != varBoolean;
}

bool VarIsText(const Variant& value) { return VarTypeIsStr(value.VarType()); }

namespace {

// Whether the object's property `key` holds a symbol, which reaches the
// reader as the empty text.
bool HoldsSymbol(Tv8JsObject& object, const char* key) {
  // The question has to be put to the script engine, because the converted value no longer tells a
  // symbol from an empty text. It reads the property a second time, so a script getter behind it
  // runs again.
  RefPtr<Tv8Function> isSymbol = object.RequireContext()->Eval<RefPtr<Tv8Function>>(
      "attribute-reader", "(object, key) => typeof object[key] === 'symbol'");
  const Variant self = Variant::FromInterface(
      RefPtr<IInterface>(static_cast<IBaseInterface*>(&object)), varJsObject);
  return isSymbol->CallAsFunction<bool>(nullptr, {}, {}, self, std::string(key));
}

// A property that holds a member of a numeric enumeration takes a number
// that is one of its members, as its setter does: a fraction, NaN or any
// other number would be cut to, or kept as, a member the script never named,
// and a text, boolean, object or symbol would silently become the default.
// Left out (undefined or null), the default applies. `refusal`: the text to
// raise instead of the one naming the value.
void CheckEnumMember(Tv8JsObject& object, const Variant& value, const char* key,
                     std::string_view enumeration, const char* refusal = nullptr) {
  if (value.IsEmpty() || value.IsNull()) return;
  if (!VarIsNumber(value)) {
    if (refusal) throw EClientError(refusal);
    // The script is asked only when the text is empty, the one form a symbol can arrive in. Other
    // texts go straight into the message.
    const bool symbol = value.IsString() && V2Str(value).empty() && HoldsSymbol(object, key);
    throw EClientError("Attribute's '" + std::string(key) + "' property " +
                       (symbol ? std::string("a symbol") : ScriptValueText(value)) +
                       " is not an " + std::string(enumeration) + " member.");
  }
  const double number = value.ToDouble();
  // The order matters: finiteness and range are tested before the cast, since converting a double
  // outside the int32 range is undefined. 1.5 fails the trunc test, 3000000000 fails the limit,
  // and 2.0 becomes the text "2" that is looked up among the members.
  if (std::isfinite(number) && std::trunc(number) == number &&
      std::fabs(number) < 2147483648.0 &&
      IsBaseTypeMember(enumeration, std::to_string(static_cast<std::int32_t>(number))))
    return;
  if (refusal) throw EClientError(refusal);
  // Spelled out here so that the message uses the script's own spelling, which to_chars does not
  // produce.
  std::string text = "NaN";
  if (!std::isnan(number)) {
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // which fits in 32 characters. It adds no terminating zero, hence the assignment up to
    // written.ptr.
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, number);
    text.assign(buffer, written.ptr);
  }
  throw EClientError("Attribute's '" + std::string(key) + "' property " + text + " is not an " +
                     std::string(enumeration) + " member.");
}

}  // namespace

Variant TUIAttributeReader::Property(Tv8JsObject& object, const char* name) {
  Variant value = object.Get<Variant>(name);
  if (!value.IsEmpty()) return value;
  // Get gives an empty variant for null as well as for undefined, so the script must tell them
  // apart. This costs a call into the engine and is done only for an empty result: {value: null}
  // gives Null, {} stays empty.
  RefPtr<Tv8Function> isNull = object.RequireContext()->Eval<RefPtr<Tv8Function>>(
      "attribute-reader", "(object, key) => object[key] === null");
  const Variant self = Variant::FromInterface(
      RefPtr<IInterface>(static_cast<IBaseInterface*>(&object)), varJsObject);
  if (isNull->CallAsFunction<bool>(nullptr, {}, {}, self, std::string(name)))
    return Variant::Null();
  return value;
}

// Any number without a class of its own gives the plain attribute. The range is not checked here;
// ReadAttribute does that before it calls.
RefPtr<TUIAttribute> TUIAttributeReader::NewAttribute(TSession* session, std::int32_t kind) {
  switch (kind) {
    case akPanel:
      return Made<TUIAttributePanel>(session);
    case akSheet:
      return Made<TUIAttributeSheet>(session);
    case akSpace:
      return Made<TUIAttributeSpace>(session);
    case akButton:
      return Made<TUIAttributeButton>(session);
    case akImage:
      return Made<TUIAttributeImage>(session);
    case akHorizontalSplit:
      return Made<TUIAttributeHorizontalSplit>(session);
    default:
      return Made<TUIAttribute>(session);
  }
}

bool TUIAttributeReader::ReadAttribute(TSession* session, const Variant& value,
                                       std::int32_t defaultKind, RefPtr<TUIAttribute>& result) {
  // Cleared first and set only at the very end, so a false return or an exception never leaves an
  // earlier or half-read attribute with the caller.
  result.reset();
  Tv8JsObject* object = PlainObject(value);
  if (!object) return false;
  const TProperties p(*object);
  if (!p.QualifiesAsAttribute()) return false;

  // A text kind is left to the default kind, as it always was; any other
  // value that is no member of AttributeKind (a symbol among them, which
  // arrives as the empty text) is refused.
  std::int32_t kind = defaultKind;
  const Variant& givenKind = p["kind"];
  if (!VarIsText(givenKind) || (V2Str(givenKind).empty() && HoldsSymbol(*object, "kind"))) {
    CheckEnumMember(*object, p["kind"], "kind", "AttributeKind", kInvalidKind);
    if (VarIsNumber(p["kind"])) kind = V2Int(p["kind"], -1);
    // This also covers the default kind, which is still in place when the script gave none, so a
    // caller's out-of-range default is refused as well.
    if (kind < akField || kind > akHorizontalSplit) throw EClientError(kInvalidKind);
  }
  // These checks come before NewAttribute, so a refused value throws before any attribute is made.
  CheckEnumMember(*object, p["type"], "type", "AttributeValueType");
  CheckEnumMember(*object, p["alignment"], "alignment", "Alignment");
  CheckEnumMember(*object, p["labelAlignment"], "labelAlignment", "Alignment");
  RefPtr<TUIAttribute> a = NewAttribute(session, kind);
  // Needed for the kinds that NewAttribute maps to the plain class, whose constructor is not told
  // the kind.
  a->fKind = kind;

  // A function under getValue wins over one under value. Either way the getter is only stored
  // here, not called.
  Tv8Callable* valueGetter = FunctionOf(p["getValue"]);
  if (!valueGetter) valueGetter = FunctionOf(p["value"]);

  RefPtr<TUIAttributeValues> values;
  TUIAttributeValues::IsAttributeValuesObject(session, p["values"], values);

  // The label, type, default value, sizes and formats, from the field
  // object that names the attribute or from the properties.
  Variant label = p["label"];
  Variant type = p["type"];
  Variant defaultValue = p["defaultValue"];
  Variant width = p["width"];
  Variant height = p["height"];
  // The general format stands in for each of the two that is missing: {format: "0.00", formatEdit:
  // "0"} displays with "0.00" and edits with "0".
  std::string formatDisplay =
      VarHasValue(p["formatDisplay"]) ? p.Text("formatDisplay") : p.Text("format");
  std::string formatEdit = VarHasValue(p["formatEdit"]) ? p.Text("formatEdit") : p.Text("format");
  std::string name = p.Text("name");
  // The name may be a field object instead of a text. The field then supplies the name and fills
  // in what the script left out; properties that the script did give are kept.
  if (const auto* field = TTypeHelper::VariantAsObject<IUIAttributeField>(p["name"])) {
    name = field->AttributeFieldName();
    // Both a missing label and label: true ask for the field's own label. label: false is kept and
    // turns the label off further down.
    if (!IsPresent(label) || (VarIsBool(label, true) && V2Bool(label, false)))
      label = Variant(field->AttributeFieldLabel());
    if (!IsPresent(defaultValue)) defaultValue = Variant(field->AttributeFieldDefaultValue());
    if (!IsPresent(width) && VarHasValue(field->AttributeFieldDisplayWidth()))
      width = Variant(V2Str(field->AttributeFieldDisplayWidth()));
    if (!IsPresent(height) && VarHasValue(field->AttributeFieldDisplayHeight()))
      height = Variant(V2Str(field->AttributeFieldDisplayHeight()));
    if (!IsPresent(type)) type = Variant(static_cast<std::int32_t>(field->AttributeFieldType()));
    // The field's format applies only if the script gave neither the specific nor the general one,
    // so a plain format key also overrides the field.
    if (!VarHasValue(p["formatDisplay"]) && !VarHasValue(p["format"]) &&
        !field->AttributeFieldFormatDisplay().empty())
      formatDisplay = field->AttributeFieldFormatDisplay();
    if (!VarHasValue(p["formatEdit"]) && !VarHasValue(p["format"]) &&
        !field->AttributeFieldFormatEdit().empty())
      formatEdit = field->AttributeFieldFormatEdit();
  } else if (!IsPresent(type)) {
    // With a getter or no value there is nothing to take a type from, so the first of the possible
    // values decides. If there are none, the type stays empty and becomes dtVarString below.
    if (valueGetter || !IsPresent(p["value"])) {
      if (values && values->Count() > 0)
        type = Variant(static_cast<std::int32_t>(AttributeTypeOf(values->Get(0)->GetValue())));
    } else {
      type = Variant(static_cast<std::int32_t>(AttributeTypeOf(p["value"])));
    }
  }

  // From here on the fields are written directly instead of through setters, so building the
  // attribute sends no change notifications from these lines.
  a->fName = name;
  a->fType = static_cast<TDataClassField::DataType>(V2Int(type, TDataClassField::dtVarString));
  a->fData = p["data"];
  a->fValue = p["value"];
  // Must follow the assignment of fValue, because dtSpec is replaced by the type found for that
  // value.
  if (a->fType == TDataClassField::dtSpec) a->fType = AttributeTypeOf(a->fValue);
  a->fValueGetter = valueGetter;
  a->fValueSetter = FunctionOf(p["setValue"]);
  a->fDefaultValue = defaultValue;
  a->fEditorUnderlined = p["editorUnderlined"];
  a->fStatus = p["status"];
  a->fUndefinedText = p["undefinedText"];
  a->fChangeOnTyping = p["changeOnTyping"];
  a->fLookupButtons = p["lookupButtons"];
  a->fButtonsAlwaysVisible = p["buttonsAlwaysVisible"];
  a->fGridLines = p["gridLines"];
  if (values) a->StoreValues(values.get());
  a->fPossibleValuesGetter = FunctionOf(p["values"]);

  RefPtr<TUIAttributes> list;
  if (TUIAttributes::IsAttributesObject(session, p["attributes"], list))
    a->StoreList(a->fAttributes, list.get(), 0);
  // The same variable can be used again because IsAttributesObject resets it first, so the
  // attributes list cannot leak into the subattributes.
  if (TUIAttributes::IsAttributesObject(session, p["subattributes"], list))
    a->StoreList(a->fSubAttributes, list.get(), 0);
  a->fSubAttributesGetter = FunctionOf(p["subattributes"]);

  // Keys such as this one may hold a fixed value or a function, so each is read both ways. The
  // getter is null when the script gave a plain value.
  a->fReadOnly = V2Bool(p["readOnly"], false);
  a->fReadOnlyGetter = FunctionOf(p["readOnly"]);
  a->fVisible = V2Bool(p["visible"], true);
  a->fVisibleGetter = FunctionOf(p["visible"]);
  a->fEnabled = V2Bool(p["enabled"], true);
  a->fEnabledGetter = FunctionOf(p["enabled"]);
  a->fExpanded = V2Bool(p["expanded"], false);
  a->fWidth = width;
  a->fHeight = height;

  // Caption, and text for a space, replace the label. This has to happen before the label is split
  // into its flag and its text below.
  if ((kind == akPanel || kind == akButton) && VarHasValue(p["caption"]))
    label = Variant(p.Text("caption"));
  if (kind == akSpace && VarHasValue(p["text"])) label = Variant(p.Text("text"));
  // A text is stored and shown. A boolean sets only the flag, so the word "true" never ends up as
  // the label. A label left out gives an empty text that is not shown.
  const bool labelIsBool = VarIsBool(label, true);
  a->fShowLabel = VarIsText(label) || (labelIsBool && V2Bool(label, false));
  if (!labelIsBool) a->fLabel = V2Str(label);

  a->fLabelWidth = p["labelWidth"];
  // A label alignment left out becomes -1, and so does the alignment below.
  a->fLabelAlignment = V2Int(p["labelAlignment"], -1);
  a->fLabelStyled = p["labelStyled"];
  a->fLabelSuffix = p["labelSuffix"];
  a->fLabelRequiredText = p["labelRequiredText"];
  a->fLabelOptionalText = p["labelOptionalText"];
  a->fHint = p.Text("hint");
  a->fAlignment = V2Int(p["alignment"], -1);
  a->fBackground = p.Text("background");
  a->fBackgroundGetter = FunctionOf(p["background"]);
  a->fForeground = p.Text("foreground");
  a->fForegroundGetter = FunctionOf(p["foreground"]);
  a->fClick = FunctionOf(p["click"]);
  // Presence decides, not whether the value is a function: dblClick is looked at only if
  // doubleClick is left out.
  a->fDoubleClick = FunctionOf(p.Has("doubleClick") ? p["doubleClick"] : p["dblClick"]);
  a->fButtonClick = FunctionOf(p["buttonClick"]);
  a->fKeyDown = FunctionOf(p["keyDown"]);
  a->fChange = FunctionOf(p["change"]);
  a->fFormatDisplay = formatDisplay;
  a->fFormatEdit = formatEdit;
  if (VarHasValue(p["options"]))
    if (auto* options = TTypeHelper::VariantAsObject<Tv8Object>(p["options"]))
      a->fOptions = RefPtr<Tv8Object>(options);

  if (auto* sheet = dynamic_cast<TUIAttributeSheet*>(a.get())) {
    RefPtr<TUIAttributes> pages;
    // Pages go into the same fAttributes as the attributes key and are stored after it. They must
    // be in place before the active page is looked up.
    if (TUIAttributes::IsAttributesObject(session, p["pages"], pages))
      sheet->StoreList(sheet->fAttributes, pages.get(), 0);
    const Variant& active = p["activePageIndex"];
    if (VarIsNumber(active)) {
      sheet->fActivePage = V2Int(active, 0);
    } else if (auto* page = TTypeHelper::VariantAsObject<TAttribute>(active);
               page && sheet->fAttributes) {
      // A page given as an object is found by identity, not by name: the second page in the list
      // gives index 1. A page that is not in the list leaves the index at 0.
      for (std::int32_t i = 0; i < sheet->fAttributes->Count(); ++i) {
        if (sheet->fAttributes->Attribute(i) == page) {
          sheet->fActivePage = i;
          break;
        }
      }
    }
    sheet->fBorderColor = p.Text("borderColor");
  }
  if (auto* panel = dynamic_cast<TUIAttributePanel*>(a.get())) {
    // The defaults are repeated here because these lines overwrite the class's initial values even
    // when the key is missing; with false, a panel would lose its border and header.
    panel->fBorder = V2Bool(p["border"], true);
    panel->fBorderColor = p.Text("borderColor");
    panel->fHeader = V2Bool(p["header"], true);
    panel->fHeaderBackground = p.Text("headerBackground");
  }

  RefPtr<TUIFont> font;
  if (TUIFont::IsFontObject(session, p["font"], font)) a->fFont = font;
  RefPtr<TUIMargins> margins;
  if (TUIMargins::IsMarginsObject(session, p["margins"], margins)) {
    a->fMargins = margins;
  } else if (VarIsNumber(p["margins"])) {
    // One number stands for all sides: margins: 8 sets left, top, right and bottom to 8.
    TUIMargins* own = a->GetMargins();
    const Variant side(V2Int(p["margins"], 0));
    own->SetLeft(side);
    own->SetTop(side);
    own->SetRight(side);
    own->SetBottom(side);
  }
  if (auto* button = dynamic_cast<TUIAttributeButton*>(a.get())) {
    // The shortcut is a field of every attribute but is read from the script for buttons only.
    a->fShortcut = p.Text("shortcut");
    button->fIcon = p.Text("icon");
  }
  if (auto* image = dynamic_cast<TUIAttributeImage*>(a.get())) {
    image->fImageKind = V2Int(p["imageKind"], ikIcon);
    image->fProportional = V2Bool(p["proportional"], false);
    image->fStretch = V2Bool(p["stretch"], false);
    image->fTransparent = V2Bool(p["transparent"], false);
    // The image key is only a second way to give the value; a value that is already there wins.
    // The type was settled earlier, so the image key has no part in it.
    if (!VarHasValue(a->fValue)) a->fValue = p["image"];
  }
  // Each command keeps a plain pointer to this attribute, which in turn holds the commands. A
  // counted pointer would close a cycle and neither would be freed.
  a->fCommands = TUIAttributeCommand::From(session, a.get(), p["commands"]);
  result = std::move(a);
  return true;
}

// Reads into the concrete class first and then hands the result on as the interface, which is null
// when nothing was found.
bool TUIAttribute::IsAttributeObject(TSession* session, const Variant& value,
                                     RefPtr<IUIAttribute>& attribute) {
  RefPtr<TUIAttribute> read;
  const bool found = IsAttributeObject<TUIAttribute>(session, value, read);
  attribute = RefPtr<IUIAttribute>(read.get());
  return found;
}

// ---- Value entries and lists --------------------------------------------------------------

bool TUIAttributeValue::IsAttributeValueObject(TSession* ASession, const Variant& AValue,
                                               RefPtr<TUIAttributeValue>& AEntry) {
  AEntry.reset();
  if (auto* native = TTypeHelper::VariantAsObject<TUIAttributeValue>(AValue)) {
    // The entry itself is returned, not a copy, so later changes to it are seen by everyone who
    // holds it.
    AEntry = RefPtr<TUIAttributeValue>(native);
    return true;
  }
  if (Tv8JsObject* object = PlainObject(AValue)) {
    const Variant value = TUIAttributeReader::Property(*object, "value");
    const Variant label = object->Get<Variant>("label");
    const Variant icon = object->Get<Variant>("icon");
    // The value is the one required key: {value: null} makes an entry, {label: "Red"} alone does
    // not.
    if (!IsPresent(value)) return false;
    AEntry = Made<TUIAttributeValue>(ASession);
    AEntry->fValue = value;
    AEntry->fLabel = V2Str(label);
    AEntry->fIcon = V2Str(icon);
    return true;
  }
  // A bare text is an entry whose value is that text and whose label and icon are not set. A bare
  // number is not accepted as an entry.
  if (VarIsText(AValue)) {
    AEntry = Made<TUIAttributeValue>(ASession);
    AEntry->fValue = AValue;
    return true;
  }
  return false;
}

bool TUIDesignPropertyValue::IsDesignPropertyValueObject(TSession* ASession,
                                                         const Variant& AValue,
                                                         RefPtr<TUIDesignPropertyValue>& AEntry) {
  AEntry.reset();
  if (auto* native = TTypeHelper::VariantAsObject<TUIDesignPropertyValue>(AValue)) {
    AEntry = RefPtr<TUIDesignPropertyValue>(native);
    return true;
  }
  Tv8JsObject* object = PlainObject(AValue);
  if (!object) return false;
  const Variant value = TUIAttributeReader::Property(*object, "value");
  const Variant label = object->Get<Variant>("label");
  const Variant icon = object->Get<Variant>("icon");
  const Variant identifier = object->Get<Variant>("identifier");
  // Stricter than a plain entry, since the label is required too. A null label counts as missing,
  // because only the value is read through Property, which keeps null.
  if (!IsPresent(value) || !IsPresent(label)) return false;
  AEntry = Made<TUIDesignPropertyValue>(ASession);
  AEntry->fValue = value;
  AEntry->fLabel = V2Str(label);
  AEntry->fIcon = V2Str(icon);
  AEntry->fJSIdentifier = V2Str(identifier);
  return true;
}

bool TUIAttributeValues::IsAttributeValuesObject(TSession* ASession, const Variant& AValue,
                                                 RefPtr<TUIAttributeValues>& AList) {
  AList.reset();
  if (AValue.IsArray()) {
    RefPtr<TUIAttributeValues> list = Made<TUIAttributeValues>(ASession);
    // The loop takes the array's own bounds instead of assuming that it starts at 0. An array
    // whose high bound is below its low bound gives an empty list, and still true.
    for (std::int32_t i = AValue.ArrayLowBound(); i <= AValue.ArrayHighBound(); ++i) {
      RefPtr<TUIAttributeValue> entry;
      // Elements that are no entry are skipped without an error, so positions in the list can
      // differ from those in the array: ["a", 5, "b"] gives two entries, with "b" at the second
      // place.
      if (TUIAttributeValue::IsAttributeValueObject(ASession, AValue.GetElement(i), entry))
        list->Add(entry.get());
    }
    AList = std::move(list);
    return true;
  }
  if (RefPtr<TUIAttributeValues> native = ValuesOf(AValue)) {
    AList = std::move(native);
    return true;
  }
  return false;
}

bool TUIAttributeValues::IsAttributeValuesObject(TSession* ASession, const Variant& AValue,
                                                 RefPtr<IUIAttributeValues>& AList) {
  RefPtr<TUIAttributeValues> list;
  const bool found = IsAttributeValuesObject(ASession, AValue, list);
  AList = RefPtr<IUIAttributeValues>(list.get());
  return found;
}

// ---- Attribute lists ----------------------------------------------------------------------

bool TUIAttributes::IsAttributesObject(TSession* session, const Variant& value,
                                       RefPtr<TUIAttributes>& list) {
  list.reset();
  // An existing list is passed on as it is, shared with whoever holds it; only an array leads to a
  // new list.
  if (RefPtr<TUIAttributes> native = ListOf(value)) {
    list = std::move(native);
    return true;
  }
  if (!value.IsArray()) return false;
  RefPtr<TUIAttributes> made = Made<TUIAttributes>(session);
  for (std::int32_t i = value.ArrayLowBound(); i <= value.ArrayHighBound(); ++i) {
    const Variant element = value.GetElement(i);
    RefPtr<TUIAttribute> member;
    // An element that is neither an attribute nor a field object is left out, so here too the list
    // can be shorter than the array.
    if (TUIAttribute::IsAttributeObject<TUIAttribute>(session, element, member)) {
      made->Add(static_cast<IAttribute*>(member.get()));
    } else if (const auto* field = TTypeHelper::VariantAsObject<IUIAttributeField>(element)) {
      // Field objects give plain attributes outside the session.
      RefPtr<TUIAttribute> plain =
          New<TUIAttribute>(field->AttributeFieldName(), Variant(), field->AttributeFieldType());
      plain->SetLabel(field->AttributeFieldLabel());
      plain->SetDefaultValue(Variant(field->AttributeFieldDefaultValue()));
      // The width comes from the field's size and only when that is positive, while ReadAttribute
      // takes it from the field's display width.
      if (field->AttributeFieldSize() > 0) plain->SetWidth(Variant(field->AttributeFieldSize()));
      made->Add(static_cast<IAttribute*>(plain.get()));
    }
  }
  list = std::move(made);
  return true;
}

bool TUIAttributes::IsAttributesObject(TSession* session, const Variant& value,
                                       RefPtr<IUIAttributes>& list) {
  RefPtr<TUIAttributes> read;
  const bool found = IsAttributesObject(session, value, read);
  list = RefPtr<IUIAttributes>(read.get());
  return found;
}

// Accepts only a value that already is a list. An array is not converted and gives false with a
// null list.
bool TUIAttributes::IsAttributesObjectExplicit(const Variant& value, RefPtr<IUIAttributes>& list) {
  list = TTypeHelper::VariantAsInterface<IUIAttributes>(value);
  return static_cast<bool>(list);
}

// ---- Fonts, margins, commands -------------------------------------------------------------

bool TUIFont::IsFontObject(TSession* ASession, const Variant& AValue, RefPtr<TUIFont>& AFont) {
  AFont.reset();
  if (auto* native = TTypeHelper::VariantAsObject<TUIFont>(AValue)) {
    AFont = RefPtr<TUIFont>(native);
    return true;
  }
  Tv8JsObject* object = PlainObject(AValue);
  if (!object) return false;
  const Variant name = object->Get<Variant>("name");
  const Variant size = object->Get<Variant>("size");
  const Variant style = object->Get<Variant>("style");
  // One of the three keys is enough, so {size: 12} is a font. The name is then set to an empty
  // text, and a missing size becomes kDefaultSize.
  if (!IsPresent(name) && !IsPresent(size) && !IsPresent(style)) return false;
  RefPtr<TUIFont> font = Made<TUIFont>(ASession);
  font->SetName(V2Str(name));
  font->SetSize(V2Int(size, kDefaultSize));
  RefPtr<TUIFontStyle> read;
  // A style that cannot be read does not refuse the font; the new font just keeps the style it was
  // made with.
  if (TUIFontStyle::IsFontStyleObject(ASession, style, read)) font->SetStyle(read.get());
  AFont = std::move(font);
  return true;
}

bool TUIMargins::IsMarginsObject(TSession* ASession, const Variant& AValue,
                                 RefPtr<TUIMargins>& AMargins) {
  AMargins.reset();
  if (auto* native = TTypeHelper::VariantAsObject<TUIMargins>(AValue)) {
    AMargins = RefPtr<TUIMargins>(native);
    return true;
  }
  Tv8JsObject* object = PlainObject(AValue);
  // Every plain object is taken as margins, even {}. Sides without a value keep what the new
  // object started with, so {left: 4} sets only the left one.
  if (!object) return false;
  RefPtr<TUIMargins> margins = Made<TUIMargins>(ASession);
  const Variant left = object->Get<Variant>("left");
  const Variant top = object->Get<Variant>("top");
  const Variant right = object->Get<Variant>("right");
  const Variant bottom = object->Get<Variant>("bottom");
  if (VarHasValue(left)) margins->SetLeft(left);
  if (VarHasValue(top)) margins->SetTop(top);
  if (VarHasValue(right)) margins->SetRight(right);
  if (VarHasValue(bottom)) margins->SetBottom(bottom);
  AMargins = std::move(margins);
  return true;
}

std::vector<RefPtr<TUIAttributeCommand>> TUIAttributeCommand::From(TSession* ASession,
                                                                   Tv8Object* AThis,
                                                                   const Variant& ACommands) {
  std::vector<RefPtr<TUIAttributeCommand>> commands;
  // Left out, null and the empty text all mean no commands. Anything else must be an array, so a
  // single command object that is not wrapped in one throws.
  if (ACommands.IsEmpty() || ACommands.IsNull() || (VarIsText(ACommands) && V2Str(ACommands).empty()))
    return commands;
  if (!ACommands.IsArray()) throw EClientError(kNotArray);
  for (std::int32_t i = ACommands.ArrayLowBound(); i <= ACommands.ArrayHighBound(); ++i) {
    const Variant element = ACommands.GetElement(i);
    if (auto* native = TTypeHelper::VariantAsObject<TUIAttributeCommand>(element)) {
      // An existing command is pointed at the new owner in place, not copied, so one used for two
      // attributes acts for the attribute read last.
      native->_this = AThis;
      commands.emplace_back(native);
    } else if (Tv8JsObject* object = PlainObject(element); object && ASession) {
      // The constructor dereferences the session, which is why a plain object is read only when
      // there is one. It may throw for a label without a function, and then no commands are
      // returned at all.
      commands.push_back(New<TUIAttributeCommand>(ASession, AThis, *object));
    } else {
      // An empty reference keeps the place of an element that cannot be read, so commands[i] still
      // matches the i-th array element. Code that walks the result must expect null entries.
      commands.emplace_back();
    }
  }
  return commands;
}

}  // namespace orv
