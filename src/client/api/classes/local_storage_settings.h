#pragma once
// TLocalStorageSettings: the program's settings root node as scripts' local
// storage sees it. The root also holds the program's own settings nodes
// (the cipher keys in "Security", the reader caps in "Limits"), which a
// script must neither read, change, list nor erase: their names are
// reserved (compared without regard to letter case, as the registry
// compares them), and a name with a "\" is refused, so no script name
// reaches a node below the root.
//
// Reserved names read as absent, and writing or removing them does nothing;
// Clear erases the root's values but leaves the nodes below it.
#include <string>
#include <string_view>
#include <vector>

#include "common/settings.h"

namespace orv {

class TLocalStorageSettings : public TInterfacedObject, public ISettingsStorage {
 public:
  explicit TLocalStorageSettings(TSettings& root);

  // Whether scripts may not touch the name (raises for a name with "\").
  static bool IsReserved(std::string_view name);

  void Clear() override;
  // Unassigned when the value does not exist.
  Variant GetValue(std::string_view AIdent) override;
  void SetValue(std::string_view AIdent, const Variant& Value) override;
  void DeleteValue(std::string_view AIdent) override;
  std::vector<std::string> Identifiers() override;
  bool ValueExists(std::string_view AIdent) override;
  // ADefault when the value does not exist.
  Variant ValueDefault(std::string_view AIdent, const Variant& ADefault) override;

 private:
  RefPtr<TSettings> root_;
};

// The local storage view of the program's settings root (Settings()).
RefPtr<ISettingsStorage> ScriptLocalSettings();

}  // namespace orv
