#pragma once
// TServerSettings: the server's named settings as a settings storage, the
// interface the local settings tree and the session settings offer too.
//
// Values are stored on the server as the typed texts of the settings tree
// ("#B:True", "#N:5", "#F:2.5", "#D:1.2.2024 10:30:00.0"; a string without
// prefix), so that a value reads back with its type. The list of settings
// is read once and kept until this object changes a setting; changes other
// clients make are not seen before that.
#include <string>
#include <string_view>
#include <vector>

#include "common/interfaced_object.h"
#include "common/interfaces.h"
#include "common/settings.h"

namespace orv {

class TSession;

class TServerSettings : public TInterfacedObject, public ISettingsStorage {
 public:
  // The session is not held: it owns this object until its logout.
  explicit TServerSettings(TSession* ASession) : fSession(ASession) {}

  // ISettingsStorage
  // Not supported by the server: raises and sends nothing.
  void Clear() override;
  Variant GetValue(std::string_view AIdent) override;
  // Null, unassigned, arrays and objects store the empty text.
  void SetValue(std::string_view AIdent, const Variant& Value) override;
  void DeleteValue(std::string_view AIdent) override;
  // The names in the server's order.
  std::vector<std::string> Identifiers() override;
  // Names compare without regard to case; the first match counts.
  bool ValueExists(std::string_view AIdent) override;
  Variant ValueDefault(std::string_view AIdent, const Variant& ADefault) override;

 private:
  // The cached list, read from the server when there is none.
  IData& Data();
  // The row of the first setting of that name; -1 when there is none.
  std::int32_t IndexOf(std::string_view AIdent);

  TSession* fSession;
  RefPtr<IData> fData;
};

}  // namespace orv
