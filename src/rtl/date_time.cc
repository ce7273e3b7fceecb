/*
 * Converts date-times between the platform's double, calendar fields, Unix milliseconds and text.
 * Decoding, weekdays and formatting go through ToTimeStamp, which rounds to the millisecond and
 * raises on values it cannot count; checked fields go back through FromTimeStamp. Shifts that may
 * cross midnight, such as zone offsets, are made on a linear millisecond count, because below day
 * 0 the double's fraction runs against its sign. The text readers move a Scanner forward and
 * return false at the first mismatch, which StrToDateTime and ISO8601ToDate turn into
 * EConvertError. No state is kept between calls; clock and zone come from the system.
 */
#include "rtl/date_time.h"

#include <time.h>

#include <cmath>
#include <cstdio>

#include "rtl/exception.h"
#include "rtl/text.h"

namespace orv {
namespace {

// Day 0 of the platform's count (1899-12-30) relative to 1970-01-01.
constexpr std::int64_t kDayZeroToUnix = 25569;
// Beyond this many days the millisecond count of a value is no longer exact;
// year 9999 ends at day 2958466.
constexpr double kMaxDays = 1e9;

// Rounds the quotient down where plain division truncates toward zero. One millisecond before an
// epoch must fall in the day before: -1 / 86400000 is 0, but the floor is -1. b must not be 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// algorithm; exact for every year).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // January and February count as months of the year before, so a leap day comes last in its year
  // and shifts no later month.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in 400 years, and 719468 moves the zero to 1970-01-01. For that
  // date y is 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, also counting years from March. Day 0 gives era 4, doe 135080, yoe
// 369, doy 306 and mp 10, hence day 1, month 1 and, with the year carried on for January, 1970.
void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

// A date-time split the platform's way: the whole days (truncated toward
// zero) and the time of day in milliseconds, always counted forwards.
struct TimeStamp {
  std::int64_t days;
  // From ToTimeStamp this is 0 to 86399999, also when days is negative.
  std::int64_t msOfDay;
};

TimeStamp ToTimeStamp(TDateTime value) {
  const double v = value.fValue;
  if (!std::isfinite(v) || std::fabs(v) > kMaxDays)
    throw EConvertError("Invalid date-time value " + std::to_string(v));
  // Rounding the whole value before splitting it lets a time just short of midnight carry into the
  // next day instead of yielding a 1000th millisecond.
  const auto t = static_cast<std::int64_t>(std::nearbyint(v * kMSecsPerDay));
  const std::int64_t ms = t % kMSecsPerDay;
  // Both parts truncate toward zero and the remainder loses its sign: -1.25 is -108000000 ms,
  // giving day -1 and 21600000 ms, 06:00. Between -1 and 0 the day is 0, so -0.25 reads the same
  // as 0.25.
  return {t / kMSecsPerDay, ms < 0 ? -ms : ms};
}

TDateTime FromTimeStamp(std::int64_t days, std::int64_t msOfDay) {
  const double time = static_cast<double>(msOfDay) / kMSecsPerDay;
  // On negative days the time is subtracted, since the fraction grows away from zero: day -1 with
  // 21600000 ms becomes -1.25. Adding it would give -0.75, which reads as 18:00 on day 0.
  return TDateTime(days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time);
}

// Days and milliseconds of day from a linear millisecond count since day 0.
TDateTime FromLinearMs(std::int64_t ms) {
  // The floor keeps the time of day non-negative, as FromTimeStamp needs: -64800000 ms is day -1
  // plus 21600000 ms, so -1.25.
  const std::int64_t days = FloorDiv(ms, kMSecsPerDay);
  return FromTimeStamp(days, ms - days * kMSecsPerDay);
}

// Seconds to add to UTC for local time, positive east of Greenwich. The argument is a UTC instant,
// not local time, and an instant the system cannot convert counts as offset 0.
std::int64_t LocalOffsetSeconds(std::int64_t unixSeconds) {
  const auto t = static_cast<time_t>(unixSeconds);
  struct tm tm {};
  if (!localtime_r(&t, &tm)) return 0;
  return tm.tm_gmtoff;
}

std::int64_t NowUnixMs() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// ---- text scanning ----

class Scanner {
 public:
  // Only the view is held, so the text must outlive the scanner.
  explicit Scanner(std::string_view s) : s_(s) {}
  bool AtEnd() const { return i_ >= s_.size(); }
  char Peek() const { return AtEnd() ? '\0' : s_[i_]; }
  bool Take(char c) {
    // Peek gives '\0' at the end, so without the AtEnd test a '\0' separator would match there and
    // push the position past the text.
    if (Peek() != c || AtEnd()) return false;
    ++i_;
    return true;
  }
  void SkipBlanks() {
    while (!AtEnd() && static_cast<unsigned char>(s_[i_]) <= ' ') ++i_;
  }
  // Reads 1 to maxDigits decimal digits (exactly `exact` when given).
  bool Number(int& value, int& digits, int maxDigits = 9) {
    digits = 0;
    value = 0;
    // The default limit of nine digits keeps the value within an int; further digits stay unread
    // for the caller's next step.
    while (!AtEnd() && s_[i_] >= '0' && s_[i_] <= '9' && digits < maxDigits) {
      value = value * 10 + (s_[i_++] - '0');
      ++digits;
    }
    return digits > 0;
  }
  bool Fixed(int& value, int count) {
    int digits;
    // Surplus digits are not refused here but left unread: "20245-01" gives the year 2024, and the
    // caller then fails on the "5" where it wants "-".
    return Number(value, digits, count) && digits == count;
  }
  bool TakeText(std::string_view word) {
    // An empty word never matches; otherwise an empty AM string in the settings would turn every
    // time into a morning one.
    if (word.empty() || s_.size() - i_ < word.size()) return false;
    if (!SameText(s_.substr(i_, word.size()), word)) return false;
    i_ += word.size();
    return true;
  }
  std::size_t Pos() const { return i_; }
  void SetPos(std::size_t p) { i_ = p; }

