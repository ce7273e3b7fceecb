/*
 * Converts variants to prefixed text and back, and keeps that text in the registry under one key
 * per settings node. SetValue passes a value through SettingValueToText and then writes, deletes
 * or does nothing; ValueDefault reads the text and gives it to SettingTextToValue, which falls
 * back on the caller's default. All nodes of a tree share one registry object, handed from parent
 * to child at construction. Streams and dates bypass the typed text and are stored as raw bytes,
 * so they need their own getters. Settings() builds the root once and installs the cipher key
 * provider and the limits before handing it out.
 */
#include "common/settings.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "common/cipher_keys.h"
#include "common/environment.h"
#include "common/limit_settings.h"
#include "common/registry.h"
#include "common/smart_pointer.h"
#include "common/variant_utils.h"
#include "rtl/format.h"
#include "rtl/number_text.h"

namespace orv {

namespace {

// GetDateValue and SetDateValue copy the bytes of a double without swapping them, so the stored
// form is little-endian only where the machine is.
static_assert(std::endian::native == std::endian::little,
              "dates are stored as little-endian doubles");

// Each prefix must be exactly three characters long: SettingTextToValue cuts off three and
// compares them whole, letter case included.
constexpr std::string_view kIntegerPrefix = "#N:";
constexpr std::string_view kFloatPrefix = "#F:";
constexpr std::string_view kBooleanPrefix = "#B:";
constexpr std::string_view kDatePrefix = "#D:";

// Callers deal with varUInt64 before they get here, because their next step is ToInt64, which has
// no room for the upper half of that range.
bool IsIntegerKind(TVarType code) {
  switch (code) {
    case varShortInt:
    case varByte:
    case varSmallint:
    case varWord:
    case varInteger:
    case varUInt32:
    case varInt64:
    case varUInt64:
      return true;
    default:
      return false;
  }
}

// An integer result: 32 bits when the number fits, else 64.
Variant IntegerValue(std::int64_t value) {
  // 2147483647 still gives a 32-bit variant, 2147483648 a 64-bit one.
  if (value >= std::numeric_limits<std::int32_t>::min() &&
      value <= std::numeric_limits<std::int32_t>::max()) {
    return Variant(static_cast<std::int32_t>(value));
  }
  return Variant(value);
}

// The integer that stands in for a "#N:" text that is not a number: the
// default's own integer, its truncated float, its text read as a number, or 0.
Variant DefaultInteger(const Variant& ADefault) {
  const TVarType code = ADefault.VarType();
  if (code == varUInt64) {
    const std::uint64_t value = ADefault.ToUInt64();
    // Above the signed range the value stays unsigned; the cast below would turn
    // 18446744073709551615 into -1.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return Variant(value);
    }
    return IntegerValue(static_cast<std::int64_t>(value));
  }
  if (IsIntegerKind(code)) return IntegerValue(ADefault.ToInt64());
  if (code == varSingle || code == varDouble) {
    // Truncation goes toward zero: 2.9 gives 2 and -2.9 gives -2. The range test is negated as a
    // whole so that NaN, which fails both comparisons, also ends in 0. Its upper bound is 2^63,
    // excluded, because a double cannot hold 2^63 - 1.
    const double value = std::trunc(ADefault.ToDouble());
    // Outside the 64-bit range (or not a number) there is no integer to give.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return Variant(0);
    return IntegerValue(static_cast<std::int64_t>(value));
  }
  if (ADefault.IsString()) {
    std::int64_t value = 0;
    return IntegerValue(TryStrToInt64(ADefault.StrRef(), value) ? value : 0);
  }
  return Variant(0);
}

}  // namespace

