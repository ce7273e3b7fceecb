/*
 * Text helpers that split, trim, compare, quote and clean UTF-8 strings. Trimming, caseless
 * comparison and identifier cleaning decode whole characters, while the others work on bytes and
 * touch multi-byte sequences only where they match them in full. The three script quoting
 * functions share one escaping routine, and file path cleaning builds on SplitString. Results are
 * new strings, and no state is kept between calls.
 */
#include "common/text_utils.h"

#include <algorithm>

#include "common/safe_path.h"
#include "rtl/text.h"
#include "rtl/unicode.h"

namespace orv {

namespace {

// DecodeUtf8 moves pos past the character it reads, which is what advances this loop and the
// similar ones below.
std::vector<char32_t> CodePoints(std::string_view text) {
  std::vector<char32_t> points;
  for (std::size_t pos = 0; pos < text.size();) points.push_back(DecodeUtf8(text, pos));
  return points;
}

// Simple lower-case mapping for the alphabets whose case pairs follow fixed
// offsets: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic.
char32_t FoldCase(char32_t c) {
  if (c < 0x80) return static_cast<char32_t>(AsciiLower(static_cast<char>(c)));
  // 0xD7 is the multiplication sign; shifting it would make it equal to the division sign, 0xF7.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x130 || c == 0x131) return U'i';  // dotted and dotless I
    if (c == 0x178) return 0xFF;
    // Capitals are odd in these two ranges and even in the rest of the block: 0x139 folds to
    // 0x13A, but 0x100 to 0x101.
    const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (oddUpper) return (c % 2 == 1) ? c + 1 : c;
    // These have no partner in the block; 0x138 is even and would otherwise fold to 0x139, an
    // unrelated letter.
    if (c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
  // Capital sigma, 0x3A3, folds to 0x3C3 as well, so all three forms compare equal.
  if (c == 0x3C2) return 0x3C3;  // final sigma
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  return c;
}

bool IsAsciiIdentifierChar(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Characters a file name may not hold, besides the control characters.
constexpr std::string_view kInvalidFileNameChars = "\"*:<>?|";

}  // namespace

// Empty parts are kept: "a,,b," split at "," gives "a", "", "b" and "". Empty text gives no parts
// at all, not one empty part.
std::vector<std::string> SplitString(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  if (separator.empty()) return {std::string(text)};
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) break;
    parts.emplace_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  parts.emplace_back(text.substr(start));
  return parts;
}

// Cuts at the first separator: "k=v=w" gives "k" here and "v=w" from SeparateRight. Without a
// match both return the whole text.
std::string SeparateLeft(std::string_view text, std::string_view separator) {
  const std::size_t at = separator.empty() ? std::string_view::npos : text.find(separator);
  return std::string(at == std::string_view::npos ? text : text.substr(0, at));
}

std::string SeparateRight(std::string_view text, std::string_view separator) {
  const std::size_t at = separator.empty() ? std::string_view::npos : text.find(separator);
  return std::string(at == std::string_view::npos ? text : text.substr(at + separator.size()));
}

std::string TrimEx(std::string_view text, std::string_view characters) {
  const std::vector<char32_t> set = CodePoints(characters);
  const auto inSet = [&set](char32_t c) {
    return std::find(set.begin(), set.end(), c) != set.end();
  };
  // Character boundaries, so that only whole characters are cut.
  std::vector<std::size_t> starts;
  std::vector<char32_t> points;
  for (std::size_t pos = 0; pos < text.size();) {
    starts.push_back(pos);
    points.push_back(DecodeUtf8(text, pos));
  }
  std::size_t first = 0;
  std::size_t last = points.size();
  while (first < last && inSet(points[first])) ++first;
  while (last > first && inSet(points[last - 1])) --last;
  // When everything is trimmed, first can equal the number of characters, and starts[first] would
  // then be out of range.
  if (first == last) return {};
  const std::size_t begin = starts[first];
  // The kept text ends where the first trimmed character after it starts. Trimming "-" from "-é-"
  // gives starts 0, 1, 3, first 1 and last 2, so bytes 1 to 3 remain.
  const std::size_t end = last < starts.size() ? starts[last] : text.size();
  return std::string(text.substr(begin, end - begin));
}

std::string StringReplaceChars(std::string_view text, char character, std::string_view set) {
  std::string result(text);
  for (char& c : result) {
    // Only ASCII bytes are replaced, so a byte in set can never break up a multi-byte character.
    if (static_cast<unsigned char>(c) < 0x80 && set.find(c) != std::string_view::npos) {
      c = character;
    }
  }
  return result;
}

std::string UpperCaseFirstChar(std::string_view text, bool lowerRest) {
  std::string result = lowerRest ? LowerCase(text) : std::string(text);
  if (!result.empty()) result[0] = AsciiUpper(result[0]);
  return result;
}

std::string LowerCaseFirstChar(std::string_view text, bool lowerRest) {
  std::string result = lowerRest ? LowerCase(text) : std::string(text);
  if (!result.empty()) result[0] = AsciiLower(result[0]);
  return result;
}

bool AnsiSameText(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    // Each index advances by its own character's length, so texts of different byte lengths can
    // match, such as U+0130 and "i".
    if (FoldCase(DecodeUtf8(a, i)) != FoldCase(DecodeUtf8(b, j))) return false;
  }
  // Both must be used up, otherwise a text would equal any longer one that starts with it.
  return i == a.size() && j == b.size();
}

std::string QuotedStr(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 2);
  result += '\'';
  for (const char c : text) {
    // Doubles an inner quote, as SQL literals need: it's becomes 'it''s'.
    if (c == '\'') result += '\'';
    result += c;
  }
  result += '\'';
  return result;
}

