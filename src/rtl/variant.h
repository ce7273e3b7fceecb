#pragma once
// Variant: the tagged value that carries every field, parameter, setting and
// JSON value of the program. It keeps the platform's OLE-compatible type
// codes, so the numbers that formats store and compare stay the same.
//
// Sixteen bytes: the type code and one 8-byte payload. Scalars live in the
// payload; text, arrays and interfaces are counted, so a copy never
// allocates. Text is UTF-8 whatever the string code (8, 256, 258); an 8-bit
// string (256) holds its bytes as they are. Arrays share their storage
// between copies until one of them is written to.
#include <atomic>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "rtl/currency.h"
#include "rtl/date_time.h"
#include "rtl/object.h"

namespace orv {

using TVarType = std::uint16_t;

inline constexpr TVarType varEmpty = 0;
inline constexpr TVarType varNull = 1;
inline constexpr TVarType varSmallint = 2;  // int16
inline constexpr TVarType varInteger = 3;   // int32
inline constexpr TVarType varSingle = 4;
inline constexpr TVarType varDouble = 5;
inline constexpr TVarType varCurrency = 6;  // int64 x 10,000
inline constexpr TVarType varDate = 7;      // TDateTime
inline constexpr TVarType varOleStr = 8;
inline constexpr TVarType varDispatch = 9;  // counted interface
inline constexpr TVarType varError = 10;    // int32 error code
inline constexpr TVarType varBoolean = 11;
inline constexpr TVarType varVariant = 12;   // only as an array's element type or by reference
inline constexpr TVarType varUnknown = 13;   // counted interface
inline constexpr TVarType varShortInt = 16;  // int8
inline constexpr TVarType varByte = 17;      // uint8
inline constexpr TVarType varWord = 18;      // uint16
inline constexpr TVarType varUInt32 = 19;
inline constexpr TVarType varInt64 = 20;
inline constexpr TVarType varUInt64 = 21;
inline constexpr TVarType varObject = 0x49;    // TObject*, not owned
inline constexpr TVarType varString = 0x100;   // 8-bit string
inline constexpr TVarType varUString = 0x102;  // Unicode string
// Script values held by the engine binding's wrapper objects.
inline constexpr TVarType varJsObject = 512;
inline constexpr TVarType varJsClassConstructor = 513;
inline constexpr TVarType varJsPromise = 514;
inline constexpr TVarType varJsPromiseResolver = 515;
inline constexpr TVarType varJsFunction = 516;
inline constexpr TVarType varJsModuleNamespace = 517;
inline constexpr TVarType varJsArray = 518;

inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;
inline constexpr TVarType varByRef = 0x4000;

// Type-code tests. They compare the whole code, so an array or by-reference
// code is neither ordinal, float nor string.
constexpr bool VarTypeIs(TVarType code, TVarType basic) { return (code & varTypeMask) == basic; }
constexpr bool VarTypeIsArray(TVarType code) { return (code & varArray) != 0; }
constexpr bool VarTypeIsByRef(TVarType code) { return (code & varByRef) != 0; }
constexpr bool VarTypeIsOrdinal(TVarType code) {
  return code == varSmallint || code == varInteger || code == varBoolean ||
         (code >= varShortInt && code <= varUInt64);
}
constexpr bool VarTypeIsFloat(TVarType code) {
  return code == varSingle || code == varDouble || code == varCurrency;
}
constexpr bool VarTypeIsNumeric(TVarType code) {
  return VarTypeIsOrdinal(code) || VarTypeIsFloat(code);
}
constexpr bool VarTypeIsStr(TVarType code) {
  return code == varOleStr || code == varString || code == varUString;
}
constexpr bool VarTypeIsScript(TVarType code) { return code >= varJsObject && code <= varJsArray; }
// Codes whose value is a counted interface reference.
constexpr bool VarTypeIsInterface(TVarType code) {
  return code == varDispatch || code == varUnknown || VarTypeIsScript(code);
}

// Bytes per element of an array whose elements are stored as raw memory
// (little-endian): 2-7, 11 (2 bytes, 0 or -1) and 16-21; 0 for every other
// element type (their elements are variants).
std::size_t VarTypeElementSize(TVarType elementType);

// "Integer", "UnicodeString", "Array Byte", "ByRef Variant", ...: the names
// that conversion errors print.
std::string VarTypeAsText(TVarType code);

class Variant {
 public:
  Variant() noexcept = default;

