#pragma once
// Numbers as text, independent of any locale: the general 15-digit form the
// program writes into settings and serializer texts, the platform's other
// float layouts (used by Format), and strict parsing.
#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/currency.h"
#include "rtl/format_settings.h"

namespace orv {

// Layouts of FloatToStrF, as the platform names them.
enum class TFloatFormat {
  ffGeneral,   // shortest of fixed and scientific, Precision significant digits
  ffExponent,  // d.ddd...E+ddd with Precision digits, exponent of at least Digits digits
  ffFixed,     // ddd.dd with Digits decimals
  ffNumber,    // as ffFixed with thousands separators
  ffCurrency,  // as ffNumber with the currency symbol placed by the settings
};

// General format with 15 significant digits and "." as decimal separator:
// 3 -> "3", 0.25 -> "0.25", 1e20 -> "1E20", 1.5e-7 -> "1.5E-7". Scientific
// notation is used when the number has more than 15 integer digits or is
// below 0.00001 in magnitude. Infinities and NaN give "INF", "-INF", "NAN".
std::string FloatToStr(double value);
// The same layout with the fewest significant digits (at most 17) that read
// back as this very double: 0.1 + 0.2 -> "0.30000000000000004", 3 -> "3",
// 5e-324 -> "5E-324".
std::string FloatToShortestStr(double value);
// Single values carry 7 significant digits.
std::string SingleToStr(float value);

// Precision is the number of significant digits (1 to 17; the platform's
// default is 15), Digits the exponent's minimum width (ffGeneral, ffExponent)
// or the number of decimals (ffFixed, ffNumber, ffCurrency).
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings = FixedFormatSettings());

// Up to four decimals without trailing zeros: 1.5 -> "1.5", 3 -> "3".
std::string CurrToStr(Currency value);

std::string IntToStr(std::int64_t value);
std::string UIntToStr(std::uint64_t value);
// Upper-case hexadecimal, zero-padded to at least `digits` digits.
std::string IntToHex(std::uint64_t value, int digits);

std::string BoolToStr(bool value);  // "True" or "False"

// Parsing. Leading and trailing blanks are ignored, no thousands separators,
// the decimal separator of the settings ("." for the fixed ones), an optional
// exponent; "INF", "-INF" and "NAN" (any case) read back what FloatToStr
// writes. A value too large for a double does not parse; one too small gives 0.
bool TryStrToFloat(std::string_view text, double& value,
                   const TFormatSettings& settings = FixedFormatSettings());
// Raises EConvertError "'<text>' is not a valid floating point value".
double StrToFloat(std::string_view text, const TFormatSettings& settings = FixedFormatSettings());

// A currency amount from the decimal text of a number (optional sign, digits
// with an optional point, an optional exponent), rounded to four decimals
// half away from zero on the digits as written. False for any other text or
// an amount beyond the currency range.
bool TryDecimalTextToCurrency(std::string_view text, Currency& value);

// What the decimal text of a number (optional sign, digits with an optional
// point, an optional exponent) names, taken exactly on its digits rather than
// through the nearest double, which cannot tell -2^63 - 1 from -2^63.
enum class TDecimalWhole {
  dwWhole,     // a whole number of the signed 64-bit range, in value
  dwFraction,  // a number with a fractional part
  dwBeyond,    // a whole number beyond the signed 64-bit range
  dwNoNumber   // no decimal text of a number
};
TDecimalWhole DecimalTextToInt64(std::string_view text, std::int64_t& value);

// Decimal integers: optional blanks, optional sign, digits; range-checked.
bool TryStrToInt(std::string_view text, std::int32_t& value);
bool TryStrToInt64(std::string_view text, std::int64_t& value);
bool TryStrToUInt64(std::string_view text, std::uint64_t& value);
// Raise EConvertError "'<text>' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);
std::int64_t StrToInt64(std::string_view text);
std::uint64_t StrToUInt64(std::string_view text);

// "True" or "False" in any case, or a number (0 is false, any other true).
bool TryStrToBool(std::string_view text, bool& value);
// Raises EConvertError "'<text>' is not a valid boolean value".
bool StrToBool(std::string_view text);

}  // namespace orv
