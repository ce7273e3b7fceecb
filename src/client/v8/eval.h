#pragma once
// Tv8Eval<T>: one compile, evaluation, read, write or call of script code on
// behalf of native code, with a result of the native type T.
//
// Synchronous (no success callback): the bridge fills the result before the
// call returns, waiting for a returned promise; a script error is raised as
// EClientError with the script's message, after it went through the error
// callback (when given) and the context's error callback.
//
// Asynchronous (a success callback): the result goes to the callback, at
// once or when the returned promise settles during a later pump; the object
// holds a reference on itself until the bridge delivered the outcome, so its
// creator may let it go at once. A call that fails outright (a script that
// throws, a missing function) is still raised; a rejected promise reaches
// the error callbacks only. When the context goes before the outcome came
// (a promise that never settles), the evaluation is abandoned: its
// callbacks are released without being called, and so is the evaluation.
//
// Also defines the template members of Tv8Context, Tv8ObjectHelper and the
// wrappers, which all go through Tv8Eval.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "client/v8/call_context.h"
#include "client/v8/context.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "client/v8/value_slot.h"
#include "common/exceptions.h"
#include "common/interfaced_object.h"
#include "common/log.h"
#include "orvandel_v8.h"
#include "rtl/main_thread_queue.h"
#include "rtl/unicode.h"

namespace orv {

namespace detail {

// The slot type of an argument: string literals and character arrays travel
// as text pointers, everything else as itself.
template <class A>
using ArgumentType = std::decay_t<const A&>;

// "Error getting javascript evaluation result value: " + message.
std::string EvaluationResultError(std::string_view message);

}  // namespace detail

template <class T>
class Tv8Eval : public TInterfacedObject, private Tv8PendingEvaluation {
  static_assert(!std::is_pointer_v<T> || slot::kIsObjectPointer<T>,
                "text pointers live only as long as their slot: evaluate to a string");

 public:
  static constexpr std::int32_t kType = TTypeHelper::GetV8Type<T>();
  // T, or an empty stand-in for evaluations without result.
  struct NoResult {};
  using ResultField = std::conditional_t<std::is_void_v<T>, NoResult, T>;

  explicit Tv8Eval(Tv8Context& context) : _context(&context) {}

  // Syntax check; a syntax error raises EClientError.
  bool Compile(std::string_view name, std::string_view code);
  T Run(std::string_view name, std::string_view code, TSuccessCallback<T> on_success = {},
        TErrorCallback on_error = {});
  // `new func(args...)`, synchronously.
  template <class... A>
  T ConstructorCall(Tv8Callable& func, const A&... args);
  // The member `name` of a script object; a value that does not fit T raises
  // EClientError with the bridge's text.
  T Get(V8Object object, std::string_view name);
  // Set and Result exist only for a result type: as member templates they
  // stay out of the explicit instantiation of Tv8Eval<void>.
  template <class U = T>
  requires(std::is_same_v<U, T> && !std::is_void_v<U>)
  void Set(V8Object object, std::string_view name, const std::type_identity_t<U>& value);
  // Calls `func` with `self` as this (null: the global object).
  template <class... A>
  T FunctionCall(Tv8Object* self, Tv8Callable& func, TSuccessCallback<T> on_success,
                 TErrorCallback on_error, const A&... args);
  template <class A>
  T FunctionCallArray(Tv8Object* self, Tv8Callable& func, std::span<const A> args,
                      TSuccessCallback<T> on_success = {}, TErrorCallback on_error = {});
  // Calls the member function `name` of the object's twin (made when missing).
  template <class... A>
  T FunctionCall(Tv8Object& self, std::string_view name, TSuccessCallback<T> on_success,
                 TErrorCallback on_error, const A&... args);
  template <class A>
  T FunctionCallArray(Tv8Object& self, std::string_view name, std::span<const A> args,
                      TSuccessCallback<T> on_success = {}, TErrorCallback on_error = {});

  // The result delivered to the success callback.
  template <class U = T>
  requires(std::is_same_v<U, T> && !std::is_void_v<U>)
  U Result() const { return _result; }
  // The message of the last error ("" when none).
  std::string Error() const { return _error_details ? _error_details->Message() : std::string(); }
  // The last error (null before the first one).
  TErrorData* ErrorData() const { return _error_details.get(); }

