// Copies left at a name's place by something else than its entry: an
// earlier entry of the name in a cache another session's change passed by,
// a rolled-back delete whose name a new entry took, an undone check-out, a
// refused add. None is shown, flagged or sent as an entry's content, none
// stays for good, and an edit never saved is kept. What the server stores
// is read back by a second session in a cache of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "client/documents/document_workflow/workflow_support.h"
#include "client/session/scope_stack.h"
#include "common/file_utils.h"
#include "rtl/date_time.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

class LeftCopiesTest : public WorkflowTest {
 protected:
  static bool HoldsAside(const std::string& folder) {
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
      if (entry.path().filename().string().starts_with(".~")) return true;
    return false;
  }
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
              HasSubstr("unsaved changes of the file \"old c:d.txt\", not the content of "
                        "\"c:d.txt\""));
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

// Files added after a save that rolls back stay in the list as unsaved
// adds with their copies, as edits made after that save stay: also a new
// entry of the name whose delete the rollback undid, and whether or not a
// later save of the same transaction stored them. The next save stores
// them beside what came back.
TEST_F(LeftCopiesTest, FilesAddedAfterARolledBackSaveStayWithTheirCopies) {
  for (const bool savedAgain : {false, true}) {
    SCOPED_TRACE(savedAgain ? "saved again in the transaction" : "added only");
    RefPtr<TDataRecord> created = NewDocument(savedAgain ? "Added and saved after" : "Added after");
    created->Files()->Add("b.txt", Source("b\n"));
    created->Files()->Add("f/x.txt", Source("fx\n"));
    created->Save();
    RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
    doc->CheckOut();
    TDocumentFiles& files = *doc->Files();
    files.GetByName("b.txt", true)->Retrieve();
    files.GetByName("b.txt", true)->Delete();
    TDocumentFile& a = *files.GetByName("a.txt", true);
    a.Retrieve();
    WriteText(a.Path(), "a before the save\n");
    SetPathLastWriteTimeUTC(a.Path(), NowUTC());
    TScopeStack& scopes = *demo_->Scopes();
    const TScopeStack::TScopeId scope = scopes.Open(demo_->AcquireScopeTransaction());
    doc->Save();
    std::map<std::string, std::string> added;
    for (const auto& [name, text] : std::map<std::string, std::string>{
             {"b.txt", "new b\n"}, {"n:m.txt", "n after\n"}, {"f/y.txt", "fy after\n"}})
      added[files.Add(name, Source(text))->Path()] = text;
    if (savedAgain) doc->Save();
    scopes.End(scope, false);

    for (const char* name : {"b.txt", "n:m.txt", "f/y.txt"}) {
      TDocumentFile* file = files.GetByName(name, true);
      ASSERT_NE(file, nullptr) << name;
      EXPECT_TRUE(file->IsNew()) << name;
    }
    for (const auto& [path, text] : added) EXPECT_EQ(ReadText(path), text) << path;
    EXPECT_EQ(ReadText(a.Path()), "a before the save\n");
    doc->Save();
    doc->CheckIn(-1, -1, "");
    for (const auto& [path, text] : added) EXPECT_EQ(ReadText(path), text) << path;
    EXPECT_EQ(StoredElsewhere(created->GetID()),
              (std::map<std::string, std::string>{{"a.txt", "a before the save\n"},
                                                  {"b.txt", "new b\n"},
                                                  {"f/x.txt", "fx\n"},
                                                  {"f/y.txt", "fy after\n"},
                                                  {"n:m.txt", "n after\n"}}));
  }
}

// Saves during a check-out that is undone left copies of what the server
// no longer holds: the undo removes them (edited, renamed and added files
// saved before the undo), so a later check-out stores none of the undone
// work, and the cache shows the stored files unmodified.
TEST_F(LeftCopiesTest, AnUndoneCheckOutRemovesTheCopiesOfItsSaves) {
  RefPtr<TDataRecord> created = NewDocument("Saved then undone");
  created->Files()->Add("p.txt", Source("p0\n"));
  created->Files()->Add("q.txt", Source("q0\n"));
  created->Files()->Add("c:d.txt", Source("cd0\n"));
  created->Save();
  const std::string id = created->GetID();
  RefPtr<TDataRecord> doc = Read(*demo_, id);
  doc->CheckOut();
  TDocumentFiles& files = *doc->Files();
  TDocumentFile& p = *files.GetByName("p.txt", true);
  p.Retrieve();
  WriteText(p.Path(), "p1 undone\n");
  SetPathLastWriteTimeUTC(p.Path(), NowUTC());
  files.GetByName("c:d.txt", true)->Retrieve();
  files.GetByName("c:d.txt", true)->SetName("r.txt");
  const std::string renamed = files.GetByName("r.txt", true)->Path();
  const std::string added = files.Add("n.txt", Source("n undone\n"))->Path();
  doc->Save();
  const std::string edited = p.Path();
  doc->UndoCheckOut();
  for (const std::string& path : {edited, renamed, added}) EXPECT_FALSE(fs::exists(path)) << path;

  doc = Read(*demo_, id);
  for (TDocumentFile* file : doc->Files()->AllFiles()) {
    file->Retrieve();
    EXPECT_FALSE(file->IsModifiedLocally()) << file->GetName();
  }
  doc->CheckOut();
  TDocumentFile& q = *doc->Files()->GetByName("q.txt", true);
  q.Retrieve();
  WriteText(q.Path(), "q1\n");
  SetPathLastWriteTimeUTC(q.Path(), NowUTC());
  doc->Save();
  doc->CheckIn(-1, -1, "");
  EXPECT_EQ(StoredElsewhere(id), (std::map<std::string, std::string>{{"a.txt", "first\n"},
                                                                     {"c:d.txt", "cd0\n"},
                                                                     {"p.txt", "p0\n"},
                                                                     {"q.txt", "q1\n"}}));
}

