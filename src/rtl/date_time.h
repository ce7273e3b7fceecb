#pragma once
// Date-times as the platform counts them: a double of days since 1899-12-30
// with the time of day as the fraction. Before 1899-12-30 the whole part
// counts days backwards while the fraction still measures the time of day
// forwards: -1.25 is 1899-12-29 06:00.
#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/format_settings.h"

namespace orv {

// A distinct type, so that overloads and variants can tell a date-time from
// a plain double. It reads as a double; making one from a double is explicit.
struct TDateTime {
  double fValue = 0;

  constexpr TDateTime() = default;
  constexpr explicit TDateTime(double value) : fValue(value) {}
  constexpr operator double() const { return fValue; }
};

inline constexpr std::int64_t kMSecsPerDay = 86400000;
// Day count of 1970-01-01, the start of the Unix and script clocks.
inline constexpr double kUnixDateDelta = 25569;
// The value that stands for "no date".
inline constexpr TDateTime kEmptyDate{-700000};

// True for the two values that mean "no date": 0 and -700000.
constexpr bool IsEmptyDate(TDateTime d) { return d.fValue == 0 || d.fValue == kEmptyDate.fValue; }

struct DateTimeParts {
  int Year = 1899;
  int Month = 12;
  int Day = 30;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Millisecond = 0;
};

// Years 1 to 9999; hours 0-23, minutes and seconds 0-59, milliseconds 0-999.
bool TryEncodeDateTime(const DateTimeParts& parts, TDateTime& result);
// Raise EConvertError "Invalid argument to date encode" / "... time encode".
TDateTime EncodeDateTime(const DateTimeParts& parts);
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
// Rounds to the nearest millisecond. Raises EConvertError for a value that is
// not a finite date-time of a representable range.
DateTimeParts DecodeDateTime(TDateTime value);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// "yyyy-mm-ddThh:nn:ss.zzzZ" from the value's own fields: the value is taken
// to be UTC already; nothing is converted.
std::string DateToISO8601(TDateTime value);
// Reads "yyyy-mm-dd" optionally followed by "T" (or a blank) and
// "hh:mm[:ss[.fraction]]" and a zone: "Z", "+hh:mm", "+hhmm" or "+hh" (or
// "-"). The result is UTC: an offset is subtracted; a text without a zone is
// taken as UTC.
bool TryISO8601ToDate(std::string_view text, TDateTime& result);
// Raises EConvertError "'<text>' is not a valid date and time".
TDateTime ISO8601ToDate(std::string_view text);

// Milliseconds since 1970-01-01 00:00 UTC of a UTC date-time, rounded to the
// nearest millisecond (halves to even), and back.
std::int64_t DateTimeToUnixMs(TDateTime value);
TDateTime UnixMsToDateTime(std::int64_t milliseconds);

TDateTime Now();     // local time
TDateTime NowUTC();  // universal time
TDateTime LocalToUTC(TDateTime local);
TDateTime UTCToLocal(TDateTime utc);

// The platform's date-time patterns (letters in any case):
//   d dd ddd dddd ddddd(short date) dddddd(long date)  m mm mmm mmmm
//   yy yyyy  h hh  n nn  s ss  z zzz  t(short time) tt(long time)
//   c (short date, then the long time unless it is midnight)
//   am/pm a/p ampm (12-hour clock)  / (date separator) : (time separator)
//   "text" 'text' (literals)
// m or mm right after an hour means minutes.
std::string FormatDateTime(std::string_view pattern, TDateTime value,
                           const TFormatSettings& settings = FixedFormatSettings());
// The "c" pattern: with the fixed settings 5.3.2024 7:08:09.45, or 5.3.2024
// at midnight.
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings = FixedFormatSettings());

// Reads what DateTimeToStr writes: a date in the order of the settings' short
// date format with their date separator (a year of up to two digits is placed
// by the century window; day and month alone take the current year),
// optionally followed by a time "h[:mm[:ss[.z]]]" whose milliseconds are a
// plain integer, optionally with AM or PM; or a time alone.
bool TryStrToDateTime(std::string_view text, TDateTime& result,
                      const TFormatSettings& settings = FixedFormatSettings());
// Raises EConvertError "'<text>' is not a valid date and time".
TDateTime StrToDateTime(std::string_view text,
                        const TFormatSettings& settings = FixedFormatSettings());

}  // namespace orv