TSettingText SettingValueToText(const Variant& Value) {
  using TAction = TSettingText::TAction;
  const Variant value = Value.Deref();
  const TVarType code = value.VarType();
  if (value.IsString()) return {TAction::saStore, value.StrRef()};
  if (code == varBoolean) {
    return {TAction::saStore, std::string(kBooleanPrefix) + BoolToStr(value.ToBool())};
  }
  if (code == varUInt64) {
    return {TAction::saStore, std::string(kIntegerPrefix) + UIntToStr(value.ToUInt64())};
  }
  if (IsIntegerKind(code)) {
    return {TAction::saStore, std::string(kIntegerPrefix) + IntToStr(value.ToInt64())};
  }
  // Currency shares the float prefix, so it is read back as a double and not as currency.
  if (code == varCurrency) {
    return {TAction::saStore, std::string(kFloatPrefix) + CurrToStr(value.ToCurrency())};
  }
  if (VarTypeIsFloat(code)) {
    // The shortest text that reads back as the same double, not 15 digits
    // that would change it (0.1 + 0.2 is no 0.3).
    return {TAction::saStore, std::string(kFloatPrefix) + FloatToShortestStr(value.ToDouble())};
  }
  if (code == varDate) {
    return {TAction::saStore, std::string(kDatePrefix) + DateTimeToStr(value.ToDateTime())};
  }
  if (value.IsEmpty() || value.IsNull() || (value.IsInterface() && value.Interface() == nullptr)) {
    return {TAction::saDelete, {}};
  }
  // Ignoring differs from deleting: SetValue then leaves whatever was stored under the name
  // before.
  return {TAction::saIgnore, {}};
}

Variant SettingTextToValue(std::string_view S, const Variant& ADefault) {
  const Variant def = ADefault.Deref();
  // A text shorter than three characters gives a shorter prefix. Cutting the rest at prefix.size()
  // instead of 3 keeps the start inside S, where substr would otherwise throw.
  const std::string_view prefix = S.substr(0, 3);
  const std::string_view rest = S.substr(prefix.size());
  if (prefix == kIntegerPrefix) {
    // The number comes back whole, also beyond 32 bits.
    std::int64_t value = 0;
    // The signed reading comes first, so only numbers above 9223372036854775807 reach the unsigned
    // one. An unsigned 5 is therefore read back as a signed 32-bit 5.
    if (TryStrToInt64(rest, value)) return IntegerValue(value);
    std::uint64_t unsignedValue = 0;
    if (TryStrToUInt64(rest, unsignedValue)) return Variant(unsignedValue);
    return DefaultInteger(def);
  }
  if (prefix == kFloatPrefix) {
    double value = 0;
    return Variant(TryStrToFloat(rest, value) ? value : V2Float(def, 0));
  }
  if (prefix == kBooleanPrefix) {
    bool value = false;
    return Variant(TryStrToBool(rest, value) ? value : V2Bool(def, false));
  }
  if (prefix == kDatePrefix) {
    TDateTime value;
    return Variant(TryStrToDateTime(rest, value) ? value : V2DateTime(def));
  }
  return Variant(S);
}

// ---------------------------------------------------------------------------

TSettings* TSettingsList::Get(std::string_view AName) {
  // Asking twice for "Net" gives the same node, while "net" gets a node of its own.
  for (TSettings* child : fList) {
    if (child->Name() == AName) return child;
  }
  return fList.AddSelf(Create<TSettings>(std::string(AName), fParent));
}

// ---------------------------------------------------------------------------

TSettings::TSettings(std::string AName, TSettings* AParent)
    : fParent(AParent), fName(std::move(AName)) {
  if (fParent) {
    // For a root "App" and a child "Net" this gives the section "App\Net" and the key path
    // "Software\Orvandel\App\Net". Both are fixed at construction, so a child that outlives its
    // parent still addresses the same key.
    fSection = fParent->fSection + "\\" + fName;
    fReg = fParent->fReg;
  } else {
    fSection = fName;
    fReg = std::make_shared<TRegistry>();  // opens the database on first use
  }
  fKeyPath = std::string(kRootKey) + "\\" + fSection;
}

TSettings::~TSettings() {
  // Children that callers still hold stay usable, but lose their parent.
  if (fSettings) {
    // The list is still alive here, as members are destroyed after this body; a held child would
    // otherwise keep a dangling Parent().
    for (int i = 0; i < fSettings->Count(); ++i) fSettings->Item(i)->fParent = nullptr;
  }
}

