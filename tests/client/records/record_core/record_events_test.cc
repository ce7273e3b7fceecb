// Notifications: their order through the life cycle (record's dispatcher,
// then the list's, hooks in brackets), suppression, subscriber order and
// changes of the subscriber list during a delivery.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "client/records/record_core/test_records.h"

namespace orv::test {
namespace {

// The recorders append to one shared log, so the order across the record's and the list's
// dispatchers can be compared as a single string.
class RecordEvents : public ::testing::Test {
 protected:
  RecordEvents() {
    // Without a log the hooks leave no bracketed entries; with it they appear between the
    // notifications at the point where they ran.
    hooks_.log = &log_;
    list_->Subscribe(listRecorder_.get(), false);
  }

  // A loaded record watched by the record recorder; the log starts empty.
  TRecord* Watched() {
    TRecord* r = list_->AddLoaded({{"ID", "1"}, {"NAME", "a"}});
    r->Subscribe(recordRecorder_.get(), false);
    log_.clear();
    return r;
  }

  // The order of these members matters. They are destroyed from the last to the first, and the
  // list still sends DestroyList to its recorder, which writes to the log, so the log and the
  // hooks have to outlive the list.
  std::vector<std::string> log_;
  RefPtr<TRecorder> recordRecorder_ = New<TRecorder>(log_, "R");
  RefPtr<TRecorder> listRecorder_ = New<TRecorder>(log_, "L");
  RefPtr<TClassFields> fields_ = MakeLayout();
  THooks hooks_;
  RefPtr<TTestRecords> list_ = New<TTestRecords>(fields_.get(), &hooks_);
};

TEST_F(RecordEvents, ValueChangeWithAutoEdit) {
  TRecord* r = Watched();
  // BeforeChange goes out before the automatic edit starts, and AfterChange only after the status
  // has changed and the calculated fields have been renewed.
  r->SetValueByName("NAME", "b");
  EXPECT_EQ(Joined(log_),
            "R:BeforeChange(1,NAME) L:BeforeChange(1,NAME) R:BeforeEdit L:BeforeEdit "
            "R:AfterEdit L:AfterEdit R:Status(0,1) L:Status(0,1) R:CalcFields L:CalcFields "
            "R:AfterChange(1,NAME) L:AfterChange(1,NAME)");
  log_.clear();
  r->SetValueByName("NAME", "b");  // the same value: nothing
  // The internal setter skips BeforeChange, the edit and the calculated fields, and sends just
  // AfterChange.
  r->InternalSetValueByIndex(2, "x", true);
  EXPECT_EQ(Joined(log_), "R:AfterChange(2,LABEL) L:AfterChange(2,LABEL)");
}

TEST_F(RecordEvents, SaveOfAModifiedRecord) {
  TRecord* r = Watched();
  r->SetValueByName("NAME", "b");
  log_.clear();
  // The status returns to 0 before the AfterSave hook and the AfterSave notifications, so these
  // see the record as already saved.
  r->Save();
  EXPECT_EQ(Joined(log_),
            "[BeforeSave] R:BeforeSave L:BeforeSave R:Status(1,0) L:Status(1,0) [AfterSave(1)] "
            "R:AfterSave L:AfterSave");
}

TEST_F(RecordEvents, RefusedSaveOfAnUnchangedRecord) {
  TRecord* r = Watched();
  // The save first moves the unchanged record to status 1, then asks the hook. The refusal raises
  // no error: the status goes back to 0 and subscribers get neither BeforeSave nor AfterSave.
  hooks_.allowSave = false;
  r->Save();
  EXPECT_EQ(Joined(log_), "R:Status(0,1) L:Status(0,1) [BeforeSave] R:Status(1,0) L:Status(1,0)");
}

TEST_F(RecordEvents, CancelOfAModifiedRecordSendsNoStatus) {
  TRecord* r = Watched();
  r->SetValueByName("NAME", "b");
  log_.clear();
  r->Cancel();
  EXPECT_EQ(Joined(log_), "R:BeforeCancel L:BeforeCancel R:AfterCancel L:AfterCancel");
}

TEST_F(RecordEvents, CancelOfANewRecordDeletesItFromTheList) {
  TRecord* r = list_->Add();
  EXPECT_EQ(Joined(log_), "L:BeforeInsert L:AfterInsert");
  // The cancel takes the record out of the list and with that drops the list's reference; this one
  // keeps the record alive until the test ends.
  const RefPtr<TRecord> hold(r);
  r->Subscribe(recordRecorder_.get(), false);
  log_.clear();
  r->Cancel();
  EXPECT_EQ(Joined(log_),
            "R:BeforeCancel L:BeforeCancel R:AfterCancel L:AfterCancel R:BeforeDelete "
            "L:BeforeDelete R:AfterDelete L:AfterDelete");
  EXPECT_EQ(list_->Count(), 0);
}

TEST_F(RecordEvents, DeleteSendsNoAfterDeleteThroughTheList) {
  TRecord* r = Watched();
  // The record is used again after it has left the list, so the test needs a reference of its own.
  const RefPtr<TRecord> hold(r);
  r->Delete();
  EXPECT_EQ(Joined(log_), "[BeforeDelete] R:BeforeDelete L:BeforeDelete R:AfterDelete");
  log_.clear();
  r->Delete();  // already deleted: nothing, not even the hook
  EXPECT_TRUE(log_.empty());
}

TEST_F(RecordEvents, ListOperations) {
  list_->AddLoaded({{"ID", "1"}, {"NAME", "a"}});
  list_->AddLoaded({{"ID", "2"}, {"NAME", "b"}});
  log_.clear();
  // Reverse counts as a sort. The first Close sends Clear and then Close, because there are
  // records to drop, and the last two entries come from Open and from Refresh, which opens the
  // list anew.
  list_->Reverse();
  list_->Close();
  list_->Close();  // not opened: nothing
  list_->Open();
  list_->Refresh(false);  // empty: no Clear
  EXPECT_EQ(Joined(log_), "L:BeforeSort L:AfterSort L:Clear L:Close L:Open L:Open");
}

TEST_F(RecordEvents, LockedListSuppressesAllButStatus) {
  TRecord* r = Watched();
  // The lock on the list silences the record's own dispatcher as well, though status changes still
  // get through.
  list_->LockEvents_();
  r->SetValueByName("NAME", "b");
  // The value change has already put the record into edit, so this call adds no second status
  // entry.
  r->Edit();
  EXPECT_EQ(Joined(log_), "R:Status(0,1) L:Status(0,1)");
  log_.clear();
  list_->UnlockEvents();
  r->Cancel();
  EXPECT_EQ(Joined(log_), "R:BeforeCancel L:BeforeCancel R:AfterCancel L:AfterCancel");
}

TEST_F(RecordEvents, DisabledDispatcherSuppressesAllButStatus) {
  TRecord* r = Watched();
  // Each dispatcher has its own switch, so both are turned off here, unlike the list's lock, which
  // covers its records too.
  r->EventDispatcher()->SetEnabled(false);
  list_->EventDispatcher()->SetEnabled(false);
  r->SetValueByName("NAME", "b");
  EXPECT_EQ(Joined(log_), "R:Status(0,1) L:Status(0,1)");
}

TEST_F(RecordEvents, PrioritiesAndDestroyOrder) {
  // A record without a list, so just its own dispatcher speaks.
  RefPtr<TRecord> r = New<TTestRecord>(nullptr, fields_.get(), nullptr, nullptr);
  RefPtr<TRecorder> a = New<TRecorder>(log_, "A");
  RefPtr<TRecorder> b = New<TRecorder>(log_, "B");
  RefPtr<TRecorder> c = New<TRecorder>(log_, "C");
  // Passing false puts a subscriber at the front and true puts it at the end: A, then B A, then B
  // A C. Deliveries run from the front.
  r->Subscribe(a.get(), false);
  r->Subscribe(b.get(), false);
  r->Subscribe(c.get(), true);
  r->Subscribe(a.get(), true);  // already there: stays where it is
  r->Unsubscribe(listRecorder_.get());  // absent: nothing
  EXPECT_EQ(r->EventDispatcher()->RegisteredCount(), 3);
  r->Edit();
  EXPECT_EQ(Joined(log_),
            "B:BeforeEdit A:BeforeEdit C:BeforeEdit B:AfterEdit A:AfterEdit C:AfterEdit");
  log_.clear();
  // Releases the last reference. Destroy is delivered from the end of the list to the front, so B
  // A C hears it as C, A, B.
  r.reset();
  EXPECT_EQ(Joined(log_), "C:Destroy A:Destroy B:Destroy");
  log_.clear();
  list_.reset();
  EXPECT_EQ(Joined(log_), "L:DestroyList");
}

TEST_F(RecordEvents, UnsubscribingDuringADelivery) {
  RefPtr<TRecord> r = New<TTestRecord>(nullptr, fields_.get(), nullptr, nullptr);
  RefPtr<TRecorder> a = New<TRecorder>(log_, "A");
  RefPtr<TRecorder> b = New<TRecorder>(log_, "B");
  RefPtr<TRecorder> c = New<TRecorder>(log_, "C");
  for (TRecorder* s : {c.get(), b.get(), a.get()}) r->Subscribe(s, false);  // A B C
  // A leaves inside its call: B moves into position 0, which the delivery has
  // passed; position 2 no longer exists.
  a->onNext = [&] { r->Unsubscribe(a.get()); };
  // After A has left, the list is B C and the delivery goes on at position 1, which is C, so B
  // misses BeforeEdit. AfterEdit is a new delivery and reaches both.
  r->Edit();
  EXPECT_EQ(Joined(log_), "A:BeforeEdit C:BeforeEdit B:AfterEdit C:AfterEdit");
  // A subscriber the delivery holds the last reference of survives its call.
  log_.clear();
  RefPtr<TRecorder> d = New<TRecorder>(log_, "D");
  r->Subscribe(d.get(), false);
  // The raw pointer is captured because d is null by the time of the call, and a counted copy
  // would keep the recorder alive and defeat the test.
  d->onNext = [&, raw = d.get()] { r->Unsubscribe(raw); };
  d.reset();
  // D stands at position 0 and leaves during its call, so B is passed over once more, just as with
  // A above.
  r->Edit();
  EXPECT_EQ(Joined(log_), "D:BeforeEdit C:BeforeEdit B:AfterEdit C:AfterEdit");
}

TEST_F(RecordEvents, SubscriberErrorsEndTheDeliveryAndTheOperation) {
  RefPtr<TRecord> r = New<TTestRecord>(nullptr, fields_.get(), nullptr, nullptr);
  RefPtr<TRecorder> a = New<TRecorder>(log_, "A");
  RefPtr<TRecorder> b = New<TRecorder>(log_, "B");
  r->Subscribe(b.get(), false);
  r->Subscribe(a.get(), false);
  // A stands in front of B, so its exception ends the delivery before B is reached. It also leaves
  // Edit before the edit lock is raised, which is why the count is still 0.
  a->onNext = [] { throw Exception("refused"); };
  EXPECT_EQ(ErrorOf([&] { r->Edit(); }), "refused");
  EXPECT_EQ(Joined(log_), "A:BeforeEdit");
  EXPECT_EQ(r->EditLock(), 0);
}

TEST_F(RecordEvents, DispatcherLockCounter) {
  TRecordEventDispatcher d(nullptr);
  RefPtr<TRecorder> a = New<TRecorder>(log_, "A");
  d.Subscribe(a.get(), false);
  EXPECT_EQ(d.Count(), 1);
  d.SetLocked(true);
  EXPECT_TRUE(d.Locked());
  // While locked, Count reports no subscribers, though the one registered is kept and is served
  // again after the unlock.
  EXPECT_EQ(d.Count(), 0);
  EXPECT_EQ(d.RegisteredCount(), 1);
  d.DoOpen(nullptr);
  d.DoUpdateStatusChanged(nullptr, 0, 1);
  d.SetLocked(false);
  EXPECT_EQ(d.LockCount(), 0);
  EXPECT_EQ(Joined(log_), "A:Status(0,1)");
  // One unlock too many throws and leaves the counter at 0 instead of letting it go negative, so a
  // second attempt fails in the same way.
  EXPECT_NE(ErrorOf([&] { d.SetLocked(false); }).find("LockEvents is negative"),
            std::string::npos);
  EXPECT_THROW(d.SetLocked(false), EAssertionFailed);
  EXPECT_EQ(d.LockCount(), 0);
  // Positions past the end or below zero give null, not an exception. A delivery can therefore run
  // past the end of a list that shrinks meanwhile.
  EXPECT_EQ(d.GetSyncs(1), nullptr);
  EXPECT_EQ(d.GetSyncs(-1), nullptr);
}

TEST_F(RecordEvents, ClearAndCloseForcedIgnoreLocks) {
  TRecordEventDispatcher d(nullptr);
  RefPtr<TRecorder> a = New<TRecorder>(log_, "A");
  d.Subscribe(a.get(), false);
  d.SetEnabled(false);
  d.DoClear(nullptr, false);
  d.DoClose(nullptr, false);
  // The last argument forces the delivery past the disabled state; the two calls with false leave
  // no trace in the log.
  d.DoClear(nullptr, true);
  d.DoClose(nullptr, true);
  EXPECT_EQ(Joined(log_), "A:Clear A:Close");
}

// Subscribers get only the notifications whose interfaces they implement.
class TEditOnly : public TInterfacedObject, public IOnBeforeEdit {
 public:
  explicit TEditOnly(int& calls) : calls_(calls) {}
  void OnBeforeEdit(TRecord*) override { ++calls_; }

