#pragma once
// Method and function callback templates: what a script call of a native
// member runs. The bridge calls the template's entry point; it converts the
// script arguments to the declared types, calls the native callback, and
// hands the result back as a script value, or throws a script Error with the
// message of a native failure.
//
//   TClassFunctionTemplateOf<R, A...>                 instance method
//   TClassFunctionOpenArrayTemplate<R, E, A...>       instance method, fixed
//                                                     arguments A... then any
//                                                     number of E
//   TClassStaticFunctionTemplateOf<R, A...>           static method
//   TClassStaticFunctionOpenArrayTemplate<R, E, A...>
//   TFunctionTemplateOf<R, A...>                      global function
//   TFunctionOpenArrayTemplate<R, E, A...>
//
// R void: the call gives undefined. The native class of a method is erased
// at registration (TClassTemplateOf<T>::Function wraps the callback on T&
// into one on TObject&), so one instantiation per signature serves every
// class. Members are registered one line each:
//
//   shape.Function<double, double>("scale", scale, "scale(f: number): number")
//        .Function<std::string, std::string>("fetch", fetch,
//                                             "fetch(id: string): Promise<string>", true)
//        .StaticFunctionOpenArray<std::string, std::string>("join", join,
//                                                           "static join(...p: string[]): string");
//   engine.Function<std::int32_t, std::int32_t>("twice", twice, "twice(n: number): number");
//
// Asynchronous members (the flag true; class members only): the script gets
// a promise at once and the callback runs on a worker of the task pool.
// Threads:
// - engine thread (the context's, which must be the main thread): the entry
//   point converts the arguments and keeps them as native values (texts as
//   strings, objects with a counted reference); a conversion failure throws
//   at once and the script gets no promise. Then the promise is made and the
//   work handed to TAsync (client/v8/async.h).
// - pool thread: the callback, on the kept arguments and the host object. It
//   must not use the engine: the context it is given is for identity only
//   (the context may go while the work runs), and script values cannot be
//   passed to asynchronous members (refused at registration by type, and at
//   the call for variants that hold one). It does its own locking of the
//   native data it shares with other threads.
//   A callback that returns TAsyncWork<R> (client/v8/async.h) runs on the
//   engine thread instead, where it may read script values and the context;
//   only the work it returns runs on the pool thread.
// - engine thread again, through the main queue: the result becomes a script
//   value and fulfils the promise; a failure rejects it with an Error
//   carrying the message, and the context reports it (kind 2).
//
// Include this only where members are registered (through
// client/v8/class_template_of.h, or directly for global functions).
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "client/v8/async.h"
#include "client/v8/class_template.h"
#include "client/v8/engine.h"
#include "client/v8/function_template.h"
#include "client/v8/native_call.h"
#include "client/v8/script_callback.h"
#include "client/v8/type_helper.h"
#include "client/v8/value_slot.h"
#include "common/exceptions.h"
#include "orvandel_v8.h"

