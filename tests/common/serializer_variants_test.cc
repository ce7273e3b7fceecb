// Every kind of variant and of variant array through the three formats: what
// each gives back after a round trip through the serializer.
#include <gtest/gtest.h>

#include "common/serializer.h"
#include "common/variant_compare.h"

namespace orv::test {
namespace {

// Sends variants through the serializer in the binary, JSON and XML formats and compares what
// comes back with a table of expected results. A value travels as the single persistent property
// of a holder object: Through writes one holder to text, reads that text into a second holder and
// returns the value found there. ArrayOf, Texts and Items build the arrays used both as inputs and
// as expectations. The last two tests cover the simple-variant form of JSON and the limit on
// nested variant arrays.
class TVariantHolder : public TObject, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TVariantHolder, TObject)
  Variant fValue;
};
void TVariantHolder::DeclareProperties(TPropertyTableBuilder<TVariantHolder>& p) {
  p.Property("Value", &TVariantHolder::fValue);
}

// The same options drive both the write and the read, so they must name one format for the whole
// trip.
Variant Through(const Variant& value, TSerializationOptions options) {
  TVariantHolder holder;
  holder.fValue = value;
  const std::string text = ObjectToString(holder, options);
  TVariantHolder back;
  // The target starts with a text that no case expects. Without it, a read that never touched the
  // property would pass the "empty" case, because a fresh Variant is empty too.
  back.fValue = Variant("not read");
  StringToObject(text, back, options);
  return back.fValue;
}

template <class T>
Variant ArrayOf(TVarType type, std::int32_t low, std::initializer_list<T> items) {
  // The upper bound is inclusive: two items from 5 give bounds 5 to 6, and an empty list from 0
  // gives 0 to -1, an array without elements.
  Variant a = Variant::Array(type, low, low + static_cast<std::int32_t>(items.size()) - 1);
  std::int32_t i = low;
  for (const T& item : items) a.PutElement(i++, Variant(item));
  return a;
}

Variant Texts(TVarType type, std::int32_t low, std::initializer_list<const char*> items) {
  Variant a = Variant::Array(type, low, low + static_cast<std::int32_t>(items.size()) - 1);
  std::int32_t i = low;
  for (const char* item : items) {
    // Only varString arrays get 8-bit elements. Arrays of varOleStr and varUString are both filled
    // from OLE strings, so the varUString case depends on PutElement accepting that kind.
    Variant v = type == varString ? Variant::AnsiString(item) : Variant::OleStr(item);
    a.PutElement(i++, v);
  }
  return a;
}

Variant Items(std::initializer_list<Variant> items) {
  // Variant arrays start at 0 here, and an empty list gives the bounds 0 to -1 as in the other
  // builders.
  Variant a = Variant::Array(varVariant, 0, static_cast<std::int32_t>(items.size()) - 1);
  std::int32_t i = 0;
  for (const Variant& item : items) a.PutElement(i++, item);
  return a;
}

