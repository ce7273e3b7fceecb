#pragma once
// The native classes of the script classes that wrap parts of the data
// model: result rows and rights (data classes, class fields, records and
// record fields: wrappers_part1.h).
#include "client/api/wrappers_rights.h"
#include "common/v8_object.h"

namespace orv {

class TDataRowJS : public Tv8Object {};

}  // namespace orv
