// Session and SessionContext in script, over a session logged in to the
// stand-in (TLS, main-road seed) as "demo": a second login as a script
// application on a connection of its own, the context's current session
// while a SessionContext holds it, and what happens when scripts let go of
// either. The server's request log tells which connection each request
// came over.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client/main_road_standin.h"
#include "client/session/session.h"
#include "client/session/session_script.h"
#include "client/v8/context.h"
#include "common/environment.h"
#include "common/json.h"
#include "rtl/main_thread_queue.h"
#include "rtl/scratch_dir.h"

namespace orv::test {
namespace {

// One line of the server's request log.
struct Logged {
  std::string path;
  std::string outcome;
  std::int64_t connection = 0;
};

class ScriptSessionTest : public SessionTest {
 protected:
  static void SetUpTestSuite() {
    SessionTest::SetUpTestSuite();
    logDir_ = new ScratchDir;
    server_ = new StandIn(true, {"--seed", kMainRoadSeed, "--request-log", LogPath()});
  }
  static void TearDownTestSuite() {
    delete server_;
    delete logDir_;
    server_ = nullptr;
    logDir_ = nullptr;
  }
  static std::string LogPath() { return *logDir_ / "requests.log"; }
  static std::string System() { return "localhost:" + std::to_string(server_->Port()); }

  void SetUp() override {
    Environment().SetCacheRootDirDefault(cache_.path() + "/");
    session_ = std::make_unique<TSession>(
        [] { return RefPtr<ISession>(New<TClientSession>().get()); });
    ASSERT_TRUE(session_->Login(System(), "demo", "demo", "orvandel.cmd", false));
    session_->JSEngineCreate();
    session_->JSExportClasses();
    session_->JSContextCreate(false);
    Eval<void>("globalThis.system = '" + System() + "'");
  }
  void TearDown() override { session_.reset(); }

  template <class T>
  T Eval(std::string_view code) {
    return session_->JSEval<T>("/test/script_session.js", code);
  }
  std::string Text(std::string_view code) { return Eval<std::string>(code); }
  // The message of what the code throws; "" when it throws nothing.
  std::string Raised(std::string_view code) {
    return Text(std::string("(() => { try { ") + std::string(code) +
                "; return ''; } catch (e) { return String(e.message); } })()");
  }
  // Collects garbage, then pumps as the runner does: the engine's loop, then
  // what waits in the main queue.
  void Collect() {
    Eval<void>("gc()");
    session_->JSContextProcessMessages(true);
    CheckSynchronize();
  }
  TSessionBase* Current() { return session_->GetJSContext()->Session(); }

  static std::vector<Logged> Requests() {
    std::vector<Logged> entries;
    std::ifstream file(LogPath());
    for (std::string line; std::getline(file, line);) {
      TJSONDocument document;
      document.Parse(line);
      entries.push_back({std::string(document.Root()->Find("path")->Text()),
                         std::string(document.Root()->Find("outcome")->Text()),
                         std::stoll(std::string(document.Root()->Find("connection")->Text()))});
    }
    return entries;
  }
  static std::vector<Logged> Since(std::size_t mark) {
    std::vector<Logged> all = Requests();
    return {all.begin() + static_cast<std::ptrdiff_t>(mark), all.end()};
  }
  static std::size_t Mark() { return Requests().size(); }
  // The connections of the requests since the mark; `path` limits them.
  static std::vector<std::int64_t> Connections(std::size_t mark, const std::string& path = {}) {
    std::vector<std::int64_t> found;
    for (const Logged& entry : Since(mark))
      if (path.empty() || entry.path == path) found.push_back(entry.connection);
    return found;
  }

  static inline ScratchDir* logDir_ = nullptr;
  static inline StandIn* server_ = nullptr;
  ScratchDir cache_;
  std::unique_ptr<TSession> session_;
};

TEST_F(ScriptSessionTest, AWrongPasswordGivesAnInvalidSessionAndNoException) {
  EXPECT_EQ(Raised("globalThis.wrong = new Session(system, 'demo', 'not the password')"), "");
  EXPECT_FALSE(Eval<bool>("wrong.isValid"));
}

TEST_F(ScriptSessionTest, AServerThatCannotBeReachedRaisesFromTheConstructor) {
  // Port 1 of the loopback address: nothing listens there.
  EXPECT_NE(Raised("new Session('127.0.0.1:1', 'demo', 'demo')"), "");
  EXPECT_EQ(Current(), session_.get());
}

TEST_F(ScriptSessionTest, ARightPasswordLogsInASecondTimeAsAScriptApplication) {
  const std::size_t mark = Mark();
  EXPECT_TRUE(Eval<bool>("globalThis.second = new Session(system, 'root', 'root'); second.isValid"));
  std::vector<Logged> logins;
  for (const Logged& entry : Since(mark))
    if (entry.path == "/login") logins.push_back(entry);
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].outcome, "ok");
  const std::string sessions = server_->Control(R"({"cmd":"sessions"})");
  EXPECT_NE(sessions.find(R"("user": "root", "application": "orvandel.ac")"), std::string::npos)
      << sessions;
  EXPECT_NE(sessions.find(R"("user": "demo", "application": "orvandel.cmd")"), std::string::npos)
      << sessions;
}

