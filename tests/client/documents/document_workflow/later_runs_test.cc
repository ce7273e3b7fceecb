// What a run leaves in the cache for the next one. Unsaved renames, deletes
// and adds end with the run that made them: the next run reads the stored
// names. Their working copies stay, and an edit among them comes back to its
// entry's place, shown modified and sent by the next save, instead of a
// fresh download hiding it. The next run reads the document again from the
// same cache; what the server stores is read back by a second session in a
// cache of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/documents/copy_owner.h"
#include "client/documents/document_workflow/workflow_support.h"
#include "client/documents/left_copies.h"
#include "client/documents/working_copies_lock.h"
#include "client/main_road_standin.h"
#include "client/session/scope_stack.h"
#include "common/file_utils.h"
#include "communication/open_transactions.h"
#include "rtl/date_time.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

class LaterRunsTest : public WorkflowTest {
 protected:
  // A stored document {a.txt A0, b.txt B0, f/c.txt C0}, checked out by demo
  // with every copy.
  RefPtr<TDataRecord> CheckedOut(const std::string& name) {
    return CheckedOutWith(name, {{"b.txt", "B0"}, {"f/c.txt", "C0"}});
  }
  // The files below the folder whose names start with ".~".
  static std::vector<std::string> Aside(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
      if (entry.path().filename().string().starts_with(".~")) found.push_back(entry.path());
    return found;
  }
};

struct LeftRenameCase {
  const char* name;
  // The unsaved rename that moves the edited copy away from its stored place.
  std::function<void(TDataRecord&)> rename;
  // Where the edited copy lies when the run ends.
  const char* leftAt;
  bool refusedSave;
};

// Run 1 edits f/c.txt and renames it (or its folder) away; the save is
// refused or never made. The next run finds the edit at f/c.txt again,
// modified, and the save stores it.
TEST_F(LaterRunsTest, AnEditLeftAtAnUnsavedNameComesBackToItsEntry) {
  const std::vector<LeftRenameCase> cases{
      {"folder renamed, save refused",
       [](TDataRecord& doc) { File(doc, "f").SetName("g"); }, "g/c.txt", true},
      {"folder renamed, never saved",
       [](TDataRecord& doc) { File(doc, "f").SetName("g"); }, "g/c.txt", false},
      {"file renamed, never saved",
       [](TDataRecord& doc) { File(doc, "f/c.txt").SetName("d.txt"); }, "d.txt", false},
  };
  for (const LeftRenameCase& c : cases) {
    SCOPED_TRACE(c.name);
    RefPtr<TDataRecord> doc = CheckedOut(std::string("Left renamed ") + c.name);
    const std::string id = doc->GetID();
    const std::string folder = doc->FilesCacheDir();
    EditCopy(File(*doc, "f/c.txt"), "C1");
    c.rename(*doc);
    const std::string left = File(*doc, c.leftAt).Path();
    EXPECT_EQ(ReadText(left), "C1");
    if (c.refusedSave) {
      WorkflowServer().Control(kRefuseEdit);
      EXPECT_THAT(RaisedBy([&] { doc->Save(); }).text, HasSubstr("refused here"));
    }
    doc = nullptr;

    RefPtr<TDataRecord> next = Read(*demo_, id);
    ASSERT_EQ(next->FilesCacheDir(), folder);
    TDocumentFile& edited = File(*next, "f/c.txt");
    EXPECT_TRUE(edited.IsModified());
    edited.Retrieve();
    EXPECT_EQ(ReadText(edited.Path()), "C1");
    EXPECT_TRUE(edited.IsModified());
    EXPECT_FALSE(fs::exists(left));
    for (const char* name : {"a.txt", "b.txt"}) {
      File(*next, name).Retrieve();
      EXPECT_FALSE(File(*next, name).IsModified()) << name;
    }
    next->Save();
    next->CheckIn(-1, -1, "");
    EXPECT_EQ(StoredElsewhere(id),
              (std::map<std::string, std::string>{
                  {"a.txt", "A0"}, {"b.txt", "B0"}, {"f/c.txt", "C1"}}));
  }
}

