// The binary format: the byte example shared with the stand-in server, the
// result-table streams the stand-in wrote, round trips through the walk,
// the element operations, and damaged data.
#include "common/serializer_binary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <vector>

#include "common/json.h"
#include "common/serializer_fakes.h"
#include "common/tdata_description.h"
#include "common/variant_compare.h"
#include "rtl/number_text.h"

namespace orv::test {
namespace {

// Built from a pointer and a length because the format is full of zero bytes, which would end a
// plain C string early.
std::string Bytes(TMemoryStream& stream) {
  return std::string(reinterpret_cast<const char*>(stream.Memory()),
                     static_cast<std::size_t>(stream.Size()));
}

// The classes of the byte example.
class TItemChild : public TObject, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TItemChild, TObject)
  bool fFlag = false;
};
void TItemChild::DeclareProperties(TPropertyTableBuilder<TItemChild>& p) {
  p.Property("Flag", &TItemChild::fFlag);
}

class TItem : public TObject, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TItem, TObject)
  std::string fCaption;
  TItemChild fChild;
};
// The order of declaration is the order in the bytes: first the text Caption, then Child as a
// nested block.
void TItem::DeclareProperties(TPropertyTableBuilder<TItem>& p) {
  p.Property("Caption", &TItem::fCaption);
  p.Property("Child", &TItem::fChild);
}

constexpr TSerializationOptions kBinary = soBinary;

TEST(SerializerBinary, ByteExampleIsWrittenAndReadExactly) {
  const std::string golden = ReadFixture("serializer_formats/binary_titem_example.bin");
  // The tests on damaged data use fixed offsets into this file, so another length would mean that
  // those offsets have to be worked out again.
  ASSERT_EQ(golden.size(), 61u);

  TItem item;
  item.fCaption = "Hi";
  item.fChild.fFlag = true;
  // The string and the stream way of writing must give the same bytes, signature included.
  EXPECT_EQ(ObjectToString(item, kBinary), golden);
  TMemoryStream stream;
  ObjectToStream(item, stream, kBinary);
  EXPECT_EQ(Bytes(stream), golden);

  TItem back;
  StringToObject(golden, back, kBinary);
  EXPECT_EQ(back.fCaption, "Hi");
  EXPECT_TRUE(back.fChild.fFlag);

  // The signature is there to read, and any signature is accepted.
  TBINSerializationContext context(kBinary);
  // The context is used directly here, without an object. The signature stands before the first
  // element, so it is asked for right after Prepare.
  TStringStream in(golden);
  context.Prepare(&in, nullptr);
  TSerializationSignature signature;
  context.GetSignature(signature);
  EXPECT_EQ(signature.Version, "4.0");
  EXPECT_EQ(signature.ClassName, "TItem");
}

TEST(SerializerBinary, EveryPropertyKindMakesTheRoundTrip) {
  TFakeAll all;
  FillEveryKind(all);
  const std::string bytes = ObjectToString(all, kBinary);
  TFakeAll back;
  // Emptied first, so that the lines compared below can only have come from the bytes.
  back.fLines.Clear();
  StringToObject(bytes, back, kBinary);
  ExpectSameEveryKind(all, back);

  // 32-bit integers are written with 64 bits and read back with 64 bits.
  TFakeItem item(-123456789, "x");
  TFakeItem itemBack;
  StringToObject(ObjectToString(item, kBinary), itemBack, kBinary);
  // The negative value shows that the sign survives the way to 64 bits and back.
  EXPECT_EQ(itemBack.fValue, -123456789);
}

TEST(SerializerBinary, MissingDatesAreLeftOutAndReadBackEmpty) {
  TFakeAll all;
  // A date of zero counts as missing, so the property is not written at all.
  all.fDate = TDateTime(0);
  const std::string bytes = ObjectToString(all, kBinary);
  // Searches for the property's name in all the bytes, so no other name or text in the object may
  // contain "Date".
  EXPECT_EQ(bytes.find("Date"), std::string::npos);
  TFakeAll back;
  // Starts with another date, to show that a property absent from the data is reset to the empty
  // date and does not keep its old value.
  back.fDate = TDateTime(5);
  StringToObject(bytes, back, kBinary);
  EXPECT_EQ(back.fDate.fValue, kEmptyDate.fValue);
}

