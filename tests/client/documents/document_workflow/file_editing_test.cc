// Editing a document's files against the stand-in: unique names, the
// check-out rule, renames and moves that carry the working copies along,
// deleting new and stored entries, replaced content reaching the server,
// and a checked-out class marking its rewritten class file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "client/documents/document_workflow/workflow_support.h"
#include "client/records/data_class.h"
#include "common/exceptions.h"
#include "common/file_utils.h"
#include "common/variant_utils.h"
#include "rtl/date_time.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// Most tests here create a document as demo, reopen it with Read so that they work on the stored
// record, change its files, and then read it as ann after the check-in to see what the server
// holds. Tests that only look at names and working copies stay on the new document, whose files
// can be changed without a check-out.
class FileEditingTest : public WorkflowTest {
 protected:
  // A file outside every cache folder with the text.
  std::string Source(const std::string& name, const std::string& text) {
    // The path depends on the name alone, so a second call with the same name overwrites the first
    // source. Sources needed side by side must have different names.
    const std::string path = sources_.path() + "/" + name;
    WriteText(path, text);
    return path;
  }
  // Collects full names, folders included: an entry x.txt inside folder a comes out as "a/x.txt".
  static std::vector<std::string> Names(TDocumentFiles& files) {
    std::vector<std::string> names;
    for (TDocumentFile* file : files.AllFiles()) names.push_back(file->GetName());
    return names;
  }
  // A stored document of demo's, checked out by demo.
  RefPtr<TDataRecord> CheckedOut() {
    // NewDocument supplies the single file a.txt that the tests using this helper look up. The
    // check-out is made on the record read back, not on the one that was just created.
    RefPtr<TDataRecord> doc = NewDocument("Editing");
    doc->Save();
    doc = Read(*demo_, doc->GetID());
    doc->CheckOut();
    return doc;
  }

  ScratchDir sources_;
};

// A taken name gets a counter before its extension, or at the end if it has none: three adds of
// report.pdf give report.pdf, report (1).pdf and report (2).pdf, while the second notes becomes
// notes (1). Inside a folder the counter goes on the file's own name, as in a/x (1).txt.
TEST_F(FileEditingTest, UniqueNames) {
  RefPtr<TDataRecord> doc = NewDocument("Names");
  TDocumentFiles& files = *doc->Files();
  const std::string report = Source("report.pdf", "%PDF");
  const std::string notes = Source("notes", "n");
  for (int i = 0; i < 3; ++i) files.Add("report.pdf", report);
  files.Add("notes", notes);
  files.Add("notes", notes);
  TDocumentFile* folder = files.Add("a", "");
  // An entry added with an empty source path is made a folder here, before anything is added to
  // its own list.
  folder->SetIsFolder(true);
  folder->Files()->Add("x.txt", Source("x.txt", "x"));
  TDocumentFile* second = folder->Files()->Add("x.txt", Source("x.txt", "x"));
  EXPECT_THAT(Names(files),
              testing::ElementsAre("a.txt", "report.pdf", "report (1).pdf", "report (2).pdf",
                                   "notes", "notes (1)", "a", "a/x.txt", "a/x (1).txt"));
  // The renamed duplicates must carry the source's content too, not just a free name.
  EXPECT_EQ(ReadText(files.GetByName("report (2).pdf", false)->Path()), "%PDF");
  EXPECT_EQ(second->GetSize(), 1);
  EXPECT_FALSE(second->PathIsReadOnly());
  EXPECT_EQ(second->GetID().size(), 32u);
}

