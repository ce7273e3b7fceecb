// Text encodings by name: the names scripts use, round trips, and what
// happens to characters and bytes that do not fit.
#include "rtl/text_encoding.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(TextEncoding, NamesAndCodePages) {
  struct Case {
    const char* name;
    const char* found;  // nullptr: not known
  };
  const Case cases[] = {
      {"utf-8", "UTF-8"},       {"65001", "UTF-8"},         {"UTF8", "UTF-8"},
      {"utf-16", "UTF-16LE"},   {"Unicode", "UTF-16LE"},    {"1200", "UTF-16LE"},
      {"1201", "UTF-16BE"},     {"1252", "CP1252"},         {"windows-1252", "WINDOWS-1252"},
      {"latin1", "LATIN1"},     {"", nullptr},              {"no-such-encoding", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<TTextEncoding> encoding = TTextEncoding::Find(c.name);
    ASSERT_EQ(encoding.has_value(), c.found != nullptr);
    if (encoding) {
      EXPECT_EQ(encoding->Name(), c.found);
    }
  }
}

TEST(TextEncoding, RoundTripsWithoutByteOrderMark) {
  const TTextEncoding utf16 = *TTextEncoding::Find("utf-16");
  EXPECT_EQ(utf16.Encode("a\xC3\xA9"), (Bytes{'a', 0, 0xE9, 0}));
  EXPECT_EQ(utf16.Decode(Bytes{'a', 0, 0xE9, 0}), "a\xC3\xA9");
  // A byte-order mark among the bytes is a character like any other.
  EXPECT_EQ(utf16.Decode(Bytes{0xFF, 0xFE, 'a', 0}), "\xEF\xBB\xBF" "a");
  const TTextEncoding latin1 = *TTextEncoding::Find("ISO-8859-1");
  EXPECT_EQ(latin1.Encode("\xC3\xA9t\xC3\xA9"), (Bytes{0xE9, 't', 0xE9}));
  EXPECT_EQ(latin1.Decode(Bytes{0xE9, 't'}), "\xC3\xA9t");
  EXPECT_EQ(TTextEncoding().Encode("x\xC3\xA9"), (Bytes{'x', 0xC3, 0xA9}));
}

TEST(TextEncoding, WhatDoesNotFitIsReplaced) {
  // The euro sign has no place in Latin-1; the text goes on after it.
  const TTextEncoding latin1 = *TTextEncoding::Find("latin1");
  EXPECT_EQ(latin1.Encode("a\xE2\x82\xAC" "b"), (Bytes{'a', '?', 'b'}));
  // An odd trailing byte of UTF-16 and a lone surrogate decode as U+FFFD.
  const TTextEncoding utf16 = *TTextEncoding::Find("UTF-16LE");
  EXPECT_EQ(utf16.Decode(Bytes{'a', 0, 'b'}), "a\xEF\xBF\xBD");
  EXPECT_EQ(utf16.Decode(Bytes{0x00, 0xD8, 'c', 0}), "\xEF\xBF\xBD" "c");
}

}  // namespace
}  // namespace orv
