/*
 * Compares, trims and hashes text byte by byte, folding only ASCII letters so that the bytes of
 * longer UTF-8 characters stay unchanged.
 */
#include "rtl/text.h"

#include <cstdint>

namespace orv {

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiLower(c);
  return r;
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiUpper(c);
  return r;
}

int CompareText(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Compared as unsigned, since bytes from 0x80 up would be negative in a signed char and sort
    // before ASCII.
    const auto ca = static_cast<unsigned char>(AsciiLower(a[i]));
    const auto cb = static_cast<unsigned char>(AsciiLower(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool StartsText(std::string_view prefix, std::string_view s) {
  return s.size() >= prefix.size() && SameText(prefix, s.substr(0, prefix.size()));
}

bool EndsText(std::string_view suffix, std::string_view s) {
  // The size test must come first: with a longer suffix the subtraction would wrap around and
  // substr would throw.
  return s.size() >= suffix.size() && SameText(suffix, s.substr(s.size() - suffix.size()));
}

// Returns a view into the caller's text: "  a\t" gives b = 2, e = 3 and so "a".
std::string_view Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::size_t CaseInsensitiveHash::operator()(std::string_view s) const noexcept {
  // FNV-1a over the lower-cased bytes.
  std::uint64_t h = 1469598103934665603ull;
  for (char c : s) {
    // Folded as in SameText, because keys that compare equal must hash alike.
    h ^= static_cast<unsigned char>(AsciiLower(c));
    h *= 1099511628211ull;
  }
  return static_cast<std::size_t>(h);
}

}  // namespace orv
