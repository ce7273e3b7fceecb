// Saving, deleting and locking data records against the stand-in over TLS:
// what each step sends, what the server then holds, and that a refused save
// leaves the record's changes in place.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "client/documents/working_copies_lock.h"
#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/records/events.h"
#include "client/records/record_save/record_save_support.h"
#include "client/records/security.h"
#include "client/session/scope_stack.h"
#include "client/session/session_records.h"
#include "common/environment.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"
#include "rtl/guid.h"
#include "rtl/scratch_dir.h"
#include "rtl/string_list.h"

namespace orv::test {
namespace {

// Logs the data-record notifications as "<tag>:<Method>".
class DataRecorder : public TInterfacedObject,
                     public IOnBeforePermanentAdd,
                     public IOnAfterPermanentAdd,
                     public IOnBeforePermanentChange,
                     public IOnAfterPermanentChange,
                     public IOnBeforePermanentDelete,
                     public IOnAfterPermanentDelete {
 public:
  // The log is held by reference and has to outlive the notifications. Two recorders with
  // different tags can write into one vector, which then shows the order between them.
  DataRecorder(std::vector<std::string>& log, std::string tag) : log_(log), tag_(std::move(tag)) {}
  void OnBeforePermanentAdd(TRecord*) override { Log("BeforeAdd"); }
  void OnAfterPermanentAdd(TRecord*) override { Log("AfterAdd"); }
  void OnBeforePermanentChange(TRecord*) override { Log("BeforeChange"); }
  void OnAfterPermanentChange(TRecord*) override { Log("AfterChange"); }
  void OnBeforePermanentDelete(TRecord*) override { Log("BeforeDelete"); }
  void OnAfterPermanentDelete(TRecord*) override { Log("AfterDelete"); }

 private:
  // With the tag R, the call for a coming add is logged as "R:BeforeAdd".
  void Log(const char* what) { log_.push_back(tag_ + ":" + what); }
  std::vector<std::string>& log_;
  std::string tag_;
};

// Orders that stand for the details of a master record: a delete leaves the
// record in the list's deleted list until ApplyChanges.
class DetailOrder : public TDataRecord {
 public:
  using TDataRecord::TDataRecord;
  void BeforeDelete(bool& allow, bool& keepInDeletedList) override {
    // The base class runs first and may set both flags. Setting keepInDeletedList afterwards makes
    // sure that its answer does not overwrite this one, while its decision on allow stands.
    TRecord::BeforeDelete(allow, keepInDeletedList);
    keepInDeletedList = true;
  }
};

class DetailOrders : public TDataRecords {
 public:
  using TDataRecords::TDataRecords;
  // The list makes its records here, so those that Open reads are DetailOrder objects and a delete
  // keeps them for ApplyChanges.
  RefPtr<TRecord> CreateRecord() override {
    return New<DetailOrder>(Session(), static_cast<IDataClass*>(DataClass()), this);
  }
};

class RecordSaveStandIn : public SessionTest {
 protected:
  RecordSaveStandIn() : demo_(LogInFacade(RecordSaveServer(), "demo", "demo")) {}

  static TDataClass* Orders(TSession& session) { return OrdersClass(session); }
  // Returns null when the server does not give out the record, and the tests use that as their
  // check for existence. Each call reads from the server.
  RefPtr<TDataRecord> Stored(TSession& session, const std::string& id) {
    return session.Get<TDataRecord>(Orders(session), false, id);
  }
  // The order is not saved yet, but it already has its ID, so a test can look for that ID on the
  // server before and after the save.
  RefPtr<TDataRecord> NewOrder(const std::string& name, std::int32_t qty) {
    RefPtr<TDataRecord> record = demo_->New<TDataRecord>(Orders(*demo_));
    record->SetValueByName("NAME", name);
    record->SetValueByName("QTY", qty);
    return record;
  }
  std::size_t Sent() const { return RecordSaveServer().Requests().size(); }
  // The newest request of any session on the shared server. It has to be checked right after the
  // step it belongs to, because a call of Stored in between would take its place.
  LoggedRequest Last() const { return RecordSaveServer().Last(); }

