// Granting and revoking rights on records over the fake server session: the
// access-list text written back, what reaches the server and when, who may
// change rights, bad grantees, refused changes and new grantees.
#include "client/records/security.h"

#include "client/records/data_records_support.h"
#include "client/records/grantees.h"

namespace orv::test {
namespace {

// The tests run grants and revokes on a record over a fake session whose log stands for the
// server. A table covers the plain outcomes: for each row a user logs in, a record is made with a
// given list, one change is applied, and the resulting text and log are compared. The remaining
// tests cover reloading of entries, saving, bad grantees, a change the server refuses, and
// grantees not yet stored. Helpers clear the log after the setup, so what it holds afterwards
// comes from the change under test.
constexpr std::string_view kItemID = "00000000000000000000000000A00001";
const std::string kA = "00000000000000000000000000000A01";

enum class Change { Grant, Revoke };

// The change is made for grantee "a" in each row, so a row names only the acting user and the list
// around that entry. For a revoke the two code lists play no part.
struct RightsCase {
  const char* name;
  const char* user;  // the logged-in user's name
  bool administrator;
  bool isNew;  // the record is new
  const char* acl;
  Change change;
  const char* allowed;
  const char* denied;
  const char* expected;  // the record's text afterwards
  bool sent;             // the change reached the server
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures instead
// of its raw bytes.
void PrintTo(const RightsCase& c, std::ostream* out) { *out << c.name; }

// Denied codes follow the allowed ones with a minus: "c,w" and "d" give "a:c,w,-d". "Full,c"
// shrinks to "Full", which already covers "c". A user's own denial beats a group's right, so bob,
// a member of Staff, may change nothing under "Staff:m;bob:-m". An administrator is not bound by
// the list: "boss:-m" does not stop boss.
const RightsCase kCases[] = {
    {"AllowedAndDeniedOnAnEmptyList", "root", true, false, "", Change::Grant, "c,w", "d",
     "a:c,w,-d", true},
    {"GroupSwallowsItsMembers", "root", true, false, "", Change::Grant, "Full,c", "", "a:Full",
     true},
    {"OnlyDeniedCodes", "root", true, false, "", Change::Grant, "", "d,w", "a:-d,-w", true},
    {"ReplacesTheGranteesEntry", "root", true, false, "b:w;a:c", Change::Grant, "d", "",
     "b:w;a:d", true},
    {"RevokingTheOnlyEntry", "root", true, false, "a:c,w", Change::Revoke, "", "", "", true},
    {"RevokingKeepsTheOthers", "root", true, false, "b:w;a:c;c:d", Change::Revoke, "", "",
     "b:w;c:d", true},
    {"NewRecordGrantSendsNothing", "root", true, true, "", Change::Grant, "c", "", "a:c", false},
    {"NewRecordRevokeSendsNothing", "root", true, true, "a:c;b:w", Change::Revoke, "", "", "b:w",
     false},
    {"WithoutManageNothingChanges", "bob", false, false, "bob:c,w", Change::Grant, "c", "",
     "bob:c,w", false},
    {"WithoutManageNoRevoke", "bob", false, false, "bob:w;a:c", Change::Revoke, "", "",
     "bob:w;a:c", false},
    {"ManageDeniedToAGroup", "bob", false, false, "Staff:m;bob:-m", Change::Grant, "c", "",
     "Staff:m;bob:-m", false},
    {"ManageHolderGrants", "bob", false, false, "bob:m", Change::Grant, "w", "", "bob:m;a:w",
     true},
    {"ManageThroughAGroup", "bob", false, false, "Staff:m", Change::Grant, "w", "",
     "Staff:m;a:w", true},
    {"AnAdministratorAlways", "boss", true, false, "boss:-m", Change::Grant, "w", "",
     "boss:-m;a:w", true},
};

class RecordSecurityTest : public DataRecordsTest {
 protected:
  // A record of a class with security, its access list as given.
  RefPtr<TDataRecord> Record(const std::string& acl, bool isNew) {
    // Kept in the fixture because the record is made from a plain pointer to the class, and one
    // test asks the class for its full rights.
    item_ = MakeClass("item.def", kItemID, dcfHasSecurity);
    RefPtr<TDataRecord> record = session_.New<TDataRecord>(item_.get());
    record->SetAcl(acl);
    // A record that is not new must lose its new status here, since changes to a new record are
    // never sent.
    if (!isNew) record->SetStatus(usUnmodified);
    // Comes after SetAcl so that the entries are built from the text just given; the log is
    // cleared last so that it starts empty for the test.
    record->ResetSecurity();
    fake_->ClearLog();
    return record;
  }

  // The cast is unchecked and relies on Record making its class with the security flag.
  static TClientSecurity& Security(TDataRecord& record) {
    return *static_cast<TClientSecurity*>(record.Security());
  }

