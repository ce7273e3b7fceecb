#pragma once
// The script API as data: the 79 script classes that scripts find on the
// global object, in the order they are added to the engine, each with its
// native class, constructor declaration, parent class and members, and
// every member with its kind, TypeScript declaration and asynchronous flag
// in registration order. The registration (script_api.h) walks these rows;
// tests count them.
//
// The rows say what is registered, not how a member behaves: a member whose
// body is not built yet is registered as a placeholder that raises
// "<Class>.<member> is not implemented yet" (see script_api.h).
#include <cstdint>
#include <span>
#include <string_view>

namespace orv {

enum class TScriptMemberKind : std::uint8_t {
  kMethod,          // an instance method
  kStaticMethod,    // a method of the class itself
  kProperty,        // an instance accessor
  kStaticProperty,  // an accessor of the class itself
  kIndexed,         // element access by index, with "length"
  kNamed,           // access by any other property name, with enumeration
  kConstant,        // a constant of the class itself (a text)
  kTypeDefine,      // one extra line of the class's declaration
  kTypeDefines,     // the generated array-like lines of a list class
};

struct TScriptMemberRow {
  TScriptMemberKind kind;
  // The script name; empty for indexed and named access and single extra
  // lines; the item class for kTypeDefines.
  std::string_view name;
  // The declaration text exactly as registered (empty: none). For
  // kTypeDefines the names of the array-like members the class declares
  // itself, "," between them.
  std::string_view declaration;
  bool async = false;
  // Properties: registered without setter.
  bool read_only = false;
  // kConstant: its value.
  std::string_view value = {};
};

struct TScriptClassRow {
  std::string_view name;         // the script name
  std::string_view native_name;  // the native class behind it
  // Whether the constructor is registered with a declaration text; without
  // one the class is declared as a plain class.
  bool constructor_declared;
  std::string_view constructor_declaration;
  std::string_view parent;  // the script class whose prototype chain it continues
  std::span<const TScriptMemberRow> members;
  // The text of a constructor that always refuses ("%s" stands for the
  // script class being constructed); empty for the others.
  std::string_view refusal;
  // How many members are registered before the parent link (the link
  // follows the constructor directly for every class but one).
  std::int32_t members_before_parent;
};

// The catalogue in the order the classes are added to the engine (and
// exported, and declared).
std::span<const TScriptClassRow> ScriptCatalogue();
// The row of a script class; null when the catalogue has none.
const TScriptClassRow* FindScriptClass(std::string_view name);
// The order in which the classes' registration chains run; the global
// functions are registered right after the chain named here.
std::span<const std::string_view> ScriptChainOrder();
inline constexpr std::string_view kScriptGlobalFunctionsAfter = "TransactionScope";
// The seven global functions, in registration order.
std::span<const std::string_view> ScriptGlobalFunctions();

// The script name of a member kind as messages and tests write it.
std::string_view ScriptMemberKindName(TScriptMemberKind kind);

}  // namespace orv
