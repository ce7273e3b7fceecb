#pragma once
// Base64 of RFC 2045: the standard alphabet with "=" padding. The text form
// of encrypted data breaks its lines after every 76 characters with CR LF.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

inline constexpr std::size_t kBase64LineLength = 76;

// With line breaks, CR LF separates lines of 76 characters (none after the
// last line).
std::string Base64Encode(std::span<const std::uint8_t> bytes, bool lineBreaks = true);

// Skips CR, LF, blanks and tabs; the final padding may be left out. Any
// other character outside the alphabet, padding inside the text or a
// dangling single character raises EConvertError.
std::vector<std::uint8_t> Base64Decode(std::string_view text);

}  // namespace orv
