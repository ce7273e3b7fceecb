// The tolerant conversions and the moves between variants, bytes, texts,
// lists and streams.
#include "common/variant_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/interfaced_object.h"
#include "common/serializer_fakes.h"
#include "common/variant_compare.h"

namespace orv::test {
namespace {

// The tests keep these objects on the stack, so dropping the last reference must not delete them.
class TCountedChild : public TFakeChild, public TUncounted {};

// The variant refers to the caller's object, which therefore has to outlive it.
Variant Interface(TCountedChild& object) {
  return Variant::FromInterface(RefPtr<IInterface>(static_cast<TUncounted*>(&object)));
}

TEST(VariantUtils, Tests) {
  // Texts count as Boolean only when the second argument allows it, and then in any letter case.
  // "yes" is not among the accepted words.
  EXPECT_FALSE(VarIsBool(Variant("TRUE")));
  EXPECT_TRUE(VarIsBool(Variant("TRUE"), true));
  EXPECT_TRUE(VarIsBool(Variant("f"), true));
  EXPECT_FALSE(VarIsBool(Variant("yes"), true));
  EXPECT_TRUE(VarIsBool(Variant(false)));

  // Only variants of the date type qualify: a plain 0.0 does not, and neither does Null, despite
  // the name.
  EXPECT_TRUE(VarIsNullOrZeroDate(Variant(TDateTime(0))));
  EXPECT_TRUE(VarIsNullOrZeroDate(Variant(kEmptyDate)));
  EXPECT_FALSE(VarIsNullOrZeroDate(Variant::Null()));
  EXPECT_FALSE(VarIsNullOrZeroDate(Variant(0.0)));

  // Besides Empty and Null, the zero date, the empty date, an empty text of any string kind and a
  // null interface count as no value.
  const Variant noValue[] = {Variant(), Variant::Null(), Variant(TDateTime(0)), Variant(kEmptyDate),
                             Variant(""), Variant::AnsiString(""), Variant::OleStr(""),
                             Variant::FromInterface(nullptr)};
  for (const Variant& v : noValue) {
    EXPECT_TRUE(VarIsNullOrEmptyOrClear(v)) << Describe(v);
    EXPECT_FALSE(VarHasValue(v)) << Describe(v);
  }
  // Zero, false, a single blank and even a byte array without elements are values; only the type
  // or an empty text makes a variant valueless.
  const Variant values[] = {Variant(0), Variant(false), Variant(" "), Variant(TDateTime(1)),
                            Variant::Bytes(std::string_view())};
  for (const Variant& v : values) EXPECT_TRUE(VarHasValue(v)) << Describe(v);

  // The narrower test looks only for Empty and Null, so an empty text is not caught by it.
  EXPECT_TRUE(VarIsNullOrEmpty(Variant()));
  EXPECT_FALSE(VarIsNullOrEmpty(Variant("")));
  // The count includes both bounds: 5..7 gives 7 - 5 + 1 = 3. A vector of 4 starts at 0 and so
  // ends at 3.
  EXPECT_EQ(VarArrayElementCount(Variant::Array(varInteger, 5, 7)), 3);
  EXPECT_EQ(VarCreateVector(varByte, 4).ArrayHighBound(), 3);
}

TEST(VariantUtils, TolerantConversions) {
  // Declared before the variant that refers to it, so it is destroyed after it.
  TCountedChild object;
  const Variant intf = Interface(object);

  struct TStrCase {
    Variant v;
    const char* text;
  };
  // Whatever has no sensible text gives the default instead of an exception: zero dates,
  // interfaces and byte arrays are treated like Null.
  for (const TStrCase& c : {TStrCase{Variant::Null(), ""}, TStrCase{Variant(), ""},
                            TStrCase{Variant(""), ""}, TStrCase{Variant(TDateTime(0)), ""},
                            TStrCase{Variant(kEmptyDate), ""}, TStrCase{intf, ""},
                            TStrCase{Variant(3.5), "3.5"}, TStrCase{Variant(12), "12"},
                            TStrCase{Variant(true), "True"}, TStrCase{Variant::Bytes("ab"), ""}}) {
    EXPECT_EQ(V2Str(c.v), c.text) << Describe(c.v);
  }
  EXPECT_EQ(V2Str(Variant::Null(), "d"), "d");
  EXPECT_EQ(V2Str(Variant("x"), "d"), "x");
  EXPECT_EQ(V2Str(intf, "d"), "d");
  // The text is passed on as it stands; its form as a GUID is not checked.
  EXPECT_EQ(V2Guid(Variant("{not checked}")), "{not checked}");
  EXPECT_EQ(V2Guid(Variant::Null()), "");

  struct TIntCase {
    Variant v;
    std::int64_t int32;  // V2Int with default -1
    std::int64_t int64;  // V2Int64 with default -1
  };
  // Floating-point numbers are cut towards zero, so -12.9 gives -12, but a text has to be a whole
  // number and "12.5" falls back to the default. Out of range also means the default: 9999999999
  // fits only V2Int64, and 1e19 fits neither, as 2^63 is about 9.2e18. Currency, dates and
  // unsigned 64-bit integers give the default even where the number would fit.
  const TIntCase ints[] = {
      {Variant("12"), 12, 12},
      {Variant(" -7 "), -7, -7},
      {Variant("12.5"), -1, -1},
      {Variant("9999999999"), -1, 9999999999},
      {Variant(12.9), 12, 12},
      {Variant(-12.9), -12, -12},
      {Variant(1.5f), 1, 1},
      {Variant(1e19), -1, -1},
      {Variant(std::nan("")), -1, -1},
      {Variant(true), -1, -1},
      {Variant(Currency::FromScaled(10000)), -1, -1},
      {Variant(TDateTime(5)), -1, -1},
      {Variant::Null(), -1, -1},
      {Variant(std::int8_t{-5}), -5, -5},
      {Variant(std::uint32_t{4000000000u}), -1, 4000000000},
      {Variant(std::int64_t{5000000000}), -1, 5000000000},
      {Variant(std::uint64_t{1}), -1, -1},
  };
  for (const TIntCase& c : ints) {
    EXPECT_EQ(V2Int(c.v, -1), c.int32) << Describe(c.v);
    EXPECT_EQ(V2Int64(c.v, -1), c.int64) << Describe(c.v);
  }

  struct TBoolCase {
    Variant v;
    int result;  // with default 2 when it stands
  };
  // Among texts, numbers work too: "0" is false and "2" is true. Numeric variants are not
  // converted, so 1 and 1.0 leave the default standing.
  const TBoolCase bools[] = {
      {Variant("yes"), 2},  {Variant("t"), 1},      {Variant("False"), 0}, {Variant("TRUE"), 1},
      {Variant("0"), 0},    {Variant("2"), 1},      {Variant("F"), 0},     {Variant(1), 2},
      {Variant(true), 1},   {Variant::Null(), 2},   {Variant(""), 2},      {Variant(1.0), 2},
  };
  for (const TBoolCase& c : bools) {
    // Each input runs with both defaults; a single run could not tell a converted false from a
    // default of false.
    EXPECT_EQ(V2Bool(c.v, false), c.result == 2 ? false : c.result == 1) << Describe(c.v);
    EXPECT_EQ(V2Bool(c.v, true), c.result == 2 ? true : c.result == 1) << Describe(c.v);
  }

  const TDateTime date = EncodeDateTime({2024, 1, 31, 13, 5, 9, 250});
  // -700000 stands for "no date" in the result. Null, the zero date and a text that cannot be read
  // all lead to it, so a caller does not see 0 for a missing date.
  EXPECT_EQ(V2DateTime(Variant::Null()).fValue, -700000);
  EXPECT_EQ(V2DateTime(Variant(TDateTime(0))).fValue, -700000);
  EXPECT_EQ(V2DateTime(Variant("not a date")).fValue, -700000);
  EXPECT_EQ(V2DateTime(Variant(date)).fValue, date.fValue);
  // The trailing Z causes no shift: the hour stays 13, whatever the time zone of the machine.
  EXPECT_EQ(V2DateTime(Variant("2024-01-31T13:05:09.250Z")).fValue, date.fValue);
  EXPECT_EQ(V2DateTime(Variant(DateTimeToStr(date))).fValue, date.fValue);
  EXPECT_EQ(V2Date(Variant(45000.75)).fValue, 45000.75) << "the time of day is kept";

  // Only the point is a decimal separator, so "2,5" gives the default 9.
  EXPECT_EQ(V2Float(Variant("2.5"), 9), 2.5);
  EXPECT_EQ(V2Float(Variant("2,5"), 9), 9);
  // True converts to -1, the numeric form of a Boolean in variants, not to 1.
  EXPECT_EQ(V2Float(Variant(true), 9), -1);
  // Currency counts ten-thousandths, so a scaled 15000 is 1.5.
  EXPECT_EQ(V2Float(Variant(Currency::FromScaled(15000)), 9), 1.5);
  EXPECT_EQ(V2Float(Variant(TDateTime(3.25)), 9), 3.25);
  EXPECT_EQ(V2Float(Variant::Null(), 9), 9);
  EXPECT_EQ(V2Float(intf, 9), 9);

  // The input is in milliseconds since 1970-01-01, which is day 25569. 86400000 ms are one day,
  // giving 25570, and half of that gives 25569.5. Exactly 0 is taken as no date and stays 0
  // instead of becoming 25569.
  EXPECT_EQ(FromJSDate(86400000).fValue, 25570);
  EXPECT_EQ(FromJSDate(0).fValue, 0);
  EXPECT_EQ(FromJSDate(43200000).fValue, 25569.5);
}

TEST(VariantUtils, BytesTextsAndLists) {
  // No bytes give an Empty variant, not an array of length zero.
  EXPECT_TRUE(TVarUtils::BytesToVariantArray({}).IsEmpty());
  const std::uint8_t raw[] = {1, 2, 255};
  const Variant bytes = TVarUtils::BytesToVariantArray(raw);
  EXPECT_EQ(bytes.VarType(), varArray | varByte);
  EXPECT_EQ(TVarUtils::VariantArrayToBytes(bytes), std::vector<std::uint8_t>(raw, raw + 3));
  EXPECT_EQ(TVarUtils::VariantArrayToAnsiString(bytes), "\x01\x02\xFF");
  Variant ints = Variant::Array(varInteger, 0, 1);
  ints.PutElement(1, 258);
  // An array of wider elements gives its memory: two 4-byte integers make 8 bytes. The untouched
  // first element is zero, and 258 = 1 * 256 + 2 appears as 2, 1, 0, 0 with the low byte first.
  EXPECT_EQ(TVarUtils::VariantArrayToBytes(ints),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 2, 1, 0, 0}));
  EXPECT_TRUE(TVarUtils::VariantArrayToBytes(Variant(5)).empty());

