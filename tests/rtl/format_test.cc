/*
 * Checks the formatter's specifiers, its errors and its ways of being called. One table runs
 * through FormatArgs, where a case holds either the expected text or a null pointer for a call
 * that must raise. The later tests cover the wording of the errors, the braced and variadic forms
 * of Format, and separators taken from settings.
 */
#include "rtl/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rtl/exception.h"
#include "rtl/variant.h"

namespace orv {
namespace {

struct FormatCase {
  const char* format;
  std::vector<FormatArg> args;
  const char* expected;  // nullptr: the call raises EConvertError
};

TEST(FormatTest, Specifiers) {
  // Variants convert where plain arguments do not: twelve passes for %s and %.1f, while a plain
  // integer raises for both. A text variant works for %d only if it holds a number.
  const Variant twelve(12);
  const Variant seven("7");
  const Variant nothing = Variant::Null();
  const Variant notNumber("x");
  const std::string owned = "owned";
  // Some results differ from printf. %.0f rounds 2.5 up to 3, and %.3e counts all digits, giving
  // 1.23E+004. Negative numbers under %u and %x wrap at the argument's own width, 32 or 64 bits.
  // An index also moves the position: after %0:s a bare %s takes argument 1. String width and
  // precision count characters, so the two bytes of an accented letter count as one.
  const FormatCase cases[] = {
      {"%s", {"abc"}, "abc"},
      {"%s|%s", {owned, std::string_view("view")}, "owned|view"},
      {"%s", {'c'}, "c"},
      {"%d", {42}, "42"},
      {"%d", {std::int64_t{-9000000000}}, "-9000000000"},
      {"%d", {std::uint64_t{18446744073709551615u}}, "18446744073709551615"},
      {"%5d|%-5d|", {42, 42}, "   42|42   |"},
      {"%.3d", {-5}, "-005"},
      {"%u", {-1}, "4294967295"},
      {"%u", {std::int64_t{-1}}, "18446744073709551615"},
      {"%x", {255}, "FF"},
      {"%x", {-1}, "FFFFFFFF"},
      {"%x", {std::int64_t{-1}}, "FFFFFFFFFFFFFFFF"},
      {"%.2x-%.2x-%.2x", {0x1a, 0, 0x5e}, "1A-00-5E"},
      {"%8.4X", {0xbeef}, "    BEEF"},
      {"%f", {1.5}, "1.50"},
      {"%.3f", {2.0 / 3}, "0.667"},
      {"%.0f", {2.5}, "3"},
      {"%f", {Currency::FromScaled(12345)}, "1.23"},
      {"%g", {0.25}, "0.25"},
      {"%g", {3.0}, "3"},
      {"%e", {1.5}, "1.50000000000000E+000"},
      {"%.3e", {12345.0}, "1.23E+004"},
      {"%n", {1234567.891}, "1,234,567.89"},
      {"%.0n", {-1234567.5}, "-1,234,568"},
      {"%m", {1234.5}, "1,234.50$"},
      {"%10.1f|", {-3.14159}, "      -3.1|"},
      {"%1:s %0:s %s", {"a", "b"}, "b a b"},
      {"%0:s-%0:s", {"x"}, "x-x"},
      {"%*d", {5, 42}, "   42"},
      {"%-*s|", {4, "ab"}, "ab  |"},
      {"%.*f", {1, 2.25}, "2.3"},
      {"%.2s", {"abcdef"}, "ab"},
      {"%.1s|%3s", {"\xC3\xA9!", "\xC3\xA9"}, "\xC3\xA9|  \xC3\xA9"},
      {"100%%", {}, "100%"},
      {"no specifiers", {}, "no specifiers"},
      {"%s=%d", {twelve, seven}, "12=7"},
      {"[%s]", {nothing}, "[]"},
      {"%.1f", {twelve}, "12.0"},
      {"%p", {nullptr}, "0000000000000000"},
      {"%s%s_%d", {"FIELD", "ID", 3}, "FIELDID_3"},
      {"HTTP/1.0 %d %s", {200, "OK"}, "HTTP/1.0 200 OK"},
      // Wrong kinds, unknown types and missing arguments.
      {"%d", {"x"}, nullptr},
      {"%d", {1.5}, nullptr},
      {"%s", {1}, nullptr},
      {"%f", {1}, nullptr},
      {"%x", {2.0}, nullptr},
      {"%p", {"x"}, nullptr},
      {"%d", {notNumber}, nullptr},
      {"%d %d", {1}, nullptr},
      {"%k", {1}, nullptr},
      {"%", {}, nullptr},
      {"%5", {1}, nullptr},
      {"%*d", {"x", 1}, nullptr},
      {"%2:s", {"a", "b"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    // Error cases leave the loop body here, before the null pointer could be compared as text.
    if (!c.expected) {
      EXPECT_THROW(FormatArgs(c.format, c.args), EConvertError);
      continue;
    }
    EXPECT_EQ(FormatArgs(c.format, c.args), c.expected);
  }
}

TEST(FormatTest, ErrorsQuoteTheFormat) {
  try {
    Format("%d items", {"x"});
    // Reached only if Format raised nothing; without it a missing error would pass unnoticed.
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Format '%d items' invalid or incompatible with argument");
  }
  try {
    Format("%s and %s", {"x"});
    FAIL();
  } catch (const EConvertError& e) {
    // Running out of arguments has its own message, apart from the one for an argument of the
    // wrong kind.
    EXPECT_STREQ(e.what(), "No argument for format '%s and %s'");
  }
}

TEST(FormatTest, BracedAndVariadicForms) {
  EXPECT_EQ(Format("List index out of bounds (%d)", {7}), "List index out of bounds (7)");
  EXPECT_EQ(Format("%s-%d-%s", "a", 1, std::string("b")), "a-1-b");
  EXPECT_EQ(Format("plain"), "plain");
  TFormatSettings settings;
  // Only the separators change; the two decimals of %n stay.
  settings.ThousandSeparator = '\'';
  settings.DecimalSeparator = ',';
  const FormatArg args[] = {1234.5};
  EXPECT_EQ(FormatArgs("%n", args, settings), "1'234,50");
}

}  // namespace
}  // namespace orv
