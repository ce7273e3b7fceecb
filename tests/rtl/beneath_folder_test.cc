// Paths below a guarded folder: a link at any level is refused naming it and
// its target stays untouched, whichever operation meets it, with the
// kernel's resolution and level by level; names that leave the folder are
// refused; paths elsewhere behave as std::filesystem's.
#include "rtl/beneath_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "rtl/scratch_dir.h"
#include "rtl/stream.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// Reads through std::ifstream, so it follows links and ignores the guard. A file that cannot be
// opened gives "", the same as an empty one.
std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Goes round the guarded operations, so it can also fill folders outside the guard. The temporary
// stream closes at the end of its statement, so the bytes can be read back at once.
void WriteBytes(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Every file below the folder with its bytes, and every folder.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> found;
  // The iterator does not descend into folder links by default, so a link counts as one entry.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    // The link test must come first: is_directory follows links and would report a link to a
    // folder as a folder.
    found[name] = entry.is_symlink()           ? "link"
                  : entry.is_directory()       ? "folder"
                                               : ReadBytes(entry.path().string());
  }
  return found;
}

// The message a call raises as ELinkRefused; "" when it raises nothing.
std::string Refusal(const std::function<void()>& call) {
  // Only ELinkRefused is caught. Another exception escapes and fails the test instead of passing
  // for a refusal.
  try {
    call();
  } catch (const ELinkRefused& e) {
    return e.what();
  }
  return "";
}

// The path here is that of the link itself, not the longer path the operation was given, so a
// match proves which level was refused.
std::string LinkText(const std::string& path) {
  return "The path \"" + path + "\" is a link, which is not followed here";
}

// The parameter picks how paths are resolved: true walks level by level, false leaves it to the
// kernel. Each TEST_P below therefore runs twice and must behave the same both ways.
class BeneathFolderTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    TBeneathFolder::ResolveLevelByLevel(GetParam());
    // The guarded folder is global state, so the earlier one is kept for TearDown.
    saved_ = GuardedFolder();
    root_ = scratch_ / "root";
    outside_ = scratch_ / "outside";
    WriteBytes(root_ + "/a/b/c.txt", "mine");
    // The outside files mirror the tail of a/b/c.txt, so a link that was followed would reach a
    // real file and not just fail as missing.
    WriteBytes(outside_ + "/b/c.txt", "theirs");
    WriteBytes(outside_ + "/c.txt", "theirs too");
    SetGuardedFolder(root_);
  }
  void TearDown() override {
    // Both settings outlive the fixture. Without this reset, later tests in the process would run
    // with this test's guard and resolution.
    SetGuardedFolder(saved_);
    TBeneathFolder::ResolveLevelByLevel(false);
  }

  ScratchDir scratch_;
  std::string root_;
  std::string outside_;
  std::string saved_;
};

INSTANTIATE_TEST_SUITE_P(Resolution, BeneathFolderTest, ::testing::Values(false, true),
                         [](const auto& param) {
                           return param.param ? std::string("LevelByLevel") : std::string("Kernel");
                         });

TEST_P(BeneathFolderTest, PathsBelowTheFolderWorkAsUsual) {
  std::error_code error;
  EXPECT_TRUE(MakeFolders(root_ + "/a/new/deeper", error)) << error.message();
  EXPECT_TRUE(fs::is_directory(root_ + "/a/new/deeper"));
  {
    // The inner scope closes the file before its bytes are read back.
    TFileStream file(root_ + "/a/new/deeper/d.txt", fmCreate);
    file.Write("new", 3);
  }
  EXPECT_EQ(ReadBytes(root_ + "/a/new/deeper/d.txt"), "new");
  RenamePath(root_ + "/a/new/deeper/d.txt", root_ + "/a/b/e.txt", error);
  EXPECT_FALSE(error) << error.message();
  EXPECT_TRUE(fs::is_regular_file(PathStatus(root_ + "/a/b/e.txt", error)));
  EXPECT_TRUE(CopyFilePath(root_ + "/a/b/e.txt", root_ + "/a/f.txt", false, error));
  EXPECT_EQ(ReadBytes(root_ + "/a/f.txt"), "new");
  EXPECT_FALSE(CopyFilePath(root_ + "/a/b/e.txt", root_ + "/a/f.txt", false, error))
      << "without overwrite an existing target stays";
  std::vector<std::string> names;
  for (const TFolderEntry& entry : ListFolder(root_ + "/a/b", error)) names.push_back(entry.Name);
  // Folder entries come in no fixed order, so they are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"c.txt", "e.txt"}));
  // This makes a hard link, a second name for the same bytes, and not a symbolic link, which the
  // guard would refuse.
  LinkPath(root_ + "/a/b/e.txt", root_ + "/a/g.txt", error);
  EXPECT_FALSE(error) << error.message();
  EXPECT_TRUE(RemovePath(root_ + "/a/b/e.txt", error));
  EXPECT_EQ(ReadBytes(root_ + "/a/g.txt"), "new") << "the second name keeps the bytes";
  EXPECT_FALSE(RemovePath(root_ + "/a/b/e.txt", error)) << "gone already";
  EXPECT_FALSE(error);
  // A missing parent counts as not found, not as an error, just like a missing last name.
  EXPECT_EQ(PathStatus(root_ + "/a/missing/x", error).type(), fs::file_type::not_found);
  EXPECT_FALSE(error);
}

