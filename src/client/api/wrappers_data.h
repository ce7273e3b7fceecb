#pragma once
// The native classes of the script classes that wrap parts of the data
// model: data classes, class fields, result rows, record fields and rights.
#include "common/v8_object.h"

namespace orv {

class TDataClassJS : public Tv8Object {};
class TClassFieldJS : public Tv8Object {};
class TDataRowJS : public Tv8Object {};
class TDataRecordFieldJS : public Tv8Object {};
class TRightJS : public Tv8Object {};
class TDataRecordRightJS : public Tv8Object {};

}  // namespace orv
