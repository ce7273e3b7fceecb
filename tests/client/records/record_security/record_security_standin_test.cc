// Granting rights on a stored class record against the stand-in server and its
// main-road seed, over TLS with the test CA: what the grant sends, that it
// takes effect at once, and that a refused grant changes nothing.
#include "client/fake_session.h"
#include "client/records/data_record.h"
#include "client/records/security.h"
#include "client/session/session.h"
#include "communication/session_test_support.h"

namespace orv::test {
namespace {

// The tests change the access list of one class record and compare three views of it: the text
// kept by the client, the entries of the security object, and the list read raw from the server.
// For the raw calls the fixture keeps the socket under the session, so a test can also post a
// grant that the client itself would hold back. Each log-in replaces that socket, so raw calls go
// out as the user who logged in last.
constexpr const char* kMainRoadSeed = ORV_SOURCE_DIR "/tools/standin/seed-main-road";
constexpr const char* kAppClassID = "00000000000000000000000000000006";
constexpr const char* kDemoID = "00000000000000000000000000000002";

class RecordSecurityStandIn : public SessionTest {
 protected:
  // Logs in on the socket first and then wraps the same socket in a session, so client calls and
  // raw calls share one log-in. The administrator flag is given by hand and describes the user to
  // the client only.
  std::unique_ptr<TSession> LogInAs(const char* name, const char* password, bool administrator) {
    socket_ = New<TClientSession>();
    IDataArray tables = socket_->GranteeLogin(server_.System(), name, CryptPassword(password),
                                              kComputer, kComputerUID, "orvandel.cmd");
    if (tables.empty()) throw std::runtime_error(std::string("login refused for ") + name);
    auto session = std::make_unique<TSession>(RefPtr<ISession>(socket_.get()));
    session->SetLoggedUser(RefPtr<IUser>(New<FakeUser>(name, "", administrator).get()));
    return session;
  }

  // Declared before socket_, so the server is destroyed after the fixture has let go of its
  // socket.
  SessionStandIn server_{{}, kMainRoadSeed};
  RefPtr<TClientSession> socket_;
};

TEST_F(RecordSecurityStandIn, AClassGrantTakesEffectAtOnceAndARefusalChangesNothing) {
  std::unique_ptr<TSession> root = LogInAs("root", "root", true);
  TDataClass* app = root->GetDataClasses()->GetByName("SYS$APP");
  ASSERT_NE(app, nullptr);
  ASSERT_EQ(app->Acl(), "demo:r");
  auto* security = static_cast<TClientSecurity*>(app->Security());
  ASSERT_NE(security, nullptr);
  RefPtr<FakeUser> demo = New<FakeUser>("demo", kDemoID);

  // The grant replaces demo's entry: "demo:r" becomes "demo:x,c", and "r" is gone because it was
  // not named again.
  security->GrantRights(demo.get(), "x,c", "");
  const LoggedRequest grant = server_.Last();
  EXPECT_EQ(grant.path, "/right/grant");
  EXPECT_EQ(grant.outcome, "ok");
  EXPECT_EQ(grant.params, (std::vector<std::string>{"CLASS", "ID", "GRANTEE", "ACL"}));
  EXPECT_EQ(app->Acl(), "demo:x,c");
  // Asks the server directly, so a client that changed only its own text would fail here.
  EXPECT_EQ(socket_->RightsOnObjectRead("SYS$CLASS", kAppClassID), "demo:x,c");

  // "zz" is no right of the class: the server refuses, the text stays.
  EXPECT_THROW(security->GrantRights(demo.get(), "x,zz", ""), Exception);
  // The last logged request is the refused grant, which shows that the client sent the unknown
  // code and left the judgement to the server.
  EXPECT_NE(server_.Last().outcome, "ok");
  EXPECT_EQ(app->Acl(), "demo:x,c");
  EXPECT_EQ(security->ACE("demo").Allow.ToString(), "x,c");
  EXPECT_EQ(socket_->RightsOnObjectRead("SYS$CLASS", kAppClassID), "demo:x,c");

  // Demo's entry was the only one, so the stored list ends up empty.
  security->RevokeRights(demo.get());
  EXPECT_EQ(server_.Last().path, "/right/revoke");
  EXPECT_EQ(socket_->RightsOnObjectRead("SYS$CLASS", kAppClassID), "");
}

TEST_F(RecordSecurityStandIn, WithoutManageNothingIsSentAndBadChangesAreRefused) {
  std::unique_ptr<TSession> demo = LogInAs("demo", "demo", false);
  TDataClass* app = demo->GetDataClasses()->GetByName("SYS$APP");
  ASSERT_NE(app, nullptr);
  auto* security = static_cast<TClientSecurity*>(app->Security());
  RefPtr<FakeUser> demoGrantee = New<FakeUser>("demo", kDemoID);
  const std::size_t sent = server_.Requests().size();
  // Returns quietly, with no exception, although the change is not made.
  security->GrantRights(demoGrantee.get(), "Full", "");
  EXPECT_EQ(server_.Requests().size(), sent) << "demo holds no \"m\"";
  EXPECT_EQ(app->Acl(), "demo:r");

  // Posted raw, the same grant is refused by the server itself.
  EXPECT_THROW(socket_->RightsOnObjectGrant("SYS$CLASS", kAppClassID, kDemoID, "demo:Full"),
               Exception);
  EXPECT_EQ(socket_->RightsOnObjectRead("SYS$CLASS", kAppClassID), "demo:r");

  // From here socket_ belongs to root, so the refusals below come from the bad arguments and not
  // from a lack of rights.
  std::unique_ptr<TSession> root = LogInAs("root", "root", true);
  // Each row spoils one thing: the class name, the ID of a class record, the ID of a record in
  // another class, the grantee in the text, or a right code. The second and third rows share an ID
  // but differ in class, and the message differs with it.
  const struct {
    const char* cls;
    const char* id;
    const char* acl;
    const char* error;
  } refused[] = {
      {"NO$CLASS", kAppClassID, "demo:x", "no data class named"},
      {"SYS$CLASS", "000000000000000000000000000000FF", "demo:x", "no data class with the ID"},
      {"SYS$APP", "000000000000000000000000000000FF", "demo:x", "no record"},
      {"SYS$CLASS", kAppClassID, "nobody:x", "unknown grantee"},
      {"SYS$CLASS", kAppClassID, "demo:x,zz", "unknown right"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.acl);
    try {
      // The grantee ID stays valid in each row, so "nobody:x" is refused for the name inside the
      // text.
      socket_->RightsOnObjectGrant(c.cls, c.id, kDemoID, c.acl);
      ADD_FAILURE() << "taken";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(socket_->RightsOnObjectRead("SYS$CLASS", kAppClassID), "demo:r");
}

}  // namespace
}  // namespace orv::test
