// Login, logout, re-login, clones and the end of a session against the
// stand-in server over TLS, with seeds written into scratch folders.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "client/records/grantees.h"
#include "client/session/client.h"
#include "client/session/session.h"
#include "common/cache.h"
#include "common/environment.h"
#include "common/safe_path.h"
#include "common/server_message.h"
#include "communication/session_socket.h"
#include "communication/session_test_support.h"

namespace orv::test {
namespace {

// Passwords mostly equal the names, which lets the table tests pass one text for both. "mute" has
// no language, so the fallback is used, and "a/../b" has slashes that must not shape a path.
constexpr const char* kUsers = R"([
  {"ID": "00000000000000000000000000000002", "NAME": "dev", "password": "dev", "LANG": "de-DE"},
  {"ID": "00000000000000000000000000000003", "NAME": "ann", "password": "ann", "LANG": "fr-FR"},
  {"ID": "00000000000000000000000000000004", "NAME": "mute", "password": "mute"},
  {"ID": "00000000000000000000000000000005", "NAME": "a/../b", "password": "ab", "LANG": "en-GB"}
])";
constexpr const char* kGroups = R"([
  {"ID": "0000000000000000000000000000000D", "NAME": "Developers", "LABEL": "Developers"}
])";
// Only "dev" belongs to the group, so only this user is granted developer mode in the tests below.
constexpr const char* kMemberships = R"([{"member": "dev", "group": "Developers"}])";

void WriteFile(const std::string& path, const std::string& text) {
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // next step reads it.
  std::ofstream(path) << text;
}

// A test calls Start() to bring up the server and then logs in sessions from NewSession().
// RequestsTo() shows what reached the server, and Root() is the base against which the cache
// folders are compared.
class SessionFacadeLogin : public SessionTest {
 protected:
  void SetUp() override {
    // Each test gets a scratch folder as the default cache root, set before any login. The
    // trailing slash matters because the expected roots are formed by plain appending, as in
    // Root() + "Facade/dev/".
    Environment().SetCacheRootDirDefault(cache_.path() + "/");
  }

  // The stand-in over a seed of the users above and the server information.
  void Start(const std::string& serverInfo = R"({"systemName": "Facade"})") {
    WriteFile(seed_ / "users.json", kUsers);
    WriteFile(seed_ / "groups.json", kGroups);
    WriteFile(seed_ / "memberships.json", kMemberships);
    WriteFile(seed_ / "server.json", serverInfo);
    server_ = std::make_unique<SessionStandIn>(std::vector<std::string>{}, seed_.path());
  }

  static std::unique_ptr<TSession> NewSession() {
    // The session gets a creator and not a ready server session, so that Clone() can make a
    // connection of its own. The returned RefPtr takes its reference before the temporary one from
    // New goes away.
    return std::make_unique<TSession>(
        [] { return RefPtr<ISession>(New<TClientSession>().get()); });
  }

  // Developer mode is requested by default; whether it is granted depends on the user.
  bool LogIn(TSession& session, const std::string& user, const std::string& password,
             const std::string& type = "orvandel.cmd", bool developer = true) {
    return session.Login(server_->System(), user, password, type, developer);
  }

  std::vector<LoggedRequest> RequestsTo(const std::string& path) const {
    std::vector<LoggedRequest> found;
    for (LoggedRequest& request : server_->Requests())
      if (request.path == path) found.push_back(std::move(request));
    return found;
  }

  std::string Root() const { return cache_.path() + "/"; }

  ScratchDir cache_;
  ScratchDir seed_;
  // Declared last and so destroyed first, while the scratch folders still exist.
  std::unique_ptr<SessionStandIn> server_;
};

struct LoginCase {
  const char* name;
  const char* user;
  const char* type;
  bool developerMode;    // granted
  const char* language;  // empty: the environment's
  const char* cacheRoot;  // below the default root
};

class SessionFacadeLoginTable : public SessionFacadeLogin,
                                public testing::WithParamInterface<LoginCase> {};

