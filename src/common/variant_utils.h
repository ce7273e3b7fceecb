#pragma once
// Tests and tolerant conversions of variants that the whole program applies
// to field values, parameters and settings, and TVarUtils, which moves values
// between variants, byte arrays, texts, string lists and streams.
//
// The V2 conversions never raise: they give their default for a value that
// holds nothing (null, unassigned, a nil interface, an empty text, the dates
// 0 and -700000) and on any conversion error. Conversions between texts and
// numbers or dates use the program's fixed, locale-independent settings.
//
// Texts in the "ANSI code page" are UTF-8 bytes kept as they are.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/serializer.h"
#include "common/smart_pointer.h"
#include "rtl/date_time.h"
#include "rtl/stream.h"
#include "rtl/string_list.h"
#include "rtl/variant.h"

namespace orv {

// ---------------------------------------------------------------------------
// Tests (the type-code tests VarTypeIs... live with Variant)

// A Boolean; with allowText also a text that is "T", "F", "True" or "False"
// in any case.
bool VarIsBool(const Variant& v, bool allowText = false);
bool VarIsDate(const Variant& v);
// A date that is 0 or -700000 (a null gives false).
bool VarIsNullOrZeroDate(const Variant& v);
// Null or unassigned.
bool VarIsNullOrEmpty(const Variant& v);
// Holds no value: null; a date 0 or -700000; unassigned or a nil interface;
// a text type with an empty text.
bool VarIsNullOrEmptyOrClear(const Variant& v);
inline bool VarIsNullOrClear(const Variant& v) { return VarIsNullOrEmptyOrClear(v); }
inline bool VarHasValue(const Variant& v) { return !VarIsNullOrEmptyOrClear(v); }

// A one-dimensional array with bounds 0 to count - 1.
inline Variant VarCreateVector(TVarType elementType, std::int32_t count) {
  return Variant::Vector(elementType, count);
}
// Elements of the first dimension (high bound - low bound + 1).
std::int32_t VarArrayElementCount(const Variant& v);

// ---------------------------------------------------------------------------
// Tolerant conversions

// Empty when v holds no value or holds an object (interfaces, object
// references, script values); else its text.
std::string V2Str(const Variant& v);
// def when v holds no value; else its text (def when it has none).
std::string V2Str(const Variant& v, std::string_view def);
// An identifier's text as it is (not checked or reformatted); empty when v
// holds no value.
std::string V2Guid(const Variant& v);
// -700000 when v holds no value; else its date (a text read as the date and
// time texts of the fixed settings, or ISO 8601).
TDateTime V2DateTime(const Variant& v);
// The same as V2DateTime: the time of day is kept.
TDateTime V2Date(const Variant& v);
// A text parsed as a number ("." decimal separator), a number, Boolean,
// currency or date as its numeric value; def otherwise.
double V2Float(const Variant& v, double def = 0);
// Signed and unsigned integers up to 32 bits and signed 64-bit integers that
// fit; single and double truncated toward zero; a text that is a decimal
// integer; def for anything else (Booleans, currency, dates, unsigned 64-bit).
std::int32_t V2Int(const Variant& v, std::int32_t def = 0);
std::int64_t V2Int64(const Variant& v, std::int64_t def = 0);
// A Boolean; a text "True"/"False" (any case) or a number (0 is false), else
// "T"/"F" (any case); def for anything else, numbers included.
bool V2Bool(const Variant& v, bool def = false);
// A Boolean field's value as a record holds it: true for each form of true
// that a record can hold (true, -1, "T", "True"), false for anything else.
bool FieldValueIsTrue(const Variant& v);

// Milliseconds since 1970-01-01 (no time-zone shift) as the date-time of the
// same instant, before 1899-12-30 too; 0 for 0 (the wire's zero date); a
// count that is no number or beyond a script's dates is not a number either.
TDateTime FromJSDate(double milliseconds);

// ---------------------------------------------------------------------------
// Variants, bytes, texts, lists and streams

struct TVarUtils {
  // The locale of the variant conversions. Conversions in this program use
  // the fixed settings whatever the locale; the identifier is kept for those
  // who ask (the application-language setting sets it).
  static constexpr std::int32_t kDefaultLocale = 1024;
  static void Init();
  static void SetLocale(std::int32_t locale);
  static std::int32_t Locale();

  // Unassigned for no bytes; else a byte array with bounds 0 to n - 1.
  static Variant BytesToVariantArray(std::span<const std::uint8_t> bytes);
  // The element size x element count bytes of an array's data; empty for an
  // array whose elements are not raw memory, and for other values.
  static std::vector<std::uint8_t> VariantArrayToBytes(const Variant& v);
  static std::string VariantArrayToAnsiString(const Variant& v);
  // The whole stream from position 0 as a byte array; unassigned for a null
  // stream. A read error passes to the caller.
  static Variant StreamToVariant(TStream* stream);
  // An array of variants, one Unicode string per line.
  static Variant StringsToVariantArray(const TStringList& list);
  // An array: its bytes; holds no value: def; else its text. Never raises.
  static std::string VariantToAnsiString(const Variant& v, std::string_view def = {});
  // An array: its bytes read as UTF-8 text; holds no value: def; else its
  // text. Never raises.
  static std::string VariantToString(const Variant& v, std::string_view def = {});
  // Writes the value's bytes at the stream's position: an array its first
  // high bound + 1 bytes, a text its UTF-8 bytes, an 8-bit string its bytes;
  // nothing for other values. Then, with rewind, moves to position 0.
  static void VariantToStream(const Variant& v, TStream& stream, bool rewind);
  static TSmartPointer<TMemoryStream> VariantToStream(const Variant& v, bool rewind);
  // An array: a copy; a Unicode or OLE text: the bytes of its UTF-16 units
  // (low byte first); an 8-bit string: its bytes; unassigned otherwise and
  // for an empty text.
  static Variant VariantBlobToArray(const Variant& v);
  // An array's elements from the low bound up; empty for other values.
  static std::vector<Variant> VariantToVariantArray(const Variant& v);
  // Null or unassigned: empty; an array: one text per element; else one
  // text. Each text as V2Str gives it.
  static std::vector<std::string> VariantToStringArray(const Variant& v);
  // Clears the list, then adds one line per element of an array, or one line
  // for any other value (an empty line for null).
  static void VariantToStrings(const Variant& v, TStringList& list);
  // Arrays: the same number of elements holding the same data. Else
  // unassigned equals only unassigned, null only null, and other values
  // compare after the usual conversions (the text 1 and the integer 1 are the
  // same); a comparison that fails gives false.
  static bool IsSame(const Variant& a, const Variant& b);
  static bool IsNotSame(const Variant& a, const Variant& b) { return !IsSame(a, b); }
};

// The text of a variant through the serializer: an object (behind an
// interface or a reference) as ObjectToString with the options; any other
// value as its JSON value, indented with soPrettyJSON and compact otherwise.
// Empty for a dispatch interface that is no object of ours.
std::string VariantToString(const Variant& v, TSerializationOptions options);

}  // namespace orv
