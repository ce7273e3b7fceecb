// The registration chains of the environment and the settings storages.
#include "client/api/script_api_chains.h"
#include "client/api/wrappers_runtime.h"
#include "client/api/wrappers_storages.h"
#include "common/environment.h"

namespace orv {

namespace {

// The members the three storages share; `clear` only where the class lists
// it.
template <class T>
void StorageBodies(TScriptChain<T>& chain, bool with_clear) {
  // `template` is required before Method and Named because the chain's type depends on T; without
  // it the compiler would read `<` as less-than. In Method the first type is the result and the
  // others are the script arguments.
  chain
      .template Method<void, std::string, Variant>(
          "setItem", [](Tv8Context&, T& storage, const std::string& key,
                        const Variant& value) { storage.SetItem(key, value); })
      .template Method<Variant, std::string, Variant>(
          "getItem",
          [](Tv8Context&, T& storage, const std::string& key, const Variant& default_value) {
            // The default is handed to the storage, which decides when it applies; nothing is
            // substituted here.
            return storage.GetItem(key, default_value);
          })
      .template Method<void, std::string>(
          "removeItem",
          [](Tv8Context&, T& storage, const std::string& key) { storage.RemoveItem(key); })
      .template Named<Variant>(
          [](Tv8Context&, T& storage, const std::string& name) { return storage.Get(name); },
          [](Tv8Context&, T& storage, const std::string& name, const Variant& value) {
            // Property syntax goes through Get and Set, whereas the methods use GetItem and
            // SetItem, so a change to one pair does not reach the other by itself.
            storage.Set(name, value);
          },
          [](Tv8Context&, T& storage) { return storage.Names(); });
  // With false the member is not registered at all, so scripts do not see a `clear` on that class.
  if (with_clear) {
    chain.template Method<void>("clear", [](Tv8Context&, T& storage) { storage.Clear(); });
  }
}

}  // namespace

// Registers Environment with static properties only, then the three storage classes. Their chains
// differ in how the object is built and in whether `clear` exists.
void AddEnvironmentChains(TScriptChains& chains) {
  AddChain<TEnvJS>(chains, "Environment", [](TScriptChain<TEnvJS>& chain) {
    // The module loader that every context runs first reads rootDir.
    chain
        .StaticProperty<std::string>("rootDir",
                                     [](Tv8Context&) { return Environment().CacheRootDir(); })
        .StaticProperty<std::string>("rootAppDir",
                                     [](Tv8Context&) { return Environment().AppsRootDir(); })
        .StaticProperty<RefPtr<TServerStorageJS>>("serverStorage", NewServerStorage)
        .StaticProperty<RefPtr<TLocalStorageJS>>("localStorage", NewLocalStorage)
        .StaticProperty<RefPtr<TSessionStorageJS>>("sessionStorage", NewSessionStorage);
  });
  // The constructors' name argument does not select a store.
  AddChain<TLocalStorageJS>(chains, "LocalStorage", [](TScriptChain<TLocalStorageJS>& chain) {
    // The string is part of the constructor's signature but stays unnamed and unused. Local
    // storage is created without the context, unlike the two below.
    chain.New<std::string>([](Tv8Context&, const std::string&, V8Persistent, const std::string&) {
      return New<TLocalStorageJS>();
    });
    StorageBodies(chain, true);
  });
  AddChain<TSessionStorageJS>(chains, "SessionStorage", [](TScriptChain<TSessionStorageJS>& chain) {
    // Session storage receives the calling context.
    chain.New<std::string>([](Tv8Context& context, const std::string&, V8Persistent,
                              const std::string&) { return New<TSessionStorageJS>(context); });
    StorageBodies(chain, true);
  });
  AddChain<TServerStorageJS>(chains, "ServerStorage", [](TScriptChain<TServerStorageJS>& chain) {
    chain.New<std::string>([](Tv8Context& context, const std::string&, V8Persistent,
                              const std::string&) { return New<TServerStorageJS>(context); });
    // Passes false, so server storage is the one of the three without `clear`.
    StorageBodies(chain, false);
  });
}

}  // namespace orv