TEST_P(SessionFacadeLoginTable, SetsModeLanguageAndCacheRoot) {
  const LoginCase& c = GetParam();
  Start();
  // Taken before the login, because the login itself sets the environment's language. It is the
  // expected value for the user without one.
  const std::string environmentLanguage = Environment().ApplicationLanguage();
  std::unique_ptr<TSession> session = NewSession();
  // Switched on before the login to show that the login takes it back unless developer mode is
  // granted.
  session->SetEnableLocalizationLogging(true);
  ASSERT_TRUE(LogIn(*session, c.user, c.user, c.type));
  ASSERT_NE(session->LoggedUserRecord(), nullptr);
  EXPECT_EQ(session->LoggedUserRecord()->GetName(), c.user);
  EXPECT_EQ(session->IsDeveloperMode(), c.developerMode);
  EXPECT_EQ(session->EnableLocalizationLogging(), c.developerMode);
  const std::string language = *c.language ? c.language : environmentLanguage;
  EXPECT_EQ(session->Language(), language);
  EXPECT_EQ(Environment().ApplicationLanguage(), language);
  EXPECT_EQ(Environment().CacheRootDir(), Root() + c.cacheRoot);
  EXPECT_TRUE(std::filesystem::is_directory(Environment().AppsRootDir()));
  EXPECT_TRUE(std::filesystem::is_directory(Environment().ClassRootDir()));
  EXPECT_EQ(session->LoginHost(), server_->System());
  EXPECT_EQ(session->LoginPassword(), c.user);
  EXPECT_EQ(session->ApplicationType(), c.type);
  EXPECT_TRUE(session->IsSecureConnection());
}

