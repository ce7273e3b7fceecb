#include "client/api/classes/storages_js.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>

#include "client/api/classes/local_storage_settings.h"
#include "client/api/classes/script_session_stores.h"
#include "client/v8/context.h"
#include "common/exceptions.h"
#include "rtl/date_range.h"
#include "rtl/date_time.h"
#include "rtl/format.h"
#include "rtl/text.h"

namespace orv {

TScriptStorageJS::TScriptStorageJS(RefPtr<ISettingsStorage> store, std::string prefix)
    : settings(std::move(store)), app(std::move(prefix)) {}

namespace {

// Why a store of typed texts cannot keep a value it has a form for, or
// empty when it can: a date must read back as the same date.
std::string_view DateRefusal(const Variant& value) {
  if (value.VarType() != varDate) return {};
  const TDateTime date = value.ToDateTime();
  if (!std::isfinite(date.fValue)) return "it is an Invalid Date";
  // The date-time 0 (1899-12-30 00:00) reads back as no date.
  if (IsEmptyDate(date)) return "that instant reads back as no date; null removes the key";
  if (!IsDateOfYears1To9999(date)) return "dates run from the year 1 to 9999";
  return {};
}

// Why a store of typed texts cannot keep a number, or empty when it can:
// its text of Infinity or NaN reads back as no number.
std::string_view NumberRefusal(const Variant& value) {
  const TVarType type = value.VarType();
  if (type != varDouble && type != varSingle) return {};
  return std::isfinite(value.ToDouble())
             ? std::string_view()
             : "it keeps finite numbers only (Infinity and NaN would read back as null)";
}

// Why a store of typed texts cannot keep a BigInt as a BigInt, or empty
// when it can: a whole number in the 32-bit range reads back as a number,
// which a script would take for another kind of value.
std::string_view BigIntRefusal(const Variant& value) {
  if (value.VarType() != varInt64) return {};
  const std::int64_t whole = value.ToInt64();
  if (whole < std::numeric_limits<std::int32_t>::min() ||
      whole > std::numeric_limits<std::int32_t>::max()) {
    return {};
  }
  return "a bigint from -2147483648 to 2147483647 reads back as a number (keep its text, or a "
         "number)";
}

// The form in which a store of typed texts keeps a script's value. A whole
// number above the 32-bit signed range arrives as an unsigned 32-bit
// integer; kept as an integer text it would read back as a BigInt (the
// reader takes every integer text beyond 32 bits for one), so it is kept
// as the number it is.
Variant TextStoreForm(const Variant& value) {
  if (value.VarType() == varUInt32 &&
      value.ToInt64() > std::numeric_limits<std::int32_t>::max()) {
    return Variant(static_cast<double>(value.ToInt64()));
  }
  return value;
}

}  // namespace

const char* const kNoDateInstant = "that instant reads back as null";
const char* const kNoDateInArray =
    "a Date in it reads back as null (1899-12-30 00:00 UTC is no date)";

bool HoldsNoDateInstant(const Variant& value) {
  const Variant held = value.Deref();
  if (held.VarType() == varDate) return IsEmptyDate(held.ToDateTime());
  if (!held.IsArray() || held.ArrayElementType() != varVariant) return false;
  const std::int32_t low = held.ArrayLowBound();
  for (std::int32_t i = 0; i < held.ArrayCount(); ++i) {
    if (HoldsNoDateInstant(held.GetElement(low + i))) return true;
  }
  return false;
}

void TScriptStorageJS::SetItem(const std::string& key, const Variant& value) {
  if (textStore_.empty()) {
    // The session's store keeps values as they are, but the date-time 0
    // reaches scripts as no date (null) on the way back, also inside an
    // array.
    const Variant held = value.Deref();
    if (HoldsNoDateInstant(held)) {
      const bool date = held.VarType() == varDate;
      throw EClientError(Format("SessionStorage cannot keep the %s value of the key \"%s\": %s",
                                {std::string(date ? "Date" : "array"), key,
                                 std::string(date ? kNoDateInstant : kNoDateInArray)}));
    }
  } else {
    const Variant held = value.Deref();
    if (const std::string_view why = DateRefusal(held); !why.empty()) {
      throw EClientError(Format("%s cannot keep the Date value of the key \"%s\": %s",
                                {std::string(textStore_), key, std::string(why)}));
    }
    if (const std::string_view why = NumberRefusal(held); !why.empty()) {
      throw EClientError(Format("%s cannot keep the number value of the key \"%s\": %s",
                                {std::string(textStore_), key, std::string(why)}));
    }
    if (const std::string_view why = BigIntRefusal(held); !why.empty()) {
      throw EClientError(Format("%s cannot keep the bigint value of the key \"%s\": %s",
                                {std::string(textStore_), key, std::string(why)}));
    }
    if (SettingValueToText(held).Action == TSettingText::TAction::saIgnore) {
      throw EClientError(Format(
          "%s cannot keep the %s value of the key \"%s\": it keeps texts, numbers, Booleans "
          "and dates (an object or an array can be kept as the text JSON.stringify gives)",
          {std::string(textStore_),
           held.IsArray() || held.VarType() == varJsArray ? "array" : "object", key}));
    }
    if (settings) settings->SetValue(Prefixed(key), TextStoreForm(held));
    return;
  }
  if (settings) settings->SetValue(Prefixed(key), value);
}

Variant TScriptStorageJS::GetItem(const std::string& key, const Variant& default_value) {
  return settings ? settings->ValueDefault(Prefixed(key), default_value) : Variant();
}

void TScriptStorageJS::RemoveItem(const std::string& key) {
  if (settings) settings->DeleteValue(Prefixed(key));
}

void TScriptStorageJS::Clear() {
  if (settings) settings->Clear();
}

Variant TScriptStorageJS::Get(const std::string& name) {
  return settings ? settings->GetValue(Prefixed(name)) : Variant();
}

void TScriptStorageJS::Set(const std::string& name, const Variant& value) { SetItem(name, value); }

std::vector<std::string> TScriptStorageJS::Names() {
  return settings ? settings->Identifiers() : std::vector<std::string>();
}

TLocalStorageJS::TLocalStorageJS() : TScriptStorageJS(ScriptLocalSettings(), {}) {
  textStore_ = "LocalStorage";
}

TLocalStorageJS::TLocalStorageJS(std::string_view application_name)
    : TScriptStorageJS(ScriptLocalSettings(), std::string(application_name) + ".") {
  textStore_ = "LocalStorage";
}

void TLocalStorageJS::RemoveItem(const std::string& key) {
  if (key != kComponentsPositions) TScriptStorageJS::RemoveItem(key);
}

void TLocalStorageJS::Clear() {
  if (!settings) return;
  if (app.empty()) {
    settings->Clear();
    return;
  }
  // The root holds every application's values: the registry compares names
  // without regard to letter case, and so does the prefix.
  for (const std::string& name : settings->Identifiers()) {
    if (StartsText(app, name)) settings->DeleteValue(name);
  }
}

namespace {

RefPtr<ISettingsStorage> SessionStore(Tv8Context& context) {
  IScriptSessionStores* stores = ScriptSessionStores(context);
  return stores ? stores->GetSessionSettings() : nullptr;
}

RefPtr<ISettingsStorage> ServerStore(Tv8Context& context) {
  IScriptSessionStores* stores = ScriptSessionStores(context);
  return stores ? stores->GetServerSettings() : nullptr;
}

}  // namespace

TSessionStorageJS::TSessionStorageJS(Tv8Context& context)
    : TScriptStorageJS(SessionStore(context), {}) {}

TSessionStorageJS::TSessionStorageJS(std::string_view application_name)
    : TScriptStorageJS(AppSessionStorage(application_name), {}) {}

TServerStorageJS::TServerStorageJS(Tv8Context& context)
    : TScriptStorageJS(ServerStore(context), {}) {
  textStore_ = "ServerStorage";
}

RefPtr<TLocalStorageJS> NewLocalStorage(Tv8Context&) { return New<TLocalStorageJS>(); }

RefPtr<TSessionStorageJS> NewSessionStorage(Tv8Context& context) {
  return New<TSessionStorageJS>(context);
}

RefPtr<TServerStorageJS> NewServerStorage(Tv8Context& context) {
  return New<TServerStorageJS>(context);
}

RefPtr<ISettingsStorage> AppSessionStorage(std::string_view application_name) {
  // Made once and kept until the program ends, like the stores in it.
  static auto* const storages = new std::map<std::string, RefPtr<ISettingsStorage>, std::less<>>;
  static std::mutex lock;
  std::lock_guard guard(lock);
  auto found = storages->find(application_name);
  if (found == storages->end()) {
    found = storages->emplace(std::string(application_name), New<TSessionSettings>()).first;
  }
  return found->second;
}

IScriptSessionStores* ScriptSessionStores(Tv8Context& context) {
  return dynamic_cast<IScriptSessionStores*>(context.Session());
}

}  // namespace orv