// Within one run the document is read a second time while the first object
// holds an unsaved rename with an edit: the copy at the renamed place is
// that object's, not one an earlier run left, and stays; the first object's
// save stores the rename with the edit.
TEST_F(LaterRunsTest, ASecondReadInTheSameRunLeavesTheFirstObjectsCopies) {
  RefPtr<TDataRecord> doc = CheckedOut("Read twice");
  const std::string id = doc->GetID();
  EditCopy(File(*doc, "f/c.txt"), "C1");
  File(*doc, "f").SetName("g");
  EditCopy(File(*doc, "b.txt"), "B1");
  File(*doc, "b.txt").SetName("d.txt");
  const std::string renamed = File(*doc, "g/c.txt").Path();
  {
    RefPtr<TDataRecord> again = Read(*demo_, id);
    TDocumentFile& stored = File(*again, "f/c.txt");
    EXPECT_FALSE(stored.IsModified());
    EXPECT_EQ(ReadText(renamed), "C1");
  }
  EXPECT_TRUE(File(*doc, "g/c.txt").IsModified());
  EXPECT_TRUE(File(*doc, "d.txt").IsModified());
  doc->Save();
  doc->CheckIn(-1, -1, "");
  EXPECT_EQ(StoredElsewhere(id), (std::map<std::string, std::string>{
                                     {"a.txt", "A0"}, {"d.txt", "B1"}, {"g/c.txt", "C1"}}));
}

// Run 1 saves an edit of a.txt in a scope, edits it again, deletes it,
// saves, adds a new a.txt and rolls back: a.txt is back at its place with
// its edit, the new file's copy waits beside it, and the save is refused.
// The next run finds the edit at a.txt's place and stores it; the vanished
// new file's copy stays aside, never a.txt's content.
TEST_F(LaterRunsTest, AnEditSetAsideComesBackOnceItsPlaceIsFree) {
  RefPtr<TDataRecord> doc = CheckedOut("Left aside");
  const std::string id = doc->GetID();
  TScopeStack& scopes = *demo_->Scopes();
  const TScopeStack::TScopeId scope = scopes.Open(demo_->AcquireScopeTransaction());
  EditCopy(File(*doc, "a.txt"), "A1");
  doc->Save();
  EditCopy(File(*doc, "a.txt"), "A2");
  File(*doc, "a.txt").Delete();
  doc->Save();
  doc->Files()->Add("a.txt", Source("NEW"));
  scopes.End(scope, false);
  EXPECT_NE(RaisedBy([&] { doc->Save(); }).text, "(nothing raised)");
  doc = nullptr;

  RefPtr<TDataRecord> next = Read(*demo_, id);
  TDocumentFile& a = File(*next, "a.txt");
  const std::string place = a.Path();
  EXPECT_EQ(ReadText(place), "A2");
  EXPECT_TRUE(a.IsModified());
  a.Retrieve();
  EXPECT_EQ(ReadText(place), "A2");
  EXPECT_TRUE(a.IsModified());
  const std::vector<std::string> aside = Aside(next->FilesCacheDir());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(ReadText(aside.front()), "NEW");
  next->Save();
  next->CheckIn(-1, -1, "");
  EXPECT_EQ(StoredElsewhere(id),
            (std::map<std::string, std::string>{
                {"a.txt", "A2"}, {"b.txt", "B0"}, {"f/c.txt", "C0"}}));
}

// Several copies left for one entry: the newest edit comes back, the others
// stay where they are, and a copy as it was made is no edit at all.
TEST_F(LaterRunsTest, OfSeveralLeftCopiesTheNewestEditComesBack) {
  RefPtr<TDataRecord> doc = CheckedOut("Left twice");
  const std::string id = doc->GetID();
  TDocumentFile& c = File(*doc, "f/c.txt");
  const std::string place = c.Path();
  const std::string folder = doc->FilesCacheDir();
  const std::string older = folder + "/g/c.txt";
  const std::string newer = folder + "/h/c.txt";
  const std::string unchanged = folder + "/k/c.txt";
  const auto leave = [&](const std::string& at, const std::string& text, TDateTime time) {
    WriteText(at, text);
    MarkCopyOwner(at, c, c.LastWriteTime());
    SetPathLastWriteTimeUTC(at, time);
  };
  const std::int64_t stored = DateTimeToUnixMs(c.LastWriteTime());
  leave(older, "C1", UnixMsToDateTime(stored + 1000));
  leave(newer, "C2", UnixMsToDateTime(stored + 2000));
  leave(unchanged, "C0", c.LastWriteTime());
  fs::remove(place);
  doc = nullptr;

  RefPtr<TDataRecord> next = Read(*demo_, id);
  TDocumentFile& edited = File(*next, "f/c.txt");
  edited.Retrieve();
  EXPECT_EQ(ReadText(place), "C2");
  EXPECT_TRUE(edited.IsModified());
  EXPECT_FALSE(fs::exists(newer));
  EXPECT_EQ(ReadText(older), "C1");
  EXPECT_FALSE(fs::exists(unchanged));
  next->Save();
  next->CheckIn(-1, -1, "");
  EXPECT_EQ(StoredElsewhere(id),
            (std::map<std::string, std::string>{
                {"a.txt", "A0"}, {"b.txt", "B0"}, {"f/c.txt", "C2"}}));
}

