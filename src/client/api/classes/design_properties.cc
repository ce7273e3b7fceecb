/*
 * Builds the lists of editable properties that a designer shows for a UI object. Each class has a
 * script text, an arrow function from an object to an array of DesignProperty rows, assembled once
 * from small row tables. DesignProperties looks the text up by class name, evaluates it in the
 * caller's context and calls it with the object, so current values are read at that moment. Rows
 * that depend on the object are decided inside the script, while font names are added natively
 * after the call.
 */
#include "client/api/classes/design_properties.h"

#include <mutex>

#include "client/api/classes/attribute_js.h"
#include "client/session/session.h"
#include "client/ui/ui_attribute_values.h"
#include "client/v8/context.h"
#include "client/v8/eval.h"
#include "rtl/string_list.h"

namespace orv {

namespace {

// ---- Rows ------------------------------------------------------------------------------------

constexpr std::string_view kVisible =
    "[new DesignPropertyValue(true, \"Visible\"), new DesignPropertyValue(false, \"Collapsed\")]";
// The undefined entry comes first and has a blank label, so a property with no value of its own
// can be told from true and false.
constexpr std::string_view kVisibleThreeState =
    "[new DesignPropertyValue(undefined, \"   \"), new DesignPropertyValue(true, \"Visible\"), "
    "new DesignPropertyValue(false, \"Collapsed\")]";
constexpr std::string_view kYesNo =
    "[new DesignPropertyValue(true, \"Yes\"), new DesignPropertyValue(false, \"No\")]";
constexpr std::string_view kYesNoThreeState =
    "[new DesignPropertyValue(undefined, \"   \"), new DesignPropertyValue(true, \"Yes\"), "
    "new DesignPropertyValue(false, \"No\")]";
constexpr std::string_view kExpanded =
    "[new DesignPropertyValue(true, \"Expanded\"), new DesignPropertyValue(false, \"Collapsed\")]";
// A script identifier, not a literal list: it goes into the text unquoted and is resolved when the
// row function runs.
constexpr std::string_view kColors = "__colors";

// The members of an enumeration as possible values, each naming itself.
std::string Enumeration(std::string_view type, std::initializer_list<std::string_view> members) {
  // For type "Align" and member "None" the entry reads new DesignPropertyValue(Align.None, "None",
  // undefined, "Align.None"). The text still has size 1, just the bracket, before the first
  // member, which is how the separator is left out there.
  std::string text = "[";
  for (std::string_view member : members) {
    if (text.size() > 1) text += ", ";
    const std::string id = std::string(type) + "." + std::string(member);
    text += "new DesignPropertyValue(" + id + ", \"" + std::string(member) + "\", undefined, \"" +
            id + "\")";
  }
  return text + "]";
}

// One row of a property list. defaultValue and values are script source pasted in as they stand,
// so a string default carries its own quotes, as in "\"BtnFace\"", while false or Align.None goes
// without. The views must outlive the call to Rows; values is an owned string because Enumeration
// builds it at run time.
struct TRow {
  std::string_view name;
  std::string_view type;  // a member of DesignPropertyValueType
  std::string_view defaultValue = {};
  std::string values = {};
  std::string_view member = {};  // the member read; the name when empty
};

// Turns the rows into script source. {"name", "String"} becomes new DesignProperty("name",
// DesignPropertyValueType.String, obj.name), with a comma and a line break after it. Since every
// row ends in a comma, the results of several calls can be joined directly, and a script array
// ignores the comma after its last element.
std::string Rows(std::initializer_list<TRow> rows) {
  std::string text;
  for (const TRow& row : rows) {
    text += "  new DesignProperty(\"" + std::string(row.name) + "\", DesignPropertyValueType." +
            std::string(row.type) + ", obj." +
            std::string(row.member.empty() ? row.name : row.member);
    // The script arguments are positional, so a row with values but no default must pass undefined
    // to keep the values in fifth place.
    if (!row.defaultValue.empty() || !row.values.empty())
      text += ", " + std::string(row.defaultValue.empty() ? "undefined" : row.defaultValue);
    if (!row.values.empty()) text += ", " + row.values;
    text += "),\n";
  }
  return text;
}

// Wraps the rows as a function of obj, the name that every row reads its member from.
std::string Text(std::string rows) { return "(obj)=>[\n" + rows + "]"; }

// ---- Texts per class -------------------------------------------------------------------------

std::string AttributeText() {
  // The order of the rows here is the order of the resulting list: the attribute's own rows first,
  // then the ones shared with panels, sheets and spaces.
  return Text(Rows({{"name", "String"},
                    {"label", "String"},
                    {"labelWidth", "String"},
                    {"labelStyled", "Boolean", "false", std::string(kYesNoThreeState)},
                    {"labelSuffix", "String"},
                    {"requiredMark", "String"},
                    {"labelOptionalText", "String"},
                    {"status", "Boolean", "false", std::string(kYesNoThreeState)},
                    {"undefinedText", "String"},
                    {"buttonsAlwaysVisible", "Boolean", "false", std::string(kYesNoThreeState)},
                    {"changeOnTyping", "Boolean", "false", std::string(kYesNoThreeState)},
                    {"editorUnderlined", "Boolean", "true", std::string(kYesNoThreeState)}}) +
              TUIAttributeJS::_get_commonDesignProperties(true));
}

std::string PanelText() {
  // The shared rows sit between the panel's caption and its header, border and grid line rows.
  return Text(Rows({{"name", "String"}, {"caption", "String"}}) +
              TUIAttributeJS::_get_commonDesignProperties(true) +
              Rows({{"header", "Boolean", "true", std::string(kVisible)},
                    {"headerBackground", "String", "\"BtnFace\"", std::string(kColors)},
                    {"border", "Boolean", "true", std::string(kVisible)},
                    {"borderColor", "String", "\"BtnShadow\"", std::string(kColors)},
                    {"gridLines", "Boolean", "true", std::string(kVisibleThreeState)}}));
}

std::string SheetText() {
  return Text(Rows({{"name", "String"}}) + TUIAttributeJS::_get_commonDesignProperties(true) +
              Rows({{"activePageIndex", "Integer"},
                    {"gridLines", "Boolean", "true", std::string(kVisibleThreeState)}}));
}

std::string SpaceText() {
  return Text(Rows({{"name", "String"}, {"text", "String"}}) +
              TUIAttributeJS::_get_commonDesignProperties(true));
}

std::string ButtonText() {
  return Text(Rows({{"name", "String"},
                    {"caption", "String"},
                    {"hint", "String"},
                    {"icon", "String"},
                    {"shortcut", "String"},
                    {"visible", "Boolean", "true", std::string(kVisible)},
                    {"enabled", "Boolean", "true", std::string(kYesNo)},
                    {"width", "String"},
                    {"height", "String"},
                    {"margins", "Object"},
                    {"font", "Object"}}));
}

std::string ImageText() {
  // The row named "kind" reads obj.imageKind, through the last member of TRow; the other rows read
  // the member they are named after.
  return Text(Rows(
      {{"name", "String"},
       {"kind", "Integer", "ImageKind.Icon",
        Enumeration("ImageKind", {"Binary", "Base64", "File", "Url", "Icon"}), "imageKind"},
       {"image", "String"},
       {"proportional", "Boolean", "false"},
       {"stretch", "Boolean", "false"},
       {"transparent", "Boolean", "false"},
       {"hint", "String"},
       {"visible", "Boolean", "true", std::string(kVisible)},
       {"width", "String"},
       {"height", "String"},
       {"margins", "Object"}}));
}

std::string ViewText() {
  return Text(
      Rows({{"name", "String"},
            {"visible", "Boolean", "true", std::string(kVisible)},
            {"align", "Integer", "Align.None",
             Enumeration("Align", {"None", "Left", "Top", "Right", "Bottom", "Client"})},
            {"left", "String"},
            {"top", "String"},
            {"width", "String"},
            {"height", "String"},
            {"margins", "Object"},
            {"font", "Object"},
            {"hint", "String"},
            {"tabStop", "Boolean", "true"},
            {"tabOrder", "Integer", "0"}}));
}

std::string MarginsText() {
  return Text(Rows({{"left", "String", "0"},
                    {"top", "String", "0"},
                    {"right", "String", "0"},
                    {"bottom", "String", "0"}}));
}

std::string FontText() {
  // The name row must stay first: DesignProperties attaches the installed font names to the
  // element at index 0.
  return Text(Rows(
      {{"name", "String", "\"Segoe UI\""}, {"size", "Integer", "10"}, {"style", "Object"}}));
}

std::string FontStyleText() {
  return Text(Rows({{"bold", "Boolean", "false"},
                    {"italic", "Boolean", "false"},
                    {"underline", "Boolean", "false"},
                    {"strikethrough", "Boolean", "false"}}));
}

// The design text of one class: className is the lookup key, scriptName the name the text is
// evaluated under, and developerOnly makes the list empty outside developer mode.
struct TDesignText {
  std::string_view className;
  std::string_view scriptName;
  std::string text;
  bool developerOnly;
};

// Built on the first call and unchanged afterwards, so the references and string views that the
// lookups hand out stay valid. Initialization of a function's static is thread-safe in C++.
const std::vector<TDesignText>& DesignTexts() {
  static const std::vector<TDesignText> texts{
      {"Attribute", "__attribute.__DesignProperties.js", AttributeText(), true},
      {"AttributePanel", "__attributePanel.__DesignProperties.js", PanelText(), true},
      {"AttributeSheet", "__attributeSheet.__DesignProperties.js", SheetText(), true},
      {"AttributeSpace", "__attribute.__DesignProperties.js", SpaceText(), true},
      {"AttributeButton", "__attributeButton.__DesignProperties.js", ButtonText(), true},
      {"AttributeImage", "__attributeImage.__DesignProperties.js", ImageText(), true},
      {"View", "__view.__DesignProperties.js", ViewText(), true},
      {"Margins", "__view.margins.__DesignProperties.js", MarginsText(), false},
      {"Font", "__view.font.__DesignProperties.js", FontText(), false},
      {"FontStyle", "__view.font.style.__DesignProperties.js", FontStyleText(), false},
  };
  return texts;
}

// Raises for an unknown class, unlike DesignPropertiesText, which answers an empty view.
const TDesignText& DesignTextOf(std::string_view className) {
  for (const TDesignText& text : DesignTexts())
    if (text.className == className) return text;
  throw EClientError("The script class " + std::string(className) + " has no design properties");
}

// Still a function, so DesignProperties can evaluate and call it like any other text and gets an
// empty array instead of null.
constexpr std::string_view kNoRows = "(obj)=>[]";

}  // namespace

// The rows shared by attributes, panels, sheets and spaces, as a fragment that must be placed
// inside the array made by Text. It refers to obj, which exists only there.
std::string TUIAttributeJS::_get_commonDesignProperties(bool withMargins) {
  std::string rows = Rows({{"hint", "String"},
                           {"visible", "Boolean", "true", std::string(kVisible)},
                           {"enabled", "Boolean", "true", std::string(kYesNo)},
                           {"readOnly", "Boolean", "true", std::string(kYesNo)},
                           {"expanded", "Boolean", "false", std::string(kExpanded)},
                           {"background", "String", "\"Transparent\"", std::string(kColors)},
                           {"foreground", "String", "\"WindowText\"", std::string(kColors)},
                           {"width", "String"},
                           {"height", "String"}});
  // The format rows belong to fields only.
  std::string formats = Rows({{"formatDisplay", "String"}, {"formatEdit", "String"}});
  formats.pop_back();  // the last row's line break; its "," stays for the spread
  // The condition is script code, tested for each object when the function runs: kind 0 spreads
  // both format rows into the list, any other kind spreads an empty array and adds nothing.
  rows += "  ...(obj.kind == 0 ? [\n" + formats + "\n  ] : []),\n";
  if (withMargins) rows += Rows({{"margins", "Object"}});
  rows += Rows({{"font", "Object"}});
  return rows;
}

// The first call fills the list for the whole process from the session of its context; later calls
// from any context get the same names. call_once makes concurrent first calls wait until the list
// is complete.
const std::vector<std::string>& TUIFontJS::FontNames(Tv8Context& context) {
  static std::once_flag read;
  static std::vector<std::string> names;
  std::call_once(read, [&context] {
    auto* session = dynamic_cast<TSession*>(context.Session());
    const TStringList* fonts = session ? session->AvailableFonts() : nullptr;
    if (!fonts) return;
    for (std::size_t i = 0; i < fonts->Count(); ++i) {
      const std::string& name = fonts->Get(i);
      // Strips leading "@" signs, with which Windows marks the vertical variant of a font:
      // "@Batang" becomes "Batang". For an empty name or one of "@" alone the search gives npos,
      // which min cuts to the length, so substr returns an empty string instead of throwing.
      names.push_back(name.substr(std::min(name.find_first_not_of('@'), name.size())));
    }
  });
  return names;
}

RefPtr<TUIAttributeValues> TUIFontJS::FontNameValues(Tv8Context& context) {
  // The list and its entries are script objects of this context: they are
  // made anew for each call, never kept beyond it.
  RefPtr<TUIAttributeValues> list = context.New<TUIAttributeValues>();
  const auto add = [&](const std::string& value, const std::string& label) {
    // The entry is made without a context, so it is given the list's context before it is added.
    RefPtr<TUIDesignPropertyValue> entry = New<TUIDesignPropertyValue>(value, label, "", "");
    Tv8ObjectHelper::AdoptContext(*entry, context);
    list->Add(entry.get());
  };
  // The empty value comes first and stands for no font name of its own, as its label says.
  add("", "Default(Parent Font)");
  for (const std::string& name : FontNames(context)) add(name, name);
  return list;
}

// The view points into the static table and stays valid after the call.
std::string_view DesignPropertiesText(std::string_view className) {
  for (const TDesignText& text : DesignTexts())
    if (text.className == className) return text.text;
  return {};
}

std::string_view DesignPropertiesScriptName(std::string_view className) {
  return DesignTextOf(className).scriptName;
}

// An unknown class raises before any script runs. Script errors and the rows themselves come from
// evaluating the text in the given context.
RefPtr<TV8Array> DesignProperties(Tv8Context& context, std::string_view className,
                                  Tv8Object& object) {
  const TDesignText& design = DesignTextOf(className);
  // Outside developer mode a developer-only class gets the empty function; margins, font and font
  // style keep their rows in both modes.
  const std::string_view text =
      design.developerOnly && !context.developer_mode() ? kNoRows : std::string_view(design.text);
  RefPtr<Tv8Function> rows =
      context.Eval<RefPtr<Tv8Function>>(std::string(design.scriptName), text);
  // The object becomes the function's obj, so the rows hold the values it has now; a later change
  // needs a new call.
  RefPtr<TV8Array> list = rows->CallAsFunction<RefPtr<TV8Array>>(nullptr, {}, {}, &object);
  // The installed fonts are known only at run time, so the font text has no values for its name
  // row and they are set here. The count check keeps an empty list from being indexed.
  if (className == "Font" && list && list->Count() > 0) {
    RefPtr<Tv8JsObject> name = list->Get<RefPtr<Tv8JsObject>>(0);
    if (name) name->Set<Tv8Object*>("values", TUIFontJS::FontNameValues(context).get());
  }
  return list;
}

}  // namespace orv
