// Password-protected zip archives: ours read back, by unzip and by Python's
// zipfile; zip's read by us; wrong and missing passwords; the header's
// check byte; stored entries; the decipher stream's seeks; folder archives.
#include "common/zip_protected.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rtl/scratch_dir.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// Runs a command; its exit code and output.
std::pair<int, std::string> Shell(const std::string& command) {
  // popen passes on only the standard output, so the error output is joined to it. A failing check
  // can then print what the tool complained about.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  std::string output;
  if (pipe == nullptr) return {-1, output};
  char buffer[512];
  // The output is read to its end before pclose. A command that writes more than the pipe holds
  // would otherwise wait for a reader while we wait for it.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  // pclose waits for the command and returns its wait status, in which an exit code of 1 usually
  // appears as 256. Compare it with 0 only, as the tests do.
  return {::pclose(pipe), output};
}

std::string ReadFile(const std::string& path) {
  // Binary mode keeps each byte as it is. A file that cannot be opened gives an empty string and
  // no error.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string ReadAll(const TEncryptedZipFile& zip, std::int64_t index) {
  std::string bytes;
  // The bytes may arrive in several pieces, so the callback appends. If ReadEntry throws midway,
  // the pieces gathered so far are dropped with the local string.
  zip.ReadEntry(index, 1 << 30, [&](const char* d, std::size_t n) { bytes.append(d, n); });
  return bytes;
}

// A call that does not throw gives an empty string, so comparing the result with a message also
// fails when the expected error never came.
std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

const std::string kText = "Secret text, repeated. " + std::string(3000, 'r') + "\nend\n";

// The tests address these entries by index: 0 is deflated, 1 is stored and 2 has no bytes.
// Changing the order here breaks them.
void WriteArchive(const std::string& path, const std::string& password) {
  TEncryptedZipFile zip(password);
  zip.Create(path);
  zip.AddBytes("secret.txt", kText);
  zip.AddBytes("stored.txt", "kept plain", TZipMethod::Store);
  zip.AddBytes("empty.txt", "");
  zip.Close();
}

TEST(ZipProtected, WrittenAndReadBackWithItsPassword) {
  ScratchDir dir;
  WriteArchive(dir / "p.zip", "p");
  TEncryptedZipFile right("p");
  right.Open(dir / "p.zip");
  ASSERT_EQ(right.Count(), 3);
  EXPECT_TRUE(right.Entry(0).IsEnciphered());
  // In the zip format this flag says that CRC and sizes follow the data. With it clear they stand
  // in the entry's header, ahead of the bytes.
  EXPECT_EQ(right.Entry(0).Flags & 0x8, 0) << "no data descriptor";
  EXPECT_EQ(ReadAll(right, 0), kText);
  EXPECT_FALSE(right.Entry(1).IsEnciphered()) << "a stored entry stays plain";
  EXPECT_EQ(ReadAll(right, 1), "kept plain");
  EXPECT_EQ(ReadAll(right, 2), "");

  TEncryptedZipFile wrong("q");
  // Open succeeds with a wrong password and with none, because the list of entries is not
  // enciphered. The password is first judged when an entry is read.
  wrong.Open(dir / "p.zip");
  EXPECT_EQ(ErrorOf([&] { ReadAll(wrong, 0); }), "Invalid archive password!");
  TEncryptedZipFile none("");
  none.Open(dir / "p.zip");
  EXPECT_EQ(ErrorOf([&] { ReadAll(none, 0); }), "Archive requires password!");
  // The stored entry was written plain, so the same reader that was just refused entry 0 can still
  // read this one.
  EXPECT_EQ(ReadAll(none, 1), "kept plain");
  // A plain zip reader refuses the enciphered entry too.
  TZipFile plain(dir / "p.zip");
  EXPECT_THROW(plain.ReadEntry(0, 1 << 20, [](const char*, std::size_t) {}), EZipError);
}