// A refresh drops an unsaved add and an unsaved delete: the added file's
// copy, left at the place of the stored file that is back, is never that
// file's content (neither shown, read at its path, nor sent). It steps
// aside beside the place under its entry's ID, keeping its bytes, and the
// stored file's own copy, set aside for the add, comes back: with its
// edit, when it holds one. So too for a file added without content whose
// copy the script wrote.
TEST_F(LaterRunsTest, ADroppedAddsCopyIsNeverTheStoredFilesContent) {
  for (const bool written : {false, true})
    for (const bool edited : {false, true}) {
      SCOPED_TRACE(std::string(edited ? "edited before the delete" : "as stored") +
                   (written ? ", added without content" : ""));
      RefPtr<TDataRecord> doc =
          CheckedOut(std::string(edited ? "Dropped add of an edit" : "Dropped add") +
                     (written ? " written" : ""));
      const std::string id = doc->GetID();
      TDocumentFile& stored = File(*doc, "b.txt");
      if (edited) EditCopy(stored, "B1");
      const std::string place = stored.Path();
      stored.Delete();
      TDocumentFile* added = doc->Files()->Add("b.txt", written ? std::string() : Source("NEWB"));
      if (written) WriteText(added->Path(), "NEWB");
      const std::string addID = added->GetID();
      doc->Files()->Refresh(false);
      TDocumentFile& back = File(*doc, "b.txt");
      EXPECT_FALSE(back.IsNew());
      EXPECT_EQ(ReadText(place), edited ? "B1" : "B0");
      EXPECT_EQ(back.IsModified(), edited);
      const std::string aside = fs::path(place).parent_path() / (".~deleted-" + addID);
      EXPECT_EQ(Aside(doc->FilesCacheDir()), std::vector<std::string>{aside});
      EXPECT_EQ(ReadText(aside), "NEWB");
      back.Retrieve();
      EXPECT_EQ(ReadText(place), edited ? "B1" : "B0");
      doc->Save();
      doc->CheckIn(-1, -1, "");
      EXPECT_EQ(StoredElsewhere(id),
                (std::map<std::string, std::string>{
                    {"a.txt", "A0"}, {"b.txt", edited ? "B1" : "B0"}, {"f/c.txt", "C0"}}));
    }
}


struct SwappedCase {
  const char* name;
  // Unsaved renames that leave each edited copy at another stored file's
  // place (or at a new name); the edits follow.
  std::function<void(TDataRecord&)> renames;
  // Saved in a scope that rolls back before the run ends.
  bool rolledBack;
};

