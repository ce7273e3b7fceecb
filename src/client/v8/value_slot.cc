#include "client/v8/value_slot.h"

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>

#include "client/v8/class_template.h"
#include "client/v8/text_allocator.h"
#include "common/exceptions.h"
#include "orvandel_v8_twins.h"
#include "rtl/format.h"

namespace orv::slot {

namespace {

bool AllowedArrayElement(std::int32_t code) {
  return (code >= V8T_BOOLEAN && code <= V8T_DATE) || code == V8T_PSTRING ||
         code == V8T_PUTF8STRING || code == V8T_STRING || code == V8T_UTF8STRING ||
         (code >= V8T_OBJECT && code <= V8T_PROMISE) || code == V8T_FUNCTION ||
         code == V8T_MODULE_NAMESPACE || code == V8T_VARIANT;
}

// The variant array of the n elements of a typed array or buffer.
Variant ArrayOfElements(TVarType element_type, const void* data, std::int32_t count,
                        std::size_t width) {
  if (data == nullptr || count <= 0) return Variant::Vector(element_type, 0);
  Variant array = Variant::Vector(element_type, count);
  std::span<std::uint8_t> target = array.MutableArrayData();
  std::memcpy(target.data(), data, std::min(target.size(), size_t(count) * width));
  return array;
}

// Element types of variant arrays that go as the bridge's typed arrays.
// Booleans and currency have no typed-array form.
bool IsTypedElement(TVarType element_type) {
  return VarTypeIsNumeric(element_type) && element_type != varBoolean &&
         element_type != varCurrency;
}

// Days either side of 1899-12-30 that a script's Date reaches (100,000,000
// days either side of 1970): beyond them a date-time is no Date.
constexpr double kMaxScriptDays = 100000000.0 + 25569.0;

}  // namespace

double DateTimeFromMilliseconds(std::int64_t milliseconds) {
  if (milliseconds == INT64_MIN) return std::numeric_limits<double>::quiet_NaN();
  return UnixMsToDateTime(milliseconds).fValue;
}

std::int64_t MillisecondsFromDateTime(double date_time) {
  if (IsEmptyDate(TDateTime(date_time))) return 0;
  if (!std::isfinite(date_time) || std::fabs(date_time) > kMaxScriptDays) return INT64_MIN;
  return DateTimeToUnixMs(TDateTime(date_time));
}

std::int32_t TextSize(std::size_t size) {
  if (size > std::size_t(INT32_MAX)) throw EClientError("The text is too long to hand to the script");
  return static_cast<std::int32_t>(size);
}

void ReleaseData(Tv8Context* context, ::TArg& bridge) noexcept {
  if (bridge._v8Data == nullptr) return;
  v8_value_clear_ex(context != nullptr ? context->isolate() : nullptr, nullptr, &bridge);
  bridge._v8Data = nullptr;
}

void RaiseBridgeText(char16_t* text) {
  const std::string message = BridgeText(text);
  v8_error_clear(text);
  throw EClientError(message);
}

void RaiseCodeMismatch(std::int32_t code, const char* native_type) {
  RaiseAssertionFailed(
      Format("A value of type code %d cannot be received into %s", {code, native_type}));
}

void CheckArrayElementCode(std::int32_t element_code) {
  if (!AllowedArrayElement(element_code)) throw EClientError("Unsupported array element type");
}

RefPtr<Tv8JsObject> AdoptWrapper(Tv8Context* context, ::TArg& bridge, Tv8SlotScratch& scratch,
                                 std::int32_t code) {
  auto* cell = static_cast<V8Handle>(scratch._pointer);
  if (cell == nullptr) return nullptr;
  // From here the wrapper owns the cell.
  scratch._pointer = nullptr;
  if (bridge._v8Data == cell) bridge._v8Data = nullptr;
  return Tv8JsObject::Wrap(context, cell, code);
}

Tv8Object* BindTwin(Tv8Context* context, TObject* object, TClassTemplate*& class_template) {
  if (object == nullptr) return nullptr;
  auto* native = dynamic_cast<Tv8Object*>(object);
  // Only a Tv8Object can have a twin: anything else would be read as one.
  if (native == nullptr) RaiseAssertionFailed("Only Tv8Object objects are supported");
  if (native->js_instance() != nullptr) {
    // A twin that the engine collected, of which the object has not heard
    // yet, is replaced by a new one.
    if (!v8_object_alive(static_cast<V8Object>(native->js_instance()))) {
      Tv8ObjectHelper::EnsureV8Object(*native);
    }
    return native;
  }
  if (context == nullptr) {
    RaiseAssertionFailed(native->ClassName() +
                         " instance does not have JS equivalent and no class template or js "
                         "context, therefore js calls are not possible");
  }
  class_template = context->GetClassTemplate(*native, class_template);
  if (class_template == nullptr) {
    RaiseAssertionFailed(native->ClassName() +
                         " class is not published to javascript environment.");
  }
  class_template->NewV8AndWrap(*context, native, native->IsStrong(), true);
  return native;
}

TObject* ObjectOfInterface(IInterface* intf) noexcept {
  auto* base = dynamic_cast<IBaseInterface*>(intf);
  return base != nullptr ? base->_obj() : nullptr;
}

V8Object NewScriptArray(Tv8Context* context, std::uint32_t length) {
  if (context == nullptr) throw EClientError("A script array needs a script context");
  V8Object array = v8_array_new(context->isolate(), context->handle(), length);
  if (array == nullptr) throw EClientError("A script array could not be made");
  return array;
}

void SetScriptArrayElement(Tv8Context* context, V8Object array, std::uint32_t index,
                           ::TArg* element) {
  v8_array_set(context->isolate(), context->handle(), array, index, element);
}

void GetScriptArrayElement(Tv8Context* context, V8Object array, std::uint32_t index,
                           ::TArg* element) {
  char16_t* mismatch = v8_array_get(context->isolate(), context->handle(), array, index, element);
  if (mismatch != nullptr) RaiseBridgeText(mismatch);
}

}  // namespace orv::slot

