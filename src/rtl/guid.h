#pragma once
// Globally unique identifiers: 128 random bits from the system's random
// source, marked as version 4 (random) of RFC 4122.
#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace orv {

struct TGUID {
  std::uint32_t D1 = 0;
  std::uint16_t D2 = 0;
  std::uint16_t D3 = 0;
  std::array<std::uint8_t, 8> D4{};

  // A new random identifier. Raises orv::Exception when the system's random
  // source fails.
  static TGUID NewGuid();

  // Reads "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional) or the
  // 32 digits without separators, in either case. Raises EConvertError on
  // any other text.
  static TGUID FromString(std::string_view text);

  bool IsEmpty() const { return *this == TGUID{}; }

  // 32 hexadecimal digits in text order: D1 as 8 digits, D2 and D3 as 4
  // each, then the 8 bytes of D4 as 2 each.
  std::string ToHex() const;       // lower case: new identifiers of records and files
  std::string ToHexUpper() const;  // upper case
  // The braced, dashed, upper-case form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
  std::string ToString() const;

  friend bool operator==(const TGUID&, const TGUID&) = default;
  friend auto operator<=>(const TGUID&, const TGUID&) = default;
};

}  // namespace orv
