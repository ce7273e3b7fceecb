/*
 * Keeps the server's settings list in fData and answers lookups by a linear search over its rows.
 * Reading calls go through Data(), which fetches the list when none is held. Writing calls send
 * the change to the server first and then drop the list, so the next lookup fetches it afresh.
 */
#include "client/session/server_settings.h"

#include "client/session/session.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"
#include "rtl/exception.h"
#include "rtl/text.h"

namespace orv {

namespace {

// The columns of the server's settings list.
constexpr std::int32_t kNameField = 0;
constexpr std::int32_t kValueField = 1;

}  // namespace

IData& TServerSettings::Data() {
  if (!fData) {
    RefPtr<IData> data = fSession->op()->SettingsRead();
    // Raised before fData is touched, so the next call asks the server again.
    if (!data) throw EClientError("The server sent no list of settings");
    fData = std::move(data);
  }
  return *fData;
}

std::int32_t TServerSettings::IndexOf(std::string_view AIdent) {
  IData& data = Data();
  for (std::int32_t row = 0, count = data.GetRecordsCount(); row < count; ++row)
    if (SameText(V2Str(data.GetValue(row, kNameField)), AIdent)) return row;
  return -1;
}

void TServerSettings::Clear() { throw Exception("ServerSettings.Clear() method is not supported"); }

Variant TServerSettings::GetValue(std::string_view AIdent) {
  return ValueDefault(AIdent, Variant());
}

void TServerSettings::SetValue(std::string_view AIdent, const Variant& Value) {
  TSettingText text = SettingValueToText(Value);
  if (text.Action != TSettingText::TAction::saStore) text.Text.clear();
  fSession->op()->SettingsUpdate(std::string(AIdent), text.Text);
  // Dropped only once the server call has returned: if SettingsUpdate raises, the held list stays.
  fData = nullptr;
}

void TServerSettings::DeleteValue(std::string_view AIdent) {
  fSession->op()->SettingsDelete(std::string(AIdent));
  fData = nullptr;
}

std::vector<std::string> TServerSettings::Identifiers() {
  IData& data = Data();
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(data.GetRecordsCount()));
  for (std::int32_t row = 0, count = data.GetRecordsCount(); row < count; ++row)
    names.push_back(V2Str(data.GetValue(row, kNameField)));
  return names;
}

bool TServerSettings::ValueExists(std::string_view AIdent) { return IndexOf(AIdent) >= 0; }

Variant TServerSettings::ValueDefault(std::string_view AIdent, const Variant& ADefault) {
  const std::int32_t row = IndexOf(AIdent);
  if (row < 0) return ADefault;
  // IndexOf has just filled fData through Data(), so it can be used directly. ADefault also goes
  // into the text conversion, not only to the missing name above.
  return SettingTextToValue(V2Str(fData->GetValue(row, kValueField)), ADefault);
}

}  // namespace orv
