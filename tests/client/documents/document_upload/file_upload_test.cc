// The manifest a document's save sends, over a document the test plays:
// which items a change makes, the prepared copies (zipped, enciphered,
// hashed), the signature rule, the completion from the server's answer, and
// the limits. The manifests are compared with goldens under
// tests/fixtures/document_upload/ (ORV_UPDATE_GOLDENS=1 rewrites them); the
// copies' times are set by the tests, so the prepared bytes are fixed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/documents/document_files/fake_document.h"
#include "client/documents/file_upload.h"
#include "common/cipher_keys.h"
#include "common/data/data.h"
#include "common/crypto.h"
#include "common/environment.h"
#include "common/exceptions.h"
#include "common/file_utils.h"
#include "common/stub_data_class.h"
#include "common/variant_utils.h"
#include "rtl/scratch_dir.h"
#include "rtl/stream.h"
#include "rtl/zip_file.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// Plays the document side of an upload without a server. A test picks the class flags with
// UseClass, builds stored rows with Stored or new entries with AddNew, writes and stamps working
// copies, and calls BeginFilesUpdate. The returned upload holds the manifest, which is checked
// item by item and often against a golden. Tests that go on to completion pass its transfer to
// EndFilesUpdate and look at the list again. Copy times decide what counts as changed, so kLwtMs
// stands for an untouched copy and kCopyMs for an edited one.
constexpr std::int64_t kLwtMs = 1714979289123;  // 2024-05-06 07:08:09.123 UTC
constexpr std::int64_t kCopyMs = 1715000000000;  // a later edit of the copy
constexpr std::int32_t kIntegrity = 0x40000, kCompressed = 0x10000, kEncrypted = 0x20000;
const std::string kEmptyDigest = "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Compares the text plus a closing newline with the stored golden. When the variable is set,
// whatever its value, the golden is written first and the comparison then reads it back. A golden
// that does not exist reads as empty text and fails.
void ExpectGolden(const std::string& name, const std::string& text) {
  const std::string path = std::string(ORV_FIXTURES_DIR) + "/document_upload/" + name + ".json";
  if (std::getenv("ORV_UPDATE_GOLDENS")) std::ofstream(path, std::ios::binary) << text << "\n";
  EXPECT_EQ(ReadFile(path), text + "\n") << "golden " << name;
}

// The names are sorted because a directory iterator gives no fixed order, and the lists taken
// before and after a test are compared as they are.
std::vector<std::string> TemporaryFiles() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Environment().TemporaryDir()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// One stored row: ID, NAME, FLAG, LWT, ARCHID, BUILD, FSIZE, FHASH, SHASH, SDAT.
struct Row {
  std::string id, name;
  std::int32_t flag = 0;
  std::int32_t build = 1;
  // Writes SHASH equal to FHASH and SDAT equal to LWT, so the row is signed for exactly the
  // content it stores.
  bool signedAtLwt = false;
};

// Owns the scratch folder, the played document and the list of temporary files seen before the
// test. The lists a test builds refer to document_, which outlives them because they are local to
// the test body.
class FileUpload : public ::testing::Test {
 protected:
  FileUpload() {
    // The zip entries carry the copies' times as local DOS times.
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    document_.cacheDir = dir_.path() + "/doc/";
    fs::create_directories(document_.cacheDir);
    temporaryBefore_ = TemporaryFiles();
  }
  // Some copies end up read-only. They are made writable here because dir_ is destroyed after this
  // body and has to be able to remove them.
  ~FileUpload() override {
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
  }
  // Runs after the test body has returned, so the uploads local to it are already destroyed and
  // have had their chance to remove the prepared copies.
  void TearDown() override {
    // No prepared copy outlives its upload.
    EXPECT_EQ(TemporaryFiles(), temporaryBefore_);
  }

  // Sets the class flags and the document's own integrity switch together, so the two cannot
  // disagree. The tests call it before they build a list.
  void UseClass(std::int32_t flags) {
    document_.dataClass = New<StubDataClass>("TEST$DOC", 0x200 | flags);
    document_.integrity = (flags & kIntegrity) != 0;
  }

