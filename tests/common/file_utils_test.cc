// Paths, file URIs, file sizes, folder deletion and locked text files.
#include "common/file_utils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/file_texts.h"
#include "common/node_runner.h"
#include "rtl/exception.h"
#include "rtl/scratch_dir.h"
#include "rtl/stream.h"
#include "rtl/thread_probe.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

using test::FileText;
using test::WriteFile;

// ---------------------------------------------------------------------------
// Paths

TEST(Paths, SmartCombine) {
  struct Case {
    const char* first;
    const char* second;
    const char* expected;
  };
  // A rooted second path replaces the first. Otherwise the two are joined, with a slash added
  // unless the first ends in a delimiter or is a bare drive such as "C:". Backslashes turn into
  // slashes in the second part only: "/data\" and "f" give "/data\f". A path with the "\\?\"
  // prefix comes back unchanged.
  const Case cases[] = {
      {"C:/data", "sub\\file.txt", "C:/data/sub/file.txt"},
      {"/data/", "/x", "/x"},
      {"/data/", "sub/f", "/data/sub/f"},
      {"/data", "a\\b/c", "/data/a/b/c"},
      {"/data\\", "f", "/data\\f"},
      {"", "f", "f"},
      {"/data", "", "/data"},
      {"/data", "\\\\?\\C:\\x", "\\\\?\\C:\\x"},
      {"/data", "../up", "/data/../up"},  // a plain join; names from outside go through SafeJoin
      {"C:", "file.txt", "C:file.txt"},
      {"sftp:", "x\\y", "sftp:x/y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TPathHelper::SmartCombine(c.first, c.second), c.expected)
        << c.first << " + " << c.second;
  }
  try {
    // The length 3 is given because a string built from the literal alone would stop at the zero
    // character and hold just "a".
    TPathHelper::SmartCombine("/data", std::string("a\0b", 3));
    FAIL() << "no error raised";
  } catch (const EArgumentException& e) {
    EXPECT_STREQ(e.what(), "Invalid characters in path");
  }
}

TEST(Paths, ToLongPathExpandsToAFullPath) {
  // The dot steps are resolved in the text: "/a/./b/../c" becomes "/a/b/../c" and then "/a/c". A
  // trailing slash survives, and a relative path starts at the current folder.
  EXPECT_EQ(TPathHelper::ToLongPath("/a/./b/../c"), "/a/c");
  EXPECT_EQ(TPathHelper::ToLongPath("/a/b/"), "/a/b/");
  EXPECT_EQ(TPathHelper::ToLongPath("rel/x"), (fs::current_path() / "rel/x").string());
}

TEST(Uris, FileUrisToPaths) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Query and fragment are cut off before the escapes are decoded, so a plain "#" ends the path
  // while "%23" becomes a "#" inside it. A bad escape, an encoded zero, a foreign host or a
  // relative path returns the whole text undecoded.
  const Case cases[] = {
      {"file:///home/u/a%20b.txt", "/home/u/a b.txt"},
      {"FILE:///x", "/x"},
      {"file://localhost/x/y", "/x/y"},
      {"file:/x/%C3%A9", "/x/\xC3\xA9"},
      {"file:///x?query#frag", "/x"},
      {"file:///x%23y", "/x#y"},
      // Not convertible: the text comes back as it is.
      {"file://server/share/f", "file://server/share/f"},
      {"file:///x%zz", "file:///x%zz"},
      {"file:///x%00y", "file:///x%00y"},
      {"file:relative", "file:relative"},
      // Other schemes and plain paths are not touched.
      {"https://example.com/a%20b", "https://example.com/a%20b"},
      {"ftp://host/f", "ftp://host/f"},
      {"/plain/path", "/plain/path"},
  };
  for (const auto& c : cases) EXPECT_EQ(SmartUrlToFilePath(c.text), c.expected) << c.text;
}