// ---- What a value loses on its way in ------------------------------------------------------

namespace orv {

namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The position of the first surrogate without its partner, or npos.
std::size_t LoneSurrogateAt(std::u16string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char16_t unit = text[at];
    if (IsHighSurrogate(unit)) {
      if (at + 1 < text.size() && IsLowSurrogate(text[at + 1])) {
        ++at;
        continue;
      }
      return at;
    }
    if (IsLowSurrogate(unit)) return at;
  }
  return std::u16string_view::npos;
}

// A text as messages show it: UTF-8 has no form for a lone surrogate, so
// each is shown as the escape JSON.stringify gives it ("\ud800"), not as
// U+FFFD.
std::string ShownText(std::u16string_view text) {
  std::string shown;
  for (;;) {
    const std::size_t at = LoneSurrogateAt(text);
    if (at == std::u16string_view::npos) return shown + Utf16ToUtf8(text);
    char escape[16];
    std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(text[at]));
    shown += Utf16ToUtf8(text.substr(0, at)) + escape;
    text.remove_prefix(at + 1);
  }
}

// A text's loss: its lone surrogate at `at`, and its first 40 characters,
// as given (escaped) or as they arrive (with U+FFFD).
TScriptValueLoss TextLoss(std::u16string_view text, std::size_t at, bool escaped) {
  const std::u16string_view shown = text.substr(0, 40);
  char unit[8];
  std::snprintf(unit, sizeof unit, "%04X", unsigned(text[at]));
  return {"string",
          (escaped ? ShownText(shown) : Utf16ToUtf8(shown)) + (text.size() > 40 ? "..." : ""),
          "it holds the lone surrogate U+" + std::string(unit) + " at " + std::to_string(at) +
              ", which no stored text can carry"};
}

// Whether a BigInt (or BigInt object) needs more than 64 bits: the bridge
// hands over its low 64 bits only. Its double is the nearest to the whole
// value, and the double of those bits equals it only when nothing was cut
// (a cut value differs from them by a multiple of 2^64, far more than
// either rounding).
bool BigIntBeyond64Bits(Tv8Context& context, V8Value value) {
  TArg<std::int64_t> low;
  low.init(&context, V8T_INT64, false);
  TArg<double> whole;
  whole.init(&context, V8T_DOUBLE, false);
  for (::TArg* slot : {low.bridge(), whole.bridge()}) {
    char16_t* mismatch = v8_value_get(context.isolate(), context.handle(), nullptr, value, slot);
    if (mismatch != nullptr) {
      v8_error_clear(mismatch);
      return false;
    }
  }
  low.get();
  whole.get();
  return static_cast<double>(low._v) != whole._v;
}

