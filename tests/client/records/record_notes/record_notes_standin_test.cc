// Notes and change logs of data records against the stand-in over TLS: what
// each step sends and what the server then holds.
#include <gtest/gtest.h>

#include "client/main_road_standin.h"
#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/records/grantees.h"
#include "client/records/log_changes.h"
#include "client/records/remark.h"
#include "client/seeded_definitions.h"
#include "client/session/session_records.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"

namespace orv::test {
namespace {

// The seed: users root (root-secret), demo (c, w, d on TASKS) and viewer;
// TASKS logs its changes into LOG$DEFAULT, AUDITED into LOG$AUDIT, which its
// definition names; one stored task, Paint (…E1).
constexpr const char* kNotesSeed = ORV_FIXTURES_DIR "/record_notes/seed";
constexpr const char* kPaintID = "000000000000000000000000000000E1";

// The server is a function-local static, so it starts on first use and then serves every test of
// this file. Tasks, notes, log entries and the request log pile up from test to test. That is why
// the tests make tasks of their own and compare request counts taken before and after a step, not
// absolute numbers.
SessionStandIn& NotesServer() {
  static SeededStandIn server(kNotesSeed,
                              {{"TASKS", "00000000000000000000000000000301"},
                               {"LOG$DEFAULT", "00000000000000000000000000000007"},
                               {"AUDITED", "00000000000000000000000000000303"},
                               {"LOG$AUDIT", "00000000000000000000000000000008"}},
                              "root-secret");
  return server;
}

// The session demo_ is made anew for each test, while the server behind it is shared. A test that
// needs a second user opens a further session itself.
class RecordNotesStandIn : public SessionTest {
 protected:
  RecordNotesStandIn() : demo_(LogInFacade(NotesServer(), "demo", "demo")) {}

  // The helpers throw because they return a value: the ASSERT macros of gtest work only in
  // functions that return void. GoogleTest reports the exception as a failure of the running test.
  static TDataClass* Tasks(TSession& session) {
    TDataClass* tasks = session.GetDataClasses()->GetByName("TASKS");
    if (!tasks) throw std::runtime_error("no TASKS class");
    return tasks;
  }
  // Each call costs one read on the server, which the test that counts requests after a save
  // relies on. The result is a separate copy, so notes added through another object show up in it
  // only by way of the server.
  static RefPtr<TDataRecord> Stored(TSession& session, const std::string& id) {
    RefPtr<TDataRecord> record = session.Get<TDataRecord>(Tasks(session), false, id);
    if (!record) throw std::runtime_error("no task " + id);
    return record;
  }
  // A new task saved on the server.
  RefPtr<TDataRecord> SavedTask(const std::string& name) {
    // The first save of the record writes the task's "add" entry into the change log, so a task
    // from here starts with a log of one entry. QTY is stored as 0, which gives the first EditQty
    // a known old value.
    RefPtr<TDataRecord> record = demo_->New<TDataRecord>(Tasks(*demo_));
    record->SetValueByName("NAME", Variant(name));
    record->SetValueByName("QTY", Variant(0));
    record->Save();
    return record;
  }
  // One call is one save and so one "edit" entry in the log. The callers here pass a quantity that
  // differs from the current one each time, so there is a change to send.
  static void EditQty(TDataRecord& record, std::int32_t qty) {
    record.Edit();
    record.SetValueByName("QTY", Variant(qty));
    record.Save();
  }
  // Counts the requests of all sessions on the shared server, so only the difference between two
  // calls says something about a step.
  static std::size_t Sent() { return NotesServer().Requests().size(); }
  static std::vector<LoggedRequest> To(const std::string& path) {
    return RequestsTo(NotesServer(), path);
  }

