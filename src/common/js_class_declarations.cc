// The TypeScript declarations of a data class's module, for the
// declarations file of developer mode.
//
// A class of the system ("SYS$...") declares its four classes globally and
// only re-exports them from its module block; any other class declares them
// inside the block, where they are ambient already. The text compiles under
// TypeScript's compiler together with the prelude's declarations.
//
// The fixed lines end with LF; the collected import, static and lookup-member
// lines and the query declarations end with CR LF.
#include <algorithm>

#include "common/js.h"
#include "common/js_class_parts.h"

namespace orv {

namespace {

using namespace jsclass;

// Each "{CLASS}" is filled in by JSGenerate_ClassQuerySupport, which also adds the line ends, so
// the entries carry none. For a class Foo the query entry becomes "static query():
// __Query<Foos>;": the "s" behind the placeholder makes the collection's name.
constexpr std::string_view kQuerySupport[] = {
    "  static readonly all: __Field;",
    "  static as(alias: string): typeof {CLASS};",
    "  static join(dataClass: any /*__class*/): __Query<{CLASS}s>;",
    "  static joinLeft(dataClass: any /*__class*/): __Query<{CLASS}s>;",
    "  static joinRight(dataClass: any /*__class*/): __Query<{CLASS}s>;",
    "  static joinFull(dataClass: any /*__class*/): __Query<{CLASS}s>;",
    "  static query(): __Query<{CLASS}s>;",
    "  static where(field: string|__field, op: WhereOperator, value?: any, case_ins?: boolean | "
    "false): __Query<{CLASS}s>;",
};

// The four names a data-class module exports.
constexpr std::string_view kExportedNames[] = {"{JSCLASS}", "{JSCLASS}s", "{JSCLASS}__Class",
                                               "{JSCLASS}__LookupField"};

// Gives the script type of a field's plain value. A data type not listed here is declared as
// "any", so a new one compiles but goes unchecked until it gets a case. AddField replaces the
// result for a lookup whose class is known.
std::string_view TypeName(TDataClassField::DataType type) {
  switch (type) {
    case TDataClassField::dtBoolean:
      return "boolean";
    case TDataClassField::dtInteger:
    case TDataClassField::dtLargeint:
    case TDataClassField::dtNumeric:
    case TDataClassField::dtCurrency:
    case TDataClassField::dtFloat:
    case TDataClassField::dtDouble:
    case TDataClassField::dtFMTBcd:
      return "number";
    case TDataClassField::dtDate:
    case TDataClassField::dtTime:
    case TDataClassField::dtDateTime:
      return "Date";
    case TDataClassField::dtFixString:
    case TDataClassField::dtVarString:
    case TDataClassField::dtPassword:
    case TDataClassField::dtHyperLink:
    case TDataClassField::dtMemo:
    case TDataClassField::dtRichText:
      return "string";
    default:
      return "any";
  }
}

// Collects the pieces of one class's declarations and joins them in Generate. The collecting
// strings are only appended to and never cleared, so an object serves a single Generate call.
class DeclarationWriter {
 public:
  DeclarationWriter(const TJsDataClassInfo& dataClass,
                    const JSGenerate_ClassTypeDefines_ErrorCallback& onError)
      : dc_(dataClass), onError_(onError) {}

  std::string Generate(std::string_view extra);

 private:
  void AddField(const TJsFieldInfo& field);
  void AddImport(const std::string& jsName);
  std::string ClassObjectClass() const;
  std::string LookupFieldClass() const;
  std::string CollectionClass(std::string_view extra) const;
  std::string RecordClass() const;
  std::string ModuleExports() const;
  std::string Line(std::string_view text) const;

  // Both references must outlive the writer; JSGenerate_ClassTypeDefines uses a temporary writer
  // that ends with the call.
  const TJsDataClassInfo& dc_;
  const JSGenerate_ClassTypeDefines_ErrorCallback& onError_;
  bool global_ = false;  // a class of the system: declared outside its module block
  std::vector<std::string_view> baseMembers_;
  std::string recordBase_;
  std::string classObjectBase_;
  std::string lookupBase_;
  std::string root_;

