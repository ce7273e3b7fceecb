#pragma once
// Generators of script and declaration text that the script context
// evaluates when it is created: the enumeration-like base types with their
// helper functions, the classes of the server's sequence generators, the
// array-style methods of the collection classes with their typings, and the
// module and the declarations of each data class.
//
// Every generator is a pure function of its arguments. All texts use LF line
// ends. Names spliced into the code as identifiers are checked first: a name
// that is not a plain script identifier raises EArgumentException naming it,
// so a name can never turn into code of its own.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/data/types.h"
#include "rtl/variant.h"

namespace orv {

// True when the text is a script identifier that may name a class, a
// variable or a property after a dot: an ASCII letter, "_" or "$" followed
// by ASCII letters, digits, "_" or "$", neither a reserved word nor "eval"
// or "arguments".
bool IsJsIdentifier(std::string_view text);

// Raises EArgumentException ("<what> "<name>" is not a valid script
// identifier") unless IsJsIdentifier(name).
void CheckJsIdentifier(std::string_view name, std::string_view what);

// True when the text may name a member after a dot, in a class body or after
// "#": as IsJsIdentifier, but reserved words are allowed.
bool IsJsIdentifierName(std::string_view text);

// ---------------------------------------------------------------------------
// Base types

// Replaces script by the text of the enumeration-like classes (AttributeKind,
// DataClassFlags, WhereOperator, ...), the design-property classes and the
// helpers __queryGetClassSafe and __safeBoolToString. With withDeclarations
// declarations is replaced by the TypeScript declarations of the same
// classes; without it declarations is left exactly as it was.
void JSGenerate_BaseTypes(std::string& script, std::string& declarations, bool withDeclarations);

// Whether `value`, written as the script of the enumeration-like classes
// writes member values ("-1", "asc"), is a member of the class named
// `enumeration`; false for a class that is none of them.
bool IsBaseTypeMember(std::string_view enumeration, std::string_view value);

// ---------------------------------------------------------------------------
// Sequence generators

// What the script of the generators needs of one sequence generator.
struct JSGeneratorSource {
  std::string name;  // the class name, also the key under globalThis.generators
  std::string code;  // script declaring that class; empty for a plain Generator
};

// A script that, run once, declares each generator's class (its own code, or
// "class <name> extends Generator {}" when it has none) and stores the class
// as globalThis.generators.<name>. The prelude creates globalThis.generators.
std::string JSGenerate_Generators(std::span<const JSGeneratorSource> generators);

// ---------------------------------------------------------------------------
// Collection methods

// Script that assigns the array-style methods ([Symbol.iterator], push,
// filter, map, find, findRecursive, ids, findIndex, every, some, forEach,
// forEachRecursive, includes, indexOf, lastIndexOf, reduce, reduceRight,
// shift, pop, first, last, concat, slice, splice) to the prototype of the
// collection class, leaving out the methods whose names are excluded.
// The recursive methods descend into the elements' childProperty1 (and
// childProperty2 when given); without childProperty1 they are left out.
// Methods named after a standard Array method behave as that method, except
// that empty elements are skipped where the collection's own methods skip
// them and push expands array and collection arguments.
std::string JSGenerate_ClassArrayManipulationMethods(std::string_view className,
                                                     std::string_view childProperty1,
                                                     std::string_view childProperty2,
                                                     std::span<const std::string> excludedKeys);

// Only the [Symbol.iterator] method of those, for a class whose script
// elements are reached by index and "length" (the prelude gives it to
// __record_array).
std::string JSGenerate_ClassIterator(std::string_view className);

// The TypeScript member declarations of those methods and of the native
// members every collection has (length, add, append, insert, delete, sort,
// topologicalSort), for a collection named "<elementClass>s" whose elements
// are of elementClass; without indentation and without the closing ";".
// A declaration is left out when its key is excluded: the method's name,
// "[Symbol.iterator]" for the iterator and "readonly" for length.
std::vector<std::string> JSGenerate_ClassArrayManipulationMethodsTypeDefines(
    std::string_view elementClass, std::span<const std::string> excludedKeys);

// ---------------------------------------------------------------------------
// Data classes

// What the data-class generators read of one data class. The session's data
// class fills it; the generators do no look-ups of their own.
struct TJsClassRef {
  std::string name;    // database name ("SYS$APP")
  std::string jsName;  // script name ("App")
};

struct TJsFieldInfo {
  std::string jsName;  // script name; a field without one has no script members
  std::string name;    // database name
  std::string source;  // source table
  TDataClassField::Kind kind = TDataClassField::Kind::Data;
  TDataClassField::DataType dataType = TDataClassField::dtVarString;
  int level = 0;  // above 0: read-only
  // A lookup field: the database name of the looked-up class, and its
  // script name when the session has that class.
  std::string lookupClassName;
  std::optional<std::string> lookupClassJsName;

