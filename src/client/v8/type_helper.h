#pragma once
// Type codes of the values that cross between native code and scripts.
//
// Every value travels in a value slot whose type code tells the bridge how to
// read or write it. TTypeHelper derives that code from a native type (at
// compile time), from a variant's type code, and back; it gives element sizes
// and finds the native object or interface a variant holds.
//
// Native types and their codes:
//   void 0, bool 1, 8/16/32/64-bit integers 2-9, char/char16_t 4, enums 6,
//   float/long double/Currency 10, double 11, TDateTime 12,
//   const char16_t* 101, const char* 102, std::u16string 201, std::string 202,
//   T* or RefPtr<T> of a native class 301, RefPtr<I> of an interface 304,
//   RefPtr of the script value wrappers 302/303/305-308/600 (exact class only),
//   Variant 501, std::array<E, N> 0x100000 + code(E), std::vector<E> (below).
// Script values held in variants use the variant codes 512 to 518; the
// run-time layer's Variant keeps them as counted interface references, so
// copying, clearing and casting them to 9/13 need nothing from here.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "common/interfaced_object.h"
#include "common/v8_object.h"
#include "orvandel_v8.h"
#include "rtl/currency.h"
#include "rtl/date_time.h"
#include "rtl/exception.h"
#include "rtl/variant.h"

namespace orv {

class Tv8JsObject;
class Tv8ClassConstructor;
class Tv8Promise;
class Tv8PromiseResolver;
class Tv8Callable;
class Tv8Function;
class Tv8ModuleNamespace;
class TV8Array;

// Host objects bound to script objects cross the bridge as TObject pointers:
// every producer converts with AsExternal, every consumer with
// ExternalAsObject, so the address is always that of the TObject part.
inline ExternalObject AsExternal(TObject* object) noexcept { return static_cast<void*>(object); }
inline TObject* ExternalAsObject(ExternalObject external) noexcept {
  return static_cast<TObject*>(external);
}

// The first code of the arrays (0x100000 + element code).
inline constexpr std::int32_t kV8ArrayCodeBase = V8T_TYPED_ARRAY;
constexpr bool IsV8ArrayCode(std::int32_t code) {
  return code >= kV8ArrayCodeBase && code < kV8ArrayCodeBase + 0x100000;
}
// The array codes that the bridge carries as typed arrays (elements 2 to 11).
constexpr bool IsV8TypedArrayCode(std::int32_t code) {
  return code >= kV8ArrayCodeBase + V8T_INT8 && code <= kV8ArrayCodeBase + V8T_DOUBLE;
}

namespace detail {

template <class T>
struct RefPtrTraits : std::false_type {};
template <class U>
struct RefPtrTraits<RefPtr<U>> : std::true_type {
  using element = U;
};

template <class T>
struct VectorTraits : std::false_type {};
template <class E, class A>
struct VectorTraits<std::vector<E, A>> : std::true_type {
  using element = E;
};

template <class T>
struct StdArrayTraits : std::false_type {};
template <class E, std::size_t N>
struct StdArrayTraits<std::array<E, N>> : std::true_type {
  using element = E;
};

template <class>
inline constexpr bool kUnsupportedType = false;

// The code of a class that a pointer or counted reference designates. The
// wrapper classes match exactly: a class derived from one of them is a native
// object like any other.
template <class U>
constexpr std::int32_t ClassCode() {
  using C = std::remove_cv_t<U>;
  if constexpr (std::is_same_v<C, Tv8ClassConstructor>) {
    return V8T_CLASS_CONSTRUCTOR;
  } else if constexpr (std::is_same_v<C, Tv8Promise>) {
    return V8T_PROMISE;
  } else if constexpr (std::is_same_v<C, Tv8PromiseResolver>) {
    return V8T_PROMISE_RESOLVER;
  } else if constexpr (std::is_same_v<C, Tv8Function> || std::is_same_v<C, Tv8Callable>) {
    return V8T_FUNCTION;
  } else if constexpr (std::is_same_v<C, Tv8ModuleNamespace>) {
    return V8T_MODULE_NAMESPACE;
  } else if constexpr (std::is_same_v<C, TV8Array>) {
    return V8T_ARRAY;
  } else if constexpr (std::is_same_v<C, Tv8JsObject>) {
    return V8T_JSOBJECT;
  } else if constexpr (std::is_void_v<C>) {
    return V8T_OBJECT;
  } else if constexpr (!std::is_base_of_v<TObject, C> && std::is_base_of_v<IInterface, C>) {
    return V8T_INTERFACE;
  } else {
    return V8T_OBJECT;
  }
}

// The variant code that a dynamic array's element type stands for, or 0 when
// the element type has none.
template <class E>
constexpr TVarType ElementVarType() {
  if constexpr (std::is_same_v<E, bool>) {
    return varBoolean;
  } else if constexpr (std::is_integral_v<E> && std::is_signed_v<E>) {
    return sizeof(E) == 1   ? varShortInt
           : sizeof(E) == 2 ? varSmallint
           : sizeof(E) == 4 ? varInteger
                            : varInt64;
  } else if constexpr (std::is_integral_v<E>) {
    return sizeof(E) == 1   ? varByte
           : sizeof(E) == 2 ? varWord
           : sizeof(E) == 4 ? varUInt32
                            : varUInt64;
  } else if constexpr (std::is_same_v<E, float>) {
    return varSingle;
  } else if constexpr (std::is_same_v<E, double>) {
    return varDouble;
  } else if constexpr (std::is_same_v<E, Currency>) {
    return varCurrency;
  } else if constexpr (std::is_same_v<E, TDateTime>) {
    return varDate;
  } else if constexpr (std::is_same_v<E, Variant>) {
    return varVariant;
  } else if constexpr (std::is_same_v<E, std::string>) {
    return varString;
  } else if constexpr (std::is_same_v<E, std::u16string>) {
    return varUString;
  } else {
    return 0;
  }
}

}  // namespace detail

class TTypeHelper {
 public:
  // The type code of a native type. Types that cannot cross (records,
  // callables, ...) are refused at compile time.
  template <class T>
  static constexpr std::int32_t GetV8Type();

