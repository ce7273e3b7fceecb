// Zip with document files as scripts hand them over, against the stand-in
// over TLS with the document-files seed and one more document holding a
// plain zip archive: extraction into the working copy of a document the
// user may change and the refusal for another, the archive of a document
// file retrieved before extractAll, and a document file's local copy added
// without a download.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "client/api/script_api_harness.h"
#include "client/documents/document_files/fake_document.h"
#include "common/stub_storage.h"
#include "communication/session_test_support.h"
#include "rtl/scratch_dir.h"
#include "rtl/zip_file.h"

namespace orv::api_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSeed = ORV_FIXTURES_DIR "/document_files/seed";
// 32 characters, "F01" and 29 zeros, the same form as the VER field in kBundleRecord.
const std::string kFileDocsVersion = "F01" + std::string(29, '0');
const std::string kBundleVersion = "F05" + std::string(29, '0');
// Begins with a comma and ends with the closing bracket because it continues a JSON array whose
// own "]" has been cut off. VER has to equal kBundleVersion, and path has to match where
// SetUpTestSuite writes the archive.
constexpr const char* kBundleRecord = R"(,
 {"CLASS": "FILEDOCS", "ID": "00000000000000000000000000000F05",
  "fields": {"VER": "F0500000000000000000000000000000"},
  "files": [{"name": "bundle.zip", "path": "files/bundle.zip",
             "lastWriteTime": "2024-05-06T07:08:09.123Z"}]}
])";

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Makes a single-quoted script literal: a'b becomes 'a\'b'. Line breaks are not escaped, so the
// text must hold none.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

class ScriptZipDocuments : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::TestCertificates();
    seed_ = std::make_unique<test::ScratchDir>();
    fs::copy(kSeed, seed_->path(), fs::copy_options::recursive);
    {
      TZipWriter bundle(*seed_ / "files/bundle.zip");
      bundle.AddBytes("a.txt", "alpha");
      bundle.AddBytes("sub/b.txt", "beta");
      bundle.Close();
    }
    std::string records = ReadFile(*seed_ / "records.json");
    // Cuts from the last "]" on, so "[x]" becomes "[x" and kBundleRecord can add its element and
    // close the array again.
    records.erase(records.find_last_of(']'));
    // The unnamed stream is closed at the end of this statement, so the whole file is on disk
    // before the server is created.
    std::ofstream(*seed_ / "records.json") << records << kBundleRecord;
    server_ = std::make_unique<test::SessionStandIn>(std::vector<std::string>{}, seed_->path());
  }
  static void TearDownTestSuite() {
    // The server goes first because it was given the seed folder's path.
    server_.reset();
    seed_.reset();
  }

  void SetUp() override {
    demo_ = New<TClientSession>();
    ASSERT_FALSE(demo_->GranteeLogin(server_->System(), "demo", CryptPassword("demo"),
                                     test::kComputer, test::kComputerUID, "orvandel.cmd")
                     .empty());
    document_.session = demo_.get();
    document_.dataClass = New<test::NamedDataClass>("FILEDOCS", false, true);
    document_.storage = New<test::NamedStorage>("MAIN");
    document_.version = kFileDocsVersion;
    // Ends with a slash because the tests append file names to it directly.
    document_.cacheDir = dir_ / "doc/";
    // The list is given the address of document_, which is declared before files_ and so outlives
    // it.
    files_ = TDocumentFiles::ForDocument(nullptr, &document_);
    ASSERT_TRUE(files_);
    api_.Eval<void>("globalThis.root = " + Quoted(dir_.path()));
    // An archive of the scratch folder's own.
    TZipWriter archive(dir_ / "local.zip");
    archive.AddBytes("a.txt", "alpha");
    archive.AddBytes("sub/b.txt", "beta");
    archive.Close();
  }
  // Gives entries a test left read-only the owner's write permission back while dir_ still exists;
  // members are destroyed after TearDown.
  void TearDown() override {
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
  }

  // A failed assertion leaves only this helper: the test goes on, with the script global not set.
  void Give(const char* name, const std::string& fileName) {
    TDocumentFile* file = files_->GetByName(fileName, true);
    ASSERT_NE(file, nullptr) << fileName;
    api_.Give(name, RefPtr<Tv8Object>(file));
  }
  // Counts over the log of the server shared by the suite, so tests compare with an earlier count
  // and not with zero.
  static std::size_t Downloads() {
    std::size_t count = 0;
    for (const test::LoggedRequest& request : server_->Requests())
      if (request.path == "/document/file") ++count;
    return count;
  }
  // Returns an empty string when nothing is thrown. The code runs inside a function, so its const
  // and let names do not clash between calls.
  std::string Thrown(std::string_view code) {
    return api_.Eval<std::string>("(() => { try { " + std::string(code) +
                                  "; return ''; } catch (e) { return e.message; } })()");
  }

  static inline std::unique_ptr<test::ScratchDir> seed_;
  static inline std::unique_ptr<test::SessionStandIn> server_;
  // Declared ahead of demo_, so the certificate variables are set before SetUp logs in.
  test::ScopedEnv certFile_{"SSL_CERT_FILE", test::TestCertificates().ca};
  test::ScopedEnv certDir_{"SSL_CERT_DIR", std::nullopt};
  test::ScratchDir dir_;
  RefPtr<TClientSession> demo_;
  test::FakeDocument document_;
  RefPtr<TDocumentFiles> files_;
  TScriptApiHarness api_;
};

