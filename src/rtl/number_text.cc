#include "rtl/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "rtl/exception.h"
#include "rtl/text.h"

namespace orv {
namespace {

// A finite double as decimal digits: value = 0.d1d2d3... x 10^exponent, the
// digits rounded to the requested number of significant digits and without
// trailing zeros. Zero has no digits.
struct DecimalDigits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

DecimalDigits Decompose(double value, int precision) {
  DecimalDigits d;
  d.negative = std::signbit(value);
  if (value == 0) return d;
  char buf[64];
  // "d.ddddde+XX": the shortest correctly rounded text with that many digits.
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific,
                           precision - 1);
  const char* p = buf;
  for (; p < res.ptr && *p != 'e'; ++p)
    if (*p != '.') d.digits += *p;
  int exp10 = 0;
  std::from_chars(p + 1 + (p[1] == '+'), res.ptr, exp10);
  d.exponent = exp10 + 1;
  // Near the top of the range, rounding up can give a text beyond the
  // largest double, which would not read back; cut the digits instead.
  if (d.exponent == 309 && precision < 17 && std::fabs(value) > 1.79769313486231e308) {
    DecimalDigits exact = Decompose(value, 17);
    exact.digits.resize(std::min<std::size_t>(exact.digits.size(), precision));
    d = exact;
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// Rounds to `decimals` digits after the decimal point, halves away from zero.
void RoundToDecimals(DecimalDigits& d, int decimals) {
  const int keep = d.exponent + decimals;
  if (keep >= static_cast<int>(d.digits.size())) return;
  if (keep < 0) {
    d.digits.clear();
    d.exponent = 0;
    return;
  }
  const bool up = d.digits[keep] >= '5';
  d.digits.resize(keep);
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    if (i >= 0) {
      ++d.digits[i];
    } else {
      d.digits.insert(d.digits.begin(), '1');
      ++d.exponent;
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.exponent = 0;
}

char DigitAt(const DecimalDigits& d, int i) {
  return i >= 0 && i < static_cast<int>(d.digits.size()) ? d.digits[i] : '0';
}

std::string ExponentText(int e, bool forceSign, int minDigits) {
  std::string r = e < 0 ? "-" : (forceSign ? "+" : "");
  std::string n = std::to_string(e < 0 ? -e : e);
  if (static_cast<int>(n.size()) < minDigits) r.append(minDigits - n.size(), '0');
  return r + n;
}

// The unsigned digits of a fixed layout: integer part (grouped when a
// separator is given) and exactly `decimals` decimals.
std::string FixedBody(const DecimalDigits& d, int decimals, char thousands, char decimalSep) {
  std::string intPart;
  if (d.exponent <= 0) {
    intPart = "0";
  } else {
    for (int i = 0; i < d.exponent; ++i) intPart += DigitAt(d, i);
  }
  std::string r;
  if (thousands) {
    const int n = static_cast<int>(intPart.size());
    for (int i = 0; i < n; ++i) {
      if (i > 0 && (n - i) % 3 == 0) r += thousands;
      r += intPart[i];
    }
  } else {
    r = std::move(intPart);
  }
  if (decimals > 0) {
    r += decimalSep;
    for (int i = 0; i < decimals; ++i) r += DigitAt(d, d.exponent + i);
  }
  return r;
}

std::string ScientificBody(const DecimalDigits& d, int mantissaDigits, bool forceSign,
                           int expDigits, char decimalSep) {
  std::string r(1, DigitAt(d, 0));
  if (mantissaDigits > 1) {
    r += decimalSep;
    for (int i = 1; i < mantissaDigits; ++i) r += DigitAt(d, i);
  }
  return r + 'E' + ExponentText(d.digits.empty() ? 0 : d.exponent - 1, forceSign, expDigits);
}

std::string GeneralBody(const DecimalDigits& d, int precision, int expDigits, char decimalSep) {
  if (d.digits.empty()) return "0";
  const int n = static_cast<int>(d.digits.size());
  if (d.exponent > precision || d.exponent < -4)
    return ScientificBody(d, n, false, expDigits, decimalSep);
  return FixedBody(d, n > d.exponent ? n - d.exponent : 0, 0, decimalSep);
}

std::string PlaceCurrency(const std::string& body, bool negative, const TFormatSettings& fs) {
  const std::string& c = fs.CurrencyString;
  if (!negative) {
    switch (fs.CurrencyFormat) {
      case 0:
        return c + body;
      case 1:
        return body + c;
      case 2:
        return c + ' ' + body;
      default:
        return body + ' ' + c;
    }
  }
  switch (fs.NegCurrFormat) {
    case 0:
      return '(' + c + body + ')';
    case 1:
      return '-' + c + body;
    case 2:
      return c + '-' + body;
    case 3:
      return c + body + '-';
    case 4:
      return '(' + body + c + ')';
    case 5:
      return '-' + body + c;
    case 6:
      return body + '-' + c;
    case 7:
      return body + c + '-';
    case 8:
      return '-' + body + ' ' + c;
    case 9:
      return '-' + c + ' ' + body;
    case 10:
      return body + ' ' + c + '-';
    case 11:
      return c + ' ' + body + '-';
    case 12:
      return c + ' ' + '-' + body;
    case 13:
      return body + '-' + ' ' + c;
    case 14:
      return '(' + c + ' ' + body + ')';
    default:
      return '(' + body + ' ' + c + ')';
  }
}

template <class T>
bool ParseInteger(std::string_view text, T& value) {
  std::string_view s = Trim(text);
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return false;
  }
  if (s.empty()) return false;
  T v{};
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (ec != std::errc() || ptr != s.data() + s.size()) return false;
  value = v;
  return true;
}

[[noreturn]] void InvalidInteger(std::string_view text) {
  throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Magnitudes of 64-bit amounts count up to 2^63, the least value's.
constexpr std::uint64_t kMagnitudeLimit = std::uint64_t(1) << 63;

// Appends a decimal digit to a magnitude; false when it would pass 2^63.
bool PushDigit(std::uint64_t& magnitude, int digit) {
  if (magnitude > (kMagnitudeLimit - std::uint64_t(digit)) / 10) return false;
  magnitude = magnitude * 10 + std::uint64_t(digit);
  return true;
}

// A plain decimal number as written: its sign, its digits without leading
// zeros (none for a zero) and the power of ten of the last of them.
struct TDecimalDigits {
  bool negative = false;
  std::string digits;
  std::int64_t exponent = 0;
};

// Reads [sign] digits [. digits] [e|E exponent], nothing else around it;
// false for any other text and for an exponent beyond +-maxPower.
bool ScanDecimalText(std::string_view text, std::int64_t maxPower, TDecimalDigits& number) {
  std::size_t at = 0;
  number.negative = at < text.size() && text[at] == '-';
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
  bool point = false;
  bool anyDigit = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (IsDigit(c)) {
      anyDigit = true;
      if (!number.digits.empty() || c != '0') number.digits += c;
      if (point) --number.exponent;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!anyDigit) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    std::int64_t power = 0;
    if (!TryStrToInt64(text.substr(at + 1), power) || power > maxPower || power < -maxPower)
      return false;
    number.exponent += power;
    at = text.size();
  }
  return at == text.size();
}

}  // namespace

Currency Currency::FromDouble(double value) {
  const double scaled = std::nearbyint(value * kScale);
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  // Below zero the product rounds: -922337203685477.625, the double next
  // below the least currency (doubles lie 0.125 apart there), would give
  // -2^63 and pass as that least value; -922337203685477.5 is the last
  // double that fits.
  if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0) ||
      value < -922337203685477.5)
    throw EConvertError("Arithmetic overflow occurred");
  return Currency{static_cast<std::int64_t>(scaled)};
}

