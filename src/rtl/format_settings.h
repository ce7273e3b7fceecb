#pragma once
// The number and date settings that every text conversion of the program
// reads. There is no locale behind them: the program never calls setlocale,
// and numbers and dates that go into files, settings and the wire are always
// written and read with the one fixed record below.
#include <array>
#include <cstdint>
#include <string>

namespace orv {

struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '.';
  char TimeSeparator = ':';
  char ListSeparator = ';';
  std::string ShortDateFormat = "d.M.yyyy";
  std::string LongDateFormat = "d. MMMM yyyy";
  std::string ShortTimeFormat = "h:mm";
  std::string LongTimeFormat = "h:mm:ss.z";
  std::string TimeAMString;
  std::string TimePMString;
  std::string CurrencyString = "$";
  // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
  std::uint8_t CurrencyFormat = 1;
  // 0 "($1)" ... 5 "-1$" ... 15 "(1 $)", as the platform numbers them.
  std::uint8_t NegCurrFormat = 5;
  std::uint8_t CurrencyDecimals = 2;
  // Two-digit years are placed in the century that puts them at most this
  // many years before the current year.
  int TwoDigitYearCenturyWindow = 50;
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December"};
  // Sunday first, as the platform's day-of-week numbering has it.
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
};

// The fixed settings: decimal ".", thousands ",", date "d.M.yyyy", long time
// "h:mm:ss.z", no AM/PM texts, English names. Read-only and shared by all
// threads.
const TFormatSettings& FixedFormatSettings();

}  // namespace orv