  std::unique_ptr<TSession> demo_;
};

TEST_F(RecordSaveStandIn, AddEditAndDeleteReachTheServer) {
  RefPtr<TDataRecord> record = NewOrder("Figs", 7);
  const std::string id = record->GetID();
  record->Save();
  EXPECT_EQ(Last().path, "/record/add");
  EXPECT_EQ(Last().outcome, "ok");
  EXPECT_EQ(Last().params, (std::vector<std::string>{"CLS", "ID", "fields"}));
  EXPECT_FALSE(record->IsNew());
  EXPECT_FALSE(record->IsChanged());
  EXPECT_FALSE(record->GetValueIsChangedByName("NAME"));

  RefPtr<TDataRecord> read = Stored(*demo_, id);
  ASSERT_TRUE(read);
  EXPECT_EQ(V2Str(read->GetValueByName("NAME")), "Figs");
  EXPECT_EQ(V2Int(read->GetValueByName("QTY")), 7);

  // No Edit call is needed: setting a value on a saved record is enough to make the next Save an
  // edit.
  record->SetValueByName("QTY", std::int32_t(9));
  record->Save();
  EXPECT_EQ(Last().path, "/record/edit");
  EXPECT_EQ(Last().outcome, "ok");
  // Read again, because the copy fetched before the edit still holds 7.
  read = Stored(*demo_, id);
  EXPECT_EQ(V2Int(read->GetValueByName("QTY")), 9);
  EXPECT_EQ(V2Str(read->GetValueByName("NAME")), "Figs") << "an edit sends the changes only";
  // The test never sets MUSR, yet it comes back with the ID of demo, who made the edit.
  EXPECT_EQ(V2Str(read->GetValueByName("MUSR")), kDemo.id);

  record->Delete();
  EXPECT_EQ(Last().path, "/record/delete");
  EXPECT_EQ(Last().outcome, "ok");
  EXPECT_TRUE(record->IsDeleted());
  EXPECT_FALSE(Stored(*demo_, id));
}

TEST_F(RecordSaveStandIn, ASaveRunsInTheTransactionItIsGiven) {
  RefPtr<ITransaction> transaction = demo_->AcquireTransaction();
  transaction->Start();
  RefPtr<TDataRecord> record = NewOrder("Grapes", 2);
  // The transaction has to be set before Save, because the add request carries its ID.
  record->SetTransaction(transaction.get());
  record->Save();
  EXPECT_EQ(Last().path, "/record/add");
  EXPECT_NE(Last().tid, 0);
  EXPECT_EQ(Last().tid, transaction->ID());
  EXPECT_TRUE(transaction->InTransaction()) << "a given transaction is the caller's to end";
  // The record object stays as it was saved; what the rollback takes back is the row on the
  // server, which the next read no longer finds.
  transaction->Rollback();
  EXPECT_FALSE(Stored(*demo_, record->GetID())) << "rolled back with the transaction";

  // Without one, the request carries none.
  RefPtr<TDataRecord> plain = NewOrder("Kiwis", 1);
  plain->Save();
  EXPECT_EQ(Last().tid, 0);
  EXPECT_TRUE(Stored(*demo_, plain->GetID()));
  plain->Delete();
}

TEST_F(RecordSaveStandIn, ARefusedSaveKeepsTheChangesAndCanBeSavedAgain) {
  RefPtr<TDataRecord> record = NewOrder("Limes", 4);
  // Makes the server refuse the next request with this description, which arrives as the text of
  // the exception. It works once, so it has to stand directly before the call it is meant for; a
  // read in between would use it up.
  RecordSaveServer().Control(R"({"cmd":"error_next","description":"disk full"})");
  try {
    record->Save();
    FAIL() << "the refused add raised nothing";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "disk full");
  }
  EXPECT_EQ(Last().path, "/record/add");
  EXPECT_NE(Last().outcome, "ok");
  // The refused add leaves the record new, with its values still marked as changed. The same
  // object can therefore be saved again below without setting anything anew.
  EXPECT_TRUE(record->IsNew());
  EXPECT_EQ(V2Str(record->GetValueByName("NAME")), "Limes");
  EXPECT_TRUE(record->GetValueIsChangedByName("QTY"));
  EXPECT_FALSE(Stored(*demo_, record->GetID()));
  record->Save();
  EXPECT_TRUE(Stored(*demo_, record->GetID()));

