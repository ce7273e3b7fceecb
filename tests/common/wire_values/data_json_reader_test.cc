// The JSON form of a result table has two readers: the streaming one that
// LoadFromStream uses and the document one every serializer format has. One
// table of texts runs through both; they must build the same table or raise
// the same error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "common/data/data.h"
#include "common/json.h"
#include "common/variant_compare.h"
#include "rtl/stream.h"

namespace orv::test {
namespace {

// Feeds JSON texts to two loaders of the same table class and checks that they agree on the
// resulting table or on the error. Compare drives the work: it builds a stream for each loader,
// Run turns a load into a TOutcome, and ExpectSame matches the two outcomes. Agreement is all that
// Compare proves, so tests that need a definite result call LoadFromStream themselves. The parse
// and load limits are shared by the whole process, and a test that lowers one has to put it back.
struct TOutcome {
  RefPtr<TData> table;
  std::string error;  // "<type>: <message>", empty when the load succeeded
};

using TLoad = void (TData::*)(TStream&, TDataSerializationFormat);

// A table that already has fields (so that texts without "meta" load), or
// none.
RefPtr<TData> StartTable(bool withFields) {
  RefPtr<TData> data = New<TData>();
  // Set in both variants, so that for a text without a source the two loaders must also agree on
  // what becomes of the old one.
  data->SetSource("before");
  if (withFields) {
    data->GetFields().Add("A");
    data->GetFields().Add("B");
    // Setting a value in a table without records adds the record, so this table starts with one.
    data->SetValue(0, 0, "kept");
  }
  return data;
}

// Any std::exception becomes part of the outcome, so a refused text is compared like an accepted
// one.
TOutcome Run(TLoad load, TStream& stream, bool withFields) {
  TOutcome outcome{StartTable(withFields), {}};
  try {
    ((*outcome.table).*load)(stream, dsfJson);
  } catch (const std::exception& e) {
    // Because e is a reference, typeid gives the class actually thrown. Two errors with equal
    // messages but different classes therefore still count as different.
    outcome.error = std::string(typeid(e).name()) + ": " + e.what();
  }
  return outcome;
}

void ExpectSame(const TOutcome& document, const TOutcome& streaming, const std::string& text) {
  // The trace names the text in each failure. It is cut at 300 bytes because LargeTable and the
  // nesting test can pass very long ones.
  SCOPED_TRACE(text.size() < 300 ? text : text.substr(0, 300) + "...");
  // An ASSERT here leaves only this function, so Compare still goes on to its other combinations.
  ASSERT_EQ(document.error, streaming.error);
  // After equal errors the tables are not compared; FailedLoadKeepsTheTable covers their state.
  if (!document.error.empty()) return;
  TData& a = *document.table;
  TData& b = *streaming.table;
  EXPECT_EQ(a.GetSource(), b.GetSource());
  // Fields and record count must match before the loops, which use the bounds of a to index b as
  // well.
  ASSERT_EQ(a.GetFields().CommaText(), b.GetFields().CommaText());
  ASSERT_EQ(a.GetRecordsCount(), b.GetRecordsCount());
  for (std::int32_t r = 0; r < a.GetRecordsCount(); ++r)
    for (std::int32_t f = 0; f < a.GetFieldsCount(); ++f)
      EXPECT_TRUE(SameVariant(a.GetValue(r, f), b.GetValue(r, f)))
          << "record " << r << " field " << f;
}

// Both readers on a memory stream (read from its start) and on a file (read
// from the position), into a new table and into one with fields.
void Compare(const std::string& text) {
  for (bool withFields : {false, true}) {
    // Each loader gets its own stream, since a load moves the position and the two Run calls may
    // be evaluated in either order.
    TStringStream a(text), b(text);
    ExpectSame(Run(&TData::LoadFromDocument, a, withFields),
               Run(&TData::LoadFromStream, b, withFields), text);
  }
  // The process id keeps test processes running side by side from overwriting each other's file.
  // Within one process each call reuses the name.
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("orv-json-table-" + std::to_string(::getpid()) + ".json"))
                               .string();
  // The temporary ofstream is destroyed at the end of this statement, so the text is flushed and
  // closed before the loaders open the file. Binary mode keeps line ends and odd bytes as they
  // are.
  std::ofstream(file, std::ios::binary) << text;
  {
    TFileStream a(file, fmOpenRead), b(file, fmOpenRead);
    ExpectSame(Run(&TData::LoadFromDocument, a, true), Run(&TData::LoadFromStream, b, true), text);
  }
  std::filesystem::remove(file);
}

// No expected result stands beside a text, so a new case only needs a line here. The entries are C
// strings and end at their first NUL byte, so a NUL can only be given as a JSON escape.
const char* const kTexts[] = {
    // Well-formed.
    R"({"meta":{"source":"S","fields":["ID","NAME"]},"records":[{"ID":1,"NAME":"x"},{"NAME":"y"}]})",
    R"({"meta":{"fields":["a","b"]},"records":[]})",
    R"({"meta":{"fields":["a","b"]}})",
    " \r\n\t{ \"meta\" : { \"fields\" : [ \"a\" ] } , \"records\" : [ { \"a\" : 1 } ] } \n",
    "\xEF\xBB\xBF{\"meta\":{\"fields\":[\"a\"]},\"records\":[{\"a\":true}]}",
    R"({"meta":{"fields":"a,b,\"c d\""},"records":[{"C D":1}]})",
    R"({"meta":{"source":12,"fields":["a"]},"records":[{"a":null}]})",
    R"({"meta":{"source":[1],"fields":["a"]},"records":[{"a":false}]})",
    R"({"meta":{"fields":["a"],"fields":["b"]},"records":[{"b":1,"a":2}]})",
    R"({"meta":{"fields":["a"]},"records":[{"a":1}],"records":[{"a":2},{"a":3}]})",
    R"({"records":[{"A":1,"B":2}],"meta":{"fields":["x"]}})",
    R"({"other":1,"meta":{"fields":["x"]},"records":[{"a":1}]})",
    R"({"meta":"text","records":[{"a":1}]})",
    R"({"meta":{"fields":["a"]},"records":{"a":1}})",
    R"({"meta":{"fields":["a"]},"records":7})",
    R"({"meta":{"fields":["a"]},"records":[1,[2],"x",null,{"a":4}]})",
    R"({"meta":{"fields":["a","A"]},"records":[{"A":1,"a":2},{"a":3},{"zz":4,"A":5}]})",
    R"({})",
    R"([])",
    R"([{"a":1}])",
    // Numbers as numbers and as strings.
    R"({"meta":{"fields":["n"]},"records":[{"n":0},{"n":-12},{"n":2.5},{"n":3.0},{"n":1e3},{"n":-0.0},{"n":18446744073709551615},{"n":99999999999999999999999},{"n":"12"},{"n":"2.0"}]})",
    R"({"meta":{"fields":["n"]},"records":[{"n":1e999}]})",
    // Values that are objects and arrays.
    R"({"meta":{"fields":["v"]},"records":[{"v":[1,"a",true,null]},{"v":[[1]]},{"v":[]},{"v":{"x":1}},{"v":{"value":5}},{"v":{"type":"int","value":"7"}},{"v":{"type":"date","value":"2024-01-31T13:05:09.250Z"}},{"v":{"kind":"array","type":"int","value":"0100000002000000"}},{"v":{"value":{"a":1}}}]})",
    R"({"meta":{"fields":["v"]},"records":[{"v":{"type":"nonsense","value":"x"}}]})",
    R"({"meta":{"fields":["v"]},"records":[{"v":{"type":"int","value":"abc"}}]})",
    R"({"meta":{"fields":[1,[2]]}})",
    R"({"meta":{"fields":[[1],[2]]},"records":[]})",
    // Escapes and UTF-8.
    R"({"meta":{"fields":["a\"b","c\\d","\u00e9"]},"records":[{"a\"b":"x\ny\t\/","c\\d":"\ud83d\ude00","\u00c9":"\ud800 lone"}]})",
    "{\"meta\":{\"fields\":[\"a\"]},\"records\":[{\"a\":\"bad \xC3\x28 utf8 \xFF\"}]}",
    "{\"meta\":{\"fields\":[\"a\"]},\"records\":[{\"a\":\"raw\x01control\"}]}",
    // Field names.
    R"({"meta":{"fields":[]},"records":[{"a":1}]})",
    R"({"meta":{"fields":["a"]},"records":[{"A":1,"a":2}]})",
    // Malformed.
    "",
    " ",
    "{",
    R"({"meta":{"fields":["a"]},"records":[{"a":1}])",
    R"({"meta":{"fields":["a"]},"records":[{"a":1},]})",
    R"({"meta":{"fields":["a"]},"records":[{"a":01}]})",
    R"({"meta":{"fields":["a"]},"records":[{"a":1.}]})",
    R"({"meta":{"fields":["a"]},"records":[{"a":-}]})",
    R"({"meta":{"fields":["a"]},"records":[{"a":tru}]})",
    R"({"meta":{"fields":["a"]},"records":[{"a":"x\q"}]})",
    R"({"meta":{"fields":["a"]},"records":[{"a":"x\u12G4"}]})",
    R"({"meta":{"fields":["a"]},"records":[{"a":"\ud800\u12G4"}]})",
    R"({"meta":{"fields":["a"]},"records":[{"a":"unterminated}]})",
    "{\"meta\":{\"fields\":[\"a\"]},\"records\":[{\"a\":\"x\\",
    R"({"meta":{"fields":["a"]},"records":[{"a" 1}]})",
    R"({"meta":{"fields":["a"]},"records":[{a:1}]})",
    R"({"meta":{"fields":["a"]},"records":[{"a":1}]} x)",
    R"({"meta":{"fields":["a"]},"records":[{"a":1}]}{})",
    R"("text")",
    "17",
    // A malformed text reports its fault before what its content lacks.
    R"({"meta":{"fields":[]},"records":[{"a":1})",
    R"({"meta":{"fields":["v"]},"records":[{"v":{"type":"nonsense","value":"x"}}],)",
};