namespace orv {

namespace detail {

// Marks the forms without a rest array.
struct TNoRest {};

template <class E>
inline constexpr bool kHasRest = !std::is_same_v<E, TNoRest>;

// The callback of a member: instance members get the erased receiver.
template <bool kInstance, class R, class E, class... A>
struct TCallbackType {
  using type = std::function<R(Tv8Context&, TObject&, const A&..., const std::vector<E>&)>;
};
template <bool kInstance, class R, class... A>
struct TCallbackType<kInstance, R, TNoRest, A...> {
  using type = std::function<R(Tv8Context&, TObject&, const A&...)>;
};
template <class R, class E, class... A>
struct TCallbackType<false, R, E, A...> {
  using type = TStaticFunctionOpenArrayCallback<R, E, A...>;
};
template <class R, class... A>
struct TCallbackType<false, R, TNoRest, A...> {
  using type = TStaticFunctionCallback<R, A...>;
};

// Codes of script values (wrappers of script objects), which belong to the
// engine's thread.
constexpr bool IsScriptValueCode(std::int32_t code) {
  if (IsV8ArrayCode(code)) code -= kV8ArrayCodeBase;
  return code == V8T_JSOBJECT || code == V8T_CLASS_CONSTRUCTOR ||
         (code >= V8T_PROMISE && code <= V8T_MODULE_NAMESPACE) || code == V8T_ARRAY;
}
template <class V>
constexpr bool IsScriptValue() {
  if constexpr (std::is_void_v<V> || std::is_same_v<V, TNoRest>) {
    return false;
  } else {
    return IsScriptValueCode(TTypeHelper::GetV8Type<V>());
  }
}

// What an asynchronous call keeps of a converted argument once its value
// slot is gone, and what it hands the callback: texts as strings, objects
// (also in arrays) with a counted reference, every other value as it is.
template <class A>
struct TKeep {
  using type = A;
  static type Take(A& value) { return std::move(value); }
  static const A& Use(const type& kept) { return kept; }
};
template <>
struct TKeep<const char*> {
  using type = std::string;
  static type Take(const char* value) { return value != nullptr ? value : ""; }
  static const char* Use(const type& kept) { return kept.c_str(); }
};
template <>
struct TKeep<const char16_t*> {
  using type = std::u16string;
  static type Take(const char16_t* value) { return value != nullptr ? value : u""; }
  static const char16_t* Use(const type& kept) { return kept.c_str(); }
};
// A counted reference on the object behind a pointer (none for objects that
// are not counted).
template <class U>
RefPtr<IInterface> ReferenceOf(U* object) {
  return RefPtr<IInterface>(const_cast<IInterface*>(dynamic_cast<const IInterface*>(object)));
}
template <class U>
requires std::is_class_v<U>
struct TKeep<U*> {
  struct type {
    U* object = nullptr;
    RefPtr<IInterface> reference;
  };
  static type Take(U* value) { return {value, ReferenceOf(value)}; }
  static U* Use(const type& kept) { return kept.object; }
};
template <class U>
requires std::is_class_v<U>
struct TKeep<std::vector<U*>> {
  struct type {
    std::vector<U*> objects;
    std::vector<RefPtr<IInterface>> references;
  };
  static type Take(std::vector<U*>& values) {
    type kept{std::move(values), {}};
    kept.references.reserve(kept.objects.size());
    for (U* object : kept.objects) kept.references.push_back(ReferenceOf(object));
    return kept;
  }
  static const std::vector<U*>& Use(const type& kept) { return kept.objects; }
};

// Whether a kept value holds a script value that its type did not show.
template <class A>
bool KeptHoldsScriptValue(const A& value) {
  if constexpr (std::is_same_v<A, Variant>) {
    return HoldsScriptValue(value);
  } else if constexpr (std::is_same_v<A, std::vector<Variant>>) {
    for (const Variant& element : value) {
      if (HoldsScriptValue(element)) return true;
    }
    return false;
  } else {
    return false;
  }
}

// The value an asynchronous member's promise settles with: R, or the result
// of the work for a callback that prepares its work (TAsyncWork).
template <class R>
struct TPreparedTraits : std::false_type {
  using value_type = R;
};
template <class R>
struct TPreparedTraits<TAsyncWork<R>> : std::true_type {
  using value_type = R;
};

// The rest of an open-array call.
template <class E>
struct TRestSlots {
  std::unique_ptr<TArg<E>[]> slots;  // texts and objects stay valid while these live
  std::vector<E> values;
};
template <>
struct TRestSlots<TNoRest> {};

template <class E>
struct TKeptRest {
  std::vector<typename TKeep<E>::type> kept;
  std::vector<E> values;  // what the callback gets (may point into kept)

  void Take(std::vector<E>& received) {
    if constexpr (std::is_same_v<typename TKeep<E>::type, E>) {
      values = std::move(received);
    } else {
      kept.reserve(received.size());
      for (E& value : received) kept.push_back(TKeep<E>::Take(value));
      values.reserve(kept.size());
      for (const auto& value : kept) values.push_back(TKeep<E>::Use(value));
    }
  }
};
template <>
struct TKeptRest<TNoRest> {};

// One signature: R, the fixed arguments A... and the rest element E (TNoRest
// for none).
template <class R, class E, class... A>
struct TSignature {
  static constexpr bool kOpen = kHasRest<E>;
  static constexpr std::int32_t kFixed = sizeof...(A);
  static_assert(kFixed + (kOpen ? 1 : 0) <= 10, "a native member declares at most ten arguments");
  // The callback prepares the work on the engine thread (TAsyncWork).
  static constexpr bool kPrepared = TPreparedTraits<R>::value;
  // What the script gets: the callback's result, or its work's.
  using Value = typename TPreparedTraits<R>::value_type;
  // Whether the member may run as a worker task: a prepared work sees no
  // argument, so only its result counts.
  static constexpr bool kAsyncCapable =
      !IsScriptValue<Value>() &&
      (kPrepared || (!IsScriptValue<E>() && (!IsScriptValue<A>() && ...)));
  using Result = std::conditional_t<std::is_void_v<Value>, std::monostate, Value>;

