#pragma once
// ExportScriptApi: publishes the whole script API on an engine before its
// first context exists: the 79 script classes of the catalogue
// (script_catalogue.h), each with its constructor, parent link, members and
// declaration lines in catalogue order, the seven global functions, and the
// export of every class to the engine's global template.
//
// Members whose bodies are built run them; every other member is a
// placeholder that raises EClientError "<Class>.<member> is not implemented
// yet" ("<Class> constructor ...", "<Class>[index] ...", "<Class>[name] ...",
// "<name>() ..." for global functions); asynchronous placeholders reject
// their promise with it. The registry the export returns lists them.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client/api/registration/script_catalogue.h"
#include "common/v8_object.h"

namespace orv {

class Tv8Engine;

// A script member without its body yet.
struct TScriptPlaceholder {
  std::string class_name;  // empty for a global function
  std::string member;      // empty for constructors, indexed and named access
  TScriptMemberKind kind = TScriptMemberKind::kMethod;
  bool constructor = false;
  bool global = false;
  bool async = false;
  // What it raises.
  std::string message;
};

struct TScriptApiRegistry {
  std::vector<TScriptPlaceholder> placeholders;
  // The chains in the order they ran.
  std::vector<std::string> chains;
  // Per script class: makes a native object of the class (for the classes
  // whose native class can be made without arguments).
  std::map<std::string, std::function<RefPtr<Tv8Object>()>, std::less<>> makers;
};

// The message of a placeholder, from what it stands for: "Class.member",
// "Class constructor", "Class[index]", "Class[name]" or "name()".
std::string NotImplementedMessage(std::string_view subject);

// Registers the script API on the engine and exports its classes. Raises
// EAssertionFailed "Cannot export classes to JS after Context is created."
// (registering nothing) while a context of the engine exists. In developer
// mode it writes the declarations file (script_declarations.h).
TScriptApiRegistry ExportScriptApi(Tv8Engine& engine, bool developerMode);

}  // namespace orv
