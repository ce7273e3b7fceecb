#pragma once
// Objects between native code and script values.
//
// - Tv8ObjectHelper: operations on any Tv8Object, the native object that
//   scripts see through its script twin: make the twin on first need, hold it
//   strongly or let it go, seal it, read, write and call its members.
// - Tv8JsObject and its subclasses: native wrappers of script values (plain
//   objects, promises, resolvers, module namespaces, arrays, functions, class
//   constructors). A wrapper owns the handle cell of its value and releases
//   it when its last reference goes, on the context's thread, before the
//   context is destroyed.
// - Tv8StrongObjectDictionary: keeps the twins of its values strong.
// - Tv8TwinHold: keeps a twin from being collected while native code hands
//   it to script.
// - Tv8Exception: the error native code raises for script-facing misuse.
//
// The template members (Get, Set, Call, Resolve, ...) are defined with the
// typed evaluation in client/v8/eval.h.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "client/v8/call_context.h"
#include "common/dictionaries.h"
#include "common/v8_object.h"
#include "orvandel_v8.h"
#include "rtl/exception.h"
#include "rtl/format.h"
#include "rtl/variant.h"

namespace orv {

class Tv8Context;
class Tv8Callable;

// The script error type that a native error stands for: 0 Error,
// 1 RangeError, 2 ReferenceError, 3 SyntaxError, 4 TypeError.
class Tv8Exception : public Exception {
 public:
  Tv8Exception(std::int32_t type, const std::string& message) : Exception(message), _type(type) {}
  Tv8Exception(std::int32_t type, std::string_view pattern, std::initializer_list<FormatArg> args)
      : Exception(Format(pattern, args)), _type(type) {}

  std::int32_t type() const { return _type; }

 private:
  std::int32_t _type;
};

class Tv8ObjectHelper {
 public:
  static Tv8Context* js_context(const Tv8Object& object) { return object._js_context; }
  // The current session of the object's context; null without a context.
  static TSessionBase* js_session(const Tv8Object& object);

  // Makes the object's twin when it has none, from its class template
  // (resolved through its context when unknown). Stops with an assertion
  // when the object has no context or its class has no template.
  static void EnsureV8Object(Tv8Object& object);
  // Strong holds are counted; the twin is collectable only while none is
  // outstanding. Without a twin only the count changes.
  static void MakeStrong(Tv8Object& object);
  static void MakeWeak(Tv8Object& object);
  static void Seal(Tv8Object& object);
  // Whether the twin has a function member `name`: false when the member is
  // missing; EClientError when it holds anything but a function.
  static bool FunctionExists(Tv8Object& object, std::string_view name);
  // Gives an object the context it makes its script objects in. An object
  // with a twin keeps the context of its twin.
  static void AdoptContext(Tv8Object& object, Tv8Context& context);
  // Detaches the object from its context, which is going: the object keeps
  // no pointer to it, a wrapper's script value is released and a strong
  // twin is let go.
  static void ContextGone(Tv8Object& object) noexcept;

  template <class T>
  static T Get(Tv8Object& object, std::string_view name);

 private:
  // The object has a twin in a context that still exists.
  static bool HasLiveTwin(const Tv8Object& object) {
    return object._js_instance != nullptr && object._js_context != nullptr;
  }

 public:
  template <class T>
  static void Set(Tv8Object& object, std::string_view name, const T& value);
  template <class T>
  static T Call(Tv8Object& object, std::string_view name, TSuccessCallback<T> on_success = {},
                TErrorCallback on_error = {});
  template <class T, class A>
  static T Call(Tv8Object& object, std::string_view name, std::span<const A> args,
                TSuccessCallback<T> on_success = {}, TErrorCallback on_error = {});
};

// Keeps the twin of a native object that native code hands to script alive
// until the hand-over is done. A weak twin that nothing in script references
// is collectable at any allocation, and making the script value of a later
// argument of the same call allocates (it may even run script): without the
// hold, an earlier argument would reach the script as undefined. The hold is
// a counted reference and a strong hold, both given back when it goes or
// takes another object. Wrappers of script values own their values already
// and are not held.
class Tv8TwinHold {
 public:
  Tv8TwinHold() = default;
  explicit Tv8TwinHold(Tv8Object* object) { Take(object); }
  ~Tv8TwinHold() { Reset(); }
  Tv8TwinHold(const Tv8TwinHold&) = delete;
  Tv8TwinHold& operator=(const Tv8TwinHold&) = delete;