TEST(WireValuesJSONReaders, AcceptAndRefuseTheSameTexts) {
  for (const char* text : kTexts) Compare(text);
}

TEST(WireValuesJSONReaders, NestingAndSizeLimits) {
  // The text around the brackets opens three levels itself: the outer object, the records array
  // and the record. With a limit of 10, 7 brackets would reach depth 10 and 8 would reach 11.
  const std::size_t depth = JSONParseLimits().MaxDepth;
  auto nested = [](std::size_t levels) {
    return R"({"meta":{"fields":["a"]},"records":[{"a":)" + std::string(levels, '[') + "1" +
           std::string(levels, ']') + "}]}";
  };
  Compare(nested(depth - 3));  // the deepest text that is accepted
  Compare(nested(depth - 2));  // one level too deep
  // Compare would also pass if both loaders accepted this text, so the refusal and its class are
  // checked directly.
  const std::string tooDeep = nested(depth - 2);
  TStringStream stream(tooDeep);
  RefPtr<TData> data = New<TData>();
  EXPECT_THROW(data->LoadFromStream(stream, dsfJson), EJSONError);

  // Kept for the end of the test, as the lowered limit would otherwise apply to every later parse
  // in the process.
  const std::size_t maxSize = JSONParseLimits().MaxTextSize;
  JSONParseLimits().MaxTextSize = 40;
  Compare(R"({"meta":{"fields":["a"]},"records":[]})");    // 39 bytes
  Compare(R"({"meta":{"fields":["a"]},"records":[{}]})");  // 41 bytes
  JSONParseLimits().MaxTextSize = maxSize;
}