  // Writes the codes of the signature into a descriptor.
  static void Describe(TClassTemplateFunctionData& data, TClassTemplate* result_template) {
    if constexpr (kOpen) {
      const std::int32_t codes[] = {TTypeHelper::GetV8Type<A>()..., TTypeHelper::GetV8Type<E>()};
      DescribeCall(data, TTypeHelper::GetV8Type<Value>(), result_template, -1, codes);
    } else {
      const std::array<std::int32_t, sizeof...(A)> codes{TTypeHelper::GetV8Type<A>()...};
      DescribeCall(data, TTypeHelper::GetV8Type<Value>(), result_template, kFixed, codes);
    }
  }

  // The arguments of one call in value slots, on the engine thread. Text
  // pointers and objects stay valid while the slots live.
  struct Received {
    std::tuple<TArg<A>...> fixed;
    TRestSlots<E> rest;

    void Receive(Tv8Context& context, V8FunctionCallbackInfo info,
                 const TClassTemplateFunctionData& data) {
      if constexpr (!kOpen) {
        ReceiveFixed(context, info, data, std::index_sequence_for<A...>());
      } else {
        // Without any argument nothing is converted: the fixed arguments keep
        // their empty values and the rest is empty.
        const std::int32_t count = v8_function_argument_count(info);
        if (count <= 0) return;
        if (count < kFixed) RaiseTooFewArguments(kFixed, count);
        ReceiveFixed(context, info, data, std::index_sequence_for<A...>());
        const auto size = static_cast<std::size_t>(count - kFixed);
        rest.slots = std::make_unique<TArg<E>[]>(size);
        rest.values.reserve(size);
        for (std::size_t j = 0; j < size; ++j) {
          ReceiveArgument(rest.slots[j], context, info, kFixed + static_cast<std::int32_t>(j),
                          data._args_types[kFixed], data);
          rest.values.push_back(std::move(rest.slots[j]._v));
        }
      }
    }

    template <class F, class... Lead>
    decltype(auto) Apply(const F& callback, Lead&... lead) {
      return ApplyFixed(callback, std::index_sequence_for<A...>(), lead...);
    }

   private:
    template <std::size_t... I>
    void ReceiveFixed([[maybe_unused]] Tv8Context& context,
                      [[maybe_unused]] V8FunctionCallbackInfo info,
                      [[maybe_unused]] const TClassTemplateFunctionData& data,
                      std::index_sequence<I...>) {
      (ReceiveArgument(std::get<I>(fixed), context, info, static_cast<std::int32_t>(I),
                       data._args_types[I], data),
       ...);
    }
    template <class Slot>
    static void ReceiveArgument(Slot& slot, Tv8Context& context, V8FunctionCallbackInfo info,
                                std::int32_t index, std::int32_t code,
                                const TClassTemplateFunctionData& data) {
      try {
        slot.function_argument(context, info, index, code);
      } catch (const EClientError& error) {
        RaiseArgumentMismatch(error, index, data);
      }
    }
    template <class F, std::size_t... I, class... Lead>
    decltype(auto) ApplyFixed(const F& callback, std::index_sequence<I...>, Lead&... lead) {
      if constexpr (kOpen) {
        return callback(lead..., std::get<I>(fixed)._v..., rest.values);
      } else {
        return callback(lead..., std::get<I>(fixed)._v...);
      }
    }
  };

  // The arguments as an asynchronous call keeps them for its work: native
  // values only, taken over from the slots on the engine thread.
  struct Kept {
    std::tuple<typename TKeep<A>::type...> fixed;
    TKeptRest<E> rest;

