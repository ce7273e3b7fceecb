/*
 * Checks the conversions between numbers and text in both directions, mostly through tables of a
 * value, its text and the expected outcome. Formatting covers the 15-digit general form, the
 * shortest form that reads back unchanged, and the layouts of FloatToStrF. Parsing covers floats,
 * integers, booleans and currency; the Try functions report failure by their result, while the
 * plain ones raise EConvertError. Two further readers work on the decimal digits themselves, so
 * that values a double cannot hold are still told apart. In the tables std::nullopt marks a text
 * that must be refused.
 */
#include "rtl/number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "rtl/exception.h"

namespace orv {
namespace {

TEST(NumberTextTest, FloatToStrIsTheGeneral15DigitForm) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      // The serializers add ".0" to whole numbers themselves; the general
      // form of 3 is "3".
      {3, "3"},
      {0.25, "0.25"},
      {1e20, "1E20"},
      {1.5e-7, "1.5E-7"},
      {-2.5, "-2.5"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {100, "100"},
      {123456789012345, "123456789012345"},
      {999999999999999, "999999999999999"},
      {1e15, "1E15"},
      {1234567890123456, "1.23456789012346E15"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000015, "0.000015"},
      {0.000001, "1E-6"},
      {-0.0000012345, "-1.2345E-6"},
      {0, "0"},
      {-0.0, "0"},
      // Rounded up, DBL_MAX would not read back.
      {DBL_MAX, "1.79769313486231E308"},
      {-DBL_MAX, "-1.79769313486231E308"},
      {5e-324, "4.94065645841247E-324"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {std::nan(""), "NAN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FloatToStr(c.value), c.text);
    // Left unset on purpose of the check below: it is read after the ASSERT has shown that parsing
    // succeeded.
    double back;
    ASSERT_TRUE(TryStrToFloat(c.text, back));
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(back));
    } else {
      // The double itself may differ: 0.333333333333333 does not read back as 1.0 / 3, yet it
      // prints as the same text again.
      EXPECT_EQ(FloatToStr(back), c.text);  // stable under a round trip
    }
  }
  EXPECT_EQ(SingleToStr(0.1f), "0.1");
  // Singles get seven significant digits. A float cannot hold 16777217 and stores 16777216, whose
  // eight digits round to 1.677722E7; 1234567 has exactly seven and stays plain.
  EXPECT_EQ(SingleToStr(16777217.0f), "1.677722E7");
  EXPECT_EQ(SingleToStr(1234567.0f), "1234567");
}

// The fewest digits that read back as the same double, in FloatToStr's
// layout.
TEST(NumberTextTest, FloatToShortestStrReadsBackTheSameDouble) {
  // The sum 0.1 + 0.2 needs all 17 digits, since 0.3 names a different double. The switch to an
  // exponent follows the whole part: 123456789012345.6 has 15 digits before the point and stays
  // plain, 1234567890123456 has 16 and does not.
  const std::pair<double, const char*> cases[] = {
      {0.1 + 0.2, "0.30000000000000004"}, {3, "3"}, {-0.25, "-0.25"},
      {1e20, "1E20"}, {5e-324, "5E-324"}, {-1.5e-7, "-1.5E-7"},
      {1.7976931348623157e308, "1.7976931348623157E308"}, {123456789012345.6, "123456789012345.6"},
      {1234567890123456.0, "1.234567890123456E15"}, {0.00001, "0.00001"}};
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(FloatToShortestStr(value), text) << text;
    double back = 0;
    EXPECT_TRUE(TryStrToFloat(FloatToShortestStr(value), back)) << text;
    // Exact equality is meant here, in contrast to the 15-digit form, where only the text is
    // stable.
    EXPECT_EQ(back, value) << text;
  }
}

