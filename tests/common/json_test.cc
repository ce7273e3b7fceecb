// The JSON document model, parser and writers.
#include "common/json.h"

#include <gtest/gtest.h>

#include "common/python_json.h"

namespace orv::test {
namespace {

// Checks the JSON document from its text form: what the parser accepts, how the two writers lay
// out and escape values, and how documents are built by hand. Compact parses a text and writes it
// back in the short form, so one comparison covers reader and writer together. Values come from a
// document's New functions and enter the tree through AddMember or AddItem. The Python helpers
// serve as a second, independent reader of the written text.
std::string Compact(std::string_view text) {
  TJSONDocument doc;
  doc.Parse(text);
  return JSONText(*doc.Root());
}

TEST(JSONDocument, KeepsOrderDuplicatesAndNumberDigits) {
  // The text already has the compact layout, so it must come back byte for byte. A number
  // converted on the way would lose its spelling: 2.50 would become 2.5, and the 30-digit integer
  // fits no 64-bit type.
  const std::string text =
      R"({"b":1,"a":[true,false,null,"x",{}],"b":2.50,"n":-0.0e+1,"big":123456789012345678901234567890})";
  EXPECT_EQ(Compact(text), text);
  TJSONDocument doc;
  doc.Parse(text);
  const TJSONValue* root = doc.Root();
  ASSERT_EQ(root->Count(), 5u);
  EXPECT_EQ(root->Find("b")->Text(), "1") << "the first of two equal names";
  // Find stops at the first "b", so the second one can be reached by index alone.
  EXPECT_EQ(root->Child(2)->Name(), "b");
  EXPECT_EQ(root->Child(2)->Text(), "2.50");
  EXPECT_EQ(root->Child(1)->Child(2)->Text(), "null");
  EXPECT_EQ(root->Child(1)->Child(4)->Text(), "");
  EXPECT_EQ(root->Find("missing"), nullptr);
  EXPECT_EQ(root->Child(9), nullptr);
}

TEST(JSONDocument, DecodesEscapesInPlace) {
  TJSONDocument doc;
  doc.Parse(
      R"(["\"\\\/\b\f\n\r\t", "caf\u00e9 \ud83d\ude00 \u0041", "\ud800x\udc00", "a\u0000b"])");
  const TJSONValue* a = doc.Root();
  EXPECT_EQ(a->Child(0)->Text(), "\"\\/\b\f\n\r\t");
  EXPECT_EQ(a->Child(1)->Text(), "caf\xC3\xA9 \xF0\x9F\x98\x80 A");
  // Lone surrogates have no UTF-8 form.
  EXPECT_EQ(a->Child(2)->Text(), "\xEF\xBF\xBDx\xEF\xBF\xBD");
  // The explicit length of 3 is needed because a plain literal would end at the zero character.
  EXPECT_EQ(a->Child(3)->Text(), std::string("a\0b", 3));
}

TEST(JSONDocument, WritersEscapeWhatTheirFormSays) {
  TJSONDocument doc;
  // The string mixes characters that have a short escape, other control characters, U+007F and the
  // slash, which stay raw in both forms, and characters of two and four bytes. The compact form
  // writes the last one as a surrogate pair.
  const std::string tricky = "\"\\\b\t\n\f\r\x01\x1F\x7F/ \xC3\xA9\xF0\x9F\x98\x80";
  doc.AddMember(doc.Root(), "s", doc.NewString(tricky));
  EXPECT_EQ(JSONText(*doc.Root()), R"({"s":"\"\\\b\t\n\f\r\u0001\u001F)"
                                   "\x7F"
                                   R"(/ \u00E9\uD83D\uDE00"})");
  // The pretty form escapes the named characters only: other control
  // characters and those above U+007F stay as they are.
  EXPECT_EQ(JSONText(*doc.Root(), true),
            "{\r\n    \"s\": \"\\\"\\\\\\b\\t\\n\\f\\r\x01\x1F\x7F/ "
            "\xC3\xA9\xF0\x9F\x98\x80\"\r\n}");
  std::string hex;
  // The loop variable must be unsigned: bytes from 0x80 up could otherwise be negative and index
  // before the digit table. Byte 0xC3 gives "c3".
  for (unsigned char c : tricky) {
    hex += "0123456789abcdef"[c >> 4];
    hex += "0123456789abcdef"[c & 15];
  }
  EXPECT_EQ(PythonEval(JSONText(*doc.Root()), "d['s'].encode('utf-8').hex()"), hex);
  // Python reads raw control characters only when told not to be strict.
  bool ok = false;
  const std::string pretty = test::RunPython(
      "import json, sys\n"
      "d = json.loads(open(sys.argv[1], 'rb').read().decode('utf-8'), strict=False)\n"
      "print(d['s'].encode('utf-8').hex())\n",
      {JSONText(*doc.Root(), true)}, ok);
  EXPECT_TRUE(ok) << pretty;
  // Python's print adds a line end, so the comparison stops before it.
  EXPECT_EQ(pretty.substr(0, pretty.find('\n')), hex);
}

