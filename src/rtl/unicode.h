#pragma once
// UTF-8 <-> UTF-16 with surrogate pairs. Text inside the program is UTF-8;
// UTF-16 appears only where a format or the script engine counts UTF-16
// units.
//
// Malformed input never fails and never reads out of bounds: each maximal
// ill-formed subsequence of UTF-8 (a stray continuation byte, a truncated or
// overlong sequence, an encoded surrogate, a value beyond U+10FFFF) and each
// unpaired UTF-16 surrogate becomes one U+FFFD, as the Unicode standard
// recommends.
#include <cstddef>
#include <string>
#include <string_view>

namespace orv {

inline constexpr char32_t kReplacementChar = 0xFFFD;

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// Number of UTF-16 units Utf8ToUtf16 gives for this text.
std::size_t Utf16Length(std::string_view utf8);
bool IsValidUtf8(std::string_view text);
// The text with each ill-formed subsequence replaced by U+FFFD: valid
// UTF-8 whatever came in.
std::string ToValidUtf8(std::string text);

// At most `size` bytes of the text, not cutting a UTF-8 character in two.
std::string_view Utf8Prefix(std::string_view text, std::size_t size);

// Decodes the code point at `pos` and moves `pos` past it (past the maximal
// ill-formed subsequence for bad input, giving U+FFFD). `pos` must be below
// text.size().
char32_t DecodeUtf8(std::string_view text, std::size_t& pos);
// Appends a code point; surrogates and values beyond U+10FFFF append U+FFFD.
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace orv
