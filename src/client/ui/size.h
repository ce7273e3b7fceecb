#pragma once
// TUISize: one length of a view or a margin side. A script gives it as a
// number of pixels or as a text made of a number and one of the suffixes
// "px" (pixels), "ch" (character cells) or "%" (percent of the container);
// the record keeps the form it was given and converts to pixels on demand.
#include <cstdint>

#include "rtl/variant.h"

namespace orv {

struct TUISize {
  // The marker of an unset number, in each of the three forms.
  static constexpr double kUnset = -2147483648.0;
  static constexpr const char* kInvalidValue =
      "Warning: ViewSize value is invalid! Value must be like: 10 or 10px ot 10ch or 10%.";

  double Pixels = kUnset;       // absolute, or the last value computed from a relative form
  bool PixelsAsString = false;  // given as a text ending in "px"
  double Characters = kUnset;
  double Procentage = kUnset;

  bool HasPixels() const { return Pixels != kUnset; }
  bool HasCharacters() const { return Characters != kUnset; }
  bool HasProcentage() const { return Procentage != kUnset; }

  // Stores the value's form; an invalid value raises kInvalidValue and
  // changes nothing.
  void Set(const Variant& value);
  // Pixels for a container of `parentSize` pixels and a cell of `charSize`
  // (plus `char_correction` for character forms), rounded half to even and
  // kept in Pixels; the unset marker for an unset record.
  std::int32_t Get(double parentSize, double charSize, double char_correction);
  // The same unrounded (percent not truncated); stores nothing.
  double GetF(double parentSize, double charSize, double char_correction) const;
  // What a script reads back: "12.5%", "3ch", "10px", the integer 10, or
  // Null when unset.
  Variant Get() const;

  static bool IsValidValue(const Variant& value);
  static double AsProcentualValue(const Variant& value, double def);
  static double AsCharacterValue(const Variant& value, double def);
  static double AsPixelValue(const Variant& value, double def);
  static std::int32_t Get(const Variant& value, double parentSize, double charSize,
                          double char_correction);
  static double GetF(const Variant& value, double parentSize, double charSize,
                     double char_correction);
};

}  // namespace orv
