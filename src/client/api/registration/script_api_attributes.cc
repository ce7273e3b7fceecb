// The registration chains of attribute values, attributes, attribute containers and commands.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/api/classes/attribute_js.h"
#include "client/api/classes/enum_arguments.h"
#include "client/api/classes/margins_js.h"
#include "client/api/registration/script_api_chains.h"
#include "client/session/session.h"
#include "client/ui/font.h"
#include "client/ui/margins.h"
#include "client/ui/ui_attribute.h"
#include "client/ui/ui_attribute_command.h"
#include "client/ui/ui_attribute_kinds.h"
#include "client/ui/ui_attribute_reader.h"
#include "client/ui/ui_attribute_values.h"
#include "client/ui/ui_attributes.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "common/variant_utils.h"

namespace orv {

namespace {

using Entry = RefPtr<TUIAttributeValue>;

constexpr const char* kAppendNoValue = "AttributeValues.append expects an AttributeValue object";
constexpr const char* kImageCannotConstruct =
    "new AttributeImage(...) cannot be called with these arguments.";

// An absent text argument is an empty text.
std::string TextArgument(const Variant& value) {
  // Empty and null are both tested before the conversion, so neither reaches V2Str.
  return value.IsEmpty() || value.IsNull() ? std::string() : V2Str(value);
}

void ValueBodies(TScriptChain<TUIAttributeValue>& chain) {
  // A label or an icon makes a new entry from the three arguments; otherwise
  // what the entry reader makes of the first one (the entry itself, or one
  // read from a dictionary or a text), else a new entry with it as value.
  chain.New<Variant, Variant, Variant>([](Tv8Context& context, const std::string&, V8Persistent,
                                          const Variant& valueOrDict, const Variant& label,
                                          const Variant& icon) {
    // The two texts are worked out first because they decide whether the reader is asked at all.
    // For example new AttributeValue(5, "Five") skips it and makes an entry with the value 5. With
    // a label given, even a dictionary is not read but becomes the value itself.
    const std::string labelText = TextArgument(label);
    const std::string iconText = TextArgument(icon);
    RefPtr<TUIAttributeValue> entry;
    // The reader fills entry as an output parameter, and the short circuit keeps it from running
    // when there is a label or an icon. When it accepts an existing entry, the script's new
    // expression yields that same object and not a copy.
    if (labelText.empty() && iconText.empty() &&
        TUIAttributeValue::IsAttributeValueObject(TUIAttributeJS::Session(context), valueOrDict,
                                                  entry))
      return entry;
    return New<TUIAttributeValue>(valueOrDict, labelText, iconText);
  });
  chain.Property<std::string>(
      "label", [](Tv8Context&, TUIAttributeValue& entry) { return entry.GetLabel(); },
      [](Tv8Context&, TUIAttributeValue& entry, const std::string& label) {
        entry.SetLabel(label);
      });
  chain.Property<Variant>(
      "value", [](Tv8Context&, TUIAttributeValue& entry) { return entry.GetValue(); },
      [](Tv8Context&, TUIAttributeValue& entry, const Variant& value) { entry.SetValue(value); });
  chain.Property<std::string>(
      "icon", [](Tv8Context&, TUIAttributeValue& entry) { return entry.GetIcon(); },
      [](Tv8Context&, TUIAttributeValue& entry, const std::string& icon) { entry.SetIcon(icon); });
}

void DesignValueBodies(TScriptChain<TUIDesignPropertyValue>& chain) {
  chain.New<Variant, Variant, Variant, Variant>(
      [](Tv8Context& context, const std::string&, V8Persistent, const Variant& valueOrDict,
         const Variant& label, const Variant& icon, const Variant& identifier) {
        // The reader goes first here, whatever else was passed. That differs from AttributeValue,
        // where a label or an icon prevents the reading. The label, icon and identifier arguments
        // count only when the reader declines the first one.
        RefPtr<TUIDesignPropertyValue> entry;
        if (TUIDesignPropertyValue::IsDesignPropertyValueObject(TUIAttributeJS::Session(context),
                                                                valueOrDict, entry))
          return entry;
        return New<TUIDesignPropertyValue>(valueOrDict, TextArgument(label), TextArgument(icon),
                                           TextArgument(identifier));
      });
  // Only the identifier is added here. The label, value and icon properties come from the
  // AttributeValue chain, which the registration below names as the parent.
  chain.Property<std::string>(
      "identifier",
      [](Tv8Context&, TUIDesignPropertyValue& entry) { return entry.GetJSIdentifier(); },
      [](Tv8Context&, TUIDesignPropertyValue& entry, const std::string& identifier) {
        entry.SetJSIdentifier(identifier);
      });
}

void ValuesBodies(TScriptChain<TUIAttributeValues>& chain) {
  // The list itself, or a new one read from an array; else a new empty list.
  chain.New<Variant>([](Tv8Context& context, const std::string&, V8Persistent,
                        const Variant& values) {
    // When the argument is already a list, both script variables share it, and an entry added
    // through one shows up in the other. An argument that cannot be read raises nothing and leads
    // to the empty list below.
    RefPtr<TUIAttributeValues> list;
    if (TUIAttributeValues::IsAttributeValuesObject(TUIAttributeJS::Session(context), values, list))
      return list;
    return New<TUIAttributeValues>();
  });
  chain.Method<Entry, Entry>("append",
                             [](Tv8Context&, TUIAttributeValues& list, const Entry& entry) {
                               // No entry at all would leave a hole in the list.
                               if (!entry) throw Tv8Exception(4, kAppendNoValue);
                               // The script gets the entry that Add returns, which is the one to
                               // go on working with after the call.
                               return Entry(list.Add(entry.get()));
                             });
  // The argument is a value and not a position. delete(0) passes a variant to the list, while
  // deleting element 0 goes through the indexed deleter at the end of this chain, which passes an
  // integer.
  chain.Method<void, Variant>("delete", [](Tv8Context&, TUIAttributeValues& list,
                                           const Variant& value) { list.Delete(value); });
  // The first entry whose value is the same as the one sought; none gives
  // the empty value.
  chain.Method<Entry, Variant>("get",
                               [](Tv8Context&, TUIAttributeValues& list, const Variant& value) {
                                 // The search runs from the front and stops at the first match, so
                                 // with the values 3, 7, 7 a get(7) answers the entry at index 1.
                                 for (std::int32_t i = 0; i < list.Count(); ++i)
                                   if (TVarUtils::IsSame(list.Get(i)->GetValue(), value))
                                     return Entry(list.Get(i));
                                 return Entry();
                               });
  chain.Method<void>("clear", [](Tv8Context&, TUIAttributeValues& list) { list.Clear(); });
  // Elements are read and deleted by position; they cannot be assigned.
  chain.Indexed<Entry>(
      [](Tv8Context&, TUIAttributeValues& list, std::int32_t index) {
        // With three entries the indexes 0 to 2 are answered, while -1 and 3 give a null entry and
        // no error.
        return index >= 0 && index < list.Count() ? Entry(list.Get(index)) : Entry();
      },
      nullptr, [](Tv8Context&, TUIAttributeValues& list) { return list.Count(); },
      [](Tv8Context&, TUIAttributeValues& list, std::int32_t index) {
        // The range is checked first, so deleting an element outside the list changes nothing and
        // raises nothing.
        if (index >= 0 && index < list.Count()) list.Delete(index);
      });
}

// ---- Attributes ----------------------------------------------------------------------------

using JS = TUIAttributeJS;

// A property stored through a getter and a setter of the native class, the
// value passed on as it is.
template <class R, class T, class G, class S>
void Stored(TScriptChain<T>& chain, std::string_view name, G get, S set) {
  // The caller names R, and the other types follow from the arguments. R decides which conversion
  // the script value goes through before the setter sees it. The member pointers are captured by
  // value because the lambdas outlive this call.
  chain.template Property<R>(
      name, [get](Tv8Context&, T& object) -> R { return (object.*get)(); },
      [set](Tv8Context&, T& object, const R& value) { (object.*set)(value); });
}

// A property holding a member of a numeric enumeration: any other value
// assigned is refused, naming it.
template <class T, class G, class S>
void EnumStored(TScriptChain<T>& chain, std::string_view name, std::string_view enumeration,
                G get, S set) {
  // The value is checked before the setter is called, so a refused one leaves the property
  // unchanged. The lambda keeps name and enumeration as string views and reads them at each
  // assignment, long after this call, so callers have to pass text that lives as long as the
  // chain's functions, such as the literals used below.
  chain.template Property<Variant>(
      name,
      [get](Tv8Context&, T& object) { return Variant(static_cast<std::int32_t>((object.*get)())); },
      [set, name, enumeration](Tv8Context&, T& object, const Variant& value) {
        (object.*set)(NumericEnumArgument(value, enumeration, {name, 0}));
      });
}

// A getter-function property: the stored function or null; a function is
// stored, any other value clears it.
template <class T>
void GetterFunction(TScriptChain<T>& chain, std::string_view name,
                    Tv8Callable* (TUIAttribute::*get)() const,
                    void (TUIAttribute::*set)(Tv8Callable*)) {
  // The member pointers belong to TUIAttribute, so this works for any T derived from it. Reading
  // the property answers the function and does not call it.
  chain.template Property<Variant>(
      name, [get](Tv8Context&, T& a) { return JS::FunctionOrNull((a.*get)()); },
      [set](Tv8Context&, T& a, const Variant& value) { (a.*set)(JS::FunctionOf(value)); });
}

// A property that follows the label rule (label, caption, text).
template <class T>
void LabelRule(TScriptChain<T>& chain, std::string_view name) {
  // The script names differ but the native rule is one: on a panel, caption and the inherited
  // label go through the same two functions, so both give the same answer.
  chain.template Property<Variant>(
      name, [](Tv8Context& context, T& a) { return JS::_get_label(context, a); },
      [](Tv8Context& context, T& a, const Variant& value) { JS::_set_label(context, a, value); });
}

// An absent object reaches scripts as null.
Variant ObjectOrNull(TObject* object) { return Variant::FromObject(object); }

// These members reach more than the plain attribute. The panel, split, sheet, space, button and
// image classes are registered below with this one as their parent, so a property added or changed
// here is added or changed for them as well.
void AttributeBodies(TScriptChain<TUIAttribute>& chain) {
  using A = TUIAttribute;
  chain.New<Variant, Variant>(
      [](Tv8Context& context, const std::string&, V8Persistent, const Variant& dict,
         const Variant& subattributes) { return JS::New(context, dict, subattributes); });
  // Without a setter the kind can only be read. It is settled when the attribute is made, from the
  // class or from a dictionary.
  chain.Property<std::int32_t>("kind", [](Tv8Context&, A& a) { return a.GetKind(); });
  // A field object names the attribute by its script name.
  chain.Property<Variant>(
      "name", [](Tv8Context&, A& a) { return Variant(a.GetName()); },
      [](Tv8Context&, A& a, const Variant& name) {
        // The cast gives null for anything but a field object, and the value is then taken as
        // text. Assigning null therefore sets the empty name.
        const auto* field = TTypeHelper::VariantAsObject<IUIAttributeField>(name);
        a.SetName(field ? field->AttributeFieldName() : TextArgument(name));
      });
  LabelRule(chain, "label");
  // A property declared as Variant hands the script's value to the native setter unconverted, so a
  // number, a text and an empty value stay distinct. Those declared as bool or std::string convert
  // the value first and cannot tell an absent value apart.
  Stored<Variant>(chain, "labelWidth", &A::GetLabelWidth, &A::SetLabelWidth);
  // This and alignment further down are checked against the same enumeration, so they accept the
  // same numbers.
  EnumStored(chain, "labelAlignment", "Alignment", &A::GetLabelAlignment, &A::SetLabelAlignment);
  Stored<Variant>(chain, "labelStyled", &A::GetLabelStyled, &A::SetLabelStyled);
  Stored<Variant>(chain, "labelSuffix", &A::GetLabelSuffix, &A::SetLabelSuffix);
  Stored<Variant>(chain, "labelRequiredText", &A::GetLabelRequiredText, &A::SetLabelRequiredText);
  Stored<Variant>(chain, "labelOptionalText", &A::GetLabelOptionalText, &A::SetLabelOptionalText);
  Stored<Variant>(chain, "status", &A::GetStatus, &A::SetStatus);
  Stored<Variant>(chain, "editorUnderlined", &A::GetEditorUnderlined, &A::SetEditorUnderlined);
  Stored<Variant>(chain, "undefinedText", &A::GetUndefinedText, &A::SetUndefinedText);
  Stored<Variant>(chain, "buttonsAlwaysVisible", &A::GetButtonsAlwaysVisible,
                  &A::SetButtonsAlwaysVisible);
  Stored<Variant>(chain, "changeOnTyping", &A::GetChangeOnTyping, &A::SetChangeOnTyping);
  Stored<std::string>(chain, "hint", &A::GetHint, &A::SetHint);
  chain.Property<Variant>(
      "type", [](Tv8Context&, A& a) { return Variant(static_cast<std::int32_t>(a.GetType())); },
      [](Tv8Context&, A& a, const Variant& type) {
        // The setter takes an enumeration type, so the checked number is cast to it. EnumStored
        // passes the number on without such a cast, which is why this property is written out.
        a.SetType(static_cast<TDataClassField::DataType>(
            NumericEnumArgument(type, "AttributeValueType", {"type", 0})));
      });
  Stored<Variant>(chain, "width", &A::GetWidth, &A::SetWidth);
  Stored<Variant>(chain, "height", &A::GetHeight, &A::SetHeight);
  // The margins object is the attribute's own; an assignment changes its
  // sides, and the attribute tells its observers.
  chain.Property<Variant>(
      "margins", [](Tv8Context&, A& a) { return Variant::FromObject(a.GetMargins()); },
      [](Tv8Context&, A& a, const Variant& value) {
        // The sides change before the notification, so observers that read the margins see the new
        // ones. The margins object itself stays in place, and a script that kept it from an
        // earlier read sees the change too. If the assignment raises, nobody is notified.
        AssignMargins(*a.GetMargins(), value);
        a.Notify(acMarginsChanged, nullptr);
      });
  chain.Property<Variant>(
      "value", [](Tv8Context&, A& a) { return a.GetValue(); },
      [](Tv8Context&, A& a, const Variant& value) { a.SetValue(value); });
  // getValue and setValue are properties that hold functions, not methods of the attribute:
  // a.getValue = fn stores the function, and a.getValue = null clears it. The other get...
  // properties below work in the same way.
  GetterFunction(chain, "getValue", &A::GetValueGetter, &A::SetValueGetter);
  GetterFunction(chain, "setValue", &A::GetValueSetter, &A::SetValueSetter);
  chain.Property<Variant>(
      "oldValue", [](Tv8Context&, A& a) { return a.GetOldValue(); },
      [](Tv8Context&, A& a, const Variant& value) { a.SetOldValue(value); });
  Stored<Variant>(chain, "defaultValue", &A::GetDefaultValue, &A::SetDefaultValue);
  chain.Property<Variant>(
      "values", [](Tv8Context&, A& a) { return ObjectOrNull(a.GetPossibleValues()); },
      [](Tv8Context& context, A& a, const Variant& value) { JS::_set_values(context, a, value); });
  GetterFunction(chain, "getValues", &A::GetPossibleValuesGetter, &A::SetPossibleValuesGetter);
  // Only an attribute list is taken; arrays clear the list.
  chain.Property<Variant>(
      "attributes", [](Tv8Context&, A& a) { return ObjectOrNull(a.GetAttributes()); },
      [](Tv8Context&, A& a, const Variant& value) { a.SetAttributes(JS::ListObject(value)); });
  // Assignments go through a helper that is given the context, whereas attributes above accepts
  // only an existing list object. The two properties therefore differ in what may be assigned to
  // them.
  chain.Property<Variant>(
      "subattributes", [](Tv8Context&, A& a) { return ObjectOrNull(a.GetSubAttributes()); },
      [](Tv8Context& context, A& a, const Variant& value) {
        JS::_set_subattributes(context, a, value);
      });
  GetterFunction(chain, "getSubattributes", &A::GetSubAttributesGetter, &A::SetSubAttributesGetter);
  chain.Property<bool>(
      "readOnly", [](Tv8Context&, A& a) { return a.GetReadOnly(); },
      [](Tv8Context&, A& a, bool value) { a.SetReadOnly(value); });
  GetterFunction(chain, "getReadOnly", &A::GetReadOnlyGetter, &A::SetReadOnlyGetter);
  chain.Property<bool>(
      "visible", [](Tv8Context&, A& a) { return a.GetVisible(); },
      [](Tv8Context&, A& a, bool value) { a.SetVisible(value); });
  GetterFunction(chain, "getVisible", &A::GetVisibleGetter, &A::SetVisibleGetter);
  chain.Property<bool>(
      "enabled", [](Tv8Context&, A& a) { return a.GetEnabled(); },
      [](Tv8Context&, A& a, bool value) { a.SetEnabled(value); });
  GetterFunction(chain, "getEnabled", &A::GetEnabledGetter, &A::SetEnabledGetter);
  Stored<bool>(chain, "expanded", &A::GetExpanded, &A::SetExpanded);
  chain.Property<std::string>(
      "background", [](Tv8Context&, A& a) { return a.GetBackground(); },
      [](Tv8Context&, A& a, const std::string& value) { a.SetBackground(value); });
  GetterFunction(chain, "getBackground", &A::GetBackgroundGetter, &A::SetBackgroundGetter);
  chain.Property<std::string>(
      "foreground", [](Tv8Context&, A& a) { return a.GetForeground(); },
      [](Tv8Context&, A& a, const std::string& value) { a.SetForeground(value); });
  GetterFunction(chain, "getForeground", &A::GetForegroundGetter, &A::SetForegroundGetter);
  EnumStored(chain, "alignment", "Alignment", &A::GetAlignment, &A::SetAlignment);
  // Assigning null passes a null pointer to SetFont, and an attribute that has no font of its own
  // to give reads as null.
  chain.Property<RefPtr<TUIFont>>(
      "font", [](Tv8Context&, A& a) { return RefPtr<TUIFont>(a.GetFont()); },
      [](Tv8Context&, A& a, const RefPtr<TUIFont>& font) { a.SetFont(font.get()); });
  Stored<std::string>(chain, "formatDisplay", &A::GetFormatDisplay, &A::SetFormatDisplay);
  Stored<std::string>(chain, "formatEdit", &A::GetFormatEdit, &A::SetFormatEdit);
  chain.Method<void>("delete", [](Tv8Context&, A& a) { a.Delete(); });
  chain.Property<Variant>("parent", [](Tv8Context&, A& a) {
    // The local reference keeps the parent alive until the variant has been made. A missing parent
    // and one that is not a TUIAttribute both read as null.
    RefPtr<IUIAttribute> parent = a.GetParentAttribute();
    return ObjectOrNull(dynamic_cast<TUIAttribute*>(parent.get()));
  });
  // This is a second, read-only name for the list that subattributes reads.
  chain.Property<Variant>("children",
                          [](Tv8Context&, A& a) { return ObjectOrNull(a.GetSubAttributes()); });
  chain.Method<void, bool>(
      "invalidate", [](Tv8Context&, A& a, bool withChildren) { a.Invalidate(withChildren); });
  // These methods use the helper functions of TUIAttributeJS directly as their bodies. Both
  // spellings of the double click share one body, so a change there affects both names.
  chain.Method<Variant, Variant>("click", JS::_click);
  chain.Method<Variant, Variant>("dblClick", JS::_dbl_click);
  chain.Method<Variant, Variant>("doubleClick", JS::_dbl_click);
  chain.Method<Variant, Variant>("buttonClick", JS::_button_click);
  chain.Method<Variant, Variant>("keyDown", JS::_key_down);
  chain.Method<Variant, Variant>("change", JS::_change);
  chain.Property<std::vector<RefPtr<TUIAttributeCommand>>>("commands", JS::_get_commands);
  Stored<Variant>(chain, "data", &A::GetData, &A::SetData);
}

// The typed reader's attribute for the class T (of the class a dictionary's
// kind chooses), or null.
template <class T>
RefPtr<TUIAttribute> Read(Tv8Context& context, const Variant& dict) {
  // What the reader returns is not looked at, because the output parameter says enough: it stays
  // null when nothing could be read.
  RefPtr<TUIAttribute> attribute;
  TUIAttribute::IsAttributeObject<T>(JS::Session(context), dict, attribute);
  return attribute;
}

// The typed reader's attribute, else a new empty one of the class T.
template <class T>
RefPtr<Tv8Object> ReadOrNew(Tv8Context& context, const Variant& dict) {
  RefPtr<TUIAttribute> attribute = Read<T>(context, dict);
  // Both branches are turned into the same reference type, as the conditional needs one. The
  // temporary from New lives until the end of the whole expression, so the returned reference has
  // taken hold of the object before the temporary lets go of it.
  return attribute ? RefPtr<Tv8Object>(attribute.get()) : RefPtr<Tv8Object>(New<T>().get());
}

// A container's constructor: the typed reader's attribute or a new empty
// one, whose attribute list becomes what the list reader makes of the
// second argument.
template <class T>
void ContainerConstructor(TScriptChain<T>& chain) {
  // The reader may answer an attribute of another class than T, chosen by the kind in the
  // dictionary, so the constructor is declared to return any script object.
  chain.template NewOfAnyClass<Variant, Variant>(
      [](Tv8Context& context, const std::string&, V8Persistent, const Variant& dict,
         const Variant& attributes) -> RefPtr<Tv8Object> {
        RefPtr<TUIAttribute> attribute = Read<T>(context, dict);
        if (!attribute) attribute = New<T>();
        // The second argument is applied after the dictionary has been read, so a list given there
        // replaces the one the dictionary brought. When the argument yields no list, the
        // dictionary's own attributes are kept.
        if (RefPtr<TUIAttributes> list = JS::ReadList(context, attributes))
          attribute->SetAttributes(list.get());
        return RefPtr<Tv8Object>(attribute.get());
      });
}

// The list of a panel, split or sheet as `pages`: only an attribute list is
// taken.
template <class T>
void PagesProperty(TScriptChain<T>& chain, std::string_view name) {
  // The property reads and writes the same list as the inherited attributes property, so a change
  // through one name is seen through the other. Assigning anything but a list object clears it.
  chain.template Property<Variant>(
      name, [](Tv8Context&, T& a) { return ObjectOrNull(a.GetAttributes()); },
      [](Tv8Context&, T& a, const Variant& value) { a.SetAttributes(JS::ListObject(value)); });
}

// The grid line accessors are taken from T and not from TUIAttribute, so this fits only classes
// that have them. The panel and the sheet use it.
template <class T>
void GridLines(TScriptChain<T>& chain) {
  Stored<Variant>(chain, "gridLines", &T::GetGridLines, &T::SetGridLines);
}

void PanelBodies(TScriptChain<TUIAttributePanel>& chain) {
  using P = TUIAttributePanel;
  ContainerConstructor(chain);
  LabelRule(chain, "caption");
  Stored<bool>(chain, "header", &P::GetHeader, &P::SetHeader);
  Stored<std::string>(chain, "headerBackground", &P::GetHeaderBackground, &P::SetHeaderBackground);
  Stored<bool>(chain, "border", &P::GetBorder, &P::SetBorder);
  Stored<std::string>(chain, "borderColor", &P::GetBorderColor, &P::SetBorderColor);
  GridLines(chain);
}

void SplitBodies(TScriptChain<TUIAttributeHorizontalSplit>& chain) {
  using S = TUIAttributeHorizontalSplit;
  // The first argument is a dictionary, or else the attribute list itself.
  chain.NewOfAnyClass<Variant, Variant>([](Tv8Context& context, const std::string&, V8Persistent,
                                           const Variant& attributesOrDict,
                                           const Variant& attributes) -> RefPtr<Tv8Object> {
    // The first argument is tried as a dictionary, and only if that fails is it read as a list.
    // When the reader declines an array, new AttributeHorizontalSplit([a, b]) makes a new split
    // and gives it a and b.
    RefPtr<TUIAttribute> split = Read<S>(context, attributesOrDict);
    if (!split) {
      split = New<S>();
      if (RefPtr<TUIAttributes> list = JS::ReadList(context, attributesOrDict))
        split->SetAttributes(list.get());
    }
    // This runs in both cases, so a list in the second argument wins over whatever the first one
    // supplied. With [a] and [b] as the arguments the split ends up with b alone.
    if (RefPtr<TUIAttributes> list = JS::ReadList(context, attributes))
      split->SetAttributes(list.get());
    return RefPtr<Tv8Object>(split.get());
  });
}

void SheetBodies(TScriptChain<TUIAttributeSheet>& chain) {
  using S = TUIAttributeSheet;
  ContainerConstructor(chain);
  PagesProperty(chain, "pages");
  // The page at the active index, when there is one.
  chain.Property<Variant>("activePage", [](Tv8Context&, S& sheet) {
    // The list can be null and the index can lie outside it, and both cases answer null. With
    // three pages the index 2 gives the last page, while 3 and -1 give null. The property has no
    // setter, so the page is changed through activePageIndex.
    TUIAttributes* pages = sheet.GetAttributes();
    const std::int32_t index = sheet.GetActivePage();
    return ObjectOrNull(pages && index >= 0 && index < pages->Count() ? pages->Member(index)
                                                                      : nullptr);
  });
  // The number goes to the sheet without a range check here, which is why activePage tests the
  // range on each read.
  Stored<std::int32_t>(chain, "activePageIndex", &S::GetActivePage, &S::SetActivePage);
  GridLines(chain);
}

void SpaceBodies(TScriptChain<TUIAttributeSpace>& chain) {
  chain.NewOfAnyClass<Variant>(
      [](Tv8Context& context, const std::string&, V8Persistent, const Variant& dict) {
        // With no usable dictionary the script gets an empty attribute, so calling the constructor
        // without arguments works. The button below does the same.
        return ReadOrNew<TUIAttributeSpace>(context, dict);
      });
  LabelRule(chain, "text");
}

void ButtonBodies(TScriptChain<TUIAttributeButton>& chain) {
  using B = TUIAttributeButton;
  chain.NewOfAnyClass<Variant>([](Tv8Context& context, const std::string&, V8Persistent,
                                  const Variant& dict) { return ReadOrNew<B>(context, dict); });
  Stored<std::string>(chain, "icon", &B::GetIcon, &B::SetIcon);
  LabelRule(chain, "caption");
}

void ImageBodies(TScriptChain<TUIAttributeImage>& chain) {
  using I = TUIAttributeImage;
  chain.NewOfAnyClass<Variant>(
      [](Tv8Context& context, const std::string&, V8Persistent, const Variant& dict) {
        // An image has no empty fallback, unlike the other attribute classes. If the reader gets
        // nothing from the argument, the constructor raises instead of making an empty image.
        RefPtr<TUIAttribute> image = Read<I>(context, dict);
        if (!image) throw Tv8Exception(3, kImageCannotConstruct);
        return RefPtr<Tv8Object>(image.get());
      });
  // The image is the value of the attribute under another name, so assigning image also changes
  // value, and the other way round.
  chain.Property<Variant>(
      "image", [](Tv8Context&, I& image) { return image.GetValue(); },
      [](Tv8Context&, I& image, const Variant& value) { image.SetValue(value); });
  Stored<std::int32_t>(chain, "imageKind", &I::GetImageKind, &I::SetImageKind);
  Stored<bool>(chain, "proportional", &I::GetProportional, &I::SetProportional);
  Stored<bool>(chain, "stretch", &I::GetStretch, &I::SetStretch);
  Stored<bool>(chain, "transparent", &I::GetTransparent, &I::SetTransparent);
}

// ---- Commands and lists ---------------------------------------------------------------------

constexpr const char* kCommandArguments =
    "Cannot create AttributeCommand with these arguments. Use new AttributeCommand( labelOrDict, "
    "icon, command ) instead.";
constexpr const char* kUnsupportedParameter =
    "Unsupported parameter. Attribute can be accessed by index or name.";
constexpr const char* kIndexOutOfBounds = "Attribute index %d is out of bounds.";
constexpr const char* kAppendNoAttribute = "Attributes.append expects an Attribute object";

void CommandBodies(TScriptChain<TUIAttributeCommand>& chain) {
  using C = TUIAttributeCommand;
  // A dictionary is read as it is; otherwise label, icon and shortcut come
  // with the command function.
  chain.New<Variant, Variant, Variant, Variant>(
      [](Tv8Context& context, const std::string&, V8Persistent, const Variant& labelOrDict,
         const Variant& icon, const Variant& shortcut, const Variant& command) {
        // The session is needed by both ways of making a command. The dictionary branch returns
        // before the function check, so a dictionary is not asked for a command argument here. An
        // object that cannot be taken as a Tv8JsObject falls through to the second way, where a
        // function is required.
        TSession* session = JS::Session(context);
        if (labelOrDict.VarType() == varJsObject)
          if (auto* dict = TTypeHelper::VariantAsObject<Tv8JsObject>(labelOrDict))
            return New<C>(session, nullptr, *dict);
        // The result is null for anything that is not a function, and a command without one is
        // refused.
        Tv8Callable* function = JS::FunctionOf(command);
        if (!function) throw Tv8Exception(3, kCommandArguments);
        return New<C>(session, nullptr, TextArgument(labelOrDict), TextArgument(icon),
                      TextArgument(shortcut), function);
      });
  // None of these properties has a setter, so a script cannot change them by assignment once the
  // command has been made.
  chain.Property<std::string>("name", [](Tv8Context&, C& c) { return c.Name(); });
  chain.Property<std::string>("label", [](Tv8Context&, C& c) { return c.Label(); });
  chain.Property<std::string>("icon", [](Tv8Context&, C& c) { return c.Icon(); });
  chain.Property<std::string>("shortcut", [](Tv8Context&, C& c) { return c.Shortcut(); });
  chain.Property<Variant>("command",
                          [](Tv8Context&, C& c) { return JS::FunctionOrNull(c.Command()); });
}

// A position argument: a number cut to an integer within the list.
std::int32_t Position(const TUIAttributes& list, const Variant& index) {
  const double number = V2Float(index);
  // The cut goes toward zero, so 2.9 becomes 2 and -0.5 becomes negative zero, which passes the
  // test below and gives position 0.
  const double cut = std::trunc(number);
  // The condition is written as a negation so that NaN, for which both comparisons are false, is
  // refused as well. In a list of three, 3.7 is cut to 3 and reported as 3. An infinite or NaN
  // number is reported as -1, because converting it to an integer would be undefined.
  if (!(cut >= 0 && cut < list.Count()))
    throw Tv8Exception(1, kIndexOutOfBounds,
                       {static_cast<std::int64_t>(std::isfinite(cut) ? cut : -1)});
  // The test above bounds the number by the count of the list, so the conversion cannot overflow.
  return static_cast<std::int32_t>(cut);
}

// By name (a string) or by position (a number); anything else raises.
template <class ByName, class ByIndex>
auto NameOrIndex(TUIAttributes& list, const Variant& key, ByName byName, ByIndex byIndex) {
  // The text test comes first and looks at the type, not the content: the string "2" is a name,
  // while the number 2 is a position. Both functions must return the same type, since the return
  // type is deduced from them. A position is range-checked before byIndex is called, so byIndex
  // can rely on it.
  if (VarIsText(key)) return byName(V2Str(key));
  if (VarIsNumber(key)) return byIndex(Position(list, key));
  throw Tv8Exception(1, kUnsupportedParameter);
}

void AttributesBodies(TScriptChain<TUIAttributes>& chain) {
  using L = TUIAttributes;
  using Member = RefPtr<TUIAttribute>;
  chain.New<Variant>(
      [](Tv8Context& context, const std::string&, V8Persistent, const Variant& attrs) {
        // An argument that yields no list gives a new empty one and no error.
        RefPtr<L> list = JS::ReadList(context, attrs);
        return list ? list : New<L>();
      });
  chain.Method<Member, Member>("append", [](Tv8Context&, L& list, const Member& attribute) {
    if (!attribute) throw Tv8Exception(4, kAppendNoAttribute);
    // The list takes the attribute through its IAttribute interface, hence the cast. The method
    // answers the attribute it was given, so a script can create, append and keep it in one
    // expression.
    list.Add(static_cast<IAttribute*>(attribute.get()));
    return attribute;
  });
  chain.Method<void, Variant>("delete", [](Tv8Context&, L& list, const Variant& key) {
    // A name removes every attribute that has it: on a, b, a the call delete("a") loops twice and
    // leaves b. The string_view selects the deletion by name. A position removes a single
    // attribute, and one outside the list raises, unlike the indexed deleter below.
    NameOrIndex(
        list, key,
        [&list](const std::string& name) {
          while (list.IndexOf(name) >= 0) list.Delete(std::string_view(name));
        },
        [&list](std::int32_t index) { list.Delete(index); });
  });
  chain.Method<Member, Variant>("get", [](Tv8Context&, L& list, const Variant& key) {
    return NameOrIndex(
        list, key,
        [&list](const std::string& name) {
          // An unknown name is answered with null, but a position outside the list raises in
          // Position. A script can thus use get to test for a name.
          const std::int32_t index = list.IndexOf(name);
          return Member(index >= 0 ? list.Member(index) : nullptr);
        },
        [&list](std::int32_t index) { return Member(list.Member(index)); });
  });
  chain.Method<Variant, Variant>("value", [](Tv8Context&, L& list, const Variant& key) {
    // An unknown name is not caught here but passed to the list, which decides the answer. A
    // position has already been checked by then.
    return NameOrIndex(
        list, key, [&list](const std::string& name) { return list.Value(name); },
        [&list](std::int32_t index) { return list.Value(index); });
  });
  chain.Method<void>("clear", [](Tv8Context&, L& list) { list.Clear(); });
  // An assignment replaces the attribute at a position in the list; outside
  // it nothing happens.
  chain.Indexed<Member>(
      [](Tv8Context&, L& list, std::int32_t index) {
        // Reading list[5] from a shorter list gives null, whereas get(5) on the same list raises.
        return Member(index >= 0 && index < list.Count() ? list.Member(index) : nullptr);
      },
      [](Tv8Context&, L& list, std::int32_t index, const Member& attribute) {
        // The null check comes before the range check, so assigning something that is no attribute
        // raises even at a position outside the list.
        if (!attribute) throw Tv8Exception(4, kAppendNoAttribute);
        if (index >= 0 && index < list.Count())
          list.Set(index, static_cast<IAttribute*>(attribute.get()));
      },
      [](Tv8Context&, L& list) { return list.Count(); },
      [](Tv8Context&, L& list, std::int32_t index) {
        if (index >= 0 && index < list.Count()) list.Delete(index);
      });
}

}  // namespace

// The second template argument is the parent class. DesignPropertyValue extends AttributeValue,
// and the six special attributes extend Attribute; the lists and the command stand alone. A new
// attribute class has to name its parent here to get the shared properties, and it also needs a
// row in the catalogue, because the export compares the number of chains with the number of rows.
void AddAttributeChains(TScriptChains& chains) {
  AddChain<TUIAttributeValue>(chains, "AttributeValue", ValueBodies);
  AddChain<TUIDesignPropertyValue, TUIAttributeValue>(chains, "DesignPropertyValue",
                                                      DesignValueBodies);
  AddChain<TUIAttributeValues>(chains, "AttributeValues", ValuesBodies);
  AddChain<TUIAttribute>(chains, "Attribute", AttributeBodies);
  AddChain<TUIAttributePanel, TUIAttribute>(chains, "AttributePanel", PanelBodies);
  AddChain<TUIAttributeHorizontalSplit, TUIAttribute>(chains, "AttributeHorizontalSplit",
                                                      SplitBodies);
  AddChain<TUIAttributeSheet, TUIAttribute>(chains, "AttributeSheet", SheetBodies);
  AddChain<TUIAttributeSpace, TUIAttribute>(chains, "AttributeSpace", SpaceBodies);
  AddChain<TUIAttributeButton, TUIAttribute>(chains, "AttributeButton", ButtonBodies);
  AddChain<TUIAttributeImage, TUIAttribute>(chains, "AttributeImage", ImageBodies);
  AddChain<TUIAttributeCommand>(chains, "AttributeCommand", CommandBodies);
  AddChain<TUIAttributes>(chains, "Attributes", AttributesBodies);
}

}  // namespace orv