// Read back as a double is read: on the shortest text of the double, since
// scaling the double by 10,000 would round again beyond 2^53.
bool Currency::SurvivesDouble() const {
  Currency back;
  return TryDecimalTextToCurrency(FloatToShortestStr(ToDouble()), back) && back == *this;
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  precision = precision < 1 ? 1 : (precision > 17 ? 17 : precision);
  if (digits < 0) digits = 0;
  std::string body;
  bool negative = false;
  switch (format) {
    case TFloatFormat::ffGeneral: {
      DecimalDigits d = Decompose(value, precision);
      negative = d.negative && !d.digits.empty();
      body = GeneralBody(d, precision, digits > 4 ? 4 : digits, fs.DecimalSeparator);
      break;
    }
    case TFloatFormat::ffExponent: {
      DecimalDigits d = Decompose(value, precision);
      negative = d.negative && !d.digits.empty();
      body = ScientificBody(d, precision, true, digits > 4 ? 4 : digits, fs.DecimalSeparator);
      break;
    }
    case TFloatFormat::ffFixed:
    case TFloatFormat::ffNumber:
    case TFloatFormat::ffCurrency: {
      // Fifteen significant digits are what a double holds reliably; rounding
      // to them first makes 2.675 come out as 2.68, as people expect.
      DecimalDigits d = Decompose(value, precision > 15 ? 15 : precision);
      if (d.exponent > precision) {
        negative = d.negative;
        body = GeneralBody(d, precision, 0, fs.DecimalSeparator);
        break;
      }
      if (digits > 18) digits = 18;
      RoundToDecimals(d, digits);
      negative = d.negative && !d.digits.empty();
      const char sep = format == TFloatFormat::ffFixed ? 0 : fs.ThousandSeparator;
      body = FixedBody(d, digits, sep, fs.DecimalSeparator);
      if (format == TFloatFormat::ffCurrency) return PlaceCurrency(body, negative, fs);
      break;
    }
  }
  return negative ? '-' + body : body;
}

