// Rights and schemas as scripts see them, over sessions logged in to the
// stand-in over TLS with the record security seed: the secured class
// SECRETS (class list "demo:f;ann:f") and its record "Plan" (list
// "ann:m,w"); root is the administrator, demo and ann are plain users.
// Grants and revokes from script go through the record's security to the
// server, which decides; what a script reads back is what the lists hold.
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>

#include "client/api/script_api_harness.h"
#include "client/main_road_standin.h"
#include "client/records/data_record.h"
#include "client/records/record_security/secrets_seed.h"
#include "client/records/security.h"
#include "client/seeded_definitions.h"
#include "client/session/session_records.h"
#include "common/js.h"

namespace orv::api_test {
namespace {

using test::kPlan;
using test::kSecretsID;
using test::Plan;
using test::Secrets;
constexpr const char* kSeed = test::kSecretsSeed;

// The script text of an access list: "grantee:allowed/denied" per entry.
constexpr const char* kListText =
    "(list) => list.map(e => e.grantee.getField('NAME').value + ':' + e.allowed.join(',') + "
    "'/' + "
    "e.denied.join(',')).join(';')";

class ScriptRightsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { test::TestCertificates(); }

  ScriptRightsTest() {
    test::PostSeedDefinitions(server_, kSeed, {test::GranteeClass(), {"SECRETS", kSecretsID}},
                              "root");
  }
  ~ScriptRightsTest() override { harness_.reset(); }

  // A script context over a session of the user, with the class handle
  // Secrets, the user's view of the record as plan (when the user sees it)
  // and the users demo and ann as grantees.
  void RunAs(const char* name) {
    harness_.reset();
    session_ = test::LogInFacade(server_, name, name);
    harness_ = std::make_unique<TScriptApiHarness>(session_.get());
    h().Eval<void>(
        "globalThis.Secrets = new __class('SECRETS', 'Secrets', '');"
        "globalThis.listText = " +
        std::string(kListText));
    if (RefPtr<TDataRecord> plan = Plan(*session_)) h().Give("plan", plan);
    for (const char* user : {"demo", "ann"})
      h().Give(user, RefPtr<Tv8Object>(session_->GetUsers()->GetByName(user)));
  }

  // The record's access list as another session reads it from the server.
  std::string StoredAcl(const char* user = "root") {
    std::unique_ptr<TSession> other = test::LogInFacade(server_, user, user);
    RefPtr<TDataRecord> plan = Plan(*other);
    return plan ? plan->Acl() : "(not seen)";
  }
  std::size_t Sent(const std::string& path) const { return test::RequestsTo(server_, path).size(); }

  TScriptApiHarness& h() { return *harness_; }

