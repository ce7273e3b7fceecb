/*
 * Checks the conversions between TDateTime, a count of days from 30 December 1899 held in a
 * double, and calendar parts, ISO 8601 text, Unix milliseconds, formatted text and local time.
 * Most tests walk a table of cases, and an empty optional marks a text that must be refused.
 * Results are often compared as ISO text, which settles equality to the millisecond and ignores
 * the last bits of the double.
 */
#include "rtl/date_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "rtl/exception.h"
#include "rtl/zone_guard.h"

namespace orv {
namespace {

// Time parts left out are zero, so At(2024, 3, 5) is midnight.
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return EncodeDateTime({y, mo, d, h, mi, s, ms});
}

TEST(DateTimeTest, EncodesAndDecodesAroundDayZero) {
  EXPECT_EQ(At(1899, 12, 30).fValue, 0);
  EXPECT_EQ(At(1970, 1, 1).fValue, 25569);
  // The whole part picks the day and the size of the fraction the time: -1.25 is day -1 plus a
  // quarter day, 06:00 on 29 December, not 18:00 on the 28th.
  EXPECT_EQ(At(1899, 12, 29, 6).fValue, -1.25);  // the fraction still runs forwards
  EXPECT_EQ(At(1, 1, 1).fValue, -693593);
  EXPECT_EQ(At(2024, 2, 29).fValue, 45351);

  const DateTimeParts p = DecodeDateTime(TDateTime(-1.25));
  EXPECT_EQ(p.Year, 1899);
  EXPECT_EQ(p.Month, 12);
  EXPECT_EQ(p.Day, 29);
  EXPECT_EQ(p.Hour, 6);
  // Just below midnight rounds to the next day.
  const DateTimeParts q = DecodeDateTime(TDateTime(45351.9999999999));
  // The value is about nine microseconds short of midnight. Rounding to milliseconds fills the
  // day, and the carry must move the date too, from 29 February to 1 March.
  EXPECT_EQ(q.Day, 1);
  EXPECT_EQ(q.Month, 3);
  EXPECT_EQ(q.Hour, 0);

  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(10000, 1, 1), EConvertError);
  // Hour 24 is refused here, although the ISO reader accepts 24:00 as the next midnight.
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(DecodeDateTime(TDateTime(std::nan(""))), EConvertError);
  EXPECT_EQ(DayOfWeek(At(2024, 3, 5)), 3);  // a Tuesday; Sunday is 1
  // Noon on 29 December 1899 is -1.5. Dropping the fraction gives day -1, a Friday; rounding down
  // to -2 would give Thursday.
  EXPECT_EQ(DayOfWeek(At(1899, 12, 29, 12)), 6);
}

