// Downloads of document files from the stand-in: plain, zipped (a file or a
// folder), enciphered, both, left enciphered for the module loader, the
// hash check, hostile and oversized archives, and when a copy is current.
// The seed is made by tests/fixtures/document_files/make_seed.py.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "client/documents/copy_owner.h"
#include "client/documents/document_files/fake_document.h"
#include "common/base64.h"
#include "common/cipher_keys.h"
#include "common/crypto.h"
#include "common/environment.h"
#include "common/file_utils.h"
#include "common/stream_utils.h"
#include "communication/session_test_support.h"
#include "rtl/scratch_dir.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr const char* kSeed = ORV_FIXTURES_DIR "/document_files/seed";
constexpr std::int64_t kLwtMs = 1714979289123;  // the seed's 2024-05-06T07:08:09.123Z
const std::string kFileDocsVersion = "F01" + std::string(29, '0');
const std::string kWholeVersion = "F02" + std::string(29, '0');
const std::string kPlainVersion = "F03" + std::string(29, '0');

SessionStandIn& FilesStandIn() {
  static SessionStandIn server({}, kSeed);
  return server;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every file below a folder, relative path to content.
std::map<std::string, std::string> Tree(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), folder).string()] = ReadFile(entry.path().string());
  return files;
}

// The reply body of a tampered download, as the control command takes it.
std::string Tampered() {
  const std::string bytes = "tampered\n";
  return Base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                      false);
}