// A BigInt's decimal digits for messages, the first 40 of them: the value
// slots carry its low 64 bits only.
std::string BigIntText(Tv8Context& context, V8Value value) {
  const std::unique_ptr<char16_t, void (*)(void*)> digits(
      v8_value_bigint_text(context.isolate(), context.handle(), nullptr, value), v8_error_clear);
  if (!digits) return {};
  const std::u16string_view text(digits.get());
  return Utf16ToUtf8(text.substr(0, 40)) + (text.size() > 40 ? "..." : "");
}

}  // namespace

TScriptValueLoss ScriptValueLoss(Tv8Context& context, V8Value value) {
  if (value == nullptr) return {};
  const std::int32_t type = v8_value_get_type(context.isolate(), context.handle(), nullptr, value);
  if (type == V8T_INT64) {
    if (!BigIntBeyond64Bits(context, value)) return {};
    return {"bigint", BigIntText(context, value), "it does not fit 64 bits"};
  }
  // Strings, String objects, symbols and Symbol objects are the values the
  // bridge hands over as texts.
  if (type != V8T_STRING) return {};
  TArg<std::u16string> text;
  text.init(&context, V8T_STRING, false);
  char16_t* mismatch =
      v8_value_get(context.isolate(), context.handle(), nullptr, value, text.bridge());
  // A Symbol object is no text at all; a symbol is a text without characters.
  if (mismatch != nullptr) {
    v8_error_clear(mismatch);
    return {"symbol", {}, {}};
  }
  if (text._scratch._pointer == nullptr) return {"symbol", {}, {}};
  text.get();
  const std::size_t at = LoneSurrogateAt(text._v);
  if (at == std::u16string_view::npos) return {};
  return TextLoss(text._v, at, true);
}

TScriptValueLoss ScriptNameLoss(std::u16string_view name) {
  const std::size_t at = LoneSurrogateAt(name);
  // A name is shown as the key it would arrive as.
  return at == std::u16string_view::npos ? TScriptValueLoss() : TextLoss(name, at, false);
}

TAccessedName::TAccessedName(Tv8Context& context, std::u16string_view name)
    : context_(context), loss_(ScriptNameLoss(name)), outer_(context.accessedNameLoss_) {
  context_.accessedNameLoss_ = loss_ ? &loss_ : nullptr;
}

TAssignedValue::TAssignedValue(Tv8Context& context, V8Value value)
    : context_(context), loss_(ScriptValueLoss(context, value)),
      outer_(context.assignedValueLoss_) {
  context_.assignedValueLoss_ = loss_ ? &loss_ : nullptr;
}

}  // namespace orv

