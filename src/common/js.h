#pragma once
// Generators of script and declaration text that the script context
// evaluates when it is created: the enumeration-like base types with their
// helper functions, the classes of the server's sequence generators, and the
// array-style methods of the collection classes with their typings.
//
// Every generator is a pure function of its arguments. All texts use LF line
// ends. Names spliced into the code as identifiers are checked first: a name
// that is not a plain script identifier raises EArgumentException naming it,
// so a name can never turn into code of its own.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// True when the text is a script identifier that may name a class, a
// variable or a property after a dot: an ASCII letter, "_" or "$" followed
// by ASCII letters, digits, "_" or "$", neither a reserved word nor "eval"
// or "arguments".
bool IsJsIdentifier(std::string_view text);

// Raises EArgumentException ("<what> "<name>" is not a valid script
// identifier") unless IsJsIdentifier(name).
void CheckJsIdentifier(std::string_view name, std::string_view what);

// ---------------------------------------------------------------------------
// Base types

// Replaces script by the text of the enumeration-like classes (AttributeKind,
// DataClassFlags, WhereOperator, ...), the design-property classes and the
// helpers __queryGetClassSafe and __safeBoolToString. With withDeclarations
// declarations is replaced by the TypeScript declarations of the same
// classes; without it declarations is left exactly as it was.
void JSGenerate_BaseTypes(std::string& script, std::string& declarations, bool withDeclarations);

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

// The TypeScript member declarations of those methods and of the native
// members every collection has (length, add, append, insert, delete, sort,
// topologicalSort), for a collection named "<elementClass>s" whose elements
// are of elementClass; without indentation and without the closing ";".
// A declaration is left out when its key is excluded: the method's name,
// "[Symbol.iterator]" for the iterator and "readonly" for length.
std::vector<std::string> JSGenerate_ClassArrayManipulationMethodsTypeDefines(
    std::string_view elementClass, std::span<const std::string> excludedKeys);

}  // namespace orv
