#pragma once
// The script texts that complete the script API when the session makes a
// script context, in the order the session evaluates them: the prelude
// (base types, the script base classes of records, applications, grantees
// and queries, global helpers, iterators, the collection methods and the
// registration of the base classes), the aliases, the application kinds
// Converter and Signer, the Container application, the import and the
// initialisation of the system data classes; and the clean-up that undoes
// the globals when the context goes.
//
// Class names spliced into the texts must be script identifiers: the
// builders raise EArgumentException for any other name (the session skips
// such a class before, with a warning).
#include <span>
#include <string>
#include <string_view>

namespace orv {

// The prelude, one text. In developer mode query objects are sealed after
// construction.
std::string ScriptPrelude(bool developerMode);

// The global aliases (ov, orvandel, env, ui, localStorage, ...).
std::string_view ScriptAliases();

// The application kinds Converter and Signer.
std::string_view ScriptConverterSigner();

// Imports the server-stored application "System.Internals.Container" and
// makes its class the global Container.
std::string_view ScriptContainer();

// "(async ()=> {", LF, one import block per class, "})()". The developer
// form imports a class whose own script fails a second time without it and
// logs the failure.
std::string ScriptClassImports(std::span<const std::string> jsNames, bool developerMode);

// The same wrapper around one "__initialize" call per class; the developer
// form shows a failing initialisation as an error message.
std::string ScriptClassPostInit(std::span<const std::string> jsNames, bool developerMode);

// Drops the stores, the generators and the globals of the classes, in the
// order given (the session gives its classes from the last to the first).
std::string ScriptCleanup(std::span<const std::string> jsNames);

// A declaration text the session sets on a class template of the prelude.
struct TScriptMemberDeclaration {
  std::string_view className;
  std::string_view member;
  std::string_view declaration;
};

// The join declarations of __Class, __Record and __Query, and the insert and
// update declarations of __Query.
std::span<const TScriptMemberDeclaration> ScriptPreludeDeclarations();

// Developer mode: the TypeScript declarations of the base types and of the
// prelude's classes and functions, which the session appends to the
// declarations file after the prelude; LF line ends.
std::string ScriptPreludeDeclarationText();

// Developer mode: the declarations of the aliases' globals.
std::string_view ScriptAliasDeclarations();

}  // namespace orv