  // Builds the whole log line, so the order of the keys counts in the comparison. The grantee is
  // the ID, not the name, and Text has to supply the quotes around the list.
  static std::string Sent(std::string_view op, TDataRecord& record, const std::string& grantee,
                          std::string_view acl) {
    return "{\"op\":\"" + std::string(op) + "\",\"CLASS\":\"TEST$ITEM\",\"ID\":\"" +
           record.GetID() + "\",\"GRANTEE\":\"" + grantee + "\",\"ACL\":" +
           FakeSession::Text(acl) + "}";
  }

  // Gives each entry as name=allowed/denied, so "b:w" becomes "b=w/". Strings are copies and can
  // be compared after the list has changed.
  static std::vector<std::string> Names(const TAcl& acl) {
    std::vector<std::string> names;
    for (const TAce& ace : acl) names.push_back(ace.Grantee + "=" + ace.Allow.ToString() + "/" +
                                                ace.Deny.ToString());
    return names;
  }

  RefPtr<TDataClass> item_;
};

class RightsCases : public RecordSecurityTest, public testing::WithParamInterface<RightsCase> {};

TEST_P(RightsCases, WriteTheTextAndTellTheServer) {
  const RightsCase& c = GetParam();
  // Each user logs in as a member of Staff, which matters only in rows whose list has a Staff
  // entry.
  LogIn(c.user, c.administrator, {"Staff"});
  RefPtr<TDataRecord> record = Record(c.acl, c.isNew);
  RefPtr<FakeUser> a = New<FakeUser>("a", kA);
  TClientSecurity& security = Security(*record);
  if (c.change == Change::Grant)
    security.GrantRights(a.get(), TRights(c.allowed), TRights(c.denied));
  else
    security.RevokeRights(a.get());
  EXPECT_EQ(record->Acl(), c.expected);
  if (c.sent) {
    const char* op = c.change == Change::Grant ? "RightsOnObjectGrant" : "RightsOnObjectRevoke";
    // Exactly one request is expected, and it carries the complete new list, for a revoke too:
    // taking "a" out of "b:w;a:c;c:d" sends "b:w;c:d".
    EXPECT_EQ(fake_->Log(), std::vector<std::string>{Sent(op, *record, kA, c.expected)});
  } else {
    // The message is evaluated only when the check fails, that is when the log has an entry, so
    // front() is never called on an empty log.
    EXPECT_TRUE(fake_->Log().empty()) << fake_->Log().front();
  }
}

// The row name becomes part of the test name, so it must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Table, RightsCases, testing::ValuesIn(kCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(RecordSecurityTest, AGrantReloadsTheEntriesWithTheirExpansion) {
  LogIn("root", true);
  RefPtr<TDataRecord> record = Record("", false);
  RefPtr<FakeUser> a = New<FakeUser>("a", kA);
  Security(*record).GrantRights(a.get(), "Full,c", "");
  // Fetched anew after the grant: Allow keeps the short form "Full" for writing, while
  // AllowEffective holds the expanded set used for comparison with the class's rights.
  const TAce ace = Security(*record).ACE("a");
  EXPECT_EQ(ace.Allow.ToString(), "Full");
  EXPECT_EQ(ace.AllowEffective, item_->AvailableRights()->FullRights());
}

TEST_F(RecordSecurityTest, SaveWritesTheCodesAsWrittenAndDropsNamelessEntries) {
  LogIn("root", true);
  RefPtr<TDataRecord> record = Record("a:+c,,w,-d;root:c;;b:", false);
  // The plus sign, the empty code and the empty entry between two semicolons vanish, while "b:"
  // stays because it has a name. Root's "c" is written as "Full". Save touches only the record's
  // text and sends nothing.
  Security(*record).Save();
  EXPECT_EQ(record->Acl(), "a:c,w,-d;root:Full;b:");
  EXPECT_TRUE(fake_->Log().empty());
}

TEST_F(RecordSecurityTest, AMissingGranteeIsAnError) {
  LogIn("bob");  // the check comes before the right check
  RefPtr<TDataRecord> record = Record("bob:w", false);
  // The lambdas capture by reference and delay the calls until the loop, where the exact message
  // can be compared.
  const std::pair<std::function<void()>, const char*> calls[] = {
      {[&] { Security(*record).GrantRights(nullptr, "w", ""); },
       "Cannot grantRights() to undefined grantee!"},
      {[&] { Security(*record).RevokeRights(nullptr); },
       "Cannot revokeRights() to undefined grantee!"},
  };
  for (const auto& [call, text] : calls) {
    try {
      call();
      ADD_FAILURE() << "no error: " << text;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
  }
  EXPECT_EQ(record->Acl(), "bob:w");
}

TEST_F(RecordSecurityTest, NamesThatWouldRewriteOtherEntriesAreRefused) {
  LogIn("root", true);
  RefPtr<TDataRecord> record = Record("b:w", false);
  // A name is written into the text as it is, so granting "w" to "x:Full" would give
  // "b:w;x:Full:w", which reads as an entry for x.
  for (const char* name : {"", "x:Full", "x;y", "x,y"}) {
    SCOPED_TRACE(name);
    RefPtr<FakeUser> bad = New<FakeUser>(name, kA);
    EXPECT_THROW(Security(*record).GrantRights(bad.get(), "w", ""), EClientError);
    EXPECT_EQ(record->Acl(), "b:w");
    // The entries are checked beside the text, since a refused name left among them would be
    // written out by the next change.
    EXPECT_EQ(Names(Security(*record).Entries()), std::vector<std::string>{"b=w/"});
  }
  EXPECT_TRUE(fake_->Log().empty());
}

TEST_F(RecordSecurityTest, ARefusedChangeLeavesTextAndEntriesAsTheyWere) {
  LogIn("root", true);
  RefPtr<TDataRecord> record = Record("b:w;a:c", false);
  RefPtr<FakeUser> a = New<FakeUser>("a", kA);
  // Copied as strings before the failures, so later changes to the entries cannot alter the
  // expected value.
  const std::vector<std::string> before = Names(Security(*record).Entries());
  const std::pair<std::function<void()>, const char*> calls[] = {
      {[&] { Security(*record).GrantRights(a.get(), "d", "w"); }, "RightsOnObjectGrant"},
      {[&] { Security(*record).RevokeRights(a.get()); }, "RightsOnObjectRevoke"},
  };
  for (const auto& [call, op] : calls) {
    SCOPED_TRACE(op);
    // Set again in each pass because one failure is used up by one change; the grant after the
    // loop goes through without it.
    fake_->FailNextRightsChange();
    EXPECT_THROW(call(), EServerError);
    // The operation is in the log, so the change was sent and failed there, and was not held back
    // by the client.
    EXPECT_EQ(fake_->Operations().back(), op);
    EXPECT_EQ(record->Acl(), "b:w;a:c");
    EXPECT_EQ(Names(Security(*record).Entries()), before);
  }
  // The next change starts from the restored list.
  Security(*record).GrantRights(a.get(), "d", "");
  EXPECT_EQ(record->Acl(), "b:w;a:d");
}

class NewGranteesTest : public RecordSecurityTest {
 protected:
  NewGranteesTest() {
    // The session's class list: without "SYS$GRANTEE", so the bootstrap
    // grantee class serves.
    fake_->Answer("RecordsRead", IDataArray{});
  }
};

TEST_F(NewGranteesTest, ANewGranteeJoinsTheListOnceAStoredOneNever) {
  LogIn("root", true);
  RefPtr<TDataRecord> record = Record("", false);
  fake_->Answer("GranteesRead", Table({"ID", "NAME", "LABEL", "TYP", "ENABLED"},
                                      {{kA, "ann", "Ann", 1, true}}));
  RefPtr<TGrantees> all = New<TGrantees>(&session_);
  all->Open();
  TGrantee* ann = all->GetByName("ann");
  // Eve is only in this list and not yet stored; the first grant has to store her.
  TGrantee* eve = all->Add("eve", "Eve");
  eve->SetGranteeType(1);
  fake_->ClearLog();

  Security(*record).GrantRights(ann, "w", "");
  EXPECT_EQ(fake_->Operations(), std::vector<std::string>{"RightsOnObjectGrant"})
      << "a stored grantee is neither read nor added";

  fake_->ClearLog();
  // The answer is needed again because granting to a new grantee reads the session's own list,
  // which is separate from the one opened above.
  fake_->Answer("GranteesRead", Table({"ID", "NAME", "LABEL", "TYP", "ENABLED"},
                                      {{kA, "ann", "Ann", 1, true}}));
  Security(*record).GrantRights(eve, "c", "");
  Security(*record).GrantRights(eve, "d", "");
  // The grantee is added before the first grant that names it. The second grant sends only itself,
  // since eve has been stored by then.
  EXPECT_EQ(fake_->Operations(),
            (std::vector<std::string>{"GranteesRead", "GranteeAdd", "RightsOnObjectGrant",
                                      "RightsOnObjectGrant"}));
  EXPECT_NE(fake_->Log()[1].find("\"NAME\":\"eve\""), std::string::npos);
  ASSERT_NE(session_.GetUsers()->GetByName("eve"), nullptr);
  // Eve's second grant replaced "c" with "d", and ann's entry was left alone.
  EXPECT_EQ(record->Acl(), "ann:w;eve:d");
}

}  // namespace
}  // namespace orv::test