// Another session renamed an entry this cache holds an unsaved edit of,
// and replaced another: the edit follows its entry to the new name (shown
// modified, sent by the save), while the replaced entry's edit stays at the
// place the new entry of its name holds. Adding a file of that name, with
// content or without, is refused naming that copy, which stays as it is
// (once the user moved it, the add goes through); renaming the new entry
// leaves the old entry's edited copy where it is, unflagged.
TEST_F(LeftCopiesTest, AnAddOrARenameNeverTakesAnotherEntrysUnsavedEdit) {
  RefPtr<TDataRecord> created = NewDocument("Renamed elsewhere");
  created->Files()->Add("r.txt", Source("r0\n"));
  created->Files()->Add("e.txt", Source("e0\n"));
  created->Save();
  const std::string id = created->GetID();
  RefPtr<TDataRecord> doc = Read(*demo_, id);
  std::map<std::string, std::string> edits;
  for (const char* name : {"r.txt", "e.txt"}) {
    TDocumentFile& file = *doc->Files()->GetByName(name, true);
    file.Retrieve();
    edits[file.Path()] = "unsaved " + std::string(name) + "\n";
    WriteText(file.Path(), edits[file.Path()]);
    SetPathLastWriteTimeUTC(file.Path(), NowUTC());
  }
  const std::string edited = doc->Files()->GetByName("r.txt", true)->Path();
  const std::string replaced = doc->Files()->GetByName("e.txt", true)->Path();
  {
    const OtherCache elsewhere;
    RefPtr<TDataRecord> other = Read(*ann_, id);
    other->CheckOut();
    other->Files()->GetByName("r.txt", true)->SetName("r2.txt");
    other->Files()->GetByName("e.txt", true)->SetName("old e.txt");
    other->Files()->Add("e.txt", Source("new e\n"));
    other->Save();
    other->CheckIn(-1, -1, "renamed");
  }
  doc = Read(*demo_, id);
  doc->CheckOut();
  TDocumentFiles& files = *doc->Files();
  TDocumentFile& e = *files.GetByName("e.txt", true);
  e.SetName("e2.txt");
  e.Retrieve();
  EXPECT_EQ(ReadText(e.Path()), "new e\n");
  EXPECT_EQ(ReadText(replaced), edits[replaced]);
  TDocumentFile& moved = *files.GetByName("r2.txt", true);
  EXPECT_TRUE(moved.IsModified());
  moved.Retrieve();
  EXPECT_EQ(ReadText(moved.Path()), edits[edited]);
  EXPECT_FALSE(fs::exists(edited));
  for (const std::string& content : {std::string(), Source("new e\n")}) {
    EXPECT_THAT(RaisedBy([&] { files.Add("e.txt", content); }).text,
                HasSubstr("\"" + replaced + "\" holds unsaved changes"));
    EXPECT_EQ(files.GetByName("e.txt", true), nullptr);
    EXPECT_EQ(ReadText(replaced), edits[replaced]);
  }
  fs::rename(replaced, scratch_.path() + "/kept");
  files.Add("e.txt", Source("e again\n"));
  files.Add("r.txt", Source("new r\n"));
  doc->Save();
  doc->CheckIn(-1, -1, "");
  EXPECT_EQ(ReadText(scratch_.path() + "/kept"), edits[replaced]);
  EXPECT_EQ(StoredElsewhere(id),
            (std::map<std::string, std::string>{{"a.txt", "first\n"},
                                                {"e.txt", "e again\n"},
                                                {"e2.txt", "new e\n"},
                                                {"old e.txt", "e0\n"},
                                                {"r.txt", "new r\n"},
                                                {"r2.txt", "unsaved r.txt\n"}}));
}

