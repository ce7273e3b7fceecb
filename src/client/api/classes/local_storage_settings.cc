/*
 * Puts a name filter in front of the settings root. Reads, writes and removals ask IsReserved
 * before they reach the root, and listing and clearing work from the names that pass it. No values
 * are held here, so all views made from one root see the same settings.
 */
#include "client/api/classes/local_storage_settings.h"

#include <algorithm>

#include "common/exceptions.h"
#include "common/limit_settings.h"
#include "common/registry.h"
#include "rtl/text.h"

namespace orv {

TLocalStorageSettings::TLocalStorageSettings(TSettings& root) : root_(&root) {}

// The backslash test comes first and raises instead of answering, so code that handles stored
// names must sort those out before calling.
bool TLocalStorageSettings::IsReserved(std::string_view name) {
  if (name.find('\\') != std::string_view::npos) {
    throw EClientError("A local storage key cannot contain \"\\\": " + std::string(name));
  }
  if (SameText(name, kSecuritySettingsName) || SameText(name, kLimitsSettingsName)) return true;
  // Older settings kept the cipher keys in the root itself.
  return std::any_of(std::begin(kCipherKeySettingNames), std::end(kCipherKeySettingNames),
                     [name](std::string_view key) { return SameText(name, key); });
}

void TLocalStorageSettings::Clear() {
  // Deleting the root's key would take the nodes below it along: only its
  // values go.
  for (const std::string& name : Identifiers())
    root_->IniFile().DeleteValue(root_->KeyPath(), name);
}

Variant TLocalStorageSettings::GetValue(std::string_view AIdent) {
  return ValueDefault(AIdent, Variant());
}

void TLocalStorageSettings::SetValue(std::string_view AIdent, const Variant& Value) {
  if (!IsReserved(AIdent)) root_->SetValue(AIdent, Value);
}

void TLocalStorageSettings::DeleteValue(std::string_view AIdent) {
  if (!IsReserved(AIdent)) root_->DeleteValue(AIdent);
}

std::vector<std::string> TLocalStorageSettings::Identifiers() {
  std::vector<std::string> names = root_->Identifiers();
  std::erase_if(names, [](const std::string& name) {
    // The order matters: IsReserved raises for a name with a backslash, and one such stored name
    // would otherwise make the whole listing fail.
    return name.find('\\') != std::string::npos || IsReserved(name);
  });
  return names;
}

bool TLocalStorageSettings::ValueExists(std::string_view AIdent) {
  return !IsReserved(AIdent) && root_->ValueExists(AIdent);
}

Variant TLocalStorageSettings::ValueDefault(std::string_view AIdent, const Variant& ADefault) {
  // The root would answer a missing value with the default's text.
  if (!ValueExists(AIdent)) return ADefault;
  return root_->ValueDefault(AIdent, ADefault);
}

RefPtr<ISettingsStorage> ScriptLocalSettings() { return New<TLocalStorageSettings>(*Settings()); }

}  // namespace orv
