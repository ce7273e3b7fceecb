#pragma once
// TArg<T>: the value slot in which one native value of type T crosses the
// bridge, in either direction.
//
//   towards the script:  slot.set(context, code, class_template, value);
//                        <bridge call reading slot.bridge()>
//   from the script:     slot.init(context, code, holds_reference);
//                        <bridge call filling slot.bridge()>  slot.get();  slot._v
//
// The slot begins with the bridge's record (_bridge), so its address is what
// the bridge reads and writes. Whatever the bridge wrote (numbers, text and
// buffer pointers, handle cells) lands in the slot's 8-byte scratch word and
// `get` builds the native value from it; storage the bridge made for the
// value is released when the slot goes (or is prepared again). A slot cannot
// be copied. Everything runs on the context's thread.
//
// Supported T: bool, integers, enums, char16_t, float, double, TDateTime,
// Currency, const char16_t* and const char* (valid while the slot lives),
// std::u16string, std::string, Variant, pointers and counted references of
// native classes and interfaces (codes 301/304), counted references of the
// script value wrappers (302-308, 600), and std::vector of these (typed
// arrays for numbers, script arrays element by element for the rest, in
// both directions).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "client/v8/context.h"
#include "client/v8/js_object.h"
#include "client/v8/type_helper.h"
#include "orvandel_v8.h"
#include "rtl/unicode.h"
#include "rtl/variant.h"

namespace orv {

class TClassTemplate;

// The 8 bytes into which the bridge writes a received value's data, and
// from which it reads data that does not sit in the native value.
union Tv8SlotScratch {
  double _double;
  std::int64_t _int64;
  void* _pointer;
  std::uint8_t _rawData[8];
};

// What a script value loses on its way into a native value: a symbol (or
// Symbol object) arrives as the empty text, a text holding a lone surrogate
// with U+FFFD in its place, a BigInt beyond 64 bits as its low 64 bits.
// Empty `type` for a value that arrives as it is.
struct TScriptValueLoss {
  std::string type;  // "symbol", "string" or "bigint", as typeof names it
  // The value's text for messages (40 characters at most), else empty: a
  // string value's with its lone surrogates escaped ("\ud800"), as given; a
  // name's with U+FFFD, as it would arrive; a BigInt's decimal digits.
  std::string text;
  std::string why;   // what a string or BigInt loses, else empty
  explicit operator bool() const { return !type.empty(); }
  // The value as refusals show it after its type: a string's text in
  // quotes, a BigInt's digits, nothing for a symbol.
  std::string Shown() const { return type == "string" ? "\"" + text + "\"" : text; }
};

// Inside a native callback: what `value` would lose on its way in.
TScriptValueLoss ScriptValueLoss(Tv8Context& context, V8Value value);

// What a property name loses on its way in: a name holding a lone
// surrogate arrives with U+FFFD in its place (type "string"), else nothing.
TScriptValueLoss ScriptNameLoss(std::u16string_view name);

// Makes the loss of the name of the named property being read or assigned
// known to the context for the callback's call (Tv8Context::AccessedNameLoss).
class TAccessedName {
 public:
  TAccessedName(Tv8Context& context, std::u16string_view name);
  ~TAccessedName() { context_.accessedNameLoss_ = outer_; }
  TAccessedName(const TAccessedName&) = delete;
  TAccessedName& operator=(const TAccessedName&) = delete;

 private:
  Tv8Context& context_;
  TScriptValueLoss loss_;
  const TScriptValueLoss* outer_;
};

// Makes the loss of the value being assigned known to the context for the
// setter's call (Tv8Context::AssignedValueLoss); one per assignment, on the
// stack.
class TAssignedValue {
 public:
  TAssignedValue(Tv8Context& context, V8Value value);
  ~TAssignedValue() { context_.assignedValueLoss_ = outer_; }
  TAssignedValue(const TAssignedValue&) = delete;
  TAssignedValue& operator=(const TAssignedValue&) = delete;