// The same user changes a file from another cache while this cache holds an
// unsaved edit of it made from the content stored before. The retrieve
// never replaces that edit by the newer content: it is refused naming the
// copy, which stays as it is, unflagged and unsent, until the user moves it.
TEST_F(LeftCopiesTest, ARetrieveNeverReplacesAnEditMadeBeforeAnotherCacheStoredTheFile) {
  RefPtr<TDataRecord> created = NewDocument("Changed from another cache");
  created->Save();
  const std::string id = created->GetID();
  RefPtr<TDataRecord> doc = Read(*demo_, id);
  doc->CheckOut();
  TDocumentFile& mine = *doc->Files()->GetByName("a.txt", true);
  mine.Retrieve();
  const std::string edited = mine.Path();
  EditCopy(mine, "edit of this cache\n");
  {
    const OtherCache elsewhere;
    RefPtr<TDataRecord> other = Read(*demo_, id);
    TDocumentFile& theirs = *other->Files()->GetByName("a.txt", true);
    theirs.Retrieve();
    WriteText(theirs.Path(), "edit of the other cache\n");
    SetPathLastWriteTimeUTC(theirs.Path(), TDateTime(NowUTC() + 1.0 / 24));
    other->Save();
    other->CheckIn(-1, -1, "from elsewhere");
  }
  doc = Read(*demo_, id);
  doc->CheckOut();
  TDocumentFile& a = *doc->Files()->GetByName("a.txt", true);
  EXPECT_THAT(RaisedBy([&] { a.Retrieve(); }).text,
              HasSubstr("\"" + edited + "\" holds unsaved changes"));
  EXPECT_EQ(ReadText(edited), "edit of this cache\n");
  EXPECT_FALSE(a.IsModified());
  doc->Save();
  fs::rename(edited, scratch_.path() + "/kept");
  a.Retrieve();
  EXPECT_EQ(ReadText(a.Path()), "edit of the other cache\n");
  doc->CheckIn(-1, -1, "");
  EXPECT_EQ(ReadText(scratch_.path() + "/kept"), "edit of this cache\n");
  EXPECT_EQ(StoredElsewhere(id),
            (std::map<std::string, std::string>{{"a.txt", "edit of the other cache\n"}}));
}

// Another session deletes files this cache holds unsaved edits of. A
// rename, a short name, a move into a folder or a folder's rename that
// would bring a name to such a copy is refused before anything changes,
// naming the copy, as an add there is; the edits stay and the server
// keeps every file as it was.
TEST_F(LeftCopiesTest, NoRenameOrMoveTakesTheUnsavedEditOfAFileDeletedElsewhere) {
  RefPtr<TDataRecord> created = NewDocument("Deleted elsewhere");
  const std::map<std::string, std::string> stored{
      {"c.txt", "c0\n"},     {"e.txt", "e0\n"},     {"s.txt", "s0\n"},
      {"f/c.txt", "fc0\n"},  {"f/x.txt", "fx0\n"},  {"g/y.txt", "gy0\n"},
      {"h/k.txt", "hk0\n"},  {"k/k.txt", "kk0\n"}};
  for (const char* folder : {"f", "g", "h", "k"})
    created->Files()->Add(folder, "")->SetIsFolder(true);
  for (const auto& [name, text] : stored) {
    const std::size_t slash = name.find('/');
    if (slash == std::string::npos)
      created->Files()->Add(name, Source(text));
    else
      created->Files()->GetByName(name.substr(0, slash), false)->Files()->Add(
          name.substr(slash + 1), Source(text));
  }
  created->Save();
  const std::string id = created->GetID();
  RefPtr<TDataRecord> doc = Read(*demo_, id);
  std::map<std::string, std::string> edits;
  for (const auto& [name, text] : stored) {
    TDocumentFile& file = *doc->Files()->GetByName(name, true);
    file.Retrieve();
    if (name == "c.txt" || name.starts_with("g/") || name.starts_with("h/")) continue;
    edits[file.Path()] = "unsaved " + name + "\n";
    EditCopy(file, edits[file.Path()]);
  }
  {
    const OtherCache elsewhere;
    RefPtr<TDataRecord> other = Read(*ann_, id);
    other->CheckOut();
    for (const char* name : {"e.txt", "s.txt", "f/c.txt", "f/x.txt", "k/k.txt"})
      other->Files()->GetByName(name, true)->Delete();
    other->Files()->GetByName("k", false)->Delete();
    other->Save();
    other->CheckIn(-1, -1, "deleted");
  }
  doc = Read(*demo_, id);
  doc->CheckOut();
  TDocumentFiles& files = *doc->Files();
  TDocumentFile& c = *files.GetByName("c.txt", true);
  TDocumentFile& gy = *files.GetByName("g/y.txt", true);
  TDocumentFile* h = files.GetByName("h", false);
  TDocumentFile* f = files.GetByName("f", false);
  ASSERT_NE(h, nullptr);
  ASSERT_NE(f, nullptr);
  const std::vector<std::pair<std::string, std::function<void()>>> refused{
      {"e.txt", [&] { c.SetName("e.txt"); }},
      {"s.txt", [&] { c.SetShortName("s.txt"); }},
      {"f/x.txt", [&] { gy.SetName("f/x.txt"); }},
      {"f/c.txt", [&] { f->Files()->Move(&c); }},
      {"k/k.txt", [&] { h->SetName("k"); }}};
  for (const auto& [name, call] : refused) {
    EXPECT_THAT(RaisedBy(call).text, HasSubstr("holds unsaved changes of an earlier file named \"" +
                                               name + "\""))
        << name;
    for (const auto& [path, text] : edits) EXPECT_EQ(ReadText(path), text) << name << path;
  }
  for (const char* name : {"c.txt", "g/y.txt", "h/k.txt"}) {
    TDocumentFile* file = files.GetByName(name, true);
    ASSERT_NE(file, nullptr) << name;
    file->Retrieve();
    EXPECT_EQ(ReadText(file->Path()), stored.at(name)) << name;
  }
  c.SetName("c2.txt");
  doc->Save();
  doc->CheckIn(-1, -1, "");
  for (const auto& [path, text] : edits) EXPECT_EQ(ReadText(path), text) << path;
  EXPECT_EQ(StoredElsewhere(id),
            (std::map<std::string, std::string>{{"a.txt", "first\n"},
                                                {"c2.txt", "c0\n"},
                                                {"g/y.txt", "gy0\n"},
                                                {"h/k.txt", "hk0\n"}}));
}

