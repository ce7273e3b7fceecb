/*
 * Carries one script call of a bound library function from script values to the C call and back.
 * `_call` checks the library, the argument count and the declared types, lets `_CheckArgType` turn
 * every argument into a `TParam`, and then has `ValueFromParam` make the native values. Whatever
 * those values point into sits in one `TCallStorage`, which must live until the result has been
 * read. The result comes straight from the function's return value, or, for safecall, from a slot
 * passed as an extra last argument. `ResultToVariant` copies it into a script value in both cases.
 */
#include "client/api/classes/native_call_js.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "client/v8/js_object.h"
#include "common/exceptions.h"
#include "rtl/format.h"
#include "rtl/native_invoke.h"
#include "rtl/text.h"
#include "rtl/unicode.h"

namespace orv {

namespace {

using TParam = TLibraryMethodJSHelper::TParam;
using TTypeInfo = TLibraryMethodJS::TTypeInfo;

TNativeType NativeTypeOf(TVarType base) { return TLibraryMethodJSHelper::NativeTypeOf(base); }

// The kinds that pass as a pointer to zero-terminated text: 8-bit, UTF-16 and UTF-32. Both the
// check and the conversion of an argument ask this, so a new text kind has to be added here as
// well as in `TCallStorage::Text` and `ResultToVariant`.
bool IsTextKind(TVarType base) {
  return base == varString || base == varUString || base == varUtf32Text;
}

// Variants and interfaces have no meaning in a Linux C call.
bool IsComKind(TVarType base) {
  return base == varVariant || base == varUnknown || base == varDispatch;
}

// The width one value takes in a packed C array, used as the step between elements. The default
// covers the 64-bit integers, double and pointers; a new narrower native type needs a case of its
// own, or its arrays would be laid out too wide.
std::size_t NativeSize(TNativeType type) {
  switch (type) {
    case TNativeType::kVoid:
      return 0;
    case TNativeType::kBool:
    case TNativeType::kSInt8:
    case TNativeType::kUInt8:
      return 1;
    case TNativeType::kSInt16:
    case TNativeType::kUInt16:
      return 2;
    case TNativeType::kSInt32:
    case TNativeType::kUInt32:
    case TNativeType::kFloat:
      return 4;
    default:
      return 8;
  }
}

// A scalar of the native type, from a value already of that kind or empty
// (which gives 0).
TNativeArgument Scalar(const Variant& value, TNativeType type) {
  // Integers are read as 64 bits and then cut to the declared width, so exactly one member of the
  // union is written, the one `type` names. Unsigned 64-bit values have their own read, because
  // those above 9223372036854775807 do not fit a signed one.
  TNativeArgument argument;
  argument.type = type;
  const bool none = value.IsEmpty() || value.IsNull();
  switch (type) {
    case TNativeType::kBool:
      argument.value.b = !none && value.ToBool();
      break;
    case TNativeType::kSInt8:
      argument.value.s8 = none ? 0 : static_cast<std::int8_t>(value.ToInt64());
      break;
    case TNativeType::kUInt8:
      argument.value.u8 = none ? 0 : static_cast<std::uint8_t>(value.ToInt64());
      break;
    case TNativeType::kSInt16:
      argument.value.s16 = none ? 0 : static_cast<std::int16_t>(value.ToInt64());
      break;
    case TNativeType::kUInt16:
      argument.value.u16 = none ? 0 : static_cast<std::uint16_t>(value.ToInt64());
      break;
    case TNativeType::kSInt32:
      argument.value.s32 = none ? 0 : static_cast<std::int32_t>(value.ToInt64());
      break;
    case TNativeType::kUInt32:
      argument.value.u32 = none ? 0 : static_cast<std::uint32_t>(value.ToInt64());
      break;
    case TNativeType::kSInt64:
      argument.value.s64 = none ? 0 : value.ToInt64();
      break;
    case TNativeType::kUInt64:
      argument.value.u64 = none ? 0 : value.ToUInt64();
      break;
    case TNativeType::kFloat:
      argument.value.f = none ? 0.0f : static_cast<float>(value.ToDouble());
      break;
    case TNativeType::kDouble:
      argument.value.d = none ? 0.0 : value.ToDouble();
      break;
    // Neither type has a scalar to copy, so the pointer is null. Real pointers are made by
    // `Pointer` from storage that outlives the call.
    case TNativeType::kVoid:
    case TNativeType::kPointer:
      argument.value.p = nullptr;
      break;
  }
  return argument;
}

TNativeArgument Pointer(void* pointer) {
  TNativeArgument argument;
  argument.type = TNativeType::kPointer;
  argument.value.p = pointer;
  return argument;
}

// What one call's native values point into; it goes when the call
// returns. Deques keep every element where it was put.
class TCallStorage {
 public:
  // Returns the address of the first character of a copy kept here. Short strings hold their
  // characters inside the string object itself, so a container that moved its elements while
  // growing would leave earlier pointers dangling; `emplace_back` on a deque leaves them in place.
  // The standard strings supply the closing zero the C side looks for.
  void* Text(TVarType kind, const std::string& utf8) {
    if (kind == varUString) return texts16_.emplace_back(Utf8ToUtf16(utf8)).data();
    if (kind == varUtf32Text) return texts32_.emplace_back(Utf8ToUtf32(utf8)).data();
    return texts_.emplace_back(utf8).data();
  }
  // The address of the union is also the address of each of its members, so a function expecting
  // an `int*` or a `double*` finds its value at the very start of the slot.
  void* Value(const TNativeValue& value) { return &values_.emplace_back(value); }
  // Callers ask for at least one byte: an empty array has become a null pointer before it gets
  // here.
  void* Bytes(std::size_t size) { return arrays_.emplace_back(size).data(); }

