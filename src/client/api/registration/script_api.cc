/*
 * Publishes the script classes and the global functions on an engine. The export gathers the
 * chains that the registration functions add to one map, adds every class of the catalogue to the
 * engine, and then runs the chains in the order the catalogue gives. The chains share one
 * registration object, made from the engine, the registry that is returned and the developer mode
 * flag. The global functions are registered midway, right after the chain of one fixed class, and
 * the engine exports its classes only once all of that is done.
 */
#include "client/api/registration/script_api.h"

#include <optional>

#include "client/api/registration/script_api_chains.h"
#include "client/api/registration/script_declarations.h"
#include "client/v8/engine.h"

namespace orv {

std::string NotImplementedMessage(std::string_view subject) {
  return std::string(subject) + " is not implemented yet";
}

namespace {

TScriptChains AllChains() {
  TScriptChains chains;
  AddRuntimeChains(chains);
  AddEnvironmentChains(chains);
  AddManagementChains(chains);
  AddRecordChains(chains);
  AddAttributeChains(chains);
  AddDocumentChains(chains);
  AddQueryChains(chains);
  AddApplicationChains(chains);
  AddUIChains(chains);
  return chains;
}

// The entry returned lives in the map, so the map must outlive its use. A name without a chain
// fails the assertion before the iterator is read.
const TScriptChainEntry& ChainOf(const TScriptChains& chains, std::string_view name) {
  const auto found = chains.find(name);
  Assert(found != chains.end(), "The script class " + std::string(name) + " has no chain");
  return found->second;
}

// The global functions forward to the server functions of the session;
// those not built yet are placeholders.
void RegisterGlobalFunctions(TScriptApiRegistration& api) {
  TGlobalFunctionBodies bodies;
  AddGlobalFunctionBodies(bodies);
  for (std::string_view name : ScriptGlobalFunctions()) {
    if (const auto body = bodies.find(name); body != bodies.end()) {
      body->second(api.engine);
      // Each body is erased once used, so what remains after the loop is a body under a name the
      // list lacks.
      bodies.erase(body);
      continue;
    }
    TScriptPlaceholder placeholder;
    placeholder.member = std::string(name);
    placeholder.global = true;
    placeholder.message = NotImplementedMessage(std::string(name) + "()");
    // The lambda below keeps its own copy of this text, because it runs long after this loop.
    const std::string message = api.Placeholder(std::move(placeholder));
    api.engine.FunctionOpenArray<void, Variant>(
        name, [message](Tv8Context&, const std::vector<Variant>&) { throw EClientError(message); },
        "");
  }
  Assert(bodies.empty(), "A global function body names no global function");
}

}  // namespace

TScriptApiRegistry ExportScriptApi(Tv8Engine& engine, bool developerMode) {
  if (engine.LiveContexts() > 0) {
    RaiseAssertionFailed("Cannot export classes to JS after Context is created.");
  }
  const TScriptChains chains = AllChains();
  // Equal sizes, with the lookup of every row below, also rule out a chain that no row names.
  Assert(chains.size() == ScriptCatalogue().size(),
         "Every script class of the catalogue has one chain");

  TScriptApiRegistry registry;
  TScriptApiRegistration api{engine, registry, developerMode};
  // Only developer mode writes the declarations file.
  std::optional<TScriptDeclarations> declarations;
  if (developerMode) declarations.emplace();
  // Every class exists before the first chain runs, so that any chain can
  // name any class as its parent.
  for (const TScriptClassRow& row : ScriptCatalogue()) ChainOf(chains, row.name).add(engine);
  for (std::string_view name : ScriptChainOrder()) {
    ChainOf(chains, name).run(api);
    if (declarations) declarations->ChainDone(engine, name);
    if (name == kScriptGlobalFunctionsAfter) RegisterGlobalFunctions(api);
  }
  engine.ExportClasses();
  if (declarations) declarations->Write(engine);
  return registry;
}

}  // namespace orv
