// The apprunner mode end to end: the test parent makes the channel and
// starts orvandel.command, which logs in to the stand-in over TLS (main-road
// seed) and answers the parent's commands by running the applications they
// name.
#include <gtest/gtest.h>

#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/node_runner.h"
#include "common/process_communication.h"
#include "communication/child_process.h"
#include "communication/session_test_support.h"
#include "rtl/address_sanitizer.h"
#include "rtl/scratch_dir.h"
#include "rtl/socket.h"
#include "runner/apprunner_test_parent.h"
#include "runner/runner.h"
#include "runner/seed_files.h"

namespace orv::runner {
namespace {

using test::ChildProcess;
using test::ScratchDir;
using test::SessionStandIn;
using TStatus = TSharedData::TStatus;

constexpr const char* kMainRoadSeed = ORV_SOURCE_DIR "/tools/standin/seed-main-road";

constexpr const char* kText = "00000000000000000000000000810101";
constexpr const char* kThrow = "00000000000000000000000000810103";
constexpr const char* kEcho = "00000000000000000000000000810104";
constexpr const char* kHang = "00000000000000000000000000810105";
constexpr const char* kHttp = "00000000000000000000000000810110";
constexpr const char* kBig = "00000000000000000000000000810111";
constexpr const char* kTicks = "00000000000000000000000000810163";
constexpr const char* kSpins = "00000000000000000000000000810164";
constexpr const char* kLate = "00000000000000000000000000810165";
constexpr const char* kStuck = "00000000000000000000000000810166";
constexpr const char* kGates = "00000000000000000000000000810251";
constexpr const char* kCloses = "00000000000000000000000000810252";
constexpr const char* kImmediates = "00000000000000000000000000810181";
constexpr const char* kSorts = "00000000000000000000000000810182";
constexpr const char* kThenable = "00000000000000000000000000810183";
constexpr const char* kExit = "00000000000000000000000000810184";
constexpr const char* kCallbacks = "00000000000000000000000000810168";
constexpr const char* kKeeps = "00000000000000000000000000810186";
constexpr const char* kAfterRun = "00000000000000000000000000810191";
constexpr const char* kUnknown = "00000000000000000000000000999999";
constexpr const char* kOpenScope = "00000000000000000000000000810124";

// A case of the application Tests.Scopes of the scopes seed, as a command:
// the scenario and the prefix of the orders it saves; a second Session it
// opens logs in to the same server.
TAnswer ScopesCommand(Parent& parent, const SessionStandIn& server, const char* scenario,
                      const char* name) {
  constexpr const char* kScopes = "00000000000000000000000000810201";
  return parent.Command(kScopes, {"NeedResult", "NeedError", "ArgsInMemory"},
                        std::string(R"({"case":")") + scenario + R"(","name":")" + name +
                            R"(","at":")" + server.System() + R"("})");
}

// The runner quits when asked and ends as a success.
void Quit(Parent& parent) {
  EXPECT_EQ(parent.Command("QUIT", {}).status, int(TStatus::Terminate));
  EXPECT_EQ(parent.WaitExit().exit, kExitSuccess) << parent.RunnerOutput();
}

// What a second runner (another home, a new session) reads of the orders of
// the scopes seed whose names start with the prefix.
std::string StoredOrders(const SessionStandIn& server, const char* prefix,
                         const ScratchDir& home) {
  Parent other(server, "demo", home);
  const TAnswer stored = ScopesCommand(other, server, "read", prefix);
  EXPECT_EQ(stored.status, int(TStatus::ResultInMemory)) << stored.result;
  // Asked to quit: a parent left to end on its own waits out its time-out.
  Quit(other);
  return stored.result;
}

class ApprunnerE2eTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<SessionStandIn>(std::vector<std::string>{}, kMainRoadSeed);
  }
  static void TearDownTestSuite() {
    server_.reset();
  }

  std::string FailedLoginText() const {
    return "Failed login to localhost:" + std::to_string(server_->Port()) + " with demo/****";
  }

  static std::unique_ptr<SessionStandIn> server_;
  ScratchDir home_;
};

std::unique_ptr<SessionStandIn> ApprunnerE2eTest::server_;

TEST_F(ApprunnerE2eTest, CommandsAreAnsweredUntilQuit) {
  Parent parent(*server_, "demo", home_);
  struct Case {
    const char* app;
    std::vector<std::string> flags;
    std::string args;
    TStatus status;
    std::string result;
    std::string meta;
  };
  const Case cases[] = {
      {kText, {"NeedResult"}, "", TStatus::ResultInMemory, "abc", ""},
      {kHttp, {"NeedResult", "NeedMeta"}, "", TStatus::ResultInMemory, "body",
       R"({"Content-Type":"text/plain"})"},
      {kHttp, {"NeedResult"}, "", TStatus::ResultInMemory,
       R"({"headers":{"Content-Type":"text/plain"},"data":"body"})", ""},
      {kEcho, {"NeedResult", "ArgsInMemory"}, R"({"x":{"y":[1,"two"]}})",
       TStatus::ResultInMemory, R"({"y":[1,"two"]})", ""},
      // Without NeedError a failure answers like an application not found.
      {kThrow, {"NeedResult"}, "", TStatus::ResultInMemory, "", ""},
      // A command that ends with a transaction scope open fails, rolled back;
      // the next command runs as if it had never been.
      {kOpenScope, {"NeedResult", "NeedError"}, "", TStatus::ErrorInMemory,
       "The transaction was rolled back: a transaction scope was still open when the run "
       "ended, so its work was not finished",
       ""},
      {kOpenScope, {"NeedResult"}, "", TStatus::ResultInMemory, "", ""},
      {kText, {"NeedResult"}, "", TStatus::ResultInMemory, "abc", ""},
      // An application that is not there is an error for a parent that asks
      // for errors, and an empty result for one that does not.
      {kUnknown, {"NeedResult", "NeedError"}, "", TStatus::ErrorInMemory,
       std::string("Application ") + kUnknown + " was not found", ""},
      {"../../../etc/passwd", {"NeedResult", "NeedError"}, "", TStatus::ErrorInMemory,
       "Application ../../../etc/passwd was not found", ""},
      {"*", {"NeedResult", "NeedError"}, "", TStatus::ErrorInMemory,
       "Application * was not found", ""},
      {kUnknown, {"NeedResult"}, "", TStatus::ResultInMemory, "", ""},
  };
  for (const Case& c : cases) {
    const TAnswer answer = parent.Command(c.app, c.flags, c.args);
    EXPECT_TRUE(answer.answered) << c.app;
    EXPECT_EQ(answer.status, int(c.status)) << c.app;
    EXPECT_EQ(answer.result, c.result) << c.app;
    EXPECT_EQ(answer.meta, c.meta) << c.app;
    EXPECT_GT(answer.pid, 0) << c.app;
  }

  const TAnswer error = parent.Command(kThrow, {"NeedResult", "NeedError"});
  EXPECT_EQ(error.status, int(TStatus::ErrorInMemory));
  EXPECT_NE(error.result.find("Tests.Throw failed on purpose second line"), std::string::npos)
      << error.result;
  EXPECT_NE(error.result.find("\r\n\t>Apps/Tests/Throw/index.mjs("), std::string::npos)
      << error.result;

  // One unit more than the result area holds: the answer is a file.
  const TAnswer big = parent.Command(kBig, {"NeedResult", "ArgsInMemory"}, R"({"n":131073})");
  ASSERT_EQ(big.status, int(TStatus::ResultInFile)) << big.result.substr(0, 200);
  EXPECT_EQ(ReadBytes(big.result), std::string(131073, 'x'));
  std::filesystem::remove(big.result);

  // A text holding U+0000 goes whole, as a file: the block holds
  // zero-terminated text.
  const TAnswer nul = parent.Command(kEcho, {"NeedResult", "ArgsInMemory"},
                                     R"({"x":"a\u0000b"})");
  ASSERT_EQ(nul.status, int(TStatus::ResultInFile)) << nul.result;
  EXPECT_EQ(ReadBytes(nul.result), std::string("a\0b", 3));
  std::filesystem::remove(nul.result);

  // A few megabytes of characters of every UTF-8 length, byte for byte.
  const TAnswer mixed = parent.Command(kBig, {"NeedResult", "ArgsInMemory"},
                                       R"({"n":1048576,"text":"a\u00e9\u20ac\ud83d\ude00"})");
  ASSERT_EQ(mixed.status, int(TStatus::ResultInFile)) << mixed.result.substr(0, 200);
  std::string expected;
  for (int i = 0; i < 1048576; ++i) expected += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const std::string written = ReadBytes(mixed.result);
  EXPECT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected);
  std::filesystem::remove(mixed.result);

  EXPECT_EQ(parent.Command("QUIT", {}).status, int(TStatus::Terminate));
  const TAnswer exit = parent.WaitExit();
  EXPECT_EQ(exit.status, int(TStatus::Terminate));
  EXPECT_EQ(exit.pid, 0);
  EXPECT_EQ(exit.exit, kExitSuccess) << parent.RunnerOutput();
  parent.process().CloseInput();
  EXPECT_EQ(parent.process().WaitFor(kTimeoutMs), 0);
  // A result the parent asked for is also written to the runner's output.
  const std::string output = parent.RunnerOutput();
  const std::size_t first = output.find("\nabc\n");
  ASSERT_NE(first, std::string::npos) << output.substr(0, 2000);
  // Starting without -app is this mode's normal start: nothing is logged as
  // an error before the first command's result.
  EXPECT_EQ(output.substr(0, first).find("ERROR"), std::string::npos) << output.substr(0, first);
}