void TSettings::Clear() { fReg->DeleteKey(fKeyPath); }

bool TSettings::Exists() { return fReg->HasValues(fKeyPath); }

Variant TSettings::GetValue(std::string_view AIdent) { return ValueDefault(AIdent, Variant()); }

Variant TSettings::ValueDefault(std::string_view AIdent, const Variant& ADefault) {
  if (!fReg->HasValues(fKeyPath)) return ADefault;
  // The optional tells a missing value from a stored empty text, which stays empty and does not
  // bring in the default.
  const std::optional<std::string> stored = fReg->ReadString(fKeyPath, AIdent);
  // A default of 80 becomes the text "80" here, which has no prefix and so comes back as text.
  // Only when the section itself is absent does the caller get the integer 80 back unchanged.
  const std::string text = stored ? *stored : ADefault.Deref().ToString();
  return SettingTextToValue(text, ADefault);
}

void TSettings::SetValue(std::string_view AIdent, const Variant& Value) {
  const TSettingText typed = SettingValueToText(Value);
  switch (typed.Action) {
    case TSettingText::TAction::saStore:
      fReg->WriteString(fKeyPath, AIdent, typed.Text);
      break;
    case TSettingText::TAction::saDelete:
      // Removes the value alone; a child key of the same name survives, unlike in DeleteValue.
      fReg->DeleteValue(fKeyPath, AIdent);
      break;
    case TSettingText::TAction::saIgnore:
      break;
  }
}

void TSettings::DeleteValue(std::string_view AIdent) {
  // An empty name would make the child key the node's own key.
  if (!TRegistry::NormalizeKey(AIdent).empty()) {
    fReg->DeleteKey(fKeyPath + "\\" + std::string(AIdent));
  }
  // Runs for an empty name too, where it is the only step.
  fReg->DeleteValue(fKeyPath, AIdent);
}

std::vector<std::string> TSettings::Identifiers() { return fReg->ValueNames(fKeyPath); }

bool TSettings::ValueExists(std::string_view AIdent) { return fReg->ValueExists(fKeyPath, AIdent); }

TSettings* TSettings::GetSettings(std::string_view ASettingName) {
  // Made on first need, so Children() is null until a child has been asked for.
  if (!fSettings) fSettings = std::make_unique<TSettingsList>(this);
  return fSettings->Get(ASettingName);
}

TMemoryStream& TSettings::GetStreamValue(std::string_view AIdent) {
  if (!fStream) fStream = std::make_unique<TMemoryStream>();
  // Emptied before the read, so that a missing value gives an empty stream and not the bytes of
  // the previous call.
  fStream->Clear();
  if (const std::optional<std::string> bytes = fReg->ReadBinary(fKeyPath, AIdent)) {
    fStream->WriteBuffer(*bytes);
    fStream->SetPosition(0);
  }
  return *fStream;
}

// Rewinding first stores the whole stream, wherever the caller had left its position.
void TSettings::SetStreamValue(std::string_view AIdent, TStream& Value) {
  Value.SetPosition(0);
  fReg->WriteBinary(fKeyPath, AIdent, Value.ReadToEnd());
}

TDateTime TSettings::GetDateValue(std::string_view AIdent, TDateTime ADefault) {
  const std::optional<std::string> bytes = fReg->ReadBinary(fKeyPath, AIdent);
  if (!bytes) return ADefault;
  // Any other length raises instead of falling back on ADefault, and the check keeps the copy
  // below from reading past the end of a shorter value.
  if (bytes->size() != sizeof(double)) {
    throw ERegistryException(Format("Failed to get data for '%s'", {AIdent}));
  }
  double value = 0;
  std::memcpy(&value, bytes->data(), sizeof value);
  return TDateTime(value);
}

