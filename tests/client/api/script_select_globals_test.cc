// The global server functions against the stand-in with the main-road seed,
// read from its request log: messages, ending a session, restarting the
// server (administrators only), running an application on the server and
// the scheduler's recheck.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/api/script_api_harness.h"
#include "client/main_road_standin.h"

namespace orv::api_test {
namespace {

constexpr const char* kHello = "00000000000000000000000000810106";  // Tests.Hello

test::SessionStandIn& MainRoad() {
  static test::SessionStandIn server({}, test::kMainRoadSeed);
  return server;
}

class ScriptGlobalsTest : public testing::Test {
 protected:
  void LogIn(const char* user) {
    harness_.reset();
    session_ = test::LogInFacade(MainRoad(), user, user);
    harness_ = std::make_unique<TScriptApiHarness>(session_.get());
  }
  ~ScriptGlobalsTest() override { harness_.reset(); }

  TScriptApiHarness& h() { return *harness_; }
  test::LoggedRequest Last() { return MainRoad().Last(); }

  test::ScopedEnv certFile_{"SSL_CERT_FILE", test::TestCertificates().ca};
  test::ScopedEnv certDir_{"SSL_CERT_DIR", std::nullopt};
  std::unique_ptr<TSession> session_;
  std::unique_ptr<TScriptApiHarness> harness_;
};

TEST_F(ScriptGlobalsTest, MessagesAndSessions) {
  LogIn("demo");
  EXPECT_EQ(h().Thrown("sendMessage('hello', 'demo', '')"), "");
  test::LoggedRequest request = Last();
  EXPECT_EQ(request.path, "/message");
  EXPECT_EQ(request.outcome, "ok");
  EXPECT_EQ(request.params,
            (std::vector<std::string>{"session", "user", "host", "message", "propagated"}));
  // An unknown session: the server's error reaches the script.
  EXPECT_EQ(h().Thrown("endSession(987654)"), "Session 987654 does not exist");
  EXPECT_EQ(Last().path, "/message");
}

TEST_F(ScriptGlobalsTest, ServerOperationsKeepTheirRights) {
  LogIn("demo");
  EXPECT_FALSE(h().Thrown("restartServer()").empty());
  EXPECT_EQ(Last().path, "/restart");
  EXPECT_NE(Last().outcome, "ok");
  LogIn("root");
  EXPECT_EQ(h().Thrown("restartServer()"), "");
  EXPECT_EQ(Last().path, "/restart");
  EXPECT_EQ(Last().outcome, "ok");
  EXPECT_EQ(h().Thrown("schedulerCheck()"), "");
  EXPECT_EQ(Last().path, "/scheduler/check");
  EXPECT_EQ(Last().outcome, "ok");
}

TEST_F(ScriptGlobalsTest, RunAppOnServerAnswersTheServersText) {
  LogIn("demo");
  EXPECT_EQ(h().Eval<std::string>("runAppOnServer('" + std::string(kHello) + "', '', 'a b', true)"),
            "Tests.Hello ran with the arguments: a b");
  EXPECT_EQ(Last().path, "/app");
  EXPECT_EQ(Last().outcome, "ok");
}

}  // namespace
}  // namespace orv::api_test
