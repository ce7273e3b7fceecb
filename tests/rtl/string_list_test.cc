/*
 * Checks how a string list turns text into lines and back, both as whole text with line breaks and
 * as one delimited line with quoting. Most tests load a list, look at Lines() and then write it
 * out again, since the written form may be a normalized version of the input. The rest cover
 * name=value lookup, sorted lists with their duplicate rules, and files.
 */
#include "rtl/string_list.h"

#include <gtest/gtest.h>

#include <fstream>

#include "rtl/scratch_dir.h"
#include "rtl/stream.h"

namespace orv {
namespace {

using Lines = std::vector<std::string>;

TEST(StringList, TextSplitsAtEveryKindOfLineBreak) {
  struct Case {
    std::string text;
    Lines lines;
  };
  // A break ends a line rather than separating two: "a\n" is one line, and "\n" alone is one empty
  // line. The pair "\r\n" counts as a single break, while a lone "\r" is a break too.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"\n", {""}},
      {"a\r\n\r\n", {"a", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TStringList list;
    list.SetText(c.text);
    EXPECT_EQ(list.Lines(), c.lines);
  }
  TStringList list{"x", "y"};
  EXPECT_EQ(list.Text(), "x\ny\n");
  list.LineBreak = "\r\n";
  EXPECT_EQ(list.Text(), "x\r\ny\r\n");
}

TEST(StringList, CommaTextTable) {
  struct Case {
    std::string text;
    Lines lines;
    std::string written;  // CommaText of the lines
  };
  // Blanks around a comma belong to no field, but a comma always promises another one, so "a," has
  // an empty second field. Inside quotes a doubled quote stands for one. A single empty line is
  // written as a pair of quotes, which keeps it apart from an empty list. The rows with a NUL give
  // their lengths, since a plain literal would end there.
  const Case cases[] = {
      {"a,b,c", {"a", "b", "c"}, "a,b,c"},
      {"a b", {"a", "b"}, "a,b"},  // blanks separate too
      {" a , b ", {"a", "b"}, "a,b"},
      {"\"a b\",c", {"a b", "c"}, "\"a b\",c"},
      {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}, "\"say \"\"hi\"\"\",x"},
      {"a,,b", {"a", "", "b"}, "a,,b"},
      {"a,", {"a", ""}, "a,"},
      {"\"\"", {""}, "\"\""},
      {"\"x,y\"", {"x,y"}, "\"x,y\""},
      {"", {}, ""},
      // A NUL outside quotes is part of its field (it once made the reader
      // append empty fields for ever).
      {std::string("\0", 1), {std::string("\0", 1)}, std::string("\"\0\"", 3)},
      {std::string("a\0b, c", 6), {std::string("a\0b", 3), "c"}, std::string("\"a\0b\",c", 7)},
      {std::string(" \0 ", 3), {std::string("\0", 1)}, std::string("\"\0\"", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TStringList list;
    list.SetCommaText(c.text);
    EXPECT_EQ(list.Lines(), c.lines);
    EXPECT_EQ(list.CommaText(), c.written);
  }
}

TEST(StringList, StrictDelimiterKeepsBlanks) {
  TStringList list;
  list.StrictDelimiter = true;
  list.Delimiter = ';';
  // Only the semicolon splits here, and the blanks are written back without quotes.
  list.SetDelimitedText(" a b ; c");
  EXPECT_EQ(list.Lines(), (Lines{" a b ", " c"}));
  EXPECT_EQ(list.DelimitedText(), " a b ; c");
}

TEST(StringList, NamesAndValues) {
  TStringList list{"Host=example.org", "port=8090", "flag", "empty="};
  EXPECT_EQ(list.Names(0), "Host");
  // A line without "=" has no name.
  EXPECT_EQ(list.Names(2), "");
  EXPECT_EQ(list.ValueFromIndex(1), "8090");
  EXPECT_EQ(list.Values("HOST"), "example.org");
  EXPECT_EQ(list.Values("missing"), "");
  EXPECT_EQ(list.IndexOfName("EMPTY"), 3);
  list.SetValue("Port", "9000");
  // The name is found without regard to case, and the line then takes the spelling of the call.
  EXPECT_EQ(list[1], "Port=9000");
  list.SetValue("user", "alice");
  EXPECT_EQ(list[4], "user=alice");
  // Setting an empty value deletes the line, which leaves four of five. A line such as "empty="
  // can therefore come from the initial contents, but not from this call.
  list.SetValue("host", "");
  EXPECT_EQ(list.IndexOfName("host"), -1);
  EXPECT_EQ(list.Count(), 4u);
  EXPECT_THROW(list[4], EStringListError);
}

TEST(StringList, SortedListWithDuplicatesRules) {
  TStringList list;
  list.SetSorted(true);
  for (const char* s : {"pear", "Apple", "fig", "apple"}) list.Add(s);
  EXPECT_EQ(list.Lines(), (Lines{"Apple", "fig", "pear"}));  // ignored: same without case
  EXPECT_EQ(list.IndexOf("PEAR"), 2);
  // In a sorted list the order decides the position, so the caller may not choose one.
  EXPECT_THROW(list.Insert(0, "x"), EStringListError);

  list.Duplicates = TDuplicates::dupError;
  EXPECT_THROW(list.Add("FIG"), EStringListError);
  list.Duplicates = TDuplicates::dupAccept;
  list.Add("FIG");
  EXPECT_EQ(list.Count(), 4u);

  TStringList exact;
  exact.SetCaseSensitive(true);
  exact.SetSorted(true);
  exact.Add("b");
  exact.Add("B");
  exact.Add("a");
  // Case-sensitive order follows the character codes: "B" (0x42) comes before "a" (0x61).
  EXPECT_EQ(exact.Lines(), (Lines{"B", "a", "b"}));
}

TEST(StringList, FilesAreUtf8AndLoseTheByteOrderMark) {
  test::ScratchDir dir;
  // The literal is split before the "e" because a hex escape would take it as a further digit.
  std::ofstream(dir / "bom.txt", std::ios::binary) << "\xEF\xBB\xBF"
                                                      "Gr\xC3\xBC\xC3\x9F"
                                                      "e\r\nzwei\r\n";
  TStringList list;
  list.LoadFromFile(dir / "bom.txt");
  EXPECT_EQ(list.Lines(), (Lines{"Gr\xC3\xBC\xC3\x9F"
                                 "e",
                                 "zwei"}));
  // The file came in with "\r\n" but goes out with the list's own line break, and without the
  // mark.
  list.SaveToFile(dir / "out.txt");
  TMemoryStream saved;
  saved.LoadFromFile(dir / "out.txt");
  EXPECT_EQ(saved.ReadToEnd(),
            "Gr\xC3\xBC\xC3\x9F"
            "e\nzwei\n");
}

}  // namespace
}  // namespace orv
