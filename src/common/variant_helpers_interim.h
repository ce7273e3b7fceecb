#pragma once
// INTERIM: the few tolerant variant conversions and byte helpers that the
// parameter lists and result tables use, until the foundation's own variant
// helpers land. Same names and rules as those; this header goes when they
// arrive (their declarations then clash with these on purpose).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "rtl/date_time.h"
#include "rtl/number_text.h"
#include "rtl/stream.h"
#include "rtl/text.h"
#include "rtl/unicode.h"
#include "rtl/variant.h"

namespace orv {

// False for null, unassigned, a nil interface, the empty dates (0 and
// -700000) and an empty text.
inline bool VarHasValue(const Variant& value) {
  const Variant v = value.Deref();
  switch (v.VarType()) {
    case varEmpty:
    case varNull:
      return false;
    case varDate:
      return !IsEmptyDate(v.ToDateTime());
    case varOleStr:
    case varString:
    case varUString:
      return !v.StrRef().empty();
    default:
      return !v.IsInterface() || v.Interface() != nullptr;
  }
}

// The text of a value; empty for values without one (no value, interfaces,
// objects, arrays) and when the conversion fails.
inline std::string V2Str(const Variant& value) {
  if (!VarHasValue(value)) return {};
  const Variant v = value.Deref();
  if (v.IsArray() || v.IsInterface() || v.VarType() == varObject) return {};
  try {
    return v.ToString();
  } catch (const Exception&) {
    return {};
  }
}

// A Boolean as it is; a text read as a Boolean ("True"/"False" in any case
// or a number), else "T" or "F" in any case; anything else the default.
inline bool V2Bool(const Variant& value, bool defaultValue) {
  const Variant v = value.Deref();
  if (v.VarType() == varBoolean) return v.ToBool();
  if (!v.IsString()) return defaultValue;
  bool b;
  if (TryStrToBool(v.StrRef(), b)) return b;
  if (SameText(v.StrRef(), "T")) return true;
  if (SameText(v.StrRef(), "F")) return false;
  return defaultValue;
}

// Milliseconds since 1970-01-01 as a date-time; 0 stays the zero date.
inline TDateTime FromJSDate(double milliseconds) {
  return TDateTime(milliseconds == 0 ? 0.0 : milliseconds / 86400000.0 + 25569.0);
}

struct TVarUtils {
  // An array as it is; a text as the byte array of its stored characters
  // (UTF-16LE for Unicode and OLE texts, the bytes of an 8-bit text); an
  // empty text and anything else unassigned.
  static Variant VariantBlobToArray(const Variant& value) {
    const Variant v = value.Deref();
    if (v.IsArray()) return v;
    if (!v.IsString() || v.StrRef().empty()) return Variant();
    if (v.VarType() == varString) return Variant::Bytes(std::string_view(v.StrRef()));
    const std::u16string units = Utf8ToUtf16(v.StrRef());
    std::vector<std::uint8_t> bytes(units.size() * 2);
    for (std::size_t i = 0; i < units.size(); ++i) {
      bytes[2 * i] = static_cast<std::uint8_t>(units[i] & 0xFF);
      bytes[2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
    }
    return Variant::Bytes(bytes);
  }

  // The whole stream from position 0 as a byte array; unassigned for no
  // stream or when reading fails.
  static Variant StreamToVariant(TStream* stream) {
    if (!stream) return Variant();
    try {
      const std::int64_t size = stream->Size();
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
      stream->SetPosition(0);
      if (size > 0) stream->ReadBuffer(bytes.data(), size);
      return Variant::Bytes(bytes);
    } catch (const Exception&) {
      return Variant();
    }
  }

  // Writes the value's bytes at the stream's position: an array its raw
  // bytes, a text its UTF-8 (or 8-bit) bytes, anything else nothing; then
  // rewinds when asked.
  static void VariantToStream(const Variant& value, TStream& stream, bool rewind) {
    const Variant v = value.Deref();
    if (v.IsArray()) {
      const auto data = v.ArrayData();
      if (!data.empty()) stream.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
    } else if (v.IsString()) {
      stream.WriteBuffer(v.StrRef());
    }
    if (rewind) stream.SetPosition(0);
  }

  // Two arrays are the same when their element counts are equal and the
  // first count bytes of their data are; other values by the variant
  // comparison, a failing comparison counting as different.
  static bool IsSame(const Variant& a, const Variant& b) {
    if (a.IsArray() && b.IsArray()) {
      const std::int32_t count = a.ArrayCount();
      if (count != b.ArrayCount()) return false;
      const auto da = a.ArrayData(), db = b.ArrayData();
      const auto n = static_cast<std::size_t>(count);
      if (da.size() < n || db.size() < n) return false;
      return std::memcmp(da.data(), db.data(), n) == 0;
    }
    try {
      return VarSameValue(a, b);
    } catch (const Exception&) {
      return false;
    }
  }
};

}  // namespace orv