TEST(NumberTextTest, FloatToStrFLayouts) {
  const TFormatSettings& fs = FixedFormatSettings();
  const struct {
    double value;
    TFloatFormat format;
    // What digits means depends on the format: decimals for ffFixed, ffNumber and ffCurrency, but
    // the least number of exponent digits for ffExponent and ffGeneral. So -12345 with 3 and 2
    // gives three significant digits and E+04, and 1e20 in the general form with 3 gives 1E020.
    int precision, digits;
    const char* text;
  } cases[] = {
      {2.675, TFloatFormat::ffFixed, 18, 2, "2.68"},
      {-0.001, TFloatFormat::ffFixed, 18, 2, "0.00"},
      {0.5, TFloatFormat::ffFixed, 18, 0, "1"},
      {1234567.891, TFloatFormat::ffNumber, 18, 2, "1,234,567.89"},
      {999.999, TFloatFormat::ffNumber, 18, 2, "1,000.00"},
      {1234.5, TFloatFormat::ffCurrency, 18, 2, "1,234.50$"},
      {-1234.5, TFloatFormat::ffCurrency, 18, 2, "-1,234.50$"},
      {1.5, TFloatFormat::ffExponent, 15, 3, "1.50000000000000E+000"},
      {-12345, TFloatFormat::ffExponent, 3, 2, "-1.23E+04"},
      {1e-10, TFloatFormat::ffExponent, 2, 3, "1.0E-010"},
      {1e20, TFloatFormat::ffGeneral, 15, 3, "1E020"},
      {123.456, TFloatFormat::ffGeneral, 4, 0, "123.5"},
      {123456, TFloatFormat::ffGeneral, 4, 0, "1.235E5"},
  };
  // Rounding goes half away from zero on the decimal value: 2.675 gives 2.68 although its double
  // lies slightly below, and 0.5 gives 1. A result that rounds to zero drops its minus sign, and
  // 999.999 carries over to 1,000.00 with its separator. In the general form 123456 has more whole
  // digits than the precision of 4, hence 1.235E5.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits, fs), c.text);
  }
}

TEST(NumberTextTest, StrToFloatIsStrictAndLocaleFree) {
  // Spaces around the number are skipped, but one inside it is refused. A value too small for a
  // double becomes 0, while one too large is an error. The short word inf is taken and infinity is
  // not, and hexadecimal is refused.
  const struct {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"3.0", 3},
      {"0.25", 0.25},
      {"1E20", 1e20},
      {"1.5E-7", 1.5e-7},
      {"1.5e+7", 1.5e7},
      {" 2.5 ", 2.5},
      {"-.5", -0.5},
      {"+5.", 5},
      {"1e-400", 0},
      {"-inf", -std::numeric_limits<double>::infinity()},
      {"1e400", std::nullopt},
      {"1,5", std::nullopt},
      {"1 000", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"1e", std::nullopt},
      {"0x10", std::nullopt},
      {"infinity", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // An arbitrary start value that none of the rows yields, so that a write on failure would
    // show.
    double v = -42;
    ASSERT_EQ(TryStrToFloat(c.text, v), c.value.has_value());
    if (c.value) {
      EXPECT_EQ(v, *c.value);
    } else {
      EXPECT_EQ(v, -42);  // untouched on failure
    }
  }
  TFormatSettings comma;
  comma.DecimalSeparator = ',';
  EXPECT_EQ(StrToFloat("1,5", comma), 1.5);
  try {
    StrToFloat("x1");
    // FAIL records the failure and returns from the test; it throws nothing, so the handler below
    // sees just the conversion error.
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'x1' is not a valid floating point value");
  }
}

