#pragma once
// The registration chains of the script classes, gathered by area (one
// script_api_<area>.cc each). Every area enters, per script class, how the
// class is added to the engine (its native class) and how its chain runs;
// ExportScriptApi adds the classes in catalogue order and runs the chains
// in chain order.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>

#include "client/api/registration/script_chain.h"

namespace orv {

struct TScriptChainEntry {
  std::function<void(Tv8Engine&)> add;
  std::function<void(TScriptApiRegistration&)> run;
};
using TScriptChains = std::map<std::string, TScriptChainEntry, std::less<>>;

// Enters the chain of the script class `name` bound to the native class T,
// whose parent script class is bound to P (void: no parent); `bodies`
// gives the members built so far.
template <class T, class P = void>
void AddChain(TScriptChains& chains, std::string_view name,
              std::function<void(TScriptChain<T>&)> bodies = {}) {
  const std::string key(name);
  Assert(!chains.contains(key), "Two chains for the script class " + key);
  chains[key] = {[key](Tv8Engine& engine) { engine.AddClass<T>(key); },
                 [key, bodies = std::move(bodies)](TScriptApiRegistration& api) {
                   TScriptChain<T> chain(api, key);
                   if constexpr (!std::is_void_v<P>) chain.template Inherits<P>();
                   if (bodies) bodies(chain);
                   chain.Register();
                 }};
}

void AddRuntimeChains(TScriptChains& chains);      // product, session, OS, paths, files, zip
void AddEnvironmentChains(TScriptChains& chains);  // environment and the storages
void AddManagementChains(TScriptChains& chains);   // management, storages, generators
void AddRecordChains(TScriptChains& chains);       // notes, records, lists, logs, grantees, rights
void AddAttributeChains(TScriptChains& chains);    // attribute values, attributes, commands
void AddDocumentChains(TScriptChains& chains);     // document files
void AddQueryChains(TScriptChains& chains);        // data classes, fields, queries and items
void AddApplicationChains(TScriptChains& chains);  // applications, commands, localization
void AddUIChains(TScriptChains& chains);           // UI, navigation, views, margins and fonts

// The global functions built so far, by name, each registering itself on
// the engine; the others stay placeholders.
using TGlobalFunctionBodies = std::map<std::string, std::function<void(Tv8Engine&)>, std::less<>>;
void AddGlobalFunctionBodies(TGlobalFunctionBodies& bodies);  // script_api_globals.cc

// The members of single classes whose chains another area enters.
class TOSJS;
void AddOSBodies(TScriptChain<TOSJS>& chain);  // script_api_os.cc

}  // namespace orv
