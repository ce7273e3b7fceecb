// Reverting a document to a version against the stand-in: the whole file
// list (what comes back, what goes, which working copies are fetched
// again), the requests of a version's revert for a checked-in document and
// for one the user holds, one entry through a version or a file's history,
// the folders a lost entry needs, and the refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/documents/copy_owner.h"
#include "client/documents/document_versions/versions_support.h"
#include "common/file_utils.h"
#include "common/variant_utils.h"

namespace orv::test {
namespace {

using testing::ElementsAre;

// Each test notes the log length with Sent(), runs the revert and judges the requests logged after
// that point; results are then read back, mostly through another session, so they show what was
// stored and not what the reverting session has in memory. The helpers narrow the log to the steps
// a test cares about and check refusals in one place.
class RevertTest : public VersionsTest {
 protected:
  // The paths of the check-out, edit and check-in requests since then.
  std::vector<std::string> WorkflowSince(std::size_t from) const {
    // Other paths, such as file downloads, are dropped, but the log order stays. A test with
    // ElementsAre therefore checks the sequence and the number of the steps, and an extra read
    // does not make it fail.
    std::vector<std::string> workflow;
    for (const std::string& path : PathsSince(from))
      if (path == "/document/checkout" || path == "/document/edit" ||
          path == "/document/checkin")
        workflow.push_back(path);
    return workflow;
  }
  // The call raises the text as a refusal of the revert and sends nothing.
  template <class Call>
  void ExpectRefused(Call&& call, const char* text, TErrorSeverity severity) {
    // The count is taken right before the call, so the comparison at the end covers reads as well
    // as changes. Whatever the call needs, such as the version or entry, has to be looked up by
    // the test beforehand.
    const std::size_t before = Sent();
    const Raised raised = RaisedBy(call);
    EXPECT_EQ(raised.text, text);
    EXPECT_EQ(raised.method, "RevertToVersion");
    EXPECT_EQ(raised.severity, severity);
    EXPECT_EQ(Sent(), before);
  }
  // The entry of the file's history at those numbers; null when none.
  static TDocumentFile* HistoryAt(TDocumentFile& file, std::int32_t major, std::int32_t minor) {
    // A file may have no history list at all, so the loop tests the pointer before asking for the
    // count. The result is a plain pointer that holds no reference.
    TDocumentFiles* history = file.Versions();
    for (std::int32_t i = 0; history && i < history->Count(); ++i)
      if (history->Get(i)->VersionMajor() == major && history->Get(i)->VersionMinor() == minor)
        return history->Get(i);
    return nullptr;
  }
  static std::int32_t Downloads(const std::vector<std::string>& paths) {
    // The whole path is compared, so a read of the file list at "/document/files" does not count
    // as a download.
    return static_cast<std::int32_t>(std::count(paths.begin(), paths.end(), "/document/file"));
  }
};

TEST_F(RevertTest, TheWholeListTakesTheVersionsFilesOver) {
  // The history has three versions: 1.0 with a.txt "a1" and docs/b.txt, 1.1 with a.txt "a2", c.txt
  // added and docs/b.txt gone, and 2.0, the current one, with a.txt "a3". Going back to 1.0 thus
  // needs one change, one removal and one return.
  RefPtr<TDataRecord> doc = WithHistory();
  // "same.txt" does not change after 1.0 in the server's eyes: a working copy
  // at its time stays as it is, whatever it holds.
  RefPtr<TDataRecordVersion> first = VersionOf(*doc, 1, 0);
  ASSERT_NE(first, nullptr);
  TDocumentFiles* old = first->Files();
  // The IDs are noted before the revert, because afterwards c.txt can no longer be found by name
  // and the others have to be compared with what they were.
  const std::string bID = old->GetByName("docs/b.txt", true)->GetID();
  const std::string cID = doc->Files()->GetByName("c.txt", true)->GetID();
  const std::string aID = doc->Files()->GetByName("a.txt", true)->GetID();

  doc->CheckOut();
  TDocumentFiles* files = doc->Files();
  TDocumentFile* a = files->GetByName("a.txt", false);
  // The local edit needs a working copy to overwrite. It gives a.txt content that belongs to no
  // version, so "a1" can be there later only if the copy was fetched again.
  a->Retrieve();
  WriteText(a->Path(), "a local edit\n");
  // Taken after Retrieve, so that a download made for the working copy is not counted as one of
  // the revert.
  const std::size_t before = Sent();
  files->RevertToThisVersion(old);
  const std::vector<std::string> paths = PathsSince(before);
  EXPECT_THAT(WorkflowSince(before), ElementsAre()) << "nothing is sent before the save";
  EXPECT_EQ(Downloads(paths), 1) << "only the stale copy of a.txt";

  // a.txt: stale, fetched again with the version's content.
  EXPECT_EQ(a->GetID(), aID);
  EXPECT_EQ(ReadText(a->Path()), "a1\n");
  // The entry keeps its own ID but now refers to the archive of the version's entry.
  EXPECT_EQ(a->ArchiveID(), old->GetByName("a.txt", false)->ArchiveID());
  EXPECT_TRUE(a->IsModified());
  // c.txt, added after the version, is reported deleted by the save.
  EXPECT_EQ(files->GetByName("c.txt", true), nullptr);
  // The lost entry moves from the list to its deleted files, where the ID noted above still
  // identifies it.
  ASSERT_TRUE(files->HasDeletedFiles());
  EXPECT_EQ(files->GetDeleted(0)->GetID(), cID);
  // docs/b.txt, deleted after the version, comes back with its old ID and
  // without working copy.
  TDocumentFile* b = files->GetByName("docs/b.txt", true);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetID(), bID);
  // The entry counts as new to the current list although its ID is the old one.
  EXPECT_TRUE(b->IsNew());
  EXPECT_FALSE(b->PathExists());