 private:
  std::string_view s_;
  // Index of the next unread character. It must not exceed s_.size(), or the subtraction in
  // TakeText would wrap around.
  std::size_t i_ = 0;
};

// The year is taken in UTC, so around New Year it can differ from the local one.
int CurrentYear() {
  int y, m, d;
  CivilFromDays(FloorDiv(NowUnixMs(), kMSecsPerDay), y, m, d);
  return y;
}

// Order of day, month and year in a short date format: 'D', 'M' or 'Y'
// first decides, as the platform does.
enum class DateOrder { DMY, MDY, YMD };

DateOrder OrderOf(std::string_view format) {
  for (char c : format) {
    switch (AsciiUpper(c)) {
      case 'D':
        return DateOrder::DMY;
      case 'M':
        return DateOrder::MDY;
      case 'Y':
        return DateOrder::YMD;
      default:
        break;
    }
  }
  return DateOrder::DMY;
}

// Reads two or three numbers joined by the date separator. The output fields are written only once
// at least two numbers are in, and their ranges are left to TryEncodeDateTime.
bool ScanDate(Scanner& sc, const TFormatSettings& fs, int& year, int& month, int& day) {
  int n[3], digits[3], count = 0;
  if (!sc.Number(n[0], digits[0])) return false;
  count = 1;
  while (count < 3 && sc.Take(fs.DateSeparator)) {
    if (!sc.Number(n[count], digits[count])) return false;
    ++count;
  }
  // A lone number is no date: in "7:08" the scan stops after the 7, and TryStrToDateTime starts
  // again to read a time.
  if (count < 2) return false;
  const DateOrder order = OrderOf(fs.ShortDateFormat);
  int yearDigits = 4;
  if (count == 2) {
    year = CurrentYear();
    if (order == DateOrder::MDY) {
      month = n[0];
      day = n[1];
    } else {
      day = n[0];
      month = n[1];
      // With the year left out, year-month-day order still puts the month first, so "3.5" is the
      // 5th of March.
      if (order == DateOrder::YMD) std::swap(day, month);
    }
  } else {
    switch (order) {
      case DateOrder::DMY:
        day = n[0], month = n[1], year = n[2], yearDigits = digits[2];
        break;
      case DateOrder::MDY:
        month = n[0], day = n[1], year = n[2], yearDigits = digits[2];
        break;
      case DateOrder::YMD:
        year = n[0], month = n[1], day = n[2], yearDigits = digits[0];
        break;
    }
    if (yearDigits <= 2) {
      const int current = CurrentYear();
      year += current / 100 * 100;
      if (fs.TwoDigitYearCenturyWindow > 0 && year < current - fs.TwoDigitYearCenturyWindow)
        year += 100;
    }
  }
  sc.Take(fs.DateSeparator);  // a trailing separator is harmless
  return true;
}

// Only the hour is required, so "7" is 07:00. Each part takes at most two digits, and ranges are
// left to TryEncodeDateTime, except for hours with an AM or PM mark.
bool ScanTime(Scanner& sc, const TFormatSettings& fs, int& hour, int& minute, int& second,
              int& ms) {
  int digits;
  minute = second = ms = 0;
  if (!sc.Number(hour, digits, 2)) return false;
  if (sc.Take(fs.TimeSeparator)) {
    if (!sc.Number(minute, digits, 2)) return false;
    if (sc.Take(fs.TimeSeparator)) {
      if (!sc.Number(second, digits, 2)) return false;
      // The digits are a count of milliseconds, not a decimal fraction: ".45" is 45 ms, matching
      // what a single "z" writes. A separator with no digit after it fails.
      if (sc.Take(fs.DecimalSeparator) && !sc.Number(ms, digits, 3)) return false;
    }
  }
  sc.SkipBlanks();
  const bool am = sc.TakeText("AM") || sc.TakeText(fs.TimeAMString);
  const bool pm = !am && (sc.TakeText("PM") || sc.TakeText(fs.TimePMString));
  if (am || pm) {
    if (hour < 1 || hour > 12) return false;
    // 12 counts as 0 before the half day is added: 12 AM gives 0, 12 PM gives 12 and 1 PM gives
    // 13.
    hour = hour % 12 + (pm ? 12 : 0);
  }
  return true;
}

// ---- formatting ----

void AppendPadded(std::string& out, int value, int width) {
  std::string n = std::to_string(value);
  if (static_cast<int>(n.size()) < width) out.append(width - n.size(), '0');
  out += n;
}

// Scans the whole pattern beforehand because the AM/PM mark usually follows the hour it affects.
// Quoted text is skipped, so an "am/pm" inside a literal does not switch the clock.
bool UsesTwelveHourClock(std::string_view p) {
  char quote = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (quote) {
      if (p[i] == quote) quote = 0;
    } else if (p[i] == '"' || p[i] == '\'') {
      quote = p[i];
    } else if (AsciiUpper(p[i]) == 'A') {
      const std::string_view rest = p.substr(i);
      if (StartsText("AM/PM", rest) || StartsText("A/P", rest) || StartsText("AMPM", rest))
        return true;
    }
  }
  return false;
}

// Works through the pattern one run of equal letters at a time, ignoring case. Patterns from the
// settings are expanded by recursion, each call with its own 12-hour test and its own previous
// letter. dayOfWeek must be 1 to 7, as it indexes the name tables.
void FormatInto(std::string& out, std::string_view p, const DateTimeParts& t, int dayOfWeek,
                bool hasTime, const TFormatSettings& fs, int depth) {
  if (depth > 2) return;  // a settings pattern that names itself
  const bool twelveHour = UsesTwelveHourClock(p);
  char last = 0;  // the previous pattern letter: "m" after an hour is minutes
  std::size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    const char u = AsciiUpper(c);
    std::size_t run = 1;
    while (i + run < p.size() && AsciiUpper(p[i + run]) == u) ++run;
    switch (u) {
      case '"':
      case '\'': {
        const std::size_t end = p.find(c, i + 1);
        // A quote that is never closed takes the rest of the pattern as literal text.
        const std::size_t stop = end == std::string_view::npos ? p.size() : end;
        out.append(p.substr(i + 1, stop - i - 1));
        i = end == std::string_view::npos ? p.size() : end + 1;
        continue;
      }
      case 'D':
        if (run == 1 || run == 2)
          AppendPadded(out, t.Day, static_cast<int>(run));
        else if (run == 3)
          out += fs.ShortDayNames[dayOfWeek - 1];
        else if (run == 4)
          out += fs.LongDayNames[dayOfWeek - 1];
        else if (run == 5)
          FormatInto(out, fs.ShortDateFormat, t, dayOfWeek, hasTime, fs, depth + 1);
        else
          FormatInto(out, fs.LongDateFormat, t, dayOfWeek, hasTime, fs, depth + 1);
        break;
      case 'Y':
        if (run <= 2)
          AppendPadded(out, t.Year % 100, 2);
        else
          AppendPadded(out, t.Year, 4);
        break;
      case 'M':
        // Only m and mm can mean minutes; mmm and mmmm give month names even after an hour.
        if (last == 'H' && run <= 2)
          AppendPadded(out, t.Minute, static_cast<int>(run));
        else if (run <= 2)
          AppendPadded(out, t.Month, static_cast<int>(run));
        else if (run == 3)
          out += fs.ShortMonthNames[t.Month - 1];
        else
          out += fs.LongMonthNames[t.Month - 1];
        break;
      case 'H': {
        int h = t.Hour;
        // Midnight and noon both show as 12: hour 0 gives 12, 12 gives 12 and 13 gives 1.
        if (twelveHour) h = h % 12 == 0 ? 12 : h % 12;
        AppendPadded(out, h, run >= 2 ? 2 : 1);
        break;
      }
      case 'N':
        AppendPadded(out, t.Minute, run >= 2 ? 2 : 1);
        break;
      case 'S':
        AppendPadded(out, t.Second, run >= 2 ? 2 : 1);
        break;
      case 'Z':
        // z and zz write the bare number, so 45 ms is "45", while zzz pads it to "045".
        AppendPadded(out, t.Millisecond, run >= 3 ? 3 : 1);
        break;
      case 'T':
        FormatInto(out, run == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, t, dayOfWeek, hasTime,
                   fs, depth + 1);
        break;
      case 'C':
        FormatInto(out, fs.ShortDateFormat, t, dayOfWeek, hasTime, fs, depth + 1);
        if (hasTime) {
          out += ' ';
          FormatInto(out, fs.LongTimeFormat, t, dayOfWeek, hasTime, fs, depth + 1);
        }
        break;
      case 'A': {
        const std::string_view rest = p.substr(i);
        const bool pm = t.Hour >= 12;
        if (StartsText("AM/PM", rest)) {
          // The case of the pattern's letters is the case of the output.
          out += pm ? rest.substr(3, 2) : rest.substr(0, 2);
          // The run counted only repeated A's, so it is set to the length of the whole mark;
          // otherwise the rest of the mark would be read as pattern letters.
          run = 5;
        } else if (StartsText("A/P", rest)) {
          out += pm ? rest[2] : rest[0];
          run = 3;
        } else if (StartsText("AMPM", rest)) {
          out += pm ? fs.TimePMString : fs.TimeAMString;
          run = 4;
        } else {
          out += c;
          // Advancing by a single letter lets a mark right behind it be found: "aam/pm" writes "a"
          // and then the mark.
          run = 1;
        }
        break;
      }
      case '/':
        out.append(run, fs.DateSeparator);
        break;
      case ':':
        out.append(run, fs.TimeSeparator);
        break;
      default:
        out.append(p.substr(i, run));
        break;
    }
    // Separators and quoted text leave the previous letter alone, so the m in "h:m" still means
    // minutes. Any other letter in between makes it a month again.
    if (u >= 'A' && u <= 'Z') last = u;
    i += run;
  }
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The month must be 1 to 12, as it indexes the table unchecked; TryEncodeDateTime tests it before
// calling.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// On false the result is left untouched. The day is checked against its own month, so 29 February
// passes only in leap years.
bool TryEncodeDateTime(const DateTimeParts& p, TDateTime& result) {
  if (p.Year < 1 || p.Year > 9999 || p.Month < 1 || p.Month > 12 || p.Day < 1 ||
      p.Day > DaysInMonth(p.Year, p.Month))
    return false;
  if (p.Hour < 0 || p.Hour > 23 || p.Minute < 0 || p.Minute > 59 || p.Second < 0 || p.Second > 59 ||
      p.Millisecond < 0 || p.Millisecond > 999)
    return false;
  const std::int64_t days = DaysFromCivil(p.Year, p.Month, p.Day) + kDayZeroToUnix;
  const std::int64_t ms =
      ((static_cast<std::int64_t>(p.Hour) * 60 + p.Minute) * 60 + p.Second) * 1000 + p.Millisecond;
  result = FromTimeStamp(days, ms);
  return true;
}

TDateTime EncodeDateTime(const DateTimeParts& p) {
  TDateTime r;
  if (!TryEncodeDateTime(p, r)) {
    // Encoding the date again with a zero time shows which half was at fault; when both are wrong,
    // the date is reported.
    const DateTimeParts dateOnly{p.Year, p.Month, p.Day};
    TDateTime unused;
    throw EConvertError(TryEncodeDateTime(dateOnly, unused) ? "Invalid argument to time encode"
                                                            : "Invalid argument to date encode");
  }
  return r;
}

TDateTime EncodeDate(int year, int month, int day) { return EncodeDateTime({year, month, day}); }

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  // 1899-12-30 is day 0, so the result is the bare fraction: 06:00 gives 0.25.
  return EncodeDateTime({1899, 12, 30, hour, minute, second, millisecond});
}

