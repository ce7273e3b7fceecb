#pragma once
// How a refusal names a value a script handed to a native member: as the
// script would write it ('x' quoted, 5, true), by its kind for objects and
// functions; undefined and null reach it alike.
#include <string>

#include "rtl/variant.h"

namespace orv {

std::string ScriptValueText(const Variant& value);

}  // namespace orv
