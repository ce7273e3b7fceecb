/*
 * Tests variants for type and emptiness and converts them to texts, numbers, dates, byte arrays,
 * lists, streams and JSON. A function typically follows the variant through Deref first, so that
 * the type code it then branches on belongs to the value itself. The tolerant conversions let
 * VarIsNullOrEmptyOrClear settle what counts as no value, pick a path by kind, and fall back to
 * the default when TryText, a parser or a range check refuses. The text-array and list forms go
 * through VariantToVariantArray and V2Str. The only state kept between calls is the locale number,
 * which no conversion here reads.
 */
#include "common/variant_utils.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "common/interfaced_object.h"
#include "common/serializer_json.h"
#include "rtl/number_text.h"
#include "rtl/text.h"
#include "rtl/unicode.h"

namespace orv {

// ---------------------------------------------------------------------------
// Tests

bool VarIsBool(const Variant& value, bool allowText) {
  const Variant v = value.Deref();
  if (v.VarType() == varBoolean) return true;
  if (!allowText || !v.IsString()) return false;
  const std::string& text = v.StrRef();
  return SameText(text, "T") || SameText(text, "F") || SameText(text, "True") ||
         SameText(text, "False");
}

bool VarIsDate(const Variant& v) { return v.Deref().VarType() == varDate; }

bool VarIsNullOrZeroDate(const Variant& value) {
  const Variant v = value.Deref();
  // The type test comes first, so ToDateTime runs only on a real date; a number 0 or a null is
  // answered false without a conversion.
  return v.VarType() == varDate && IsEmptyDate(v.ToDateTime());
}

bool VarIsNullOrEmpty(const Variant& value) {
  const Variant v = value.Deref();
  return v.IsNull() || v.IsEmpty();
}

bool VarIsNullOrEmptyOrClear(const Variant& value) {
  const Variant v = value.Deref();
  switch (v.VarType()) {
    case varEmpty:
    case varNull:
      return true;
    case varDate:
      return IsEmptyDate(v.ToDateTime());
    case varOleStr:
    case varString:
    case varUString:
      return v.StrRef().empty();
    default:
      // Numbers and Booleans end here and count as values, so an integer 0 or a False is not
      // "clear"; only an interface variant without an interface is.
      return v.IsInterface() && !v.Interface();
  }
}

std::int32_t VarArrayElementCount(const Variant& v) { return v.Deref().ArrayCount(); }

// ---------------------------------------------------------------------------
// Tolerant conversions

namespace {

// Asked by the V2Str without a default, which answers empty for objects before any text conversion
// is tried.
bool HoldsObject(const Variant& v) { return v.IsInterface() || v.VarType() == varObject; }

// The variant's text, or false where it has none.
bool TryText(const Variant& v, std::string& text) {
  try {
    text = v.ToString();
    return true;
  } catch (const Exception&) {
    return false;  // arrays, objects, errors: the caller's default stands
  }
}

// Unsigned 64-bit is in neither this list nor the next: its upper half has no int64 value, so
// V2Int and V2Int64 give their default for it.
bool IsSignedUpTo64(TVarType t) {
  return t == varSmallint || t == varInteger || t == varShortInt || t == varInt64;
}
bool IsUnsignedUpTo32(TVarType t) { return t == varByte || t == varWord || t == varUInt32; }

// The integer value of the integer kinds V2Int and V2Int64 take.
bool IntegerValue(const Variant& v, std::int64_t& value) {
  const TVarType t = v.VarType();
  // Leaves value untouched on false, so the callers can go on to Truncated with the same variable.
  if (!IsSignedUpTo64(t) && !IsUnsignedUpTo32(t)) return false;
  value = v.ToInt64();
  return true;
}

// A double truncated toward zero, when it fits [low, high].
template <class T>
bool Truncated(const Variant& v, T& value) {
  if (v.VarType() != varSingle && v.VarType() != varDouble) return false;
  const double d = std::trunc(v.ToDouble());
  // The bounds as doubles: -2^63 is exact, 2^63 is one past the largest.
  const double low = static_cast<double>(std::numeric_limits<T>::min());
  // Taken from low because the largest int64 as a double rounds up to 2^63, and a "<=" test
  // against that would let 2^63 through.
  const double high = -low;
  // Must stand before the cast, which is undefined for a double out of range. For int32 the range
  // is -2147483648 to below 2147483648: 2147483647.9 was cut to 2147483647 and passes, 3e9 does
  // not.
  if (!(d >= low && d < high)) return false;  // NaN too
  value = static_cast<T>(d);
  return true;
}

}  // namespace

std::string V2Str(const Variant& value) {
  const Variant v = value.Deref();
  std::string text;
  if (VarIsNullOrEmptyOrClear(v) || HoldsObject(v) || !TryText(v, text)) return {};
  return text;
}

std::string V2Str(const Variant& value, std::string_view def) {
  const Variant v = value.Deref();
  std::string text;
  // A value that is present but has no text form gets def too, the same as a missing one.
  if (VarIsNullOrEmptyOrClear(v) || !TryText(v, text)) return std::string(def);
  return text;
}

std::string V2Guid(const Variant& value) {
  const Variant v = value.Deref();
  std::string text;
  if (VarIsNullOrEmptyOrClear(v) || !TryText(v, text)) return {};
  return text;
}

TDateTime V2DateTime(const Variant& value) {
  const Variant v = value.Deref();
  // Settled before the conversion, so a null, an empty text or a date 0 all come out as the one
  // value kEmptyDate.
  if (VarIsNullOrEmptyOrClear(v)) return kEmptyDate;
  try {
    return v.ToDateTime();
  } catch (const Exception&) {
    return kEmptyDate;  // a text or value that is no date
  }
}

TDateTime V2Date(const Variant& v) { return V2DateTime(v); }

double V2Float(const Variant& value, double def) {
  const Variant v = value.Deref();
  if (VarIsNullOrEmptyOrClear(v)) return def;
  if (v.IsString()) {
    double d;
    // d has no value until the parser succeeds, so it is read only on true. "1.5" gives 1.5, "abc"
    // gives def; an empty text got def above and never comes here.
    return TryStrToFloat(v.StrRef(), d) ? d : def;
  }
  const TVarType t = v.VarType();
  if (VarTypeIsNumeric(t) || t == varDate) return v.ToDouble();
  return def;
}

std::int32_t V2Int(const Variant& value, std::int32_t def) {
  const Variant v = value.Deref();
  if (VarIsNullOrEmptyOrClear(v)) return def;
  if (v.IsString()) {
    std::int32_t i;
    return TryStrToInt(v.StrRef(), i) ? i : def;
  }
  std::int64_t i;
  // A 64-bit value outside 32 bits gives def instead of wrapping: 3000000000 would otherwise turn
  // into -1294967296.
  if (IntegerValue(v, i))
    return i >= std::numeric_limits<std::int32_t>::min() &&
                   i <= std::numeric_limits<std::int32_t>::max()
               ? static_cast<std::int32_t>(i)
               : def;
  std::int32_t t;
  // Reached by everything that is neither text nor a listed integer kind. 2.9 gives 2 and -2.9
  // gives -2; Booleans, currency and dates fail the type test in Truncated and give def.
  return Truncated(v, t) ? t : def;
}

std::int64_t V2Int64(const Variant& value, std::int64_t def) {
  const Variant v = value.Deref();
  if (VarIsNullOrEmptyOrClear(v)) return def;
  if (v.IsString()) {
    std::int64_t i;
    return TryStrToInt64(v.StrRef(), i) ? i : def;
  }
  std::int64_t i;
  // No range check as in V2Int: each kind that IntegerValue accepts fits 64 signed bits.
  if (IntegerValue(v, i)) return i;
  return Truncated(v, i) ? i : def;
}

bool V2Bool(const Variant& value, bool def) {
  const Variant v = value.Deref();
  if (v.VarType() == varBoolean) return v.ToBool();
  // Null and unassigned need no test of their own: being neither Boolean nor text, they leave here
  // with def, as numbers do.
  if (!v.IsString()) return def;
  const std::string& text = v.StrRef();
  bool b;
  if (TryStrToBool(text, b)) return b;
  if (SameText(text, "T")) return true;
  if (SameText(text, "F")) return false;
  return def;
}

bool FieldValueIsTrue(const Variant& value) {
  const Variant v = value.Deref();
  const TVarType type = v.VarType();
  if (type == varBoolean) return v.ToBool();
  // Compared exactly, unlike V2Bool: "true" and "t" are false here.
  if (v.IsString()) return v.StrRef() == "T" || v.StrRef() == "True";
  // Of the numbers only -1 is true; 1 gives false, and so does a currency of -1.
  if (VarTypeIsNumeric(type) && type != varCurrency) return v.ToDouble() == -1;
  return false;
}

TDateTime FromJSDate(double milliseconds) {
  // The wire's rule: 0 is the zero date (no date). A script's Date reaches
  // 8.64e15 ms either side of 1970.
  if (milliseconds == 0) return TDateTime(0);
  // Written as a negated "<=" so that NaN fails as well. It must precede llround, whose result is
  // unspecified for values that do not fit.
  if (!(std::fabs(milliseconds) <= 8.64e15)) return TDateTime(std::numeric_limits<double>::quiet_NaN());
  return UnixMsToDateTime(std::llround(milliseconds));
}

// ---------------------------------------------------------------------------
// TVarUtils

namespace {
// Atomic so that one thread may set the locale while another reads it, without a lock.
std::atomic<std::int32_t> gLocale{TVarUtils::kDefaultLocale};

// Copies nothing: the view is good only while the owner of the bytes lives, so callers build their
// string before their variant goes out of scope.
std::string_view Chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Bytes as text: valid UTF-8 as it is, anything else with U+FFFD in place
// of what does not decode.
std::string BytesAsUtf8(std::string_view bytes) {
  // Valid bytes are returned unchanged; only the others take the way through UTF-16, where the
  // replacement happens.
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return Utf16ToUtf8(Utf8ToUtf16(bytes));
}
}  // namespace

void TVarUtils::Init() { gLocale.store(kDefaultLocale); }

void TVarUtils::SetLocale(std::int32_t locale) { gLocale.store(locale); }

std::int32_t TVarUtils::Locale() { return gLocale.load(); }

Variant TVarUtils::BytesToVariantArray(std::span<const std::uint8_t> bytes) {
  return bytes.empty() ? Variant() : Variant::Bytes(bytes);
}

std::vector<std::uint8_t> TVarUtils::VariantArrayToBytes(const Variant& value) {
  const Variant v = value.Deref();
  if (!v.IsArray()) return {};
  const std::span<const std::uint8_t> data = v.ArrayData();
  // A copy, because the span points into v, which ends with this call.
  return {data.begin(), data.end()};
}

std::string TVarUtils::VariantArrayToAnsiString(const Variant& value) {
  const Variant v = value.Deref();
  if (!v.IsArray()) return {};
  return std::string(Chars(v.ArrayData()));
}

Variant TVarUtils::StreamToVariant(TStream* stream) {
  if (!stream) return Variant();
  // A read error reaches the caller: what goes out must never be an empty
  // stand-in for content that could not be read.
  stream->SetPosition(0);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stream->Size()));
  stream->ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  // An empty stream gives an array without bytes here, not the unassigned variant that
  // BytesToVariantArray gives for no bytes. The stream's former position is not restored.
  return Variant::Bytes(bytes);
}