TEST(JSONDocument, MalformedUtf8IsWrittenAsReplacementCharacter) {
  TJSONDocument doc;
  doc.AddMember(doc.Root(), "s",
                doc.NewString("a\xFF"
                              "b\xC3"
                              "c\xED\xA0\x80"
                              "d"));
  EXPECT_EQ(JSONText(*doc.Root()), R"({"s":"a\uFFFDb\uFFFDc\uFFFD\uFFFD\uFFFDd"})");
  const std::string pretty = JSONText(*doc.Root(), true);
  EXPECT_EQ(PythonRejects({JSONText(*doc.Root()), pretty}), "");
  EXPECT_EQ(PythonEval(pretty, "d['s'].count('\\ufffd')"), "5");
}

TEST(JSONDocument, PrettyLayout) {
  TJSONDocument doc;
  doc.Parse(R"({"a":1,"list":[{"x":"y"},[],{}],"o":{"k":true}})");
  EXPECT_EQ(JSONText(*doc.Root(), true),
            "{\r\n"
            "    \"a\": 1,\r\n"
            "    \"list\": [\r\n"
            "        {\r\n"
            "            \"x\": \"y\"\r\n"
            "        },\r\n"
            "        [],\r\n"
            "        {}\r\n"
            "    ],\r\n"
            "    \"o\": {\r\n"
            "        \"k\": true\r\n"
            "    }\r\n"
            "}");
  // And the indented text reads back to the same document.
  EXPECT_EQ(Compact(JSONText(*doc.Root(), true)), JSONText(*doc.Root()));
}

TEST(JSONDocument, AcceptsBlanksAndByteOrderMark) {
  // Blanks may follow the byte order mark and surround the tokens. The next two lines show that a
  // document may also be a lone string or number.
  EXPECT_EQ(Compact("\xEF\xBB\xBF \t\r\n{ \"a\" : [ 1 , 2 ] }\n "), R"({"a":[1,2]})");
  EXPECT_EQ(Compact("\"top\""), "\"top\"");
  EXPECT_EQ(Compact("-12.5E-3"), "-12.5E-3");
}