// The year can lie outside 1 to 9999, because ToTimeStamp limits only the day count;
// IsDateOfYears1To9999 tests for that.
DateTimeParts DecodeDateTime(TDateTime value) {
  const TimeStamp ts = ToTimeStamp(value);
  DateTimeParts p;
  CivilFromDays(ts.days - kDayZeroToUnix, p.Year, p.Month, p.Day);
  std::int64_t ms = ts.msOfDay;
  p.Millisecond = static_cast<int>(ms % 1000);
  ms /= 1000;
  p.Second = static_cast<int>(ms % 60);
  ms /= 60;
  p.Minute = static_cast<int>(ms % 60);
  p.Hour = static_cast<int>(ms / 60);
  return p;
}

int DayOfWeek(TDateTime value) {
  // Day 0, 1899-12-30, was a Saturday (7).
  const std::int64_t days = ToTimeStamp(value).days;
  // Day 0 gives 6 + 1 = 7. The second modulo lifts negative remainders: day -10 gives -4, then 3,
  // and so 4, a Wednesday.
  return static_cast<int>(((days + 6) % 7 + 7) % 7) + 1;
}

std::string DateToISO8601(TDateTime value) {
  const DateTimeParts p = DecodeDateTime(value);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", p.Year, p.Month, p.Day,
                p.Hour, p.Minute, p.Second, p.Millisecond);
  return buf;
}

