// The XML format: the exact text it writes, what Python's XML parser makes
// of it, the reading rules, and bad or hostile input.
#include "common/serializer_xml.h"

#include <gtest/gtest.h>

#include "common/python_json.h"
#include "common/serializer_fakes.h"
#include "common/variant_compare.h"
#include "rtl/unicode.h"

namespace orv::test {
namespace {

// Writes sample objects as XML and reads them back, comparing the text, the restored values and
// the errors raised. TXmlSample declares one property for each kind of value of interest, Sample()
// fills it, and kSampleText holds the exact text expected, so a change to one needs a change to
// the others. ObjectToString and StringToObject carry most tests through the declared properties.
// The tests for signatures, limits and element operations drive a TOmniXMLSerializationContext
// directly, without an object behind it. TXmlNest and TXmlOuter add the nested objects that show
// where empty elements are dropped.
class TXmlSample : public TObject, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TXmlSample, TObject)
  std::string fName = "a<b & \"c\" 'd'>";
  bool fActive = true;
  TStringList fLines{"a", "b"};
  Variant fNames;
  Variant fCount = Variant(std::int32_t{5});
  Variant fBytes;
  TFakeList fItems;
  std::string fNote;
  // The largest unsigned 64-bit value does not fit a signed one, so a detour through std::int64_t
  // would show up as -1 in the text.
  std::uint64_t fBig = UINT64_MAX;
};
// The order of these calls is the order of the elements in the written text, and the names given
// here become the tags. Moving a line means moving its part of kSampleText too.
void TXmlSample::DeclareProperties(TPropertyTableBuilder<TXmlSample>& p) {
  p.Property("Name", &TXmlSample::fName);
  p.Property("Active", &TXmlSample::fActive);
  p.Property("Lines", &TXmlSample::fLines);
  p.Property("Names", &TXmlSample::fNames);
  p.Property("Count", &TXmlSample::fCount);
  p.Property("Bytes", &TXmlSample::fBytes);
  p.Property("Items", &TXmlSample::fItems);
  p.Property("Note", &TXmlSample::fNote);
  p.Property("Big", &TXmlSample::fBig);
}

TXmlSample Sample() {
  TXmlSample s;
  // The bounds 1 to 2 are chosen because the written tags carry the index: the elements come out
  // as Name1 and Name2, not Name0 and Name1.
  s.fNames = Variant::Array(varUString, 1, 2);
  s.fNames.PutElement(1, "x");
  s.fNames.PutElement(2, "y");
  // The explicit length 2 fixes the byte count; the two bytes are written as the hex digits 01AB.
  s.fBytes = Variant::Bytes(std::string_view("\x01\xAB", 2));
  s.fItems.Add(1, "one");
  return s;
}

// Lines end in CR LF, but nothing follows the closing tag. The empty Note still gets an element,
// because no option to ignore empty values is set.
constexpr const char* kSampleText =
    "<object version=\"4.0\" className=\"TXmlSample\">\r\n"
    "  <Name>a&lt;b &amp; &quot;c&quot; &apos;d&apos;&gt;</Name>\r\n"
    "  <Active>True</Active>\r\n"
    "  <Lines>\r\n"
    "    <item0>a</item0>\r\n"
    "    <item1>b</item1>\r\n"
    "  </Lines>\r\n"
    "  <Names kind=\"array\" type=\"string\">\r\n"
    "    <Name1>x</Name1>\r\n"
    "    <Name2>y</Name2>\r\n"
    "  </Names>\r\n"
    "  <Count type=\"int\">5</Count>\r\n"
    "  <Bytes kind=\"array\" type=\"byte\">01AB</Bytes>\r\n"
    "  <Items>\r\n"
    "    <Item0>\r\n"
    "      <Value>1</Value>\r\n"
    "      <Text>one</Text>\r\n"
    "    </Item0>\r\n"
    "  </Items>\r\n"
    "  <Note />\r\n"
    "  <Big>18446744073709551615</Big>\r\n"
    "</object>";

