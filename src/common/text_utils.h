#pragma once
// Splitting, trimming, quoting and case helpers for texts, and the cleaning
// of names for the file system and for script identifiers. Texts are UTF-8;
// the helpers that take character sets work on whole characters, so a
// multi-byte character is never cut.
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// The parts between the occurrences of the separator: n separators give
// n + 1 parts, empty parts included; the empty text gives no parts.
std::vector<std::string> SplitString(std::string_view text, std::string_view separator);
inline std::vector<std::string> SplitString(std::string_view text, char separator) {
  return SplitString(text, std::string_view(&separator, 1));
}

// The part before / after the first occurrence of the separator; the whole
// text when it does not occur.
std::string SeparateLeft(std::string_view text, std::string_view separator);
std::string SeparateRight(std::string_view text, std::string_view separator);

// The text without the given characters (any of them, UTF-8) at either end.
std::string TrimEx(std::string_view text, std::string_view characters);

// Every ASCII character of the set replaced by the character.
std::string StringReplaceChars(std::string_view text, char character, std::string_view set);

// The first character upper- (lower-) cased; with lowerRest the rest is
// lower-cased first. ASCII letters only.
std::string UpperCaseFirstChar(std::string_view text, bool lowerRest = false);
std::string LowerCaseFirstChar(std::string_view text, bool lowerRest = false);

// Equality ignoring letter case, for letters of the Latin, Greek and
// Cyrillic alphabets (there is no locale behind it).
bool AnsiSameText(std::string_view a, std::string_view b);

// The text between double quotes; nothing is escaped.
std::string DoubleQuotedStr(std::string_view text);

// The text between single quotes with every single quote inside doubled:
// the standard string literal of SQL texts and messages.
std::string QuotedStr(std::string_view text);

// The text as a single-quoted script string literal. Everything that could
// end the literal or change its value is escaped: backslash, single quote,
// CR, LF, U+2028 and U+2029. The result is meant to be spliced into
// generated script code and always evaluates to the text itself.
std::string QuotedJsString(std::string_view text);

// The same between double quotes: double quote escaped, single quote kept.
std::string QuotedJsDoubleString(std::string_view text);

// The text as a script template literal (between backticks). Backslash,
// backtick and "${" are escaped, and so are CR, LF, U+2028 and U+2029 (a raw
// CR LF would be read as LF). A single quote stays as it is.
std::string QuotedJsLiterals(std::string_view text);

// A name made usable as a relative file path below some folder: the
// characters a file name may not hold (codes 0-31 and " * : < > ? |) and
// those of extra (ASCII) become "_"; "\" and "/" both separate folders
// (written "/"); blanks at both ends are trimmed. Every folder of the result
// is a safe path segment (SafePathSegment): "." and ".." become "_" and "__"
// and never climb out, a leading "/" never makes the path absolute, empty
// folders are dropped.
//   "  a/b:c?  " -> "a/b_c_"      "a/../../b" -> "a/__/__/b"
std::string AdjustForFileSystem(std::string_view text, std::string_view extra = {});

// A name made usable as a script identifier: every character that is not an
// ASCII letter, digit or "_" becomes "_", and so does a leading digit.
// The extra set is accepted for the callers' sake and has no effect.
//   "1st name" -> "_st_name"
std::string AdjustForJavaScript(std::string_view text, std::string_view extra = {});

}  // namespace orv
