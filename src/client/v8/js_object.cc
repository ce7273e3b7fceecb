/*
 * Connects native objects with the script values they stand for, in both directions. A native
 * object gets its script twin on demand from its class template, and a count of strong holds
 * decides whether the engine may collect that twin. In the other direction, wrappers own the
 * handle of a script value and release it once, either when they are destroyed or when their
 * context goes. Both kinds share the context pointer, and detaching clears it, so later work must
 * check it first. Promise resolvers also register with the context until they are settled, and
 * callables pass their arguments to the typed evaluation.
 */
#include "client/v8/js_object.h"

#include <array>
#include <utility>

#include "client/v8/class_template.h"
#include "client/v8/context.h"
#include "client/v8/eval.h"
#include "common/exceptions.h"
#include "orvandel_v8_twins.h"

namespace orv {

// ---- Tv8ObjectHelper ---------------------------------------------------------------

TSessionBase* Tv8ObjectHelper::js_session(const Tv8Object& object) {
  return object._js_context != nullptr ? object._js_context->Session() : nullptr;
}

void Tv8ObjectHelper::AdoptContext(Tv8Object& object, Tv8Context& context) {
  // Rebinding an object that has a twin would pair that handle with the wrong context and isolate
  // in later engine calls.
  if (object._js_instance == nullptr) object.BindContext(&context);
}

void Tv8ObjectHelper::EnsureV8Object(Tv8Object& object) {
  // A twin whose context is gone counts as none: nothing can reach it.
  Tv8Context* context = object._js_context;
  if (context == nullptr) {
    RaiseAssertionFailed(object.ClassName() +
                         " instance does not have JS equivalent and no class template or js "
                         "context, therefore js calls are not possible");
  }
  if (object._js_instance != nullptr) {
    // A wrapper of a script value owns its handle, collected or not.
    if (v8_object_alive(static_cast<V8Object>(object._js_instance)) ||
        dynamic_cast<Tv8JsObject*>(&object) != nullptr) {
      return;
    }
    // The engine collected the twin but the object hears of it (the free
    // callback of its class) only in a later pump: until then it counts as
    // having none, so that it gets a new twin rather than handing script the
    // emptied handle; the late notice releases the old twin's reference only.
    object._js_instance = nullptr;
    // Both go with the handle, so that nothing obtained for the old twin is used with the new one.
    object._js_invoke_call = nullptr;
    object._js_invoke_get = nullptr;
  }
  auto* class_template = static_cast<TClassTemplate*>(object._js_class_template);
  if (class_template == nullptr) {
    class_template = context->GetClassTemplate(object, nullptr);
    object._js_class_template = class_template;
  }
  if (class_template == nullptr) {
    RaiseAssertionFailed(object.ClassName() + " class is not published to javascript environment.");
  }
  // Holds taken before there was a twin only raised the counter, so they take effect here. After
  // two early MakeStrong calls the counter is 2 and the new twin starts out strong.
  class_template->NewV8AndWrap(*context, &object, object._js_strong_counter > 0, true);
}

void Tv8ObjectHelper::MakeStrong(Tv8Object& object) {
  // Only the step from 0 to 1 reaches the engine, hence the test before the increment. Nested
  // holds just count.
  if (object._js_strong_counter == 0 && HasLiveTwin(object)) {
    v8_object_make_weak(object._js_context->isolate(), nullptr,
                        static_cast<V8Object>(object._js_instance), false);
  }
  ++object._js_strong_counter;
}

void Tv8ObjectHelper::MakeWeak(Tv8Object& object) {
  // A surplus call is ignored, because the counter must not go negative: from -1 the next
  // MakeStrong would only reach 0 and leave the twin weak.
  if (object._js_strong_counter < 1) return;
  --object._js_strong_counter;
  // Tested after the decrement: going from 2 to 1 keeps the twin strong, going from 1 to 0 gives
  // it back to the collector.
  if (object._js_strong_counter == 0 && HasLiveTwin(object)) {
    v8_object_make_weak(object._js_context->isolate(), nullptr,
                        static_cast<V8Object>(object._js_instance), true);
  }
}

void Tv8ObjectHelper::Seal(Tv8Object& object) {
  // No twin is made here, so a caller that needs a sealed one calls EnsureV8Object first.
  if (!HasLiveTwin(object)) return;
  v8_object_seal(object._js_context->isolate(), object._js_context->handle(),
                 static_cast<V8Object>(object._js_instance));
}

void Tv8ObjectHelper::ContextGone(Tv8Object& object) noexcept {
  // Kept in a local because the field is cleared at once, while the release below still needs the
  // isolate.
  Tv8Context* context = object._js_context;
  object._js_context = nullptr;
  // The callbacks and a script subclass's template belong to the context.
  object._js_invoke_get = nullptr;
  object._js_invoke_call = nullptr;
  object._js_class_template = nullptr;
  // A repeated call ends here, since the first one cleared the context. The strong counter is left
  // as it is, so outstanding holds can still be given back through MakeWeak, which then skips the
  // engine.
  if (context == nullptr || object._js_instance == nullptr) return;
  if (auto* wrapper = dynamic_cast<Tv8JsObject*>(&object)) {
    wrapper->ReleaseHandle(context->isolate());
  } else if (object._js_strong_counter > 0) {
    // The twin keeps a reference to the object: weak, it is collected with
    // the context and gives the reference back.
    v8_object_make_weak(context->isolate(), nullptr, static_cast<V8Object>(object._js_instance),
                        true);
  }
}

bool Tv8ObjectHelper::FunctionExists(Tv8Object& object, std::string_view name) {
  return Get<RefPtr<Tv8Function>>(object, name) != nullptr;
}

// ---- Tv8TwinHold --------------------------------------------------------------------

void Tv8TwinHold::Take(Tv8Object* object) {
  // Resetting first would drop the hold, and perhaps the last reference, on the very object about
  // to be held.
  if (object == object_.get()) return;
  // Comes before the null test, so that taking null still lets the previous object go.
  Reset();
  if (object == nullptr || dynamic_cast<Tv8JsObject*>(object) != nullptr) return;
  // Strong before anything else allocates: the twin was alive when the
  // caller bound it.
  Tv8ObjectHelper::MakeStrong(*object);
  object_ = RefPtr<Tv8Object>(object);
}

void Tv8TwinHold::Reset() noexcept {
  if (object_ == nullptr) return;
  // The local reference keeps the object alive through MakeWeak and is dropped when the function
  // returns. The member is already empty by then.
  RefPtr<Tv8Object> held = std::move(object_);
  Tv8ObjectHelper::MakeWeak(*held);
}

// ---- Tv8JsObject --------------------------------------------------------------------

Tv8Context* Tv8JsObject::RequireContext() const {
  if (js_context() == nullptr)
    throw EClientError("The script value of a " + ClassName() + " is gone with its context");
  return js_context();
}

Tv8JsObject::Tv8JsObject(Tv8Context* context, V8Handle js_instance, std::int32_t v8_type)
    : Tv8Object(context, js_instance), _v8_type(v8_type) {}

Tv8JsObject::~Tv8JsObject() {
  // After ContextGone the handle is null as well, so the missing isolate does not matter and the
  // call returns at once.
  ReleaseHandle(_js_context != nullptr ? _js_context->isolate() : nullptr);
}

void Tv8JsObject::ReleaseHandle(V8Isolate isolate) noexcept {
  if (_js_instance == nullptr) return;
  ::TArg slot{_v8_type, nullptr, -1, _js_instance};
  // Cleared before the release, with the slot carrying the handle on, so a second call finds
  // nothing to free.
  _js_instance = nullptr;
  v8_value_clear_ex(isolate, nullptr, &slot);
}

RefPtr<Tv8JsObject> Tv8JsObject::New(Tv8Context& context) {
  V8Handle cell =
      v8_object_new(context.isolate(), context.handle(), nullptr, nullptr, nullptr, nullptr, 0);
  if (cell == nullptr) throw EClientError("A script object could not be made");
  // Qualified because plain New would find this static member instead of the factory function.
  return orv::New<Tv8JsObject>(&context, cell, V8T_JSOBJECT);
}

RefPtr<Tv8JsObject> Tv8JsObject::Wrap(Tv8Context* context, V8Handle cell, std::int32_t v8_type) {
  if (cell == nullptr) return nullptr;
  // The code picks the wrapper's class and is also stored in it, since ReleaseHandle passes it
  // back with the cell. Codes without a case get the plain wrapper.
  switch (v8_type) {
    case V8T_CLASS_CONSTRUCTOR:
      return orv::New<Tv8ClassConstructor>(context, cell, v8_type);
    case V8T_PROMISE:
      return orv::New<Tv8Promise>(context, cell, v8_type);
    case V8T_PROMISE_RESOLVER:
      // Such a resolver keeps the open number 0: only those made by New count as pending.
      return orv::New<Tv8PromiseResolver>(context, cell, v8_type);
    case V8T_FUNCTION:
      return orv::New<Tv8Function>(context, cell, v8_type);
    case V8T_MODULE_NAMESPACE:
      return orv::New<Tv8ModuleNamespace>(context, cell, v8_type);
    case V8T_ARRAY:
      return orv::New<TV8Array>(context, cell, v8_type);
    default:
      return orv::New<Tv8JsObject>(context, cell, v8_type);
  }
}

// ---- Tv8PromiseResolver -----------------------------------------------------------------

RefPtr<Tv8PromiseResolver> Tv8PromiseResolver::New(Tv8Context& context) {
  V8PromiseResolver cell = v8_promise_resolver_new(context.isolate(), context.handle());
  if (cell == nullptr) throw EClientError("A promise resolver could not be made");
  RefPtr<Tv8PromiseResolver> resolver =
      orv::New<Tv8PromiseResolver>(&context, cell, V8T_PROMISE_RESOLVER);
  // Registered last: if this throws, the number is still 0 and the destructor merely releases the
  // handle.
  resolver->_open_number = context.AddOpenResolver(*resolver);
  return resolver;
}

// Runs before the base destructor frees the handle, so the context does not keep a resolver whose
// handle is gone.
Tv8PromiseResolver::~Tv8PromiseResolver() { Settling(); }

void Tv8PromiseResolver::Settling() noexcept {
  // Swapping in 0 makes this a one-time step: a Reject followed by destruction unregisters only
  // once.
  const std::uint64_t number = std::exchange(_open_number, 0);
  // A context that went has forgotten its resolvers already.
  if (number != 0 && js_context() != nullptr) js_context()->RemoveOpenResolver(number);
}

RefPtr<Tv8Promise> Tv8PromiseResolver::GetPromise() {
  Tv8Context* context = RequireContext();
  V8Object cell = v8_promise_resolver_get(context->isolate(), context->handle(), handle());
  // Failure gives null here, whereas New throws, so callers have to test the result.
  if (cell == nullptr) return nullptr;
  return orv::New<Tv8Promise>(context, cell, V8T_PROMISE);
}

void Tv8PromiseResolver::Reject(std::string_view message) {
  // Converted before Settling: if the conversion throws, the resolver still counts as pending and
  // the context can reject it later.
  const std::u16string text = Utf8ToUtf16(message);
  Tv8Context* context = RequireContext();
  Settling();
  // The final false leaves the handle with this wrapper, which releases it later. TAsyncNativeCall
  // passes true and gives its handle up.
  v8_promise_reject(context->isolate(), context->handle(), handle(), text.c_str(), false);
}

void Tv8PromiseResolver::RejectHandled(std::string_view message, std::string_view code) {
  const std::u16string text = Utf8ToUtf16(message);
  const std::u16string code16 = Utf8ToUtf16(code);
  Tv8Context* context = RequireContext();
  Settling();
  v8_promise_reject_handled(context->isolate(), context->handle(), handle(), text.c_str(),
                            code16.c_str(), false);
}

// ---- TV8Array ---------------------------------------------------------------------------

RefPtr<TV8Array> TV8Array::New(Tv8Context& context, std::int32_t v8_type, std::uint32_t length) {
  V8Object cell = v8_array_new(context.isolate(), context.handle(), length);
  if (cell == nullptr) throw EClientError("A script array could not be made");
  // The caller's code is stored unchanged and accompanies the cell again on release.
  return orv::New<TV8Array>(&context, cell, v8_type);
}

std::int32_t TV8Array::Count() const {
  // Asked of the engine each time, so elements that script has added or removed show in the next
  // call.
  return static_cast<std::int32_t>(v8_array_length(RequireContext()->isolate(), nullptr, handle()));
}

// ---- Tv8Callable ---------------------------------------------------------------------------

Variant Tv8Callable::Call(std::span<const Variant> args) {
  // RequireContext throws here if the context is gone, before any evaluation starts.
  RefPtr<Tv8Eval<Variant>> eval = orv::New<Tv8Eval<Variant>>(*RequireContext());
  // The function is passed twice, as the callee and as its own this value.
  return TTypeHelper::ToOleCompatible(eval->FunctionCallArray<Variant>(this, *this, args));
}

Variant Tv8Callable::Call0() { return Call(std::span<const Variant>()); }

Variant Tv8Callable::Call1(const Variant& a1) {
  // A span needs its elements side by side, so the separate arguments are copied into an array
  // that lives until Call returns. The longer forms below do the same.
  const std::array<Variant, 1> args{a1};
  return Call(std::span<const Variant>(args));
}

Variant Tv8Callable::Call2(const Variant& a1, const Variant& a2) {
  const std::array<Variant, 2> args{a1, a2};
  return Call(std::span<const Variant>(args));
}

Variant Tv8Callable::Call3(const Variant& a1, const Variant& a2, const Variant& a3) {
  const std::array<Variant, 3> args{a1, a2, a3};
  return Call(std::span<const Variant>(args));
}

Variant Tv8Callable::Call4(const Variant& a1, const Variant& a2, const Variant& a3,
                           const Variant& a4) {
  const std::array<Variant, 4> args{a1, a2, a3, a4};
  return Call(std::span<const Variant>(args));
}

Variant Tv8Callable::Call5(const Variant& a1, const Variant& a2, const Variant& a3,
                           const Variant& a4, const Variant& a5) {
  const std::array<Variant, 5> args{a1, a2, a3, a4, a5};
  return Call(std::span<const Variant>(args));
}

}  // namespace orv