// Adding worked on the new record, so the document is saved and read again to get a stored one
// that nobody has checked out.
TEST_F(FileEditingTest, AddingNeedsTheCheckOut) {
  RefPtr<TDataRecord> created = NewDocument("Locked files");
  created->Save();
  RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
  // A try block instead of EXPECT_THROW, because the message and the method name are checked as
  // well.
  try {
    doc->Files()->Add("b.txt", Source("b.txt", "b"));
    FAIL() << "added without check-out";
  } catch (const EClientError& e) {
    EXPECT_STREQ(e.what(), "Checkout the document before adding or modifying its files!");
    EXPECT_EQ(e.Method(), "InternalAdd");
  }
  EXPECT_THROW(doc->Files()->GetByName("a.txt", false)->ReplaceFile(Source("c.txt", "c")),
               EClientError);
  // A list a script made on its own has no document to check out.
  RefPtr<TDocumentFiles> loose(New<TDocumentFiles>(demo_.get(), TDocumentFilesOwner{}, nullptr));
  // The source path is empty, so the refusal cannot come from a file that fails to open.
  EXPECT_THROW(loose->Add("x.txt", ""), EClientError);
}

TEST_F(FileEditingTest, RenameAndMoveCarryTheWorkingCopies) {
  RefPtr<TDataRecord> doc = NewDocument("Renamed", "content\n");
  TDocumentFile* file = doc->Files()->GetByName("a.txt", false);
  // Path() follows the entry's name, so the old path has to be taken before the rename.
  const std::string oldPath = file->Path();
  file->SetName("b.txt");
  EXPECT_FALSE(fs::exists(oldPath));
  EXPECT_EQ(ReadText(file->Path()), "content\n");
  file->SetExt(".md");
  EXPECT_EQ(file->GetName(), "b.md");
  EXPECT_EQ(ReadText(file->Path()), "content\n");

  // Into a document that has a file of that name already.
  RefPtr<TDataRecord> other = NewDocument("Target");
  other->Files()->GetByName("a.txt", false)->SetName("b.md");
  const std::string before = file->Path();
  // The target already holds b.md, so the moved entry becomes b (1).md. The checks go on with the
  // entry that Move returns, not with the pointer passed in.
  TDocumentFile* moved = other->Files()->Move(file);
  EXPECT_EQ(moved->GetName(), "b (1).md");
  EXPECT_EQ(moved->Records(), other->Files());
  // With true as the second argument, a missing name gives null, which is what shows that the
  // source list let go of the entry.
  EXPECT_EQ(doc->Files()->GetByName("b.md", true), nullptr);
  EXPECT_FALSE(fs::exists(before));
  EXPECT_EQ(ReadText(moved->Path()), "content\n");
  EXPECT_THAT(moved->Path(), testing::StartsWith(other->FilesCacheDir()));
}

TEST_F(FileEditingTest, AMovedFolderTakesItsChildrenToTheServer) {
  RefPtr<TDataRecord> created = NewDocument("Moved folder");
  TDocumentFile* folder = created->Files()->Add("f", "");
  folder->SetIsFolder(true);
  folder->Files()->Add("x.txt", Source("x.txt", "x\n"));
  created->Files()->Add("dest", "")->SetIsFolder(true);
  created->Save();

  RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
  doc->CheckOut();
  TDocumentFiles& files = *doc->Files();
  // The child is retrieved first so that there is a working copy for the move to carry. Its text
  // is read below without another Retrieve.
  files.GetByName("f/x.txt", true)->Retrieve();
  TDocumentFile* moved = files.GetByName("dest", false)->Files()->Move(files.GetByName("f", false));
  EXPECT_EQ(moved->GetName(), "dest/f");
  TDocumentFile* child = files.GetByName("dest/f/x.txt", true);
  ASSERT_NE(child, nullptr);
  EXPECT_THAT(child->Path(), testing::EndsWith("/dest/f/x.txt"));
  EXPECT_EQ(ReadText(child->Path()), "x\n");
  EXPECT_TRUE(child->IsModified()) << "the new name is a change the save reports";
  doc->Save();
  doc->CheckIn(-1, -1, "moved");

  RefPtr<TDataRecord> stored = Read(*ann_, doc->GetID());
  EXPECT_THAT(Names(*stored->Files()),
              testing::UnorderedElementsAre("a.txt", "dest", "dest/f", "dest/f/x.txt"));
  TDocumentFile* downloaded = stored->Files()->GetByName("dest/f/x.txt", true);
  ASSERT_NE(downloaded, nullptr);
  downloaded->Retrieve();
  EXPECT_EQ(ReadText(downloaded->Path()), "x\n");
}