  // Holds the object (null: none) instead of the one held before.
  void Take(Tv8Object* object);
  void Reset() noexcept;

 private:
  RefPtr<Tv8Object> object_;
};

class Tv8JsObject : public Tv8Object {
 public:
  // Binds the wrapper to the context and takes over the handle cell.
  Tv8JsObject(Tv8Context* context, V8Handle js_instance, std::int32_t v8_type);
  ~Tv8JsObject() override;

  // A new plain script object.
  static RefPtr<Tv8JsObject> New(Tv8Context& context);
  // The wrapper of the class that stands for the type code (302, 303,
  // 305-308, 600), owning the cell from then on.
  static RefPtr<Tv8JsObject> Wrap(Tv8Context* context, V8Handle cell, std::int32_t v8_type);

  std::int32_t v8_type() const { return _v8_type; }
  // The context of the value; EClientError once the context is gone.
  Tv8Context* RequireContext() const;
  V8Handle handle() const { return static_cast<V8Handle>(_js_instance); }

  TSessionBase* js_session() const { return Tv8ObjectHelper::js_session(*this); }
  bool FunctionExists(std::string_view name) {
    return Tv8ObjectHelper::FunctionExists(*this, name);
  }
  void MakeStrong() { Tv8ObjectHelper::MakeStrong(*this); }
  void MakeWeak() { Tv8ObjectHelper::MakeWeak(*this); }
  void Seal() { Tv8ObjectHelper::Seal(*this); }
  template <class T>
  T Get(std::string_view name) {
    return Tv8ObjectHelper::Get<T>(*this, name);
  }
  template <class T>
  void Set(std::string_view name, const T& value) {
    Tv8ObjectHelper::Set<T>(*this, name, value);
  }
  // IInvokable's reads (Tv8Object) stay reachable beside the typed ones.
  using Tv8Object::Get;

 protected:
  std::int32_t _v8_type;

 private:
  friend class Tv8ObjectHelper;
  // Releases the value's handle cell (with the isolate it belongs to, when
  // known).
  void ReleaseHandle(V8Isolate isolate) noexcept;
};

class Tv8Promise : public Tv8JsObject {
 public:
  using Tv8JsObject::Tv8JsObject;
};

class Tv8ModuleNamespace : public Tv8JsObject {
 public:
  using Tv8JsObject::Tv8JsObject;
};

// A resolver made by New stands for native work the script waits on: its
// context counts it as pending until its promise is settled through it (or
// it goes), so that work let go rejects the promise (see
// Tv8Context::AbandonPendingSince) rather than leaving it unsettled for ever.
class Tv8PromiseResolver : public Tv8JsObject {
 public:
  using Tv8JsObject::Tv8JsObject;
  ~Tv8PromiseResolver() override;

  static RefPtr<Tv8PromiseResolver> New(Tv8Context& context);
  // A new wrapper of the resolver's promise on each call.
  RefPtr<Tv8Promise> GetPromise();
  // Settle the promise; the resolver stays usable and its handle goes with
  // the wrapper. A promise settled already stays as it is.
  template <class T>
  void Resolve(const T& value);
  void Reject(std::string_view message);
  // Rejects with an Error of the message whose code property is `code`,
  // marked handled before it is rejected: no unhandled rejection is
  // reported for the promise itself. Runs no script: the reactions run
  // with the next script call or pump.
  void RejectHandled(std::string_view message, std::string_view code);

 private:
  // The promise is being settled: it no longer counts as pending.
  void Settling() noexcept;

  std::uint64_t _open_number = 0;  // among the context's open resolvers; 0 when not
};

class TV8Array : public Tv8JsObject {
 public:
  using Tv8JsObject::Tv8JsObject;