 private:
  // A reference, so the counter must outlive the subscriber. A plain int is enough, because it is
  // incremented only on the thread that runs the deliveries.
  int& calls_;
};

// The subscriber list locks itself per operation: another thread may
// subscribe and unsubscribe while deliveries run.
TEST_F(RecordEvents, SubscribingFromAnotherThread) {
  int calls = 0;
  TRecordEventDispatcher d(nullptr);
  RefPtr<TEditOnly> stays = New<TEditOnly>(calls);
  d.Subscribe(stays.get(), false);
  std::atomic<bool> done{false};
  std::thread other([&] {
    for (int i = 0; i < 2000; ++i) {
      RefPtr<TEditOnly> passing = New<TEditOnly>(calls);
      // Alternates between the end and the front, so that the lasting subscriber changes its
      // position while deliveries run.
      d.Subscribe(passing.get(), i % 2 == 0);
      d.Unsubscribe(passing.get());
    }
    done = true;
  });
  int deliveries = 0;
  while (!done) {
    d.DoBeforeEdit(nullptr);
    ++deliveries;
  }
  other.join();
  EXPECT_EQ(d.RegisteredCount(), 1);
  // A passing subscriber that leaves the front during its call can make the delivery skip the
  // lasting one, but then it has been counted itself. Position 0 is always taken, so each delivery
  // makes at least one call.
  EXPECT_GE(calls, deliveries);
}

TEST_F(RecordEvents, DataRecordAndClientNotifications) {
  int editCalls = 0;
  TDataRecordEventDispatcher d(nullptr);
  RefPtr<TRecorder> a = New<TRecorder>(log_, "A");
  RefPtr<TEditOnly> e = New<TEditOnly>(editCalls);
  d.Subscribe(a.get(), false);
  // E goes to the front but implements only BeforeEdit, so it is passed over for the other
  // notifications and counts exactly one call.
  d.Subscribe(e.get(), false);
  d.DoOnBeforePermanentAdd(nullptr);
  d.DoOnAfterCheckOut(nullptr, 3);
  d.DoOnAfterPermanentAdd(nullptr);  // A does not implement it
  d.DoBeforeEdit(nullptr);
  EXPECT_EQ(Joined(log_), "A:BeforePermanentAdd A:AfterCheckOut(3) A:BeforeEdit");
  EXPECT_EQ(editCalls, 1);

  log_.clear();
  TZRClientNotifier notifier;
  notifier.Subscribe(a.get(), true);
  notifier.DoClientConnectionTerminated(nullptr, "session ended");
  // This notification adds no entry to the recorder's log.
  notifier.DoServerMessageNotification(nullptr, "hello", nullptr);
  EXPECT_EQ(Joined(log_), "A:Terminated(session ended)");
}

}  // namespace
}  // namespace orv::test
