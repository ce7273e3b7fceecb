#pragma once
// The flat field list of a data class: every column its records carry.
#include "common/data/class_fields.h"
#include "common/interfaces.h"

namespace orv {

// A new field list named after the class: the base class's flat list (its
// cached one, so a chain is built once), the class's own fields with every
// lookup followed by the columns it shows, then the system columns the
// class's kind adds: the eight version columns of a document class (once per
// chain) and the three access columns of a class that monitors user access.
// The list counts its references; the result holds the first one.
RefPtr<TClassFields> CreateNormalizedFields(IDataClass* dataClass);

}  // namespace orv
