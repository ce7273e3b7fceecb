// Grantees over the fake server session: the administrator tests, new
// grantees, the name rule, what saves and deletes send, memberships and the
// password operations.
#include "client/records/grantees.h"

#include "client/records/data_records_support.h"
#include "client/records/security.h"

namespace orv::test {
namespace {

// Checks grantee lists and the session's password calls against the fake session. A test queues
// the answers it needs, runs an operation and then reads the fake's log to see which requests went
// out and with what values. Read opens a list and clears the log, so the log holds only what
// follows. Memberships are read later, when first needed, and their answers must be queued by
// then. Saves and deletes meant to succeed run under an administrator, the rights refusals under a
// plain user.
const std::string kAnn = "00000000000000000000000000000A01";
const std::string kGroupG = "00000000000000000000000000000B01";
const std::string kAdmins(kAdministratorsGroupID);
const std::string kEveryone(kEveryoneGroupID);

RefPtr<IData> Grantees(std::initializer_list<std::vector<Variant>> rows) {
  return Table({"ID", "NAME", "LABEL", "TYP", "ENABLED"}, rows);
}

// A row in the column order of Grantees(), where type 1 is a user and 2 a group. Grantee(kAnn,
// "ann", 1) gives an enabled user labelled "ann label".
std::vector<Variant> Grantee(const std::string& id, const std::string& name, std::int32_t type) {
  return {id, name, name + " label", type, true};
}

class GranteesTest : public DataRecordsTest {
 protected:
  GranteesTest() {
    // The session's class list: without "SYS$GRANTEE", so the bootstrap
    // grantee class serves.
    fake_->Answer("RecordsRead", IDataArray{});
  }

