#pragma once
// The dates a record's field holds: the years 1 to 9999. A date-time outside
// them (or no finite one) is refused wherever a script hands one on, since
// the server reads it as no date.
#include "rtl/date_time.h"

namespace orv {

// Whether the value is a finite date-time of the years 1 to 9999.
bool IsDateOfYears1To9999(TDateTime value);

}  // namespace orv