 private:
  static std::u32string Utf8ToUtf32(std::string_view utf8) {
    std::u32string text;
    // The loop has no step of its own: `DecodeUtf8` moves `pos` past the character it has read.
    for (std::size_t pos = 0; pos < utf8.size();) text.push_back(DecodeUtf8(utf8, pos));
    return text;
  }

  std::deque<std::string> texts_;
  std::deque<std::u16string> texts16_;
  std::deque<std::u32string> texts32_;
  std::deque<TNativeValue> values_;
  std::deque<std::vector<unsigned char>> arrays_;
};

// A pointer to the value as it is stored: texts as UTF-8, numbers and
// booleans by their own kind; null for none.
void* UntypedPointer(const Variant& value, TCallStorage& storage) {
  // With no declared type to go by, the script value's own kind decides what lies behind the
  // pointer. A value held as varInteger 5 becomes a 32-bit 5 in storage, a boolean one byte, a
  // currency or date a double.
  if (value.IsEmpty() || value.IsNull()) return nullptr;
  if (value.IsString()) return storage.Text(varString, value.ToString());
  return storage.Value(Scalar(value, NativeTypeOf(value.VarType())).value);
}

// The native value of one checked argument of the declared code.
TNativeArgument ValueFromParam(const TParam& param, TVarType code, TCallStorage& storage) {
  // The order of the cases matters. The array flag is taken off first and the elements converted
  // one by one; untyped pointers come before references because "void**" needs two levels, and
  // references before plain scalars.
  const TVarType base = code & varTypeMask;
  if ((code & varArray) != 0) {
    if (param.Array.empty()) return Pointer(nullptr);
    std::vector<TNativeArgument> elements;
    elements.reserve(param.Array.size());
    // Only the array flag is removed, so a reference flag still applies to each element: "int*[]"
    // becomes an array of pointers, each to its own converted int.
    for (const TParam& element : param.Array)
      elements.push_back(ValueFromParam(element, code & ~varArray, storage));
    // All elements share one declared code and so one width, which makes the first a fair measure.
    // Three shorts 1, 2, 3 give width 2 and a block of 6 bytes, with the elements copied to
    // offsets 0, 2 and 4. An array of texts is packed the same way, as pointers 8 bytes apart.
    const std::size_t width = NativeSize(elements.front().type);
    auto* bytes = static_cast<unsigned char*>(storage.Bytes(width * elements.size()));
    for (std::size_t k = 0; k < elements.size(); ++k)
      std::memcpy(bytes + k * width, &elements[k].value, width);
    return Pointer(bytes);
  }
  const Variant& value = param.Value;
  const bool none = value.IsEmpty() || value.IsNull();
  if (base == varPointer) {
    void* target = UntypedPointer(value, storage);
    // "void*" passes the target itself. "void**" passes the address of a slot that holds the
    // target, but with no value it passes a plain null pointer, not the address of a null.
    if ((code & varByRef) == 0 || target == nullptr) return Pointer(target);
    TNativeValue slot{};
    slot.p = target;
    return Pointer(storage.Value(slot));
  }
  if ((code & varByRef) != 0) {
    // No value means no address at all, so the function can tell a missing reference from a
    // reference to 0.
    if (none) return Pointer(nullptr);
    return Pointer(storage.Value(Scalar(value, NativeTypeOf(base)).value));
  }
  if (IsTextKind(base)) {
    const std::string text = none ? std::string() : value.ToString();
    return Pointer(text.empty() ? nullptr : storage.Text(base, text));
  }
  return Scalar(value, NativeTypeOf(base));
}

// The native type a function of the declared result type returns.
TNativeType ResultType(const TTypeInfo& type) {
  // Must agree with `ResultToVariant`: this picks the union member the call fills, and that one
  // picks the member it reads. Arrays and references are tested before the base kind because
  // "int*" returns an address, not an int.
  if (type.VarType == varEmpty) return TNativeType::kVoid;
  if (type.IsArray() || type.IsByRef()) return TNativeType::kPointer;
  return NativeTypeOf(type.Base());
}

std::string Utf32ToUtf8(const char32_t* text) {
  std::string utf8;
  for (; *text != 0; ++text) {
    // Surrogates (0xD800 to 0xDFFF) and values from 0x110000 up are no characters and have no
    // UTF-8 form. Each becomes one replacement character, so 0xD800 is replaced while 0x1F600 is
    // kept.
    const char32_t c = *text;
    const bool valid = c < 0x110000 && (c < 0xD800 || c > 0xDFFF);
    AppendUtf8(utf8, valid ? c : kReplacementChar);
  }
  return utf8;
}

// Texts are measured by their closing zero, hence the null tests before each copy. The function's
// own buffer is only read, never freed here. Integers below 32 bits are widened to a signed 32-bit
// value, which holds all of them, while unsigned 32-bit results stay unsigned so that 4294967295
// does not turn into -1.
Variant ResultToVariant(const TTypeInfo& type, const TNativeValue& result) {
  if (type.VarType == varEmpty || type.IsArray() || type.IsByRef()) return Variant();
  switch (type.Base()) {
    case varString:
      return result.p == nullptr ? Variant::Null()
                                 : Variant(std::string(static_cast<const char*>(result.p)));
    case varUString:
      return result.p == nullptr
                 ? Variant::Null()
                 : Variant(
                       Utf16ToUtf8(std::u16string_view(static_cast<const char16_t*>(result.p))));
    case varUtf32Text:
      return result.p == nullptr ? Variant::Null()
                                 : Variant(Utf32ToUtf8(static_cast<const char32_t*>(result.p)));
    case varBoolean:
      return Variant(result.b);
    case varShortInt:
      return Variant(static_cast<std::int32_t>(result.s8));
    case varByte:
      return Variant(static_cast<std::int32_t>(result.u8));
    case varSmallint:
      return Variant(static_cast<std::int32_t>(result.s16));
    case varWord:
      return Variant(static_cast<std::int32_t>(result.u16));
    case varInteger:
      return Variant(result.s32);
    case varUInt32:
      return Variant(result.u32);
    case varInt64:
      return Variant(result.s64);
    case varUInt64:
      return Variant(result.u64);
    case varSingle:
      return Variant(static_cast<double>(result.f));
    case varDouble:
      return Variant(result.d);
    default:
      // Untyped pointers mean nothing to a script.
      return Variant();
  }
}

// Variants and interfaces are refused before any argument is looked at.
void CheckCallable(const TLibraryMethodJS& method) {
  // `Base()` drops the array and reference flags, so "variant[]" and "IUnknown**" are refused
  // along with the plain forms. The message carries the name as the script spelled it.
  auto check = [](const TTypeInfo& type) {
    if (IsComKind(type.Base()))
      throw EClientError(TLibraryMethodJSHelper::kNotOnLinux, {type.name_});
  };
  for (const TTypeInfo& type : method._args_types) check(type);
  check(method._result_type);
}

}  // namespace

// Expects a bare base kind, without array or reference flags. Currency and date have no C type
// name in the type table; they arrive here as the kind of a value passed to an untyped pointer.
// Texts, untyped pointers and any kind not listed fall to the default.
TNativeType TLibraryMethodJSHelper::NativeTypeOf(TVarType base) {
  switch (base) {
    case varEmpty:
      return TNativeType::kVoid;
    case varBoolean:
      return TNativeType::kBool;
    case varShortInt:
      return TNativeType::kSInt8;
    case varByte:
      return TNativeType::kUInt8;
    case varSmallint:
      return TNativeType::kSInt16;
    case varWord:
      return TNativeType::kUInt16;
    case varInteger:
      return TNativeType::kSInt32;
    case varUInt32:
      return TNativeType::kUInt32;
    case varInt64:
      return TNativeType::kSInt64;
    case varUInt64:
      return TNativeType::kUInt64;
    case varSingle:
      return TNativeType::kFloat;
    case varDouble:
    case varCurrency:
    case varDate:
      return TNativeType::kDouble;
    default:
      return TNativeType::kPointer;
  }
}

TLibraryMethodJSHelper::TCallingConvention TLibraryMethodJSHelper::_GetCallingConvention(
    std::string_view name) {
  // `_call` compares the outcome with `kSafeCall` alone, so "SafeCall" changes the call, while an
  // empty or unknown name such as "fastcall" makes a plain C call.
  const std::string lower = LowerCase(name);
  if (lower == "cdecl") return TCallingConvention::kCdecl;
  if (lower == "safecall") return TCallingConvention::kSafeCall;
  if (lower == "pascal") return TCallingConvention::kPascal;
  if (lower == "register") return TCallingConvention::kRegister;
  return TCallingConvention::kStdCall;
}

// Fills either `Value` or `Array`, never both, and leaves the reference flag to `ValueFromParam`.
// Nothing native is made yet, so an exception here costs no more than the converted copies.
void TLibraryMethodJSHelper::_CheckArgType(const Variant& value, TVarType code, TParam& param) {
  param = TParam();
  const TVarType base = code & varTypeMask;
  // Both sides have to agree: a single number for "int[]" is refused just as an array for "int"
  // is.
  if (((code & varArray) != 0) != value.IsArray()) throw Tv8Exception(3, kArrayMismatch);
  if ((code & varArray) != 0) {
    // Script arrays may start at an index other than 0, while `Array` always starts at 0. With a
    // low bound of 1 and three elements, indexes 1, 2, 3 fill entries 0, 1, 2. The elements are
    // checked against the bare base kind, so an array inside an array fails the test above.
    const std::int32_t low = value.ArrayLowBound();
    param.Array.resize(static_cast<std::size_t>(value.ArrayCount()));
    for (std::size_t k = 0; k < param.Array.size(); ++k)
      _CheckArgType(value.GetElement(low + static_cast<std::int32_t>(k)), base, param.Array[k]);
    return;
  }
  // Missing values pass unconverted and become 0 or a null pointer later. A code with the
  // reference flag never equals a bare kind, so an int given for "int*" goes on to the conversion
  // below, which asks for the same kind.
  if (value.IsEmpty() || value.IsNull() || (value.VarType() & varTypeMask) == code) {
    param.Value = value;
  } else if (base == varPointer) {
    // Only what has a storage of its own can be pointed at.
    if (!value.IsString() && !VarTypeIsNumeric(value.VarType()))
      throw EConvertError(Format("Could not convert variant of type (%s) into type (Pointer)",
                                 {VarTypeAsText(value.VarType())}));
    param.Value = value;
  } else if (IsTextKind(base)) {
    // Kept as an ordinary string for every text kind; the UTF-16 or UTF-32 form is made only when
    // the text enters the call's storage.
    param.Value = Variant(value.ToString());
  } else {
    param.Value = value.AsType(base);
  }
}

Variant TLibraryMethodJSHelper::_call(Tv8Context&, TLibraryMethodJS& method,
                                      const std::vector<Variant>& args) {
  // Comes first because `_method` is an address inside the module. The method object keeps the
  // library object alive, but not the module, which can be unloaded at any time before a call.
  if (method._lib->Handle() == nullptr) throw EClientError(kUnloaded, {method._lib->Path()});
  const std::vector<TTypeInfo>& types = method._args_types;
  // The count has to match exactly: arguments left out are not filled in, and surplus ones are not
  // dropped.
  if (args.size() != types.size()) throw Tv8Exception(3, kCountMismatch);
  CheckCallable(method);
  std::vector<TParam> params(types.size());
  for (std::size_t i = 0; i < types.size(); ++i)
    _CheckArgType(args[i], types[i].VarType, params[i]);

  // Declared before the call so that it outlasts the reading of the result. A C function may
  // return a pointer into one of its own arguments, as strchr does, and that text must still exist
  // while `ResultToVariant` copies it.
  TCallStorage storage;
  std::vector<TNativeArgument> natives;
  natives.reserve(types.size() + 1);
  for (std::size_t i = 0; i < types.size(); ++i)
    natives.push_back(ValueFromParam(params[i], types[i].VarType, storage));

  const TTypeInfo& result = method._result_type;
  if (_GetCallingConvention(method._call_conv) != TCallingConvention::kSafeCall)
    return ResultToVariant(result, InvokeNative(method._method, ResultType(result), natives));

  // safecall: a status comes back, the declared result through an extra
  // last pointer.
  TNativeValue* slot = nullptr;
  // The slot starts as zeros and lives in the storage, so its address holds through the call. The
  // function writes its result at the start of the slot, in the width of the declared type. With
  // "void" there is no slot and no extra argument.
  if (result.VarType != varEmpty) {
    slot = static_cast<TNativeValue*>(storage.Value(TNativeValue{}));
    natives.push_back(Pointer(slot));
  }
  const std::int32_t status = InvokeNative(method._method, TNativeType::kSInt32, natives).s32;
  // Only a negative status is a failure; 0 and positive values count as success. Going through an
  // unsigned type prints the bits: -2147467259 gives "80004005". Eight digits and the closing zero
  // fit the buffer.
  if (status < 0) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<std::uint32_t>(status));
    throw EClientError(kFailedStatus, {std::string(hex)});
  }
  return slot != nullptr ? ResultToVariant(result, *slot) : Variant();
}

}  // namespace orv