// After a save in a scope, a file is deleted and another renamed to its
// name. The rollback gives each its name and its own copy back with its
// unsaved edit, flagged, and the next save stores both. Outside a scope
// the same steps store the renamed file's bytes under the name and leave
// no copy aside.
TEST_F(LeftCopiesTest, ARenameOntoADeletedFilesNameRollsBackToBothCopies) {
  RefPtr<TDataRecord> created = NewDocument("Renamed onto a deleted name");
  created->Files()->Add("b.txt", Source("b0\n"));
  created->Save();
  const std::string id = created->GetID();
  RefPtr<TDataRecord> doc = Read(*demo_, id);
  doc->CheckOut();
  TDocumentFiles& files = *doc->Files();
  TDocumentFile& a = *files.GetByName("a.txt", true);
  TDocumentFile& b = *files.GetByName("b.txt", true);
  for (const auto& [file, text] : {std::pair{&a, "a1\n"}, std::pair{&b, "b1\n"}}) {
    file->Retrieve();
    EditCopy(*file, text);
  }
  const std::string folder = fs::path(a.Path()).parent_path().string();
  TScopeStack& scopes = *demo_->Scopes();
  const TScopeStack::TScopeId scope = scopes.Open(demo_->AcquireScopeTransaction());
  doc->Save();
  a.Delete();
  b.SetName("a.txt");
  EXPECT_EQ(ReadText(b.Path()), "b1\n");
  scopes.End(scope, false);

  EXPECT_EQ(a.GetName(), "a.txt");
  EXPECT_EQ(b.GetName(), "b.txt");
  EXPECT_EQ(ReadText(a.Path()), "a1\n");
  EXPECT_EQ(ReadText(b.Path()), "b1\n");
  EXPECT_TRUE(a.IsModified());
  EXPECT_TRUE(b.IsModified());
  EXPECT_FALSE(HoldsAside(folder));
  doc->Save();
  doc->CheckIn(-1, -1, "");
  EXPECT_EQ(StoredElsewhere(id),
            (std::map<std::string, std::string>{{"a.txt", "a1\n"}, {"b.txt", "b1\n"}}));

  doc = Read(*demo_, id);
  doc->CheckOut();
  doc->Files()->GetByName("a.txt", true)->Retrieve();
  doc->Files()->GetByName("a.txt", true)->Delete();
  doc->Files()->GetByName("b.txt", true)->SetName("a.txt");
  doc->Save();
  doc->CheckIn(-1, -1, "");
  EXPECT_FALSE(HoldsAside(folder));
  EXPECT_EQ(StoredElsewhere(id), (std::map<std::string, std::string>{{"a.txt", "b1\n"}}));
}

// A file whose copy was never downloaded is renamed onto the name of a
// deleted file whose copy lies at that place, edited or not. That copy
// steps aside: it is never taken for the renamed file's content. The save
// and check-in (or the check-in alone) store the renamed file's own bytes
// under the name, and its copy reads them.
TEST_F(LeftCopiesTest, ARenameWithoutACopyOntoADeletedFilesNameTakesNotItsCopy) {
  struct Case {
    const char* edit;
    bool save;
  };
  for (const Case c : {Case{nullptr, true}, Case{"a edited\n", true}, Case{"a edited\n", false}}) {
    SCOPED_TRACE(std::string(c.edit ? "edited" : "as stored") + (c.save ? ", saved" : ""));
    std::string id;
    {
      // Made in another cache: this one holds no copy of b.txt.
      const OtherCache elsewhere;
      RefPtr<TDataRecord> created = NewDocument("Renamed without a copy");
      created->Files()->Add("b.txt", Source("b0\n"));
      created->Save();
      id = created->GetID();
    }
    RefPtr<TDataRecord> doc = Read(*demo_, id);
    doc->CheckOut();
    TDocumentFile& a = *doc->Files()->GetByName("a.txt", true);
    a.Retrieve();
    if (c.edit) EditCopy(a, c.edit);
    a.Delete();
    TDocumentFile& b = *doc->Files()->GetByName("b.txt", true);
    b.SetName("a.txt");
    if (c.save) doc->Save();
    doc->CheckIn(-1, -1, "");
    EXPECT_EQ(StoredElsewhere(id), (std::map<std::string, std::string>{{"a.txt", "b0\n"}}));
    b.Retrieve();
    EXPECT_EQ(ReadText(b.Path()), "b0\n");
  }
}