Variant TVarUtils::StringsToVariantArray(const TStringList& list) {
  // Sized once up front and then filled by index from 0; an empty list still yields an array, with
  // no elements, rather than unassigned.
  Variant array = Variant::Vector(varVariant, static_cast<std::int32_t>(list.Count()));
  for (std::size_t i = 0; i < list.Count(); ++i)
    array.PutElement(static_cast<std::int32_t>(i), Variant::UString(list[i]));
  return array;
}

std::string TVarUtils::VariantToAnsiString(const Variant& value, std::string_view def) {
  const Variant v = value.Deref();
  // Arrays are taken before the emptiness test, so an array without bytes gives an empty text and
  // not def.
  if (v.IsArray()) return VariantArrayToAnsiString(v);
  std::string text;
  if (VarIsNullOrEmptyOrClear(v) || !TryText(v, text)) return std::string(def);
  return text;
}

std::string TVarUtils::VariantToString(const Variant& value, std::string_view def) {
  const Variant v = value.Deref();
  if (v.IsArray()) return BytesAsUtf8(Chars(v.ArrayData()));
  std::string text;
  if (VarIsNullOrEmptyOrClear(v) || !TryText(v, text)) return std::string(def);
  return text;
}

void TVarUtils::VariantToStream(const Variant& value, TStream& stream, bool rewind) {
  const Variant v = value.Deref();
  // Leaves before the rewind: for null or unassigned the stream's position stays as it was, even
  // with rewind. A number also writes nothing but does reach the rewind.
  if (v.IsEmpty() || v.IsNull()) return;
  if (v.IsArray()) {
    // The arrays handed in are byte arrays from 0: high bound + 1 bytes.
    const std::span<const std::uint8_t> data = v.ArrayData();
    // The smaller of the two counts, so the write cannot run past the array's data. A high bound
    // of 9 asks for 10 bytes; a high bound of -1 gives 0 and no write.
    const std::int64_t count =
        std::min<std::int64_t>(std::int64_t{v.ArrayHighBound()} + 1, std::ssize(data));
    if (count > 0) stream.WriteBuffer(data.data(), count);
  } else if (v.IsString()) {
    stream.WriteBuffer(v.StrRef());
  }
  if (rewind) stream.SetPosition(0);
}