 private:
  Tv8Context& context_;
  TScriptValueLoss loss_;
  const TScriptValueLoss* outer_;
};

// Bit 0 of TArg::_flags: a received object carries one counted reference,
// given back when the slot goes.
inline constexpr std::int32_t kSlotHoldsReference = 1;

namespace slot {

// Milliseconds since 1970-01-01 UTC and date-times (days since 1899-12-30),
// each the same instant, before 1899-12-30 too. A script's Invalid Date
// (INT64_MIN) is a date-time that is not a number. Towards the script the
// date-times 0 and -700000 (no date) are 0 ms where a Date must be sent; a
// variant sends them as null.
double DateTimeFromMilliseconds(std::int64_t milliseconds);
std::int64_t MillisecondsFromDateTime(double date_time);
// The length of a text for the bridge, which counts in 32 bits.
std::int32_t TextSize(std::size_t size);

// Releases what the bridge made for the slot's value (null context: without
// the isolate's lock, for values made without a context).
void ReleaseData(Tv8Context* context, ::TArg& bridge) noexcept;
// Raises EClientError with a text the bridge returned (the text is freed).
[[noreturn]] void RaiseBridgeText(char16_t* text);
// The type code does not suit the native type of the slot.
[[noreturn]] void RaiseCodeMismatch(std::int32_t code, const char* native_type);
// "Unsupported array element type" for elements that cannot cross.
void CheckArrayElementCode(std::int32_t element_code);
// The wrapper of a received handle cell; the slot's cell passes to it.
RefPtr<Tv8JsObject> AdoptWrapper(Tv8Context* context, ::TArg& bridge, Tv8SlotScratch& scratch,
                                 std::int32_t code);
// The Tv8Object that a native object sent to a script stands for, with its
// twin made when it has none; null for null. Stops with an assertion for
// objects that cannot have a twin.
Tv8Object* BindTwin(Tv8Context* context, TObject* object, TClassTemplate*& class_template);
// The object behind an interface (null for null).
TObject* ObjectOfInterface(IInterface* intf) noexcept;
// A new script array of `length` elements; the slot owns it until released.
V8Object NewScriptArray(Tv8Context* context, std::uint32_t length);
void SetScriptArrayElement(Tv8Context* context, V8Object array, std::uint32_t index,
                           ::TArg* element);
// Reads an element into a prepared slot; EClientError with the bridge's
// text when it does not fit.
void GetScriptArrayElement(Tv8Context* context, V8Object array, std::uint32_t index,
                           ::TArg* element);

// Variants from and to the script.
void GetVariant(Tv8Context* context, ::TArg& bridge, Tv8SlotScratch& scratch, Variant& out);
// A native object sent is held in `hold`.
void SetVariant(Tv8Context* context, ::TArg& bridge, Tv8SlotScratch& scratch, Tv8TwinHold& hold,
                const Variant& value, TClassTemplate*& class_template);

template <class S>
S Load(const void* storage) {
  S value;
  std::memcpy(&value, storage, sizeof(S));
  return value;
}
template <class S>
void Store(void* storage, S value) {
  std::memcpy(storage, &value, sizeof(S));
}

template <class T>
inline constexpr bool kIsNumber = std::is_arithmetic_v<T> || std::is_enum_v<T> ||
                                  std::is_same_v<T, TDateTime> || std::is_same_v<T, Currency>;

// The native value of a number read from its storage type.
template <class T, class S>
T FromStorage(S value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value != 0;
  } else if constexpr (std::is_enum_v<T>) {
    return static_cast<T>(static_cast<std::underlying_type_t<T>>(value));
  } else if constexpr (std::is_same_v<T, TDateTime>) {
    return TDateTime(static_cast<double>(value));
  } else if constexpr (std::is_same_v<T, Currency>) {
    return Currency::FromDouble(static_cast<double>(value));
  } else {
    return static_cast<T>(value);
  }
}

// A number in a storage type.
template <class S, class T>
S ToStorage(const T& value) {
  if constexpr (std::is_same_v<T, TDateTime>) {
    return static_cast<S>(value.fValue);
  } else if constexpr (std::is_same_v<T, Currency>) {
    return static_cast<S>(value.ToDouble());
  } else if constexpr (std::is_enum_v<T>) {
    return static_cast<S>(static_cast<std::underlying_type_t<T>>(value));
  } else {
    return static_cast<S>(value);
  }
}

// Reads the storage of an element or scalar of type code 1 to 12.
template <class T>
T ReadNumber(const void* storage, std::int32_t code) {
  switch (code) {
    case V8T_BOOLEAN:
      return FromStorage<T>(Load<std::uint8_t>(storage));
    case V8T_INT8:
      return FromStorage<T>(Load<std::int8_t>(storage));
    case V8T_UINT8:
      return FromStorage<T>(Load<std::uint8_t>(storage));
    case V8T_INT16:
      return FromStorage<T>(Load<std::int16_t>(storage));
    case V8T_UINT16:
      return FromStorage<T>(Load<std::uint16_t>(storage));
    case V8T_INT32:
      return FromStorage<T>(Load<std::int32_t>(storage));
    case V8T_UINT32:
      return FromStorage<T>(Load<std::uint32_t>(storage));
    case V8T_INT64:
      return FromStorage<T>(Load<std::int64_t>(storage));
    case V8T_UINT64:
      return FromStorage<T>(Load<std::uint64_t>(storage));
    case V8T_FLOAT:
      return FromStorage<T>(Load<float>(storage));
    case V8T_DOUBLE:
      return FromStorage<T>(Load<double>(storage));
    case V8T_DATE:
      return FromStorage<T>(DateTimeFromMilliseconds(Load<std::int64_t>(storage)));
    default:
      return T{};
  }
}

// Writes a number in the storage of type code 1 to 12; false for other codes.
template <class T>
bool WriteNumber(void* storage, std::int32_t code, const T& value) {
  switch (code) {
    case V8T_BOOLEAN:
      Store<std::uint8_t>(storage, ToStorage<double>(value) != 0 ? 1 : 0);
      return true;
    case V8T_INT8:
      Store(storage, ToStorage<std::int8_t>(value));
      return true;
    case V8T_UINT8:
      Store(storage, ToStorage<std::uint8_t>(value));
      return true;
    case V8T_INT16:
      Store(storage, ToStorage<std::int16_t>(value));
      return true;
    case V8T_UINT16:
      Store(storage, ToStorage<std::uint16_t>(value));
      return true;
    case V8T_INT32:
      Store(storage, ToStorage<std::int32_t>(value));
      return true;
    case V8T_UINT32:
      Store(storage, ToStorage<std::uint32_t>(value));
      return true;
    case V8T_INT64:
      Store(storage, ToStorage<std::int64_t>(value));
      return true;
    case V8T_UINT64:
      Store(storage, ToStorage<std::uint64_t>(value));
      return true;
    case V8T_FLOAT:
      Store(storage, ToStorage<float>(value));
      return true;
    case V8T_DOUBLE:
      Store(storage, ToStorage<double>(value));
      return true;
    case V8T_DATE:
      Store(storage, MillisecondsFromDateTime(ToStorage<double>(value)));
      return true;
    default:
      return false;
  }
}

// Bytes of one element of the number codes 1 to 11.
constexpr std::size_t NumberSize(std::int32_t code) {
  return static_cast<std::size_t>(TTypeHelper::GetTypeSize(code));
}

// Whether the element type is laid out exactly as the bridge's typed array
// of the code, so the elements can go as they are.
template <class E>
constexpr bool SameStorage(std::int32_t element_code) {
  if constexpr (std::is_integral_v<E> && !std::is_same_v<E, bool>) {
    return (std::is_signed_v<E> ? TTypeHelper::GetV8Type<std::make_signed_t<E>>()
                                : TTypeHelper::GetV8Type<std::make_unsigned_t<E>>()) ==
               element_code &&
           sizeof(E) == NumberSize(element_code);
  } else if constexpr (std::is_same_v<E, float>) {
    return element_code == V8T_FLOAT;
  } else if constexpr (std::is_same_v<E, double>) {
    return element_code == V8T_DOUBLE;
  } else {
    return false;
  }
}

template <class T>
struct IsCountedReference : detail::RefPtrTraits<T> {};

template <class T>
inline constexpr bool kIsObjectPointer = (std::is_pointer_v<T> &&
                                          std::is_class_v<std::remove_pointer_t<T>>);

// The class that an object pointer or counted reference designates.
template <class T>
struct ObjectClass {
  using type = typename detail::RefPtrTraits<T>::element;
};
template <class U>
struct ObjectClass<U*> {
  using type = U;
};

}  // namespace slot

