// What the session tells about the server it is logged in to.
#include <charconv>

#include "client/records/grantees.h"
#include "client/session/session.h"
#include "common/data/named_properties.h"
#include "common/exceptions.h"

namespace orv {

namespace {

// The parts of a version text, split at every "."; none for an empty text.
std::vector<std::string> VersionParts(const std::string& text) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  std::size_t start = 0;
  for (;;) {
    // Empty parts are kept: "1.3." gives "1", "3" and "", so a trailing dot adds a part that
    // ParseVersion then rejects if it is among the first three.
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

struct TVersion {
  // The defaulted comparison goes through these fields in declaration order, so major must stay
  // before minor and minor before build. That makes 1.10.0 greater than 1.9.5, which a text
  // comparison would get wrong.
  std::int32_t major = 0, minor = 0, build = 0;
  auto operator<=>(const TVersion&) const = default;
};

// Reads major, minor and build; false for too few parts or a part that is
// no integer.
bool ParseVersion(const std::string& text, TVersion& version) {
  const std::vector<std::string> parts = VersionParts(text);
  if (parts.size() < 3) return false;
  std::int32_t* fields[] = {&version.major, &version.minor, &version.build};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string& part = parts[i];
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), *fields[i]);
    // The end check refuses digits followed by other text, such as "7b". Fields read before a
    // failing part keep their new values, so the version is only complete when the result is true.
    if (part.empty() || error != std::errc() || end != part.data() + part.size()) return false;
  }
  return true;
}

bool Compare(const TVersion& mine, const TVersion& other,
             TSession::TDataRecordVersionCheckType type) {
  switch (type) {
    case TSession::vctExact: return mine == other;
    case TSession::vctSmaller: return mine < other;
    case TSession::vctExactAndSmaller: return mine <= other;
    case TSession::vctGreater: return mine > other;
    case TSession::vctExactAndGreater: return mine >= other;
  }
  // Reached only by a value outside the enumeration, which matches nothing.
  return false;
}

// The text of a key; empty when the list has no such key.
std::string InfoText(INamedProperties* info, std::string_view key) {
  if (!info || !info->Exists(key)) return {};
  return info->Get(key)->GetValue().ToString();
}

}  // namespace

RefPtr<INamedProperties> TSession::ServerInfo() {
  // Asked for once and then kept, so the info getters share one list. A null answer is not
  // remembered, and the next call asks again.
  if (!fServerInfo_) fServerInfo_ = op()->ServerInfo();
  return fServerInfo_;
}

TDateTime TSession::ServerTime() { return op()->ServerTime(); }
std::string TSession::System() { return op()->System(); }

std::string TSession::ServerInfoVersion() { return InfoText(ServerInfo().get(), "serverVersion"); }
std::string TSession::ServerHost() { return InfoText(ServerInfo().get(), "serverHost"); }
std::string TSession::SystemId() { return InfoText(ServerInfo().get(), "systemId"); }
std::string TSession::SystemVersion() { return InfoText(ServerInfo().get(), "SystemVersion"); }

bool TSession::ServerHasCommand() {
  RefPtr<INamedProperties> info = ServerInfo();
  if (!info || !info->Exists("serverHasCommand")) return false;
  return info->Get("serverHasCommand")->GetValue().ToBool();
}

std::string TSession::SystemName() {
  std::string name = InfoText(ServerInfo().get(), "systemName");
  // A missing key and an empty value both come back from InfoText as an empty text, so both get
  // this fallback name.
  return name.empty() ? std::string("Orvandel") : name;
}

bool TSession::CheckVersion(std::int32_t AMajor, std::int32_t AMinor, std::int32_t ABuild,
                            TDataRecordVersionCheckType ACheckType) {
  TVersion client;
  ParseVersion(kClientVersion, client);
  // The client's version is the left operand: vctExactAndGreater holds when the client is at least
  // the version given.
  return Compare(client, TVersion{AMajor, AMinor, ABuild}, ACheckType);
}

bool TSession::CheckServerVersion(std::int32_t AMajor, std::int32_t AMinor, std::int32_t ABuild,
                                  TDataRecordVersionCheckType ACheckType) {
  TVersion server;
  // A server version that can't be read fails every kind of check, vctSmaller included.
  if (!ParseVersion(ServerInfoVersion(), server)) return false;
  return Compare(server, TVersion{AMajor, AMinor, ABuild}, ACheckType);
}

bool TSession::CheckServerSupportSilent() {
  const std::vector<std::string> parts = VersionParts(ServerInfoVersion());
  // Compares the parts as text and needs just two of them: "1.3" and "1.3.9" pass, "1.30" and
  // "1.03" do not.
  return parts.size() >= 2 && parts[0] == "1" && parts[1] == "3";
}

// The throwing form of CheckServerSupportSilent; the error names the client version, the required
// 1.3 and the version the server reported.
void TSession::CheckServerSupport() {
  if (CheckServerSupportSilent()) return;
  const std::string serverVersion = ServerInfoVersion();
  throw EClientError("TSession", "CheckServerSupport", -1, TErrorSeverity::esError,
                     "Client application %s reuires server version %s.%s. Current server "
                     "version %s",
                     {kClientVersion, "1", "3", serverVersion});
}

TUser* TSession::AdministrationUser() const {
  return IsLoggedUserAdministrator() ? LoggedUserRecord() : nullptr;
}

}  // namespace orv
