// Named parameter lists: adding and merging, lookups and their failures,
// the text forms with the reading (33) and writing (39) option sets, and a
// list travelling inside a frame object.
#include "common/data/parameters.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/data/filtering.h"
#include "common/data/named_properties.h"
#include "common/python_json.h"
#include "rtl/date_time.h"

namespace orv::test {
namespace {

// "name=value(kind)" for every parameter, joined by ";"; the kind only when
// there is one.
std::string Dump(TParameters& list) {
  std::string out;
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    const TParameter* p = list.Parameter(i);
    if (i) out += ";";
    out += p->fName + "=" + VarToStr(p->fValue);
    if (!p->fKind.empty()) out += "(" + p->fKind + ")";
  }
  return out;
}

// Goes through Add, which merges names that differ only in case. A list holding a name twice has
// to be built with Append of standalone parameters instead.
RefPtr<TParameters> List(
    std::initializer_list<std::tuple<const char*, Variant, const char*>> items) {
  RefPtr<TParameters> list = New<TParameters>();
  for (const auto& [name, value, kind] : items) list->Add(name, value, kind);
  return list;
}

// A parameter object outside any list.
RefPtr<TParameter> Standalone(const char* name, Variant value, const char* kind) {
  RefPtr<TParameter> p = New<TParameter>();
  p->fName = name;
  p->fValue = std::move(value);
  p->fKind = kind;
  return p;
}

// One way of changing a list: run starts from an empty list, and expected is the outcome in the
// form that Dump writes.
struct TMergeCase {
  const char* what;
  std::function<void(TParameters&)> run;
  const char* expected;
};

// Has no state of its own, so each case gets a new list in the test body.
class ParameterMerge : public ::testing::TestWithParam<TMergeCase> {};

TEST_P(ParameterMerge, GivesTheExpectedList) {
  RefPtr<TParameters> list = New<TParameters>();
  GetParam().run(*list);
  EXPECT_EQ(Dump(*list), GetParam().expected) << GetParam().what;
}

// Two families of calls are told apart here. Add, Assign and the interface Append merge by name: a
// known name gets the new value in its old place and keeps its own kind. The copying Append does
// not look at names, so it can produce duplicates and takes the kinds along.
INSTANTIATE_TEST_SUITE_P(
    WireValues, ParameterMerge,
    ::testing::Values(TMergeCase{"a name in another case updates the first entry",
                                 [](TParameters& l) {
                                   l.Add("a", 1);
                                   // "A" finds the entry "a" and changes only its value; the first
                                   // spelling stays.
                                   l.Add("A", 2);
                                 },
                                 "a=2"},
                      TMergeCase{"Add with a kind keeps the kind of an existing name",
                                 [](TParameters& l) {
                                   l.Add("a", 1, "k1");
                                   l.Add("A", 2, "k2");
                                 },
                                 "a=2(k1)"},
                      TMergeCase{"Add without a kind keeps the kind too",
                                 [](TParameters& l) {
                                   l.Add("a", 1, "k1");
                                   // The third argument is a bool here and selects the form with
                                   // the binary flag. False stores the value unchanged, and the
                                   // kind from the first call is not cleared.
                                   l.Add("a", 3, false);
                                 },
                                 "a=3(k1)"},
                      TMergeCase{"a literal kind is a kind, not asBinary",
                                 [](TParameters& l) { l.Add("t", "text", "k"); }, "t=text(k)"},
                      TMergeCase{"new names go to the end in order",
                                 [](TParameters& l) {
                                   l.Add("b", 1);
                                   l.Add("a", 2);
                                   l.Add("c", 3);
                                   // Updates "b" where it stands and does not move it to the end,
                                   // so the order stays b, a, c.
                                   l.Add("B", 4);
                                 },
                                 "b=4;a=2;c=3"},
                      TMergeCase{"Append of an interface overwrites values and copies no kinds",
                                 [](TParameters& l) {
                                   l.Add("a", 1, "k");
                                   RefPtr<TParameters> src = List({{"A", 5, "x"}, {"b", 2, "y"}});
                                   // The cast selects the overload for the interface, which
                                   // merges. Passing the TParameters pointer as it is would select
                                   // the copying one and give a second "a". Here "a" takes the 5
                                   // but keeps "k", and "b" arrives without its "y".
                                   l.Append(static_cast<IParameters*>(src.get()));
                                 },
                                 "a=5(k);b=2"},
                      TMergeCase{"Assign drops the kinds of the source",
                                 [](TParameters& l) {
                                   l.Add("old", 0);
                                   RefPtr<TParameters> src = List({{"a", 1, "k"}, {"b", 2, "k"}});
                                   // Assign replaces the list, so "old" is gone, and only names
                                   // and values are carried over.
                                   l.Assign(src.get());
                                 },
                                 "a=1;b=2"},
                      TMergeCase{"Assign from a list holding a name twice keeps the later value",
                                 [](TParameters& l) {
                                   // The source needs a real duplicate, which Add would have
                                   // merged. Assign takes the entries in turn: "a" is created with
                                   // 1, then "A" finds it and sets 2.
                                   RefPtr<TParameters> src = New<TParameters>();
                                   src->Append(Standalone("a", 1, "").get());
                                   src->Append(Standalone("A", 2, "").get());
                                   l.Assign(src.get());
                                 },
                                 "a=2"},
                      TMergeCase{"Assign of the list to itself keeps it",
                                 [](TParameters& l) {
                                   l.Add("a", 1);
                                   l.Assign(&l);
                                 },
                                 "a=1"},
                      TMergeCase{
                          "the copying Append of one parameter adds a duplicate with its kind",
                          [](TParameters& l) {
                            l.Add("a", 1);
                            // The standalone parameter is released at the end of this statement;
                            // the list keeps its own copy, with the spelling "A" and the kind.
                            l.Append(Standalone("A", 2, "k").get());
                          },
                          "a=1;A=2(k)"},
                      TMergeCase{"the copying Append of a list copies every entry",
                                 [](TParameters& l) {
                                   l.Add("a", 1);
                                   RefPtr<TParameters> src = List({{"a", 2, "k"}, {"b", 3, ""}});
                                   // Unlike the interface form above, "a" is not merged, so both
                                   // entries stay in the order of appending.
                                   l.Append(src.get());
                                 },
                                 "a=1;a=2(k);b=3"},
                      TMergeCase{"Delete removes every entry of the name",
                                 [](TParameters& l) {
                                   l.Add("x", 0);
                                   l.Append(Standalone("a", 1, "").get());
                                   l.Append(Standalone("A", 2, "").get());
                                   l.Add("y", 3);
                                   // The two matches stand next to each other, which would catch a
                                   // removal loop that skips the entry after a deleted one. "x"
                                   // and "y" show that the neighbours stay.
                                   l.Delete("a");
                                 },
                                 "x=0;y=3"},
                      TMergeCase{"Sort orders by name without regard to case",
                                 [](TParameters& l) {
                                   l.Add("beta", 1);
                                   l.Add("Alpha", 2);
                                   l.Add("Zeta", 3);
                                   l.Add("gamma", 4);
                                   // A plain comparison of characters would put the capitals first
                                   // and give Alpha, Zeta, beta, gamma.
                                   l.Sort();
                                 },
                                 "Alpha=2;beta=1;gamma=4;Zeta=3"}));

TEST(WireValuesParameters, AddAsBinaryStoresTheCharactersAsBytes) {
  RefPtr<TParameters> list = New<TParameters>();
  // Ordinary text is stored as UTF-16 with the low byte first, so "ab" becomes the four bytes 61
  // 00 62 00. An AnsiString already has one byte per character and is taken as it is.
  list->Add("u", "ab", true);
  list->Add("s", Variant::AnsiString("\x01\xFF"), true);
  const Variant u = list->Value("u"), s = list->Value("s");
  ASSERT_EQ(u.VarType(), varArray | varByte);
  EXPECT_EQ(std::string(u.ArrayData().begin(), u.ArrayData().end()), std::string("a\0b\0", 4));
  EXPECT_EQ(std::string(s.ArrayData().begin(), s.ArrayData().end()), "\x01\xFF");
}

TEST(WireValuesParameters, AddStreamTakesTheWholeStream) {
  RefPtr<TParameters> list = New<TParameters>();
  TMemoryStream stream("xyz");
  // The position is moved to show that it does not matter: the bytes in front of it, "xy", are
  // stored too.
  stream.SetPosition(2);
  list->Add("data", stream);
  const Variant v = list->Value("data");
  ASSERT_EQ(v.VarType(), varArray | varByte);
  EXPECT_EQ(std::string(v.ArrayData().begin(), v.ArrayData().end()), "xyz");
}

// Shows which lookups raise for a missing entry and which answer quietly. Value without a default,
// PValue and access by position raise; the others return the default, false or null, or do
// nothing.
TEST(WireValuesParameters, MissingNamesAndPositions) {
  RefPtr<TParameters> list = List({{"a", 1, ""}});
  try {
    list->Value("Foo");
    // Reached only if Value did not raise, which would otherwise go unnoticed.
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Mandatory parameter Foo is missing");
  }
  EXPECT_THROW(list->PValue("Foo"), Exception);
  EXPECT_EQ(list->Value("Foo", "dflt").ToString(), "dflt");
  // The default is used only when the name is missing. "A" finds "a", so the stored 1 is returned.
  EXPECT_EQ(list->Value("A", "dflt").ToInt32(), 1);
  // With one entry only position 0 is valid: -1 lies before it, 1 is the first position past the
  // end, and 7 is well beyond.
  for (std::int32_t index : {-1, 1, 7}) {
    try {
      list->Value(index);
      FAIL() << index;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Parameter at position " + std::to_string(index) + " is missing");
    }
  }
  EXPECT_FALSE(list->Exists("b"));
  EXPECT_EQ(list->Get("b"), nullptr);
  // Deleting an unknown name has no effect, and the count at the end confirms that none of these
  // calls changed the list.
  list->Delete("b");
  EXPECT_FALSE(list->Object<TNamedProperties>("b"));
  EXPECT_EQ(list->Count(), 1);
}

TEST(WireValuesParameters, PValueWritesInPlace) {
  RefPtr<TParameters> list = List({{"a", 1, ""}});
  // PValue gives access to the stored value itself, so assigning to it changes the entry without
  // another Add.
  list->PValue("A") = Variant("changed");
  // Access through the parameter object reaches the same storage: it reads "changed" and writes
  // back "changed!".
  list->Get(0)->GetPValue() = Variant(list->Value(0).ToString() + "!");
  EXPECT_EQ(list->Value("a").ToString(), "changed!");
}

// Having a value is not the same as being different from zero: 0 and false count as values. Empty
// texts, null, unassigned, the zero date and kEmptyDate do not.
TEST(WireValuesParameters, HasValue) {
  const struct {
    Variant value;
    bool has;
  } cases[] = {
      {Variant(""), false},         {Variant::Null(), false},
      {Variant(), false},           {Variant(TDateTime(0)), false},
      {Variant(kEmptyDate), false}, {Variant::AnsiString(""), false},
      {Variant(0), true},           {Variant(false), true},
      {Variant("x"), true},         {Variant(TDateTime(1)), true},
  };
  for (const auto& c : cases) {
    RefPtr<TParameter> p = Standalone("n", c.value, "");
    EXPECT_EQ(p->HasValue(), c.has) << VarTypeAsText(c.value.VarType());
  }
}

// The second argument is an end position and not a number of entries: (1, 3) copies positions 1
// and 2, and (4, 5) copies only the last one.
TEST(WireValuesParameters, SubParams) {
  RefPtr<TParameters> list =
      List({{"p0", 0, ""}, {"p1", 1, ""}, {"p2", 2, ""}, {"p3", 3, ""}, {"p4", 4, ""}});
  // A range that does not fit is not cut down to what exists: (0, 6) on five entries copies
  // nothing, and neither does a negative start. An end equal to the start is simply empty.
  const struct {
    std::int32_t index, cnt;
    const char* expected;
  } cases[] = {
      {1, 3, "p1=1;p2=2"}, {0, 5, "p0=0;p1=1;p2=2;p3=3;p4=4"},
      {0, 6, ""},          {4, 5, "p4=4"},
      {3, 3, ""},          {-1, 2, ""},
      {0, 0, ""},          {5, 5, ""},
  };
  for (const auto& c : cases) {
    RefPtr<TParameters> sub = New<TParameters>();
    list->SubParams(c.index, c.cnt, sub.get());
    EXPECT_EQ(Dump(*sub), c.expected) << c.index << "," << c.cnt;
  }
  list->SubParams(0, 2, nullptr);  // nothing to copy into
}

TEST(WireValuesParameters, ParametersToArray) {
  RefPtr<TParameters> list = List({{"a", 1, "k"}, {"b", "x", ""}});
  const std::vector<TParameterRec> array = ParametersToArray(list.get());
  ASSERT_EQ(array.size(), 2u);
  EXPECT_EQ(array[0].Name, "a");
  EXPECT_EQ(array[0].Value.ToInt32(), 1);
  EXPECT_EQ(array[1].Name, "b");
  EXPECT_EQ(array[1].Value.ToString(), "x");
  // A null list is accepted and gives an empty array, so a caller without parameters needs no
  // check of its own.
  EXPECT_TRUE(ParametersToArray(nullptr).empty());
}

// A parameter can outlive its list when someone else holds a reference. Its link to the parent
// then has to be cleared, or Parent would point to a list that is gone.
TEST(WireValuesParameters, ParametersLetGoOfTheirListWhenRemoved) {
  RefPtr<TParameters> list = List({{"a", 1, ""}, {"b", 2, ""}});
  RefPtr<IParameter> a = list->Get("a");
  RefPtr<IParameter> b = list->Get("b");
  EXPECT_EQ(static_cast<TParameter*>(a.get())->Parent(), list.get());
  list->Delete("a");
  // The test's own reference keeps "a" alive after Delete, so its parent can still be asked for.
  EXPECT_EQ(static_cast<TParameter*>(a.get())->Parent(), nullptr);
  // Drops the last reference to the list while "b" is still in it. Destroying the list has to
  // clear the link as well, and the value of "b" stays readable.
  list.reset();
  EXPECT_EQ(static_cast<TParameter*>(b.get())->Parent(), nullptr);
  EXPECT_EQ(b->GetValue().ToInt32(), 2);
}

// ---------------------------------------------------------------------------
// Text forms

TEST(WireValuesParameters, TextWithTheReadingAndWritingOptionSets) {
  RefPtr<TParameters> list = New<TParameters>();
  list->Add("a", 1, "k");
  list->Add("n", Variant::Null());
  list->Add("u", Variant());
  list->Add("s", "x\"y");
  // Without an argument nothing is left out: an empty kind is written as "", and null and
  // unassigned both become null, so a reader cannot tell them apart.
  EXPECT_EQ(list->ToString(),
            R"([{"name":"a","value":1,"kind":"k"},{"name":"n","value":null,"kind":""},)"
            R"({"name":"u","value":null,"kind":""},{"name":"s","value":"x\"y","kind":""}])");
  // The writing options drop empty kinds and the value of an unassigned parameter, but keep an
  // explicit null. In this form "n" and "u" stay different.
  EXPECT_EQ(list->ToString(kWriteOptions),
            R"([{"name":"a","value":1,"kind":"k"},{"name":"n","value":null},)"
            R"({"name":"u"},{"name":"s","value":"x\"y"}])");
  EXPECT_EQ(PythonRejects({list->ToString(), list->ToString(kWriteOptions)}), "");
}