    explicit Kept(Received& received) : Kept(received, std::index_sequence_for<A...>()) {}

    bool HoldsScriptValue() const {
      return std::apply([](const auto&... values) { return (KeptHoldsScriptValue(values) || ...); },
                        fixed) ||
             RestHoldsScriptValue();
    }

    template <class F, class... Lead>
    decltype(auto) Apply(const F& callback, Lead&... lead) const {
      return ApplyFixed(callback, std::index_sequence_for<A...>(), lead...);
    }

   private:
    template <std::size_t... I>
    Kept(Received& received, std::index_sequence<I...>)
        : fixed(TKeep<A>::Take(std::get<I>(received.fixed)._v)...) {
      if constexpr (kOpen) rest.Take(received.rest.values);
    }
    bool RestHoldsScriptValue() const {
      if constexpr (kOpen) {
        for (const E& value : rest.values) {
          if (KeptHoldsScriptValue(value)) return true;
        }
      }
      return false;
    }
    template <class F, std::size_t... I, class... Lead>
    decltype(auto) ApplyFixed(const F& callback, std::index_sequence<I...>, Lead&... lead) const {
      if constexpr (kOpen) {
        return callback(lead..., TKeep<A>::Use(std::get<I>(fixed))..., rest.values);
      } else {
        return callback(lead..., TKeep<A>::Use(std::get<I>(fixed))...);
      }
    }
  };

  // A synchronous call: convert, call, hand the result back.
  template <class F, class... Lead>
  static void CallNow(Tv8Context& context, V8FunctionCallbackInfo info,
                      const TClassTemplateFunctionData& data, TClassTemplate* result_template,
                      const F& callback, Lead&... lead) {
    Received args;
    args.Receive(context, info, data);
    if constexpr (std::is_void_v<R>) {
      args.Apply(callback, lead...);
    } else {
      TArg<R> slot;
      slot.function_return(context, info, data._result_type, result_template,
                           args.Apply(callback, lead...));
    }
  }

  // The record of an asynchronous call as far as its settling goes: the
  // work's result and how it becomes the promise's value.
  class TSettledCall : public TAsyncNativeCall {
   public:
    TSettledCall(Tv8Context& context, TObject* host, const TClassTemplateFunctionData& data,
                 TClassTemplate* result_template)
        : TAsyncNativeCall(context, host),
          result_type_(data._result_type),
          result_template_(result_template) {}

    void Resolve() override {
      if constexpr (std::is_void_v<Value>) {
        ::TArg undefined{V8T_UNDEFINED, nullptr, -1, nullptr};
        Fulfil(&undefined);
      } else {
        // The slot goes before the step returns, on the engine thread.
        TClassTemplate* fallback = result_template_;
        TArg<Value> slot;
        slot.set(&context(), result_type_, fallback, result_);
        Fulfil(slot.bridge());
      }
    }

   protected:
    [[no_unique_address]] Result result_{};

   private:
    std::int32_t result_type_;
    TClassTemplate* result_template_;  // not owned; read only while the context lives
  };

  // The record of an asynchronous call whose callback is the work; with a
  // host object for methods.
  template <class F, bool kInstance>
  class TCall final : public TSettledCall {
   public:
    TCall(Tv8Context& context, TObject* host, std::shared_ptr<const F> callback, Received& received,
          const TClassTemplateFunctionData& data, TClassTemplate* result_template)
        : TSettledCall(context, host, data, result_template),
          callback_(std::move(callback)),
          args_(received) {}

    bool HoldsScriptValue() const { return args_.HoldsScriptValue(); }

    void Work() override {
      Tv8Context& ctx = this->context();
      if constexpr (kInstance) {
        TObject& object = *this->host();
        Invoke(ctx, object);
      } else {
        Invoke(ctx);
      }
    }

   private:
    template <class... Lead>
    void Invoke(Lead&... lead) {
      if constexpr (std::is_void_v<R>) {
        args_.Apply(*callback_, lead...);
      } else {
        this->result_ = args_.Apply(*callback_, lead...);
      }
    }

    std::shared_ptr<const F> callback_;  // outlives its template if the engine goes first
    Kept args_;
  };

