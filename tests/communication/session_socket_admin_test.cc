// Grantee, rights and administration operations of the server session
// against the stand-in: what each sends (path, keys and their kinds, from
// the stand-in's request log), what a user and an administrator get back,
// the stand-in's own checks, and replies that lack what an operation reads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "common/exceptions.h"
#include "common/lock_infos.h"
#include "communication/session_test_support.h"

namespace orv {
namespace {

using namespace test;
using testing::ElementsAreArray;
using testing::HasSubstr;

constexpr const char* kNewID = "0000000000000000000000000000A001";
constexpr const char* kEditorsID = "000000000000000000000000000000E1";
constexpr const char* kAuthorsID = "000000000000000000000000000000E2";
constexpr const char* kAdministratorsID = "0000000000000000000000000000000A";
// Records of the class "DOCS".
constexpr const char* kR1 = "00000000000000000000000000000DC1";
constexpr const char* kR2 = "00000000000000000000000000000DC2";
constexpr const char* kR3 = "00000000000000000000000000000DC3";

// Turns a thrown exception into its text, so that a refusal can be compared like a value. An empty
// result means that nothing was thrown. Expectations that fail inside the call are reported by the
// test framework itself and do not show up in this text.
std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

using Call = std::function<void(TClientSession& session, const SeedUser& self)>;

// One row of the operation table. The entries of params and kinds belong together by position, and
// both are compared in order, so a key that moves must move in both lists.
struct OperationCase {
  const char* name;
  Call call;
  const char* path;
  std::vector<std::string> params;
  std::vector<std::string> kinds;
  const char* userError;  // what a plain user gets; null when the user may
};

// The eleven keys that adding and editing share, in the order in which they are sent, which is
// also the order of the call's arguments. This list and the next must stand above kOperations:
// objects in one source file are constructed from top to bottom, and the table copies both.
const std::vector<std::string> kGranteeKeys{"ID",      "NAME",  "LABEL",       "DSDN",
                                            "ENABLED", "TYP",   "DESCRIPTION", "OCCUPATION",
                                            "TITLE",   "EMAIL", "LOCKPER"};
// Matches kGranteeKeys by position: the fifth entry, bool, belongs to ENABLED, the sixth to TYP
// and the eleventh to LOCKPER.
const std::vector<std::string> kGranteeKinds{"string", "string", "string", "string",
                                             "bool",   "int64",  "string", "string",
                                             "string", "string", "int64"};
constexpr const char* kAdminOnly = "Only an administrator";

// In order: a grantee is added before it is edited, related and deleted.
const OperationCase kOperations[] = {
    {"GranteesRead",
     [](TClientSession& s, const SeedUser&) { EXPECT_GE(s.GranteesRead()->GetRecordsCount(), 9); },
     "/grantee/read",
     {},
     {},
     nullptr},
    {"GranteesReadOfType",
     [](TClientSession& s, const SeedUser&) {
       RefPtr<IData> groups = s.GranteesRead(2);
       // Without a lower bound an empty table would pass, because the loop below would then check
       // nothing. A failed ASSERT leaves only this lambda, not the test that runs it.
       ASSERT_GE(groups->GetRecordsCount(), 4);
       for (int i = 0; i < groups->GetRecordsCount(); ++i)
         EXPECT_EQ(groups->GetValueByName(i, "TYP").ToInt64(), 2);
     },
     "/grantee/read",
     {"TYP"},
     {"int64"},
     nullptr},
    {"GranteeAdd",
     [](TClientSession& s, const SeedUser&) {
       // The plain user's attempt comes first and is refused, so the ID and the name are still
       // free when the administrator repeats the call.
       s.GranteeAdd(kNewID, "newbie", "New", "", true, 1, "", "", "", "", 30);
     },
     "/grantee/add", kGranteeKeys, kGranteeKinds, kAdminOnly},
    {"GranteeEdit",
     [](TClientSession& s, const SeedUser&) {
       // The new name differs from "newbie" only in its first letter. Names are compared without
       // regard to letter case, so this also shows that a grantee may be renamed to a variant of
       // its own name.
       s.GranteeEdit(kNewID, "Newbie", "New one", "", true, 1, "d", "o", "t", "e@x.invalid", 0);
     },
     "/grantee/edit", kGranteeKeys, kGranteeKinds, kAdminOnly},
    {"GranteeMembersRead",
     [](TClientSession& s, const SeedUser&) {
       RefPtr<IData> members = s.GranteeMembersRead(kEditorsID, "");
       // Exactly one, because only direct members are listed: ann belongs to Authors and does not
       // appear here. The count also relies on the order of the rows, since the relation row
       // further down puts kNewID into Editors for a while.
       ASSERT_EQ(members->GetRecordsCount(), 1);
       EXPECT_EQ(V2Str(members->GetValueByName(0, "NAME")), "Authors");
     },
     "/grantee/members",
     {"ID", "DSDN"},
     {"string", "string"},
     nullptr},
    {"GranteeMemberOfRead",
     [](TClientSession& s, const SeedUser&) {
       // This direction follows nested groups upwards, unlike the read of members above.
       RefPtr<IData> groups = s.GranteeMemberOfRead(kAnn.id, "");
       EXPECT_EQ(groups->GetRecordsCount(), 2);  // Authors, and Editors through Authors
     },
     "/grantee/memberof",
     {"ID", "DSDN"},
     {"string", "string"},
     nullptr},
    {"GranteeRelationAdd",
     [](TClientSession& s, const SeedUser&) { s.GranteeRelationAdd(kNewID, kEditorsID); },
     "/grantee/relation/add",
     {"GRANTEE", "GRANTEE_PARENT"},
     {"string", "string"},
     kAdminOnly},
    {"GranteeRelationDelete",
     [](TClientSession& s, const SeedUser&) { s.GranteeRelationDelete(kNewID, kEditorsID); },
     "/grantee/relation/delete",
     {"GRANTEE", "GRANTEE_PARENT"},
     {"string", "string"},
     kAdminOnly},
    {"GranteeChangePassword",
     [](TClientSession& s, const SeedUser& self) {
       // Old and new password are the same, so the call succeeds and the account can still log in
       // for the tests that follow. The ID has to be the caller's own, which is why the row uses
       // self.
       s.GranteeChangePassword(self.id, CryptPassword(self.password), CryptPassword(self.password));
     },
     "/grantee/password/change",
     {"ID", "PWD", "OLD_PWD"},
     {"string", "string", "string"},
     nullptr},
    {"GranteeResetPassword",
     [](TClientSession& s, const SeedUser&) { s.GranteeResetPassword(kNewID, CryptPassword("x")); },
     "/grantee/password/reset",
     {"ID", "PWD"},
     {"string", "string"},
     kAdminOnly},
    {"GranteeChangeLanguage",
     [](TClientSession& s, const SeedUser& self) { s.GranteeChangeLanguage(self.id, "de-DE"); },
     "/grantee/language/change",
     {"ID", "LANG"},
     {"string", "string"},
     nullptr},
    {"RightsOnObjectRead",
     [](TClientSession& s, const SeedUser&) {
       EXPECT_THAT(s.RightsOnObjectRead("DOCS", kR1), HasSubstr("Editors:d,m"));
     },
     "/right/read",
     {"CLASS", "ID"},
     {"string", "string"},
     nullptr},
    {"RightsOnObjectGrant",
     [](TClientSession& s, const SeedUser&) {
       // The last argument is the complete list as it shall stand afterwards, not just the entry
       // that is new: a later read returns exactly this text.
       s.RightsOnObjectGrant("DOCS", kR1, kDemo.id, "Editors:d,m;demo:c,w");
     },
     "/right/grant",
     {"CLASS", "ID", "GRANTEE", "ACL"},
     {"string", "string", "string", "string"},
     "You do not have 'Manage rights' right granted on DOCS"},
    {"RightsOnObjectRevoke",
     [](TClientSession& s, const SeedUser&) {
       // Revoking also passes the list that remains. Going from "demo:c,w" to "demo:c" takes away
       // "w" and leaves the entry of Editors as it was.
       s.RightsOnObjectRevoke("DOCS", kR1, kDemo.id, "Editors:d,m;demo:c");
     },
     "/right/revoke",
     {"CLASS", "ID", "GRANTEE", "ACL"},
     {"string", "string", "string", "string"},
     "You do not have 'Manage rights' right granted on DOCS"},
    {"GetLockedRecords",
     [](TClientSession& s, const SeedUser&) { EXPECT_EQ(s.GetLockedRecords()->Count(), 0); },
     "/stats/lockedrecords",
     {},
     {},
     kAdminOnly},
    {"GetLoggedUsers",
     [](TClientSession& s, const SeedUser&) { EXPECT_GE(s.GetLoggedUsers()->Count(), 2); },
     "/stats/loggedusers",
     {},
     {},
     kAdminOnly},
    {"PostServerMessage",
     [](TClientSession& s, const SeedUser&) {
       // The session addresses the message to itself, so there is a valid target for the user's
       // run as well as for the administrator's.
       RefPtr<TServerMessage> message = New<TServerMessage>(kServerMessageText, "note");
       s.PostServerMessage(s.ID(), "", "", message.get(), true);
     },
     "/message",
     {"session", "user", "host", "message", "propagated"},
     {"int64", "string", "string", "string", "bool"},
     nullptr},
    {"ServerRestart",
     [](TClientSession& s, const SeedUser&) { s.ServerRestart(); },
     "/restart",
     {},
     {},
     kAdminOnly},
    {"SchedulerRecheck",
     [](TClientSession& s, const SeedUser&) { s.SchedulerRecheck(); },
     "/scheduler/check",
     {},
     {},
     kAdminOnly},
    {"GranteeDelete",
     [](TClientSession& s, const SeedUser&) { s.GranteeDelete(kNewID); },
     "/grantee/delete",
     {"ID"},
     {"string"},
     kAdminOnly},
};

class AdminOperations : public SessionTest {};

TEST_F(AdminOperations, SendTheirKeysAndAnswerAUserAndAnAdministrator) {
  // Both sessions stay open through all rows; the row GetLoggedUsers counts on at least two.
  RefPtr<TClientSession> user = LoggedIn(kDemo);
  RefPtr<TClientSession> admin = LoggedIn(kRoot);
  for (const OperationCase& c : kOperations) {
    SCOPED_TRACE(c.name);
    const std::string userError = ErrorOf([&] { c.call(*user, kDemo); });
    if (c.userError)
      EXPECT_THAT(userError, HasSubstr(c.userError));
    else
      EXPECT_EQ(userError, "");
    // The loop has one pass and only gives the log entry a name, so that the three checks look at
    // the same request. Refused calls are logged too, which lets path, keys and kinds be checked
    // for rows with a userError as well.
    for (const LoggedRequest& sent : {SharedStandIn().Last()}) {
      EXPECT_EQ(sent.path, c.path);
      EXPECT_THAT(sent.params, ElementsAreArray(c.params));
      EXPECT_THAT(sent.kinds, ElementsAreArray(c.kinds));
    }
    EXPECT_EQ(ErrorOf([&] { c.call(*admin, kRoot); }), "");
    EXPECT_EQ(SharedStandIn().Last().path, c.path);
    EXPECT_EQ(SharedStandIn().Last().outcome, "ok");
  }
}

TEST_F(AdminOperations, RightsComeFromGroupsAndDenialsWin) {
  RefPtr<TClientSession> ann = LoggedIn(kAnn);
  RefPtr<TClientSession> demo = LoggedIn(kDemo);
  // ann holds "m" on R1 through Authors, a member of Editors.
  EXPECT_EQ(ErrorOf([&] { ann->RightsOnObjectGrant("DOCS", kR1, kAnn.id, "Editors:d,m;ann:w"); }),
            "");
  // The list comes back exactly as granted, so a grant replaces the stored text as a whole.
  EXPECT_EQ(ann->RightsOnObjectRead("DOCS", kR1), "Editors:d,m;ann:w");
  // Editors hold Full on R2, but ann is denied "m" there.
  EXPECT_THAT(ErrorOf([&] { ann->RightsOnObjectGrant("DOCS", kR2, kAnn.id, "ann:Full"); }),
              HasSubstr(std::string("You do not have 'Manage rights' right granted on DOCS: ") +
                        kR2));
  // "fm" is another right than "m".
  EXPECT_THAT(ErrorOf([&] { demo->RightsOnObjectGrant("DOCS", kR3, kDemo.id, "demo:m"); }),
              HasSubstr(std::string("You do not have 'Manage rights' right granted on DOCS: ") +
                        kR3));
  // The refused grant has changed nothing. The stored "fm" contains the letter "m", so a search
  // for "m" in the text would wrongly have let demo through.
  EXPECT_EQ(demo->RightsOnObjectRead("DOCS", kR3), "demo:fm,w");
}

// The overloads that take a data class must reach the same record as those that take its name.
TEST_F(AdminOperations, RightsOfADataClassTravelUnderItsName) {
  RefPtr<TClientSession> admin = LoggedIn(kRoot);
  RefPtr<NamedDataClass> docs = New<NamedDataClass>("DOCS");
  admin->RightsOnObjectGrant(docs.get(), kR1, kDemo.id, "Editors:d,m;demo:c,w");
  EXPECT_EQ(admin->RightsOnObjectRead(docs.get(), kR1), "Editors:d,m;demo:c,w");
  admin->RightsOnObjectRevoke(docs.get(), kR1, kDemo.id, "Editors:d,m");
  // Reads by name what was written through the object, which shows that both forms address one
  // record.
  EXPECT_EQ(admin->RightsOnObjectRead("DOCS", kR1), "Editors:d,m");
  EXPECT_THAT(ErrorOf([&] { admin->RightsOnObjectRead(nullptr, kR1); }),
              HasSubstr("No data class given"));
}

// A change that must fail, with a part of the text it must fail with. The name becomes part of the
// test's name.
struct RefusedChange {
  const char* name;
  Call call;
  const char* error;
};

// The test framework finds this function through the namespace of the type. Without it, a failing
// case would be printed as the raw bytes of the struct.
void PrintTo(const RefusedChange& c, std::ostream* out) { *out << c.name; }

// The calls run as the administrator, so the refusal comes from the check in question and not from
// a lack of rights. Authors is already a member of Editors, so putting Editors under Authors would
// close a circle.
const RefusedChange kRefusedChanges[] = {
    {"NameWithAColon",
     [](TClientSession& s, const SeedUser&) {
       // In an access list such as "demo:c,w" the colon ends the name, so a name with a colon
       // could not be told from the rights behind it.
       s.GranteeAdd("", "a:b", "", "", true, 1, "", "", "", "", 0);
     },
     "may not hold"},
    {"ReservedName",
     [](TClientSession& s, const SeedUser&) {
       s.GranteeAdd("", "Admin", "", "", true, 1, "", "", "", "", 0);
     },
     "is reserved"},
    {"NameTakenInOtherLetterCase",
     [](TClientSession& s, const SeedUser&) {
       // The account "demo" exists, and the comparison ignores letter case.
       s.GranteeAdd("", "DEMO", "", "", true, 1, "", "", "", "", 0);
     },
     "exists already"},
    {"UnknownType",
     [](TClientSession& s, const SeedUser&) {
       s.GranteeAdd("", "third", "", "", true, 3, "", "", "", "", 0);
     },
     "TYP must be 1"},
    {"DeleteTheAdministrators",
     [](TClientSession& s, const SeedUser&) { s.GranteeDelete(kAdministratorsID); },
     "cannot be deleted"},
    {"ParentThatIsAUser",
     [](TClientSession& s, const SeedUser&) { s.GranteeRelationAdd(kAnn.id, kDemo.id); },
     "is not a group"},
    {"GroupsContainingEachOther",
     [](TClientSession& s, const SeedUser&) { s.GranteeRelationAdd(kEditorsID, kAuthorsID); },
     "would contain each other"},
    {"UnparsableAccessList",
     [](TClientSession& s, const SeedUser&) {
       // An entry needs a colon and rights after the name; a bare name has neither.
       s.RightsOnObjectGrant("DOCS", kR1, kDemo.id, "demo");
     },
     "access list is not valid"},
    {"WrongOldPassword",
     [](TClientSession& s, const SeedUser& self) {
       // As the change is refused, the administrator's password stays valid for later logins.
       s.GranteeChangePassword(self.id, CryptPassword("new"), CryptPassword("wrong"));
     },
     "old password is wrong"},
    {"AnotherUsersPassword",
     [](TClientSession& s, const SeedUser&) {
       // The old password given is the right one for demo, so the only thing wrong is that the
       // caller is somebody else.
       s.GranteeChangePassword(kDemo.id, CryptPassword("new"), CryptPassword("demo"));
     },
     "only the own password"},
};

class RefusedChanges : public SessionTest, public testing::WithParamInterface<RefusedChange> {};

TEST_P(RefusedChanges, AreRefusedEvenForAnAdministrator) {
  // Logged in by the first case and reused by the following ones. A refusal that left unread data
  // on the connection would therefore disturb the read below or the next case.
  static RefPtr<TClientSession> admin = LoggedIn(kRoot);
  EXPECT_THAT(ErrorOf([&] { GetParam().call(*admin, kRoot); }), HasSubstr(GetParam().error));
  // The connection stays in step.
  EXPECT_EQ(ErrorOf([&] { admin->GranteesRead(); }), "");
}

// The framework accepts only letters, digits and underscores in these names, and they must differ
// from each other.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedChanges, testing::ValuesIn(kRefusedChanges),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(AdminOperations, AMissingReplyKeyIsTheMissingParameterError) {
  RefPtr<TClientSession> admin = LoggedIn(kRoot);
  // The scripted reply is used up by the next request, so it has to be set again directly before
  // each call.
  SharedStandIn().Control(R"({"cmd":"reply_next","results":{}})");
  EXPECT_EQ(ErrorOf([&] { admin->RightsOnObjectRead("DOCS", kR1); }),
            "Mandatory parameter RIGHS is missing");
  SharedStandIn().Control(R"({"cmd":"reply_next","results":{}})");
  EXPECT_EQ(ErrorOf([&] { admin->GetLoggedUsers(); }),
            "Mandatory parameter loggedUsers is missing");
  SharedStandIn().Control(R"({"cmd":"reply_next","results":{}})");
  EXPECT_EQ(ErrorOf([&] { admin->GetLockedRecords(); }),
            "Mandatory parameter lockedRecords is missing");
}

TEST_F(AdminOperations, AnEmptyOrMissingAttachmentGivesAnEmptyTable) {
  RefPtr<TClientSession> admin = LoggedIn(kRoot);
  // The first form is an attachment that is present but holds nothing, the second a reply with no
  // attachment at all. Callers get a table object in both cases and need no test for null.
  for (const char* attachments : {R"([{"empty":true}])", "[]"}) {
    SharedStandIn().Control(std::string(R"({"cmd":"reply_next","attachments":)") + attachments +
                            "}");
    RefPtr<IData> table = admin->GranteesRead();
    EXPECT_EQ(table->GetFieldsCount(), 0) << attachments;
    EXPECT_EQ(table->GetRecordsCount(), 0) << attachments;
  }
  // The counterpart with content: two fields and one row arrive as scripted, so the zeros above do
  // come from the attachments.
  SharedStandIn().Control(
      R"({"cmd":"reply_next","attachments":[{"table":{"fields":["ID","NAME"],"rows":[["1","x"]]}}]})");
  RefPtr<IData> table = admin->GranteeMembersRead(kEditorsID, "");
  EXPECT_EQ(table->GetFieldsCount(), 2);
  EXPECT_EQ(V2Str(table->GetValueByName(0, "NAME")), "x");
}

}  // namespace
}  // namespace orv
