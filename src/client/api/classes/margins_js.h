#pragma once
// How scripts assign margins: the `margins` setters of views and attributes
// take a `Margins` object, a dictionary of sides, or one size for all four.
#include "rtl/variant.h"

namespace orv {

class TUIMargins;

// A `Margins` object is copied into `target`; a script object sets each of
// "left", "top", "right", "bottom" (in this order) whose value is neither
// undefined nor null; any other value (a number or a size text) sets all
// four sides. Every side goes through the target's overridable setters, so
// bound margins tell their owner. A side that is no valid size raises the
// size error.
void AssignMargins(TUIMargins& target, const Variant& value);

}  // namespace orv
