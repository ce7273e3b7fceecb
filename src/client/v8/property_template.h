#pragma once
// Property templates: one property, or one property handler, of a script
// class bound to native getter and setter callbacks.
//
//   TClassPropertyTemplateOf<R>        an instance property with a name
//   TClassStaticPropertyTemplate<R>    a property of the script class itself
//   TClassIndexedPropertyTemplate<R>   element access by index, `length`,
//                                      deletion, enumeration of the indices
//   TClassNamedPropertyTemplate<R>     access to any other name, assignment,
//                                      deletion, enumeration of the names
//
// Each is generic over the value type R only: the registration methods of
// TClassTemplateOf<T> wrap the caller's callbacks, which take the native
// object as T&, into callbacks on TObject&, so one instantiation per value
// type serves every class. A template installs itself in the bridge when it
// is made and is called back on every access from script; values cross in
// value slots (TArg<R>). A failure of a callback or a conversion becomes a
// script Error with its message.
//
// Include this only where classes are registered (through
// client/v8/class_template_of.h).
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "client/v8/class_template.h"
#include "client/v8/function_template.h"
#include "client/v8/script_callback.h"
#include "client/v8/type_helper.h"
#include "client/v8/value_slot.h"
#include "orvandel_v8.h"
#include "rtl/unicode.h"

namespace orv {

// The callbacks, for a native class T and a value type R; ctx is the
// context of the calling script. Setters take the value by constant
// reference (a callback taking it by value fits as well).
template <class T, class R>
using TPropertyGetCallback = std::function<R(Tv8Context& ctx, T& obj)>;
template <class T, class R>
using TPropertySetCallback = std::function<void(Tv8Context& ctx, T& obj, const R& value)>;
template <class R>
using TStaticPropertyGetCallback = std::function<R(Tv8Context& ctx)>;
template <class R>
using TStaticPropertySetCallback = std::function<void(Tv8Context& ctx, const R& value)>;
template <class T, class R>
using TIndexedPropertyGetCallback = std::function<R(Tv8Context& ctx, T& obj, std::int32_t index)>;
template <class T, class R>
using TIndexedPropertySetCallback =
    std::function<void(Tv8Context& ctx, T& obj, std::int32_t index, const R& value)>;
template <class T>
using TIndexedPropertyLengthCallback = std::function<std::int32_t(Tv8Context& ctx, T& obj)>;
template <class T>
using TIndexedPropertyDeleteCallback =
    std::function<void(Tv8Context& ctx, T& obj, std::int32_t index)>;
template <class T, class R>
using TNamedPropertyGetCallback =
    std::function<R(Tv8Context& ctx, T& obj, const std::string& name)>;
template <class T, class R>
using TNamedPropertySetCallback =
    std::function<void(Tv8Context& ctx, T& obj, const std::string& name, const R& value)>;
template <class T>
using TNamedPropertyEnumCallback = std::function<std::vector<std::string>(Tv8Context& ctx, T& obj)>;
template <class T>
using TNamedPropertyDeleteCallback =
    std::function<void(Tv8Context& ctx, T& obj, const std::string& name)>;

// The common base: a name (empty for handlers) and a declaration text. Made
// alone it is the description-only entry of a property.
class TClassPropertyTemplate : public Tv8Base {
 public:
  TClassPropertyTemplate(std::string_view name, std::string_view desc);

  const std::string& name() const { return _name; }
  const std::string& desc() const { return _desc; }
  void desc(std::string_view desc) { _desc = desc; }

 protected:
  // A member of `owner` whose values travel with the type code `type`;
  // `value_class` is the native class of object values (null for other
  // types), whose registered template is the fallback for objects of a
  // class without one.
  TClassPropertyTemplate(TClassTemplate& owner, std::string_view name, std::string_view desc,
                         std::int32_t type, const std::type_info* value_class);