  // The modules already written to imports_, as "class:" plus script name; AddImport searches it
  // so that a class used by several fields is imported once.
  std::vector<std::string> importKeys_;
  std::string imports_;
  // Besides the static field objects this also takes the instance getters and setters of the
  // fields; RecordClass writes it out whole.
  std::string statics_;
  std::string lookupMembers_;
  std::string details_;
};

// Works in two passes: names, fields and details are gathered first, and the text is put together
// after that. The order matters because the imports stand at the top of the block, yet fields and
// details still add to them.
std::string DeclarationWriter::Generate(std::string_view extra) {
  RequireIdentifier(dc_, dc_.jsName, "script name");
  // Has to be set before the class texts are built, since Line and ModuleExports read it.
  global_ = dc_.name.starts_with("SYS$");
  if (dc_.baseJsName) {
    RequireIdentifier(dc_, *dc_.baseJsName, "base class script name");
    AddImport(*dc_.baseJsName);
  }
  recordBase_ = RecordBase(dc_);
  // With a base class Doc the bases are "Doc__Class" and "Doc__LookupField"; without one they are
  // the prelude's own classes.
  classObjectBase_ = dc_.baseJsName ? *dc_.baseJsName + "__Class" : "__Class";
  lookupBase_ = dc_.baseJsName ? *dc_.baseJsName + "__LookupField" : "__LookupField";
  // "__Record" doubles as the mark for "no root class": it skips the identifier check below and
  // makes both rootClass members come out as "undefined".
  root_ = dc_.rootJsName ? *dc_.rootJsName : "__Record";
  if (root_ != "__Record") RequireIdentifier(dc_, root_, "root class script name");
  // Must be filled before the loop over the fields, as AddField consults it to decide on
  // accessors.
  baseMembers_ = BaseMembers(dc_);
  for (const TJsFieldInfo& field : dc_.fields) AddField(field);

  // Each detail collection once, as the module defines it; its class comes
  // into scope by its import.
  for (const TJsDetailCollection& detail : DetailCollections(dc_, onError_)) {
    const TJsDependencyInfo& dependency = *detail.dependency;
    AddImport(*dependency.otherClassJsName);
    // The member has the collection type of the other class: a detail Rows of class Item gives
    // "readonly Rows: Items;".
    details_ += "  readonly " + dependency.jsName + ": " + *dependency.otherClassJsName + "s;\n";
  }

  const std::string moduleLine = "declare module \"class:" + dc_.jsName + "\" {\n";
  std::string text;
  // Imports are written only inside a module block. At the top level an import would turn the
  // TypeScript file into a module, and the classes declared there would no longer be global.
  if (!global_) {
    text += moduleLine;
    text += imports_;
  }
  text += ClassObjectClass();
  text += LookupFieldClass();
  text += CollectionClass(extra);
  text += RecordClass();
  if (global_) text += moduleLine;
  text += ModuleExports();
  // Closes the module block on both paths, whether it was opened before the classes or after them.
  text += "}\n";
  return text;
}

void DeclarationWriter::AddImport(const std::string& jsName) {
  // The class's own names are declared in this text, so importing them as well would clash, for
  // instance with a lookup that points to its own class.
  if (jsName == dc_.jsName) return;
  std::string key = "class:" + jsName;
  if (std::find(importKeys_.begin(), importKeys_.end(), key) != importKeys_.end()) return;
  importKeys_.push_back(std::move(key));
  // The outer brace of "{{JSCLASS}" is the literal one of the import list. For Foo the line reads:
  // import {Foo, Foos, Foo__Class, Foo__LookupField} from "class:Foo";
  imports_ += Fill(
      "  import {{JSCLASS}, {JSCLASS}s, {JSCLASS}__Class, {JSCLASS}__LookupField} "
      "from \"class:{JSCLASS}\";",
      {{"{JSCLASS}", jsName}});
  imports_ += kCrLf;
}

// Adds one field to statics_ and lookupMembers_, and to the imports if it looks up another class.
void DeclarationWriter::AddField(const TJsFieldInfo& field) {
  const std::string& name = field.jsName;
  // A field without a script name can't be reached from scripts, so it is skipped without a
  // report.
  if (name.empty()) return;
  RequireMemberName(dc_, name, "field script name");
  // Declared as the module has it: without the field.
  if (Contains(GeneratedMembers(dc_), name)) {
    ReportClashingField(onError_, dc_, field);
    return;
  }
  const bool baseMember = Contains(baseMembers_, name);
  // A level above 0 leaves out the setter, which makes the property read-only to the compiler.
  const bool readOnly = field.level > 0;
  std::string fieldType = "__Field";
  std::string valueType(TypeName(field.dataType));
  if (field.IsLookUp()) {
    if (field.lookupClassJsName) {
      const std::string& lookupClass = *field.lookupClassJsName;
      RequireIdentifier(dc_, lookupClass, "lookup class script name");
      AddImport(lookupClass);
      fieldType = lookupClass + "__LookupField";
      valueType = lookupClass;
    } else {
      // The field is still declared after the report, with "__Field" and the type of its raw
      // value.
      ReportMissingLookupClass(onError_, dc_, field);
    }
  }
  statics_ += "  static readonly " + name + ": " + fieldType + ";" + std::string(kCrLf);
  // The base class already declares the accessors of such a field; the static field object and the
  // lookup member are still declared for this class.
  if (!baseMember) {
    statics_ += "  get " + name + "(): " + valueType + ";" + std::string(kCrLf);
    if (!readOnly)
      statics_ += "  set " + name + "( value: " + valueType + " );" + std::string(kCrLf);
  }
  lookupMembers_ += "  readonly " + name + ": " + fieldType + ";" + std::string(kCrLf);
}

// Inside the module block the classes are ambient already.
std::string DeclarationWriter::Line(std::string_view text) const {
  return Fill(text, {{"{DECLARE}", global_ ? "declare " : ""}, {"{JSCLASS}", dc_.jsName}});
}

std::string DeclarationWriter::ClassObjectClass() const {
  return Line("{DECLARE}class {JSCLASS}__Class extends ") + classObjectBase_ + " {\n" +
         "  constructor( dcDBName: string, dcJSname: string, dcAlias?: string, parent?: __class "
         ");\n"
         "}\n";
}

std::string DeclarationWriter::LookupFieldClass() const {
  return Line("{DECLARE}class {JSCLASS}__LookupField extends ") + lookupBase_ + " {\n" +
         "  constructor( dataClass: __class, fieldIndex: number, fieldSource: string, fieldName: "
         "string, fieldJSname: string, parent?: __field );\n" +
         Line("  as(alias: string): {JSCLASS}__LookupField;\n") + lookupMembers_ + "}\n";
}

std::string DeclarationWriter::CollectionClass(std::string_view extra) const {
  std::string text = Line("{DECLARE}class {JSCLASS}s extends ") + recordBase_ + "s {\n";
  text += "  constructor();\n";
  text += "  readonly baseClass: typeof " + recordBase_ + ";\n";
  text +=
      "  readonly rootClass: " + (root_ != "__Record" ? "typeof " + root_ : "undefined") + ";\n";
  text += Line("  readonly dataClass: {JSCLASS}__Class;\n");
  std::vector<std::string> excluded;
  // These two classes get no "add" declaration among the array methods.
  if (dc_.name == "SYS$GRANTEE" || dc_.name == "SYS$DSGRANTEE") excluded.push_back("add");
  for (const std::string& declaration :
       JSGenerate_ClassArrayManipulationMethodsTypeDefines(dc_.jsName, excluded))
    text += "  " + declaration + ";\n";
  // Inserted as it is, without placeholder replacement, so it must bring its own indentation and
  // line ends.
  text += extra;
  text += "}\n";
  return text;
}

std::string DeclarationWriter::RecordClass() const {
  const bool hasBase = dc_.baseJsName.has_value();
  std::string text = Line("{DECLARE}class {JSCLASS} extends ") + recordBase_ + " {\n";
  text += dc_.name == "SYS$APP" ? "  constructor(args?: AppArguments);\n" : "  constructor();\n";
  text += "  static readonly baseClass: " + recordBase_ + ";\n";
  text += "  static readonly rootClass: " + (root_ != "__Record" ? root_ : "undefined") + ";\n";
  text += Line("  static readonly dataClass: {JSCLASS}__Class;\n");
  text += Line("  readonly class: {JSCLASS};\n");
  text += Line("  readonly dataClass: {JSCLASS}__Class;\n");
  // A class with a base but no application of its own inherits the static member; a class without
  // a base declares it even when no application is set. The same goes for searchApp.
  if (!dc_.editorApp.empty() || !hasBase) text += "  static readonly editorApp: any;\n";
  if (!dc_.searchApp.empty() || !hasBase) text += "  static readonly searchApp: any;\n";
  if (dc_.isDocumentClass) text += "  static readonly ocrTemplates: OCRTemplates;\n";
  text += statics_;
  text += details_;
  text += '\n';
  text += JSGenerate_ClassQuerySupport(dc_.jsName);
  text += Line("  static search(qry?: __Query<{JSCLASS}s>): Promise<{JSCLASS}>;\n");
  text += "}\n";
  return text;
}

// A module block may export only what it declares itself: a class of the
// system gives its global classes local names first.
std::string DeclarationWriter::ModuleExports() const {
  if (!global_)
    return Line("export { {JSCLASS}, {JSCLASS}s, {JSCLASS}__Class, {JSCLASS}__LookupField }\n");
  std::string text;
  std::string exports;
  for (std::string_view pattern : kExportedNames) {
    const std::string name = Line(pattern);
    // A class is both a type and a value, so each name needs two aliases: the type for
    // annotations, the const for "new" and static members. For Foo the export entry is "_Foo as
    // Foo".
    text += "  type _" + name + " = " + name + ";\n";
    text += "  const _" + name + ": typeof " + name + ";\n";
    exports += (exports.empty() ? "" : ", ") + ("_" + name + " as " + name);
  }
  return text + "export { " + exports + " }\n";
}

}  // namespace

std::string JSGenerate_ClassQuerySupport(std::string_view className) {
  std::string text;
  for (std::string_view line : kQuerySupport) {
    text += Fill(line, {{"{CLASS}", className}});
    text += kCrLf;
  }
  return text;
}

std::string JSGenerate_ClassTypeDefines(const TJsDataClassInfo& dataClass, std::string_view extra,
                                        const JSGenerate_ClassTypeDefines_ErrorCallback& onError) {
  return DeclarationWriter(dataClass, onError).Generate(extra);
}

}  // namespace orv
