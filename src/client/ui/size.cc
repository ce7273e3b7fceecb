// Sizes: parsing the script's forms and converting them to pixels.
#include "client/ui/size.h"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "common/exceptions.h"
#include "common/variant_utils.h"
#include "rtl/number_text.h"

namespace orv {

namespace {

// A magnitude beyond which a number is no size: the pixel forms convert to
// 32-bit integers.
constexpr double kLimit = 2147483648.0;

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The search resumes at the cut, where the following text has moved up, so repeated marks such as
// "%%" both go.
void EraseAll(std::string& text, std::string_view part) {
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at))
    text.erase(at, part.size());
}

// The number of a text with every "%", "ch" and "px" removed, in the fixed
// format; false when the rest is no finite number within the size range.
bool ParseNumber(const std::string& text, double& number) {
  // The marks are taken out wherever they stand, so the number says nothing about its unit;
  // callers decide that from the text's ending.
  std::string rest = text;
  EraseAll(rest, "%");
  EraseAll(rest, "ch");
  EraseAll(rest, "px");
  double parsed = 0;
  // The limit itself is refused as well, so no parsed number can equal kUnset and be mistaken for
  // an unset field.
  if (!TryStrToFloat(rest, parsed) || !std::isfinite(parsed) || std::fabs(parsed) >= kLimit)
    return false;
  number = parsed;
  return true;
}

double ParsedOr(const Variant& value, double def) {
  double number = 0;
  return ParseNumber(V2Str(value), number) ? number : def;
}

bool TextEndingIn(const Variant& value, std::string_view suffix) {
  return value.IsString() && EndsWith(V2Str(value), suffix);
}

std::int32_t RoundToInt(double pixels) {
  // 2.5 becomes 2 and 3.5 becomes 4. The bounds are tested while the number is still a double,
  // because casting one outside the 32-bit range is undefined; kUnset comes out as the smallest
  // integer.
  const double rounded = std::nearbyint(pixels);  // the default mode rounds halves to even
  if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(rounded);
}

}  // namespace

bool TUISize::IsValidValue(const Variant& value) {
  if (VarTypeIsNumeric(value.VarType())) {
    const double number = V2Float(value);
    return std::isfinite(number) && std::fabs(number) < kLimit;
  }
  if (!value.IsString()) return false;
  double number = 0;
  return ParseNumber(V2Str(value), number);
}

// The two fallbacks differ: a value in another form gives kUnset, while a text ending in "%" whose
// number cannot be read gives `def`.
double TUISize::AsProcentualValue(const Variant& value, double def) {
  return TextEndingIn(value, "%") ? ParsedOr(value, def) : kUnset;
}

double TUISize::AsCharacterValue(const Variant& value, double def) {
  return TextEndingIn(value, "ch") ? ParsedOr(value, def) : kUnset;
}

double TUISize::AsPixelValue(const Variant& value, double def) {
  if (value.IsString()) {
    const std::string text = V2Str(value);
    // A text without a known suffix counts as pixels, so "10" and "10px" both give 10.
    if (EndsWith(text, "px") || (!EndsWith(text, "ch") && !EndsWith(text, "%")))
      return ParsedOr(value, def);
    return kUnset;
  }
  return V2Float(value, kUnset);
}

void TUISize::Set(const Variant& value) {
  if (!IsValidValue(value)) throw EClientError(kInvalidValue);
  // Each form is reassigned and the endings exclude one another, so exactly one field ends up set:
  // "50%" leaves Procentage 50 and the other two at kUnset.
  Procentage = AsProcentualValue(value, Procentage);
  Characters = AsCharacterValue(value, Characters);
  Pixels = AsPixelValue(value, Pixels);
  PixelsAsString = HasPixels() && TextEndingIn(value, "px");
}

// Relative forms go first because Pixels may still hold the result of an earlier call. 33% of 250
// is 82.5 and is cut to 82; 3 cells of 7 with a correction of 2 give 23.
std::int32_t TUISize::Get(double parentSize, double charSize, double char_correction) {
  if (HasProcentage())
    Pixels = std::trunc(parentSize * Procentage / 100);
  else if (HasCharacters())
    Pixels = Characters * charSize + char_correction;
  return RoundToInt(Pixels);
}

double TUISize::GetF(double parentSize, double charSize, double char_correction) const {
  if (HasProcentage()) return parentSize * Procentage / 100;
  if (HasCharacters()) return Characters * charSize + char_correction;
  return Pixels;
}

Variant TUISize::Get() const {
  // Pixels is tested last: after a conversion it is set for relative forms too, and the script
  // must still read back "50%" and not the computed pixels.
  if (HasProcentage()) return Variant(FloatToStr(Procentage) + "%");
  if (HasCharacters()) return Variant(FloatToStr(Characters) + "ch");
  if (HasPixels() && PixelsAsString) return Variant(FloatToStr(Pixels) + "px");
  if (HasPixels()) return Variant(RoundToInt(Pixels));
  return Variant::Null();
}

std::int32_t TUISize::Get(const Variant& value, double parentSize, double charSize,
                          double char_correction) {
  TUISize size;
  // An invalid value raises here, before any conversion.
  size.Set(value);
  return size.Get(parentSize, charSize, char_correction);
}

double TUISize::GetF(const Variant& value, double parentSize, double charSize,
                     double char_correction) {
  TUISize size;
  size.Set(value);
  return size.GetF(parentSize, charSize, char_correction);
}

}  // namespace orv