// Fields have fixed widths, and anything left over after the zone makes the text invalid. The
// result is written only on success.
bool TryISO8601ToDate(std::string_view text, TDateTime& result) {
  Scanner sc(Trim(text));
  int year, month, day;
  if (!sc.Fixed(year, 4) || !sc.Take('-') || !sc.Fixed(month, 2) || !sc.Take('-') ||
      !sc.Fixed(day, 2))
    return false;
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return false;
  std::int64_t ms = 0;
  if (sc.Take('T') || sc.Take('t') || sc.Take(' ')) {
    int hour, minute, second = 0;
    if (!sc.Fixed(hour, 2) || !sc.Take(':') || !sc.Fixed(minute, 2)) return false;
    if (sc.Take(':')) {
      if (!sc.Fixed(second, 2)) return false;
      if (sc.Take('.') || sc.Take(',')) {
        // Any number of fraction digits, rounded to the millisecond.
        int digits = 0, frac = 0;
        std::int64_t tenths = 0;
        while (!sc.AtEnd() && sc.Peek() >= '0' && sc.Peek() <= '9') {
          const int dgt = sc.Peek() - '0';
          sc.Take(sc.Peek());
          if (digits < 3) frac = frac * 10 + dgt;
          if (digits == 3) tenths = dgt;
          ++digits;
        }
        if (digits == 0) return false;
        // Short fractions are scaled up: ".5" reads as 5 and becomes 500 ms.
        for (int k = digits; k < 3; ++k) frac *= 10;
        // The fourth digit decides the rounding: ".1236" gives 124 ms. ".9996" gives 1000 ms,
        // which carries into the next second because ms is a plain sum.
        ms += frac + (tenths >= 5 ? 1 : 0);
      }
    }
    // 24:00:00 is the end of the day, which ISO 8601 allows.
    if (hour == 24 && minute == 0 && second == 0 && ms == 0) {
      ms = kMSecsPerDay;
    } else {
      if (hour > 23 || minute > 59 || second > 59) return false;
      ms += ((static_cast<std::int64_t>(hour) * 60 + minute) * 60 + second) * 1000;
    }
    if (sc.Take('Z') || sc.Take('z')) {
    } else if (sc.Peek() == '+' || sc.Peek() == '-') {
      const int sign = sc.Peek() == '-' ? -1 : 1;
      sc.Take(sc.Peek());
      int oh, om = 0;
      if (!sc.Fixed(oh, 2)) return false;
      if (sc.Take(':')) {
        if (!sc.Fixed(om, 2)) return false;
      } else if (!sc.AtEnd() && !sc.Fixed(om, 2)) {
        return false;
      }
      if (oh > 23 || om > 59) return false;
      // ms may now be negative or exceed a day: 01:00+02:00 gives -3600000, which FromLinearMs
      // turns into 23:00 of the day before.
      ms -= sign * (static_cast<std::int64_t>(oh) * 60 + om) * 60000;
    }
  }
  if (!sc.AtEnd()) return false;
  const std::int64_t days = DaysFromCivil(year, month, day) + kDayZeroToUnix;
  result = FromLinearMs(days * kMSecsPerDay + ms);
  return true;
}