TEST(ZipProtected, TheHeaderEndsInTheCrcsHighByteAndIsRandom) {
  ScratchDir dir;
  WriteArchive(dir / "a.zip", "p");
  WriteArchive(dir / "b.zip", "p");
  TZipFile a(dir / "a.zip"), b(dir / "b.zip");
  const TZipFile::TEntry entry = a.Entry(0);
  // ReadStored gives the bytes as they lie in the archive: the twelve header bytes and then the
  // enciphered data. That is why the size must equal CompressedSize.
  const std::string storedA = a.ReadStored(0), storedB = b.ReadStored(0);
  ASSERT_EQ(storedA.size(), entry.CompressedSize);
  // Text and password are the same in both archives, so a difference can only come from the
  // header. The twelfth byte is left out because its plain value is fixed by the CRC.
  EXPECT_NE(storedA.substr(0, 11), storedB.substr(0, 11)) << "the header bytes are random";
  TCryptor cryptor("p");
  std::string header;
  // The cipher's keys move on with every byte, so the twelfth can be read only after the eleven
  // before it, in order and from a fresh TCryptor.
  for (std::size_t i = 0; i < 12; ++i)
    header.push_back(static_cast<char>(cryptor.DecryptByte(static_cast<std::uint8_t>(storedA[i]))));
  // The check byte is the highest of the CRC's four: a CRC of 0x12345678 would give 0x12.
  EXPECT_EQ(static_cast<std::uint8_t>(header[11]), entry.Crc >> 24);
  // The CRC is taken over the plain text, before deflating and enciphering.
  EXPECT_EQ(entry.Crc, TCryptor::CRC32(kText));
}

TEST(ZipProtected, AnEmptyPasswordWritesPlainDeflate) {
  ScratchDir dir;
  WriteArchive(dir / "plain.zip", "");
  TZipFile zip(dir / "plain.zip");
  EXPECT_FALSE(zip.Entry(0).IsEnciphered());
  // Method 8 is deflate in the zip format, so an empty password turns off the enciphering but not
  // the compression.
  EXPECT_EQ(zip.Entry(0).Method, 8);
  std::string bytes;
  zip.ReadEntry(0, 1 << 20, [&](const char* d, std::size_t n) { bytes.append(d, n); });
  EXPECT_EQ(bytes, kText);
}

TEST(ZipProtected, UnzipAndPythonExtractOurArchive) {
  ScratchDir dir;
  // The two escaped bytes are the UTF-8 form of one letter. The password reaches the cipher as
  // bytes, so unzip and the script below must be given the same two.
  WriteArchive(dir / "p.zip", "p\xC3\xA4ss");
  // With -o unzip overwrites without asking; a question would have nobody to answer it.
  const auto [code, output] =
      Shell("cd " + dir.path() + " && unzip -P 'p\xC3\xA4ss' -o p.zip -d out");
  ASSERT_EQ(code, 0) << output;
  EXPECT_EQ(ReadFile(dir / "out/secret.txt"), kText);
  EXPECT_EQ(ReadFile(dir / "out/stored.txt"), "kept plain");
  std::ofstream(dir / "check.py") << R"(import sys, zipfile
z = zipfile.ZipFile(sys.argv[1] + '/p.zip')
z.setpassword('p\u00e4ss'.encode())
assert z.read('secret.txt') == open(sys.argv[1] + '/out/secret.txt', 'rb').read()
assert z.read('empty.txt') == b''
)";
  // A failed assert in the script gives a nonzero exit code, and its traceback ends up in
  // pyOutput.
  const auto [pyCode, pyOutput] = Shell("python3 " + (dir / "check.py") + " " + dir.path());
  EXPECT_EQ(pyCode, 0) << pyOutput;
}