  // Up to here the revert exists only in this session. The save and the check-in carry it to the
  // server, and the reads below go through ann's session to prove that it arrived.
  doc->Save();
  doc->CheckIn(-1, -1, "");
  RefPtr<TDataRecord> stored = Read(*ann_, doc->GetID());
  EXPECT_EQ(ContentOf(*stored->Files(), "a.txt"), "a1\n");
  EXPECT_EQ(ContentOf(*stored->Files(), "docs/b.txt"), "b1\n");
  EXPECT_EQ(stored->Files()->GetByName("docs/b.txt", true)->GetID(), bID);
  EXPECT_EQ(stored->Files()->GetByName("c.txt", true), nullptr);
  // The restored entry downloads on demand in the reverting session too.
  EXPECT_EQ(ContentOf(*files, "docs/b.txt"), "b1\n");
}

TEST_F(RevertTest, ACopyAtTheVersionsTimeStays) {
  RefPtr<TDataRecord> doc = WithHistory();
  // Between 1.1 and the current 2.0 only a.txt differs ("a2" against "a3"), so c.txt is the entry
  // whose copy may stay.
  const RefPtr<TDataRecordVersion> version = VersionOf(*doc, 1, 1);
  TDocumentFiles* second = version->Files();
  doc->CheckOut();
  // c.txt is the same in 1.1 and now: its copy carries the stored time.
  TDocumentFile* c = doc->Files()->GetByName("c.txt", false);
  c->Retrieve();
  // A copy made before (no mark tells its bytes), at the version's time.
  UnmarkCopyOwner(c->Path());
  // The text differs from the stored "c1", so a fetch that should not happen would show. Writing
  // also changes the file's time, which is why the time is set after it and not before.
  WriteText(c->Path(), "kept\n");
  SetPathLastWriteTimeUTC(c->Path(), second->GetByName("c.txt", false)->LastWriteTime());
  const std::size_t before = Sent();
  doc->Files()->RevertToThisVersion(second);
  EXPECT_EQ(ReadText(c->Path()), "kept\n") << "its time is the version's: not fetched again";
  EXPECT_EQ(Downloads(PathsSince(before)), 1) << "only a.txt";
  // The reverted list was never saved, so the edit is dropped first and the check-out given back
  // after it.
  doc->Cancel();
  doc->UndoCheckOut();
}

TEST_F(RevertTest, AVersionsRevertChecksOutSavesAndChecksIn) {
  RefPtr<TDataRecord> doc = WithHistory();
  RefPtr<TDataRecordVersion> first = VersionOf(*doc, 1, 0);
  ASSERT_NE(first, nullptr);
  const std::size_t before = Sent();
  // Nobody holds the document here, so the revert has to go through the whole cycle by itself and
  // leave the document checked in.
  first->RevertToThisVersion();
  EXPECT_THAT(WorkflowSince(before),
              ElementsAre("/document/checkout", "/document/edit", "/document/checkin"));
  EXPECT_FALSE(doc->IsCheckedOut());
  // The revert does not bring back number 1.0: its check-in makes a new version after 2.0, which
  // is 2.1.
  EXPECT_EQ(doc->VersionMajor(), 2);
  EXPECT_EQ(doc->VersionMinor(), 1);
  RefPtr<TDataRecord> stored = Read(*ann_, doc->GetID());
  EXPECT_EQ(V2Int(stored->GetValueByName("MINOR")), 1);
  EXPECT_EQ(ContentOf(*stored->Files(), "a.txt"), "a1\n");
  EXPECT_EQ(ContentOf(*stored->Files(), "docs/b.txt"), "b1\n");
  EXPECT_EQ(stored->Files()->GetByName("c.txt", true), nullptr);
  // The opened list shows the new version.
  EXPECT_EQ(doc->Versions()->Count(), 4);
}

TEST_F(RevertTest, ADocumentTheUserHoldsStaysCheckedOut) {
  RefPtr<TDataRecord> doc = WithHistory();
  // With the check-out already made by the user, the revert must neither repeat it nor end it.
  // Only the edit is sent, and the check-in is left to the caller below.
  doc->CheckOut();
  RefPtr<TDataRecordVersion> second = VersionOf(*doc, 1, 1);
  ASSERT_NE(second, nullptr);
  const std::size_t before = Sent();
  second->RevertToThisVersion();
  EXPECT_THAT(WorkflowSince(before), ElementsAre("/document/edit"));
  EXPECT_TRUE(doc->IsCheckedOutByMe());
  EXPECT_EQ(ContentOf(*doc->Files(), "a.txt"), "a2\n");
  doc->CheckIn(-1, -1, "");
  EXPECT_EQ(ContentOf(*Read(*ann_, doc->GetID())->Files(), "a.txt"), "a2\n");
}

TEST_F(RevertTest, AVersionsRefusals) {
  RefPtr<TDataRecord> doc = WithHistory();
  // The version is fetched while the document is still open for changes. The document is finalized
  // afterwards, so the refusal comes from its state at the time of the call.
  RefPtr<TDataRecord> finalized = Read(*demo_, StoredAt(1, 1)->GetID());
  const RefPtr<TDataRecordVersion> finalizedFirst = VersionOf(*finalized, 1, 0);
  finalized->Finalize();
  const std::string heldID = StoredAt(1, 1)->GetID();
  // Ann checks out first and demo reads afterwards, so demo's record already knows that another
  // user holds the document.
  Read(*ann_, heldID)->CheckOut();
  RefPtr<TDataRecord> held = Read(*demo_, heldID);
  const RefPtr<TDataRecordVersion> heldFirst = VersionOf(*held, 1, 0);
  struct Case {
    TDataRecordVersion* version;
    const char* text;
  };
  // Each case meets one condition: 2.0 is the current version, the second document is finalized,
  // the third is held by ann. All three are warnings, unlike some refusals of a single entry.
  for (const Case& c :
       {Case{VersionOf(*doc, 2, 0).get(), "Cannot revert to the last version!"},
        Case{finalizedFirst.get(), "Cannot revert to a version on a finalized document!"},
        Case{heldFirst.get(),
             "Cannot revert version on a document checked out by another user."}}) {
    SCOPED_TRACE(c.text);
    ASSERT_NE(c.version, nullptr);
    ExpectRefused([&] { c.version->RevertToThisVersion(); }, c.text, TErrorSeverity::esWarning);
  }
}

TEST_F(RevertTest, OneEntryThroughAVersionOrAFilesHistory) {
  RefPtr<TDataRecord> doc = WithHistory();
  TDocumentFile* versionEntry = VersionOf(*doc, 1, 0)->Files()->GetByName("a.txt", false);
  const std::size_t before = Sent();
  // Called on one entry, the revert runs the same three steps for a document that is not checked
  // out. The difference is its reach: 1.0 has no c.txt, so a revert of the whole list would remove
  // it, while here it stays.
  versionEntry->RevertToThisVersion();
  EXPECT_THAT(WorkflowSince(before),
              ElementsAre("/document/checkout", "/document/edit", "/document/checkin"));
  EXPECT_FALSE(doc->IsCheckedOut());
  EXPECT_EQ(ContentOf(*doc->Files(), "a.txt"), "a1\n");
  EXPECT_NE(doc->Files()->GetByName("c.txt", false), nullptr) << "only the one entry";

  // The current version's entry refuses; an entry of a file's history
  // makes no such test.
  TDocumentFile* current = VersionOf(*doc, 2, 1)->Files()->GetByName("a.txt", false);
  const Raised last = RaisedBy([&] { current->RevertToThisVersion(); });
  EXPECT_EQ(last.text, "Cannot revert to the last version.");
  EXPECT_EQ(last.severity, TErrorSeverity::esError);

  RefPtr<TDataRecord> stored = Read(*demo_, doc->GetID());
  // This entry comes from the history of a.txt itself and not from a version's list. Its number
  // 1.1 leads to the content "a2".
  TDocumentFile* a2 = HistoryAt(*stored->Files()->GetByName("a.txt", false), 1, 1);
  ASSERT_NE(a2, nullptr);
  a2->RevertToThisVersion();
  EXPECT_EQ(ContentOf(*Read(*ann_, doc->GetID())->Files(), "a.txt"), "a2\n");
}

TEST_F(RevertTest, ALostEntryGetsItsFoldersBack) {
  RefPtr<TDataRecord> doc = NewDocument("Nested", "a1\n");
  doc->Files()->Add("a/b/x.txt", LocalFile("x.txt", "x1\n"));
  doc->Save();
  // The check-in leaves 1.0 with the nested file and makes a current version without it.
  doc = CheckInChanged(Read(*demo_, doc->GetID()), -1, -1, "", [](TDocumentFiles& files) {
    files.GetByName("a/b/x.txt", true)->Delete();
  });
  ASSERT_EQ(doc->Files()->GetByName("a/b/x.txt", true), nullptr);
  const RefPtr<TDataRecordVersion> first = VersionOf(*doc, 1, 0);
  TDocumentFile* x = first->Files()->GetByName("a/b/x.txt", true);
  ASSERT_NE(x, nullptr);
  x->RevertToThisVersion();

  // The folders are looked up level by level: GetByShortName takes the last part of the path,
  // while GetName gives the full one, so the short name "b" inside "a" has the name "a/b".
  TDocumentFile* a = doc->Files()->GetByShortName("a", false);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->GetIsFolder());
  EXPECT_EQ(a->GetName(), "a");
  TDocumentFile* ab = a->Files()->GetByShortName("b", false);
  ASSERT_NE(ab, nullptr);
  EXPECT_TRUE(ab->GetIsFolder());
  EXPECT_EQ(ab->GetName(), "a/b");
  TDocumentFile* restored = ab->Files()->GetByShortName("x.txt", false);
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->GetID(), x->GetID());
  EXPECT_EQ(ContentOf(*Read(*ann_, doc->GetID())->Files(), "a/b/x.txt"), "x1\n");
}