// Run 1 swaps stored names (or passes them round or along a chain), edits
// every copy and ends without a lasting save: each stored place then holds
// another stored file's edit. The next run reads the stored names and puts
// each edit back at its own file's place, shown modified; the check-in
// stores every edit under its file's stored name.
TEST_F(LaterRunsTest, EditsLeftAtEachOthersPlacesGoBackToTheirOwnFiles) {
  const auto swap = [](TDataRecord& doc) {
    TDocumentFile& a = File(doc, "a.txt");
    TDocumentFile& b = File(doc, "b.txt");
    a.SetName("t.txt");
    b.SetName("a.txt");
    a.SetName("b.txt");
  };
  const auto round = [](TDataRecord& doc) {
    TDocumentFile& a = File(doc, "a.txt");
    TDocumentFile& b = File(doc, "b.txt");
    TDocumentFile& c = File(doc, "f/c.txt");
    a.SetName("t.txt");
    c.SetName("a.txt");
    b.SetName("f/c.txt");
    a.SetName("b.txt");
  };
  const auto chain = [](TDataRecord& doc) {
    TDocumentFile& a = File(doc, "a.txt");
    File(doc, "b.txt").SetName("d.txt");
    a.SetName("b.txt");
  };
  const std::vector<SwappedCase> cases{
      {"swapped, never saved", swap, false},
      {"swapped, saved in a scope that rolled back", swap, true},
      {"three names went round, never saved", round, false},
      {"three names went round, rolled back", round, true},
      {"passed along a chain onto a new name, rolled back", chain, true},
  };
  const std::map<std::string, std::string> edits{
      {"a.txt", "A1"}, {"b.txt", "B1"}, {"f/c.txt", "C1"}};
  for (const SwappedCase& c : cases) {
    SCOPED_TRACE(c.name);
    RefPtr<TDataRecord> doc = CheckedOut(std::string("Left swapped ") + c.name);
    const std::string id = doc->GetID();
    std::map<std::string, TDocumentFile*> byStoredName;
    for (const auto& [name, text] : edits) byStoredName[name] = &File(*doc, name);
    c.renames(*doc);
    for (const auto& [name, text] : edits) EditCopy(*byStoredName[name], text);
    if (c.rolledBack) {
      TScopeStack& scopes = *demo_->Scopes();
      const TScopeStack::TScopeId scope = scopes.Open(demo_->AcquireScopeTransaction());
      doc->Save();
      scopes.End(scope, false);
      for (const auto& [name, text] : edits) {
        EXPECT_EQ(ReadText(byStoredName[name]->Path()), text) << name;
        EXPECT_TRUE(byStoredName[name]->IsModified()) << name;
      }
    }
    byStoredName.clear();
    doc = nullptr;

    RefPtr<TDataRecord> next = Read(*demo_, id);
    for (const auto& [name, text] : edits) {
      TDocumentFile& file = File(*next, name);
      EXPECT_TRUE(file.IsModified()) << name;
      file.Retrieve();
      EXPECT_EQ(ReadText(file.Path()), text) << name;
    }
    EXPECT_THAT(Aside(next->FilesCacheDir()), testing::IsEmpty());
    next->Save();
    next->CheckIn(-1, -1, "");
    EXPECT_EQ(StoredElsewhere(id), edits);
  }
}


// In a scope, after a save, b.txt is deleted (alone, or by clearing the
// list) and a new b.txt is added and saved; the scope rolls back. The
// stored b.txt gets its place back with what its copy held before (its
// edit, when it had one): its path never shows the new file's bytes as its
// own, nor is its copy taken for the new file's. The new file's copy waits
// beside the place, named in the log. The run ends; the next one finds
// b.txt's edit at its place and stores it, and the added bytes stay aside.
TEST_F(LaterRunsTest, AFileARollbackBringsBackBesideANewOneKeepsItsPlaceAndEdit) {
  struct Case {
    const char* name;
    bool edited;
    bool clear;
    // The new file's copy is written (else the add leaves it without one).
    bool written;
  };
  for (const Case& c : {Case{"as stored, deleted", false, false, true},
                        Case{"edited, deleted", true, false, true},
                        Case{"edited, list cleared", true, true, true},
                        Case{"edited, deleted, new file never written", true, false, false}}) {
    SCOPED_TRACE(c.name);
    RefPtr<TDataRecord> doc = CheckedOut(std::string("Back beside new ") + c.name);
    const std::string id = doc->GetID();
    const std::string folder = doc->FilesCacheDir();
    RefPtr<TDocumentFile> stored(&File(*doc, "b.txt"));
    if (c.edited) EditCopy(*stored, "B1");
    const std::string place = stored->Path();
    const std::string kept = c.edited ? "B1" : "B0";
    TScopeStack& scopes = *demo_->Scopes();
    const TScopeStack::TScopeId scope = scopes.Open(demo_->AcquireScopeTransaction());
    doc->Save();
    if (c.clear)
      doc->Files()->DeleteAll();
    else
      stored->Delete();
    RefPtr<TDocumentFile> added(doc->Files()->Add("b.txt", ""));
    if (c.written) WriteText(added->Path(), "NEWB");
    doc->Save();
    scopes.End(scope, false);

    EXPECT_EQ(stored->GetName(), "b.txt");
    EXPECT_FALSE(stored->IsNew());
    EXPECT_EQ(ReadText(place), kept);
    EXPECT_EQ(stored->IsModified(), c.edited);
    EXPECT_TRUE(added->IsNew());
    EXPECT_EQ(added->IsModified(), c.written);
    const std::vector<std::string> aside = Aside(folder);
    ASSERT_EQ(aside.size(), c.written ? 1u : 0u);
    if (c.written) {
      EXPECT_EQ(ReadText(aside.front()), "NEWB");
    }
    EXPECT_THAT(RaisedBy([&] { doc->Save(); }).text, HasSubstr("share one working copy"));
    stored = nullptr;
    added = nullptr;
    doc = nullptr;

    RefPtr<TDataRecord> next = Read(*demo_, id);
    TDocumentFile& back = File(*next, "b.txt");
    EXPECT_EQ(back.IsModified(), c.edited);
    back.Retrieve();
    EXPECT_EQ(ReadText(back.Path()), kept);
    next->Save();
    next->CheckIn(-1, -1, "");
    EXPECT_EQ(Aside(folder), aside);
    EXPECT_EQ(StoredElsewhere(id),
              (std::map<std::string, std::string>{
                  {"a.txt", "A0"}, {"b.txt", kept}, {"f/c.txt", "C0"}}));
  }
}