TEST(WireValuesParameters, EmptyListText) {
  RefPtr<TParameters> list = New<TParameters>();
  // The empty list has two forms: "[]" without an argument, but "{}" with the writing options.
  EXPECT_EQ(list->ToString(), "[]");
  EXPECT_EQ(list->ToString(kWriteOptions), "{}");
  list->FromString("[]");
  EXPECT_EQ(list->Count(), 0);
}

// What every kind of value reads back as after the writing options: JSON
// keeps numbers, texts and Booleans; doubles travel as texts, and dates and
// arrays as typed objects.
TEST(WireValuesParameters, RoundTripOfValueKinds) {
  const TDateTime date = EncodeDateTime({2024, 1, 31, 13, 5, 9, 250});
  // The readsAs column holds the type after the trip, which is often not the one stored: a 32-bit
  // integer widens to 64 bits and 2.5 becomes a text. A date stays a date here, unlike in the JSON
  // form of a result table, where it ends up as text.
  const struct {
    Variant value;
    TVarType readsAs;
    std::string text;
  } cases[] = {
      {Variant(std::int32_t{-7}), varInt64, "-7"},
      {Variant(std::int64_t{1} << 40), varInt64, "1099511627776"},
      {Variant(std::uint64_t{UINT64_MAX}), varUInt64, "18446744073709551615"},
      {Variant(true), varBoolean, "True"},
      {Variant("Grüße 😀"), varUString, "Grüße 😀"},
      {Variant(2.5), varUString, "2.5"},
      {Variant(date), varDate, DateTimeToStr(date)},
      {Variant::Null(), varNull, ""},
  };
  RefPtr<TParameters> list = New<TParameters>();
  for (std::size_t i = 0; i < std::size(cases); ++i)
    list->Add("v" + std::to_string(i), cases[i].value);
  // Checked separately by content. The explicit length is needed because the first byte is zero,
  // where a plain literal would end.
  list->Add("bytes", Variant::Bytes(std::string_view("\x00\x7F\xFF", 3)));
  const std::string text = list->ToString(kWriteOptions);
  EXPECT_EQ(PythonRejects({text}), "");

  RefPtr<TParameters> back = New<TParameters>();
  back->FromString(text);
  // Stops the test on a wrong count, since the loop below reads by position.
  ASSERT_EQ(back->Count(), list->Count());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Variant v = back->Value(static_cast<std::int32_t>(i));
    EXPECT_EQ(v.VarType(), cases[i].readsAs) << i;
    EXPECT_EQ(VarToStr(v), cases[i].text) << i;
  }
  const Variant bytes = back->Value("bytes");
  ASSERT_EQ(bytes.VarType(), varArray | varByte);
  EXPECT_EQ(std::string(bytes.ArrayData().begin(), bytes.ArrayData().end()),
            std::string("\x00\x7F\xFF", 3));
}

