#pragma once
// Empty stand-ins for the model classes that script classes are bound to
// and that the client does not have yet: each keeps the script class's
// native class distinct and derives as the model class does, so that the
// parent links of the script classes hold. A stand-in goes when its model
// class arrives.
#include "client/records/data_record.h"
#include "common/v8_object.h"

namespace orv::pending {

}  // namespace orv::pending
