/*
 * Decides by decoding the value and testing its year, so the decoder's range error becomes a plain
 * false.
 */
#include "rtl/date_range.h"

#include <cmath>

#include "rtl/exception.h"

namespace orv {

bool IsDateOfYears1To9999(TDateTime value) {
  if (!std::isfinite(value.fValue)) return false;
  try {
    const DateTimeParts parts = DecodeDateTime(value);
    return parts.Year >= 1 && parts.Year <= 9999;
  } catch (const EConvertError&) {
    return false;
  }
}

}  // namespace orv
