// The zip reader against archives that Python's zipfile writes: entries,
// folders, inflated bytes, the byte cap and damaged archives; the writer
// read back by Python's zipfile and by unzip.
#include "rtl/zip_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "rtl/beneath_folder.h"
#include "rtl/scratch_dir.h"

namespace orv::test {
namespace {

// Runs a Python script with the scratch folder as its argument.
void Python(const ScratchDir& dir, const std::string& script) {
  { std::ofstream(dir / "make.py") << script; }
  // The stream that wrote the script was a temporary, closed at the end of its statement, so the
  // text is on disk before python3 starts. Joining stderr to stdout brings a traceback into the
  // captured output.
  const std::string command = "python3 " + (dir / "make.py") + " " + dir.path() + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  // A failed ASSERT leaves only this helper; the test that called it goes on.
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[512];
  // Reading to the end of the output before pclose keeps a script that prints much from blocking
  // on a full pipe.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) output.append(buf, n);
  // pclose waits for the script and gives its exit status, so a failed assert or an exception in
  // Python fails here and shows its traceback.
  ASSERT_EQ(::pclose(pipe), 0) << output;
}

// ReadEntry hands the inflated bytes over in pieces, so they are appended. The default cap, 1 <<
// 30 bytes, lies far above the largest entry of these tests.
std::string ReadAll(const TZipFile& zip, std::int64_t index, std::uint64_t cap = 1 << 30) {
  std::string bytes;
  zip.ReadEntry(index, cap, [&](const char* data, std::size_t size) { bytes.append(data, size); });
  return bytes;
}

TEST(ZipFile, EntriesFoldersAndBytes) {
  ScratchDir dir;
  // In the raw string the escapes reach Python as written, and Python turns them into characters;
  // encode() then makes the two UTF-8 bytes C3 A9 of the accented letter.
  Python(dir, R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1] + '/a.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('docs/', b'')
    z.writestr('docs/r\u00e9sum\u00e9.txt', 'h\u00e9llo'.encode())
    z.writestr('big.bin', b'\0' * 3000000)
)");
  TZipFile zip(dir / "a.zip");
  ASSERT_EQ(zip.Count(), 3);
  EXPECT_TRUE(zip.Entry(0).IsDirectory);
  EXPECT_EQ(zip.Entry(0).Name, "docs/");
  EXPECT_EQ(zip.Entry(1).Name, "docs/r\xC3\xA9sum\xC3\xA9.txt");
  EXPECT_FALSE(zip.Entry(1).IsDirectory);
  EXPECT_EQ(ReadAll(zip, 1), "h\xC3\xA9llo");
  EXPECT_EQ(zip.Entry(2).Size, 3000000u);
  EXPECT_EQ(ReadAll(zip, 2), std::string(3000000, '\0'));  // more than one copy buffer
  // With three entries the valid indices are 0 to 2, so an index equal to Count() is the first one
  // refused.
  EXPECT_THROW(zip.Entry(3), EZipError);
}

TEST(ZipFile, TheCapStopsAnEntryWhateverItDeclares) {
  ScratchDir dir;
  Python(dir, R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1] + '/b.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('bomb', b'\0' * 5000000)
)");
  TZipFile zip(dir / "b.zip");
  // The cap is inclusive: 5000000 bytes pass under a cap of 5000000, and one byte less is refused
  // below.
  EXPECT_EQ(ReadAll(zip, 0, 5000000).size(), 5000000u);
  try {
    ReadAll(zip, 0, 4999999);
    FAIL() << "no error";
  } catch (const EZipError& error) {
    EXPECT_NE(std::string(error.what()).find("inflates to more than 4999999 bytes"),
              std::string::npos);
  }
}

TEST(ZipFile, MissingAndDamagedArchivesAreClearErrors) {
  ScratchDir dir;
  EXPECT_THROW(TZipFile(dir / "none.zip"), EZipError);
  { std::ofstream(dir / "text.zip") << "not a zip archive at all"; }
  // A try block instead of EXPECT_THROW, because the message must also name the archive.
  try {
    TZipFile zip(dir / "text.zip");
    FAIL() << "opened";
  } catch (const EZipError& error) {
    EXPECT_NE(std::string(error.what()).find("text.zip"), std::string::npos);
  }
  // Stored deflate data damaged after the headers: the read fails.
  Python(dir, R"(import sys, zipfile
path = sys.argv[1] + '/c.zip'
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('x.txt', bytes(range(256)) * 400)
data = bytearray(open(path, 'rb').read())
for i in range(60, 200):
    data[i] ^= 0x5A
open(path, 'wb').write(data)
)");
  // Opening must still succeed: the local header takes 30 bytes plus 5 for the name, so the
  // changed bytes 60 to 199 lie inside the deflate data, and the directory at the file's end is
  // intact. Only reading the entry meets the damage.
  TZipFile zip(dir / "c.zip");
  EXPECT_THROW(ReadAll(zip, 0), EZipError);
}