  // The native class of a type that travels as a native object (code 301:
  // a pointer or counted reference of a class other than the script value
  // wrappers), whose class template the engine may know; null for every
  // other type.
  template <class T>
  static const std::type_info* GetNativeClass();

  // The type code that a variant of the given code travels as.
  static constexpr std::int32_t GetV8Type(TVarType varType);
  // The variant code that a value of the type code becomes (0 for none).
  static constexpr TVarType GetVariantType(std::int32_t v8Type);
  // Bytes per element of the type code (0 for codes without a fixed size).
  static constexpr std::int32_t GetTypeSize(std::int32_t v8Type);

  // Stops with "Only Tv8Object objects are supported" when the object is not
  // a Tv8Object; null passes.
  static void InheritsAssert(const TObject* object);

  // The object of class T (or a descendant) that the variant holds: through
  // the interface of codes 9, 13 and 512-517, or the object of code 0x49;
  // null otherwise (arrays of code 518 included).
  template <class T>
  static T* VariantAsObject(const Variant& value);
  template <class T>
  static bool VariantIsObject(const Variant& value) {
    return VariantAsObject<T>(value) != nullptr;
  }
  template <class T>
  static bool VariantIsObject(const Variant& value, T*& object) {
    object = VariantAsObject<T>(value);
    return object != nullptr;
  }
  // The interface I of the variant's interface (codes 9, 13), or of the
  // Tv8Object it holds; null when there is none.
  template <class I>
  static RefPtr<I> VariantAsInterface(const Variant& value);

