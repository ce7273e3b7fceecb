#pragma once
// TScriptChain<T>: registers one script class from its catalogue row, in
// one chain: the constructor, the parent link, then every member of the
// row in order. A member whose body the chain was given runs it; the design
// property method of the classes that list it has one shared body
// (design_properties.h); every other member becomes a placeholder that
// raises its "not implemented yet" message and is entered in the registry.
//
//   TScriptChain<TEnvJS>(api, "Environment")
//       .StaticProperty<std::string>("rootDir", [](Tv8Context&) { return ...; })
//       .Register();
//
// The bodies take the row's declaration and, for properties, are
// registered read-only when the row says so. A body named for no row stops
// the registration with an assertion, so the rows and the code cannot drift
// apart.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "client/api/classes/design_properties.h"
#include "client/api/registration/script_api.h"
#include "client/api/registration/script_catalogue.h"
#include "client/v8/class_template_of.h"
#include "common/exceptions.h"
#include "common/js.h"
#include "rtl/exception.h"
#include "rtl/text.h"

namespace orv {

// The state of one export: the engine and the registry it fills.
struct TScriptApiRegistration {
  Tv8Engine& engine;
  TScriptApiRegistry& registry;
  bool developer_mode = false;

  // Enters a placeholder and answers its message.
  std::string Placeholder(TScriptPlaceholder placeholder);
};

// The method that gives a designer's property list.
inline constexpr std::string_view kDesignPropertiesMember = "__designProperties";

namespace detail {

// What a chain does without knowing its native class: the order of the
// registration, the placeholders and the shared bodies. Compiled once, not
// once per class: TScriptChain<T> only adds the typed bodies it is given.
class TScriptChainBase {
 public:
  TScriptChainBase(const TScriptChainBase&) = delete;
  TScriptChainBase& operator=(const TScriptChainBase&) = delete;

 protected:
  // A body given for a member of the row: registers it on the template
  // (which is the chain's TClassTemplateOf<T>).
  using Body = std::function<void(TClassTemplate&, const TScriptMemberRow&)>;
  // The native object behind a script receiver, of the chain's class: raises
  // for a receiver of another class, as the typed members do.
  using HostOf = Tv8Object& (*)(TObject& host);
  // Makes a native object of the class (null: the class has no such maker).
  using Maker = RefPtr<Tv8Object> (*)();

  // Stops with an assertion when the catalogue has no class of that name.
  TScriptChainBase(TScriptApiRegistration& api, std::string_view name, HostOf host_of);
  ~TScriptChainBase() = default;

  // The template the engine added for the chain's native class; null stops
  // with an assertion.
  void UseTemplate(TClassTemplate* tpl);
  // The class's instance properties are not enumerable
  // (TClassTemplate::HideProperties).
  void HideProperties() { template_->HideProperties(); }
  void Add(TScriptMemberKind kind, std::string_view name, Body body);
  void Register(Maker maker);

  TScriptApiRegistration& api_;
  std::string name_;
  const TScriptClassRow* row_;
  std::function<void(TClassTemplate&, std::string_view)> constructor_;
  std::function<void(TClassTemplate&)> inherits_;

 private:
  using Key = std::pair<TScriptMemberKind, std::string>;

  void RegisterConstructor();
  void RegisterMember(const TScriptMemberRow& row);
  void RegisterPlaceholder(const TScriptMemberRow& row);

  HostOf host_of_;
  TClassTemplate* template_ = nullptr;
  std::map<Key, Body> bodies_;
};

}  // namespace detail

template <class T>
class TScriptChain : private detail::TScriptChainBase {
  template <class F>
  using Given = std::type_identity_t<F>;

 public:
  TScriptChain(TScriptApiRegistration& api, std::string_view name)
      : TScriptChainBase(api, name, &HostOf) {
    UseTemplate(api.engine.template GetClass<T>(name));
  }