TEST(NumberTextTest, IntegersParseInRange) {
  // One text is tried against three ranges. 2147483648 is one past the 32-bit maximum but fits the
  // other two, -7 has no unsigned form, and 18446744073709551616 is 2^64, one past the largest
  // unsigned value.
  const struct {
    const char* text;
    std::optional<std::int32_t> i32;
    std::optional<std::int64_t> i64;
    std::optional<std::uint64_t> u64;
  } cases[] = {
      {"12", 12, 12, 12u},
      {" -7 ", -7, -7, std::nullopt},
      {"+5", 5, 5, 5u},
      {"2147483647", 2147483647, 2147483647, 2147483647u},
      {"2147483648", std::nullopt, 2147483648, 2147483648u},
      {"-2147483648", -2147483647 - 1, -2147483648LL, std::nullopt},
      {"9223372036854775808", std::nullopt, std::nullopt, 9223372036854775808u},
      {"18446744073709551616", std::nullopt, std::nullopt, std::nullopt},
      {"12.5", std::nullopt, std::nullopt, std::nullopt},
      {"0x1F", std::nullopt, std::nullopt, std::nullopt},
      {"+-1", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // These stay uninitialised and are read only where the matching parse has succeeded.
    std::int32_t i32;
    std::int64_t i64;
    std::uint64_t u64;
    ASSERT_EQ(TryStrToInt(c.text, i32), c.i32.has_value());
    if (c.i32) {
      EXPECT_EQ(i32, *c.i32);
    }
    ASSERT_EQ(TryStrToInt64(c.text, i64), c.i64.has_value());
    if (c.i64) {
      EXPECT_EQ(i64, *c.i64);
    }
    ASSERT_EQ(TryStrToUInt64(c.text, u64), c.u64.has_value());
    if (c.u64) {
      EXPECT_EQ(u64, *c.u64);
    }
  }
  try {
    StrToInt("1x");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'1x' is not a valid integer value");
  }
  // The minimum is a case of its own: its magnitude, 2^63, is one more than the largest positive
  // value.
  EXPECT_EQ(StrToInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
}

// A decimal text read on its digits: the nearest double of the first two
// texts beyond either end is the end itself.
TEST(NumberTextTest, DecimalTextsNameTheirWholeNumberExactly) {
  using W = TDecimalWhole;
  // Taken from numeric_limits because the minimum cannot be written as one literal: the minus sign
  // would apply to 9223372036854775808, which is out of range.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // The exponent moves the point before the kind is decided: 1200e-2 is 12 and whole, 1201e-2 is
  // 12.01 and a fraction. A fraction takes precedence at the edge, so -9223372036854775808.5 is
  // dwFraction and not dwBeyond. Zero digits stay a whole 0 whatever the exponent, as in 0e999999,
  // while 1e-400 is a fraction although a double would read it as 0.
  const struct {
    const char* text;
    W kind;
    // Counts for dwWhole rows; the 0 in the others is a filler that is not compared.
    std::int64_t value;
  } cases[] = {
      {"-9223372036854775808", W::dwWhole, kMin},
      {"-9223372036854775809", W::dwBeyond, 0},
      {"-9223372036854775807", W::dwWhole, kMin + 1},
      {"9223372036854775807", W::dwWhole, kMax},
      {"9223372036854775808", W::dwBeyond, 0},
      {"9223372036854775806", W::dwWhole, kMax - 1},
      {"+9223372036854775807", W::dwWhole, kMax},
      {"-9223372036854776000", W::dwBeyond, 0},
      {"-9.223372036854775808e18", W::dwWhole, kMin},
      {"-9.223372036854775809E18", W::dwBeyond, 0},
      {"-9223372036854775808.0", W::dwWhole, kMin},
      {"-9223372036854775808.5", W::dwFraction, 0},
      {"9007199254740993.000", W::dwWhole, 9007199254740993},
      {"00012", W::dwWhole, 12},
      {"1e3", W::dwWhole, 1000},
      {"1200e-2", W::dwWhole, 12},
      {"1201e-2", W::dwFraction, 0},
      {"5.", W::dwWhole, 5},
      {".5", W::dwFraction, 0},
      {"-0", W::dwWhole, 0},
      {"0e999999", W::dwWhole, 0},
      {"1e19", W::dwBeyond, 0},
      {"1e-400", W::dwFraction, 0},
      {"99999999999999999999999", W::dwBeyond, 0},
      // Texts whose nearest double is whole: the digits tell.
      {"2147483647.00000000001", W::dwFraction, 0},
      {"1.0000000000000001", W::dwFraction, 0},
      {"-2147483648.000000000000000000001", W::dwFraction, 0},
      {"2147483647.000000000000", W::dwWhole, 2147483647},
      {"2147483648", W::dwWhole, 2147483648},
      {"-2147483649", W::dwWhole, -2147483649},
      {"2.147483648e9", W::dwWhole, 2147483648},
      {"", W::dwNoNumber, 0},
      {"-", W::dwNoNumber, 0},
      {".", W::dwNoNumber, 0},
      {"12abc", W::dwNoNumber, 0},
      {"0x10", W::dwNoNumber, 0},
      {"+-1", W::dwNoNumber, 0},
      {"1e", W::dwNoNumber, 0},
      {"true", W::dwNoNumber, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::int64_t value = 0;
    ASSERT_EQ(DecimalTextToInt64(c.text, value), c.kind);
    if (c.kind == W::dwWhole) {
      EXPECT_EQ(value, c.value);
    }
  }
}

// A currency amount read on its digits, rounded to four decimals half away
// from zero as written; nullopt where no amount is taken.
TEST(NumberTextTest, DecimalTextsGiveCurrencyOnTheirDigits) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const struct {
    const char* text;
    // The amount in ten-thousandths: 0.12345 is 1234.5 of them and gives 1235, while 0.12344999
    // stays at 1234. The range is tested after rounding, so 922337203685477.58075 is refused
    // because it rounds up to one past the maximum. An exponent of 401 is refused even for zero,
    // and so is a leading space, which StrToFloat would skip.
    std::optional<std::int64_t> scaled;
  } cases[] = {
      {"0.12345", 1235},
      {"-0.12345", -1235},
      {"0.12344999", 1234},
      {"000.00005", 1},
      {"0.000049", 0},
      {"0.0000001", 0},
      {"0", 0},
      {"-0.0", 0},
      {"12.5e2", 12500000},
      {"1e-4", 1},
      {"900719925474.0993", 9007199254740993},
      {"922337203685477.5807", kMax},
      {"-922337203685477.5808", kMin},
      {"922337203685477.5808", std::nullopt},
      {"922337203685477.58075", std::nullopt},
      {"-922337203685477.58085", std::nullopt},
      {"1e401", std::nullopt},
      {"0e401", std::nullopt},
      {"1e-401", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1e", std::nullopt},
      {" 1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Currency value;
    ASSERT_EQ(TryDecimalTextToCurrency(c.text, value), c.scaled.has_value());
    if (c.scaled) {
      EXPECT_EQ(value.fScaled, *c.scaled);
    }
  }
}

TEST(NumberTextTest, BooleansCurrencyAndHex) {
  const struct {
    const char* text;
    // The words match in any letter case, and a number counts as true unless it is zero. Single
    // letters and other words are refused.
    std::optional<bool> value;
  } bools[] = {
      {"True", true}, {"fALSE", false},      {"0", false},        {"2", true},
      {"-0.5", true}, {"yes", std::nullopt}, {"T", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : bools) {
    SCOPED_TRACE(c.text);
    bool v;
    ASSERT_EQ(TryStrToBool(c.text, v), c.value.has_value());
    if (c.value) {
      EXPECT_EQ(v, *c.value);
    }
  }
  EXPECT_THROW(StrToBool("maybe"), EConvertError);
  EXPECT_EQ(BoolToStr(true), "True");

  // fScaled counts ten-thousandths, so 15000 is 1.5; trailing zeros are dropped, and with them the
  // point when nothing follows it.
  EXPECT_EQ(CurrToStr(Currency::FromScaled(15000)), "1.5");
  EXPECT_EQ(CurrToStr(Currency::FromScaled(30000)), "3");
  EXPECT_EQ(CurrToStr(Currency::FromScaled(-1)), "-0.0001");
  EXPECT_EQ(CurrToStr(Currency::FromScaled(std::numeric_limits<std::int64_t>::min())),
            "-922337203685477.5808");
  // 1.23456 is 12345.6 ten-thousandths, which rounds to 12346.
  EXPECT_EQ(Currency::FromDouble(1.23456).fScaled, 12346);
  EXPECT_THROW(Currency::FromDouble(1e300), EConvertError);
  // Either limit: the last double that fits is kept, the next one beyond is
  // refused (below zero the product rounds to -2^63, which would pass).
  EXPECT_LT(Currency::FromDouble(-922337203685477.5).fScaled, -9223372036854770000);
  // Doubles of this size lie 0.125 apart, so .5 and .625 are neighbours on either side of the
  // limit at .5808. The kept values are compared with a bound because a product near 9.2e18 moves
  // in steps of 1024 and need not be exact.
  EXPECT_THROW(Currency::FromDouble(-922337203685477.625), EConvertError);
  EXPECT_GT(Currency::FromDouble(922337203685477.5).fScaled, 9223372036854770000);
  EXPECT_THROW(Currency::FromDouble(922337203685477.625), EConvertError);
  // An amount survives a double up to 2^53 ten-thousandths; beyond, only
  // those the double holds, and the greatest amount rounds beyond the range.
  const std::pair<std::int64_t, bool> survives[] = {
      {0, true},
      {12345678, true},
      {9007199254740992, true},
      {-9007199254740992, true},
      {9007199254740993, false},
      {-9007199254740993, false},
      {9223372036854770000, true},
      {-9223372036854775000, true},
      {std::numeric_limits<std::int64_t>::max(), false},
      {std::numeric_limits<std::int64_t>::min(), false}};
  // The two large kept rows are 922337203685477 and -922337203685477.5, both multiples of the
  // 0.125 step. The greatest amount ends in .5807, whose nearest double ends in .625 and is out of
  // range.
  for (const auto& [scaled, kept] : survives)
    EXPECT_EQ(Currency::FromScaled(scaled).SurvivesDouble(), kept) << scaled;

  // The second argument is a least width: 255 is padded to four digits, the twelve digits of the
  // last value are not cut to two, and zero still gives one digit.
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_EQ(IntToHex(0, 0), "0");
  EXPECT_EQ(IntToHex(0xDEADBEEFCAFEull, 2), "DEADBEEFCAFE");
}

}  // namespace
}  // namespace orv