  Variant(bool v) noexcept : vt_(varBoolean) { v_.b = v; }
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char8_t> &&
           !std::same_as<T, char16_t> && !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>)
      Variant(T v)
  noexcept : vt_(IntegerCode<T>()) {
    if constexpr (std::is_signed_v<T>)
      v_.i = v;
    else
      v_.u = v;
  }
  Variant(float v) noexcept : vt_(varSingle) { v_.f = v; }
  Variant(double v) noexcept : vt_(varDouble) { v_.d = v; }
  Variant(TDateTime v) noexcept : vt_(varDate) { v_.d = v.fValue; }
  Variant(Currency v) noexcept : vt_(varCurrency) { v_.i = v.fScaled; }
  // Text becomes a Unicode string (258).
  Variant(std::string_view text) : Variant(varUString, std::string(text)) {}
  Variant(const std::string& text) : Variant(varUString, std::string(text)) {}
  Variant(std::string&& text) : Variant(varUString, std::move(text)) {}
  Variant(const char* text) : Variant(std::string_view(text)) {}
  Variant(char* text) : Variant(std::string_view(text)) {}
  // No silent pointer-to-bool or character-to-number conversions.
  template <class T>
  Variant(T*) = delete;
  Variant(std::nullptr_t) = delete;
  Variant(char) = delete;

  static Variant Null() noexcept {
    Variant v;
    v.vt_ = varNull;
    return v;
  }
  static Variant OleStr(std::string text) { return Variant(varOleStr, std::move(text)); }
  static Variant AnsiString(std::string bytes) { return Variant(varString, std::move(bytes)); }
  static Variant UString(std::string text) { return Variant(varUString, std::move(text)); }
  static Variant Error(std::int32_t code) noexcept {
    Variant v;
    v.vt_ = varError;
    v.v_.i = code;
    return v;
  }
  // code is varUnknown, varDispatch or one of the script codes 512-518.
  static Variant FromInterface(RefPtr<IInterface> intf, TVarType code = varUnknown);
  static Variant FromObject(TObject* object) noexcept {
    Variant v;
    v.vt_ = varObject;
    v.v_.obj = object;
    return v;
  }