  // A new script array of `length` elements, wrapped with the code `v8_type`.
  static RefPtr<TV8Array> New(Tv8Context& context, std::int32_t v8_type, std::uint32_t length);
  std::int32_t Count() const;
  // Element `index` as T; EClientError when it does not fit T.
  template <class T>
  T Get(std::uint32_t index);
  using Tv8JsObject::Get;
};

// Calls of a script function with variant arguments and result.
class ICallable : public virtual IInterface {
 public:
  static constexpr std::string_view IID = "{1787FC5F-1111-BBBB-BBBB-BBB43C8136BB}";

  virtual Variant Call(std::span<const Variant> args) = 0;
  virtual Variant Call0() = 0;
  virtual Variant Call1(const Variant& a1) = 0;
  virtual Variant Call2(const Variant& a1, const Variant& a2) = 0;
  virtual Variant Call3(const Variant& a1, const Variant& a2, const Variant& a3) = 0;
  virtual Variant Call4(const Variant& a1, const Variant& a2, const Variant& a3,
                        const Variant& a4) = 0;
  virtual Variant Call5(const Variant& a1, const Variant& a2, const Variant& a3, const Variant& a4,
                        const Variant& a5) = 0;

 protected:
  ~ICallable() = default;
};

class Tv8Callable : public Tv8JsObject, public virtual ICallable {
 public:
  using Tv8JsObject::Tv8JsObject;

  // Calls the function with `self` as this (null: the global object). With
  // a success callback the call is asynchronous (Tv8Eval::FunctionCall).
  template <class R, class... A>
  R CallAsFunction(Tv8Object* self, TSuccessCallback<R> on_success, TErrorCallback on_error,
                   const A&... args);

  // ICallable: the function itself is this; the result in OLE-compatible
  // form.
  Variant Call(std::span<const Variant> args) override;
  Variant Call0() override;
  Variant Call1(const Variant& a1) override;
  Variant Call2(const Variant& a1, const Variant& a2) override;
  Variant Call3(const Variant& a1, const Variant& a2, const Variant& a3) override;
  Variant Call4(const Variant& a1, const Variant& a2, const Variant& a3,
                const Variant& a4) override;
  Variant Call5(const Variant& a1, const Variant& a2, const Variant& a3, const Variant& a4,
                const Variant& a5) override;
  // The member calls of IInvokable (Tv8Object) by their own signatures.
  using Tv8Object::Call;
  using Tv8Object::Call0;
  using Tv8Object::Call1;
  using Tv8Object::Call2;
  using Tv8Object::Call3;
  using Tv8Object::Call4;
  using Tv8Object::Call5;
};

class Tv8Function : public Tv8Callable {
 public:
  using Tv8Callable::Tv8Callable;
};

class Tv8ClassConstructor : public Tv8Callable {
 public:
  using Tv8Callable::Tv8Callable;
};

// A dictionary whose values (Tv8Objects) keep their twins strong: an added
// value gains a counted reference and a strong hold, a removed one loses
// both; an extracted value keeps both, and the extracting code takes them
// over. Clear it before its values' context goes.
template <class K, class V, class Hash = std::hash<K>, class KeyEqual = std::equal_to<K>>
class Tv8StrongObjectDictionary : public TDictionary<K, V*, Hash, KeyEqual> {
  using Base = TDictionary<K, V*, Hash, KeyEqual>;

 public:
  Tv8StrongObjectDictionary() = default;
  ~Tv8StrongObjectDictionary() override { detail::ClearOnDestruction(*this); }

  // Takes the key's value out; its reference and strong hold pass to the
  // caller. Null when the key is missing.
  RefPtr<V> Extract(const K& key) { return RefPtr<V>::adopt(this->ExtractPair(key).second); }

 protected:
  void ValueNotify(V* const& value, TCollectionNotification action) override {
    Base::ValueNotify(value, action);
    if (value == nullptr) return;
    if (action == TCollectionNotification::cnAdded) {
      value->_AddRef();
      Tv8ObjectHelper::MakeStrong(*value);
    } else if (action == TCollectionNotification::cnRemoved) {
      Tv8ObjectHelper::MakeWeak(*value);
      value->_Release();
    }
  }
};

}  // namespace orv
