#pragma once
// TClassTemplate: the script class of a native class. It holds what the
// bridge sees (the class descriptor and the bridge class template), the
// member templates with their TypeScript declaration texts, and the binding
// of native objects to script twins; it writes the class's declarations.
//
// This base knows nothing of the native class's C++ type: the typed
// registration methods (constructor, properties, constants, base class) are
// those of TClassTemplateOf<T> in client/v8/class_template_of.h, which only
// the files that register classes include. The methods here that return the
// template serve both, so calls chain.
//
// Lifetime: a template is counted and owned by its engine's class list. The
// descriptor and the member templates stay at their addresses while the
// isolate lives, because the bridge keeps their addresses.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "common/interfaced_object.h"
#include "common/v8_object.h"
#include "orvandel_v8.h"

namespace orv {

class TClassConstructorTemplate;
class TClassFunctionTemplate;
class TClassPropertyTemplate;
class TClassStaticFunctionTemplate;
class TDerivedClassRegistrationFunctionTemplate;
class Tv8ClassConstructor;
class Tv8Context;
class Tv8Engine;

class TClassTemplate : public TInterfacedObject {
 public:
  // A template for the native class `impl` under the script name `name`
  // (the native class name when empty). Fills the class descriptor; the
  // bridge class template is made by New (or MakeBridgeTemplate).
  TClassTemplate(Tv8Engine& engine, std::string_view name, const std::type_info& impl);
  ~TClassTemplate() override;

  const std::string& name() const { return _name; }
  const std::u16string& name_utf16() const { return _name_utf16; }
  // The unqualified name of the native class.
  const std::string& impl_name() const { return _impl_name; }
  const std::type_info& impl_type() const { return *_impl_type; }
  // Position in the engine's class list when it was added.
  std::int32_t index() const { return _index; }
  Tv8Engine& engine() const { return *_engine; }

  // Twins made by NewV8AndWrap are sealed in developer mode unless the class
  // turned it off (property handlers need open objects).
  bool sealable() const { return _sealable; }
  TClassTemplate& Sealable(bool sealable);

  // Instance properties registered from now on are not enumerable: copying
  // an object of the class by spread, Object.assign or Object.entries
  // reads none of them (records: their state and links, which are no part
  // of what a copy of the record's values holds).
  void HideProperties() { _properties_hidden = true; }
  bool properties_hidden() const { return _properties_hidden; }

  TClassTemplateClassData& class_data() { return _class_data; }
  const TClassTemplateClassData& class_data() const { return _class_data; }
  V8ClassTemplate bridge_template() const { return _class_data._template; }
  // Makes the bridge class template from the descriptor, once; the
  // descriptor's constructor fields must be final by then.
  void MakeBridgeTemplate();
  // The script name of the base class ("" without one).
  std::string BaseName() const;

  // The constructor (null before New).
  TClassConstructorTemplate* constructor() const { return _constructor.get(); }
  // A template made for a script subclass: its script class, the native
  // object the script passed along, and the context whose script made it
  // (null for the others, and once that context is gone).
  Tv8ClassConstructor* js_class_constructor() const { return _js_class_constructor.get(); }
  Tv8Object* js_class_dataClass() const { return _js_class_dataClass; }
  Tv8Context* registered_by() const { return _registered_by; }

  // ---- Registration -------------------------------------------------------------
  // Order: New first (it makes the bridge class template the members are
  // installed on), then Inherits, then the members in any order.

  // Makes the class inherit the parent's prototype chain and instance layout.
  TClassTemplate& Inherits(TClassTemplate& parent);
  // Extra lines of the class's declaration.
  TClassTemplate& TypeDefine(std::string_view text);
  TClassTemplate& TypeDefines(std::span<const std::string> texts);
  // Declaration texts of members: the member of that name gets the text, or
  // a description-only entry (listed in the declarations, absent on the
  // script side) is added.
  TClassTemplate& FunctionDescription(std::string_view name, std::string_view text);
  TClassTemplate& StaticFunctionDescription(std::string_view name, std::string_view text);
  TClassTemplate& PropertyDescription(std::string_view name, std::string_view text);

  // The first member of that name, or null.
  TClassFunctionTemplate* GetFunction(std::string_view name) const;
  TClassStaticFunctionTemplate* GetStaticFunction(std::string_view name) const;
  TClassPropertyTemplate* GetProperty(std::string_view name) const;
  TClassPropertyTemplate* GetStaticProperty(std::string_view name) const;

  // The members in registration order.
  const std::vector<std::unique_ptr<TClassFunctionTemplate>>& functions() const {
    return _functions;
  }
  const std::vector<std::unique_ptr<TClassStaticFunctionTemplate>>& static_functions() const {
    return _static_functions;
  }
  const std::vector<std::unique_ptr<TClassPropertyTemplate>>& properties() const {
    return _properties;
  }
  const std::vector<std::unique_ptr<TClassPropertyTemplate>>& static_properties() const {
    return _static_properties;
  }
  const std::vector<std::unique_ptr<TClassPropertyTemplate>>& indexed_properties() const {
    return _indexed_properties;
  }
  const std::vector<std::unique_ptr<TClassPropertyTemplate>>& named_properties() const {
    return _named_properties;
  }
  const std::vector<std::string>& type_defines() const { return _additiona_type_defines; }