// A command that ends with a scope open and a save of it still waiting to be
// sent fails, rolled back; that save is never sent, neither in the next
// command nor outside the transaction. Each command's scope starts a new
// server transaction. A second runner (a second session) reads the server's
// copy back.
TEST_F(ApprunnerE2eTest, ASaveLeftInAFailedCommandsScopeIsNeverSent) {
  SessionStandIn server(std::vector<std::string>{}, ORV_FIXTURES_DIR "/runner_scopes/seed");
  {
    Parent parent(server, "demo", home_);
    for (const char* name : {"Sent1", "Sent3"}) {
      const TAnswer left = ScopesCommand(parent, server, "inFlightLeftOpen", name);
      EXPECT_EQ(left.status, int(TStatus::ErrorInMemory)) << left.result;
      EXPECT_NE(left.result.find("The transaction was rolled back: a transaction scope"),
                std::string::npos)
          << left.result;
      const TAnswer plain =
          ScopesCommand(parent, server, "plain", name[4] == '1' ? "Sent2" : "Sent4");
      EXPECT_EQ(plain.status, int(TStatus::ResultInMemory)) << plain.result;
    }
    Quit(parent);
  }
  ScratchDir otherHome;
  EXPECT_EQ(StoredOrders(server, "Sent", otherHome), "Sent2=0, Sent4=0");
  int starts = 0;
  for (const test::LoggedRequest& request : server.Requests()) {
    if (request.path != "/transaction/start") continue;
    ++starts;
    EXPECT_EQ(request.tid, 0) << "start " << starts;
  }
  EXPECT_EQ(starts, 2);
}

// A command that ends with a scope open in a second Session (kept by the
// script, or let go and logged out) fails as one with a scope of its own
// session open: rolled back, with the same words; the next command runs as
// if it had never been, and a second runner reads back only that command's
// order.
TEST_F(ApprunnerE2eTest, AScopeLeftOpenInASecondSessionFailsItsCommand) {
  SessionStandIn server(std::vector<std::string>{}, ORV_FIXTURES_DIR "/runner_scopes/seed");
  {
    Parent parent(server, "demo", home_);
    for (const char* scenario : {"secondKept", "secondLetGo"}) {
      SCOPED_TRACE(scenario);
      const TAnswer left = ScopesCommand(parent, server, scenario, "Second1");
      EXPECT_EQ(left.status, int(TStatus::ErrorInMemory)) << left.result;
      EXPECT_EQ(left.result,
                "The transaction was rolled back: a transaction scope was still open when the "
                "run ended, so its work was not finished");
    }
    const TAnswer plain = ScopesCommand(parent, server, "plain", "Second2");
    EXPECT_EQ(plain.status, int(TStatus::ResultInMemory)) << plain.result;
    Quit(parent);
  }
  ScratchDir otherHome;
  EXPECT_EQ(StoredOrders(server, "Second", otherHome), "Second2=0");
}

TEST_F(ApprunnerE2eTest, AWrongPasswordLeavesTheFailedLoginText) {
  Parent parent(*server_, "not-the-password", home_);
  const TAnswer answer = parent.WaitAnswer();
  EXPECT_TRUE(answer.answered);
  // The runner's last answer tells at once that it ends.
  EXPECT_EQ(answer.result, FailedLoginText());
  EXPECT_EQ(answer.pid, 0);
  const TAnswer exit = parent.WaitExit();
  EXPECT_EQ(exit.result, FailedLoginText());
  EXPECT_EQ(exit.status, int(TStatus::Terminate));
  EXPECT_EQ(exit.pid, 0);
  EXPECT_EQ(exit.exit, kExitFailure);
  EXPECT_EQ(parent.RunnerOutput().find("not-the-password"), std::string::npos);
}

// A login that cannot reach the server, or cannot trust it, reaches the
// parent with the connection's own text as the runner's last answer.
TEST_F(ApprunnerE2eTest, ALoginThatCannotConnectReachesTheParentWithItsText) {
  std::uint16_t closedPort = 0;
  {
    TTcpListener listener;
    listener.Listen(kLoopbackIPv4, 0);
    closedPort = listener.Port();
  }
  struct Case {
    std::string host;
    std::string certificates;  // SSL_CERT_FILE
    std::string text;
  };
  const Case cases[] = {
      {"localhost:" + std::to_string(closedPort), test::TestCertificates().ca,
       "Server 'localhost' is not accessable!"},
      // The system's store does not know the test CA.
      {server_->System(), home_ / "no-ca.pem",
       "The TLS certificate of server " + server_->System() +
           " was not accepted: unable to get local issuer certificate. A private certificate "
           "authority can be given in SSL_CERT_FILE or SSL_CERT_DIR"},
  };
  for (const Case& c : cases) {
    Parent parent(c.host, "demo", home_,
                  {"HOME=" + home_.path(), "PATH=/usr/bin:/bin",
                   "SSL_CERT_FILE=" + c.certificates});
    const TAnswer answer = parent.WaitAnswer();
    EXPECT_TRUE(answer.answered) << c.text;
    EXPECT_EQ(answer.result, c.text);
    EXPECT_EQ(answer.pid, 0);
    const TAnswer exit = parent.WaitExit();
    EXPECT_EQ(exit.result, c.text);
    EXPECT_EQ(exit.status, int(TStatus::Terminate));
    EXPECT_EQ(exit.exit, kExitFailure);
    EXPECT_NE(parent.RunnerOutput().find("ERROR: " + c.text), std::string::npos)
        << parent.RunnerOutput();
  }
}

// A login that fails with an error, rather than being refused, reaches the
// parent with that error's own text.
TEST_F(ApprunnerE2eTest, ALoginErrorReachesTheParentWithItsOwnText) {
  const std::string reply =
      server_->Control(R"({"cmd":"error_next","code":-1,"description":"The server is tired"})");
  ASSERT_NE(reply.find("true"), std::string::npos) << reply;
  Parent parent(*server_, "demo", home_);
  EXPECT_TRUE(parent.WaitAnswer().answered);
  const TAnswer exit = parent.WaitExit();
  EXPECT_EQ(exit.result, "The server is tired");
  EXPECT_EQ(exit.status, int(TStatus::Terminate));
  EXPECT_EQ(exit.exit, kExitFailure);
}

// One seed application: the arguments both runs get (switches of the single
// run, the JSON of the command), whether only the outcome is compared, or
// why it is left out.
struct TSeedRun {
  const char* name;
  std::vector<std::pair<std::string, std::string>> args;
  const char* leftOut = nullptr;
  // It fails before its own code runs: the single run's runner application
  // words that failure its own way.
  bool failsInOtherWords = false;
};