TEST(ZipWriter, EntriesReadBackByPythonAndUnzip) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "tree/sub/deeper");
  std::filesystem::create_directories(dir / "tree/sub/none/nothing");
  std::ofstream(dir / "tree/b.txt") << "bee";
  std::ofstream(dir / "tree/a.txt") << "ay";
  std::ofstream(dir / "tree/sub/deeper/c.txt") << "sea";
  // A link back up makes a cycle; it is not entered.
  ASSERT_EQ(::symlink("..", (dir / "tree/sub/loop").c_str()), 0);
  ASSERT_EQ(::symlink("a.txt", (dir / "tree/link.txt").c_str()), 0);
  // The list is sorted, not in order of creation. A folder gets an entry of its own only when it
  // holds nothing, so "sub/" and "sub/none/" are absent, while a link to a file is listed like a
  // file.
  EXPECT_EQ(ZipFolderEntries(dir / "tree"),
            (std::vector<std::string>{"a.txt", "b.txt", "link.txt", "sub/deeper/c.txt",
                                      "sub/none/nothing/"}));
  {
    TZipWriter zip(dir / "w.zip");
    zip.AddBytes("r\xC3\xA9sum\xC3\xA9.txt", std::string(2000000, 'x'));
    zip.AddFolder("empty");
    zip.AddFile("copy.txt", dir / "tree/a.txt");
    zip.AddFolderTree(dir / "tree");
    // Three entries added one by one plus the five of the tree, which therefore start at index 3;
    // link.txt, third in the tree's list, is entry 5.
    EXPECT_EQ(zip.Count(), 8);
    // Without Close no archive would be left to read, as the last test shows.
    zip.Close();
  }
  TZipFile zip(dir / "w.zip");
  ASSERT_EQ(zip.Count(), 8);
  EXPECT_EQ(zip.Entry(0).Name, "r\xC3\xA9sum\xC3\xA9.txt");
  EXPECT_EQ(ReadAll(zip, 0), std::string(2000000, 'x'));
  EXPECT_TRUE(zip.Entry(1).IsDirectory);
  // AddFolder was given "empty"; the writer adds the slash that marks a folder.
  EXPECT_EQ(zip.Entry(1).Name, "empty/");
  EXPECT_EQ(ReadAll(zip, 2), "ay");
  EXPECT_EQ(zip.Entry(5).Name, "link.txt");
  // The entry holds the bytes of the link's target, not the target's name.
  EXPECT_EQ(ReadAll(zip, 5), "ay");
  EXPECT_EQ(zip.Entry(6).Name, "sub/deeper/c.txt");
  EXPECT_EQ(zip.Entry(7).Name, "sub/none/nothing/");
  EXPECT_TRUE(zip.Entry(7).IsDirectory);
  // testzip reads each member and checks its CRC, giving None when all match. Even the three bytes
  // of c.txt must be stored deflated.
  Python(dir, R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1] + '/w.zip') as z:
    assert z.testzip() is None
    info = z.getinfo('sub/deeper/c.txt')
    assert info.compress_type == zipfile.ZIP_DEFLATED, info.compress_type
    assert z.read('sub/deeper/c.txt') == b'sea'
    assert z.read('r\u00e9sum\u00e9.txt') == b'x' * 2000000
)");
  const std::string command = "unzip -tq " + (dir / "w.zip") + " > /dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

