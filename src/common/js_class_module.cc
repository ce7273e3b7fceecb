// The module text of a data class: four script classes and the two lines
// that register the record and collection classes with the native side.
//
// The fixed template lines end with LF; each dependency line, each class's
// closing brace and each piece of the assembly end with CR LF. Scripts and
// stored modules rely on that exact text.
//
// Names are spliced in as the pieces are built. Script names are checked to
// be identifiers first; database names, sources and application references
// are written as escaped literals. The class's own script, its layout code
// and the collection extra are code: only their placeholders are replaced.
#include <algorithm>

#include "common/js.h"
#include "common/js_class_parts.h"
#include "common/text_utils.h"

namespace orv {

namespace {

using namespace jsclass;

constexpr std::string_view kLayoutGetterNone =
    "  get attributesLayout() {\n"
    "    return undefined;\n"
    "  }\n";

constexpr std::string_view kLocalization =
    "function L(literals, ...values) {\n"
    "  return {JSCLASS}.localization.localize(literals, ...values);\n"
    "}";

constexpr std::string_view kLayoutGetter =
    "  __attributesLayout = undefined;\n"
    "  get attributesLayout() {\n"
    "    if(!this.__attributesLayout)\n"
    "      this.__attributesLayout = {LAYOUT};\n"
    "    return this.__attributesLayout;\n"
    "  }\n";

constexpr std::string_view kEditorGetterSystem =
    "  static #editorApp = undefined;\n"
    "  static get editorApp() {\n"
    "    return {JSCLASS}.#editorApp;\n"
    "  }\n";

constexpr std::string_view kEditorGetter =
    "  static get editorApp() {\n"
    "    return {APPCLASS};\n"
    "  }\n";

constexpr std::string_view kSearchGetterSystem =
    "  static #searchApp = undefined;\n"
    "  static get searchApp() {\n"
    "    return {JSCLASS}.#searchApp;\n"
    "  }\n";

constexpr std::string_view kSearchGetter =
    "  static get searchApp() {\n"
    "    return {APPCLASS};\n"
    "  }\n";

constexpr std::string_view kStaticFieldGetter =
    "  static get FieldJSName() {\n"
    "    return this.dataClass.FieldJSName;\n"
    "  }\n";

constexpr std::string_view kLookupGetter =
    "  #get_FieldJSName = ()=> this.__getL(FieldIndex);\n"
    "  get FieldJSName() {\n"
    "    return this.#get_FieldJSName();\n"
    "  }\n";

constexpr std::string_view kLookupSetter =
    "  #set_FieldJSName = (v)=> this.__setL(FieldIndex, v);\n"
    "  set FieldJSName(value) {\n"
    "    this.#set_FieldJSName(value);\n"
    "  }\n";

// A Boolean the record holds no value of (a select did not read it) reads
// undefined, as a field of any other type does.
constexpr std::string_view kBooleanGetter =
    "  #get_FieldJSName = ()=> { const v = this.__getV(FieldIndex); return v === undefined ? v "
    ": v == \"T\"; };\n"
    "  get FieldJSName() {\n"
    "    return this.#get_FieldJSName();\n"
    "  }\n";

constexpr std::string_view kValueGetter =
    "  #get_FieldJSName = ()=> this.__getV(FieldIndex);\n"
    "  get FieldJSName() {\n"
    "    return this.#get_FieldJSName();\n"
    "  }\n";

constexpr std::string_view kBooleanSetter =
    "  #set_FieldJSName = (v)=> this.__setV(FieldIndex, __safeBoolToString(v, FieldOwner), "
    "AttributeRawType.String);\n"
    "  set FieldJSName(value) {\n"
    "    this.#set_FieldJSName(value);\n"
    "  }\n";

constexpr std::string_view kValueSetter =
    "  #set_FieldJSName = (v)=> this.__setV(FieldIndex, __safeFieldValue(v, FieldOwner), "
    "FieldType);\n"
    "  set FieldJSName(value) {\n"
    "    this.#set_FieldJSName(value);\n"
    "  }\n";

constexpr std::string_view kDetailGetter =
    "  get {DEPENDENCY}() {\n"
    "    return this.__getD({RELATION}); \n"
    "  }\n";

constexpr std::string_view kDetailClassObject =
    "  #{DEPENDENCY} = undefined;\n"
    "  get {DEPENDENCY}() {\n"
    "    if (!this.#{DEPENDENCY})\n"
    "      this.#{DEPENDENCY} = new {JSCLASS}__Class(\"{CLASS}\", \"{JSCLASS}\", \"\", this);\n"
    "    return this.#{DEPENDENCY};\n"
    "  }\n";

constexpr std::string_view kStaticDetailGetter =
    "  static get {DEPENDENCY}() {\n"
    "    return this.dataClass.{DEPENDENCY};\n"
    "  }\n";

constexpr std::string_view kFieldObject =
    "  #FieldJSName = undefined;\n"
    "  get FieldJSName() {\n"
    "    if( !this.#FieldJSName )\n"
    "      this.#FieldJSName = new FieldClass(FieldDataClass, FieldIndex, \"FieldSource\", "
    "\"FieldName\", \"FieldJSName\", FieldParent);\n"
    "    return this.#FieldJSName;\n"
    "  }\n";

constexpr std::string_view kClassObjectOpening =
    "  as(alias) {\n"
    "    return new {JSCLASS}__Class(this.classDatabaseName, this.className, alias, "
    "this.classParent);\n"
    "  }\n"
    "  __localization = new ObjectLocalization(\"{CLASS}\");\n"
    "  get localization() {\n"
    "    return this.__localization;\n"
    "  }\n";

constexpr std::string_view kLookupFieldOpening =
    "  as(alias) {\n"
    "    return new {JSCLASS}__LookupField(this.dataClass, this.fieldIndex, this.fieldSource, "
    "this.fieldDatabaseName, this.fieldName, this.fieldParent, alias);  \n"
    "  }\n";

constexpr std::string_view kRecordOpening =
    "  static #dataClass = new {JSCLASS}__Class( \"{CLASS}\", \"{JSCLASS}\" );\n";

constexpr std::string_view kAppConstructor =
    "  constructor(args = undefined) {\n"
    "    super(args);\n"
    "  }\n";

// Every record holds its class's accessors as its own (__fixFieldAccessors):
// Object.defineProperty of a field would otherwise hide it behind a value
// that reads back while the record keeps, and saves, another. The
// accessors are those of the class the record is made as (a class that
// extends this one may give a field accessors of its own).
constexpr std::string_view kRecordConstructor =
    "  constructor(dataClass = {JSCLASS}.#dataClass) {\n"
    "    super(dataClass);\n"
    "    __fixFieldAccessors(this, new.target.prototype);\n"
    "  }\n";

constexpr std::string_view kFixedRecordConstructor =
    "  constructor(dataClass = {JSCLASS}.#dataClass) {\n"
    "    super(dataClass);\n"
    "    __fixFieldAccessors(this, {JSCLASS}.prototype);\n"
    "  }\n";

constexpr std::string_view kEditorImport =
    "    {JSCLASS}.#editorApp = (await import(`orvandel:{EDITORAPP}`))?.[`{EDITORCLASS}`];\n";

constexpr std::string_view kSearchImport =
    "    {JSCLASS}.#searchApp = (await import(`orvandel:{SEARCHAPP}`))?.[`{SEARCHCLASS}`];\n";

constexpr std::string_view kRecordGetters =
    "  static get dataClass() {\n"
    "    return {JSCLASS}.#dataClass;\n"
    "  }\n"
    "  static get baseClass() {\n"
    "    return {BASECLASS};\n"
    "  }\n"
    "  static get rootClass() {\n"
    "    return {ROOTCLASS};\n"
    "  }\n"
    "  get class() {\n"
    "    return {JSCLASS};\n"
    "  }\n"
    "  get dataClass() {\n"
    "    return {JSCLASS}.#dataClass;\n"
    "  }\n";

// A record serialises as its field values by script name, after those of
// its base class (the plain record's own serialisation, for rows of no
// class, is left out: it names fields by their database names too); its
// state and links stay out.
constexpr std::string_view kRecordToJson =
    "  toJSON() {\n"
    "    const json = {BASEJSON};\n"
    "{MEMBERS}"
    "    return json;\n"
    "  }\n";

constexpr std::string_view kDocumentGetters =
    "  static get ocrTemplates() {\n"
    "    return {JSCLASS}.#dataClass.ocrTemplates;\n"
    "  }\n";

constexpr std::string_view kCollectionConstructor =
    "  constructor( dataClass = {JSCLASS}.dataClass ) {\n"
    "    super( dataClass );\n"
    "  }\n";

constexpr std::string_view kCollectionGetters =
    "  get class() {\n"
    "    return {JSCLASS};\n"
    "  }\n"
    "  get baseClass() {\n"
    "    return {BASECLASS};\n"
    "  }\n"
    "  get rootClass() {\n"
    "    return {ROOTCLASS};\n"
    "  }\n"
    "  get dataClass() {\n"
    "    return {JSCLASS}.dataClass;\n"
    "  }\n";

constexpr std::string_view kRegisterRecord =
    "__register_class_derived_from_{JSIMPLBASE}(\"{JSBASE}\", \"{JSCLASS}\", {JSCLASS}, "
    "{JSCLASS}.dataClass);";

constexpr std::string_view kRegisterCollection =
    "__register_class_derived_from_{JSIMPLBASE}s(\"{JSBASE}s\", \"{JSCLASS}s\", {JSCLASS}s);";

// Builds the module of one data class; one object per call.
class ModuleWriter {
 public:
  ModuleWriter(const TJsDataClassInfo& dataClass, const TJsClassModuleForm& form,
               const JSGenerate_ClassTypeDefines_ErrorCallback& onError)
      : dc_(dataClass), form_(form), onError_(onError) {}

