// The JSON format through the whole serializer: texts, variants, bare
// arrays, the indented form, signatures and what bad input does.
#include "common/serializer_json.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/python_json.h"
#include "common/serializer_fakes.h"
#include "rtl/number_text.h"
#include "rtl/scratch_dir.h"

namespace orv::test {
namespace {

// Every text the serializer writes in these tests; Python's json module
// reads them all once at the end.
std::vector<std::string>& ProducedTexts() {
  // Created on the first call and shared by all tests of the process, so it does not depend on the
  // order in which other statics are initialized.
  static std::vector<std::string> texts;
  return texts;
}

// Google Test calls an environment's TearDown after the last test has run, so a single check
// covers the texts of all tests.
class PythonAcceptsEveryText : public ::testing::Environment {
 public:
  void TearDown() override {
    // A filtered run may have written nothing, and then Python is not needed.
    if (!ProducedTexts().empty()) {
      // Lax: the indented texts among them carry control characters raw.
      EXPECT_EQ(PythonRejects(ProducedTexts(), false), "");
    }
  }
};
// The initializer registers the environment before main runs the tests. Google Test takes
// ownership of the object, so it must not be deleted here; the variable exists for that side
// effect alone.
[[maybe_unused]] ::testing::Environment* const kPythonCheck =
    ::testing::AddGlobalTestEnvironment(new PythonAcceptsEveryText);

// Records the text before returning it. When ObjectToString throws, nothing is recorded, so failed
// writes never reach the Python check. Tests whose text Python cannot take call ObjectToString
// directly.
std::string Write(TObject& object, TSerializationOptions options = kWriteOptions) {
  std::string text = ObjectToString(object, options);
  ProducedTexts().push_back(text);
  return text;
}

void Read(std::string_view text, TObject& object, TSerializationOptions options = kReadOptions) {
  StringToObject(text, object, options);
}

// A child that can be put in a variant as an interface. In spite of the name nothing is counted,
// so an instance may live on the stack while references to it come and go.
class TCountedChild : public TFakeChild, public TUncounted {};

TEST(SerializerJSON, GoldenTextOfEveryKind) {
  TFakeAll o;
  FillEveryKind(o);
  const std::string text = Write(o);
  // The hex of "Ints" is the two 32-bit elements with the low byte first: 01000000 is 1 and
  // 02000000 is 2. "Data" holds the bytes of "xyz", 78 79 7A. "ReadOnly" is missing although its
  // field is not empty, because it has no setter.
  EXPECT_EQ(text,
            R"({"Int":5,"IntWithDefault":8,"Card":4000000000,"AnsiChar":"A","WideChar":"\u03A9",)"
            R"("Bool":true,"Color":"clBlue","Shape":"Square","Colors":"[clRed,clBlue]",)"
            R"("Date":"2024-01-31T13:05:09.250Z","Float":"2.5","Ansi":"a","Wide":"w","Text":"t",)"
            R"("Var":3,"Big":-9,"UBig":18446744073709551615,)"
            R"("Ints":{"kind":"array","type":"int","value":"0100000002000000"},)"
            R"("Child":{"Flag":true,"Caption":"c"},"Data":"78797A",)"
            R"("Lines":{"item0":"l1","item1":"l2"},"List":[{"Value":1,"Text":"one"}],)"
            R"("Values":[{"Value":2,"Text":"two"},{"Value":3,"Text":"three"}],)"
            R"("Shared":[{"Value":4,"Text":"four"}],"Note":"n"})");

  TFakeAll back;
  Read(text, back);
  EXPECT_EQ(back.fCard, 4000000000u);
  EXPECT_EQ(back.fWideChar, u'\u03A9');
  EXPECT_EQ(back.fDate.fValue, o.fDate.fValue);
  EXPECT_EQ(back.fUBig, UINT64_MAX);
  EXPECT_EQ(back.fInts, o.fInts);
  EXPECT_EQ(back.fData.Size(), 3);
  EXPECT_EQ(back.fValues.items.size(), 2u);
  EXPECT_EQ(back.fShared.items.at(0)->fText, "four");
  // Writing the copy again also covers the properties that are not compared one by one above.
  EXPECT_EQ(Write(back), text) << "what is read writes the same text";
}

TEST(SerializerJSON, DoublesAreStrings) {
  // Whole numbers gain ".0", as 3 becomes "3.0". Plain digits reach up to fifteen places before
  // the point: 999999999999999 stays plain while 1e15 turns into "1E15". On the small side 0.00001
  // is still plain and 1.5e-7 has an exponent.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {3, "3.0"},         {0.25, "0.25"},
      {-2, "-2.0"},       {1e20, "1E20"},
      {1.5e-7, "1.5E-7"}, {123456789012345.0, "123456789012345.0"},
      {0.1, "0.1"},       {-1234.5678, "-1234.5678"},
      // The shortest text that reads back as the same double.
      {0.1 + 0.2, "0.30000000000000004"},
      {3.141592653589793, "3.141592653589793"},
      {5e-324, "5E-324"},
      {1.7976931348623157e308, "1.7976931348623157E308"},
      {9007199254740992.0, "9.007199254740992E15"},
      {999999999999999.0, "999999999999999.0"},
      {1e15, "1E15"},
      {0.00001, "0.00001"},
  };
  for (const auto& c : cases) {
    TFakeAll o;
    o.fFloat = c.value;
    const std::string text = Write(o);
    // The other properties stay at their defaults and are skipped, so the whole text is this one
    // member.
    EXPECT_EQ(text, std::string(R"({"Float":")") + c.text + "\"}");
    TFakeAll back;
    Read(text, back);
    EXPECT_EQ(back.fFloat, c.value) << c.text;
  }
  // A negative zero keeps its sign (a property at zero is not written at all).
  EXPECT_EQ(SerializationFloatToStr(-0.0), "-0.0");
  // The sign bit is asked for because -0.0 compares equal to 0.0, and an equality check would miss
  // a lost sign.
  EXPECT_TRUE(std::signbit(StrToFloat("-0.0")));
  // Readers take numbers too.
  for (const auto& [text, value] : {std::pair{R"({"Float":3})", 3.0},
                                    {R"({"Float":2.5e1})", 25.0},
                                    {R"({"Float":-0.5})", -0.5}}) {
    TFakeAll back;
    Read(text, back);
    EXPECT_EQ(back.fFloat, value) << text;
  }
}

TEST(SerializerJSON, DatesAreUtcTextsAndMissingDatesAreLeftOut) {
  TFakeAll o;
  o.fDate = EncodeDateTime({2024, 1, 31, 13, 5, 9, 250});
  EXPECT_EQ(Write(o), R"({"Date":"2024-01-31T13:05:09.250Z"})");
  // Both 0 and -700000 count as no date when writing, though reading tells them apart further
  // down.
  for (double missing : {0.0, -700000.0}) {
    o.fDate = TDateTime(missing);
    EXPECT_EQ(Write(o, kReadOptions).find("Date"), std::string::npos) << missing;
  }
  TFakeAll back;
  // The offset is taken off on reading: 14:05:09 at +01:00 is 13:05:09 in UTC.
  Read(R"({"Date":"2024-01-31T14:05:09.250+01:00"})", back);
  EXPECT_EQ(DateToISO8601(back.fDate), "2024-01-31T13:05:09.250Z");
  Read(R"({"Date":"not a date"})", back);
  // A text that is no date gives 0 without an error, while a member that is absent resets the
  // property to -700000.
  EXPECT_EQ(back.fDate.fValue, 0);
  Read("{}", back);
  EXPECT_EQ(back.fDate.fValue, -700000);
}

// One variant, how it is written and what comes back. The options apply to writing only; reading
// uses the defaults. The name labels failures, and the loop also looks for "nested", so keep that
// one in step.
struct VariantCase {
  const char* name;
  Variant value;
  TSerializationOptions options;
  const char* text;      // the member's value as written
  TVarType readType;     // what reading it back gives
  const char* readText;  // VarToStr of that, or the elements joined by ","
};

// Arrays are walked from their own low bound and joined by commas. Nested arrays are flattened, so
// {{1,2}} and {1,2} both give "1,2", and a null element adds nothing but its comma. Types
// therefore need a check of their own.
std::string Describe(const Variant& v) {
  if (!v.IsArray()) return VarToStr(v);
  std::string s;
  for (std::int32_t i = 0; i < v.ArrayCount(); ++i)
    s += (i ? "," : "") + Describe(v.GetElement(v.ArrayLowBound() + i));
  return s;
}

Variant Strings(std::initializer_list<const char*> items, TVarType type = varUString) {
  // The bounds are inclusive, so two items make an array from 0 to 1.
  Variant a = Variant::Array(type, 0, static_cast<std::int32_t>(items.size()) - 1);
  std::int32_t i = 0;
  for (const char* item : items) a.PutElement(i++, Variant(item));
  return a;
}

TEST(SerializerJSON, VariantsByTheTable) {
  Variant ints = Variant::Array(varInteger, 0, 1);
  ints.PutElement(0, Variant(1));
  ints.PutElement(1, Variant(2));
  Variant mixed = Variant::Array(varVariant, 5, 8);  // the low bound is not kept
  mixed.PutElement(5, Variant(1));
  mixed.PutElement(6, Variant("x"));
  mixed.PutElement(7, Variant(true));
  mixed.PutElement(8, Variant::Null());
  Variant nested = Variant::Array(varVariant, 0, 0);
  nested.PutElement(0, ints);
  const TDateTime date = EncodeDateTime({2024, 1, 31, 13, 5, 9, 250});
  // This option drops the wrapper that names the type, so a date or an integer array comes back as
  // a plain string.
  constexpr TSerializationOptions simple = kWriteOptions | soSimpleVariant;

  // Bare JSON values do not keep the exact type: small integers of whatever width return as
  // varInt64, and doubles and currencies as strings. Dates and arrays are wrapped in an object
  // with "type", and arrays with "kind" too, which lets the reader rebuild them. A date of 0 and
  // the empty date both become null. String arrays return with varOleStr elements.
  const VariantCase cases[] = {
      {"uint32", Variant(std::uint32_t{7}), kWriteOptions, "7", varInt64, "7"},
      {"int8", Variant(std::int8_t{-3}), kWriteOptions, "-3", varInt64, "-3"},
      {"double", Variant(2.0), kWriteOptions, "\"2.0\"", varUString, "2.0"},
      {"currency", Variant(Currency::FromDouble(1.5)), kWriteOptions, "\"1.5\"", varUString, "1.5"},
      {"bool", Variant(true), kWriteOptions, "true", varBoolean, "True"},
      {"null", Variant::Null(), kWriteOptions, "null", varNull, ""},
      {"date 0", Variant(TDateTime(0)), kWriteOptions, "null", varNull, ""},
      {"empty date", Variant(kEmptyDate), kWriteOptions, "null", varNull, ""},
      {"date", Variant(date), kWriteOptions,
       R"({"type":"date","value":"2024-01-31T13:05:09.250Z"})", varDate, ""},
      {"simple date", Variant(date), simple, "\"2024-01-31T13:05:09.250Z\"", varUString,
       "2024-01-31T13:05:09.250Z"},
      {"ansi", Variant::AnsiString("b\xC3\xA9"), kWriteOptions, "\"b\\u00E9\"", varUString,
       "b\xC3\xA9"},
      {"int64", Variant(std::int64_t{-5000000000}), kWriteOptions, "-5000000000", varInt64,
       "-5000000000"},
      {"uint64", Variant(UINT64_MAX), kWriteOptions, "18446744073709551615", varUInt64,
       "18446744073709551615"},
      {"int array", ints, kWriteOptions,
       R"({"kind":"array","type":"int","value":"0100000002000000"})", varArray | varInteger, "1,2"},
      {"simple int array", ints, simple, "\"0100000002000000\"", varUString, "0100000002000000"},
      {"strings", Strings({"a", "b"}), kWriteOptions,
       R"({"kind":"array","type":"string","value":["a","b"]})", varArray | varOleStr, "a,b"},
      {"simple strings", Strings({"a", "b"}), simple, R"(["a","b"])", varArray | varVariant, "a,b"},
      {"variants", mixed, kWriteOptions,
       R"({"kind":"array","type":"variant","value":[1,"x",true,null]})", varArray | varVariant,
       "1,x,True,"},
      {"nested", nested, kWriteOptions,
       R"({"kind":"array","type":"variant","value":[{"kind":"array","type":"int","value":"0100000002000000"}]})",
       varArray | varVariant, "1,2"},
  };
  for (const VariantCase& c : cases) {
    TFakeAll o;
    o.fVar = c.value;
    const std::string text = Write(o, c.options);
    EXPECT_EQ(text, std::string(R"({"Var":)") + c.text + "}") << c.name;
    TFakeAll back;
    Read(text, back);
    EXPECT_EQ(back.fVar.VarType(), c.readType) << c.name;
    // Dates are compared by value rather than by text, which is why their readText is left empty
    // in the table.
    if (c.readType == varDate)
      EXPECT_EQ(back.fVar.ToDateTime().fValue, date.fValue) << c.name;
    else
      EXPECT_EQ(Describe(back.fVar), c.readText) << c.name;
    // The flattened text would be the same for an array that had lost its inner level, so the
    // element's type is checked as well.
    if (std::string(c.name) == "nested") {
      EXPECT_EQ(back.fVar.GetElement(0).VarType(), varArray | varInteger);
    }
  }
}

TEST(SerializerJSON, VariantsReadFromOtherShapes) {
  // Narrow types keep the low bits: "65537" as small is 65536 + 1 and gives 1, and "257" as byte
  // gives 1 too. A value that is a JSON number ignores the type name, so 12 under "int" is
  // varInt64. Objects without "type" or "value", and arrays that hold such an object, stay as
  // their JSON text. Three bytes for a word array make one element, 0100 or 1, and the odd byte is
  // dropped.
  const struct {
    const char* member;
    TVarType type;
    const char* text;
  } cases[] = {
      {R"({"a":1})", varUString, R"({"a":1})"},
      {R"([{"a":1},2])", varUString, R"([{"a":1},2])"},
      {R"([])", varArray | varVariant, ""},
      {R"({"type":"int","value":"12"})", varInteger, "12"},
      {R"({"type":"int","value":12})", varInt64, "12"},
      {R"({"type":"small","value":"65537"})", varSmallint, "1"},
      {R"({"type":"byte","value":"257"})", varByte, "1"},
      {R"({"type":"word","value":"65535"})", varWord, "65535"},
      {R"({"type":"short","value":"-1"})", varShortInt, "-1"},
      {R"({"type":"uint32","value":"7"})", varInt64, "7"},
      {R"({"type":"bool","value":"True"})", varBoolean, "True"},
      {R"({"type":"double","value":"0.5"})", varDouble, "0.5"},
      {R"({"type":"variant","value":"v"})", varOleStr, "v"},
      {R"({"type":"ansiString","value":"s"})", varString, "s"},
      {R"({"value":"plain"})", varUString, "plain"},
      {R"({"kind":"array","type":"byte","value":"0A0b"})", varArray | varByte, "10,11"},
      {R"({"kind":"array","type":"word","value":"010002"})", varArray | varWord, "1"},
      {R"({"kind":"array","value":["x"]})", varArray | varOleStr, "x"},
      {"12.0", varInt64, "12"},
      {"1.5e300", varDouble, "1.5E300"},
      {"12345678901234567890", varUInt64, "12345678901234567890"},
  };
  for (const auto& c : cases) {
    TFakeAll back;
    Read(std::string(R"({"Var":)") + c.member + "}", back);
    EXPECT_EQ(back.fVar.VarType(), c.type) << c.member;
    EXPECT_EQ(Describe(back.fVar), c.text) << c.member;
  }
  // A "value" that is itself an object or array leaves the variant alone.
  TFakeAll back;
  // Set beforehand so that a value left alone differs from one that was reset.
  back.fVar = Variant("kept");
  Read(R"({"Var":{"type":"int","value":[1]}})", back);
  EXPECT_EQ(VarToStr(back.fVar), "kept");
  // Unknown type names fail.
  try {
    // Caught by hand instead of with EXPECT_THROW, because the message is checked too.
    Read(R"({"Var":{"type":"bogus","value":"1"}})", back);
    ADD_FAILURE() << "accepted";
  } catch (const ESerializationError& e) {
    EXPECT_STREQ(e.what(), "Serialization: Unsupported variant type");
  }
}

TEST(SerializerJSON, VariantsThatCannotBeWritten) {
  // Declared before the object and the array whose variants refer to it, so it is destroyed after
  // them and their release calls still find it.
  TCountedChild child;
  child.fFlag = true;
  TFakeAll o;
  // An interface is written as the object behind it.
  o.fVar = Variant::FromInterface(RefPtr<IInterface>(&child));
  EXPECT_EQ(Write(o), R"({"Var":{"Flag":true}})");

  Variant array = Variant::Array(varVariant, 0, 0);
  // The interface that could be written as a variant of its own is refused as an element of an
  // array.
  array.PutElement(0, Variant::FromInterface(RefPtr<IInterface>(&child)));
  o.fVar = array;
  try {
    Write(o);
    ADD_FAILURE() << "written";
  } catch (const ESerializationError& e) {
    EXPECT_STREQ(e.what(), "Serialization: Unsupported nested variant IUnknown type");
  }
  o.fVar = Variant::Error(5);
  EXPECT_THROW(Write(o), ESerializationError);
  o.fVar = Variant::Array(varUnknown, 0, 0);
  EXPECT_THROW(Write(o), ESerializationError);

  // The member that fails is not added.
  TJSONSerializationContext context(kWriteOptions);
  // The context is called directly, with a null parent standing for the document's root, so that
  // the root can be inspected after the failure.
  EXPECT_THROW(context.WriteVariant(nullptr, "v", Variant::Error(1), saValue), ESerializationError);
  EXPECT_EQ(context.Document().Root()->Count(), 0u);
}

TEST(SerializerJSON, SimpleListsAreBareArrays) {
  TFakeList list;
  list.Add(1, "a");
  list.Add(2, "b");
  const std::string compact = Write(list);
  EXPECT_EQ(compact, R"([{"Value":1,"Text":"a"},{"Value":2,"Text":"b"}])");
  const std::string pretty = Write(list, kWriteOptions | soPrettyJSON);
  // The lines keep the indentation of a member inside an enclosing object, as "List" has in the
  // PrettyForm test: items at eight spaces and the closing bracket at four. Here a line break also
  // follows the bracket.
  EXPECT_EQ(pretty,
            "[\r\n"
            "        {\r\n"
            "            \"Value\": 1,\r\n"
            "            \"Text\": \"a\"\r\n"
            "        },\r\n"
            "        {\r\n"
            "            \"Value\": 2,\r\n"
            "            \"Text\": \"b\"\r\n"
            "        }\r\n"
            "    ]\r\n");

  // Both forms must read back from memory and from a file.
  for (const std::string& text : {compact, pretty}) {
    TFakeList back;
    Read(text, back);
    ASSERT_EQ(back.items.size(), 2u);
    EXPECT_EQ(back.items[1]->fText, "b");

    ScratchDir dir;
    {
      // The inner block ends the writing stream's life, so the file is closed before it is opened
      // again for reading.
      TFileStream file(dir / "list.json", fmCreate);
      file.WriteBuffer(text);
    }
    TFakeList fromFile;
    TFileStream file(dir / "list.json", fmOpenRead);
    StreamToObject(file, fromFile, kReadOptions);
    ASSERT_EQ(fromFile.items.size(), 2u);
    EXPECT_EQ(fromFile.items[0]->fValue, 1);
  }

  // A list that is not simple is an object with its items and properties.
  list.simple = false;
  list.fTitle = "T";
  EXPECT_EQ(Write(list),
            R"({"items":[{"Value":1,"Text":"a"},{"Value":2,"Text":"b"}],"Title":"T"})");
  // Its items still read from a bare array in a file; in memory such a text
  // is no object of its kind.
  {
    ScratchDir dir;
    {
      TFileStream file(dir / "list.json", fmCreate);
      file.WriteBuffer(compact);
    }
    TFakeList fromFile;
    // Whether a list is simple is a matter of the receiving object, not of the text, so it has to
    // be set before reading.
    fromFile.simple = false;
    TFileStream file(dir / "list.json", fmOpenRead);
    StreamToObject(file, fromFile, kReadOptions);
    ASSERT_EQ(fromFile.items.size(), 2u);
    EXPECT_EQ(fromFile.items[1]->fText, "b");
    TFakeList fromMemory;
    fromMemory.simple = false;
    EXPECT_THROW(Read(compact, fromMemory), EJSONError);
  }
  // A collection (a class without persistent properties) too is a bare array.
  TFakeCollection collection;
  collection.Add(3, "c");
  EXPECT_EQ(Write(collection), R"([{"Value":3,"Text":"c"}])");
  TFakeCollection collectionBack;
  // The second item has no "Text", which is allowed; the property just takes its default.
  Read(R"([{"Value":3,"Text":"c"},{"Value":4}])", collectionBack);
  ASSERT_EQ(collectionBack.items.size(), 2u);
  EXPECT_EQ(collectionBack.items[1]->fValue, 4);
  // With the signature in front, the list stays inside its object.
  list.simple = true;
  EXPECT_EQ(Write(list, kWriteOptions | soSignature),
            R"({"signature":{"version":"4.0","className":"TFakeList"},)"
            R"("items":[{"Value":1,"Text":"a"},{"Value":2,"Text":"b"}]})");
  // An empty simple list writes an empty object, which reads as no items.
  TFakeList empty;
  EXPECT_EQ(Write(empty), "{}");
  // The list still holds two items here, so the read has to clear them.
  Read("{}", list);
  EXPECT_TRUE(list.items.empty());
}

TEST(SerializerJSON, PrettyForm) {
  TFakeAll o;
  o.fInt = 5;
  o.fChild.fFlag = true;
  o.fList.Add(1, "one");
  o.fText = "caf\xC3\xA9";
  EXPECT_EQ(Write(o, kWriteOptions | soPrettyJSON),
            "{\r\n"
            "    \"Int\": 5,\r\n"
            "    \"Text\": \"caf\xC3\xA9\",\r\n"
            "    \"Child\": {\r\n"
            "        \"Flag\": true\r\n"
            "    },\r\n"
            "    \"List\": [\r\n"
            "        {\r\n"
            "            \"Value\": 1,\r\n"
            "            \"Text\": \"one\"\r\n"
            "        }\r\n"
            "    ]\r\n"
            "}");
  EXPECT_EQ(
      Write(o),
      R"({"Int":5,"Text":"caf\u00E9","Child":{"Flag":true},"List":[{"Value":1,"Text":"one"}]})");
}

TEST(SerializerJSON, Signature) {
  TFakeItem item(1, "x");
  const std::string text = Write(item, kWriteOptions | soSignature);
  EXPECT_EQ(text,
            R"({"signature":{"version":"4.0","className":"TFakeItem"},"Value":1,"Text":"x"})");
  TFakeItem back;
  // Neither the version nor the class name is compared with the object being read.
  Read(R"({"signature":{"version":"9.9","className":"Other"},"Value":2})", back);
  EXPECT_EQ(back.fValue, 2) << "any signature is accepted";

  // GetSignature needs a context that outlives the read, so the test works with one directly
  // instead of through StringToObject.
  TJSONSerializationContext context(kReadOptions);
  TStringStream stream(text);
  context.Read(stream, &back);
  TSerializationSignature signature;
  context.GetSignature(signature);
  EXPECT_EQ(signature.Version, "4.0");
  EXPECT_EQ(signature.ClassName, "TFakeItem");
  TStringStream plain(R"({"Value":1})");
  // The same context reads a text without a signature, and nothing of the earlier one may remain.
  context.Read(plain, &back);
  TSerializationSignature none;
  context.GetSignature(none);
  EXPECT_EQ(none.Version, "");
}

TEST(SerializerJSON, SkippedValuesReadBackAsResets) {
  TFakeAll o;  // everything at its default or empty
  o.fText = "only";
  const std::string text = Write(o);
  EXPECT_EQ(text, R"({"Text":"only"})");
  TFakeAll back;
  // Each property starts with a value other than its default, so one that the reader failed to
  // reset would show.
  FillEveryKind(back);
  Read(text, back);
  EXPECT_EQ(back.fText, "only");
  EXPECT_EQ(back.fInt, 0);
  // The reset goes to the declared default, not to zero.
  EXPECT_EQ(back.fIntWithDefault, 7);
  EXPECT_EQ(back.fColor, clRed);
  EXPECT_TRUE(back.fColors.IsEmpty());
  EXPECT_EQ(back.fDate.fValue, -700000);
  EXPECT_TRUE(back.fVar.IsEmpty());
  EXPECT_FALSE(back.fChild.fFlag);
  EXPECT_TRUE(back.fLines.IsEmpty());
  EXPECT_TRUE(back.fValues.items.empty());
  EXPECT_TRUE(back.fShared.items.empty());
  EXPECT_EQ(back.fData.Size(), 0);
}

TEST(SerializerJSON, ReadingRules) {
  TFakeAll back;
  back.fBool = true;
  back.fAnsiChar = 'q';
  // The escapes in "WideChar" are the surrogate pair of one character, U+1F600. A char16_t holds
  // one unit, so only D83D is kept.
  Read(
      R"({"text":"a","TEXT":"b","Bool":"yes","Bogus":[1,2],"AnsiChar":"","WideChar":"\ud83d\ude00"})",
      back);
  EXPECT_EQ(back.fText, "b") << "names ignore case; the later one wins";
  EXPECT_TRUE(back.fBool) << "only a JSON Boolean sets a Boolean";
  EXPECT_EQ(back.fAnsiChar, 'q') << "an empty text leaves a character alone";
  EXPECT_EQ(back.fWideChar, 0xD83D) << "the first UTF-16 unit";
  Read(R"({"AnsiChar":"\u00e9","Card":"4294967297","Int":"12","Big":12})", back);
  // Plain char may be signed, and then 0xE9 would compare as a negative number without the cast.
  EXPECT_EQ(static_cast<unsigned char>(back.fAnsiChar), 0xE9);
  // 4294967297 is 2^32 + 1, which leaves 1.
  EXPECT_EQ(back.fCard, 1u) << "the low 32 bits";
  EXPECT_EQ(back.fInt, 12) << "numbers in strings are numbers";
  Read(R"({"Data":"0a0B0","Colors":"[clGreen]"})", back);
  // Five hex digits make the two bytes 0A and 0B; the single digit at the end is dropped.
  EXPECT_EQ(back.fData.Size(), 2);
  EXPECT_EQ(back.fColors, (TEnumSet<TColor>{clGreen}));
  Read(R"({"Data":"0AZZ0C"})", back);
  TStringStream bytes;
  bytes.CopyFrom(back.fData);
  // The length comes from the three pairs, but decoding stops at "ZZ", so the second and third
  // bytes stay zero and "0C" is not read. The explicit 3 keeps the zeros in the expected string.
  EXPECT_EQ(bytes.DataString(), std::string("\x0A\x00\x00", 3)) << "a bad pair ends the bytes";
  // Items that are not objects have no members: their properties reset.
  Read(R"({"List":[1,{"Value":2}]})", back);
  // The number 1 still counts as an item, so the positions in the list match those in the array.
  ASSERT_EQ(back.fList.items.size(), 2u);
  EXPECT_EQ(back.fList.items[0]->fValue, 0);
  EXPECT_EQ(back.fList.items[1]->fValue, 2);
}

TEST(SerializerJSON, NonAsciiTextSurvives) {
  // Two bytes for U+00E9, four for U+1F600 and one control character. The compact text escapes all
  // three and needs a surrogate pair for the second.
  TFakeItem item(1, "\xC3\xA9\xF0\x9F\x98\x80\x01");
  const std::string text = Write(item);
  EXPECT_EQ(text, R"({"Value":1,"Text":"\u00E9\uD83D\uDE00\u0001"})");
  TFakeItem back;
  Read(text, back);
  EXPECT_EQ(back.fText, item.fText);
  Read(Write(item, kWriteOptions | soPrettyJSON), back);
  EXPECT_EQ(back.fText, item.fText);
}

TEST(SerializerJSON, BadInputRaisesAndLeavesTheObjectAlone) {
  // Among these are cut-off texts, a trailing comma, a missing colon, roots that are not objects,
  // a number with a leading zero, half of a UTF-8 byte order mark and two documents in a row.
  const char* texts[] = {"",         "{",   "{\"Value\":1", "{\"Value\":1,}", "{\"Value\" 1}",
                         "[1]",      "5",   "\"text\"",     "null",           "{\"Value\":01}",
                         "\xEF\xBB", "{}{}"};
  for (const char* text : texts) {
    // A new item for each text, with values other than the defaults, so both a partial read and a
    // reset would be seen.
    TFakeItem item(42, "keep");
    EXPECT_THROW(Read(text, item), EJSONError) << text;
    EXPECT_EQ(item.fValue, 42) << text;
    EXPECT_EQ(item.fText, "keep") << text;
  }
  // Values that do not convert are errors of their own.
  TFakeItem item;
  // These texts are valid JSON, so the error comes from converting the value and has another type
  // than a syntax error. A fraction is refused for an integer property, not rounded.
  EXPECT_THROW(Read(R"({"Value":"abc"})", item), EConvertError);
  EXPECT_THROW(Read(R"({"Value":null})", item), EConvertError);
  EXPECT_THROW(Read(R"({"Value":1.5})", item), EConvertError);
  TFakeAll all;
  EXPECT_THROW(Read(R"({"Float":"x"})", all), EConvertError);
  // An unknown enumeration name has its own exception type, for a single value and for a set
  // alike.
  EXPECT_THROW(Read(R"({"Color":"clPink"})", all), EPropertyConvertError);
  EXPECT_THROW(Read(R"({"Colors":"[clPink]"})", all), EPropertyConvertError);
}

TEST(SerializerJSON, DeepAndLargeInputIsRefused) {
  TFakeAll o;
  std::string deep;
  // Nesting this deep has to be stopped by a limit on depth, or a parser that recurses for each
  // level could run out of stack.
  for (int i = 0; i < 100000; ++i) deep += "{\"Child\":";
  EXPECT_THROW(Read(deep, o), EJSONError);
  std::string arrays(100000, '[');
  EXPECT_THROW(Read("{\"Var\":" + arrays, o), EJSONError);

  TJSONSerializationContext context(kReadOptions);
  TJSONParseLimits limits;
  // The limit counts the whole text: the small one has 15 characters and passes, the large one has
  // 17 and fails. It stays in force for later reads of this context, the file below included.
  limits.MaxTextSize = 16;
  context.SetParseLimits(limits);
  TStringStream small(R"({"Text":"0123"})");
  EXPECT_NO_THROW(context.Read(small, &o));
  TStringStream large(R"({"Text":"012345"})");
  EXPECT_THROW(context.Read(large, &o), EJSONError);
  ScratchDir dir;
  {
    TFileStream file(dir / "large.json", fmCreate);
    file.WriteBuffer(std::string(1000, ' '));
  }
  TFileStream file(dir / "large.json", fmOpenRead);
  EXPECT_THROW(context.Read(file, &o), EJSONError);
}

TEST(SerializerJSON, DeepButAllowedNestingIsWalked) {
  // Each level is an object and an array: 499 levels stay within the
  // default cap of 1000 nested JSON values.
  std::string text;
  // 499 objects, 499 arrays and the innermost "{}" make 999 nested values, one below the cap.
  for (int i = 0; i < 499; ++i) text += R"({"Nodes":[)";
  text += "{}";
  for (int i = 0; i < 499; ++i) text += "]}";
  TFakeTree tree;
  Read(text, tree);
  // The root counts as level 0, so the depth equals the number of "Nodes" arrays.
  EXPECT_EQ(tree.Depth(), 499);
  // (Python's own reader stops short of this depth: not one for the checker.)
  EXPECT_TRUE(ObjectToString(tree, kWriteOptions) == text);
}

TEST(SerializerJSON, StreamsAndTextsCarryTheSameBytes) {
  TFakeAll all;
  FillEveryKind(all);
  TFakeList list;
  list.Add(1, "a");
  // Held as pointers to the base class, so one loop serves an object and a bare list, each in
  // compact and indented form.
  const std::pair<TObject*, TSerializationOptions> cases[] = {
      {&all, kWriteOptions},
      {&all, kWriteOptions | soPrettyJSON | soSignature},
      {&list, kWriteOptions},
      {&list, kWriteOptions | soPrettyJSON}};
  for (const auto& [object, options] : cases) {
    TMemoryStream memory;
    ObjectToStream(*object, memory, options);
    const std::string text = ObjectToString(*object, options);
    // Built with an explicit size, since the stream's buffer carries no terminating zero to rely
    // on.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory.Memory()),
                          static_cast<std::size_t>(memory.Size())),
              text);
    ScratchDir dir;
    {
      TFileStream file(dir / "o.json", fmCreate);
      ObjectToStream(*object, file, options);
    }
    TMemoryStream fromFile;
    fromFile.LoadFromFile(dir / "o.json");
    // Only the size is compared for the file; the bytes themselves are compared for the memory
    // stream above.
    EXPECT_EQ(fromFile.Size(), static_cast<std::int64_t>(text.size()));
  }
  // A memory stream is read whole from its start, wherever its position is.
  const std::string text = ObjectToString(all, kWriteOptions);
  TStringStream stream(text);
  // Leaves the position at the end, where a read from the current position would find nothing.
  stream.Seek(0, TSeekOrigin::soEnd);
  TFakeAll back;
  StreamToObject(stream, back, kReadOptions);
  EXPECT_EQ(back.fText, "t");
}