// How a run ended: the result text, or the error text's first line (the
// frames below it differ: the single run's pass through the runner
// application).
struct TOutcome {
  bool succeeded = false;
  std::string text;
  bool operator==(const TOutcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TOutcome& outcome) {
  return out << (outcome.succeeded ? "result " : "error ") << outcome.text;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\r')); }

// Every application of the main-road seed ends alike whether the runner runs
// it once with -app or a parent's command names it.
TEST_F(ApprunnerE2eTest, EveryApplicationOfTheSeedRunsAlikeInBothModes) {
  const std::string existing = home_ / "exists";
  std::ofstream(existing) << "x";
  const std::vector<TSeedRun> runs = {
      {"Samples.Hello", {{"user", "demo"}}},
      {"Tests.Echo", {{"x", "from both"}}},
      {"Tests.Big", {{"n", "3"}, {"text", "ab"}}},
      {"Tests.WaitFor", {{"path", existing}}},
      {"Tests.NoMain", {}, nullptr, true},
      {"System.Internals.Container", {}, nullptr, true},
      {"Tests.Hang", {}, "its run never settles"},
      {"Tests.Exhaust", {}, "it takes memory until none is left: only a run under an "
                            "address-space limit starts it (runner_e2e)"},
      {"Tests.Args", {}, "it delivers its arguments: the single run's switches differ by design"},
      {"System.Runner", {}, "the runner application itself: -app System.Runner starts itself "
                            "without end"},
      {"Tests.Waits", {}, "it reports which applications newInstance could construct: the "
                          "commands before it in this runner have loaded them"},
      {"Tests.Stuck", {}, "its module never loads"},
      {"Tests.Exit", {}, "it ends the process, and the runner with it"},
      {"Tests.LeftOpen", {}, "only root may run it; it writes where its arguments say"},
      {"Tests.Unzip", {}, "it writes where its arguments say"},
      {"Tests.Keeps", {}, "it keeps promises for the parent's later commands"},
  };
  TJSONDocument seed;
  seed.Parse(ReadBytes(std::string(kMainRoadSeed) + "/records.json"));
  Parent parent(*server_, "demo", home_);
  int compared = 0;
  for (const TJSONValue* record : seed.Root()->Children()) {
    if (record->Find("CLASS")->Text() != "SYS$APP") continue;
    const std::string id(record->Find("ID")->Text());
    const std::string name(record->Find("fields")->Find("NAME")->Text());
    const auto listed = std::find_if(runs.begin(), runs.end(),
                                     [&](const TSeedRun& run) { return run.name == name; });
    const TSeedRun run = listed != runs.end() ? *listed : TSeedRun{};
    if (run.leftOut != nullptr) continue;

    std::vector<std::string> argv{kBin + "orvandel.command", "-host", server_->System(),
                                  "-user", "demo", "-password", "demo", "-app", name,
                                  "-out", home_ / "result.json"};
    std::string json = "{";
    for (const auto& [key, value] : run.args) {
      argv.insert(argv.end(), {"-" + key, value});
      json += (json.size() > 1 ? "," : "") + Quoted(key) + ":" + Quoted(value);
    }
    json += "}";
    std::filesystem::remove(home_ / "result.json");
    std::filesystem::remove(home_ / "result.error");
    ChildProcess single(argv, true, true, RunnerEnvironment(home_));
    single.CloseInput();
    const std::string log = single.ReadAll();
    TOutcome once;
    once.succeeded = single.Wait() == kExitSuccess;
    once.text = once.succeeded ? ReadBytes(home_ / "result.json")
                               : FirstLine(ReadBytes(home_ / "result.error"));
    if (once.text.starts_with("\xEF\xBB\xBF")) once.text.erase(0, 3);

    const TAnswer answer = parent.Command(id, {"NeedResult", "NeedError", "ArgsInMemory"}, json);
    ASSERT_TRUE(answer.answered) << name;
    TOutcome served;
    served.succeeded = answer.status == int(TStatus::ResultInMemory);
    served.text = served.succeeded ? answer.result : FirstLine(answer.result);
    if (run.failsInOtherWords) {
      EXPECT_FALSE(served.succeeded) << name << ": " << served;
      EXPECT_FALSE(once.succeeded) << name << ": " << once;
    } else {
      EXPECT_EQ(served, once) << name << "\n" << log;
    }
    ++compared;
  }
  EXPECT_GE(compared, 12);
  EXPECT_EQ(parent.Command("quit", {}).status, int(TStatus::Terminate));
  EXPECT_EQ(parent.WaitExit().exit, kExitSuccess) << parent.RunnerOutput();
}

// The arguments of an -in file and of a parent's command reach the script as
// node's JSON.parse gives them (null, U+0000, lone surrogates, keys apart by
// case only, "__proto__" as a key like any other, the keys in its order:
// array indices ascending first, then the others as written); a key named
// like a switch changes none: -app still names the application that runs,
// whose Execute right was checked.
TEST_F(ApprunnerE2eTest, ArgumentsReachTheScriptAsJsonParseGivesThem) {
  if (!test::HaveNode()) GTEST_SKIP() << "node is not installed";
  const std::vector<std::string> cases = {
      R"({"x":null})",
      R"({"x":"a\u0000b"})",
      R"({"x":["\ud800",null]})",
      R"({"x":"\udc00tail\ud83d"})",
      R"({"x":1,"X":2})",
      R"({"X":{"deep":[null,"\u0000",-0]},"x":1e308})",
      R"({"app":"Tests.NoRight","x":true})",
      R"({"APP":"Tests.NoRight","in":"/nowhere","x":"\u00e9\u20ac\ud83d\ude00"})",
      R"([{"name":"x","value":null},{"name":"X","value":"\ud800"}])",
      R"({"__proto__":{"polluted":1,"x":3},"X":2})",
      R"([{"name":"__proto__","value":{"polluted":1}},{"name":"x","value":4}])",
      R"({"b":1,"10":2,"a":3,"2":4,"x":5,"-1":6,"01":7,"4294967295":8,"4294967294":9,"X":0})",
      R"([{"name":"b","value":1},{"name":"3","value":2},{"name":"x","value":3},{"name":"0","value":4}])",
      R"({"__proto__":1,"b":2,"B":3,"a":4,"x":5})",
  };
  std::string program = "for (const text of [";
  for (const std::string& text : cases) program += "String.raw`" + text + "`,";
  // The keys in their order, but for the names of the runner's switches
  // (as the application lists them).
  program += R"(]) {
  const parsed = JSON.parse(text);
  const o = Array.isArray(parsed) ? Object.fromEntries(parsed.map(e => [e.name, e.value])) : parsed;
  const switches = ["host", "user", "password", "logintoken", "app", "in", "out", "apprunner",
                    "debug"];
  console.log(JSON.stringify([o.x, o.X, o.x === null ? "null" : typeof o.x, o.polluted,
                              Object.keys(o).includes("__proto__") ? o["__proto__"] : "none",
                              Object.keys(o).filter((key) => !switches.includes(key.toLowerCase()))]));
})";
  const std::optional<std::string> reference = test::RunNode(program);
  ASSERT_TRUE(reference.has_value()) << program;
  std::istringstream lines(*reference);
  const std::string exact = "00000000000000000000000000810192";  // Tests.Exact
  Parent parent(*server_, "demo", home_);
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    std::string expected;
    ASSERT_TRUE(std::getline(lines, expected));
    const std::string in = home_ / "args.json";
    std::ofstream(in, std::ios::trunc) << text;
    ChildProcess single({kBin + "orvandel.command", "-host", server_->System(), "-user", "demo",
                         "-password", "demo", "-app", "Tests.Exact", "-in", in, "-out",
                         home_ / "result.json"},
                        true, true, RunnerEnvironment(home_));
    single.CloseInput();
    const std::string log = single.ReadAll();
    ASSERT_EQ(single.Wait(), kExitSuccess) << log << ReadBytes(home_ / "result.error");
    EXPECT_EQ(ReadBytes(home_ / "result.json"), "\xEF\xBB\xBF" + expected);

    const TAnswer answer = parent.Command(exact, {"NeedResult", "NeedError", "ArgsInMemory"}, text);
    EXPECT_EQ(answer.status, int(TStatus::ResultInMemory)) << answer.result;
    EXPECT_EQ(answer.result, expected);
  }
  EXPECT_EQ(parent.Command("quit", {}).status, int(TStatus::Terminate));
  EXPECT_EQ(parent.WaitExit().exit, kExitSuccess) << parent.RunnerOutput();
}

