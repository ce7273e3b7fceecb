// Rights on stored data records against the stand-in over TLS, with a seed
// whose secured class SECRETS has a full definition: what a grant and a
// revoke on a record change for the grantee, the class record's "c", and
// who may grant.
#include "client/main_road_standin.h"
#include "client/records/data_record.h"
#include "client/records/security.h"
#include "client/records/record_security/secrets_seed.h"
#include "client/seeded_definitions.h"
#include "common/data/parameters.h"

namespace orv::test {
namespace {

constexpr const char* kSeed = kSecretsSeed;
constexpr const char* kNewSecret = "00000000000000000000000000005EC2";

RefPtr<TParameters> Title(const char* title) {
  RefPtr<TParameters> fields = New<TParameters>();
  fields->Add("TITLE", std::string(title));
  return fields;
}

class RecordSecurityRecords : public SessionTest {
 protected:
  // Runs before the test body, so the sessions a test opens meet the posted definitions. The
  // member server_ is already built at this point.
  RecordSecurityRecords() {
    PostSeedDefinitions(server_, kSeed, {GranteeClass(), {"SECRETS", kSecretsID}}, "root");
  }

  // The name doubles as the password, so this fits only accounts whose password equals their name.
  std::unique_ptr<TSession> LogIn(const char* name) { return LogInFacade(server_, name, name); }

  // The checked cast turns an absent or different security object into a thrown error instead of a
  // null dereference. The reference keeps nothing alive; callers hold the record while they use
  // it.
  static TClientSecurity& SecurityOf(TDataRecord& record) {
    auto* security = dynamic_cast<TClientSecurity*>(record.Security());
    if (!security) throw std::runtime_error("the record has no client security");
    return *security;
  }
  // Looks in the user list of the session that makes the change, not in the grantee's own session.
  static IGrantee* User(TSession& session, const char* name) {
    TGrantee* user = session.GetUsers()->GetByName(name);
    if (!user) throw std::runtime_error(std::string("no user ") + name);
    return user;
  }
  std::size_t Sent(const std::string& path) const { return RequestsTo(server_, path).size(); }

