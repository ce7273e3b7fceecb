/*
 * Turns one catalogue row into registrations on a class template of the script engine. A chain
 * looks up its row and template, collects the bodies given for its members, and then Register
 * walks the row: constructor, parent link, members in row order. A member row that needs a
 * callback takes the collected body if there is one, then the shared design property body, and
 * otherwise a placeholder that raises a message. Chain names, makers and placeholders are written
 * to the shared registry along the way. Bodies are used up as their rows are met, so whatever is
 * left at the end belongs to no row and stops the registration.
 */
#include "client/api/registration/script_chain.h"

#include <cstdint>
#include <memory>
#include <sstream>
#include <vector>

#include "client/v8/constructor_template.h"
#include "client/v8/function_template_of.h"
#include "client/v8/property_template.h"

namespace orv {

// The message is copied out first, because the placeholder is then moved into the registry and can
// no longer be read.
std::string TScriptApiRegistration::Placeholder(TScriptPlaceholder placeholder) {
  std::string message = placeholder.message;
  registry.placeholders.push_back(std::move(placeholder));
  return message;
}

namespace {

// The subject of a placeholder message.
std::string PlaceholderSubject(std::string_view class_name, const TScriptMemberRow& row) {
  // Indexed and named rows have an empty name, so the subject shows the form of access instead:
  // class "List" gives "List[index]" or "List[name]", while a method "add" gives "List.add".
  switch (row.kind) {
    case TScriptMemberKind::kIndexed:
      return std::string(class_name) + "[index]";
    case TScriptMemberKind::kNamed:
      return std::string(class_name) + "[name]";
    default:
      return std::string(class_name) + "." + std::string(row.name);
  }
}

// The names the generated array-like lines leave out, from a kTypeDefines
// row.
std::vector<std::string> LeftOutNames(const TScriptMemberRow& row) {
  std::vector<std::string> names;
  std::istringstream list{std::string(row.declaration)};
  // Splits at commas without trimming blanks. "push,,pop" gives "push" and "pop", and an empty
  // declaration gives an empty list.
  for (std::string name; std::getline(list, name, ',');) {
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

// A constructor that takes any number of values and always raises, as
// TClassTemplateOf<T>::NewOpenArray<Variant> registers it.
void RaisingConstructor(TClassTemplate& tpl, std::string_view desc,
                        TOpenArrayConstructorCallback<Tv8Object, Variant> callback) {
  tpl.RequireNoConstructor();
  using Constructor = TClassOpenArrayConstructorTemplate<Variant>;
  auto constructor = std::make_unique<Constructor>(tpl, std::move(callback), desc);
  tpl.SetConstructor(std::move(constructor), &Constructor::ObjectNewCallback, -1);
}

}  // namespace

namespace detail {

// The assertion in the body is what lets the other methods use row_ without a null check.
TScriptChainBase::TScriptChainBase(TScriptApiRegistration& api, std::string_view name,
                                   HostOf host_of)
    : api_(api), name_(name), row_(FindScriptClass(name)), host_of_(host_of) {
  Assert(row_ != nullptr, "The script class " + std::string(name) + " is not in the catalogue");
}

// Must run before Register, which dereferences template_ unchecked.
void TScriptChainBase::UseTemplate(TClassTemplate* tpl) {
  Assert(tpl != nullptr, "The script class " + name_ + " is not added for its native class");
  template_ = tpl;
}

// The key joins kind and name, so a static and an instance method may share a name, and indexed
// and named bodies stay apart although both names are empty. emplace keeps the first body given
// for a key and ignores a later one.
void TScriptChainBase::Add(TScriptMemberKind kind, std::string_view name, Body body) {
  bodies_.emplace(Key{kind, std::string(name)}, std::move(body));
}

void TScriptChainBase::Register(Maker maker) {
  api_.registry.chains.push_back(name_);
  // A class without a maker gets no entry, so the map holds no null makers.
  if (maker != nullptr) api_.registry.makers[name_] = maker;
  RegisterConstructor();
  const auto members = row_->members;
  const std::size_t before = static_cast<std::size_t>(row_->members_before_parent);
  // With members_before_parent at 2 and five rows, rows 0 and 1 come first, then the parent link,
  // then rows 2 to 4. The second bound keeps a count larger than the row list from reading past
  // its end.
  for (std::size_t i = 0; i < before && i < members.size(); ++i) RegisterMember(members[i]);
  // The row decides whether there is a link: with an empty parent an Inherits call on the chain
  // has no effect, and with a parent the call is required.
  if (!row_->parent.empty()) {
    Assert(static_cast<bool>(inherits_), "The chain of " + name_ + " names no parent class");
    inherits_(*template_);
  }
  for (std::size_t i = before; i < members.size(); ++i) RegisterMember(members[i]);
  Assert(bodies_.empty(), "The chain of " + name_ + " has bodies for members it does not list");
}

void TScriptChainBase::RegisterConstructor() {
  const std::string_view desc = row_->constructor_declaration;
  // A constructor given to the chain wins over a refusal text in the row; the placeholder is the
  // last choice.
  if (constructor_) {
    constructor_(*template_, desc);
    return;
  }
  if (!row_->refusal.empty()) {
    // The callback holds its own string, so it does not depend on the chain or the row when a
    // script calls it later.
    const std::string refusal(row_->refusal);
    RaisingConstructor(*template_, desc,
                       [refusal](Tv8Context&, const std::string& class_name, V8Persistent,
                                 const std::vector<Variant>&) -> RefPtr<Tv8Object> {
                         // The name put in is the class being constructed as handed to the
                         // callback, not name_. "%s is abstract" with "Button" gives "Button is
                         // abstract"; a text without "%s" skips Format and is raised unchanged.
                         throw Tv8Exception(3, refusal.find("%s") == std::string::npos
                                                   ? refusal
                                                   : Format(refusal, {class_name}));
                       });
    return;
  }
  TScriptPlaceholder placeholder;
  placeholder.class_name = name_;
  placeholder.constructor = true;
  placeholder.message = NotImplementedMessage(name_ + " constructor");
  const std::string message = api_.Placeholder(std::move(placeholder));
  RaisingConstructor(
      *template_, desc,
      [message](Tv8Context&, const std::string&, V8Persistent,
                const std::vector<Variant>&) -> RefPtr<Tv8Object> { throw EClientError(message); });
}

void TScriptChainBase::RegisterMember(const TScriptMemberRow& row) {
  using enum TScriptMemberKind;
  TClassTemplate& tpl = *template_;
  // Type lines and constants return before the body lookup, so a body added under one of these
  // kinds would stay in bodies_ and trip the assertion at the end of Register.
  if (row.kind == kTypeDefine) {
    tpl.TypeDefine(row.declaration);
    return;
  }
  if (row.kind == kTypeDefines) {
    tpl.TypeDefines(
        JSGenerate_ClassArrayManipulationMethodsTypeDefines(row.name, LeftOutNames(row)));
    return;
  }
  if (row.kind == kConstant) {
    AddConstantOf(tpl, row.name, std::string(row.value));
    return;
  }
  // Erasing the body after use marks the row as served. A second row with the same kind and name
  // would no longer find it and would go on to the cases below.
  if (auto body = bodies_.find(Key{row.kind, std::string(row.name)}); body != bodies_.end()) {
    body->second(tpl, row);
    bodies_.erase(body);
    return;
  }
  // Every class that lists the design property method shares its body.
  if (row.kind == kMethod && row.name == kDesignPropertiesMember) {
    // Reached only when the chain gave no body of its own for this method. The callback captures
    // copies of the name and the host function rather than the chain, so it does not need the
    // chain to outlive registration.
    tpl.AddFunctionTemplate(std::make_unique<TClassFunctionTemplateOf<RefPtr<TV8Array>>>(
        tpl, row.name, row.declaration, row.async,
        [class_name = name_, host_of = host_of_](Tv8Context& context, TObject& host) {
          return DesignProperties(context, class_name, host_of(host));
        }));
    return;
  }
  RegisterPlaceholder(row);
}

// The receiver is checked as the typed members check it, then the
// placeholder raises its message.
void TScriptChainBase::RegisterPlaceholder(const TScriptMemberRow& row) {
  using enum TScriptMemberKind;
  TClassTemplate& tpl = *template_;
  TScriptPlaceholder placeholder;
  placeholder.class_name = name_;
  placeholder.member = std::string(row.name);
  placeholder.kind = row.kind;
  placeholder.async = row.async;
  placeholder.message = NotImplementedMessage(PlaceholderSubject(name_, row));
  // The registry entry and the raised error share this one text, so they cannot differ.
  const std::string message = api_.Placeholder(std::move(placeholder));
  auto raise = [message] { throw EClientError(message); };
  // A local copy lets the callbacks below capture the plain function pointer instead of this.
  const HostOf host_of = host_of_;
  switch (row.kind) {
    // Placeholders take any arguments, so that every call reaches the
    // message.
    case kMethod:
      tpl.AddFunctionTemplate(std::make_unique<TClassFunctionOpenArrayTemplate<void, Variant>>(
          tpl, row.name, row.declaration, row.async,
          [raise, host_of](Tv8Context&, TObject& host, const std::vector<Variant>&) {
            // Called only for its check: a receiver of another class raises here, before the
            // placeholder message. The result is not needed.
            host_of(host);
            raise();
          }));
      break;
    // Static members have no receiver, so they raise the message directly.
    case kStaticMethod:
      tpl.AddStaticFunctionTemplate(
          std::make_unique<TClassStaticFunctionOpenArrayTemplate<void, Variant>>(
              tpl, row.name, row.declaration, row.async,
              [raise](Tv8Context&, const std::vector<Variant>&) { raise(); }));
      break;
    case kProperty:
      tpl.AddPropertyTemplate(std::make_unique<TClassPropertyTemplateOf<Variant>>(
          tpl, row.name,
          [raise, host_of](Tv8Context&, TObject& host) -> Variant {
            host_of(host);
            raise();
            // Not reached, since raise always throws; it only satisfies the return type. The same
            // holds for the other returns after raise.
            return {};
          },
          row.read_only ? nullptr
                        : TPropertySetCallback<TObject, Variant>(
                              [raise, host_of](Tv8Context&, TObject& host, const Variant&) {
                                host_of(host);
                                raise();
                              }),
          row.declaration));
      break;
    case kStaticProperty:
      tpl.AddStaticPropertyTemplate(std::make_unique<TClassStaticPropertyTemplate<Variant>>(
          tpl, row.name,
          [raise](Tv8Context&) -> Variant {
            raise();
            return {};
          },
          row.read_only ? nullptr
                        : TStaticPropertySetCallback<Variant>(
                              [raise](Tv8Context&, const Variant&) { raise(); }),
          row.declaration));
      break;
    // Reading, writing and asking for the length all raise. The eraser is null, so delete does
    // nothing instead of raising.
    case kIndexed:
      tpl.AddIndexedPropertyTemplate(std::make_unique<TClassIndexedPropertyTemplate<Variant>>(
          tpl,
          [raise, host_of](Tv8Context&, TObject& host, std::int32_t) -> Variant {
            host_of(host);
            raise();
            return {};
          },
          [raise, host_of](Tv8Context&, TObject& host, std::int32_t, const Variant&) {
            host_of(host);
            raise();
          },
          [raise, host_of](Tv8Context&, TObject& host) -> std::int32_t {
            host_of(host);
            raise();
            return 0;
          },
          nullptr, row.declaration));
      break;
    // Listing the names raises as well, so enumerating such an object reaches the message too.
    case kNamed:
      tpl.AddNamedPropertyTemplate(std::make_unique<TClassNamedPropertyTemplate<Variant>>(
          tpl,
          [raise, host_of](Tv8Context&, TObject& host, const std::string&) -> Variant {
            host_of(host);
            raise();
            return {};
          },
          [raise, host_of](Tv8Context&, TObject& host, const std::string&, const Variant&) {
            host_of(host);
            raise();
          },
          [raise, host_of](Tv8Context&, TObject& host) -> std::vector<std::string> {
            host_of(host);
            raise();
            return {};
          },
          row.declaration));
      break;
    // The remaining kinds, type lines and constants, are handled in RegisterMember and do not get
    // here.
    default:
      break;
  }
}

}  // namespace detail

}  // namespace orv
