// Data record lists: the read request, rights and transactions.
#include "client/records/data_records_support.h"
#include "client/records/security.h"
#include "common/data/parameters.h"
#include "common/json.h"
#include "common/stub_storage.h"

namespace orv::test {
namespace {

constexpr std::string_view kListItemID = "00000000000000000000000000A00001";

// Compares plain text, so a part such as "archive":false matches only if the logged request is
// written without blanks between key and value.
bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// ---------------------------------------------------------------------------
// Opening

TEST_F(DataRecordsTest, OpenSendsTheListConditionInBracketsWithTheUserFilledIn) {
  LogIn("alice");
  auto item = MakeClass("item.def", kListItemID, 0);
  RefPtr<TDataRecords> list = session_.NewRecords<TDataRecords>(item.get());
  ICondition* condition = list->GetCondition();
  condition->Where("NAME", coEqual, Variant("x"));
  condition->And();
  // The logged-user operator takes no value here. The user's ID is put in when the request is
  // built, so the stored condition does not depend on who is logged in.
  condition->OpenBracket()->Where("OUSR", coLoggedUser, Variant());
  list->GetSorting()->Add("NAME", "asc");
  // Taken before opening, to show later that filling in the user worked on a copy and not on the
  // list's own condition.
  const std::string before = condition->ToString();
  fake_->Answer("RecordsRead", {Table({"ID", "NAME"}, {{std::string("A1"), std::string("one")},
                                                       {std::string("A2"), std::string("two")}})});

  list->Open();
  ASSERT_EQ(fake_->Operations(), std::vector<std::string>{"RecordsRead"});
  const std::string sent = fake_->Log()[0];
  EXPECT_TRUE(Contains(sent, user_->GetID())) << sent;
  EXPECT_TRUE(Contains(sent, "\"security\":true"));
  EXPECT_TRUE(Contains(sent, "\"class\":\"TEST$ITEM\""));
  EXPECT_TRUE(Contains(sent, "\"archive\":false"));
  EXPECT_TRUE(Contains(sent, "NAME"));

  // The request condition is the list's in one bracket: its first item is
  // the bracket, whose group holds the list's items.
  TJSONDocument doc;
  doc.Parse(sent);
  RefPtr<TCondition> request = New<TCondition>();
  // Reads the sent condition back into an object, so its structure can be checked without relying
  // on the exact text.
  request->FromString(JSONText(*doc.Root()->Find("condition")));
  ASSERT_EQ(request->Count(), 1);
  EXPECT_TRUE(request->Get(0)->IsItemList());
  EXPECT_EQ(request->Get(0)->GetSubCondition()->Count(), condition->Count());

  // The list's own condition is unchanged, and no longer modified.
  EXPECT_EQ(condition->ToString(), before);
  // The condition's own text lacks the user's ID, so the ID found in the request above can only
  // have been filled in while sending.
  EXPECT_FALSE(Contains(before, user_->GetID()));
  EXPECT_FALSE(condition->IsModified());
  EXPECT_TRUE(list->IsOpened());
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Get(1)->GetID(), "A2");
  EXPECT_FALSE(list->Get(1)->IsChanged());