TDateTime ISO8601ToDate(std::string_view text) {
  TDateTime r;
  if (!TryISO8601ToDate(text, r))
    throw EConvertError("'" + std::string(text) + "' is not a valid date and time");
  return r;
}

std::int64_t DateTimeToUnixMs(TDateTime value) {
  // From day 0 on the double is linear and can be scaled directly. NaN and values above the limit
  // fail this test too and reach ToTimeStamp, which raises.
  if (value.fValue >= 0 && value.fValue <= kMaxDays)
    return static_cast<std::int64_t>(
        std::nearbyint((value.fValue - kUnixDateDelta) * kMSecsPerDay));
  // Before day 0 the fraction runs forwards from the start of the day.
  const TimeStamp ts = ToTimeStamp(value);
  // For -1.25 this is (-1 - 25569) * 86400000 + 21600000 = -2209226400000.
  return (ts.days - kDayZeroToUnix) * kMSecsPerDay + ts.msOfDay;
}

TDateTime UnixMsToDateTime(std::int64_t milliseconds) {
  // From day 0 on a plain division is enough; earlier instants need FromLinearMs to turn the
  // fraction around.
  if (milliseconds >= -kDayZeroToUnix * kMSecsPerDay)
    return TDateTime(static_cast<double>(milliseconds) / kMSecsPerDay + kUnixDateDelta);
  return FromLinearMs(milliseconds + kDayZeroToUnix * kMSecsPerDay);
}