  // The fields every descriptor shares.
  template <class Descriptor>
  void Describe(Descriptor& data) {
    data._type = _type;
    std::memcpy(data._type_template, &_type_template, sizeof(_type_template));
    data._data = this;
  }
  // A member named as hidden ("__...") is hidden whatever `hidden` says.
  void Install(TClassTemplatePropertyData& data, bool hidden);
  void InstallStatic(TClassTemplateStaticPropertyData& data);
  void InstallIndexed(TClassTemplateIndexedPropertyData& data);
  void InstallNamed(TClassTemplateNamedPropertyData& data);
  // With `indices_as_names`, indices reach it too (see InstallIndicesAsNames).
  void InstallDeletableNamed(TClassTemplateDeletableNamedPropertyData& data,
                             bool indices_as_names);
  // A class without an indexed handler hands indices to its named one, as
  // their decimal texts: obj[7] is obj["7"].
  void InstallIndicesAsNames(TClassTemplateNamedPropertyData& data);
  // The name a named callback was given, whole: it may hold U+0000.
  static std::u16string_view WholeName(const char16_t* name, V8PropertyCallbackInfo info);

  // Makes the value what the script access gives. Each conversion starts
  // from the registered fallback template; none is kept between accesses.
  template <class R>
  void Return(Tv8Context& context, V8PropertyCallbackInfo info, const R& value) const {
    TClassTemplate* fallback = _type_template;
    TArg<R> slot;
    slot.property_return(context, info, _type, fallback, value);
  }
  // Answers a named enumeration with the names.
  static void ReturnNames(Tv8Context& context, V8PropertyCallbackInfo info,
                          const std::vector<std::string>& names);

  TClassTemplate* _classTemplate = nullptr;  // the owner, not owned
  std::string _name;
  std::u16string _name_utf16;  // the characters the descriptor points at
  std::string _desc;
  std::int32_t _type = V8T_UNDEFINED;
  TClassTemplate* _type_template = nullptr;  // not owned
};

template <class R>
class TClassPropertyTemplateOf final : public TClassPropertyTemplate {
 public:
  using Getter = TPropertyGetCallback<TObject, R>;
  using Setter = TPropertySetCallback<TObject, R>;

  // Without a setter the property is read-only to scripts; without a getter
  // it cannot be read. A hidden property is not enumerable: spreading the
  // object, Object.assign, Object.keys and for-in pass it by, so only a
  // script that names it runs its getter.
  TClassPropertyTemplateOf(TClassTemplate& owner, std::string_view name, Getter get, Setter set,
                           std::string_view desc, bool hidden = false);

 private:
  static void PropertyGetCallback(ExternalObject obj, V8PropertyCallbackInfo info,
                                  void* context_data, void* data) noexcept;
  static void PropertySetCallback(ExternalObject obj, V8PropertyCallbackInfo info, V8Value value,
                                  void* context_data, void* data) noexcept;

  TClassTemplatePropertyData _prop_data{};
  Getter _get_callback;
  Setter _set_callback;
};

template <class R>
class TClassStaticPropertyTemplate final : public TClassPropertyTemplate {
 public:
  using Getter = TStaticPropertyGetCallback<R>;
  using Setter = TStaticPropertySetCallback<R>;

  // Static properties are never enumerable.
  TClassStaticPropertyTemplate(TClassTemplate& owner, std::string_view name, Getter get, Setter set,
                               std::string_view desc);

 private:
  static void StaticPropertyGetCallback(V8PropertyCallbackInfo info, void* context_data,
                                        void* data) noexcept;
  static void StaticPropertySetCallback(V8PropertyCallbackInfo info, V8Value value,
                                        void* context_data, void* data) noexcept;

  TClassTemplateStaticPropertyData _prop_data{};
  Getter _get_callback;
  Setter _set_callback;
};

template <class R>
class TClassIndexedPropertyTemplate final : public TClassPropertyTemplate {
 public:
  using Getter = TIndexedPropertyGetCallback<TObject, R>;
  using Setter = TIndexedPropertySetCallback<TObject, R>;
  using Length = TIndexedPropertyLengthCallback<TObject>;
  using Delete = TIndexedPropertyDeleteCallback<TObject>;