TSmartPointer<TMemoryStream> TVarUtils::VariantToStream(const Variant& v, bool rewind) {
  // The caller gets a stream object for any value; for a null it is simply empty.
  auto stream = TSmartPointer<TMemoryStream>::Make();
  VariantToStream(v, *stream, rewind);
  return stream;
}

Variant TVarUtils::VariantBlobToArray(const Variant& value) {
  const Variant v = value.Deref();
  if (v.IsArray()) return v;
  if (!v.IsString() || v.StrRef().empty()) return Variant();
  // The two text families part here. An 8-bit string passes its bytes on, while other texts are
  // written as UTF-16: "é", held as C3 A9, becomes the unit 00E9 and so the bytes E9 00.
  if (v.VarType() == varString) return Variant::Bytes(v.StrRef());
  const std::u16string units = Utf8ToUtf16(v.StrRef());
  std::vector<std::uint8_t> bytes;
  bytes.reserve(units.size() * 2);
  for (const char16_t unit : units) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return Variant::Bytes(bytes);
}

std::vector<Variant> TVarUtils::VariantToVariantArray(const Variant& value) {
  const Variant v = value.Deref();
  std::vector<Variant> items;
  if (!v.IsArray()) return items;
  const std::int32_t low = v.ArrayLowBound(), count = v.ArrayCount();
  items.reserve(static_cast<std::size_t>(count));
  // Elements are addressed from the array's own low bound: bounds 5 to 7 give a count of 3 and the
  // indexes 5, 6 and 7, which land at 0, 1 and 2 in the result.
  for (std::int32_t i = 0; i < count; ++i) items.push_back(v.GetElement(low + i));
  return items;
}

