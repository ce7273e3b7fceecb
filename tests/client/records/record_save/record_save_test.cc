// What a data record's save and delete send, over the fake server session:
// the fields of an add and of an edit, the unlock flag, the change-log
// entry, and the saves that send nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "client/records/data_record_save.h"
#include "client/records/data_records_support.h"
#include "client/records/events.h"
#include "client/records/generator_infos.h"
#include "client/records/security.h"
#include "common/json.h"

namespace orv::test {
namespace {

// The item class has no place in any seed here: tests build it from item.def through MakeClass
// under this ID, with the class flags they need.
constexpr std::string_view kItemID = "00000000000000000000000000A00001";
// Class flags, one bit each, passed as the last argument of MakeClass. They decide what a save
// sends: with kLogChanges the request carries "log" true, with kRecordIntegrity it carries RHASH,
// and with kMemoryClass there is no request.
constexpr std::int32_t kLogChanges = 0x80000;
constexpr std::int32_t kMemoryClass = 0x4000;
constexpr std::int32_t kRecordIntegrity = 0x800;

// The names of the "fields" of a logged call, and whether each has a value.
struct SentFields {
  std::vector<std::string> names;
  // A subset of names, in the same order: a field sent without a value is listed in both.
  std::vector<std::string> withoutValue;
};

// Reads one line of the fake session's log, which must be a JSON object whose "fields" entries
// each have a "name". The order of the request is kept, so tests that compare whole vectors check
// the order as well. A call without a "fields" array gives two empty lists.
SentFields FieldsOf(const std::string& line) {
  TJSONDocument document;
  document.Parse(line);
  SentFields sent;
  const TJSONValue* fields = document.Root()->Find("fields");
  if (!fields || !fields->IsArray()) return sent;
  for (std::size_t i = 0; i < fields->Count(); ++i) {
    const TJSONValue* field = fields->Child(i);
    const std::string name(field->Find("name")->Text());
    sent.names.push_back(name);
    const TJSONValue* value = field->Find("value");
    // A missing "value" and a JSON null count alike.
    if (!value || value->IsNull()) sent.withoutValue.push_back(name);
  }
  return sent;
}

std::string Member(const std::string& line, const char* name) {
  TJSONDocument document;
  document.Parse(line);
  const TJSONValue* value = document.Root()->Find(name);
  return value ? std::string(value->Text()) : std::string("<none>");
}

// Adds a stored record to the fixture. StoredItem fills item_ and list_ anew at each call, so
// after a second call they belong to the latest record, while a test still holds the earlier one
// by its own reference.
class RecordSaveTest : public DataRecordsTest {
 protected:
  // Makes a record that counts as stored without any write: it is loaded from a table of four
  // columns, with AMOUNT 3 and STATUS 0. The other fields, such as CLS, OUSR, DUE and NOTE, count
  // as never read, and several tests rest on that difference.
  RefPtr<TDataRecord> StoredItem(std::int32_t flags = 0) {
    item_ = MakeClass("item.def", kItemID, flags);
    RefPtr<TDataRecords> list = session_.NewRecords<TDataRecords>(item_.get());
    list->Load(Table({"ID", "NAME", "AMOUNT", "STATUS"},
                     {{std::string("00000000000000000000000000B00001"), std::string("Nut"),
                       std::int32_t(3), std::int32_t(0)}})
                   .get());
    // The test's own reference keeps the record usable after a delete has taken it out of the
    // list, as when its LogChangeID is read afterwards.
    RefPtr<TDataRecord> record(list->Get(0));
    list_ = list;
    // Whatever the setup logged is dropped, so Log()[0] is the first call the test itself causes.
    fake_->ClearLog();
    return record;
  }