// The shapes of a folder an archive of it is made from: a folder holding
// nothing, or only folders, lists those folders; a link to a file outside
// the folder refuses the listing and the archive, naming the link, and so
// does every link below the guarded folder, whatever it leads to.
TEST(ZipWriter, AFolderTreeKeepsEmptyFoldersAndNoLinkLeadsOutside) {
  namespace fs = std::filesystem;
  ScratchDir scratch;
  const fs::path dir = scratch.path();
  std::ofstream(dir / "secret.txt") << "not for the archive";
  struct Case {
    const char* label;
    std::vector<std::string> folders, files;
    std::vector<std::pair<std::string, std::string>> links;  // name, target
    std::vector<std::string> entries;                       // none: refused
    bool guarded = false;
  };
  // The target "../../tree/../secret.txt" is resolved from tree/sub: two steps up reach the
  // scratch folder, "tree/.." goes in and out again, and the path ends at secret.txt, outside the
  // tree.
  const std::vector<Case> cases = {
      {"nothing", {}, {}, {}, {}},
      {"only an empty folder", {"empty"}, {}, {}, {"empty/"}},
      {"only folders", {"outer/inner"}, {}, {}, {"outer/inner/"}},
      {"a link to a file inside", {"sub"}, {"sub/a.txt"}, {{"l.txt", "sub/a.txt"}},
       {"l.txt", "sub/a.txt"}},
      {"a link to a folder", {"sub"}, {"sub/a.txt"}, {{"d", "sub"}}, {"sub/a.txt"}},
      {"a link to a file outside", {"sub"}, {"a.txt"}, {{"sub/l.txt", "@secret"}}, {}},
      {"a link through the folder's parent", {"sub"}, {"a.txt"},
       {{"sub/l.txt", "../../tree/../secret.txt"}}, {}},
      {"guarded: a link to a file inside", {}, {"a.txt"}, {{"l.txt", "a.txt"}}, {}, true},
      {"guarded: a link to a folder", {"sub"}, {"a.txt"}, {{"d", "sub"}}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path tree = dir / "tree";
    // remove_all deletes links without following them, so secret.txt outlives the cases that point
    // at it.
    fs::remove_all(tree);
    fs::create_directories(tree);
    for (const std::string& folder : c.folders) fs::create_directories(tree / folder);
    for (const std::string& file : c.files) std::ofstream(tree / file) << file;
    std::string link;
    for (const auto& [at, target] : c.links) {
      // Each case has at most one link; its path stays in this variable for the check of the
      // error, and an empty one means a case without links.
      link = (tree / at).string();
      // "@secret" stands for a path known only at run time. Other targets are stored as written
      // and resolve from the link's own folder.
      fs::create_symlink(target == "@secret" ? dir / "secret.txt" : fs::path(target), link);
    }
    const std::string saved = GuardedFolder();
    // The guard is set on the scratch folder, the parent of the tree, so a link anywhere in the
    // tree lies below it.
    if (c.guarded) SetGuardedFolder(dir.string());
    const fs::path archive = dir / "tree.zip";
    // An archive left by the previous case would make the check that a refused one does not exist
    // fail.
    fs::remove(archive);
    std::string error;
    try {
      TZipWriter zip(archive.string());
      zip.AddFolderTree(tree.string());
      zip.Close();
    } catch (const Exception& e) {
      error = e.what();
    }
    // The guarded folder is shared state, so it is put back before any assertion can leave the
    // test, and after a refusal too.
    SetGuardedFolder(saved);
    // No expected entries means a refusal only for a case with a link; "nothing" has neither and
    // goes on to expect an archive without entries.
    if (c.entries.empty() && !link.empty()) {
      EXPECT_NE(error.find("\"" + link + "\""), std::string::npos) << error;
      EXPECT_FALSE(fs::exists(archive));
      continue;
    }
    ASSERT_EQ(error, "");
    TZipFile zip(archive.string());
    std::vector<std::string> names;
    for (std::int64_t i = 0; i < zip.Count(); ++i) {
      names.push_back(zip.Entry(i).Name);
      EXPECT_EQ(zip.Entry(i).IsDirectory, names.back().ends_with('/'));
    }
    EXPECT_EQ(names, c.entries);
    // unzip makes the same folders.
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    const std::string command =
        "unzip -q " + archive.string() + " -d " + (dir / "out").string() + " > /dev/null 2>&1";
    // unzip reports an archive without entries with a non-zero exit code, so it is run only when
    // there is something to extract.
    if (!names.empty()) {
      EXPECT_EQ(std::system(command.c_str()), 0);
    }
    for (const std::string& name : c.entries)
      EXPECT_TRUE(name.ends_with('/') ? fs::is_directory(dir / "out" / name)
                                      : fs::is_regular_file(dir / "out" / name))
          << name;
  }
}

TEST(ZipWriter, AnArchiveWithoutEntriesAndOneNeverClosed) {
  ScratchDir dir;
  { TZipWriter(dir / "empty.zip").Close(); }
  // Closing a writer that got no entries still leaves a valid archive, not a missing file.
  EXPECT_EQ(TZipFile(dir / "empty.zip").Count(), 0);
  Python(dir, R"(import sys, zipfile
assert zipfile.ZipFile(sys.argv[1] + '/empty.zip').namelist() == []
)");
  {
    // The writer goes out of scope without Close, so its archive is dropped although an entry was
    // added.
    TZipWriter zip(dir / "dropped.zip");
    zip.AddBytes("x", "y");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "dropped.zip"));
  TZipWriter missing(dir / "m.zip");
  // A missing source file is reported by AddFile itself, not put off until Close.
  EXPECT_THROW(missing.AddFile("x", dir / "no-such-file"), EZipError);
}

}  // namespace
}  // namespace orv::test