std::string FloatToStr(double value) { return FloatToStrF(value, TFloatFormat::ffGeneral, 15, 0); }

std::string FloatToShortestStr(double value) {
  if (!std::isfinite(value)) return FloatToStr(value);
  // The shortest digits that read back as this very double (at most 17),
  // placed as the platform places them: scientific notation from 16 integer
  // digits on and below 0.00001, with "E", no "+" and no leading zeros in
  // the exponent ("1E20", "5E-324").
  char buffer[64];
  const std::to_chars_result written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(written.ptr - buffer));
  const std::size_t e = scientific.find('e');
  const bool negative = scientific.front() == '-';
  std::string digits;
  for (char c : scientific.substr(0, e))
    if (c >= '0' && c <= '9') digits += c;
  const int exponent = std::stoi(std::string(scientific.substr(e + 1)));
  std::string text = negative ? "-" : "";
  if (exponent >= 15 || exponent < -5) {
    text += digits.front();
    if (digits.size() > 1) text += "." + digits.substr(1);
    text += "E" + std::to_string(exponent);
  } else if (exponent < 0) {
    text += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else {
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      text += digits + std::string(whole - digits.size(), '0');
    } else {
      text += digits.substr(0, whole) + "." + digits.substr(whole);
    }
  }
  return text;
}

std::string SingleToStr(float value) { return FloatToStrF(value, TFloatFormat::ffGeneral, 7, 0); }

std::string CurrToStr(Currency value) {
  const bool negative = value.fScaled < 0;
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value.fScaled)
                                           : static_cast<std::uint64_t>(value.fScaled);
  std::string r = negative ? "-" : "";
  r += std::to_string(magnitude / Currency::kScale);
  std::uint64_t frac = magnitude % Currency::kScale;
  if (frac) {
    std::string f = std::to_string(frac);
    f.insert(0, 4 - f.size(), '0');
    while (f.back() == '0') f.pop_back();
    r += '.' + f;
  }
  return r;
}

std::string IntToStr(std::int64_t value) { return std::to_string(value); }
std::string UIntToStr(std::uint64_t value) { return std::to_string(value); }

std::string IntToHex(std::uint64_t value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string r;
  do {
    r.insert(r.begin(), kHex[value & 15]);
    value >>= 4;
  } while (value);
  if (static_cast<int>(r.size()) < digits) r.insert(0, digits - r.size(), '0');
  return r;
}

std::string BoolToStr(bool value) { return value ? "True" : "False"; }

bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& fs) {
  std::string_view s = Trim(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const std::string_view rest = s.substr(i);
  if (SameText(rest, "INF")) {
    value = negative ? -std::numeric_limits<double>::infinity()
                     : std::numeric_limits<double>::infinity();
    return true;
  }
  if (SameText(rest, "NAN")) {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  // Copy into the form from_chars reads ("." as separator), checking the
  // syntax on the way: digits [sep digits] [e [sign] digits].
  std::string buf = negative ? "-" : "";
  int intDigits = 0, fracZerosBeforeDigit = 0;
  bool seenNonZero = false;
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    if (s[i] != '0' || seenNonZero) {
      seenNonZero = true;
      ++intDigits;
    }
    buf += s[i];
  }
  if (i < s.size() && s[i] == fs.DecimalSeparator) {
    buf += '.';
    for (++i; i < s.size() && IsDigit(s[i]); ++i) {
      if (!seenNonZero) {
        if (s[i] == '0')
          ++fracZerosBeforeDigit;
        else
          seenNonZero = true;
      }
      buf += s[i];
    }
  }
  const std::size_t mantissaDigits =
      buf.size() - (negative ? 1 : 0) - (buf.find('.') == std::string::npos ? 0 : 1);
  if (mantissaDigits == 0) return false;
  long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    buf += 'e';
    ++i;
    bool expNegative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      expNegative = s[i] == '-';
      buf += s[i++];
    }
    const std::size_t expStart = i;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
      buf += s[i];
      if (exponent < 1000000) exponent = exponent * 10 + (s[i] - '0');
    }
    if (i == expStart) return false;
    if (expNegative) exponent = -exponent;
  }
  if (i != s.size()) return false;
  double v = 0;
  auto [ptr, ec] = std::from_chars(buf.data(), buf.data() + buf.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Out of range either way; only a tiny magnitude is a valid (zero) result.
    const long magnitude = (intDigits > 0 ? intDigits - 1 : -(fracZerosBeforeDigit + 1)) + exponent;
    if (magnitude >= 0) return false;
    value = negative ? -0.0 : 0.0;
    return true;
  }
  if (ec != std::errc() || ptr != buf.data() + buf.size()) return false;
  value = v;
  return true;
}