template <class T>
class TArg {
  static_assert(!detail::StdArrayTraits<T>::value, "fixed-size arrays do not cross; use a vector");

 public:
  ::TArg _bridge{};                    // what the bridge reads and writes; first
  Tv8Context* _context = nullptr;      // the context of the conversion, not owned
  T _v{};                              // the native value
  std::int32_t _type = V8T_UNDEFINED;  // the code the slot was prepared with
  std::int32_t _flags = 0;
  Tv8SlotScratch _scratch{};
  // The native object sent, whose twin stays alive as long as the slot.
  Tv8TwinHold _hold;

  TArg() = default;
  TArg(const TArg&) = delete;
  TArg& operator=(const TArg&) = delete;
  ~TArg() { Release(); }

  ::TArg* bridge() noexcept { return &_bridge; }

  // Prepares the slot to receive a value of the code.
  void init(Tv8Context* context, std::int32_t code, bool holds_reference) {
    Release();
    _context = context;
    _type = code;
    _flags = holds_reference ? kSlotHoldsReference : 0;
    _scratch = {};
    _v = T{};
    _bridge = ::TArg{code, nullptr, -1, nullptr};
    if (IsV8ArrayCode(code)) {
      slot::CheckArrayElementCode(code - kV8ArrayCodeBase);
      // The bridge carries only numbers as typed arrays: other elements are
      // read one by one from the script array (get).
      if (!IsV8TypedArrayCode(code)) _bridge._v8VType = V8T_ARRAY;
    }
    if (code != V8T_UNDEFINED) _bridge._v8VPtr = &_scratch;
  }