TEST(SerializerBinary, DataOfAnotherClassIsAnErrorNotAHang) {
  // The walk cannot step over an element it has no property for: the
  // binary reader refuses it instead of asking about it forever.
  TFakeChild child;
  child.fCaption = "c";
  // The child's Caption is the first element after the signature, and TFakeItem has no property of
  // that name to give it to.
  const std::string bytes = ObjectToString(child, kBinary);
  TFakeItem item;
  EXPECT_THROW(StringToObject(bytes, item, kBinary), ESerializationError);
}

// A context writing into a memory stream, and one reading from it.
struct TBinaryPair {
  // Declared before the contexts that keep working on it, so it is destroyed after them.
  TMemoryStream stream;
  TBINSerializationContext writer{kBinary};
  TBINSerializationContext reader{kBinary};
  TBinaryPair() { writer.Prepare(&stream, nullptr); }
  // Call this when the writing is finished: both contexts share one stream and one position, and
  // going back to the start would make later writes overwrite the first elements.
  TBINSerializationContext& Read() {
    stream.SetPosition(0);
    reader.Prepare(&stream, nullptr);
    return reader;
  }
};

// No signature was set, so the stream starts directly with the first element. Each element begins
// with a type byte, followed by the name as a 32-bit length and its characters: 02 for a value, 00
// for the start of a list or an item, and 01 for an end, which has no name.
TEST(SerializerBinary, ElementBytes) {
  TBinaryPair p;
  auto& w = p.writer;
  // An empty text, 8-bit text or byte block is still written, as the name followed by a length of
  // zero.
  w.WriteUnicodeString(nullptr, "U", "", saValue);
  w.WriteAnsiString(nullptr, "A", "", saValue);
  w.WriteBytes(nullptr, "B", nullptr, 0, saValue);
  // Announces two items although one follows. The writer puts down the number it is given and does
  // not compare it with the items.
  w.WriteListBegin(nullptr, "items", 2, saCollection);
  // The index is appended to the name, so item number 12 is stored under the six characters
  // "item12".
  w.WriteListElementBegin(nullptr, "item", 12, saCollectionItem);
  w.WriteListElementEnd(nullptr);
  w.WriteListEnd(nullptr);
  // U+03A9 takes two bytes with the low one first, A9 03. The -2 after it becomes FE followed by
  // seven FF.
  w.WriteWideChar(nullptr, "W", u'\u03A9', saValue);
  w.WriteInt64(nullptr, "I", -2, saValue);
  // Each piece is given with its length, since the literals contain zero bytes. The value pieces
  // are 1 + 4 + 1 bytes of head plus the data, so an empty text takes 10 bytes.
  const std::string expected = std::string("\x02\x01\0\0\0U\0\0\0\0", 10) +
                               std::string("\x02\x01\0\0\0A\0\0\0\0", 10) +
                               std::string("\x02\x01\0\0\0B\0\0\0\0", 10) +
                               std::string("\x00\x05\0\0\0items\x02\0\0\0", 14) +
                               std::string("\x00\x06\0\0\0item12\x01\x01", 13) +
                               std::string("\x02\x01\0\0\0W\xA9\x03", 8) +
                               std::string("\x02\x01\0\0\0I\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 14);
  EXPECT_EQ(Bytes(p.stream), expected);
}

TEST(SerializerBinary, ReadingIsPositionalWithLookAhead) {
  TBinaryPair p;
  auto& w = p.writer;
  w.WriteBlockBegin(nullptr, "meta", 0, saClass);
  w.WriteBoolean(nullptr, "Flag", true, saValue);
  w.WriteBlockEnd(nullptr, "meta");
  // Longer than the 255 bytes that the look-ahead reports, to show that the real read still passes
  // over the whole name.
  const std::string longName(300, 'n');
  w.WriteListBegin(nullptr, "records", 1, saCollection);
  w.WriteListElementBegin(nullptr, longName, 7, saCollectionItem);
  w.WriteDouble(nullptr, "D", 2.5, saValue);
  w.WriteListElementEnd(nullptr);
  w.WriteListEnd(nullptr);

  auto& r = p.Read();
  TSerializationChildElementInfo info;
  // Looking ahead leaves the position alone: the same block can still be entered below.
  ASSERT_TRUE(r.GetChildElementInfo(nullptr, 0, &info));
  EXPECT_EQ(info.Name, "meta");
  EXPECT_EQ(info.Count, 0);
  // The block was written with a count of 0, so it is called empty although it contains Flag. The
  // answer does not come from looking at the contents.
  EXPECT_TRUE(r.IsElementEmpty(nullptr));
  double d = 0;
  // For the calls that read an end, null means that the end was found and consumed. A non-null
  // result means something else stands here, and nothing was consumed, since the block is still
  // entered next.
  EXPECT_FALSE(r.ReadListElementEnd(nullptr) == nullptr) << "not at an end";
  ASSERT_TRUE(r.ReadBlockBegin(nullptr));
  ASSERT_TRUE(r.GetChildElementInfo(nullptr, 0, &info));
  EXPECT_EQ(info.Name, "Flag");
  bool flag = false;
  ASSERT_TRUE(r.ReadBoolean(nullptr, 0, flag));
  EXPECT_TRUE(flag);
  EXPECT_FALSE(r.GetChildElementInfo(nullptr, 1, &info)) << "the end of a block is no child";
  EXPECT_EQ(r.ReadBlockEnd(nullptr), nullptr) << "consumed";
  std::int32_t count = -1;
  // The list was written as "records". The name passed for reading is not compared, because
  // reading goes by position.
  ASSERT_TRUE(r.ReadListBegin(nullptr, "anything", count));
  EXPECT_EQ(count, 1);
  ASSERT_TRUE(r.GetChildElementInfo(nullptr, 0, &info));
  EXPECT_EQ(info.Name, std::string(255, 'n')) << "the look-ahead reports 255 bytes of the name";
  ASSERT_TRUE(r.ReadListElementBegin(nullptr, 0));
  // Finding the double right here proves that all 301 bytes of the item's name were skipped, not
  // just the 255 reported.
  ASSERT_TRUE(r.ReadDouble(nullptr, 0, d));
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(r.ReadListElementEnd(nullptr), nullptr);
  EXPECT_EQ(r.ReadListEnd(nullptr), nullptr);
  // At the end of the stream the look-ahead and the reads report that there is nothing, and raise
  // no error.
  EXPECT_FALSE(r.GetChildElementInfo(nullptr, 0, &info));
  EXPECT_TRUE(r.IsElementEmpty(nullptr));
  EXPECT_FALSE(r.ReadDouble(nullptr, 0, d));
  EXPECT_FALSE(r.ReadBlockBegin(nullptr));
}

// A value read that meets another element type returns nothing and leaves
// that type byte consumed, the value unchanged; at the end of the stream
// nothing is consumed.
TEST(SerializerBinary, AValueReadConsumesAnotherElementsTypeByte) {
  const std::vector<std::pair<const char*, std::function<void(TBINSerializationContext&)>>> kOthers{
      {"block start", [](auto& w) { w.WriteBlockBegin(nullptr, "meta", 0, saClass); }},
      {"end", [](auto& w) { w.WriteBlockEnd(nullptr, "meta"); }},
      {"list start", [](auto& w) { w.WriteListBegin(nullptr, "items", 1, saCollection); }},
      {"list item", [](auto& w) { w.WriteListElementBegin(nullptr, "item", 3, saCollectionItem); }},
      {"end of the stream", [](auto&) {}},
  };
  for (const auto& [name, write] : kOthers) {
    SCOPED_TRACE(name);
    TBinaryPair p;
    write(p.writer);
    // Taken from what was written, so the case that writes nothing is recognised without relying
    // on its label.
    const bool atEnd = p.stream.Size() == 0;
    auto& r = p.Read();
    // A value no element here contains, so any write to it by the failed read would show.
    double d = 7;
    EXPECT_FALSE(r.ReadDouble(nullptr, 0, d));
    EXPECT_EQ(d, 7);
    // One byte is gone after the failed read, so a caller cannot simply try another kind of read
    // at the same place. It has to look ahead first.
    EXPECT_EQ(p.stream.Position(), atEnd ? 0 : 1);
  }
}

TEST(SerializerBinary, VariantEncodings) {
  struct TCase {
    const char* name;
    Variant value;
    std::string payload;  // after 02, the name and the type word
  };
  // Two elements, of which just the first is set. The second keeps its initial false and must come
  // out as two zero bytes.
  Variant bools = Variant::Array(varBoolean, 0, 1);
  bools.PutElement(0, true);
  Variant currencies = Variant::Array(varCurrency, 0, 0);
  // The scaled number has four decimals, so 123456 stands for 12.3456.
  currencies.PutElement(0, Currency::FromScaled(123456));
  // Small numbers are widened to 32 bits, so -5 becomes FB FF FF FF and true becomes four FF
  // bytes. A single currency is written as a double, 2.5 for the scaled 25000, but inside an array
  // it is the scaled 64-bit number: 123456 is hex 1E240 and gives 40 E2 01. Arrays start with the
  // element type and a 32-bit count, and a true element takes two bytes.
  const TCase cases[] = {
      {"uint32 above 2^31", Variant(std::uint32_t{4000000000u}), std::string("\x00\x28\x6B\xEE", 4)},
      {"Boolean", Variant(true), std::string("\xFF\xFF\xFF\xFF", 4)},
      {"int8", Variant(std::int8_t{-5}), std::string("\xFB\xFF\xFF\xFF", 4)},
      {"currency", Variant(Currency::FromScaled(25000)), std::string("\0\0\0\0\0\0\x04\x40", 8)},
      {"empty date", Variant(TDateTime(0)), std::string(8, '\0')},
      {"8-bit", Variant::AnsiString("\xC3\xA9"), std::string("\x02\0\0\0\xC3\xA9", 6)},
      {"Boolean array", bools, std::string("\x0B\0\x02\0\0\0\xFF\xFF\0\0", 10)},
      {"currency array", currencies, std::string("\x06\0\x01\0\0\0\x40\xE2\x01\0\0\0\0\0", 14)},
  };
  for (const TCase& c : cases) {
    TBinaryPair p;
    p.writer.WriteVariant(nullptr, "V", c.value, saValue);
    const std::string bytes = Bytes(p.stream);
    // The head is 1 type byte, 4 bytes of name length, 1 for "V" and 2 for the type word, 8 in
    // all. Without this check, substr would throw on shorter output.
    ASSERT_GE(bytes.size(), 8u) << c.name;
    EXPECT_EQ(bytes.substr(8), c.payload) << c.name;
  }
}

TEST(SerializerBinary, VariantsWithoutAnEncodingWriteNothing) {
  TBinaryPair p;
  p.writer.WriteInteger(nullptr, "A", 1, saValue);
  EXPECT_THROW(p.writer.WriteVariant(nullptr, "V", Variant::Error(5), saValue),
               ESerializationError);
  EXPECT_THROW(
      p.writer.WriteVariant(nullptr, "V", Variant::Array(varUnknown, 0, 0), saValue),
      ESerializationError);
  // The integer takes 1 + 4 + 1 + 4 = 10 bytes. The refused variants must add nothing, not even a
  // type byte or a name, or the stream could no longer be read.
  EXPECT_EQ(p.stream.Size(), 10) << "only the first element";

  // A variant holding an object is written, but cannot be read back.
  struct TCountedItem : TFakeItem, TUncounted {};
  // A local object held through a RefPtr, so releasing the last reference must not delete it.
  TCountedItem counted;
  p.writer.WriteVariant(nullptr, "O", Variant::FromInterface(RefPtr<IInterface>(&counted)),
                        saValue);
  auto& r = p.Read();
  std::int32_t i;
  ASSERT_TRUE(r.ReadInteger(nullptr, 0, i));
  // Given a value beforehand, so that the check after the error can tell whether the failed read
  // touched it.
  Variant v = 7;
  EXPECT_THROW(r.ReadVariant(nullptr, 0, v), ESerializationError);
  EXPECT_TRUE(SameVariant(Variant(7), v)) << "the value is left alone";
}

// ---------------------------------------------------------------------------
// Result tables the stand-in server wrote: the bytes must read as the
// description says, and the described table must write the same bytes.

class SerializerBinaryTables : public ::testing::TestWithParam<const char*> {};

// Both directions are tested against the same file, so an error made equally in writing and in
// reading cannot cancel out, as it could in a plain round trip.
TEST_P(SerializerBinaryTables, StandInStreamsReadAndWriteByteForByte) {
  const std::string name = GetParam();
  const std::string golden = ReadFixture("wire_values/" + name + ".bin");
  TJSONDocument description;
  description.Parse(ReadFixture("wire_values/" + name + ".json"));
  const TJSONValue& root = *description.Root();
  const TJSONValue& fields = *root.Find("fields");
  const TJSONValue& records = *root.Find("records");

  // Writing the described table.
  TBinaryPair p;
  auto& w = p.writer;
  // Has to be set before the first element is written, because the signature stands at the head of
  // the stream.
  w.SetSignature({"4.0", "TData"});
  w.WriteBlockBegin(nullptr, "meta", 0, saClass);
  w.WriteUnicodeString(nullptr, "source", root.Find("source")->Text(), saValue);
  // The bounds are inclusive, hence the minus one: three fields give an array from 0 to 2.
  Variant names = Variant::Array(varOleStr, 0, static_cast<std::int32_t>(fields.Count()) - 1);
  for (std::size_t i = 0; i < fields.Count(); ++i)
    names.PutElement(static_cast<std::int32_t>(i), Variant::OleStr(std::string(fields.Child(i)->Text())));
  w.WriteVariant(nullptr, "fields", names, saValue);
  w.WriteBlockEnd(nullptr, "meta");
  w.WriteListBegin(nullptr, "records", static_cast<std::int32_t>(records.Count()), saCollection);
  for (std::size_t r = 0; r < records.Count(); ++r) {
    w.WriteListElementBegin(nullptr, "r", static_cast<std::int32_t>(r), saCollectionItem);
    const TJSONValue& record = *records.Child(r);
    // The values are named by their place in the record, V0, V1 and so on, starting again with
    // each record.
    for (std::size_t f = 0; f < record.Count(); ++f)
      w.WriteVariant(nullptr, "V" + std::to_string(f), Described(*record.Child(f), false), saValue);
    w.WriteListElementEnd(nullptr);
  }
  w.WriteListEnd(nullptr);
  EXPECT_EQ(Bytes(p.stream), golden) << name;

  // Reading the stand-in's bytes.
  TStringStream in(golden);
  TBINSerializationContext r(kBinary);
  r.Prepare(&in, nullptr);
  TSerializationSignature signature;
  // Reads past the signature, so that the block "meta" is the next thing in the stream.
  r.GetSignature(signature);
  EXPECT_EQ(signature.ClassName, "TData");
  ASSERT_TRUE(r.ReadBlockBegin(nullptr));
  // Starts as "?" so that an empty source in the file is seen to have been read.
  std::string source = "?";
  ASSERT_TRUE(r.ReadUnicodeString(nullptr, 0, source));
  EXPECT_EQ(source, root.Find("source")->Text());
  Variant readNames;
  ASSERT_TRUE(r.ReadVariant(nullptr, 1, readNames));
  EXPECT_TRUE(SameVariant(names, readNames));
  EXPECT_EQ(r.ReadBlockEnd(nullptr), nullptr);
  std::int32_t count = -1;
  ASSERT_TRUE(r.ReadListBegin(nullptr, "records", count));
  // Must stop the test on a difference: the loop below uses the count from the stream to pick
  // records from the description.
  ASSERT_EQ(count, static_cast<std::int32_t>(records.Count()));
  for (std::int32_t i = 0; i < count; ++i) {
    ASSERT_TRUE(r.ReadListElementBegin(nullptr, i));
    const TJSONValue& record = *records.Child(static_cast<std::size_t>(i));
    for (std::size_t f = 0; f < record.Count(); ++f) {
      Variant v;
      ASSERT_TRUE(r.ReadVariant(nullptr, static_cast<std::int32_t>(f), v));
      EXPECT_TRUE(SameVariant(Described(*record.Child(f), true), v))
          << name << " record " << i << " field " << f;
    }
    EXPECT_EQ(r.ReadListElementEnd(nullptr), nullptr);
  }
  EXPECT_EQ(r.ReadListEnd(nullptr), nullptr);
  // All the bytes must have been used. Anything left over would mean that a value was read too
  // short.
  EXPECT_EQ(in.Position(), in.Size());
}

// Each name in the list stands for a pair of files, the .bin with the bytes and the .json that
// describes them.
INSTANTIATE_TEST_SUITE_P(Fixtures, SerializerBinaryTables,
                         ::testing::ValuesIn(kGoldenTables));

// ---------------------------------------------------------------------------
// Damaged data

TEST(SerializerBinary, EveryTruncationIsRefusedOrReadsAsShorterData) {
  // Cut anywhere: the reader either raises a clear error or, when the cut
  // falls between elements, reads what is there. It never reads past the
  // end.
  const std::string golden = ReadFixture("serializer_formats/binary_titem_example.bin");
  // The cuts that fall between elements. The signature takes 4 + 3 + 4 + 5 = 16 bytes, Caption
  // with "Hi" 1 + 4 + 7 + 4 + 4 = 20, the start of Child 1 + 4 + 5 + 4 = 14, and Flag 1 + 4 + 4 +
  // 1 = 10. After 60 just the closing byte of the block is absent, and that is accepted.
  const std::set<std::size_t> boundaries = {16, 36, 50, 60};
  // Length 0 is included and must be refused, since even the signature is absent. The full length
  // is left out, as it is no truncation.
  for (std::size_t length = 0; length < golden.size(); ++length) {
    TItem item;
    bool refused = false;
    try {
      // Just the serializer's own error is caught below, so any other exception from a cut makes
      // the test fail.
      StringToObject(golden.substr(0, length), item, kBinary);
    } catch (const ESerializationError&) {
      refused = true;
    }
    EXPECT_EQ(refused, !boundaries.contains(length)) << "cut at " << length;
  }

  TFakeAll all;
  FillEveryKind(all);
  const std::string bytes = ObjectToString(all, kBinary);
  // For the larger object it is not checked which cuts are refused. The loop shows that each cut
  // ends either normally or with the serializer's own error.
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    TFakeAll back;
    try {
      StringToObject(bytes.substr(0, length), back, kBinary);
    } catch (const ESerializationError&) {
    }
  }
}