  test::ScopedEnv certFile_{"SSL_CERT_FILE", test::TestCertificates().ca};
  test::ScopedEnv certDir_{"SSL_CERT_DIR", std::nullopt};
  test::SessionStandIn server_{{}, kSeed};
  std::unique_ptr<TSession> session_;
  std::unique_ptr<TScriptApiHarness> harness_;
};

TEST_F(ScriptRightsTest, TheAdministratorReadsTheListsOfARecordAndOfItsClass) {
  RunAs("root");
  EXPECT_EQ(h().Eval<std::string>("listText(plan.rights)"), "ann:m,w/");
  EXPECT_EQ(h().Eval<std::string>("listText(Secrets.rights)"), "demo:f/;ann:f/");
  EXPECT_TRUE(
      h().Eval<bool>("plan.rights[0] instanceof __recordRight && "
                     "plan.rights[0].grantee instanceof __grantee"));
  EXPECT_EQ(h().Eval<std::string>("plan.rights[0].grantee.getField('ID').value"),
            "00000000000000000000000000000003");
  // The catalogue of a plain class: "Full" first, standing for the rest.
  EXPECT_EQ(h().Eval<std::string>("Secrets.availableRights.map(r => r.code).join(',')"),
            h().Eval<std::string>("'Full,' + plan.availableRights.slice(1).map(r => r.code)"));
  EXPECT_EQ(h().Eval<std::string>("const full = plan.availableRights[0];"
                                  "[full instanceof Right, full.code, "
                                  "full.effectiveCodes.join(',') === "
                                  "plan.maximumRight.join(',')].join(' ')"),
            "true Full true");
  EXPECT_EQ(h().Eval<std::string>("['c', 'w', 'd', 'm', 'o', 'f']"
                                  ".filter(c => !plan.maximumRight.includes(c)).join(',')"),
            "")
      << "the largest set holds the record rights";
  EXPECT_TRUE(h().Eval<bool>("plan.rights !== plan.rights")) << "a fresh array on each read";
}

TEST_F(ScriptRightsTest, DemoReadsTheClassListAndTheListOfItsOwnNewRecord) {
  RunAs("demo");
  EXPECT_FALSE(h().Eval<bool>("typeof plan !== 'undefined'")) << "demo is on no entry of Plan";
  EXPECT_EQ(h().Eval<std::string>("listText(Secrets.rights)"), "demo:f/;ann:f/");
  // The creator of a new record holds every right on it until it is saved.
  h().Eval<void>("globalThis.mine = new __record(Secrets)");
  EXPECT_EQ(h().Eval<std::string>("listText(mine.rights)"), "demo:Full/");
  EXPECT_TRUE(h().Eval<bool>("mine.checkRight('m')"));
}

TEST_F(ScriptRightsTest, AGrantFromScriptTakesEffectOnTheServerUntilTheRevoke) {
  RunAs("root");
  const std::size_t grants = Sent("/right/grant");
  h().Eval<void>("plan.grantRights(demo, ['w'], [])");
  ASSERT_EQ(Sent("/right/grant"), grants + 1);
  EXPECT_EQ(server_.Last().outcome, "ok");
  EXPECT_EQ(h().Eval<std::string>("listText(plan.rights)"), "ann:m,w/;demo:w/");
  EXPECT_EQ(StoredAcl(), "ann:m,w;demo:w");
  {
    std::unique_ptr<TSession> demo = test::LogInFacade(server_, "demo", "demo");
    RefPtr<TDataRecord> seen = Plan(*demo);
    ASSERT_NE(seen, nullptr) << "the grant took effect at once";
    EXPECT_TRUE(seen->CheckRightSilent("w", false));
    EXPECT_FALSE(seen->CheckRightSilent("d", false));
  }

  // A text grants as a rights text; a value that is neither text nor array
  // grants nothing, and the denied codes stay.
  h().Eval<void>("plan.grantRights(demo, 'w,d', '')");
  EXPECT_EQ(h().Eval<std::string>("listText(plan.rights)"), "ann:m,w/;demo:w,d/");
  h().Eval<void>("plan.grantRights(demo, 5, ['d'])");
  EXPECT_EQ(h().Eval<std::string>("listText(plan.rights)"), "ann:m,w/;demo:/d");
  EXPECT_EQ(StoredAcl(), "ann:m,w;demo:-d");

  h().Eval<void>("plan.revokeRights(demo)");
  EXPECT_EQ(server_.Last().path, "/right/revoke");
  EXPECT_EQ(server_.Last().outcome, "ok");
  EXPECT_EQ(h().Eval<std::string>("listText(plan.rights)"), "ann:m,w/");
  EXPECT_EQ(StoredAcl("demo"), "(not seen)") << "after the revoke demo no longer sees Plan";

  // The class record's list changes the same way.
  h().Eval<void>("Secrets.grantRights(ann, ['f', 'c'], [])");
  EXPECT_EQ(h().Eval<std::string>("listText(Secrets.rights)"), "demo:f/;ann:f,c/");
  std::unique_ptr<TSession> ann = test::LogInFacade(server_, "ann", "ann");
  EXPECT_EQ(Secrets(*ann)->Acl(), "demo:f;ann:f,c");
  h().Eval<void>("Secrets.revokeRights(demo)");
  EXPECT_EQ(h().Eval<std::string>("listText(Secrets.rights)"), "ann:f,c/");
}

TEST_F(ScriptRightsTest, TheServerRefusesAGrantWithItsMessageAndTheListStays) {
  RunAs("root");
  EXPECT_EQ(h().Thrown("plan.grantRights(demo, ['w', 'zz'], [])"),
            "The access list gives demo the unknown right 'zz' of SECRETS");
  EXPECT_NE(server_.Last().outcome, "ok");
  EXPECT_EQ(h().Eval<std::string>("listText(plan.rights)"), "ann:m,w/");
  EXPECT_EQ(StoredAcl(), "ann:m,w");

  // demo held "m" when it read Plan; the right is taken away on the server
  // since. The client's stale view lets the grant go out, and the server
  // refuses it.
  h().Eval<void>("plan.grantRights(demo, ['m'], [])");
  RunAs("demo");
  {
    std::unique_ptr<TSession> root = test::LogInFacade(server_, "root", "root");
    RefPtr<TDataRecord> plan = Plan(*root);
    ASSERT_NE(plan, nullptr);
    dynamic_cast<TClientSecurity&>(*plan->Security())
        .GrantRights(root->GetUsers()->GetByName("demo"), "w", "");
  }
  EXPECT_EQ(h().Thrown("plan.grantRights(ann, ['Full'], [])"),
            "You do not have 'Manage rights' right granted on Secrets: " + std::string(kPlan));
  EXPECT_EQ(h().Eval<std::string>("listText(plan.rights)"), "ann:m,w/;demo:m/");
  EXPECT_EQ(StoredAcl(), "ann:m,w;demo:w");
}

TEST_F(ScriptRightsTest, WithoutManageAGrantChangesAndSendsNothing) {
  RunAs("demo");
  const std::size_t sent = server_.Requests().size();
  h().Eval<void>("Secrets.grantRights(demo, 'Full', ''); Secrets.revokeRights(ann)");
  EXPECT_EQ(server_.Requests().size(), sent) << "demo holds no \"m\" on the class";
  EXPECT_EQ(h().Eval<std::string>("listText(Secrets.rights)"), "demo:f/;ann:f/");
}

TEST_F(ScriptRightsTest, ARecordOfAClassWithoutSecurityHasEmptyListsAndIgnoresGrants) {
  RunAs("root");
  // The grantee class secures none of its records; its class record is a
  // record of the secured class of classes, with a list of its own.
  h().Eval<void>("globalThis.Grantees = new __class('SYS$GRANTEE', 'Grantee', '')");
  ASSERT_FALSE(h().Eval<bool>("Grantees.hasSecurity"));
  EXPECT_EQ(h().Eval<std::string>("listText(Grantees.rights)"), "demo:o/;ann:o/");
  const std::size_t sent = server_.Requests().size();
  EXPECT_EQ(h().Eval<std::string>(
                "JSON.stringify([demo.rights, demo.availableRights, demo.maximumRight])"),
            "[[],[],[]]");
  h().Eval<void>("demo.grantRights(ann, 'w', ''); demo.revokeRights(ann)");
  EXPECT_EQ(server_.Requests().size(), sent);
  EXPECT_EQ(h().Eval<std::string>("JSON.stringify(demo.rights)"), "[]");
}

// checkRight as each user sees it, over the lists the stand-in keeps: the
// class record of SECRETS ("demo:f;ann:f"), the record Plan (the class's
// list plus "ann:m,w"), the class record of the grantee class ("demo:o;
// ann:o") and the grantees demo and ann (a class without security: their
// class record's list decides); then, the grantee class's record left
// without a list, the grantees' records grant nothing. The session's list of every class
// is read with security off; that lifts no right. An unknown right is
// granted to the administrator only.
TEST_F(ScriptRightsTest, CheckRightFollowsTheClassAndRecordLists) {
  struct Case {
    const char* user;
    const char* target;   // script expression of the record or class
    const char* granted;  // of "f", "w", "d", "m", "o", "Full", "zz"
  };
  const auto check = [this](std::span<const Case> cases) {
    for (const Case& c : cases) {
      RunAs(c.user);
      if (std::string_view(c.target) == "Grantees")
        h().Eval<void>("globalThis.Grantees = new __class('SYS$GRANTEE', 'Grantee', '')");
      EXPECT_EQ(h().Eval<std::string>(std::string("['f', 'w', 'd', 'm', 'o', 'Full', 'zz']"
                                                   ".filter(r => ") +
                                      c.target + ".checkRight(r)).join()"),
                c.granted)
          << c.user << " on " << c.target;
    }
  };
  const Case withLists[] = {
      {"root", "Secrets", "f,w,d,m,o,Full,zz"},
      {"root", "plan", "f,w,d,m,o,Full,zz"},
      {"demo", "Secrets", "f"},
      {"demo", "Grantees", "o"},
      {"demo", "demo", "o"},
      {"ann", "Secrets", "f"},
      {"ann", "plan", "f,w,m"},
      {"ann", "ann", "o"},
  };
  check(withLists);

  RunAs("root");
  h().Eval<void>("new __class('SYS$GRANTEE', 'Grantee', '').revokeRights(demo);"
                 "new __class('SYS$GRANTEE', 'Grantee', '').revokeRights(ann)");
  ASSERT_EQ(h().Eval<std::string>("listText(new __class('SYS$GRANTEE', 'Grantee', '').rights)"),
            "");
  // A user on no entry of the class record no longer sees the class.
  const Case withoutList[] = {
      {"root", "Grantees", "f,w,d,m,o,Full,zz"},
      {"demo", "demo", ""},
      {"ann", "ann", ""},
  };
  check(withoutList);
}

TEST_F(ScriptRightsTest, EntriesOfUnknownGranteesAreLeftOut) {
  RunAs("demo");
  RefPtr<TDataRecords> list = session_->NewRecords<TDataRecords>(Secrets(*session_));
  auto* record = dynamic_cast<TDataRecord*>(list->Add());
  ASSERT_NE(record, nullptr);
  record->SetAcl("ghost:w;ann:c,-d;nobody:Full");
  record->ResetSecurity();
  h().Give("draft", RefPtr<Tv8Object>(record));
  EXPECT_EQ(h().Eval<std::string>("listText(draft.rights)"), "ann:c/d");
}

TEST_F(ScriptRightsTest, RightCarriesItsValuesAndRecordRightIsNotMadeByScripts) {
  RunAs("demo");
  EXPECT_EQ(h().Eval<std::string>("const r = new Right('Change', 'w', ['w', 'fw']);"
                                  "JSON.stringify([r.name, r.code, r.effectiveCodes])"),
            R"(["Change","w",["w","fw"]])");
  EXPECT_EQ(h().Thrown("new __recordRight()"),
            "Cannot create RecordRight on its own. Use record.rights instead.");
}

TEST_F(ScriptRightsTest, SchemaReadsTheClassTablesFromTheServer) {
  RunAs("root");
  const std::size_t reads = Sent("/dataclass/schema/read");
  const std::string summary =
      "(s) => [s.__supported, s.__tables.length, s.__tables[0].__table, "
      "s.__tables[0].__fields.map(f => f.__name).filter(n => n == 'ID' || n == 'TITLE').join('+'),"
      "s.__create.length + s.__alter.length + s.__drop.length + s.__delete.length].join(' ')";
  const std::string sync = h().Eval<std::string>("(" + summary + ")(Secrets.schema())");
  EXPECT_EQ(Sent("/dataclass/schema/read"), reads + 1);
  EXPECT_EQ(sync.substr(0, 5), "true ");
  EXPECT_NE(sync.find(" SECRETS ID+TITLE 0"), std::string::npos) << sync;
  EXPECT_EQ(h().Await("Secrets.schemaAsync().then(" + summary + ")"), "ok: " + sync);
  EXPECT_EQ(Sent("/dataclass/schema/read"), reads + 2);

  // The server decides who reads schemas; its refusal reaches the script.
  RunAs("demo");
  const std::string refusal = "Only an administrator may use /dataclass/schema/read";
  EXPECT_EQ(h().Thrown("Secrets.schema()"), refusal);
  EXPECT_EQ(h().Await("Secrets.schemaAsync()"), "error: " + refusal);
}

}  // namespace
}  // namespace orv::api_test
