#pragma once
// The native classes of the script classes that wrap parts of the data
// model: result rows, record fields and rights (data classes and class
// fields: wrappers_part1.h).
#include "common/v8_object.h"

namespace orv {

class TDataRowJS : public Tv8Object {};
class TDataRecordFieldJS : public Tv8Object {};
class TRightJS : public Tv8Object {};
class TDataRecordRightJS : public Tv8Object {};

}  // namespace orv