TEST(SerializerXML, GoldenText) {
  TXmlSample sample = Sample();
  EXPECT_EQ(ObjectToString(sample, soXML), kSampleText);
  // The stream must hold the same bytes as the string, so its full size is compared, which would
  // reveal a byte order mark or a trailing terminator.
  TMemoryStream stream;
  ObjectToStream(sample, stream, soXML);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()),
                        static_cast<std::size_t>(stream.Size())),
            kSampleText);

  // Members whose initial values equal the sample's are changed first. Otherwise a reader that
  // skipped them would still pass the comparisons below.
  TXmlSample back;
  back.fName.clear();
  back.fActive = false;
  back.fLines.Clear();
  back.fCount = Variant();
  back.fBig = 0;
  StringToObject(kSampleText, back, soXML);
  EXPECT_EQ(back.fName, sample.fName);
  EXPECT_TRUE(back.fActive);
  EXPECT_EQ(back.fLines.Lines(), sample.fLines.Lines());
  // The index in the tags is not used for the bounds: Name1 and Name2 come back at 0 and 1. The
  // expected array is therefore built by hand instead of taken from the sample.
  Variant names = Variant::Array(varOleStr, 0, 1);
  names.PutElement(0, Variant::OleStr("x"));
  names.PutElement(1, Variant::OleStr("y"));
  EXPECT_TRUE(SameVariant(names, back.fNames)) << "bounds from 0, items as OLE strings";
  EXPECT_TRUE(SameVariant(sample.fCount, back.fCount));
  EXPECT_TRUE(SameVariant(sample.fBytes, back.fBytes));
  ASSERT_EQ(back.fItems.items.size(), 1u);
  EXPECT_EQ(back.fItems.items[0]->fText, "one");
  EXPECT_EQ(back.fBig, UINT64_MAX);
}

TEST(SerializerXML, PythonReadsTheSameTree) {
  // The script prints the unescaped text of Name, the tags below Lines and the attributes of
  // Names. For Note it prints the number of child elements and the text, which ElementTree gives
  // as None for an empty element.
  static const char* kScript = R"(import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
print(root.tag, root.get('version'), root.get('className'))
print(root.find('Name').text)
print([e.tag for e in root.find('Lines')], root.find('Names').attrib)
print(len(root.find('Note')), root.find('Note').text)
)";
  TXmlSample sample = Sample();
  bool ok = false;
  const std::string output = RunPython(kScript, {ObjectToString(sample, soXML)}, ok);
  ASSERT_TRUE(ok) << output;
  EXPECT_EQ(output,
            "object 4.0 TXmlSample\n"
            "a<b & \"c\" 'd'>\n"
            "['item0', 'item1'] {'kind': 'array', 'type': 'string'}\n"
            "0 None\n");
}