// The new folder name contains a dot. Children must be prefixed with the whole of "v1.2", exactly
// as a later Add names y.txt, with nothing cut off as if it were an extension.
TEST_F(FileEditingTest, ARenamedFolderNamesItsChildrenAsAddingDoes) {
  RefPtr<TDataRecord> created = NewDocument("Renamed folder");
  TDocumentFile* folder = created->Files()->Add("f", "");
  folder->SetIsFolder(true);
  folder->Files()->Add("x.txt", Source("x.txt", "x\n"));
  created->Save();

  RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
  doc->CheckOut();
  TDocumentFiles& files = *doc->Files();
  files.GetByName("f/x.txt", true)->Retrieve();
  // The earlier pointer belongs to the list of the created record, so the folder is looked up
  // again in the one read back.
  folder = files.GetByName("f", false);
  folder->SetName("v1.2");
  TDocumentFile* child = files.GetByName("v1.2/x.txt", true);
  ASSERT_NE(child, nullptr);
  EXPECT_THAT(child->Path(), testing::EndsWith("/v1.2/x.txt"));
  EXPECT_EQ(ReadText(child->Path()), "x\n") << "the copy lies where the name says";
  EXPECT_EQ(folder->Files()->Add("y.txt", Source("y.txt", "y\n"))->GetName(), "v1.2/y.txt");
  doc->Save();
  doc->CheckIn(-1, -1, "renamed");

  RefPtr<TDataRecord> stored = Read(*ann_, doc->GetID());
  TDocumentFile* downloaded = stored->Files()->GetByName("v1.2/x.txt", true);
  ASSERT_NE(downloaded, nullptr);
  EXPECT_EQ(downloaded->Parent(), stored->Files()->GetByName("v1.2", false));
  downloaded->Retrieve();
  EXPECT_EQ(ReadText(downloaded->Path()), "x\n");
  EXPECT_EQ(stored->Files()->GetByName("f/x.txt", true), nullptr);
}

// The three names differ in one character only. Were two entries to share a working copy, one text
// would overwrite the other, or the edit of c?d.txt would be stored under a second name.
TEST_F(FileEditingTest, NamesAlikeOnDiskKeepTheirOwnContent) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"c:d.txt", "colon\n"}, {"c_d.txt", "plain\n"}, {"c?d.txt", "question\n"}};
  RefPtr<TDataRecord> created = NewDocument("Alike");
  for (std::size_t i = 0; i < files.size(); ++i)
    created->Files()->Add(files[i].first, Source("s" + std::to_string(i), files[i].second));
  created->Save();

  RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
  doc->CheckOut();
  // All three copies are fetched before the edit, so that a shared path would show up in the final
  // comparison.
  for (const auto& [name, content] : files) doc->Files()->GetByName(name, false)->Retrieve();
  TDocumentFile* edited = doc->Files()->GetByName("c?d.txt", false);
  // The copy is written directly on disk without telling the entry, so the save has to discover
  // the edit from the file itself. The write time is set explicitly to the current time.
  WriteText(edited->Path(), "edited\n");
  SetPathLastWriteTimeUTC(edited->Path(), NowUTC());
  doc->Save();
  doc->CheckIn(-1, -1, "one edited");

  RefPtr<TDataRecord> stored = Read(*ann_, doc->GetID());
  for (const auto& [name, content] : files) {
    TDocumentFile* file = stored->Files()->GetByName(name, false);
    ASSERT_NE(file, nullptr) << name;
    file->Retrieve();
    EXPECT_EQ(ReadText(file->Path()), name == "c?d.txt" ? "edited\n" : content) << name;
  }
}