  bool IsLookUp() const { return kind == TDataClassField::Kind::LookUp; }
};

// A class that depends on the described one.
struct TJsDependencyInfo {
  std::string jsName;  // the dependency's script name (a detail collection's name)
  TDataClassTypes::DependencyType type = TDataClassTypes::DependencyType::MasterDetailDependency;
  // The class on the other side: its database name, and its script name
  // when the session has that class.
  std::string otherClassName;
  std::optional<std::string> otherClassJsName;
  // The name of the detail relation a record of the described class keeps
  // for it (the depending class and its key field): a detail collection
  // reaches its own relation by this name, never by a position.
  std::string relationName;
};

struct TJsDataClassInfo {
  std::string name;                       // database name
  std::string jsName;                     // script name
  std::optional<std::string> baseJsName;  // script name of the base class
  std::optional<std::string> rootJsName;  // script name of the root class
  bool isDocumentClass = false;
  bool isSystemClass = false;  // name beginning "SYS$" or "LOG$"
  bool hasDetails = false;
  std::string layoutCode;  // attribute-layout code
  std::string script;      // the class's own script
  std::string editorApp;   // application references, "folder.Name"; empty: none
  std::string searchApp;
  std::vector<TJsFieldInfo> fields;           // the normalized field list
  std::vector<TJsDependencyInfo> dependents;  // the classes that depend on it
};

// Receives the report of a class that a field or a detail names but the
// session does not have: kind (2: error), message, data (unassigned) and
// the number of script stack frames to attach.
using JSGenerate_ClassTypeDefines_ErrorCallback =
    std::function<void(int kind, const std::string& message, const Variant& data, int depth)>;

// How JSGenerate_Class writes the module.
struct TJsClassModuleForm {
  bool exportForm = false;     // "export class X extends Y"
  bool variableForm = false;   // without exportForm: "var X = class extends Y"
  bool cacheImports = false;   // dependencies through importFromCache instead of import
  bool withoutScript = false;  // leave the class's own script out
  // The records stand for no stored record and take no values: the
  // accessors each record holds as its own (__fixFieldAccessors, as every
  // record does) are those of this class, which nothing extends.
  bool fixedFields = false;
};

// The module text of a data class: its class-object class S__Class, its
// lookup-field class S__LookupField, its record class S and its collection
// class Ss, and the two lines that register S and Ss with the native side.
// collectionExtra goes into the body of Ss. Database names, sources and
// application references are escaped for the literals they land in; the
// own script, the layout code and collectionExtra are code, in which the
// placeholders ("{CLASS}", "{JSCLASS}", ...) are replaced. A script name
// that is not an identifier raises EArgumentException naming class and name.
std::string JSGenerate_Class(const TJsDataClassInfo& dataClass, const TJsClassModuleForm& form,
                             std::string_view collectionExtra,
                             const JSGenerate_ClassTypeDefines_ErrorCallback& onError);

// The TypeScript declarations of the same four classes in a module block
// for "class:S". extra goes at the end of the collection class.
std::string JSGenerate_ClassTypeDefines(const TJsDataClassInfo& dataClass, std::string_view extra,
                                        const JSGenerate_ClassTypeDefines_ErrorCallback& onError);

// The static query declarations of a record class named className, each
// line ended by CR LF.
std::string JSGenerate_ClassQuerySupport(std::string_view className);

}  // namespace orv
