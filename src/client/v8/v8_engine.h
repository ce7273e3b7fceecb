#pragma once
// The engine binding in one include: engine and context, typed evaluation,
// value slots, script object wrappers, class and function templates. The
// debugger is the DevTools module's (client/devtools/v8_debugger.h). Files that register classes include client/v8/class_template_of.h
// as well.
#include "client/v8/call_context.h"
#include "client/v8/class_template.h"
#include "client/v8/context.h"
#include "client/v8/engine.h"
#include "client/v8/eval.h"
#include "client/v8/function_template.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "client/v8/value_slot.h"
