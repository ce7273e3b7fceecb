// The check-out workflow of a document against the stand-in: what a
// check-out takes from the server and does to the working copies, what
// another session then sees, the version numbers of a check-in, a check-in
// of changed files through the document's save, the notifications, the
// refusals, and a check-in the server refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/documents/document_workflow/workflow_support.h"
#include "client/records/data_record_event_dispatcher.h"
#include "client/records/events.h"
#include "client/records/grantees.h"
#include "client/records/versions.h"
#include "client/session/scope_stack.h"
#include "common/environment.h"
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

// Raises from the after-check-out notification.
class ThrowingAfterCheckOut : public TInterfacedObject, public IOnAfterCheckOut {
 public:
  void OnAfterCheckOut(TRecord*, std::uint16_t code) override {
    if (code == 1) throw std::runtime_error("handler refused");
  }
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
  EXPECT_EQ(refused.text,
            "The document \"Quarterly report\" has already been checked out by demo.");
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

// A check-out's step after the server made the working version fails: the
// check-out raises, the server drops the working version again (another
// session reads the document not checked out), the record and the copies
// are as before, and a check-out afterwards goes through.
TEST_F(CheckOutTest, ACheckOutThatRaisesLeavesTheServerAsBefore) {
  const std::string locks = Environment().CacheRootDir() + ".locks";
  RefPtr<ThrowingAfterCheckOut> throwing = New<ThrowingAfterCheckOut>();
  struct Case {
    const char* what;
    std::function<void(TDataRecord&)> plant;
    std::function<void(TDataRecord&)> clear;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{
           {"a link planted in place of the lock folder",
            [&](TDataRecord&) { std::filesystem::create_directory_symlink(scratch_.path(), locks); },
            [&](TDataRecord&) { std::filesystem::remove(locks); },
            "is a link, which is not followed here"},
           {"an after-check-out handler that raises",
            [&](TDataRecord& doc) { doc.Subscribe(throwing.get(), false); },
            [&](TDataRecord& doc) { doc.Unsubscribe(throwing.get()); }, "handler refused"},
       }) {
    SCOPED_TRACE(c.what);
    // Never checked out in this process: no lock of its copies is held yet.
    RefPtr<TDataRecord> created = NewDocument("Refused");
    created->Save();
    RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
    TDocumentFile& a = File(*doc, "a.txt");
    a.Retrieve();
    ASSERT_TRUE(a.PathIsReadOnly());
    c.plant(*doc);
    EXPECT_THAT(RaisedBy([&] { doc->CheckOut(); }).text, testing::HasSubstr(c.text));
    c.clear(*doc);
    EXPECT_FALSE(doc->IsCheckedOut());
    EXPECT_TRUE(doc->IsValueEmpty("WVER"));
    EXPECT_TRUE(a.PathIsReadOnly());
    EXPECT_FALSE(Read(*ann_, doc->GetID())->IsCheckedOut());
    doc->CheckOut();
    EXPECT_TRUE(Read(*ann_, doc->GetID())->IsCheckedOutNOTByMe());
    doc->UndoCheckOut();
  }
}

// After an undone check-out the copies are as a retrieve leaves them:
// read-only, holding what the server stores.
TEST_F(CheckOutTest, AnUndoneCheckOutLeavesTheCopiesReadOnly) {
  RefPtr<TDataRecord> doc = Read(*demo_, StoredAt(1, 1)->GetID());
  TDocumentFile& before = File(*doc, "a.txt");
  before.Retrieve();
  doc->CheckOut();
  ASSERT_FALSE(File(*doc, "a.txt").PathIsReadOnly());
  doc->UndoCheckOut();
  TDocumentFile& a = File(*doc, "a.txt");
  EXPECT_TRUE(a.PathIsReadOnly());
  EXPECT_FALSE(a.IsChangedLocally());
  EXPECT_EQ(ReadText(a.Path()), "first\n");
  EXPECT_EQ(StoredElsewhere(doc->GetID()), (std::map<std::string, std::string>{{"a.txt", "first\n"}}));
}

// The check-in refusals name the document by its caption, else by its ID.
TEST_F(CheckOutTest, CheckInRefusalsNameTheDocument) {
  RefPtr<TDataRecord> untitled = NewDocument("");
  EXPECT_THAT(RaisedBy([&] { untitled->CheckIn(-1, -1, ""); }).text,
              testing::HasSubstr("the document \"" + untitled->GetID() + "\": it was never saved"));

  RefPtr<TDataRecord> created = NewDocument("Quarterly");
  EXPECT_THAT(RaisedBy([&] { created->CheckIn(-1, -1, ""); }).text,
              testing::HasSubstr("the document \"Quarterly\": it was never saved"));
  created->Save();
  RefPtr<TDataRecord> doc = Read(*demo_, created->GetID());
  EXPECT_THAT(RaisedBy([&] { doc->CheckIn(-1, -1, ""); }).text,
              testing::HasSubstr("the document \"Quarterly\": it is not checked out"));
  Read(*ann_, doc->GetID())->CheckOut();
  EXPECT_THAT(RaisedBy([&] { Read(*demo_, doc->GetID())->CheckIn(-1, -1, ""); }).text,
              testing::HasSubstr("the document \"Quarterly\": another user"));
  EXPECT_TRUE(Read(*ann_, doc->GetID())->IsCheckedOutByMe());
}

// Ends the call's transaction scope by commit or rollback.
void InScope(TSession& session, bool commit, const std::function<void()>& call) {
  TScopeStack& scopes = *session.Scopes();
  const TScopeStack::TScopeId scope = scopes.Open(session.AcquireScopeTransaction());
  call();
  scopes.End(scope, commit);
}

// The files kept aside below the cache root for a rollback (none once the
// scope ended).
std::vector<std::string> KeptAside() {
  std::vector<std::string> kept;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           Environment().CacheRootDir() + ".undone", error))
    if (entry.is_regular_file()) kept.push_back(entry.path().string());
  return kept;
}

