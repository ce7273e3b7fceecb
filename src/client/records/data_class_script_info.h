#pragma once
// What the script generators (common/js.h) read of a data class, taken from
// the record model: the class module of a "class:" import and the class
// declarations are generated from this description.
#include "common/interfaces.h"
#include "common/js.h"

namespace orv {

class TDataClasses;

// The description of the class for JSGenerate_Class and
// JSGenerate_ClassTypeDefines. A lookup field's class comes from its lookup
// definition's class object, else from `classes` by name (when given); a
// class the session does not have stays without script name, which the
// generators report.
TJsDataClassInfo DataClassScriptInfo(IDataClass& ADataClass, TDataClasses* classes = nullptr);

}  // namespace orv