TEST(ZipProtected, WeReadWhatZipMakesWithAPassword) {
  ScratchDir dir;
  std::ofstream(dir / "one.txt") << kText;
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "sub/two.txt") << "two";
  const auto [code, output] =
      Shell("cd " + dir.path() + " && zip -q -P secret -r made.zip one.txt sub");
  ASSERT_EQ(code, 0) << output;
  TEncryptedZipFile zip("secret");
  zip.Open(dir / "made.zip");
  std::map<std::string, std::string> files;
  // Given a folder, zip also writes an entry for the folder itself, which has no content to
  // compare.
  for (std::int64_t i = 0; i < zip.Count(); ++i)
    if (!zip.Entry(i).IsDirectory) files[zip.Entry(i).Name] = ReadAll(zip, i);
  // A name missing from the map gives an empty string here, so a lost entry fails the comparison.
  EXPECT_EQ(files["one.txt"], kText);
  EXPECT_EQ(files["sub/two.txt"], "two");
  // The index is looked up by name, so the test does not depend on the order in which zip wrote
  // the entries.
  std::int64_t one = 0;
  while (zip.Entry(one).Name != "one.txt") ++one;
  // One wrong password in 256 passes the header's check byte: among these,
  // some do, and their noise must be told as a wrong password too.
  for (int i = 0; i < 2048; ++i) {
    // 2048 passwords at one in 256 make about eight that pass the check byte, enough to reach the
    // later test of the data itself.
    TEncryptedZipFile wrong("other" + std::to_string(i));
    wrong.Open(dir / "made.zip");
    ASSERT_EQ(ErrorOf([&] { ReadAll(wrong, one); }), "Invalid archive password!") << i;
  }
}

// The same listing as every archive of a folder: sorted, folders without
// files kept as folder entries, links to folders not entered.
TEST(ZipProtected, DirectoryContentsAreSortedAndLinksToFoldersNotEntered) {
  ScratchDir dir;
  fs::create_directories(dir / "tree/sub");
  fs::create_directories(dir / "tree/empty");
  std::ofstream(dir / "tree/a.txt") << "a";
  std::ofstream(dir / "tree/sub/b.txt") << "b";
  // The link leads from tree/sub back to tree. Entering it would list sub/up/sub/up and so on
  // without end.
  ASSERT_EQ(::symlink("..", (dir / "tree/sub/up").c_str()), 0);  // a cycle
  TEncryptedZipFile::ZipDirectoryContents(dir / "t.zip", dir / "tree", "p");
  TEncryptedZipFile zip("p");
  zip.Open(dir / "t.zip");
  // The three are a.txt, empty/ and sub/b.txt. The link makes no entry, and neither does sub,
  // since the file in it already names the folder.
  ASSERT_EQ(zip.Count(), 3);
  EXPECT_EQ(zip.Entry(0).Name, "a.txt");
  EXPECT_EQ(zip.Entry(1).Name, "empty/");
  EXPECT_TRUE(zip.Entry(1).IsDirectory);
  EXPECT_EQ(zip.Entry(2).Name, "sub/b.txt");
  EXPECT_EQ(ReadAll(zip, 2), "b");
}