  std::unique_ptr<TSession> demo_;
};

// --- Notes

TEST_F(RecordNotesStandIn, ANoteIsAddedOnceAndReadBackWithItsUtf8Text) {
  // The literal is split after \x9F because a hex escape runs on as long as hex digits follow.
  // Without the split the letter e would be read as part of the escape.
  const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93";  // "Grüße ✓"
  RefPtr<TDataRecord> task = SavedTask("Notes");
  TRemarks* notes = task->Remarks();
  ASSERT_NE(notes, nullptr);
  notes->Open();
  EXPECT_EQ(notes->Count(), 0);
  const std::size_t adds = To("/record/remark/add").size();
  TRemark* note = notes->Add();
  // The creator and the ID are already filled in by Add, before anything is sent.
  EXPECT_EQ(note->CreatorID(), demo_->LoggedUserID());
  EXPECT_EQ(note->Creator(), demo_->LoggedUserRecord());
  EXPECT_EQ(V2Str(note->GetValueByName("ID")).size(), 32u);
  note->SetRemarkAsText(text);
  note->Save();
  EXPECT_EQ(To("/record/remark/add").size(), adds + 1);
  EXPECT_EQ(To("/record/remark/add").back().outcome, "ok");
  EXPECT_FALSE(note->IsChanged());

  RefPtr<TDataRecord> again = Stored(*demo_, task->GetID());
  again->Remarks()->Open();
  ASSERT_EQ(again->Remarks()->Count(), 1);
  TRemark* read = again->Remarks()->Get(0);
  EXPECT_EQ(read->RemarkAsText(), text);
  EXPECT_EQ(read->CreatorID(), demo_->LoggedUserID());
  // The dates are compared as numbers of days. A day has 86400000 milliseconds, so the tolerance
  // is two milliseconds and leaves room for rounding on the way to the server and back.
  EXPECT_NEAR(static_cast<double>(read->RemarkDate()),
              static_cast<double>(note->RemarkDate()), 1.0 / 86400000.0 * 2);
}

TEST_F(RecordNotesStandIn, AnotherUsersNoteIsRefusedBeforeAnyRequest) {
  std::unique_ptr<TSession> root = LogInFacade(NotesServer(), "root", "root-secret");
  RefPtr<TDataRecord> asRoot = Stored(*root, kPaintID);
  // Root puts the note on the seeded task, which both users can read. It has to be saved before
  // demo reads the task's notes below.
  TRemark* rootsNote = asRoot->Remarks()->Add();
  rootsNote->SetRemarkAsText("by root");
  rootsNote->Save();

  RefPtr<TDataRecord> paint = Stored(*demo_, kPaintID);
  paint->Remarks()->Open();
  TRemark* found = nullptr;
  // Paint is shared by the whole server, so the note is looked up by its text and not by its
  // position.
  for (std::int32_t i = 0; i < paint->Remarks()->Count(); ++i)
    if (paint->Remarks()->Get(i)->RemarkAsText() == "by root") found = paint->Remarks()->Get(i);
  ASSERT_NE(found, nullptr);
  const std::size_t before = Sent();
  // The handler for EClientError stands first because handlers are tried in order and the one for
  // Exception would take it as well. FAIL returns from the test without throwing, so neither
  // handler catches it.
  try {
    found->Delete();
    FAIL() << "deleted another user's note";
  } catch (const EClientError&) {
    FAIL() << "a plain error is expected";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "You can delete only the notes you created!");
  }
  // The count was taken after the notes had been read, so an equal count means that the refusal
  // was decided in the client.
  EXPECT_EQ(Sent(), before);
  EXPECT_FALSE(found->IsDeleted());
}

TEST_F(RecordNotesStandIn, AnOwnNoteIsDeletedOnTheServerByItsDate) {
  RefPtr<TDataRecord> task = SavedTask("Delete a note");
  TRemark* note = task->Remarks()->Add();
  note->SetRemarkAsText("short-lived");
  note->Save();
  note->Delete();
  const std::vector<LoggedRequest> deletes = To("/record/remark/delete");
  ASSERT_FALSE(deletes.empty());
  EXPECT_EQ(deletes.back().outcome, "ok");
  // The whole list is compared, so an extra, missing or reordered parameter fails the test too.
  EXPECT_EQ(deletes.back().params, (std::vector<std::string>{"CLS", "ID", "DAT"}));
  EXPECT_EQ(task->Remarks()->Count(), 0);
  RefPtr<TDataRecord> again = Stored(*demo_, task->GetID());
  again->Remarks()->Open();
  EXPECT_EQ(again->Remarks()->Count(), 0);
}

TEST_F(RecordNotesStandIn, ANewNoteIsDeletedWithoutARequest) {
  RefPtr<TDataRecord> task = SavedTask("Unsaved note");
  task->Remarks()->Open();
  TRemark* note = task->Remarks()->Add();
  // Taken after Open and Add, so that the comparison covers the Delete alone.
  const std::size_t before = Sent();
  note->Delete();
  EXPECT_EQ(Sent(), before);
  EXPECT_EQ(task->Remarks()->Count(), 0);
}

TEST_F(RecordNotesStandIn, AChangedSavedNoteRaisesAndSendsNothing) {
  RefPtr<TDataRecord> task = SavedTask("Changed note");
  TRemark* note = task->Remarks()->Add();
  note->SetRemarkAsText("first");
  note->Save();
  // Edit and the new text are accepted on a saved note; the refusal comes from Save. It is raised
  // as EClientError, unlike the refusal to delete another user's note.
  note->Edit();
  note->SetRemarkAsText("second");
  const std::size_t before = Sent();
  try {
    note->Save();
    FAIL() << "a changed saved note was saved";
  } catch (const EClientError& e) {
    EXPECT_STREQ(e.what(), "A saved note cannot be changed. Delete it and add a new one.");
  }
  EXPECT_EQ(Sent(), before);
  // A save without a change still sends nothing and completes.
  RefPtr<TDataRecord> again = Stored(*demo_, task->GetID());
  again->Remarks()->Open();
  ASSERT_EQ(again->Remarks()->Count(), 1);
  again->Remarks()->Get(0)->Save();
  EXPECT_EQ(Sent(), before + 2);  // the record's and the notes' reads
}

// --- Change logs

TEST_F(RecordNotesStandIn, ARecordsLogListsItsEntriesNewestFirst) {
  RefPtr<TDataRecord> task = SavedTask("Logged");
  EditQty(*task, 1);
  EditQty(*task, 2);
  TLogChanges* log = task->LogChanges();
  ASSERT_NE(log, nullptr);
  // LogChanges has just read the log, so the newest read request is the one under test. A read
  // added between the two lines would be checked in its place.
  const LoggedRequest read = RequestsTo(NotesServer(), "/record/read").back();
  EXPECT_EQ(read.outcome, "ok");
  EXPECT_NE(std::find(read.params.begin(), read.params.end(), "maxRecordsCount"),
            read.params.end());
  EXPECT_NE(std::find(read.params.begin(), read.params.end(), "sort"), read.params.end());
  ASSERT_EQ(log->Count(), 3);
  // The save and the two edits give three entries. Newest first, index 0 is the change of QTY from
  // 1 to 2, index 1 the change from 0 to 1, and index 2 the add.
  EXPECT_EQ(log->Get(0)->ChangeAction(), "edit");
  EXPECT_EQ(log->Get(1)->ChangeAction(), "edit");
  EXPECT_EQ(log->Get(2)->ChangeAction(), "add");
  for (std::int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(log->Get(i)->DataID(), task->GetID());
    EXPECT_EQ(log->Get(i)->DataDataClass(), "TASKS");
  }
  // The entry itself has no log change ID, while the task carries the ID of its newest entry.
  EXPECT_EQ(log->Get(0)->LogChangeID(), "");
  EXPECT_EQ(V2Str(log->Get(0)->GetValueByName("ID")), task->LogChangeID());
  TLogAttributes* changed = log->Get(0)->ChangedAttributes();
  ASSERT_EQ(changed->Count(), 1);
  EXPECT_EQ(changed->Get(0)->GetName(), "QTY");
  EXPECT_EQ(V2Int(changed->Get(0)->GetValue()), 2);
  EXPECT_EQ(V2Int(changed->Get(0)->GetOldValue()), 1);
  // The pointers are compared: a second call has to return the same list, so a pointer taken
  // earlier stays usable while the entry lives.
  EXPECT_EQ(log->Get(0)->ChangedAttributes(), changed) << "parsed once";
  ASSERT_NE(log->Get(0)->ChangedBy(), nullptr);
  EXPECT_EQ(log->Get(0)->ChangedBy()->GetName(), "demo");
  // Two quick edits may carry the same time, so equal times are accepted.
  EXPECT_GE(static_cast<double>(log->Get(0)->ChangeTime()),
            static_cast<double>(log->Get(1)->ChangeTime()));
  EXPECT_EQ(task->LogChanges(), log) << "kept until the next edit";
}

TEST_F(RecordNotesStandIn, SixteenEntriesGiveTheFifteenNewest) {
  RefPtr<TDataRecord> task = SavedTask("Busy");
  // One add and fifteen edits make sixteen entries. The limit cuts off the oldest, the add, so all
  // that remain are edits.
  for (std::int32_t qty = 1; qty <= 15; ++qty) EditQty(*task, qty);
  TLogChanges* log = task->LogChanges();
  ASSERT_EQ(log->Count(), TLogChanges::kMaxEntries);
  for (std::int32_t i = 0; i < log->Count(); ++i) {
    EXPECT_EQ(log->Get(i)->ChangeAction(), "edit");
    // Edit number n set QTY to n. Index 0 therefore holds 15, and index 14, the last one, holds 15
    // - 14 = 1.
    EXPECT_EQ(V2Int(log->Get(i)->ChangedAttributes()->Get(0)->GetValue()), 15 - i);
  }
}

TEST_F(RecordNotesStandIn, AnEditDropsTheLogSoThatItIsReadAgain) {
  RefPtr<TDataRecord> task = SavedTask("Reread");
  ASSERT_EQ(task->LogChanges()->Count(), 1);
  EXPECT_TRUE(task->LogChangesCreated());
  EditQty(*task, 7);
  // The edit alone drops the list. The next LogChanges call builds a new one, which then counts
  // the add and the edit.
  EXPECT_FALSE(task->LogChangesCreated());
  ASSERT_EQ(task->LogChanges()->Count(), 2);
  task->ResetLogChanges();
  EXPECT_FALSE(task->LogChangesCreated());
}

TEST_F(RecordNotesStandIn, AClassWhoseDefinitionNamesALogClassIsLoggedThere) {
  TDataClass* audited = demo_->GetDataClasses()->GetByName("AUDITED");
  ASSERT_NE(audited, nullptr);
  // Built by hand because SavedTask makes records of TASKS only. QTY stays unset until the edit.
  RefPtr<TDataRecord> record = demo_->New<TDataRecord>(audited);
  record->SetValueByName("NAME", Variant(std::string("Audited")));
  record->Save();
  EditQty(*record, 4);
  TLogChanges* log = record->LogChanges();
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->DataClass()->GetName(), "LOG$AUDIT");
  ASSERT_EQ(log->Count(), 2);
  EXPECT_EQ(log->Get(0)->ChangeAction(), "edit");
  EXPECT_EQ(log->Get(1)->ChangeAction(), "add");
  EXPECT_EQ(log->Get(0)->DataDataClass(), "AUDITED");