  // The string kind decides the bytes: an Ansi string gives one per character, while other text
  // becomes UTF-16 with the low byte first, so "ab" makes 4 bytes. Arrays are passed through, and
  // anything else gives Empty.
  EXPECT_TRUE(SameVariant(Variant::Bytes("a"), TVarUtils::VariantBlobToArray(Variant::AnsiString("a"))));
  EXPECT_TRUE(SameVariant(Variant::Bytes(std::string_view("a\0b\0", 4)),
                          TVarUtils::VariantBlobToArray(Variant("ab"))));
  EXPECT_TRUE(TVarUtils::VariantBlobToArray(Variant("")).IsEmpty());
  EXPECT_TRUE(TVarUtils::VariantBlobToArray(Variant(5)).IsEmpty());
  EXPECT_TRUE(SameVariant(ints, TVarUtils::VariantBlobToArray(ints)));

  // Bytes are read as UTF-8, and one that is invalid becomes the replacement character U+FFFD. The
  // Ansi form further down returns the same byte unchanged.
  EXPECT_EQ(TVarUtils::VariantToString(Variant::Bytes("\xC3\xA9"), "d"), "\xC3\xA9");
  EXPECT_EQ(TVarUtils::VariantToString(Variant::Bytes("\xFF"), "d"), "\xEF\xBF\xBD");
  EXPECT_EQ(TVarUtils::VariantToString(Variant::Null(), "d"), "d");
  EXPECT_EQ(TVarUtils::VariantToString(Variant(2.5), "d"), "2.5");
  EXPECT_EQ(TVarUtils::VariantToAnsiString(Variant::Bytes("\xFF"), "d"), "\xFF");
  EXPECT_EQ(TVarUtils::VariantToAnsiString(Variant(), "d"), "d");

