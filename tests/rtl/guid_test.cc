/*
 * Checks how TGUID values are generated, printed and parsed. Fresh values are tested through their
 * hex form; a value with known fields is then printed in three layouts and read back through
 * FromString, which must raise EConvertError on text that strays from the accepted shapes.
 */
#include "rtl/guid.h"

#include <gtest/gtest.h>

#include <set>

#include "rtl/exception.h"

namespace orv {
namespace {

TEST(Guid, NewGuidsAreRandomVersion4) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const TGUID g = TGUID::NewGuid();
    const std::string hex = g.ToHex();
    ASSERT_EQ(hex.size(), 32u);
    ASSERT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
    // D1 fills digits 0 to 7, D2 8 to 11 and D3 12 to 15, so index 12 opens D3 and index 16 opens
    // D4. A leading 8, 9, a or b means the top two bits of D4 are 10.
    EXPECT_EQ(hex[12], '4') << hex;                                          // version
    EXPECT_NE(std::string("89ab").find(hex[16]), std::string::npos) << hex;  // variant
    EXPECT_TRUE(seen.insert(hex).second) << "repeated " << hex;
  }
}

TEST(Guid, TextFormsFollowTheFieldOrder) {
  TGUID g;
  g.D1 = 0x0123ABCD;
  g.D2 = 0x45EF;
  g.D3 = 0x0A0B;
  g.D4 = {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01, 0x02, 0xFF};
  EXPECT_EQ(g.ToHex(), "0123abcd45ef0a0bdeadbeef000102ff");
  EXPECT_EQ(g.ToHexUpper(), "0123ABCD45EF0A0BDEADBEEF000102FF");
  EXPECT_EQ(g.ToString(), "{0123ABCD-45EF-0A0B-DEAD-BEEF000102FF}");
  // The fourth text has dashes but no braces, a layout that none of the three printing methods
  // gives.
  for (const std::string& text : {g.ToHex(), g.ToHexUpper(), g.ToString(),
                                  std::string("0123abcd-45ef-0a0b-dead-beef000102ff")}) {
    EXPECT_EQ(TGUID::FromString(text), g) << text;
  }
  EXPECT_TRUE(TGUID{}.IsEmpty());
  EXPECT_EQ(TGUID{}.ToHex(), std::string(32, '0'));
}

TEST(Guid, MalformedTextsRaise) {
  for (const char* text :
       {"", "0123", "0123abcd45ef0a0bdeadbeef000102f", "0123abcd45ef0a0bdeadbeef000102fg",
        "{0123ABCD-45EF-0A0B-DEAD-BEEF000102FF", "{0123ABCD45EF-0A0B-DEAD-BEEF000102FF-}",
        "(0123ABCD-45EF-0A0B-DEAD-BEEF000102FF)"}) {
    EXPECT_THROW(TGUID::FromString(text), EConvertError) << text;
  }
}

}  // namespace
}  // namespace orv