  list->Open();
  EXPECT_EQ(fake_->Log().size(), 1u) << "an opened list does nothing";
}

TEST_F(DataRecordsTest, OpenWithoutConditionSendsAnEmptyOne) {
  LogIn("alice");
  auto item = MakeClass("item.def", kListItemID, 0);
  RefPtr<TDataRecords> list = session_.NewRecords<TDataRecords>(item.get());
  // An answer without any table is accepted too: the list counts as opened and is simply empty.
  fake_->Answer("RecordsRead", IDataArray{});
  list->Open();
  TJSONDocument doc;
  doc.Parse(fake_->Log()[0]);
  RefPtr<TCondition> request = New<TCondition>();
  request->FromString(JSONText(*doc.Root()->Find("condition")));
  // The count is 0 and not 1, so no bracket is wrapped around a condition that has no items.
  EXPECT_EQ(request->Count(), 0);
  EXPECT_TRUE(list->IsOpened());
}

TEST_F(DataRecordsTest, SecurityIsOffForAdministratorsAndWhileDisabled) {
  struct Case {
    const char* name;
    bool administrator;
    int disabled;
    bool security;
  };
  for (const Case& c :
       {Case{"plain user", false, 0, true}, Case{"administrator", true, 0, false},
        Case{"disabled", false, 1, false}, Case{"disabled twice, once undone", false, 2, false}}) {
    SCOPED_TRACE(c.name);
    LogIn("alice", c.administrator);
    // The fake server is shared by all the cases, and Log()[0] below has to be the read of the
    // current one.
    fake_->ClearLog();
    auto item = MakeClass("item.def", kListItemID, 0);
    RefPtr<TDataRecords> list = session_.NewRecords<TDataRecords>(item.get());
    // Disabling is counted, not switched. With disabled set to 2 the list is disabled twice and
    // enabled once, which leaves a count of one, so security stays off.
    for (int i = 0; i < c.disabled; ++i) list->SetDisableSecurity(true);
    if (c.disabled == 2) list->SetDisableSecurity(false);
    fake_->Answer("RecordsRead", IDataArray{});
    list->Open();
    EXPECT_TRUE(Contains(fake_->Log()[0], c.security ? "\"security\":true" : "\"security\":false"));
  }
}

TEST_F(DataRecordsTest, AMemoryClassSendsNothing) {
  auto item = MakeClass("item.def", kListItemID, dcfMemoryClass);
  RefPtr<TDataRecords> list = session_.NewRecords<TDataRecords>(item.get());
  // No answer is queued, because a memory class has nothing to read from the server. Opening still
  // has to succeed and mark the list as opened.
  list->Open();
  EXPECT_TRUE(list->IsOpened());
  EXPECT_TRUE(fake_->Log().empty());
}

TEST_F(DataRecordsTest, NewRecordsNeedAClass) {
  try {
    session_.NewRecords<TDataRecords>(nullptr);
    FAIL() << "no error";
  } catch (const EClientError& e) {
    EXPECT_EQ(e.Description(), "Cannot create TDataRecords with unknown Data Class!");
    EXPECT_EQ(e.Method(), "CreateRecords");
  }
}

TEST_F(DataRecordsTest, GetReadsOneRecordOrNone) {
  auto item = MakeClass("item.def", kListItemID, 0);
  // The two answers serve the two Get calls in turn: first a table with one row, then one without
  // rows.
  fake_->Answer("RecordRead", Table({"ID", "NAME"}, {{std::string("A9"), std::string("n")}}));
  fake_->Answer("RecordRead", Table({"ID"}, {}));
  RefPtr<TDataRecord> found = session_.Get<TDataRecord>(item.get(), false, "A9");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Caption(), "n");
  EXPECT_FALSE(found->IsChanged());
  // A record that does not exist gives an empty reference and no error, so callers have to test
  // the result.
  EXPECT_FALSE(session_.Get<TDataRecord>(item.get(), false, "B0"));
}

// ---------------------------------------------------------------------------
// Rights

class DataRecordRightsTest : public DataRecordsTest {
 protected:
  // A stored record of a class with security; the class grants by its access
  // list, the record by its own.
  TDataRecord* StoredRecord(const std::string& classAcl, const std::string& recordAcl,
                            const std::string& caption = "Cap", const TRights& deny = TRights()) {
    // The class and the list are kept in members because the returned record is a bare pointer
    // into the list. A further call replaces both, so a record from an earlier call must not be
    // used after it.
    cls_ = MakeClass("item.def", kListItemID, dcfHasSecurity, classAcl);
    list_ = New<TDataRecords>(&session_, cls_.get(), deny);
    // Load fills the list from the table directly, so these tests send no read and need no queued
    // answer.
    list_->Load(Table({"ID", "NAME", "ACL"}, {{std::string("A1"), caption, recordAcl}}).get());
    return list_->Get(0);
  }

  RefPtr<TDataClass> cls_;
  RefPtr<TDataRecords> list_;
};