// Bytes that deflate about by half: text lines between runs of noise.
std::string MixedBytes(std::size_t size) {
  std::string bytes;
  bytes.reserve(size);
  // The start value is fixed, so each run makes the same bytes and a failure can be repeated.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (std::size_t line = 0; bytes.size() < size; ++line) {
    bytes += "line " + std::to_string(line) + " of a large file, added by path\n";
    for (int i = 0; i < 48; ++i) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      // The top byte is taken because the low bits of such a generator repeat after short periods
      // and would deflate too well.
      bytes.push_back(static_cast<char>(state >> 56));
    }
  }
  // The last round usually goes past the wanted size, so the surplus is cut off.
  bytes.resize(size);
  return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // The unnamed stream is closed when the statement ends, so the bytes are in the file before the
  // caller's next step, such as AddFile.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(ZipProtected, AFileIsTakenAtItsAddAndReadBackByUsAndUnzip) {
  struct Case {
    std::string name;
    std::string bytes;
  };
  // No bytes at all, a short text that deflates well, and 32 MiB that deflate only in part.
  const std::vector<Case> cases = {
      {"empty.txt", ""}, {"small.txt", kText}, {"large.bin", MixedBytes(32u << 20)}};
  ScratchDir dir;
  TEncryptedZipFile zip("p\xC3\xA4ss");
  zip.Create(dir / "files.zip");
  for (const Case& c : cases) {
    WriteFile(dir / c.name, c.bytes);
    zip.AddFile(c.name, dir / c.name);
    // Changed after the add: the entry keeps the file as it was.
    WriteFile(dir / c.name, "changed");
  }
  zip.Close();

  TEncryptedZipFile reader("p\xC3\xA4ss");
  reader.Open(dir / "files.zip");
  ASSERT_EQ(reader.Count(), static_cast<std::int64_t>(cases.size()));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const TZipFile::TEntry entry = reader.Entry(static_cast<std::int64_t>(i));
    // This holds for the empty file too, so even that entry has the twelve header bytes deciphered
    // below.
    EXPECT_TRUE(entry.IsEnciphered());
    EXPECT_EQ(entry.Flags & 0x8, 0) << "no data descriptor";
    EXPECT_EQ(entry.Size, cases[i].bytes.size());
    EXPECT_EQ(entry.Crc, TCryptor::CRC32(cases[i].bytes));
    // The comparison is wrapped in EXPECT_TRUE so that a mismatch does not print 32 MiB.
    EXPECT_TRUE(ReadAll(reader, static_cast<std::int64_t>(i)) == cases[i].bytes);
    // The header's check byte is the CRC's, as for bytes added.
    TZipFile plain(dir / "files.zip");
    const std::string stored = plain.ReadStored(static_cast<std::int64_t>(i));
    TCryptor cryptor("p\xC3\xA4ss");
    std::uint8_t last = 0;
    // All twelve bytes pass through the cipher to bring its keys forward, but only the last one is
    // kept.
    for (std::size_t b = 0; b < 12; ++b)
      last = cryptor.DecryptByte(static_cast<std::uint8_t>(stored[b]));
    EXPECT_EQ(last, entry.Crc >> 24);
    // With -p unzip writes the content alone to its output, which goes to a file here. Shell adds
    // its redirection after that, so error text lands in the same file and not in the output
    // variable.
    const auto [code, output] = Shell("unzip -P 'p\xC3\xA4ss' -p " + (dir / "files.zip") + " " +
                                      cases[i].name + " > " + (dir / "out"));
    ASSERT_EQ(code, 0) << output;
    EXPECT_TRUE(ReadFile(dir / "out") == cases[i].bytes);
  }
  // The -t run makes unzip check each entry against its CRC without extracting anything.
  const auto [code, output] = Shell("unzip -P 'p\xC3\xA4ss' -tq " + (dir / "files.zip"));
  EXPECT_EQ(code, 0) << output;
}

TEST(ZipProtected, TheTemporaryFilesOfAddedFilesGoInEveryEnding) {
  ScratchDir dir;
  WriteFile(dir / "in.txt", kText);
  // Each ending receives an open archive with one file added, and must leave no temporary folder
  // once the archive object is gone.
  const std::map<std::string, std::function<void(TEncryptedZipFile&)>> endings = {
      {"closed", [](TEncryptedZipFile& zip) { zip.Close(); }},
      {"a close that fails",
       [&](TEncryptedZipFile& zip) {
         fs::remove_all(dir / "gone");  // the archive cannot be written there
         EXPECT_THROW(zip.Close(), EZipError);
       }},
      {"an add that fails",
       [&](TEncryptedZipFile& zip) {
         EXPECT_THROW(zip.AddFile("in.txt", dir / "in.txt"), EZipError) << "the name is taken";
         // The refused add left nothing of its own behind: the one file is still that of the first
         // add.
         EXPECT_EQ(std::distance(fs::directory_iterator(zip.TemporaryFolder()), {}), 1);
         zip.Close();
       }},
      {"created anew", [&](TEncryptedZipFile& zip) { zip.Create(dir / "other.zip"); }},
      {"opened for reading", [&](TEncryptedZipFile& zip) { zip.Open(dir / "kept.zip"); }},
      {"dropped", [](TEncryptedZipFile&) {}},
  };
  // The ending that opens an archive for reading needs this one to exist before the loop starts.
  WriteArchive(dir / "kept.zip", "p");
  for (const auto& [ending, end] : endings) {
    SCOPED_TRACE(ending);
    // The map runs in the order of its keys, so the ending that deletes this folder comes first.
    // It has to be made again for those after it.
    fs::create_directories(dir / "gone");
    std::string folder;
    {
      // The inner block destroys the archive object before the folder is looked for. For the
      // dropped ending, that destruction is the only thing that can clean up.
      TEncryptedZipFile zip("p");
      zip.Create(dir / "gone/a.zip");
      zip.AddFile("in.txt", dir / "in.txt");
      folder = zip.TemporaryFolder();
      ASSERT_FALSE(folder.empty());
      EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
      ASSERT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);
      for (const fs::directory_entry& file : fs::directory_iterator(folder))
        EXPECT_EQ(file.status().permissions(), fs::perms::owner_read | fs::perms::owner_write);
      end(zip);
    }
    EXPECT_FALSE(fs::exists(folder));
  }
  // A file that cannot be read makes no temporary file.
  TEncryptedZipFile zip("p");
  zip.Create(dir / "b.zip");
  // Neither a missing file nor a folder can be added, and both are refused before a temporary
  // folder is made, so its path is still empty afterwards.
  EXPECT_THROW(zip.AddFile("missing", dir / "missing.txt"), EZipError);
  EXPECT_THROW(zip.AddFile("folder", dir.path()), EZipError);
  EXPECT_EQ(zip.TemporaryFolder(), "");
}

