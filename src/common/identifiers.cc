/*
 * Makes identifiers and steps them by one. IncrementHex parses the digits into 16 bytes, most
 * significant first, adds one from the last byte backwards and formats the result again.
 */
#include "common/identifiers.h"

#include <array>
#include <cstdint>

#include "rtl/exception.h"
#include "rtl/guid.h"

namespace orv {

namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string NewGuid() { return TGUID::NewGuid().ToHex(); }

std::string NewUnicodeGuid() { return NewGuid(); }

std::string IncrementHex(std::string_view text) {
  // Checked first, so that the pair indexes below, up to 31, stay inside the text.
  if (text.size() != 32) throw Exception("Input must be a 32-character hexadecimal string.");
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexDigitValue(text[2 * i]);
    const int low = HexDigitValue(text[2 * i + 1]);
    if (high < 0 || low < 0) {
      // The message of the integer conversion that reads the pair as "$xx".
      throw EConvertError("'$" + std::string(text.substr(2 * i, 2)) +
                          "' is not a valid integer value");
    }
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  // A byte that wraps from FF to 00 passes the carry on: a text ending in "00ff" comes back ending
  // in "0100". The test decrements i before the body runs, so the unsigned index stops after byte
  // 0.
  for (std::size_t i = bytes.size(); i-- > 0;) {
    if (++bytes[i] != 0) break;  // no carry into the byte before
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string result(32, '0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    result[2 * i] = kDigits[bytes[i] >> 4];
    result[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  return result;
}

}  // namespace orv