 private:
  // Stores the callbacks, takes the self reference of an asynchronous call
  // and prepares the call context.
  bool Begin(TSuccessCallback<T> on_success, TErrorCallback on_error);
  // After the bridge call: a pending self reference that no callback will
  // give back (the call failed before anything was delivered) goes.
  void End(bool succeeded);
  // The outcome is being delivered: from now on the context's end no
  // longer abandons the evaluation.
  void Withdraw() noexcept;
  void ReleaseSelf() noexcept;
  RefPtr<IInterface> Abandon() noexcept override;
  T Finish(TArg<T>& slot);

  // Fills the argument slots, runs the bridge call and converts the result.
  template <class Call, class... A>
  T CallWith(bool async, Call&& call, const A&... args);
  template <class A, class Call>
  T CallWithArray(bool async, Call&& call, std::span<const A> args);

  void OnSuccess(V8Value value);
  void ReportError(TErrorData* error);
  void ReportError(const std::string& message);

  static void EvalSuccessCallback(V8Value value, void* call_data) noexcept;
  static void EvalErrorCallback(TErrorData* error, void* call_data) noexcept;
  // The outcome of an abandoned evaluation: nobody waits for it any more, so
  // it only lets the context free the evaluation, now that the bridge no
  // longer needs its call record.
  static void AbandonedSuccessCallback(V8Value value, void* call_data) noexcept;
  static void AbandonedErrorCallback(TErrorData* error, void* call_data) noexcept;