  std::string Generate(std::string_view collectionExtra);

 private:
  void ComputeNames();
  void MakeLayout();
  std::string AppGetter(const std::string& reference, std::string_view systemGetter,
                        std::string_view getter, std::string_view what);
  void AddField(std::size_t index, const TJsFieldInfo& field);
  void AddFieldObjects(std::size_t index, const TJsFieldInfo& field, std::string_view fieldClass);
  void AddJsonMember(std::size_t index, const std::string& name, std::string_view getter);
  void AddJsonId();
  void AddDetails();
  void AddDependencyClass(const std::string& jsName);
  void AddDependencyApp(const std::string& reference, std::string_view appClass);
  bool AddDependencyKey(const std::string& name, std::string key);

  std::string Header(std::string_view name, std::string_view base) const;
  std::string ClassObjectClass() const;
  std::string LookupFieldClass() const;
  std::string RecordClass() const;
  std::string CollectionClass(std::string_view collectionExtra) const;
  std::string FillNames(std::string_view text) const;
  std::string FillCode(std::string_view code) const;
  std::string FillClass(std::string_view text, std::string_view classKey,
                        std::string_view className) const;

  const TJsDataClassInfo& dc_;
  const TJsClassModuleForm& form_;
  const JSGenerate_ClassTypeDefines_ErrorCallback& onError_;