void TSettings::SetDateValue(std::string_view AIdent, TDateTime /*ADefault*/, TDateTime Value) {
  const double value = Value.fValue;
  // The view carries an explicit length because the bytes of a double may contain zeros.
  fReg->WriteBinary(fKeyPath, AIdent,
                    std::string_view(reinterpret_cast<const char*>(&value), sizeof value));
}

// ---------------------------------------------------------------------------

Variant TSessionSettings::GetValue(std::string_view AIdent) {
  const auto found = fData.find(AIdent);
  // A missing name gives an unassigned variant, not the empty text a TSettings node gives when its
  // section exists.
  return found == fData.end() ? Variant() : found->second;
}

// Null and unassigned values are kept as entries, so ValueExists stays true for them; TSettings
// would delete the value instead.
void TSessionSettings::SetValue(std::string_view AIdent, const Variant& Value) {
  const auto found = fData.find(AIdent);
  if (found != fData.end()) {
    found->second = Value;
  } else {
    fData.emplace(std::string(AIdent), Value);
  }
}

void TSessionSettings::DeleteValue(std::string_view AIdent) {
  const auto found = fData.find(AIdent);
  if (found != fData.end()) fData.erase(found);
}

std::vector<std::string> TSessionSettings::Identifiers() {
  std::vector<std::string> names;
  names.reserve(fData.size());
  for (const auto& [name, value] : fData) names.push_back(name);
  return names;
}

bool TSessionSettings::ValueExists(std::string_view AIdent) { return fData.contains(AIdent); }

Variant TSessionSettings::ValueDefault(std::string_view AIdent, const Variant& ADefault) {
  const auto found = fData.find(AIdent);
  return found == fData.end() ? ADefault : found->second;
}

// ---------------------------------------------------------------------------

namespace {

// The value names under the security node that replace the built-in cipher
// keys.
struct TCipherKeyNames {
  std::string_view Key, Vector;
};
// Relies on the order of kCipherKeySettingNames: key then vector, the password pair first. Any
// kind other than ckPassword takes the second pair.
constexpr TCipherKeyNames CipherKeyNames(TCipherKeyKind kind) {
  return kind == TCipherKeyKind::ckPassword
             ? TCipherKeyNames{kCipherKeySettingNames[0], kCipherKeySettingNames[1]}
             : TCipherKeyNames{kCipherKeySettingNames[2], kCipherKeySettingNames[3]};
}

}  // namespace

void UseCipherKeysOf(const TSettings& root) {
  // The keys live in a node of their own, which scripts' local storage
  // (working on the root) cannot reach. The provider keeps the registry alive
  // itself, so it stays valid after the settings tree has gone. The values
  // are read raw, without the typed-text decoding: key material is text as
  // it stands. A registry error reaches the caller rather than silently
  // ciphering with the built-in key.
  SetCipherKeyProvider(
      [registry = root.SharedIniFile(),
       key = root.KeyPath() + "\\" + std::string(kSecuritySettingsName)](TCipherKeyKind kind) {
        // Key and vector are replaced independently, so setting one leaves the other built in. The
        // registry is read again each time the provider is called.
        TCipherKey result = DefaultCipherKey(kind);
        const TCipherKeyNames names = CipherKeyNames(kind);
        if (auto stored = registry->ReadString(key, names.Key); stored && !stored->empty())
          result.Key = std::move(*stored);
        if (auto stored = registry->ReadString(key, names.Vector); stored && !stored->empty())
          result.Vector = std::move(*stored);
        return result;
      });
}

TSettings* Settings() {
  // The static's initialiser runs once even when threads race to the first call, and runs again on
  // the next call if it throws. Nothing called inside it may call Settings(), since re-entering
  // the initialisation is undefined; both helpers therefore get their node as an argument.
  static TSmartPointer<TSettings> root = [] {
    auto made = TSmartPointer<TSettings>::Make(Environment().ApplicationName(), nullptr);
    UseCipherKeysOf(*made.get());
    UseFoundationLimitsOf(*made->GetSettings(kLimitsSettingsName));
    return made;
  }();
  // The caller borrows the pointer; the static record keeps the reference.
  return root.get();
}

}  // namespace orv