// An undone check-out in a transaction scope, after a save during the
// check-out and with unsaved work: an edit, a rename, a delete and an add.
// Committed, the undo stands: the copies of the discarded work go and every
// session reads the document as before the check-out. Rolled back, the
// server holds the check-out and the save made during it again, the record
// says so, and the list and the copies are as the script left them: saved
// and checked in by a later run, a second session reads all of that work.
TEST_F(CheckOutTest, AnUndoneCheckOutFollowsItsScope) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    RefPtr<TDataRecord> doc = CheckedOutWith(commit ? "Undo committed" : "Undo rolled back",
                                             {{"b.txt", "B0"}, {"c.txt", "C0"}});
    const std::string id = doc->GetID();
    EditCopy(File(*doc, "b.txt"), "B1");
    doc->Save();
    EditCopy(File(*doc, "a.txt"), "E1");
    File(*doc, "b.txt").SetName("r.txt");
    File(*doc, "c.txt").Delete();
    doc->Files()->Add("n.txt", Source("N1"));
    const std::string a = File(*doc, "a.txt").Path();
    const std::string n = File(*doc, "n.txt").Path();
    InScope(*demo_, commit, [&] { doc->UndoCheckOut(); });
    EXPECT_THAT(KeptAside(), testing::IsEmpty());
    if (commit) {
      EXPECT_FALSE(doc->IsCheckedOut());
      EXPECT_FALSE(Read(*ann_, id)->IsCheckedOut());
      EXPECT_FALSE(std::filesystem::exists(a));
      EXPECT_FALSE(std::filesystem::exists(n));
      EXPECT_EQ(StoredElsewhere(id), (std::map<std::string, std::string>{
                                         {"a.txt", "A0"}, {"b.txt", "B0"}, {"c.txt", "C0"}}));
      continue;
    }
    EXPECT_TRUE(doc->IsCheckedOutByMe());
    EXPECT_FALSE(doc->IsValueEmpty("WVER"));
    EXPECT_TRUE(Read(*ann_, id)->IsCheckedOutNOTByMe());
    std::vector<std::string> names;
    for (const TDocumentFile* file : doc->Files()->AllFiles()) names.push_back(file->GetName());
    EXPECT_THAT(names, testing::UnorderedElementsAre("a.txt", "r.txt", "n.txt"));
    EXPECT_EQ(ReadText(a), "E1");
    EXPECT_FALSE(GetPathReadOnly(a));
    EXPECT_TRUE(File(*doc, "a.txt").IsModified());
    EXPECT_EQ(ReadText(File(*doc, "r.txt").Path()), "B1");
    EXPECT_EQ(ReadText(n), "N1");
    doc->Save();
    doc = nullptr;

    RefPtr<TDataRecord> next = Read(*demo_, id);
    ASSERT_TRUE(next->IsCheckedOutByMe());
    next->CheckIn(-1, -1, "");
    EXPECT_EQ(StoredElsewhere(id), (std::map<std::string, std::string>{
                                       {"a.txt", "E1"}, {"n.txt", "N1"}, {"r.txt", "B1"}}));
  }
}

