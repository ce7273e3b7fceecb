// The registration chains of the environment and the settings storages.
#include "client/api/classes/environment_js.h"
#include "client/api/registration/script_api_chains.h"
#include "client/api/classes/runtime_js.h"
#include "client/api/classes/storages_js.h"
#include "client/records/data_record.h"
#include "client/apps/application_arguments.h"
#include "client/records/grantees.h"
#include "client/session/session.h"
#include "client/v8/eval.h"
#include "client/v8/value_slot.h"
#include "common/exceptions.h"
#include "common/environment.h"
#include "common/login_token.h"
#include "common/variant_utils.h"
#include "rtl/format.h"
#include "rtl/platform.h"

namespace orv {

namespace {

// A value assigned to a key that would not arrive as it is (a symbol as the
// empty text, a lone surrogate as U+FFFD) is refused naming the key, in the
// words of setItem's refusal.
void RefuseLostValue(Tv8Context& context, std::string_view store, const std::string& key) {
  // A null result means the assigned value arrived unchanged, which is the normal path.
  const TScriptValueLoss* loss = context.AssignedValueLoss();
  if (loss == nullptr) return;
  // For a symbol assigned to the key a of LocalStorage the text reads: LocalStorage cannot keep
  // the symbol value of the key "a": a symbol has no value a store can keep. Other types end with
  // the reason the loss itself carries.
  throw EClientError(Format("%s cannot keep the %s value of the key \"%s\": %s",
                            {std::string(store), loss->type, key,
                             loss->type == "symbol" ? "a symbol has no value a store can keep"
                                                    : loss->why}));
}

// A key that would arrive as another (a lone surrogate as U+FFFD) is
// refused naming the store, in the words of the keyed methods' refusal.
void RefuseLostKey(Tv8Context& context, std::string_view store) {
  // Concerns the name used in the access, not the value. The message takes its text from the loss
  // record, because the name handed to the callback is already the altered one.
  const TScriptValueLoss* loss = context.AccessedNameLoss();
  if (loss == nullptr) return;
  throw EClientError(
      Format("%s cannot take the key \"%s\": %s", {std::string(store), loss->text, loss->why}));
}

// The members the three storages share, `store` the class's script name;
// `clear` only where the class lists it.
template <class T>
void StorageBodies(TScriptChain<T>& chain, std::string_view store, bool with_clear) {
  // The callbacks keep store as a string_view, so it must point at text that outlives the chain;
  // the callers here pass literals. The template keyword is needed because the type of chain
  // depends on T.
  chain
      .template Method<void, std::string, Variant>(
          "setItem", [](Tv8Context&, T& storage, const std::string& key,
                        const Variant& value) { storage.SetItem(key, value); })
      .template Method<Variant, std::string, Variant>(
          "getItem",
          [](Tv8Context&, T& storage, const std::string& key, const Variant& default_value) {
            // The script's default travels on to the storage, whereas reading store.key goes
            // through Get, which takes no default.
            return storage.GetItem(key, default_value);
          })
      .template Method<void, std::string>(
          "removeItem",
          [](Tv8Context&, T& storage, const std::string& key) { storage.RemoveItem(key); })
      .template Named<Variant>(
          [store](Tv8Context& context, T& storage, const std::string& name) {
            // The check precedes the read; otherwise a key altered on its way here could fetch the
            // value of a different key.
            RefuseLostKey(context, store);
            return storage.Get(name);
          },
          [store](Tv8Context& context, T& storage, const std::string& name,
                  const Variant& value) {
            // The key is checked before the value, since the value's refusal quotes the key and
            // needs it intact. Both checks come before Set, so a refused assignment leaves the
            // store untouched.
            RefuseLostKey(context, store);
            RefuseLostValue(context, store, name);
            storage.Set(name, value);
          },
          [](Tv8Context&, T& storage) { return storage.Names(); },
          // `delete store.key` removes the key, as removeItem does.
          [store](Tv8Context& context, T& storage, const std::string& name) {
            // Without this check a delete with an altered key could remove an entry the script
            // never named.
            RefuseLostKey(context, store);
            storage.RemoveItem(name);
          });
  if (with_clear) {
    chain.template Method<void>("clear", [](Tv8Context&, T& storage) { storage.Clear(); });
  }
}

// The members of Environment.
void EnvironmentBodies(TScriptChain<TEnvJS>& chain) {
  using H = TEnvJSHelper;
  using Objects = std::vector<RefPtr<Tv8JsObject>>;
  // Takes a plain function pointer, so a lambda passed here must not capture anything; whatever it
  // needs has to come from the context or from global functions.
  auto text = [&chain](std::string_view name, std::string (*read)(Tv8Context&)) {
    chain.StaticProperty<std::string>(name, read);
  };
  auto flag = [&chain](std::string_view name, bool (*read)(Tv8Context&)) {
    chain.StaticProperty<bool>(name, read);
  };
  // Registers its property directly instead of through text, because its lambda captures kind and
  // fallback. Both are views, so callers have to pass text that outlives the chain, such as the
  // literals below.
  auto userFolder = [&chain](std::string_view name, std::string_view kind,
                             std::string_view fallback) {
    chain.StaticProperty<std::string>(
        name, [kind, fallback](Tv8Context&) { return Platform().UserDir(kind, fallback); });
  };
  auto temporaryFile = [&chain](std::string_view name) {
    // The extension is a Variant so that empty and null can be told from text: both become the
    // empty string, while a value such as "txt" is converted with V2Str and passed on.
    chain.StaticMethod<std::string, Variant>(name, [](Tv8Context&, const Variant& ext) {
      return Environment().TemporaryFile(ext.IsEmpty() || ext.IsNull() ? std::string()
                                                                       : V2Str(ext));
    });
  };

  // The readers take the session from the context at each read, so a script sees the session's
  // present state and not that of registration time.
  text("host", [](Tv8Context& c) { return H::Session(c).LoginHost(); });
  chain.StaticProperty<RefPtr<TGrantee>>("user", [](Tv8Context& c) {
    return RefPtr<TGrantee>(H::Session(c).LoggedUserRecord());
  });
  // The secrets are handed to the script that asks; nothing here logs them.
  text("password", [](Tv8Context& c) { return H::Session(c).LoginPassword(); });
  // The token is built from the user's name and the session's password. With nobody logged in
  // there is no name to read, so the result is the empty string and the user pointer is not
  // touched.
  text("logintoken", [](Tv8Context& c) {
    TSession& session = H::Session(c);
    IUser* user = session.GetLoggedUser();
    return user != nullptr ? EncodeLoginToken(user->GetName(), session.LoginPassword())
                           : std::string();
  });
  text("systemId", [](Tv8Context& c) { return H::Session(c).SystemId(); });
  text("systemName", [](Tv8Context& c) { return H::Session(c).SystemName(); });
  text("systemVersion", [](Tv8Context& c) { return H::Session(c).SystemVersion(); });
  text("exeName", [](Tv8Context&) { return Environment().ApplicationFileName(); });
  flag("isIDE", [](Tv8Context& c) { return H::Session(c).IsIDEMode(); });
  flag("isCommandMode", [](Tv8Context& c) { return H::Session(c).IsCommandMode(); });
  flag("isDeveloperMode", [](Tv8Context& c) { return H::Session(c).IsDeveloperMode(); });
  // Asked of the script context, unlike the neighbouring modes, which come from the session.
  flag("isDebuggerMode", [](Tv8Context& c) { return c.IsDebugging(); });
  text("VSCode", [](Tv8Context&) { return Environment().VSCodePath(); });
  flag("serverHasCommand", [](Tv8Context& c) { return H::Session(c).ServerHasCommand(); });
  text("language", [](Tv8Context& c) { return H::Session(c).Language(); });
  chain.StaticProperty<RefPtr<TV8Array>>("languages", H::_languages);
  // Light is defined as not Dark, so one style answers true to exactly one of the two. The Auto
  // test below is separate and does not enter into either.
  flag("isLightTheme", [](Tv8Context& c) { return !H::_isStyle(c, "Dark"); });
  flag("isDarkTheme", [](Tv8Context& c) { return H::_isStyle(c, "Dark"); });
  flag("isSystemTheme", [](Tv8Context& c) { return H::_isStyle(c, "Auto"); });
  // Gives the same directory as rootDir but without one trailing slash: "/a/b/" becomes "/a/b",
  // while "/a/b" stays as it is. The empty test comes first because back() on an empty string is
  // undefined.
  text("workspace", [](Tv8Context&) {
    std::string root = Environment().CacheRootDir();
    if (!root.empty() && root.back() == '/') root.pop_back();
    return root;
  });
  // The module loader that every context runs first reads rootDir.
  text("rootDir", [](Tv8Context&) { return Environment().CacheRootDir(); });
  text("rootAppDir", [](Tv8Context&) { return Environment().AppsRootDir(); });
  text("rootClassDir", [](Tv8Context&) { return Environment().ClassRootDir(); });
  // scriptDir and dir share one reader, and path and scriptPath below run the same call, so a
  // change to one name of a pair should be made to the other too.
  text("scriptDir", H::_scriptDir);
  text("dir", H::_scriptDir);
  text("path", [](Tv8Context& c) { return c.CurrentScriptPath(); });
  text("scriptPath", [](Tv8Context& c) { return c.CurrentScriptPath(); });
  text("tmpdir", [](Tv8Context&) { return Environment().TemporaryDir(); });
  text("tempDirectory", [](Tv8Context&) { return Environment().TemporaryDir(); });
  // Three script names for one behaviour; the shared helper keeps them from drifting apart.
  temporaryFile("tmpfile");
  temporaryFile("getTmpFile");
  temporaryFile("getTempFile");
  // The second argument is the kind handed to the platform and the third the fallback;
  // downloadsDirectory, for example, calls UserDir("DOWNLOAD", "Downloads"). The two spellings
  // differ, so neither can be derived from the other.
  userFolder("picturesDirectory", "PICTURES", "Pictures");
  userFolder("musicDirectory", "MUSIC", "Music");
  userFolder("videosDirectory", "VIDEOS", "Videos");
  userFolder("documentsDirectory", "DOCUMENTS", "Documents");
  userFolder("downloadsDirectory", "DOWNLOAD", "Downloads");
  // The rest is chained in one expression, since each call returns the chain. The three storage
  // properties at its end take factory functions, so no storage object is made while the chain is
  // being built.
  chain.StaticProperty<Objects>("loggedUsers", H::_loggedUsers)
      .StaticProperty<Objects>("lockedRecords", H::_lockedRecords)
      .StaticMethod<void, std::string>("unlockRecord", H::_unlockRecord)
      .StaticProperty<std::vector<RefPtr<TDataRecord>>>("certificates", H::_certificates)
      .StaticProperty<RefPtr<TApplicationArguments>>(
          "args",
          [](Tv8Context& c) {
            return RefPtr<TApplicationArguments>(H::Session(c).GetApplicationArguments());
          })
      .StaticProperty<RefPtr<TServerStorageJS>>("serverStorage", NewServerStorage)
      .StaticProperty<RefPtr<TLocalStorageJS>>("localStorage", NewLocalStorage)
      .StaticProperty<RefPtr<TSessionStorageJS>>("sessionStorage", NewSessionStorage);
}

}  // namespace

void AddEnvironmentChains(TScriptChains& chains) {
  // The bodies of Environment enter static members and no constructor, so scripts read them from
  // the class itself.
  AddChain<TEnvJS>(chains, "Environment", EnvironmentBodies);
  // The constructors' name argument does not select a store.
  AddChain<TLocalStorageJS>(chains, "LocalStorage", [](TScriptChain<TLocalStorageJS>& chain) {
    // The string argument is accepted and ignored, and so is the context: this storage is
    // constructed without either.
    chain.New<std::string>([](Tv8Context&, const std::string&, V8Persistent, const std::string&) {
      return New<TLocalStorageJS>();
    });
    StorageBodies(chain, "LocalStorage", true);
  });
  AddChain<TSessionStorageJS>(chains, "SessionStorage", [](TScriptChain<TSessionStorageJS>& chain) {
    // Unlike LocalStorage, this storage is constructed with the context of the script that creates
    // it.
    chain.New<std::string>([](Tv8Context& context, const std::string&, V8Persistent,
                              const std::string&) { return New<TSessionStorageJS>(context); });
    StorageBodies(chain, "SessionStorage", true);
  });
  AddChain<TServerStorageJS>(chains, "ServerStorage", [](TScriptChain<TServerStorageJS>& chain) {
    chain.New<std::string>([](Tv8Context& context, const std::string&, V8Persistent,
                              const std::string&) { return New<TServerStorageJS>(context); });
    // Passing false leaves clear out of this class, so a script empties it key by key, with
    // removeItem or delete.
    StorageBodies(chain, "ServerStorage", false);
  });
}

}  // namespace orv