  RefPtr<TDataClass> item_;
  RefPtr<TDataRecords> list_;
};

TEST_F(RecordSaveTest, AnAddSendsEveryStoredFieldAndAnEditTheChangedOnes) {
  LogIn("alice", true);
  item_ = MakeClass("item.def", kItemID, kRecordIntegrity);
  RefPtr<TDataRecord> record = session_.New<TDataRecord>(item_.get());
  record->SetValueByName("NAME", std::string("Nut"));
  record->SetValueByName("NOTE", std::string());
  record->Save();
  ASSERT_EQ(fake_->Operations(), (std::vector<std::string>{"RecordAdd"}));
  const SentFields added = FieldsOf(fake_->Log()[0]);
  // The system columns come first, then the fields of the class. AMOUNT, DUE and others were given
  // nothing and still go, because an add sends the stored fields whether set or not.
  EXPECT_EQ(added.names, (std::vector<std::string>{"ID", "CLS", "STATUS", "CUSR", "OUSR", "MUSR",
                                                   "CDAT", "MDAT", "RHASH", "NAME", "AMOUNT", "DUE",
                                                   "AT", "STAMP", "NOTE", "REF"}))
      << "lookup children stay home";
  EXPECT_NE(std::find(added.withoutValue.begin(), added.withoutValue.end(), "NOTE"),
            added.withoutValue.end())
      << "an empty text goes without value";
  EXPECT_EQ(Member(fake_->Log()[0], "log"), "false");
  // The save leaves the hash on the record itself, and computing it again from the saved values
  // must give the same result.
  EXPECT_EQ(record->Hash(), record->CalcRecordHash());
  EXPECT_FALSE(record->IsNew());

  // Saved again without a change, it is edited with the system columns alone.
  fake_->ClearLog();
  record->Save();
  ASSERT_EQ(fake_->Operations(), (std::vector<std::string>{"RecordEdit"}));
  // OUSR and RHASH are here because this record was created in the session and so knows all its
  // fields, and because its class keeps a hash. A partly read record of a class without the hash
  // sends just MUSR and MDAT as system columns.
  EXPECT_EQ(FieldsOf(fake_->Log()[0]).names,
            (std::vector<std::string>{"OUSR", "MUSR", "MDAT", "RHASH"}));
  EXPECT_EQ(Member(fake_->Log()[0], "unlock"), "true");

  fake_->ClearLog();
  record->SetValueByName("AMOUNT", std::int32_t(77));
  record->SetValueByName("NAME", std::string("Nut"));  // the same value: no change
  record->Save();
  EXPECT_EQ(FieldsOf(fake_->Log()[0]).names,
            (std::vector<std::string>{"OUSR", "MUSR", "MDAT", "RHASH", "AMOUNT"}));

  fake_->ClearLog();
  record->Options()->ForceAllFieldsUpdate = true;
  record->Save();
  const SentFields forced = FieldsOf(fake_->Log()[0]);
  // Sixteen names again, as in the add: forcing overrides the comparison with the old values, so
  // unchanged fields go too.
  EXPECT_EQ(forced.names.size(), added.names.size()) << "every value field goes";
}

// A record loaded from a table of some of its columns (a select of some
// fields) sends what it read and what it was given: a column it never read,
// its owner among them, keeps its stored value, also when every field is
// forced. With a record hash, which needs every field, the save is refused
// naming one it did not read, and nothing is sent.
TEST_F(RecordSaveTest, ARecordReadInPartSendsOnlyWhatItReadOrWasGiven) {
  LogIn("alice", true);
  RefPtr<TDataRecord> record = StoredItem();
  record->SetValueByName("AMOUNT", std::int32_t(5));
  record->Save();
  ASSERT_EQ(fake_->Operations(), (std::vector<std::string>{"RecordEdit"}));
  // The table had no OUSR, so the edit leaves the owner out, and without kRecordIntegrity there is
  // no RHASH.
  EXPECT_EQ(FieldsOf(fake_->Log()[0]).names,
            (std::vector<std::string>{"MUSR", "MDAT", "AMOUNT"}));
  fake_->ClearLog();
  record->Options()->ForceAllFieldsUpdate = true;
  record->SetValueByName("NOTE", std::string("given"));
  record->Save();
  const std::vector<std::string> forced = FieldsOf(fake_->Log()[0]).names;
  for (const char* unread : {"OUSR", "CUSR", "CDAT", "DUE", "STAMP"})
    EXPECT_EQ(std::find(forced.begin(), forced.end(), unread), forced.end()) << unread;
  for (const char* sent : {"NAME", "AMOUNT", "NOTE"})
    EXPECT_NE(std::find(forced.begin(), forced.end(), sent), forced.end()) << sent;

  // A must-have field never read is no missing value: the save leaves it
  // as stored. Given no value by the script, it is missing. (The records
  // are laid out by the normalized fields, copies of the definition's.)
  RefPtr<TDataRecord> must = StoredItem();
  // Set after StoredItem, which assigns item_; set earlier, it would mark the class of the
  // previous record.
  item_->GetNormalizedFields()->ByName("NOTE")->SetIsMust(true);
  must->SetValueByName("AMOUNT", std::int32_t(8));
  must->Save();
  EXPECT_EQ(FieldsOf(fake_->Log().back()).names,
            (std::vector<std::string>{"MUSR", "MDAT", "AMOUNT"}));
  // GiveValueByIndex records that the field was given, even when the value is null. That turns
  // NOTE from unread, which the must-have check passes over, into missing, which it refuses.
  must->GiveValueByIndex(must->IndexOfField("NOTE"), Variant::Null());
  try {
    must->Save();
    // ADD_FAILURE lets the test go on to the hashed record below, where FAIL would leave the
    // function.
    ADD_FAILURE() << "a must-have field given no value was saved";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Field NOTE is missing a value"), std::string::npos)
        << e.what();
  }

  RefPtr<TDataRecord> hashed = StoredItem(kRecordIntegrity);
  hashed->SetValueByName("AMOUNT", std::int32_t(6));
  // Stays empty if the save raises nothing, and the search for the message below then fails.
  std::string refused;
  try {
    hashed->Save();
  } catch (const std::exception& e) {
    refused = e.what();
  }
  // CLS is named because it is the first field missing in the order of sending: ID comes before it
  // and was in the table.
  EXPECT_NE(refused.find("was read without its field CLS and cannot be saved: its class keeps a "
                         "hash of all its fields"),
            std::string::npos)
      << refused;
  EXPECT_TRUE(fake_->Operations().empty());
}

// A value the script gives a field the record never read is a change
// whatever it is, no value included, and the save sends it; an owner given
// so too. A field never read and set to no value by anything else than the
// script is no change and stays out; a field read and given its own value
// again is no change.
TEST_F(RecordSaveTest, AFieldNeverReadGivenNoValueIsSent) {
  LogIn("alice", true);
  RefPtr<TDataRecord> record = StoredItem();
  // Returns whether the record took the value as a change.
  const auto give = [&](const char* name, const Variant& value) {
    return record->GiveValueByIndex(record->IndexOfField(name), value);
  };
  EXPECT_TRUE(give("NOTE", Variant::Null()));
  EXPECT_TRUE(give("DUE", Variant()));
  EXPECT_TRUE(give("OUSR", Variant(std::string("00000000000000000000000000000009"))));
  // The same kind of empty value, set by name instead of given: STAMP is not marked as changed,
  // and it is absent from the names sent below.
  EXPECT_FALSE(record->SetValueByName("STAMP", Variant()));
  EXPECT_TRUE(record->IsModified());
  record->Save();
  ASSERT_EQ(fake_->Operations(), (std::vector<std::string>{"RecordEdit"}));
  const SentFields sent = FieldsOf(fake_->Log()[0]);
  // Fields go in the order of the class, not in the order they were given: NOTE was given before
  // DUE but follows it. The given OUSR takes its usual place ahead of MUSR.
  EXPECT_EQ(sent.names, (std::vector<std::string>{"OUSR", "MUSR", "MDAT", "DUE", "NOTE"}));
  EXPECT_EQ(sent.withoutValue, (std::vector<std::string>{"DUE", "NOTE"}));

  fake_->ClearLog();
  EXPECT_FALSE(give("NAME", Variant(std::string("Nut"))));
  EXPECT_FALSE(record->IsModified());
}

TEST_F(RecordSaveTest, TheUnlockFlagFollowsTheLock) {
  LogIn("alice", true);
  RefPtr<TDataRecord> record = StoredItem();
  record->SetExclusivelyLocked(true);
  record->Save();
  // Without the lock an edit sends "unlock" true, as the first test shows. Nothing was changed on
  // this record, yet the save still sends an edit to carry the flag.
  EXPECT_EQ(Member(fake_->Log()[0], "unlock"), "false") << "an edit keeps a held lock";
  fake_->ClearLog();
  record->Delete();
  ASSERT_EQ(fake_->Operations(), (std::vector<std::string>{"RecordDelete"}));
  EXPECT_EQ(Member(fake_->Log()[0], "unlock"), "true") << "a delete releases it";
  // A delete that succeeds also takes the record out of its list; a refused one leaves it there.
  EXPECT_EQ(list_->Count(), 0);
}

TEST_F(RecordSaveTest, AFailedWriteKeepsTheRecordAsItWas) {
  LogIn("alice", true);
  RefPtr<TDataRecord> record = StoredItem();
  record->SetValueByName("AMOUNT", std::int32_t(9));
  // Makes the fake refuse the next write. It is set again before the delete below, since each
  // refusal serves one write.
  fake_->FailNextRecordWrite();
  try {
    record->Save();
    FAIL() << "the refused edit raised nothing";
  } catch (const EServerError& e) {
    EXPECT_STREQ(e.what(), "refused: RecordEdit");
  }
  EXPECT_TRUE(record->IsModified());
  EXPECT_TRUE(record->IsEditing());
  EXPECT_TRUE(record->GetValueIsChangedByName("AMOUNT"));
  // The old value is still the 3 loaded by StoredItem, not the refused 9, so the record can tell
  // its change from the stored value and be saved again.
  EXPECT_EQ(V2Int(record->GetOldValueByName("AMOUNT")), 3);

  fake_->FailNextRecordWrite();
  EXPECT_THROW(record->Delete(), EServerError);
  EXPECT_EQ(list_->Count(), 1);
  EXPECT_FALSE(record->IsDeleted());
}

TEST_F(RecordSaveTest, ClassesThatLogChangesSendAnEntry) {
  LogIn("alice", true);
  RefPtr<TDataRecord> record = StoredItem(kLogChanges);
  record->SetValueByName("AMOUNT", std::int32_t(4));
  record->Save();
  EXPECT_EQ(Member(fake_->Log()[0], "log"), "true");
  const std::string first = record->LogChangeID();
  // The entry's ID has the form of the record IDs: 32 upper-case hexadecimal digits.
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(first.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  fake_->ClearLog();
  record->Delete();
  EXPECT_EQ(Member(fake_->Log()[0], "log"), "true");
  // The save's ID was copied into first, because the delete puts a new one on the same record.
  EXPECT_NE(record->LogChangeID(), first) << "every write has its own entry";
}

TEST_F(RecordSaveTest, SavesThatSendNothing) {
  LogIn("alice", true);
  // A memory class saves locally only.
  item_ = MakeClass("item.def", kItemID, kMemoryClass);
  RefPtr<TDataRecord> record = session_.New<TDataRecord>(item_.get());
  record->Save();
  // The save still has its local effect: the record stops being new although no request was made.
  EXPECT_FALSE(record->IsNew());
  // A new record is deleted without a request, after the same checks.
  RefPtr<TDataRecord> fresh = session_.New<TDataRecord>(MakeClass("item.def", kItemID, 0).get());
  fresh->Delete();
  EXPECT_TRUE(fresh->IsDeleted());
  // The log is not cleared anywhere in this test, so its being empty covers both the save and the
  // delete.
  EXPECT_TRUE(fake_->Log().empty());
}

TEST_F(RecordSaveTest, AFinalizedRecordTakesNoChange) {
  LogIn("alice", true);
  RefPtr<TDataRecord> stored = StoredItem();
  // Puts the status on the record directly, since no request is wanted here. A STATUS of 8 is
  // enough to make the record count as finalized.
  stored->InternalSetValueByIndex(stored->IndexOfField("STATUS"), std::int32_t(8), false);
  try {
    // The refusal comes when the value is set, before any save.
    stored->SetValueByName("AMOUNT", std::int32_t(1));
    FAIL() << "a finalized record took a change";
  } catch (const EAccessDenied& e) {
    EXPECT_STREQ(e.what(), "Finalized data can not be changed!");
  }
  EXPECT_THROW(stored->Delete(), EAccessDenied);
  EXPECT_TRUE(fake_->Log().empty());
}

TEST_F(RecordSaveTest, GeneratedFieldsWithoutAKnownGeneratorStayEmpty) {
  LogIn("alice", true);
  RefPtr<TDataRecord> record = StoredItem();
  // Generation is switched on, so the unchanged record below is due to the missing generator and
  // not to the option.
  record->Options()->DisableAutoGeneratedFields = false;
  EXPECT_FALSE(record->HasAutoGeneratedFields());
  // A field without a generator gives nullptr, which callers must expect.
  EXPECT_EQ(record->GeneratorInfos()->GetByFieldName("NAME"), nullptr);
  record->GenerateAutoGeneratedValues();
  EXPECT_FALSE(record->IsModified());
}

// ---------------------------------------------------------------------------
// Replace and finalize

TEST_F(RecordSaveTest, ReplaceAsksTheServerAndLeavesTheRecord) {
  LogIn("alice", true);
  RefPtr<TDataRecord> record = StoredItem();
  RefPtr<TDataRecord> other = session_.New<TDataRecord>(item_.get());
  // Creating the other record may log calls of its own; the checks below want the replace alone.
  fake_->ClearLog();
  record->Replace(other.get(), true);
  ASSERT_EQ(fake_->Operations(), (std::vector<std::string>{"RecordReplace"}));
  EXPECT_EQ(Member(fake_->Log()[0], "ID"), record->GetID());
  EXPECT_EQ(Member(fake_->Log()[0], "newID"), other->GetID());
  // Follows the second argument of Replace.
  EXPECT_EQ(Member(fake_->Log()[0], "details"), "true");
  EXPECT_FALSE(record->IsChanged());
  EXPECT_EQ(V2Str(record->GetValueByName("NAME")), "Nut");
}

TEST_F(RecordSaveTest, FinalizeOnceAndOnlyForAStoredRecord) {
  LogIn("alice", true);
  RefPtr<TDataRecord> fresh = session_.New<TDataRecord>(MakeClass("item.def", kItemID, 0).get());
  fake_->ClearLog();
  // On a new or checked-out record Finalize returns quietly instead of raising, so the empty log
  // is what shows that it did nothing.
  fresh->Finalize();
  EXPECT_TRUE(fake_->Log().empty()) << "a new record is not finalized";
  RefPtr<TDataRecord> checkedOut = StoredItem();
  // A STATUS of 1 stands for checked out, against the 8 of a finalized record.
  checkedOut->InternalSetValueByIndex(checkedOut->IndexOfField("STATUS"), std::int32_t(1), false);
  checkedOut->Finalize();
  EXPECT_TRUE(fake_->Log().empty()) << "a checked-out record is not finalized";
  EXPECT_FALSE(checkedOut->IsFinalized());

  RefPtr<TDataRecord> record = StoredItem();
  EXPECT_TRUE(record->CanFinalize());
  record->Finalize();
  ASSERT_EQ(fake_->Operations(), (std::vector<std::string>{"RecordFinalize"}));
  // The record takes over the new status after the request, without being loaded again. From here
  // on it refuses changes and deletes just like one whose STATUS was set by hand.
  EXPECT_TRUE(record->IsFinalized());
  EXPECT_EQ(record->RecordStatus(), rsFinalized);
  EXPECT_FALSE(record->IsChanged()) << "STATUS is the server's, not a change";
  EXPECT_FALSE(record->CanFinalize());
  record->Finalize();
  EXPECT_EQ(fake_->Log().size(), 1u) << "a finalized record is not finalized again";
  try {
    record->SetValueByName("NAME", std::string("Hazelnut"));
    FAIL() << "a finalized record took a change";
  } catch (const EAccessDenied& e) {
    EXPECT_STREQ(e.what(), "Finalized data can not be changed!");
  }
  EXPECT_THROW(record->Delete(), EAccessDenied);
  // Still the one finalize: the refused change and the refused delete were stopped before sending.
  EXPECT_EQ(fake_->Log().size(), 1u);
}

// ---------------------------------------------------------------------------
// User access

class AccessRecorder : public TInterfacedObject, public IOnUserAccessChanged {
 public:
  // Keeps each event as text, for instance "0->1" for a record going from unread to read.
  void OnUserAccessChanged(TRecord*, std::uint16_t previous, std::uint16_t status) override {
    changes.push_back(std::to_string(previous) + "->" + std::to_string(status));
  }
  std::vector<std::string> changes;
};

// Needs its own loader because the status is worked out from MDAT and ACSDAT, two columns that
// StoredItem does not read.
class AccessTest : public RecordSaveTest {
 protected:
  static constexpr std::int32_t kMonitorAccess = 0x1000;

  // A stored record of a class that monitors access, modified at MDAT and
  // accessed at ACSDAT (unassigned for none).
  RefPtr<TDataRecord> Stored(const Variant& modified, const Variant& accessed,
                             std::int32_t period = 0, std::int32_t flags = kMonitorAccess) {
    item_ = MakeClass("item.def", kItemID, flags);
    // The period is in days, and 0, the default here, means that none applies.
    item_->GetDefinition()->SetAccessMonitoringPeriod(period);
    RefPtr<TDataRecords> list = session_.NewRecords<TDataRecords>(item_.get());
    list->Load(
        Table({"ID", "NAME", "MDAT", "ACSDAT"}, {{std::string("00000000000000000000000000B00001"),
                                                  std::string("Nut"), modified, accessed}})
            .get());
    list_ = list;
    fake_->ClearLog();
    return RefPtr<TDataRecord>(list->Get(0));
  }
};

TEST_F(AccessTest, TheStatusFollowsTheDatesAndThePeriod) {
  LogIn("alice", true);
  // Read once, so all rows are offset from the same moment. Dates count in days, and the rows stay
  // a whole day clear of the limit (29 and 31 against 30), so the time the test takes can't change
  // a result.
  const double now = NowUTC().fValue;
  const Variant modified = Variant(TDateTime(now - 2));
  struct Row {
    const char* name;
    Variant accessed;
    std::int32_t period;
    Variant modified;
    // 0 is unread, 1 is read and 2 is read before the last change. An access at the very moment of
    // the change counts as read, and so does a change older than the period, even without any
    // access.
    std::uint16_t status;
  } rows[] = {
      {"never accessed", Variant(), 0, modified, 0},
      {"accessed before the change", Variant(TDateTime(now - 3)), 0, modified, 2},
      {"accessed after the change", Variant(TDateTime(now - 1)), 0, modified, 1},
      {"accessed at the change", modified, 0, modified, 1},
      {"changed before the period", Variant(), 30, Variant(TDateTime(now - 31)), 1},
      {"changed inside the period", Variant(), 30, Variant(TDateTime(now - 29)), 0},
  };
  for (const Row& row : rows) {
    RefPtr<TDataRecord> record = Stored(row.modified, row.accessed, row.period);
    EXPECT_EQ(record->AccessStatus(), row.status) << row.name;
  }
  // item_ is still the monitored class of the last row, so it is being new that gives 1 here, not
  // a missing flag.
  EXPECT_EQ(session_.New<TDataRecord>(item_.get())->AccessStatus(), 1) << "a new record";
  EXPECT_EQ(Stored(modified, Variant(), 0, 0)->AccessStatus(), 1) << "a class without ACSSTAT";
}

TEST_F(AccessTest, MarkAsReadTellsTheServerAndTheRecordsSubscribersOnce) {
  LogIn("alice", true);
  RefPtr<TDataRecord> record = Stored(Variant(TDateTime(NowUTC().fValue - 2)), Variant());
  RefPtr<AccessRecorder> onRecord = New<AccessRecorder>();
  RefPtr<AccessRecorder> onList = New<AccessRecorder>();
  record->Subscribe(onRecord.get(), false);
  list_->Subscribe(onList.get(), false);
  ASSERT_EQ(record->AccessStatus(), 0);
  record->MarkAsRead();
  ASSERT_EQ(fake_->Operations(), (std::vector<std::string>{"RecordMarkAsRead"}));
  EXPECT_EQ(record->AccessStatus(), 1);
  // The record sets its own ACSDAT when marking, so the status turns to 1 without another load.
  EXPECT_FALSE(record->IsValueEmpty("ACSDAT"));
  EXPECT_FALSE(record->IsChanged()) << "ACSDAT is not tracked";
  EXPECT_EQ(onRecord->changes, std::vector<std::string>{"0->1"});
  EXPECT_TRUE(onList->changes.empty()) << "the list is not told";
  record->MarkAsRead();
  EXPECT_EQ(fake_->Log().size(), 1u) << "a read record is not marked again";

  record->MarkAsUnRead();
  // Marking unread has no operation of its own: it sends the same one with an earlier access date.
  ASSERT_EQ(fake_->Operations(),
            (std::vector<std::string>{"RecordMarkAsRead", "RecordMarkAsRead"}));
  const double modified = V2DateTime(record->GetValueByName("MDAT")).fValue;
  // One day before the last change is what makes the status 2 and not 0, which would need an empty
  // ACSDAT.
  EXPECT_DOUBLE_EQ(V2DateTime(record->GetValueByName("ACSDAT")).fValue, modified - 1);
  EXPECT_EQ(record->AccessStatus(), 2) << "read before the last change";
  // The status is now 2, not 1, so this call has nothing to undo and sends nothing.
  record->MarkAsUnRead();
  EXPECT_EQ(fake_->Log().size(), 2u) << "only a read record is marked unread";
  EXPECT_EQ(onRecord->changes.size(), 1u) << "marking unread raises no event";
}

TEST_F(AccessTest, AClassThatDoesNotMonitorAccessSendsNothing) {
  LogIn("alice", true);
  RefPtr<TDataRecord> record = Stored(Variant(TDateTime(NowUTC().fValue - 2)), Variant(), 0, 0);
  record->MarkAsRead();
  // The status is 1 here too, and in a monitored class that would let MarkAsUnRead send. The class
  // itself must therefore be checked, not just the status.
  record->MarkAsUnRead();
  EXPECT_TRUE(fake_->Log().empty());
  EXPECT_EQ(record->AccessStatus(), 1);
}

}  // namespace
}  // namespace orv::test
