#pragma once
// TClassTemplate: the script class of a native class, as far as the engine
// and the object wrappers need it: its names, the class descriptor that the
// bridge keeps, the bridge class template, and the binding of native objects
// to script twins. The registration methods (constructor, members,
// declarations, script subclasses) build on this base.
//
// Lifetime: a template is counted and owned by its engine's class list. The
// descriptor sits inside the template and must not move while the isolate
// lives, because the bridge keeps its address.
#include <cstdint>
#include <string>
#include <string_view>
#include <typeinfo>

#include "common/interfaced_object.h"
#include "common/v8_object.h"
#include "orvandel_v8.h"

namespace orv {

class Tv8Context;
class Tv8Engine;

class TClassTemplate : public TInterfacedObject {
 public:
  // A template for the native class `impl` under the script name `name`
  // (the native class name when empty). Fills the class descriptor; the
  // bridge class template is made by MakeBridgeTemplate.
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
  void Sealable(bool sealable) { _sealable = sealable; }

  TClassTemplateClassData& class_data() { return _class_data; }
  const TClassTemplateClassData& class_data() const { return _class_data; }
  V8ClassTemplate bridge_template() const { return _class_data._template; }
  // Makes the bridge class template from the descriptor, once; the
  // descriptor's constructor fields must be final by then.
  void MakeBridgeTemplate();

  // Gives a native object its script twin: an instance of this class bound
  // to the object, strong or collectable, holding one counted reference on
  // the object until the engine collects it (owned: the free callback gives
  // it back). Sets the object's context, template, handle and invoke
  // callbacks. Null does nothing; raises EClientError when the bridge makes
  // no object.
  void NewV8AndWrap(Tv8Context& context, Tv8Object* object, bool strong, bool owned);

  // The descriptor's free callback: the engine collected the twin of `obj`.
  static void ObjectFreeCallback(ExternalObject obj) noexcept;

 private:
  friend class Tv8Engine;

  Tv8Engine* _engine;
  V8Isolate _isolate;
  TClassTemplateClassData _class_data{};
  std::string _name;
  std::u16string _name_utf16;  // the characters the descriptor points at
  std::string _impl_name;
  const std::type_info* _impl_type;
  std::int32_t _index = -1;
  bool _sealable = true;
};

}  // namespace orv