  // Builds a list as if it had been read from the server. The column numbers below follow the
  // order of the names added here, so a new column belongs at the end or the numbers have to move
  // with it.
  RefPtr<TDocumentFiles> Stored(const std::vector<Row>& rows) {
    RefPtr<TData> data = New<TData>();
    for (const char* column :
         {"ID", "NAME", "FLAG", "LWT", "ARCHID", "BUILD", "FSIZE", "FHASH", "SHASH", "SDAT"})
      data->GetFields().Add(column);
    data->SetRecordsCount(static_cast<std::int32_t>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto r = static_cast<std::int32_t>(i);
      const Row& row = rows[i];
      const Variant lwt(UnixMsToDateTime(kLwtMs));
      data->SetValue(r, 0, Variant::UString(row.id));
      data->SetValue(r, 1, Variant::UString(row.name));
      data->SetValue(r, 2, Variant(row.flag));
      data->SetValue(r, 3, lwt);
      data->SetValue(r, 4, Variant::UString("ARCH-" + row.id));
      data->SetValue(r, 5, Variant(row.build));
      // Every stored row claims 4 bytes, which is why the copies meant to be unchanged hold four
      // characters, such as "aaaa" or "same".
      data->SetValue(r, 6, Variant(std::int64_t{4}));
      data->SetValue(r, 7, Variant::UString(std::string(64, 'A')));
      data->SetValue(r, 8, Variant::UString(row.signedAtLwt ? std::string(64, 'A') : ""));
      data->SetValue(r, 9, row.signedAtLwt ? lwt : Variant());
    }
    RefPtr<TDocumentFiles> files(
        New<TDocumentFiles>(nullptr, TDocumentFilesOwner{&document_}, nullptr));
    files->Load(data.get());
    // Moves entries below their folder by name: the rows "dir" and "dir/a.txt" leave one entry at
    // the top, with the file inside it.
    files->BuildFolderStructure();
    return files;
  }

  // A new entry with a working copy holding content (none for an empty
  // text with AFolder), its copy stamped at kCopyMs.
  static TDocumentFile* AddNew(TDocumentFiles& files, const std::string& id,
                               const std::string& name, const std::string* content,
                               bool folder = false) {
    auto* file = dynamic_cast<TDocumentFile*>(files.Add());
    file->SetValueByName("ID", Variant::UString(id));
    file->SetValueByName("NAME", Variant::UString(name));
    file->SetValueByName("FLAG", Variant(folder ? 1 : 0));
    // A folder gets a directory and a file gets its content. A file with null content gets no copy
    // at all, which differs from a pointer to an empty text: that one creates a file of zero
    // bytes.
    if (folder)
      fs::create_directories(file->Path());
    else if (content)
      WriteCopy(*file, *content);
    // Stamped after writing, since the write itself sets the time to now and the golden manifests
    // need a fixed one.
    if (file->PathExists()) SetPathLastWriteTimeUTC(file->Path(), UnixMsToDateTime(kCopyMs));
    return file;
  }
  static void WriteCopy(const TDocumentFile& file, const std::string& content) {
    fs::create_directories(fs::path(file.Path()).parent_path());
    std::ofstream(file.Path(), std::ios::binary) << content;
  }
  // Call it after WriteCopy; a later write would replace the stamp with the current time.
  static void StampCopy(const TDocumentFile& file, std::int64_t ms) {
    SetPathLastWriteTimeUTC(file.Path(), UnixMsToDateTime(ms));
  }

  ScratchDir dir_;
  FakeDocument document_;
  std::vector<std::string> temporaryBefore_;
};

TEST_F(FileUpload, ARenameOnlySendsTheFieldsWithoutContent) {
  UseClass(kIntegrity);
  document_.checkedOut = document_.byMe = true;
  RefPtr<TDocumentFiles> files = Stored({{"F1", "a.txt"}, {"F2", "b.txt"}});
  WriteCopy(*files->Get(0), "aaaa");
  // With the stored time the copy counts as unchanged, so the new name is the one difference and
  // the item carries no content path.
  StampCopy(*files->Get(0), kLwtMs);
  files->Get(0)->SetValueByName("NAME", Variant::UString("renamed.txt"));
  std::unique_ptr<TFilesUpload> upload = files->BeginFilesUpdate();
  ASSERT_EQ(upload->Transfer().Count(), 1) << "b.txt did not change";
  EXPECT_EQ(upload->Transfer().Get(0)->fFilePath, "");
  ExpectGolden("rename_only", upload->Transfer().ToString());
}

