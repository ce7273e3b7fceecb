// The logged-in user and grantee saves against the stand-in server and its
// main-road seed, over TLS with the test CA.
#include "client/records/grantees.h"
#include "client/session/session.h"
#include "client/main_road_standin.h"

namespace orv::test {
namespace {

class GranteesStandIn : public SessionTest {
 protected:
  std::unique_ptr<TSession> LogIn(const char* name, const char* password) {
    return LogInFacade(server_, name, password);
  }

  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const LoggedRequest& request : server_.Requests()) paths.push_back(request.path);
    return paths;
  }

  SessionStandIn server_{{}, kMainRoadSeed};
};

TEST_F(GranteesStandIn, TheLoggedInUserComesFromTheLoginTables) {
  std::unique_ptr<TSession> root = LogIn("root", "root");
  std::unique_ptr<TSession> demo = LogIn("demo", "demo");
  TUser* rootUser = root->LoggedUserRecord();
  TUser* demoUser = demo->LoggedUserRecord();
  ASSERT_NE(rootUser, nullptr);
  EXPECT_EQ(rootUser->GetID(), "00000000000000000000000000000001");
  EXPECT_EQ(demoUser->GetName(), "demo");
  EXPECT_EQ(demoUser->GetLabel(), "Demo User");
  EXPECT_TRUE(rootUser->IsAdministrator());
  EXPECT_TRUE(rootUser->IsMemberOf("Administrators"));
  EXPECT_FALSE(demoUser->IsAdministrator());
  EXPECT_EQ(demoUser->DataClass()->Acl(), demoUser->Acl()) << "the class's ACL is the user's";
  const std::vector<std::string> paths = Paths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/login"), 2);
  EXPECT_EQ(std::find(paths.begin(), paths.end(), "/grantee/memberof"), paths.end());
}

TEST_F(GranteesStandIn, ASavedGranteeSendsItsElevenKeysInOrder) {
  std::unique_ptr<TSession> root = LogIn("root", "root");
  // Over the bootstrap grantee class: the server's class definitions reach
  // the client with the class cache.
  RefPtr<TDataClass> granteeClass = TDataClass::CreateChickenEggGrantee(root.get());
  RefPtr<TUsers> users = New<TUsers>(root.get(), granteeClass.get(), false);
  users->Open();
  EXPECT_NE(users->GetByName("demo"), nullptr);
  TGrantee* added = users->Add("newbie", "New Bie");
  added->SetEmail("newbie@example.org");
  added->Save();
  const LoggedRequest add = server_.Last();
  EXPECT_EQ(add.path, "/grantee/add");
  EXPECT_EQ(add.outcome, "ok");
  EXPECT_EQ(add.params,
            (std::vector<std::string>{"ID", "NAME", "LABEL", "DSDN", "ENABLED", "TYP",
                                      "DESCRIPTION", "OCCUPATION", "TITLE", "EMAIL", "LOCKPER"}));

  // The server has it now: a fresh read of the users finds it.
  RefPtr<TUsers> again = New<TUsers>(root.get(), granteeClass.get(), false);
  again->Open();
  ASSERT_NE(again->GetByName("newbie"), nullptr);
  EXPECT_EQ(again->GetByName("newbie")->GetEmail(), "newbie@example.org");
  EXPECT_EQ(again->GetByName("newbie")->GetGranteeType(), 1);
}

}  // namespace
}  // namespace orv::test