TEST_F(DataRecordRightsTest, RightsTable) {
  struct Case {
    const char* name;
    bool administrator;
    std::set<std::string> groups;
    const char* classAcl;
    const char* recordAcl;
    const char* deny;
    const char* right;
    bool ignoreUnknown;
    bool granted;
  };
  // In an access list, semicolons separate the grantees and commas their rights, and a minus takes
  // a right away: "alice:Full,-w" grants all but "w". The record's list can add to the class's,
  // while the deny set of the record list wins over both. An administrator passes in spite of a
  // denial. For others, the ignore flag decides about a right that is not defined.
  const Case cases[] = {
      {"class grants", false, {}, "alice:c,w", "", "", "w", true, true},
      {"class does not grant", false, {}, "alice:c", "", "", "d", true, false},
      {"group entry", false, {"editors"}, "alice:c;editors:d", "", "", "d", true, true},
      {"class denies", false, {}, "alice:Full,-w", "", "", "w", true, false},
      {"record adds", false, {}, "alice:c", "alice:f", "", "f", true, true},
      {"list denies", false, {}, "alice:Full", "alice:Full", "w", "w", true, false},
      {"administrator", true, {}, "", "", "w", "w", false, true},
      {"administrator, unknown right", true, {}, "", "", "", "zz", false, true},
      {"unknown right ignored", false, {}, "", "", "", "zz", true, true},
      {"unknown right not ignored", false, {}, "", "", "", "zz", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogIn("alice", c.administrator, c.groups);
    TDataRecord* record = StoredRecord(c.classAcl, c.recordAcl, "Cap", TRights(c.deny));
    EXPECT_EQ(record->CheckRightSilent(c.right, c.ignoreUnknown), c.granted);
  }
}

TEST_F(DataRecordRightsTest, DisablingNestsOnRecordAndList) {
  LogIn("alice");
  TDataRecord* record = StoredRecord("alice:c", "");
  // The calls are counted. Two disables and one enable leave one, so the check passes although the
  // access list grants "c" alone. The next enable brings the count to zero, and "d" is refused
  // again.
  record->SetDisableSecurity(true);
  record->SetDisableSecurity(true);
  record->SetDisableSecurity(false);
  EXPECT_TRUE(record->CheckRightSilent("d", true));
  record->SetDisableSecurity(false);
  EXPECT_FALSE(record->CheckRightSilent("d", true));
  // Disabling security on the list also covers the records in it, though the record's own count is
  // back at zero.
  list_->SetDisableSecurity(true);
  EXPECT_TRUE(record->CheckRightSilent("d", true));
  EXPECT_TRUE(list_->CheckRight("d", true));
}

TEST_F(DataRecordRightsTest, ANewRecordHoldsEveryRightOfItsAccessList) {
  LogIn("alice");
  // Called for the list it sets up, and the stored record is not used. The class grants alice "c"
  // alone, so the "d" that the added record holds cannot come from the access list.
  StoredRecord("alice:c", "");
  TRecord* fresh = list_->Add();
  EXPECT_TRUE(static_cast<TDataRecord*>(fresh)->CheckRightSilent("d", false));
}

TEST_F(DataRecordRightsTest, RefusalMessages) {
  LogIn("alice");
  const std::string label = "TEST$ITEM label";
  struct Case {
    const char* caption;
    std::vector<std::string> rights;
    bool ignoreUnknown;
    std::string message;
  };
  // The message uses the label of each missing right and ends with the caption, and an empty
  // caption drops the colon as well. An undefined right asked for alone gets a message of its own.
  // Among several, it is listed under its bare name, as with "zz".
  const Case cases[] = {
      {"Cap", {"w"}, true, "You do not have 'Change " + label + "' right granted on TestItem: Cap"},
      {"", {"w"}, true, "You do not have 'Change " + label + "' right granted on TestItem"},
      {"Cap", {"zz"}, false, "Right 'zz' is not defined for TestItem"},
      {"Cap",
       {"w", "d", "zz"},
       false,
       "You do not have 'Change " + label + ", Delete " + label +
           ", zz' right granted on TestItem: Cap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TDataRecord* record = StoredRecord("alice:c", "", c.caption);
    try {
      if (c.rights.size() == 1)
        record->CheckRight(c.rights[0], c.ignoreUnknown);
      else
        record->CheckAnyRight(c.rights, c.ignoreUnknown);
      ADD_FAILURE() << "no refusal";
    } catch (const EAccessDenied& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  TDataRecord* record = StoredRecord("alice:c", "");
  // One right out of the set is enough: "w" is missing, but "c" is granted.
  EXPECT_TRUE(record->CheckAnyRight({"w", "c"}, true));
}

// ---------------------------------------------------------------------------
// Transactions

TEST_F(DataRecordsTest, AListEndsOnlyTheTransactionItStarted) {
  auto item = MakeClass("item.def", kListItemID, 0);
  RefPtr<TDataRecords> list = session_.NewRecords<TDataRecords>(item.get());
  // The list owns the transaction it starts and hands out a bare pointer. Asking again returns the
  // same one and sends nothing, as the list of operations below shows.
  ITransaction* own = list->StartTransaction();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(list->StartTransaction(), own) << "one at a time";
  fake_->Answer("RecordsRead", Table({"ID"}, {{std::string("A1")}}));
  list->Open();
  EXPECT_TRUE(Contains(fake_->Log().back(), "\"transaction\":1"));
  TDataRecord* record = list->Get(0);
  EXPECT_EQ(record->Transaction(), own) << "records use the list's transaction";
  // Acquired from the session but not started, so it adds an AcquireTransaction to the log and no
  // second Transaction.Start.
  RefPtr<ITransaction> other = session_.AcquireTransaction();
  record->SetTransaction(other.get());
  EXPECT_EQ(record->Transaction(), own) << "setting is ignored while one is in use";
  list->CommitTransaction();
  EXPECT_EQ(list->GetTransaction(), nullptr);
  EXPECT_EQ(fake_->Operations(),
            (std::vector<std::string>{"AcquireTransaction", "Transaction.Start", "RecordsRead",
                                      "AcquireTransaction", "Transaction.Commit"}));

  // A transaction set from outside is used but never ended by the list.
  fake_->ClearLog();
  list->SetTransaction(other.get());
  // The record holds no transaction of its own. It asks its list each time, so it sees the new one
  // at once.
  EXPECT_EQ(record->Transaction(), other.get());
  list->CommitTransaction();
  list->RollbackTransaction();
  // Dropping the last reference destroys the list together with its record, so record must not be
  // used from here on. The log stays empty because the transaction belongs to the session's
  // caller.
  list.reset();
  EXPECT_TRUE(fake_->Log().empty());
}

TEST_F(DataRecordsTest, AListDestroyedWithAnOpenTransactionRollsItBack) {
  auto item = MakeClass("item.def", kListItemID, 0);
  RefPtr<TDataRecords> list = session_.NewRecords<TDataRecords>(item.get());
  list->StartTransaction();
  // No commit was made, so the destructor has to end the transaction. Otherwise it would stay open
  // on the server with nobody left to close it.
  list.reset();
  EXPECT_EQ(fake_->Operations(),
            (std::vector<std::string>{"AcquireTransaction", "Transaction.Start",
                                      "Transaction.Rollback"}));
}

TEST_F(DataRecordsTest, ARecordOutsideAListHasItsOwnTransaction) {
  auto item = MakeClass("item.def", kListItemID, 0);
  RefPtr<TDataRecord> record = session_.New<TDataRecord>(item.get());
  // With no list to ask, the record starts and ends its own transaction, and the rollback leaves
  // it outside any transaction.
  ITransaction* own = record->StartTransaction();
  EXPECT_EQ(record->Transaction(), own);
  EXPECT_EQ(record->TransactionID(), 1);
  record->RollbackTransaction();
  EXPECT_FALSE(record->InTransaction());
  EXPECT_EQ(fake_->Operations().back(), "Transaction.Rollback");

  auto memory = MakeClass("item.def", kListItemID, dcfMemoryClass);
  RefPtr<TDataRecords> list = session_.NewRecords<TDataRecords>(memory.get());
  // The result is null, so code that starts a transaction on a list of unknown kind has to check
  // the pointer before using it.
  EXPECT_EQ(list->StartTransaction(), nullptr) << "a memory class has no transactions";
}

}  // namespace
}  // namespace orv::test

namespace orv::test {
namespace {

TEST_F(DataRecordsTest, GetByStorageTakesTheClassTheRowNames) {
  // Two reads are involved. The RecordRead finds the row by storage and ID, without knowing its
  // class. The RecordsRead supplies the session's class list, in which the row's CLS value
  // "ORDERS" is looked up.
  fake_->Answer("RecordsRead", Table({"ID", "NAME"}, {{std::string("C1"), std::string("ORDERS")}}));
  RefPtr<NamedStorage> storage = New<NamedStorage>("Main");
  fake_->Answer("RecordRead", Table({"ID", "CLS"}, {{std::string("A1"), std::string("ORDERS")}}));
  RefPtr<TDataRecord> found = session_.Get<TDataRecord>(storage.get(), "A1");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->DataClass()->GetName(), "ORDERS");
  EXPECT_NE(fake_->Log()[0].find("\"storage\":\"Main\""), std::string::npos);
  fake_->Answer("RecordRead", Table({"ID", "CLS"}, {}));
  // Without a row there is no class name to look up either, and the result is an empty reference.
  EXPECT_FALSE(session_.Get<TDataRecord>(storage.get(), "A2"));
}

}  // namespace
}  // namespace orv::test