namespace orv::slot {

// ---- Variants ---------------------------------------------------------------------------

void GetVariant(Tv8Context* context, ::TArg& bridge, Tv8SlotScratch& scratch, Variant& out) {
  out.Clear();
  const std::int32_t detected = bridge._v8VType;
  const void* pointer = scratch._pointer;
  const std::int32_t size = bridge._v8VSize;
  switch (detected) {
    case V8T_BOOLEAN:
      out = Variant(Load<std::uint8_t>(scratch._rawData) != 0);
      return;
    case V8T_INT8:
      out = Variant(Load<std::int8_t>(scratch._rawData));
      return;
    case V8T_UINT8:
      out = Variant(Load<std::uint8_t>(scratch._rawData));
      return;
    case V8T_INT16:
      out = Variant(Load<std::int16_t>(scratch._rawData));
      return;
    case V8T_UINT16:
      out = Variant(Load<std::uint16_t>(scratch._rawData));
      return;
    case V8T_INT32:
      out = Variant(Load<std::int32_t>(scratch._rawData));
      return;
    case V8T_UINT32:
      out = Variant(Load<std::uint32_t>(scratch._rawData));
      return;
    case V8T_INT64:
      out = Variant(Load<std::int64_t>(scratch._rawData));
      return;
    case V8T_UINT64:
      out = Variant(Load<std::uint64_t>(scratch._rawData));
      return;
    case V8T_FLOAT:
      out = Variant(Load<float>(scratch._rawData));
      return;
    case V8T_DOUBLE:
      out = Variant(Load<double>(scratch._rawData));
      return;
    case V8T_DATE:
      out = Variant(TDateTime(DateTimeFromMilliseconds(Load<std::int64_t>(scratch._rawData))));
      return;
    case V8T_PSTRING:
    case V8T_STRING:
      out = Variant(pointer == nullptr || size <= 0
                        ? std::string()
                        : Utf16ToUtf8(std::u16string_view(static_cast<const char16_t*>(pointer),
                                                          size_t(size))));
      return;
    case V8T_PUTF8STRING:
    case V8T_UTF8STRING:
      if (pointer == nullptr || size <= 0) {
        out = Variant(std::string());
      } else if (std::string* owned = OwnedText(bridge, pointer, size)) {
        out = Variant(std::move(*owned));
        scratch._pointer = const_cast<char*>(out.StrRef().data());  // a second read copies
      } else {
        out = Variant(std::string(static_cast<const char*>(pointer), size_t(size)));
      }
      return;
    case V8T_OBJECT:
    case V8T_INTERFACE: {
      TObject* host = ExternalAsObject(scratch._pointer);
      if (host == nullptr) return;
      if (context != nullptr && context->developer_mode() &&
          dynamic_cast<Tv8Object*>(host) == nullptr) {
        RaiseAssertionFailed("Only Tv8Object object are supported");
      }
      out = AsVariant(dynamic_cast<IBaseInterface*>(host));
      return;
    }
    case V8T_JSOBJECT:
    case V8T_CLASS_CONSTRUCTOR:
    case V8T_PROMISE:
    case V8T_PROMISE_RESOLVER:
    case V8T_FUNCTION:
    case V8T_MODULE_NAMESPACE: {
      RefPtr<Tv8JsObject> wrapper = AdoptWrapper(context, bridge, scratch, detected);
      if (!wrapper) return;
      out = Variant::FromInterface(RefPtr<IInterface>(static_cast<IBaseInterface*>(wrapper.get())),
                                   TTypeHelper::GetVariantType(detected));
      return;
    }
    case V8T_ARRAY: {
      auto* array = static_cast<V8Object>(scratch._pointer);
      const std::int32_t count = array != nullptr ? std::max(size, 0) : 0;
      out = Variant::Vector(varVariant, count);
      for (std::int32_t i = 0; i < count; ++i) {
        TArg<Variant> element;
        element.init(context, V8T_VARIANT, false);
        char16_t* mismatch = v8_array_get(context->isolate(), context->handle(), array,
                                          std::uint32_t(i), element.bridge());
        if (mismatch != nullptr) RaiseBridgeText(mismatch);
        element.get();
        out.PutElement(i, element._v);
      }
      return;
    }
    case V8T_ARRAY_BUFFER:
    case V8T_ARRAY_BUFFER_VIEW:
      out = ArrayOfElements(varByte, pointer, size, 1);
      return;
    default:
      if (IsV8TypedArrayCode(detected)) {
        const std::int32_t element = detected - kV8ArrayCodeBase;
        out = ArrayOfElements(TTypeHelper::GetVariantType(element), pointer, size,
                              NumberSize(element));
      }
      // Undefined and null leave the variant unassigned.
      return;
  }
}

void SetVariant(Tv8Context* context, ::TArg& bridge, Tv8SlotScratch& scratch, Tv8TwinHold& hold,
                const Variant& value, TClassTemplate*& class_template) {
  bridge._v8VType = V8T_UNDEFINED;
  bridge._v8VPtr = nullptr;
  // Numbers, dates and text pointers sit in the scratch word.
  auto scalar = [&](std::int32_t code, auto stored) {
    Store(scratch._rawData, stored);
    bridge._v8VType = code;
    bridge._v8VPtr = &scratch;
  };
  const TVarType type = value.VarType();
  switch (type) {
    case varEmpty:
    case varNull:
      return;
    case varSmallint:
      return scalar(V8T_INT16, static_cast<std::int16_t>(value.ToInt32()));
    case varInteger:
      return scalar(V8T_INT32, value.ToInt32());
    case varSingle:
      return scalar(V8T_FLOAT, static_cast<float>(value.ToDouble()));
    case varDouble:
      return scalar(V8T_DOUBLE, value.ToDouble());
    case varCurrency:
      return scalar(V8T_DOUBLE, value.ToCurrency().ToDouble());
    case varDate:
      // No date is the script's null.
      if (IsEmptyDate(value.ToDateTime())) {
        bridge._v8VType = V8T_OBJECT;
        return;
      }
      return scalar(V8T_DATE, MillisecondsFromDateTime(value.ToDateTime().fValue));
    case varBoolean:
      return scalar(V8T_BOOLEAN, static_cast<std::uint8_t>(value.ToBool() ? 1 : 0));
    case varShortInt:
      return scalar(V8T_INT8, static_cast<std::int8_t>(value.ToInt32()));
    case varByte:
      return scalar(V8T_UINT8, static_cast<std::uint8_t>(value.ToInt32()));
    case varWord:
      return scalar(V8T_UINT16, static_cast<std::uint16_t>(value.ToInt32()));
    case varUInt32:
      return scalar(V8T_UINT32, static_cast<std::uint32_t>(value.ToInt64()));
    case varInt64:
      return scalar(V8T_INT64, value.ToInt64());
    case varUInt64:
      return scalar(V8T_UINT64, value.ToUInt64());
    case varOleStr:
    case varString:
    case varUString:
      // The text of the slot's own copy of the variant, UTF-8 with its
      // length: a U+0000 inside goes along.
      scalar(V8T_UTF8STRING, value.StrRef().c_str());
      bridge._v8VSize = TextSize(value.StrRef().size());
      return;
    case varDispatch:
    case varUnknown:
    case varObject: {
      Tv8Object* object = TTypeHelper::VariantAsObject<Tv8Object>(value);
      if (object == nullptr) {
        bridge._v8VType = V8T_OBJECT;  // an absent object: null
        return;
      }
      hold.Take(BindTwin(context, object, class_template));
      bridge._v8VType = V8T_OBJECT;
      bridge._v8VPtr = object->js_instance_ptr();
      return;
    }
    case varJsObject:
    case varJsClassConstructor:
    case varJsPromise:
    case varJsPromiseResolver:
    case varJsFunction:
    case varJsModuleNamespace:
    case varJsArray: {
      auto* wrapper = dynamic_cast<Tv8JsObject*>(ObjectOfInterface(value.Interface()));
      if (wrapper == nullptr || wrapper->js_instance() == nullptr) return;
      if (type == varJsArray && dynamic_cast<TV8Array*>(wrapper) == nullptr) return;
      bridge._v8VType = TTypeHelper::GetV8Type(type);
      bridge._v8VPtr = wrapper->js_instance_ptr();
      return;
    }
    default:
      break;
  }
  if (!value.IsArray()) RaiseAssertionFailed("Not supported variant type");
  const TVarType element = value.ArrayElementType();
  const std::int32_t count = value.ArrayCount();
  if (IsTypedElement(element)) {
    // Numbers go as the typed array of their element type (bytes as a
    // Uint8Array); the bridge copies them.
    bridge._v8VType = kV8ArrayCodeBase + TTypeHelper::GetV8Type(element);
    bridge._v8VPtr = const_cast<std::uint8_t*>(value.ArrayData().data());
    bridge._v8VSize = count;
    return;
  }
  V8Object array = NewScriptArray(context, std::uint32_t(count));
  scratch._pointer = array;
  bridge._v8Data = array;
  bridge._v8VType = V8T_ARRAY;
  bridge._v8VSize = count;
  bridge._v8VPtr = &scratch;
  const std::int32_t low = value.ArrayLowBound();
  for (std::int32_t i = 0; i < count; ++i) {
    TArg<Variant> slot;
    slot.set(context, V8T_VARIANT, class_template, value.GetElement(low + i));
    SetScriptArrayElement(context, array, std::uint32_t(i), slot.bridge());
  }
}

}  // namespace orv::slot

namespace orv {

// clang-format off
#define ORV_V8_INSTANTIATE_SLOT(T)                                             \
  template void TArg<T>::get();                                                \
  template void TArg<T>::set(Tv8Context*, std::int32_t, TClassTemplate*&, T const&);
ORV_V8_VALUE_TYPES(ORV_V8_INSTANTIATE_SLOT)
ORV_V8_TEXT_POINTER_TYPES(ORV_V8_INSTANTIATE_SLOT)
#undef ORV_V8_INSTANTIATE_SLOT
// clang-format on

}  // namespace orv
