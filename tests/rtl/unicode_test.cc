/*
 * Runs tables of matching UTF-8 and UTF-16 texts through the conversions. Well-formed pairs must
 * convert both ways, while malformed input in either encoding turns into U+FFFD instead of
 * raising. Utf16Length is held to the size of the converted text, and IsValidUtf8 must tell the
 * two kinds of table apart.
 */
#include "rtl/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace orv {
namespace {

TEST(UnicodeTest, WellFormedTextRoundTrips) {
  // The pairs cover sequences of one to four bytes, U+FFFD as genuine input, and the lowest and
  // highest characters that need a surrogate pair. The last one gives its length explicitly,
  // because a plain literal would end the text at the NUL.
  const struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xEF\xBF\xBD", u"\uFFFD"},
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
      {"a\xF0\x90\x80\x80z", u"a\xD800\xDC00z"},
      {std::string("nul\0in", 6), std::u16string(u"nul\0in", 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
    EXPECT_EQ(Utf16Length(c.utf8), c.utf16.size());
    EXPECT_TRUE(IsValidUtf8(c.utf8));
  }
}

// E2 82 is a correct start of a three-byte sequence, so both bytes together give one U+FFFD. C0
// can start no sequence at all, so C0 AF gives two, one for each byte.
TEST(UnicodeTest, MalformedUtf8BecomesReplacementCharacters) {
  // One U+FFFD per maximal ill-formed subsequence.
  const struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"\x80", u"\uFFFD"},
      {"a\xC3", u"a\uFFFD"},
      {"\xC3\x28", u"\uFFFD("},
      {"\xE2\x82", u"\uFFFD"},
      {"\xE2\x82z", u"\uFFFDz"},
      {"\xF0\x9F\x98", u"\uFFFD"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong "/"
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},            // overlong, three bytes
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"\xFE\xFF", u"\uFFFD\uFFFD"},
      {"\xE2\x82\xAC\x80\xE2\x82\xAC", u"\u20AC\uFFFD\u20AC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.utf8));
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(Utf16Length(c.utf8), c.utf16.size());
    EXPECT_FALSE(IsValidUtf8(c.utf8));
    // Repairing the text directly must give the same bytes as going to UTF-16 and back.
    EXPECT_EQ(ToValidUtf8(c.utf8), Utf16ToUtf8(c.utf16));
    EXPECT_TRUE(IsValidUtf8(ToValidUtf8(c.utf8)));
  }
}

// A pair in the wrong order gives two replacements. In D83D D83D DE00 only the first unit is
// replaced, as the second still pairs with DE00.
TEST(UnicodeTest, UnpairedSurrogatesBecomeReplacementCharacters) {
  const struct {
    std::u16string utf16;
    std::string utf8;
  } cases[] = {
      {u"\xD83D", "\xEF\xBF\xBD"},
      {u"\xDE00x", "\xEF\xBF\xBDx"},
      {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
  }
}

// 0x110000 lies past the last code point and 0xDC00 is a surrogate. Each is appended as the three
// bytes of U+FFFD, so the output grows even for a refused value.
TEST(UnicodeTest, AppendUtf8RefusesNonCharacters) {
  std::string out;
  AppendUtf8(out, 0x24);
  AppendUtf8(out, 0x10FFFF);
  AppendUtf8(out, 0x110000);
  AppendUtf8(out, 0xDC00);
  EXPECT_EQ(out, "$\xF4\x8F\xBF\xBF\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace orv
