#pragma once
// The native classes of the script classes that wrap parts of the data
// model: result rows and rights (data classes, class fields, records and
// record fields: wrappers_part1.h).
#include "common/v8_object.h"

namespace orv {

class TDataRowJS : public Tv8Object {};
class TRightJS : public Tv8Object {};
class TDataRecordRightJS : public Tv8Object {};

}  // namespace orv
