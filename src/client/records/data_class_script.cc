// TDataClass: what the class's script object keeps of the session's script
// context.
#include "client/records/data_class.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"

namespace orv {

void TDataClass::UninitClass() {
  Tv8Object* handle = _js_class_instance;
  // Only a script object that still lives in its context has anything to
  // let go; asking for one would make it.
  if (!handle || !handle->js_instance() || !handle->js_context()) return;
  Tv8ObjectHelper::Set<Variant>(*handle, "__localization", Variant());
  if (!fAttributesLayoutCode.empty())
    Tv8ObjectHelper::Set<Variant>(*handle, "__attributesLayout", Variant());
}

}  // namespace orv
