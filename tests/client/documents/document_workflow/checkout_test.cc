// The check-out workflow of a document against the stand-in: what a
// check-out takes from the server and does to the working copies, what
// another session then sees, the version numbers of a check-in, a check-in
// of changed files through the document's save, the notifications, the
// refusals, and a check-in the server refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client/documents/document_workflow/workflow_support.h"
#include "client/records/data_record_event_dispatcher.h"
#include "client/records/events.h"
#include "client/records/grantees.h"
#include "client/records/versions.h"
#include "common/exceptions.h"
#include "common/file_utils.h"
#include "common/variant_utils.h"

namespace orv::test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::Not;

// Logs the check-out notifications as "before:<code>" and "after:<code>".
class CheckOutRecorder : public TInterfacedObject, public IOnBeforeCheckOut, public IOnAfterCheckOut {
 public:
  void OnBeforeCheckOut(TRecord*, std::uint16_t code) override {
    log.push_back("before:" + std::to_string(code));
  }
  void OnAfterCheckOut(TRecord*, std::uint16_t code) override {
    log.push_back("after:" + std::to_string(code));
  }
  std::vector<std::string> log;
};

class CheckOutTest : public WorkflowTest {};

TEST_F(CheckOutTest, CheckOutMergesTheServerRowAndAnotherSessionSeesIt) {
  RefPtr<TDataRecord> created = NewDocument("Quarterly report");
  created->Save();
  RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
  TDocumentFile* file = doc->Files()->GetByName("a.txt", false);
  ASSERT_NE(file, nullptr);
  file->Retrieve();
  ASSERT_TRUE(file->PathIsReadOnly()) << "a checked-in copy is read-only";

  // Meanwhile ann changes the copies and the note; demo has changed only
  // the note.
  RefPtr<TDataRecord> anns = Read(*ann_, doc->GetID());
  anns->SetValueByName("QTY", Variant(std::int32_t{7}));
  anns->SetValueByName("NOTE", Variant::UString("theirs"));
  anns->Save();
  doc->SetValueByName("NOTE", Variant::UString("mine"));

  const std::size_t sent = Sent();
  doc->CheckOut();
  EXPECT_EQ(PathsSince(sent).front(), "/document/checkout");
  EXPECT_EQ(V2Int(doc->GetValueByName("QTY")), 7) << "unchanged: the server's";
  EXPECT_EQ(V2Str(doc->GetValueByName("NOTE")), "mine") << "changed here: kept";
  EXPECT_TRUE(doc->IsCheckedOutByMe());
  EXPECT_FALSE(doc->GetValueIsChangedByName("WVER")) << "the check-out is not a change";
  EXPECT_FALSE(file->PathIsReadOnly());
  EXPECT_EQ(DateTimeToUnixMs(file->PathLastWriteTime()), DateTimeToUnixMs(file->LastWriteTime()));
  EXPECT_EQ(doc->VersionMinor(), V2Int(doc->GetValueByName("MINOR")) + 1) << "the proposed minor";
  ASSERT_NE(doc->CheckoutUser(), nullptr);
  EXPECT_EQ(doc->CheckoutUser()->GetName(), "demo");
  doc->Cancel();

  // A second check-out by the same user does nothing.
  const std::size_t before = Sent();
  doc->CheckOut();
  EXPECT_EQ(Sent(), before);

  RefPtr<TDataRecord> seen = Read(*ann_, doc->GetID());
  EXPECT_TRUE(seen->IsCheckedOut());
  EXPECT_TRUE(seen->IsCheckedOutNOTByMe());
  EXPECT_FALSE(seen->CanCheckOut());
  EXPECT_FALSE(seen->CanCheckIn());
  ASSERT_NE(seen->CheckoutUser(), nullptr);
  EXPECT_EQ(seen->CheckoutUser()->GetName(), "demo");
  const Raised refused = RaisedBy([&] { seen->CheckOut(); });
  EXPECT_EQ(refused.text, "The document has already been checked out.");
  EXPECT_EQ(refused.method, "CheckOut");
  EXPECT_EQ(refused.severity, TErrorSeverity::esWarning);
  // The stand-in refuses ann's check-in of demo's working version, too.
  EXPECT_THAT(RaisedBy([&] {
                ann_->op()->DocumentCheckIn(nullptr, Docs(*ann_), doc->GetID(),
                                            V2Str(seen->GetValueByName("WVER")), 9, 9, "");
              }).text,
              testing::HasSubstr("checked out by demo"));
}