  // The record of an asynchronous call whose callback prepared the work on
  // the engine thread. The host, kept by the record, outlives the work.
  class TPreparedCall final : public TSettledCall {
   public:
    TPreparedCall(Tv8Context& context, TObject* host, TAsyncWork<Value> prepared,
                  const TClassTemplateFunctionData& data, TClassTemplate* result_template)
        : TSettledCall(context, host, data, result_template),
          work_(std::move(prepared.work)),
          settle_(std::move(prepared.settle)) {}

    void Work() override {
      if (!work_) return;  // nothing to do: settles with the empty value
      if constexpr (std::is_void_v<Value>) {
        work_();
      } else {
        this->result_ = work_();
      }
    }

    // Engine thread: the value that only this thread may build comes first.
    void Resolve() override {
      if (settle_) {
        if constexpr (std::is_void_v<Value>) {
          settle_(this->context());
        } else {
          this->result_ = settle_(this->context());
        }
      }
      TSettledCall::Resolve();
    }

   private:
    std::function<Value()> work_;
    std::function<Value(Tv8Context&)> settle_;
  };
};

}  // namespace detail

// ---- Class members ---------------------------------------------------------------------

// An instance (kInstance) or static method of a script class.
template <bool kInstance, class R, class E, class... A>
class TClassMemberCallbackTemplate final
    : public std::conditional_t<kInstance, TClassFunctionTemplate, TClassStaticFunctionTemplate> {
  using Base = std::conditional_t<kInstance, TClassFunctionTemplate, TClassStaticFunctionTemplate>;
  using Signature = detail::TSignature<R, E, A...>;

 public:
  using Callback = typename detail::TCallbackType<kInstance, R, E, A...>::type;

  // A method without callback stays a description-only entry (instance
  // methods only: a static method must have one). Raises EAssertionFailed
  // for an asynchronous member that takes or gives script values.
  TClassMemberCallbackTemplate(TClassTemplate& owner, std::string_view name, std::string_view desc,
                               bool async, Callback callback);

 private:
  // The descriptor's `_func`: the bridge's method or function trampoline
  // calls it.
  static void ObjectFunctionCallback(ExternalObject obj, V8FunctionCallbackInfo info,
                                     void* context_data, void* data) noexcept;
  static void ObjectStaticFunctionCallback(V8FunctionCallbackInfo info, void* context_data,
                                           void* data) noexcept;
  void Dispatch(Tv8Context& context, V8FunctionCallbackInfo info, TObject* host);
  void CallAsync(Tv8Context& context, V8FunctionCallbackInfo info, TObject* host);

  TClassTemplate* _classTemplate;  // the owner, not owned
  std::shared_ptr<const Callback> _callback;
  TClassTemplate* _result_template;  // not owned
};

template <class R, class... A>
using TClassFunctionTemplateOf = TClassMemberCallbackTemplate<true, R, detail::TNoRest, A...>;
template <class R, class E, class... A>
using TClassFunctionOpenArrayTemplate = TClassMemberCallbackTemplate<true, R, E, A...>;
template <class R, class... A>
using TClassStaticFunctionTemplateOf =
    TClassMemberCallbackTemplate<false, R, detail::TNoRest, A...>;
template <class R, class E, class... A>
using TClassStaticFunctionOpenArrayTemplate = TClassMemberCallbackTemplate<false, R, E, A...>;

// ---- Global functions -------------------------------------------------------------------

// A global function of every context made after its registration. Global
// functions have no asynchronous form.
template <class R, class E, class... A>
class TFunctionCallbackTemplate final : public TFunctionTemplate {
  using Signature = detail::TSignature<R, E, A...>;
  static_assert(!Signature::kPrepared, "global functions have no asynchronous form");

 public:
  using Callback = typename detail::TCallbackType<false, R, E, A...>::type;

  // Without a callback the function is a description-only entry.
  TFunctionCallbackTemplate(Tv8Engine& engine, std::string_view name, std::string_view desc,
                            Callback callback);

 private:
  static void FunctionCallback(V8FunctionCallbackInfo info, void* context_data,
                               void* data) noexcept;