TEST(SerializerVariants, EveryKindThroughEveryFormat) {
  const TDateTime date = EncodeDateTime({2024, 1, 31, 13, 5, 9, 250});
  // The length 5 is passed explicitly because the data starts with a zero byte; a view made from
  // the pointer alone would end there and be empty.
  const Variant bytes = Variant::Bytes(std::string_view("\x00\x01\x7F\x80\xFF", 5));
  const Variant noBytes = Variant::Array(varByte, 0, -1);
  const Variant nested = Items({Variant(true)});

  // A default Variant() in a result column is a real expectation, as XML gives for the empty date.
  // "Unchanged" therefore needs a marker of its own rather than an empty cell.
  struct TCase {
    const char* name;
    Variant value;
    Variant binary;  // what each format gives back
    Variant json;
    Variant xml;
  };
  // Stands for "the value itself".
  const Variant same = Variant::Error(0x5A3E);
  // Columns are name, input, then the binary, JSON and XML results. For example, int16 -2 stays
  // int16 in binary and XML but returns from JSON as int64 -2, while the single 1.5 widens to a
  // double in binary and XML and returns from JSON as the text "1.5".
  const TCase cases[] = {
      {"empty", Variant(), same, Variant::Null(), same},
      {"null", Variant::Null(), same, same, same},
      {"int16", Variant(std::int16_t{-2}), same, Variant(std::int64_t{-2}), same},
      {"int32", Variant(std::int32_t{123456789}), same, Variant(std::int64_t{123456789}), same},
      {"single", Variant(1.5f), Variant(1.5), Variant::UString("1.5"), Variant(1.5)},
      {"double", Variant(-0.1), same, Variant::UString("-0.1"), same},
      {"whole double", Variant(2.0), same, Variant::UString("2.0"), same},
      {"currency", Variant(Currency::FromScaled(123456)), Variant(12.3456),
       Variant::UString("12.3456"), same},
      {"date", Variant(date), same, same, same},
      {"empty date", Variant(TDateTime(0)), same, Variant::Null(), Variant()},
      {"OLE string", Variant::OleStr("Gr\xC3\xBC\xC3\x9F" "e"), same,
       Variant::UString("Gr\xC3\xBC\xC3\x9F" "e"), Variant::UString("Gr\xC3\xBC\xC3\x9F" "e")},
      {"Boolean", Variant(true), same, same, same},
      {"int8", Variant(std::int8_t{-5}), same, Variant(std::int64_t{-5}), same},
      {"uint8", Variant(std::uint8_t{200}), same, Variant(std::int64_t{200}), same},
      {"uint16", Variant(std::uint16_t{60000}), same, Variant(std::int64_t{60000}), same},
      {"uint32", Variant(std::uint32_t{4000000000u}), same, Variant(std::int64_t{4000000000}),
       Variant(std::int64_t{4000000000})},
      {"int64", Variant(std::int64_t{-9007199254740993}), same, same, same},
      {"uint64", Variant(UINT64_MAX), same, same, same},
      {"8-bit string", Variant::AnsiString("Gr\xC3\xBC\xC3\x9F" "e"), same,
       Variant::UString("Gr\xC3\xBC\xC3\x9F" "e"), Variant::UString("Gr\xC3\xBC\xC3\x9F" "e")},
      {"Unicode string", Variant::UString("\xCE\xA9\xF0\x9F\x98\x80"), same, same, same},
      {"empty string", Variant::UString(""), same, same, same},
      // Arrays: raw element kinds keep their type; bounds start at 0.
      {"bytes", bytes, same, same, same},
      {"no bytes", noBytes, same, same, same},
      {"int32 from 5", ArrayOf<std::int32_t>(varInteger, 5, {1, -2}),
       ArrayOf<std::int32_t>(varInteger, 0, {1, -2}), ArrayOf<std::int32_t>(varInteger, 0, {1, -2}),
       ArrayOf<std::int32_t>(varInteger, 0, {1, -2})},
      {"doubles", ArrayOf<double>(varDouble, 0, {0.5, -1e300}), same, same, same},
      {"singles", ArrayOf<float>(varSingle, 0, {0.5f}), same, same, same},
      {"Booleans", ArrayOf<bool>(varBoolean, 0, {true, false}), same, same, same},
      {"int64s", ArrayOf<std::int64_t>(varInt64, 0, {-1, 1099511627776}), same, same, same},
      {"uint64s", ArrayOf<std::uint64_t>(varUInt64, 0, {UINT64_MAX}), same, same, same},
      {"currencies", ArrayOf<Currency>(varCurrency, 0, {Currency::FromScaled(123456)}), same,
       same, same},
      {"dates", ArrayOf<TDateTime>(varDate, 0, {date, TDateTime(0)}), same, same, same},
      {"int16s", ArrayOf<std::int16_t>(varSmallint, 0, {-3}), same, same, same},
      {"int8s", ArrayOf<std::int8_t>(varShortInt, 0, {-3}), same, same, same},
      {"uint16s", ArrayOf<std::uint16_t>(varWord, 0, {65535}), same, same, same},
      {"uint32s", ArrayOf<std::uint32_t>(varUInt32, 0, {4000000000u}), same, same, same},
      // Every kind of string array reads back as OLE strings from 0.
      {"OLE strings", Texts(varOleStr, 0, {"a", "bc"}), same, same, same},
      {"Unicode strings from 1", Texts(varUString, 1, {"a", "\xCE\xA9"}),
       Texts(varOleStr, 0, {"a", "\xCE\xA9"}), Texts(varOleStr, 0, {"a", "\xCE\xA9"}),
       Texts(varOleStr, 0, {"a", "\xCE\xA9"})},
      {"8-bit strings", Texts(varString, 0, {"x"}), Texts(varOleStr, 0, {"x"}),
       Texts(varOleStr, 0, {"x"}), Texts(varOleStr, 0, {"x"})},
      {"no strings", Texts(varOleStr, 0, {}), same, same, same},
      {"variants", Items({Variant(std::int32_t{7}), Variant("x"), Variant::Null(), bytes, nested}),
       same,
       Items({Variant(std::int64_t{7}), Variant::UString("x"), Variant::Null(), bytes,
              nested}),
       same},
      {"no variants", Items({}), same, same, same},
  };
  for (const TCase& c : cases) {
    auto expected = [&](const Variant& e) {
      // Replaces the marker with the case's input. The type is tested first, so ErrorCode is asked
      // only of error variants; an input equal to the marker could not be told apart from it.
      return e.VarType() == varError && e.ErrorCode() == same.ErrorCode() ? c.value : e;
    };
    // The checks do not stop the loop, so one run reports each failing kind together with its
    // format and name.
    EXPECT_TRUE(SameVariant(expected(c.binary), Through(c.value, soBinary))) << "binary " << c.name;
    EXPECT_TRUE(SameVariant(expected(c.json), Through(c.value, kReadOptions))) << "JSON " << c.name;
    EXPECT_TRUE(SameVariant(expected(c.xml), Through(c.value, soXML))) << "XML " << c.name;
  }
}

