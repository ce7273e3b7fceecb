#pragma once
// Identifiers of records, files and objects: 32 hexadecimal digits without
// braces or dashes, in GUID text order (the first field as 8 digits, the two
// short fields as 4 each, then the 8 remaining bytes as 2 each).
#include <string>
#include <string_view>

namespace orv {

// A new random identifier in lower case, such as
// "3f2a9c0e5b7d4e1f8a6c2b9d0e4f7a13".
std::string NewGuid();
// The same as NewGuid (both texts are Unicode here).
std::string NewUnicodeGuid();

// The text read as a 128-bit unsigned number plus one, written back as 32
// lower-case digits; all "f" digits wrap around to all "0". A text that is
// not 32 characters long raises orv::Exception ("Input must be a
// 32-character hexadecimal string."); a pair of characters that is not
// hexadecimal raises EConvertError.
std::string IncrementHex(std::string_view text);

}  // namespace orv