TEST_F(RevertTest, AFolderFromAFilesHistoryComesBackWithItsChildren) {
  RefPtr<TDataRecord> doc = NewDocument("Folder history", "a1\n");
  // An entry without a local file becomes a folder through SetIsFolder. Its children are added
  // under short names and later carry the folder in their own, as in "f/x.txt".
  TDocumentFile* folder = doc->Files()->Add("f", "");
  folder->SetIsFolder(true);
  folder->Files()->Add("x.txt", LocalFile("x.txt", "x1\n"));
  folder->Files()->Add("y.txt", LocalFile("y.txt", "y1\n"));
  doc->Save();
  doc = CheckInChanged(Read(*demo_, doc->GetID()), -1, -1, "second", [](TDocumentFiles& files) {
    Change(*files.GetByName("f/x.txt", true), "x2\n");
    files.GetByName("f/y.txt", true)->Delete();
  });
  // Makes sure the change was stored; otherwise finding "x1" at the end would prove nothing about
  // the revert.
  ASSERT_EQ(ContentOf(*Read(*ann_, doc->GetID())->Files(), "f/x.txt"), "x2\n");

  TDocumentFile* first = HistoryAt(*doc->Files()->GetByName("f", false), 1, 0);
  ASSERT_NE(first, nullptr);
  TDocumentFiles* children = first->Files();
  children->Open();
  std::vector<std::string> names;
  // Both children belong to 1.0 although f/y.txt is gone from the current version. Their order in
  // the list does not matter.
  for (TDocumentFile* child : children->AllFiles()) names.push_back(child->GetName());
  EXPECT_THAT(names, testing::UnorderedElementsAre("f/x.txt", "f/y.txt"));
  EXPECT_EQ(ContentOf(*children, "f/y.txt"), "y1\n") << "the version's content";

  // One call on the folder has to undo both changes, the new content of f/x.txt and the deletion
  // of f/y.txt. The file a.txt lies outside the folder and must survive.
  first->RevertToThisVersion();
  RefPtr<TDataRecord> stored = Read(*ann_, doc->GetID());
  EXPECT_EQ(ContentOf(*stored->Files(), "f/x.txt"), "x1\n");
  EXPECT_EQ(ContentOf(*stored->Files(), "f/y.txt"), "y1\n");
  EXPECT_EQ(ContentOf(*stored->Files(), "a.txt"), "a1\n");
}

