// Result tables in their binary and XML forms: the stand-in server's golden
// streams read and written byte for byte, damaged streams refused, and
// every value type through XML.
#include <gtest/gtest.h>

#include <functional>

#include "common/data/data.h"
#include "common/tdata_description.h"
#include "common/variant_compare.h"
#include "rtl/format.h"

namespace orv::test {
namespace {

std::string Bytes(TMemoryStream& stream) {
  return std::string(reinterpret_cast<const char*>(stream.Memory()),
                     static_cast<std::size_t>(stream.Size()));
}

struct TGolden {
  std::string bytes;
  TJSONDocument description;
  const TJSONValue& Root() const { return *description.Root(); }
  const TJSONValue& Fields() const { return *Root().Find("fields"); }
  const TJSONValue& Records() const { return *Root().Find("records"); }

  explicit TGolden(const std::string& name) : bytes(ReadFixture("wire_values/" + name + ".bin")) {
    description.Parse(ReadFixture("wire_values/" + name + ".json"));
  }

  // The described table, values as written.
  RefPtr<TData> Table() const {
    RefPtr<TData> data = New<TData>();
    data->SetSource(std::string(Root().Find("source")->Text()));
    for (const TJSONValue* f : Fields().Children()) data->GetFields().Add(std::string(f->Text()));
    const TJSONValue& records = Records();
    data->SetRecordsCount(static_cast<std::int32_t>(records.Count()));
    for (std::size_t r = 0; r < records.Count(); ++r) {
      const TJSONValue& record = *records.Child(r);
      for (std::size_t f = 0; f < record.Count(); ++f)
        data->SetValue(static_cast<std::int32_t>(r), static_cast<std::int32_t>(f),
                       Described(*record.Child(f), false));
    }
    return data;
  }
};

RefPtr<TData> Load(const std::string& bytes, TDataSerializationFormat format) {
  TStringStream stream(bytes);
  RefPtr<TData> data = New<TData>();
  data->LoadFromStream(stream, format);
  // The binary reader reads the table and nothing after it.
  if (format == dsfBinary) {
    EXPECT_EQ(stream.Position(), stream.Size());
  }
  return data;
}

std::string Save(TData& data, TDataSerializationFormat format) {
  TStringStream stream;
  data.SaveToStream(stream, format);
  return Bytes(stream);
}

class WireValuesGoldenTables : public ::testing::TestWithParam<const char*> {};

TEST_P(WireValuesGoldenTables, ReadTheStandInsStream) {
  const TGolden golden(GetParam());
  RefPtr<TData> data = Load(golden.bytes, dsfBinary);
  EXPECT_EQ(data->GetSource(), golden.Root().Find("source")->Text());
  ASSERT_EQ(data->GetFieldsCount(), static_cast<std::int32_t>(golden.Fields().Count()));
  for (std::int32_t f = 0; f < data->GetFieldsCount(); ++f)
    EXPECT_EQ(data->GetFields()[f], golden.Fields().Child(f)->Text());
  ASSERT_EQ(data->GetRecordsCount(), static_cast<std::int32_t>(golden.Records().Count()));
  for (std::int32_t r = 0; r < data->GetRecordsCount(); ++r) {
    const TJSONValue& record = *golden.Records().Child(r);
    for (std::int32_t f = 0; f < data->GetFieldsCount(); ++f)
      EXPECT_TRUE(SameVariant(Described(*record.Child(f), true), data->GetValue(r, f)))
          << GetParam() << " record " << r << " field " << f;
  }
}

TEST_P(WireValuesGoldenTables, WriteTheStandInsStream) {
  const TGolden golden(GetParam());
  EXPECT_EQ(Save(*golden.Table(), dsfBinary), golden.bytes);
}

// What a value reads back as from XML, which carries the type of every
// value: null values are not written at all, every text reads back as a
// Unicode string and an unsigned 32-bit integer as a 64-bit one.
Variant XMLReadBack(const Variant& v) {
  switch (v.VarType()) {
    case varNull:
      return Variant();
    case varOleStr:
    case varString:
      return Variant::UString(v.StrRef());
    case varUInt32:
      return Variant(v.ToInt64());
    default:
      return v;
  }
}

TEST_P(WireValuesGoldenTables, XMLKeepsTheValues) {
  const TGolden golden(GetParam());
  RefPtr<TData> data = Load(golden.bytes, dsfBinary);
  const std::string xml = Save(*data, dsfXML);
  RefPtr<TData> back = Load(xml, dsfXML);
  EXPECT_EQ(back->GetSource(), data->GetSource());
  EXPECT_EQ(back->GetFields().CommaText(), data->GetFields().CommaText());
  ASSERT_EQ(back->GetRecordsCount(), data->GetRecordsCount());
  for (std::int32_t r = 0; r < data->GetRecordsCount(); ++r)
    for (std::int32_t f = 0; f < data->GetFieldsCount(); ++f)
      EXPECT_TRUE(SameVariant(XMLReadBack(data->GetValue(r, f)), back->GetValue(r, f)))
          << GetParam() << " record " << r << " field " << f << "\n"
          << xml;
}

// Cut anywhere, a stream either raises a clear error or (cut between
// elements) reads as a shorter table; nothing is read past its end.
TEST_P(WireValuesGoldenTables, TruncatedStreams) {
  const TGolden golden(GetParam());
  for (std::size_t size = 1; size < golden.bytes.size(); ++size) {
    TStringStream stream(std::string_view(golden.bytes).substr(0, size));
    RefPtr<TData> data = New<TData>();
    try {
      data->LoadFromStream(stream, dsfBinary);
    } catch (const Exception&) {
      continue;
    }
    EXPECT_LE(data->GetRecordsCount(), static_cast<std::int32_t>(golden.Records().Count()));
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WireValuesGoldenTables, ::testing::ValuesIn(kGoldenTables));

// ---------------------------------------------------------------------------
// Binary streams made by hand

// A binary stream with the signature and then whatever write adds.
std::string BinaryStream(const std::function<void(TSerializationContext&)>& write) {
  TStringStream stream;
  auto c = TSerializationContext::Create(soBinary);
  c->Prepare(&stream, nullptr);
  c->SetSignature({"4.0", "TData"});
  write(*c);
  c->Write(stream, nullptr);
  return Bytes(stream);
}

void Records(TSerializationContext& c, std::int32_t count, std::int32_t values) {
  c.WriteListBegin(nullptr, "records", count, saCollection);
  for (std::int32_t r = 0; r < count; ++r) {
    c.WriteListElementBegin(nullptr, "r", r, saCollectionItem);
    for (std::int32_t f = 0; f < values; ++f)
      c.WriteVariant(nullptr, Format("V%d", {f}), Variant(r * 10 + f), saValue);
    c.WriteListElementEnd(nullptr);
  }
  c.WriteListEnd(nullptr);
}

TEST(WireValuesDataStreams, BinaryWithoutMetaKeepsTheTablesFields) {
  const std::string bytes = BinaryStream([](TSerializationContext& c) { Records(c, 2, 2); });
  TStringStream stream(bytes);
  RefPtr<TData> fresh = New<TData>();
  try {
    fresh->LoadFromStream(stream, dsfBinary);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Data.Fields can not be empty. Initialize Fields or send Metadata.");
  }
  RefPtr<TData> data = New<TData>();
  data->GetFields().Add("A");
  data->GetFields().Add("B");
  stream.SetPosition(0);
  data->LoadFromStream(stream, dsfBinary);
  ASSERT_EQ(data->GetRecordsCount(), 2);
  EXPECT_EQ(data->GetValue(1, 1).ToInt32(), 11);
}

TEST(WireValuesDataStreams, BinaryRecordsOfTheWrongWidthAreRefused) {
  for (std::int32_t values : {1, 3}) {
    const std::string bytes =
        BinaryStream([&](TSerializationContext& c) { Records(c, 1, values); });
    RefPtr<TData> data = New<TData>();
    data->GetFields().Add("A");
    data->GetFields().Add("B");
    TStringStream stream(bytes);
    EXPECT_THROW(data->LoadFromStream(stream, dsfBinary), ESerializationError) << values;
  }
}

TEST(WireValuesDataStreams, AnnouncedRecordsMustFitTheStream) {
  const std::string bytes = BinaryStream([](TSerializationContext& c) {
    c.WriteBlockBegin(nullptr, "meta", 0, saClass);
    c.WriteUnicodeString(nullptr, "source", "", saValue);
    c.WriteVariant(nullptr, "fields", Variant::Vector(varOleStr, 100), saValue);
    c.WriteBlockEnd(nullptr, "meta");
    c.WriteListBegin(nullptr, "records", 2000000000, saCollection);
  });
  TStringStream stream(bytes);
  RefPtr<TData> data = New<TData>();
  EXPECT_THROW(data->LoadFromStream(stream, dsfBinary), ESerializationError);
  EXPECT_EQ(data->GetRecordsCount(), 0);
}

TEST(WireValuesDataStreams, EmptySourceIsWrittenInBinaryOnly) {
  RefPtr<TData> data = New<TData>();
  data->GetFields().Add("A");
  const std::string binary = Save(*data, dsfBinary);
  EXPECT_NE(binary.find(std::string("\x02\x06\0\0\0source\0\0\0\0", 15)), std::string::npos);
  const std::string xml = Save(*data, dsfXML);
  EXPECT_EQ(xml.find("source"), std::string::npos) << xml;
  RefPtr<TData> back = Load(xml, dsfXML);
  EXPECT_EQ(back->GetFields().CommaText(), "A");
  EXPECT_EQ(back->GetRecordsCount(), 0);
}

// Found by fuzzing: a NUL in the fields' comma text is part of a field name
// (it once made the reader append empty fields until memory ran out).
TEST(WireValuesDataStreams, ANulInTheFieldsTextIsPartOfAName) {
  RefPtr<TData> data = Load(R"({"meta":{"fields":"\u0000"}})", dsfJson);
  ASSERT_EQ(data->GetFieldsCount(), 1);
  EXPECT_EQ(data->GetFields()[0], std::string(1, '\0'));
  EXPECT_EQ(data->GetRecordsCount(), 0);
}

// 20,000 fields and one record whose names are no field but one, which
// stands last and in another case: each name is looked up once, not by a
// scan of the fields (the document once took 22 s to load).
TEST(WireValuesDataStreams, ManyFieldsAndUnknownNamesLoadInLinearTime) {
  constexpr int kFields = 20000;
  RefPtr<TData> fields = New<TData>();
  RefPtr<TData> unknown = New<TData>();
  for (int f = 0; f < kFields; ++f) {
    fields->GetFields().Add("f" + std::to_string(f));
    unknown->GetFields().Add(f + 1 < kFields ? "u" + std::to_string(f) : std::string("F7"));
  }
  unknown->SetRecordsCount(1);
  for (int f = 0; f < kFields; ++f) unknown->SetValue(0, f, f + 1 < kFields ? Variant(f) : Variant("seven"));
  for (const auto format : {dsfJson, dsfXML}) {
    SCOPED_TRACE(format == dsfJson ? "JSON" : "XML");
    // The meta of the one table with the records of the other.
    const std::string head = Save(*fields, format), body = Save(*unknown, format);
    const std::string records = format == dsfJson ? "\"records\"" : "<records";
    const std::string text = head.substr(0, head.find(records)) + body.substr(body.find(records));
    RefPtr<TData> data = Load(text, format);
    ASSERT_EQ(data->GetFieldsCount(), kFields);
    ASSERT_EQ(data->GetRecordsCount(), 1);
    EXPECT_EQ(data->GetValue(0, 7).ToString(), "seven");
    EXPECT_TRUE(data->GetValue(0, 0).IsEmpty());
    EXPECT_TRUE(data->GetValue(0, kFields - 1).IsEmpty());
  }
}

}  // namespace
}  // namespace orv::test