  // The variant code that a code must be promoted to in OLE-compatible form:
  // texts become OLE strings (8), script values plain interfaces (13).
  static TVarType OlePromotion(TVarType varType);
  // The value in OLE-compatible form: a script value becomes an interface
  // variant (13) holding the same wrapper, a text an OLE string.
  static Variant ToOleCompatible(const Variant& value);
};

// Each text in single quotes (a quote inside doubled), joined by the
// separator: joinQuoted(" | ", {"a", "it's"}) is 'a' | 'it''s'.
std::string joinQuoted(std::string_view separator, std::span<const std::string> texts);

// ---- Implementation ---------------------------------------------------------

constexpr std::int32_t TTypeHelper::GetV8Type(TVarType varType) {
  switch (varType) {
    case varEmpty:
    case varNull:
      return V8T_UNDEFINED;
    case varSmallint:
      return V8T_INT16;
    case varInteger:
      return V8T_INT32;
    case varSingle:
      return V8T_FLOAT;
    case varDouble:
    case varCurrency:
      return V8T_DOUBLE;
    case varDate:
      return V8T_DATE;
    case varOleStr:
    case 0x48:  // 8-bit string argument
    case 0x4A:  // UTF-16 string argument
    case varUString:
      return V8T_STRING;
    case varDispatch:
    case varUnknown:
    case varObject:
      return V8T_OBJECT;
    case varBoolean:
      return V8T_BOOLEAN;
    case varShortInt:
      return V8T_INT8;
    case varByte:
      return V8T_UINT8;
    case varWord:
      return V8T_UINT16;
    case varUInt32:
      return V8T_UINT32;
    case varInt64:
      return V8T_INT64;
    case varUInt64:
      return V8T_UINT64;
    case varString:
      return V8T_UTF8STRING;
    case varJsObject:
      return V8T_JSOBJECT;
    case varJsClassConstructor:
      return V8T_CLASS_CONSTRUCTOR;
    case varJsPromise:
      return V8T_PROMISE;
    case varJsPromiseResolver:
      return V8T_PROMISE_RESOLVER;
    case varJsFunction:
      return V8T_FUNCTION;
    case varJsModuleNamespace:
      return V8T_MODULE_NAMESPACE;
    case varJsArray:
    case varArray | varVariant:
      return V8T_ARRAY;
    case varArray | varByte:
      return V8T_ARRAY_BUFFER;
    default:
      if (VarTypeIsArray(varType)) {
        return GetV8Type(static_cast<TVarType>(varType & ~varArray)) + kV8ArrayCodeBase;
      }
      return V8T_UNDEFINED;
  }
}

constexpr TVarType TTypeHelper::GetVariantType(std::int32_t v8Type) {
  switch (v8Type) {
    case V8T_BOOLEAN:
      return varBoolean;
    case V8T_INT8:
      return varShortInt;
    case V8T_UINT8:
      return varByte;
    case V8T_INT16:
      return varSmallint;
    case V8T_UINT16:
      return varWord;
    case V8T_INT32:
      return varInteger;
    case V8T_UINT32:
      return varUInt32;
    case V8T_INT64:
      return varInt64;
    case V8T_UINT64:
      return varUInt64;
    case V8T_FLOAT:
      return varSingle;
    case V8T_DOUBLE:
      return varDouble;
    case V8T_DATE:
      return varDate;
    case V8T_STRING:
    case V8T_UTF8STRING:
      return varUString;
    case V8T_OBJECT:
    case V8T_INTERFACE:
      return varUnknown;
    case V8T_JSOBJECT:
      return varJsObject;
    case V8T_CLASS_CONSTRUCTOR:
      return varJsClassConstructor;
    case V8T_PROMISE:
      return varJsPromise;
    case V8T_PROMISE_RESOLVER:
      return varJsPromiseResolver;
    case V8T_FUNCTION:
      return varJsFunction;
    case V8T_MODULE_NAMESPACE:
      return varJsModuleNamespace;
    case V8T_ARRAY:
      return varArray | varVariant;
    case V8T_ARRAY_BUFFER:
    case V8T_ARRAY_BUFFER_VIEW:
      return varArray | varByte;
    default:
      if (v8Type >= kV8ArrayCodeBase && v8Type <= kV8ArrayCodeBase + 0x1F5) {
        return GetVariantType(v8Type - kV8ArrayCodeBase) | varArray;
      }
      return varEmpty;
  }
}

constexpr std::int32_t TTypeHelper::GetTypeSize(std::int32_t v8Type) {
  switch (v8Type) {
    case V8T_BOOLEAN:
    case V8T_INT8:
    case V8T_UINT8:
    case V8T_ARRAY:
    case V8T_ARRAY_BUFFER:
    case V8T_ARRAY_BUFFER_VIEW:
      return 1;
    case V8T_INT16:
    case V8T_UINT16:
    case V8T_PSTRING:
    case V8T_STRING:
      return 2;
    case V8T_INT32:
    case V8T_UINT32:
    case V8T_FLOAT:
      return 4;
    case V8T_INT64:
    case V8T_UINT64:
    case V8T_DOUBLE:
    case V8T_DATE:
    case V8T_OBJECT:
    case V8T_JSOBJECT:
    case V8T_PROMISE:
    case V8T_PROMISE_RESOLVER:
    case V8T_FUNCTION:
    case V8T_MODULE_NAMESPACE:
      return 8;
    default:
      if (v8Type >= kV8ArrayCodeBase && v8Type <= kV8ArrayCodeBase + V8T_DATE) {
        return GetTypeSize(v8Type - kV8ArrayCodeBase);
      }
      return 0;
  }
}

template <class T>
constexpr std::int32_t TTypeHelper::GetV8Type() {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_void_v<U>) {
    return V8T_UNDEFINED;
  } else if constexpr (std::is_same_v<U, bool>) {
    return V8T_BOOLEAN;
  } else if constexpr (std::is_same_v<U, char> || std::is_same_v<U, char8_t> ||
                       std::is_same_v<U, char16_t>) {
    return V8T_INT16;
  } else if constexpr (std::is_integral_v<U>) {
    constexpr bool s = std::is_signed_v<U>;
    if constexpr (sizeof(U) == 1) return s ? V8T_INT8 : V8T_UINT8;
    if constexpr (sizeof(U) == 2) return s ? V8T_INT16 : V8T_UINT16;
    if constexpr (sizeof(U) == 4) return s ? V8T_INT32 : V8T_UINT32;
    if constexpr (sizeof(U) == 8) return s ? V8T_INT64 : V8T_UINT64;
    return V8T_INT32;
  } else if constexpr (std::is_enum_v<U>) {
    return V8T_INT32;
  } else if constexpr (std::is_same_v<U, TDateTime>) {
    return V8T_DATE;
  } else if constexpr (std::is_same_v<U, double>) {
    return V8T_DOUBLE;
  } else if constexpr (std::is_floating_point_v<U> || std::is_same_v<U, Currency>) {
    return V8T_FLOAT;
  } else if constexpr (std::is_same_v<U, std::string>) {
    return V8T_UTF8STRING;
  } else if constexpr (std::is_same_v<U, std::u16string>) {
    return V8T_STRING;
  } else if constexpr (std::is_same_v<U, Variant>) {
    return V8T_VARIANT;
  } else if constexpr (std::is_same_v<U, const char16_t*> || std::is_same_v<U, char16_t*>) {
    return V8T_PSTRING;
  } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
    return V8T_PUTF8STRING;
  } else if constexpr (detail::StdArrayTraits<U>::value) {
    return GetV8Type<typename detail::StdArrayTraits<U>::element>() + kV8ArrayCodeBase;
  } else if constexpr (detail::VectorTraits<U>::value) {
    using E = typename detail::VectorTraits<U>::element;
    constexpr TVarType element = detail::ElementVarType<E>();
    if constexpr (element == varVariant) {
      // A variant's element code would be 0 (no value); arrays of variants
      // travel element by element as variants instead.
      return V8T_VARIANT + kV8ArrayCodeBase;
    } else if constexpr (element != 0) {
      // The element's variant code decides, as for any dynamic array; 64-bit
      // unsigned elements have no such code.
      static_assert(element != varUInt64, "Invalid variant type conversion");
      return GetV8Type(element) + kV8ArrayCodeBase;
    } else {
      // Objects, interfaces and script values: the element's own code.
      return GetV8Type<E>() + kV8ArrayCodeBase;
    }
  } else if constexpr (detail::RefPtrTraits<U>::value) {
    return detail::ClassCode<typename detail::RefPtrTraits<U>::element>();
  } else if constexpr (std::is_pointer_v<U> && (std::is_class_v<std::remove_pointer_t<U>> ||
                                                std::is_void_v<std::remove_pointer_t<U>>)) {
    return detail::ClassCode<std::remove_pointer_t<U>>();
  } else {
    static_assert(detail::kUnsupportedType<T>, "this native type cannot cross to scripts");
    return V8T_UNDEFINED;
  }
}

