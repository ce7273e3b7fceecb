/*
 * Loads fixture files as raw bytes and turns their JSON descriptions into variants, so that a test
 * can set what a reader produced against what was described. Described is the centre: it picks the
 * type code, builds arrays from raw bytes or item by item, and calls itself for arrays of
 * variants. Its reading flag chooses between the value as written and the value as it comes back.
 */
#pragma once
// The result tables that the stand-in server wrote under
// tests/fixtures/wire_values: each .bin beside a .json describing it (see
// the README there). Shared by the tests of the binary format and of the
// result table.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/serializer.h"
#include "rtl/currency.h"
#include "rtl/number_text.h"
#include "rtl/variant.h"

namespace orv::test {

// A file that cannot be opened records a non-fatal failure and yields an empty string, so the
// calling test goes on with no bytes.
inline std::string ReadFixture(const std::string& name) {
  // Binary mode keeps line-end bytes untouched on platforms that translate them in text mode.
  std::ifstream file(std::string(ORV_FIXTURES_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(file.good()) << name;
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Parses the node's text as an integer instead of going through a double, which would round values
// above 2^53. The node must exist, since it is dereferenced unchecked.
inline std::int64_t DescribedInt(const TJSONValue* v) { return StrToInt64(v->Text()); }

// A value from its description: as written, or (reading) as a reader gives
// it back ("reads_as", string arrays of every kind as OLE strings).
inline Variant Described(const TJSONValue& d, bool reading) {
  TVarType vt = static_cast<TVarType>(DescribedInt(d.Find("vt")));
  // Must come before the array test below: reads_as replaces the whole code, the array flag
  // included.
  if (reading && d.Find("reads_as")) vt = static_cast<TVarType>(DescribedInt(d.Find("reads_as")));
  const TJSONValue* value = d.Find("value");
  // The array flag is a bit on top of the element type, so masking with varTypeMask leaves the
  // element type alone.
  if (vt & varArray) {
    const TVarType element = vt & varTypeMask;
    // With "hex" the element memory is given byte for byte, in the byte order of the machine that
    // reads it. The element type needs a fixed, non-zero size because it divides the length: 8
    // bytes of 4-byte integers give 8 / 4 - 1 = 1 as the high bound.
    if (const TJSONValue* hex = d.Find("hex")) {
      const std::vector<std::uint8_t> bytes = HexToBytes(hex->Text());
      const std::size_t size = VarTypeElementSize(element);
      Variant a = Variant::Array(element, 0, static_cast<std::int32_t>(bytes.size() / size) - 1);
      // No bytes means bounds 0..-1, an empty array; the copy is skipped because memcpy must not
      // get a null pointer even for length zero.
      if (!bytes.empty()) std::memcpy(a.MutableArrayData().data(), bytes.data(), bytes.size());
      return a;
    }
    const auto count = static_cast<std::int32_t>(value->Count());
    const bool strings = VarTypeIsStr(element);
    // Only the element type of the array depends on reading; the string items below are built as
    // OLE strings either way.
    Variant a = Variant::Array(strings && reading ? varOleStr : element, 0, count - 1);
    for (std::int32_t i = 0; i < count; ++i) {
      const TJSONValue& item = *value->Child(static_cast<std::size_t>(i));
      Variant v;
      if (element == varVariant)
        v = Described(item, reading);
      else if (strings)
        v = Variant::OleStr(std::string(item.Text()));
      else if (element == varBoolean)
        v = Variant(item.IsTrue());
      else if (element == varCurrency)
        v = Variant(Currency::FromScaled(DescribedInt(&item)));
      else if (element == varUInt64)
        v = Variant(StrToUInt64(item.Text()));
      else if (element == varDouble || element == varSingle || element == varDate)
        v = Variant(StrToFloat(item.Text()));
      else
        v = Variant(DescribedInt(&item));
      // Items are often built wider than the element, such as a 64-bit integer for a varSmallint
      // array, and rely on the array to bring them to its element type.
      a.PutElement(i, v);
    }
    return a;
  }
  // The casts matter: the constructor takes the type code from the C++ type, so a varSmallint
  // without its cast would become a varInt64.
  switch (vt) {
    case varEmpty:
      return Variant();
    case varNull:
      return Variant::Null();
    case varSmallint:
      return Variant(static_cast<std::int16_t>(DescribedInt(value)));
    case varInteger:
      return Variant(static_cast<std::int32_t>(DescribedInt(value)));
    case varSingle:
      return Variant(static_cast<float>(StrToFloat(value->Text())));
    case varDouble:
      return Variant(StrToFloat(value->Text()));
    case varCurrency:
      // A single currency is described as a decimal number, array items as the scaled integer: 1.5
      // here and 15000 there mean the same amount.
      return Variant(Currency::FromDouble(StrToFloat(value->Text())));
    case varDate:
      return Variant(TDateTime(StrToFloat(value->Text())));
    case varOleStr:
      return Variant::OleStr(std::string(value->Text()));
    case varBoolean:
      return Variant(value->IsTrue());
    case varShortInt:
      return Variant(static_cast<std::int8_t>(DescribedInt(value)));
    case varByte:
      return Variant(static_cast<std::uint8_t>(DescribedInt(value)));
    case varWord:
      return Variant(static_cast<std::uint16_t>(DescribedInt(value)));
    case varUInt32:
      return Variant(static_cast<std::uint32_t>(DescribedInt(value)));
    case varInt64:
      return Variant(DescribedInt(value));
    case varUInt64:
      return Variant(StrToUInt64(value->Text()));
    case varString:
      return Variant::AnsiString(std::string(value->Text()));
    case varUString:
      return Variant::UString(std::string(value->Text()));
    default:
      // An unknown code fails the test without stopping it; the caller gets an empty variant.
      ADD_FAILURE() << "no description for type " << vt;
      return Variant();
  }
}

// The stand-in's tables.
inline constexpr const char* kGoldenTables[] = {"tdata_empty_table", "tdata_grantee_row",
                                                "tdata_scalar_kinds", "tdata_array_kinds",
                                                "tdata_mixed_records"};

}  // namespace orv::test