// Run 1 edits b.txt and checks the document in inside a scope that is still
// open when the process ends: the transaction rolls back on the server as
// the process ends, without the client objects being told, and the copy
// stays read-only and marked as stored by the check-in. The next run, which
// the server shows holding the check-out, finds the edit modified at its
// place and stores it.
TEST_F(LaterRunsTest, AnEditCheckedInInAScopeOpenAtTheProcessEndIsSentAgain) {
  RefPtr<TDataRecord> doc = CheckedOut("Checked in at the end");
  const std::string id = doc->GetID();
  EditCopy(File(*doc, "b.txt"), "B1");
  const std::string place = File(*doc, "b.txt").Path();
  TScopeStack& scopes = *demo_->Scopes();
  scopes.Open(demo_->AcquireScopeTransaction());
  doc->CheckIn(-1, -1, "");
  ASSERT_TRUE(GetPathReadOnly(place));
  ASSERT_TRUE(open_transactions::RollBackAllAtProcessEnd());
  doc = nullptr;
  ReleaseWorkingCopies();
  ForgetAddsOfRun();

  const std::unique_ptr<TSession> next = LogInFacade(WorkflowServer(), "demo", "demo");
  RefPtr<TDataRecord> again = Read(*next, id);
  ASSERT_TRUE(again->IsCheckedOutByMe());
  TDocumentFile& edited = File(*again, "b.txt");
  EXPECT_TRUE(edited.IsModified());
  edited.Retrieve();
  EXPECT_EQ(ReadText(place), "B1");
  again->CheckIn(-1, -1, "");
  EXPECT_EQ(StoredElsewhere(id), (std::map<std::string, std::string>{
                                     {"a.txt", "A0"}, {"b.txt", "B1"}, {"f/c.txt", "C0"}}));
}

// Run 1 imports another document's files into a stored document that is
// not checked out (the import checks it out; the check-in waits for the
// save) and ends unsaved, its check-out left on the server. The next run
// reads the stored names: the imported a.txt's copy, left at the stored
// a.txt's place, steps aside with its bytes, the stored file's own copy
// comes back there, and the check-in reports and stores the stored text.
TEST_F(LaterRunsTest, AnUnsavedImportLeavesTheStoredFilesPlacesToTheirOwnCopies) {
  RefPtr<TDataRecord> source = NewDocument("Import source", "IMPORTED");
  const std::string exported = scratch_.path() + "/export";
  source->ExportData(exported, dreoExportFiles);
  RefPtr<TDataRecord> created = NewDocument("Import target", "A0");
  created->Save();
  const std::string id = created->GetID();
  created = nullptr;
  RefPtr<TDataRecord> doc = Read(*demo_, id);
  ASSERT_FALSE(doc->IsCheckedOut());
  File(*doc, "a.txt").Retrieve();
  doc->ImportData(exported, false, false);
  const std::string place = File(*doc, "a.txt").Path();
  ASSERT_EQ(ReadText(place), "IMPORTED");
  const std::string folder = doc->FilesCacheDir();
  doc = nullptr;
  ReleaseWorkingCopies();
  ForgetAddsOfRun();

  // The run ends without its session's end, which would drop the check-out.
  const std::unique_ptr<TSession> later = LogInFacade(WorkflowServer(), "demo", "demo");
  RefPtr<TDataRecord> next = Read(*later, id);
  ASSERT_TRUE(next->IsCheckedOutByMe());
  TDocumentFile& stored = File(*next, "a.txt");
  EXPECT_FALSE(stored.IsModified());
  EXPECT_EQ(ReadText(place), "A0");
  const std::vector<std::string> aside = Aside(folder);
  ASSERT_EQ(aside.size(), 1U);
  EXPECT_EQ(ReadText(aside[0]), "IMPORTED");
  next->CheckIn(-1, -1, "");
  EXPECT_EQ(ReadText(File(*next, "a.txt").Path()), "A0");
  EXPECT_EQ(StoredElsewhere(id), (std::map<std::string, std::string>{{"a.txt", "A0"}}));
}

}  // namespace
}  // namespace orv::test