ino_t Inode(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

std::int64_t TimeOf(const std::string& path) {
  TDateTime time;
  if (!GetPathLastWriteTimeUTC(path, time)) return 0;
  return DateTimeToUnixMs(time);
}

class FileDownload : public SessionTest {
 protected:
  void SetUp() override {
    demo_ = LoggedIn(kDemo, "orvandel.cmd", FilesStandIn());
    document_.session = demo_.get();
    document_.dataClass = New<NamedDataClass>("FILEDOCS", false, true);
    document_.storage = New<NamedStorage>("MAIN");
    document_.version = kFileDocsVersion;
    document_.cacheDir = base_ + "/";
    temporaryBefore_ = TemporaryFiles();
  }
  void TearDown() override {
    // Nothing a download made stays in the temporary folder.
    EXPECT_EQ(TemporaryFiles(), temporaryBefore_);
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
  }

  static std::vector<std::string> TemporaryFiles() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Environment().TemporaryDir()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  RefPtr<TDocumentFiles> Open() {
    RefPtr<TDocumentFiles> files = TDocumentFiles::ForDocument(nullptr, &document_);
    if (!files) throw std::runtime_error("no file list");
    return files;
  }
  static TDocumentFile* Entry(TDocumentFiles& files, const std::string& name) {
    TDocumentFile* file = files.GetByName(name, true);
    if (file == nullptr) throw std::runtime_error("no entry " + name);
    return file;
  }
  static std::size_t Downloads() {
    std::size_t count = 0;
    for (const LoggedRequest& request : FilesStandIn().Requests())
      if (request.path == "/document/file") ++count;
    return count;
  }
  // The error a retrieval raises; the entry is flagged and nothing is left
  // at its path.
  std::string FailedRetrieve(TDocumentFile* file) {
    std::string message;
    try {
      file->Retrieve();
      ADD_FAILURE() << "no error for " << file->GetName();
    } catch (const EClientError& error) {
      message = error.what();
      severity_ = error.Severity();
    }
    EXPECT_TRUE(file->GetFlags().Contains(ffNonRetrievable)) << file->GetName();
    EXPECT_FALSE(file->PathExists()) << file->GetName();
    return message;
  }

  ScratchDir dir_;
  std::string base_ = dir_ / "doc";
  RefPtr<TClientSession> demo_;
  FakeDocument document_;
  std::vector<std::string> temporaryBefore_;
  TErrorSeverity severity_ = TErrorSeverity::esInfo;
};

TEST_F(FileDownload, TheListComesFromTheServerAsATree) {
  RefPtr<TDocumentFiles> files = Open();
  EXPECT_TRUE(files->IsOpened());
  EXPECT_EQ(document_.events.count(IDocumentFilesOwner::TFilesEvent::Open), 1u);
  TDocumentFile* docs = Entry(*files, "docs");
  EXPECT_TRUE(docs->GetIsFolder());
  EXPECT_EQ(Entry(*files, "docs/one.txt")->Parent(), docs);
  EXPECT_EQ(files->GetByName("docs/one.txt", false), nullptr);
  TDocumentFile* plain = Entry(*files, "plain.txt");
  EXPECT_EQ(DateTimeToUnixMs(plain->LastWriteTime()), kLwtMs);
  EXPECT_EQ(plain->GetSize(), 11);
  EXPECT_EQ(plain->Hash().size(), 64u);
  EXPECT_FALSE(files->IsChanged());
}

TEST_F(FileDownload, StoredFormsBecomeWorkingCopies) {
  struct Case {
    const char* name;
    std::string path;                            // relative to the document folder
    std::map<std::string, std::string> content;  // a folder's files; "" for a file's own
  };
  RefPtr<TDocumentFiles> files = Open();
  for (const Case& c : std::vector<Case>{
           {"plain.txt", "plain.txt", {{"", "plain text\n"}}},
           {"docs/one.txt", "docs/one.txt", {{"", "one entry\n"}}},
           {"single", "single", {{"", "only\n"}}},  // one entry: a file
           {"pair", "pair", {{"x.txt", "x\n"}, {"sub/y.txt", "y\n"}}},
           {"secret.txt", "secret.txt", {{"", "secret text\n"}}},
           {"both.txt", "both.txt", {{"", "both ways\n"}}},
           {"odd:name?.txt", "odd_name_~b4c9367bfe8f088e.txt", {{"", "odd\n"}}},
       }) {
    TDocumentFile* file = Entry(*files, c.name);
    file->Retrieve();
    const std::string path = base_ + "/" + c.path;
    EXPECT_EQ(file->Path(), path);
    if (c.content.count(""))
      EXPECT_EQ(ReadFile(path), c.content.at("")) << c.name;
    else
      EXPECT_EQ(Tree(path), c.content) << c.name;
    EXPECT_EQ(TimeOf(path), kLwtMs) << c.name;
    EXPECT_TRUE(GetPathReadOnly(path)) << c.name;  // not checked out by the user
    EXPECT_FALSE(file->GetFlags().Contains(ffNonRetrievable)) << c.name;
    EXPECT_FALSE(file->IsChangedLocally()) << c.name;
  }
}

TEST_F(FileDownload, AnEmptyNameReplacesTheDocumentFolder) {
  document_.version = kWholeVersion;
  fs::create_directories(base_);
  { std::ofstream(base_ + "/stale.txt") << "stale"; }
  SetPathLastWriteTimeUTC(base_, UnixMsToDateTime(kLwtMs - 1000));
  RefPtr<TDocumentFiles> files = Open();
  ASSERT_EQ(files->Count(), 1);
  TDocumentFile* whole = files->Get(0);
  EXPECT_EQ(whole->Path(), base_);
  whole->Retrieve();
  EXPECT_EQ(Tree(base_),
            (std::map<std::string, std::string>{{"r1.txt", "r1\n"}, {"d/r2.txt", "r2\n"}}));
  EXPECT_EQ(TimeOf(base_), kLwtMs);
}

TEST_F(FileDownload, LeftEncodedCopiesDecipherBackToTheText) {
  RefPtr<TDocumentFiles> files = Open();
  TDocumentFile* module = Entry(*files, "module.mjs");
  const std::string header = "#encrypted.orvandel.module#";
  module->Retrieve(true, header);
  const std::string bytes = ReadFile(module->Path());
  const std::string start = "\xEF\xBB\xBF" + header;
  ASSERT_EQ(bytes.substr(0, start.size()), start);
  const std::string cipher = bytes.substr(start.size());
  std::size_t at = 0;
  for (std::size_t next; (next = cipher.find("\r\n", at)) != std::string::npos; at = next + 2)
    EXPECT_EQ(next - at, 76u);
  EXPECT_LE(cipher.size() - at, 76u);
  const TCipherKey key = CipherKey(TCipherKeyKind::ckDocument);
  EXPECT_EQ(Decrypt(std::string_view(cipher), key.Key, key.Vector),
            "export const word = 'caf\xC3\xA9';\n");
  EXPECT_EQ(TimeOf(module->Path()), kLwtMs);
}

TEST_F(FileDownload, AHashMismatchLeavesNothing) {
  RefPtr<TDocumentFiles> files = Open();
  TDocumentFile* plain = Entry(*files, "plain.txt");
  FilesStandIn().Control(R"({"cmd":"reply_next","results":{},"attachments":[{"raw":")" +
                         Tampered() + R"("}]})");
  EXPECT_EQ(FailedRetrieve(plain), "Retrieved file hash does not match!\r\n" + plain->Path());
  EXPECT_EQ(severity_, TErrorSeverity::esWarning);
  EXPECT_EQ(plain->Status(), usUnmodified);

  // RetrieveRaw checks before it writes its target.
  FilesStandIn().Control(R"({"cmd":"reply_next","results":{},"attachments":[{"raw":")" +
                         Tampered() + R"("}]})");
  EXPECT_THROW(plain->RetrieveRaw(dir_ / "raw.bin"), EClientError);
  EXPECT_FALSE(fs::exists(dir_ / "raw.bin"));
  plain->RetrieveRaw(dir_ / "raw.bin");
  EXPECT_EQ(ReadFile(dir_ / "raw.bin"), "plain text\n");
}

