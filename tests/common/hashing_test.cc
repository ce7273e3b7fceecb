/*
 * Checks that hashing a Variant equals hashing the raw little-endian bytes of the value it stores.
 * Cases pairs each sample value with those bytes, and one loop compares both the digest and the
 * reported size against them. Further tests pin one digest to a fixed SHA-256 text, cover values
 * that yield no digest, follow a by-reference variant to its target and check the hex form of
 * digests.
 */
#include "common/hashing.h"

#include <gtest/gtest.h>

#include "rtl/variant.h"

namespace orv {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct VariantCase {
  const char* name;
  Variant value;
  Bytes bytes;  // what must be hashed: the stored value's little-endian bytes
};

std::vector<VariantCase> Cases() {
  Variant intArray = Variant::Vector(varInteger, 2);
  intArray.PutElement(0, 1);
  intArray.PutElement(1, -2);
  Variant boolArray = Variant::Vector(varBoolean, 2);
  // Element 1 is left unset and is expected to hash as 00 00, after the FF FF of the stored true.
  boolArray.PutElement(0, true);
  // Currency is kept scaled by 10000, so one unit is 10000 = 0x2710 and its bytes start 10 27. The
  // last character of the Unicode case, U+1F600, becomes the pair D83D DE00, hashed as 3D D8 00
  // DE.
  return {
      {"integer 1", Variant(std::int32_t{1}), {0x01, 0x00, 0x00, 0x00}},
      {"shortint -1", Variant(std::int8_t{-1}), {0xFF}},
      {"byte", Variant(std::uint8_t{0x80}), {0x80}},
      {"smallint", Variant(std::int16_t{0x1234}), {0x34, 0x12}},
      {"word", Variant(std::uint16_t{0xBEEF}), {0xEF, 0xBE}},
      {"longword", Variant(std::uint32_t{0x01020304}), {4, 3, 2, 1}},
      {"int64", Variant(std::int64_t{-2}), {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"uint64", Variant(std::uint64_t{1} << 63), {0, 0, 0, 0, 0, 0, 0, 0x80}},
      {"true", Variant(true), {0xFF, 0xFF}},
      {"false", Variant(false), {0x00, 0x00}},
      {"single 1.0", Variant(1.0f), {0x00, 0x00, 0x80, 0x3F}},
      {"double 1.0", Variant(1.0), {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"date 2.5", Variant(TDateTime(2.5)), {0, 0, 0, 0, 0, 0, 0x04, 0x40}},
      {"currency 1", Variant(Currency{10000}), {0x10, 0x27, 0, 0, 0, 0, 0, 0}},
      {"error code", Variant::Error(5), {5, 0, 0, 0}},
      // Unicode texts hash their UTF-16LE code units, surrogate pairs included.
      {"unicode text",
       Variant("a\xC3\xA9\xF0\x9F\x98\x80"),
       {'a', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE}},
      {"OLE text", Variant::OleStr("ab"), {'a', 0, 'b', 0}},
      {"8-bit text", Variant::AnsiString("ab\xE9"), {'a', 'b', 0xE9}},
      {"integer array", intArray, {1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}},
      {"Boolean array", boolArray, {0xFF, 0xFF, 0, 0}},
      {"byte array", Variant::Bytes(std::string_view("xyz")), {'x', 'y', 'z'}},
  };
}

TEST(VariantHash, HashesTheStoredBytes) {
  for (const VariantCase& c : Cases()) {
    EXPECT_EQ(GetHashBytes(c.value), GetHashBytes(c.bytes)) << c.name;
    EXPECT_EQ(GetVarTypeSize(c.value), static_cast<std::int32_t>(c.bytes.size())) << c.name;
  }
}

TEST(VariantHash, IntegerOneIsTheHashOfFourBytes) {
  // SHA-256 of 01 00 00 00, as computed by any SHA-256 tool.
  // SHA-256 of 01 00 00 00 (python3 hashlib).
  EXPECT_EQ(HashDigestAsString(GetHashBytes(Variant(1))),
            "67ABDD721024F0FF4E0B3F4C2FC13BC5BAD42D0B7851D456D88D203D15AAA450");
}

TEST(VariantHash, KindsWithoutBytesGiveNothing) {
  Variant variants = Variant::Vector(varVariant, 2);
  Variant texts = Variant::Vector(varUString, 1);
  for (const Variant& v :
       {Variant(), Variant::Null(), variants, texts, Variant(""), Variant::FromObject(nullptr)}) {
    EXPECT_TRUE(GetHashBytes(v).empty()) << v.VarType();
  }
  // A size of -1 marks a value without a byte size, while the empty text has a size of 0; both
  // give an empty digest.
  EXPECT_EQ(GetVarTypeSize(Variant()), -1);
  EXPECT_EQ(GetVarTypeSize(Variant::Null()), -1);
  EXPECT_EQ(GetVarTypeSize(variants), -1);
  EXPECT_EQ(GetVarTypeSize(Variant("")), 0);
}

TEST(VariantHash, ByReferenceHashesTheTarget) {
  std::int32_t value = 7;
  EXPECT_EQ(GetHashBytes(Variant::ByRef(&value)), GetHashBytes(Variant(7)));
  // The size is that of the int32 target, 4, not of the pointer.
  EXPECT_EQ(GetVarTypeSize(Variant::ByRef(&value)), 4);
}

TEST(VariantHash, DigestText) {
  EXPECT_EQ(HashDigestAsString(Bytes{0x00, 0x0F, 0xA5, 0xFF}), "000FA5FF");
  EXPECT_EQ(HashDigestAsString(Bytes{}), "");
}

}  // namespace
}  // namespace orv