TEST(WireValuesJSONReaders, RecordCountLimit) {
  // Counted as records times fields, the three texts make 4, 6 and 5 values against a limit of 4.
  const std::int64_t maxValues = DataLoadLimits().MaxValues;
  DataLoadLimits().MaxValues = 4;
  Compare(R"({"meta":{"fields":["a","b"]},"records":[{"a":1},{"b":2}]})");
  Compare(R"({"meta":{"fields":["a","b"]},"records":[{"a":1},{"b":2},{"a":3}]})");
  // The count error comes before the errors of values.
  Compare(R"({"meta":{"fields":["v"]},"records":[{"v":{"type":"int","value":"x"}},{},{},{},{}]})");
  DataLoadLimits().MaxValues = maxValues;
}

// A reply-sized text: every record through both readers.
TEST(WireValuesJSONReaders, LargeTable) {
  RefPtr<TData> data = New<TData>();
  for (const char* field : {"ID", "NAME", "QTY", "AMOUNT", "ACTIVE", "CDAT"})
    data->GetFields().Add(field);
  for (std::int32_t r = 0; r < 2000; ++r) {
    data->SetValue(r, 0, "ID" + std::to_string(r * 7919));
    // Lengths run from 0 to 39 before a quote, a backslash and a two-byte character, so escapes
    // fall at shifting offsets in the text.
    data->SetValue(r, 1, std::string(static_cast<std::size_t>(r % 40), 'n') + "\"\\\xC3\xA9");
    data->SetValue(r, 2, r);
    // Eighths are exact in binary, for example 0.375 for record 3.
    data->SetValue(r, 3, r / 8.0);
    // Every third record has no ACTIVE value; records 1 and 2 get false and true.
    if (r % 3) data->SetValue(r, 4, r % 2 == 0);
    data->SetValue(r, 5, TDateTime(43000 + r / 7.0));
  }
  TStringStream json;
  data->SaveToStream(json, dsfJson);
  Compare(json.DataString());
}