  record->SetValueByName("QTY", std::int32_t(40));
  RecordSaveServer().Control(R"({"cmd":"error_next","description":"disk full"})");
  EXPECT_THROW(record->Save(), Exception);
  EXPECT_TRUE(record->IsModified());
  EXPECT_TRUE(record->GetValueIsChangedByName("QTY"));
  EXPECT_EQ(V2Int(record->GetValueByName("QTY")), 40);
  // The old value is the one from the last save that went through. QTY was stored as 4 and set to
  // 40, so the record holds both numbers while the server still has 4.
  EXPECT_EQ(V2Int(record->GetOldValueByName("QTY")), 4);
  EXPECT_EQ(V2Int(Stored(*demo_, record->GetID())->GetValueByName("QTY")), 4);
  record->Save();
  EXPECT_EQ(V2Int(Stored(*demo_, record->GetID())->GetValueByName("QTY")), 40);

  // A refused delete leaves the record where it was.
  RecordSaveServer().Control(R"({"cmd":"error_next","description":"disk full"})");
  // The refusal reaches the caller as an exception before the record is marked as deleted. That is
  // why the second Delete below can still send its request.
  EXPECT_THROW(record->Delete(), Exception);
  EXPECT_FALSE(record->IsDeleted());
  EXPECT_TRUE(Stored(*demo_, record->GetID()));
  record->Delete();
}

TEST_F(RecordSaveStandIn, WithoutTheRightNothingIsSent) {
  std::unique_ptr<TSession> viewer = LogInFacade(RecordSaveServer(), "viewer", "viewer");
  // Making the record is allowed without the right; the refusal comes only from Save.
  RefPtr<TDataRecord> record = viewer->New<TDataRecord>(Orders(*viewer));
  const std::size_t sent = Sent();
  try {
    record->Save();
    FAIL() << "saved without the right";
  } catch (const EAccessDenied& e) {
    // Position 0 means that the message starts with this text. The name of the missing right
    // follows the quote and is not compared.
    EXPECT_EQ(std::string(e.what()).find("You do not have '"), 0u) << e.what();
  }
  EXPECT_EQ(Sent(), sent);
  EXPECT_TRUE(record->IsNew());
  RefPtr<TDataRecord> apples = Stored(*viewer, kApplesID);
  ASSERT_TRUE(apples);
  // Already setting the value is refused, so no change is left behind in the record.
  EXPECT_THROW(apples->SetValueByName("QTY", std::int32_t(1)), EAccessDenied)
      << "editing needs the right to change";
  EXPECT_THROW(apples->Delete(), EAccessDenied);
  EXPECT_EQ(Sent(), sent + 1) << "only the read went out";
}

TEST_F(RecordSaveStandIn, ALockKeepsOtherSessionsOutUntilItIsReleased) {
  std::unique_ptr<TSession> root = LogInFacade(RecordSaveServer(), "root", "root-secret");
  // Two sessions hold separate copies of the same seeded record, so each has its own view of the
  // lock and its own pending changes.
  RefPtr<TDataRecord> mine = Stored(*demo_, kBreadID);
  RefPtr<TDataRecord> theirs = Stored(*root, kBreadID);
  ASSERT_TRUE(mine && theirs);

  EXPECT_TRUE(mine->ExclusiveLock(true));
  EXPECT_EQ(Last().path, "/record/lock");
  EXPECT_TRUE(mine->IsExclusivelyLocked());
  const std::size_t sent = Sent();
  EXPECT_TRUE(mine->ExclusiveLock(true)) << "a held lock is not asked for again";
  EXPECT_EQ(Last().path, "/record/lock");
  EXPECT_EQ(Sent(), sent + 1) << "the request goes out with an empty list";

  try {
    theirs->ExclusiveLock(true);
    FAIL() << "locked twice";
  } catch (const EExclusivelyLockError& e) {
    const std::string text = e.Description();
    // Searching backwards from position 0 can match only at the start, so this checks the
    // beginning of the text. The time of the lock follows and differs from run to run.
    EXPECT_EQ(text.rfind("Record 'Bread' (Orders) is locked by demo on ", 0), 0u) << text;
    // The three escapes are the UTF-8 bytes of an arrow. The literal needs no split after them,
    // because L is not a hex digit.
    EXPECT_NE(text.find("\nUse 'System Management\xE2\x86\x92Locked Records' app to force unlock, "
                        "or contact your administrator!"),
              std::string::npos)
        << text;
    EXPECT_EQ(e.Method(), "ExclusivelyLock");
  }
  EXPECT_FALSE(theirs->IsExclusivelyLocked());
  // The lock does not stop a change in memory, only its save. The refused save keeps QTY at 8 as a
  // pending change, which the later saves send again.
  theirs->SetValueByName("QTY", std::int32_t(8));
  EXPECT_THROW(theirs->Save(), Exception) << "the server refuses an edit of a locked record";
  EXPECT_TRUE(theirs->IsModified());

  // The holder's own edit keeps the lock (it asks for no release).
  mine->SetValueByName("PRICE", 2.5);
  mine->Save();
  EXPECT_EQ(Last().outcome, "ok");
  // The holder has just saved, and the other session is still refused, so the lock has outlived
  // that save.
  EXPECT_THROW(theirs->Save(), Exception);

  mine->ExclusiveUnlock();
  EXPECT_EQ(Last().path, "/record/unlock");
  EXPECT_FALSE(mine->IsExclusivelyLocked());
  // The same pending change goes through now that the lock is gone; nothing was set again in
  // between.
  theirs->Save();
  EXPECT_EQ(V2Int(Stored(*demo_, kBreadID)->GetValueByName("QTY")), 8);
  // The released lock can be taken by the other session. It is given back at once, so that the
  // seeded record is not left locked on the shared server.
  EXPECT_TRUE(theirs->ExclusiveLock(false));
  theirs->ExclusiveUnlock();
}

TEST_F(RecordSaveStandIn, SubscribersHearTheServerWritesOfRecordsAndLists) {
  using testing::ElementsAre;
  std::vector<std::string> log;
  RefPtr<DataRecorder> onRecord = New<DataRecorder>(log, "R");
  RefPtr<DataRecorder> onList = New<DataRecorder>(log, "L");
  RefPtr<TDataRecords> list = demo_->NewRecords<TDataRecords>(Orders(*demo_));
  list->Subscribe(onList.get(), false);
  // The record is made by the list, so its notifications go to its own subscriber first and then
  // to the subscriber of the list.
  auto* record = static_cast<TDataRecord*>(list->Add());
  record->Subscribe(onRecord.get(), false);
  record->SetValueByName("NAME", std::string("Melons"));
  record->SetValueByName("QTY", std::int32_t(3));

  record->Save();
  EXPECT_EQ(Last().path, "/record/add");
  // ElementsAre compares the whole vector in order, so a missing, additional or swapped
  // notification fails. The log is cleared after each step to keep the steps apart.
  EXPECT_THAT(log, ElementsAre("R:BeforeAdd", "L:BeforeAdd", "R:AfterAdd", "L:AfterAdd"));
  log.clear();
  record->SetValueByName("QTY", std::int32_t(4));
  record->Save();
  EXPECT_EQ(Last().path, "/record/edit");
  EXPECT_THAT(log,
              ElementsAre("R:BeforeChange", "L:BeforeChange", "R:AfterChange", "L:AfterChange"));
  log.clear();
  EXPECT_TRUE(record->ExclusiveLock(false));
  record->ExclusiveUnlock();
  EXPECT_TRUE(log.empty()) << "locks are no permanent change";
  // A delete that reaches the server: the hook's and the server delete's
  // own notifications, then the hook after the removal (record and former
  // list).
  record->Delete();
  EXPECT_EQ(Last().path, "/record/delete");
  EXPECT_THAT(log,
              ElementsAre("R:BeforeDelete", "L:BeforeDelete", "R:BeforeDelete", "L:BeforeDelete",
                          "R:AfterDelete", "L:AfterDelete", "R:AfterDelete", "L:AfterDelete"));
}

TEST_F(RecordSaveStandIn, ApplyChangesDeletesOnTheServerAndKeepsARefusedDelete) {
  RefPtr<TDataRecord> first = NewOrder("Nuts", 1);
  RefPtr<TDataRecord> second = NewOrder("Olives", 2);
  // Both orders have to be on the server first, since the list below reads them from there and the
  // deletes are to be sent as requests.
  first->Save();
  second->Save();
  RefPtr<DetailOrders> list = demo_->NewRecords<DetailOrders>(Orders(*demo_));
  // The condition limits the list to these two IDs. Other orders on the shared server stay out,
  // and the count of 2 is exact.
  list->GetCondition()->Where(
      "ID", coIn, TVarUtils::StringsToVariantArray(TStringList({first->GetID(), second->GetID()})));
  list->Open();
  ASSERT_EQ(list->Count(), 2);
  // The higher index goes first. Deleting index 0 first would move the other order from 1 to 0,
  // and index 1 would no longer exist.
  list->Delete(1);
  list->Delete(0);
  ASSERT_EQ(list->DeletedCount(), 2);
  EXPECT_TRUE(Stored(*demo_, first->GetID())) << "kept deletes wait for ApplyChanges";
  std::vector<std::string> log;
  // Subscribed only after the local deletes, so the log holds nothing but what ApplyChanges
  // causes.
  RefPtr<DataRecorder> onList = New<DataRecorder>(log, "L");
  list->Subscribe(onList.get(), false);

  RecordSaveServer().Control(R"({"cmd":"error_next","description":"disk full"})");
  // The very first delete is refused, and the exception ends the run before the other one is
  // tried. Both records therefore stay in the deleted list.
  EXPECT_THROW(list->ApplyChanges(), Exception);
  EXPECT_EQ(Last().path, "/record/delete") << "the last one goes first";
  EXPECT_EQ(list->DeletedCount(), 2) << "a refused delete stays in the deleted list";
  // The flag has to be cleared on the way out through the exception as well.
  EXPECT_FALSE(list->Saving());

  // The server refuses only once, so the same call now works through both kept deletes.
  list->ApplyChanges();
  EXPECT_EQ(list->DeletedCount(), 0);
  EXPECT_FALSE(Stored(*demo_, first->GetID()));
  EXPECT_FALSE(Stored(*demo_, second->GetID()));
  EXPECT_THAT(log, testing::Contains("L:AfterDelete"));
}

// A deleted document takes its working copies along: they are read-only
// after the save, and the folder goes all the same.
class DocumentDeleteStandIn : public SessionTest {
 protected:
  // The old root is stored before it is replaced. The tests open their sessions inside their own
  // bodies, so these start after the switch and are gone before the destructor puts the old root
  // back.
  DocumentDeleteStandIn() : saved_(Environment().CacheRootDir()) {
    Environment().SetCacheRootDir(cache_.path() + "/");
  }
  ~DocumentDeleteStandIn() override { Environment().SetCacheRootDir(saved_); }

