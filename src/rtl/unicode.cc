/*
 * Converts text between UTF-8 and UTF-16 one code point at a time. DecodeUtf8 and AppendUtf8 hold
 * the rules for bad input; the converting, counting and checking functions loop over them with a
 * position that moves on by at least one unit per step, so each loop ends. No state is kept
 * between calls.
 */
#include "rtl/unicode.h"

namespace orv {

char32_t DecodeUtf8(std::string_view s, std::size_t& pos) {
  const auto b0 = static_cast<unsigned char>(s[pos++]);
  if (b0 < 0x80) return b0;
  int need;
  char32_t cp;
  // The allowed range of the second byte narrows for E0, ED, F0 and F4: that
  // is what rules out overlong forms, surrogates and values beyond U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return kReplacementChar;
  }
  // Each continuation byte adds six bits: E2 82 AC starts with cp = 2, becomes 0x82 and ends as
  // 0x20AC. The narrowed range holds for the first pass only.
  for (int k = 0; k < need; ++k) {
    if (pos >= s.size()) return kReplacementChar;
    const auto b = static_cast<unsigned char>(s[pos]);
    if (b < lo || b > hi) return kReplacementChar;  // the offending byte starts anew
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    ++pos;
  }
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp >= 0xD800 && (cp <= 0xDFFF || cp > 0x10FFFF)) cp = kReplacementChar;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // Enough for any input: one to three bytes give one unit, four give two.
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    const auto c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
      out += static_cast<char16_t>(c);
      ++pos;
      continue;
    }
    const char32_t cp = DecodeUtf8(s, pos);
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 after the subtraction; its upper ten bits, 0x3D, give D83D and its
      // lower ten, 0x200, give DE00.
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  // Most texts are ASCII (names, identifiers, numbers): their leading ASCII
  // run is copied unit by unit without the general encoder.
  std::size_t i = 0;
  while (i < s.size() && s[i] < 0x80) ++i;
  std::string out(i, '\0');
  for (std::size_t k = 0; k < i; ++k) out[k] = static_cast<char>(s[k]);
  if (i == s.size()) return out;
  // Three bytes per unit is the upper bound: a surrogate pair needs four bytes for its two units.
  out.reserve(i + (s.size() - i) * 3);
  for (; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
    }
    AppendUtf8(out, cp);  // a lone surrogate turns into U+FFFD there
  }
  return out;
}

std::size_t Utf16Length(std::string_view s) {
  std::size_t n = 0, pos = 0;
  while (pos < s.size()) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
      ++n;
    } else {
      n += DecodeUtf8(s, pos) >= 0x10000 ? 2 : 1;
    }
  }
  return n;
}

bool IsValidUtf8(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t start = pos;
    if (DecodeUtf8(s, pos) == kReplacementChar) {
      // A genuine U+FFFD is three bytes EF BF BD; anything else was malformed.
      if (pos - start != 3) return false;
      // Malformed input can also span three bytes, as F0 9F 98 at the end of a text does, but a
      // bad sequence that starts with EF takes two at most.
      if (static_cast<unsigned char>(s[start]) != 0xEF) return false;
    }
  }
  return true;
}

std::string ToValidUtf8(std::string text) {
  if (IsValidUtf8(text)) return text;
  std::string valid;
  valid.reserve(text.size() + text.size() / 2);
  for (std::size_t pos = 0; pos < text.size();) AppendUtf8(valid, DecodeUtf8(text, pos));
  return valid;
}

// Looks at the first byte cut off and steps back while it is a continuation byte: for 61 C3 A9 and
// size 2, A9 moves the cut to 1 and leaves 61.
std::string_view Utf8Prefix(std::string_view text, std::size_t size) {
  if (text.size() <= size) return text;
  while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
  return text.substr(0, size);
}

}  // namespace orv
