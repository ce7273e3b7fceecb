// Copies left at a name's place by something else than its entry: an
// earlier entry of the name in a cache another session's change passed by,
// a rolled-back delete whose name a new entry took, an undone check-out, a
// refused add. None is shown, flagged or sent as an entry's content, none
// stays for good, and an edit never saved is kept. What the server stores
// is read back by a second session in a cache of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "client/documents/document_workflow/workflow_support.h"
#include "client/session/scope_stack.h"
#include "common/environment.h"
#include "common/file_utils.h"
#include "rtl/date_time.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// Another cache root while it lives: what a run elsewhere keeps.
class OtherCache {
 public:
  OtherCache() : saved_(Environment().CacheRootDir()) {
    Environment().SetCacheRootDir(root_.path() + "/");
  }
  ~OtherCache() { Environment().SetCacheRootDir(saved_); }
  OtherCache(const OtherCache&) = delete;
  OtherCache& operator=(const OtherCache&) = delete;

 private:
  ScratchDir root_;
  std::string saved_;
};

class LeftCopiesTest : public WorkflowTest {
 protected:
  std::string Source(const std::string& text) {
    const std::string path = scratch_.path() + "/source" + std::to_string(++count_);
    WriteText(path, text);
    return path;
  }
  // Every named file's content as ann reads it in a fresh cache.
  std::map<std::string, std::string> StoredElsewhere(const std::string& id) {
    const OtherCache fresh;
    std::map<std::string, std::string> content;
    RefPtr<TDataRecord> doc = Read(*ann_, id);
    for (TDocumentFile* file : doc->Files()->AllFiles()) {
      if (file->GetIsFolder()) continue;
      file->Retrieve();
      content[file->GetName()] = ReadText(file->Path());
    }
    return content;
  }
  static bool HoldsAside(const std::string& folder) {
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
      if (entry.path().filename().string().starts_with(".~")) return true;
    return false;
  }

  ScratchDir scratch_;
  int count_ = 0;
};

// Another session replaces two entries by new ones of their names. This
// cache still holds the old entries' copies there: the one as stored goes
// and the new entry is downloaded; the one edited and never saved stays,
// unflagged and unsent, and the retrieve says so until the user moves it.
TEST_F(LeftCopiesTest, ACopyOfAnEarlierEntryOfTheNameIsNeverTheNewEntrys) {
  RefPtr<TDataRecord> created = NewDocument("Replaced elsewhere");
  created->Files()->Add("c:d.txt", Source("cd\n"));
  created->Files()->Add("k.txt", Source("k\n"));
  created->Save();
  const std::string id = created->GetID();
  RefPtr<TDataRecord> doc = Read(*demo_, id);
  for (const char* name : {"c:d.txt", "k.txt"}) doc->Files()->GetByName(name, true)->Retrieve();
  const std::string edited = doc->Files()->GetByName("c:d.txt", true)->Path();
  WriteText(edited, "unsaved edit of the old c:d\n");
  SetPathLastWriteTimeUTC(edited, NowUTC());
  {
    const OtherCache elsewhere;
    RefPtr<TDataRecord> other = Read(*ann_, id);
    other->CheckOut();
    other->Files()->GetByName("c:d.txt", true)->SetName("old c:d.txt");
    other->Files()->GetByName("k.txt", true)->SetName("old k.txt");
    other->Files()->Add("c:d.txt", Source("new cd\n"));
    other->Files()->Add("k.txt", Source("new k\n"));
    other->Save();
    other->CheckIn(-1, -1, "replaced");
  }
  doc = Read(*demo_, id);
  doc->CheckOut();
  TDocumentFile& cd = *doc->Files()->GetByName("c:d.txt", true);
  TDocumentFile& k = *doc->Files()->GetByName("k.txt", true);
  k.Retrieve();
  EXPECT_EQ(ReadText(k.Path()), "new k\n");
  EXPECT_THAT(RaisedBy([&] { cd.Retrieve(); }).text,
              HasSubstr("unsaved changes of an earlier file named \"c:d.txt\""));
  EXPECT_FALSE(cd.IsModified());
  EXPECT_FALSE(cd.IsModifiedLocally());
  doc->Save();
  EXPECT_EQ(ReadText(edited), "unsaved edit of the old c:d\n");
  fs::rename(edited, scratch_.path() + "/kept");
  cd.Retrieve();
  EXPECT_EQ(ReadText(cd.Path()), "new cd\n");
  doc->CheckIn(-1, -1, "");
  EXPECT_EQ(StoredElsewhere(id), (std::map<std::string, std::string>{{"a.txt", "first\n"},
                                                                     {"c:d.txt", "new cd\n"},
                                                                     {"k.txt", "new k\n"},
                                                                     {"old c:d.txt", "cd\n"},
                                                                     {"old k.txt", "k\n"}}));
}