TEST_F(FileDownload, ArchivesThatReachOutOrInflateTooFarAreRefused) {
  RefPtr<TDocumentFiles> files = Open();
  EXPECT_THAT(FailedRetrieve(Entry(*files, "evil")), HasSubstr("\"../evil\" outside its folder"));
  EXPECT_FALSE(fs::exists(dir_ / "evil"));
  EXPECT_FALSE(fs::exists(base_ + "/evil"));

  const std::uint64_t limit = CompressionLimits().MaxInflatedSize;
  CompressionLimits().MaxInflatedSize = 1000000;  // the two entries hold 1,200,000 bytes
  const std::string message = FailedRetrieve(Entry(*files, "big"));
  CompressionLimits().MaxInflatedSize = limit;
  EXPECT_THAT(message, HasSubstr("unpacks to more than 1000000 bytes (MaxInflatedSize)"));
  Entry(*files, "big")->Retrieve();  // within the usual cap
  EXPECT_EQ(Tree(base_ + "/big").size(), 2u);
}

TEST_F(FileDownload, NoArchiveNoFile) {
  RefPtr<TDocumentFiles> files = Open();
  TDocumentFile* never = Entry(*files, "never.txt");
  EXPECT_EQ(never->ArchiveID(), "");
  const std::size_t before = Downloads();
  never->Retrieve();
  EXPECT_FALSE(never->PathExists());
  EXPECT_EQ(Downloads(), before);
}

TEST_F(FileDownload, ACurrentCopyIsNotFetchedAgain) {
  RefPtr<TDocumentFiles> files = Open();
  TDocumentFile* plain = Entry(*files, "plain.txt");
  const std::size_t first = Downloads();
  plain->Retrieve();
  EXPECT_EQ(Downloads(), first + 1);
  plain->Retrieve();  // the copy's time is LWT
  EXPECT_EQ(Downloads(), first + 1);
  EXPECT_TRUE(plain->PathIsReadOnly());

  // Checked out by the user: the current copy becomes writable, unfetched.
  document_.checkedOut = document_.byMe = true;
  plain->Retrieve();
  EXPECT_EQ(Downloads(), first + 1);
  EXPECT_FALSE(plain->PathIsReadOnly());

  // One second older than LWT, made before (no mark tells its bytes): fetched
  // again, and writable for the user.
  { std::ofstream(plain->Path()) << "older"; }
  UnmarkCopyOwner(plain->Path());
  SetPathLastWriteTimeUTC(plain->Path(), UnixMsToDateTime(kLwtMs - 1000));
  EXPECT_TRUE(plain->IsChanged() == false);
  plain->Retrieve();
  EXPECT_EQ(Downloads(), first + 2);
  EXPECT_EQ(ReadFile(plain->Path()), "plain text\n");
  EXPECT_EQ(TimeOf(plain->Path()), kLwtMs);
  EXPECT_FALSE(plain->PathIsReadOnly());

  // Local edits (a newer copy) are kept.
  { std::ofstream(plain->Path()) << "edited"; }
  SetPathLastWriteTimeUTC(plain->Path(), UnixMsToDateTime(kLwtMs + 5000));
  EXPECT_TRUE(plain->IsChanged());
  plain->Retrieve();
  EXPECT_EQ(ReadFile(plain->Path()), "edited");
  EXPECT_EQ(Downloads(), first + 2);
}