  // Nothing of it went into the default log.
  RefPtr<TDataRecords> defaults =
      demo_->NewRecordsOfClass(demo_->GetDataClasses()->GetByName("LOG$DEFAULT"));
  defaults->GetCondition()->Where("RID", coEqual, Variant(record->GetID()));
  defaults->Open();
  EXPECT_EQ(defaults->Count(), 0);
}

TEST_F(RecordNotesStandIn, AnEntrysDetailChangesAreTheEntriesNamingItAsMaster) {
  RefPtr<TDataRecord> task = SavedTask("Master");
  // The entry belongs to the log list that the task keeps. An edit of the task would drop that
  // list, so the task is left alone while master is in use.
  TLogChange* master = task->LogChanges()->Get(0);
  ASSERT_NE(master, nullptr);
  // A detail's entry names its master's entry in MID.
  TDataClass* logClass = demo_->GetDataClasses()->GetByName("LOG$DEFAULT");
  for (const char* label : {"first detail", "second detail"}) {
    RefPtr<TDataRecord> detail = demo_->New<TDataRecord>(logClass);
    detail->SetValueByName("MID", master->GetValueByName("ID"));
    detail->SetValueByName("LABEL", Variant(std::string(label)));
    detail->SetValueByName("ACTION", Variant(std::string("edit")));
    detail->Save();
  }
  // Taken after the details are saved, so the difference of one is the read that DetailChanges
  // makes.
  const std::size_t reads = To("/record/read").size();
  TLogChanges* details = master->DetailChanges();
  EXPECT_EQ(To("/record/read").size(), reads + 1);
  ASSERT_EQ(details->Count(), 2);
  for (std::int32_t i = 0; i < details->Count(); ++i)
    EXPECT_EQ(details->Get(i)->MasterID(), V2Str(master->GetValueByName("ID")));
  EXPECT_EQ(master->DetailChanges(), details) << "read once";
  // The task still keeps the same log, so this reaches the same entry and the details it has
  // already read.
  EXPECT_EQ(task->LogChanges()->Get(0)->DetailChanges()->Count(), 2);
}

TEST_F(RecordNotesStandIn, LogClassRecordsArriveAsLogEntries) {
  TDataClass* logClass = demo_->GetDataClasses()->GetByName("LOG$DEFAULT");
  ASSERT_NE(logClass, nullptr);
  // Only the data class is passed, no C++ type, so the casts show that the session picks the log
  // types by the class.
  RefPtr<TDataRecords> list = demo_->NewRecordsOfClass(logClass);
  EXPECT_NE(dynamic_cast<TLogChanges*>(list.get()), nullptr);
  RefPtr<TDataRecord> entry = demo_->NewRecordOfClass(logClass, nullptr);
  EXPECT_NE(dynamic_cast<TLogChange*>(entry.get()), nullptr);
}

}  // namespace
}  // namespace orv::test