  // Builds _v from what the bridge wrote.
  void get();

  // Stores the value and lays it out for the bridge. `class_template` is the
  // fallback for a native object without a twin and receives the template
  // used.
  void set(Tv8Context* context, std::int32_t code, TClassTemplate*& class_template, const T& value);
  void set(Tv8Context* context, std::int32_t code, const T& value) {
    TClassTemplate* none = nullptr;
    set(context, code, none, value);
  }

  // Receives a transient script value of a callback. A value that does not
  // fit the code is thrown into the script as an Error (and reported); _v is
  // then T's empty value.
  void value(Tv8Context* context, V8Value value_handle, std::int32_t code, bool holds_reference) {
    init(context, code, holds_reference);
    char16_t* mismatch =
        v8_value_get(context->isolate(), context->handle(), nullptr, value_handle, bridge());
    check_report_exception(context, mismatch);
    get();
  }

  // ---- Inside native callbacks ------------------------------------------------
  // These run only inside a callback of the bridge (a native member called or
  // touched from script), on the context's thread. A value that does not fit
  // the code raises EClientError with the bridge's text; the callers turn it
  // into a script Error. A received object carries one counted reference
  // until the slot goes.

  // Receives argument `index` of a native call.
  void function_argument(Tv8Context& context, V8FunctionCallbackInfo info, std::int32_t index,
                         std::int32_t code) {
    init(&context, code, true);
    char16_t* mismatch =
        v8_function_argument_get(context.isolate(), context.handle(), info, index, bridge());
    if (mismatch != nullptr) slot::RaiseBridgeText(mismatch);
    get();
  }
  // The `this` of a native call, as T.
  static T function_this(Tv8Context& context, V8FunctionCallbackInfo info) {
    static_assert(!std::is_pointer_v<T> || slot::kIsObjectPointer<T>,
                  "a text pointer would outlive its slot: receive a string");
    TArg received;
    received.init(&context, TTypeHelper::GetV8Type<T>(), false);
    char16_t* mismatch =
        v8_function_this_get(context.isolate(), context.handle(), info, received.bridge());
    if (mismatch != nullptr) slot::RaiseBridgeText(mismatch);
    received.get();
    return std::move(received._v);
  }
  // Makes the value the result of a native call.
  void function_return(Tv8Context& context, V8FunctionCallbackInfo info, std::int32_t code,
                       TClassTemplate*& class_template, const T& value) {
    set(&context, code, class_template, value);
    v8_function_result_set(context.isolate(), context.handle(), info, bridge());
  }
  // Settles a promise with the value (the resolver is freed when asked).
  void function_promise_resolve(Tv8Context& context, V8PromiseResolver resolver, std::int32_t code,
                                TClassTemplate*& class_template, const T& value,
                                bool free_resolver) {
    set(&context, code, class_template, value);
    v8_promise_resolve(context.isolate(), context.handle(), resolver, bridge(), free_resolver);
  }
  // Receives the value assigned to a native property.
  void property_value(Tv8Context& context, V8PropertyCallbackInfo info, V8Value value,
                      std::int32_t code) {
    init(&context, code, true);
    char16_t* mismatch =
        v8_property_value_get(context.isolate(), context.handle(), info, value, bridge());
    if (mismatch != nullptr) slot::RaiseBridgeText(mismatch);
    get();
  }
  // Makes the value what a native property read gives.
  void property_return(Tv8Context& context, V8PropertyCallbackInfo info, std::int32_t code,
                       TClassTemplate*& class_template, const T& value) {
    set(&context, code, class_template, value);
    v8_property_value_set(context.isolate(), context.handle(), info, bridge());
  }
  // The object a native property was read or written on, as T.
  static T property_this(Tv8Context& context, V8PropertyCallbackInfo info) {
    static_assert(!std::is_pointer_v<T> || slot::kIsObjectPointer<T>,
                  "a text pointer would outlive its slot: receive a string");
    TArg received;
    received.init(&context, TTypeHelper::GetV8Type<T>(), false);
    char16_t* mismatch =
        v8_property_this_get(context.isolate(), context.handle(), info, received.bridge());
    if (mismatch != nullptr) slot::RaiseBridgeText(mismatch);
    received.get();
    return std::move(received._v);
  }