TEST(SerializerJSON, ElementOperations) {
  // Works on the context without an object or property table. The calls build the document in
  // memory, and the read calls below look up the same elements.
  TJSONSerializationContext c(kWriteOptions);
  auto* block = c.WriteBlockBegin(nullptr, "b", 1, saClass);
  c.WriteInteger(block, "x", 1, saValue);
  // A second block of the same name is added beside the first instead of replacing it. The root's
  // members are then b, b, l and the long name, at indexes 0 to 3.
  c.WriteBlockBegin(nullptr, "b", 1, saClass);
  auto* list = c.WriteListBegin(nullptr, "l", 2, saCollection);
  auto* item = c.WriteListElementBegin(list, "item", 0, saCollectionItem);
  // The context writes what it is told; leaving out default values such as false is not done at
  // this level.
  c.WriteBoolean(item, "f", false, saValue);
  std::string longName(300, 'n');
  c.WriteUnicodeString(nullptr, longName, "v", saValue);
  EXPECT_FALSE(c.IsElementEmpty(block));
  EXPECT_FALSE(c.IsElementEmpty(list));

  TSerializationChildElementInfo info;
  EXPECT_EQ(c.GetChildElementInfo(nullptr, 0, &info), block);
  EXPECT_EQ(info.Name, "b");
  EXPECT_EQ(info.Count, 1);
  ASSERT_NE(c.GetChildElementInfo(nullptr, 3, &info), nullptr);
  // The name has 300 characters in the document, but the info reports at most 255 of them.
  EXPECT_EQ(info.Name.size(), 255u);
  EXPECT_EQ(c.GetChildElementInfo(nullptr, 4, &info), nullptr);
  EXPECT_EQ(c.GetChildElementInfo(list, 0, &info), nullptr) << "arrays have no members";

  // Starts at -1 so that a count the call did set can be told from one it left alone.
  std::int32_t count = -1;
  EXPECT_EQ(c.ReadListBegin(nullptr, "L", count), nullptr) << "list names are exact";
  EXPECT_EQ(c.ReadListBegin(nullptr, "l", count), list);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(c.ReadListElementBegin(list, 0), item);
  EXPECT_EQ(c.ReadListElementBegin(list, 1), nullptr);

  c.DeleteBlock(nullptr, "b");  // the first of the two
  // The first block held "x", so an empty "b" shows that the second one is left. The 28 characters
  // end just after the first letter of the long name.
  EXPECT_EQ(JSONText(*c.Document().Root()).substr(0, 28), R"({"b":{},"l":[{"f":false}],"n)");
  // Starts as the opposite of the stored value, so the read must really assign it.
  bool flag = true;
  EXPECT_NE(c.ReadBoolean(item, 0, flag), nullptr);
  EXPECT_FALSE(flag);
  EXPECT_EQ(c.ReadBoolean(item, 1, flag), nullptr);
}

}  // namespace
}  // namespace orv::test

