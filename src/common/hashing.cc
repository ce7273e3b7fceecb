/*
 * Turns a variant into the bytes its digest is computed from, and digests into text. GetHashBytes
 * follows a by-reference value, has ValueBytes lay out its bytes and passes them to the overload
 * that hashes raw bytes. GetVarTypeSize works out the length with its own switch and never builds
 * the bytes, so a change to the layout of one kind has to be made in both.
 */
#include "common/hashing.h"

#include <bit>
#include <cstring>

#include "rtl/unicode.h"
#include "rtl/variant.h"

namespace orv {

namespace {

// Stops the build on a big-endian target, where RawBytes would copy the same number in reverse
// order and so change its digest.
static_assert(std::endian::native == std::endian::little,
              "hashed values are the little-endian bytes of the stored value");

// The type T fixes how many bytes are hashed, so callers cast to the exact width of the kind: 1
// gives 01 00 as a varSmallint but 01 00 00 00 as a varInteger.
template <class T>
std::vector<std::uint8_t> RawBytes(T value) {
  std::vector<std::uint8_t> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// The bytes that stand for the value; nothing for kinds that have none.
std::vector<std::uint8_t> ValueBytes(const Variant& v) {
  if (v.IsArray()) {
    const std::span<const std::uint8_t> data = v.ArrayData();
    return {data.begin(), data.end()};
  }
  switch (v.VarType()) {
    case varShortInt:
      return RawBytes(static_cast<std::int8_t>(v.ToInt64()));
    case varByte:
      return RawBytes(static_cast<std::uint8_t>(v.ToInt64()));
    case varSmallint:
      return RawBytes(static_cast<std::int16_t>(v.ToInt64()));
    case varWord:
      return RawBytes(static_cast<std::uint16_t>(v.ToInt64()));
    case varBoolean:  // two bytes: 0 or -1
      return RawBytes(static_cast<std::int16_t>(v.ToBool() ? -1 : 0));
    case varInteger:
      return RawBytes(v.ToInt32());
    case varUInt32:
      return RawBytes(static_cast<std::uint32_t>(v.ToInt64()));
    case varError:
      return RawBytes(v.ErrorCode());
    case varSingle:
      return RawBytes(static_cast<float>(v.ToDouble()));
    case varDouble:
    case varDate:
      return RawBytes(v.ToDouble());
    case varCurrency:
      return RawBytes(v.ToCurrency().fScaled);
    case varInt64:
      return RawBytes(v.ToInt64());
    case varUInt64:
      return RawBytes(v.ToUInt64());
    case varOleStr:
    case varUString: {
      // The text is held as UTF-8 and converted first, so "A" gives 41 00. The returned vector
      // copies the bytes before units is destroyed.
      const std::u16string units = Utf8ToUtf16(v.StrRef());
      const auto* first = reinterpret_cast<const std::uint8_t*>(units.data());
      return {first, first + units.size() * 2};
    }
    case varString:
      return {v.StrRef().begin(), v.StrRef().end()};
    default:
      return {};
  }
}

}  // namespace

std::int32_t GetVarTypeSize(const Variant& value) {
  const Variant v = value.Deref();
  if (v.IsArray()) {
    const std::size_t element = VarTypeElementSize(v.ArrayElementType());
    if (element == 0) return -1;
    // Three elements of 4 bytes give 12; an empty array of sized elements gives 0, not -1.
    return static_cast<std::int32_t>(element * static_cast<std::size_t>(v.ArrayCount()));
  }
  switch (v.BaseType()) {
    case varError:
      return 4;
    // A script value counts as the handle it holds.
    case varJsObject:
    case varJsClassConstructor:
    case varJsPromise:
    case varJsPromiseResolver:
    case varJsFunction:
    case varJsModuleNamespace:
    case varJsArray:
      return 8;
    case varOleStr:
    case varUString:
      // A character above U+FFFF takes two units and so counts as 4 bytes.
      return static_cast<std::int32_t>(2 * Utf16Length(v.StrRef()));
    case varString:
      return static_cast<std::int32_t>(v.StrRef().size());
    default: {
      // The numbers, dates and Booleans are as large as an array element.
      const std::size_t size = VarTypeElementSize(v.BaseType());
      return size == 0 ? -1 : static_cast<std::int32_t>(size);
    }
  }
}

std::vector<std::uint8_t> GetHashBytes(const Variant& value) {
  return GetHashBytes(ValueBytes(value.Deref()));
}

std::string HashDigestAsString(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The byte 0x3F gives "3" from its high half, then "F" from its low half.
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  return text;
}

std::string GetHashString(std::span<const std::uint8_t> bytes) {
  return HashDigestAsString(GetHashBytes(bytes));
}

}  // namespace orv
