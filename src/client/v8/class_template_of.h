#pragma once
// TClassTemplateOf<T>: the script class of the native class T with its
// typed registration methods. Every method returns the template, so one
// class registers in one chain, one line per member:
//
//   auto& circle = engine.AddClass<TCircle>("Circle");
//   circle
//       .New<double>([](Tv8Context&, const std::string&, V8Persistent, double radius) {
//             return New<TCircle>(radius);
//           }, "constructor(radius?: number)")
//       .Inherits(shape)
//       .Property<double>("radius", [](Tv8Context&, TCircle& c) { return c.radius; },
//                         [](Tv8Context&, TCircle& c, double r) { c.radius = r; },
//                         "radius: number")
//       .StaticProperty<std::int32_t>("count", [](Tv8Context&) { return TCircle::count; },
//                                     nullptr, "static readonly count: number")
//       .Function<double, double>("grow", [](Tv8Context&, TCircle& c, double by) {
//             return c.radius += by;
//           }, "grow(by: number): number")
//       .Function<std::string, std::string>("fetch", fetch,
//                                           "fetch(id: string): Promise<string>", true)
//       .Const("UNIT", "cm");
//
// Register every class with AddClass first (the order is the export order),
// then per class New (exactly once), Inherits where the native class has a
// registered base, then the members; finally ExportClasses on the engine.
//
// The callbacks take the native object as T& and the calling script's
// context; a callback reports failure by raising (the script gets an Error
// with the message). A member callback given as nullptr is left out (a
// property without setter is read-only).
//
// A member registered as asynchronous (last argument true) hands the script a
// promise and runs its callback on a worker of the task pool: see
// client/v8/function_template_of.h for what such a callback may touch.
//
// Include this header only in the files that register classes: the member
// templates are instantiated there, once per value type and signature.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "client/v8/class_template.h"
#include "client/v8/constructor_template.h"
#include "client/v8/context.h"
#include "client/v8/engine.h"
#include "client/v8/function_template_of.h"
#include "client/v8/property_template.h"
#include "client/v8/script_callback.h"
#include "client/v8/type_helper.h"
#include "client/v8/value_slot.h"

namespace orv {

namespace detail {

// The types a constant of a script class can have: it is converted without
// a script context, which objects, script values, arrays and dates need.
template <class V>
inline constexpr bool kConstantType =
    std::is_arithmetic_v<V> || std::is_enum_v<V> || std::is_same_v<V, std::string> ||
    std::is_same_v<V, std::u16string> || std::is_same_v<V, const char*> ||
    std::is_same_v<V, const char16_t*>;

// Adds a constant of one of those types to the script class itself.
template <class S>
void AddConstantOf(TClassTemplate& tpl, std::string_view name, const S& value) {
  static_assert(kConstantType<S>, "constants are numbers, Booleans or texts");
  TArg<S> slot;
  TClassTemplate* none = nullptr;
  slot.set(nullptr, TTypeHelper::GetV8Type<S>(), none, value);
  tpl.AddConstant(name, slot.bridge());
}

}  // namespace detail

template <class T>
class TClassTemplateOf final : public TClassTemplate {
  static_assert(std::is_base_of_v<Tv8Object, T>, "script classes are made of Tv8Object classes");

  // The callbacks are taken as they are given (lambdas convert): the types
  // name them and are never deduced.
  template <class F>
  using Given = std::type_identity_t<F>;

 public:
  TClassTemplateOf(Tv8Engine& engine, std::string_view name)
      : TClassTemplate(engine, name, typeid(T)) {}

  // ---- Constructor ---------------------------------------------------------------
  // The constructor with declared arguments A... (a script may pass fewer;
  // missing ones arrive empty) and its declaration text, or a complete
  // declaration head such as "interface __Query<Ts>". A callback that
  // raises refuses construction; without a callback (nullptr) instances
  // made by scripts carry no native object.
  template <class... A>
  TClassTemplateOf& New(Given<TConstructorCallback<T, A...>> callback, std::string_view desc) {
    RequireNoConstructor();
    using Constructor = TClassConstructorTemplateOf<A...>;
    const ::ObjectNewCallback entry = callback ? callback_entry<Constructor>() : nullptr;
    auto constructor = std::make_unique<Constructor>(*this, Erase(std::move(callback)), desc);
    SetConstructor(std::move(constructor), entry, Constructor::kArgsCount);
    return *this;
  }
  // As New, for a constructor that may answer an object of another class
  // (`new` then gives that object's own script object).
  template <class... A>
  TClassTemplateOf& NewOfAnyClass(Given<TConstructorCallback<Tv8Object, A...>> callback,
                                  std::string_view desc) {
    RequireNoConstructor();
    using Constructor = TClassConstructorTemplateOf<A...>;
    const ::ObjectNewCallback entry = callback ? callback_entry<Constructor>() : nullptr;
    auto constructor = std::make_unique<Constructor>(*this, std::move(callback), desc);
    SetConstructor(std::move(constructor), entry, Constructor::kArgsCount);
    return *this;
  }
  // The constructor taking any number of arguments, all of type A.
  template <class A>
  TClassTemplateOf& NewOpenArray(Given<TOpenArrayConstructorCallback<T, A>> callback,
                                 std::string_view desc) {
    RequireNoConstructor();
    using Constructor = TClassOpenArrayConstructorTemplate<A>;
    const ::ObjectNewCallback entry = callback ? callback_entry<Constructor>() : nullptr;
    auto constructor = std::make_unique<Constructor>(*this, Erase(std::move(callback)), desc);
    SetConstructor(std::move(constructor), entry, -1);
    return *this;
  }