// Reading a text does not merge names the way Add does; it keeps the entries as they were sent.
TEST(WireValuesParameters, ReadingKeepsRepeatedNames) {
  RefPtr<TParameters> list = New<TParameters>();
  list->Add("stale", 1);
  list->FromString(R"([{"name":"a","value":1},{"name":"A","value":2,"kind":"k"}])");
  EXPECT_EQ(Dump(*list), "a=1;A=2(k)");
  // With two entries of the name, a lookup returns the first.
  EXPECT_EQ(list->Value("a").ToInt32(), 1);
  // Entries created by reading are linked to the list just like added ones.
  EXPECT_EQ(static_cast<TParameter*>(list->Get(1).get())->Parent(), list.get());
  // Removes both entries, as the name matches "a" and "A".
  list->Delete("A");
  EXPECT_EQ(list->Count(), 0);
}

TEST(WireValuesParameters, MalformedTextRaisesAfterClearing) {
  RefPtr<TParameters> list = List({{"a", 1, ""}});
  // The text breaks off inside the first object. The previous entry is already gone by then, so a
  // caller that catches the error must not count on the old contents.
  EXPECT_THROW(list->FromString(R"([{"name":"a",)"), Exception);
  EXPECT_EQ(list->Count(), 0);
}

TEST(WireValuesParameters, SingleParameterText) {
  RefPtr<TParameter> p = Standalone("n", 3, "");
  // The rule for the kind is the same as inside a list: written as "" by default, left out with
  // the writing options.
  EXPECT_EQ(p->ToString(), R"({"name":"n","value":3,"kind":""})");
  EXPECT_EQ(p->ToString(kWriteOptions), R"({"name":"n","value":3})");
  RefPtr<TParameter> q = New<TParameter>();
  // The text below has no "kind". The old one must not survive, so a property missing from the
  // text is reset when reading.
  q->fKind = "stale";
  q->FromString(R"({"name":"m","value":"v"})");
  EXPECT_EQ(q->fName, "m");
  EXPECT_EQ(q->fValue.ToString(), "v");
  EXPECT_EQ(q->fKind, "");
}

