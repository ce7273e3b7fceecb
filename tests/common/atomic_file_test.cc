// Files replaced by renaming a new file over their name: readers never see a
// part, unchanged files are left alone, permissions and times carry over.
#include "common/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/file_texts.h"
#include "common/file_utils.h"
#include "rtl/scratch_dir.h"
#include "rtl/stream.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

using test::FileText;
using test::WriteFile;

// Uses lstat, so a link at the path is described itself and not its target. A failed call is
// reported as a test failure and leaves the zeroed structure to be returned.
struct stat Stat(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

// The names in the folder, to show that no temporary file stays behind.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // A folder is listed in no particular order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  return names;
}

// The 123 ms past the whole second show whether a file keeps the fraction of its time.
const TDateTime kSeedTime = UnixMsToDateTime(1700000000123);

TEST(AtomicFile, ANewFileGetsTheBytesAndTheModeAndNothingElseStays) {
  ScratchDir dir;
  const std::string path = dir / "class.mjs";
  // The mask belongs to the whole process, so the old one is put back right after the write. With
  // 022 the mode 0640 loses no bit, whether or not the mask is applied.
  const mode_t mask = ::umask(022);
  EXPECT_TRUE(WriteFileAtomically(path, "export {};", {.Mode = 0640}));
  ::umask(mask);
  EXPECT_EQ(FileText(path), "export {};");
  // 07777 drops the bits for the file type and keeps the permissions.
  EXPECT_EQ(Stat(path).st_mode & 07777, 0640u);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"class.mjs"});
}

// A name near a file name's limit (255 bytes) still gets its file: the
// temporary name beside it stays short.
TEST(AtomicFile, ANameAtTheLengthLimitIsWritten) {
  ScratchDir dir;
  // The names have 255, 244 and 255 bytes. In the last one the two bytes of a single character are
  // bytes 200 and 201, so a cut after 200 bytes would split it.
  for (const std::string& name : {std::string(255, 'n'), std::string(240, 'e') + ".txt",
                                   std::string(199, 'x') + "\xC3\xA9" + std::string(54, 'y')}) {
    const std::string path = dir / name;
    EXPECT_TRUE(WriteFileAtomically(path, "long", {})) << name.size();
    EXPECT_EQ(FileText(path), "long");
    // Each file is removed again, so anything still listed after the loop would be a temporary
    // file.
    fs::remove(path);
  }
  EXPECT_TRUE(Names(dir.path()).empty());
}

TEST(AtomicFile, TheSameBytesAreNotWrittenAgain) {
  ScratchDir dir;
  const std::string path = dir / "a.js";
  ASSERT_TRUE(WriteFileAtomically(path, "same"));
  // The time is moved into the past, so that a second write would show in it even within the same
  // clock tick. The inode would give away a renamed copy.
  SetPathLastWriteTimeUTC(path, kSeedTime);
  const struct stat before = Stat(path);
  EXPECT_FALSE(WriteFileAtomically(path, "same"));
  const struct stat after = Stat(path);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  // Unless asked to; then the file is a new one with the same bytes.
  EXPECT_TRUE(WriteFileAtomically(path, "same", {.SkipUnchanged = false}));
  // The new file is made while the old one still exists, so the two cannot share an inode number.
  EXPECT_NE(Stat(path).st_ino, before.st_ino);
  EXPECT_EQ(FileText(path), "same");
}

TEST(AtomicFile, AChangedFileIsANewFileThatKeepsTheOldPermissions) {
  ScratchDir dir;
  const std::string path = dir / "$class.def";
  // The old text is the longer one: writing over it in place without cutting it off would leave
  // its tail behind the new text.
  WriteFile(path, "old text, longer than the new");
  // A rename needs write permission on the folder and not on the file, so mode 0444 does not stop
  // the replacement.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  const ino_t old = Stat(path).st_ino;
  EXPECT_TRUE(WriteFileAtomically(path, "new"));
  EXPECT_EQ(FileText(path), "new");
  EXPECT_NE(Stat(path).st_ino, old);
  EXPECT_EQ(Stat(path).st_mode & 07777, 0444u) << "read-only stays read-only";
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"$class.def"});
}

TEST(AtomicFile, ReadOnlyAndTimeFollowTheOptionsWrittenOrNot) {
  struct Case {
    const char* name;
    const char* existing;  // nullptr: no file yet
    bool readOnly;
    bool written;
  };
  // The text written below is "text", so only the last case finds the same bytes and expects
  // false. Its read-only state and time must still be set.
  const Case cases[] = {
      {"new, read-only", nullptr, true, true},
      {"changed, made writable", "other", false, true},
      {"changed, made read-only", "other", true, true},
      {"unchanged, made read-only", "text", true, false},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string path = dir / "file";
    if (c.existing) WriteFile(path, c.existing);
    // A file that should end up writable starts read-only, and one that should end up read-only
    // starts writable, so each existing file has to change.
    if (c.existing && !c.readOnly) {
      ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    }
    const TAtomicWriteOptions options{.ReadOnly = c.readOnly, .LastWriteTime = kSeedTime};
    EXPECT_EQ(WriteFileAtomically(path, "text", options), c.written) << c.name;
    EXPECT_EQ(GetPathReadOnly(path), c.readOnly) << c.name;
    TDateTime time;
    ASSERT_TRUE(GetPathLastWriteTimeUTC(path, time)) << c.name;
    // Times are compared in whole milliseconds, because a day count with a fraction may not
    // convert back to the same bits.
    EXPECT_EQ(DateTimeToUnixMs(time), DateTimeToUnixMs(kSeedTime)) << c.name;
    EXPECT_EQ(FileText(path), "text") << c.name;
  }
}