  // A grantee list read from the rows.
  RefPtr<TGrantees> Read(std::initializer_list<std::vector<Variant>> rows) {
    fake_->Answer("GranteesRead", Grantees(rows));
    RefPtr<TGrantees> list = New<TGrantees>(&session_);
    list->Open();
    fake_->ClearLog();
    return list;
  }
};

TEST_F(GranteesTest, RootAdministratorAndAnonymous) {
  RefPtr<TGrantees> list = Read({Grantee("1", "ROOT", 1), Grantee("2", "root", 2),
                                 Grantee("3", "anonymous", 1), Grantee("4", "Anonymous", 1)});
  // The list holds both "ROOT" and "root", and GetByName tells them apart by case. IsRoot does
  // accept capitals but wants a user, so the group named root gains nothing from its name.
  // IsAnonymous, in contrast, refuses the spelling with a capital.
  TGrantee* rootUser = list->GetByName("ROOT");
  EXPECT_TRUE(rootUser->IsRoot());
  EXPECT_TRUE(rootUser->IsAdministrator());
  EXPECT_TRUE(rootUser->IsDeveloper());
  TGrantee* rootGroup = list->GetByName("root");
  EXPECT_FALSE(rootGroup->IsRoot());
  EXPECT_FALSE(rootGroup->IsAdministrator());
  EXPECT_TRUE(list->GetByName("anonymous")->IsAnonymous());
  EXPECT_FALSE(list->GetByName("Anonymous")->IsAnonymous());
  EXPECT_TRUE(fake_->Log().empty()) << "root and groups need no membership read";
}

TEST_F(GranteesTest, AdministratorKeepsItsFirstAnswer) {
  RefPtr<TGrantees> list = Read({Grantee(kAnn, "ann", 1)});
  TGrantee* ann = list->GetByName("ann");
  // One queued answer serves the administrator test and both membership tests, as the list is kept
  // after its first read.
  fake_->Answer("GranteeMemberOfRead", Grantees({Grantee(kAdmins, "Administrators", 2)}));
  EXPECT_TRUE(ann->IsAdministrator());
  EXPECT_TRUE(ann->IsMemberOf("Administrators"));
  EXPECT_FALSE(ann->IsMemberOf("administrators"));
  EXPECT_EQ(fake_->Operations(), std::vector<std::string>{"GranteeMemberOfRead"});
  // Empties the kept list to tell the two tests apart: IsAdministrator has stored its result,
  // while IsDeveloper looks through the list and now finds nothing.
  ann->GetGranteeMemberOf()->Clear();
  EXPECT_TRUE(ann->IsAdministrator()) << "never computed again";
  EXPECT_FALSE(ann->IsDeveloper()) << "the other test reads the list as it is now";
}

TEST_F(GranteesTest, NewGrantees) {
  RefPtr<TGrantees> all = Read({});
  TGrantee* added = all->Add();
  EXPECT_TRUE(added->GetEnabled());
  EXPECT_EQ(added->GetName(), "grantee");
  EXPECT_EQ(added->GetLabel(), "new grantee");
  EXPECT_EQ(added->GetLockingPeriod(), 0);
  TGrantee* named = all->Add("eve", "Eve");
  EXPECT_EQ(named->GetName(), "eve");
  EXPECT_EQ(named->GetLabel(), "Eve");

  // Each Open sends its own read and needs its own answer. TUsers asks the server for type 1, and
  // a new entry takes the type of its list: 1 for users, 2 for groups.
  fake_->Answer("GranteesRead", Grantees({}));
  RefPtr<TUsers> users = New<TUsers>(&session_);
  users->Open();
  EXPECT_NE(fake_->Log().back().find("\"type\":1"), std::string::npos);
  EXPECT_EQ(users->Add()->GetGranteeType(), 1);
  fake_->Answer("GranteesRead", Grantees({}));
  RefPtr<TGroups> groups = New<TGroups>(&session_);
  groups->Open();
  EXPECT_EQ(groups->Add()->GetGranteeType(), 2);

  try {
    all->Append(added);
    FAIL() << "Append was taken";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "Instead of TGrantees.Append(grantee) use TGrantees.Add(grantee).");
  }
}

TEST_F(GranteesTest, NameRule) {
  RefPtr<TGrantees> list = Read({Grantee(kAnn, "ann", 1)});
  TGrantee* ann = list->GetByName("ann");
  ann->SetName("ann");
  EXPECT_FALSE(ann->IsChanged()) << "the same name changes nothing";
  try {
    // A stored grantee is bound to its name, and the refusal leaves "ann" in place. The new one
    // further down starts as "grantee" and may still be renamed.
    ann->SetName("anna");
    FAIL() << "renamed";
  } catch (const EAccessDenied& e) {
    EXPECT_EQ(std::string(e.what()),
              "You cannot change the name of a grantee that alreay exists in the system.");
  }
  EXPECT_EQ(ann->GetName(), "ann");
  TGrantee* fresh = list->Add();
  fresh->SetName("newbie");
  EXPECT_EQ(fresh->GetName(), "newbie");
}

TEST_F(GranteesTest, SavesAndDeletesSendGranteeRequestsOnly) {
  LogIn("admin", true);
  RefPtr<TGrantees> list = Read({Grantee(kAnn, "ann", 1)});
  TGrantee* ann = list->GetByName("ann");
  ann->Save();
  EXPECT_TRUE(fake_->Log().empty()) << "an unchanged grantee sends nothing";

  // Once a value differs, Save sends GranteeEdit for a stored grantee; for the new one further
  // down the same call sends GranteeAdd.
  ann->SetEmail("ann@example.org");
  ann->Save();
  ASSERT_EQ(fake_->Operations(), std::vector<std::string>{"GranteeEdit"});
  EXPECT_NE(fake_->Log()[0].find("\"EMAIL\":\"ann@example.org\""), std::string::npos);

  fake_->ClearLog();
  TGrantee* fresh = list->Add("eve", "Eve");
  fresh->SetGranteeType(1);
  fresh->Save();
  ASSERT_EQ(fake_->Operations(), std::vector<std::string>{"GranteeAdd"});
  EXPECT_NE(fake_->Log()[0].find("\"NAME\":\"eve\",\"LABEL\":\"Eve\""), std::string::npos);
  EXPECT_FALSE(fresh->IsChanged());

  fake_->ClearLog();
  // This one was not saved, so the server does not know it and has nothing to delete; the stored
  // ann does need a request.
  list->Add()->Delete();
  EXPECT_TRUE(fake_->Log().empty()) << "an unsaved grantee sends nothing";
  ann->Delete();
  ASSERT_EQ(fake_->Operations(), std::vector<std::string>{"GranteeDelete"});
  EXPECT_NE(fake_->Log()[0].find(kAnn), std::string::npos);
}

TEST_F(GranteesTest, RightsAreCheckedBeforeAnythingIsSent) {
  LogIn("plain", false);
  RefPtr<TGrantees> list = Read({Grantee(kAnn, "ann", 1)});
  // The two cases are refused at different points. A stored grantee rejects the edit in the
  // setter, before the value changes; a new one may be filled in and is refused at Save.
  EXPECT_THROW(list->GetByName("ann")->SetEmail("x"), EAccessDenied) << "editing takes \"w\"";
  EXPECT_FALSE(list->GetByName("ann")->IsModified());
  TGrantee* fresh = list->Add();
  fresh->SetGranteeType(1);
  EXPECT_THROW(fresh->Save(), EAccessDenied);
  EXPECT_TRUE(fake_->Log().empty());
}

TEST_F(GranteesTest, RelationEntriesSendTheMemberFirst) {
  LogIn("admin", true);
  RefPtr<TGrantees> list = Read({Grantee(kAnn, "ann", 1), Grantee(kGroupG, "G", 2)});

  fake_->Answer("GranteeMembersRead", Grantees({}));
  TGranteeMembers* members = list->GetByName("G")->GetGranteeMembers();
  TGrantee* entry = members->Add();
  entry->SetValueByName("ID", kAnn);
  entry->SetGranteeType(1);
  entry->Save();
  fake_->Answer("GranteeMemberOfRead", Grantees({}));
  TGranteeMembers* groups = list->GetByName("ann")->GetGranteeMemberOf();
  TGrantee* membership = groups->Add();
  membership->SetValueByName("ID", kGroupG);
  membership->SetGranteeType(2);
  membership->Save();

  // Reached from G's members or from ann's memberships, the relation must read the same: ann as
  // GRANTEE, G as GRANTEE_PARENT. The log also holds other requests, such as the reads of both
  // lists, so only the additions are picked out.
  std::vector<std::string> relations;
  for (const std::string& line : fake_->Log())
    if (line.find("GranteeRelationAdd") != std::string::npos) relations.push_back(line);
  ASSERT_EQ(relations.size(), 2u);
  const std::string expected =
      "\"GRANTEE\":\"" + kAnn + "\",\"GRANTEE_PARENT\":\"" + kGroupG + "\"";
  EXPECT_NE(relations[0].find(expected), std::string::npos) << relations[0];
  EXPECT_NE(relations[1].find(expected), std::string::npos) << relations[1];

  fake_->ClearLog();
  membership->Delete();
  ASSERT_EQ(fake_->Operations(), std::vector<std::string>{"GranteeRelationDelete"});
  EXPECT_NE(fake_->Log()[0].find(expected), std::string::npos);
}

TEST_F(GranteesTest, EveryoneRefusalsComeBeforeAnyRightsCheck) {
  LogIn("plain", false);
  RefPtr<TGrantees> list = Read({Grantee(kAnn, "ann", 1), Grantee(kEveryone, "Everyone", 2)});
  // The plain user may not edit grantees either, so the text of the error shows which check came
  // first: the refusal for Everyone, not the one for missing rights.
  fake_->Answer("GranteeMembersRead", Grantees({Grantee(kAnn, "ann", 1)}));
  TGranteeMembers* members = list->GetByName("Everyone")->GetGranteeMembers();
  try {
    members->Get(0)->Delete();
    FAIL() << "deleted";
  } catch (const EClientError& e) {
    EXPECT_EQ(e.Description(), "You cannot delete members from 'Everyone' group.");
    EXPECT_EQ(e.Severity(), TErrorSeverity::esWarning);
    EXPECT_EQ(e.Method(), "BeforeDelete");
  }
  // The same relation seen from the other side, as ann's membership in Everyone, has a refusal
  // text of its own.
  fake_->Answer("GranteeMemberOfRead", Grantees({Grantee(kEveryone, "Everyone", 2)}));
  TGranteeMembers* groups = list->GetByName("ann")->GetGranteeMemberOf();
  try {
    groups->Get(0)->Delete();
    FAIL() << "deleted";
  } catch (const EClientError& e) {
    EXPECT_EQ(e.Description(), "You cannot delete 'Everyone' group ");
  }
  // The refused entry is still in the list, and only the two reads went out.
  EXPECT_EQ(members->Count(), 1);
  EXPECT_EQ(fake_->Operations(),
            (std::vector<std::string>{"GranteeMembersRead", "GranteeMemberOfRead"}));
}

TEST_F(GranteesTest, PasswordsTravelEncipheredAndOnlyAdministratorsReset) {
  LogIn("plain", false);
  try {
    // The session's call refuses with a warning of its own, while ResetPassword on a user record
    // below throws EAccessDenied for the same plain user.
    session_.GranteeResetPassword(kAnn, "secret");
    FAIL() << "reset";
  } catch (const EClientError& e) {
    EXPECT_EQ(e.Description(), "Only administrators can resset user passwords!");
    EXPECT_EQ(e.Severity(), TErrorSeverity::esWarning);
    EXPECT_EQ(e.Method(), "ResetPassword");
  }
  fake_->Answer("GranteesRead", Grantees({Grantee(kAnn, "ann", 1)}));
  TUsers* users = session_.GetUsers();
  EXPECT_EQ(session_.GetUsers(), users) << "kept";
  EXPECT_THROW(users->Get(0)->ResetPassword("secret"), EAccessDenied);
  fake_->ClearLog();
  // Changing a password with the old one at hand is open to a plain user. Both passwords contain
  // "secret", so one search of the logged request covers the two.
  session_.GranteeChangePassword(kAnn, "new-secret", "old-secret");
  ASSERT_EQ(fake_->Operations(), std::vector<std::string>{"GranteeChangePassword"});
  EXPECT_EQ(fake_->Log()[0].find("secret"), std::string::npos) << "never in the clear";
  users->Get(0)->ChangeLanguage("de-AT");
  EXPECT_NE(fake_->Log().back().find("\"LANG\":\"de-AT\""), std::string::npos);

  LogIn("admin", true);
  fake_->ClearLog();
  session_.GranteeResetPassword(kAnn, "secret");
  ASSERT_EQ(fake_->Operations(), std::vector<std::string>{"GranteeResetPassword"});
  EXPECT_EQ(fake_->Log()[0].find("secret"), std::string::npos);
}

}  // namespace
}  // namespace orv::test