TEST_F(FileUpload, ANewFolderComesBeforeItsFiles) {
  UseClass(kIntegrity);
  document_.isNew = true;
  RefPtr<TDocumentFiles> files = Stored({});
  TDocumentFile* folder = AddNew(*files, "D1", "dir", nullptr, true);
  const std::string text = "inside\n";
  AddNew(*folder->Files(), "F1", "dir/a.txt", &text);
  // Creating a.txt inside the folder changed the folder's own time, so the stamp AddNew gave it
  // has to be set again.
  SetPathLastWriteTimeUTC(folder->Path(), UnixMsToDateTime(kCopyMs));
  AddNew(*files, "F2", "nocopy.txt", nullptr);
  std::unique_ptr<TFilesUpload> upload = files->BeginFilesUpdate();
  ASSERT_EQ(upload->Transfer().Count(), 3);
  EXPECT_EQ(upload->Transfer().Get(0)->fHash, std::string(64, '0'));
  EXPECT_EQ(upload->Transfer().Get(0)->fFilePath, "") << "a folder sends no content";
  // The class asks for neither compression nor encryption, so the working copy itself is sent and
  // no prepared copy is made.
  EXPECT_EQ(upload->Transfer().Get(1)->fFilePath, folder->Files()->Get(0)->Path());
  EXPECT_EQ(upload->Transfer().Get(2)->fFilePath, "") << "no copy, no content";
  ExpectGolden("new_folder", upload->Transfer().ToString());
}

TEST_F(FileUpload, ADeletedFileKeepsItsBuildAndItsCopyGoesAtTheEnd) {
  UseClass(0);
  document_.checkedOut = document_.byMe = true;
  // Build 7 differs from the default of 1, so the golden shows that the deletion carries the
  // stored build.
  RefPtr<TDocumentFiles> files = Stored({{"F1", "gone.txt", 0, 7}, {"F2", "kept.txt"}});
  TDocumentFile* gone = files->Get(0);
  const std::string path = gone->Path();
  WriteCopy(*gone, "old");
  // The copy is made read-only so that its removal at the end is tested in the harder case.
  SetPathReadOnly(path, true);
  gone->Delete();
  EXPECT_TRUE(files->IsChanged());
  std::unique_ptr<TFilesUpload> upload = files->BeginFilesUpdate();
  ExpectGolden("deleted_file", upload->Transfer().ToString());
  EXPECT_TRUE(fs::exists(path)) << "the copy stays until the server took the save";
  // Completes the save: the copy of the deleted file goes from the disk and the entry leaves the
  // list of deletions, after which the list has no changes left.
  files->EndFilesUpdate(upload->FileTransfer());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(files->DeletedCount(), 0);
  EXPECT_FALSE(files->IsChanged());
}

TEST_F(FileUpload, ACompressedEncryptedFileSendsItsStoredForm) {
  UseClass(kIntegrity | kCompressed | kEncrypted);
  document_.isNew = true;
  RefPtr<TDocumentFiles> files = Stored({});
  const std::string text = "the content of a compressed and enciphered file\n";
  TDocumentFile* file = AddNew(*files, "F1", "report.txt", &text);
  std::unique_ptr<TFilesUpload> upload = files->BeginFilesUpdate();
  ASSERT_EQ(upload->Transfer().Count(), 1);
  const TFileTransferItem& item = *upload->Transfer().Get(0);
  EXPECT_TRUE(file->GetIsCompressed());
  EXPECT_TRUE(file->GetIsEncrypted());
  // The recorded size is that of the zipped and enciphered form being sent, not the length of the
  // text.
  EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(item.fFilePath)), file->GetSize());
  EXPECT_NE(item.fFilePath, file->Path());
  ExpectGolden("compressed_encrypted", upload->Transfer().ToString());

  // Deciphered and unzipped, the sent bytes are the file.
  const std::string zipped = dir_ / "sent.zip";
  {
    const TCipherKey key = CipherKey(TCipherKeyKind::ckDocument);
    TFileStream source(item.fFilePath, fmOpenRead);
    TFileStream dest(zipped, fmCreate);
    Decrypt(source, key.Key, key.Vector, dest);
  }
  TZipFile zip(zipped);
  ASSERT_EQ(zip.Count(), 1);
  EXPECT_EQ(zip.Entry(0).Name, "report.txt");
  std::string bytes;
  zip.ReadEntry(0, 1 << 20, [&](const char* data, std::size_t size) { bytes.append(data, size); });
  EXPECT_EQ(bytes, text);
}