// A server that goes away fails the commands sent meanwhile; the runner
// serves on and reaches the server again once it is back.
TEST_F(ApprunnerE2eTest, TheRunnerServesOnThroughAServerOutage) {
  auto server = std::make_unique<SessionStandIn>(std::vector<std::string>{}, kMainRoadSeed);
  const std::string port = std::to_string(server->Port());
  Parent parent(*server, "demo", home_);
  ASSERT_EQ(parent.Command(kText, {"NeedResult"}).result, "abc") << parent.RunnerOutput();

  server.reset();
  const TAnswer away = parent.Command(kText, {"NeedResult", "NeedError"});
  EXPECT_TRUE(away.answered);
  EXPECT_EQ(away.status, int(TStatus::ErrorInMemory));
  EXPECT_EQ(away.result, "Server 'localhost' is not available!");
  EXPECT_GT(away.pid, 0) << "the runner still serves";

  server = std::make_unique<SessionStandIn>(std::vector<std::string>{"--port", port},
                                            kMainRoadSeed);
  const TAnswer back = parent.Command(kText, {"NeedResult", "NeedError"});
  EXPECT_EQ(back.status, int(TStatus::ResultInMemory)) << back.result;
  EXPECT_EQ(back.result, "abc") << parent.RunnerOutput();
  EXPECT_GT(back.pid, 0);

  EXPECT_EQ(parent.Command("quit", {}).status, int(TStatus::Terminate));
  EXPECT_EQ(parent.WaitExit().exit, kExitSuccess) << parent.RunnerOutput();
}

// The live session of the runner's user on the server, or 0.
std::int64_t RunnerSession(const SessionStandIn& server) {
  TJSONDocument sessions;
  sessions.Parse(server.Control(R"({"cmd":"sessions"})"));
  for (const TJSONValue* session : sessions.Root()->Find("sessions")->Children()) {
    if (session->Find("user")->Text() == "demo" && !session->Find("ended")->IsTrue())
      return std::stoll(std::string(session->Find("id")->Text()));
  }
  return 0;
}

// A server's bad moment during a lookup costs that command at most: an error
// reply fails it; a session the server ended is logged in again, and when
// that login fails too, the command fails and the next one logs in again.
TEST_F(ApprunnerE2eTest, TheRunnerServesOnThroughServerErrorsAndEndedSessions) {
  SessionStandIn server(std::vector<std::string>{}, kMainRoadSeed);
  Parent parent(server, "demo", home_);
  ASSERT_EQ(parent.Command(kText, {"NeedResult"}).result, "abc") << parent.RunnerOutput();
  const std::vector<std::string> flags{"NeedResult", "NeedError"};

  const std::string tiredNext =
      R"({"cmd":"error_next","code":-1,"description":"The server is tired"})";
  ASSERT_NE(server.Control(tiredNext).find("true"), std::string::npos);
  const TAnswer tired = parent.Command(kText, flags);
  EXPECT_EQ(tired.status, int(TStatus::ErrorInMemory));
  EXPECT_NE(tired.result.find("The server is tired"), std::string::npos) << tired.result;
  EXPECT_GT(tired.pid, 0) << "the runner still serves";

  ASSERT_NE(RunnerSession(server), 0);
  ASSERT_NE(server.Control(R"({"cmd":"end_session_next"})").find("true"), std::string::npos);
  const TAnswer renewed = parent.Command(kText, flags);
  EXPECT_EQ(renewed.status, int(TStatus::ResultInMemory)) << renewed.result;
  EXPECT_EQ(renewed.result, "abc");
  EXPECT_NE(parent.RunnerOutput().find("The server has ended this session"), std::string::npos)
      << "the lookup met the end of the session";
  const std::int64_t second = RunnerSession(server);
  ASSERT_NE(second, 0) << "a live server session again";

  // The session ends, and the login that would renew it fails.
  const std::string ending =
      R"({"cmd":"push","session":)" + std::to_string(second) + R"(,"type":100001})";
  ASSERT_NE(server.Control(ending).find("true"), std::string::npos);
  const std::string closed =
      R"({"cmd":"error_next","code":-1,"description":"Logins are closed","path":"/login"})";
  ASSERT_NE(server.Control(closed).find("true"), std::string::npos);
  const TAnswer refused = parent.Command(kText, flags);
  EXPECT_EQ(refused.status, int(TStatus::ErrorInMemory));
  EXPECT_NE(refused.result.find("Logins are closed"), std::string::npos) << refused.result;
  EXPECT_GT(refused.pid, 0);
  const TAnswer again = parent.Command(kText, flags);
  EXPECT_EQ(again.status, int(TStatus::ResultInMemory)) << again.result;
  EXPECT_EQ(again.result, "abc");
  EXPECT_GT(again.pid, 0);

  EXPECT_EQ(parent.Command("quit", {}).status, int(TStatus::Terminate));
  EXPECT_EQ(parent.WaitExit().exit, kExitSuccess) << parent.RunnerOutput();
}

bool ProcessEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The state follows the command name in parentheses; a zombie has ended.
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST_F(ApprunnerE2eTest, TheRunnerEndsWithItsParent) {
  Parent parent(*server_, "demo", home_);
  const TAnswer ready = parent.Command(kText, {"NeedResult"});
  ASSERT_EQ(ready.result, "abc");
  const pid_t runner = ready.pid;

  // The parent cannot clean up after SIGKILL: its objects are named after
  // the identifier on the runner's command line.
  std::string cmdline = ReadBytes("/proc/" + std::to_string(runner) + "/cmdline");
  std::replace(cmdline.begin(), cmdline.end(), '\0', '\n');
  const std::size_t at = cmdline.find("\n-apprunner\n");
  ASSERT_NE(at, std::string::npos) << cmdline;
  const std::string id = cmdline.substr(at + 12, cmdline.find('\n', at + 12) - at - 12);

  ::kill(parent.process().pid(), SIGKILL);
  EXPECT_EQ(parent.process().Wait(), -1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
  while (!ProcessEnded(runner) && std::chrono::steady_clock::now() < deadline) {
    ::usleep(10000);
  }
  EXPECT_TRUE(ProcessEnded(runner));
  ::shm_unlink(("/" + id).c_str());
  ::sem_unlink(("/" + id + "Command").c_str());
  ::sem_unlink(("/" + id + "Result").c_str());
}


// A command waits on node's tick queue as a single run does; a synchronous
// member that gets a pending promise refuses it, where the command's run()
// starts as after an await; failures nobody catches reach the log. The
// runner answers each command and quits.
TEST_F(ApprunnerE2eTest, NoCommandHangsOnTicksOrPromises) {
  Parent parent(*server_, "demo", home_);
  const TAnswer ticks = parent.Command(kTicks, {"NeedResult", "NeedError"});
  EXPECT_EQ(ticks.status, int(TStatus::ResultInMemory)) << ticks.result;
  EXPECT_EQ(ticks.result,
            R"({"nextTick":"tick","readable":[1,2],"passThrough":"passed",)"
            R"("tickInMicrotask":"tick in microtask","microtaskInTick":"microtask in tick"})");

  const TAnswer spins = parent.Command(kSpins, {"NeedResult", "NeedError"});
  ASSERT_EQ(spins.status, int(TStatus::ResultInMemory)) << spins.result;
  const std::string refused =
      ": the script function it called returned a promise, which cannot be waited for here: "
      "script that runs in a promise continuation, a process.nextTick callback or an event-loop "
      "callback cannot wait. Give a function that returns its value without a promise.";
  // run() starts as in a single run: no synchronous member waits there
  // either.
  const std::string both = R"({"sort":")" + std::string("Apps.sort") + refused +
                           R"(","command":"new Command)" + refused + R"("})";
  EXPECT_EQ(spins.result, R"({"first":)" + both + R"(,"then":)" + both + "}");

  // What only the script's own next line could settle, or a module that
  // never loads, is refused at once, as in a single run, and the runner
  // serves on.
  const TAnswer gates = parent.Command(kGates, {"NeedResult", "NeedError"});
  ASSERT_EQ(gates.status, int(TStatus::ResultInMemory)) << gates.result;
  EXPECT_EQ(gates.result,
            R"({"sort":"Apps.sort)" + refused +
                R"(","stuck":"App Tests.Stuck cannot be loaded while a script waits: newInstance )"
                R"(can only construct an application whose module is loaded already. Use )"
                R"(newInstanceAsync to load it."})");

  const TAnswer late = parent.Command(kLate, {"NeedResult", "NeedError"});
  EXPECT_EQ(late.result, R"({"uncaught":"Tests.Late timer failure",)"
                         R"("unhandled":"Tests.Late rejection nobody handles"})");
  EXPECT_EQ(parent.Command("quit", {}).status, int(TStatus::Terminate));
  EXPECT_EQ(parent.WaitExit().exit, kExitSuccess) << parent.RunnerOutput();
  const std::string output = parent.RunnerOutput();
  EXPECT_NE(output.find("Uncaught exception: Error: Tests.Late timer failure"), std::string::npos)
      << output;
  EXPECT_NE(output.find("Unhandled promise rejection: Error: Tests.Late rejection nobody handles"),
            std::string::npos)
      << output;
}

