#pragma once
// The native classes of the script classes that stand for the program and
// its surroundings rather than for model objects: the product object, the
// session classes, the operating system, paths, files, zip archives, the
// environment, management, timers, native libraries, transaction scopes and
// object localization. Classes with only static members never have
// instances; the others get their state with the members that need it.
#include "client/api/classes/file_js.h"
#include "client/api/classes/management_js.h"
#include "client/api/classes/native_library_js.h"
#include "client/api/classes/object_localization.h"
#include "client/api/classes/orvandel_js.h"
#include "client/api/classes/path_js.h"
#include "client/api/classes/session_js.h"
#include "client/api/classes/timer_js.h"
#include "client/api/classes/transaction_scope_js.h"
#include "client/api/classes/zip_js.h"
#include "common/v8_object.h"

namespace orv {

class TOSJS : public Tv8Object {};
class TEnvJS : public Tv8Object {};

}  // namespace orv
