/*
 * Seals a user name and password into an enciphered, time-stamped text and opens it again,
 * refusing one that is malformed or outside its time window. Encoding joins four parts with a
 * separator and enciphers the whole. Decoding reverses this and checks the deciphering, the part
 * count and the stamp in turn before it touches an output. The overloads without a time pass on
 * the current UTC time.
 */
#include "common/login_token.h"

#include <vector>

#include "common/cipher_keys.h"
#include "common/crypto.h"
#include "common/identifiers.h"

namespace orv {

namespace {

constexpr char kSeparator = '#';
constexpr std::int64_t kMSecsPerMinute = 60000;

// The parts are views into the text, which must outlive them. Empty parts are kept: "a##b" gives
// "a", "" and "b", and an empty text gives one empty part.
std::vector<std::string_view> SplitAll(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

std::string CryptPassword(std::string_view text) {
  const TCipherKey key = CipherKey(TCipherKeyKind::ckPassword);
  return Encrypt(text, key.Key, key.Vector);
}

std::string DecryptPassword(std::string_view base64) {
  const TCipherKey key = CipherKey(TCipherKeyKind::ckPassword);
  return Decrypt(base64, key.Key, key.Vector);
}

std::string EncodeLoginToken(std::string_view user, std::string_view password) {
  return EncodeLoginToken(user, password, NowUTC());
}

std::string EncodeLoginToken(std::string_view user, std::string_view password, TDateTime nowUtc) {
  std::string plain = NewGuid();
  plain += kSeparator;
  plain += user;
  plain += kSeparator;
  plain += password;
  plain += kSeparator;
  plain += DateToISO8601(nowUtc);
  return CryptPassword(plain);
}

bool DecodeLoginToken(std::string_view token, std::string& user, std::string& password,
                      std::int32_t minutes) {
  return DecodeLoginToken(token, user, password, minutes, NowUTC());
}

bool DecodeLoginToken(std::string_view token, std::string& user, std::string& password,
                      std::int32_t minutes, TDateTime nowUtc) {
  std::string plain;
  try {
    plain = DecryptPassword(token);
  } catch (const EConvertError&) {
    return false;  // not Base64: refused like any other malformed token
  } catch (const ECryptoError&) {
    return false;  // damaged, cut off or made with another key
  }
  const std::vector<std::string_view> parts = SplitAll(plain, kSeparator);
  if (parts.size() != 4) return false;
  TDateTime stamp;
  if (!TryISO8601ToDate(parts[3], stamp)) return false;

  const std::int64_t now = DateTimeToUnixMs(nowUtc);
  const std::int64_t time = DateTimeToUnixMs(stamp);
  // Both limits are inclusive, in milliseconds: with minutes = 5 and now = 1000000, stamps from
  // 700000 to 1060000 pass.
  if (time < now - std::int64_t{minutes} * kMSecsPerMinute || time > now + kMSecsPerMinute) {
    user = std::string(parts[1]) + " has a stale token";
    return false;
  }
  user = std::string(parts[1]);
  password = std::string(parts[2]);
  return true;
}

}  // namespace orv
