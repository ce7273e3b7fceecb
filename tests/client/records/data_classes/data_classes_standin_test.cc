// The lists of data classes against the stand-in server and its main-road
// seed, over TLS with the test CA.
#include "client/fake_session.h"
#include "client/records/data_class.h"
#include "client/session/session.h"
#include "communication/session_test_support.h"

namespace orv::test {
namespace {

// The two literals are joined at compile time, so ORV_SOURCE_DIR has to be defined as a string
// literal.
constexpr const char* kMainRoadSeed = ORV_SOURCE_DIR "/tools/standin/seed-main-road";

class DataClassesStandIn : public SessionTest {
 protected:
  // A session facade over a socket session logged in as the user.
  std::unique_ptr<TSession> FacadeFor(const char* name, const char* password, const char* id,
                                      bool administrator) {
    RefPtr<TClientSession> socket = New<TClientSession>();
    // GranteeLogin reports a refusal by an empty result. Throwing here stops the test at once,
    // instead of letting it go on with a session that is not logged in.
    if (socket
            ->GranteeLogin(server_.System(), name, CryptPassword(password), kComputer, kComputerUID,
                           "orvandel.cmd")
            .empty())
      throw std::runtime_error(std::string("login refused for ") + name);
    // The facade gets its own reference to the socket session, which therefore survives the end of
    // this function.
    auto session = std::make_unique<TSession>(RefPtr<ISession>(socket.get()));
    // The facade's user is set by hand, so the caller has to pass an ID and administrator flag
    // that fit the account that logged in.
    session->SetLoggedUser(New<FakeUser>(name, id, administrator));
    return session;
  }

  std::vector<LoggedRequest> ClassReads() const {
    std::vector<LoggedRequest> reads;
    // Logins and other traffic are logged too, so only record reads are kept, in the order they
    // arrived.
    for (const LoggedRequest& request : server_.Requests())
      if (request.path == "/record/read") reads.push_back(request);
    return reads;
  }

  SessionStandIn server_{{}, kMainRoadSeed};
};

TEST_F(DataClassesStandIn, TheSessionListAndAGranteeListReadTheClassClass) {
  std::unique_ptr<TSession> root =
      FacadeFor("root", "root", "00000000000000000000000000000001", true);
  TDataClasses* all = root->GetDataClasses();
  for (const char* name : {"SYS$CLASS", "SYS$GRANTEE", "SYS$LOCALIZATION", "SYS$APP"})
    EXPECT_NE(all->GetByName(name), nullptr) << name;
  EXPECT_EQ(all->GetByName("SYS$APP")->GetJSName(), "App");
  EXPECT_TRUE(all->GetByName("SYS$APP")->IsDocumentClass());
  EXPECT_EQ(root->GetAppDataClass(), static_cast<IDataClass*>(all->GetByName("SYS$APP")));

  std::unique_ptr<TSession> demo =
      FacadeFor("demo", "demo", "00000000000000000000000000000002", false);
  RefPtr<TDataClasses> granted = New<TDataClasses>(demo.get(), false, true);
  granted->Open();
  // An empty list would make the lookup below pointless, so the test stops here if the user was
  // granted nothing.
  ASSERT_GT(granted->Count(), 0);
  TDataClass* app = granted->GetByName("SYS$APP");
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->Acl(), "demo:r") << "the ACL column of the read";
  EXPECT_EQ(app, demo->GetDataClasses()->GetByName("SYS$APP")) << "the session's object";

  const std::vector<LoggedRequest> reads = ClassReads();
  // One read for root and two for demo. Each session list is read once and kept, so the later
  // GetDataClasses and GetAppDataClass calls add nothing.
  ASSERT_EQ(reads.size(), 3u) << "root's list, demo's grantee list, demo's session list";
  for (const LoggedRequest& read : reads) {
    EXPECT_EQ(read.outcome, "ok");
    // Looks for the names of the parameters, not for their values.
    EXPECT_NE(std::find(read.params.begin(), read.params.end(), "security"), read.params.end());
    EXPECT_NE(std::find(read.params.begin(), read.params.end(), "CLS"), read.params.end());
  }
}

}  // namespace
}  // namespace orv::test
