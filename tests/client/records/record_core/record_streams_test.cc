// Record and list streams: the golden forms, round trips in every format
// with and without the meta block, result-table streams read as lists, and
// the errors of binary streams without a field list.
//
// ORV_WRITE_GOLDEN=1 rewrites the golden files from the current writer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "common/data/data.h"
#include "common/serializer.h"
#include "client/records/record_core/test_records.h"

namespace orv::test {
namespace {

// Gives the format's name for the trace text, so a failure inside a loop shows which round it came
// from.
const char* FormatName(TDataSerializationFormat f) {
  switch (f) {
    case dsfBinary:
      return "binary";
    case dsfXML:
      return "xml";
    case dsfJson:
      return "json";
    default:
      return "js";
  }
}

// A missing file gives an empty string, so the comparison fails instead of passing unnoticed. In
// rewrite mode the text is written first and then read back, so that run compares the writer with
// itself.
std::string Golden(const std::string& name, const std::string& written) {
  const std::string path = std::string(ORV_FIXTURES_DIR) + "/record_core/" + name;
  // The temporary stream is closed at the end of this statement, before the file is opened for
  // reading. Binary mode on both sides keeps line ends and zero bytes as they are.
  if (std::getenv("ORV_WRITE_GOLDEN")) std::ofstream(path, std::ios::binary) << written;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A binary stream built element by element.
std::string BinaryStream(const std::function<void(TSerializationContext&)>& body) {
  // The order matters: prepare the context, set the signature, let the body add its elements, and
  // call Write before the stream's bytes are taken.
  const auto c = TSerializationContext::Create(soPreferText | soIgnoreEmptyValues | soBinary);
  TStringStream stream;
  c->Prepare(&stream, nullptr);
  c->SetSignature({"4.0", "TTestRecords"});
  body(*c);
  c->Write(stream, nullptr);
  return stream.DataString();
}

// The records here have no session and no hooks, so nothing steers or refuses a Save.
class RecordStreams : public ::testing::Test {
 protected:
  // R1 with every kind of value; LABEL holds Null.
  void Fill(TRecord& r, const std::string& id) {
    // The indexes follow MakeLayout: 0 is ID and 6 is NOTE. A field inserted in the middle there
    // would shift the values set here.
    r.InternalSetValueByIndex(0, id, false);
    // The quotes and the non-ASCII letter make the text formats escape or encode the value.
    r.InternalSetValueByIndex(1, "Alpha \"one\" \xC3\x9C", false);
    r.InternalSetValueByIndex(2, Variant::Null(), false);
    r.InternalSetValueByIndex(3, 5, false);
    r.InternalSetValueByIndex(4, 2.5, false);
    // The half is noon, so a form that keeps only the date would fail the comparison.
    r.InternalSetValueByIndex(5, TDateTime(45000.5), false);
    r.InternalSetValueByIndex(6, "note", false);
  }

  RefPtr<TRecord> Record() {
    RefPtr<TRecord> r = New<TTestRecord>(nullptr, fields_.get(), nullptr, nullptr);
    Fill(*r, "R1");
    return r;
  }

  static std::string Save(TRecord& r, TDataSerializationFormat f, bool meta,
                          TClassFieldAttributes filter) {
    TStringStream s;
    r.SaveToStream(s, f, meta, filter);
    return s.DataString();
  }

  // Every field of `read` holds what `written` holds, except those that the
  // format leaves out, which read as Null.
  static void ExpectSameValues(TRecord& written, TRecord& read, TDataSerializationFormat f) {
    for (std::int32_t i = 0; i < written.FieldCount(); ++i) {
      SCOPED_TRACE(written.NameOfField(i));
      const bool leftOut = f == dsfJS && i == 6;  // NOTE has no script name
      // A Null may come back as Null or as unassigned, because a field left out of the stream is
      // simply not set.
      if (leftOut || written.GetValueByIndex(i).IsNull()) {
        EXPECT_TRUE(VarIsNullOrEmpty(read.GetValueByIndex(i))) << V2Str(read.GetValueByIndex(i));
      } else {
        EXPECT_TRUE(TVarUtils::IsSame(read.GetValueByIndex(i), written.GetValueByIndex(i)))
            << V2Str(read.GetValueByIndex(i)) << " <> " << V2Str(written.GetValueByIndex(i));
        // IsSame alone might accept a number that came back as text, so the type is compared too.
        EXPECT_EQ(read.GetValueByIndex(i).VarType(), written.GetValueByIndex(i).VarType());
      }
    }
  }

  RefPtr<TClassFields> fields_ = MakeLayout();
  RefPtr<TTestRecords> list_ = New<TTestRecords>(fields_.get());
};

TEST_F(RecordStreams, GoldenScriptFormWithoutMeta) {
  const std::string written = Save(*Record(), dsfJS, false, {faValue});
  EXPECT_EQ(written, Golden("record_js.json", written));
}

TEST_F(RecordStreams, GoldenBinaryForm) {
  const std::string written = Save(*Record(), dsfBinary, false, {faValue});
  EXPECT_EQ(written, Golden("record_binary.bin", written));
}

TEST_F(RecordStreams, ScriptFormFilters) {
  // The record holds values in ID, CDAT and NOTE, so what is missing below was left out by the
  // filter or the format; only LABEL is missing because it is Null.
  RefPtr<TRecord> r = Record();
  const std::string values = Save(*r, dsfJS, false, {faValue});
  EXPECT_NE(values.find("\"id\""), std::string::npos);  // ID always
  EXPECT_EQ(values.find("\"cdat\""), std::string::npos);  // system field, not asked for
  EXPECT_EQ(values.find("\"label\""), std::string::npos);  // Null
  EXPECT_EQ(values.find("note"), std::string::npos);  // no script name
  EXPECT_EQ(values.find("meta"), std::string::npos);
  // The other direction: system fields only. This form uses the field names, so the key is "CDAT"
  // and not the script name "cdat".
  const std::string system = Save(*r, dsfJson, false, {faSystem});
  EXPECT_NE(system.find("\"CDAT\""), std::string::npos);
  EXPECT_EQ(system.find("\"NAME\""), std::string::npos);
}

TEST_F(RecordStreams, RecordRoundTrips) {
  RefPtr<TRecord> source = Record();
  for (TDataSerializationFormat f : {dsfBinary, dsfXML, dsfJson, dsfJS}) {
    for (bool meta : {false, true}) {
      SCOPED_TRACE(std::string(FormatName(f)) + (meta ? " with meta" : " without meta"));
      // Both attributes are asked for, so CDAT is written along with the value fields and can be
      // compared.
      TStringStream stream(Save(*source, f, meta, {faSystem, faValue}));
      RefPtr<TRecord> read = list_->Add();
      // Closes the edit that Add opened and turns usNew into usUnmodified, so the status check
      // below can show that the load left it alone.
      read->Save();
      read->LoadFromStream(stream, f);
      ExpectSameValues(*source, *read, f);
      EXPECT_EQ(read->Status(), usUnmodified);  // a stream load keeps the status
    }
  }
}

TEST_F(RecordStreams, ListRoundTrips) {
  RefPtr<TTestRecords> source = New<TTestRecords>(fields_.get());
  for (const char* id : {"A", "B", "C"}) Fill(*source->Add(), id);
  // Only the middle record has a Null name, so a reader that carried over the value of the record
  // before it would be caught.
  source->Get(1)->InternalSetValueByIndex(1, Variant::Null(), false);
  for (TDataSerializationFormat f : {dsfBinary, dsfXML, dsfJson, dsfJS}) {
    for (bool meta : {false, true}) {
      SCOPED_TRACE(std::string(FormatName(f)) + (meta ? " with meta" : " without meta"));
      TStringStream stream;
      source->SaveToStream(stream, f, meta, {faSystem, faValue});
      // Writing leaves the position at the end, and the load reads from the current position.
      stream.SetPosition(0);
      RefPtr<TTestRecords> read = New<TTestRecords>(fields_.get());
      read->Add();  // cleared by the load
      read->LoadFromStream(stream, f);
      ASSERT_EQ(read->Count(), 3);
      EXPECT_TRUE(read->IsOpened());
      for (std::int32_t i = 0; i < 3; ++i) {
        TRecord* r = read->Get(i);
        // Unlike a record load, a list load creates its records: they are usNew, but with the
        // counter at 0 and no changed flags, where Add gives 1 and set flags.
        EXPECT_EQ(r->Status(), usNew);
        EXPECT_EQ(r->EditLock(), 0);
        EXPECT_FALSE(r->GetValueIsChangedByName("NAME"));
        EXPECT_EQ(r->Records(), read.get());
        ExpectSameValues(*source->Get(i), *r, f);
      }
    }
  }
}

// The hook refuses "B", which must leave neither an empty record nor a gap: "C" is read back at
// index 1.
TEST_F(RecordStreams, SavingHookDecidesWhatIsWritten) {
  struct TOddOnly : TTestRecords {
    using TTestRecords::TTestRecords;
    void OnSavingRecord(std::int32_t, TRecord* r, bool& accept) override {
      accept = V2Str(r->GetID()) != "B";
    }
  };
  RefPtr<TOddOnly> source = New<TOddOnly>(fields_.get());
  for (const char* id : {"A", "B", "C"}) Fill(*source->Add(), id);
  TStringStream stream;
  // Even with an empty filter the ID is written, which the last check relies on.
  source->SaveToStream(stream, dsfBinary, false, {});
  stream.SetPosition(0);
  RefPtr<TTestRecords> read = New<TTestRecords>(fields_.get());
  read->LoadFromStream(stream, dsfBinary);
  ASSERT_EQ(read->Count(), 2);
  EXPECT_EQ(V2Str(read->Get(1)->GetID()), "C");
}

// Columns are matched by name: their order differs from the layout, and EXTRA has no field there
// and must not disturb the others.
TEST_F(RecordStreams, ResultTableStreamsReadAsLists) {
  RefPtr<TData> data = New<TData>();
  for (const char* f : {"NAME", "ACL", "ID", "EXTRA"}) data->GetFields().Add(f);
  data->SetSource("archive");
  data->SetRecordsCount(2);
  data->SetValue(0, 0, "one");
  data->SetValue(0, 1, "acl-1");
  data->SetValue(0, 2, "1");
  // The second row leaves ACL and ID unset, so the reader also has to cope with cells that hold
  // nothing.
  data->SetValue(1, 0, "two");
  data->SetValue(1, 3, 99);
  for (TDataSerializationFormat f : {dsfBinary, dsfJson, dsfXML}) {
    SCOPED_TRACE(FormatName(f));
    TStringStream stream;
    data->SaveToStream(stream, f);
    stream.SetPosition(0);
    struct TSources : TTestRecords {
      using TTestRecords::TTestRecords;
      // Called once for each row with the table's source, so two rows give "archive;archive;".
      void OnLoadingRecord(const std::string& source, std::int32_t, bool&) override {
        sources += source + ";";
      }
      std::string sources;
    };
    RefPtr<TSources> read = New<TSources>(fields_.get());
    read->LoadFromStream(stream, f);
    ASSERT_EQ(read->Count(), 2);
    EXPECT_EQ(V2Str(read->Get(0)->GetValueByName("NAME")), "one");
    EXPECT_EQ(V2Str(read->Get(1)->GetValueByName("NAME")), "two");
    EXPECT_EQ(V2Str(read->Get(0)->GetID()), "1");
    // The source and the access list are checked for the binary form only.
    if (f == dsfBinary) {
      EXPECT_EQ(read->sources, "archive;archive;");
      EXPECT_EQ(read->Get(0)->Acl(), "acl-1");
    }
  }
}

// No element in the block is called "fields", so the reader takes the second one, "names", as the
// field list.
TEST_F(RecordStreams, FieldListFromTheSecondMetaElementWhenNoneIsNamedFields) {
  const std::string bytes = BinaryStream([](TSerializationContext& c) {
    auto meta = c.WriteBlockBegin(nullptr, "meta", 0, saClass);
    c.WriteUnicodeString(meta, "source", "src", saValue);
    // This order, not the layout's, places the values: V0 goes to QTY and V1 to ID, although ID
    // comes first in the layout.
    c.WriteVariant(meta, "names", Variant("QTY,ID"), saValue);
    c.WriteBlockEnd(meta, "meta");
    auto list = c.WriteListBegin(nullptr, "records", 1, saArray);
    auto item = c.WriteListElementBegin(list, "r", 0, saCollectionItem);
    // Sent as text on purpose: the load has to turn "12" into the integer that QTY's type asks
    // for.
    c.WriteVariant(item, "V0", Variant("12"), saValue);
    c.WriteVariant(item, "V1", Variant("X"), saValue);
    c.WriteListElementEnd(item);
    c.WriteListEnd(list);
  });
  TStringStream stream(bytes);
  RefPtr<TTestRecords> read = New<TTestRecords>(fields_.get());
  read->LoadFromStream(stream, dsfBinary);
  ASSERT_EQ(read->Count(), 1);
  EXPECT_EQ(read->Get(0)->GetValueByName("QTY").VarType(), varInteger);  // coerced
  EXPECT_EQ(V2Int(read->Get(0)->GetValueByName("QTY")), 12);
  EXPECT_EQ(V2Str(read->Get(0)->GetID()), "X");
}

// The block holds a V0 but no meta block, so nothing says which field the value belongs to. Record
// and list must raise the same message.
TEST_F(RecordStreams, BinaryStreamsNeedAFieldList) {
  const std::string bytes = BinaryStream([](TSerializationContext& c) {
    auto block = c.WriteBlockBegin(nullptr, "record", 1, saCollection);
    c.WriteVariant(block, "V0", Variant("1"), saValue);
    c.WriteBlockEnd(block, "record");
  });
  const std::string expected =
      "Records.Load() metadata can not be empty. Initialize Fields or send Metadata.";
  RefPtr<TRecord> r = Record();
  TStringStream recordStream(bytes);
  EXPECT_EQ(ErrorOf([&] { r->LoadFromStream(recordStream, dsfBinary); }), expected);
  RefPtr<TTestRecords> list = New<TTestRecords>(fields_.get());
  // A second stream over the same bytes, because the first load may have moved the position of the
  // other one.
  TStringStream listStream(bytes);
  EXPECT_EQ(ErrorOf([&] { list->LoadFromStream(listStream, dsfBinary); }), expected);
}

}  // namespace
}  // namespace orv::test