  // The script class extends the template of the native base class P.
  template <class P>
  TClassTemplateOf& Inherits(TClassTemplateOf<P>& parent) {
    static_assert(std::is_base_of_v<P, T>, "a script class inherits a native base class");
    TClassTemplate::Inherits(parent);
    return *this;
  }

  // ---- Properties ---------------------------------------------------------------------
  template <class R>
  TClassTemplateOf& Property(std::string_view name, Given<TPropertyGetCallback<T, R>> get,
                             Given<TPropertySetCallback<T, R>> set, std::string_view desc) {
    AddPropertyTemplate(std::make_unique<TClassPropertyTemplateOf<R>>(
        *this, name, Erase(std::move(get)), Erase(std::move(set)), desc));
    return *this;
  }
  // A read-only property whose getter steps the object (a query's `not`
  // arms a negation): not enumerable, so that copying the object by spread,
  // Object.assign or for-in never reads it and never changes the object.
  template <class R>
  TClassTemplateOf& SteppingProperty(std::string_view name, Given<TPropertyGetCallback<T, R>> get,
                                     std::string_view desc) {
    AddPropertyTemplate(std::make_unique<TClassPropertyTemplateOf<R>>(
        *this, name, Erase(std::move(get)), nullptr, desc, true));
    return *this;
  }
  template <class R>
  TClassTemplateOf& StaticProperty(std::string_view name, Given<TStaticPropertyGetCallback<R>> get,
                                   Given<TStaticPropertySetCallback<R>> set,
                                   std::string_view desc) {
    AddStaticPropertyTemplate(std::make_unique<TClassStaticPropertyTemplate<R>>(
        *this, name, std::move(get), std::move(set), desc));
    return *this;
  }
  // Element access by index; twins of the class are no longer sealed.
  template <class R>
  TClassTemplateOf& IndexedProperty(Given<TIndexedPropertyGetCallback<T, R>> get,
                                    Given<TIndexedPropertySetCallback<T, R>> set,
                                    Given<TIndexedPropertyLengthCallback<T>> length,
                                    Given<TIndexedPropertyDeleteCallback<T>> erase,
                                    std::string_view desc) {
    AddIndexedPropertyTemplate(std::make_unique<TClassIndexedPropertyTemplate<R>>(
        *this, Erase(std::move(get)), Erase(std::move(set)), Erase(std::move(length)),
        Erase(std::move(erase)), desc));
    return *this;
  }
  // Access to every other name; twins of the class are no longer sealed.
  // Without `erase` a `delete` of such a name does nothing.
  template <class R>
  TClassTemplateOf& NamedProperty(Given<TNamedPropertyGetCallback<T, R>> get,
                                  Given<TNamedPropertySetCallback<T, R>> set,
                                  Given<TNamedPropertyEnumCallback<T>> enumerate,
                                  std::string_view desc,
                                  Given<TNamedPropertyDeleteCallback<T>> erase = nullptr) {
    AddNamedPropertyTemplate(std::make_unique<TClassNamedPropertyTemplate<R>>(
        *this, Erase(std::move(get)), Erase(std::move(set)), Erase(std::move(enumerate)), desc,
        Erase(std::move(erase))));
    return *this;
  }