// A failed load leaves the table as it was.
TEST(WireValuesJSONReaders, FailedLoadKeepsTheTable) {
  // The first text breaks off after a complete record, the second is valid JSON with a value that
  // cannot be converted. Both name a field "x", which must not show up in the table afterwards.
  for (const char* text :
       {R"({"meta":{"fields":["x"]},"records":[{"x":1}],)",
        R"({"meta":{"fields":["x"]},"records":[{"x":{"type":"int","value":"q"}}]})"}) {
    RefPtr<TData> data = StartTable(true);
    TStringStream stream(text);
    EXPECT_ANY_THROW(data->LoadFromStream(stream, dsfJson));
    EXPECT_EQ(data->GetSource(), "before");
    EXPECT_EQ(data->GetFields().CommaText(), "A,B");
    ASSERT_EQ(data->GetRecordsCount(), 1);
    EXPECT_EQ(VarToStr(data->GetValue(0, 0)), "kept");
  }
}

// Texts taken out of a loaded table stay valid after the table is gone,
// whichever form it was read from.
TEST(WireValuesJSONReaders, TextsOutliveTheirTable) {
  RefPtr<TData> source = New<TData>();
  source->GetFields().Add("ID");
  source->GetFields().Add("NAME");
  for (std::int32_t r = 0; r < 300; ++r) {
    // At 33 characters or more, the text exceeds the in-place buffer of the usual std::string
    // implementations.
    source->SetValue(r, 0, "identifier-" + std::to_string(r) + "-" + std::string(20, 'i'));
    source->SetValue(r, 1, r % 2 ? "M\xC3\xBCller" : "");
  }
  for (TDataSerializationFormat format : {dsfJson, dsfBinary}) {
    TStringStream stream;
    source->SaveToStream(stream, format);
    // Saving leaves the position behind the written bytes, so the stream is rewound for the load.
    stream.SetPosition(0);
    std::vector<Variant> texts;
    {
      // The test's only pointer to the table ends with this block, so the checks below run on the
      // copied variants alone.
      RefPtr<TData> data = New<TData>();
      data->LoadFromStream(stream, format);
      for (std::int32_t r = 0; r < data->GetRecordsCount(); ++r) {
        texts.push_back(data->GetValue(r, 0));
        // The field is called NAME, so this also relies on lookup by name ignoring case.
        texts.push_back(data->GetValueByName(r, "name"));
      }
    }
    ASSERT_EQ(texts.size(), 600u);
    for (std::int32_t r = 0; r < 300; ++r) {
      // Each record pushed two entries: record 7 has its ID at 14 and its NAME at 15.
      const Variant& id = texts[static_cast<std::size_t>(2 * r)];
      EXPECT_EQ(id.StrRef(), "identifier-" + std::to_string(r) + "-" + std::string(20, 'i'));
      EXPECT_EQ(VarToStr(texts[static_cast<std::size_t>(2 * r + 1)]), r % 2 ? "M\xC3\xBCller" : "");
    }
  }
}

}  // namespace
}  // namespace orv::test