  TStringList lines{"a", "b"};
  const Variant array = TVarUtils::StringsToVariantArray(lines);
  EXPECT_EQ(array.VarType(), varArray | varVariant);
  EXPECT_TRUE(SameVariant(Variant::UString("b"), array.GetElement(1)));
  TStringList back;
  TVarUtils::VariantToStrings(array, back);
  EXPECT_EQ(back.Lines(), lines.Lines());
  // The target list is replaced, not extended. Null leaves one empty line in it, whereas
  // VariantToStringArray gives no element at all for Null.
  TVarUtils::VariantToStrings(Variant::Null(), back);
  EXPECT_EQ(back.Lines(), std::vector<std::string>{""});
  EXPECT_TRUE(TVarUtils::VariantToStringArray(Variant::Null()).empty());
  EXPECT_EQ(TVarUtils::VariantToStringArray(Variant(7)), std::vector<std::string>{"7"});
  EXPECT_EQ(TVarUtils::VariantToStringArray(ints), (std::vector<std::string>{"0", "258"}));
  // A single value is not wrapped here: it gives an empty list, while VariantToStringArray makes a
  // list of one text from it.
  EXPECT_EQ(TVarUtils::VariantToVariantArray(ints).size(), 2u);
  EXPECT_TRUE(TVarUtils::VariantToVariantArray(Variant(1)).empty());
}