  ScratchDir cache_;
  std::string saved_;
};

TEST_F(DocumentDeleteStandIn, TheDocumentsCacheFolderGoesWithIt) {
  namespace fs = std::filesystem;
  std::unique_ptr<TSession> demo = LogInFacade(RecordSaveServer(), "demo", "demo");
  TDataClass* docs = demo->GetDataClasses()->GetByName("DOCS");
  ASSERT_NE(docs, nullptr);
  RefPtr<TDataRecord> doc = demo->New<TDataRecord>(docs);
  doc->SetValueByName("NAME", std::string("Leaflet"));
  auto* file = dynamic_cast<TDocumentFile*>(doc->Files()->Add());
  file->SetValueByName("ID", Variant::UString(TGUID::NewGuid().ToHexUpper()));
  file->SetValueByName("NAME", Variant::UString("leaflet.txt"));
  fs::create_directories(fs::path(file->Path()).parent_path());
  // The stream closes at the end of the statement, so the text is on disk before the document is
  // saved.
  std::ofstream(file->Path()) << "fold twice\n";
  doc->Save();
  // A record of this class is sent as a document, by /document/add and not by /record/add as the
  // orders are.
  ASSERT_EQ(RecordSaveServer().Last().path, "/document/add");
  // Copied before the delete, since the folder is looked for afterwards.
  const std::string folder = doc->CacheDir();
  ASSERT_FALSE(folder.empty());
  ASSERT_TRUE(fs::exists(file->Path())) << file->Path();
  EXPECT_TRUE(file->PathIsReadOnly());

  doc->Delete();
  EXPECT_EQ(RecordSaveServer().Last().path, "/document/delete");
  EXPECT_EQ(RecordSaveServer().Last().outcome, "ok");
  EXPECT_FALSE(fs::exists(folder)) << folder;
}

// A document copied by Assign takes its file list, notes and cached users
// along; Copy merges the files into the target's list; Refresh reads the
// opened file list again.
TEST_F(DocumentDeleteStandIn, ACopiedDocumentKeepsItsFilesAndRefreshReadsThemAgain) {
  namespace fs = std::filesystem;
  std::unique_ptr<TSession> demo = LogInFacade(RecordSaveServer(), "demo", "demo");
  TDataClass* docs = demo->GetDataClasses()->GetByName("DOCS");
  ASSERT_NE(docs, nullptr);
  RefPtr<TDataRecord> doc = demo->New<TDataRecord>(docs);
  doc->SetValueByName("NAME", std::string("Brochure"));
  auto* file = dynamic_cast<TDocumentFile*>(doc->Files()->Add());
  const std::string fileID = TGUID::NewGuid().ToHexUpper();
  file->SetValueByName("ID", Variant::UString(fileID));
  file->SetValueByName("NAME", Variant::UString("brochure.txt"));
  fs::create_directories(fs::path(file->Path()).parent_path());
  std::ofstream(file->Path()) << "three folds\n";
  doc->Save();
  ASSERT_EQ(RecordSaveServer().Last().outcome, "ok");
  // The call makes the notes list, and the next line fills the cached user. Both have to be there
  // before Assign, or there would be nothing of them to take along.
  doc->Remarks();
  ASSERT_NE(doc->VersionCreator(), nullptr);

  RefPtr<TDataRecord> assigned = demo->New<TDataRecord>(docs);
  assigned->Assign(*doc);
  ASSERT_TRUE(assigned->FilesCreated());
  ASSERT_EQ(assigned->Files()->Count(), 1);
  EXPECT_EQ(V2Str(assigned->Files()->Get(0)->GetValueByName("ID")), fileID);
  EXPECT_EQ(V2Str(assigned->Files()->Get(0)->GetValueByName("NAME")), "brochure.txt");
  EXPECT_TRUE(assigned->RemarksCreated());
  // The two pointers are compared, so the copy shares the cached user object with its source.
  EXPECT_EQ(assigned->VersionCreator(), doc->VersionCreator());

  // Refresh reads the opened file list again, and nothing else.
  std::size_t sent = RecordSaveServer().Requests().size();
  doc->Refresh();
  // Only the fact that something was read is checked, not the number of requests.
  EXPECT_GT(RecordSaveServer().Requests().size(), sent);
  ASSERT_EQ(doc->Files()->Count(), 1);
  EXPECT_EQ(V2Str(doc->Files()->Get(0)->GetValueByName("NAME")), "brochure.txt");
  sent = RecordSaveServer().Requests().size();
  // The count above was taken before this line, so neither making the document nor refreshing it
  // may send anything.
  demo->New<TDataRecord>(docs)->Refresh();
  EXPECT_EQ(RecordSaveServer().Requests().size(), sent) << "no file list, nothing read";

  RefPtr<TDataRecord> copied = demo->New<TDataRecord>(docs);
  copied->Copy(*doc);
  ASSERT_NE(copied->Files(), nullptr);
  ASSERT_EQ(copied->Files()->Count(), 1);
  EXPECT_EQ(V2Str(copied->Files()->Get(0)->GetValueByName("NAME")), "brochure.txt");
  EXPECT_TRUE(copied->IsNew()) << "a copy is a new document of its own";
  doc->Delete();
}

// A document saved in a transaction scope that rolls back gets its file list
// back: the new file is new again, the deleted file is in the deleted list
// again with its working copy, and a save in a new scope stores both changes.
TEST_F(DocumentDeleteStandIn, ADocumentSavedInARolledBackScopeGetsItsFileListBack) {
  namespace fs = std::filesystem;
  std::unique_ptr<TSession> demo = LogInFacade(RecordSaveServer(), "demo", "demo");
  TDataClass* docs = demo->GetDataClasses()->GetByName("DOCS");
  ASSERT_NE(docs, nullptr);
  RefPtr<TDataRecord> doc = demo->New<TDataRecord>(docs);
  doc->SetValueByName("NAME", std::string("Manual"));
  // Makes a new file with its working copy on disk. The pointer it returns belongs to the
  // document's file list, so it is used only while the document lives.
  const auto addFile = [&](const char* name) {
    auto* file = dynamic_cast<TDocumentFile*>(doc->Files()->Add());
    file->SetValueByName("ID", Variant::UString(TGUID::NewGuid().ToHexUpper()));
    file->SetValueByName("NAME", Variant::UString(name));
    fs::create_directories(fs::path(file->Path()).parent_path());
    std::ofstream(file->Path()) << name << " text\n";
    return file;
  };
  addFile("kept.txt");
  TDocumentFile* dropped = addFile("dropped.txt");
  doc->Save();
  ASSERT_EQ(RecordSaveServer().Last().outcome, "ok");
  // Changes to a stored document's files need its check-out.
  doc->CheckOut();

  // The path is copied first and used later to check whether the working copy is there,
  // independent of the state of the deleted file.
  const std::string droppedPath = dropped->Path();
  dropped->Delete();
  ASSERT_EQ(doc->Files()->DeletedCount(), 1);
  TDocumentFile* added = addFile("added.txt");
  ASSERT_TRUE(added->IsNew());

  TScopeStack& scopes = *demo->Scopes();
  // While this scope is open, the save below is provisional: the server answers ok, but whether
  // the file list keeps its new state is settled by End.
  TScopeStack::TScopeId scope = scopes.Open(demo->AcquireScopeTransaction());
  doc->Save();
  ASSERT_EQ(RecordSaveServer().Last().outcome, "ok");
  EXPECT_EQ(doc->Files()->DeletedCount(), 0);
  EXPECT_FALSE(fs::exists(droppedPath)) << "out of the way while the transaction is open";
  // False rolls the scope back, true commits it. The rollback also has to undo what the save did
  // locally to the file list and the working copies.
  scopes.End(scope, false);
  EXPECT_EQ(doc->Files()->DeletedCount(), 1) << "the delete comes back";
  EXPECT_TRUE(fs::exists(droppedPath)) << "with its working copy";
  EXPECT_TRUE(added->IsNew()) << "the new file is not stored";

  // Nothing is changed between the two scopes. The second save finds the same added and deleted
  // file as the first, which works only if the rollback has restored both.
  scope = scopes.Open(demo->AcquireScopeTransaction());
  doc->Save();
  scopes.End(scope, true);
  EXPECT_EQ(doc->Files()->DeletedCount(), 0);
  EXPECT_FALSE(fs::exists(droppedPath)) << "the committed delete takes the copy";
  EXPECT_FALSE(added->IsNew());

  // Another session of the user reaches the checked-out document's copies
  // once this one has let go of them, as a script's closed session does.
  LetGoOfWorkingCopies(demo->Scopes());
  std::unique_ptr<TSession> other = LogInFacade(RecordSaveServer(), "demo", "demo");
  RefPtr<TDataRecord> read =
      other->Get<TDataRecord>(other->GetDataClasses()->GetByName("DOCS"), false, doc->GetID());
  ASSERT_TRUE(read);
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < read->Files()->Count(); ++i)
    names.push_back(V2Str(read->Files()->Get(i)->GetValueByName("NAME")));
  // Sorted because the order in which the files arrive is not part of the check.
  std::sort(names.begin(), names.end());
  // The names come from a different session, so they show what the server holds: the added file is
  // stored and dropped.txt is gone.
  EXPECT_THAT(names, testing::ElementsAre("added.txt", "kept.txt"));
  doc->Delete();
}


}  // namespace
}  // namespace orv::test