std::vector<std::string> TVarUtils::VariantToStringArray(const Variant& value) {
  const Variant v = value.Deref();
  std::vector<std::string> texts;
  if (v.IsEmpty() || v.IsNull()) return texts;
  if (!v.IsArray()) {
    texts.push_back(V2Str(v));
    return texts;
  }
  // An element without a text still adds an empty string, so positions in the result match those
  // in the array.
  for (const Variant& item : VariantToVariantArray(v)) texts.push_back(V2Str(item));
  return texts;
}

void TVarUtils::VariantToStrings(const Variant& value, TStringList& list) {
  const Variant v = value.Deref();
  list.Clear();
  if (!v.IsArray()) {
    list.Add(V2Str(v));
    return;
  }
  for (const Variant& item : VariantToVariantArray(v)) list.Add(V2Str(item));
}

bool TVarUtils::IsSame(const Variant& first, const Variant& second) {
  const Variant a = first.Deref(), b = second.Deref();
  if (a.IsArray() || b.IsArray()) {
    if (!a.IsArray() || !b.IsArray() || a.ArrayCount() != b.ArrayCount()) return false;
    // Raw arrays of one element type compare by their memory (the bounds do
    // not matter); arrays of texts or variants element by element.
    if (a.ArrayElementType() == b.ArrayElementType() && VarTypeElementSize(a.ArrayElementType())) {
      const auto da = a.ArrayData(), db = b.ArrayData();
      return da.size() == db.size() && std::memcmp(da.data(), db.data(), da.size()) == 0;
    }
    // Each side keeps its own low bound, so arrays with bounds 0 to 2 and 1 to 3 can be the same.
    // The recursion also covers arrays nested in elements.
    const std::int32_t la = a.ArrayLowBound(), lb = b.ArrayLowBound();
    for (std::int32_t i = 0; i < a.ArrayCount(); ++i)
      if (!IsSame(a.GetElement(la + i), b.GetElement(lb + i))) return false;
    return true;
  }
  // Settled before VarSameValue, so its conversions never see a null or unassigned value. Null
  // against unassigned ends at this line with false.
  if (a.IsEmpty() || b.IsEmpty()) return a.IsEmpty() && b.IsEmpty();
  if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
  try {
    return VarSameValue(a, b);
  } catch (const Exception&) {
    return false;  // values that cannot be compared are not the same
  }
}

// ---------------------------------------------------------------------------

std::string VariantToString(const Variant& value, TSerializationOptions options) {
  const Variant v = value.Deref();
  TObject* object = nullptr;
  switch (v.VarType()) {
    case varDispatch:
      // Only our own objects can be written.
      if (dynamic_cast<IBaseInterface*>(v.Interface())) object = dynamic_cast<TObject*>(v.Interface());
      break;
    case varUnknown:
      // The cast gives null for a nil interface or one that is not a TObject, and the result is
      // then the empty text.
      object = dynamic_cast<TObject*>(v.Interface());
      break;
    case varObject:
      object = v.Object();
      break;
    default:
      return TJSONSerializationContext::VariantToJSON(v, options);
  }
  return object ? ObjectToString(*object, options) : std::string();
}

}  // namespace orv
