// The texts of a package folder: package.json written from its template and
// read back, and the name lists of classes.json and apps.json.
#include <gtest/gtest.h>

#include "client/documents/package.h"
#include "client/documents/packages/package_files.h"
#include "common/exceptions.h"
#include "rtl/scratch_dir.h"

namespace orv::test {
namespace {

// The fixed values have to match both golden files and the comparisons after reading back; the
// description is the one field that varies.
TPackageInfo Info(const std::string& description) {
  return {.Name = "Tests.Sample",
          .Version = "1.2.0",
          .Description = description,
          .Url = "https://example.org/sample",
          .SystemId = "SYS-0001",
          .SystemName = "Orvandel Test"};
}

TEST(PackageInfo, TheTemplateIsFilledAndReadBack) {
  // The second description holds a quotation mark and a backslash, which JSON must escape, and the
  // text ${URL}, which must come through as it stands and not be filled in with the address.
  struct Case {
    const char* golden;
    std::string description;
  } cases[] = {{"info_plain.json", "Classes and applications for the tests"},
               {"info_quote.json", "A \"quoted\" word, a back\\slash and ${URL}"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    const std::string text = PackageInfoText(Info(c.description));
    EXPECT_EQ(text, ReadFile(ORV_FIXTURES_DIR "/packages/" + std::string(c.golden)));
    EXPECT_NE(text.back(), '\n') << "no line feed after the last line";
    ScratchDir dir;
    // A UTF-8 byte order mark is put in front, which the reader has to skip before it parses the
    // JSON.
    WriteFile(dir / "package.json", "\xEF\xBB\xBF" + text);
    const TPackageInfo read = ReadPackageInfo(dir.path());
    EXPECT_EQ(read.Name, "Tests.Sample");
    EXPECT_EQ(read.Description, c.description);
    EXPECT_EQ(read.Version, "1.2.0");
    EXPECT_EQ(read.Url, "https://example.org/sample");
    EXPECT_EQ(read.SystemId, "SYS-0001");
    EXPECT_EQ(read.SystemName, "Orvandel Test");
  }
}

TEST(PackageInfo, DefaultsAndRefusals) {
  ScratchDir dir;
  EXPECT_EQ(ReadPackageInfo(dir.path()).Version, "") << "no package.json: every field empty";
  WriteFile(dir / "package.json", R"({"description": "d", "version": null})");
  // A null version counts as left out and gives the default 0.0.1, whereas a folder without
  // package.json leaves even the version empty.
  EXPECT_EQ(ReadPackageInfo(dir.path()).Version, "0.0.1");
  EXPECT_EQ(ReadPackageInfo(dir.path()).Name, "");

  // The description is required. The file above shows that origin and links may be left out, but
  // once present they must be whole: origin needs its id, links must be an object with npm.
  struct Case {
    const char* json;
    const char* error;
  } refused[] = {
      {"[1, 2]", "is no JSON object"},
      {R"({"name": "x"})", "lacks the member \"description\""},
      {R"({"description": "d", "origin": {"name": "n"}})", "lacks the member \"id\""},
      {R"({"description": "d", "links": {}})", "lacks the member \"npm\""},
      {R"({"description": "d", "links": "npm"})", "The member \"links\""},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.json);
    WriteFile(dir / "package.json", c.json);
    // ADD_FAILURE, unlike FAIL, does not leave the function, so the cases after a failing one
    // still run.
    try {
      ReadPackageInfo(dir.path());
      ADD_FAILURE() << "read without an error";
    } catch (const EClientError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
  WriteFile(dir / "package.json", "{\"description\": ");
  EXPECT_ANY_THROW(ReadPackageInfo(dir.path())) << "malformed JSON";
}

TEST(PackageNames, CommaTextBothWays) {
  // Names may stand with or without quotation marks, and the blank after a comma is not part of
  // the name.
  EXPECT_EQ(ReadPackageNames("[\"a\", b]"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ReadPackageNames("[]"), std::vector<std::string>{});
  // A doubled pair of brackets is taken off like a single one, and a doubled mark within quotes
  // stands for one, so "q""t" is read as q"t.
  EXPECT_EQ(ReadPackageNames("[[\"x y\",\"q\"\"t\"]]"), (std::vector<std::string>{"x y", "q\"t"}));
  const std::vector<std::string> names{"Plain", "with blank", "a,b", "say \"hi\""};
  const std::string text = PackageNamesText(names);
  // A name is quoted when it holds a blank, a comma or a quotation mark, and inner marks are
  // doubled: say "hi" becomes "say ""hi""". Plain stays bare, so the text is not JSON in spite of
  // the file's ending.
  EXPECT_EQ(text, R"([Plain,"with blank","a,b","say ""hi"""])");
  EXPECT_EQ(ReadPackageNames(text), names);
  EXPECT_EQ(PackageNamesText({"Tests.Pkg"}), "[Tests.Pkg]");
}

}  // namespace
}  // namespace orv::test