template <class T>
const std::type_info* TTypeHelper::GetNativeClass() {
  if constexpr (detail::RefPtrTraits<T>::value) {
    using U = typename detail::RefPtrTraits<T>::element;
    if constexpr (GetV8Type<T>() == V8T_OBJECT) return &typeid(U);
    return nullptr;
  } else if constexpr (std::is_pointer_v<T> && std::is_class_v<std::remove_pointer_t<T>>) {
    using U = std::remove_cv_t<std::remove_pointer_t<T>>;
    if constexpr (GetV8Type<T>() == V8T_OBJECT) return &typeid(U);
    return nullptr;
  } else {
    return nullptr;
  }
}

template <class T>
T* TTypeHelper::VariantAsObject(const Variant& value) {
  switch (value.VarType()) {
    case varDispatch:
    case varUnknown:
    case varJsObject:
    case varJsClassConstructor:
    case varJsPromise:
    case varJsPromiseResolver:
    case varJsFunction:
    case varJsModuleNamespace: {
      auto* base = dynamic_cast<IBaseInterface*>(value.Interface());
      return base ? dynamic_cast<T*>(base->_obj()) : nullptr;
    }
    case varObject:
      return dynamic_cast<T*>(value.Object());
    default:
      return nullptr;
  }
}

template <class I>
RefPtr<I> TTypeHelper::VariantAsInterface(const Variant& value) {
  if (value.VarType() == varDispatch || value.VarType() == varUnknown) {
    return RefPtr<I>(dynamic_cast<I*>(value.Interface()));
  }
  Tv8Object* object = VariantAsObject<Tv8Object>(value);
  return RefPtr<I>(object ? dynamic_cast<I*>(object) : nullptr);
}

}  // namespace orv