TDateTime NowUTC() { return UnixMsToDateTime(NowUnixMs()); }

TDateTime Now() {
  const std::int64_t ms = NowUnixMs();
  // The floor keeps instants before 1970 in their own second; truncation would look up the offset
  // one second late.
  return UnixMsToDateTime(ms + LocalOffsetSeconds(FloorDiv(ms, 1000)) * 1000);
}

TDateTime UTCToLocal(TDateTime utc) {
  const std::int64_t ms = DateTimeToUnixMs(utc);
  return UnixMsToDateTime(ms + LocalOffsetSeconds(FloorDiv(ms, 1000)) * 1000);
}

TDateTime LocalToUTC(TDateTime local) {
  // The offset belongs to the UTC instant we are looking for: guess with the
  // offset at the local fields read as UTC, then correct once across a
  // daylight-saving change.
  const std::int64_t fields = DateTimeToUnixMs(local);
  const std::int64_t first = LocalOffsetSeconds(FloorDiv(fields, 1000));
  std::int64_t utc = fields - first * 1000;
  const std::int64_t second = LocalOffsetSeconds(FloorDiv(utc, 1000));
  // Suppose the zone goes from +1 to +2 hours at 01:00 UTC. Local 01:30 that day first gets +2,
  // giving 23:30 the day before, where +1 applies; the correction gives 00:30.
  if (second != first) utc = fields - second * 1000;
  return UnixMsToDateTime(utc);
}