  // A one-dimensional array with bounds low..high, elements zero, false,
  // empty text or unassigned. Element types: 2-8, 9, 11, 12, 13, 16-21, 256,
  // 258.
  static Variant Array(TVarType elementType, std::int32_t lowBound, std::int32_t highBound);
  // Bounds 0..count-1.
  static Variant Vector(TVarType elementType, std::int32_t count) {
    return Array(elementType, 0, count - 1);
  }
  // A byte array (0x2011) with bounds 0..n-1 holding a copy of the bytes.
  static Variant Bytes(std::span<const std::uint8_t> bytes);
  static Variant Bytes(std::string_view bytes) {
    return Bytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                               bytes.size()));
  }

  // A reference to a value kept elsewhere (code | 0x4000); it must outlive
  // the variant and its copies. Reading converts through it.
  template <class T>
  static Variant ByRef(T* target) noexcept {
    Variant v;
    v.vt_ = static_cast<TVarType>(ByRefCode<T>() | varByRef);
    v.v_.ref = target;
    return v;
  }

  Variant(const Variant& o) noexcept : vt_(o.vt_), counted_(o.counted_), v_(o.v_) {
    if (counted_) AddRef();
  }
  Variant(Variant&& o) noexcept : vt_(o.vt_), counted_(o.counted_), v_(o.v_) {
    o.vt_ = varEmpty;
    o.counted_ = false;
  }
  Variant& operator=(const Variant& o) noexcept {
    Variant(o).swap(*this);
    return *this;
  }
  Variant& operator=(Variant&& o) noexcept {
    Variant(std::move(o)).swap(*this);
    return *this;
  }
  ~Variant() {
    if (counted_) Release();
  }
  void swap(Variant& o) noexcept {
    std::swap(vt_, o.vt_);
    std::swap(counted_, o.counted_);
    std::swap(v_, o.v_);
  }
  void Clear() noexcept { Variant().swap(*this); }

  // The code as held, flags included, and without the flags.
  TVarType VarType() const noexcept { return vt_; }
  TVarType BaseType() const noexcept { return vt_ & varTypeMask; }

  bool IsEmpty() const noexcept { return vt_ == varEmpty; }
  bool IsNull() const noexcept { return vt_ == varNull; }
  bool IsArray() const noexcept { return VarTypeIsArray(vt_); }
  bool IsByRef() const noexcept { return VarTypeIsByRef(vt_); }
  bool IsString() const noexcept { return VarTypeIsStr(vt_); }
  bool IsInterface() const noexcept { return VarTypeIsInterface(vt_); }

  // Strict conversions with the usual rules (text "12" is 12, true is -1,
  // doubles round half to even into integers). A value that cannot take the
  // type, a null, and a value out of range raise EConvertError.
  bool ToBool() const;
  std::int32_t ToInt32() const;
  std::int64_t ToInt64() const;
  std::uint64_t ToUInt64() const;
  double ToDouble() const;
  Currency ToCurrency() const;
  // Text of a date: DateTimeToStr with the fixed settings; ISO 8601 text is
  // read as well.
  TDateTime ToDateTime() const;
  // Empty gives ""; numbers in the fixed settings (FloatToStr), Booleans
  // "True"/"False", dates DateTimeToStr.
  std::string ToString() const;

  // The value converted to another type code (scalars, strings, interfaces);
  // varEmpty and varNull give those. Raises EConvertError as above.
  Variant AsType(TVarType code) const;
  void ChangeType(TVarType code) { *this = AsType(code); }

  // For a by-reference variant a copy of the value it refers to, else itself.
  Variant Deref() const;

  // Direct access without conversion.
  // The text of a string code; raises EConvertError for other codes.
  const std::string& StrRef() const;
  // The interface of codes 9, 13, 512-518 (null for every other code).
  IInterface* Interface() const noexcept { return VarTypeIsInterface(vt_) ? v_.intf : nullptr; }
  RefPtr<IInterface> InterfaceRef() const noexcept { return RefPtr<IInterface>(Interface()); }
  // The object of code 73 (null for every other code).
  TObject* Object() const noexcept { return vt_ == varObject ? v_.obj : nullptr; }
  std::int32_t ErrorCode() const noexcept {
    return vt_ == varError ? static_cast<std::int32_t>(v_.i) : 0;
  }
  void* RefTarget() const noexcept { return IsByRef() ? v_.ref : nullptr; }

  // Arrays (one dimension). The accessors raise EConvertError for a value
  // that is not an array, and for an index outside the bounds.
  TVarType ArrayElementType() const;
  std::int32_t ArrayLowBound() const;
  std::int32_t ArrayHighBound() const;
  std::int32_t ArrayCount() const;
  Variant GetElement(std::int32_t index) const;
  // Converts the value to the element type (a variant array stores it as is).
  void PutElement(std::int32_t index, const Variant& value);
  // The elements' memory (count x element size bytes, little-endian) of an
  // array whose element type has a size; empty for other arrays.
  std::span<const std::uint8_t> ArrayData() const;
  std::span<std::uint8_t> MutableArrayData();

  // VarSameValue, but false where that would raise (texts that are not
  // numbers against numbers, arrays).
  friend bool operator==(const Variant& a, const Variant& b);

 private:
  struct StringRep;
  struct ArrayRep;
  // The conversion and comparison code in variant.cc reads the payload.
  friend struct VariantAccess;

  Variant(TVarType code, std::string&& text);

  template <class T>
  static constexpr TVarType IntegerCode() {
    if constexpr (std::is_signed_v<T>) {
      return sizeof(T) == 1   ? varShortInt
             : sizeof(T) == 2 ? varSmallint
             : sizeof(T) == 4 ? varInteger
                              : varInt64;
    } else {
      return sizeof(T) == 1   ? varByte
             : sizeof(T) == 2 ? varWord
             : sizeof(T) == 4 ? varUInt32
                              : varUInt64;
    }
  }
  template <class T>
  static constexpr TVarType ByRefCode() {
    if constexpr (std::is_same_v<T, bool>)
      return varBoolean;
    else if constexpr (std::is_integral_v<T>)
      return IntegerCode<T>();
    else if constexpr (std::is_same_v<T, float>)
      return varSingle;
    else if constexpr (std::is_same_v<T, double>)
      return varDouble;
    else if constexpr (std::is_same_v<T, TDateTime>)
      return varDate;
    else if constexpr (std::is_same_v<T, Currency>)
      return varCurrency;
    else if constexpr (std::is_same_v<T, std::string>)
      return varUString;
    else if constexpr (std::is_same_v<T, Variant>)
      return varVariant;
    else
      static_assert(sizeof(T) == 0, "no variant type for a reference to this type");
  }

  void AddRef() const noexcept;
  void Release() noexcept;
  const ArrayRep& Arr() const;
  ArrayRep& MutableArr();

  TVarType vt_ = varEmpty;
  // Whether the payload holds a counted reference (non-empty text, array,
  // non-null interface); decides copy and destruction at a glance.
  bool counted_ = false;
  union Payload {
    std::int64_t i;   // signed integers (sign-extended), currency, error code
    std::uint64_t u;  // unsigned integers
    double d;         // double, date
    float f;
    bool b;
    StringRep* s;
    ArrayRep* a;
    IInterface* intf;
    TObject* obj;
    void* ref;
  } v_{};
};

static_assert(sizeof(Variant) == 16);

inline void swap(Variant& a, Variant& b) noexcept { a.swap(b); }

enum class TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

// Unassigned and null are equal only to themselves (vrNotEqual otherwise).
// Other values compare after the usual conversions: a text against a number
// is read as a number, against a Boolean as a Boolean, against a date as a
// date; numbers compare by value; texts compare by code point; interfaces
// and objects are equal when they are the same. Raises EConvertError when a
// conversion fails or a value cannot be compared (arrays).
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
// VarCompareValue(a, b) == vrEqual (raises as it does).
bool VarSameValue(const Variant& a, const Variant& b);

// Unassigned and null give ""; anything else ToString().
std::string VarToStr(const Variant& v);

}  // namespace orv