TEST_F(FileUpload, AFolderCopyIsAlwaysZipped) {
  UseClass(0);
  document_.isNew = true;
  RefPtr<TDocumentFiles> files = Stored({});
  // FLAG is not set here: this is a file entry whose working copy happens to be a directory. A
  // folder entry made with AddNew sends no content, while this one sends its whole tree as one
  // archive.
  auto* whole = dynamic_cast<TDocumentFile*>(files->Add());
  whole->SetValueByName("ID", Variant::UString("W1"));
  whole->SetValueByName("NAME", Variant::UString("tree"));
  fs::create_directories(whole->Path() + "/sub");
  std::ofstream(whole->Path() + "/a.txt") << "a";
  std::ofstream(whole->Path() + "/sub/b.txt") << "b";
  std::unique_ptr<TFilesUpload> upload = files->BeginFilesUpdate();
  ASSERT_EQ(upload->Transfer().Count(), 1);
  EXPECT_TRUE(whole->GetIsCompressed());
  // Without the encryption flag the prepared copy opens as a zip directly. Its names are relative
  // to the copied folder, so "tree" does not appear in them.
  TZipFile zip(upload->Transfer().Get(0)->fFilePath);
  ASSERT_EQ(zip.Count(), 2);
  EXPECT_EQ(zip.Entry(0).Name, "a.txt");
  EXPECT_EQ(zip.Entry(1).Name, "sub/b.txt");
}

// A folder copy whose files pack into one entry gets an entry for its own
// level as well, so that its archive never reads back as a single file;
// unzip extracts it to the folder's files and nothing else.
TEST_F(FileUpload, AFolderCopyPackingIntoOneEntryIsNeverASingleFile) {
  // Covers the ways to reach one entry: a file at the top, a file in a subfolder, and an empty
  // subfolder. Each of them gains "./" as a second entry. The last case has nothing to pack and
  // stays at zero entries, so it needs no extra one.
  const struct {
    const char* file;  // the one file below the copy; "" for an empty folder
    const char* folder;
    std::vector<std::string> entries;
  } cases[] = {
      {"one.txt", "", {"one.txt", "./"}},
      {"sub/one.txt", "", {"sub/one.txt", "./"}},
      {"", "empty", {"empty/", "./"}},
      {"", "", {}},
  };
  UseClass(0);
  document_.isNew = true;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries.empty() ? "nothing" : c.entries.front());
    RefPtr<TDocumentFiles> files = Stored({});
    auto* copy = dynamic_cast<TDocumentFile*>(files->Add());
    // The counter gives each case its own ID, name and output folder, since all of them share one
    // scratch folder.
    const std::string id = "C" + std::to_string(++n);
    copy->SetValueByName("ID", Variant::UString(id));
    copy->SetValueByName("NAME", Variant::UString("tree" + std::to_string(n)));
    const fs::path root = copy->Path();
    fs::create_directories(root);
    // An empty text in the table means that the case has no such item; testing the first character
    // is enough to tell.
    if (*c.folder) fs::create_directories(root / c.folder);
    if (*c.file) {
      fs::create_directories((root / c.file).parent_path());
      std::ofstream(root / c.file) << "x";
    }
    std::unique_ptr<TFilesUpload> upload = files->BeginFilesUpdate();
    ASSERT_EQ(upload->Transfer().Count(), 1);
    const std::string archive = upload->Transfer().Get(0)->fFilePath;
    TZipFile zip(archive);
    std::vector<std::string> names;
    for (std::int64_t i = 0; i < zip.Count(); ++i) names.push_back(zip.Entry(i).Name);
    EXPECT_EQ(names, c.entries);
    // An archive without entries has nothing to extract, so that case ends here.
    if (names.empty()) continue;
    const fs::path out = dir_ / ("out" + std::to_string(n));
    fs::create_directories(out);
    const std::string command =
        "unzip -q " + archive + " -d " + out.string() + " > /dev/null 2>&1";
    // Status 0 is required because unzip reports mere warnings with a nonzero status too; the "./"
    // entry must not cause even a warning.
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<std::string> extracted;
    for (const auto& item : fs::recursive_directory_iterator(out))
      extracted.push_back(fs::relative(item.path(), out).string() +
                          (item.is_directory() ? "/" : ""));
    std::sort(extracted.begin(), extracted.end());
    std::vector<std::string> expected;
    // Lists what should be on the disk, parents included: "sub/one.txt" gives "sub/" and
    // "sub/one.txt". The "./" entry is the output folder itself and so adds nothing. Both lists
    // are sorted because the iterator's order is not fixed.
    if (*c.file) {
      if (fs::path(c.file).has_parent_path())
        expected.push_back(fs::path(c.file).parent_path().string() + "/");
      expected.push_back(c.file);
    }
    if (*c.folder) expected.push_back(std::string(c.folder) + "/");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(extracted, expected);
  }
}

