// A document's files saved to the stand-in with the document (the
// record-save seed's DOCS class keeps them zipped, enciphered and hashed):
// a new document with a file and a folder, a file in the folder changed in
// a working version and saved again, and another user's download of each
// state byte for byte, which checks the stored hash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/records/record_save/record_save_support.h"
#include "common/environment.h"
#include "common/file_utils.h"
#include "common/variant_utils.h"
#include "rtl/guid.h"
#include "rtl/scratch_dir.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// Saves a document with files through one user's session and reads the files back through
// another's, so the bytes compared have passed through the server. The fixture logs in both users
// against one record-save server and moves the cache to a scratch folder for the time of the test.
// Because the two sessions share that cache, Downloaded deletes the local copies before it
// retrieves a file; otherwise it could read what the first user wrote. The test goes through add,
// check-out, edit and check-in in that order, and each later step relies on the state the earlier
// one left.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Gives the owner write permission on a folder and what lies below it, because stored copies are
// read-only and removing an entry needs a writable folder. A folder that was never created is
// skipped, since the iterator would throw on a missing path.
void MakeWritable(const std::string& folder) {
  std::error_code ignored;
  if (!fs::exists(folder, ignored)) return;
  fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
}

// Fills in the fields a new entry needs by hand: a fresh ID, the name with its folder part, and
// FLAG 1 for a folder or 0 for a file. The list the entry was added to keeps it; callers get a
// plain pointer.
TDocumentFile* AddEntry(TDocumentFiles& files, const std::string& name, bool folder) {
  auto* file = dynamic_cast<TDocumentFile*>(files.Add());
  file->SetValueByName("ID", Variant::UString(TGUID::NewGuid().ToHexUpper()));
  file->SetValueByName("NAME", Variant::UString(name));
  file->SetValueByName("FLAG", Variant(folder ? 1 : 0));
  return file;
}

class DocumentUploadStandIn : public SessionTest {
 protected:
  // The old cache root is kept in saved_ before the setting changes, and the setting changes
  // before the logins, so both sessions work in the scratch folder from the start.
  DocumentUploadStandIn() : saved_(Environment().CacheRootDir()) {
    Environment().SetCacheRootDir(root_.path() + "/");
    demo_ = LogInFacade(RecordSaveServer(), "demo", "demo");
    viewer_ = LogInFacade(RecordSaveServer(), "viewer", "viewer");
  }
  // This body runs before the members are destroyed. Since root_ is declared first it goes last,
  // after both sessions, and by then its read-only copies can be deleted.
  ~DocumentUploadStandIn() override {
    MakeWritable(root_.path());
    Environment().SetCacheRootDir(saved_);
  }

  static TDataClass* Docs(TSession& session) {
    TDataClass* docs = session.GetDataClasses()->GetByName("DOCS");
    if (!docs) throw std::runtime_error("no DOCS class");
    return docs;
  }
  // What viewer downloads of the document's file, its working copies gone
  // first (both users share this process's cache).
  std::string Downloaded(const std::string& id, const std::string& name) {
    RefPtr<TDataRecord> read = viewer_->Get<TDataRecord>(Docs(*viewer_), false, id);
    if (!read) throw std::runtime_error("no document " + id);
    MakeWritable(read->CacheDir());
    // Without this, a copy left by demo could satisfy the comparison and nothing would be proved
    // about the server.
    fs::remove_all(read->CacheDir());
    TDocumentFile* file = read->Files()->GetByName(name, true);
    if (!file) throw std::runtime_error("no file " + name);
    file->Retrieve();
    return FileText(file->Path());
  }

  ScratchDir root_;
  std::string saved_;
  std::unique_ptr<TSession> demo_;
  std::unique_ptr<TSession> viewer_;
};

