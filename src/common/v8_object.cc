#include "common/v8_object.h"

#include <utility>

#include "rtl/exception.h"

namespace orv {

namespace {

[[noreturn]] void RaiseNotInvokable(const Tv8Object& object) {
  throw Exception("Object of class " + object.ClassName() +
                  " do not support IInvokable interface calls");
}

}  // namespace

Tv8Object::Tv8Object() = default;

Tv8Object::Tv8Object(Tv8Context* context, void* instance)
    : _js_context(context), _js_instance(instance) {}

Tv8Object::Tv8Object(const TSessionBase& session) : _js_context(session._js_context) {}

Tv8Object::~Tv8Object() = default;

void Tv8Object::js_invoke_get(Tv8InvokeGetProc proc) { _js_invoke_get = std::move(proc); }

void Tv8Object::js_invoke_call(Tv8InvokeCallProc proc) { _js_invoke_call = std::move(proc); }

const Tv8InvokeGetProc& Tv8Object::RequireInvokeGet() const {
  if (!_js_invoke_get) RaiseNotInvokable(*this);
  return _js_invoke_get;
}

const Tv8InvokeCallProc& Tv8Object::RequireInvokeCall() const {
  if (!_js_invoke_call) RaiseNotInvokable(*this);
  return _js_invoke_call;
}

}  // namespace orv