// The work a command leaves pending (a launch waiting for a module that
// never loads, a selectAsync) is let go when the command is answered: a
// later command that awaits a promise of it kept in a global gets the
// rejection at once, caught or not, and nobody's not awaiting it is reported
// as an unhandled rejection. The runner serves on and quits.
TEST_F(ApprunnerE2eTest, WorkACommandLeftIsRejectedForALaterCommandThatAwaitsIt) {
  Parent parent(*server_, "demo", home_);
  const std::vector<std::string> flags{"NeedResult", "NeedError", "ArgsInMemory"};
  const std::string letGo =
      "ERR_WORK_LET_GO: The command that started this work was answered before the work "
      "finished: its result was let go, and the work may have been carried out all the same";
  const TAnswer kept = parent.Command(kKeeps, flags, R"({"t":"keep"})");
  ASSERT_TRUE(kept.answered) << parent.RunnerOutput();
  EXPECT_EQ(kept.status, int(TStatus::ResultInMemory)) << kept.result;
  EXPECT_EQ(kept.result, "kept");

  const TAnswer awaited = parent.Command(kKeeps, flags, R"({"t":"await"})");
  ASSERT_TRUE(awaited.answered) << parent.RunnerOutput();
  EXPECT_EQ(awaited.status, int(TStatus::ResultInMemory)) << awaited.result;
  EXPECT_EQ(awaited.result, R"({"launch":")" + letGo + R"(","select":")" + letGo +
                                R"(","follower":")" + letGo + R"("})");

  const TAnswer uncaught = parent.Command(kKeeps, flags, R"({"t":"uncaught"})");
  ASSERT_TRUE(uncaught.answered) << parent.RunnerOutput();
  EXPECT_EQ(uncaught.status, int(TStatus::ErrorInMemory)) << uncaught.result;
  EXPECT_NE(uncaught.result.find(letGo.substr(letGo.find(' ') + 1)), std::string::npos)
      << uncaught.result;

  // Kept again, and left for the end: quit is answered all the same.
  EXPECT_EQ(parent.Command(kKeeps, flags, R"({"t":"keep"})").result, "kept");
  EXPECT_EQ(parent.Command(kText, {"NeedResult"}).result, "abc");
  EXPECT_EQ(parent.Command("quit", {}).status, int(TStatus::Terminate));
  EXPECT_EQ(parent.WaitExit().exit, kExitSuccess) << parent.RunnerOutput();
  const std::string output = parent.RunnerOutput();
  EXPECT_EQ(output.find("Unhandled promise rejection"), std::string::npos) << output;
  // Node heard of no rejection nobody handled, so it has none to warn about
  // when a later command handles it.
  EXPECT_EQ(output.find("PromiseRejectionHandledWarning"), std::string::npos) << output;
}

// An instance whose close handler settles only after its command has ended
// (an async one, a plain one that returns a promise, a top-most view's) is
// closed by force as the command ends: nothing keeps it, and it is freed.
TEST_F(ApprunnerE2eTest, AnInstanceWhoseCloseSettlesAfterTheCommandIsFreed) {
  Parent parent(*server_, "demo", home_);
  const std::vector<std::string> flags{"NeedResult", "NeedError", "ArgsInMemory"};
  for (const std::string kind : {"async", "plain", "view"}) {
    for (int command = 0; command < 4; ++command) {
      const TAnswer left = parent.Command(kCloses, flags, R"({"t":")" + kind + R"(","track":true})");
      ASSERT_TRUE(left.answered) << parent.RunnerOutput();
      ASSERT_EQ(left.result, "left") << kind;
    }
  }
  const TAnswer alive = parent.Command(kCloses, flags, R"({"t":"count"})");
  ASSERT_EQ(alive.status, int(TStatus::ResultInMemory)) << alive.result;
  EXPECT_EQ(alive.result, "0");
  EXPECT_EQ(parent.Command("quit", {}).status, int(TStatus::Terminate));
  EXPECT_EQ(parent.WaitExit().exit, kExitSuccess) << parent.RunnerOutput();
}

// An application's close() whose close handler never settles is pending
// work like any other: a later command that awaits the kept promise, or one
// that follows it, gets the rejection at once (the parent's wait for each
// answer is a minute, so a runner that stops answering fails the test), and
// the runner serves on and quits. Node prints no warning for the late
// handling.
TEST_F(ApprunnerE2eTest, ACloseACommandLeftIsRejectedForALaterCommandThatAwaitsIt) {
  Parent parent(*server_, "demo", home_);
  const std::vector<std::string> flags{"NeedResult", "NeedError", "ArgsInMemory"};
  const std::string letGo =
      "ERR_WORK_LET_GO: The command that started this work was answered before the work "
      "finished: its result was let go, and the work may have been carried out all the same";
  const TAnswer kept = parent.Command(kKeeps, flags, R"({"t":"keepClose"})");
  ASSERT_TRUE(kept.answered) << parent.RunnerOutput();
  EXPECT_EQ(kept.result, "kept close");

  const TAnswer awaited = parent.Command(kKeeps, flags, R"({"t":"awaitClose"})");
  ASSERT_TRUE(awaited.answered) << parent.RunnerOutput();
  EXPECT_EQ(awaited.status, int(TStatus::ResultInMemory)) << awaited.result;
  EXPECT_EQ(awaited.result, R"({"close":")" + letGo + R"(","follower":")" + letGo + R"("})");

  EXPECT_EQ(parent.Command(kText, {"NeedResult"}).result, "abc");
  // Kept again and left for the end.
  EXPECT_EQ(parent.Command(kKeeps, flags, R"({"t":"keepClose"})").result, "kept close");
  EXPECT_EQ(parent.Command("quit", {}).status, int(TStatus::Terminate));
  EXPECT_EQ(parent.WaitExit().exit, kExitSuccess) << parent.RunnerOutput();
  const std::string output = parent.RunnerOutput();
  EXPECT_EQ(output.find("Unhandled promise rejection"), std::string::npos) << output;
  EXPECT_EQ(output.find("PromiseRejectionHandledWarning"), std::string::npos) << output;
}

