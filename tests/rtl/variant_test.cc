/*
 * Pins down how a Variant stores, converts, compares and shares its values. Conversions and
 * comparisons run through tables, where a conversion without an expected value has to raise
 * EConvertError. The later tests follow ownership: interface counts through copies and moves,
 * arrays that change independently of their copies, and references that read a variable living
 * elsewhere. The type codes are checked as plain numbers first, and the other tests then use the
 * named constants.
 */
#include "rtl/variant.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <vector>

#include "rtl/exception.h"

namespace orv {

// GoogleTest finds this by argument-dependent lookup when it prints a Variant, so it has to stand
// in Variant's own namespace and not in the unnamed one below.
void PrintTo(const Variant& v, std::ostream* os) {
  *os << VarTypeAsText(v.VarType());
  try {
    *os << " " << VarToStr(v);
  } catch (const EConvertError&) {
    // No text for it; the type is enough.
  }
}

namespace {

// A counted object that records its count, standing in for the script
// wrappers and the object model's interfaces.
class Counted : public virtual IInterface {
 public:
  std::int32_t _AddRef() noexcept override { return ++refs; }
  // Does not delete at zero: the tests keep these objects on the stack and read refs after the
  // last Variant is gone.
  std::int32_t _Release() noexcept override { return --refs; }
  std::atomic<std::int32_t> refs{0};
};

TEST(VariantTest, IsSixteenBytes) { EXPECT_EQ(sizeof(Variant), 16u); }

TEST(VariantTest, ConstructionKeepsTheTypeCodes) {
  // These three are declared before the table, so they outlive the Variants in it that point to
  // them.
  Counted obj;
  std::int32_t target = 0;
  TObject plain;
  // The codes are written as numbers, so a changed constant shows up here. Arrays and references
  // add a flag to the element's code: 0x2011 is 0x2000 plus 17 for bytes, 0x200C is 0x2000 plus 12
  // for Variants, and 0x4003 is 0x4000 plus 3 for a 32-bit integer.
  const struct {
    Variant value;
    TVarType code;
  } cases[] = {
      {Variant(), 0},
      {Variant::Null(), 1},
      {Variant(std::int16_t{-2}), 2},
      {Variant(7), 3},
      {Variant(1.5f), 4},
      {Variant(1.5), 5},
      {Variant(Currency::FromScaled(15000)), 6},
      {Variant(TDateTime(45000.5)), 7},
      {Variant::OleStr("ole"), 8},
      {Variant::FromInterface(&obj, varDispatch), 9},
      {Variant::Error(-5), 10},
      {Variant(true), 11},
      {Variant::FromInterface(&obj), 13},
      {Variant(std::int8_t{-1}), 16},
      {Variant(std::uint8_t{255}), 17},
      {Variant(std::uint16_t{65535}), 18},
      {Variant(std::uint32_t{7}), 19},
      {Variant(std::int64_t{1} << 40), 20},
      {Variant(std::uint64_t{1} << 63), 21},
      {Variant::FromObject(&plain), 73},
      {Variant::AnsiString("bytes"), 256},
      {Variant("text"), 258},
      {Variant::FromInterface(&obj, varJsPromise), 514},
      {Variant::Bytes(std::string_view("ab")), 0x2011},
      {Variant::Vector(varVariant, 2), 0x200C},
      {Variant::ByRef(&target), 0x4003},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.VarType(), c.code) << VarTypeAsText(c.code);
}

// What each conversion gives; a case without an expected value must raise
// EConvertError.
struct ConversionCase {
  const char* name;
  Variant from;
  TVarType to;
  std::optional<Variant> expected;
};

TEST(VariantTest, ConversionsFollowThePlatformRules) {
  // The last field is 45 milliseconds. The fixed text form writes them as ".45" without a leading
  // zero and the ISO form as ".045", and both must read back as this same stamp.
  const TDateTime stamp = EncodeDateTime({2024, 3, 5, 7, 8, 9, 45});
  // Currency is scaled by 10000, so FromScaled(25000) is 2.5 and rounds to the even 2, while 35000
  // is 3.5 and rounds to 4. Empty converts to the zero, false or empty text of the target, but
  // Null raises for an integer or a text. Values outside the target's range raise instead of
  // wrapping, as 300 does for a byte.
  const ConversionCase cases[] = {
      {"integer text", Variant("12"), varInteger, Variant(12)},
      {"blank-padded text", Variant(" -7 "), varInteger, Variant(-7)},
      {"decimal text rounds half to even", Variant("12.5"), varInteger, Variant(12)},
      {"decimal text rounds up", Variant("13.5"), varInteger, Variant(14)},
      {"double rounds to nearest", Variant(12.9), varInteger, Variant(13)},
      {"negative half to even", Variant(-12.5), varInteger, Variant(-12)},
      {"true is -1", Variant(true), varInteger, Variant(-1)},
      {"Boolean text as integer", Variant("True"), varInteger, Variant(-1)},
      {"currency halves to even", Variant(Currency::FromScaled(25000)), varInteger, Variant(2)},
      {"currency 3.5 rounds up", Variant(Currency::FromScaled(35000)), varInteger, Variant(4)},
      {"empty is zero", Variant(), varInteger, Variant(0)},
      {"empty is no text", Variant(), varUString, Variant("")},
      {"empty is false", Variant(), varBoolean, Variant(false)},
      {"not a number", Variant("abc"), varInteger, std::nullopt},
      {"null has no integer", Variant::Null(), varInteger, std::nullopt},
      {"null has no text", Variant::Null(), varUString, std::nullopt},
      {"byte overflow", Variant(300), varByte, std::nullopt},
      {"negative unsigned", Variant(-1), varUInt32, std::nullopt},
      {"int64 beyond int32", Variant(std::int64_t{1} << 40), varInteger, std::nullopt},
      {"uint64 beyond int64", Variant(std::numeric_limits<std::uint64_t>::max()), varInt64,
       std::nullopt},
      {"infinite double", Variant(std::numeric_limits<double>::infinity()), varInt64, std::nullopt},
      {"word from small text", Variant("65535"), varWord, Variant(std::uint16_t{65535})},
      {"uint64 from text", Variant("18446744073709551615"), varUInt64,
       Variant(std::numeric_limits<std::uint64_t>::max())},
      {"uint64 to text", Variant(std::numeric_limits<std::uint64_t>::max()), varUString,
       Variant("18446744073709551615")},
      {"whole double to text", Variant(3.0), varUString, Variant("3")},
      {"quarter to text", Variant(0.25), varUString, Variant("0.25")},
      {"large double to text", Variant(1e20), varUString, Variant("1E20")},
      {"small double to text", Variant(1.5e-7), varUString, Variant("1.5E-7")},
      {"single keeps 7 digits", Variant(0.1f), varUString, Variant("0.1")},
      {"Boolean to text", Variant(true), varUString, Variant("True")},
      {"currency to text", Variant(Currency::FromScaled(15000)), varUString, Variant("1.5")},
      {"date to text", Variant(stamp), varUString, Variant("5.3.2024 7:08:09.45")},
      {"integer to OLE string", Variant(5), varOleStr, Variant::OleStr("5")},
      {"double to 8-bit string", Variant(2.5), varString, Variant::AnsiString("2.5")},
      {"text false", Variant("false"), varBoolean, Variant(false)},
      {"text zero", Variant("0"), varBoolean, Variant(false)},
      {"text two", Variant("2"), varBoolean, Variant(true)},
      {"text yes", Variant("yes"), varBoolean, std::nullopt},
      {"number to Boolean", Variant(0.5), varBoolean, Variant(true)},
      {"text to double", Variant("1.5E-7"), varDouble, Variant(1.5e-7)},
      {"comma is no decimal separator", Variant("1,5"), varDouble, std::nullopt},
      {"text to currency", Variant("1.5"), varCurrency, Variant(Currency::FromScaled(15000))},
      {"integer to currency", Variant(3), varCurrency, Variant(Currency::FromScaled(30000))},
      {"fixed date text", Variant("5.3.2024 7:08:09.45"), varDate, Variant(stamp)},
      {"ISO date text", Variant("2024-03-05T07:08:09.045Z"), varDate, Variant(stamp)},
      {"not a date", Variant("soon"), varDate, std::nullopt},
      {"double to date", Variant(45000.5), varDate, Variant(TDateTime(45000.5))},
      {"date to double", Variant(TDateTime(45000.5)), varDouble, Variant(45000.5)},
      {"double to single", Variant(0.5), varSingle, Variant(0.5f)},
      {"single overflow", Variant(1e300), varSingle, std::nullopt},
      {"to empty", Variant(5), varEmpty, Variant()},
      {"to null", Variant(5), varNull, Variant::Null()},
      {"error code from integer", Variant(7), varError, Variant::Error(7)},
      {"text is no interface", Variant("x"), varUnknown, std::nullopt},
      {"array is no scalar", Variant::Bytes(std::string_view("a")), varInteger, std::nullopt},
      {"object is no text", Variant::FromObject(nullptr), varUString, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.expected) {
      EXPECT_THROW(c.from.AsType(c.to), EConvertError);
      continue;
    }
    const Variant got = c.from.AsType(c.to);
    // Values of different types can count as equal, as integer 1 and double 1.0 do in the
    // comparison table, so the type code is checked on its own.
    EXPECT_EQ(got.VarType(), c.expected->VarType());
    EXPECT_TRUE(VarSameValue(got, *c.expected)) << ::testing::PrintToString(got);
  }
}

TEST(VariantTest, ConversionErrorsNameBothTypes) {
  try {
    Variant("abc").ToInt32();
    // Reached only when the conversion returned; without it, a call that fails to raise would pass
    // the test.
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Could not convert variant of type (UnicodeString) into type (Integer)");
  }
}

TEST(VariantTest, DirectConversionsAgreeWithAsType) {
  EXPECT_EQ(Variant("42").ToInt32(), 42);
  // 4000000000 fits 32 unsigned bits but is above the signed maximum of 2147483647, so ToInt64
  // succeeds and ToInt32 must raise.
  EXPECT_EQ(Variant(std::uint32_t{4000000000u}).ToInt64(), 4000000000);
  EXPECT_THROW(Variant(std::uint32_t{4000000000u}).ToInt32(), EConvertError);
  EXPECT_EQ(Variant(-1).ToDouble(), -1.0);
  EXPECT_EQ(Variant("0.25").ToDouble(), 0.25);
  EXPECT_EQ(Variant(2.5).ToCurrency(), Currency::FromScaled(25000));
  EXPECT_EQ(Variant(TDateTime(2.25)).ToDateTime().fValue, 2.25);
  EXPECT_EQ(Variant::AnsiString("\xC3\xA9").ToString(), "\xC3\xA9");
  // VarToStr gives an empty text for Null, whereas AsType(varUString) raises for it in the table
  // above.
  EXPECT_EQ(VarToStr(Variant::Null()), "");
  EXPECT_EQ(VarToStr(Variant(7)), "7");
}

struct CompareCase {
  const char* name;
  Variant a;
  Variant b;
  // Reads from a to b: vrLessThan means that a is the smaller one.
  TVariantRelationship expected;
};

// Text against a number compares as a number, so "10" is greater than 9 although it would sort
// before it as text. Against a number true counts as -1, yet between two Booleans false is still
// the smaller. Null and Empty equal their own kind here and give vrNotEqual against the other
// values listed, without raising.
TEST(VariantTest, ComparisonsConvertLikeThePlatform) {
  using R = TVariantRelationship;
  const TDateTime day = EncodeDate(2024, 3, 5);
  // The integer cases guard against a lossy common type. 9007199254740993 is 2^53 + 1, which a
  // double cannot hold, so comparing as doubles would call it equal to its neighbour. Likewise, -1
  // turned into an unsigned 64-bit value would become the largest one instead of lying below 0.
  const CompareCase cases[] = {
      {"text 1 and integer 1", Variant("1"), Variant(1), R::vrEqual},
      {"integer 1 and text 1", Variant(1), Variant("1"), R::vrEqual},
      {"text compares as number", Variant("10"), Variant(9), R::vrGreaterThan},
      {"number against text", Variant(9), Variant("10"), R::vrLessThan},
      {"decimal text", Variant("2.5"), Variant(2.5), R::vrEqual},
      {"texts by code point", Variant("abc"), Variant("abd"), R::vrLessThan},
      {"texts are case-sensitive", Variant("B"), Variant("a"), R::vrLessThan},
      {"string kinds compare as text", Variant::OleStr("x"), Variant::AnsiString("x"), R::vrEqual},
      {"integer and double", Variant(1), Variant(1.0), R::vrEqual},
      {"int64 max below uint64 max", Variant(std::numeric_limits<std::int64_t>::max()),
       Variant(std::numeric_limits<std::uint64_t>::max()), R::vrLessThan},
      {"negative below unsigned", Variant(-1), Variant(std::uint64_t{0}), R::vrLessThan},
      {"large integers exactly", Variant(std::int64_t{9007199254740993}),
       Variant(std::int64_t{9007199254740992}), R::vrGreaterThan},
      {"currency and double", Variant(Currency::FromScaled(15000)), Variant(1.5), R::vrEqual},
      {"Boolean text", Variant(true), Variant("True"), R::vrEqual},
      {"Boolean order", Variant(false), Variant(true), R::vrLessThan},
      {"true is -1", Variant(true), Variant(-1), R::vrEqual},
      {"date and its text", Variant(day), Variant("5.3.2024"), R::vrEqual},
      {"date and number", Variant(day), Variant(day.fValue + 1), R::vrLessThan},
      {"null and null", Variant::Null(), Variant::Null(), R::vrEqual},
      {"null and zero", Variant::Null(), Variant(0), R::vrNotEqual},
      {"zero and null", Variant(0), Variant::Null(), R::vrNotEqual},
      {"empty and empty", Variant(), Variant(), R::vrEqual},
      {"empty and zero", Variant(), Variant(0), R::vrNotEqual},
      {"empty and no text", Variant(), Variant(""), R::vrNotEqual},
      {"empty and null", Variant(), Variant::Null(), R::vrNotEqual},
      {"NaN is not equal to itself", Variant(std::nan("")), Variant(std::nan("")), R::vrNotEqual},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VarCompareValue(c.a, c.b), c.expected);
    // Only vrEqual makes operator== true, so NaN against itself is false here too.
    EXPECT_EQ(c.a == c.b, c.expected == R::vrEqual);
  }
}

// Where VarCompareValue raises, operator== answers false: "abc" has no numeric value, and arrays
// are not compared at all. An array is therefore not even equal to itself, and its contents have
// to be compared through ArrayData.
TEST(VariantTest, IncomparableValuesRaiseButAreNeverEqual) {
  const Variant bytes = Variant::Bytes(std::string_view("ab"));
  EXPECT_THROW(VarCompareValue(Variant("abc"), Variant(1)), EConvertError);
  EXPECT_THROW(VarCompareValue(bytes, bytes), EConvertError);
  EXPECT_FALSE(Variant("abc") == Variant(1));
  EXPECT_FALSE(bytes == bytes);
}

// Equality depends on the pointer and not on the code it is held with, so one object under
// varUnknown and varDispatch is equal.
TEST(VariantTest, InterfacesCompareByIdentity) {
  Counted a, b;
  EXPECT_EQ(Variant::FromInterface(&a), Variant::FromInterface(&a, varDispatch));
  EXPECT_NE(Variant::FromInterface(&a), Variant::FromInterface(&b));
  EXPECT_THROW(VarCompareValue(Variant::FromInterface(&a), Variant(1)), EConvertError);
}

TEST(VariantTest, CopiesShareTextAndCountInterfaces) {
  Counted obj;
  {
    // refs starts at 0 and each Variant holding the object adds one, so the count equals the
    // number of holders.
    Variant v = Variant::FromInterface(&obj, varJsFunction);
    EXPECT_EQ(obj.refs, 1);
    Variant copy = v;
    EXPECT_EQ(obj.refs, 2);
    // A move hands the reference over without counting: refs stays at 2 and the source is left
    // Empty.
    Variant moved = std::move(copy);
    EXPECT_EQ(obj.refs, 2);
    EXPECT_TRUE(copy.IsEmpty());
    // A script value becomes a plain interface over the same wrapper.
    const Variant unknown = moved.AsType(varUnknown);
    EXPECT_EQ(unknown.VarType(), varUnknown);
    EXPECT_EQ(unknown.Interface(), &obj);
    // The three holders are now v, moved and unknown.
    EXPECT_EQ(obj.refs, 3);
    EXPECT_THROW(moved.AsType(varInteger), EConvertError);
    // Empty stays Empty when an interface type is asked for; it neither raises nor turns into a
    // nil interface.
    EXPECT_EQ(Variant().AsType(varJsFunction).VarType(), varEmpty);
  }
  // Every holder is gone by now. A count above zero would mean a lost release, and one below zero
  // a release too many.
  EXPECT_EQ(obj.refs, 0);

  Variant text("a longer text than any small-string buffer holds");
  Variant other = text;
  // Gives up one of the two holders of the text; the other must still read it in full.
  text = Variant(5);
  EXPECT_EQ(other.StrRef(), "a longer text than any small-string buffer holds");
  EXPECT_EQ(Variant::UString("").StrRef(), "");
  // StrRef refers to a text the Variant already holds and converts nothing, so a number raises
  // here although VarToStr would write it out.
  EXPECT_THROW(Variant(5).StrRef(), EConvertError);
}

// A nil pointer keeps the interface code and does not become Empty. The code itself is still
// checked, so varInteger is refused even for nil.
TEST(VariantTest, NilInterfaceIsHeldWithItsCode) {
  const Variant v = Variant::FromInterface(nullptr);
  EXPECT_EQ(v.VarType(), varUnknown);
  EXPECT_EQ(v.Interface(), nullptr);
  EXPECT_THROW(Variant::FromInterface(nullptr, varInteger), EConvertError);
}

TEST(VariantTest, ArraysExposeBoundsElementsAndRawData) {
  Variant ints = Variant::Vector(varInteger, 2);
  ints.PutElement(0, Variant(1));
  ints.PutElement(1, Variant("2"));  // converted to the element type
  // Two 32-bit elements, lowest byte first: 1 fills the first four bytes and 2 the next four.
  const std::vector<std::uint8_t> expected{1, 0, 0, 0, 2, 0, 0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(ints.ArrayData().begin(), ints.ArrayData().end()), expected);
  EXPECT_EQ(ints.GetElement(1).VarType(), varInteger);
  EXPECT_EQ(ints.GetElement(1).ToInt32(), 2);
  EXPECT_THROW(ints.PutElement(0, Variant("x")), EConvertError);
  // The failed conversion above must leave the old element in place.
  EXPECT_EQ(ints.GetElement(0).ToInt32(), 1);

  // Both bounds are inclusive, so 5 to 7 makes three elements.
  Variant bounded = Variant::Array(varBoolean, 5, 7);
  EXPECT_EQ(bounded.VarType(), varBoolean | varArray);
  EXPECT_EQ(bounded.ArrayLowBound(), 5);
  EXPECT_EQ(bounded.ArrayHighBound(), 7);
  EXPECT_EQ(bounded.ArrayCount(), 3);
  bounded.PutElement(6, Variant(true));
  // Index 6 is the second element. At two bytes each it starts at byte (6 - 5) * 2 = 2 and takes
  // up bytes 2 and 3.
  EXPECT_EQ(bounded.ArrayData()[2], 0xFF);  // true is stored as the 16-bit -1
  EXPECT_EQ(bounded.ArrayData()[3], 0xFF);
  EXPECT_TRUE(bounded.GetElement(6).ToBool());
  // One index below the low bound and one above the high bound; both raise.
  EXPECT_THROW(bounded.GetElement(4), EConvertError);
  EXPECT_THROW(bounded.GetElement(8), EConvertError);

  Variant strings = Variant::Vector(varUString, 2);
  // An element not yet set already reads as a text, unlike in an array of Variants, where it reads
  // as Empty.
  EXPECT_EQ(strings.GetElement(0).VarType(), varUString);
  strings.PutElement(1, Variant(3.5));
  EXPECT_EQ(strings.GetElement(1).StrRef(), "3.5");
  // Text elements have no raw form to expose, in line with the element size of 0 that varUString
  // reports.
  EXPECT_TRUE(strings.ArrayData().empty());

  Variant variants = Variant::Vector(varVariant, 2);
  // Elements of a Variant array keep the type they were given, with no conversion.
  variants.PutElement(0, Variant(7));
  EXPECT_EQ(variants.GetElement(0).VarType(), varInteger);
  EXPECT_TRUE(variants.GetElement(1).IsEmpty());

  const Variant empty = Variant::Vector(varByte, 0);
  EXPECT_EQ(empty.ArrayCount(), 0);
  // An empty array has its high bound one below its low bound, here 0 - 1 = -1.
  EXPECT_EQ(empty.ArrayHighBound(), -1);
  EXPECT_THROW(Variant::Vector(varByte, -1), EConvertError);
  EXPECT_THROW(Variant::Vector(varError, 1), EConvertError);
  EXPECT_THROW(Variant(5).ArrayCount(), EConvertError);
}

// Both ways of writing, by element and through the raw bytes, must reach the copy alone. 0x7A is
// the letter z, given as an integer and stored as a byte.
TEST(VariantTest, ArrayCopiesAreIndependent) {
  Variant bytes = Variant::Bytes(std::string_view("abc"));
  Variant copy = bytes;
  copy.PutElement(0, Variant(0x7A));
  copy.MutableArrayData()[2] = 'Z';
  EXPECT_EQ(bytes.GetElement(0).ToInt32(), 'a');
  EXPECT_EQ(bytes.ArrayData()[2], 'c');
  EXPECT_EQ(copy.GetElement(0).ToInt32(), 'z');
  EXPECT_EQ(copy.ArrayData()[2], 'Z');
  EXPECT_EQ(copy.GetElement(0).VarType(), varByte);
}

TEST(VariantTest, ByReferenceReadsThroughThePointer) {
  std::int32_t number = 5;
  const Variant n = Variant::ByRef(&number);
  // Changed after the reference was made: n holds only the pointer and reads 7 at the time of use,
  // so number has to outlive it.
  number = 7;
  EXPECT_TRUE(n.IsByRef());
  EXPECT_EQ(n.BaseType(), varInteger);
  EXPECT_EQ(n.ToInt32(), 7);
  EXPECT_EQ(n.Deref().VarType(), varInteger);
  // The comparison also goes through the pointer and then sets the number 7 against the text as a
  // number.
  EXPECT_EQ(n, Variant("7"));

  Variant inner("text");
  // A reference to a Variant reports varVariant with the reference flag, but it converts as the
  // value inside does.
  const Variant r = Variant::ByRef(&inner);
  EXPECT_EQ(r.VarType(), varVariant | varByRef);
  EXPECT_EQ(r.ToString(), "text");
  EXPECT_EQ(r.AsType(varUString).StrRef(), "text");
}

TEST(VariantTest, TypeNamesAndTests) {
  EXPECT_EQ(VarTypeAsText(varByte | varArray), "Array Byte");
  EXPECT_EQ(VarTypeAsText(varInteger | varByRef), "ByRef Integer");
  EXPECT_EQ(VarTypeAsText(varUString), "UnicodeString");
  // A code without a name is written as a dollar sign and four hexadecimal digits.
  EXPECT_EQ(VarTypeAsText(0x0FFE), "$0FFE");
  EXPECT_TRUE(VarTypeIsOrdinal(varBoolean));
  // The array or reference flag makes the ordinal and text tests answer false, while VarTypeIs
  // below still matches an array of bytes with varByte.
  EXPECT_FALSE(VarTypeIsOrdinal(varInteger | varArray));
  EXPECT_TRUE(VarTypeIsFloat(varCurrency));
  // A date is not counted as a float, although it converts to and from a double in the table
  // above.
  EXPECT_FALSE(VarTypeIsFloat(varDate));
  EXPECT_TRUE(VarTypeIsStr(varString));
  EXPECT_FALSE(VarTypeIsStr(varOleStr | varByRef));
  EXPECT_TRUE(VarTypeIs(varByte | varArray, varByte));
  EXPECT_EQ(VarTypeElementSize(varCurrency), 8u);
  EXPECT_EQ(VarTypeElementSize(varBoolean), 2u);
  // 0 stands for an element without a fixed size in bytes.
  EXPECT_EQ(VarTypeElementSize(varUString), 0u);
}

}  // namespace
}  // namespace orv