  // Without a getter reading an index falls through to ordinary lookup;
  // without a delete callback deleting an element does nothing.
  TClassIndexedPropertyTemplate(TClassTemplate& owner, Getter get, Setter set, Length length,
                                Delete erase, std::string_view desc);

 private:
  static void IndexedPropertyGetCallback(ExternalObject obj, std::int32_t index,
                                         V8PropertyCallbackInfo info, void* context_data,
                                         void* data) noexcept;
  static void IndexedPropertySetCallback(ExternalObject obj, std::int32_t index,
                                         V8PropertyCallbackInfo info, V8Value value,
                                         void* context_data, void* data) noexcept;
  static std::int32_t IndexedPropertyLengthCallback(ExternalObject obj, V8PropertyCallbackInfo info,
                                                    void* context_data, void* data) noexcept;
  static void IndexedPropertyDeleteCallback(ExternalObject obj, std::int32_t index,
                                            V8PropertyCallbackInfo info, void* context_data,
                                            void* data) noexcept;

  TClassTemplateIndexedPropertyData _prop_data{};
  Getter _get_callback;
  Setter _set_callback;
  Length _length_callback;
  Delete _delete_callback;
};

template <class R>
class TClassNamedPropertyTemplate final : public TClassPropertyTemplate {
 public:
  using Getter = TNamedPropertyGetCallback<TObject, R>;
  using Setter = TNamedPropertySetCallback<TObject, R>;
  using Enumerate = TNamedPropertyEnumCallback<TObject>;
  using Delete = TNamedPropertyDeleteCallback<TObject>;

  // Asked only for names that neither the object nor its class has, so the
  // class's members always win. Symbol keys never reach the callbacks (a
  // read gives undefined, an assignment is dropped). Without `erase` a
  // `delete` of such a name does nothing.
  TClassNamedPropertyTemplate(TClassTemplate& owner, Getter get, Setter set, Enumerate enumerate,
                              std::string_view desc, Delete erase = nullptr);

 private:
  static void NamedPropertyGetCallback(ExternalObject obj, const char16_t* name,
                                       V8PropertyCallbackInfo info, void* context_data,
                                       void* data) noexcept;
  static void NamedPropertySetCallback(ExternalObject obj, const char16_t* name,
                                       V8PropertyCallbackInfo info, V8Value value,
                                       void* context_data, void* data) noexcept;
  static void NamedPropertyEnumCallback(ExternalObject obj, V8PropertyCallbackInfo info,
                                        void* context_data, void* data) noexcept;
  static void NamedPropertyDeleteCallback(ExternalObject obj, const char16_t* name,
                                          V8PropertyCallbackInfo info, void* context_data,
                                          void* data) noexcept;