TEST(AtomicFile, ALinkAtTheNameIsReplacedNotFollowed) {
  ScratchDir dir;
  const std::string target = dir / "elsewhere";
  const std::string path = dir / "result.json";
  WriteFile(target, "untouched");
  fs::create_symlink(target, path);
  EXPECT_TRUE(WriteFileAtomically(path, "untouched"));  // same bytes, yet a link is no copy
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(FileText(path), "untouched");
  // The name is now a plain file of its own, so different bytes written to it must leave the
  // former target as it was.
  EXPECT_TRUE(WriteFileAtomically(path, "mine"));
  EXPECT_EQ(FileText(target), "untouched");
  EXPECT_EQ(FileText(path), "mine");
}

TEST(AtomicFile, AFileThatCannotBeMadeNamesTheTargetAndLeavesNothing) {
  ScratchDir dir;
  // The folder is missing, so already the creation fails. The message must carry the path the
  // caller gave, in quotes, and not a temporary name.
  const std::string missing = dir / "no such folder/file";
  try {
    WriteFileAtomically(missing, "x");
    FAIL() << "no error";
  } catch (const EFCreateError& error) {
    EXPECT_NE(std::string(error.what()).find("\"" + missing + "\""), std::string::npos)
        << error.what();
  }
  // A folder at the name: the rename fails and the new file goes.
  const std::string folder = dir / "folder";
  fs::create_directory(folder);
  // A file cannot be renamed over a folder. This error comes after the temporary file was written,
  // so the listing below also shows that it was removed.
  EXPECT_THROW(WriteFileAtomically(folder, "x"), EWriteError);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"folder"});
}

// Readers that open the file while it is replaced again and again read one
// whole version or the other, never a part and never nothing.
TEST(AtomicFile, ReadersSeeTheOldOrTheNewBytesNeverAPart) {
  ScratchDir dir;
  const std::string path = dir / "module.mjs";
  // The two versions differ in letter and length, so a mixture, a shortened text and an empty one
  // all count as torn.
  const std::string first(100000, 'a');
  const std::string second(150000, 'b');
  ASSERT_TRUE(WriteFileAtomically(path, first));
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    // The loop goes on until at least one read is done, even if all the writes finish first.
    // Otherwise the test could pass without reading anything.
    while (!done.load() || reads.load() == 0) {
      const std::string text = FileText(path);
      if (text != first && text != second) ++torn;
      ++reads;
    }
  });
  // The file holds the first text, so the first round writes the second one and each later round
  // writes the other. No write meets its own bytes and is skipped.
  for (int i = 0; i < 200; ++i) WriteFileAtomically(path, i % 2 == 0 ? second : first);
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"module.mjs"});
}

TEST(AtomicFile, APreparedFileIsMovedIntoPlaceOrDroppedWhenTheSame) {
  ScratchDir dir;
  // The prepared file lives in a folder of its own, so the listing of the target folder at the end
  // shows only what the replacement left there.
  ScratchDir downloads;
  const std::string path = dir / "index.mjs";
  const std::string prepared = downloads / "download";
  WriteFile(prepared, "v1");
  EXPECT_TRUE(ReplaceFileAtomically(path, prepared, {.ReadOnly = true, .LastWriteTime = kSeedTime}));
  EXPECT_FALSE(fs::exists(prepared));
  EXPECT_EQ(FileText(path), "v1");
  EXPECT_TRUE(GetPathReadOnly(path));

  // The inode is taken before a file with the same bytes is offered: the target must stay the same
  // file, while the prepared one is still used up.
  const ino_t inode = Stat(path).st_ino;
  WriteFile(prepared, "v1");
  EXPECT_FALSE(ReplaceFileAtomically(path, prepared));
  EXPECT_FALSE(fs::exists(prepared)) << "consumed also when unchanged";
  EXPECT_EQ(Stat(path).st_ino, inode);

  WriteFile(prepared, "v2, longer");
  EXPECT_TRUE(ReplaceFileAtomically(path, prepared));
  EXPECT_EQ(FileText(path), "v2, longer");
  EXPECT_TRUE(GetPathReadOnly(path)) << "the replaced file was read-only";
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"index.mjs"});
}

// From another file system (shared memory, where there is one) the bytes
// are copied beside the target and the copy is renamed.
TEST(AtomicFile, APreparedFileOnAnotherFileSystemIsCopied) {
  ScratchDir dir;
  struct stat shm {};
  // The test needs two devices, because a rename works only within one file system. It is skipped
  // when the folder is missing or on the same device.
  if (::stat("/dev/shm", &shm) != 0 || shm.st_dev == Stat(dir.path()).st_dev)
    GTEST_SKIP() << "no second file system to prepare a file on";
  // The process id keeps test runs at the same time from sharing this name.
  const std::string prepared = "/dev/shm/orv-atomic-file-" + std::to_string(::getpid());
  WriteFile(prepared, "from elsewhere");
  const std::string path = dir / "file";
  EXPECT_TRUE(ReplaceFileAtomically(path, prepared, {.LastWriteTime = kSeedTime}));
  EXPECT_FALSE(fs::exists(prepared));
  EXPECT_EQ(FileText(path), "from elsewhere");
  TDateTime time;
  ASSERT_TRUE(GetPathLastWriteTimeUTC(path, time));
  EXPECT_EQ(DateTimeToUnixMs(time), DateTimeToUnixMs(kSeedTime));
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"file"});
}

}  // namespace
}  // namespace orv
