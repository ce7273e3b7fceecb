#pragma once
// The native class of the script class __record_row, a row of a result
// table (data classes, class fields, records and record fields:
// data_class_js.h).
#include "client/api/classes/rights_js.h"
#include "common/v8_object.h"

namespace orv {

class TDataRowJS : public Tv8Object {};

}  // namespace orv
