// The enumeration-like base types of the prelude, their declarations, the
// script of the sequence generators, and the identifier check that every
// generator of script text applies to the names it splices in.
#include <algorithm>
#include <iterator>

#include "common/js.h"
#include "rtl/exception.h"

namespace orv {

namespace {

// Words that the grammar reserves (in strict mode too), and the two names
// that strict code, class names included, cannot bind.
constexpr std::string_view kReservedWords[] = {
    "arguments", "eval",       "await",     "break",  "case",     "catch",  "class",      "const",
    "continue",  "debugger",   "default",   "delete", "do",       "else",   "enum",       "export",
    "extends",   "false",      "finally",   "for",    "function", "if",     "implements", "import",
    "in",        "instanceof", "interface", "let",    "new",      "null",   "package",    "private",
    "protected", "public",     "return",    "static", "super",    "switch", "this",       "throw",
    "true",      "try",        "typeof",    "var",    "void",     "while",  "with",       "yield"};

bool IsIdentifierStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
}

bool IsIdentifierPart(char c) { return IsIdentifierStart(c) || (c >= '0' && c <= '9'); }

// ---------------------------------------------------------------------------
// The table of the base types

struct Member {
  std::string_view name;
  std::string_view value;  // as written after "= ", without quotes
};

// How one member line of the script text looks:
//   <indent>static <name>[ = | padded to pad, "= "]<quote><value><quote><end>
struct ScriptLine {
  std::string_view indent;
  std::size_t pad;  // 0: the name, then " = "
  std::string_view quote;
  std::string_view end;
};

// How one member line of the declaration text looks:
//   <prefix><name padded to pad><type>
struct DeclarationLine {
  std::string_view prefix;
  std::size_t pad;  // 0: no padding
  std::string_view type;
};

struct BaseType {
  std::string_view name;
  std::string_view base;  // "Number" or "String"
  std::span<const Member> members;
  ScriptLine scriptLine;
  DeclarationLine declarationLine;
  bool blankAfterInScript;
  bool blankAfterInDeclarations;
  // The members in the order of the declaration text; empty: as members.
  std::span<const Member> declarationMembers = {};
};

constexpr Member kAttributeKind[] = {{"Field", "0"},          {"Panel", "1"},  {"Sheet", "2"},
                                     {"Space", "3"},          {"Button", "4"}, {"Image", "5"},
                                     {"HorizontalSplit", "6"}};

constexpr Member kAttributeValueType[] = {{"Unknown", "0"},    {"Boolean", "1"}, {"Integer", "2"},
                                          {"Largeint", "3"},   {"Numeric", "4"}, {"Currency", "5"},
                                          {"Float", "6"},      {"Double", "7"},  {"Bcd", "8"},
                                          {"Date", "9"},       {"Time", "10"},   {"DateTime", "11"},
                                          {"FixString", "12"}, {"String", "13"}, {"Password", "14"},
                                          {"HyperLink", "15"}, {"Memo", "16"},   {"RichText", "17"},
                                          {"Blob", "18"},      {"Image", "19"},  {"Object", "20"}};

constexpr Member kAttributeRawType[] = {
    {"Empty", "0"},    {"Integer", "3"}, {"Integer64", "20"},  {"AnsiString", "256"},
    {"String", "258"}, {"Double", "5"},  {"Currency", "6"},    {"Date", "7"},
    {"Boolean", "11"}, {"Object", "73"}, {"ByteArray", "8209"}};

constexpr Member kApplicationType[] = {
    {"Application", "A"},  {"Container", "C"},           {"Module", "M"},
    {"Web", "W"},          {"UserControl", "U"},         {"UserDialog", "D"},
    {"UserTemplate", "T"}, {"ApplicationTemplate", "P"}, {"FileTemplate", "F"}};

// The declarations name UserTemplate before UserDialog.
constexpr Member kApplicationTypeDeclared[] = {
    {"Application", "A"}, {"Container", "C"},           {"Module", "M"},
    {"Web", "W"},         {"UserControl", "U"},         {"UserTemplate", "T"},
    {"UserDialog", "D"},  {"ApplicationTemplate", "P"}, {"FileTemplate", "F"}};

// "ForDeletition" and "InValid" are spelt as scripts know them.
constexpr Member kDataClassFlags[] = {{"HasFiles", "1 << 9"},
                                      {"HasSecurity", "1 << 10"},
                                      {"HasRecordIntegrity", "1 << 11"},
                                      {"MonitorUserAccess", "1 << 12"},
                                      {"CustomClass", "1 << 13"},
                                      {"MemoryClass", "1 << 14"},
                                      {"HasDetails", "1 << 15"},
                                      {"CompressFiles", "1 << 16"},
                                      {"EncryptFiles", "1 << 17"},
                                      {"HasFileIntegrity", "1 << 18"},
                                      {"LogChanges", "1 << 19"},
                                      {"ForDeletition", "1 << 20"},
                                      {"DontCheckSQL", "1 << 21"},
                                      {"UseRecycleBin", "1 << 22"},
                                      {"InValid", "1 << 23"},
                                      {"Questionable", "1 << 24"},
                                      {"ToDo", "1 << 25"}};

constexpr Member kClassFieldVisibility[] = {
    {"Search", "search"}, {"Result", "result"}, {"Attribute", "attribute"}};

constexpr Member kAlign[] = {{"None", "0"}, {"Top", "1"},   {"Bottom", "2"},
                             {"Left", "3"}, {"Right", "4"}, {"Client", "5"}};

constexpr Member kAlignment[] = {{"Auto", "-1"}, {"Left", "0"}, {"Right", "1"}, {"Center", "2"}};

constexpr Member kVerticalAlignment[] = {{"Top", "0"}, {"Center", "1"}, {"Bottom", "2"}};

constexpr Member kSortingOrder[] = {{"Asc", "asc"}, {"Desc", "desc"}};

constexpr Member kSummaryKind[] = {
    {"Sum", "sum"}, {"Min", "min"}, {"Max", "max"}, {"Count", "count"}, {"Avg", "avg"}};

constexpr Member kSummaryPosition[] = {
    {"Group", "group"}, {"GroupFooter", "groupfooter"}, {"Footer", "footer"}};

// Ordinals of the condition operators; 26 and 27 (the brackets) have no name.
constexpr Member kWhereOperator[] = {
    {"Equal", "0"},       {"NotEqual", "1"},           {"GreaterThan", "2"},
    {"LessThan", "3"},    {"GreaterThanOrEqual", "4"}, {"LessThanOrEqual", "5"},
    {"IsNull", "6"},      {"IsNotNull", "7"},          {"In", "8"},
    {"Between", "9"},     {"Containing", "10"},        {"Like", "11"},
    {"StartsWith", "12"}, {"EndsWith", "13"},          {"Yesterday", "14"},
    {"Today", "15"},      {"Tomorrow", "16"},          {"LastWeek", "17"},
    {"LastMonth", "18"},  {"LastYear", "19"},          {"ThisWeek", "20"},
    {"ThisMonth", "21"},  {"ThisYear", "22"},          {"NextWeek", "23"},
    {"NextMonth", "24"},  {"NextYear", "25"},          {"LastNDays", "28"},
    {"NextNDays", "29"},  {"UntilToday", "30"},        {"FromToday", "31"},
    {"LoggedUser", "32"}, {"UntilNow", "33"},          {"FromNow", "34"}};

constexpr Member kSortOrder[] = {{"None", "none"}, {"Asc", "asc"}, {"Desc", "desc"}};

// Positions in the platform's set of file attributes (8, 9 and 12 unnamed).
constexpr Member kFileAttribute[] = {{"ReadOnly", "0"},  {"Hidden", "1"},     {"System", "2"},
                                     {"Directory", "3"}, {"Archive", "4"},    {"Device", "5"},
                                     {"Normal", "6"},    {"Temporary", "7"},  {"Compressed", "10"},
                                     {"Offline", "11"},  {"Encrypted", "13"}, {"SymLink", "14"}};

constexpr Member kLogAction[] = {{"Created", "C"},   {"Modified", "M"}, {"Deleted", "D"},
                                 {"Version", "V"},   {"Granted", "G"},  {"Revoked", "R"},
                                 {"Scheduler", "S"}, {"Other", "O"}};

constexpr ScriptLine kPlainNumber{"  ", 0, "", ";"};
constexpr ScriptLine kPlainString{"  ", 0, "\"", ";"};
constexpr DeclarationLine kNumber{"  static readonly ", 0, ": number;"};
constexpr DeclarationLine kString{"  static readonly ", 0, ": string;"};
constexpr DeclarationLine kWideNumber{"  static readonly  ", 0, ": number;"};

const BaseType kBaseTypes[] = {
    {"AttributeKind", "Number", kAttributeKind, kPlainNumber, kNumber, false, false},
    {"AttributeValueType", "Number", kAttributeValueType, kPlainNumber, kNumber, false, false},
    {"AttributeRawType", "Number", kAttributeRawType, kPlainNumber, kNumber, false, true},
    {"ApplicationType",
     "String",
     kApplicationType,
     {"  ", 20, "\"", ""},
     {"  static readonly  ", 20, ": string"},
     true,
     true,
     kApplicationTypeDeclared},
    {"DataClassFlags",
     "Number",
     kDataClassFlags,
     {"    ", 19, "", ";"},
     {"  static readonly ", 19, ": number;"},
     true,
     true},
    {"ClassFieldVisibility",
     "String",
     kClassFieldVisibility,
     {"  ", 13, "\"", ""},
     {"  static readonly  ", 11, ": string"},
     true,
     true},
    {"Align", "Number", kAlign, kPlainNumber, kNumber, true, true},
    {"Alignment", "Number", kAlignment, kPlainNumber, kNumber, true, true},
    {"VerticalAlignment", "Number", kVerticalAlignment, kPlainNumber, kNumber, true, true},
    {"SortingOrder", "String", kSortingOrder, kPlainString, kString, true, true},
    {"SummaryKind", "String", kSummaryKind, kPlainString, kString, true, true},
    {"SummaryPosition", "String", kSummaryPosition, kPlainString, kString, true, true},
    {"WhereOperator", "Number", kWhereOperator, kPlainNumber, kWideNumber, true, true},
    {"SortOrder", "String", kSortOrder, {"  ", 0, "`", ";"}, kString, true, true},
    {"FileAttribute",
     "Number",
     kFileAttribute,
     {"   ", 0, "", ";"},
     {"   static readonly ", 0, ": Number;"},
     true,
     true},
    {"LogAction", "String", kLogAction, {"  ", 10, "`", ";"}, kString, true, true},
};

// The design-property group follows this class, in both texts.
constexpr std::string_view kDesignGroupAfter = "ClassFieldVisibility";

constexpr std::string_view kDesignGroupScript =
    "class AttributeText extends AttributeSpace{}\n"
    "class DesignProperty extends Attribute{\n"
    "  constructor( name, type, value, defaultValue, possibleValues ) { \n"
    "    super( { name: name, label: name, type: type, value: value, defaultValue: defaultValue, "
    "values: possibleValues } );\n"
    "  }\n"
    "}\n"
    "class DesignPropertyValueType extends AttributeValueType{}\n";

constexpr std::string_view kDesignGroupDeclarations =
    "declare class AttributeText extends AttributeSpace{}\n"
    "declare class DesignProperty extends Attribute{\n"
    "  constructor( name: string, type: AttributeValueType,\n"
    "               value?: any, defaultValue?: any,\n"
    "               possibleValues?: AttributeValueArray );\n"
    "}\n"
    "declare class DesignPropertyValueType extends AttributeValueType{}\n";

// __safeBoolToString compares loosely so that a String object holding "T"
// or "1" counts as its text does; for a primitive text == is ===. Any other
// text, "true" and "True" among them, stores "F". A symbol is refused naming
// the field, as for every other field type: it is no truth value the script
// meant (Boolean(symbol) is true). A Boolean or Number object counts as the
// value it holds, as the native conversion of the other roads takes it.
// __loneSurrogate gives why a text holding a lone surrogate cannot be
// stored, or "" for a text that can: UTF-8 cannot carry one, and the native
// side would store U+FFFD in its place. __safeFieldValue refuses such a
// text, a BigInt beyond 64 bits (the native integer conversion keeps only
// the low 64 bits) and a symbol (it has no text: the native side would
// store the empty text) before they reach the native side. __safeQueryValue
// refuses the same in a query's condition value (each item of a list) and an
// update's value, naming the field; __safeStoreValue in a value given to a
// settings store (and a BigInt beyond 64 bits there too), naming the key;
// __safeStoreKey refuses a key that would meet another: a symbol arrives as
// the empty text, a lone surrogate as U+FFFD. __refuseSymbolMember refuses
// a symbol given for a member of an enumeration-like class: it would arrive
// as the empty text, which the native refusal could only show as ''; here
// it is named as a script writes it (Symbol(x)), with the enumeration and
// the argument as the native refusals name them.
// __fixFieldAccessors gives a record that takes no values the accessors
// (fields' and others') of its class's prototypes as its own, not
// configurable: Object.defineProperty of a field then throws a TypeError as
// for a frozen object, instead of hiding the field behind a value the row
// never held, and an assignment still reaches the setter, which refuses it.
// The members of the row's JSON text are the enumerable ones, in its order,
// so that a copy ({...row}, Object.assign, Object.entries) holds the values
// JSON.stringify gives, under the same names (a member without an accessor
// of its own, an ID without script name, reads what the JSON text holds); the
// other accessors are not enumerable. The members are those the class's
// toJSON makes when it reads nothing (the row is not yet bound to its values
// while it is made): each value it holds (__getJ) reads as a mark of its
// own, so that a member that is such a value as it is reads that one value
// of the row, and only a member the toJSON makes otherwise builds the whole
// JSON text to be read (a copy reads each member: that would cost as many
// JSON texts as members). A toJSON that cannot run so (one of the class's
// own script) leaves them all not enumerable. Every generated record class
// calls it, with the prototype of the class the record is made as. The
// accessors are collected once per prototype.
constexpr std::string_view kHelperFunctions =
    "function __queryGetClassSafe(dataClass) {\n"
    "  if (dataClass instanceof __class)\n"
    "    return dataClass;\n"
    "  else if (typeof dataClass === \"function\" && dataClass.prototype instanceof __record)\n"
    "    return dataClass.dataClass;\n"
    "  else\n"
    "    throw `Incorect parameter! ${dataClass} can cannot be treated as DataClass object!`;\n"
    "}\n"
    "function __safeBoolToString(val, field) {\n"
    "  if (typeof val === \"symbol\" || val instanceof Symbol)\n"
    "    return __safeFieldValue(val, field);\n"
    "  if (val instanceof Boolean || val instanceof Number)\n"
    "    val = val.valueOf();\n"
    "  if (typeof val === \"string\" || val instanceof String)\n"
    "    return (val == \"T\" || val == \"1\") ? \"T\" : \"F\";\n"
    "  else\n"
    "    return Boolean(val) ? \"T\" : \"F\";\n"
    "}\n"
    "function __loneSurrogate(text) {\n"
    "  const at = text.search(/[\\ud800-\\udbff](?![\\udc00-\\udfff])|"
    "(?<![\\ud800-\\udbff])[\\udc00-\\udfff]/);\n"
    "  if (at < 0)\n"
    "    return \"\";\n"
    "  const unit = text.charCodeAt(at).toString(16).toUpperCase();\n"
    "  return `it holds the lone surrogate U+${unit} at ${at}, which no stored text can carry`;\n"
    "}\n"
    "function __safeFieldValue(val, field) {\n"
    "  if (typeof val === \"string\" || val instanceof String) {\n"
    "    const text = String(val);\n"
    "    const why = __loneSurrogate(text);\n"
    "    if (!why)\n"
    "      return val;\n"
    "    throw new RangeError(`${field} cannot take the string value \"${text.length > 40 ? "
    "text.slice(0, 40) + \"...\" : text}\": ${why}`);\n"
    "  }\n"
    "  if (typeof val === \"symbol\" || val instanceof Symbol)\n"
    "    throw new TypeError(`${field} cannot take the symbol value ${val.toString()}: "
    "a symbol has no value a field can keep`);\n"
    "  if (typeof val !== \"bigint\" || BigInt.asIntN(64, val) === val)\n"
    "    return val;\n"
    "  const text = String(val);\n"
    "  throw new RangeError(`${field} cannot take the bigint value ${text.length > 40 ? "
    "text.slice(0, 40) + \"...\" : text}: it does not fit 64 bits`);\n"
    "}\n"
    "function __safeQueryValue(val, field) {\n"
    "  if (Array.isArray(val)) {\n"
    "    for (const item of val) __safeQueryValue(item, field);\n"
    "  } else if (typeof val === \"bigint\" || typeof val === \"string\" || "
    "typeof val === \"symbol\" || val instanceof String || val instanceof Symbol) {\n"
    "    const name = field instanceof __field ? field.fieldName : String(field);\n"
    "    __safeFieldValue(val, field instanceof __field && field.dataClass ? "
    "`${field.dataClass.className}.${name}` : name);\n"
    "  }\n"
    "  return val;\n"
    "}\n"
    "const __fieldAccessors = new WeakMap();\n"
    "function __fixFieldAccessors(row, proto) {\n"
    "  let fixed = __fieldAccessors.get(proto);\n"
    "  if (!fixed) {\n"
    "    const found = Object.create(null);\n"
    "    for (let p = proto; p && p !== __record.prototype; p = Object.getPrototypeOf(p))\n"
    "      for (const [name, d] of Object.entries(Object.getOwnPropertyDescriptors(p)))\n"
    "        if ((d.get || d.set) && !(name in found))\n"
    "          found[name] = { get: d.get, set: d.set, enumerable: false, configurable: false };\n"
    "    fixed = Object.create(null);\n"
    "    const held = new Map();\n"
    "    const reads = new Proxy({}, { get: (_, key) => key === \"__getJ\" ? (index) => { "
    "const mark = {}; held.set(mark, index); return mark; } : undefined });\n"
    "    let members = [];\n"
    "    try {\n"
    "      members = Object.entries(proto.toJSON.call(reads));\n"
    "    } catch {\n"
    "      // A toJSON of the class's own script that needs a bound record: its\n"
    "      // members are not known, and a copy holds none.\n"
    "    }\n"
    "    for (const [name, value] of members) {\n"
    "      const index = held.get(value);\n"
    "      fixed[name] = found[name] ? { ...found[name], enumerable: true }\n"
    "        : index !== undefined ? { get() { return this.__getJ(index); }, enumerable: true, "
    "configurable: false }\n"
    "        : { get() { return this.toJSON()[name]; }, enumerable: true, configurable: false };\n"
    "    }\n"
    "    for (const name in found)\n"
    "      if (!(name in fixed))\n"
    "        fixed[name] = found[name];\n"
    "    __fieldAccessors.set(proto, fixed);\n"
    "  }\n"
    "  Object.defineProperties(row, fixed);\n"
    "}\n"
    "function __refuseSymbolMember(val, enumeration, place) {\n"
    "  if (typeof val !== \"symbol\" && !(val instanceof Symbol))\n"
    "    return;\n"
    "  const article = /^[AEIOU]/.test(enumeration) ? \"an\" : \"a\";\n"
    "  throw new SyntaxError(`${val.toString()} is not ${article} ${enumeration} (${place})`);\n"
    "}\n"
    "function __safeStoreValue(val, key, store) {\n"
    "  let why = \"\";\n"
    "  if (typeof val === \"string\" || val instanceof String)\n"
    "    why = __loneSurrogate(String(val));\n"
    "  else if (typeof val === \"symbol\" || val instanceof Symbol)\n"
    "    why = \"a symbol has no value a store can keep\";\n"
    "  else if (typeof val === \"bigint\" && BigInt.asIntN(64, val) !== val)\n"
    "    why = \"it does not fit 64 bits\";\n"
    "  if (why)\n"
    "    throw new TypeError(`${store} cannot keep the ${typeof val === \"object\" ? "
    "(val instanceof String ? \"string\" : \"symbol\") : typeof val} value of the key "
    "\"${key}\": ${why}`);\n"
    "  return val;\n"
    "}\n"
    "function __safeStoreKey(key, store) {\n"
    "  if (typeof key === \"symbol\" || key instanceof Symbol)\n"
    "    throw new TypeError(`${store} cannot take the key ${key.toString()}: "
    "a key is a text, and a symbol has none`);\n"
    "  if (typeof key === \"string\" || key instanceof String) {\n"
    "    const why = __loneSurrogate(String(key));\n"
    "    if (why)\n"
    "      throw new RangeError(`${store} cannot take the key \"${String(key)}\": ${why}`);\n"
    "  }\n"
    "  return key;\n"
    "}\n";

void AppendPadded(std::string& text, std::string_view name, std::size_t width) {
  text += name;
  if (name.size() < width) text.append(width - name.size(), ' ');
}

void AppendScriptClass(std::string& text, const BaseType& type) {
  text += "class ";
  text += type.name;
  text += " extends ";
  text += type.base;
  text += " {\n";
  const ScriptLine& form = type.scriptLine;
  for (const Member& member : type.members) {
    text += form.indent;
    text += "static ";
    if (form.pad == 0) {
      text += member.name;
      text += " = ";
    } else {
      AppendPadded(text, member.name, form.pad);
      text += "= ";
    }
    text += form.quote;
    text += member.value;
    text += form.quote;
    text += form.end;
    text += '\n';
  }
  text += "}\n";
}

void AppendDeclaredClass(std::string& text, const BaseType& type) {
  text += "declare class ";
  text += type.name;
  text += " extends ";
  text += type.base;
  text += " {\n";
  const DeclarationLine& form = type.declarationLine;
  const auto members = type.declarationMembers.empty() ? type.members : type.declarationMembers;
  for (const Member& member : members) {
    text += form.prefix;
    AppendPadded(text, member.name, form.pad);
    text += form.type;
    text += '\n';
  }
  text += "}\n";
}

std::string BaseTypesScript() {
  std::string text = "'use strict';\n";
  for (const BaseType& type : kBaseTypes) {
    AppendScriptClass(text, type);
    if (type.blankAfterInScript) text += '\n';
    if (type.name == kDesignGroupAfter) {
      text += kDesignGroupScript;
      text += '\n';
    }
  }
  text += kHelperFunctions;
  text += "//";
  text.append(82, '*');
  text += "\n\n";
  return text;
}

std::string BaseTypesDeclarations() {
  std::string text;
  for (const BaseType& type : kBaseTypes) {
    AppendDeclaredClass(text, type);
    if (type.blankAfterInDeclarations) text += '\n';
    if (type.name == kDesignGroupAfter) {
      text += kDesignGroupDeclarations;
      text += '\n';
    }
  }
  return text;
}

}  // namespace