  // ---- Bodies --------------------------------------------------------------------------
  template <class... A>
  TScriptChain& New(Given<TConstructorCallback<T, A...>> callback) {
    constructor_ = [callback = std::move(callback)](TClassTemplate& tpl, std::string_view desc) {
      Typed(tpl).template New<A...>(callback, desc);
    };
    return *this;
  }
  // A constructor that may answer an object of another class.
  template <class... A>
  TScriptChain& NewOfAnyClass(Given<TConstructorCallback<Tv8Object, A...>> callback) {
    constructor_ = [callback = std::move(callback)](TClassTemplate& tpl, std::string_view desc) {
      Typed(tpl).template NewOfAnyClass<A...>(callback, desc);
    };
    return *this;
  }
  // A constructor that takes any number of arguments.
  template <class A>
  TScriptChain& NewOpenArray(Given<TOpenArrayConstructorCallback<T, A>> callback) {
    constructor_ = [callback = std::move(callback)](TClassTemplate& tpl, std::string_view desc) {
      Typed(tpl).template NewOpenArray<A>(callback, desc);
    };
    return *this;
  }
  // The parent link; P is the native class of the parent script class.
  template <class P>
  TScriptChain& Inherits() {
    inherits_ = [this](TClassTemplate& tpl) {
      auto* parent = api_.engine.template GetClass<P>(row_->parent);
      Assert(parent != nullptr, "The parent class " + std::string(row_->parent) + " of " + name_ +
                                    " is not registered for its native class");
      Typed(tpl).Inherits(*parent);
    };
    return *this;
  }
  template <class R>
  TScriptChain& Property(std::string_view name, Given<TPropertyGetCallback<T, R>> get,
                         Given<TPropertySetCallback<T, R>> set = nullptr) {
    return Add(TScriptMemberKind::kProperty, name,
               [get = std::move(get), set = std::move(set)](TClassTemplate& tpl,
                                                            const TScriptMemberRow& row) {
                 Typed(tpl).template Property<R>(row.name, get, row.read_only ? nullptr : set,
                                                 row.declaration);
               });
  }
  // A read-only property whose getter steps the object: not enumerable
  // (TClassTemplateOf<T>::SteppingProperty).
  template <class R>
  TScriptChain& SteppingProperty(std::string_view name, Given<TPropertyGetCallback<T, R>> get) {
    return Add(TScriptMemberKind::kProperty, name,
               [get = std::move(get)](TClassTemplate& tpl, const TScriptMemberRow& row) {
                 Typed(tpl).template SteppingProperty<R>(row.name, get, row.declaration);
               });
  }
  template <class R>
  TScriptChain& StaticProperty(std::string_view name, Given<TStaticPropertyGetCallback<R>> get,
                               Given<TStaticPropertySetCallback<R>> set = nullptr) {
    return Add(TScriptMemberKind::kStaticProperty, name,
               [get = std::move(get), set = std::move(set)](TClassTemplate& tpl,
                                                            const TScriptMemberRow& row) {
                 Typed(tpl).template StaticProperty<R>(row.name, get, row.read_only ? nullptr : set,
                                                       row.declaration);
               });
  }
  template <class R, class... A>
  TScriptChain& Method(std::string_view name, Given<TMethodCallback<T, R, A...>> callback) {
    return Add(TScriptMemberKind::kMethod, name,
               [callback = std::move(callback)](TClassTemplate& tpl, const TScriptMemberRow& row) {
                 Typed(tpl).template Function<R, A...>(row.name, callback, row.declaration,
                                                       row.async);
               });
  }
  // A method that takes any number of arguments, handed over as one array.
  template <class R, class E>
  TScriptChain& MethodOpenArray(std::string_view name,
                                Given<TMethodOpenArrayCallback<T, R, E>> callback) {
    return Add(TScriptMemberKind::kMethod, name,
               [callback = std::move(callback)](TClassTemplate& tpl, const TScriptMemberRow& row) {
                 Typed(tpl).template FunctionOpenArray<R, E>(row.name, callback, row.declaration,
                                                             row.async);
               });
  }
  template <class R, class... A>
  TScriptChain& StaticMethod(std::string_view name,
                             Given<TStaticFunctionCallback<R, A...>> callback) {
    return Add(TScriptMemberKind::kStaticMethod, name,
               [callback = std::move(callback)](TClassTemplate& tpl, const TScriptMemberRow& row) {
                 Typed(tpl).template StaticFunction<R, A...>(row.name, callback, row.declaration,
                                                             row.async);
               });
  }
  // A static method that takes the fixed arguments A... and then any number
  // of arguments of type E.
  template <class R, class E, class... A>
  TScriptChain& StaticMethodOpenArray(
      std::string_view name, Given<TStaticFunctionOpenArrayCallback<R, E, A...>> callback) {
    return Add(TScriptMemberKind::kStaticMethod, name,
               [callback = std::move(callback)](TClassTemplate& tpl, const TScriptMemberRow& row) {
                 Typed(tpl).template StaticFunctionOpenArray<R, E, A...>(
                     row.name, callback, row.declaration, row.async);
               });
  }
  // Element access by index with "length"; a null setter leaves writes to
  // ordinary properties, a null eraser makes `delete` do nothing.
  template <class R>
  TScriptChain& Indexed(Given<TIndexedPropertyGetCallback<T, R>> get,
                        Given<TIndexedPropertySetCallback<T, R>> set,
                        Given<TIndexedPropertyLengthCallback<T>> length,
                        Given<TIndexedPropertyDeleteCallback<T>> erase) {
    return Add(TScriptMemberKind::kIndexed, {},
               [get = std::move(get), set = std::move(set), length = std::move(length),
                erase = std::move(erase)](TClassTemplate& tpl, const TScriptMemberRow& row) {
                 Typed(tpl).template IndexedProperty<R>(get, set, length, erase, row.declaration);
               });
  }
  // Access by any other name; a null eraser makes `delete` do nothing.
  template <class R>
  TScriptChain& Named(Given<TNamedPropertyGetCallback<T, R>> get,
                      Given<TNamedPropertySetCallback<T, R>> set,
                      Given<TNamedPropertyEnumCallback<T>> enumerate,
                      Given<TNamedPropertyDeleteCallback<T>> erase = nullptr) {
    return Add(TScriptMemberKind::kNamed, {},
               [get = std::move(get), set = std::move(set), enumerate = std::move(enumerate),
                erase = std::move(erase)](TClassTemplate& tpl, const TScriptMemberRow& row) {
                 Typed(tpl).template NamedProperty<R>(get, set, enumerate, row.declaration, erase);
               });
  }

  // The class's instance properties are not enumerable.
  TScriptChain& HideProperties() {
    TScriptChainBase::HideProperties();
    return *this;
  }

  // ---- Registration ----------------------------------------------------------------------
  void Register() {
    Maker maker = nullptr;
    if constexpr (std::is_default_constructible_v<T>) {
      maker = [] { return RefPtr<Tv8Object>(orv::New<T>()); };
    }
    TScriptChainBase::Register(maker);
  }

 private:
  TScriptChain& Add(TScriptMemberKind kind, std::string_view name, Body body) {
    TScriptChainBase::Add(kind, name, std::move(body));
    return *this;
  }

  // The template the chain registers on is the one the engine added for T.
  static TClassTemplateOf<T>& Typed(TClassTemplate& tpl) {
    return static_cast<TClassTemplateOf<T>&>(tpl);
  }
  static Tv8Object& HostOf(TObject& host) { return HostAs<T>(host); }
};

}  // namespace orv