TEST_F(CheckOutTest, ANewDocumentIsItsOwnWorkingVersionAndSendsNothing) {
  RefPtr<TDataRecord> doc = demo_->New<TDataRecord>(Docs(*demo_));
  doc->SetValueByName("NAME", Variant::UString("Draft"));
  const std::size_t before = Sent();
  doc->CheckOut();
  EXPECT_EQ(Sent(), before);
  EXPECT_TRUE(doc->IsCheckedOutByMe());
  EXPECT_EQ(V2Str(doc->GetValueByName("WVER")), doc->GetID());
  EXPECT_EQ(doc->VersionID(), doc->GetID());
}

TEST_F(CheckOutTest, CheckInNumbering) {
  struct Case {
    std::int32_t major, minor;
    std::int32_t expectMajor, expectMinor;  // -1: refused
  };
  for (const Case& c : {Case{-1, -1, 2, 4}, Case{2, 3, -1, -1}, Case{3, 0, 3, 0}}) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    RefPtr<TDataRecord> doc = StoredAt(2, 3);
    ASSERT_EQ(doc->VersionMajor(), 2);
    ASSERT_EQ(doc->VersionMinor(), 3);
    doc->CheckOut();
    EXPECT_EQ(doc->VersionMinor(), 4) << "checked out by me: the proposed minor";
    const std::string working = V2Str(doc->GetValueByName("WVER"));
    if (c.expectMajor < 0) {
      const Raised refused = RaisedBy([&] { doc->CheckIn(c.major, c.minor, "wrong"); });
      EXPECT_EQ(refused.text,
                "You have entered the wrong version. The new version must be larger than the "
                "previous version.");
      EXPECT_EQ(refused.method, "CheckIn");
      EXPECT_EQ(refused.severity, TErrorSeverity::esWarning);
      EXPECT_TRUE(doc->IsCheckedOutByMe());
      continue;
    }
    doc->CheckIn(c.major, c.minor, "numbered");
    EXPECT_EQ(WorkflowServer().Last().path, "/document/checkin");
    EXPECT_FALSE(doc->IsCheckedOut());
    RefPtr<TDataRecord> stored = Read(*ann_, doc->GetID());
    EXPECT_EQ(V2Int(stored->GetValueByName("MAJOR")), c.expectMajor);
    EXPECT_EQ(V2Int(stored->GetValueByName("MINOR")), c.expectMinor);
    EXPECT_EQ(V2Str(stored->GetValueByName("VER")), working);
    EXPECT_FALSE(stored->IsCheckedOut());
    EXPECT_EQ(V2Str(doc->GetValueByName("VER")), working);
    EXPECT_TRUE(doc->Files()->GetByName("a.txt", false)->PathIsReadOnly() ||
                !doc->Files()->GetByName("a.txt", false)->PathExists());
  }
}

TEST_F(CheckOutTest, NotificationCodes) {
  RefPtr<TDataRecord> doc = StoredAt(1, 1);
  RefPtr<CheckOutRecorder> recorder = New<CheckOutRecorder>();
  doc->Subscribe(recorder.get(), false);
  doc->CheckOut();
  doc->CheckIn(-1, -1, "");
  doc->CheckOut();
  doc->UndoCheckOut();
  EXPECT_EQ(recorder->log, (std::vector<std::string>{"before:1", "after:1", "before:2", "after:2",
                                                      "before:1", "after:1", "before:4",
                                                      "after:3"}));
  EXPECT_FALSE(doc->IsCheckedOut());
  EXPECT_TRUE(doc->IsValueEmpty("WVER"));
  EXPECT_FALSE(Read(*ann_, doc->GetID())->IsCheckedOut());
  doc->Unsubscribe(recorder.get());
}