  // Throws a text the bridge returned into the script as a plain Error,
  // reports it through the context, and frees it.
  static void check_report_exception(Tv8Context* context, char16_t* text) {
    if (text == nullptr) return;
    const std::string message = BridgeText(text);
    v8_error_clear(text);
    context->ThrowException(V8E_ERROR, message, true);
  }

 private:
  void Release() noexcept {
    if (_bridge._v8Data != nullptr) slot::ReleaseData(_context, _bridge);
    _hold.Reset();
    if constexpr (slot::kIsObjectPointer<T>) {
      if ((_flags & kSlotHoldsReference) != 0 && _v != nullptr) {
        if (auto* counted = dynamic_cast<IInterface*>(_v)) counted->_Release();
      }
      _flags = 0;
    }
    _bridge._v8VPtr = nullptr;
  }

  void GetObject();
  void SetObject(TClassTemplate*& class_template);
  void GetVector();
  void GetScriptArray();
  void SetVector(TClassTemplate*& class_template);
};

// A slot for no value: the evaluation's value is dropped, undefined is sent.
template <>
class TArg<void> {
 public:
  ::TArg _bridge{};
  Tv8Context* _context = nullptr;
  std::int32_t _type = V8T_UNDEFINED;

  ::TArg* bridge() noexcept { return &_bridge; }
  void init(Tv8Context* context, std::int32_t, bool) {
    _context = context;
    _bridge = ::TArg{V8T_UNDEFINED, nullptr, -1, nullptr};
  }
  void get() {}
};

// ---- Implementation ---------------------------------------------------------