// Malformed UTF-8 in a text is written as U+FFFD, so that a written
// document is always UTF-8; well-formed text, U+FFFD itself included, stays.
TEST(SerializerXML, MalformedUtf8IsWrittenAsReplacementCharacter) {
  // The count of replacement characters matters. A lone 0xFF or a cut-off 0xC3 gives one, and the
  // letter after it survives. The encoded surrogate ED A0 80 gives three, one for each byte.
  // Literals are split before the letters so that the hex escapes do not swallow them.
  const struct {
    const char* text;
    const char* written;
  } kCases[] = {
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"b\xC3" "c", "b\xEF\xBF\xBD" "c"},
      {"c\xED\xA0\x80" "d", "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "d"},
      {"\xC3\xA9\xEF\xBF\xBD&\xF0\x9F\x98\x80", "\xC3\xA9\xEF\xBF\xBD&amp;\xF0\x9F\x98\x80"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    TXmlSample sample;
    sample.fName = c.text;
    const std::string text = ObjectToString(sample, soXML);
    EXPECT_TRUE(IsValidUtf8(text));
    EXPECT_NE(text.find(std::string("<Name>") + c.written + "</Name>"), std::string::npos) << text;
  }
}

TEST(SerializerXML, NamesAreFoundWithoutRegardToCase) {
  TFakeList list;
  // The list is found through Items and item0 although the writer uses Item0. The bare item1 has
  // no values but still counts as an item, which makes two.
  StringToObject(
      "<object><Items><item0><VALUE>3</VALUE><text>t</text></item0>"
      "<item1/></Items></object>",
      list, soXML);
  ASSERT_EQ(list.items.size(), 2u);
  EXPECT_EQ(list.items[0]->fValue, 3);
  EXPECT_EQ(list.items[0]->fText, "t");

  TSerializationSignature signature;
  TOmniXMLSerializationContext context(soXML);
  // Attribute names and the root tag follow the same rule as property names, so VERSION and
  // classname fill the signature.
  context.ReadText("<OBJECT VERSION=\"9\" classname=\"X\"/>", nullptr);
  context.GetSignature(signature);
  EXPECT_EQ(signature.Version, "9");
  EXPECT_EQ(signature.ClassName, "X");
}

TEST(SerializerXML, ReadingRules) {
  struct TCase {
    const char* text;
    bool value;
  };
  for (const TCase& c : {TCase{"True", true}, TCase{"False", false}, TCase{"true", true},
                         TCase{"0", false}, TCase{"1", true}}) {
    TFakeChild child;
    // The flag starts at the opposite value, so the check passes only if the reader really sets
    // it.
    child.fFlag = !c.value;
    StringToObject(std::string("<object><Flag>") + c.text + "</Flag></object>", child, soXML);
    EXPECT_EQ(child.fFlag, c.value) << c.text;
  }
  TFakeChild child;
  // A word that is no boolean raises an error instead of quietly becoming false.
  EXPECT_THROW(StringToObject("<object><Flag>yes</Flag></object>", child, soXML), EConvertError);

  // Texts keep their blanks and line breaks.
  child.fCaption = "  two\r\nlines  ";
  std::string text = ObjectToString(child, soXML);
  TFakeChild back;
  StringToObject(text, back, soXML);
  EXPECT_EQ(back.fCaption, child.fCaption);
  // A text of blanks alone must not be taken for indentation. The target still holds the two-line
  // caption, so the blanks have to replace it.
  child.fCaption = "   ";
  StringToObject(ObjectToString(child, soXML), back, soXML);
  EXPECT_EQ(back.fCaption, "   ");

  // A root that is not "object" holds nothing: every property is reset.
  TFakeAll all;
  // Each property first gets a value of its own, so that a reset can be told from a property that
  // was never touched.
  FillEveryKind(all);
  StringToObject("<root><Int>5</Int><Text>t</Text></root>", all, soXML);
  EXPECT_EQ(all.fInt, 0);
  EXPECT_EQ(all.fText, "");
  // A reset goes to the declared default where there is one, here 7, and not to zero.
  EXPECT_EQ(all.fIntWithDefault, 7);
}

TEST(SerializerXML, DatesAndMissingDates) {
  TFakeAll all;
  // The 250 milliseconds appear as .250 in the text, with a T before the time and a Z at the end.
  all.fDate = EncodeDateTime({2024, 1, 31, 13, 5, 9, 250});
  all.fVar = Variant(TDateTime(0));
  const std::string text = ObjectToString(all, soXML);
  EXPECT_NE(text.find("<Date>2024-01-31T13:05:09.250Z</Date>"), std::string::npos);
  EXPECT_EQ(text.find("<Var"), std::string::npos) << "a missing date variant writes nothing";
}

// An object property inside an object property.
class TXmlNest : public TObject, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TXmlNest, TObject)
  TFakeChild fChild;
};
void TXmlNest::DeclareProperties(TPropertyTableBuilder<TXmlNest>& p) {
  p.Property("Child", &TXmlNest::fChild);
}
class TXmlOuter : public TObject, public IPersistentProperties {
 public:
  ORV_PERSISTENT(TXmlOuter, TObject)
  TFakeChild fChild;
  // Gives a TFakeChild two levels down, next to the one held directly, so that the same empty
  // object can be compared at both depths.
  TXmlNest fNest;
};
void TXmlOuter::DeclareProperties(TPropertyTableBuilder<TXmlOuter>& p) {
  p.Property("Child", &TXmlOuter::fChild);
  p.Property("Nest", &TXmlOuter::fNest);
}

TEST(SerializerXML, EmptyObjectsStayAtTheTopAndGoInside) {
  // With both ignore options, the direct object properties Child and Nest keep their empty
  // elements, while the empty Child inside Nest is left out.
  TXmlOuter outer;
  EXPECT_EQ(ObjectToString(outer, soXML | soIgnoreDefaults | soIgnoreEmptyValues),
            "<object version=\"4.0\" className=\"TXmlOuter\">\r\n"
            "  <Child />\r\n"
            "  <Nest />\r\n"
            "</object>");
  // One caption deep inside is enough to bring back the whole chain Nest, Child, Caption. The
  // outer Child remains an empty element.
  outer.fNest.fChild.fCaption = "c";
  EXPECT_EQ(ObjectToString(outer, soXML | soIgnoreDefaults | soIgnoreEmptyValues),
            "<object version=\"4.0\" className=\"TXmlOuter\">\r\n"
            "  <Child />\r\n"
            "  <Nest>\r\n"
            "    <Child>\r\n"
            "      <Caption>c</Caption>\r\n"
            "    </Child>\r\n"
            "  </Nest>\r\n"
            "</object>");
}