std::string DoubleQuotedStr(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 2);
  result += '"';
  result += text;
  result += '"';
  return result;
}

namespace {

// Escapes what both literal kinds share; quote is the literal's own
// delimiter.
std::string QuoteForScript(std::string_view text, char quote, bool templateLiteral) {
  std::string result;
  result.reserve(text.size() + 2);
  result += quote;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Only the literal's own delimiter is escaped, so the result is valid just inside the kind of
    // quotes it was made with.
    if (c == '\\' || c == quote) {
      result += '\\';
      result += c;
    } else if (c == '\r') {
      // A raw line break would end a quoted literal, and a template literal would read a raw
      // carriage return as a line feed.
      result += "\\r";
    } else if (c == '\n') {
      result += "\\n";
    } else if (templateLiteral && c == '$' && i + 1 < text.size() && text[i + 1] == '{') {
      // Keeps "${" from opening a substitution; a "$" before anything else is copied as it is.
      result += "\\$";
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      // U+2028 LINE SEPARATOR and U+2029 PARAGRAPH SEPARATOR.
      result += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // Skips the last two bytes of the three-byte character; the loop's own step skips the first.
      i += 2;
    } else {
      result += c;
    }
  }
  result += quote;
  return result;
}

}  // namespace

std::string QuotedJsString(std::string_view text) { return QuoteForScript(text, '\'', false); }

std::string QuotedJsDoubleString(std::string_view text) { return QuoteForScript(text, '"', false); }

std::string QuotedJsLiterals(std::string_view text) { return QuoteForScript(text, '`', true); }

std::string AdjustForFileSystem(std::string_view text, std::string_view extra) {
  std::string cleaned(text);
  for (char& c : cleaned) {
    const auto code = static_cast<unsigned char>(c);
    // Tested before extra, so a backslash becomes a separator even when extra lists it.
    if (c == '\\') {
      c = '/';
      continue;
    }
    if (code < 0x20 || kInvalidFileNameChars.find(c) != std::string_view::npos ||
        (code < 0x80 && extra.find(c) != std::string_view::npos)) {
      c = '_';
    }
  }
  // Blanks are trimmed (control characters are "_" by now). Both separator
  // styles separate folders; each folder name is a safe segment, so "." and
  // ".." name folders of their own instead of this one or its parent.
  std::string result;
  for (const std::string& segment : SplitString(Trim(cleaned), "/")) {
    // Leading, doubled and trailing slashes leave empty segments, which are dropped: "/a//b/"
    // yields the segments "a" and "b".
    if (segment.empty()) continue;
    if (!result.empty()) result += '/';
    result += SafePathSegment(segment);
  }
  return result;
}

std::string AdjustForJavaScript(std::string_view text, std::string_view /*extra*/) {
  std::string result;
  result.reserve(text.size());
  bool first = true;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = DecodeUtf8(text, pos);
    // A leading digit is replaced, not prefixed: "1a" becomes "_a", while "a1" stays. A multi-byte
    // character becomes one "_", not one per byte.
    const bool keep = IsAsciiIdentifierChar(c) && !(first && c >= '0' && c <= '9');
    result += keep ? static_cast<char>(c) : '_';
    first = false;
  }
  return result;
}

}  // namespace orv