TEST(VariantUtils, Streams) {
  TMemoryStream stream;
  stream.WriteBuffer("xy");
  // The flag asks for a rewind, but with nothing to write the position stays behind "xy".
  TVarUtils::VariantToStream(Variant::Null(), stream, true);
  EXPECT_EQ(stream.Position(), 2) << "nothing written, position kept";
  // Text goes into a stream as UTF-8, so this one character moves the position by two bytes, from
  // 2 to 4.
  TVarUtils::VariantToStream(Variant("\xC3\xA9"), stream, false);
  EXPECT_EQ(stream.Position(), 4);
  // The rewind goes to the start of the stream, not to where this write began, so the read below
  // returns all six bytes.
  TVarUtils::VariantToStream(Variant::Bytes("\x01\x02"), stream, true);
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_EQ(stream.ReadToEnd(), "xy\xC3\xA9\x01\x02");

  TSmartPointer<TMemoryStream> made = TVarUtils::VariantToStream(Variant::AnsiString("ab"), true);
  EXPECT_EQ(made->Position(), 0);
  EXPECT_EQ(made->ReadToEnd(), "ab");

  EXPECT_TRUE(TVarUtils::StreamToVariant(nullptr).IsEmpty());
  // Everything is returned although the stream has just been read to its end, so the conversion
  // does not start at the current position.
  EXPECT_TRUE(SameVariant(Variant::Bytes("xy\xC3\xA9\x01\x02"), TVarUtils::StreamToVariant(&stream)));
}

TEST(VariantUtils, IsSame) {
  Variant from0 = Variant::Bytes("ab");
  Variant from3 = Variant::Array(varByte, 3, 4);
  // Adding 0 turns the character into an int, so a number is stored in the byte array and not a
  // text.
  from3.PutElement(3, 'a' + 0);
  from3.PutElement(4, 'b' + 0);
  struct TCase {
    Variant a, b;
    bool same;
  };
  // Byte arrays are the same if their contents agree, whatever their bounds: 0..1 matches 3..4.
  // Single values are compared across types, so "1" equals 1 and 2.5 equals a currency of 25000
  // ten-thousandths. Empty, Null and an empty text are all different from one another, and a text
  // that is no number is unequal to 1 without raising an exception.
  const TCase cases[] = {
      {from0, from3, true},
      {from0, Variant::Bytes("ac"), false},
      {from0, Variant::Bytes("abc"), false},
      {from0, Variant("ab"), false},
      {Variant("1"), Variant(1), true},
      {Variant("x"), Variant(1), false},
      {Variant(), Variant(), true},
      {Variant(), Variant::Null(), false},
      {Variant::Null(), Variant::Null(), true},
      {Variant(), Variant(""), false},
      {Variant(2.5), Variant(Currency::FromScaled(25000)), true},
      {TVarUtils::StringsToVariantArray({"a"}), TVarUtils::StringsToVariantArray({"a"}), true},
      {TVarUtils::StringsToVariantArray({"a"}), TVarUtils::StringsToVariantArray({"b"}), false},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(TVarUtils::IsSame(c.a, c.b), c.same) << Describe(c.a) << " / " << Describe(c.b);
    EXPECT_EQ(TVarUtils::IsNotSame(c.a, c.b), !c.same);
  }
}