// A delete saved in a scope that rolls back: when a new entry took the name
// meanwhile, the deleted file's set-aside copy does not stay beside the
// copies.
TEST_F(LeftCopiesTest, ASetAsideCopyThatCannotGoBackGoes) {
  RefPtr<TDataRecord> created = NewDocument("Set aside");
  created->Files()->Add("b.txt", Source("b\n"));
  created->Save();
  RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
  doc->CheckOut();
  TDocumentFile* deleted = doc->Files()->GetByName("b.txt", true);
  deleted->Retrieve();
  deleted->Delete();
  TScopeStack& scopes = *demo_->Scopes();
  const TScopeStack::TScopeId scope = scopes.Open(demo_->AcquireScopeTransaction());
  doc->Save();
  doc->Files()->Add("b.txt", Source("new b\n"));
  scopes.End(scope, false);
  EXPECT_FALSE(HoldsAside(doc->FilesCacheDir()));
  doc->Save();
  doc->CheckIn(-1, -1, "");
  EXPECT_FALSE(HoldsAside(doc->FilesCacheDir()));
}

// An undone check-out removes the copies it discards: of new, renamed and
// edited entries, and the folders of renamed folders; the stored ones are
// downloaded as stored. A refused add leaves no folder it made.
TEST_F(LeftCopiesTest, AnUndoneCheckOutAndARefusedAddLeaveNoCopies) {
  RefPtr<TDataRecord> created = NewDocument("Undone");
  created->Files()->Add("f/x.txt", Source("fx\n"));
  created->Files()->Add("e.txt", Source("e\n"));
  created->Save();
  RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
  doc->CheckOut();
  TDocumentFiles& files = *doc->Files();
  TDocumentFile& e = *files.GetByName("e.txt", true);
  e.Retrieve();
  WriteText(e.Path(), "discarded e\n");
  SetPathLastWriteTimeUTC(e.Path(), NowUTC());
  const std::string editedPath = e.Path();
  files.GetByName("f/x.txt", true)->Retrieve();
  files.GetByName("f", true)->SetName("g");
  const std::string renamed = files.GetByName("g", true)->Path();
  const std::string added = files.Add("z.txt", Source("discarded z\n"))->Path();
  std::string deep = "top";
  for (char level = 'a'; level < 'u'; ++level) deep += "/" + std::string(240, level);
  EXPECT_FALSE(RaisedBy([&] { files.Add(deep + "/deep.txt", Source("deep\n")); }).text.empty());
  EXPECT_FALSE(fs::exists(doc->FilesCacheDir() + "/top"));
  doc->UndoCheckOut();
  for (const std::string& path : {renamed, added, editedPath})
    EXPECT_FALSE(fs::exists(path)) << path;

  doc = Read(*demo_, created->GetID());
  TDocumentFile& stored = *doc->Files()->GetByName("e.txt", true);
  stored.Retrieve();
  EXPECT_EQ(ReadText(stored.Path()), "e\n");
  EXPECT_EQ(StoredElsewhere(created->GetID()),
            (std::map<std::string, std::string>{
                {"a.txt", "first\n"}, {"e.txt", "e\n"}, {"f/x.txt", "fx\n"}}));
}

// A files export read as a record's export is refused; its folder entry ""
// comes back with the import into the file list.
TEST_F(LeftCopiesTest, AFilesExportIsNoRecordsAndItsEmptyFolderEntryComesBack) {
  const std::string folder = scratch_.path() + "/files export";
  WriteText(folder + "/files.json",
            R"([{"name":"","hash":"","size":0,"folder":true,"encrypted":false,)"
            R"("compressed":false},{"name":"k.txt","hash":"","size":2,"folder":false,)"
            R"("encrypted":false,"compressed":false}])");
  WriteText(folder + "/files/k.txt", "k\n");

  RefPtr<TDataRecord> target = NewDocument("Target");
  target->Save();
  target = Read(*demo_, target->GetID());
  target->CheckOut();
  EXPECT_THAT(RaisedBy([&] { target->ImportData(folder, false, false); }).text,
              HasSubstr("holds \"files.json\" but no \"attributes.json\""));
  ASSERT_NE(target->Files()->GetByName("a.txt", true), nullptr);
  EXPECT_EQ(target->Files()->GetByName("k.txt", true), nullptr);
  target->Files()->ImportData(folder);
  EXPECT_NE(target->Files()->GetByName("", true), nullptr);
  target->Save();
  target->CheckIn(-1, -1, "");
  bool empty = false;
  RefPtr<TDataRecord> stored = Read(*ann_, target->GetID());
  for (TDocumentFile* file : stored->Files()->AllFiles())
    empty = empty || (file->GetName().empty() && file->GetIsFolder());
  EXPECT_TRUE(empty);
  EXPECT_EQ(StoredElsewhere(target->GetID()),
            (std::map<std::string, std::string>{{"k.txt", "k\n"}}));
}

}  // namespace
}  // namespace orv::test