TEST(Uris, FileNameToUriRoundTripsThroughNode) {
  // The paths hold characters with a meaning in URIs, a literal percent sign, multi-byte UTF-8 and
  // a quote, so a character left unescaped or escaped twice breaks the round trip.
  const std::vector<std::string> paths = {"/home/u/plain.txt", "/tmp/a b/c#d?e%f.txt",
                                          "/x/caf\xC3\xA9/\xE2\x82\xAC.mjs",
                                          "/x/it's (1);[2]@=+,&$!~"};
  for (const std::string& path : paths) {
    const std::string uri = FileNameToUriWideStr(path);
    EXPECT_TRUE(uri.starts_with("file:///")) << uri;
    EXPECT_EQ(SmartUrlToFilePath(uri), path) << uri;
    // Without node the checks above still run for each path, which is why the test is marked as
    // skipped only after the loop.
    if (!test::HaveNode()) continue;
    // node reads our URI back to the same path, and its own URI of the path
    // reads back through ours.
    const auto fromNode = test::RunNode(
        "const url = require('url');"
        "const uri = Buffer.from('" +
        test::Hex(uri) +
        "', 'hex').toString();"
        "process.stdout.write(Buffer.from(url.fileURLToPath(uri)).toString('hex') + ' ' +"
        " url.pathToFileURL(Buffer.from('" +
        test::Hex(path) + "', 'hex').toString()).href);");
    ASSERT_TRUE(fromNode.has_value()) << uri;
    // The script prints hex digits, one space and a URI. Neither part contains a space, so the
    // first one divides them. Hex also keeps the quote in a path from ending the script's string.
    const std::string hex = fromNode->substr(0, fromNode->find(' '));
    const std::string nodeUri = fromNode->substr(fromNode->find(' ') + 1);
    EXPECT_EQ(hex, test::Hex(path)) << uri;
    EXPECT_EQ(SmartUrlToFilePath(nodeUri), path) << nodeUri;
  }
  if (!test::HaveNode()) GTEST_SKIP() << "node is not installed";
}

// ---------------------------------------------------------------------------
// Files

TEST(Files, GetFileSize) {
  ScratchDir dir;
  const std::string big = dir / "big";
  {
    const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 5LL << 30), 0);  // sparse: no disk space taken
    ::close(fd);
  }
  // 5 shifted by 30 bits is 5 * 1073741824 = 5368709120, more than 32 bits can hold, so a size cut
  // to 32 bits would show.
  EXPECT_EQ(GetFileSize(big), 5368709120LL);
  WriteFile(dir / "small", "12345");
  EXPECT_EQ(GetFileSize(dir / "small"), 5);
  EXPECT_EQ(GetFileSize(dir / "missing"), -1);
  EXPECT_EQ(GetFileSize(""), -1);
  // A folder counts as existing with size 0, in contrast to -1 for a missing file or an empty
  // path.
  EXPECT_EQ(GetFileSize(dir.path()), 0);
}

// A tree with files, a read-only file, a read-only folder and links that
// point outside of it.
struct TTree {
  // Must stay the first member, because the initialisers of the two paths below it use the scratch
  // folder.
  ScratchDir scratch;
  std::string root = scratch / "root";
  std::string outside = scratch / "outside";

  TTree() {
    fs::create_directories(root + "/sub/deeper");
    fs::create_directories(root + "/locked");
    fs::create_directories(outside);
    WriteFile(outside + "/precious.txt", "keep me");
    WriteFile(root + "/a.txt", "a");
    WriteFile(root + "/sub/b.txt", "b");
    WriteFile(root + "/sub/deeper/c.txt", "c");
    // Has to be written before the folder loses its write permission. With mode 0500 an ordinary
    // user can neither add nor delete entries in it, so a removal has to deal with that mode
    // first.
    WriteFile(root + "/locked/d.txt", "d");
    ::chmod((root + "/sub/b.txt").c_str(), 0400);
    ::chmod((root + "/locked").c_str(), 0500);
    fs::create_directory_symlink(outside, root + "/link-to-folder");
    fs::create_symlink(outside + "/precious.txt", root + "/sub/link-to-file");
  }
  // Compares the content and not just the presence, so a file emptied through a link is noticed
  // too.
  bool OutsideIntact() const { return FileText(outside + "/precious.txt") == "keep me"; }
};

TEST(Folders, ForceRemDirectoriesRemovesEverythingButFollowsNoLink) {
  TTree tree;
  std::vector<std::string> offered;
  EXPECT_TRUE(ForceRemDirectories(tree.root, [&](const std::string& folder, const TDirEntry& e) {
    // Records the path below the root, with "@" for a link and "!" for a read-only entry. The
    // folder arrives with a trailing slash, so "/sub/" and "b.txt" give "/sub/b.txt!".
    offered.push_back(folder.substr(tree.root.size()) + e.Name + (e.SymLink ? "@" : "") +
                      (e.ReadOnly ? "!" : ""));
    return true;
  }));
  EXPECT_FALSE(fs::exists(tree.root));
  EXPECT_TRUE(tree.OutsideIntact());
  // The order in which a folder lists its entries is not defined, so the record is sorted before
  // comparing. It holds files and links only; folders are not offered to the callback.
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(offered,
            (std::vector<std::string>{"/a.txt", "/link-to-folder@", "/locked/d.txt", "/sub/b.txt!",
                                      "/sub/deeper/c.txt", "/sub/link-to-file@"}));
}