TEST(DateTimeTest, ISO8601TextsBothWays) {
  // The rows take in both ends of the year range, a leap day, a single millisecond and a value
  // before day 0.
  const struct {
    TDateTime value;
    const char* text;
  } cases[] = {
      {TDateTime(0), "1899-12-30T00:00:00.000Z"},
      {TDateTime(25569), "1970-01-01T00:00:00.000Z"},
      {At(2024, 1, 31, 13, 5, 9, 250), "2024-01-31T13:05:09.250Z"},
      {TDateTime(-1.25), "1899-12-29T06:00:00.000Z"},
      {At(1, 1, 1), "0001-01-01T00:00:00.000Z"},
      {At(9999, 12, 31, 23, 59, 59, 999), "9999-12-31T23:59:59.999Z"},
      {At(2000, 2, 29, 0, 0, 0, 1), "2000-02-29T00:00:00.001Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DateToISO8601(c.value), c.text);
    TDateTime back;
    ASSERT_TRUE(TryISO8601ToDate(c.text, back));
    EXPECT_EQ(DateToISO8601(back), c.text);
    // A tolerance of 1e-9 days is under a tenth of a millisecond.
    EXPECT_NEAR(back.fValue, c.value.fValue, 1e-9);
  }
}

TEST(DateTimeTest, ISO8601ReadsZonesAsUTC) {
  // Offsets are subtracted to reach UTC: 01:00 at +0130 is 23:30 the day before. A text without a
  // zone is taken as UTC already. Digits past milliseconds are rounded, so .2505 gives 251 ms and
  // .9996 carries into the next second.
  const struct {
    const char* text;
    std::optional<TDateTime> expected;
  } cases[] = {
      {"2024-01-31T15:05:09.250+02:00", At(2024, 1, 31, 13, 5, 9, 250)},
      {"2024-01-31T08:05:09.25-05:00", At(2024, 1, 31, 13, 5, 9, 250)},
      {"2024-01-01T01:00:00+0130", At(2023, 12, 31, 23, 30)},
      {"2024-01-01T01:00:00+01", At(2024, 1, 1)},
      {"1899-12-30T02:00:00+03:00", At(1899, 12, 29, 23)},
      {"2024-01-31", At(2024, 1, 31)},
      {"2024-01-31T13:05", At(2024, 1, 31, 13, 5)},
      {"2024-01-31 13:05:09", At(2024, 1, 31, 13, 5, 9)},
      {"2024-01-31T13:05:09.2505Z", At(2024, 1, 31, 13, 5, 9, 251)},
      {"2024-01-31T13:05:09.9996Z", At(2024, 1, 31, 13, 5, 10)},
      {"2024-01-31T24:00:00Z", At(2024, 2, 1)},
      {"2024-13-01", std::nullopt},
      {"2024-02-30", std::nullopt},
      {"2024-01-31T25:00:00Z", std::nullopt},
      {"2024-01-31T13:05:09Zjunk", std::nullopt},
      {"2024-01-31T13:05:09+5", std::nullopt},
      {"2024-01-31T13:05:09.Z", std::nullopt},
      {"31.01.2024", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TDateTime got;
    // An ASSERT ends the whole test at the first mismatch, so the rows after it do not run.
    ASSERT_EQ(TryISO8601ToDate(c.text, got), c.expected.has_value());
    if (c.expected) {
      EXPECT_EQ(DateToISO8601(got), DateToISO8601(*c.expected));
    }
  }
  EXPECT_THROW(ISO8601ToDate("soon"), EConvertError);
}

TEST(DateTimeTest, MillisecondsSince1970BothWays) {
  // Day 25569 is 1 January 1970. For -1.25 the day is 25570 days before it, and the six hours are
  // then added, not subtracted.
  const struct {
    TDateTime value;
    std::int64_t ms;
  } cases[] = {
      {TDateTime(25569), 0},
      {TDateTime(25570), 86400000},
      {At(1969, 12, 31, 23, 59, 59, 999), -1},
      {TDateTime(0), -25569LL * 86400000},
      {At(2024, 1, 31, 13, 5, 9, 250), 1706706309250},
      // Before day 0 the time of day still counts forwards from midnight.
      {TDateTime(-1.25), -25570LL * 86400000 + 6 * 3600000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(DateTimeToUnixMs(c.value), c.ms);
    EXPECT_NEAR(UnixMsToDateTime(c.ms).fValue, c.value.fValue, 1e-9);
  }
}

TEST(DateTimeTest, FormatDateTimePatterns) {
  // Day, month, hour, minute and second have one digit each and the milliseconds two, so missing
  // or extra padding shows in the output.
  const TDateTime t = At(2024, 3, 5, 7, 8, 9, 45);
  TFormatSettings slashes = FixedFormatSettings();
  // A slash in a pattern stands for the date separator: it prints a dot with the fixed settings
  // and a slash with these.
  slashes.DateSeparator = '/';
  slashes.TimeAMString = "AM";
  slashes.TimePMString = "PM";
  // mm means the month except after an hour, where it means minutes: dd.mm.yy-hh.mm gives 03 and
  // then 08. Pattern c leaves out the time at midnight, and an empty pattern acts like c. With an
  // am/pm mark, hour 19 prints as 7 and hour 0 as 12.
  const struct {
    const char* pattern;
    TDateTime value;
    const TFormatSettings& settings;
    const char* expected;
  } cases[] = {
      {"c", t, FixedFormatSettings(), "5.3.2024 7:08:09.45"},
      {"c", At(2024, 3, 5), FixedFormatSettings(), "5.3.2024"},
      {"", t, FixedFormatSettings(), "5.3.2024 7:08:09.45"},
      {"dd/mm/yyyy hh:nn:ss.zzz", t, FixedFormatSettings(), "05.03.2024 07:08:09.045"},
      {"dd/mm/yyyy hh:nn:ss.zzz", t, slashes, "05/03/2024 07:08:09.045"},
      {"dd.mm.yy-hh.mm", t, FixedFormatSettings(), "05.03.24-07.08"},
      {"ddddd", t, FixedFormatSettings(), "5.3.2024"},
      {"dddddd", t, FixedFormatSettings(), "5. March 2024"},
      {"ddd dddd mmm mmmm", t, FixedFormatSettings(), "Tue Tuesday Mar March"},
      {"t|tt", t, FixedFormatSettings(), "7:08|7:08:09.45"},
      {"h:nn am/pm", At(2024, 3, 5, 19, 8), FixedFormatSettings(), "7:08 pm"},
      {"hh:nn A/P", At(2024, 3, 5, 0, 8), FixedFormatSettings(), "12:08 A"},
      {"h ampm", At(2024, 3, 5, 13), slashes, "1 PM"},
      {"'at' hh \"o'clock\"", t, FixedFormatSettings(), "at 07 o'clock"},
      {"yyyy-mm-dd\"T\"hh:nn:ss", t, FixedFormatSettings(), "2024-03-05T07:08:09"},
      {"z|zzz|s|n", t, FixedFormatSettings(), "45|045|9|8"},
      {"c", TDateTime(-1.25), FixedFormatSettings(), "29.12.1899 6:00:00.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(FormatDateTime(c.pattern, c.value, c.settings), c.expected);
  }
}

TEST(DateTimeTest, StrToDateTimeReadsTheFixedSettings) {
  // The part after the seconds is a number of milliseconds, not a decimal fraction: .45 is 45 ms,
  // while .25 in ISO text is 250 ms. A time alone falls on day 0.
  const struct {
    const char* text;
    std::optional<TDateTime> expected;
  } cases[] = {
      {"5.3.2024 7:08:09.45", At(2024, 3, 5, 7, 8, 9, 45)},
      {"5.3.2024", At(2024, 3, 5)},
      {" 05.03.2024  07:08 ", At(2024, 3, 5, 7, 8)},
      {"5.3.2024 7:08 PM", At(2024, 3, 5, 19, 8)},
      {"7:08:09", At(1899, 12, 30, 7, 8, 9)},
      {"29.12.1899 6:00:00.0", TDateTime(-1.25)},
      {"32.1.2024", std::nullopt},
      {"5.3.2024 25:00", std::nullopt},
      {"5.3.2024 7:08:09.1000", std::nullopt},
      {"2024-03-05", std::nullopt},
      {"5/3/2024", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TDateTime got;
    ASSERT_EQ(TryStrToDateTime(c.text, got), c.expected.has_value());
    if (c.expected) {
      EXPECT_EQ(got.fValue, c.expected->fValue);
    }
  }
  // A two-digit year lands within the century window around this year.
  const int year = DecodeDateTime(Now()).Year;
  // In 2024, for example, the text ends in "24" and must be read as 2024.
  EXPECT_EQ(DecodeDateTime(StrToDateTime("5.3." + std::to_string(year % 100))).Year, year);
  EXPECT_THROW(StrToDateTime("never"), EConvertError);

  for (TDateTime v : {At(2024, 3, 5, 7, 8, 9, 45), At(1, 1, 1), At(2024, 12, 31, 23, 59, 59, 999),
                      TDateTime(-1.25)}) {
    // The match is exact, without a tolerance. Year 1 has to come back as year 1, although short
    // years are otherwise moved near the present.
    EXPECT_EQ(StrToDateTime(DateTimeToStr(v)).fValue, v.fValue) << DateTimeToStr(v);
  }
}

TEST(DateTimeTest, LocalAndUniversalTime) {
  // Central European time with its daylight-saving rule, written out so that
  // no zone database is needed.
  test::ZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3");
  // In the POSIX zone text the sign is reversed, so CET-1 is an hour ahead of UTC. Summer time
  // starts on 31 March 2024 at 01:00 UTC, which makes 01:30 UTC 03:30 local; the hour from 02:00
  // is skipped.
  const struct {
    TDateTime utc;
    TDateTime local;
  } cases[] = {
      {At(2024, 1, 15, 12), At(2024, 1, 15, 13)},
      {At(2024, 7, 15, 12), At(2024, 7, 15, 14)},
      {At(2024, 3, 31, 1, 30), At(2024, 3, 31, 3, 30)},  // the first hour of summer time
      {At(2024, 12, 31, 23, 30), At(2025, 1, 1, 0, 30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(DateToISO8601(c.utc));
    EXPECT_EQ(DateToISO8601(UTCToLocal(c.utc)), DateToISO8601(c.local));
    EXPECT_EQ(DateToISO8601(LocalToUTC(c.local)), DateToISO8601(c.utc));
  }
  // The difference in hours is 1 in winter and 2 in summer. The slack of 0.01 hours, 36 seconds,
  // covers the time between the two clock readings.
  const double apart = (Now().fValue - NowUTC().fValue) * 24;
  EXPECT_TRUE(std::fabs(apart - 1) < 0.01 || std::fabs(apart - 2) < 0.01) << apart;
  const std::time_t seconds = std::time(nullptr);
  EXPECT_NEAR(NowUTC().fValue, UnixMsToDateTime(seconds * 1000LL).fValue, 60.0 / 86400);
}

TEST(DateTimeTest, EmptyDates) {
  // Zero counts as empty, so midnight on 30 December 1899 cannot be told from no date.
  EXPECT_TRUE(IsEmptyDate(TDateTime(0)));
  EXPECT_TRUE(IsEmptyDate(kEmptyDate));
  EXPECT_FALSE(IsEmptyDate(TDateTime(1)));
}

}  // namespace
}  // namespace orv
