/*
 * Assembles the text of a TypeScript declarations file and writes it to disk. The constant tables
 * hold ready-made lines and the adjustments for generated interfaces, while the engine's class
 * templates supply the rest. ChainDone collects text in prelude_, the one piece of state: the
 * "__path" chain assigns it afresh, and later chains append the kAppended rows that carry their
 * name. Write then stores prelude_ and appends the output of ClassDeclarations, so it belongs
 * after the last chain and after the classes are registered.
 */
#include "client/api/registration/script_declarations.h"

#include <array>
#include <filesystem>
#include <span>
#include <vector>

#include "client/v8/class_template.h"
#include "client/v8/engine.h"
#include "common/environment.h"
#include "common/file_utils.h"
#include "common/safe_path.h"
#include "rtl/beneath_folder.h"

namespace orv {

namespace {

// Ends each line that this file assembles itself; the tables below therefore hold their lines
// without any line end.
constexpr std::string_view kLineBreak = "\r\n";

// ---- Fixed prelude ---------------------------------------------------------------------------

constexpr std::string_view kAttributeArray[] = {
    "declare type AttributeArray = (",
    "    Attribute | ",
    "    AttributePanel | ",
    "    AttributeHorizontalSplit | ",
    "    AttributeSheet | ",
    "    AttributeSpace | ",
    "    AttributeButton | ",
    "    AttributeImage | ",
    "    AttributeIntf | ",
    "    AttributePanelIntf | ",
    "    AttributeHorizontalSplitIntf | ",
    "    AttributeSheetIntf | ",
    "    AttributeSpaceIntf | ",
    "    AttributeButtonIntf | ",
    "    AttributeImageIntf )[];",
};

// The union lets a script pass a ready collection, an array of value objects or an array of plain
// dictionaries. It is used by the `values` members in kAttributeAdditional and by
// QueryParameterIntf. TypeScript resolves type names regardless of their order, so naming types
// declared further down the file is fine.
constexpr std::string_view kAttributeValueArray[] = {
    "declare type AttributeValueArray = ",
    "    AttributeValues | ",
    "    AttributeValue[] | ",
    "    AttributeValueIntf[];",
};

// Names the declarations use that no script class declares: the cursor of
// views, the kind of an image (a designer's environment names its values),
// the OCR templates of document classes, the query a having()
// continues, the row of a result table, and the plain object a class's
// schema() gives (every value written, empty lists included; enumerations
// as their member names).
constexpr std::string_view kUsedNames[] = {
    "declare type Cursor = number;",
    "declare type ImageKind = number;",
    "declare type OCRTemplates = any;",
    "declare type __QueryHaving<Ts> = __Query<Ts>;",
    "declare type __row = __record_row;",
    "declare type SchemaDataType = 'dtSpec' | 'dtBoolean' | 'dtInteger' | 'dtLargeint' | "
    "'dtNumeric' | 'dtCurrency' | 'dtFloat' | 'dtDouble' | 'dtFMTBcd' | 'dtDate' | 'dtTime' | "
    "'dtDateTime' | 'dtFixString' | 'dtVarString' | 'dtPassword' | 'dtHyperLink' | 'dtMemo' | "
    "'dtRichText' | 'dtBlob' | 'dtImage' | 'dtObject';",
    "declare interface SchemaField {",
    "  __dataType: SchemaDataType;",
    "  __name: string;",
    "  __scale: number;",
    "  __size: number;",
    "  __isMust: boolean;",
    "  __default: any;",
    "}",
    "declare interface SchemaIndex {",
    "  __name: string;",
    "  __fields: string[];",
    "  __isUnique: boolean;",
    "}",
    "declare interface SchemaConstraint {",
    "  __name: string;",
    "  __tableName: string;",
    "  __fieldName: string;",
    "  __refTableName: string;",
    "  __refFieldName: string;",
    "  __updateRule: 'scrUpdateNoAction' | 'scrUpdateCascade' | 'scrUpdateSetNull' | "
    "'scrUpdateSetDefault' | 'scrUpdateRestrict';",
    "  __deleteRule: 'scrDeleteNoAction' | 'scrDeleteCascade' | 'scrDeleteSetNull' | "
    "'scrDeleteSetDefault' | 'scrDeleteRestrict';",
    "  __isPrimaryKey: boolean;",
    "  __isForeignKey: boolean;",
    "  __isUniqueKey: boolean;",
    "}",
    "declare interface SchemaTable {",
    "  __table: string;",
    "  __fields: SchemaField[];",
    "  __indices: SchemaIndex[];",
    "  __constraints: SchemaConstraint[];",
    "}",
    "declare interface Schema {",
    "  __supported: boolean;",
    "  __tables: SchemaTable[];",
    "  __create: SchemaTable[];",
    "  __alter: SchemaTable[];",
    "  __drop: SchemaTable[];",
    "  __delete: SchemaTable[];",
    "}",
};

// One class or interface of the prelude, split so that FixedPrelude can add the indentation, the
// semicolons and the closing brace.
struct TFixedClass {
  // The whole first line, including its opening brace; FixedPrelude adds only the closing one.
  std::string_view opening;
  // Member declarations without leading spaces or a final semicolon; writing either here would
  // double it in the output.
  std::vector<std::string_view> members;
};

// The size is spelled out and has to follow the number of entries. One entry too many does not
// compile, but one too few leaves an empty element, for which FixedPrelude would still print a
// blank opening line and a stray "}". The texts are string literals, so the views in them stay
// valid for the whole run.
const std::array<TFixedClass, 15> kFixedClasses{{
    {"declare class ViewOptions {",
     {"labels?: boolean", "labelsWidth?: string | number", "labelsSuffix?: string",
      "labelsRequiredText?: string", "labelsOptionalText?: string", "labelsStyled?: boolean",
      "labelsAlignment?: Alignment", "valuesAlignment?: Alignment", "editorsUnderlined?: boolean",
      "status?: boolean", "readOnly?: boolean", "gridLines?: boolean", "hints?: boolean",
      "undefinedText?: string", "buttonsAlwaysVisible?: boolean", "changeOnTyping?: boolean",
      "lookupButtons?: boolean | ((record: any, field: string, button: string)=> boolean)"}},
    {"declare interface FileOptions {",
     {"flags?: string /* r/r+/w/w+/a/a+ */", "position?: 0", "overwrite?: boolean |false",
      "encoding?: string | 'utf-8'", "shareExclusive?: boolean | false",
      "shareRead?: boolean | false", "shareWrite?: boolean | false",
      "shareAll?: boolean | true"}},
    {"declare class AttributeEvent {",
     {"readonly target: any /*Attribute or Record*/", "readonly originalTarget: any /*View*/"}},
    {"declare class AttributeKeyEvent extends AttributeEvent {",
     {"readonly keyCode: number", "readonly key: string", "readonly shift: boolean",
      "readonly alt: boolean", "readonly ctrl: boolean"}},
    {"declare class AttributeMouseEvent extends AttributeEvent {",
     {"readonly x: number", "readonly y: number", "readonly left: boolean",
      "readonly middle: boolean", "readonly right: boolean", "readonly shift: boolean",
      "readonly alt: boolean", "readonly ctrl: boolean", "readonly button?: string"}},
    {"declare class ViewEvent {",
     {"readonly target: any /*View*/", "readonly originalTarget: any /*View*/"}},
    {"declare class ViewCloseEvent extends ViewEvent {", {"cancel: boolean"}},
    {"declare class ViewDropEvent extends ViewEvent {",
     {"readonly files: any[]", "readonly ctrl: boolean"}},
    {"declare class DialogViewCloseEvent extends ViewCloseEvent {",
     {"readonly result: any", "readonly button: string"}},
    {"declare class ViewKeyEvent extends ViewEvent {",
     {"readonly keyCode: number", "readonly key: string", "readonly shift: boolean",
      "readonly alt: boolean", "readonly ctrl: boolean", "handled: boolean"}},
    {"declare class ViewMouseEvent extends ViewEvent {",
     {"readonly x: number", "readonly y: number", "readonly left: boolean",
      "readonly middle: boolean", "readonly right: boolean", "readonly shift: boolean",
      "readonly alt: boolean", "readonly ctrl: boolean", "readonly button?: string",
      "handled: boolean"}},
    {"declare class AppEvent {",
     {"readonly target: any /*App*/", "readonly originalTarget: any /*App*/"}},
    {"declare class AppCloseEvent extends AppEvent {", {"cancel: boolean"}},
    {"declare class AppKeyEvent extends AppEvent {",
     {"readonly keyCode: number", "readonly key: string", "readonly shift: boolean",
      "readonly alt: boolean", "readonly ctrl: boolean", "handled: boolean"}},
    {"declare class AppMouseEvent extends AppEvent {",
     {"readonly x: number", "readonly y: number", "readonly left: boolean",
      "readonly middle: boolean", "readonly right: boolean", "readonly shift: boolean",
      "readonly alt: boolean", "readonly ctrl: boolean", "readonly button?: string",
      "handled: boolean"}},
}};

// ---- Dictionary interfaces ---------------------------------------------------------------------

// The members of Attribute that its containers' interfaces leave out of the
// attribute interface they extend.
#define ORV_LEFT_OUT_LABELS                                                                   \
  "label", "labelWidth", "labelAlignment", "labelSuffix", "labelRequiredText",                \
      "labelOptionalText", "labelStyled", "value", "getValue", "setValue", "oldValue",        \
      "defaultValue", "values", "getValues", "readOnly", "getReadOnly", "formatDisplay",      \
      "formatEdit", "editorUnderlined"

// Bare member names, handed over as the omit list of AttributePanel and AttributeHorizontalSplit.
// The macro expands to 19 comma-separated literals, so this list has 20 names. "attributes" is not
// among them, as both rows declare that member anew through kContainerAdditional.
const std::vector<std::string> kPanelOmit{"kind", ORV_LEFT_OUT_LABELS};
// Also names "attributes": the sheet's row offers `pages` in its place, and AttributeSpace, which
// shares this list, adds no child member of its own.
const std::vector<std::string> kSheetOmit{"kind", "attributes", ORV_LEFT_OUT_LABELS};
// Shared by AttributeButton and AttributeImage; it is the sheet list plus "expanded".
const std::vector<std::string> kButtonOmit{"kind", "attributes", "expanded", ORV_LEFT_OUT_LABELS};
#undef ORV_LEFT_OUT_LABELS

// Unlike the omit lists, these entries are complete member declarations, with types and
// punctuation, rather than bare names. Each of the 18 has a counterpart of the same name in
// kAttributeAdditional, so an entry added here without one there would take the member away from
// the dictionary instead of widening it. When a member's declared type changes, its text here has
// to be looked at too.
const std::vector<std::string> kAttributeExclude{
    "get margins(): Margins",
    "value: any",
    "get values(): AttributeValues",
    "get attributes(): Attributes",
    "get subattributes(): Attributes",
    "visible: boolean",
    "enabled: boolean",
    "readOnly: boolean",
    "background: string",
    "foreground: string",
    "font: Font",
    "click( handler: (e: AttributeMouseEvent)=> any ): any",
    "dblClick( handler: (e: AttributeMouseEvent)=> any ): any",
    "doubleClick( handler: (e: AttributeMouseEvent)=> any ): any",
    "buttonClick( handler: (e: AttributeMouseEvent)=> any ): any",
    "keyDown( handler: (e: AttributeKeyEvent)=> any ): any",
    "change( handler: (attr: any, value: any)=>any ): any",
    "readonly commands: AttributeCommand[]",
};
// The dictionary forms of the excluded members, plus `lookupButtons`, `parent` and `kind`.
// Everything is optional, and many values may also be given as a function of the attribute or
// record. Events change shape: the class has a method `click( handler: ... )`, while the
// dictionary has a property `click` that holds the handler itself.
const std::vector<std::string> kAttributeAdditional{
    "margins?: Margins | MarginsIntf | number | string",
    "value?: any | ( (a: any /*Attribute | __record*/) => any )",
    "values?: AttributeValueArray | any[] | ( (a: any /*Attribute | __record*/)=> "
    "(AttributeValueArray | any[]))",
    "attributes?: Attributes | AttributeArray",
    "subattributes?: Attributes | AttributeArray | ( (a: any /*Attribute | __record*/)=> "
    "(Attributes | AttributeArray) )",
    "visible?: boolean | ( (a: any /*Attribute | __record*/)=> boolean )",
    "readOnly?: boolean | ( (a: any /*Attribute | __record*/) => boolean )",
    "enabled?: boolean | ( (a: any /*Attribute | __record*/) => boolean )",
    "background?: string | ( (a: any /*Attribute | __record*/) => string )",
    "foreground?: string | ( (a: any /*Attribute | __record*/) => string )",
    "font?: Font | FontIntf",
    "lookupButtons?: boolean | ((record: any, field: string, button: string)=> boolean)",
    "click?: (e: AttributeMouseEvent)=> any",
    "dblClick?: (e: AttributeMouseEvent)=> any",
    "doubleClick?: (e: AttributeMouseEvent)=> any",
    "buttonClick?: (e: AttributeMouseEvent)=> any",
    "keyDown?: (e: AttributeKeyEvent)=> any",
    "change?: (attr: any, value: any)=>any",
    "commands?: (AttributeCommand | AttributeCommandIntf)[]",
    "parent?: Attribute",
    "kind?: AttributeKind",
};
// `attributes` here takes the place of the getter that kAttributesExclude removes, and it accepts
// a plain array as well as an Attributes object.
const std::vector<std::string> kContainerAdditional{"attributes?: Attributes | AttributeArray",
                                                    "options?: ViewOptions"};
// The same pair for sheets, whose children are called `pages`; it goes together with
// kPagesExclude.
const std::vector<std::string> kSheetAdditional{"pages?: Attributes | AttributeArray",
                                                "options?: ViewOptions"};
// Lets a command dictionary compute its enabled state with a function, as kAttributeAdditional
// does for attributes.
const std::vector<std::string> kCommandAdditional{
    "enabled?: boolean | ((a: any /*Attribute | __record*/)=>boolean)"};
// Used together with kContainerAdditional, which supplies the optional, assignable form of this
// getter.
const std::vector<std::string> kAttributesExclude{"get attributes(): Attributes"};
// Used together with kSheetAdditional in the same way.
const std::vector<std::string> kPagesExclude{"get pages(): Attributes"};

// A declaration appended after a chain: the interface of the chain's class
// (when `lines` is empty), or the lines as they stand.
struct TAppended {
  // Serves twice: ChainDone compares it with the chain that just ran, and Appended looks up the
  // script class under the same name. For rows with `lines` only the comparison matters.
  std::string_view chain;
  // This and the two pointers below refer to the constant lists above and own nothing. Null stands
  // for an empty list.
  const std::vector<std::string>* exclude = nullptr;
  const std::vector<std::string>* additional = nullptr;
  const std::vector<std::string>* omit = nullptr;
  // Passed through to the generator; AttributeCommand is the one row that turns it on.
  bool include_read_only = false;
  // When this is not empty, Appended returns it directly and the four fields before it have no
  // effect.
  std::vector<std::string_view> lines = {};
};

// The order of the rows does not set the order of the output, which follows the order in which the
// chains run; only several rows for one chain would keep their table order. The name of a row need
// not resemble what it declares: ObjectLocalization brings in BrowseOptions, so renaming or
// dropping that chain would remove the interface from the file. A row without `lines` needs a
// script class registered under exactly its name.
const std::vector<TAppended> kAppended{
    {.chain = "AttributeValue"},
    {.chain = "DesignPropertyValue"},
    {.chain = "Attribute", .exclude = &kAttributeExclude, .additional = &kAttributeAdditional},
    {.chain = "AttributePanel",
     .exclude = &kAttributesExclude,
     .additional = &kContainerAdditional,
     .omit = &kPanelOmit},
    {.chain = "AttributeHorizontalSplit",
     .exclude = &kAttributesExclude,
     .additional = &kContainerAdditional,
     .omit = &kPanelOmit},
    {.chain = "AttributeSheet",
     .exclude = &kPagesExclude,
     .additional = &kSheetAdditional,
     .omit = &kSheetOmit},
    {.chain = "AttributeSpace", .omit = &kSheetOmit},
    {.chain = "AttributeButton", .omit = &kButtonOmit},
    {.chain = "AttributeImage", .omit = &kButtonOmit},
    {.chain = "AttributeCommand", .additional = &kCommandAdditional, .include_read_only = true},
    {.chain = "Parameter"},
    {.chain = "QueryParameter",
     .lines = {"declare interface QueryParameterIntf {",
               "  name?: string | __field | __class;",
               "  operator?: WhereOperator;            ",
               "  value?: any;",
               "  values?: AttributeValueArray | any[] | ((p: QueryParameter)=> "
               "(AttributeValueArray | any[]))",
               "}"}},
    {.chain = "Sorting",
     .lines = {"declare interface SortingIntf {", "  field?: string | __field | __class;",
               "  sorting?: SortingOrder;", "}"}},
    {.chain = "Grouping",
     .lines = {"declare interface GroupingIntf {", "  field?: string | __field | __class;", "}"}},
    {.chain = "Summary",
     .lines = {"declare interface SummaryIntf {", "  field?: string | __field | __class;",
               "  kind?: SummaryKind;", "  position?: number;", "  format?: string;", "}"}},
    {.chain = "Filter",
     .lines = {"declare interface FilterIntf {", "  field?: string | __field | __class;",
               "  operator?: WhereOperator;", "  value?: any;", "}"}},
    {.chain = "Command"},
    {.chain = "ObjectLocalization",
     .lines = {"declare interface BrowseOptions {",
               "  open?: boolean | true;",
               "  save?: boolean | false;",
               "  title?: string | '';",
               "  directory?: string | '';",
               "  file?: string | '';",
               "  promptOverwrite?: boolean | true;",
               "  pickFolders?: boolean | false;",
               "  disableDirectoryChange?: boolean | false;",
               "  pathMustExist?: boolean | false;",
               "  fileMustExist?: boolean | false;",
               "  showHidden?: boolean | false;",
               "  hideReadOnly?: boolean | false;",
               "  multiSelect?: boolean | true;",
               "  addToRecent?: boolean | true;",
               "  filter?: string[] | ['Text files (*.txt)|*.TXT', 'All files(*.*)|*.*' ];",
               "  selectFilter?: string | '';",
               "}"}},
    {.chain = "Margins",
     .lines = {"declare interface MarginsIntf {", "  left?: number | string | 0;",
               "  top?: number | string | 0;", "  right?: number | string | 0;",
               "  bottom?: number | string | 0;", "}"}},
    {.chain = "Font",
     .lines = {"declare interface FontIntf {", "  name?: string;", "  size?: number;",
               "  style?: FontStyle | FontStyleIntf;", "}"}},
    {.chain = "FontStyle"},
};

// The lines, each ended by a line break, and the empty line after them.
template <class Lines>
void AddLines(std::string& text, const Lines& lines) {
  // The string_view loop variable lets one template serve both the constant arrays and the `lines`
  // vector of a row.
  for (std::string_view line : lines) {
    text += line;
    text += kLineBreak;
  }
  text += kLineBreak;
}

// Puts the tables together without consulting the engine, so the result is the same on each call.
std::string FixedPrelude() {
  std::string text;
  AddLines(text, kAttributeArray);
  AddLines(text, kAttributeValueArray);
  for (const TFixedClass& fixed : kFixedClasses) {
    text += fixed.opening;
    text += kLineBreak;
    // Each member becomes an indented line with a semicolon. ViewCloseEvent, for instance, gives
    // its opening line, then "  cancel: boolean;", then "}" and an empty line.
    for (std::string_view member : fixed.members) {
      text += "  ";
      text += member;
      text += ";";
      text += kLineBreak;
    }
    text += "}";
    text += kLineBreak;
    text += kLineBreak;
  }
  AddLines(text, kUsedNames);
  return text;
}

// Returns the text for one row and changes nothing; ChainDone does the appending.
std::string Appended(const Tv8Engine& engine, const TAppended& appended) {
  std::string text;
  // Literal rows leave before the class lookup, so they do not depend on a registered class.
  if (!appended.lines.empty()) {
    AddLines(text, appended.lines);
    return text;
  }
  // The lookup works only once the chain has registered its class, which is why this runs after
  // the chain and not while the tables are set up.
  const TClassTemplate* tpl = engine.GetClass(appended.chain);
  // A misspelled or renamed class is reported here by name, before the pointer is used.
  Assert(tpl != nullptr, "The script class " + std::string(appended.chain) + " is not registered");
  // Turns a list pointer into a span, empty for null. The spans point into the constant vectors,
  // so nothing is copied and they remain valid during the call below.
  const auto list = [](const std::vector<std::string>* names) {
    return names ? std::span<const std::string>(*names) : std::span<const std::string>();
  };
  // The first four arguments come from the row, while the last two are the same for every
  // generated interface.
  text += tpl->GenerateInterfaceDeclaration(list(appended.exclude), list(appended.additional),
                                            list(appended.omit), appended.include_read_only,
                                            false, true);
  text += kLineBreak;
  return text;
}

}  // namespace

// No separator is inserted after the cache root, so the path is right only when CacheRootDir()
// ends with one.
std::string TScriptDeclarations::FilePath() {
  return Environment().CacheRootDir() + "@types/orvandel/types.d.ts";
}

// Expects "__path" first. Text added by a chain that ran earlier would be lost, because that
// branch replaces prelude_ instead of extending it.
void TScriptDeclarations::ChainDone(const Tv8Engine& engine, std::string_view chain) {
  if (chain == "__path") {
    // Assignment makes a repeated registration on the same object start over rather than collect
    // the declarations twice.
    prelude_ = FixedPrelude();
    return;
  }
  // The scan does not stop at the first match, so a chain may own several rows. A chain without a
  // row, such as "Storages", leaves the text unchanged.
  for (const TAppended& appended : kAppended) {
    if (appended.chain == chain) prelude_ += Appended(engine, appended);
  }
}

// Reads only the engine, so unlike the prelude it reflects the classes held at the moment of the
// call.
std::string TScriptDeclarations::ClassDeclarations(const Tv8Engine& engine) {
  std::string text;
  for (const auto& tpl : engine.class_templates()) {
    text += tpl->GenerateTypeDeclaration(false, true);
    text += kLineBreak;
  }
  return text;
}

// Leaves prelude_ untouched, so it can be called again and then rebuilds the file from the same
// prelude and the engine's current classes.
void TScriptDeclarations::Write(const Tv8Engine& engine) const {
  const std::string path = FilePath();
  // The locked writers guard the name itself; the folders on the way below
  // the cache root are checked here.
  CheckNoLinkInCache(std::filesystem::path(path).parent_path().string());
  // The engine's creation makes the folder; an engine made otherwise gets
  // it here. A folder that cannot be made fails the write below.
  std::error_code ignored;
  // The error code is passed only to select the variant that does not throw; its value is not
  // read.
  MakeFolders(std::filesystem::path(path).parent_path(), ignored);
  // This call has to come first because it truncates the file; placed after the append, it would
  // wipe out the class declarations.
  TFileHelper::WriteAllTextEx(path, prelude_, true, false);
  TFileHelper::AppendAllTextEx(path, ClassDeclarations(engine), true, false);
}

}  // namespace orv