TEST_F(DocumentUploadStandIn, FilesTravelWithTheDocumentAndComeBackByteForByte) {
  RefPtr<TDataRecord> doc = demo_->New<TDataRecord>(Docs(*demo_));
  doc->SetValueByName("NAME", Variant::UString("Handbook"));
  TDocumentFiles* files = doc->Files();
  ASSERT_NE(files, nullptr);
  TDocumentFile* readme = AddEntry(*files, "readme.txt", false);
  WriteFile(readme->Path(), "read me first\n");
  TDocumentFile* folder = AddEntry(*files, "chapters", true);
  fs::create_directories(folder->Path());
  TDocumentFile* inner = AddEntry(*folder->Files(), "chapters/one.txt", false);
  // The length is given because the text starts with a zero byte, which would otherwise end it at
  // once. The 18 bytes are the 17 written ones and the literal's closing zero; with 5000 times 'z'
  // the file has 5018 bytes, among them a CR LF that must come back unchanged.
  const std::string binary = std::string("\0\x01\xFF chapter one\r\n", 18) + std::string(5000, 'z');
  WriteFile(inner->Path(), binary);

  doc->Save();
  const LoggedRequest add = RecordSaveServer().Last();
  EXPECT_EQ(add.path, "/document/add");
  EXPECT_EQ(add.outcome, "ok");
  EXPECT_FALSE(doc->IsNew());
  for (TDocumentFile* file : {readme, inner}) {
    EXPECT_FALSE(file->ArchiveID().empty()) << file->GetName();
    EXPECT_EQ(file->Status(), usUnmodified) << file->GetName();
    EXPECT_TRUE(file->GetIsCompressed() && file->GetIsEncrypted()) << file->GetName();
    // Checked in: the copies are the stored state, read-only at LWT.
    EXPECT_TRUE(file->PathIsReadOnly()) << file->GetName();
    EXPECT_EQ(DateTimeToUnixMs(file->PathLastWriteTime()), DateTimeToUnixMs(file->LastWriteTime()))
        << file->GetName();
  }
  EXPECT_FALSE(doc->IsChanged());
  const std::string id = doc->GetID();
  EXPECT_EQ(Downloaded(id, "readme.txt"), "read me first\n");
  EXPECT_EQ(Downloaded(id, "chapters/one.txt"), binary);

  // A working version, as a check-out makes it; the changed file in the
  // folder is saved into it and checked in.
  ISession* server = demo_->op();
  RefPtr<TDataRecord> stored = demo_->Get<TDataRecord>(Docs(*demo_), false, id);
  ASSERT_TRUE(stored);
  const std::string version = V2Str(stored->GetValueByName("VER"));
  server->DocumentCheckOut(nullptr, Docs(*demo_), id, version, "", "Handbook");
  stored = demo_->Get<TDataRecord>(Docs(*demo_), false, id);
  // Sets STATUS on the record in memory; the assertion below then confirms that the record counts
  // as checked out by demo before its files are touched.
  stored->InternalSetValueByIndex(stored->IndexOfField("STATUS"), Variant(std::int32_t{1}), false);
  ASSERT_TRUE(stored->IsCheckedOutByMe());
  const std::string working = V2Str(stored->GetValueByName("WVER"));
  TDocumentFile* changed = stored->Files()->GetByName("chapters/one.txt", true);
  ASSERT_NE(changed, nullptr);
  changed->Retrieve();
  // A checked-out document gets a writable copy, unlike the read-only copies seen after the first
  // save.
  ASSERT_FALSE(changed->PathIsReadOnly());
  WriteFile(changed->Path(), "chapter one, second edition\n");
  SetPathLastWriteTimeUTC(changed->Path(), NowUTC());
  EXPECT_TRUE(stored->IsModified()) << "a change inside a folder counts";

  stored->Save();
  EXPECT_EQ(RecordSaveServer().Last().path, "/document/edit");
  EXPECT_EQ(RecordSaveServer().Last().outcome, "ok");
  EXPECT_EQ(changed->Status(), usUnmodified);
  EXPECT_FALSE(stored->Files()->HasChanges());
  server->DocumentCheckIn(nullptr, Docs(*demo_), id, working, 1, 1, "second edition");
  // Read after the check-in, so viewer sees the second edition; the untouched readme has to
  // survive the same edit.
  EXPECT_EQ(Downloaded(id, "chapters/one.txt"), "chapter one, second edition\n");
  EXPECT_EQ(Downloaded(id, "readme.txt"), "read me first\n");
}

}  // namespace
}  // namespace orv::test