template <class T>
void TArg<T>::get() {
  const std::int32_t code = _type;
  if (code == V8T_UNDEFINED) return;
  const void* pointer = _scratch._pointer;
  const std::int32_t size = _bridge._v8VSize;
  if constexpr (slot::kIsNumber<T>) {
    _v = slot::ReadNumber<T>(_scratch._rawData, code);
  } else if constexpr (std::is_same_v<T, const char16_t*> || std::is_same_v<T, const char*>) {
    _v = static_cast<T>(pointer);
  } else if constexpr (std::is_same_v<T, std::u16string>) {
    if (pointer == nullptr || size <= 0) {
      _v.clear();
    } else if (code == V8T_PUTF8STRING || code == V8T_UTF8STRING) {
      _v = Utf8ToUtf16(std::string_view(static_cast<const char*>(pointer), size_t(size)));
    } else {
      _v.assign(static_cast<const char16_t*>(pointer), size_t(size));
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (pointer == nullptr || size <= 0) {
      _v.clear();
    } else if (code == V8T_PSTRING || code == V8T_STRING) {
      _v = Utf16ToUtf8(std::u16string_view(static_cast<const char16_t*>(pointer), size_t(size)));
    } else {
      _v.assign(static_cast<const char*>(pointer), size_t(size));
    }
  } else if constexpr (std::is_same_v<T, Variant>) {
    slot::GetVariant(_context, _bridge, _scratch, _v);
  } else if constexpr (slot::IsCountedReference<T>::value || slot::kIsObjectPointer<T>) {
    GetObject();
  } else if constexpr (detail::VectorTraits<T>::value) {
    GetVector();
  } else {
    static_assert(detail::kUnsupportedType<T>, "no value slot for this native type");
  }
}

template <class T>
void TArg<T>::set(Tv8Context* context, std::int32_t code, TClassTemplate*& class_template,
                  const T& value) {
  Release();
  _context = context;
  _type = code;
  _flags = 0;
  _scratch = {};
  _v = value;
  // A code left at 0 makes the bridge send undefined (an empty variant); an
  // object code without a value sends null (an absent object).
  _bridge = ::TArg{V8T_UNDEFINED, nullptr, -1, nullptr};
  if constexpr (slot::kIsNumber<T>) {
    if (slot::WriteNumber(_scratch._rawData, code, _v)) {
      _bridge._v8VType = code;
      _bridge._v8VPtr = &_scratch;
    }
  } else if constexpr (std::is_same_v<T, const char16_t*>) {
    _bridge._v8VType = V8T_PSTRING;
    _scratch._pointer = const_cast<char16_t*>(_v != nullptr ? _v : u"");
    _bridge._v8VPtr = &_scratch;
  } else if constexpr (std::is_same_v<T, const char*>) {
    _bridge._v8VType = V8T_PUTF8STRING;
    _scratch._pointer = const_cast<char*>(_v != nullptr ? _v : "");
    _bridge._v8VPtr = &_scratch;
  } else if constexpr (std::is_same_v<T, std::u16string>) {
    _bridge._v8VType = V8T_STRING;
    _scratch._pointer = const_cast<char16_t*>(_v.c_str());
    _bridge._v8VPtr = &_scratch;
    _bridge._v8VSize = slot::TextSize(_v.size());
  } else if constexpr (std::is_same_v<T, std::string>) {
    _bridge._v8VType = V8T_UTF8STRING;
    _scratch._pointer = const_cast<char*>(_v.c_str());
    _bridge._v8VPtr = &_scratch;
    _bridge._v8VSize = slot::TextSize(_v.size());
  } else if constexpr (std::is_same_v<T, Variant>) {
    if (_v.IsByRef()) _v = _v.Deref();
    slot::SetVariant(_context, _bridge, _scratch, _hold, _v, class_template);
  } else if constexpr (slot::IsCountedReference<T>::value || slot::kIsObjectPointer<T>) {
    SetObject(class_template);
  } else if constexpr (detail::VectorTraits<T>::value) {
    SetVector(class_template);
  } else {
    static_assert(detail::kUnsupportedType<T>, "no value slot for this native type");
  }
}

template <class T>
void TArg<T>::GetObject() {
  using U = typename slot::ObjectClass<T>::type;
  const std::int32_t code = _type;
  if (code == V8T_OBJECT || code == V8T_INTERFACE) {
    TObject* host = ExternalAsObject(_scratch._pointer);
    if (_context != nullptr && _context->developer_mode()) TTypeHelper::InheritsAssert(host);
    U* object = host != nullptr ? dynamic_cast<U*>(host) : nullptr;
    if constexpr (slot::kIsObjectPointer<T>) {
      _v = object;
      if ((_flags & kSlotHoldsReference) != 0 && object != nullptr) {
        if (auto* counted = dynamic_cast<IInterface*>(object)) {
          counted->_AddRef();
        } else {
          _flags &= ~kSlotHoldsReference;  // nothing to count
        }
      }
    } else {
      _v = RefPtr<U>(object);
    }
    return;
  }
  if constexpr (slot::kIsObjectPointer<T>) {
    // A wrapper made here would have no owner but the slot.
    slot::RaiseCodeMismatch(code, "a plain pointer");
  } else {
    RefPtr<Tv8JsObject> wrapper = slot::AdoptWrapper(_context, _bridge, _scratch, code);
    _v = RefPtr<U>(wrapper ? dynamic_cast<U*>(wrapper.get()) : nullptr);
  }
}

template <class T>
void TArg<T>::SetObject(TClassTemplate*& class_template) {
  TObject* object = nullptr;
  if constexpr (slot::kIsObjectPointer<T>) {
    if constexpr (std::is_base_of_v<TObject, std::remove_pointer_t<T>>) {
      object = _v;
    } else {
      object = slot::ObjectOfInterface(_v);
    }
  } else {
    using U = typename detail::RefPtrTraits<T>::element;
    if constexpr (std::is_base_of_v<TObject, U>) {
      object = _v.get();
    } else {
      object = slot::ObjectOfInterface(_v.get());
    }
  }
  const std::int32_t code = _type;
  if (object == nullptr) {
    // An absent object reaches scripts as null (the bridge sends null for an
    // object code without a value).
    if ((code >= V8T_OBJECT && code <= V8T_MODULE_NAMESPACE) || code == V8T_ARRAY)
      _bridge._v8VType = code;
    return;
  }
  if (code == V8T_OBJECT || code == V8T_INTERFACE) {
    Tv8Object* twin = slot::BindTwin(_context, object, class_template);
    _hold.Take(twin);
    _bridge._v8VType = code;
    _bridge._v8VPtr = twin->js_instance_ptr();
    return;
  }
  auto* wrapper = dynamic_cast<Tv8JsObject*>(object);
  if (wrapper == nullptr || wrapper->js_instance() == nullptr) return;
  _bridge._v8VType = code;
  _bridge._v8VPtr = wrapper->js_instance_ptr();
}

template <class T>
void TArg<T>::GetVector() {
  using E = typename detail::VectorTraits<T>::element;
  const std::int32_t code = _type;
  const void* data = _scratch._pointer;
  const std::int32_t size = _bridge._v8VSize;
  _v.clear();
  if (_bridge._v8VType == V8T_ARRAY) {
    GetScriptArray();
    return;
  }
  if constexpr (slot::kIsNumber<E>) {
    std::int32_t element_code = 0;
    if (IsV8TypedArrayCode(code)) {
      element_code = code - kV8ArrayCodeBase;
    } else if (code == V8T_ARRAY_BUFFER || code == V8T_ARRAY_BUFFER_VIEW) {
      element_code = V8T_UINT8;
    }
    if (element_code == 0 || data == nullptr || size <= 0) return;
    const std::size_t width = slot::NumberSize(element_code);
    _v.reserve(size_t(size));
    for (std::int32_t i = 0; i < size; ++i) {
      _v.push_back(slot::ReadNumber<E>(static_cast<const std::uint8_t*>(data) + size_t(i) * width,
                                       element_code));
    }
  }
}

template <class T>
void TArg<T>::GetScriptArray() {
  using E = typename detail::VectorTraits<T>::element;
  if constexpr (std::is_pointer_v<E> && !slot::kIsObjectPointer<E>) {
    // Text pointers would outlive the element slots they point into.
    slot::RaiseCodeMismatch(_type, "an array of text pointers");
  } else {
    auto* array = static_cast<V8Object>(_scratch._pointer);
    const std::int32_t count = std::max(_bridge._v8VSize, 0);
    if (array == nullptr || _context == nullptr) return;
    const std::int32_t element_code = _type - kV8ArrayCodeBase;
    _v.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
      TArg<E> element;
      element.init(_context, element_code, false);
      slot::GetScriptArrayElement(_context, array, static_cast<std::uint32_t>(i), element.bridge());
      element.get();
      _v.push_back(std::move(element._v));
    }
  }
}