TEST(JSONDocument, RejectsMalformedText) {
  using namespace std::string_view_literals;
  const struct {
    // A view with its length is needed for the last case, whose text contains a zero character
    // that would end a C string.
    std::string_view text;
    const char* where;  // part of the message
  } cases[] = {
      {""sv, "line 1, column 1: unexpected end of text"},
      {"{"sv, "unexpected end of text"},
      {"{\"a\":1,}"sv, "expected a member name"},
      {"[1,]"sv, "unexpected character"},
      {"[1 2]"sv, "expected ',' or ']'"},
      {"{\"a\" 1}"sv, "expected ':'"},
      {"{\"a\":1]"sv, "expected ',' or '}'"},
      {"[01]"sv, "expected ',' or ']'"},
      {"[1.]"sv, "invalid number"},
      {"[.5]"sv, "unexpected character"},
      {"[1e]"sv, "invalid number"},
      {"[+1]"sv, "unexpected character"},
      {"[tru]"sv, "unexpected character"},
      {"[NaN]"sv, "unexpected character"},
      {"\"abc"sv, "unterminated string"},
      {"\"a\\"sv, "unterminated string"},
      {"\"\\x\""sv, "invalid escape sequence"},
      {"\"\\u12G4\""sv, "invalid \\u escape"},
      {"{}\n{}"sv, "line 2, column 1: unexpected text after the end of the value"},
      {"[1]x"sv, "unexpected text"},
      {"{'a':1}"sv, "expected a member name"},
      {"[1]\0"sv, "unexpected text"},
  };
  for (const auto& c : cases) {
    TJSONDocument doc;
    // The old member must be gone after the failure, so the checks below tell an emptied document
    // from one that kept its former content.
    doc.AddMember(doc.Root(), "old", doc.NewBool(true));
    try {
      doc.Parse(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const EJSONError& e) {
      EXPECT_NE(std::string(e.what()).find(c.where), std::string::npos)
          << c.text << " -> " << e.what();
    }
    EXPECT_TRUE(doc.Root()->IsObject());
    EXPECT_EQ(doc.Root()->Count(), 0u) << "a failed parse leaves an empty document";
  }
}

TEST(JSONDocument, CapsNestingDepthAndTextSize) {
  TJSONParseLimits limits;
  limits.MaxDepth = 1000;
  // Exactly 1000 levels are allowed. The same text inside one more bracket has 1001 and is
  // refused.
  const std::string ok = std::string(1000, '[') + std::string(1000, ']');
  TJSONDocument doc;
  EXPECT_NO_THROW(doc.Parse(ok, limits));
  EXPECT_EQ(JSONText(*doc.Root()), ok) << "the writer needs no call stack either";
  EXPECT_THROW(doc.Parse("[" + ok + "]", limits), EJSONError);
  // Far beyond any stack: refused cleanly.
  for (const char* open : {"[", "{\"a\":"}) {
    std::string deep;
    for (int i = 0; i < 200000; ++i) deep += open;
    try {
      // No limits are passed here, so the 1000 in the message is the default depth.
      doc.Parse(deep);
      ADD_FAILURE() << "deep text accepted";
    } catch (const EJSONError& e) {
      EXPECT_NE(std::string(e.what()).find("nesting deeper than 1000 levels"), std::string::npos)
          << e.what();
    }
  }
  limits.MaxTextSize = 8;
  // The text has 8 bytes and just fits; the one below has 9.
  EXPECT_NO_THROW(doc.Parse("[1,2,34]", limits));
  try {
    doc.Parse("[1,2,3,4]", limits);
    ADD_FAILURE() << "large text accepted";
  } catch (const EJSONError& e) {
    EXPECT_STREQ(e.what(), "JSON text of 9 bytes is larger than the limit of 8 bytes");
  }
}

TEST(JSONDocument, BuildsAndEditsDocuments) {
  TJSONDocument doc;
  TJSONValue* root = doc.Root();
  doc.AddMember(root, "n", doc.NewNumber(std::int64_t{-5}));
  doc.AddMember(root, "u", doc.NewNumber(UINT64_MAX));
  doc.AddMember(root, "t", doc.NewNumberText("1.5e3"));
  TJSONValue* list = doc.AddMember(root, "list", doc.NewArray());
  for (int i = 0; i < 10; ++i) doc.AddItem(list, doc.NewNumber(i));
  // AddMember does not replace a member of the same name, so "n" now exists twice.
  doc.AddMember(root, "n", doc.NewNull());
  // The number text is checked against the JSON grammar when the value is made, not when it is
  // written.
  EXPECT_THROW(doc.NewNumberText("1."), EJSONError);
  EXPECT_THROW(doc.NewNumberText("0x10"), EJSONError);
  // AddItem takes an array as its parent, and the root is an object.
  EXPECT_THROW(doc.AddItem(root, doc.NewNull()), EJSONError);
  EXPECT_EQ(JSONText(*root),
            R"({"n":-5,"u":18446744073709551615,"t":1.5e3,"list":[0,1,2,3,4,5,6,7,8,9],"n":null})");
  // This removes the first "n" and leaves the null one for Find below. Names are compared with
  // their case, so "N" matches nothing.
  EXPECT_TRUE(doc.RemoveMember(root, "n"));
  EXPECT_FALSE(doc.RemoveMember(root, "N"));
  EXPECT_EQ(root->Child(0)->Name(), "u");
  EXPECT_EQ(root->Find("n")->Text(), "null");

  TJSONDocument other;
  // The clone is made by the document that will hold it, which is why it outlives the Clear of the
  // source.
  other.AddMember(other.Root(), "copy", other.Clone(*root));
  const std::string copy =
      R"({"copy":{"u":18446744073709551615,"t":1.5e3,"list":[0,1,2,3,4,5,6,7,8,9],"n":null}})";
  EXPECT_EQ(JSONText(*other.Root()), copy);
  doc.Clear();
  EXPECT_EQ(JSONText(*doc.Root()), "{}");
  EXPECT_EQ(JSONText(*other.Root()), copy) << "the clone owns its values";
}

TEST(JSONDocument, EveryByteSequenceBecomesValidUtf8Json) {
  // Strings of every byte value, in both writers, read back by Python (the
  // indented form leaves control characters raw).
  TJSONDocument doc;
  TJSONValue* list = doc.AddMember(doc.Root(), "all", doc.NewArray());
  std::string all;
  // In ascending order the continuation bytes 80 to BF come before the lead bytes, so no byte
  // above 7F takes part in a valid sequence.
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  doc.AddItem(list, doc.NewString(all));
  // These are U+2028, U+2029, U+FFFF and U+10FFFF, all valid UTF-8 at the edges of what readers
  // tend to handle.
  doc.AddItem(list,
              doc.NewString(std::string("\xE2\x80\xA8\xE2\x80\xA9\xEF\xBF\xBF\xF4\x8F\xBF\xBF")));
  const std::string compact = JSONText(*doc.Root());
  const std::string pretty = JSONText(*doc.Root(), true);
  EXPECT_EQ(PythonRejects({compact}), "");
  EXPECT_EQ(PythonRejects({pretty}, false), "") << "raw control characters aside";
  // And our own reader takes back what the writers wrote.
  EXPECT_EQ(Compact(pretty), compact);
  EXPECT_EQ(Compact(compact), compact);
}

}  // namespace
}  // namespace orv::test