  TCallContext _call_context;
  Tv8Context* _context;
  [[no_unique_address]] ResultField _result{};
  std::unique_ptr<Tv8ErrorData> _error_details;
  TSuccessCallback<T> _success_callback;
  TErrorCallback _error_callback;
  bool _self_held = false;
  bool _pending = false;  // among the context's pending evaluations
};

// ---- Tv8Eval ---------------------------------------------------------------------

template <class T>
bool Tv8Eval<T>::Begin(TSuccessCallback<T> on_success, TErrorCallback on_error) {
  _success_callback = std::move(on_success);
  _error_callback = std::move(on_error);
  const bool async = static_cast<bool>(_success_callback);
  if (async) {
    _context->AddPendingEvaluation(*this);
    _pending = true;
    _AddRef();
    _self_held = true;
  }
  _call_context.Init(_context->isolate(), _context->handle(), async, &EvalSuccessCallback,
                     &EvalErrorCallback, this);
  return async;
}

template <class T>
void Tv8Eval<T>::End(bool succeeded) {
  if (!succeeded) ReleaseSelf();
}

template <class T>
void Tv8Eval<T>::Withdraw() noexcept {
  if (!_pending) return;
  _pending = false;
  _context->RemovePendingEvaluation(*this);
}

template <class T>
void Tv8Eval<T>::ReleaseSelf() noexcept {
  Withdraw();
  if (!_self_held) return;
  _self_held = false;
  _Release();
}

template <class T>
RefPtr<IInterface> Tv8Eval<T>::Abandon() noexcept {
  _pending = false;
  // A promise that still settles reports to these, which call nothing the
  // evaluation was given: they only free it. Without them it would stay
  // until the context's end, one per abandoned call (an apprunner command's
  // close handler that settles after the command, say).
  _call_context._on_success = _self_held ? &AbandonedSuccessCallback : nullptr;
  _call_context._on_error = _self_held ? &AbandonedErrorCallback : nullptr;
  // What the callbacks captured goes now, while the context can still
  // release it; the evaluation itself lives on in the returned reference.
  TSuccessCallback<T>().swap(_success_callback);
  TErrorCallback().swap(_error_callback);
  if (!_self_held) return nullptr;
  _self_held = false;
  return RefPtr<IInterface>::adopt(this);
}

template <class T>
T Tv8Eval<T>::Finish(TArg<T>& slot) {
  _call_context.CheckError();
  if constexpr (std::is_void_v<T>) {
    return;
  } else {
    slot.get();
    return std::move(slot._v);
  }
}

template <class T>
bool Tv8Eval<T>::Compile(std::string_view name, std::string_view code) {
  RefPtr<Tv8Eval> hold(this);
  Begin({}, {});
  const std::u16string name16 = Utf8ToUtf16(name);
  const std::u16string code16 = Utf8ToUtf16(code);
  const bool compiled = v8_compile(&_call_context, name16.c_str(), code16.c_str());
  End(compiled);
  _call_context.CheckError();
  return compiled;
}

template <class T>
T Tv8Eval<T>::Run(std::string_view name, std::string_view code, TSuccessCallback<T> on_success,
                  TErrorCallback on_error) {
  RefPtr<Tv8Eval> hold(this);
  const std::u16string name16 = Utf8ToUtf16(name);
  const std::u16string code16 = Utf8ToUtf16(code);
  TArg<T> result;
  const bool async = Begin(std::move(on_success), std::move(on_error));
  if (!async) result.init(_context, kType, false);
  const bool ok = v8_eval_script(&_call_context, name16.c_str(), code16.c_str(),
                                 async || kType == V8T_UNDEFINED ? nullptr : result.bridge());
  End(ok);
  if (async) {
    // Only a call that failed outright raises: a rejection that settles
    // while the bridge still pumps was delivered through the callbacks.
    if (!ok) _call_context.CheckError();
    return T();
  }
  return Finish(result);
}

template <class T>
template <class Call, class... A>
T Tv8Eval<T>::CallWith(bool async, Call&& call, const A&... args) {
  TArg<T> result;
  if (!async) result.init(_context, kType, false);
  std::tuple<TArg<detail::ArgumentType<A>>...> slots;
  std::array<::TArg*, sizeof...(A)> argv{};
  TClassTemplate* class_template = nullptr;
  try {
    std::apply(
        [&](auto&... slot) {
          [[maybe_unused]] std::size_t i = 0;
          ((slot.set(_context, TTypeHelper::GetV8Type<detail::ArgumentType<A>>(), class_template,
                     args),
            argv[i++] = slot.bridge()),
           ...);
        },
        slots);
  } catch (...) {
    End(false);  // an argument that does not convert: nothing was called
    throw;
  }
  const bool ok = call(async || kType == V8T_UNDEFINED ? nullptr : result.bridge(),
                       static_cast<std::int32_t>(sizeof...(A)), argv.data());
  End(ok);
  if (async) {
    // Only a call that failed outright raises: a rejection that settles
    // while the bridge still pumps was delivered through the callbacks.
    if (!ok) _call_context.CheckError();
    return T();
  }
  return Finish(result);
}

template <class T>
template <class A, class Call>
T Tv8Eval<T>::CallWithArray(bool async, Call&& call, std::span<const A> args) {
  TArg<T> result;
  if (!async) result.init(_context, kType, false);
  const std::size_t count = args.size();
  auto slots = std::make_unique<TArg<A>[]>(count);
  auto argv = std::make_unique<::TArg*[]>(count + 1);
  TClassTemplate* class_template = nullptr;
  try {
    for (std::size_t i = 0; i < count; ++i) {
      slots[i].set(_context, TTypeHelper::GetV8Type<A>(), class_template, args[i]);
      argv[i] = slots[i].bridge();
    }
  } catch (...) {
    End(false);  // an argument that does not convert: nothing was called
    throw;
  }
  const bool ok = call(async || kType == V8T_UNDEFINED ? nullptr : result.bridge(),
                       static_cast<std::int32_t>(count), argv.get());
  End(ok);
  if (async) {
    // Only a call that failed outright raises: a rejection that settles
    // while the bridge still pumps was delivered through the callbacks.
    if (!ok) _call_context.CheckError();
    return T();
  }
  return Finish(result);
}

template <class T>
template <class... A>
T Tv8Eval<T>::ConstructorCall(Tv8Callable& func, const A&... args) {
  RefPtr<Tv8Eval> hold(this);
  Begin({}, {});
  return CallWith(
      false,
      [&](::TArg* result, std::int32_t argc, ::TArg** argv) {
        return v8_constructor_call(&_call_context, func.handle(), result, argc, argv);
      },
      args...);
}

template <class T>
T Tv8Eval<T>::Get(V8Object object, std::string_view name) {
  RefPtr<Tv8Eval> hold(this);
  TArg<T> result;
  Begin({}, {});
  result.init(_context, kType, false);
  const std::u16string name16 = Utf8ToUtf16(name);
  char16_t* mismatch = v8_object_get(&_call_context, object, name16.c_str(), result.bridge());
  if (mismatch != nullptr) slot::RaiseBridgeText(mismatch);
  // A getter that throws leaves no value: its error is raised like any other.
  return Finish(result);
}

template <class T>
template <class U>
requires(std::is_same_v<U, T> && !std::is_void_v<U>)
void Tv8Eval<T>::Set(V8Object object, std::string_view name,
                     const std::type_identity_t<U>& value) {
  RefPtr<Tv8Eval> hold(this);
  TArg<T> slot;
  slot.set(_context, kType, value);
  Begin({}, {});
  const std::u16string name16 = Utf8ToUtf16(name);
  v8_object_set(&_call_context, object, name16.c_str(), slot.bridge());
  _call_context.CheckError();
}

template <class T>
template <class... A>
T Tv8Eval<T>::FunctionCall(Tv8Object* self, Tv8Callable& func, TSuccessCallback<T> on_success,
                           TErrorCallback on_error, const A&... args) {
  RefPtr<Tv8Eval> hold(this);
  if (self != nullptr) Tv8ObjectHelper::EnsureV8Object(*self);
  // The receiver's twin outlives the conversion of the arguments.
  const Tv8TwinHold self_hold(self);
  const bool async = Begin(std::move(on_success), std::move(on_error));
  V8Object receiver = self != nullptr ? static_cast<V8Object>(self->js_instance()) : nullptr;
  return CallWith(
      async,
      [&](::TArg* result, std::int32_t argc, ::TArg** argv) {
        return v8_function_call(&_call_context, receiver, func.handle(), result, argc, argv);
      },
      args...);
}

template <class T>
template <class A>
T Tv8Eval<T>::FunctionCallArray(Tv8Object* self, Tv8Callable& func, std::span<const A> args,
                                TSuccessCallback<T> on_success, TErrorCallback on_error) {
  RefPtr<Tv8Eval> hold(this);
  if (self != nullptr) Tv8ObjectHelper::EnsureV8Object(*self);
  // The receiver's twin outlives the conversion of the arguments.
  const Tv8TwinHold self_hold(self);
  const bool async = Begin(std::move(on_success), std::move(on_error));
  V8Object receiver = self != nullptr ? static_cast<V8Object>(self->js_instance()) : nullptr;
  return CallWithArray<A>(
      async,
      [&](::TArg* result, std::int32_t argc, ::TArg** argv) {
        return v8_function_call(&_call_context, receiver, func.handle(), result, argc, argv);
      },
      args);
}

template <class T>
template <class... A>
T Tv8Eval<T>::FunctionCall(Tv8Object& self, std::string_view name, TSuccessCallback<T> on_success,
                           TErrorCallback on_error, const A&... args) {
  RefPtr<Tv8Eval> hold(this);
  Tv8ObjectHelper::EnsureV8Object(self);
  const Tv8TwinHold self_hold(&self);
  const std::u16string name16 = Utf8ToUtf16(name);
  const bool async = Begin(std::move(on_success), std::move(on_error));
  return CallWith(
      async,
      [&](::TArg* result, std::int32_t argc, ::TArg** argv) {
        return v8_object_function_call(&_call_context, static_cast<V8Object>(self.js_instance()),
                                       name16.c_str(), result, argc, argv);
      },
      args...);
}

template <class T>
template <class A>
T Tv8Eval<T>::FunctionCallArray(Tv8Object& self, std::string_view name, std::span<const A> args,
                                TSuccessCallback<T> on_success, TErrorCallback on_error) {
  RefPtr<Tv8Eval> hold(this);
  Tv8ObjectHelper::EnsureV8Object(self);
  const Tv8TwinHold self_hold(&self);
  const std::u16string name16 = Utf8ToUtf16(name);
  const bool async = Begin(std::move(on_success), std::move(on_error));
  return CallWithArray<A>(
      async,
      [&](::TArg* result, std::int32_t argc, ::TArg** argv) {
        return v8_object_function_call(&_call_context, static_cast<V8Object>(self.js_instance()),
                                       name16.c_str(), result, argc, argv);
      },
      args);
}

template <class T>
void Tv8Eval<T>::OnSuccess(V8Value value) {
  if (value == nullptr) return;
  if constexpr (std::is_void_v<T>) {
    if (_success_callback) _success_callback();
  } else {
    // A script value wrapped for the callback keeps its own reference.
    TArg<T> slot;
    slot.value(_context, value, kType, static_cast<bool>(_success_callback));
    _result = std::move(slot._v);
    if (_success_callback) _success_callback(_result);
  }
}

template <class T>
void Tv8Eval<T>::ReportError(TErrorData* error) {
  if (_error_details) {
    _error_details->Clear();
  } else {
    _error_details = std::make_unique<Tv8ErrorData>();
  }
  if (error == nullptr) return;
  if (_error_callback) {
    _error_callback(error);
    if (error->_handled == 0) _error_details->Takeover(error);
  }
}

template <class T>
void Tv8Eval<T>::ReportError(const std::string& message) {
  if (_error_details) {
    _error_details->Clear();
  } else {
    _error_details = std::make_unique<Tv8ErrorData>();
  }
  _error_details->SetOwnMessage(2, message);
  if (_error_callback) _error_callback(_error_details.get());
}

template <class T>
void Tv8Eval<T>::EvalSuccessCallback(V8Value value, void* call_data) noexcept {
  auto* self = static_cast<Tv8Eval*>(call_data);
  RefPtr<Tv8Eval> hold(self);  // the self reference may be the last
  self->Withdraw();
  try {
    try {
      self->OnSuccess(value);
    } catch (const std::exception& e) {
      self->ReportError(detail::EvaluationResultError(e.what()));
    }
  } catch (const std::exception& e) {
    Log().LogError("The result of a script evaluation was lost", e.what());
  } catch (...) {
    Log().LogError("The result of a script evaluation was lost");
  }
  self->ReleaseSelf();
}

template <class T>
void Tv8Eval<T>::EvalErrorCallback(TErrorData* error, void* call_data) noexcept {
  auto* self = static_cast<Tv8Eval*>(call_data);
  RefPtr<Tv8Eval> hold(self);
  self->Withdraw();
  try {
    if (error != nullptr && error->_handled == 0) self->ReportError(error);
  } catch (const std::exception& e) {
    Log().LogError("A script error could not be reported", e.what());
  } catch (...) {
    Log().LogError("A script error could not be reported");
  }
  self->ReleaseSelf();
}

template <class T>
void Tv8Eval<T>::AbandonedSuccessCallback(V8Value, void* call_data) noexcept {
  auto* self = static_cast<Tv8Eval*>(call_data);
  self->_context->ForgetAbandoned(static_cast<IInterface*>(self));
}

template <class T>
void Tv8Eval<T>::AbandonedErrorCallback(TErrorData*, void* call_data) noexcept {
  // The error stays unhandled: the context's own error callback reports it.
  auto* self = static_cast<Tv8Eval*>(call_data);
  self->_context->ForgetAbandoned(static_cast<IInterface*>(self));
}

// ---- Tv8Context ----------------------------------------------------------------------

template <class T>
T Tv8Context::Eval(std::string_view name, std::string_view code, TSuccessCallback<T> on_success,
                   TErrorCallback on_error) {
  RefPtr<Tv8Eval<T>> eval = orv::New<Tv8Eval<T>>(*this);
  return eval->Run(name, code, std::move(on_success), std::move(on_error));
}

template <class T>
T Tv8Context::ThreadSafeEval(std::string_view name, std::string_view code) {
  if (CurrentThreadID() == _thread) return Eval<T>(name, code);
  if (_thread != MainThreadQueue().OwnerThread()) {
    throw EThread("Only a script context of the main thread can evaluate for other threads");
  }
  const std::string name_copy(name);
  const std::string code_copy(code);
  if constexpr (std::is_void_v<T>) {
    Synchronize([&] { Eval<void>(name_copy, code_copy); });
  } else {
    std::optional<T> result;
    Synchronize([&] { result.emplace(Eval<T>(name_copy, code_copy)); });
    return std::move(*result);
  }
}

template <class T>
RefPtr<T> Tv8Context::New() {
  static_assert(std::is_base_of_v<Tv8Object, T>, "New<T> makes native objects of scripts");
  RefPtr<T> object = orv::New<T>();
  object->BindContext(this);
  return object;
}

template <class T>
RefPtr<T> Tv8Context::NewEvent() {
  static_assert(std::is_base_of_v<Tv8JsObject, T>, "NewEvent<T> wraps a new script object");
  V8Handle cell = v8_object_new(isolate(), _context, nullptr, nullptr, nullptr, nullptr, 0);
  if (cell == nullptr) throw EClientError("A script object could not be made");
  return orv::New<T>(this, cell, V8T_JSOBJECT);
}

// ---- Tv8ObjectHelper -------------------------------------------------------------------

template <class T>
T Tv8ObjectHelper::Get(Tv8Object& object, std::string_view name) {
  EnsureV8Object(object);
  RefPtr<Tv8Eval<T>> eval = orv::New<Tv8Eval<T>>(*object.js_context());
  return eval->Get(static_cast<V8Object>(object.js_instance()), name);
}

template <class T>
void Tv8ObjectHelper::Set(Tv8Object& object, std::string_view name, const T& value) {
  EnsureV8Object(object);
  // Sending the value may make script objects: the twin outlives that.
  const Tv8TwinHold hold(&object);
  RefPtr<Tv8Eval<T>> eval = orv::New<Tv8Eval<T>>(*object.js_context());
  eval->Set(static_cast<V8Object>(object.js_instance()), name, value);
}

template <class T>
T Tv8ObjectHelper::Call(Tv8Object& object, std::string_view name, TSuccessCallback<T> on_success,
                        TErrorCallback on_error) {
  EnsureV8Object(object);
  RefPtr<Tv8Eval<T>> eval = orv::New<Tv8Eval<T>>(*object.js_context());
  return eval->FunctionCall(object, name, std::move(on_success), std::move(on_error));
}

template <class T, class A>
T Tv8ObjectHelper::Call(Tv8Object& object, std::string_view name, std::span<const A> args,
                        TSuccessCallback<T> on_success, TErrorCallback on_error) {
  EnsureV8Object(object);
  RefPtr<Tv8Eval<T>> eval = orv::New<Tv8Eval<T>>(*object.js_context());
  return eval->FunctionCallArray(object, name, args, std::move(on_success), std::move(on_error));
}

// ---- Wrappers -------------------------------------------------------------------------------

template <class T>
void Tv8PromiseResolver::Resolve(const T& value) {
  Tv8Context* context = RequireContext();
  TArg<T> slot;
  slot.set(context, TTypeHelper::GetV8Type<T>(), value);
  Settling();
  v8_promise_resolve(context->isolate(), context->handle(), handle(), slot.bridge(), false);
}

template <class T>
T TV8Array::Get(std::uint32_t index) {
  Tv8Context* context = RequireContext();
  TArg<T> slot;
  slot.init(context, TTypeHelper::GetV8Type<T>(), false);
  char16_t* mismatch =
      v8_array_get(context->isolate(), context->handle(), handle(), index, slot.bridge());
  if (mismatch != nullptr) slot::RaiseBridgeText(mismatch);
  slot.get();
  return std::move(slot._v);
}

template <class R, class... A>
R Tv8Callable::CallAsFunction(Tv8Object* self, TSuccessCallback<R> on_success,
                              TErrorCallback on_error, const A&... args) {
  RefPtr<Tv8Eval<R>> eval = orv::New<Tv8Eval<R>>(*RequireContext());
  return eval->FunctionCall(self, *this, std::move(on_success), std::move(on_error), args...);
}

// The evaluations of no value and of the binding's value types are compiled
// once, in eval.cc.
// clang-format off
#define ORV_V8_EXTERN_EVAL(T) extern template class Tv8Eval<T>;
ORV_V8_EXTERN_EVAL(void)
ORV_V8_COMMON_VALUE_TYPES(ORV_V8_EXTERN_EVAL)
ORV_V8_EXTERN_EVAL(RefPtr<Tv8JsObject>)
ORV_V8_EXTERN_EVAL(RefPtr<Tv8Function>)
#undef ORV_V8_EXTERN_EVAL
// clang-format on

}  // namespace orv