  // `_named` is what a handler without deleter installs.
  TClassTemplateDeletableNamedPropertyData _prop_data{};
  Getter _get_callback;
  Setter _set_callback;
  Enumerate _enum_callback;
  Delete _delete_callback;
};

// Runs a setter. One that takes any value (a Variant) or a text learns from
// the context what the value lost on its way in (a text its lone
// surrogates); the others take the value in a form of their own.
template <class R, class F>
void AssignTo(Tv8Context& context, V8Value value, F&& set) {
  if constexpr (std::is_same_v<R, Variant> || std::is_same_v<R, std::string>) {
    TAssignedValue assigned(context, value);
    set();
  } else {
    set();
  }
}

// ---- Implementation ------------------------------------------------------------------
// Defined out of the classes, so that the explicit instantiations below keep
// the common value types from being compiled again in every registration.

template <class R>
TClassPropertyTemplateOf<R>::TClassPropertyTemplateOf(TClassTemplate& owner, std::string_view name,
                                                      Getter get, Setter set, std::string_view desc,
                                                      bool hidden)
    : TClassPropertyTemplate(owner, name, desc, TTypeHelper::GetV8Type<R>(),
                             TTypeHelper::GetNativeClass<R>()),
      _get_callback(std::move(get)),
      _set_callback(std::move(set)) {
  _prop_data._name = _name_utf16.c_str();
  _prop_data._get.instance = _get_callback ? &PropertyGetCallback : nullptr;
  _prop_data._set.instance = _set_callback ? &PropertySetCallback : nullptr;
  Describe(_prop_data);
  Install(_prop_data, hidden);
}

template <class R>
void TClassPropertyTemplateOf<R>::PropertyGetCallback(ExternalObject obj,
                                                      V8PropertyCallbackInfo info,
                                                      void* context_data, void* data) noexcept {
  auto& self = *static_cast<TClassPropertyTemplateOf*>(data);
  Tv8Context& context = CallbackContext(context_data);
  RunScriptCallback(
      context, [&] { self.Return(context, info, self._get_callback(context, HostObject(obj))); });
}

template <class R>
void TClassPropertyTemplateOf<R>::PropertySetCallback(ExternalObject obj,
                                                      V8PropertyCallbackInfo info, V8Value value,
                                                      void* context_data, void* data) noexcept {
  auto& self = *static_cast<TClassPropertyTemplateOf*>(data);
  Tv8Context& context = CallbackContext(context_data);
  RunScriptCallback(context, [&] {
    TObject& host = HostObject(obj);
    TArg<R> slot;
    slot.property_value(context, info, value, self._type);
    AssignTo<R>(context, value, [&] { self._set_callback(context, host, slot._v); });
  });
}

template <class R>
TClassStaticPropertyTemplate<R>::TClassStaticPropertyTemplate(TClassTemplate& owner,
                                                              std::string_view name, Getter get,
                                                              Setter set, std::string_view desc)
    : TClassPropertyTemplate(owner, name, desc, TTypeHelper::GetV8Type<R>(),
                             TTypeHelper::GetNativeClass<R>()),
      _get_callback(std::move(get)),
      _set_callback(std::move(set)) {
  _prop_data._name = _name_utf16.c_str();
  _prop_data._get.static_property = _get_callback ? &StaticPropertyGetCallback : nullptr;
  _prop_data._set.static_property = _set_callback ? &StaticPropertySetCallback : nullptr;
  Describe(_prop_data);
  InstallStatic(_prop_data);
}

template <class R>
void TClassStaticPropertyTemplate<R>::StaticPropertyGetCallback(V8PropertyCallbackInfo info,
                                                                void* context_data,
                                                                void* data) noexcept {
  auto& self = *static_cast<TClassStaticPropertyTemplate*>(data);
  Tv8Context& context = CallbackContext(context_data);
  RunScriptCallback(context, [&] { self.Return(context, info, self._get_callback(context)); });
}

template <class R>
void TClassStaticPropertyTemplate<R>::StaticPropertySetCallback(V8PropertyCallbackInfo info,
                                                                V8Value value, void* context_data,
                                                                void* data) noexcept {
  auto& self = *static_cast<TClassStaticPropertyTemplate*>(data);
  Tv8Context& context = CallbackContext(context_data);
  RunScriptCallback(context, [&] {
    TArg<R> slot;
    slot.property_value(context, info, value, self._type);
    self._set_callback(context, slot._v);
  });
}

template <class R>
TClassIndexedPropertyTemplate<R>::TClassIndexedPropertyTemplate(TClassTemplate& owner, Getter get,
                                                                Setter set, Length length,
                                                                Delete erase, std::string_view desc)
    : TClassPropertyTemplate(owner, {}, desc, TTypeHelper::GetV8Type<R>(),
                             TTypeHelper::GetNativeClass<R>()),
      _get_callback(std::move(get)),
      _set_callback(std::move(set)),
      _length_callback(std::move(length)),
      _delete_callback(std::move(erase)) {
  _prop_data._get = _get_callback ? &IndexedPropertyGetCallback : nullptr;
  _prop_data._set = _set_callback ? &IndexedPropertySetCallback : nullptr;
  _prop_data._delete = &IndexedPropertyDeleteCallback;
  _prop_data._length = &IndexedPropertyLengthCallback;
  Describe(_prop_data);
  InstallIndexed(_prop_data);
}

template <class R>
void TClassIndexedPropertyTemplate<R>::IndexedPropertyGetCallback(ExternalObject obj,
                                                                  std::int32_t index,
                                                                  V8PropertyCallbackInfo info,
                                                                  void* context_data,
                                                                  void* data) noexcept {
  auto& self = *static_cast<TClassIndexedPropertyTemplate*>(data);
  Tv8Context& context = CallbackContext(context_data);
  RunScriptCallback(context, [&] {
    self.Return(context, info, self._get_callback(context, HostObject(obj), index));
  });
}

template <class R>
void TClassIndexedPropertyTemplate<R>::IndexedPropertySetCallback(ExternalObject obj,
                                                                  std::int32_t index,
                                                                  V8PropertyCallbackInfo info,
                                                                  V8Value value, void* context_data,
                                                                  void* data) noexcept {
  auto& self = *static_cast<TClassIndexedPropertyTemplate*>(data);
  Tv8Context& context = CallbackContext(context_data);
  RunScriptCallback(context, [&] {
    TObject& host = HostObject(obj);
    TArg<R> slot;
    slot.property_value(context, info, value, self._type);
    self._set_callback(context, host, index, slot._v);
  });
}

template <class R>
std::int32_t TClassIndexedPropertyTemplate<R>::IndexedPropertyLengthCallback(
    ExternalObject obj, V8PropertyCallbackInfo /*info*/, void* context_data, void* data) noexcept {
  auto& self = *static_cast<TClassIndexedPropertyTemplate*>(data);
  Tv8Context& context = CallbackContext(context_data);
  std::int32_t count = 0;
  if (self._length_callback) {
    // A failure counts no elements.
    if (!RunScriptCallback(context,
                           [&] { count = self._length_callback(context, HostObject(obj)); })) {
      count = 0;
    }
  }
  return count;
}

template <class R>
void TClassIndexedPropertyTemplate<R>::IndexedPropertyDeleteCallback(
    ExternalObject obj, std::int32_t index, V8PropertyCallbackInfo /*info*/, void* context_data,
    void* data) noexcept {
  auto& self = *static_cast<TClassIndexedPropertyTemplate*>(data);
  if (!self._delete_callback) return;
  Tv8Context& context = CallbackContext(context_data);
  RunScriptCallback(context, [&] { self._delete_callback(context, HostObject(obj), index); });
}

template <class R>
TClassNamedPropertyTemplate<R>::TClassNamedPropertyTemplate(TClassTemplate& owner, Getter get,
                                                            Setter set, Enumerate enumerate,
                                                            std::string_view desc, Delete erase)
    : TClassPropertyTemplate(owner, {}, desc, TTypeHelper::GetV8Type<R>(),
                             TTypeHelper::GetNativeClass<R>()),
      _get_callback(std::move(get)),
      _set_callback(std::move(set)),
      _enum_callback(std::move(enumerate)),
      _delete_callback(std::move(erase)) {
  TClassTemplateNamedPropertyData& named = _prop_data._named;
  named._get = _get_callback ? &NamedPropertyGetCallback : nullptr;
  named._set = _set_callback ? &NamedPropertySetCallback : nullptr;
  named._enum = _enum_callback ? &NamedPropertyEnumCallback : nullptr;
  Describe(named);
  const bool indicesAsNames = owner.indexed_properties().empty();
  if (_delete_callback) {
    _prop_data._delete = &NamedPropertyDeleteCallback;
    InstallDeletableNamed(_prop_data, indicesAsNames);
    return;
  }
  InstallNamed(named);
  if (indicesAsNames) InstallIndicesAsNames(named);
}

template <class R>
void TClassNamedPropertyTemplate<R>::NamedPropertyGetCallback(ExternalObject obj,
                                                              const char16_t* name,
                                                              V8PropertyCallbackInfo info,
                                                              void* context_data,
                                                              void* data) noexcept {
  if (name == nullptr) return;
  auto& self = *static_cast<TClassNamedPropertyTemplate*>(data);
  Tv8Context& context = CallbackContext(context_data);
  RunScriptCallback(context, [&] {
    const std::u16string_view whole = WholeName(name, info);
    const TAccessedName accessed(context, whole);
    self.Return(context, info,
                self._get_callback(context, HostObject(obj), Utf16ToUtf8(whole)));
  });
}

template <class R>
void TClassNamedPropertyTemplate<R>::NamedPropertySetCallback(ExternalObject obj,
                                                              const char16_t* name,
                                                              V8PropertyCallbackInfo info,
                                                              V8Value value, void* context_data,
                                                              void* data) noexcept {
  if (name == nullptr) return;
  auto& self = *static_cast<TClassNamedPropertyTemplate*>(data);
  Tv8Context& context = CallbackContext(context_data);
  RunScriptCallback(context, [&] {
    TObject& host = HostObject(obj);
    const std::u16string_view whole = WholeName(name, info);
    const TAccessedName accessed(context, whole);
    const std::string key = Utf16ToUtf8(whole);
    TArg<R> slot;
    slot.property_value(context, info, value, self._type);
    AssignTo<R>(context, value, [&] { self._set_callback(context, host, key, slot._v); });
  });
}

template <class R>
void TClassNamedPropertyTemplate<R>::NamedPropertyEnumCallback(ExternalObject obj,
                                                               V8PropertyCallbackInfo info,
                                                               void* context_data,
                                                               void* data) noexcept {
  auto& self = *static_cast<TClassNamedPropertyTemplate*>(data);
  Tv8Context& context = CallbackContext(context_data);
  RunScriptCallback(
      context, [&] { ReturnNames(context, info, self._enum_callback(context, HostObject(obj))); });
}

template <class R>
void TClassNamedPropertyTemplate<R>::NamedPropertyDeleteCallback(ExternalObject obj,
                                                                 const char16_t* name,
                                                                 V8PropertyCallbackInfo info,
                                                                 void* context_data,
                                                                 void* data) noexcept {
  if (name == nullptr) return;
  auto& self = *static_cast<TClassNamedPropertyTemplate*>(data);
  Tv8Context& context = CallbackContext(context_data);
  RunScriptCallback(context, [&] {
    const std::u16string_view whole = WholeName(name, info);
    const TAccessedName accessed(context, whole);
    self._delete_callback(context, HostObject(obj), Utf16ToUtf8(whole));
  });
}

// The property templates of the binding's value types, and the static,
// indexed and named ones of the most common, are compiled once, in
// property_template.cc.
// clang-format off
#define ORV_V8_EXTERN_PROPERTY(T) extern template class TClassPropertyTemplateOf<T>;
ORV_V8_COMMON_VALUE_TYPES(ORV_V8_EXTERN_PROPERTY)
#undef ORV_V8_EXTERN_PROPERTY
// clang-format on
extern template class TClassStaticPropertyTemplate<bool>;
extern template class TClassStaticPropertyTemplate<std::int32_t>;
extern template class TClassStaticPropertyTemplate<std::string>;
extern template class TClassStaticPropertyTemplate<Variant>;
extern template class TClassIndexedPropertyTemplate<Variant>;
extern template class TClassNamedPropertyTemplate<Variant>;

}  // namespace orv
