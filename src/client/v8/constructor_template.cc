#include "client/v8/constructor_template.h"

#include "client/v8/class_template.h"

namespace orv {

TClassConstructorTemplate::TClassConstructorTemplate(TClassTemplate& owner, std::string_view desc)
    : _class_data(&owner.class_data()), _desc(desc) {}

void TClassConstructorTemplate::Init(Tv8Context& context, Tv8Object* object,
                                     V8Persistent script_object) {
  if (object == nullptr) return;
  // The class template is not recorded here: the object was made for a
  // script `new`, maybe of a script subclass.
  TClassTemplate::BindTwin(context, *object, script_object);
  object->_AddRef();  // the twin's reference
}

ExternalObject TClassConstructorTemplate::Bind(Tv8Context& context, const RefPtr<Tv8Object>& object,
                                               V8Persistent script_object) {
  Init(context, object.get(), script_object);
  return AsExternal(object.get());
}

}  // namespace orv