TEST_F(FileEditingTest, DeletingNewAndStoredEntries) {
  RefPtr<TDataRecord> doc = CheckedOut();
  TDocumentFiles& files = *doc->Files();
  TDocumentFile* added = files.Add("new.txt", Source("new.txt", "n"));
  // Taken before the delete, since the new entry is dropped from the list by it.
  const std::string addedPath = added->Path();
  added->Delete();
  EXPECT_FALSE(files.HasDeletedFiles()) << "a new entry is dropped";
  EXPECT_FALSE(fs::exists(addedPath));

  TDocumentFile* stored = files.GetByName("a.txt", false);
  stored->Retrieve();
  const std::string storedPath = stored->Path();
  stored->Delete();
  EXPECT_TRUE(files.HasDeletedFiles());
  EXPECT_TRUE(fs::exists(storedPath)) << "until the server took the save";
  EXPECT_TRUE(doc->IsModified());
  doc->Save();
  EXPECT_EQ(WorkflowServer().Last().path, "/document/edit");
  EXPECT_FALSE(files.HasDeletedFiles());
  EXPECT_FALSE(fs::exists(storedPath));
  doc->CheckIn(-1, -1, "");
  // a.txt was the only stored file, so nothing is left.
  EXPECT_EQ(Read(*ann_, doc->GetID())->Files()->Count(), 0);
}

TEST_F(FileEditingTest, ReplacedContentReachesTheServer) {
  RefPtr<TDataRecord> doc = CheckedOut();
  TDocumentFile* file = doc->Files()->GetByName("a.txt", false);
  file->Retrieve();
  file->ReplaceFile(Source("other.txt", "replaced\n"));
  EXPECT_EQ(ReadText(file->Path()), "replaced\n");
  // Eight letters and the newline make 9 bytes.
  EXPECT_EQ(file->GetSize(), 9);
  doc->Save();
  doc->CheckIn(-1, -1, "replaced");
  RefPtr<TDataRecord> anns = Read(*ann_, doc->GetID());
  TDocumentFile* downloaded = anns->Files()->GetByName("a.txt", false);
  ASSERT_NE(downloaded, nullptr);
  // The copy is made writable and removed, so the text read afterwards can only come from the
  // Retrieve.
  SetPathReadOnly(downloaded->Path(), false);
  fs::remove(downloaded->Path());
  downloaded->Retrieve();
  EXPECT_EQ(ReadText(downloaded->Path()), "replaced\n");

  // A replacement with another extension renames the entry.
  RefPtr<TDataRecord> fresh = NewDocument("Pdf");
  TDocumentFile* renamed = fresh->Files()->GetByName("a.txt", false);
  // Only the extension is taken from the source, in its own case: a.txt replaced by scan.PDF
  // becomes a.PDF, not scan.PDF.
  renamed->ReplaceFile(Source("scan.PDF", "%PDF"));
  EXPECT_EQ(renamed->GetName(), "a.PDF");
}

TEST_F(FileEditingTest, ACheckedOutClassMarksItsClassFile) {
  std::unique_ptr<TSession> root = LogInFacade(WorkflowServer(), "root", "root-secret");
  TDataClass* tags = root->GetDataClasses()->GetByName("WF_TAGS");
  ASSERT_NE(tags, nullptr);
  tags->GetDefinition();
  tags->CheckOut();
  ASSERT_TRUE(tags->IsCheckedOutByMe());
  // With the old class.xml gone, the file checked below must be the one that SaveClassMeta writes.
  SetPathReadOnly(tags->CacheDir() + "class.xml", false);
  fs::remove(tags->CacheDir() + "class.xml");
  tags->SaveClassMeta();
  TDocumentFile* classFile = tags->Files()->GetByName("class.xml", true);
  ASSERT_NE(classFile, nullptr);
  EXPECT_TRUE(classFile->IsChangedLocally());
  EXPECT_FALSE(classFile->PathIsReadOnly());
  // Gives the check-out back, so that the class does not stay checked out by root after the test.
  root->op()->DocumentUndoCheckOut(nullptr, tags->DataClass(), tags->GetID(),
                                   V2Str(tags->GetValueByName("WVER")));
}

}  // namespace
}  // namespace orv::test