TEST(Folders, ForceClearDirectoriesKeepsARefusedFileAndTheFolder) {
  TTree tree;
  // Refusing one file makes the result false. The file stays, and so do "sub" and "sub/deeper"
  // above it.
  EXPECT_FALSE(ForceClearDirectories(
      tree.root, [](const std::string&, const TDirEntry& e) { return e.Name != "c.txt"; }));
  EXPECT_TRUE(fs::exists(tree.root));
  EXPECT_TRUE(fs::exists(tree.root + "/sub/deeper/c.txt"));
  EXPECT_TRUE(tree.OutsideIntact());

  // Without the refusing callback the rest goes.
  EXPECT_TRUE(ForceClearDirectories(tree.root));
  // Clearing empties the folder but keeps it, where ForceRemDirectories removes the folder as
  // well.
  EXPECT_TRUE(fs::exists(tree.root));
  EXPECT_TRUE(fs::is_empty(tree.root));
  EXPECT_TRUE(tree.OutsideIntact());
}

TEST(Folders, AFolderThatIsALinkIsNeverFollowed) {
  TTree tree;
  const std::string link = tree.scratch / "link";
  fs::create_directory_symlink(tree.outside, link);
  // Clearing would have to go through the link, so it is refused with false. Removing can act on
  // the link itself and succeeds.
  EXPECT_FALSE(ForceClearDirectories(link));
  EXPECT_TRUE(tree.OutsideIntact());
  EXPECT_TRUE(ForceRemDirectories(link));  // the link goes, its target stays
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_TRUE(tree.OutsideIntact());
}

TEST(Folders, MissingAndEmptyPaths) {
  ScratchDir dir;
  // A missing folder is a failure for removal but a success for clearing, as there is nothing left
  // to clear.
  EXPECT_FALSE(ForceRemDirectories(dir / "missing"));
  EXPECT_TRUE(ForceClearDirectories(dir / "missing"));
  for (auto remove : {&ForceRemDirectories, &ForceClearDirectories}) {
    try {
      // The callback has to be passed here, since default arguments do not apply to a call through
      // a function pointer.
      remove("", nullptr);
      ADD_FAILURE() << "no error raised";
    } catch (const EAssertionFailed& e) {
      const std::string message = e.what();
      EXPECT_TRUE(message.starts_with("Dir path is empty in ForceRemDirectories") ||
                  message.starts_with("Dir path is empty in ForceClearDirectories"))
          << message;
    }
  }
}

// ---------------------------------------------------------------------------
// Locked text files

TEST(TextFiles, WriteAndAppendUtf8WithoutByteOrderMark) {
  ScratchDir dir;
  const std::string path = dir / "t.txt";
  // The first flag asks for retries while the file is locked, the second for a shared lock in
  // place of an exclusive one. The file must hold exactly the given bytes, with no mark in front.
  TFileHelper::WriteAllTextEx(path, "first \xC3\xA9\n", false, false);
  TFileHelper::AppendAllTextEx(path, "second\n", false, true);
  EXPECT_EQ(FileText(path), "first \xC3\xA9\nsecond\n");
  TFileHelper::WriteAllTextEx(path, "new", true, true);
  EXPECT_EQ(FileText(path), "new");
  TFileHelper::AppendAllTextEx(dir / "created.txt", "x", false, false);
  EXPECT_EQ(FileText(dir / "created.txt"), "x");
}

TEST(TextFiles, MissingFolderFailsAtOnceEvenWithRetry) {
  ScratchDir dir;
  // Retry is on, yet waiting cannot create a folder, so the error must come at once. Writing
  // reports EFCreateError and appending EFOpenError for the same path.
  EXPECT_THROW(TFileHelper::WriteAllTextEx(dir / "no/such/f.txt", "x", true, false), EFCreateError);
  EXPECT_THROW(TFileHelper::AppendAllTextEx(dir / "no/such/f.txt", "x", true, false), EFOpenError);
  WriteFile(dir / "file", "");
  // A path through a file: no permission or waiting changes that.
  EXPECT_THROW(TFileHelper::WriteAllTextEx(dir / "file/f.txt", "x", true, false), EFCreateError);
}

TEST(TextFiles, ALinkAtTheNameIsNeverWrittenThrough) {
  ScratchDir dir;
  WriteFile(dir / "target.txt", "kept");
  // The dangling link covers a separate danger: opening it for creation would make the file it
  // points to, so the test also checks that "nowhere.txt" did not appear.
  for (const bool dangling : {false, true}) {
    const std::string link = dir / (dangling ? "dangling.txt" : "link.txt");
    std::filesystem::create_symlink(dangling ? dir / "nowhere.txt" : dir / "target.txt", link);
    EXPECT_THROW(TFileHelper::WriteAllTextEx(link, "x", true, false), EFOpenError) << link;
    EXPECT_THROW(TFileHelper::AppendAllTextEx(link, "x", true, false), EFOpenError) << link;
  }
  EXPECT_EQ(FileText(dir / "target.txt"), "kept");
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere.txt"));
}