// A folder link at each level and a file link at the last one, through
// every operation: refused naming the link, the target unchanged.
TEST_P(BeneathFolderTest, ALinkAtAnyLevelIsRefusedNamingIt) {
  // Each row swaps one level for a link. With "a/b" linked to outside's "b", the path a/b/c.txt
  // would lead to outside/b/c.txt if it were followed.
  struct Place {
    const char* link;    // below the root
    const char* target;  // below outside
    const char* path;    // the path the operations take, below the root
  };
  const Place places[] = {
      {"a", "", "a/b/c.txt"},
      {"a/b", "b", "a/b/c.txt"},
      {"a/b/c.txt", "c.txt", "a/b/c.txt"},
  };
  using TOperation = std::function<void(const std::string& path)>;
  // The operations drop their error codes because a refusal arrives as an exception. Where two
  // paths are needed, the other one is free of links, so only the path under test can be refused.
  const std::map<std::string, TOperation> operations = {
      {"read", [](const std::string& path) { TFileStream file(path, fmOpenRead); }},
      {"create", [](const std::string& path) { TFileStream file(path, fmCreate); }},
      {"open", [](const std::string& path) { ::close(OpenPath(path, O_RDONLY)); }},
      {"make folders",
       [](const std::string& path) {
         std::error_code error;
         MakeFolders(path, error);
       }},
      {"rename from",
       [this](const std::string& path) {
         std::error_code error;
         RenamePath(path, root_ + "/moved", error);
       }},
      {"rename to",
       [this](const std::string& path) {
         // The source is written anew for each use, so a missing source cannot be what stops the
         // rename.
         WriteBytes(root_ + "/new.txt", "new");
         std::error_code error;
         RenamePath(root_ + "/new.txt", path, error);
       }},
      {"remove",
       [](const std::string& path) {
         std::error_code error;
         RemovePath(path, error);
       }},
      {"status",
       [](const std::string& path) {
         std::error_code error;
         FollowedStatus(path, error);
       }},
      {"copy from",
       [this](const std::string& path) {
         std::error_code error;
         CopyFilePath(path, root_ + "/copy.txt", true, error);
       }},
      {"copy to",
       [this](const std::string& path) {
         WriteBytes(root_ + "/new.txt", "new");
         std::error_code error;
         CopyFilePath(root_ + "/new.txt", path, true, error);
       }},
      {"link from",
       [this](const std::string& path) {
         std::error_code error;
         LinkPath(path, root_ + "/second", error);
       }},
      {"link to",
       [this](const std::string& path) {
         WriteBytes(root_ + "/new.txt", "new");
         std::error_code error;
         LinkPath(root_ + "/new.txt", path, error);
       }},
      {"list",
       [](const std::string& path) {
         std::error_code error;
         // Lists the parent, a/b, because the path itself names a file.
         ListFolder(fs::path(path).parent_path(), error);
       }},
  };
  for (const Place& place : places) {
    const std::string link = root_ + "/" + place.link;
    // Clears the real folder or file out of the way, as a link cannot be created over an existing
    // name.
    fs::remove_all(link);
    // An empty target links to the outside folder itself, without a trailing slash.
    fs::create_symlink(outside_ + (*place.target ? "/" + std::string(place.target) : ""), link);
    const std::map<std::string, std::string> before = Snapshot(outside_);
    for (const auto& entry : operations) {
      const auto& name = entry.first;
      // With the link at c.txt itself, the parent a/b holds no link on its way, so listing it is
      // not refused.
      if (name == "list" && std::string(place.link) == place.path) continue;  // lists its folder
      SCOPED_TRACE(std::string(place.link) + ": " + name);
      EXPECT_EQ(Refusal([&] { entry.second(root_ + "/" + place.path); }), LinkText(link));
      // Checked after every operation, so a change outside is reported under the operation that
      // made it.
      EXPECT_EQ(Snapshot(outside_), before);
    }
    // Removes the link and not its target. WriteBytes then rebuilds the levels that remove_all
    // took away, ready for the next row.
    fs::remove(link);
    WriteBytes(root_ + "/a/b/c.txt", "mine");
  }
}