// The folder depends on user and application type. Under orvandel.cmd each user has a folder below
// the system name, as in "Facade/dev/". Under orvandel.ac a developer gets "Facade-dev/" and other
// users "Facade/". Developer mode also overrides the user's language: "dev" is stored with de-DE
// but runs in en-US.
INSTANTIATE_TEST_SUITE_P(
    Users, SessionFacadeLoginTable,
    testing::Values(LoginCase{"DeveloperRunner", "dev", "orvandel.cmd", true, "en-US", "Facade/dev/"},
                    LoginCase{"DeveloperOther", "dev", "orvandel.ac", true, "en-US", "Facade-dev/"},
                    LoginCase{"NotADeveloper", "ann", "orvandel.ac", false, "fr-FR", "Facade/"},
                    LoginCase{"EmptyLanguage", "mute", "orvandel.cmd", false, "", "Facade/mute/"}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(SessionFacadeLogin, AWrongPasswordLogsNobodyIn) {
  Start();
  std::unique_ptr<TSession> session = NewSession();
  // Starts as true so that the check depends on the outcome. A refusal may come as a false result
  // or as an exception, and both count.
  bool loggedIn = true;
  try {
    loggedIn = LogIn(*session, "ann", "wrong");
  } catch (const EBaseError&) {
    loggedIn = false;
  }
  EXPECT_FALSE(loggedIn);
  EXPECT_EQ(session->GetLoggedUser(), nullptr);
  // With nobody logged in, a logout must not reach the server.
  session->Logout();
  EXPECT_TRUE(RequestsTo("/logout").empty());
}

TEST_F(SessionFacadeLogin, AServerOfAnotherVersionIsRefused) {
  Start(R"({"systemName": "Facade", "serverVersion": "1.4.2"})");
  std::unique_ptr<TSession> session = NewSession();
  try {
    LogIn(*session, "ann", "ann");
    FAIL() << "the login went through";
  } catch (const EClientError& e) {
    EXPECT_STREQ(e.what(),
                 "Client application 1.3.18 reuires server version 1.3. Current server version "
                 "1.4.2");
  }
  EXPECT_EQ(session->GetLoggedUser(), nullptr);
  session->Logout();
  EXPECT_TRUE(RequestsTo("/logout").empty());
  // The login did reach the server, and the refusal came from comparing versions afterwards: 1.4.2
  // does not match the required 1.3. No logout request follows.
  EXPECT_EQ(RequestsTo("/login").size(), 1u);
}

TEST_F(SessionFacadeLogin, NamesFromTheServerStayUnderTheDefaultRoot) {
  Start(R"({"systemName": "../x"})");
  std::unique_ptr<TSession> session = NewSession();
  ASSERT_TRUE(LogIn(*session, "a/../b", "ab"));
  const std::string root = Environment().CacheRootDir();
  // Each slash becomes an underscore while the dots stay: "../x" turns into ".._x" and "a/../b"
  // into "a_.._b". Each name is thus a single folder and cannot climb out of the root.
  EXPECT_EQ(root, Root() + ".._x/a_.._b/");
  EXPECT_TRUE(IsPathUnder(cache_.path(), root));
}

TEST_F(SessionFacadeLogin, LogoutTellsTheServerAndReLoginKeepsTheRefusedMode) {
  Start();
  std::unique_ptr<TSession> session = NewSession();
  ASSERT_TRUE(LogIn(*session, "ann", "ann", "orvandel.ac", true));
  EXPECT_FALSE(session->IsDeveloperMode());
  // Needs no arguments because the session keeps the texts of its last login. It logs out first
  // and then in again, which accounts for two logins and one logout below.
  session->ReLogin();
  ASSERT_NE(session->GetLoggedUser(), nullptr);
  EXPECT_EQ(session->GetLoggedUser()->GetName(), "ann");
  const std::vector<LoggedRequest> logins = RequestsTo("/login");
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_EQ(RequestsTo("/logout").size(), 1u);
  session->Logout();
  EXPECT_EQ(session->GetLoggedUser(), nullptr);
  EXPECT_EQ(RequestsTo("/logout").size(), 2u);
  // The login's texts stay for the next re-login.
  EXPECT_EQ(session->LoginPassword(), "ann");
}

struct CloneCacheCase {
  const char* name;
  const char* user;       // the clone's, logged in as a script's second session
  const char* cloneRoot;  // below the default root
};

class SessionFacadeCloneCache : public SessionFacadeLogin,
                                public testing::WithParamInterface<CloneCacheCase> {};

// The run's cache root stays where its login put it, whoever the clone logs
// in as: the same user works in the run's cache, another in its own cache
// root, laid out as that user's runs lay out theirs.
TEST_P(SessionFacadeCloneCache, AClonesLoginLeavesTheRunsCacheRoot) {
  // The clone logs in with another application type than the run, yet its folder follows the run's
  // layout. On its own, orvandel.ac would give "Facade/" for "ann" and "Facade-dev/" for "dev"; as
  // clones they get "Facade/ann/" and "Facade/dev/".
  const CloneCacheCase& c = GetParam();
  Start();
  std::unique_ptr<TSession> session = NewSession();
  ASSERT_TRUE(LogIn(*session, "dev", "dev"));
  const std::string runRoot = Root() + "Facade/dev/";
  ASSERT_EQ(Environment().CacheRootDir(), runRoot);
  std::unique_ptr<TSession> clone = session->Clone();
  ASSERT_TRUE(LogIn(*clone, c.user, c.user, "orvandel.ac"));
  EXPECT_EQ(clone->CacheRootDir(), Root() + c.cloneRoot);
  EXPECT_EQ(session->CacheRootDir(), runRoot);
  EXPECT_EQ(Environment().CacheRootDir(), runRoot);
  EXPECT_EQ(Environment().ClassRootDir(), runRoot + "Classes");
  clone->Logout();
  // The end of a clone is covered as well as its login: neither its logout nor its destruction may
  // move the run's root.
  clone.reset();
  EXPECT_EQ(Environment().CacheRootDir(), runRoot);
}

INSTANTIATE_TEST_SUITE_P(
    Users, SessionFacadeCloneCache,
    testing::Values(CloneCacheCase{"SameUser", "dev", "Facade/dev/"},
                    CloneCacheCase{"OtherUser", "ann", "Facade/ann/"}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(SessionFacadeLogin, AClonesOwnConnectionLogsInApart) {
  Start();
  std::unique_ptr<TSession> session = NewSession();
  ASSERT_TRUE(LogIn(*session, "dev", "dev"));
  std::unique_ptr<TSession> clone = session->Clone();
  EXPECT_TRUE(clone->IsClone());
  EXPECT_TRUE(clone->IsDeveloperMode());
  EXPECT_EQ(clone->GetLoggedUser(), nullptr);
  EXPECT_NE(clone->op(), session->op());
  ASSERT_TRUE(LogIn(*clone, "ann", "ann", "orvandel.ac"));
  std::unique_ptr<TSession> grandchild = clone->Clone();
  EXPECT_TRUE(grandchild->IsClone());
  // The clone goes while its own clone still exists. The origin must keep its user through the
  // other login and through this end.
  clone.reset();
  EXPECT_EQ(session->GetLoggedUser()->GetName(), "dev");
}

TEST_F(SessionFacadeLogin, DestroyClearsTheCacheButTheApplications) {
  Start();
  // The cache is switched on for the whole process, so it stays on until the session's end has
  // done its clearing and is switched off again before the checks.
  Cache().SetEnabled(true);
  // Declared outside the block because the paths are checked after the session is gone. Both files
  // are made read-only, so the clearing has to remove such files too.
  std::string kept, removed;
  {
    std::unique_ptr<TSession> session = NewSession();
    ASSERT_TRUE(LogIn(*session, "ann", "ann"));
    kept = Environment().AppsRootDir() + "app.js";
    removed = Environment().CacheRootDir() + "readonly.txt";
    WriteFile(kept, "app");
    WriteFile(removed, "cached");
    ::chmod(kept.c_str(), 0444);
    ::chmod(removed.c_str(), 0444);
  }
  Cache().SetEnabled(false);
  EXPECT_TRUE(std::filesystem::exists(kept));
  EXPECT_FALSE(std::filesystem::exists(removed));
  // Nothing in the block logs out; the request comes from destroying the session.
  EXPECT_EQ(RequestsTo("/logout").size(), 1u);
}

TEST_F(SessionFacadeLogin, APushedMessageReachesTheHandler) {
  Start();
  std::unique_ptr<TSession> session = NewSession();
  std::vector<std::string> heard;
  session->SetOnServerMessage([&](IServerMessage* message) { heard.push_back(message->Message()); });
  ASSERT_TRUE(LogIn(*session, "ann", "ann"));
  // The push names the server session by its ID, so it is sent after the login.
  server_->Control(R"({"cmd":"push","session":)" + std::to_string(session->op()->ID()) +
                   R"(,"type":100002,"message":"hello"})");
  session->op()->CheckForOpenedSessions();
  // Two checks follow a single push, and the handler must have heard the message exactly once
  // after both.
  session->op()->CheckForOpenedSessions();
  EXPECT_EQ(heard, std::vector<std::string>{"hello"});
}

TEST_F(SessionFacadeLogin, ASessionOverAGivenServerSessionHearsPushesAndLogsOutAtTheEnd) {
  Start();
  // Outlives the session, whose handler writes into it, and is read after the block.
  std::vector<std::string> heard;
  {
    TSession session(RefPtr<ISession>(New<TClientSession>().get()));
    session.SetOnServerMessage(
        [&](IServerMessage* message) { heard.push_back(message->Message()); });
    ASSERT_TRUE(LogIn(session, "ann", "ann"));
    server_->Control(R"({"cmd":"push","session":)" + std::to_string(session.op()->ID()) +
                     R"(,"type":100002,"message":"hello"})");
    session.op()->CheckForOpenedSessions();
    session.op()->CheckForOpenedSessions();
    // No logout has been sent up to here, so the one counted after the block comes from the
    // session's destructor.
    EXPECT_TRUE(RequestsTo("/logout").empty());
  }
  EXPECT_EQ(heard, std::vector<std::string>{"hello"});
  EXPECT_EQ(RequestsTo("/logout").size(), 1u);
}

TEST_F(SessionFacadeLogin, ALoginReplyWithoutUserDataIsARefusalThatLogsTheServerSessionOut) {
  Start();
  std::unique_ptr<TSession> session = NewSession();
  // The prepared reply takes the place of the server's answer to the login. It reports success
  // with a session number but no user, so the login fails although a server session was announced,
  // and the logout that follows gives it up.
  server_->Control(R"({"cmd":"reply_next","results":{"loginSuccess":true,"sid":7}})");
  EXPECT_FALSE(LogIn(*session, "ann", "ann"));
  EXPECT_EQ(session->GetLoggedUser(), nullptr);
  EXPECT_EQ(RequestsTo("/logout").size(), 1u);
  EXPECT_TRUE(LogIn(*session, "ann", "ann")) << "the next login connects again";
}

TEST_F(SessionFacadeLogin, AClonesTheClientOfItsOrigin) {
  Start();
  TZRClient client([] { return RefPtr<ISession>(New<TClientSession>().get()); }, {});
  // The clone is a temporary that lives until the end of the statement, long enough for the
  // comparison. No login is needed for this link.
  EXPECT_EQ(client.Session().Clone()->Client(), &client);
}

}  // namespace
}  // namespace orv::test