TEST_F(FileDownload, ALinkInTheCopysPlaceIsReplacedNotServed) {
  RefPtr<TDocumentFiles> files = Open();
  TDocumentFile* plain = Entry(*files, "plain.txt");
  plain->Retrieve();
  const std::string path = plain->Path();
  // A newer file elsewhere, linked in the copy's place.
  const std::string planted = dir_ / "planted.txt";
  { std::ofstream(planted) << "planted"; }
  SetPathLastWriteTimeUTC(planted, UnixMsToDateTime(kLwtMs + 5000));
  SetPathReadOnly(path, false);
  fs::remove(path);
  fs::create_symlink(planted, path);
  document_.checkedOut = document_.byMe = true;
  const std::size_t before = Downloads();
  plain->Retrieve();
  EXPECT_EQ(Downloads(), before + 1);
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(path)));
  EXPECT_EQ(ReadFile(path), "plain text\n");
  EXPECT_EQ(ReadFile(planted), "planted");
  EXPECT_FALSE(GetPathReadOnly(planted)) << "its target is not touched";
  EXPECT_EQ(TimeOf(planted), kLwtMs + 5000);
}

// A check-out folder below the cache root that is a link is refused before
// anything is read or written through it; the error names the link.
TEST_F(FileDownload, ALinkedCheckOutFolderBelowTheCacheRootIsRefused) {
  const std::string savedRoot = Environment().CacheRootDir();
  struct Restore {
    std::string root;
    ~Restore() { Environment().SetCacheRootDir(root); }
  } restore{savedRoot};
  Environment().SetCacheRootDir(dir_ / "root/");
  fs::create_directories(dir_ / "elsewhere");
  fs::create_directories(dir_ / "root");
  const std::string folder = dir_ / "root/Record (1)";
  fs::create_directory_symlink(dir_ / "elsewhere", folder);
  document_.cacheDir = folder + "/";
  // Reading the list may meet the link already.
  for (const char* name : {"plain.txt", "docs/one.txt"}) {
    SCOPED_TRACE(name);
    std::string message;
    try {
      RefPtr<TDocumentFiles> files = Open();
      Entry(*files, name)->Retrieve();
    } catch (const std::exception& error) {
      message = error.what();
    }
    EXPECT_THAT(message, HasSubstr("\"" + folder + "\" is a link"));
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
}

// Other runs may be reading a copy while it is fetched again: the old file
// stays whole until the new one replaces it, and the same bytes are not
// written again (only the time is brought to LWT).
TEST_F(FileDownload, AnOlderCopyIsReplacedWholeAndTheSameBytesAreKept) {
  RefPtr<TDocumentFiles> files = Open();
  TDocumentFile* plain = Entry(*files, "plain.txt");
  plain->Retrieve();
  const std::string path = plain->Path();
  const ino_t first = Inode(path);
  SetPathLastWriteTimeUTC(path, UnixMsToDateTime(kLwtMs - 1000));
  const std::size_t before = Downloads();
  plain->Retrieve();
  EXPECT_EQ(Downloads(), before + 1);
  EXPECT_EQ(Inode(path), first) << "the same bytes stay where they are";
  EXPECT_EQ(TimeOf(path), kLwtMs);
  EXPECT_TRUE(GetPathReadOnly(path));

  // A copy made before (no mark tells its bytes) of an earlier state.
  SetPathReadOnly(path, false);
  { std::ofstream(path) << "older"; }
  UnmarkCopyOwner(path);
  SetPathLastWriteTimeUTC(path, UnixMsToDateTime(kLwtMs - 1000));
  std::ifstream reader(path, std::ios::binary);  // a run reading the old copy
  plain->Retrieve();
  EXPECT_NE(Inode(path), first);
  EXPECT_EQ(ReadFile(path), "plain text\n");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "older");
  EXPECT_TRUE(GetPathReadOnly(path));
  EXPECT_EQ(TimeOf(path), kLwtMs);
}