// Holds another writer's lock on a file, as a second process would.
class TForeignLock {
 public:
  // A flock lock belongs to the opened file and not to the process, so a separate open in the same
  // process conflicts with the tested code just as another process would.
  TForeignLock(const std::string& path, int kind) : fd_(::open(path.c_str(), O_RDONLY)) {
    // LOCK_NB makes a lock that cannot be had fail here at once instead of hanging the test.
    EXPECT_EQ(::flock(fd_, kind | LOCK_NB), 0);
  }
  ~TForeignLock() { Release(); }
  // Closing the only descriptor gives up the lock. Setting it to -1 lets the destructor follow an
  // explicit release without closing a number that may be in use again.
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

TEST(TextFiles, LockedFileWaitsForItsWriterOnlyWithRetry) {
  ScratchDir dir;
  const std::string path = dir / "locked.txt";
  WriteFile(path, "old");
  TForeignLock lock(path, LOCK_EX);
  try {
    // Without retry the lock is reported immediately, and the file must be locked before it is
    // truncated or the old content would be lost.
    TFileHelper::WriteAllTextEx(path, "new", false, false);
    FAIL() << "no error raised";
  } catch (const EFOpenError& e) {
    EXPECT_NE(std::string(e.what()).find("locked by another writer"), std::string::npos);
  }
  EXPECT_EQ(FileText(path), "old");  // not truncated by the refused writer

  // With retry the write waits until the other writer lets go. The other
  // writer lets go only once this thread sleeps between its attempts.
  std::atomic<pid_t> writer{::gettid()};
  std::atomic<bool> waited{false};
  std::thread other([&] {
    waited = test::WaitUntilBlocked(writer);
    // Releases the lock whatever the probe returned, so that the append below can go on and a
    // failed probe shows up as a failed expectation.
    lock.Release();
  });
  TFileHelper::AppendAllTextEx(path, "+new", true, false);
  // The join comes before the checks, so the helper has finished with the flag and the lock by
  // then.
  other.join();
  EXPECT_TRUE(waited) << "the write never waited for the lock";
  EXPECT_EQ(FileText(path), "old+new");
}

TEST(TextFiles, SharedWritersDoNotExcludeEachOther) {
  ScratchDir dir;
  const std::string path = dir / "shared.txt";
  WriteFile(path, "a");
  {
    TForeignLock reader(path, LOCK_SH);
    // A shared lock gets along with the shared lock held above, so "b" is written. The exclusive
    // attempt after it is refused, and "c" must not show up in the file.
    TFileHelper::AppendAllTextEx(path, "b", false, true);
    EXPECT_THROW(TFileHelper::AppendAllTextEx(path, "c", false, false), EFOpenError);
  }
  EXPECT_EQ(FileText(path), "ab");
}

TEST(Attributes, TimesKeepWholeMillisecondsAndReadOnlyIsTheOwnerWriteBit) {
  test::ScratchDir dir;
  const std::string file = dir / "f.txt";
  { std::ofstream(file) << "x"; }
  TDateTime time;
  // For a missing path the two readers answer false, while setting a time raises an error, since a
  // change that did not happen must not go unnoticed.
  EXPECT_FALSE(GetPathLastWriteTimeUTC(dir / "missing", time));
  EXPECT_FALSE(GetPathReadOnly(dir / "missing"));
  EXPECT_THROW(SetPathLastWriteTimeUTC(dir / "missing", NowUTC()), EFileAttributeError);

  // 2021-03-04 05:06:07.891 UTC, and one before 1970, on a file and a folder.
  for (const std::string& path : {file, dir.path()})
    for (const std::int64_t ms : {std::int64_t{1614834367891}, std::int64_t{-86399001}}) {
      SetPathLastWriteTimeUTC(path, UnixMsToDateTime(ms));
      ASSERT_TRUE(GetPathLastWriteTimeUTC(path, time));
      EXPECT_EQ(DateTimeToUnixMs(time), ms) << path;
      struct stat info {};
      ASSERT_EQ(::stat(path.c_str(), &info), 0);
      // The system stores whole seconds plus positive nanoseconds, also before 1970: -86399001 ms
      // is -86400 s and 999 ms, and -86400 * 1000 + 999 gives the value back. Rounding toward zero
      // would be off by a second there.
      EXPECT_EQ(info.st_mtim.tv_sec * 1000 + info.st_mtim.tv_nsec / 1000000, ms);
    }

  EXPECT_FALSE(GetPathReadOnly(file));
  SetPathReadOnly(file, true);
  EXPECT_TRUE(GetPathReadOnly(file));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // Looks at the owner's write bit alone, the one GetPathReadOnly goes by; the bits of the group
  // and of others are not part of this check.
  EXPECT_EQ(info.st_mode & S_IWUSR, 0u);
  SetPathReadOnly(file, false);
  EXPECT_FALSE(GetPathReadOnly(file));
}

}  // namespace
}  // namespace orv