  SessionStandIn server_{{}, kSeed};
};

TEST_F(RecordSecurityRecords, AGrantOnARecordLetsTheGranteeReadAndEditUntilTheRevoke) {
  std::unique_ptr<TSession> demo = LogIn("demo");
  EXPECT_EQ(Plan(*demo), nullptr) << "demo is on no entry of the record's list";

  std::unique_ptr<TSession> root = LogIn("root");
  RefPtr<TDataRecord> plan = Plan(*root);
  ASSERT_NE(plan, nullptr);
  EXPECT_EQ(V2Str(plan->GetValueByName("TITLE")), "Plan");
  EXPECT_EQ(plan->Acl(), "ann:m,w");
  // Taken before the grant because the check is on the difference: a request sent twice would give
  // two more, not one.
  const std::size_t grantsBefore = Sent("/right/grant");
  SecurityOf(*plan).GrantRights(User(*root, "demo"), "w", "");
  const std::vector<LoggedRequest> grants = RequestsTo(server_, "/right/grant");
  ASSERT_EQ(grants.size(), grantsBefore + 1) << "one grant request";
  EXPECT_EQ(grants.back().outcome, "ok");
  EXPECT_EQ(grants.back().params, (std::vector<std::string>{"CLASS", "ID", "GRANTEE", "ACL"}));
  EXPECT_EQ(plan->Acl(), "ann:m,w;demo:w");

  RefPtr<TDataRecord> seen = Plan(*demo);
  ASSERT_NE(seen, nullptr) << "the grant takes effect at once";
  EXPECT_EQ(V2Str(seen->GetValueByName("TITLE")), "Plan");
  EXPECT_EQ(seen->Acl(), "ann:m,w;demo:w");
  EXPECT_TRUE(seen->CheckRightSilent("w"));
  EXPECT_FALSE(seen->CheckRightSilent("d"));
  demo->op()->RecordEdit(nullptr, Secrets(*demo), kPlan, Title("Plan B").get(), false, nullptr);
  EXPECT_EQ(V2Str(Plan(*root)->GetValueByName("TITLE")), "Plan B");
  // The delete goes by class and ID, not through the record object, so the client's own "d" check
  // above plays no part and the server gives the refusal.
  EXPECT_THROW(demo->op()->RecordDelete(nullptr, Secrets(*demo), kPlan, false, nullptr),
               Exception);
  EXPECT_NE(server_.Last().outcome, "ok");
  EXPECT_NE(Plan(*root), nullptr) << "the refused delete left the record";

  // The record held since the start already carries demo's entry from the grant; dropping it gives
  // back the seed's text.
  SecurityOf(*plan).RevokeRights(User(*root, "demo"));
  EXPECT_EQ(server_.Last().path, "/right/revoke");
  EXPECT_EQ(server_.Last().outcome, "ok");
  EXPECT_EQ(plan->Acl(), "ann:m,w");
  EXPECT_EQ(Plan(*demo), nullptr) << "after the revoke demo no longer sees the record";
  EXPECT_THROW(demo->op()->RecordEdit(nullptr, Secrets(*demo), kPlan, Title("C").get(), false,
                                      nullptr),
               Exception);
}

TEST_F(RecordSecurityRecords, CreateGrantedOnTheClassRecordLetsTheGranteeAddRecords) {
  std::unique_ptr<TSession> demo = LogIn("demo");
  TDataClass* secrets = Secrets(*demo);
  // The same call with the same ID is repeated after the grant, so this refused try must not have
  // stored anything.
  EXPECT_THROW(
      demo->op()->RecordAdd(nullptr, secrets, kNewSecret, Title("Mine").get(), nullptr),
      Exception);

  std::unique_ptr<TSession> root = LogIn("root");
  TDataClass* rootSecrets = Secrets(*root);
  auto* classSecurity = dynamic_cast<TClientSecurity*>(rootSecrets->Security());
  ASSERT_NE(classSecurity, nullptr);
  // A grant writes the grantee's whole entry and does not add to it, so "f" is named again beside
  // "c".
  classSecurity->GrantRights(User(*root, "demo"), "f,c", "");
  EXPECT_EQ(server_.Last().path, "/right/grant");
  EXPECT_EQ(server_.Last().outcome, "ok");
  EXPECT_EQ(rootSecrets->Acl(), "demo:f,c;ann:f");

  demo->op()->RecordAdd(nullptr, secrets, kNewSecret, Title("Mine").get(), nullptr);
  EXPECT_EQ(server_.Last().outcome, "ok");
  // Read through root's session, which shows the record was stored and does not depend on what
  // demo may see.
  RefPtr<TDataRecord> added = root->Get<TDataRecord>(rootSecrets, false, kNewSecret);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(V2Str(added->GetValueByName("TITLE")), "Mine");
}

TEST_F(RecordSecurityRecords, OnlyAHolderOfManageGrantsOnARecord) {
  std::unique_ptr<TSession> ann = LogIn("ann");
  RefPtr<TDataRecord> plan = Plan(*ann);
  ASSERT_NE(plan, nullptr);
  ASSERT_TRUE(plan->CheckRightSilent("m"));
  SecurityOf(*plan).GrantRights(User(*ann, "demo"), "w", "");
  EXPECT_EQ(server_.Last().path, "/right/grant");
  EXPECT_EQ(server_.Last().outcome, "ok");

  std::unique_ptr<TSession> demo = LogIn("demo");
  RefPtr<TDataRecord> seen = Plan(*demo);
  ASSERT_NE(seen, nullptr) << "ann's grant took effect";
  EXPECT_FALSE(seen->CheckRightSilent("m"));
  IGrantee* annGrantee = User(*demo, "ann");
  // Counted after the log-in and the look-ups, which may send requests themselves, so that only
  // the two calls below are measured.
  const std::size_t sent = server_.Requests().size();
  // Both calls return without an exception: lacking "m" makes them do nothing, and a caller learns
  // of it only from the unchanged list.
  SecurityOf(*seen).GrantRights(annGrantee, "Full", "");
  SecurityOf(*seen).RevokeRights(annGrantee);
  EXPECT_EQ(server_.Requests().size(), sent) << "demo holds no \"m\": nothing is sent";
  EXPECT_EQ(seen->Acl(), "ann:m,w;demo:w") << "and nothing changed";
}

}  // namespace
}  // namespace orv::test
