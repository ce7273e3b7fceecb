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

// The subject of a placeholder message.
std::string PlaceholderSubject(std::string_view class_name, const TScriptMemberRow& row);
// The names the generated array-like lines leave out, from a kTypeDefines
// row.
std::vector<std::string> LeftOutNames(const TScriptMemberRow& row);

}  // namespace detail

template <class T>
class TScriptChain {
  template <class F>
  using Given = std::type_identity_t<F>;
  using Body = std::function<void(TClassTemplateOf<T>&, const TScriptMemberRow&)>;

 public:
  TScriptChain(TScriptApiRegistration& api, std::string_view name)
      : api_(api), name_(name), row_(FindScriptClass(name)) {
    Assert(row_ != nullptr, "The script class " + std::string(name) + " is not in the catalogue");
    template_ = api.engine.template GetClass<T>(name);
    Assert(template_ != nullptr,
           "The script class " + std::string(name) + " is not added for its native class");
  }

  // ---- Bodies --------------------------------------------------------------------------
  template <class... A>
  TScriptChain& New(Given<TConstructorCallback<T, A...>> callback) {
    constructor_ = [callback = std::move(callback)](TClassTemplateOf<T>& tpl,
                                                    std::string_view desc) {
      tpl.template New<A...>(callback, desc);
    };
    return *this;
  }
  // A constructor that may answer an object of another class.
  template <class... A>
  TScriptChain& NewOfAnyClass(Given<TConstructorCallback<Tv8Object, A...>> callback) {
    constructor_ = [callback = std::move(callback)](TClassTemplateOf<T>& tpl,
                                                    std::string_view desc) {
      tpl.template NewOfAnyClass<A...>(callback, desc);
    };
    return *this;
  }
  // A constructor that takes any number of arguments.
  template <class A>
  TScriptChain& NewOpenArray(Given<TOpenArrayConstructorCallback<T, A>> callback) {
    constructor_ = [callback = std::move(callback)](TClassTemplateOf<T>& tpl,
                                                    std::string_view desc) {
      tpl.template NewOpenArray<A>(callback, desc);
    };
    return *this;
  }
  // The parent link; P is the native class of the parent script class.
  template <class P>
  TScriptChain& Inherits() {
    inherits_ = [this](TClassTemplateOf<T>& tpl) {
      auto* parent = api_.engine.template GetClass<P>(row_->parent);
      Assert(parent != nullptr, "The parent class " + std::string(row_->parent) + " of " + name_ +
                                    " is not registered for its native class");
      tpl.Inherits(*parent);
    };
    return *this;
  }
  template <class R>
  TScriptChain& Property(std::string_view name, Given<TPropertyGetCallback<T, R>> get,
                         Given<TPropertySetCallback<T, R>> set = nullptr) {
    return Add(TScriptMemberKind::kProperty, name,
               [get = std::move(get), set = std::move(set)](TClassTemplateOf<T>& tpl,
                                                            const TScriptMemberRow& row) {
                 tpl.template Property<R>(row.name, get, row.read_only ? nullptr : set,
                                          row.declaration);
               });
  }
  template <class R>
  TScriptChain& StaticProperty(std::string_view name, Given<TStaticPropertyGetCallback<R>> get,
                               Given<TStaticPropertySetCallback<R>> set = nullptr) {
    return Add(TScriptMemberKind::kStaticProperty, name,
               [get = std::move(get), set = std::move(set)](TClassTemplateOf<T>& tpl,
                                                            const TScriptMemberRow& row) {
                 tpl.template StaticProperty<R>(row.name, get, row.read_only ? nullptr : set,
                                                row.declaration);
               });
  }
  template <class R, class... A>
  TScriptChain& Method(std::string_view name, Given<TMethodCallback<T, R, A...>> callback) {
    return Add(
        TScriptMemberKind::kMethod, name,
        [callback = std::move(callback)](TClassTemplateOf<T>& tpl, const TScriptMemberRow& row) {
          tpl.template Function<R, A...>(row.name, callback, row.declaration, row.async);
        });
  }
  // A method that takes any number of arguments, handed over as one array.
  template <class R, class E>
  TScriptChain& MethodOpenArray(std::string_view name,
                                Given<TMethodOpenArrayCallback<T, R, E>> callback) {
    return Add(
        TScriptMemberKind::kMethod, name,
        [callback = std::move(callback)](TClassTemplateOf<T>& tpl, const TScriptMemberRow& row) {
          tpl.template FunctionOpenArray<R, E>(row.name, callback, row.declaration, row.async);
        });
  }
  template <class R, class... A>
  TScriptChain& StaticMethod(std::string_view name,
                             Given<TStaticFunctionCallback<R, A...>> callback) {
    return Add(
        TScriptMemberKind::kStaticMethod, name,
        [callback = std::move(callback)](TClassTemplateOf<T>& tpl, const TScriptMemberRow& row) {
          tpl.template StaticFunction<R, A...>(row.name, callback, row.declaration, row.async);
        });
  }
  // A static method that takes the fixed arguments A... and then any number
  // of arguments of type E.
  template <class R, class E, class... A>
  TScriptChain& StaticMethodOpenArray(
      std::string_view name, Given<TStaticFunctionOpenArrayCallback<R, E, A...>> callback) {
    return Add(
        TScriptMemberKind::kStaticMethod, name,
        [callback = std::move(callback)](TClassTemplateOf<T>& tpl, const TScriptMemberRow& row) {
          tpl.template StaticFunctionOpenArray<R, E, A...>(row.name, callback, row.declaration,
                                                           row.async);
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
                erase = std::move(erase)](TClassTemplateOf<T>& tpl, const TScriptMemberRow& row) {
                 tpl.template IndexedProperty<R>(get, set, length, erase, row.declaration);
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
                erase = std::move(erase)](TClassTemplateOf<T>& tpl, const TScriptMemberRow& row) {
                 tpl.template NamedProperty<R>(get, set, enumerate, row.declaration, erase);
               });
  }

