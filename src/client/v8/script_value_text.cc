/*
 * Names a variant for a message by testing its kinds in order, the first match deciding; plain
 * values such as the integer 5 fall through to V2Str.
 */
#include "client/v8/script_value_text.h"

#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "common/text_utils.h"
#include "common/variant_utils.h"

namespace orv {

std::string ScriptValueText(const Variant& value) {
  // A script's null reaches native members as undefined does.
  if (value.IsEmpty()) return "undefined (or null)";
  if (value.IsNull()) return "null";
  if (value.IsString()) return QuotedJsString(V2Str(value));
  if (value.VarType() == varBoolean) return V2Bool(value) ? "true" : "false";
  if (value.IsArray()) return "an array";
  // Script wrappers are held as interfaces too, so both wrapper tests must precede IsInterface.
  if (TTypeHelper::VariantAsObject<Tv8Callable>(value) != nullptr) return "a function";
  if (TTypeHelper::VariantAsObject<Tv8JsObject>(value) != nullptr) return "a script object";
  if (value.IsInterface()) return "an object of another class";
  return V2Str(value);
}

}  // namespace orv
