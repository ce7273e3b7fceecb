#pragma once
// The native classes of the script storages LocalStorage, SessionStorage
// and ServerStorage: key-value stores shaped like web storage objects that
// route every operation to an ISettingsStorage.
//
//   TLocalStorageJS    the program's settings root (as TLocalStorageSettings
//                      shows it to scripts); an application's wrapper puts
//                      "<application name>." in front of every key
//   TSessionStorageJS  the session's in-memory store, or an application's
//                      in-memory store shared by every session of the program
//   TServerStorageJS   the session's settings kept on the server
//
// A wrapper without store (settings null) ignores writes, removals and
// clearing, reads nothing and lists no names.
#include <string>
#include <string_view>
#include <vector>

#include "common/settings.h"
#include "common/v8_object.h"

namespace orv {

class Tv8Context;

// What the three classes share: the keyed members over one store.
class TScriptStorageJS : public Tv8Object {
 public:
  TScriptStorageJS(RefPtr<ISettingsStorage> store, std::string prefix);

  void SetItem(const std::string& key, const Variant& value);
  // The stored value, or `default_value` when there is none.
  Variant GetItem(const std::string& key, const Variant& default_value);
  virtual void RemoveItem(const std::string& key);
  virtual void Clear();
  // Named access: unassigned when absent.
  Variant Get(const std::string& name);
  void Set(const std::string& name, const Variant& value);
  std::vector<std::string> Names();

  RefPtr<ISettingsStorage> settings;

 protected:
  std::string Prefixed(std::string_view key) const { return app + std::string(key); }
  // The script class of a store that keeps typed texts (texts, numbers,
  // Booleans and dates) and so has no form for objects, arrays and bytes:
  // its setItem refuses them rather than dropping them. Empty for a store
  // that keeps any value.
  std::string_view textStore_;

  // Put in front of every key: empty, or an application name and ".".
  std::string app;
};

class TLocalStorageJS final : public TScriptStorageJS {
 public:
  // The key that scripts cannot remove: the UI keeps its layout there.
  static constexpr std::string_view kComponentsPositions = "UI.ComponentsPositions";

  // The program's local store, without prefix.
  TLocalStorageJS();
  // The local store of an application: its keys begin with the name and ".".
  explicit TLocalStorageJS(std::string_view application_name);

  // Does nothing for kComponentsPositions (exactly that key).
  void RemoveItem(const std::string& key) override;
  // An application's wrapper erases only the keys with its prefix.
  void Clear() override;
};

class TSessionStorageJS final : public TScriptStorageJS {
 public:
  // The in-memory store of the context's current session (none when the
  // session keeps no stores).
  explicit TSessionStorageJS(Tv8Context& context);
  // The in-memory store of an application name (case-sensitive), shared by
  // every session until the program ends.
  explicit TSessionStorageJS(std::string_view application_name);
};

class TServerStorageJS final : public TScriptStorageJS {
 public:
  explicit TServerStorageJS(Tv8Context& context);
};

// New wrappers over the stores that scripts reach through the static
// properties of the environment and UI classes: every read makes a new
// wrapper over the same store.
RefPtr<TLocalStorageJS> NewLocalStorage(Tv8Context& context);
RefPtr<TSessionStorageJS> NewSessionStorage(Tv8Context& context);
RefPtr<TServerStorageJS> NewServerStorage(Tv8Context& context);

// Whether a value reaches scripts again as null where it holds a date: the
// date-time that stands for no date (1899-12-30 00:00 UTC), alone or as an
// element of an array at any depth.
bool HoldsNoDateInstant(const Variant& value);
// Why such a value is refused: of a Date, and of an array holding one.
extern const char* const kNoDateInstant;
extern const char* const kNoDateInArray;

// The program-wide in-memory store of an application name; made on first
// request. Names that differ in letter case get different stores.
RefPtr<ISettingsStorage> AppSessionStorage(std::string_view application_name);

}  // namespace orv