TEST_F(FileUpload, ASignatureStaysOnlyWhileTheContentIsTheSigned) {
  UseClass(kIntegrity);
  document_.checkedOut = document_.byMe = true;
  const std::int32_t signedFlag = 1 << ffSigned;
  // Both files start out signed for their stored content. The first is then only renamed, the
  // second gets new content, so the difference in the result comes from the content alone.
  RefPtr<TDocumentFiles> files =
      Stored({{"F1", "kept.txt", signedFlag, 1, true}, {"F2", "lost.txt", signedFlag, 1, true}});
  TDocumentFile* kept = files->Get(0);
  TDocumentFile* lost = files->Get(1);
  WriteCopy(*kept, "same");
  StampCopy(*kept, kLwtMs);
  kept->SetValueByName("NAME", Variant::UString("kept-renamed.txt"));
  WriteCopy(*lost, "edited");
  // The later time marks the content as changed. Its new hash no longer matches the signed one,
  // and the signature is dropped while the upload is prepared.
  StampCopy(*lost, kCopyMs);
  std::unique_ptr<TFilesUpload> upload = files->BeginFilesUpdate();
  ASSERT_EQ(upload->Transfer().Count(), 2);
  EXPECT_TRUE(kept->IsSigned());
  EXPECT_EQ(kept->LastSignedHash(), kept->Hash());
  EXPECT_FALSE(lost->IsSigned());
  ExpectGolden("signature", upload->Transfer().ToString());
}

TEST_F(FileUpload, TheAnswerGivesArchiveAndBuildUnlessItsArchiveIsEmpty) {
  UseClass(kIntegrity);
  document_.checkedOut = document_.byMe = true;
  RefPtr<TDocumentFiles> files = Stored({{"F1", "a.txt", 0, 2}, {"F2", "b.txt", 0, 2}});
  for (std::int32_t i = 0; i < 2; ++i) {
    WriteCopy(*files->Get(i), "new content");
    StampCopy(*files->Get(i), kCopyMs);
  }
  std::unique_ptr<TFilesUpload> upload = files->BeginFilesUpdate();
  ASSERT_EQ(upload->Transfer().Count(), 2);
  // The server's answer: a new archive for a.txt, an empty one for b.txt.
  upload->Transfer().Get(0)->fArchiveID = "NEWARCH";
  upload->Transfer().Get(0)->fBuild = 3;
  upload->Transfer().Get(1)->fArchiveID = "";
  // Build 9 comes with an empty archive and must be ignored along with it: b.txt keeps "ARCH-F2"
  // and build 2, while a.txt takes "NEWARCH" and build 3.
  upload->Transfer().Get(1)->fBuild = 9;
  files->EndFilesUpdate(upload->FileTransfer());
  EXPECT_EQ(files->Get(0)->ArchiveID(), "NEWARCH");
  EXPECT_EQ(files->Get(0)->VersionBuild(), 3);
  EXPECT_EQ(files->Get(1)->ArchiveID(), "ARCH-F2");
  EXPECT_EQ(files->Get(1)->VersionBuild(), 2);
  for (std::int32_t i = 0; i < 2; ++i) {
    TDocumentFile* file = files->Get(i);
    EXPECT_EQ(file->Status(), usUnmodified) << file->GetName();
    // Both files take the time of their copy as the stored time, even the one whose archive was
    // not replaced. That is what makes them unmodified again.
    EXPECT_EQ(DateTimeToUnixMs(file->LastWriteTime()), kCopyMs) << file->GetName();
    EXPECT_EQ(DateTimeToUnixMs(file->PathLastWriteTime()), kCopyMs) << file->GetName();
    EXPECT_FALSE(file->IsChanged()) << file->GetName();
  }
}