template <class T>
void TArg<T>::SetVector(TClassTemplate*& class_template) {
  using E = typename detail::VectorTraits<T>::element;
  const std::int32_t code = _type;
  if constexpr (slot::SameStorage<E>(V8T_UINT8)) {
    if (code == V8T_ARRAY_BUFFER || code == V8T_ARRAY_BUFFER_VIEW) {
      _bridge._v8VType = code;
      _bridge._v8VPtr = _v.data();
      _bridge._v8VSize = static_cast<std::int32_t>(_v.size());
      return;
    }
  }
  if (!IsV8ArrayCode(code)) return;
  const std::int32_t element_code = code - kV8ArrayCodeBase;
  if constexpr (slot::kIsNumber<E> && !std::is_same_v<E, bool>) {
    if (IsV8TypedArrayCode(code) && slot::SameStorage<E>(element_code)) {
      // The elements go as they are; the bridge copies them.
      _bridge._v8VType = code;
      _bridge._v8VPtr = _v.data();
      _bridge._v8VSize = static_cast<std::int32_t>(_v.size());
      return;
    }
  }
  // Element by element into a new script array.
  if (!(element_code >= V8T_BOOLEAN && element_code <= V8T_DATE)) {
    slot::CheckArrayElementCode(element_code);
  }
  const auto length = static_cast<std::uint32_t>(_v.size());
  V8Object array = slot::NewScriptArray(_context, length);
  _scratch._pointer = array;
  _bridge._v8Data = array;
  _bridge._v8VType = V8T_ARRAY;
  _bridge._v8VSize = static_cast<std::int32_t>(length);
  _bridge._v8VPtr = &_scratch;
  TClassTemplate* element_template = nullptr;
  for (std::uint32_t i = 0; i < length; ++i) {
    TArg<E> element;
    element.set(_context, element_code, element_template, static_cast<E>(_v[i]));
    slot::SetScriptArrayElement(_context, array, i, element.bridge());
  }
  (void)class_template;
}

