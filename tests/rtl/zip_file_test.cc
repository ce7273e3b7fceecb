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

#include "rtl/scratch_dir.h"

namespace orv::test {
namespace {

// Runs a Python script with the scratch folder as its argument.
void Python(const ScratchDir& dir, const std::string& script) {
  { std::ofstream(dir / "make.py") << script; }
  const std::string command = "python3 " + (dir / "make.py") + " " + dir.path() + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[512];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) output.append(buf, n);
  ASSERT_EQ(::pclose(pipe), 0) << output;
}

std::string ReadAll(const TZipFile& zip, std::int64_t index, std::uint64_t cap = 1 << 30) {
  std::string bytes;
  zip.ReadEntry(index, cap, [&](const char* data, std::size_t size) { bytes.append(data, size); });
  return bytes;
}

TEST(ZipFile, EntriesFoldersAndBytes) {
  ScratchDir dir;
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
  EXPECT_THROW(zip.Entry(3), EZipError);
}

TEST(ZipFile, TheCapStopsAnEntryWhateverItDeclares) {
  ScratchDir dir;
  Python(dir, R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1] + '/b.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('bomb', b'\0' * 5000000)
)");
  TZipFile zip(dir / "b.zip");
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
  TZipFile zip(dir / "c.zip");
  EXPECT_THROW(ReadAll(zip, 0), EZipError);
}

TEST(ZipWriter, EntriesReadBackByPythonAndUnzip) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "tree/sub/deeper");
  std::ofstream(dir / "tree/b.txt") << "bee";
  std::ofstream(dir / "tree/a.txt") << "ay";
  std::ofstream(dir / "tree/sub/deeper/c.txt") << "sea";
  // A link back up makes a cycle; it is not entered.
  ASSERT_EQ(::symlink("..", (dir / "tree/sub/loop").c_str()), 0);
  ASSERT_EQ(::symlink("a.txt", (dir / "tree/link.txt").c_str()), 0);
  EXPECT_EQ(ZipFolderFiles(dir / "tree"),
            (std::vector<std::string>{"a.txt", "b.txt", "link.txt", "sub/deeper/c.txt"}));
  {
    TZipWriter zip(dir / "w.zip");
    zip.AddBytes("r\xC3\xA9sum\xC3\xA9.txt", std::string(2000000, 'x'));
    zip.AddFolder("empty");
    zip.AddFile("copy.txt", dir / "tree/a.txt");
    zip.AddFolderTree(dir / "tree");
    EXPECT_EQ(zip.Count(), 7);
    zip.Close();
  }
  TZipFile zip(dir / "w.zip");
  ASSERT_EQ(zip.Count(), 7);
  EXPECT_EQ(zip.Entry(0).Name, "r\xC3\xA9sum\xC3\xA9.txt");
  EXPECT_EQ(ReadAll(zip, 0), std::string(2000000, 'x'));
  EXPECT_TRUE(zip.Entry(1).IsDirectory);
  EXPECT_EQ(zip.Entry(1).Name, "empty/");
  EXPECT_EQ(ReadAll(zip, 2), "ay");
  EXPECT_EQ(zip.Entry(5).Name, "link.txt");
  EXPECT_EQ(ReadAll(zip, 5), "ay");
  EXPECT_EQ(zip.Entry(6).Name, "sub/deeper/c.txt");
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

TEST(ZipWriter, AnArchiveWithoutEntriesAndOneNeverClosed) {
  ScratchDir dir;
  { TZipWriter(dir / "empty.zip").Close(); }
  EXPECT_EQ(TZipFile(dir / "empty.zip").Count(), 0);
  Python(dir, R"(import sys, zipfile
assert zipfile.ZipFile(sys.argv[1] + '/empty.zip').namelist() == []
)");
  {
    TZipWriter zip(dir / "dropped.zip");
    zip.AddBytes("x", "y");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "dropped.zip"));
  TZipWriter missing(dir / "m.zip");
  EXPECT_THROW(missing.AddFile("x", dir / "no-such-file"), EZipError);
}

}  // namespace
}  // namespace orv::test