  Callback _callback;
  TClassTemplate* _result_template;  // not owned
};

template <class R, class... A>
using TFunctionTemplateOf = TFunctionCallbackTemplate<R, detail::TNoRest, A...>;
template <class R, class E, class... A>
using TFunctionOpenArrayTemplate = TFunctionCallbackTemplate<R, E, A...>;

// ---- Implementation ------------------------------------------------------------------
// Defined out of the classes, so that the explicit instantiations at the end
// keep the common signatures from being compiled again in every
// registration.

template <bool kInstance, class R, class E, class... A>
TClassMemberCallbackTemplate<kInstance, R, E, A...>::TClassMemberCallbackTemplate(
    TClassTemplate& owner, std::string_view name, std::string_view desc, bool async,
    Callback callback)
    : Base(name, desc, async),
      _classTemplate(&owner),
      _callback(callback ? std::make_shared<const Callback>(std::move(callback)) : nullptr),
      _result_template(detail::ResultTemplate(
          owner.engine(), TTypeHelper::GetNativeClass<typename Signature::Value>())) {
  owner.RequireBridgeTemplate();
  if (async && !Signature::kAsyncCapable) detail::RaiseAsyncScriptValues(this->_name);
  if (!async && Signature::kPrepared) detail::RaisePreparedNotAsync(this->_name);
  Signature::Describe(this->_func_data, _result_template);
  if constexpr (kInstance) {
    this->_func_data._func.method = &ObjectFunctionCallback;
    if (_callback) this->Install(owner);
  } else {
    if (!_callback) RaiseAssertionFailed("The static method " + this->_name + " has no callback");
    this->_func_data._func.static_method = &ObjectStaticFunctionCallback;
    this->Install(owner);
  }
}

template <bool kInstance, class R, class E, class... A>
void TClassMemberCallbackTemplate<kInstance, R, E, A...>::ObjectFunctionCallback(
    ExternalObject obj, V8FunctionCallbackInfo info, void* context_data, void* data) noexcept {
  auto& self = *static_cast<TClassMemberCallbackTemplate*>(data);
  Tv8Context& context = CallbackContext(context_data);
  TObject* host = ExternalAsObject(obj);
  if (host == nullptr) {
    detail::ThrowNoReceiver(context);
    return;
  }
  RunScriptCallback(context, [&] { self.Dispatch(context, info, host); });
}

template <bool kInstance, class R, class E, class... A>
void TClassMemberCallbackTemplate<kInstance, R, E, A...>::ObjectStaticFunctionCallback(
    V8FunctionCallbackInfo info, void* context_data, void* data) noexcept {
  auto& self = *static_cast<TClassMemberCallbackTemplate*>(data);
  Tv8Context& context = CallbackContext(context_data);
  RunScriptCallback(context, [&] { self.Dispatch(context, info, nullptr); });
}

template <bool kInstance, class R, class E, class... A>
void TClassMemberCallbackTemplate<kInstance, R, E, A...>::Dispatch(Tv8Context& context,
                                                                   V8FunctionCallbackInfo info,
                                                                   TObject* host) {
  if (this->_async) {
    CallAsync(context, info, host);
  } else if constexpr (Signature::kPrepared) {
    // Refused at registration: a prepared work always runs asynchronously.
  } else if constexpr (kInstance) {
    Signature::CallNow(context, info, this->_func_data, _result_template, *_callback, context,
                       *host);
  } else {
    Signature::CallNow(context, info, this->_func_data, _result_template, *_callback, context);
  }
}

template <bool kInstance, class R, class E, class... A>
void TClassMemberCallbackTemplate<kInstance, R, E, A...>::CallAsync(Tv8Context& context,
                                                                    V8FunctionCallbackInfo info,
                                                                    TObject* host) {
  TAsync::RequireMainThread(context);
  if constexpr (Signature::kPrepared) {
    std::shared_ptr<TAsyncNativeCall> call;
    {
      typename Signature::Received args;
      args.Receive(context, info, this->_func_data);
      // A failure of the preparation rejects the promise, as one of the work
      // does; only a failure to convert the arguments throws at once.
      TAsyncWork<typename Signature::Value> prepared;
      try {
        if constexpr (kInstance) {
          prepared = args.Apply(*_callback, context, *host);
        } else {
          prepared = args.Apply(*_callback, context);
        }
      } catch (...) {
        prepared.work = [failure = std::current_exception()]() -> typename Signature::Value {
          std::rethrow_exception(failure);
        };
      }
      call = std::make_shared<typename Signature::TPreparedCall>(
          context, host, std::move(prepared), this->_func_data, _result_template);
    }  // the slots go here, on the engine thread
    TAsyncNativeCall::Start(call, info);
  } else {
    using Call = typename Signature::template TCall<Callback, kInstance>;
    std::shared_ptr<Call> call;
    {
      typename Signature::Received args;
      args.Receive(context, info, this->_func_data);
      call =
          std::make_shared<Call>(context, host, _callback, args, this->_func_data, _result_template);
    }  // the slots go here, on the engine thread
    if (call->HoldsScriptValue()) detail::RaiseScriptValueForWorker();
    TAsyncNativeCall::Start(call, info);
  }
}

template <class R, class E, class... A>
TFunctionCallbackTemplate<R, E, A...>::TFunctionCallbackTemplate(Tv8Engine& engine,
                                                                 std::string_view name,
                                                                 std::string_view desc,
                                                                 Callback callback)
    : TFunctionTemplate(engine, name, desc),
      _callback(std::move(callback)),
      _result_template(detail::ResultTemplate(engine, TTypeHelper::GetNativeClass<R>())) {
  Signature::Describe(_func_data, _result_template);
  _func_data._func.function = &FunctionCallback;
  if (_callback) Install();
}

template <class R, class E, class... A>
void TFunctionCallbackTemplate<R, E, A...>::FunctionCallback(V8FunctionCallbackInfo info,
                                                             void* context_data,
                                                             void* data) noexcept {
  auto& self = *static_cast<TFunctionCallbackTemplate*>(data);
  Tv8Context& context = CallbackContext(context_data);
  RunScriptCallback(context, [&] {
    Signature::CallNow(context, info, self._func_data, self._result_template, self._callback,
                       context);
  });
}

template <class R, class... A>
Tv8Engine& Tv8Engine::Function(std::string_view name,
                               std::type_identity_t<TStaticFunctionCallback<R, A...>> callback,
                               std::string_view desc) {
  AddFunctionTemplate(
      std::make_unique<TFunctionTemplateOf<R, A...>>(*this, name, desc, std::move(callback)));
  return *this;
}

template <class R, class E, class... A>
Tv8Engine& Tv8Engine::FunctionOpenArray(
    std::string_view name,
    std::type_identity_t<TStaticFunctionOpenArrayCallback<R, E, A...>> callback,
    std::string_view desc) {
  AddFunctionTemplate(std::make_unique<TFunctionOpenArrayTemplate<R, E, A...>>(
      *this, name, desc, std::move(callback)));
  return *this;
}

// The methods and static methods of the most common signatures are compiled
// once, in function_template_of.cc: a result of void, bool, std::int32_t,
// double, std::string or Variant, with no argument or one std::string,
// Variant, std::int32_t or bool. X(R, A...) names one signature.
// clang-format off
#define ORV_V8_EACH_RESULT(X, ...)                                            \
  X(void, __VA_ARGS__) X(bool, __VA_ARGS__) X(std::int32_t, __VA_ARGS__)      \
  X(double, __VA_ARGS__) X(std::string, __VA_ARGS__) X(Variant, __VA_ARGS__)
#define ORV_V8_COMMON_SIGNATURES(X)                                           \
  ORV_V8_EACH_RESULT(X) ORV_V8_EACH_RESULT(X, std::string)                    \
  ORV_V8_EACH_RESULT(X, Variant) ORV_V8_EACH_RESULT(X, std::int32_t)          \
  ORV_V8_EACH_RESULT(X, bool)
#define ORV_V8_EXTERN_MEMBERS(R, ...)                                         \
  extern template class TClassMemberCallbackTemplate<                         \
      true, R, detail::TNoRest __VA_OPT__(, ) __VA_ARGS__>;                   \
  extern template class TClassMemberCallbackTemplate<                         \
      false, R, detail::TNoRest __VA_OPT__(, ) __VA_ARGS__>;
ORV_V8_COMMON_SIGNATURES(ORV_V8_EXTERN_MEMBERS)
// clang-format on
#undef ORV_V8_EXTERN_MEMBERS

}  // namespace orv