// The value types of the binding itself: numbers, dates, texts, variants,
// script values and arrays of these. Their slots are compiled once, in
// value_slot.cc, and so are their property templates (property_template.cc)
// and evaluations (eval.cc), instead of in every file that uses them. X(T)
// names one type; text pointers have slots and properties, no evaluations.
// clang-format off
#define ORV_V8_VALUE_TYPES(X)                                                  \
  X(bool) X(std::int8_t) X(std::uint8_t) X(std::int16_t) X(std::uint16_t)      \
  X(std::int32_t) X(std::uint32_t) X(std::int64_t) X(std::uint64_t) X(float)   \
  X(double) X(TDateTime) X(std::string) X(std::u16string) X(Variant)           \
  X(RefPtr<Tv8JsObject>) X(RefPtr<Tv8ClassConstructor>) X(RefPtr<Tv8Promise>)  \
  X(RefPtr<Tv8PromiseResolver>) X(RefPtr<Tv8Function>)                         \
  X(RefPtr<Tv8ModuleNamespace>) X(RefPtr<TV8Array>)                            \
  X(std::vector<std::int8_t>) X(std::vector<std::uint8_t>)                     \
  X(std::vector<std::int16_t>) X(std::vector<std::uint16_t>)                   \
  X(std::vector<std::int32_t>) X(std::vector<std::uint32_t>)                   \
  X(std::vector<std::int64_t>) X(std::vector<float>) X(std::vector<double>)    \
  X(std::vector<TDateTime>)                                                    \
  X(std::vector<std::string>) X(std::vector<Variant>)
#define ORV_V8_TEXT_POINTER_TYPES(X) X(const char*) X(const char16_t*)
// The most common of them.
#define ORV_V8_COMMON_VALUE_TYPES(X)                                           \
  X(bool) X(std::int32_t) X(double) X(TDateTime) X(std::string) X(Variant)

#define ORV_V8_EXTERN_SLOT(T)                                                  \
  extern template void TArg<T>::get();                                         \
  extern template void TArg<T>::set(Tv8Context*, std::int32_t, TClassTemplate*&, T const&);
ORV_V8_VALUE_TYPES(ORV_V8_EXTERN_SLOT)
ORV_V8_TEXT_POINTER_TYPES(ORV_V8_EXTERN_SLOT)
#undef ORV_V8_EXTERN_SLOT
// clang-format on

}  // namespace orv