// The import of a module that is not there fails with a text naming it. One
// the script catches is no error of the run: the log has no error line for
// it (nor the module manager's hint); one it does not catch fails the
// command and is logged as an error.
TEST_F(ApprunnerE2eTest, AnImportThatFailsIsAnErrorInTheLogOnlyWhenUncaught) {
  Parent parent(*server_, "demo", home_);
  const std::vector<std::string> flags{"NeedResult", "NeedError", "ArgsInMemory"};
  const std::string missing = "Cannot import Tests.Nowhere. Module Tests.Nowhere does not exist "
                              "in the system.";
  const TAnswer caught = parent.Command(kKeeps, flags, R"({"t":"importCaught"})");
  ASSERT_TRUE(caught.answered) << parent.RunnerOutput();
  EXPECT_EQ(caught.status, int(TStatus::ResultInMemory)) << caught.result;
  EXPECT_NE(caught.result.find(R"({"app":")" + missing + R"(","file":")"), std::string::npos)
      << caught.result;
  EXPECT_NE(caught.result.find("nowhere.mjs"), std::string::npos) << caught.result;
  const std::string before = parent.RunnerOutput();
  EXPECT_EQ(before.find("ERROR"), std::string::npos) << before;
  EXPECT_EQ(before.find("NPM registry"), std::string::npos) << before;

  const TAnswer uncaught = parent.Command(kKeeps, flags, R"({"t":"importUncaught"})");
  ASSERT_TRUE(uncaught.answered) << parent.RunnerOutput();
  EXPECT_EQ(uncaught.status, int(TStatus::ErrorInMemory)) << uncaught.result;
  EXPECT_NE(uncaught.result.find(missing), std::string::npos) << uncaught.result;
  EXPECT_EQ(parent.Command("quit", {}).status, int(TStatus::Terminate));
  EXPECT_EQ(parent.WaitExit().exit, kExitSuccess) << parent.RunnerOutput();
  const std::string after = parent.RunnerOutput().substr(before.size());
  const std::size_t error = after.find("ERROR");
  ASSERT_NE(error, std::string::npos) << after;
  EXPECT_NE(after.find(missing, error), std::string::npos) << after;
}

// Callbacks that fail where no caller catches them, and results that are no
// plain values, leave the runner serving: failing setImmediate callbacks
// (while run() is pending, after a member refused to wait for a promise,
// after run() returned), members that call script per record several times
// in a row, a thenable result, resolved and rejected.
TEST_F(ApprunnerE2eTest, FailingCallbacksAndThenablesLeaveTheRunnerServing) {
  Parent parent(*server_, "demo", home_);
  const std::vector<std::string> flags{"NeedResult", "NeedError", "ArgsInMemory"};
  struct Case {
    const char* app;
    std::string args;
    TStatus status;
    std::string result;  // an error: its first line
  };
  const std::string during = R"("Tests.Immediates during run thrown",)"
                             R"("Tests.Immediates during run emitted",)"
                             R"("{\"immediate\":\"during run\"}")";
  const Case cases[] = {
      {kImmediates, "{}", TStatus::ResultInMemory,
       R"({"label":"no wait","caught":[)" + during + "]}"},
      // A member at the top of run() never waits for a promise, as in a
      // single run: it is refused.
      {kImmediates, R"({"t":"wait"})", TStatus::ErrorInMemory,
       "Uncaught Error: new Command: the script function it called returned a promise, which "
       "cannot be waited for here: script that runs in a promise continuation, a "
       "process.nextTick callback or an event-loop callback cannot wait. Give a function that "
       "returns its value without a promise."},
      {kImmediates, R"({"t":"after"})", TStatus::ResultInMemory,
       "returned before its immediates ran"},
      {kText, "{}", TStatus::ResultInMemory, "abc"},
      {kSorts, "{}", TStatus::ResultInMemory, R"({"rounds":[0,0,0,0],"ordered":true})"},
      {kSorts, "{}", TStatus::ResultInMemory, R"({"rounds":[0,0,0,0],"ordered":true})"},
      {kThenable, "{}", TStatus::ResultInMemory, "Tests.Thenable resolved"},
      {kThenable, R"({"t":"reject"})", TStatus::ErrorInMemory,
       "Uncaught Error: Tests.Thenable rejected"},
      {kText, "{}", TStatus::ResultInMemory, "abc"},
  };
  for (const Case& c : cases) {
    const TAnswer answer = parent.Command(c.app, flags, c.args);
    ASSERT_TRUE(answer.answered) << c.app << " " << c.args << "\n" << parent.RunnerOutput();
    EXPECT_EQ(answer.status, int(c.status)) << c.app << " " << c.args;
    EXPECT_EQ(answer.result.substr(0, answer.result.find('\r')), c.result) << c.app << " " << c.args;
    EXPECT_NE(answer.pid, 0);
  }
  EXPECT_EQ(parent.Command("quit", {}).status, int(TStatus::Terminate));
  EXPECT_EQ(parent.WaitExit().exit, kExitSuccess) << parent.RunnerOutput();
  const std::string output = parent.RunnerOutput();
  for (const char* logged : {"Error: Tests.Immediates during run thrown"}) {
    EXPECT_NE(output.find(std::string("Uncaught exception: ") + logged), std::string::npos)
        << logged << "\n" << output;
  }
  // The immediates left after run() returned, or after it failed when a
  // member refused to wait, run in the pump that delivers the result or
  // during the next command, which did not leave them: there they are
  // logged as the earlier command's.
  for (const char* logged : {"Error: Tests.Immediates while a member waits emitted",
                             "Error: Tests.Immediates after run thrown",
                             "Error: Tests.Immediates after run emitted",
                             "{ immediate: 'after run' }"}) {
    const std::string earlier = std::string("Uncaught exception in a callback left by the "
                                            "earlier command ") +
                                kImmediates + ": " + logged;
    EXPECT_TRUE(output.find(std::string("Uncaught exception: ") + logged) != std::string::npos ||
                output.find(earlier) != std::string::npos)
        << logged << "\n" << output;
  }
}

// Script that ends the process answers its command with the end, and that
// last answer carries pid 0; the runner ends with 1.
TEST_F(ApprunnerE2eTest, AScriptThatEndsTheProcessGivesTheLastAnswer) {
#if ORV_ADDRESS_SANITIZER
  GTEST_SKIP() << "the process ends inside script, leaving its objects to the operating system, "
                  "which LeakSanitizer reports as leaks (and changes the exit code)";
#endif
  Parent parent(*server_, "demo", home_);
  EXPECT_EQ(parent.Command(kText, {"NeedResult"}).result, "abc");
  const TAnswer answer = parent.Command(kExit, {"NeedResult", "NeedError"});
  ASSERT_TRUE(answer.answered) << parent.RunnerOutput();
  // The status may read Terminate already: the runner closes the channel
  // right after the answer, keeping its text.
  EXPECT_EQ(answer.result, "The script ended the process with exit code 3");
  EXPECT_EQ(answer.pid, 0);
  const TAnswer exit = parent.WaitExit();
  EXPECT_EQ(exit.result, "The script ended the process with exit code 3");
  EXPECT_EQ(exit.status, int(TStatus::Terminate));
  EXPECT_EQ(exit.exit, kExitFailure) << parent.RunnerOutput();
  EXPECT_NE(parent.RunnerOutput().find("ERROR: The script ended the process with exit code 3"),
            std::string::npos)
      << parent.RunnerOutput();
}

// A callback one command leaves behind runs during a later command: its
// failure is logged as the earlier command's, the later command is answered
// with its own result; an exit it makes ends the runner with an answer that
// names the earlier command.
TEST_F(ApprunnerE2eTest, ACallbackLeftByAnEarlierCommandIsNamedAsSuch) {
#if ORV_ADDRESS_SANITIZER
  GTEST_SKIP() << "the process ends inside script, leaving its objects to the operating system, "
                  "which LeakSanitizer reports as leaks (and changes the exit code)";
#endif
  Parent parent(*server_, "demo", home_);
  const std::vector<std::string> flags{"NeedResult", "NeedError", "ArgsInMemory"};
  EXPECT_EQ(parent.Command(kExit, flags, R"({"t":"throwLater","ms":"1"})").result,
            "returned before the throw");
  // The leftover timer is due before this command's own.
  EXPECT_EQ(parent.Command(kExit, flags, R"({"t":"wait","ms":"300"})").result, "waited");

  EXPECT_EQ(parent.Command(kExit, flags, R"({"t":"later","ms":"1000"})").result,
            "returned before exit");
  const TAnswer answer = parent.Command(kExit, flags, R"({"t":"wait","ms":"600000"})");
  ASSERT_TRUE(answer.answered) << parent.RunnerOutput();
  const std::string text = std::string("A callback left by the earlier command ") + kExit +
                           " ended the process with exit code 7 while another command ran";
  EXPECT_EQ(answer.result, text);
  EXPECT_EQ(answer.pid, 0);
  EXPECT_EQ(parent.WaitExit().exit, kExitFailure) << parent.RunnerOutput();
  const std::string output = parent.RunnerOutput();
  EXPECT_NE(output.find("ERROR: " + text), std::string::npos) << output;
  EXPECT_NE(output.find(std::string("Uncaught exception in a callback left by the earlier "
                                    "command ") +
                        kExit + ": Error: Tests.Exit left a throw behind"),
            std::string::npos)
      << output;
}

// Functions handed to members that call them synchronously where the script
// cannot wait (after an await, in a Timer's tick) are refused with an error
// naming the member, also by the collections' script methods; a failure the
// script catches reaches it as it was thrown and is not logged as an error;
// an async Timer callback never runs twice at once; a throw in a stream's
// listener is an uncaught exception, as in node.
TEST_F(ApprunnerE2eTest, CallbacksThatCannotWaitAreRefusedByName) {
  Parent parent(*server_, "demo", home_);
  const TAnswer answer = parent.Command(kCallbacks, {"NeedResult", "NeedError"});
  ASSERT_EQ(answer.status, int(TStatus::ResultInMemory)) << answer.result;
  const std::string cannot =
      ": the script function it called returned a promise, which cannot be waited for here: ";
  const std::string refused =
      cannot +
      "script that runs in a promise continuation, a process.nextTick callback or an event-loop "
      "callback cannot wait. Give a function that returns its value without a promise.";
  const std::string method = cannot + "a script method cannot wait. Give a function that ";
  EXPECT_EQ(answer.result,
            R"({"tickLabel":"new Command)" + refused + R"(","tickSort":"Apps.sort)" + refused +
                R"(","checked":"Command.checked)" + refused +
                R"(","findRecursive":"Apps.findRecursive)" + method +
                R"(returns its value without a promise.","forEachRecursive":)"
                R"("Apps.forEachRecursive)" +
                method + R"(does its work without a promise.",)"
                R"("caught":{"boom":true,"message":"Tests.Callbacks comparer failure"},)"
                R"("nested":"Apps.sort)" +
                refused +
                R"(","asyncTimer":"after the first settled",)"
                R"("dataListener":"Tests.Callbacks data listener failure"})");
  EXPECT_EQ(parent.Command("quit", {}).status, int(TStatus::Terminate));
  EXPECT_EQ(parent.WaitExit().exit, kExitSuccess) << parent.RunnerOutput();
  // The log's one error is the listener's.
  const std::string output = parent.RunnerOutput();
  const std::size_t error = output.find("] ERROR: ");
  ASSERT_NE(error, std::string::npos) << output;
  EXPECT_EQ(output.find("] ERROR: ", error + 1), std::string::npos) << output;
  EXPECT_EQ(output.compare(error, 73,
                           "] ERROR: Uncaught exception: Error: Tests.Callbacks data listener "
                           "failure"),
            0)
      << output;
}

