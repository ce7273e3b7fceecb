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
#include <string>
#include <vector>

#include "client/documents/copy_owner.h"
#include "client/documents/document_workflow/workflow_support.h"
#include "client/session/scope_stack.h"
#include "common/file_utils.h"
#include "rtl/date_time.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

const char* const kRefuseEdit =
    R"({"cmd":"error_next","code":-1,"description":"refused here","path":"/document/edit"})";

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
// saves, adds a new a.txt and rolls back: a.txt is back with its edit
// waiting beside the new file's copy, and the save is refused. The next run
// refuses a.txt's retrieve while the vanished new file's copy holds its
// place; once the user moved that away the edit comes back.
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
  EXPECT_EQ(ReadText(place), "NEW");
  EXPECT_FALSE(a.IsModified());
  EXPECT_THAT(RaisedBy([&] { a.Retrieve(); }).text, HasSubstr(place));
  fs::rename(place, scratch_.path() + "/moved away");
  a.Retrieve();
  EXPECT_EQ(ReadText(place), "A2");
  EXPECT_TRUE(a.IsModified());
  EXPECT_THAT(Aside(next->FilesCacheDir()), testing::IsEmpty());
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
    MarkCopyOwner(at, c.GetID(), c.LastWriteTime());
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
// file's content (neither shown modified nor sent). The stored file's own
// copy, set aside for the add, comes back once the user moved the other
// away: with its edit, when it holds one.
TEST_F(LaterRunsTest, ADroppedAddsCopyIsNeverTheStoredFilesContent) {
  for (const bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "edited before the delete" : "as stored");
    RefPtr<TDataRecord> doc = CheckedOut(edited ? "Dropped add of an edit" : "Dropped add");
    const std::string id = doc->GetID();
    TDocumentFile& stored = File(*doc, "b.txt");
    if (edited) EditCopy(stored, "B1");
    const std::string place = stored.Path();
    stored.Delete();
    doc->Files()->Add("b.txt", Source("NEWB"));
    doc->Files()->Refresh(false);
    TDocumentFile& back = File(*doc, "b.txt");
    EXPECT_FALSE(back.IsNew());
    EXPECT_FALSE(back.IsModified());
    EXPECT_THAT(RaisedBy([&] { back.Retrieve(); }).text, HasSubstr(place));
    doc->Save();
    fs::rename(place, scratch_.path() + (edited ? "/moved edited" : "/moved"));
    back.Retrieve();
    EXPECT_EQ(ReadText(place), edited ? "B1" : "B0");
    EXPECT_EQ(back.IsModified(), edited);
    EXPECT_THAT(Aside(doc->FilesCacheDir()), testing::IsEmpty());
    doc->Save();
    doc->CheckIn(-1, -1, "");
    EXPECT_EQ(StoredElsewhere(id),
              (std::map<std::string, std::string>{
                  {"a.txt", "A0"}, {"b.txt", edited ? "B1" : "B0"}, {"f/c.txt", "C0"}}));
  }
}

}  // namespace
}  // namespace orv::test
