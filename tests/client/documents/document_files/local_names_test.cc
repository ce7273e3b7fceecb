// The local form of document file names: each level of a name alone
// decides its local name; a level that had to change carries a suffix made
// from its own text, and one that looks suffixed does too, so no two names
// of a table of names alike on disk meet. PathCopy as the model gives it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "client/documents/files.h"
#include "client/documents/local_names.h"
#include "common/exceptions.h"
#include "rtl/scratch_dir.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

TEST(LocalNames, ALevelKeepsItsFormOrCarriesASuffixOfItsOwnText) {
  struct Case {
    std::string level;
    std::string local;
  };
  // The suffixes are the first 8 bytes of SHA-256 of "/" and the level.
  for (const Case& c : std::vector<Case>{
           {"report.pdf", "report.pdf"},
           {"_", "_"},
           {"...", "..."},
           {".hidden", ".hidden"},
           {"c:d.txt", "c_d~b770cfe62e327c86.txt"},
           {"", "_~8a5edab282632443"},
           {"   ", "_~cdc524eca5d24268"},
           {".", "_~a5e260e5a708e9bc"},
           {"..", "__~3a6aebc03771052d"},
           {"c_d~b770cfe62e327c86.txt", "c_d~b770cfe62e327c86~5dac44e8a32666a0.txt"},
       }) {
    EXPECT_EQ(LocalLevelOf(c.level), c.local) << "[" << c.level << "]";
  }
  // Control characters, DEL, a C1 control and the backslash become "_"
  // (a C1 control's two bytes one "_"), with a suffix.
  for (const std::string& level :
       {std::string("a\x01") + "b", std::string("a\x7f") + "b", std::string("a\xc2\x85") + "b",
        std::string("a\\b"), std::string("a\0b", 3)}) {
    const std::string local = LocalLevelOf(level);
    EXPECT_TRUE(local.starts_with("a_b~")) << local;
    EXPECT_EQ(local.size(), 4u + 16u) << local;
  }
  // A level of the form of this program's own temporary copies takes a
  // suffix and never starts like one.
  for (const std::string level : {".~deleted-1234", ".~moving-ab.txt", ".~"}) {
    const std::string local = LocalLevelOf(level);
    EXPECT_FALSE(local.starts_with(".~")) << local;
    EXPECT_NE(local, level);
    EXPECT_NE(local.find('~'), std::string::npos) << local;
  }
  EXPECT_TRUE(LocalLevelOf(".~moving-ab.txt").starts_with("._moving-ab~"))
      << LocalLevelOf(".~moving-ab.txt");
  EXPECT_TRUE(LocalLevelOf(".~moving-ab.txt").ends_with(".txt"));
  EXPECT_EQ(LocalLevelOf("._x"), "._x");
  EXPECT_NE(LocalLevelOf(".~x"), LocalLevelOf("._x"));
  EXPECT_EQ(UnguardedLocalPathOf(".~a/c:d.txt/.~b"), ".~a/c_d~b770cfe62e327c86.txt/.~b");
  // A level too long for a local name is cut before its suffix.
  const std::string longLevel(300, 'x');
  EXPECT_LE(LocalLevelOf(longLevel + ".txt").size(), 255u);
  EXPECT_TRUE(LocalLevelOf(longLevel + ".txt").ends_with(".txt"));
  // Multibyte characters are kept whole.
  EXPECT_EQ(LocalLevelOf("gr\xc3\xbc\xc3\x9f.txt"), "gr\xc3\xbc\xc3\x9f.txt");
}

TEST(LocalNames, NamesAlikeOnDiskNeverMeet) {
  const std::vector<std::string> names = {
      "c:d.txt",  "c_d.txt",   "c?d.txt",  " c_d.txt", "c_d.txt ", "/x.txt",   "x.txt",
      "//x.txt",  "a//x.txt",  "a/ /x.txt", "a/x.txt", "a/",       "a",        "   ",
      " ",        ".",         "..",       "_",        "__",       "v1.2/y.txt", "v1/y.txt",
      "b\\s.txt", "b_s.txt",   "b/s.txt",  std::string("c_d~") + "b770cfe62e327c86.txt",
      std::string("t\x7f"),    "t_",       std::string("t\xc2\x85"), std::string("t\x01")};
  std::set<std::string> paths;
  for (const std::string& name : names) {
    const std::string path = LocalPathOf(name);
    EXPECT_TRUE(paths.insert(path).second) << "[" << name << "] meets at " << path;
    EXPECT_FALSE(path.empty()) << "[" << name << "]";
    EXPECT_EQ(path.find("//"), std::string::npos) << path;
  }
  EXPECT_NO_THROW(CheckDistinctLocalPaths(names));
  EXPECT_EQ(LocalPathOf(""), "");
  // The same name twice would share one copy as well.
  EXPECT_THROW(CheckDistinctLocalPaths({"c:d.txt", "x", "c:d.txt"}), EClientError);
}