// Script that the runner calls once a command's run() has settled (the
// conversion of its result, with or without the meta, and the close of its
// application) runs in no top-level turn of the application, as in a single
// run: a synchronous member there whose script function returns a promise
// that never settles raises (logged once), and the runner answers that
// command, the next one and quit.
TEST_F(ApprunnerE2eTest, ScriptTheRunnerCallsAfterRunNeverWaits) {
  const std::string cannot =
      ": the script function it called returned a promise, which cannot be waited for here: ";
  struct TCase {
    const char* t;
    std::vector<std::string> flags;
    // The answer: the result, or the start of the error when empty.
    const char* result;
    // The member named in the log (and, for a failed command, its error).
    const char* member;
  };
  const std::vector<TCase> cases = {
      {"closeLabel", {"NeedResult", "NeedError", "ArgsInMemory"}, "closeLabel armed",
       "new Command"},
      {"closeSort", {"NeedResult", "NeedError", "ArgsInMemory"}, "closeSort armed", "Apps.sort"},
      {"toJSON", {"NeedResult", "NeedError", "ArgsInMemory"}, "", "new Command"},
      {"toJSON", {"NeedResult", "NeedMeta", "NeedError", "ArgsInMemory"}, "", "new Command"},
  };
  Parent parent(*server_, "demo", home_);
  const TAnswer ready = parent.Command(kText, {"NeedResult"});
  ASSERT_EQ(ready.result, "abc");
  const pid_t runner = ready.pid;
  ASSERT_GT(runner, 0);
  // How many times the log has the member's error.
  const auto logged = [&](const char* member) {
    const std::string output = parent.RunnerOutput();
    const std::string line = std::string("] ERROR: Uncaught Error: ") + member + cannot;
    int count = 0;
    for (std::size_t at = output.find(line); at != std::string::npos;
         at = output.find(line, at + 1)) {
      ++count;
    }
    return count;
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.t) + (c.flags.size() > 3 ? " with meta" : ""));
    const int before = logged(c.member);
    const TAnswer answer =
        parent.Command(kAfterRun, c.flags, std::string(R"({"t":")") + c.t + R"("})");
    if (!answer.answered) {
      // A runner that waits for ever is ended, so that the test fails
      // rather than hangs.
      ::kill(runner, SIGTERM);
      FAIL() << "not answered\n" << parent.RunnerOutput();
    }
    if (*c.result != '\0') {
      EXPECT_EQ(answer.status, int(TStatus::ResultInMemory)) << answer.result;
      EXPECT_EQ(answer.result, c.result);
    } else {
      EXPECT_EQ(answer.status, int(TStatus::ErrorInMemory)) << answer.result;
      EXPECT_TRUE(answer.result.starts_with(std::string("Uncaught Error: ") + c.member + cannot))
          << answer.result;
      EXPECT_TRUE(answer.meta.empty()) << answer.meta;
    }
    const TAnswer next = parent.Command(kText, {"NeedResult"});
    ASSERT_TRUE(next.answered) << parent.RunnerOutput();
    EXPECT_EQ(next.result, "abc");
    // Logged, once.
    EXPECT_EQ(logged(c.member), before + 1) << parent.RunnerOutput();
  }
  EXPECT_EQ(parent.Command("quit", {}).status, int(TStatus::Terminate));
  EXPECT_EQ(parent.WaitExit().exit, kExitSuccess) << parent.RunnerOutput();
}

// Callbacks the last command left pending never run once the runner quits:
// the log says so, as at the end of a single run; with none left it says
// nothing.
TEST_F(ApprunnerE2eTest, QuitLogsTheCallbacksItDrops) {
  const std::string warning = "Warning: the runner quits, so callbacks still pending never run";
  {
    Parent parent(*server_, "demo", home_);
    const TAnswer armed =
        parent.Command(kAfterRun, {"NeedResult", "ArgsInMemory"}, R"({"t":"timer"})");
    ASSERT_EQ(armed.result, "timer armed");
    EXPECT_EQ(parent.Command("quit", {}).status, int(TStatus::Terminate));
    EXPECT_EQ(parent.WaitExit().exit, kExitSuccess) << parent.RunnerOutput();
    EXPECT_NE(parent.RunnerOutput().find(warning + " (1 Timeout)"), std::string::npos)
        << parent.RunnerOutput();
  }
  const ScratchDir home;
  Parent parent(*server_, "demo", home);
  ASSERT_EQ(parent.Command(kAfterRun, {"NeedResult"}).result, "after run");
  EXPECT_EQ(parent.Command("quit", {}).status, int(TStatus::Terminate));
  EXPECT_EQ(parent.WaitExit().exit, kExitSuccess) << parent.RunnerOutput();
  EXPECT_EQ(parent.RunnerOutput().find(warning), std::string::npos) << parent.RunnerOutput();
}

// The processor time a process has used so far, in clock ticks (user and
// system); -1 when it cannot be read.
long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return -1;
  // utime and stime are the 12th and 13th fields after the state.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  long utime = -1, stime = -1;
  for (int i = 0; i <= 12 && fields >> field; ++i) {
    if (i == 11) utime = std::stol(field);
    if (i == 12) stime = std::stol(field);
  }
  return utime < 0 || stime < 0 ? -1 : utime + stime;
}

