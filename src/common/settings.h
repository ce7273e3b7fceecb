#pragma once
// Settings: named values behind one interface, ISettingsStorage, kept in one
// of two stores:
//   TSettings         a tree of nodes in the current user's registry
//                     (common/registry.h); Settings() is the program's root,
//                     named after the application, so its values live under
//                     "Software\Orvandel\orvandel.command".
//   TSessionSettings  named variants in memory, for the life of one session.
//
//   Settings()->SetValue("Port", 8080);                 // stored as "#N:8080"
//   Variant port = Settings()->GetSettings("Net")->ValueDefault("Port", 80);
//
// Scalars are stored as typed text, so that a number, a date or a Boolean
// comes back with its type:
//   text              the text itself, no prefix
//   Boolean           "#B:True" / "#B:False"
//   integer kinds     "#N:" + decimal
//   float kinds       "#F:" + the shortest text that reads back as the same
//                     number, "." as separator
//   date-time         "#D:" + "d.M.yyyy", with " h:mm:ss.z" unless midnight
// in the program's fixed format settings. The server-stored settings use the
// same form: SettingValueToText and SettingTextToValue are shared.
//
// Every value operation goes to the registry (nothing is cached), so a change
// made by another process is seen at once.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/interfaced_object.h"
#include "common/object_lists.h"
#include "rtl/date_time.h"
#include "rtl/stream.h"
#include "rtl/variant.h"

namespace orv {

class TRegistry;

class ISettingsStorage : public virtual IBaseInterface {
 public:
  static constexpr std::string_view IID = "{7A9E2993-9F41-4362-AE36-E9FA60EE2048}";

  virtual void Clear() = 0;
  virtual Variant GetValue(std::string_view AIdent) = 0;
  virtual void SetValue(std::string_view AIdent, const Variant& Value) = 0;
  virtual void DeleteValue(std::string_view AIdent) = 0;
  virtual std::vector<std::string> Identifiers() = 0;
  virtual bool ValueExists(std::string_view AIdent) = 0;
  virtual Variant ValueDefault(std::string_view AIdent, const Variant& ADefault) = 0;

 protected:
  ~ISettingsStorage() = default;
};

// What storing a value means in typed text.
struct TSettingText {
  enum class TAction { saStore, saDelete, saIgnore };
  TAction Action = TAction::saIgnore;
  std::string Text;  // for saStore
};

// The typed text of a value (by-reference values are read through): text,
// Boolean, integer, float and date kinds are stored; unassigned, null and a
// nil interface delete the value; anything else (arrays, objects) is ignored.
TSettingText SettingValueToText(const Variant& Value);

// Decodes a typed text. A "#N:", "#F:", "#B:" or "#D:" text whose rest does
// not parse gives a default of that type made from ADefault (never raises);
// any other text comes back as text. "#N:" gives a 32-bit integer, or a
// 64-bit one when the number needs it.
Variant SettingTextToValue(std::string_view S, const Variant& ADefault);

class TSettingsList;

// A node of the settings tree: a registry key below "Software\Orvandel"
// whose path is the node's section name (the names of the root and of every
// node down to it, joined by "\").
//
// A node's children list and stream buffer are meant for one thread at a
// time; the value operations may be called from any thread.
class TSettings : public TInterfacedObject, public ISettingsStorage {
 public:
  // The key below which every section lies.
  static constexpr std::string_view kRootKey = "Software\\Orvandel";

  // A root (no parent) opens the user's registry on first use; a child
  // reaches it through its root.
  TSettings(std::string AName, TSettings* AParent);
  ~TSettings() override;

  const std::string& Name() const { return fName; }
  // Null for a root, and for a child whose parent has gone.
  TSettings* Parent() const { return fParent; }
  // The node's section name, and the full key path of its section.
  const std::string& Section() const { return fSection; }
  const std::string& KeyPath() const { return fKeyPath; }
  // The registry that the whole tree reads and writes.
  TRegistry& IniFile() const { return *fReg; }
  std::shared_ptr<TRegistry> SharedIniFile() const { return fReg; }