std::string FormatDateTime(std::string_view pattern, TDateTime value, const TFormatSettings& fs) {
  const TimeStamp ts = ToTimeStamp(value);
  const DateTimeParts parts = DecodeDateTime(value);
  std::string out;
  // An empty pattern means "c". Whether there is a time is judged after rounding, so a value
  // within half a millisecond of midnight prints as a date alone.
  FormatInto(out, pattern.empty() ? std::string_view("c") : pattern, parts, DayOfWeek(value),
             ts.msOfDay != 0, fs, 0);
  return out;
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs) {
  return FormatDateTime("c", value, fs);
}

bool TryStrToDateTime(std::string_view text, TDateTime& result, const TFormatSettings& fs) {
  const std::string_view s = Trim(text);
  Scanner sc(s);
  DateTimeParts p{};
  bool hasDate = ScanDate(sc, fs, p.Year, p.Month, p.Day);
  if (hasDate) {
    sc.SkipBlanks();
  } else {
    // The failed date scan may have consumed digits, so the time is read from the start again, on
    // day 0.
    sc.SetPos(0);
    p.Year = 1899, p.Month = 12, p.Day = 30;
  }
  if (!sc.AtEnd()) {
    if (!ScanTime(sc, fs, p.Hour, p.Minute, p.Second, p.Millisecond)) return false;
    sc.SkipBlanks();
  } else if (!hasDate) {
    // Reached when nothing is left and no date was found, as for empty or blank text.
    return false;
  }
  if (!sc.AtEnd()) return false;
  return TryEncodeDateTime(p, result);
}

TDateTime StrToDateTime(std::string_view text, const TFormatSettings& fs) {
  TDateTime r;
  if (!TryStrToDateTime(text, r, fs))
    throw EConvertError("'" + std::string(text) + "' is not a valid date and time");
  return r;
}

}  // namespace orv