TEST_F(RevertTest, AClassRecordReloadsItsDefinitionAfterARevert) {
  TDataClass* cls = Docs(*demo_);
  cls->GetDefinition()->SetEditorApp("changed in memory only");
  // The record is still unmodified at this point, so the modified state found at the end can come
  // only from the revert.
  ASSERT_FALSE(cls->IsModified());
  // The current list belongs to the class record, the version's list has no owner. Nothing is
  // added to either, so the test looks at the effect on the owner alone.
  RefPtr<TDocumentFiles> current =
      New<TDocumentFiles>(demo_.get(), TDocumentFilesOwner{cls}, nullptr);
  RefPtr<TDocumentFiles> version =
      New<TDocumentFiles>(demo_.get(), TDocumentFilesOwner{}, nullptr);
  current->RevertToThisVersion(version.get());
  EXPECT_EQ(cls->GetDefinition()->GetEditorApp(), "") << "read again";
  EXPECT_TRUE(cls->IsModified());
}

TEST_F(RevertTest, AnEntrysRefusals) {
  RefPtr<TDataRecord> doc = WithHistory();
  RefPtr<TDataRecord> finalized = Read(*demo_, StoredAt(1, 1)->GetID());
  // As with the versions, the entry is fetched before the document is finalized, and demo's copy
  // of the held document is read after ann's check-out.
  TDocumentFile* finalizedEntry =
      VersionOf(*finalized, 1, 0)->Files()->GetByName("a.txt", false);
  finalized->Finalize();
  const std::string heldID = StoredAt(1, 1)->GetID();
  Read(*ann_, heldID)->CheckOut();
  RefPtr<TDataRecord> held = Read(*demo_, heldID);
  TDocumentFile* heldEntry = VersionOf(*held, 1, 0)->Files()->GetByName("a.txt", false);
  struct Case {
    TDocumentFile* entry;
    TErrorSeverity severity;
    const char* text;
  };
  // The severity depends on the reason. An entry that is no target, being from the document's own
  // list or from the current version, gives an error; a document that cannot be changed now,
  // finalized or held by another user, gives a warning.
  for (const Case& c :
       {Case{doc->Files()->GetByName("a.txt", false), TErrorSeverity::esError,
             "revertToVersion() can be called only on a Version object."},
        Case{finalizedEntry, TErrorSeverity::esWarning,
             "Cannot revert version on a finalized document."},
        Case{heldEntry, TErrorSeverity::esWarning,
             "Cannot revert version on a document checked out by another user."},
        Case{VersionOf(*doc, 2, 0)->Files()->GetByName("a.txt", false), TErrorSeverity::esError,
             "Cannot revert to the last version."}}) {
    SCOPED_TRACE(c.text);
    ASSERT_NE(c.entry, nullptr);
    ExpectRefused([&] { c.entry->RevertToThisVersion(); }, c.text, c.severity);
  }
}

}  // namespace
}  // namespace orv::test
