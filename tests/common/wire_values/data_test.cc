// Result tables: value access, search and append, the value-type coercion,
// and the JSON stream form (the binary form is checked against the shared
// golden files in data_binary_test.cc).
#include "common/data/data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "common/python_json.h"
#include "rtl/date_time.h"
#include "rtl/format.h"

namespace orv::test {
namespace {

// Adds the columns in the given order and no records, so a test's first SetValue decides how many
// records there are.
RefPtr<TData> Table(std::initializer_list<const char*> fields) {
  RefPtr<TData> data = New<TData>();
  for (const char* f : fields) data->GetFields().Add(f);
  return data;
}

std::string SaveText(TData& data, TDataSerializationFormat format) {
  TStringStream stream;
  data.SaveToStream(stream, format);
  return stream.DataString();
}

// The default argument is evaluated on each call, so a call without a table gets a new one of its
// own. Passing a table lets a test see what a load keeps and what it replaces. The returned
// pointer is the same object that was passed in.
RefPtr<TData> LoadText(std::string_view text, TDataSerializationFormat format,
                       RefPtr<TData> into = New<TData>()) {
  TStringStream stream(text);
  into->LoadFromStream(stream, format);
  return into;
}

// Turns the outcome of a call into text that EXPECT_EQ can compare. A call that raises nothing
// gives "no exception", so a missing failure shows up as a mismatch instead of passing. Only types
// derived from std::exception are caught.
std::string ExceptionText(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no exception";
}

// Expected wherever records would have to be created in a table without columns: SetRecordsCount,
// SetValue past the end, and Append to a new table.
constexpr const char* kNoFields =
    "Cannot set Data.RecordsCount while Data.Fields are not initialized.";
// Expected from a load when neither the stream's "meta" nor the target table supplies any column.
constexpr const char* kFieldsEmpty =
    "Data.Fields can not be empty. Initialize Fields or send Metadata.";

TEST(WireValuesData, NewTable) {
  RefPtr<TData> data = New<TData>();
  EXPECT_TRUE(data->GetValues().empty());
  // Reading from a table without columns or records gives an unassigned value, while writing to it
  // raises.
  EXPECT_TRUE(data->GetValue(0, 0).IsEmpty());
  EXPECT_EQ(ExceptionText([&] { data->SetRecordsCount(1); }), kNoFields);
  // Record 0 does not exist yet, so the write has to raise the record count first and fails with
  // the message of SetRecordsCount.
  EXPECT_EQ(ExceptionText([&] { data->SetValue(0, 0, 1); }), kNoFields);
  data->SetRecordsCount(0);  // no change, no complaint
}

TEST(WireValuesData, SetValuePastTheEndGrowsTheTable) {
  RefPtr<TData> data = Table({"A", "B"});
  // Record 2 is the third one, so this single write creates records 0 to 2: 3 records of 2 fields
  // make 6 values, and the ones not written stay unassigned.
  data->SetValue(2, 1, "x");
  EXPECT_EQ(data->GetRecordsCount(), 3);
  EXPECT_EQ(data->GetValues().size(), 6u);
  for (int r = 0; r < 2; ++r)
    for (int f = 0; f < 2; ++f) EXPECT_TRUE(data->GetValue(r, f).IsEmpty());
  EXPECT_EQ(data->GetValue(2, 1).ToString(), "x");
  // Reads outside the table do not raise: a record past the end, a negative record and a field
  // past the last column each give an unassigned value.
  EXPECT_TRUE(data->GetValue(3, 0).IsEmpty());
  EXPECT_TRUE(data->GetValue(-1, 0).IsEmpty());
  EXPECT_TRUE(data->GetValue(0, 5).IsEmpty());
  // Shrinking cuts the value array as well, to 1 record of 2 fields. A negative count is the one
  // that raises.
  data->SetRecordsCount(1);
  EXPECT_EQ(data->GetValues().size(), 2u);
  EXPECT_THROW(data->SetRecordsCount(-1), Exception);
}

TEST(WireValuesData, FieldsAddedLaterWidenTheRecords) {
  RefPtr<TData> data = Table({"A"});
  // The table now has 2 records of 1 field, so 2 values.
  data->SetValue(1, 0, 5);
  data->GetFields().Add("B");
  // The new column is in the field list, but the stored records still have the old width. The
  // write has to bring them to 2 fields, which gives 2 x 2 = 4 values, before position (1, 1)
  // exists.
  data->SetValue(1, 1, 6);
  EXPECT_EQ(data->GetValues().size(), 4u);
  EXPECT_EQ(data->GetValue(1, 1).ToInt32(), 6);
}

TEST(WireValuesData, NamesIgnoreCase) {
  RefPtr<TData> data = Table({"Id", "Name", "NAME"});
  // "Name" and "NAME" are the same name when case is ignored, and a write by name reaches both
  // columns, not just the first.
  data->SetValueByName(0, "name", "n");
  EXPECT_EQ(data->GetValue(0, 1).ToString(), "n");
  EXPECT_EQ(data->GetValue(0, 2).ToString(), "n");
  data->SetValueByName(1, "ID", 7);
  EXPECT_EQ(data->GetValueByName(1, "id").ToInt32(), 7);
  EXPECT_TRUE(data->GetValueByName(0, "missing").IsEmpty());
  // The result is a record index: 7 was written to record 1. An unknown column name gives -1, the
  // same answer as a value that is not found.
  EXPECT_EQ(data->Find("iD", 7), 1);
  EXPECT_EQ(data->Find("missing", 7), -1);
}

// The records mix types on purpose: a text that is no number, two byte arrays and an integer, so a
// search for any one value has to pass over entries it cannot be compared with.
TEST(WireValuesData, FindComparesContentsAndSkipsFailedComparisons) {
  RefPtr<TData> data = Table({"V"});
  data->SetValue(0, 0, "not a number");
  data->SetValue(1, 0, Variant::Bytes(std::string_view("\x01\x02")));
  data->SetValue(2, 0, 5);
  data->SetValue(3, 0, Variant::Bytes(std::string_view("\x03\x04")));
  // Records 0 and 1 cannot be compared with a number. Such a failure counts as "not equal" and the
  // search goes on, so it still reaches record 2.
  EXPECT_EQ(data->Find(0, 5), 2);
  // The comparison is by value and not by type, so the text "5" finds the integer 5.
  EXPECT_EQ(data->Find(0, "5"), 2);
  // Byte arrays match on their full contents. Record 1 has the same length but other bytes, and
  // the one-byte search below is only a prefix of record 3, so it finds nothing.
  EXPECT_EQ(data->Find(0, Variant::Bytes(std::string_view("\x03\x04"))), 3);
  EXPECT_EQ(data->Find(0, Variant::Bytes(std::string_view("\x03"))), -1);
  EXPECT_EQ(data->Find(0, Variant()), -1);
  // A field index outside the columns, above or below, gives -1 and does not raise.
  EXPECT_EQ(data->Find(1, 5), -1);
  EXPECT_EQ(data->Find(-1, 5), -1);
}

TEST(WireValuesData, AppendMatchesColumnsByPosition) {
  RefPtr<TData> data = Table({"A", "B"});
  data->SetValue(0, 0, 1);
  // The column names differ from those of the target and there is one more of them. Neither
  // matters: X goes to A, Y goes to B, and Z has no counterpart, so the 22 is not taken over.
  RefPtr<TData> other = Table({"X", "Y", "Z"});
  other->SetValue(0, 0, 10);
  other->SetValue(1, 1, 21);
  other->SetValue(1, 2, 22);
  RefPtr<IData> result = data->Append(other.get());
  // Append returns the table it was called on, not a new one.
  EXPECT_EQ(result.get(), static_cast<IData*>(data.get()));
  ASSERT_EQ(data->GetRecordsCount(), 3);
  // The target had 1 record, so record r of the source lands at 1 + r: the 10 from (0, 0) is at
  // (1, 0) and the 21 from (1, 1) is at (2, 1).
  EXPECT_EQ(data->GetValue(1, 0).ToInt32(), 10);
  EXPECT_EQ(data->GetValue(2, 1).ToInt32(), 21);

  // A table can be appended to itself. The 3 existing records are copied once, giving 6, and
  // record 5 is the copy of record 2. This depends on the source count being fixed before the
  // table grows.
  data->Append(data.get());
  ASSERT_EQ(data->GetRecordsCount(), 6);
  EXPECT_EQ(data->GetValue(5, 1).ToInt32(), 21);

  RefPtr<TData> narrow = Table({"A"});
  narrow->SetValue(0, 0, 1);
  // A source with fewer columns than the target is refused, and the count below shows that no
  // record was added before the error.
  EXPECT_EQ(ExceptionText([&] { data->Append(narrow.get()); }),
            "Cannot append a table of 1 fields to a table of 2 fields.");
  EXPECT_EQ(data->GetRecordsCount(), 6);
  EXPECT_EQ(ExceptionText([&] { New<TData>()->Append(narrow.get()); }), kNoFields);
}

// ---------------------------------------------------------------------------
// Value types

TEST(WireValuesData, EnsureValueType) {
  using F = TDataClassField;
  // Noon on 31 January 2024. The ISO text for 14:00 at +02:00 has to give this same moment, since
  // 14 - 2 = 12.
  const TDateTime moment = EncodeDateTime({2024, 1, 31, 12, 0, 0, 0});
  // Takes a view so that a row can pass an explicit length. A plain literal ends at its first zero
  // byte, which would make three zero bytes an empty array.
  const auto bytes = [](std::string_view b) { return Variant::Bytes(b); };
  // Numbers become dates as milliseconds since 1970, which is day 25569: 86400000 ms is one day,
  // so 25570. Zero is the exception and gives day 0. Text that is no date gives an unassigned
  // value. Hex text is decoded in pairs and stops at the first bad one, so "0xZZ41" keeps its
  // length of 3 bytes, all zero, and even the valid "41" is not decoded. Currency has four
  // decimals, so 1.5 is 15000 scaled.
  const struct {
    const char* what;
    Variant value;
    F::DataType type;
    bool preferString;
    Variant expected;  // compared by type and text; byte arrays by bytes
  } cases[] = {
      {"0 as a date is the zero date", Variant(0), F::dtDate, false, Variant(TDateTime(0))},
      {"milliseconds as a date", Variant(std::int64_t{86400000}), F::dtDateTime, false,
       Variant(TDateTime(25570))},
      {"ISO text with a zone is UTC", Variant("2024-01-31T14:00:00+02:00"), F::dtDateTime, false,
       Variant(moment)},
      {"ISO text in UTC", Variant("2024-01-31T12:00:00Z"), F::dtTime, false, Variant(moment)},
      {"a text that is no date", Variant("yesterday"), F::dtDate, false, Variant()},
      {"a date stays", Variant(moment), F::dtDate, false, Variant(moment)},
      {"a Boolean counts as a number (true is -1 ms)", Variant(true), F::dtDate, false,
       Variant(TDateTime(25569 - 1 / 86400000.0))},
      {"hex text as bytes", Variant("0aFF"), F::dtBlob, false, bytes("\x0A\xFF")},
      {"odd hex text drops the last digit", Variant("0a1"), F::dtImage, false, bytes("\x0A")},
      {"bad hex leaves zeros", Variant("0xZZ41"), F::dtBlob, false,
       bytes(std::string_view("\0\0\0", 3))},
      {"empty hex text", Variant(""), F::dtBlob, false, bytes("")},
      {"true text as Boolean", Variant("true"), F::dtBoolean, false, Variant(true)},
      {"T as Boolean", Variant("t"), F::dtBoolean, false, Variant(true)},
      {"other text as Boolean is false", Variant("maybe"), F::dtBoolean, false, Variant(false)},
      {"Boolean as text when preferred", Variant(true), F::dtBoolean, true, Variant("True")},
      {"number to integer", Variant(std::int64_t{42}), F::dtInteger, false,
       Variant(std::int32_t{42})},
      {"text to large integer", Variant("-5"), F::dtLargeint, false, Variant(std::int64_t{-5})},
      {"integer to double", Variant(3), F::dtNumeric, false, Variant(3.0)},
      {"double to currency", Variant(1.5), F::dtCurrency, false,
       Variant(Currency::FromScaled(15000))},
      {"number to text", Variant(7), F::dtVarString, false, Variant("7")},
      {"OLE text to text", Variant::OleStr("o"), F::dtMemo, false, Variant("o")},
      {"null stays", Variant::Null(), F::dtInteger, false, Variant::Null()},
      {"unassigned stays", Variant(), F::dtDate, false, Variant()},
      {"no type changes nothing", Variant("x"), F::dtSpec, false, Variant("x")},
      {"FMTBcd changes nothing", Variant("x"), F::dtFMTBcd, false, Variant("x")},
  };
  for (const auto& c : cases) {
    // EnsureValueType converts in place and the rows are const, so it works on a copy.
    Variant v = c.value;
    TData::EnsureValueType(v, c.type, c.preferString);
    // The type is compared on its own because the text hides differences: 42 reads the same as a
    // 32-bit and a 64-bit integer, and null and unassigned are both empty texts.
    EXPECT_EQ(v.VarType(), c.expected.VarType()) << c.what;
    if (v.IsArray() && c.expected.IsArray()) {
      EXPECT_TRUE(std::ranges::equal(v.ArrayData(), c.expected.ArrayData())) << c.what;
    } else if (v.VarType() == varDate && c.expected.VarType() == varDate) {
      // The tolerance is in days: 1e-9 of a day is about 0.09 ms. That absorbs rounding but still
      // tells the "-1 ms" row from the plain 1970 date.
      EXPECT_NEAR(v.ToDateTime().fValue, c.expected.ToDateTime().fValue, 1e-9) << c.what;
    } else {
      EXPECT_EQ(VarToStr(v), VarToStr(c.expected)) << c.what;
    }
  }
  // Numbers are stricter than dates: a text that cannot be converted raises here, where a bad date
  // text quietly becomes unassigned.
  Variant bad("abc");
  EXPECT_THROW(TData::EnsureValueType(bad, F::dtInteger, false), EConvertError);
}

// ---------------------------------------------------------------------------
// Stream forms

TEST(WireValuesData, ScriptFormatIsRefused) {
  RefPtr<TData> data = Table({"A"});
  TStringStream stream;
  EXPECT_EQ(ExceptionText([&] { data->SaveToStream(stream, dsfJS); }),
            "TData.Save(dsfJS) is not supported.");
  // The format is refused before anything is written, so the caller's stream stays empty.
  EXPECT_EQ(stream.Size(), 0);
  TStringStream input("x");
  EXPECT_EQ(ExceptionText([&] { data->LoadFromStream(input, dsfJS); }),
            "TData.Load(dsfJS) is not supported.");
}

TEST(WireValuesData, JSONText) {
  RefPtr<TData> data = Table({"ID", "N", "X"});
  data->SetValue(0, 0, "a");
  data->SetValue(0, 1, 1);
  data->SetValue(1, 0, "b");
  // Null and unassigned cells are both left out of the record object, so record 1 is written with
  // its ID only, although X was set to null.
  data->SetValue(1, 2, Variant::Null());
  std::string text = SaveText(*data, dsfJson);
  EXPECT_EQ(text, R"({"meta":{"fields":["ID","N","X"]},"records":[{"ID":"a","N":1},{"ID":"b"}]})");
  // "source" is written in front of the fields, and only when it is not empty, as the first text
  // shows.
  data->SetSource("SYS$USER");
  text = SaveText(*data, dsfJson);
  EXPECT_EQ(text, R"({"meta":{"source":"SYS$USER","fields":["ID","N","X"]},)"
                  R"("records":[{"ID":"a","N":1},{"ID":"b"}]})");
  // Python reads the same text, so the form is checked by a parser other than the one used for
  // loading.
  EXPECT_EQ(PythonEval(text, "d['meta']['fields'], len(d['records'])"), "['ID', 'N', 'X'] 2");

  RefPtr<TData> back = LoadText(text, dsfJson);
  EXPECT_EQ(back->GetSource(), "SYS$USER");
  EXPECT_EQ(back->GetFields().CommaText(), "ID,N,X");
  ASSERT_EQ(back->GetRecordsCount(), 2);
  EXPECT_EQ(back->GetValue(0, 0).ToString(), "a");
  EXPECT_EQ(back->GetValue(0, 1).ToInt32(), 1);
  EXPECT_TRUE(back->GetValue(1, 1).IsEmpty());
  // This cell was null when saved. As it was left out of the text, it comes back unassigned: the
  // JSON form does not keep the difference.
  EXPECT_TRUE(back->GetValue(1, 2).IsEmpty());
}

TEST(WireValuesData, JSONWithoutRecords) {
  RefPtr<TData> data = Table({"A", "B"});
  const std::string text = SaveText(*data, dsfJson);
  // "records" is written even when there are none. The empty array matters to a reader, since it
  // is what clears the old records below.
  EXPECT_EQ(text, R"({"meta":{"fields":["A","B"]},"records":[]})");
  RefPtr<TData> back = Table({"old"});
  // Gives the target 4 records, another column and a source, so that the checks after the load
  // fail if any of these survive.
  back->SetValue(3, 0, 1);
  back->SetSource("old");
  LoadText(text, dsfJson, back);
  EXPECT_EQ(back->GetRecordsCount(), 0);
  EXPECT_EQ(back->GetFields().CommaText(), "A,B");
  EXPECT_EQ(back->GetSource(), "");
}

TEST(WireValuesData, JSONReadingIsLenient) {
  // Names in any case and order, unknown names skipped, a block "Source",
  // field names as comma text, records of other shapes ignored.
  RefPtr<TData> data = LoadText(R"({"meta":{"fields":"A,\"B C\""},"Source":{},)"
                                R"("records":[{"b c":2,"zz":9,"a":1},{"A":null},7,{}]})",
                                dsfJson);
  // The comma text A,"B C" gives two names; the quotes keep the one with a space together.
  EXPECT_EQ(data->GetFieldsCount(), 2);
  EXPECT_EQ(data->GetFields()[1], "B C");
  // Each element of the array takes up a record, even the number 7 and the empty object, so later
  // records keep their position.
  ASSERT_EQ(data->GetRecordsCount(), 4);
  EXPECT_EQ(data->GetValue(0, 0).ToInt32(), 1);
  EXPECT_EQ(data->GetValue(0, 1).ToInt32(), 2);
  // An explicit null is read as null, while a name that does not occur leaves the cell unassigned,
  // as in record 2.
  EXPECT_TRUE(data->GetValue(1, 0).IsNull());
  EXPECT_TRUE(data->GetValue(2, 0).IsEmpty());
}