TEST(WireValuesParameters, ValueHoldingAnObjectIsANestedObject) {
  RefPtr<TFiltering> filter = New<TFiltering>();
  filter->fField = "NAME";
  filter->fOperator = coStartsWith;
  filter->fValue = "Ab";
  RefPtr<TParameters> list = New<TParameters>();
  // The variant carries the filter object itself and not its text, so it is written as a nested
  // JSON object and not as a quoted string. The operator appears by name, as it does when the
  // filter is written alone.
  list->Add("filter", filter->AsVariant());
  EXPECT_EQ(
      list->ToString(kWriteOptions),
      R"([{"name":"filter","value":{"field":"NAME","operator":"starts with","value":"Ab"}}])");
}

// Object builds the requested type from the stored value: a text is read as JSON, a byte array
// becomes the contents of a stream.
TEST(WireValuesParameters, ObjectOfAParameter) {
  RefPtr<TParameters> list = New<TParameters>();
  list->Add("props", R"([{"name":"a","value":1},{"name":"b","label":"B"}])");
  list->Add("bytes", Variant::Bytes(std::string_view("xyz")));
  list->Add("empty", "");

  TSmartPointer<TNamedProperties> props = list->Object<TNamedProperties>("props");
  ASSERT_TRUE(props);
  ASSERT_EQ(props->Count(), 2);
  EXPECT_EQ(props->Get(1)->GetLabel(), "B");

  TSmartPointer<TMemoryStream> stream = list->Object<TMemoryStream>("bytes");
  ASSERT_TRUE(stream);
  // The stream stands at its start, so the caller can read at once without setting the position.
  EXPECT_EQ(stream->Position(), 0);
  EXPECT_EQ(stream->ReadToEnd(), "xyz");

  TSmartPointer<TNamedProperties> none = list->Object<TNamedProperties>("empty");
  // An empty text still gives an object, only without entries. A missing name gives none, as
  // MissingNamesAndPositions checks.
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Count(), 0);
}