  // The primitives the typed registration builds on: each takes the member
  // over and returns it. The bridge class template must exist.
  TClassFunctionTemplate* AddFunctionTemplate(std::unique_ptr<TClassFunctionTemplate> member);
  TClassStaticFunctionTemplate* AddStaticFunctionTemplate(
      std::unique_ptr<TClassStaticFunctionTemplate> member);
  TClassPropertyTemplate* AddPropertyTemplate(std::unique_ptr<TClassPropertyTemplate> member);
  TClassPropertyTemplate* AddStaticPropertyTemplate(std::unique_ptr<TClassPropertyTemplate> member);
  // Property handlers turn sealing off.
  TClassPropertyTemplate* AddIndexedPropertyTemplate(
      std::unique_ptr<TClassPropertyTemplate> member);
  TClassPropertyTemplate* AddNamedPropertyTemplate(std::unique_ptr<TClassPropertyTemplate> member);
  // A constant of the script class (not of its instances), converted
  // without a context: numbers, Booleans and texts only.
  void AddConstant(std::string_view name, ::TArg* value);
  // Stops with an assertion unless New made the bridge class template.
  void RequireBridgeTemplate() const;
  // Stops with "Exposed object can have only one constructor" on a second
  // New.
  void RequireNoConstructor() const;
  // The second half of New: the constructor template (which wrote its
  // argument codes into the descriptor) becomes the class's, `entry` its
  // `_new`, and the bridge class template and the derived-class
  // registration function are made. `args_count` -1 keeps the count the
  // constructor template wrote (any number).
  void SetConstructor(std::unique_ptr<TClassConstructorTemplate> constructor,
                      ::ObjectNewCallback entry, std::int32_t args_count);

  // ---- Twins ------------------------------------------------------------------------
  // Gives a native object its script twin: an instance of this class bound
  // to the object, strong or collectable, holding one counted reference on
  // the object until the engine collects it (owned: the free callback gives
  // it back). Sets the object's context, template, handle and invoke
  // callbacks. Null does nothing; raises EClientError when the bridge makes
  // no object.
  void NewV8AndWrap(Tv8Context& context, Tv8Object* object, bool strong, bool owned);
  // Binds an object to its context and a script object the bridge made
  // (the handle and the invoke callbacks; no reference is taken here).
  static void BindTwin(Tv8Context& context, Tv8Object& object, void* script_object);
  // The counted reference a new twin holds on its object, until the free
  // callback gives it back.
  static void TakeTwinReference(Tv8Object& object);

  // The descriptor's free callback: the engine collected a script object
  // bound to `obj` (its current twin, or one it was bound to before).
  static void ObjectFreeCallback(ExternalObject obj, V8Persistent script_object) noexcept;

  // ---- Script subclasses ---------------------------------------------------------------
  // What `__register_class_derived_from_<name>` does for a script class that
  // extends this class: a new template of the same native class named after
  // the subclass, whose instances the bridge makes by constructing the
  // subclass. Its base is the template named `base_name`, or this one when
  // that name is empty or not registered. The engine's registration
  // callback hears of it.
  TClassTemplate& RegisterDerivedClass(Tv8Context& context, const std::string& base_name,
                                       const std::string& class_name,
                                       RefPtr<Tv8ClassConstructor> constructor,
                                       Tv8Object* data_class);
  // The context whose script registered this template goes: the script
  // class is released (the template itself stays, as the bridge may still
  // read its descriptor).
  void ForgetScriptClass() noexcept;

  // ---- Declarations -----------------------------------------------------------------------
  // The outline used in diagnostics (CR LF line breaks, none after the "}").
  std::string ToString() const;
  // The class's entry in the declaration file ("declare " replaces
  // "export " when both are asked).
  std::string GenerateTypeDeclaration(bool export_, bool declare) const;
  // An interface of the instance properties as optional fields, for the
  // dictionaries that constructors accept: properties whose text equals an
  // entry of `exclude` are left out, and read-only ones unless asked;
  // `additional` lines are appended; `omit` names are left out of the base
  // interface.
  std::string GenerateInterfaceDeclaration(std::span<const std::string> exclude,
                                           std::span<const std::string> additional,
                                           std::span<const std::string> omit,
                                           bool include_read_only, bool export_,
                                           bool declare) const;

 protected:
  // A new template of the same native class, added to the engine under the
  // name (the typed template makes one of its own kind).
  virtual TClassTemplate& AddSibling(std::string_view name);

 private:
  friend class Tv8Engine;

  Tv8Engine* _engine;
  V8Isolate _isolate;
  TClassTemplateClassData _class_data{};
  RefPtr<Tv8ClassConstructor> _js_class_constructor;
  Tv8Object* _js_class_dataClass = nullptr;  // not owned
  Tv8Context* _registered_by = nullptr;      // not owned
  std::string _name;
  std::u16string _name_utf16;  // the characters the descriptor points at
  std::string _impl_name;
  const std::type_info* _impl_type;
  std::int32_t _index = -1;
  bool _sealable = true;
  bool _properties_hidden = false;
  std::unique_ptr<TClassConstructorTemplate> _constructor;
  std::vector<std::unique_ptr<TClassFunctionTemplate>> _functions;
  std::vector<std::unique_ptr<TClassStaticFunctionTemplate>> _static_functions;
  std::vector<std::unique_ptr<TClassPropertyTemplate>> _properties;
  std::vector<std::unique_ptr<TClassPropertyTemplate>> _static_properties;
  std::vector<std::unique_ptr<TClassPropertyTemplate>> _named_properties;
  std::vector<std::unique_ptr<TClassPropertyTemplate>> _indexed_properties;
  std::vector<std::string> _additiona_type_defines;
  std::unique_ptr<TDerivedClassRegistrationFunctionTemplate> _derived_class_registration_function;
};

}  // namespace orv