// A file the server keeps no time for is not stamped with the date value 0
// (which a file system shows as 1901): it has the time of its download, and
// that copy counts as current.
TEST_F(FileDownload, AFileWithoutATimeKeepsTheTimeOfItsDownload) {
  RefPtr<TDocumentFiles> files = Open();
  TDocumentFile* untimed = Entry(*files, "untimed.txt");
  EXPECT_TRUE(IsEmptyDate(untimed->LastWriteTime()));
  const std::int64_t start = DateTimeToUnixMs(NowUTC()) - 2000;
  const std::size_t before = Downloads();
  untimed->Retrieve();
  EXPECT_EQ(ReadFile(untimed->Path()), "no time\n");
  EXPECT_GE(TimeOf(untimed->Path()), start);
  EXPECT_LE(TimeOf(untimed->Path()), DateTimeToUnixMs(NowUTC()) + 2000);
  untimed->Retrieve();
  EXPECT_EQ(Downloads(), before + 1);
}

TEST_F(FileDownload, AFilesVersionsAreReadOnlyCopiesBelowTheTemporaryFolder) {
  RefPtr<TDocumentFiles> files = Open();
  TDocumentFile* plain = Entry(*files, "plain.txt");
  TDocumentFiles* versions = plain->Versions();
  ASSERT_NE(versions, nullptr);
  EXPECT_EQ(plain->Versions(), versions);  // made once
  EXPECT_TRUE(versions->ReadOnly());
  ASSERT_EQ(versions->Count(), 1);
  TDocumentFile* version = versions->Get(0);
  EXPECT_EQ(version->GetID(), plain->GetID());
  EXPECT_EQ(version->VersionMajor(), 1);  // the numbers of the seeded document's version
  EXPECT_EQ(version->VersionMinor(), 0);
  EXPECT_EQ(version->Versions(), nullptr);
  const std::string folder = Environment().TemporaryDir() + version->GetID();
  EXPECT_EQ(version->Path(), folder + "/VER1.0/plain.txt");
  version->Retrieve();
  EXPECT_EQ(ReadFile(version->Path()), "plain text\n");
  EXPECT_TRUE(version->PathIsReadOnly());
  EXPECT_EQ(TimeOf(version->Path()), kLwtMs);
  TDocumentFile::PathDelete(folder);
}

TEST_F(FileDownload, ALinkIsReadThroughItsClassAndStaysReadOnly) {
  document_.dataClass = New<NamedDataClass>("PLAINFILES", false, true);
  document_.classes["LINKED"] = New<NamedDataClass>("LINKED", false, true);
  document_.integrity = false;
  document_.version = kPlainVersion;
  document_.checkedOut = document_.byMe = true;
  RefPtr<TDocumentFiles> files = Open();
  TDocumentFile* link = Entry(*files, "link.txt");
  EXPECT_TRUE(link->IsLink());
  EXPECT_EQ(link->LinkClass().get(), document_.classes["LINKED"].get());
  link->Retrieve();
  EXPECT_EQ(ReadFile(link->Path()), "linked content\n");
  EXPECT_TRUE(link->PathIsReadOnly());

  // A link to a class the session does not know is a clear error.
  document_.classes.clear();
  link->PathDelete();
  EXPECT_THAT(FailedRetrieve(link), HasSubstr("\"LINKED\""));
}

}  // namespace
}  // namespace orv::test