TEST(SerializerVariants, SimpleVariantsInJSON) {
  // Plain JSON values: arrays of texts come back as arrays of variants.
  const Variant strings = Texts(varOleStr, 0, {"a", "b"});
  // Without soSimpleVariant the table above expects the same input back as an OLE string array;
  // with it the element type is lost and each text returns as a Unicode string.
  EXPECT_TRUE(SameVariant(Items({Variant::UString("a"), Variant::UString("b")}),
                          Through(strings, kReadOptions | soSimpleVariant)));
}

// Variant arrays from a peer nest at most MaxVariantArrayDepth levels (64):
// their item names grow with each level, so 1,000 levels in 66 KB would
// write back as 15 MB.
TEST(SerializerVariants, NestingOfVariantArraysIsCapped) {
  auto nested = [](int levels) {
    Variant v = Variant::UString("core");
    // Each pass wraps the previous value in a one-element array, so nested(2) is an array holding
    // an array holding "core".
    for (int i = 0; i < levels; ++i) v = Items({v});
    return v;
  };
  const int cap = VariantReadLimits().MaxArrayDepth;
  // Stops the test if the limit changes, since the comment above and the choice of 400 as a far
  // larger depth both assume 64.
  ASSERT_EQ(cap, 64);
  // The casts give the braced list a single element type, which the range-for needs to deduce it.
  for (const TSerializationOptions options : {TSerializationOptions(soBinary), kReadOptions,
                                              TSerializationOptions(soXML)}) {
    SCOPED_TRACE(options);
    // The limit itself is allowed: 64 levels must survive unchanged, while 65, the first depth
    // beyond it, must throw.
    EXPECT_TRUE(SameVariant(nested(cap), Through(nested(cap), options)));
    EXPECT_THROW(Through(nested(cap + 1), options), ESerializationError);
    EXPECT_THROW(Through(nested(400), options), ESerializationError);
  }
}

}  // namespace
}  // namespace orv::test