namespace orv {
namespace {

// Currency texts are the amount's exact decimals over the whole range, and
// read back exactly; a text beyond the range is no currency.
TEST(SerializerJSON, CurrencyTextsAreExact) {
  // The scaled integer counts ten-thousandths: 12345 is 1.2345 and -5 is -0.0005. Zero still gets
  // one decimal. The last two rows are the ends of the range, whose nineteen digits a double could
  // not hold exactly.
  const struct {
    std::int64_t scaled;
    const char* text;
  } cases[] = {
      {0, "0.0"},
      {12345, "1.2345"},
      {-5, "-0.0005"},
      {1000000000000001, "100000000000.0001"},
      {INT64_MAX, "922337203685477.5807"},
      {INT64_MIN, "-922337203685477.5808"},
  };
  for (const auto& c : cases) {
    const Currency amount = Currency::FromScaled(c.scaled);
    EXPECT_EQ(SerializationCurrencyToStr(amount), c.text);
    Currency back;
    ASSERT_TRUE(TryStrToCurrency(c.text, back)) << c.text;
    EXPECT_EQ(back.fScaled, c.scaled) << c.text;
  }
  Currency unused;
  // The first two texts lie one ten-thousandth beyond either end of the range, so they catch an
  // overflow that wraps or is clamped.
  for (const char* text : {"922337203685477.5808", "-922337203685477.5809", "abc", "", "1E30"})
    EXPECT_FALSE(TryStrToCurrency(text, unused)) << text;
  Currency rounded;
  ASSERT_TRUE(TryStrToCurrency("2.5E-1", rounded));
  // 2.5E-1 is 0.25, or 2500 ten-thousandths; exponents are accepted as long as the amount fits.
  EXPECT_EQ(rounded.fScaled, 2500);
}

}  // namespace
}  // namespace orv