TEST_F(FileUpload, AnEmptyFileGetsTheDigestOfNoBytes) {
  UseClass(kIntegrity);
  document_.isNew = true;
  RefPtr<TDocumentFiles> files = Stored({});
  const std::string empty;
  TDocumentFile* file = AddNew(*files, "F1", "empty.txt", &empty);
  std::unique_ptr<TFilesUpload> upload = files->BeginFilesUpdate();
  // The hash is worked out while the upload is prepared, and the entry and its manifest item must
  // agree on it. An empty file still gets a real digest, unlike a folder, whose hash is 64 zeros.
  EXPECT_EQ(file->Hash(), kEmptyDigest);
  EXPECT_EQ(upload->Transfer().Get(0)->fHash, kEmptyDigest);
  EXPECT_EQ(upload->Transfer().Get(0)->fSize, 0u);
}

TEST_F(FileUpload, ContentOf4GiBIsRefusedBeforeAnythingIsSent) {
  UseClass(kIntegrity);
  document_.isNew = true;
  RefPtr<TDocumentFiles> files = Stored({});
  const std::string empty;
  TDocumentFile* file = AddNew(*files, "F1", "huge.bin", &empty);
  // 0x100000000 is 4294967296, one more than 32 unsigned bits can hold. Extending the file this
  // way sets its size without writing 4 GiB to the disk.
  ASSERT_EQ(::truncate(file->Path().c_str(), 0x100000000LL), 0);  // sparse
  StampCopy(*file, kCopyMs);
  try {
    // The error must come from the preparation itself and name the file and the limit. TearDown
    // then also checks that the failed attempt left no temporary file behind.
    files->BeginFilesUpdate();
    FAIL() << "no error";
  } catch (const EClientError& error) {
    EXPECT_NE(std::string(error.what()).find("\"huge.bin\""), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("4 GiB"), std::string::npos) << error.what();
  }
}

TEST_F(FileUpload, AChangeInsideAFolderCountsForTheList) {
  UseClass(0);
  document_.checkedOut = document_.byMe = true;
  RefPtr<TDocumentFiles> files = Stored({{"D1", "dir", 1}, {"F1", "dir/a.txt"}});
  // The file sits inside the folder, so the list has one top-level entry, and a search by name has
  // to go into folders to find the file.
  ASSERT_EQ(files->Count(), 1);
  TDocumentFile* inner = files->GetByName("dir/a.txt", true);
  ASSERT_NE(inner, nullptr);
  WriteCopy(*inner, "aaaa");
  StampCopy(*inner, kLwtMs);
  EXPECT_FALSE(files->HasChanges());
  // The bytes stay the same and the time alone moves, which is enough to count as a change and to
  // reach the outer list through the folder.
  StampCopy(*inner, kCopyMs);
  EXPECT_TRUE(files->HasChanges());
  EXPECT_TRUE(files->IsModified());
  std::unique_ptr<TFilesUpload> upload = files->BeginFilesUpdate();
  // The folder itself did not change and sends no item; the single item belongs to the file inside
  // it.
  ASSERT_EQ(upload->Transfer().Count(), 1);
  EXPECT_EQ(upload->Transfer().Get(0)->fFileName, "dir/a.txt");
  EXPECT_EQ(upload->Transfer().Get(0)->fAction, "update");
}

}  // namespace
}  // namespace orv::test