TEST(ZipProtected, TheDecipherStreamSeeks) {
  const std::string plain = "0123456789abcdefghijklmnopqrstuvwxyz";
  TMemoryStream stored;
  {
    // The CRC is handed over before any byte is written, because the check byte made from it
    // stands in front of the data. The stored size is not known yet and is passed as 0.
    TEncryptStream cipher(stored, "k", {TCryptor::CRC32(plain), 0, 0, 0});
    cipher.WriteBuffer(plain);
  }
  const TZipCipherHeader header{TCryptor::CRC32(plain), 0, 0,
                                static_cast<std::uint64_t>(stored.Size())};
  // Writing left the position at the end, and the decipher stream is to read from the beginning.
  stored.SetPosition(0);
  TDecryptStream stream(stored, "k", header);
  char buffer[8] = {};
  struct Step {
    std::int64_t offset;
    TSeekOrigin origin;
    std::int64_t position;
    std::string next;
  };
  // The steps share one stream, so each starts where the last read ended. Reading four bytes at 10
  // leaves it at 14, and two back is 12, where "cdef" begins. The plain text has 36 characters, so
  // four before the end is 32.
  for (const Step& step : std::vector<Step>{
           {10, TSeekOrigin::soBeginning, 10, "abcd"},  // a forward skip
           {-2, TSeekOrigin::soCurrent, 12, "cdef"},    // the decompressor's step back
           {0, TSeekOrigin::soBeginning, 0, "0123"},    // back to the start
           {-4, TSeekOrigin::soEnd, 32, "wxyz"},
       }) {
    EXPECT_EQ(stream.Seek(step.offset, step.origin), step.position);
    ASSERT_EQ(stream.Read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), step.next);
  }
  EXPECT_EQ(stream.Read(buffer, 4), 0) << "the entry ends";
  // Each stream works in one direction: the decipher stream refuses writes, and the enciphering
  // one refuses reads and this seek.
  EXPECT_EQ(ErrorOf([&] { stream.Write("x", 1); }), "Zip: invalid stream operation!");
  TEncryptStream writer(stored, "k", header);
  EXPECT_EQ(ErrorOf([&] { writer.Read(buffer, 1); }), "Zip: invalid stream operation!");
  EXPECT_EQ(ErrorOf([&] { writer.Seek(1, TSeekOrigin::soBeginning); }),
            "Zip: invalid stream operation!");
  // The empty password is refused by the constructor itself, before anything is read through the
  // stream.
  EXPECT_EQ(ErrorOf([&] { TDecryptStream(stored, "", header); }), "Archive requires password!");
}

}  // namespace
}  // namespace orv::test