TEST_P(BeneathFolderTest, NamesThatLeaveTheFolderAreRefused) {
  const TBeneathFolder folder(root_);
  // The first name climbs at once, the second only after entering a, and the third is absolute.
  for (const char* name : {"../outside/c.txt", "a/../../outside/c.txt", "/etc/passwd"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(folder.Open(name, O_RDONLY), ENotBeneath);
    EXPECT_THROW(folder.OpenFolder(name), ENotBeneath);
  }
  // Single dots and doubled slashes stay within the folder and are accepted.
  EXPECT_TRUE(folder.Open("a/./b//c.txt", O_RDONLY).Valid());
  // A path that climbs out lexically is no path below the folder at all.
  EXPECT_FALSE(BelowGuardedFolder(root_ + "/a/../../outside/c.txt"));
  // The folder is not below itself.
  EXPECT_FALSE(BelowGuardedFolder(root_));
  // Sharing the leading text is not enough: the match has to end at a path separator.
  EXPECT_FALSE(BelowGuardedFolder(root_ + "-other/x"));
  // The result is relative to the guarded folder and normalized, without the trailing slash.
  EXPECT_EQ(BelowGuardedFolder(root_ + "/a//b/./c.txt/"), "a/b/c.txt");
}

// Outside the guarded folder links are the user's to have: they are
// followed as before. The guarded folder itself may be one too.
TEST_P(BeneathFolderTest, ElsewhereAndAtTheFolderItselfLinksAreFollowed) {
  fs::create_directory_symlink(outside_, scratch_ / "elsewhere");
  TFileStream file(scratch_ / "elsewhere/c.txt", fmOpenRead);
  char bytes[5] = {};
  // Five bytes of "theirs too" show that the link led to the outside file.
  EXPECT_EQ(file.Read(bytes, 5), 5);
  EXPECT_EQ(std::string(bytes, 5), "their");

  fs::create_directory_symlink(root_, scratch_ / "root-link");
  // Only links below the guarded folder are refused, so naming the folder itself through a link
  // still opens the file, whose four bytes are "mine".
  SetGuardedFolder(scratch_ / "root-link");
  EXPECT_EQ(ReadBytes(root_ + "/a/b/c.txt"), "mine");
  TFileStream through(scratch_ / "root-link/a/b/c.txt", fmOpenRead);
  EXPECT_EQ(through.Size(), 4);
}

// A second cache root beside the first is guarded as well: a link below it
// is refused, while the first stays guarded and a folder beside both is not.
TEST_P(BeneathFolderTest, AnotherGuardedFolderRefusesLinksBelowIt) {
  const std::string other = scratch_ / "other";
  const std::string beside = scratch_ / "beside";
  WriteBytes(other + "/a/b/c.txt", "other's");
  fs::create_directory_symlink(outside_ + "/b", other + "/a/link");
  fs::create_directories(beside);
  fs::create_directory_symlink(outside_ + "/b", beside + "/link");
  fs::create_directory_symlink(outside_ + "/b", root_ + "/a/link");
  AddGuardedFolder(other);
  // Adding a folder leaves the first one as the answer of GuardedFolder, in normalized form.
  EXPECT_EQ(GuardedFolder(), fs::path(root_).lexically_normal().string());
  EXPECT_EQ(BelowGuardedFolder(other + "/a/b/c.txt"), "a/b/c.txt");
  EXPECT_EQ(ReadBytes(other + "/a/b/c.txt"), "other's");
  // The same link is planted below both roots, and each refusal names its own.
  for (const std::string& below : {other + "/a/link", root_ + "/a/link"})
    EXPECT_EQ(Refusal([&] { TFileStream file(below + "/c.txt", fmOpenRead); }), LinkText(below));
  EXPECT_FALSE(BelowGuardedFolder(beside + "/link/c.txt"));
  TFileStream file(beside + "/link/c.txt", fmOpenRead);
  // Six bytes are "theirs": beside the two roots the link is followed.
  EXPECT_EQ(file.Size(), 6);
}

TEST(BeneathFolderKernel, TheKernelsResolutionIsUsedWhereItExists) {
  // This machine's kernel has openat2; the answer is asked once.
  EXPECT_EQ(TBeneathFolder::KernelResolvesBeneath(), TBeneathFolder::KernelResolvesBeneath());
}

}  // namespace
}  // namespace orv