// A check-in with no files to save, in a transaction scope. Committed, the
// document is checked in and its copies are read-only. Rolled back, the
// server still holds the check-out, and so does the record; the copies are
// writable again, and an edit then saved and checked in is what a second
// session reads.
TEST_F(CheckOutTest, APlainCheckInFollowsItsScope) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    RefPtr<TDataRecord> doc = CheckedOutWith(commit ? "Check-in committed" : "Check-in rolled back",
                                             {{"b.txt", "B0"}});
    const std::string id = doc->GetID();
    ASSERT_FALSE(File(*doc, "a.txt").PathIsReadOnly());
    InScope(*demo_, commit, [&] { doc->CheckIn(-1, -1, ""); });
    EXPECT_EQ(doc->IsCheckedOut(), !commit);
    EXPECT_EQ(doc->IsCheckedOutByMe(), !commit);
    EXPECT_EQ(Read(*ann_, id)->IsCheckedOutNOTByMe(), !commit);
    for (const char* name : {"a.txt", "b.txt"})
      EXPECT_EQ(File(*doc, name).PathIsReadOnly(), commit) << name;
    if (commit) continue;
    EditCopy(File(*doc, "a.txt"), "E1");
    doc->Save();
    doc->CheckIn(-1, -1, "");
    EXPECT_FALSE(Read(*ann_, id)->IsCheckedOut());
    EXPECT_EQ(StoredElsewhere(id),
              (std::map<std::string, std::string>{{"a.txt", "E1"}, {"b.txt", "B0"}}));
  }
}

// A check-in that saves files (an edited copy, an added file, a rename) in
// a transaction scope. Committed, the work is checked in and the copies are
// read-only. Rolled back, the server holds the check-out and the files as
// before, and so does the record: the edit and the add show unsaved, the
// copies are writable, and a later save and check-in (the same record, or
// the document read again) stores all of it, as a second session reads.
TEST_F(CheckOutTest, ACheckInThatSavesFilesFollowsItsScope) {
  const std::map<std::string, std::string> work{
      {"a.txt", "U1"}, {"n.txt", "N1"}, {"r.txt", "B0"}};
  for (const bool commit : {true, false}) {
    for (const bool readAgain : {false, true}) {
      if (commit && readAgain) continue;
      SCOPED_TRACE(commit ? "committed" : readAgain ? "rolled back, read again" : "rolled back");
      RefPtr<TDataRecord> doc = CheckedOutWith(commit ? "Saving check-in committed"
                                                      : "Saving check-in rolled back",
                                               {{"b.txt", "B0"}});
      const std::string id = doc->GetID();
      EditCopy(File(*doc, "a.txt"), "U1");
      doc->Files()->Add("n.txt", Source("N1"));
      File(*doc, "b.txt").SetName("r.txt");
      InScope(*demo_, commit, [&] { doc->CheckIn(-1, -1, ""); });
      EXPECT_EQ(doc->IsCheckedOutByMe(), !commit);
      EXPECT_EQ(Read(*ann_, id)->IsCheckedOutNOTByMe(), !commit);
      for (const char* name : {"a.txt", "n.txt", "r.txt"})
        EXPECT_EQ(GetPathReadOnly(File(*doc, name).Path()), commit) << name;
      if (commit) {
        EXPECT_EQ(StoredElsewhere(id), work);
        continue;
      }
      EXPECT_EQ(StoredElsewhere(id),
                (std::map<std::string, std::string>{{"a.txt", "A0"}, {"b.txt", "B0"}}));
      EXPECT_TRUE(File(*doc, "a.txt").IsModified());
      EXPECT_TRUE(File(*doc, "n.txt").IsNew());
      EXPECT_TRUE(doc->Files()->IsChanged());
      EXPECT_EQ(ReadText(File(*doc, "a.txt").Path()), "U1");
      if (readAgain) {
        // The next run keeps the edit at its entry; its unsaved add and
        // rename end with the run that made them.
        doc = Read(*demo_, id);
        ASSERT_TRUE(doc->IsCheckedOutByMe());
        EXPECT_TRUE(File(*doc, "a.txt").IsModified());
        doc->CheckIn(-1, -1, "");
        EXPECT_EQ(StoredElsewhere(id),
                  (std::map<std::string, std::string>{{"a.txt", "U1"}, {"b.txt", "B0"}}));
        continue;
      }
      doc->CheckIn(-1, -1, "");
      EXPECT_FALSE(Read(*ann_, id)->IsCheckedOut());
      EXPECT_EQ(StoredElsewhere(id), work);
    }
  }
}

}  // namespace
}  // namespace orv::test