TEST_F(ScriptZipDocuments, ExtractingIntoADocumentNotCheckedOutIsRefused) {
  Give("doc", "plain.txt");
  EXPECT_EQ(Thrown("new Zip(root + '/local.zip').extract('a.txt', doc)"),
            "Zip.extract( fileName, targetPathOrFile ) cannot be called on DocumentFile of "
            "not-checked-out document");
  EXPECT_FALSE(fs::exists(document_.cacheDir + "plain.txt"));
}

TEST_F(ScriptZipDocuments, ExtractingIntoACheckedOutDocumentWritesTheWorkingCopy) {
  // Set after SetUp made files_, which was given the document's address and not these values.
  document_.checkedOut = true;
  document_.byMe = true;
  Give("doc", "plain.txt");
  // The name matches a.txt with letter case ignored, and its bytes go into plain.txt itself, not
  // into a new a.txt.
  api_.Eval<void>("new Zip(root + '/local.zip').extract('A.TXT', doc)");
  EXPECT_EQ(ReadFile(document_.cacheDir + "plain.txt"), "alpha");
  // Several entries become new files of the folder's list.
  Give("docs", "docs");
  // Taken before the extraction, since the folder may already hold files; a.txt and sub/b.txt then
  // add two.
  const std::int32_t before = files_->GetByName("docs", true)->Files()->Count();
  api_.Eval<void>("new Zip(root + '/local.zip').extract('*', docs)");
  TDocumentFiles* folder = files_->GetByName("docs", true)->Files();
  EXPECT_EQ(folder->Count(), before + 2);
  TDocumentFile* added = files_->GetByName("docs/a.txt", true);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(ReadFile(added->Path()), "alpha");
}

TEST_F(ScriptZipDocuments, ExtractAllRetrievesTheArchiveOfADocumentFileFirst) {
  document_.version = kBundleVersion;
  // The list from SetUp was made for kFileDocsVersion, so it is made again once the version has
  // changed.
  files_ = TDocumentFiles::ForDocument(nullptr, &document_);
  Give("bundle", "bundle.zip");
  const std::size_t downloads = Downloads();
  api_.Eval<void>("Zip.extractAll(bundle, root + '/out')");
  EXPECT_EQ(Downloads(), downloads + 1);
  EXPECT_EQ(ReadFile(dir_ / "out/a.txt"), "alpha");
  EXPECT_EQ(ReadFile(dir_ / "out/sub/b.txt"), "beta");
}

TEST_F(ScriptZipDocuments, AddReadsADocumentFilesLocalCopyWithoutADownload) {
  // Puts the local copy in place that add is to read.
  files_->GetByName("plain.txt", true)->Retrieve();
  Give("doc", "plain.txt");
  // Counted after Retrieve, so a download made there does not hide or mimic one made by add.
  const std::size_t downloads = Downloads();
  api_.Eval<void>("const z = new Zip(root + '/out.zip'); z.add('p.txt', doc); z.close();");
  EXPECT_EQ(Downloads(), downloads);
  // The entry bears the name given to add, not the document file's own name.
  EXPECT_EQ(api_.Eval<std::string>("new Zip(root + '/out.zip').fileNames.join()"), "p.txt");
  api_.Eval<void>("new Zip(root + '/out.zip').extract('p.txt', root + '/p.txt')");
  EXPECT_EQ(ReadFile(dir_ / "p.txt"), "plain text\n");
}

}  // namespace
}  // namespace orv::api_test
