// The one helper that keeps names from outside below their base folder.
#include "common/safe_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "rtl/scratch_dir.h"

namespace orv {
namespace {

// Pins down how names and paths from outside are kept below a base folder. SafePathSegment,
// SafeRelativePath and SafeJoin rewrite their input and return a usable name or path. IsPathUnder,
// CheckPathUnder and CheckNoLinkBelow judge a path instead: the first answers true or false, the
// other two raise EUnsafePath. Only the link test needs real folders, which it makes in a scratch
// directory.
TEST(SafePath, SegmentNeverSeparatesOrClimbs) {
  struct Case {
    std::string name;
    std::string expected;
  };
  // Dots are replaced only when the whole name is "." or "..", so "..." and ".hidden" stay. In
  // "a/../../b" just the three slashes turn into "_", which leaves one single name. The NUL case
  // passes its length, 3, because a plain literal would end at "a".
  const Case cases[] = {
      {"..", "__"},
      {".", "_"},
      {"", "_"},
      {"a/../../b", "a_.._.._b"},
      {"/abs", "_abs"},
      {"..\\x", ".._x"},
      {std::string("a\0b", 3), "a_b"},
      {"line\nbreak", "line_break"},
      {"...", "..."},
      {".hidden", ".hidden"},
      {"Report: 2024?", "Report: 2024?"},
  };
  for (const auto& c : cases) EXPECT_EQ(SafePathSegment(c.name), c.expected) << c.name;
}

TEST(SafePath, RelativePathStaysRelative) {
  // A ".." part becomes "__" and does not cancel the part before it, while "." and empty parts
  // drop out.
  EXPECT_EQ(SafeRelativePath("a/../../b"), "a/__/__/b");
  EXPECT_EQ(SafeRelativePath("/abs"), "abs");
  EXPECT_EQ(SafeRelativePath("..\\x"), "__/x");
  EXPECT_EQ(SafeRelativePath("./a//b/"), "a/b");
  EXPECT_EQ(SafeRelativePath("../"), "__");
  // Of these five characters the first part is ".." plus a NUL. That is not exactly "..", so only
  // the NUL is replaced.
  EXPECT_EQ(SafeRelativePath(std::string("..\0/x", 5)), ".._/x");
  EXPECT_EQ(SafeRelativePath(""), "");
  // With "/" alone as the separator a "\\" is part of a name, and still
  // nothing climbs.
  const auto slashOnly = TNameSeparators::SlashOnly;
  EXPECT_EQ(SafeRelativePath("back\\slash.txt", slashOnly), "back\\slash.txt");
  EXPECT_EQ(SafeRelativePath("..\\x", slashOnly), "..\\x");
  EXPECT_EQ(SafeRelativePath("a/../..\\/b\\", slashOnly), "a/__/..\\/b\\");
  EXPECT_EQ(SafeRelativePath("/abs/../x", slashOnly), "abs/__/x");
  EXPECT_EQ(SafeJoin("/cache/sys/", "sub\\..\\..\\x", slashOnly), "/cache/sys/sub\\..\\..\\x");
}

TEST(SafePath, JoinStaysUnderTheBase) {
  const std::string base = "/cache/sys/";
  struct Case {
    std::string relative;
    std::string expected;
  };
  // Unlike SafeRelativePath, SafeJoin keeps a trailing slash, and an empty relative path gives the
  // base itself.
  const Case cases[] = {
      {"..", "/cache/sys/__"},
      {"a/../../b", "/cache/sys/a/__/__/b"},
      {"/abs", "/cache/sys/abs"},
      {"..\\x", "/cache/sys/__/x"},
      {std::string("x\0/../y", 7), "/cache/sys/x_/__/y"},
      {"Apps/app/", "/cache/sys/Apps/app/"},
      {"", "/cache/sys/"},
  };
  for (const auto& c : cases) {
    const std::string joined = SafeJoin(base, c.relative);
    EXPECT_EQ(joined, c.expected);
    EXPECT_TRUE(IsPathUnder(base, joined)) << joined;
  }
  EXPECT_EQ(SafeJoin("/cache/sys", "x"), "/cache/sys/x");
}

TEST(SafePath, PathsResolvedByCallersAreChecked) {
  EXPECT_TRUE(IsPathUnder("/cache/sys/", "/cache/sys"));
  // Dot parts are resolved before comparing: this path becomes /cache/sys/a/c, and the next one
  // /cache/sysx, which is outside.
  EXPECT_TRUE(IsPathUnder("/cache/sys", "/cache/sys/a/./b/../c"));
  EXPECT_FALSE(IsPathUnder("/cache/sys", "/cache/sys/../sysx"));
  EXPECT_FALSE(IsPathUnder("/cache/sys", "/cache/sysx/a"));  // a prefix, not a folder
  EXPECT_FALSE(IsPathUnder("/cache/sys", "/etc/passwd"));
  EXPECT_FALSE(IsPathUnder("", "/cache/sys"));
  EXPECT_TRUE(IsPathUnder("/", "/anything"));

  EXPECT_NO_THROW(CheckPathUnder("/cache/apps/", "/cache/apps/x/index.mjs"));
  try {
    // This resolves to /cache/secret, but the message quotes the path as it was given.
    CheckPathUnder("/cache/apps/", "/cache/apps/x/../../secret");
    FAIL() << "no error raised";
  } catch (const EUnsafePath& e) {
    EXPECT_STREQ(e.what(),
                 "Path \"/cache/apps/x/../../secret\" is outside of the folder \"/cache/apps/\"");
  }
}

TEST(SafePath, NoLinkBelowTheBase) {
  test::ScratchDir dir;
  const std::filesystem::path root(dir.path());
  std::filesystem::create_directories(root / "base/real/deeper");
  std::filesystem::create_directories(root / "elsewhere");
  std::filesystem::create_directory_symlink(root / "elsewhere", root / "base/real/link");
  std::filesystem::create_directory_symlink(root / "base", root / "via");
  const std::string base = (root / "base").string();
  // Existing folders, parts not made yet, and a base that is itself a link.
  EXPECT_NO_THROW(CheckNoLinkBelow(base, base + "/real/deeper/new/file.txt"));
  EXPECT_NO_THROW(CheckNoLinkBelow((root / "via").string(), (root / "via/real").string()));
  // The link itself, a path through it, and a spelling with "./" and a final slash must all name
  // the same link in the error.
  for (const std::string& path : {base + "/real/link", base + "/real/link/x/y.txt",
                                  base + "/real/./link/"}) {
    try {
      CheckNoLinkBelow(base, path);
      ADD_FAILURE() << "no error for " << path;
    } catch (const EUnsafePath& e) {
      EXPECT_EQ(std::string(e.what()),
                "The path \"" + base + "/real/link\" is a link, which is not followed here");
    }
  }
  // The folder elsewhere is a real one; the path is refused because it leaves the base.
  EXPECT_THROW(CheckNoLinkBelow(base, base + "/../elsewhere/x"), EUnsafePath);
}

}  // namespace
}  // namespace orv
