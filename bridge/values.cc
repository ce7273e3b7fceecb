// Conversion between value slots and script values, type detection and the
// type names used in mismatch messages.
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "bridge.h"

namespace orv::bridge {
namespace {

// Slot storage belongs to the caller and may sit unaligned inside its packed
// records: every access goes through memcpy.
template <class T>
T Load(const void* storage) {
  T value;
  std::memcpy(&value, storage, sizeof(T));
  return value;
}

template <class T>
void Store(void* storage, T value) {
  std::memcpy(storage, &value, sizeof(T));
}

// What _v8Data holds for buffers, views and typed arrays.
using BackingStoreHolder = std::shared_ptr<v8::BackingStore>;

// A typed array's code is the base plus its element type's code. The range test and the name table
// in TypeNameOf both rely on the element codes running without gaps from V8T_INT8 to V8T_DOUBLE.
constexpr int32_t kTypedArrayFirst = V8T_TYPED_ARRAY + V8T_INT8;
constexpr int32_t kTypedArrayLast = V8T_TYPED_ARRAY + V8T_DOUBLE;

bool IsTypedArrayCode(int32_t code) { return code >= kTypedArrayFirst && code <= kTypedArrayLast; }

// Bytes per element. The default stands for the 64-bit integers and double, so pass it element
// codes that have gone through IsTypedArrayCode.
size_t ElementSize(int32_t element_type) {
  switch (element_type) {
    case V8T_INT8:
    case V8T_UINT8:
      return 1;
    case V8T_INT16:
    case V8T_UINT16:
      return 2;
    case V8T_INT32:
    case V8T_UINT32:
    case V8T_FLOAT:
      return 4;
    default:
      return 8;
  }
}

// Slot sizes are signed 32-bit, so a larger one is reported as the maximum: 3000000000 bytes reads
// as 2147483647.
int32_t ClampSize(size_t size) { return size > size_t(INT32_MAX) ? INT32_MAX : int32_t(size); }

// Where UTF-8 texts for the caller are written (v8_set_text_allocator);
// without a caller's allocator, in a string of the library's own.
std::atomic<V8TextAlloc> text_alloc{nullptr};
std::atomic<V8TextFree> text_free{nullptr};

// Returns the owner, which goes into _v8Data and later to FreeText, and sets *data to the
// characters. The two may be different pointers.
void* AllocateText(size_t size, char** data) {
  if (V8TextAlloc allocate = text_alloc.load(std::memory_order_relaxed)) {
    // The size excludes the terminator, but WriteText also writes a zero at data[size], so the
    // caller's allocator must provide one byte more than it is asked for.
    return allocate(ClampSize(size), data);
  }
  // std::string keeps a terminator past its size, so writing a zero at data[size] is within its
  // rules.
  auto* text = new std::string(size, '\0');
  *data = text->data();
  return text;
}

// Takes the owner from AllocateText, not the character pointer.
void FreeText(void* owner) {
  if (V8TextFree release = text_free.load(std::memory_order_relaxed)) {
    release(owner);
  } else {
    delete static_cast<std::string*>(owner);
  }
}

// The length counts elements, not bytes, and the offset is 0 because the one caller passes a fresh
// buffer made for this array.
v8::Local<v8::Value> NewTypedArray(int32_t element_type, v8::Local<v8::ArrayBuffer> buffer,
                                   size_t length) {
  switch (element_type) {
    case V8T_INT8:
      return v8::Int8Array::New(buffer, 0, length);
    case V8T_UINT8:
      return v8::Uint8Array::New(buffer, 0, length);
    case V8T_INT16:
      return v8::Int16Array::New(buffer, 0, length);
    case V8T_UINT16:
      return v8::Uint16Array::New(buffer, 0, length);
    case V8T_INT32:
      return v8::Int32Array::New(buffer, 0, length);
    case V8T_UINT32:
      return v8::Uint32Array::New(buffer, 0, length);
    case V8T_INT64:
      return v8::BigInt64Array::New(buffer, 0, length);
    case V8T_UINT64:
      return v8::BigUint64Array::New(buffer, 0, length);
    case V8T_FLOAT:
      return v8::Float32Array::New(buffer, 0, length);
    default:
      return v8::Float64Array::New(buffer, 0, length);
  }
}

// A fresh buffer holding a copy of `size` bytes at `bytes`: script values
// never share memory with the caller.
v8::Local<v8::ArrayBuffer> CopyToBuffer(v8::Isolate* isolate, const void* bytes, size_t size) {
  // New buffers start zeroed, so a null source with a size gives that many zero bytes. Size 0
  // skips the copy, as an empty buffer may have no data pointer.
  v8::Local<v8::ArrayBuffer> buffer = v8::ArrayBuffer::New(isolate, size);
  if (size > 0 && bytes != nullptr) std::memcpy(buffer->GetBackingStore()->Data(), bytes, size);
  return buffer;
}

// ECMAScript's modular conversion of a number to 64 bits (ToBigInt64 of
// the truncated value): exact for every integer within the int64 range,
// which covers all safe integers (+-2^53) and beyond.
uint64_t NumberToUint64Bits(double value) {
  // NaN and the infinities become 0, as ECMAScript prescribes.
  if (!std::isfinite(value)) return 0;
  value = std::trunc(value);
  constexpr double kTwo63 = 9223372036854775808.0;
  constexpr double kTwo64 = 18446744073709551616.0;
  // In this range the cast is defined and keeps two's complement bits: -1 becomes
  // 0xFFFFFFFFFFFFFFFF. The upper bound is exclusive because 2^63 itself does not fit an int64_t.
  if (value >= -kTwo63 && value < kTwo63) return uint64_t(int64_t(value));
  // fmod is exact and keeps the sign, so a negative remainder is moved up by 2^64: 2^64 + 4096
  // gives 4096, and -2^63 - 2048 gives 2^63 - 2048.
  double modulo = std::fmod(value, kTwo64);
  if (modulo < 0) modulo += kTwo64;
  // Converting a double of 2^64 or more to uint64_t is undefined, hence the check before the cast.
  return modulo >= kTwo64 ? 0 : uint64_t(modulo);
}

double BigIntToDouble(v8::Local<v8::BigInt> value) {
  int sign = 0;
  int count = value->WordCount();
  // 0n has no words; one is allocated anyway so that data() is a usable pointer, and the loop
  // below then runs zero times.
  std::vector<uint64_t> words(size_t(count > 0 ? count : 1));
  value->ToWordsArray(&sign, &count, words.data());
  double result = 0;
  // The words are stored lowest first, so they are folded from the top: {5, 1} gives 1 * 2^64 + 5,
  // rounded to the nearest double. A BigInt beyond double's range ends as infinity.
  for (int i = count - 1; i >= 0; --i)
    result = result * 18446744073709551616.0 + double(words[size_t(i)]);
  return sign ? -result : result;
}

// The numeric value of a number, BigInt or Date.
double NumericValue(v8::Local<v8::Value> value) {
  if (value->IsNumber()) return value.As<v8::Number>()->Value();
  if (value->IsBigInt()) return BigIntToDouble(value.As<v8::BigInt>());
  // The cast is unchecked: Accepts has already limited the value to a number, BigInt or Date.
  return value.As<v8::Date>()->ValueOf();
}

// The low 32 (or 64) bits of a number or BigInt.
uint64_t IntegerBits(v8::Local<v8::Value> value, bool is_signed) {
  // Both readings wrap modulo 2^64 and give the same bits, so -1n is all ones either way. Callers
  // then cut the result to the slot's width.
  if (value->IsBigInt()) {
    return is_signed ? uint64_t(value.As<v8::BigInt>()->Int64Value())
                     : value.As<v8::BigInt>()->Uint64Value();
  }
  return NumberToUint64Bits(value.As<v8::Number>()->Value());
}

// Whether a number or BigInt is a whole number that a 32-bit integer holds
// as it is. Cutting a fraction or keeping the low bits would hand native
// code another number than the script gave (an index, a count, a code).
bool IsWhole32(v8::Local<v8::Value> value, bool is_signed) {
  // Doubles hold every 32-bit integer exactly, so comparing in double loses nothing at the limits.
  // 4294967295 passes as unsigned and fails as signed.
  const double low = is_signed ? double(INT32_MIN) : 0.0;
  const double high = is_signed ? double(INT32_MAX) : double(UINT32_MAX);
  if (value->IsBigInt()) {
    // Without the lossless flag 2^64 + 1 would wrap to 1 and pass the range check.
    bool lossless = false;
    const int64_t whole = value.As<v8::BigInt>()->Int64Value(&lossless);
    return lossless && double(whole) >= low && double(whole) <= high;
  }
  const double number = value.As<v8::Number>()->Value();
  // NaN and the infinities fail the first test and 2.5 fails the second; -0 passes and is stored
  // as 0.
  return std::isfinite(number) && std::trunc(number) == number && number >= low &&
         number <= high;
}

// "2.5 is not a whole number from -2147483648 to 2147483647", the value as
// the script writes it.
char16_t* NotWhole32Message(v8::Isolate* isolate, v8::Local<v8::Value> value, bool is_signed) {
  // These words stand in for the value if its conversion to text fails.
  std::u16string shown = u"The number";
  v8::Local<v8::String> text;
  if (value->ToString(isolate->GetCurrentContext()).ToLocal(&text))
    shown = ToU16(isolate, text) + (value->IsBigInt() ? u"n" : u"");
  return HeapText(shown + u" is not a whole number from " +
                  (is_signed ? u"-2147483648 to 2147483647" : u"0 to 4294967295"));
}

float NarrowToFloat(double value) {
  // Converting a finite double beyond float's range is undefined in C++, so 1e39 is turned into
  // infinity explicitly. NaN and the infinities go through the plain cast.
  if (std::isfinite(value) && std::fabs(value) > double(FLT_MAX)) {
    return value > 0 ? HUGE_VALF : -HUGE_VALF;
  }
  return float(value);
}

// The text of a value accepted by the text codes; empty for a symbol.
v8::Local<v8::String> TextOf(v8::Local<v8::Value> value) {
  if (value->IsString()) return value.As<v8::String>();
  if (value->IsStringObject()) return value.As<v8::StringObject>()->ValueOf();
  // A function is represented by its name, so class Foo gives "Foo".
  if (value->IsFunction()) {
    v8::Local<v8::Value> name = value.As<v8::Function>()->GetName();
    if (!name.IsEmpty() && name->IsString()) return name.As<v8::String>();
  }
  return {};
}

// Replaces a boxed primitive by the primitive it holds and passes other values through, the empty
// handle included. JsToValue needs this for variants, whose detected type already ignores the box:
// Object(true) is detected as V8T_BOOLEAN, which Accepts grants to a primitive boolean.
v8::Local<v8::Value> Unboxed(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  if (value.IsEmpty()) return value;
  if (value->IsNumberObject())
    return v8::Number::New(isolate, value.As<v8::NumberObject>()->ValueOf());
  if (value->IsBooleanObject()) {
    return v8::Boolean::New(isolate, value.As<v8::BooleanObject>()->ValueOf());
  }
  if (value->IsBigIntObject()) return value.As<v8::BigIntObject>()->ValueOf();
  if (value->IsSymbolObject()) return value.As<v8::SymbolObject>()->ValueOf();
  if (value->IsStringObject()) return value.As<v8::StringObject>()->ValueOf();
  return value;
}

void WriteCell(v8::Isolate* isolate, v8::Local<v8::Value> value, TArg* slot) {
  void* storage = slot->_v8VPtr;
  // With nowhere to store the handle no cell is made, so there is nothing to release later.
  if (storage == nullptr) return;
  V8Handle cell = NewCell(isolate, value);
  // The same cell goes to two places: the storage gives it to the caller, and _v8Data lets
  // ValueRelease free it.
  Store(storage, cell);
  slot->_v8Data = cell;
}

// Writes a pointer into buffer memory and keeps its backing store alive.
void WriteBytes(v8::Local<v8::ArrayBuffer> buffer, size_t offset, size_t size_field, TArg* slot) {
  // The size is set even without storage, so a caller can ask for it alone. It counts bytes for
  // buffers and views, elements for typed arrays.
  slot->_v8VSize = ClampSize(size_field);
  void* storage = slot->_v8VPtr;
  if (storage == nullptr) return;
  // The heap-allocated shared_ptr keeps the memory alive after the script's buffer is collected,
  // until ValueRelease deletes it. Nothing is copied: native writes through the pointer reach the
  // script's own bytes.
  auto holder = std::make_unique<BackingStoreHolder>(buffer->GetBackingStore());
  char* data = static_cast<char*>((*holder)->Data());
  // An empty buffer may have no memory at all; it then yields null, not null plus an offset.
  Store(storage, data == nullptr ? nullptr : data + offset);
  slot->_v8Data = holder.release();
}

// Whether the script value is acceptable for the slot's code.
bool Accepts(int32_t code, v8::Local<v8::Value> value) {
  // Null and undefined do not get here, because JsToValue returns for them first. Whatever passes
  // must be castable by WriteValue, so a type added here needs handling there as well.
  switch (code) {
    case V8T_BOOLEAN:
      return value->IsBoolean();
    case V8T_INT8:
    case V8T_UINT8:
    case V8T_INT16:
    case V8T_UINT16:
    case V8T_INT32:
    case V8T_UINT32:
    case V8T_INT64:
    case V8T_UINT64:
      return value->IsNumber() || value->IsBigInt();
    // A Date counts as its milliseconds since the epoch here, but not for the integer codes above.
    case V8T_FLOAT:
    case V8T_DOUBLE:
      return value->IsNumber() || value->IsBigInt() || value->IsDate();
    case V8T_DATE:
      return value->IsDate();
    case V8T_PSTRING:
    case V8T_STRING:
      return value->IsString() || value->IsSymbol() || value->IsStringObject() ||
             value->IsFunction();
    case V8T_PUTF8STRING:
    case V8T_UTF8STRING:
      return value->IsString() || value->IsSymbol() || value->IsFunction();
    case V8T_OBJECT:
    case V8T_INTERFACE:
    case V8T_JSOBJECT:
      return value->IsObject();
    case V8T_CLASS_CONSTRUCTOR:
    case V8T_FUNCTION:
      return value->IsFunction();
    case V8T_PROMISE:
      return value->IsPromise();
    case V8T_MODULE_NAMESPACE:
      return value->IsModuleNamespaceObject();
    case V8T_ARRAY:
      return value->IsArray();
    case V8T_ARRAY_BUFFER:
      return value->IsArrayBuffer();
    case V8T_ARRAY_BUFFER_VIEW:
      return value->IsArrayBufferView();
    default:
      // Codes not listed are let through, and WriteValue leaves the storage alone for them.
      return IsTypedArrayCode(code) ? value->IsTypedArray() : true;
  }
}

void WriteText(v8::Isolate* isolate, v8::Local<v8::Value> value, TArg* slot, bool utf8) {
  void* storage = slot->_v8VPtr;
  v8::Local<v8::String> text = TextOf(value);
  if (text.IsEmpty()) {  // a symbol has no text
    // The null text pointer tells a symbol apart from an empty string, which gets a real pointer
    // and size 0.
    if (storage != nullptr) Store<const void*>(storage, nullptr);
    slot->_v8VSize = 0;
    return;
  }
  if (utf8) {
    // Without storage this is a length query: the size in bytes is reported and nothing is
    // allocated.
    if (storage == nullptr) {
      slot->_v8VSize = text->Utf8Length(isolate);
      return;
    }
    // One pass into the caller's buffer: a one-byte string goes without a
    // UTF-16 copy, and the caller may keep the buffer as it is.
    const size_t size = size_t(text->Utf8Length(isolate));
    // WriteUtf8 takes its capacity as an int, and the slot's size is one too, so a longer text is
    // refused rather than cut.
    if (size > size_t(INT32_MAX)) throw std::length_error("The text is too long to hand over");
    char* data = nullptr;
    void* owner = AllocateText(size, &data);
    // Both pointers are checked before any slot field changes, so a failed allocation leaves the
    // slot as it was.
    if (owner == nullptr || data == nullptr) throw std::bad_alloc();
    // A lone surrogate is written as U+FFFD, three bytes, which is also what Utf8Length counts for
    // it, so the size computed above still fits.
    text->WriteUtf8(isolate, data, int(size), nullptr,
                    v8::String::REPLACE_INVALID_UTF8 | v8::String::NO_NULL_TERMINATION);
    // V8 was told not to terminate the text, so the zero is added here, one past the reported
    // size.
    data[size] = '\0';
    slot->_v8VSize = ClampSize(size);
    Store<const char*>(storage, data);
    slot->_v8Data = owner;
  } else {
    // The length query for UTF-16 counts code units: one emoji outside the basic plane gives 2.
    if (storage == nullptr) {
      slot->_v8VSize = text->Length();
      return;
    }
    // The string lives on the heap because a short text is kept inside the string object itself;
    // moving the object would leave the stored c_str() dangling. The unique_ptr owns it until the
    // slot takes over.
    auto buffer = std::make_unique<std::u16string>(ToU16(isolate, text));
    slot->_v8VSize = ClampSize(buffer->size());
    Store<const char16_t*>(storage, buffer->c_str());
    slot->_v8Data = buffer.release();
  }
}

// Expects a value that passed Accepts for this code, since the casts below are unchecked. Scalars
// own nothing, so _v8Data is set just for text, cells and buffer memory.
void WriteValue(v8::Isolate* isolate, int32_t code, v8::Local<v8::Value> value, TArg* slot) {
  void* storage = slot->_v8VPtr;
  switch (code) {
    case V8T_BOOLEAN:
      if (storage) Store<uint8_t>(storage, value->IsTrue() ? 1 : 0);
      return;
    case V8T_INT8:
    case V8T_UINT8:
      // The low 8 bits are kept: 300 is stored as 44, and -1 as 0xFF, which reads back as -1 from
      // a signed slot. The unsigned type serves both because the bits are equal.
      if (storage) Store<uint8_t>(storage, uint8_t(IntegerBits(value, code == V8T_INT8)));
      return;
    case V8T_INT16:
    case V8T_UINT16:
      if (storage) Store<uint16_t>(storage, uint16_t(IntegerBits(value, code == V8T_INT16)));
      return;
    case V8T_INT32:
    case V8T_UINT32:
      // JsToValue has already run IsWhole32, so this cut drops no significant bits.
      if (storage) Store<uint32_t>(storage, uint32_t(IntegerBits(value, code == V8T_INT32)));
      return;
    case V8T_INT64:
    case V8T_UINT64:
      if (storage) Store<uint64_t>(storage, IntegerBits(value, code == V8T_INT64));
      return;
    case V8T_FLOAT:
      if (storage) Store<float>(storage, NarrowToFloat(NumericValue(value)));
      return;
    case V8T_DOUBLE:
      if (storage) Store<double>(storage, NumericValue(value));
      return;
    case V8T_DATE:
      if (storage) {
        // Milliseconds since the epoch, the same unit that ValueToJs reads back.
        const double time = value.As<v8::Date>()->ValueOf();
        // An Invalid Date keeps being one: no date is that far off.
        Store<int64_t>(storage, std::isfinite(time) ? std::llround(time) : INT64_MIN);
      }
      return;
    case V8T_PSTRING:
    case V8T_STRING:
      WriteText(isolate, value, slot, false);
      return;
    case V8T_PUTF8STRING:
    case V8T_UTF8STRING:
      WriteText(isolate, value, slot, true);
      return;
    case V8T_OBJECT:
    case V8T_INTERFACE:
      if (storage) {
        // A plain script object has no wrapper and is stored as null instead of being refused. The
        // host pointer is borrowed: nothing goes into _v8Data and ValueRelease does nothing for
        // these codes.
        ObjectWrapper* wrapper = WrapperOf(isolate, value);
        Store<ExternalObject>(storage, wrapper ? wrapper->host : nullptr);
      }
      return;
    case V8T_JSOBJECT:
    case V8T_CLASS_CONSTRUCTOR:
    case V8T_FUNCTION:
    case V8T_PROMISE:
    case V8T_MODULE_NAMESPACE:
      WriteCell(isolate, value, slot);
      return;
    case V8T_ARRAY:
      // Without storage not even the length is reported, unlike for text and buffers.
      if (storage) {
        WriteCell(isolate, value, slot);
        slot->_v8VSize = ClampSize(value.As<v8::Array>()->Length());
      }
      return;
    case V8T_ARRAY_BUFFER: {
      v8::Local<v8::ArrayBuffer> buffer = value.As<v8::ArrayBuffer>();
      WriteBytes(buffer, 0, buffer->ByteLength(), slot);
      return;
    }
    case V8T_ARRAY_BUFFER_VIEW: {
      v8::Local<v8::ArrayBufferView> view = value.As<v8::ArrayBufferView>();
      // The pointer starts at the view's own offset: a view from byte 8 of its buffer gets data +
      // 8 and its own byte length.
      WriteBytes(view->Buffer(), view->ByteOffset(), view->ByteLength(), slot);
      return;
    }
    default:
      if (IsTypedArrayCode(code)) {
        v8::Local<v8::TypedArray> array = value.As<v8::TypedArray>();
        // The size is in elements: a Float64Array of 3 reports 3, not 24, and ValueToJs multiplies
        // it back by the element size.
        WriteBytes(array->Buffer(), array->ByteOffset(), array->Length(), slot);
      }
      return;
  }
}

}  // namespace

v8::Local<v8::Value> ValueToJs(v8::Isolate* isolate, v8::Local<v8::Context> context,
                               const TArg* slot) {
  v8::Local<v8::Value> undefined = v8::Undefined(isolate);
  if (slot == nullptr) return undefined;
  const int32_t code = slot->_v8VType;
  const void* storage = slot->_v8VPtr;
  // Zero and negative sizes both become 0, which for text means that the terminator decides the
  // length.
  const size_t size = slot->_v8VSize > 0 ? size_t(slot->_v8VSize) : 0;
  if (storage == nullptr &&
      ((code >= V8T_OBJECT && code <= V8T_MODULE_NAMESPACE) || code == V8T_ARRAY)) {
    return v8::Null(isolate);  // an absent object, function, class, promise or array
  }
  // Buffer codes are let past this check with null storage: they become a buffer of the given size
  // filled with zeros. Other codes left at this point become undefined.
  if (storage == nullptr && code != V8T_ARRAY_BUFFER && code != V8T_ARRAY_BUFFER_VIEW &&
      !IsTypedArrayCode(code)) {
    return undefined;
  }
  switch (code) {
    case V8T_BOOLEAN:
      return v8::Boolean::New(isolate, Load<uint8_t>(storage) != 0);
    case V8T_INT8:
      return v8::Integer::New(isolate, Load<int8_t>(storage));
    case V8T_UINT8:
      return v8::Integer::New(isolate, Load<uint8_t>(storage));
    case V8T_INT16:
      return v8::Integer::New(isolate, Load<int16_t>(storage));
    case V8T_UINT16:
      return v8::Integer::New(isolate, Load<uint16_t>(storage));
    case V8T_INT32:
      return v8::Integer::New(isolate, Load<int32_t>(storage));
    case V8T_UINT32:
      // NewFromUnsigned keeps the upper half of the range positive: 4294967295 would otherwise
      // show up as -1.
      return v8::Integer::NewFromUnsigned(isolate, Load<uint32_t>(storage));
    case V8T_INT64:
      // 64-bit integers become BigInts because a script number is exact only up to 2^53.
      return v8::BigInt::New(isolate, Load<int64_t>(storage));
    case V8T_UINT64:
      return v8::BigInt::NewFromUnsigned(isolate, Load<uint64_t>(storage));
    case V8T_FLOAT:
      // Widening is exact but shows float's precision: 0.1f appears in script as
      // 0.10000000149011612.
      return v8::Number::New(isolate, Load<float>(storage));
    case V8T_DOUBLE:
      return v8::Number::New(isolate, Load<double>(storage));
    case V8T_DATE: {
      if (context.IsEmpty()) return undefined;  // a Date needs a context
      // Date::New turns times beyond 8.64e15 ms into an Invalid Date, so the INT64_MIN that
      // WriteValue stores for one comes back as one.
      return v8::Date::New(context, double(Load<int64_t>(storage))).FromMaybe(undefined);
    }
    case V8T_PSTRING:
    case V8T_STRING: {
      // A text with its length may hold U+0000; without one it ends at the first.
      const char16_t* text = Load<const char16_t*>(storage);
      // A null text pointer gives an empty string, whereas a slot without storage gave undefined
      // above.
      if (text == nullptr) return v8::String::Empty(isolate);
      return size > 0 ? NewString(isolate, std::u16string_view(text, size)) : NewString(isolate, text);
    }
    case V8T_PUTF8STRING:
    case V8T_UTF8STRING: {
      const char* text = Load<const char*>(storage);
      if (text == nullptr) return v8::String::Empty(isolate);
      // A length of -1 makes V8 measure up to the terminator. Text that V8 cannot turn into a
      // string becomes an empty one.
      return v8::String::NewFromUtf8(isolate, text, v8::NewStringType::kNormal,
                                     size > 0 ? int(size) : -1)
          .FromMaybe(v8::String::Empty(isolate));
    }
    case V8T_OBJECT:
    case V8T_JSOBJECT:
    case V8T_CLASS_CONSTRUCTOR:
    case V8T_INTERFACE:
    case V8T_PROMISE:
    case V8T_PROMISE_RESOLVER:
    case V8T_FUNCTION:
    case V8T_MODULE_NAMESPACE:
    case V8T_ARRAY: {
      // A cell may hold engine data that is not a script value, such as a template, so it is
      // opened as Data and tested. The cell is read, not freed: the caller keeps it.
      v8::Local<v8::Data> data = OpenCell<v8::Data>(isolate, Load<V8Handle>(storage));
      if (data.IsEmpty() || !data->IsValue()) return undefined;
      return data.As<v8::Value>();
    }
    case V8T_ARRAY_BUFFER:
      // For buffers _v8VPtr points at the bytes themselves, whereas WriteBytes stores a pointer to
      // the bytes through it. A slot filled by JsToValue therefore has to be rearranged before it
      // is passed in here.
      return CopyToBuffer(isolate, storage, size);
    case V8T_ARRAY_BUFFER_VIEW: {
      v8::Local<v8::ArrayBuffer> buffer = CopyToBuffer(isolate, storage, size);
      // Whatever view the native side had, the script gets a DataView over the whole copy.
      return v8::DataView::New(buffer, 0, size);
    }
    default:
      if (IsTypedArrayCode(code)) {
        // Removing the base leaves the element type: 3 elements of V8T_INT16 copy 3 * 2 = 6 bytes.
        const int32_t element_type = code - V8T_TYPED_ARRAY;
        v8::Local<v8::ArrayBuffer> buffer =
            CopyToBuffer(isolate, storage, size * ElementSize(element_type));
        return NewTypedArray(element_type, buffer, size);
      }
      return undefined;
  }
}

char16_t* JsToValue(v8::Isolate* isolate, v8::Local<v8::Context>, v8::Local<v8::Value> value,
                    TArg* slot) {
  // Returns null when the slot was filled or there was nothing to write, otherwise a message for
  // the caller. The slot should arrive with _v8Data null, since several paths leave that field
  // alone and ValueRelease frees whatever it finds there.
  if (slot == nullptr) return nullptr;
  int32_t code = slot->_v8VType;
  if (code == V8T_VARIANT) {
    code = ValueTypeOf(value);
    // The caller's variants keep text as UTF-8: converted once, here.
    if (code == V8T_STRING) code = V8T_UTF8STRING;
    // The detected code is written back so that the caller knows how to read the storage and
    // ValueRelease knows how to free it.
    slot->_v8VType = code;
    // A Variant takes any value: boxed primitives count as what they box,
    // rather than failing the check of the type they were detected as.
    value = Unboxed(isolate, value);
  }
  // Null and undefined suit every code and leave the storage unchanged, so the caller presets the
  // value it wants for them. A variant has already been marked V8T_UNDEFINED by now.
  if (value.IsEmpty() || value->IsNullOrUndefined()) return nullptr;
  if (!Accepts(code, value)) return TypeMismatchMessage(code, ValueTypeOf(value));
  // This must follow Accepts: IsWhole32 treats whatever is not a BigInt as a number without
  // checking.
  if ((code == V8T_INT32 || code == V8T_UINT32) && !IsWhole32(value, code == V8T_INT32))
    return NotWhole32Message(isolate, value, code == V8T_INT32);
  WriteValue(isolate, code, value, slot);
  return nullptr;
}

// The order of the tests decides the answer, because many values satisfy several of them:
// functions, arrays and promises are objects as well, so IsObject comes last.
int32_t ValueTypeOf(v8::Local<v8::Value> value) {
  if (value.IsEmpty() || value->IsNullOrUndefined()) return V8T_UNDEFINED;
  if (value->IsBoolean() || value->IsBooleanObject()) return V8T_BOOLEAN;
  if (value->IsDate()) return V8T_DATE;
  // The narrowest number type wins: 5 is V8T_INT32, 3000000000 is V8T_UINT32 and 2.5 falls through
  // to V8T_DOUBLE. Object(5) is not an int32 to V8 and also ends as a double.
  if (value->IsInt32()) return V8T_INT32;
  if (value->IsUint32()) return V8T_UINT32;
  if (value->IsBigInt() || value->IsBigIntObject()) return V8T_INT64;
  if (value->IsNumber() || value->IsNumberObject()) return V8T_DOUBLE;
  if (value->IsString() || value->IsSymbol() || value->IsStringObject() ||
      value->IsSymbolObject()) {
    return V8T_STRING;
  }
  if (value->IsArrayBuffer()) return V8T_ARRAY_BUFFER;
  if (value->IsFloat32Array()) return V8T_TYPED_ARRAY + V8T_FLOAT;
  if (value->IsFloat64Array()) return V8T_TYPED_ARRAY + V8T_DOUBLE;
  if (value->IsInt8Array()) return V8T_TYPED_ARRAY + V8T_INT8;
  if (value->IsUint8Array()) return V8T_TYPED_ARRAY + V8T_UINT8;
  if (value->IsInt16Array()) return V8T_TYPED_ARRAY + V8T_INT16;
  if (value->IsUint16Array()) return V8T_TYPED_ARRAY + V8T_UINT16;
  if (value->IsInt32Array()) return V8T_TYPED_ARRAY + V8T_INT32;
  if (value->IsUint32Array()) return V8T_TYPED_ARRAY + V8T_UINT32;
  if (value->IsBigInt64Array()) return V8T_TYPED_ARRAY + V8T_INT64;
  if (value->IsBigUint64Array()) return V8T_TYPED_ARRAY + V8T_UINT64;
  // Typed arrays are views too, so this has to come after them. It catches DataView and also
  // Uint8ClampedArray, which has no test of its own above.
  if (value->IsArrayBufferView()) return V8T_ARRAY_BUFFER_VIEW;
  if (value->IsArray()) return V8T_ARRAY;
  if (value->IsPromise()) return V8T_PROMISE;
  if (value->IsModuleNamespaceObject()) return V8T_MODULE_NAMESPACE;
  if (value->IsFunction()) {
    // Ordinary functions can be called with new and so count as class constructors; arrow
    // functions and methods give V8T_FUNCTION.
    return value.As<v8::Function>()->IsConstructor() ? V8T_CLASS_CONSTRUCTOR : V8T_FUNCTION;
  }
  if (value->IsObject()) {
    // The number of internal fields alone separates the two codes here; the host object is looked
    // up later, in WriteValue.
    return value.As<v8::Object>()->InternalFieldCount() >= 2 ? V8T_OBJECT : V8T_JSOBJECT;
  }
  return V8T_UNDEFINED;
}

void ValueSetUndefined(TArg* slot) {
  if (slot == nullptr) return;
  // The pointer is dropped, not freed, so a slot that still owns something must go through
  // ValueRelease first.
  slot->_v8Data = nullptr;
  slot->_v8VSize = 0;
  void* storage = slot->_v8VPtr;
  if (storage == nullptr) return;
  const int32_t code = slot->_v8VType;
  // The storage has just the width its type needs, so clearing more would overwrite the caller's
  // neighbouring data. A code that matches no branch keeps width 0 and its storage is left alone.
  size_t width = 0;
  // The range tests here and below depend on the numeric order of the type codes; inserting a code
  // in the middle changes which width it gets.
  if (code >= V8T_BOOLEAN && code <= V8T_UINT8) {
    width = 1;
  } else if (code == V8T_INT16 || code == V8T_UINT16) {
    width = 2;
  } else if (code == V8T_INT32 || code == V8T_UINT32 || code == V8T_FLOAT) {
    width = 4;
  } else if ((code >= V8T_INT64 && code <= V8T_DATE && code != V8T_FLOAT) || code == V8T_PSTRING ||
             code == V8T_PUTF8STRING || code == V8T_STRING || code == V8T_UTF8STRING ||
             (code >= V8T_OBJECT && code <= V8T_MODULE_NAMESPACE) ||
             (code >= V8T_ARRAY && code <= V8T_ARRAY_BUFFER_VIEW) ||
             (code > V8T_TYPED_ARRAY && code < V8T_TYPED_ARRAY + 0x100000)) {
    // 64-bit numbers, dates, pointers and handles all take 8 bytes, and zeros read as 0 or null.
    width = 8;
  }
  if (width > 0) std::memset(storage, 0, width);
}

void SetTextAllocator(V8TextAlloc allocate, V8TextFree release) {
  // These are two independent relaxed stores, so a conversion running at the same time may see one
  // without the other. Install the pair before conversions start.
  text_alloc.store(allocate, std::memory_order_relaxed);
  text_free.store(release, std::memory_order_relaxed);
}

void ValueRelease(TArg* slot) {
  if (slot == nullptr) return;
  // _v8Data is not reset afterwards, so release each filled slot once. Pointers read from its
  // storage into text or buffer memory must not be used after that.
  void* data = slot->_v8Data;
  if (data == nullptr) return;
  const int32_t code = slot->_v8VType;
  // The type code picks the way to free, so it must still be the one JsToValue left in the slot:
  // the same pointer field may hold a string, a text owner, a cell or a backing store.
  switch (code) {
    case V8T_PSTRING:
    case V8T_STRING:
      delete static_cast<std::u16string*>(data);
      return;
    case V8T_PUTF8STRING:
    case V8T_UTF8STRING:
      FreeText(data);
      return;
    case V8T_JSOBJECT:
    case V8T_CLASS_CONSTRUCTOR:
    case V8T_PROMISE:
    case V8T_PROMISE_RESOLVER:
    case V8T_FUNCTION:
    case V8T_MODULE_NAMESPACE:
    case V8T_ARRAY:
      FreeCell(static_cast<V8Handle>(data));
      return;
    case V8T_ARRAY_BUFFER:
    case V8T_ARRAY_BUFFER_VIEW:
      // This gives up one share of the memory; the bytes stay while a script buffer still uses
      // them.
      delete static_cast<BackingStoreHolder*>(data);
      return;
    default:
      if (IsTypedArrayCode(code)) delete static_cast<BackingStoreHolder*>(data);
      return;
  }
}

std::u16string TypeNameOf(int32_t code) {
  // Indexed by the code's distance from kTypedArrayFirst, so the names must stay in the order of
  // the element type codes.
  static constexpr const char* kTypedArrayNames[] = {
      "TypedArray[ Int8 ]",  "TypedArray[ Uint8 ]",  "TypedArray[ Int16 ]", "TypedArray[ Uint16 ]",
      "TypedArray[ Int32 ]", "TypedArray[ Uint32 ]", "TypedArray[ Int64 ]", "TypedArray[ Uint64 ]",
      "TypedArray[ Float ]", "TypedArray[ Double ]"};
  // An unknown code keeps this empty name, which leaves a gap in the message rather than failing.
  const char* name = "";
  switch (code) {
    case V8T_UNDEFINED:
      name = "Undefined";
      break;
    case V8T_BOOLEAN:
      name = "Boolean";
      break;
    case V8T_INT8:
      name = "Int8";
      break;
    case V8T_UINT8:
      name = "Uint8";
      break;
    case V8T_INT16:
      name = "Int16";
      break;
    case V8T_UINT16:
      name = "Uint16";
      break;
    case V8T_INT32:
      name = "Int32";
      break;
    case V8T_UINT32:
      name = "Uint32";
      break;
    case V8T_INT64:
      name = "Int64";
      break;
    case V8T_UINT64:
      name = "Uint64";
      break;
    case V8T_FLOAT:
      name = "Float";
      break;
    case V8T_DOUBLE:
      name = "Double";
      break;
    case V8T_DATE:
      name = "Date";
      break;
    case V8T_PSTRING:
    case V8T_STRING:
      name = "String";
      break;
    case V8T_PUTF8STRING:
    case V8T_UTF8STRING:
      name = "UTF8 String";
      break;
    case V8T_OBJECT:
    case V8T_JSOBJECT:
    case V8T_INTERFACE:
      name = "Object";
      break;
    case V8T_CLASS_CONSTRUCTOR:
      name = "Class Constructor";
      break;
    case V8T_PROMISE:
      name = "Promise";
      break;
    case V8T_PROMISE_RESOLVER:
      name = "PromiseResolver";
      break;
    case V8T_FUNCTION:
      name = "Function";
      break;
    case V8T_MODULE_NAMESPACE:
      name = "Module Namespace";
      break;
    case V8T_VARIANT:
      name = "Variant";
      break;
    case V8T_ARRAY:
      name = "Array";
      break;
    case V8T_ARRAY_BUFFER:
      name = "ArrayBuffer";
      break;
    case V8T_ARRAY_BUFFER_VIEW:
      name = "ArrayBufferView";
      break;
    default:
      if (IsTypedArrayCode(code)) name = kTypedArrayNames[code - kTypedArrayFirst];
      break;
  }
  return AsciiToU16(name);
}

char16_t* TypeMismatchMessage(int32_t expected, int32_t actual) {
  // Passing 5 where a string is wanted gives "Expected js type is String. Actual type is Int32".
  return HeapText(u"Expected js type is " + TypeNameOf(expected) + u". Actual type is " +
                  TypeNameOf(actual));
}

}  // namespace orv::bridge