  // ---- Registration ----------------------------------------------------------------------
  void Register() {
    api_.registry.chains.push_back(name_);
    if constexpr (std::is_default_constructible_v<T>) {
      api_.registry.makers[name_] = [] { return RefPtr<Tv8Object>(orv::New<T>()); };
    }
    RegisterConstructor();
    const auto members = row_->members;
    const std::size_t before = static_cast<std::size_t>(row_->members_before_parent);
    for (std::size_t i = 0; i < before && i < members.size(); ++i) RegisterMember(members[i]);
    if (!row_->parent.empty()) {
      Assert(static_cast<bool>(inherits_), "The chain of " + name_ + " names no parent class");
      inherits_(*template_);
    }
    for (std::size_t i = before; i < members.size(); ++i) RegisterMember(members[i]);
    Assert(bodies_.empty(), "The chain of " + name_ + " has bodies for members it does not list");
  }

 private:
  using Key = std::pair<TScriptMemberKind, std::string>;

  TScriptChain& Add(TScriptMemberKind kind, std::string_view name, Body body) {
    bodies_.emplace(Key{kind, std::string(name)}, std::move(body));
    return *this;
  }

  void RegisterConstructor() {
    const std::string_view desc = row_->constructor_declaration;
    if (constructor_) {
      constructor_(*template_, desc);
      return;
    }
    if (!row_->refusal.empty()) {
      const std::string refusal(row_->refusal);
      template_->template NewOpenArray<Variant>(
          [refusal](Tv8Context&, const std::string& class_name, V8Persistent,
                    const std::vector<Variant>&) -> RefPtr<T> {
            throw Tv8Exception(3, refusal.find("%s") == std::string::npos
                                      ? refusal
                                      : Format(refusal, {class_name}));
          },
          desc);
      return;
    }
    TScriptPlaceholder placeholder;
    placeholder.class_name = name_;
    placeholder.constructor = true;
    placeholder.message = NotImplementedMessage(name_ + " constructor");
    const std::string message = api_.Placeholder(std::move(placeholder));
    template_->template NewOpenArray<Variant>(
        [message](Tv8Context&, const std::string&, V8Persistent,
                  const std::vector<Variant>&) -> RefPtr<T> { throw EClientError(message); },
        desc);
  }

