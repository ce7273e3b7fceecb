#include "client/v8/constructor_template.h"

#include "client/v8/class_template.h"
#include "client/v8/context.h"
#include "client/v8/engine.h"

namespace orv {

TClassConstructorTemplate::TClassConstructorTemplate(TClassTemplate& owner, std::string_view desc)
    : _class_data(&owner.class_data()), _impl_type(&owner.impl_type()), _desc(desc) {}

void TClassConstructorTemplate::Init(Tv8Context& context, Tv8Object* object,
                                     V8Persistent script_object) {
  if (object == nullptr) return;
  // The class template is not recorded here: the object was made for a
  // script `new`, maybe of a script subclass.
  TClassTemplate::BindTwin(context, *object, script_object);
  TClassTemplate::TakeTwinReference(*object);
}

bool TClassConstructorTemplate::TakesFreshObject(Tv8Context& context, const Tv8Object& object,
                                                 V8Persistent script_object) const {
  if (object.js_instance() != nullptr && object.js_instance() != script_object) return false;
  // A native class of its own that no script class stands for is the
  // constructed class's business.
  const TClassTemplate* registered = context.engine().FindClassTemplate(object);
  return registered == nullptr || registered->impl_type() == *_impl_type;
}

ExternalObject TClassConstructorTemplate::Bind(Tv8Context& context, V8FunctionCallbackInfo info,
                                               const RefPtr<Tv8Object>& object,
                                               V8Persistent script_object) const {
  if (object != nullptr && !TakesFreshObject(context, *object, script_object)) {
    TArg<RefPtr<Tv8Object>> result;
    TClassTemplate* class_template = nullptr;
    result.function_return(context, info, TTypeHelper::GetV8Type<RefPtr<Tv8Object>>(),
                           class_template, object);
    return nullptr;
  }
  Init(context, object.get(), script_object);
  return AsExternal(object.get());
}

}  // namespace orv
