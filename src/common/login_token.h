#pragma once
// Passwords and login tokens, enciphered with the password key.
//
// A login token carries a user name and password for a limited time: the
// text "<guid>#<user>#<password>#<UTC time>" (32 lower-case hexadecimal
// digits, the ISO 8601 time with milliseconds and "Z") enciphered as a
// password. Every token is different, even for the same user and moment.
#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/date_time.h"

namespace orv {

// The Base64 text of the text enciphered with the password key, and back.
// DecryptPassword raises ECryptoError or EConvertError for text that is not
// such a cipher text; the empty text decrypts to the empty text.
std::string CryptPassword(std::string_view text);
std::string DecryptPassword(std::string_view base64);

// A token stamped with the current UTC time, or with the time given.
std::string EncodeLoginToken(std::string_view user, std::string_view password);
std::string EncodeLoginToken(std::string_view user, std::string_view password, TDateTime nowUtc);

// Accepts the token when its time lies between `minutes` minutes before now
// and one minute after now (both included): user and password take its
// values and the result is true. A token whose time lies outside sets user
// to its user name followed by " has a stale token", keeps password and
// gives false. A token that does not decipher to four "#"-separated parts,
// or whose time cannot be read, gives false and changes neither output.
bool DecodeLoginToken(std::string_view token, std::string& user, std::string& password,
                      std::int32_t minutes);
bool DecodeLoginToken(std::string_view token, std::string& user, std::string& password,
                      std::int32_t minutes, TDateTime nowUtc);

}  // namespace orv