TEST_F(ScriptSessionTest, AQueryInsideAContextGoesThroughTheClonesConnection) {
  std::size_t mark = Mark();
  Eval<void>("globalThis.second = new Session(system, 'root', 'root')");
  const std::vector<std::int64_t> login = Connections(mark, "/login");
  ASSERT_EQ(login.size(), 1u);
  const std::int64_t clone = login[0];

  mark = Mark();
  EXPECT_GT(Eval<int>("App.select().length"), 0);
  const std::vector<std::int64_t> outside = Connections(mark);
  ASSERT_FALSE(outside.empty());
  const std::int64_t own = outside[0];
  EXPECT_NE(own, clone);

  mark = Mark();
  EXPECT_GT(Eval<int>("globalThis.inside = new SessionContext(second); App.select().length"), 0);
  EXPECT_EQ(Connections(mark), std::vector<std::int64_t>(Connections(mark).size(), clone));
  EXPECT_FALSE(Connections(mark).empty());

  Eval<void>("inside.close()");
  mark = Mark();
  Eval<void>("App.select()");
  EXPECT_EQ(Connections(mark), std::vector<std::int64_t>(Connections(mark).size(), own))
      << "close made the first session current again";
  EXPECT_FALSE(Connections(mark).empty());
}

TEST_F(ScriptSessionTest, NestedContextsClosedInReverseOrderRestoreTheSessionBefore) {
  Eval<void>(
      "globalThis.first = new Session(system, 'root', 'root');"
      "globalThis.second = new Session(system, 'demo', 'demo');");
  TSessionBase* own = Current();
  EXPECT_EQ(own, session_.get());
  Eval<void>("globalThis.outer = new SessionContext(first)");
  TSessionBase* firstClone = Current();
  EXPECT_NE(firstClone, own);
  Eval<void>("globalThis.inner = new SessionContext(second)");
  TSessionBase* secondClone = Current();
  EXPECT_NE(secondClone, firstClone);
  EXPECT_NE(secondClone, own);
  Eval<void>("inner.close()");
  EXPECT_EQ(Current(), firstClone);
  Eval<void>("outer.close()");
  EXPECT_EQ(Current(), own);
}

TEST_F(ScriptSessionTest, ClosingTwiceOrClosingThenCollectingPopsOnce) {
  TSessionBase* own = Current();
  Eval<void>(
      "globalThis.second = new Session(system, 'demo', 'demo');"
      "globalThis.below = new SessionContext(second);");
  TSessionBase* clone = Current();
  ASSERT_NE(clone, own);
  // The same session pushed twice: each close pops one occurrence, once.
  Eval<void>("globalThis.above = new SessionContext(second); above.close(); above.close()");
  EXPECT_EQ(Current(), clone) << "the second close popped nothing more";
  Eval<void>("above = null");
  Collect();
  EXPECT_EQ(Current(), clone) << "collecting a closed context pops nothing";
  Eval<void>("below = null");
  Collect();
  EXPECT_EQ(Current(), own) << "collecting an open context pops its session";
  EXPECT_TRUE(Eval<bool>("second.isValid")) << "the Session outlives its contexts";
}

// A Session the collector takes ends its login on the server; what was read
// through it stays usable as an object, and its next request fails with the
// session's error rather than reaching freed memory.
TEST_F(ScriptSessionTest, ACollectedSessionLogsOutAndItsRecordsFailCleanly) {
  std::size_t mark = Mark();
  Eval<void>(
      "globalThis.kept = (() => { const s = new Session(system, 'root', 'root'); "
      "const c = new SessionContext(s); const list = App.select(); c.close(); "
      "return list[0]; })()");
  const std::vector<std::int64_t> login = Connections(mark, "/login");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(Current(), session_.get());

  mark = Mark();
  Collect();
  EXPECT_EQ(Connections(mark, "/logout"), std::vector<std::int64_t>{login[0]});

  mark = Mark();
  const std::string name = Text("String(kept.name)");
  EXPECT_FALSE(name.empty());
  // The clone has no user any more: the save is refused as it would be for
  // any session that logged out, saying so rather than naming a right.
  EXPECT_EQ(Raised("kept.label = 'Changed by a script'; kept.save()"),
            "Nothing can be done on App through a session without a logged-in user: its login "
            "failed, or it logged out");
  EXPECT_EQ(Connections(mark, "/login"), std::vector<std::int64_t>{}) << "nothing logs in again";
  for (std::int64_t connection : Connections(mark)) EXPECT_EQ(connection, login[0]);
  EXPECT_EQ(Text("String(kept.name)"), name);
  session_.reset();  // the context goes, then the clone kept for it
}

TEST_F(ScriptSessionTest, ASessionOpenWhenTheContextGoesLogsOutThen) {
  std::size_t mark = Mark();
  Eval<void>(
      "globalThis.second = new Session(system, 'root', 'root');"
      "globalThis.inside = new SessionContext(second); globalThis.list = App.select();");
  const std::vector<std::int64_t> login = Connections(mark, "/login");
  ASSERT_EQ(login.size(), 1u);
  mark = Mark();
  session_->JSContextDestroy();
  EXPECT_EQ(Connections(mark, "/logout"), std::vector<std::int64_t>{login[0]});
}

}  // namespace
}  // namespace orv::test