// After a save in a scope, a.txt is deleted or renamed away and a new
// a.txt is added; the rollback brings the first a.txt back beside the new
// one. One place cannot hold both copies: the place is the first one's
// again, with its edit, and the new one's copy waits beside it; a save is
// refused naming both, and renaming the new file apart gives each its own
// copy, so the next save stores both edits.
TEST_F(LeftCopiesTest, ANewFileUnderTheNameOfOneARollbackBringsBackKeepsBothEdits) {
  struct Case {
    const char* what;
    std::function<void(TDocumentFile&)> after;
    const char* stored;
  };
  const std::vector<Case> cases{
      {"deleted", [](TDocumentFile& a) { a.Delete(); }, "a1\n"},
      {"renamed",
       [](TDocumentFile& a) {
         EditCopy(a, "a after\n");
         a.SetName("b.txt");
       },
       "a after\n"}};
  for (const Case& c : cases) {
    RefPtr<TDataRecord> created = NewDocument(std::string("Back beside a new one ") + c.what);
    created->Save();
    const std::string id = created->GetID();
    RefPtr<TDataRecord> doc = Read(*demo_, id);
    doc->CheckOut();
    TDocumentFiles& files = *doc->Files();
    TDocumentFile& a = *files.GetByName("a.txt", true);
    a.Retrieve();
    EditCopy(a, "a1\n");
    TScopeStack& scopes = *demo_->Scopes();
    const TScopeStack::TScopeId scope = scopes.Open(demo_->AcquireScopeTransaction());
    doc->Save();
    c.after(a);
    TDocumentFile& added = *files.Add("a.txt", Source("new a\n"));
    scopes.End(scope, false);

    EXPECT_EQ(a.GetName(), "a.txt") << c.what;
    EXPECT_EQ(added.GetName(), "a.txt") << c.what;
    // Both hold unsaved content: the first one's edit is at the place, the
    // new one's copy waits beside it.
    EXPECT_TRUE(a.IsModified()) << c.what;
    EXPECT_TRUE(added.IsModified()) << c.what;
    EXPECT_THAT(RaisedBy([&] { doc->Save(); }).text,
                HasSubstr("\"a.txt\" and \"a.txt\" share one working copy"))
        << c.what;
    EXPECT_EQ(ReadText(a.Path()), c.stored) << c.what;
    added.SetName("a2.txt");
    EXPECT_EQ(ReadText(added.Path()), "new a\n") << c.what;
    EXPECT_EQ(ReadText(a.Path()), c.stored) << c.what;
    EXPECT_TRUE(a.IsModified()) << c.what;
    doc->Save();
    doc->CheckIn(-1, -1, "");
    EXPECT_FALSE(HoldsAside(fs::path(a.Path()).parent_path().string())) << c.what;
    EXPECT_EQ(StoredElsewhere(id),
              (std::map<std::string, std::string>{{"a.txt", c.stored}, {"a2.txt", "new a\n"}}))
        << c.what;
  }
}