  // ISettingsStorage
  // Deletes the node's key with all its values and sub-keys.
  void Clear() override;
  // ValueDefault with an unassigned default: unassigned when the section
  // does not exist, the empty text when the value does not.
  Variant GetValue(std::string_view AIdent) override;
  void SetValue(std::string_view AIdent, const Variant& Value) override;
  // Deletes the child key named AIdent (with everything below it), then the
  // value AIdent.
  void DeleteValue(std::string_view AIdent) override;
  // The names of the section's values, sorted without regard to case.
  std::vector<std::string> Identifiers() override;
  bool ValueExists(std::string_view AIdent) override;
  // ADefault itself when the section does not exist; otherwise the stored
  // text, or ADefault's text when the value is missing, decoded
  // (SettingTextToValue). A value stored as bytes raises
  // ERegistryException "Invalid data type for '<AIdent>'"; a default that
  // has no text (null) raises EConvertError when it is needed.
  Variant ValueDefault(std::string_view AIdent, const Variant& ADefault) override;

  void Delete() { Clear(); }
  // The section exists: its key holds at least one value (sub-keys alone do
  // not count).
  bool Exists();

  // The child of that name (Settings[name]); made on first request, without
  // touching the registry. The node keeps it.
  TSettings* GetSettings(std::string_view ASettingName);
  const TSettingsList* Children() const { return fSettings.get(); }

  // The bytes of the binary value AIdent in the node's own buffer, rewound;
  // empty when there is no such value. The buffer belongs to the node and
  // the next stream read replaces its contents.
  TMemoryStream& GetStreamValue(std::string_view AIdent);
  // Stores all bytes of Value (from its start) as the binary value AIdent.
  void SetStreamValue(std::string_view AIdent, TStream& Value);

  // A date-time stored as 8 bytes (a little-endian double); ADefault when
  // the section or the value does not exist.
  TDateTime GetDateValue(std::string_view AIdent, TDateTime ADefault);
  // ADefault plays no part in writing; it mirrors the reading side.
  void SetDateValue(std::string_view AIdent, TDateTime ADefault, TDateTime Value);

 private:
  TSettings* fParent;
  std::string fName;
  std::string fSection;
  std::string fKeyPath;
  std::unique_ptr<TSettingsList> fSettings;
  // Shared by the whole tree, so that a child kept beyond its root's life
  // still reaches the registry.
  std::shared_ptr<TRegistry> fReg;
  std::unique_ptr<TMemoryStream> fStream;
};

// The children of a node, in creation order; holds one reference on each.
class TSettingsList {
 public:
  explicit TSettingsList(TSettings* AParent) : fParent(AParent) {}
  TSettingsList(const TSettingsList&) = delete;
  TSettingsList& operator=(const TSettingsList&) = delete;

  int Count() const { return fList.Count(); }
  TSettings* Item(int index) const { return fList.GetObject(index); }
  // The child of exactly that name (letter case counts), made and appended
  // when there is none yet.
  TSettings* Get(std::string_view AName);

 private:
  TSettings* fParent;
  TInterfacedObjectList<TSettings> fList;
};

// Named values in memory: keys compare exactly, values are kept as they
// are given (no typed text). Not guarded against concurrent use.
class TSessionSettings : public TInterfacedObject, public ISettingsStorage {
 public:
  TSessionSettings() = default;

  void Clear() override { fData.clear(); }
  Variant GetValue(std::string_view AIdent) override;
  void SetValue(std::string_view AIdent, const Variant& Value) override;
  void DeleteValue(std::string_view AIdent) override;
  // The names in the map's order (sorted by byte value).
  std::vector<std::string> Identifiers() override;
  bool ValueExists(std::string_view AIdent) override;
  Variant ValueDefault(std::string_view AIdent, const Variant& ADefault) override;

 private:
  std::map<std::string, Variant, std::less<>> fData;
};

// The node below the settings root that holds the cipher keys: scripts'
// local storage works on the root and can never reach it.
inline constexpr std::string_view kSecuritySettingsName = "Security";

// The value names of the cipher keys in the security node.
inline constexpr std::string_view kCipherKeySettingNames[] = {
    "PasswordCipherKey", "PasswordCipherVector", "DocumentCipherKey", "DocumentCipherVector"};

// Makes the ciphers take their keys from values of the root's security node
// (kSecuritySettingsName: "PasswordCipherKey", "PasswordCipherVector",
// "DocumentCipherKey", "DocumentCipherVector"); a value that is missing or
// empty keeps the built-in key.
void UseCipherKeysOf(const TSettings& root);

// The program's root node, named ApplicationName; made on the first call and
// kept until the process ends. Making it installs its cipher keys and the
// foundation's caps (common/limit_settings.h).
TSettings* Settings();

}  // namespace orv