  std::vector<std::string_view> baseMembers_;
  std::vector<std::string_view> generatedMembers_;
  std::string jsBase_;
  std::string jsImplBase_;
  std::string jsDataClassClass_;
  std::string jsLookupBase_;
  std::string baseClass_;
  std::string rootClass_;
  std::string layoutExpression_;  // with its placeholders replaced
  std::string layoutGetter_;
  std::string localization_;
  std::string editorGetter_;
  std::string searchGetter_;

  std::vector<std::string> dependencyKeys_;
  std::string dependencyLines_;
  std::string classObjectMembers_;
  std::string lookupFieldMembers_;
  std::string recordStatics_;
  std::string recordAccessors_;
  std::string detailGetters_;
  std::string jsonMembers_;
};

std::string ModuleWriter::Generate(std::string_view collectionExtra) {
  RequireIdentifier(dc_, dc_.jsName, "script name");
  baseMembers_ = BaseMembers(dc_);
  generatedMembers_ = GeneratedMembers(dc_);
  ComputeNames();
  MakeLayout();
  editorGetter_ =
      AppGetter(dc_.editorApp, kEditorGetterSystem, kEditorGetter, "editor application class name");
  searchGetter_ =
      AppGetter(dc_.searchApp, kSearchGetterSystem, kSearchGetter, "search application class name");
  AddJsonId();
  for (std::size_t i = 0; i < dc_.fields.size(); ++i) AddField(i, dc_.fields[i]);
  AddDetails();

  std::string text;
  for (const std::string& part :
       {dependencyLines_, localization_, ClassObjectClass(), LookupFieldClass(), RecordClass(),
        CollectionClass(collectionExtra), FillNames(kRegisterRecord),
        FillNames(kRegisterCollection)}) {
    text += part;
    text += kCrLf;
  }
  return text;
}

void ModuleWriter::ComputeNames() {
  if (dc_.baseJsName) {
    RequireIdentifier(dc_, *dc_.baseJsName, "base class script name");
    AddDependencyClass(*dc_.baseJsName);
  }
  jsBase_ = RecordBase(dc_);
  jsImplBase_ = NativeBase(dc_);
  const bool ownBases = dc_.baseJsName && dc_.name != "SYS$APP";
  jsDataClassClass_ = ownBases ? *dc_.baseJsName + "__Class" : "__Class";
  jsLookupBase_ = ownBases ? *dc_.baseJsName + "__LookupField" : "__LookupField";
  baseClass_ = jsBase_ == "__Record" ? "undefined" : jsBase_;
  if (dc_.rootJsName && *dc_.rootJsName != "__Record") {
    RequireIdentifier(dc_, *dc_.rootJsName, "root class script name");
    rootClass_ = *dc_.rootJsName;
  } else {
    rootClass_ = "undefined";
  }
}

void ModuleWriter::MakeLayout() {
  // Continuation lines of the layout code line up inside the getter.
  const std::string code = ReplaceAll(dc_.layoutCode, "\r\n", "\r\n\t\t");
  if (code.empty()) {
    layoutGetter_ = kLayoutGetterNone;
    return;
  }
  // The layout code's own placeholders are replaced too; a "{LAYOUT}" in it
  // stands for the expression before that replacement.
  layoutExpression_ = "new Attributes(" + code + ")";
  layoutExpression_ = FillCode(layoutExpression_);
  localization_ = Fill(kLocalization, {{"{JSCLASS}", dc_.jsName}});
  layoutGetter_ = Fill(kLayoutGetter, {{"{LAYOUT}", layoutExpression_}});
}

std::string ModuleWriter::AppGetter(const std::string& reference, std::string_view systemGetter,
                                    std::string_view getter, std::string_view what) {
  if (reference.empty()) return {};
  // A system class imports its applications lazily, in its initializer.
  if (dc_.isSystemClass) return Fill(systemGetter, {{"{JSCLASS}", dc_.jsName}});
  const std::string_view appClass = AppClassName(reference);
  RequireIdentifier(dc_, appClass, what);
  AddDependencyApp(reference, appClass);
  return Fill(getter, {{"{APPCLASS}", appClass}});
}

void ModuleWriter::AddField(std::size_t index, const TJsFieldInfo& field) {
  const std::string& name = field.jsName;
  if (name.empty()) return;
  RequireMemberName(dc_, name, "field script name");
  // The generated member keeps its place; the field is left out, reported.
  if (Contains(generatedMembers_, name)) {
    ReportClashingField(onError_, dc_, field);
    return;
  }
  recordStatics_ += Fill(kStaticFieldGetter, {{"FieldJSName", name}});
  const bool readOnly = field.level > 0;

  std::string fieldClass = "__Field";
  if (field.IsLookUp()) {
    if (field.lookupClassJsName) {
      RequireIdentifier(dc_, *field.lookupClassJsName, "lookup class script name");
      AddDependencyClass(*field.lookupClassJsName);
      fieldClass = *field.lookupClassJsName + "__LookupField";
    } else {
      ReportMissingLookupClass(onError_, dc_, field);
    }
  }
  AddFieldObjects(index, field, fieldClass);

  if (Contains(baseMembers_, name)) {
    AddJsonMember(index, name, {});
    return;
  }
  std::string_view getter = kValueGetter;
  std::string_view setter = kValueSetter;
  if (field.IsLookUp()) {
    getter = kLookupGetter;
    setter = kLookupSetter;
  } else if (field.dataType == TDataClassField::dtBoolean) {
    getter = kBooleanGetter;
    setter = kBooleanSetter;
  }
  const std::string indexText = std::to_string(index);
  // A LargeInt's getter may give a BigInt, which JSON has no form for.
  const bool asHeld = field.IsLookUp() || field.dataType == TDataClassField::dtLargeint;
  AddJsonMember(index, name, asHeld ? std::string_view() : getter);
  const std::string type = TDataClassField::DataTypeToVarTypeJSText(field.dataType);
  // Who refuses a value, in the words the native refusals use.
  const std::string owner = QuotedJsDoubleString(
      dc_.jsName + "." + name + " (" + TDataClassField::DataTypeToStr(field.dataType) + " field)");
  const Placeholders values = {{"FieldIndex", indexText},
                               {"FieldJSName", name},
                               {"FieldType", type},
                               {"FieldOwner", owner}};
  recordAccessors_ += Fill(getter, values);
  if (!readOnly) recordAccessors_ += Fill(setter, values);
}

void ModuleWriter::AddFieldObjects(std::size_t index, const TJsFieldInfo& field,
                                   std::string_view fieldClass) {
  const std::string indexText = std::to_string(index);
  const std::string source = QuotedJsDoubleString(field.source);
  const std::string name = QuotedJsDoubleString(field.name);
  const std::string jsName = QuotedJsDoubleString(field.jsName);
  const std::string ownerDataClass = dc_.jsName + ".dataClass";
  auto fieldObject = [&](std::string_view dataClass, std::string_view parent) {
    return Fill(kFieldObject, {{"FieldDataClass", dataClass},
                               {"FieldIndex", indexText},
                               {"\"FieldSource\"", source},
                               {"\"FieldName\"", name},
                               {"\"FieldJSName\"", jsName},
                               {"FieldJSName", field.jsName},
                               {"FieldClass", fieldClass},
                               {"FieldParent", parent}});
  };
  classObjectMembers_ += fieldObject("this", "undefined");
  lookupFieldMembers_ += fieldObject(ownerDataClass, "this");
}

// A field's value in the record's JSON text: what its getter gives, or for
// a lookup, a LargeInt (and a field the base class owns) the value the
// record holds in its JSON form, so that serialising a record loads nothing
// and asks the server nothing.
void ModuleWriter::AddJsonMember(std::size_t index, const std::string& name,
                                 std::string_view getter) {
  const std::string key = QuotedJsDoubleString(name);
  jsonMembers_ += "    json[" + key + "] = ";
  jsonMembers_ += getter.empty() ? "this.__getJ(" + std::to_string(index) + ");\n"
                                 : "this[" + key + "];\n";
}

// A record's JSON text names its record by its ID also when the class gives
// the ID field no script name: under the field's own name, first, as a
// record of no generated class has it. A field that the script names "ID"
// keeps that member.
void ModuleWriter::AddJsonId() {
  const auto isId = [](const TJsFieldInfo& field) { return field.name == "ID"; };
  const auto id = std::find_if(dc_.fields.begin(), dc_.fields.end(), isId);
  if (id == dc_.fields.end() || !id->jsName.empty()) return;
  if (std::any_of(dc_.fields.begin(), dc_.fields.end(),
                  [](const TJsFieldInfo& field) { return field.jsName == "ID"; }))
    return;
  AddJsonMember(std::size_t(id - dc_.fields.begin()), id->name, {});
}

void ModuleWriter::AddDetails() {
  for (const auto& [dependency] : DetailCollections(dc_, onError_)) {
    const std::string& name = dependency->jsName;
    const std::string& detailClass = *dependency->otherClassJsName;
    const std::string relation = QuotedJsDoubleString(dependency->relationName);
    const std::string detailClassName = QuotedJsDoubleString(dependency->otherClassName);
    detailGetters_ += Fill(kDetailGetter, {{"{DEPENDENCY}", name}, {"{RELATION}", relation}});
    classObjectMembers_ += Fill(
        kDetailClassObject,
        {{"\"{CLASS}\"", detailClassName}, {"{JSCLASS}", detailClass}, {"{DEPENDENCY}", name}});
    recordStatics_ += Fill(kStaticDetailGetter, {{"{DEPENDENCY}", name}});
    AddDependencyClass(detailClass);
  }
}

bool ModuleWriter::AddDependencyKey(const std::string& name, std::string key) {
  if (name == dc_.jsName) return false;
  if (std::find(dependencyKeys_.begin(), dependencyKeys_.end(), key) != dependencyKeys_.end())
    return false;
  dependencyKeys_.push_back(std::move(key));
  return true;
}

void ModuleWriter::AddDependencyClass(const std::string& jsName) {
  if (!AddDependencyKey(jsName, "class:" + jsName)) return;
  dependencyLines_ +=
      Fill(form_.cacheImports
               ? "let {{JSCLASS}, {JSCLASS}s, {JSCLASS}__Class, {JSCLASS}__LookupField} = "
                 "importFromCache(\"class:{JSCLASS}\");"
               : "import {{JSCLASS}, {JSCLASS}s, {JSCLASS}__Class, {JSCLASS}__LookupField} from "
                 "\"class:{JSCLASS}\";",
           {{"{JSCLASS}", jsName}});
  dependencyLines_ += kCrLf;
}

void ModuleWriter::AddDependencyApp(const std::string& reference, std::string_view appClass) {
  if (!AddDependencyKey(reference, "orvandel:" + reference)) return;
  const std::string specifier = QuotedJsDoubleString("orvandel:" + reference);
  dependencyLines_ += Fill(form_.cacheImports ? "let {{APPCLASS}} = importFromCache({APP});"
                                              : "import {{APPCLASS}} from {APP};",
                           {{"{APPCLASS}", appClass}, {"{APP}", specifier}});
  dependencyLines_ += kCrLf;
}

std::string ModuleWriter::Header(std::string_view name, std::string_view base) const {
  std::string header;
  if (form_.exportForm) {
    header = "export class " + std::string(name) + " extends ";
  } else if (form_.variableForm) {
    header = "var " + std::string(name) + " = class extends ";
  } else {
    header = "class " + std::string(name) + " extends ";
  }
  header += base;
  header += " { \n";
  return header;
}

std::string ModuleWriter::ClassObjectClass() const {
  return Header(dc_.jsName + "__Class", jsDataClassClass_) + FillNames(kClassObjectOpening) +
         layoutGetter_ + classObjectMembers_ + "}" + std::string(kCrLf);
}

std::string ModuleWriter::LookupFieldClass() const {
  return Header(dc_.jsName + "__LookupField", jsLookupBase_) + FillNames(kLookupFieldOpening) +
         lookupFieldMembers_ + "}" + std::string(kCrLf);
}

std::string ModuleWriter::RecordClass() const {
  std::string text = Header(dc_.jsName, jsBase_);
  text += FillNames(kRecordOpening);
  text += FillNames(dc_.name == "SYS$APP" ? kAppConstructor
                    : form_.fixedFields      ? kFixedRecordConstructor
                                             : kRecordConstructor);
  if (dc_.isSystemClass) {
    text += "  static async __initialize() {\n";
    auto addImport = [&](std::string_view line, const std::string& reference,
                         std::string_view appPlaceholder, std::string_view classPlaceholder) {
      if (reference.empty()) return;
      text += Fill(line, {{appPlaceholder, QuotedJsLiterals("orvandel:" + reference)},
                          {classPlaceholder, QuotedJsLiterals(AppClassName(reference))},
                          {"{JSCLASS}", dc_.jsName}});
    };
    addImport(kEditorImport, dc_.editorApp, "`orvandel:{EDITORAPP}`", "`{EDITORCLASS}`");
    addImport(kSearchImport, dc_.searchApp, "`orvandel:{SEARCHAPP}`", "`{SEARCHCLASS}`");
    text += "  }\n";
  }
  text += FillNames(kRecordGetters);
  if (dc_.isDocumentClass) text += FillNames(kDocumentGetters);
  text += editorGetter_;
  text += searchGetter_;
  text += recordStatics_;
  text += recordAccessors_;
  text += Fill(kRecordToJson,
               {{"{BASEJSON}", jsBase_ == "__Record" ? "{}" : "super.toJSON?.() ?? {}"},
                {"{MEMBERS}", jsonMembers_}});
  text += detailGetters_;
  if (!form_.withoutScript) {
    text += FillCode(dc_.script);
    text += '\n';
  }
  text += '}';
  text += kCrLf;
  return text;
}

std::string ModuleWriter::CollectionClass(std::string_view collectionExtra) const {
  std::string text = Header(dc_.jsName + "s", jsBase_ + "s");
  if (dc_.name != "SYS$APP") text += FillNames(kCollectionConstructor);
  text += FillNames(kCollectionGetters);
  text += FillCode(collectionExtra);
  text += '}';
  text += kCrLf;
  return text;
}

// The class's placeholders, with the class name written as given.
std::string ModuleWriter::FillClass(std::string_view text, std::string_view classKey,
                                    std::string_view className) const {
  return Fill(text, {{classKey, className},
                     {"{JSCLASS}", dc_.jsName},
                     {"{JSBASE}", jsBase_},
                     {"{JSIMPLBASE}", jsImplBase_},
                     {"{JSDATACLASSCLASS}", jsDataClassClass_},
                     {"{JSLOOKUPBASE}", jsLookupBase_},
                     {"{BASECLASS}", baseClass_},
                     {"{ROOTCLASS}", rootClass_},
                     {"{LAYOUT}", layoutExpression_}});
}

// The templates' placeholders: the database name only ever stands inside a
// string literal there.
std::string ModuleWriter::FillNames(std::string_view text) const {
  return FillClass(text, "\"{CLASS}\"", QuotedJsDoubleString(dc_.name));
}

// Code written for the class gets the values as they are.
std::string ModuleWriter::FillCode(std::string_view code) const {
  return FillClass(code, "{CLASS}", dc_.name);
}

}  // namespace

std::string JSGenerate_Class(const TJsDataClassInfo& dataClass, const TJsClassModuleForm& form,
                             std::string_view collectionExtra,
                             const JSGenerate_ClassTypeDefines_ErrorCallback& onError) {
  return ModuleWriter(dataClass, form, onError).Generate(collectionExtra);
}

}  // namespace orv