double StrToFloat(std::string_view text, const TFormatSettings& fs) {
  double v;
  if (!TryStrToFloat(text, v, fs))
    throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
  return v;
}

bool TryStrToInt(std::string_view text, std::int32_t& value) { return ParseInteger(text, value); }
bool TryStrToInt64(std::string_view text, std::int64_t& value) { return ParseInteger(text, value); }
bool TryStrToUInt64(std::string_view text, std::uint64_t& value) {
  return ParseInteger(text, value);
}

// A currency amount from the decimal text of a number, rounded to its four
// decimals half away from zero on the digits as written: the binary double
// nearest to 0.00005 lies a little off the half, and rounding that double
// would make the result depend on its last bits. False for a text that is no
// plain decimal number or an amount beyond the currency range.
bool TryDecimalTextToCurrency(std::string_view text, Currency& value) {
  // An exponent beyond a few hundred leaves no amount within the range.
  TDecimalDigits number;
  if (!ScanDecimalText(text, 400, number)) return false;
  const bool negative = number.negative;
  const std::string& digits = number.digits;
  const std::int64_t exponent = number.exponent;
  // Digits at or after the fifth decimal are dropped, the first of them
  // deciding the rounding.
  const std::int64_t shift = exponent + 4;  // position of the last digit in 1/10000
  // The magnitude counts up to 2^63, the lowest amount's.
  std::uint64_t magnitude = 0;
  const auto push = [&](int digit) { return PushDigit(magnitude, digit); };
  const std::int64_t kept =
      static_cast<std::int64_t>(digits.size()) + std::min<std::int64_t>(shift, 0);
  for (std::int64_t i = 0; i < kept; ++i)
    if (!push(digits[std::size_t(i)] - '0')) return false;
  for (std::int64_t i = 0; i < shift; ++i)
    if (!push(0)) return false;
  if (kept >= 0 && kept < static_cast<std::int64_t>(digits.size()) &&
      digits[std::size_t(kept)] >= '5') {
    if (magnitude == kMagnitudeLimit) return false;
    ++magnitude;
  }
  if (!negative && magnitude == kMagnitudeLimit) return false;
  value = Currency::FromScaled(static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude));
  return true;
}

TDecimalWhole DecimalTextToInt64(std::string_view text, std::int64_t& value) {
  // An exponent far beyond any text's length: the digit count below cannot
  // overflow.
  TDecimalDigits number;
  if (!ScanDecimalText(text, 1'000'000'000'000'000, number)) return TDecimalWhole::dwNoNumber;
  const bool negative = number.negative;
  std::string& digits = number.digits;
  std::int64_t& exponent = number.exponent;
  if (digits.empty()) {
    value = 0;
    return TDecimalWhole::dwWhole;
  }
  while (digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  // The last digit is not zero: below the units it is a fraction.
  if (exponent < 0) return TDecimalWhole::dwFraction;
  // 2^63 has 19 digits.
  if (static_cast<std::int64_t>(digits.size()) + exponent > 19) return TDecimalWhole::dwBeyond;
  std::uint64_t magnitude = 0;
  const auto push = [&](int digit) { return PushDigit(magnitude, digit); };
  for (const char c : digits)
    if (!push(c - '0')) return TDecimalWhole::dwBeyond;
  for (std::int64_t i = 0; i < exponent; ++i)
    if (!push(0)) return TDecimalWhole::dwBeyond;
  if (!negative && magnitude == kMagnitudeLimit) return TDecimalWhole::dwBeyond;
  value = static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
  return TDecimalWhole::dwWhole;
}

std::int32_t StrToInt(std::string_view text) {
  std::int32_t v;
  if (!TryStrToInt(text, v)) InvalidInteger(text);
  return v;
}

std::int64_t StrToInt64(std::string_view text) {
  std::int64_t v;
  if (!TryStrToInt64(text, v)) InvalidInteger(text);
  return v;
}

std::uint64_t StrToUInt64(std::string_view text) {
  std::uint64_t v;
  if (!TryStrToUInt64(text, v)) InvalidInteger(text);
  return v;
}

bool TryStrToBool(std::string_view text, bool& value) {
  const std::string_view s = Trim(text);
  if (SameText(s, "True")) {
    value = true;
    return true;
  }
  if (SameText(s, "False")) {
    value = false;
    return true;
  }
  double d;
  if (!TryStrToFloat(s, d) || std::isnan(d)) return false;
  value = d != 0;
  return true;
}

bool StrToBool(std::string_view text) {
  bool v;
  if (!TryStrToBool(text, v))
    throw EConvertError("'" + std::string(text) + "' is not a valid boolean value");
  return v;
}

}  // namespace orv