  void RegisterMember(const TScriptMemberRow& row) {
    using enum TScriptMemberKind;
    TClassTemplateOf<T>& tpl = *template_;
    if (row.kind == kTypeDefine) {
      tpl.TypeDefine(row.declaration);
      return;
    }
    if (row.kind == kTypeDefines) {
      tpl.TypeDefines(
          JSGenerate_ClassArrayManipulationMethodsTypeDefines(row.name, detail::LeftOutNames(row)));
      return;
    }
    if (row.kind == kConstant) {
      tpl.Const(row.name, std::string(row.value));
      return;
    }
    if (auto body = bodies_.find(Key{row.kind, std::string(row.name)}); body != bodies_.end()) {
      body->second(tpl, row);
      bodies_.erase(body);
      return;
    }
    // Every class that lists the design property method shares its body.
    if constexpr (std::is_base_of_v<Tv8Object, T>) {
      if (row.kind == kMethod && row.name == kDesignPropertiesMember) {
        tpl.template Function<RefPtr<TV8Array>>(
            row.name,
            [class_name = name_](Tv8Context& context, T& object) {
              return DesignProperties(context, class_name, object);
            },
            row.declaration, row.async);
        return;
      }
    }
    TScriptPlaceholder placeholder;
    placeholder.class_name = name_;
    placeholder.member = std::string(row.name);
    placeholder.kind = row.kind;
    placeholder.async = row.async;
    placeholder.message = NotImplementedMessage(detail::PlaceholderSubject(name_, row));
    const std::string message = api_.Placeholder(std::move(placeholder));
    auto raise = [message] { throw EClientError(message); };
    switch (row.kind) {
      // Placeholders take any arguments, so that every call reaches the
      // message.
      case kMethod:
        tpl.template FunctionOpenArray<void, Variant>(
            row.name, [raise](Tv8Context&, T&, const std::vector<Variant>&) { raise(); },
            row.declaration, row.async);
        break;
      case kStaticMethod:
        tpl.template StaticFunctionOpenArray<void, Variant>(
            row.name, [raise](Tv8Context&, const std::vector<Variant>&) { raise(); },
            row.declaration, row.async);
        break;
      case kProperty:
        tpl.template Property<Variant>(
            row.name,
            [raise](Tv8Context&, T&) -> Variant {
              raise();
              return {};
            },
            row.read_only ? nullptr
                          : TPropertySetCallback<T, Variant>(
                                [raise](Tv8Context&, T&, const Variant&) { raise(); }),
            row.declaration);
        break;
      case kStaticProperty:
        tpl.template StaticProperty<Variant>(
            row.name,
            [raise](Tv8Context&) -> Variant {
              raise();
              return {};
            },
            row.read_only ? nullptr
                          : TStaticPropertySetCallback<Variant>(
                                [raise](Tv8Context&, const Variant&) { raise(); }),
            row.declaration);
        break;
      case kIndexed:
        tpl.template IndexedProperty<Variant>(
            [raise](Tv8Context&, T&, std::int32_t) -> Variant {
              raise();
              return {};
            },
            [raise](Tv8Context&, T&, std::int32_t, const Variant&) { raise(); },
            [raise](Tv8Context&, T&) -> std::int32_t {
              raise();
              return 0;
            },
            nullptr, row.declaration);
        break;
      case kNamed:
        tpl.template NamedProperty<Variant>(
            [raise](Tv8Context&, T&, const std::string&) -> Variant {
              raise();
              return {};
            },
            [raise](Tv8Context&, T&, const std::string&, const Variant&) { raise(); },
            [raise](Tv8Context&, T&) -> std::vector<std::string> {
              raise();
              return {};
            },
            row.declaration);
        break;
      default:
        break;
    }
  }

  TScriptApiRegistration& api_;
  std::string name_;
  const TScriptClassRow* row_;
  TClassTemplateOf<T>* template_;
  std::function<void(TClassTemplateOf<T>&, std::string_view)> constructor_;
  std::function<void(TClassTemplateOf<T>&)> inherits_;
  std::map<Key, Body> bodies_;
};

}  // namespace orv