TEST(SerializerBinary, LengthsBeyondTheDataAreRefused) {
  const std::string golden = ReadFixture("serializer_formats/binary_titem_example.bin");
  // Works on a copy of the bytes and overwrites four of them, so each case has exactly one damaged
  // place.
  auto patched = [&](std::size_t at, std::int32_t value) {
    std::string bytes = golden;
    std::memcpy(bytes.data() + at, &value, 4);
    return bytes;
  };
  struct TCase {
    const char* what;
    std::size_t at;
    std::int32_t value;
  };
  // The offsets follow from the layout: the stream starts with the length of the version text,
  // Caption's type byte is at 16 with its name length at 17, and its text length is at 17 + 4 + 7
  // = 28. Each is tried with a value far too large and with a negative one.
  const TCase cases[] = {
      {"signature length", 0, 0x7FFFFFFF}, {"negative signature length", 0, -1},
      {"name length", 17, 1000},           {"negative name length", 17, -7},
      {"text length", 28, 0x40000000},     {"negative text length", 28, -1},
      {"block name length", 38, 0x7FFFFFF0},
  };
  for (const TCase& c : cases) {
    TItem item;
    try {
      StringToObject(patched(c.at, c.value), item, kBinary);
      ADD_FAILURE() << c.what << " was accepted";
    } catch (const ESerializationError& e) {
      // The text is checked too, so that the error is known to come with the serializer's own
      // prefix.
      EXPECT_NE(std::string(e.what()).find("Serialization:"), std::string::npos) << e.what();
    }
  }

  // Counts of lists and arrays are held against the bytes left too, before
  // anything is allocated for them.
  auto stream = [](auto write) {
    TBinaryPair p;
    write(p.writer);
    return Bytes(p.stream);
  };
  std::string list = stream([](TBINSerializationContext& w) {
    // The writer accepts any count, so a list can announce over two billion items and hold none.
    w.WriteListBegin(nullptr, "items", 0x7FFFFFFF, saCollection);
    w.WriteListEnd(nullptr);
  });
  TStringStream listIn(list);
  TBINSerializationContext r(kBinary);
  r.Prepare(&listIn, nullptr);
  std::int32_t count = 0;
  EXPECT_THROW(r.ReadListBegin(nullptr, "items", count), ESerializationError);

  // One element type of fixed size, one whose elements carry their own length, and one whose
  // elements are variants again, since the smallest size of an element differs between them.
  for (const TVarType element : {varDouble, varOleStr, varVariant}) {
    Variant array = Variant::Array(element, 0, 0);
    std::string bytes =
        stream([&](TBINSerializationContext& w) { w.WriteVariant(nullptr, "V", array, saValue); });
    const std::int32_t huge = 0x7FFFFFFF;
    // The count starts after 1 + 5 + 2 + 2 = 10 bytes.
    std::memcpy(bytes.data() + 10, &huge, 4);  // 02, name, type word, element type, count
    TStringStream in(bytes);
    TBINSerializationContext reader(kBinary);
    reader.Prepare(&in, nullptr);
    Variant v;
    EXPECT_THROW(reader.ReadVariant(nullptr, 0, v), ESerializationError) << element;
  }
}

TEST(SerializerBinary, DeeplyNestedVariantArraysAreRefused) {
  // 02, name "V", then 2000 levels of "array of variants with one item".
  std::string bytes("\x02\x01\0\0\0V", 6);
  // The item of each level is the array of the next one, so the data nests 2000 deep while adding
  // just 15 bytes per level.
  for (int i = 0; i < 2000; ++i) {
    bytes += std::string("\x0C\x20\x0C\x00\x01\0\0\0", 8);
    // The head of the single item, named "V0". Its type word is not written here: it is the first
    // two bytes of the next round, or of the closing value after the loop.
    bytes += std::string("\x02\x02\0\0\0V0", 7);
  }
  // A plain integer 1 closes the innermost level, so the data is well formed and the depth is the
  // sole reason to refuse it.
  bytes += std::string("\x03\0\x01\0\0\0", 6);
  TStringStream in(bytes);
  TBINSerializationContext r(kBinary);
  r.Prepare(&in, nullptr);
  Variant v;
  // The refusal must come as an ordinary serialization error, before the nested reading can use up
  // the call stack.
  EXPECT_THROW(r.ReadVariant(nullptr, 0, v), ESerializationError);
}

}  // namespace
}  // namespace orv::test