// A request frame holds its list under "params": left out when empty with
// the writing options, read back into the frame's list.
class TFrameLike : public TObject, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TFrameLike, TObject)
  std::string fPath;
  // Created together with the frame, so a test can add parameters at once.
  RefPtr<TParameters> fParams = New<TParameters>();
};

void TFrameLike::DeclareProperties(TPropertyTableBuilder<TFrameLike>& p) {
  // The order of these calls is the order in the written text: "path" comes before "params".
  p.Property("path", &TFrameLike::fPath);
  p.Property("params", &TFrameLike::fParams);
}

TEST(WireValuesParameters, ListInsideAFrame) {
  TFrameLike frame;
  frame.fPath = "/record/add";
  // The list exists but has no entries, and the writing options leave it out altogether instead of
  // writing "{}".
  EXPECT_EQ(ObjectToString(frame, kWriteOptions), R"({"path":"/record/add"})");
  frame.fParams->Add("ID", "00AB");
  frame.fParams->Add("Count", 2);
  const std::string text = ObjectToString(frame, kWriteOptions);
  EXPECT_EQ(text, R"({"path":"/record/add","params":[{"name":"ID","value":"00AB"},)"
                  R"({"name":"Count","value":2}]})");

  TFrameLike back;
  // The stale entry shows that reading replaces the contents of the frame's list and does not add
  // to them.
  back.fParams->Add("stale", 1);
  StringToObject(text, back, kReadOptions);
  EXPECT_EQ(Dump(*back.fParams), "ID=00AB;Count=2");
  // A frame text without "params" empties the list too. Parameters of an earlier message therefore
  // do not remain when a frame object is read into again.
  StringToObject(R"({"path":"/x"})", back, kReadOptions);
  EXPECT_EQ(back.fParams->Count(), 0);
}

}  // namespace
}  // namespace orv::test
