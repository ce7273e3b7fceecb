// The zip reader against archives that Python's zipfile writes: entries,
// folders, inflated bytes, the byte cap and damaged archives.
#include "rtl/zip_file.h"

#include <gtest/gtest.h>

#include <cstdio>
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

}  // namespace
}  // namespace orv::test