  // ---- Methods -------------------------------------------------------------------------
  // A method with the declared arguments A... (a script may pass fewer;
  // missing ones arrive as undefined converts) and result R (void: the
  // call gives undefined). With `async` the script gets a promise and the
  // callback runs on a worker. Without a callback (nullptr) the method is
  // only declared, not callable.
  template <class R, class... A>
  TClassTemplateOf& Function(std::string_view name, Given<TMethodCallback<T, R, A...>> callback,
                             std::string_view desc, bool async = false) {
    AddFunctionTemplate(std::make_unique<TClassFunctionTemplateOf<R, A...>>(
        *this, name, desc, async, Erase(std::move(callback))));
    return *this;
  }
  // A method with the fixed arguments A... followed by any number of
  // arguments of type E, handed over as one array.
  template <class R, class E, class... A>
  TClassTemplateOf& FunctionOpenArray(std::string_view name,
                                      Given<TMethodOpenArrayCallback<T, R, E, A...>> callback,
                                      std::string_view desc, bool async = false) {
    AddFunctionTemplate(std::make_unique<TClassFunctionOpenArrayTemplate<R, E, A...>>(
        *this, name, desc, async, Erase(std::move(callback))));
    return *this;
  }
  // A method of the script class itself (a callback is required).
  template <class R, class... A>
  TClassTemplateOf& StaticFunction(std::string_view name,
                                   Given<TStaticFunctionCallback<R, A...>> callback,
                                   std::string_view desc, bool async = false) {
    AddStaticFunctionTemplate(std::make_unique<TClassStaticFunctionTemplateOf<R, A...>>(
        *this, name, desc, async, std::move(callback)));
    return *this;
  }
  template <class R, class E, class... A>
  TClassTemplateOf& StaticFunctionOpenArray(
      std::string_view name, Given<TStaticFunctionOpenArrayCallback<R, E, A...>> callback,
      std::string_view desc, bool async = false) {
    AddStaticFunctionTemplate(std::make_unique<TClassStaticFunctionOpenArrayTemplate<R, E, A...>>(
        *this, name, desc, async, std::move(callback)));
    return *this;
  }

  // A constant of the script class itself: a number, Boolean or text.
  template <class V>
  TClassTemplateOf& Const(std::string_view name, const V& value) {
    using S = std::decay_t<const V&>;  // string literals as text pointers
    detail::AddConstantOf<S>(*this, name, value);
    return *this;
  }

  // ---- Declarations and the rest (see TClassTemplate) ---------------------------------
  TClassTemplateOf& TypeDefine(std::string_view text) {
    TClassTemplate::TypeDefine(text);
    return *this;
  }
  TClassTemplateOf& TypeDefines(std::span<const std::string> texts) {
    TClassTemplate::TypeDefines(texts);
    return *this;
  }
  TClassTemplateOf& Sealable(bool sealable) {
    TClassTemplate::Sealable(sealable);
    return *this;
  }
  TClassTemplateOf& FunctionDescription(std::string_view name, std::string_view text) {
    TClassTemplate::FunctionDescription(name, text);
    return *this;
  }
  TClassTemplateOf& StaticFunctionDescription(std::string_view name, std::string_view text) {
    TClassTemplate::StaticFunctionDescription(name, text);
    return *this;
  }
  TClassTemplateOf& PropertyDescription(std::string_view name, std::string_view text) {
    TClassTemplate::PropertyDescription(name, text);
    return *this;
  }

 protected:
  TClassTemplate& AddSibling(std::string_view name) override {
    return engine().template AddClass<T>(name);
  }

 private:
  template <class Constructor>
  static ::ObjectNewCallback callback_entry() {
    return &Constructor::ObjectNewCallback;
  }

  // The callbacks on T& become callbacks on the erased receiver types
  // (TObject for members, Tv8Object for constructors); an empty one stays
  // empty.
  template <class R, class... A>
  static std::function<R(Tv8Context&, TObject&, A...)> Erase(
      std::function<R(Tv8Context&, T&, A...)> callback) {
    if (!callback) return nullptr;
    return [callback = std::move(callback)](Tv8Context& context, TObject& host, A... args) -> R {
      return callback(context, HostAs<T>(host), std::forward<A>(args)...);
    };
  }
  template <class... A>
  static std::function<RefPtr<Tv8Object>(Tv8Context&, const std::string&, V8Persistent, A...)>
  Erase(std::function<RefPtr<T>(Tv8Context&, const std::string&, V8Persistent, A...)> callback) {
    if (!callback) return nullptr;
    return [callback = std::move(callback)](Tv8Context& context, const std::string& class_name,
                                            V8Persistent script_object,
                                            A... args) -> RefPtr<Tv8Object> {
      return callback(context, class_name, script_object, std::forward<A>(args)...);
    };
  }
};

// ---- Engine and context entries -----------------------------------------------------------

template <class T>
TClassTemplateOf<T>& Tv8Engine::AddClass(std::string_view name) {
  RefPtr<TClassTemplateOf<T>> made = orv::New<TClassTemplateOf<T>>(*this, name);
  AddClassTemplate(made.get());
  return *made;
}

template <class T>
TClassTemplateOf<T>* Tv8Engine::GetClass(std::string_view name) const {
  return dynamic_cast<TClassTemplateOf<T>*>(GetClass(name));
}

template <class T>
TClassTemplateOf<T>* Tv8Context::GetClass(std::string_view name) const {
  return _engine->GetClass<T>(name);
}

}  // namespace orv