TEST(SerializerXML, BadAndHostileInputIsRefused) {
  TFakeChild child;
  child.fCaption = "keep";
  // The text is refused as a whole: the x before the wrong end tag does not reach the object, as
  // the check for "keep" shows.
  EXPECT_THROW(StringToObject("<object><Caption>x</Captio></object>", child, soXML), EXMLError);
  EXPECT_THROW(StringToObject("", child, soXML), EXMLError);
  EXPECT_EQ(child.fCaption, "keep");

  std::string deep = "<object>";
  // The 1500 elements are opened and closed properly, so the refusal is about the depth of nesting
  // and not about the form of the text.
  for (int i = 0; i < 1500; ++i) deep += "<a>";
  for (int i = 0; i < 1500; ++i) deep += "</a>";
  deep += "</object>";
  EXPECT_THROW(StringToObject(deep, child, soXML), EXMLError);

  // Entities are the five predefined ones and character references; nothing
  // from outside is fetched or expanded.
  StringToObject(
      "<!DOCTYPE object [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
      "<object><Caption>&#65;&amp;&x;</Caption></object>",
      child, soXML);
  // An account file of a Unix system normally names root, so that word in the caption would show
  // that the entity had been replaced by the file's content.
  EXPECT_EQ(child.fCaption.find("root"), std::string::npos);
}

TEST(SerializerXML, LimitsAreSettings) {
  TOmniXMLSerializationContext context(soXML);
  // The size limit is for the whole document, not for one text node: the digits take 9 characters,
  // below the limit of 10, but the document has 33.
  context.SetParseLimits({.MaxDepth = 1000, .MaxTextSize = 10});
  EXPECT_THROW(context.ReadText("<object><a>123456789</a></object>", nullptr), EXMLError);
}

TEST(SerializerXML, ElementOperations) {
  TOmniXMLSerializationContext c(soXML);
  // A null parent stands for the root element. List elements get their index appended to the name,
  // so "Row" with 0 and 1 gives Row0 and Row1.
  auto list = c.WriteListBegin(nullptr, "Rows", 2, saCollection);
  c.WriteListElementBegin(list, "Row", 0, saCollectionItem);
  c.WriteListElementBegin(list, "Row", 1, saCollectionItem);
  auto block = c.WriteBlockBegin(nullptr, "Meta", 1, saClass);
  c.WriteInteger(block, "A", 1, saValue);
  c.WriteBlockBegin(block, "Empty", 0, saClass);
  EXPECT_FALSE(c.IsElementEmpty(block));
  // The name is matched without regard to case, so this removes Empty and leaves A as the only
  // child of Meta.
  c.DeleteBlock(block, "EMPTY");
  c.DeleteBlock(nullptr, "Meta");  // never at the root

  TSerializationChildElementInfo info;
  // Child indexes start at 0 in document order, so 1 is Meta, after Rows. Its count of 1 also
  // confirms that Empty is gone and that the delete at the root did nothing.
  ASSERT_TRUE(c.GetChildElementInfo(nullptr, 1, &info));
  EXPECT_EQ(info.Name, "Meta");
  EXPECT_EQ(info.Count, 1);
  // Starts at a value no list can have, so the 2 below must come from the call.
  std::int32_t count = -1;
  auto rows = c.ReadListBegin(nullptr, "rows", count);
  ASSERT_TRUE(rows);
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(c.ReadListElementBegin(rows, 1));
  EXPECT_FALSE(c.ReadListElementBegin(rows, 2));
  EXPECT_TRUE(c.IsElementEmpty(c.ReadListElementBegin(rows, 0)));
  std::int32_t a = 0;
  // The info argument may be null when only the element is wanted. The value is then read by
  // position: index 0 within Meta is A.
  EXPECT_TRUE(c.ReadInteger(c.GetChildElementInfo(nullptr, 1, nullptr), 0, a));
  EXPECT_EQ(a, 1);
  EXPECT_FALSE(c.GetChildElementInfo(nullptr, 2, &info));
  std::string text;
  c.WriteText(text, nullptr);
  EXPECT_EQ(text,
            "<object>\r\n"
            "  <Rows>\r\n"
            "    <Row0 />\r\n"
            "    <Row1 />\r\n"
            "  </Rows>\r\n"
            "  <Meta>\r\n"
            "    <A>1</A>\r\n"
            "  </Meta>\r\n"
            "</object>");
  // Clearing drops the elements but the context stays usable. A root with a signature and no
  // children is written as one self-closing tag.
  c.Clear();
  c.SetSignature({"4.0", "T"});
  text.clear();
  c.WriteText(text, nullptr);
  EXPECT_EQ(text, "<object version=\"4.0\" className=\"T\" />");
}

}  // namespace
}  // namespace orv::test
