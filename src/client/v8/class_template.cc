#include "client/v8/class_template.h"

#include <cstring>

#include "client/v8/context.h"
#include "client/v8/engine.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "common/exceptions.h"
#include "common/log.h"
#include "rtl/unicode.h"

namespace orv {

TClassTemplate::TClassTemplate(Tv8Engine& engine, std::string_view name, const std::type_info& impl)
    : _engine(&engine),
      _isolate(engine.isolate()),
      _impl_name(UnqualifiedTypeName(impl)),
      _impl_type(&impl) {
  _name = name.empty() ? _impl_name : std::string(name);
  _name_utf16 = Utf8ToUtf16(_name);
  _class_data._context_id = Tv8Engine::NextContextId();
  _class_data._id = Tv8Engine::NewClassId();
  _class_data._name = _name_utf16.c_str();
  _class_data._free = &TClassTemplate::ObjectFreeCallback;
  _class_data._flags = 1;
  std::memcpy(_class_data._isolate, &_isolate, sizeof(_isolate));
  _class_data._new_args_count = -1;
}

TClassTemplate::~TClassTemplate() {
  v8_class_template_free(_class_data._template);
  _class_data._template = nullptr;
}

void TClassTemplate::MakeBridgeTemplate() {
  if (_class_data._template != nullptr) return;
  _class_data._template = v8_class_template_new(_isolate, &_class_data);
  if (_class_data._template == nullptr) {
    throw EClientError("The script class " + _name + " could not be made");
  }
}

void TClassTemplate::NewV8AndWrap(Tv8Context& context, Tv8Object* object, bool strong, bool owned) {
  if (object == nullptr) return;
  // The creating mark keeps the class's constructor callback from making a
  // native object of its own: this one is bound instead. Not owned: the
  // engine never hands the object back through the free callback.
  std::int32_t flags = owned ? V8F_CREATING : (V8F_CREATING | V8F_OWNED);
  if (strong) flags |= V8F_STRONG;
  object->_js_context = &context;
  object->_js_class_template = this;
  V8Persistent instance =
      v8_object_new(_isolate, context.handle(), _class_data._template, _class_data._constructor,
                    AsExternal(object), &_class_data, flags);
  if (instance == nullptr) {
    throw EClientError("The script object of a " + object->ClassName() + " could not be made");
  }
  object->_js_instance = instance;
  Tv8Context* owner = &context;
  object->_js_invoke_call = [owner](Tv8Object& self, const std::string& name,
                                    std::span<const Variant> args) {
    return owner->InvokeCall(self, name, args);
  };
  object->_js_invoke_get = [owner](Tv8Object& self, const std::string& name) {
    return owner->InvokeGet(self, name);
  };
  object->_AddRef();  // the twin's reference
  if (_sealable && context.developer_mode()) Tv8ObjectHelper::Seal(*object);
}

void TClassTemplate::ObjectFreeCallback(ExternalObject obj) noexcept {
  auto* object = dynamic_cast<Tv8Object*>(ExternalAsObject(obj));
  if (object == nullptr || object->_js_instance == nullptr) return;
  object->_js_instance = nullptr;
  object->_js_invoke_call = nullptr;
  object->_js_invoke_get = nullptr;
  object->_Release();  // the twin's reference; may destroy the object
}

}  // namespace orv