TEST_F(CheckOutTest, ChangedFilesCheckInThroughTheDocumentsEdit) {
  RefPtr<TDataRecord> doc = StoredAt(1, 1);
  doc->CheckOut();
  const std::string working = V2Str(doc->GetValueByName("WVER"));
  TDocumentFile* file = doc->Files()->GetByName("a.txt", false);
  file->Retrieve();
  WriteText(file->Path(), "second\n");
  SetPathLastWriteTimeUTC(file->Path(), NowUTC());
  ASSERT_TRUE(doc->Files()->HasChanges());

  const std::size_t before = Sent();
  doc->CheckIn(-1, -1, "with files");
  const std::vector<std::string> paths = PathsSince(before);
  EXPECT_THAT(paths, Contains("/document/edit"));
  EXPECT_THAT(paths, Not(Contains("/document/checkin")));
  EXPECT_FALSE(doc->IsEditing());
  EXPECT_FALSE(doc->IsCheckedOut());

  RefPtr<TDataRecord> stored = Read(*ann_, doc->GetID());
  EXPECT_EQ(V2Str(stored->GetValueByName("VER")), working);
  EXPECT_EQ(V2Int(stored->GetValueByName("MINOR")), 2);
  EXPECT_FALSE(stored->IsCheckedOut());
  TDocumentFile* downloaded = stored->Files()->GetByName("a.txt", false);
  ASSERT_NE(downloaded, nullptr);
  std::filesystem::permissions(file->Path(), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  std::filesystem::remove(file->Path());
  downloaded->Retrieve();
  EXPECT_EQ(ReadText(downloaded->Path()), "second\n");
}

// An add, a rename or a delete puts the document in edit; the check-in
// still stores the list with it, as it does an edited copy, and the document
// is checked in on the server too.
TEST_F(CheckOutTest, AChangedFileListChecksInWithTheDocument) {
  struct Case {
    const char* name;
    std::function<void(TDataRecord&)> change;
    std::map<std::string, std::string> stored;
  };
  const std::vector<Case> cases{
      {"add", [&](TDataRecord& doc) { doc.Files()->Add("n.txt", Source("N1")); },
       {{"a.txt", "A0"}, {"b.txt", "B0"}, {"n.txt", "N1"}}},
      {"rename", [](TDataRecord& doc) { File(doc, "a.txt").SetName("z.txt"); },
       {{"b.txt", "B0"}, {"z.txt", "A0"}}},
      {"delete", [](TDataRecord& doc) { File(doc, "b.txt").Delete(); }, {{"a.txt", "A0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RefPtr<TDataRecord> doc = CheckedOutWith(std::string("List checked in ") + c.name,
                                             {{"b.txt", "B0"}});
    c.change(*doc);
    doc->CheckIn(-1, -1, "");
    EXPECT_FALSE(doc->IsEditing());
    EXPECT_FALSE(doc->IsCheckedOut());
    EXPECT_FALSE(Read(*ann_, doc->GetID())->IsCheckedOut());
    EXPECT_EQ(StoredElsewhere(doc->GetID()), c.stored);
  }
}

TEST_F(CheckOutTest, ACheckInTheServerRefusesLeavesTheDocumentCheckedOut) {
  RefPtr<TDataRecord> doc = StoredAt(1, 1);
  doc->CheckOut();
  const std::string working = V2Str(doc->GetValueByName("WVER"));
  WorkflowServer().Control(
      R"({"cmd":"error_next","path":"/document/checkin","description":"disk full"})");
  EXPECT_THAT(RaisedBy([&] { doc->CheckIn(-1, -1, ""); }).text, testing::HasSubstr("disk full"));
  EXPECT_TRUE(doc->IsCheckedOutByMe());
  EXPECT_EQ(V2Str(doc->GetValueByName("WVER")), working);
  EXPECT_EQ(doc->VersionMinor(), 2);
  EXPECT_FALSE(doc->IsModified());
  doc->CheckIn(-1, -1, "again");
  EXPECT_FALSE(Read(*ann_, doc->GetID())->IsCheckedOut());
}

TEST_F(CheckOutTest, Refusals) {
  RefPtr<TDataRecord> fresh = NewDocument("Fresh");
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* method;
    const char* text;
  };
  RefPtr<TDataRecord> out = StoredAt(1, 1);
  out->CheckOut();
  const std::vector<TDataRecordVersion*> none;
  const std::vector<TDataRecordVersion*> one{nullptr};
  for (const Case& c : std::vector<Case>{
           {"finalize new", [&] { fresh->Finalize(); }, "Finalize",
            "A new document cannot be finalized. Please, save the document first."},
           {"finalize checked out", [&] { out->Finalize(); }, "Finalize",
            "The document cannot be finalized because it has been checked out."},
           {"pack new", [&] { fresh->Pack(one); }, "Pack", "Cannot Pack just created document"},
           {"pack checked out", [&] { out->Pack(one); }, "Pack",
            "Cannot Pack a checked-out document"},
           {"pack nothing", [&] { Read(*demo_, StoredAt(1, 1)->GetID())->Pack(none); }, "Pack",
            "Please select version you would like to Pack"},
           {"pack not admin", [&] { Read(*ann_, StoredAt(1, 1)->GetID())->Pack(one); }, "Pack",
            "Insufficient rights to Pack document"},
       }) {
    SCOPED_TRACE(c.what);
    const Raised raised = RaisedBy(c.call);
    EXPECT_EQ(raised.text, c.text);
    EXPECT_EQ(raised.method, c.method);
    EXPECT_EQ(raised.severity, TErrorSeverity::esWarning);
  }
  out->UndoCheckOut();
}

TEST_F(CheckOutTest, FinalizedDocumentsAndAdministrators) {
  std::unique_ptr<TSession> root = LogInFacade(WorkflowServer(), "root", "root-secret");
  // An administrator may undo another user's check-out, except at 1.0.
  RefPtr<TDataRecord> first = NewDocument("First");
  first->Save();
  RefPtr<TDataRecord> atOne = Read(*demo_, first->GetID());
  ASSERT_EQ(atOne->VersionMajor(), 1);
  ASSERT_EQ(atOne->VersionMinor(), 0);
  atOne->CheckOut();
  EXPECT_FALSE(Read(*root, first->GetID())->CanCheckUndoOut()) << "1.0";
  RefPtr<TDataRecord> doc = StoredAt(1, 1);
  doc->CheckOut();
  RefPtr<TDataRecord> rootsView = Read(*root, doc->GetID());
  EXPECT_TRUE(rootsView->CanCheckUndoOut());
  EXPECT_FALSE(Read(*ann_, doc->GetID())->CanCheckUndoOut());
  rootsView->UndoCheckOut();
  EXPECT_EQ(WorkflowServer().Last().outcome, "ok");
  EXPECT_FALSE(Read(*ann_, doc->GetID())->IsCheckedOut());

  // Finalized: no check-out, and packing does nothing.
  doc = Read(*demo_, doc->GetID());
  EXPECT_TRUE(doc->CanFinalize());
  doc->Finalize();
  EXPECT_EQ(WorkflowServer().Last().path, "/document/finalize");
  EXPECT_TRUE(doc->IsFinalized());
  EXPECT_TRUE(Read(*ann_, doc->GetID())->IsFinalized());
  EXPECT_FALSE(doc->CanCheckOut());
  EXPECT_EQ(RaisedBy([&] { doc->CheckOut(); }).text, "Finalized data can not be changed!");
  const std::size_t before = Sent();
  doc->Pack({});
  EXPECT_EQ(Sent(), before);

  // An administrator's pack reaches the server.
  RefPtr<TDataRecord> packed = Read(*root, StoredAt(1, 1)->GetID());
  packed->Pack({nullptr});
  EXPECT_EQ(WorkflowServer().Last().path, "/document/pack");
}

}  // namespace
}  // namespace orv::test