// After a save in a scope, a.txt is deleted or renamed away and a new a.txt
// is added; the rollback brings the first a.txt back beside the new one,
// whose copy holds the place. Deleting the new file before it was ever
// stored gives the first one its copy back, with its edit unsaved again,
// and the next save stores it. Outside a scope, deleting a new file added
// under a deleted file's name puts the deleted file's copy back, and the
// save removes it.
TEST_F(LeftCopiesTest, DeletingTheNewFileOfAPairGivesTheOtherItsCopyBack) {
  struct Case {
    const char* what;
    bool inScope;
    std::function<void(TDocumentFile&)> after;
    std::map<std::string, std::string> stored;
  };
  const std::vector<Case> cases{
      {"rolled back delete", true, [](TDocumentFile& a) { a.Delete(); }, {{"a.txt", "a1\n"}}},
      {"rolled back rename", true,
       [](TDocumentFile& a) {
         EditCopy(a, "a after\n");
         a.SetName("b.txt");
       },
       {{"a.txt", "a after\n"}}},
      {"delete without scope", false, [](TDocumentFile& a) { a.Delete(); }, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RefPtr<TDataRecord> created = NewDocument(std::string("New one deleted ") + c.what);
    created->Save();
    const std::string id = created->GetID();
    RefPtr<TDataRecord> doc = Read(*demo_, id);
    doc->CheckOut();
    TDocumentFiles& files = *doc->Files();
    TDocumentFile& a = *files.GetByName("a.txt", true);
    a.Retrieve();
    EditCopy(a, "a1\n");
    const std::string place = a.Path();
    const std::string folder = fs::path(place).parent_path().string();
    TScopeStack& scopes = *demo_->Scopes();
    TScopeStack::TScopeId scope{};
    if (c.inScope) {
      scope = scopes.Open(demo_->AcquireScopeTransaction());
      doc->Save();
    }
    c.after(a);
    TDocumentFile& added = *files.Add("a.txt", Source("new a\n"));
    if (c.inScope) scopes.End(scope, false);
    EXPECT_TRUE(HoldsAside(folder));
    added.Delete();

    EXPECT_FALSE(HoldsAside(folder));
    if (c.inScope) {
      EXPECT_EQ(a.GetName(), "a.txt");
      EXPECT_EQ(ReadText(place), c.stored.at("a.txt"));
      EXPECT_TRUE(a.IsModified());
    } else {
      EXPECT_EQ(ReadText(place), "a1\n");
    }
    doc->Save();
    doc->CheckIn(-1, -1, "");
    EXPECT_FALSE(HoldsAside(folder));
    EXPECT_EQ(fs::exists(place), c.inScope);
    EXPECT_EQ(StoredElsewhere(id), c.stored);
  }
}

// A check-out undone before any save, or after a save that rolled back,
// leaves no copy of its work: neither a copy set aside for a name that came
// to a deleted file's place, nor the copy of an added or renamed file at
// that place, nor a deleted file's edit. Afterwards every stored file is
// retrieved as stored, unmodified, and the server keeps what it held.
TEST_F(LeftCopiesTest, AnUndoneCheckOutLeavesNoCopyOfItsWorkAside) {
  struct Case {
    const char* what;
    bool inScope;
    std::function<void(TDataRecord&, TDocumentFiles&)> work;
  };
  const std::vector<Case> cases{
      {"a file added at a deleted file's place", false,
       [this](TDataRecord&, TDocumentFiles& files) {
         files.GetByName("a.txt", true)->Delete();
         files.Add("a.txt", Source("new a\n"));
       }},
      {"a file renamed to a deleted file's place", false,
       [](TDataRecord&, TDocumentFiles& files) {
         files.GetByName("a.txt", true)->Delete();
         TDocumentFile& b = *files.GetByName("b.txt", true);
         EditCopy(b, "b edited\n");
         b.SetName("a.txt");
       }},
      {"the added file deleted again", false,
       [this](TDataRecord&, TDocumentFiles& files) {
         files.GetByName("a.txt", true)->Delete();
         files.Add("a.txt", Source("new a\n"))->Delete();
       }},
      {"a deleted file's edit", false,
       [](TDataRecord&, TDocumentFiles& files) {
         TDocumentFile& a = *files.GetByName("a.txt", true);
         EditCopy(a, "a edited\n");
         a.Delete();
       }},
      {"a file added at the place of one a rollback brought back", true,
       [this](TDataRecord&, TDocumentFiles& files) {
         files.GetByName("a.txt", true)->Delete();
         files.Add("a.txt", Source("new a\n"));
       }},
      {"a folder deleted and saved after a save that rolled back", true,
       [](TDataRecord& doc, TDocumentFiles& files) {
         files.GetByName("f", true)->Delete();
         doc.Save();
       }},
      {"a folder deleted and saved in a scope after a save before it", false,
       [this](TDataRecord& doc, TDocumentFiles& files) {
         doc.Save();
         TScopeStack& scopes = *demo_->Scopes();
         const TScopeStack::TScopeId scope = scopes.Open(demo_->AcquireScopeTransaction());
         files.GetByName("f", true)->Delete();
         doc.Save();
         scopes.End(scope, false);
       }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RefPtr<TDataRecord> created = NewDocument(std::string("Undone ") + c.what);
    created->Files()->Add("b.txt", Source("b0\n"));
    created->Files()->Add("f/x.txt", Source("x0\n"));
    created->Save();
    const std::string id = created->GetID();
    RefPtr<TDataRecord> doc = Read(*demo_, id);
    doc->CheckOut();
    TDocumentFiles& files = *doc->Files();
    for (const char* name : {"a.txt", "b.txt", "f/x.txt"}) files.GetByName(name, true)->Retrieve();
    EditCopy(*files.GetByName("f/x.txt", true), "x1\n");
    const std::string folder =
        fs::path(files.GetByName("a.txt", true)->Path()).parent_path().string();
    TScopeStack& scopes = *demo_->Scopes();
    TScopeStack::TScopeId scope{};
    if (c.inScope) {
      EditCopy(*files.GetByName("a.txt", true), "a1\n");
      scope = scopes.Open(demo_->AcquireScopeTransaction());
      doc->Save();
    }
    c.work(*doc, files);
    if (c.inScope) scopes.End(scope, false);
    doc->UndoCheckOut();
    EXPECT_FALSE(HoldsAside(folder));

    doc = Read(*demo_, id);
    std::map<std::string, std::string> here;
    for (TDocumentFile* file : doc->Files()->AllFiles()) {
      EXPECT_EQ(RaisedBy([&] { file->Retrieve(); }).text, "(nothing raised)") << file->GetName();
      EXPECT_FALSE(file->IsModifiedLocally()) << file->GetName();
      if (!file->GetIsFolder() && fs::exists(file->Path()))
        here[file->GetName()] = ReadText(file->Path());
    }
    const std::map<std::string, std::string> stored{
        {"a.txt", "first\n"}, {"b.txt", "b0\n"}, {"f/x.txt", "x0\n"}};
    EXPECT_EQ(here, stored);
    EXPECT_EQ(StoredElsewhere(id), stored);
  }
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

// After a save in a scope, the script moves copies around in ways whose
// moves back meet each other: two names swapped over a temporary one and
// saved again, a rename onto a name another rename just freed, a rename
// and then a delete of a file or of a folder, a delete of a file whose name
// a new file then takes. The rollback puts every copy back at the place
// its entry's old name gives, with the edits made before and after the
// save, flagged, and leaves nothing hidden beside them; a copy that meets
// a new file of its name waits beside it until one of them is renamed
// apart (either one). The next save stores exactly those bytes.
TEST_F(LeftCopiesTest, ARollbackPutsEveryMovedCopyBackWithItsEdits) {
  using Names = std::map<std::string, std::string>;
  struct Case {
    const char* what;
    std::function<void(TDataRecord&, TDocumentFiles&)> after;
    // Sorts out a name two entries share after the rollback, if any.
    std::function<void(TDocumentFiles&)> apart;
    Names copies;
  };
  const auto file = [](TDocumentFiles& files, const char* name) -> TDocumentFile& {
    TDocumentFile* found = files.GetByName(name, true);
    if (found == nullptr) throw std::runtime_error(std::string("no file ") + name);
    return *found;
  };
  const auto old = [](TDocumentFiles& files, const char* name) -> TDocumentFile& {
    for (TDocumentFile* entry : files.AllFiles())
      if (entry->GetName() == name && !entry->IsNew()) return *entry;
    throw std::runtime_error(std::string("no stored file ") + name);
  };
  const Names edited{{"a.txt", "a1\n"}, {"b.txt", "b1\n"}, {"t.txt", "t1\n"}, {"f/x.txt", "x1\n"}};
  const auto with = [&edited](Names changes) {
    Names all = edited;
    for (auto& [name, text] : changes) all[name] = text;
    return all;
  };
  const std::vector<Case> cases{
      {"swapped and saved again",
       [&](TDataRecord& doc, TDocumentFiles& files) {
         TDocumentFile& a = file(files, "a.txt");
         TDocumentFile& b = file(files, "b.txt");
         a.SetName("tmp.txt");
         b.SetName("a.txt");
         a.SetName("b.txt");
         EditCopy(a, "a2\n");
         doc.Save();
       },
       nullptr, with({{"a.txt", "a2\n"}})},
      {"renamed onto a freed name",
       [&](TDataRecord&, TDocumentFiles& files) {
         TDocumentFile& t = file(files, "t.txt");
         file(files, "a.txt").SetName("u.txt");
         t.SetName("a.txt");
         EditCopy(t, "t2\n");
       },
       nullptr, with({{"t.txt", "t2\n"}})},
      {"renamed onto a freed name and saved again",
       [&](TDataRecord& doc, TDocumentFiles& files) {
         TDocumentFile& a = file(files, "a.txt");
         TDocumentFile& t = file(files, "t.txt");
         a.SetName("u.txt");
         t.SetName("a.txt");
         EditCopy(a, "a2\n");
         doc.Save();
       },
       nullptr, with({{"a.txt", "a2\n"}})},
      {"renamed, then deleted",
       [&](TDataRecord&, TDocumentFiles& files) {
         TDocumentFile& a = file(files, "a.txt");
         a.SetName("c.txt");
         EditCopy(a, "a2\n");
         a.Delete();
       },
       nullptr, with({{"a.txt", "a2\n"}})},
      {"folder renamed, then deleted",
       [&](TDataRecord&, TDocumentFiles& files) {
         file(files, "f").SetName("g");
         EditCopy(file(files, "g/x.txt"), "x2\n");
         file(files, "g").Delete();
       },
       nullptr, with({{"f/x.txt", "x2\n"}})},
      {"deleted under a new name, the old one renamed apart",
       [&](TDataRecord&, TDocumentFiles& files) {
         file(files, "a.txt").Delete();
         files.Add("a.txt", Source("new a\n"));
       },
       [&](TDocumentFiles& files) { old(files, "a.txt").SetName("a0.txt"); },
       with({{"a.txt", "new a\n"}, {"a0.txt", "a1\n"}})},
      {"deleted under a new name and saved again, the old one renamed apart",
       [&](TDataRecord& doc, TDocumentFiles& files) {
         file(files, "a.txt").Delete();
         files.Add("a.txt", Source("new a\n"));
         doc.Save();
       },
       [&](TDocumentFiles& files) { old(files, "a.txt").SetName("a0.txt"); },
       with({{"a.txt", "new a\n"}, {"a0.txt", "a1\n"}})},
      {"folder deleted and saved again",
       [&](TDataRecord& doc, TDocumentFiles& files) {
         file(files, "f").Delete();
         doc.Save();
       },
       nullptr, edited},
      {"file renamed into a folder, the folder deleted and saved again",
       [&](TDataRecord& doc, TDocumentFiles& files) {
         file(files, "t.txt").SetName("f/t.txt");
         file(files, "f").Delete();
         doc.Save();
       },
       nullptr, edited},
      {"folder deleted, a new file at its child's name saved, the new one renamed apart",
       [&](TDataRecord& doc, TDocumentFiles& files) {
         file(files, "f").Delete();
         files.Add("f/x.txt", Source("new x\n"));
         doc.Save();
       },
       [&](TDocumentFiles& files) {
         for (TDocumentFile* entry : files.AllFiles())
           if (entry->GetName() == "f/x.txt" && entry->IsNew()) entry->SetName("new.txt");
       },
       with({{"new.txt", "new x\n"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RefPtr<TDataRecord> created = NewDocument(std::string("Moved back ") + c.what);
    created->Files()->Add("b.txt", Source("b0\n"));
    created->Files()->Add("t.txt", Source("t0\n"));
    created->Files()->Add("f/x.txt", Source("x0\n"));
    created->Save();
    const std::string id = created->GetID();
    RefPtr<TDataRecord> doc = Read(*demo_, id);
    doc->CheckOut();
    TDocumentFiles& files = *doc->Files();
    for (const auto& [name, text] : edited) {
      file(files, name.c_str()).Retrieve();
      EditCopy(file(files, name.c_str()), text);
    }
    TScopeStack& scopes = *demo_->Scopes();
    const TScopeStack::TScopeId scope = scopes.Open(demo_->AcquireScopeTransaction());
    doc->Save();
    c.after(*doc, files);
    scopes.End(scope, false);

    if (c.apart) {
      EXPECT_THAT(RaisedBy([&] { doc->Save(); }).text, HasSubstr("share one working copy"));
      c.apart(files);
    }
    Names names;
    for (TDocumentFile* entry : files.AllFiles()) {
      if (entry->GetIsFolder()) continue;
      names[entry->GetName()] = fs::exists(entry->Path()) ? ReadText(entry->Path()) : "(none)";
      EXPECT_TRUE(entry->IsModified()) << entry->GetName();
    }
    EXPECT_EQ(names, c.copies);
    EXPECT_FALSE(HoldsAside(doc->FilesCacheDir()));
    doc->Save();
    doc->CheckIn(-1, -1, "");
    EXPECT_FALSE(HoldsAside(doc->FilesCacheDir()));
    EXPECT_EQ(StoredElsewhere(id), c.copies);
  }
}

// Folders renamed into each other and a nested folder deleted after a save
// in a scope: the rollback brings every name and copy back, and nothing
// set aside stays behind, after the rollback or after the next save.
TEST_F(LeftCopiesTest, ARolledBackNestedFolderDeleteLeavesNothingAside) {
  RefPtr<TDataRecord> created = NewDocument("Nested delete rolled back");
  created->Files()->Add("f/g/h/x.txt", Source("x0\n"));
  created->Files()->Add("f/y.txt", Source("y0\n"));
  created->Save();
  const std::string id = created->GetID();
  RefPtr<TDataRecord> doc = Read(*demo_, id);
  doc->CheckOut();
  TDocumentFiles& files = *doc->Files();
  TScopeStack& scopes = *demo_->Scopes();
  const TScopeStack::TScopeId scope = scopes.Open(demo_->AcquireScopeTransaction());
  doc->Save();
  files.GetByName("f/g/h/x.txt", true)->Retrieve();
  EditCopy(*files.GetByName("f/g/h/x.txt", true), "x1\n");
  files.GetByName("f/g", true)->SetName("g");
  files.GetByName("f", true)->SetName("g/f");
  files.GetByName("g/h/x.txt", true)->SetName("g/f/x.txt");
  files.GetByName("g/h", true)->Delete();
  files.GetByName("g/f/y.txt", true)->Retrieve();
  EditCopy(*files.GetByName("g/f/y.txt", true), "y1\n");
  doc->Save();
  scopes.End(scope, false);
  EXPECT_FALSE(HoldsAside(doc->FilesCacheDir()));
  doc->Save();
  doc->CheckIn(-1, -1, "");
  EXPECT_FALSE(HoldsAside(doc->FilesCacheDir()));
  EXPECT_EQ(StoredElsewhere(id), (std::map<std::string, std::string>{
                                     {"a.txt", "first\n"}, {"f/g/h/x.txt", "x1\n"}, {"f/y.txt", "y1\n"}}));
}

}  // namespace
}  // namespace orv::test