// A command whose run never settles leaves the runner asleep until
// something happens: it takes (next to) no processor time while the parent
// waits, where a wait that polls takes a share of a core.
TEST_F(ApprunnerE2eTest, ACommandThatNeverEndsTakesNoProcessorTime) {
  Parent parent(*server_, "demo", home_);
  const TAnswer ready = parent.Command(kText, {"NeedResult"});
  ASSERT_EQ(ready.result, "abc");
  const pid_t runner = ready.pid;
  ASSERT_GT(runner, 0);
  EXPECT_TRUE(parent.process().WriteInput(
      R"({"command":"00000000000000000000000000810105","flags":[],"timeout":500})" "\n"));
  ASSERT_TRUE(parent.process().ReadLine(2 * kTimeoutMs).has_value());
  const long before = CpuTicks(runner);
  // Three seconds of the stuck command: no answer comes.
  EXPECT_FALSE(parent.WaitAnswer(3000).answered);
  const long after = CpuTicks(runner);
  ASSERT_GE(before, 0);
  ASSERT_GE(after, 0);
  // A tenth of a second over three: a 1 ms poll takes several times that.
  EXPECT_LT(after - before, ::sysconf(_SC_CLK_TCK) / 10) << after - before << " ticks";
  ::kill(runner, SIGTERM);
  EXPECT_EQ(parent.WaitExit().exit, -1);
}

// A command whose run() returns a promise that nothing alive can settle any
// more is answered with that error as soon as it is so, and the runner
// serves on; a promise that a timer or an asynchronous native call settles
// is answered with its result.
TEST_F(ApprunnerE2eTest, ACommandThatNothingLeftCanSettleFails) {
  Parent parent(*server_, "demo", home_);
  const std::vector<std::string> flags{"NeedResult", "NeedError", "ArgsInMemory"};
  struct Case {
    const char* args;
    TStatus status;
    std::string result;
  };
  const Case cases[] = {
      {R"({"t":"nothing"})", TStatus::ErrorInMemory, kUnsettledText},
      {R"({"t":"cleared","ms":"300"})", TStatus::ErrorInMemory, kUnsettledText},
      {R"({"t":"timer","ms":"300"})", TStatus::ResultInMemory, "settled by a timer"},
      {R"({"t":"native"})", TStatus::ResultInMemory, "settled by a native call"},
      {R"({"t":"await"})", TStatus::ErrorInMemory, kUnsettledText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const TAnswer answer = parent.Command(kHang, flags, c.args);
    ASSERT_TRUE(answer.answered) << parent.RunnerOutput();
    EXPECT_EQ(answer.status, int(c.status)) << answer.result;
    EXPECT_EQ(answer.result, c.result);
    EXPECT_GT(answer.pid, 0);
  }
  EXPECT_NE(parent.RunnerOutput().find(std::string("ERROR: ") + kUnsettledText),
            std::string::npos)
      << parent.RunnerOutput();
  EXPECT_EQ(parent.Command(kText, {"NeedResult"}).result, "abc");
  Quit(parent);
}

// A command for an application whose module never finishes loading: the
// runner's wait for the module ends once nothing left could settle it, the
// command is answered with that error (again for a second one), and the
// runner serves on.
TEST_F(ApprunnerE2eTest, ACommandForAModuleThatNeverLoadsFails) {
  Parent parent(*server_, "demo", home_);
  for (int command = 0; command < 2; ++command) {
    SCOPED_TRACE(command);
    const TAnswer answer = parent.Command(kStuck, {"NeedResult", "NeedError"});
    ASSERT_TRUE(answer.answered) << parent.RunnerOutput();
    EXPECT_EQ(answer.status, int(TStatus::ErrorInMemory)) << answer.result;
    EXPECT_NE(answer.result.find("returned a promise that nothing left can settle"),
              std::string::npos)
        << answer.result;
    EXPECT_GT(answer.pid, 0);
  }
  EXPECT_EQ(parent.Command(kText, {"NeedResult"}).result, "abc");
  Quit(parent);
}

// A SIGTERM while a command runs answers the parent before it ends the
// runner: the command fails with the end's text and pid 0 says that no
// further command is served; between commands the block reads Terminate.
// SIGINT (Ctrl-C) and SIGHUP (a closed terminal) end the runner as SIGTERM
// does. Between commands the last answer's text does not stay for a command
// posted next.
TEST_F(ApprunnerE2eTest, ASigtermAnswersTheParent) {
  struct Case {
    int signal;
    const char* name;
    bool during;
  };
  const Case cases[] = {{SIGTERM, "SIGTERM", true}, {SIGTERM, "SIGTERM", false},
                        {SIGINT, "SIGINT", true},   {SIGINT, "SIGINT", false},
                        {SIGHUP, "SIGHUP", true},   {SIGHUP, "SIGHUP", false}};
  for (const auto& [signal, name, during] : cases) {
    SCOPED_TRACE(std::string(name) + (during ? " during a command" : " between commands"));
    const std::string text = std::string("The run was ended by the signal ") + name;
    ScratchDir home;
    Parent parent(*server_, "demo", home);
    const TAnswer ready = parent.Command(kText, {"NeedResult"});
    ASSERT_EQ(ready.result, "abc") << parent.RunnerOutput();
    const pid_t runner = ready.pid;
    ASSERT_GT(runner, 0);
    if (during) {
      EXPECT_TRUE(parent.process().WriteInput(
          R"({"command":"00000000000000000000000000810105","flags":["NeedResult","NeedError"],)"
          R"("timeout":500})" "\n"));
      ASSERT_TRUE(parent.process().ReadLine(2 * kTimeoutMs).has_value());
    }
    ::kill(runner, signal);
    const TAnswer answer = parent.WaitAnswer(kTimeoutMs);
    ASSERT_TRUE(answer.answered) << parent.RunnerOutput();
    EXPECT_EQ(answer.pid, 0);
    if (during) {
      EXPECT_EQ(answer.status, int(TStatus::ErrorInMemory));
      EXPECT_EQ(answer.result, text);
    } else {
      EXPECT_EQ(answer.status, int(TStatus::Terminate));
      EXPECT_EQ(answer.result, "");
    }
    EXPECT_EQ(parent.WaitExit().exit, -1) << parent.RunnerOutput();
    EXPECT_NE(parent.RunnerOutput().find("ERROR: " + text), std::string::npos)
        << parent.RunnerOutput();
  }
}

// Arguments that are not valid JSON, or that the parent cut to the block's
// size, refuse the command instead of running the application without any;
// the runner serves on.
TEST_F(ApprunnerE2eTest, ArgumentsThatAreNotJsonAreRefused) {
  Parent parent(*server_, "demo", home_);
  const std::string refused = "The command's arguments must contain a valid JSON";
  struct Case {
    const char* name;
    std::string args;
    std::vector<std::string> flags;
  };
  const Case cases[] = {
      {"trailing text", R"({"x":1} x)", {"NeedResult", "NeedError", "ArgsInMemory"}},
      {"not JSON", "{x:", {"NeedResult", "NeedError", "ArgsInMemory"}},
      {"cut", R"({"x":")" + std::string(140000, 'a') + R"("})",
       {"NeedResult", "NeedError", "ArgsInMemory"}},
      {"no error asked", "{x:", {"NeedResult", "ArgsInMemory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TAnswer answer = parent.Command(kEcho, c.flags, c.args);
    ASSERT_TRUE(answer.answered) << parent.RunnerOutput();
    EXPECT_GT(answer.pid, 0);
    if (c.flags.size() == 3) {
      EXPECT_EQ(answer.status, int(TStatus::ErrorInMemory));
      EXPECT_EQ(answer.result.rfind(refused, 0), 0u) << answer.result;
    } else {
      EXPECT_EQ(answer.status, int(TStatus::ResultInMemory));
      EXPECT_EQ(answer.result, "");
    }
  }
  EXPECT_NE(parent.RunnerOutput().find("ERROR: " + refused), std::string::npos)
      << parent.RunnerOutput();
  const TAnswer valid = parent.Command(kEcho, {"NeedResult", "ArgsInMemory"}, R"({"x":[1]})");
  EXPECT_EQ(valid.status, int(TStatus::ResultInMemory));
  EXPECT_EQ(valid.result, "[1]");
  // A file holds more than the block: its arguments are whole.
  const std::string file = home_.path() + "/args.json";
  WriteBytes(file, R"({"x":2,"pad":")" + std::string(140000, 'a') + R"("})");
  ::chmod(file.c_str(), 0600);
  const TAnswer large = parent.Command(kEcho, {"NeedResult", "NeedError", "ArgsInFile"}, file);
  EXPECT_EQ(large.status, int(TStatus::ResultInMemory)) << large.result;
  EXPECT_EQ(large.result, "2");
  EXPECT_EQ(parent.Command("quit", {}).status, int(TStatus::Terminate));
}

}  // namespace
}  // namespace orv::runner