TEST(VariantUtils, VariantTextsThroughTheSerializer) {
  EXPECT_EQ(VariantToString(Variant(5), kWriteOptions), "5");
  // A floating-point value is written as quoted text and keeps its ".0", which sets it apart from
  // the bare integer above.
  EXPECT_EQ(VariantToString(Variant(2.0), kWriteOptions), "\"2.0\"");
  EXPECT_EQ(VariantToString(Variant("a\"b"), kWriteOptions), "\"a\\\"b\"");
  Variant ints = Variant::Array(varVariant, 0, 1);
  ints.PutElement(0, 1);
  ints.PutElement(1, "x");
  EXPECT_EQ(VariantToString(ints, kWriteOptions | soSimpleVariant), "[1,\"x\"]");
  // Pretty output breaks lines with CR LF and indents by four blanks on every platform.
  EXPECT_EQ(VariantToString(ints, kWriteOptions | soSimpleVariant | soPrettyJSON),
            "[\r\n    1,\r\n    \"x\"\r\n]");

  TCountedChild object;
  object.fCaption = "\xC3\xA9";
  EXPECT_EQ(VariantToString(Interface(object), kWriteOptions), "{\"Caption\":\"\\u00E9\"}");
  EXPECT_EQ(VariantToString(Variant::FromObject(&object), kWriteOptions),
            "{\"Caption\":\"\\u00E9\"}");
  // The same object as before, but stored under varDispatch: the serializer does not look behind
  // it and writes nothing instead of failing.
  EXPECT_EQ(VariantToString(Variant::FromInterface(RefPtr<IInterface>(&object), varDispatch),
                            kWriteOptions),
            "") << "not one of our counted objects";
  EXPECT_EQ(VariantToString(Variant::FromObject(nullptr), kWriteOptions), "");

  // Texts of objects carry UTF-8 bytes as they are, and read back.
  const std::string text = ObjectToString(object, soXML);
  EXPECT_NE(text.find("<Caption>\xC3\xA9</Caption>"), std::string::npos);
  TFakeChild back;
  StringToObject(text, back, soXML);
  EXPECT_EQ(back.fCaption, "\xC3\xA9");
}

TEST(VariantUtils, Locale) {
  // The locale is shared by the whole program, so the test sets it first and restores it at the
  // end. The checks between are non-fatal, so the last call is reached even when one of them
  // fails.
  TVarUtils::Init();
  EXPECT_EQ(TVarUtils::Locale(), 1024);
  TVarUtils::SetLocale(1031);
  EXPECT_EQ(TVarUtils::Locale(), 1031);
  EXPECT_EQ(V2Str(Variant(3.5)), "3.5") << "texts do not follow the locale";
  TVarUtils::Init();
}

// A Boolean field reads true for each form of true a record can hold (a
// Boolean from the wire, -1, the texts "T" and "True" the platform writes)
// and false for everything else.
TEST(VariantUtils, FieldValueIsTrueForEveryFormOfTrue) {
  // The type counts as well as the value: -1 is true as an integer or a double but not as a date.
  // The number 1 is false, unlike in C++.
  const struct {
    Variant value;
    bool isTrue;
  } cases[] = {
      {Variant(true), true},
      {Variant(std::int16_t{-1}), true},
      {Variant(std::int32_t{-1}), true},
      {Variant(std::int64_t{-1}), true},
      {Variant(-1.0), true},
      {Variant::UString("T"), true},
      {Variant::UString("True"), true},
      {Variant::OleStr("T"), true},
      {Variant(false), false},
      {Variant(std::int32_t{0}), false},
      {Variant(std::int32_t{1}), false},
      {Variant::UString("F"), false},
      {Variant::UString("False"), false},
      {Variant::UString(""), false},
      {Variant::UString("yes"), false},
      {Variant(), false},
      {Variant::Null(), false},
      {Variant(TDateTime(-1)), false},
  };
  for (const auto& c : cases) EXPECT_EQ(FieldValueIsTrue(c.value), c.isTrue) << Describe(c.value);
}

// Milliseconds since 1970 whatever side of 1899-12-30 they are on: the 24
// hours before day 0 keep their day.
TEST(VariantUtils, FromJSDateKeepsTheInstant) {
  // The sum is 25569 - 25569.75 = -0.75 days. In a TDateTime the fraction counts forward from
  // midnight even below zero, so -0.75 would read as 18:00 on 1899-12-30; the right form is -1.25,
  // day -1 at 06:00.
  EXPECT_EQ(DateToISO8601(FromJSDate(-2209226400000.0)), "1899-12-29T06:00:00.000Z");
  EXPECT_EQ(DateToISO8601(FromJSDate(-2209204800000.0)), "1899-12-29T12:00:00.000Z");
  EXPECT_EQ(DateToISO8601(FromJSDate(253402300799999.0)), "9999-12-31T23:59:59.999Z");
  // A NaN passes through as NaN, so an invalid script date does not turn into a real one.
  EXPECT_TRUE(std::isnan(FromJSDate(std::numeric_limits<double>::quiet_NaN()).fValue));
}

}  // namespace
}  // namespace orv::test