TEST(WireValuesData, FieldNamesComeFromTheStreamOrTheTable) {
  const char* withoutMeta = R"({"records":[{"a":1}]})";
  EXPECT_EQ(ExceptionText([&] { LoadText(withoutMeta, dsfJson); }), kFieldsEmpty);
  // The table brings its own column, and the key "a" finds "A" because names are matched without
  // regard to case.
  RefPtr<TData> data = LoadText(withoutMeta, dsfJson, Table({"A"}));
  EXPECT_EQ(data->GetValue(0, 0).ToInt32(), 1);
  // A table stream without records keeps the table's records.
  data = LoadText(R"({"meta":{"fields":["A"]}})", dsfJson, data);
  // Leaving out "records" is not the same as sending an empty array, which would have brought the
  // count to 0.
  EXPECT_EQ(data->GetRecordsCount(), 1);
}

TEST(WireValuesData, NothingToReadLeavesTheTable) {
  // Empty input is accepted in each of the three formats, although an empty text is neither valid
  // XML nor valid JSON.
  for (auto format : {dsfBinary, dsfXML, dsfJson}) {
    RefPtr<TData> data = LoadText("", format);
    EXPECT_EQ(data->GetFieldsCount(), 0);
    EXPECT_EQ(data->GetRecordsCount(), 0);
    TStringStream stream("{}");
    // Position 2 is the end of "{}". Loading starts at the current position, so nothing is left to
    // read and the text before it is not looked at.
    stream.SetPosition(2);
    data->LoadFromStream(stream, format);
    EXPECT_EQ(data->GetFieldsCount(), 0);
  }
}