// The changed form of a level, taken as a name of its own, is never kept as
// it is: a plain name never meets a changed one, also where a long level is
// cut or its last dot comes first. No form starts like a temporary copy.
TEST(LocalNames, AChangedFormNeverPassesForAPlainName) {
  for (const std::string& level : std::vector<std::string>{
           "c:d.txt", "a." + std::string(300, 'x'), "b:." + std::string(300, 'y'),
        std::string(150, 'q') + "." + std::string(120, 'z'), std::string(300, 'w'), "..:", "..?",
        "..*a", "..\\", ".~x", "   ", ".", "..",
        // a cut that backs over continuation bytes down to the dot
        ".\xC3" + std::string(159, '\x80') + ":"}) {
    const std::string local = LocalLevelOf(level);
    ASSERT_NE(local, level);
    EXPECT_NE(LocalLevelOf(local), local) << "[" << level << "] -> " << local;
    EXPECT_FALSE(local.starts_with(".~")) << "[" << level << "] -> " << local;
    EXPECT_LE(local.size(), 255u);
  }
}

// One name's copy lies in the folder of another's exactly when its name
// lies below the other's: a level's local form is the same wherever the
// level stands ("a/" last, "a//x.txt" in the middle), and only there.
TEST(LocalNames, ACopyLiesBelowAnotherOnlyWhenItsNameDoes) {
  const std::vector<std::string> names = {
      "a",      "a/",       "a//",     "a//x.txt", "a/ /x.txt", "a/_/x.txt", "a_/x.txt",
      ".",      "./b.txt",  "..",      "../b.txt", "_/b.txt",   "/",         "/x.txt",
      "//x.txt", "_",       "g",       "g/s.txt",  "g:/s.txt",  "g_/s.txt",  "   ",
      "   /x",  "c:d/e",    "c_d/e",   std::string("t/u"),  "t_/u"};
  for (const std::string& outer : names)
    for (const std::string& inner : names)
      EXPECT_EQ(LocalPathOf(inner).starts_with(LocalPathOf(outer) + "/"),
                inner.starts_with(outer + "/"))
          << "[" << outer << "] [" << inner << "]";
}

TEST(LocalNames, ACopyInsideAFilesCopyIsRefusedNamingBoth) {
  EXPECT_NO_THROW(CheckDistinctLocalPaths({"a", "a/x.txt", "a/", "a//x.txt"},
                                          {true, false, true, false}));
  for (const auto& [outer, inner] : std::vector<std::pair<std::string, std::string>>{
           {"a/", "a//x.txt"}, {".", "./b.txt"}, {"g", "g/sub/s.txt"}}) {
    try {
      CheckDistinctLocalPaths({inner, outer, "other"}, {false, false, false});
      ADD_FAILURE() << outer;
    } catch (const EClientError& e) {
      EXPECT_THAT(e.what(), testing::HasSubstr("\"" + outer + "\" and \"" + inner + "\""));
    }
  }
}

TEST(LocalNames, TheErrorNamesBothNamesWhole) {
  try {
    RaiseSharedLocalPath(std::string("a\0b.txt", 7), "c\nd.txt", "a_b~1.txt");
    FAIL();
  } catch (const EClientError& e) {
    EXPECT_THAT(e.what(), testing::HasSubstr("\"a\\x00b.txt\" and \"c\\x0Ad.txt\""));
  }
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LocalNames, PathCopyReplacesTheDestination) {
  test::ScratchDir dir;
  const std::string source = dir.path() + "/source.txt";
  std::ofstream(source) << "new";
  // A file, a folder and a read-only file at the destination all go.
  const std::string file = dir.path() + "/file.txt";
  std::ofstream(file) << "old and longer";
  TDocumentFile::PathCopy(source, file);
  EXPECT_EQ(Read(file), "new");
  const std::string folder = dir.path() + "/folder";
  fs::create_directories(folder + "/inner");
  std::ofstream(folder + "/inner/x") << "x";
  TDocumentFile::PathCopy(source, folder);
  EXPECT_EQ(Read(folder), "new");
  fs::permissions(file, fs::perms::owner_read);
  TDocumentFile::PathCopy(source, file);
  EXPECT_EQ(Read(file), "new");
  // A folder is copied whole.
  const std::string tree = dir.path() + "/tree";
  fs::create_directories(tree + "/sub");
  std::ofstream(tree + "/sub/y") << "y";
  TDocumentFile::PathCopy(tree, dir.path() + "/copy");
  EXPECT_EQ(Read(dir.path() + "/copy/sub/y"), "y");
  // A missing source is an error.
  EXPECT_THROW(TDocumentFile::PathCopy(dir.path() + "/none", dir.path() + "/to"), Exception);
}

}  // namespace
}  // namespace orv