bool IsJsIdentifierName(std::string_view text) {
  return !text.empty() && IsIdentifierStart(text.front()) &&
         std::all_of(text.begin(), text.end(), IsIdentifierPart);
}

bool IsJsIdentifier(std::string_view text) {
  if (!IsJsIdentifierName(text)) return false;
  return std::find(std::begin(kReservedWords), std::end(kReservedWords), text) ==
         std::end(kReservedWords);
}

void CheckJsIdentifier(std::string_view name, std::string_view what) {
  if (!IsJsIdentifier(name))
    throw EArgumentException(std::string(what) + " \"" + std::string(name) +
                             "\" is not a valid script identifier");
}

void JSGenerate_BaseTypes(std::string& script, std::string& declarations, bool withDeclarations) {
  script = BaseTypesScript();
  if (withDeclarations) declarations = BaseTypesDeclarations();
}

bool IsBaseTypeMember(std::string_view enumeration, std::string_view value) {
  for (const BaseType& type : kBaseTypes) {
    if (type.name != enumeration) continue;
    return std::any_of(type.members.begin(), type.members.end(),
                       [value](const Member& member) { return member.value == value; });
  }
  return false;
}

std::string JSGenerate_Generators(std::span<const JSGeneratorSource> generators) {
  std::string text = "(()=>{\n";
  for (const JSGeneratorSource& generator : generators) {
    CheckJsIdentifier(generator.name, "Generator name");
    if (generator.code.empty()) {
      text += "class ";
      text += generator.name;
      text += " extends Generator {}";
    } else {
      text += generator.code;
    }
    text += "\nglobalThis.generators.";
    text += generator.name;
    text += " = ";
    text += generator.name;
    text += ";\n\n";
  }
  text += "}) ()";
  return text;
}

}  // namespace orv