TEST(WireValuesData, JSONRecordCountIsCapped) {
  // The limit outlives this test, so the old value is put back below. ExceptionText catches the
  // error, which is why the restoring line is reached without a guard.
  const std::int64_t saved = DataLoadLimits().MaxValues;
  DataLoadLimits().MaxValues = 5;
  // The limit counts records times fields, not the values present: 3 x 2 = 6 is over 5 although
  // the three records are empty.
  const std::string text = ExceptionText(
      [] { LoadText(R"({"meta":{"fields":["A","B"]},"records":[{},{},{}]})", dsfJson); });
  DataLoadLimits().MaxValues = saved;
  EXPECT_EQ(text, "Result table of 3 records with 2 fields is larger than the limit of 5 values");
}

// What each value type reads back as from the JSON form, which carries
// plain values only.
TEST(WireValuesData, JSONValueTypes) {
  const TDateTime date = EncodeDateTime({2024, 1, 31, 13, 5, 9, 250});
  // Integers come back as 64-bit, unsigned only when they do not fit the signed range. Doubles,
  // currency and dates travel as texts and stay texts, and bytes become hex digits with nothing to
  // mark them as bytes. The zero date comes back as null and not as unassigned, so it is written
  // as an explicit null, unlike a null cell.
  const struct {
    Variant value;
    TVarType readsAs;
    std::string text;
  } cases[] = {
      {Variant(std::int16_t{-2}), varInt64, "-2"},
      {Variant(123456789), varInt64, "123456789"},
      {Variant(std::uint64_t{UINT64_MAX}), varUInt64, "18446744073709551615"},
      {Variant(-0.1), varUString, "-0.1"},
      {Variant(3.0), varUString, "3.0"},
      {Variant(Currency::FromScaled(123456)), varUString, "12.3456"},
      {Variant(date), varUString, "2024-01-31T13:05:09.250Z"},
      {Variant(TDateTime(0)), varNull, ""},
      {Variant(true), varBoolean, "True"},
      {Variant::OleStr("Grüße"), varUString, "Grüße"},
      {Variant("Ω😀"), varUString, "Ω😀"},
      {Variant::Bytes(std::string_view("\x00\x7F", 2)), varUString, "007F"},
  };
  RefPtr<TData> data = New<TData>();
  // Puts the cases side by side in one record, one column each. The columns are added between the
  // writes, so the record is widened again at each step.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    data->GetFields().Add(Format("F%d", {static_cast<int>(i)}));
    data->SetValue(0, static_cast<std::int32_t>(i), cases[i].value);
  }
  const std::string text = SaveText(*data, dsfJson);
  // The empty result means that Python's parser accepts the text, including the non-ASCII
  // characters.
  EXPECT_EQ(PythonRejects({text}), "");
  RefPtr<TData> back = LoadText(text, dsfJson);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Variant v = back->GetValue(0, static_cast<std::int32_t>(i));
    EXPECT_EQ(v.VarType(), cases[i].readsAs) << i;
    EXPECT_EQ(VarToStr(v), cases[i].text) << i;
  }
}

}  // namespace
}  // namespace orv::test
