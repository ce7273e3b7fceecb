// orvandel.command as a process against the stand-in server over TLS with
// the main-road seed: the runner application starts the application that
// -app names, and what its run() gives (or how it fails) lands in the
// result or error file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/login_token.h"
#include "common/registry.h"
#include "communication/child_process.h"
#include "communication/session_test_support.h"
#include "communication/wire_peers.h"
#include "rtl/address_sanitizer.h"
#include "rtl/scratch_dir.h"
#include "rtl/socket.h"
#include "runner/runner.h"

namespace orv::runner {
namespace {

using test::ChildProcess;
using test::ScratchDir;
using test::SessionStandIn;

const std::string kProgram = std::string(ORV_BINARY_DIR) + "/bin/orvandel.command";
constexpr const char* kMainRoadSeed = ORV_SOURCE_DIR "/tools/standin/seed-main-road";
constexpr const char* kBom = "\xEF\xBB\xBF";
// How errors name the sort of the list that App.select() gives.
constexpr const char* kSortMember = "Apps.sort";

struct TOutcome {
  int code = -1;
  std::string output;
};

std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class RunnerE2eTest : public ::testing::Test {
 protected:
  virtual ~RunnerE2eTest() = default;
  static void SetUpTestSuite() {
    server_ = std::make_unique<SessionStandIn>(std::vector<std::string>{}, kMainRoadSeed);
  }
  static void TearDownTestSuite() {
    server_.reset();
  }

  // The runner's own environment: a scratch home, the test CA, nothing of
  // the caller's XDG folders; `extra` adds variables.
  std::vector<std::string> Environment(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> environment{"HOME=" + home_.path(), "PATH=/usr/bin:/bin",
                                         "SSL_CERT_FILE=" + test::TestCertificates().ca};
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
  }
  // The stand-in the runner logs in to.
  virtual const SessionStandIn& Server() const { return *server_; }
  std::vector<std::string> Argv(const std::vector<std::string>& params) const {
    std::vector<std::string> argv{kProgram, "-host", Server().System()};
    argv.insert(argv.end(), params.begin(), params.end());
    return argv;
  }
  TOutcome Run(const std::vector<std::string>& params,
               const std::vector<std::string>& environment = {}) const {
    ChildProcess child(Argv(params), true, true, Environment(environment));
    child.CloseInput();
    TOutcome outcome;
    outcome.output = child.ReadAll();
    outcome.code = child.Wait();
    return outcome;
  }
  // Runs an application as demo with -out; the result file's path.
  TOutcome RunApp(const std::string& app, const std::vector<std::string>& more = {}) const {
    std::vector<std::string> params{"-user", "demo", "-password", "demo", "-app", app,
                                    "-out", result_};
    params.insert(params.end(), more.begin(), more.end());
    return Run(params);
  }

  // Runs an application as RunApp does, but a run that has not ended
  // within the time is killed and fails the test instead of hanging it.
  TOutcome RunAppWithin(const std::string& app, int timeoutMs = 60000,
                        const std::vector<std::string>& more = {}) const {
    std::vector<std::string> params{"-user", "demo", "-password", "demo", "-app", app,
                                    "-out", result_};
    params.insert(params.end(), more.begin(), more.end());
    ChildProcess child(Argv(params), true, true, Environment());
    child.CloseInput();
    TOutcome outcome;
    const std::optional<int> code = child.WaitFor(timeoutMs);
    if (!code) {
      ::kill(child.pid(), SIGKILL);
      ADD_FAILURE() << app << " still runs after " << timeoutMs << " ms";
    }
    outcome.output = child.ReadAll();
    outcome.code = code ? *code : child.Wait();
    return outcome;
  }

  static std::unique_ptr<SessionStandIn> server_;
  ScratchDir home_;
  ScratchDir out_;
  std::string result_ = out_ / "result.json";
  std::string error_ = out_ / "result.error";
};

std::unique_ptr<SessionStandIn> RunnerE2eTest::server_;

TEST_F(RunnerE2eTest, AStringResultIsWrittenAsUtf8WithByteOrderMark) {
  std::ofstream(error_) << "stale";
  const TOutcome outcome = RunApp("Tests.Text");
  EXPECT_EQ(outcome.code, kExitSuccess) << outcome.output;
  EXPECT_EQ(ReadBytes(result_), "\xEF\xBB\xBF"
                                "abc");
  EXPECT_FALSE(std::filesystem::exists(error_)) << "an earlier run's error file goes";
}

TEST_F(RunnerE2eTest, ValuesBecomeTheirJsonText) {
  struct Case {
    const char* app;
    std::vector<std::string> more;
    const char* result;
  };
  ScratchDir dir;
  const std::string in = dir / "args.json";
  std::ofstream(in) << R"({"x": {"from": "the file", "n": [1, 2]}})";
  const Case cases[] = {
      {"Tests.Object", {}, R"({"text":"café","number":42,"list":[true,null,1.5],"nested":{"empty":{}}})"},
      {"Samples.Hello", {}, R"({"greeting":"Hello, demo!","application":"Samples.Hello"})"},
      {"Tests.Echo", {"-x", "from the command line"}, "from the command line"},
      {"Tests.Echo", {"-in", in}, R"({"from":"the file","n":[1,2]})"},
  };
  for (const Case& c : cases) {
    const TOutcome outcome = RunApp(c.app, c.more);
    EXPECT_EQ(outcome.code, kExitSuccess) << c.app << "\n" << outcome.output;
    EXPECT_EQ(ReadBytes(result_), std::string(kBom) + c.result) << c.app;
  }
}

// A result of a few megabytes arrives byte for byte: one-byte and two-byte
// texts, characters of every UTF-8 length, a lone surrogate as U+FFFD.
TEST_F(RunnerE2eTest, LargeResultsArriveByteForByte) {
  struct Case {
    const char* text;      // as JSON
    std::string expected;  // one repetition, UTF-8
  };
  const Case cases[] = {
      {R"("x")", "x"},
      {R"("\u00e9x")", "\xC3\xA9x"},
      {R"("a\u00e9\u20ac\ud83d\ude00\ud800")",
       "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD"},
  };
  ScratchDir dir;
  const std::string in = dir / "args.json";
  constexpr int kRepeats = 1 << 20;
  for (const Case& c : cases) {
    std::ofstream(in, std::ios::trunc) << "{\"n\":" << kRepeats << ",\"text\":" << c.text << "}";
    const TOutcome outcome = RunApp("Tests.Big", {"-in", in});
    ASSERT_EQ(outcome.code, kExitSuccess) << c.text << "\n" << outcome.output;
    std::string expected = kBom;
    expected.reserve(expected.size() + c.expected.size() * kRepeats);
    for (int i = 0; i < kRepeats; ++i) expected += c.expected;
    const std::string result = ReadBytes(result_);
    EXPECT_EQ(result.size(), expected.size()) << c.text;
    EXPECT_TRUE(result == expected) << c.text;
  }
}

TEST_F(RunnerE2eTest, AScriptErrorGoesToTheErrorFile) {
  std::ofstream(result_) << "stale";
  const TOutcome outcome = RunApp("Tests.Throw");
  EXPECT_EQ(outcome.code, kExitFailure) << outcome.output;
  EXPECT_FALSE(std::filesystem::exists(result_));
  const std::string error = ReadBytes(error_);
  EXPECT_TRUE(error.starts_with(kBom)) << error;
  EXPECT_NE(error.find("Tests.Throw failed on purpose second line"), std::string::npos) << error;
  EXPECT_NE(error.find("\r\n\t>Apps/Tests/Throw/index.mjs("), std::string::npos) << error;
}

// A run that exhausts the memory it may have (here an address-space limit)
// still ends with its error file and exit code 1, not with an abort that
// leaves nothing to read.
TEST_F(RunnerE2eTest, ARunOutOfMemoryEndsWithItsErrorFile) {
#if ORV_ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit in an address-space limit";
#endif
  std::vector<std::string> argv{"/bin/sh", "-c", "ulimit -v 3000000 && exec \"$0\" \"$@\""};
  for (const std::string& argument : Argv({"-user", "demo", "-password", "demo", "-app",
                                           "Tests.Exhaust", "-out", result_}))
    argv.push_back(argument);
  ChildProcess child(argv, true, true, Environment());
  child.CloseInput();
  const std::string output = child.ReadAll();
  EXPECT_EQ(child.Wait(), kExitFailure) << output;
  EXPECT_FALSE(std::filesystem::exists(result_));
  const std::string error = ReadBytes(error_);
  EXPECT_TRUE(error.starts_with(kBom)) << error;
  EXPECT_NE(error.find("ran out of memory"), std::string::npos) << error << output;
}

// A single run has nothing to go on with when the server fails the lookup
// of its application: it ends with 1 and the server's text as the error.
TEST_F(RunnerE2eTest, AServerFailureAtTheLookupEndsTheSingleRun) {
  struct Case {
    const char* fault;
    const char* text;
  };
  const Case cases[] = {
      {R"({"cmd":"error_next","code":-1,"description":"The server is tired",)"
       R"("path":"/record/read"})",
       "The server is tired"},
      {R"({"cmd":"error_next","code":159,"description":"Ended for the test",)"
       R"("path":"/record/read"})",
       "The server has ended this session: Ended for the test"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(server_->Control(c.fault).find("true"), std::string::npos) << c.fault;
    const TOutcome outcome = RunApp("Tests.Text");
    EXPECT_EQ(outcome.code, kExitFailure) << outcome.output;
    EXPECT_FALSE(std::filesystem::exists(result_)) << c.text;
    const std::string error = ReadBytes(error_);
    EXPECT_NE(error.find(c.text), std::string::npos) << error;
  }
}

// A server that sends its TLS handshake a byte at a time ends the login
// once the whole handshake's time has passed (a setting of the user's
// registry, short here), with an error naming the server and what it did
// not finish, in the log and the error file.
TEST_F(RunnerE2eTest, AHandshakeThatDripsEndsTheLoginAtItsDeadline) {
  test::ScriptedPeer dripping("", "", "drip");
  TRegistry(home_ / ".config/Orvandel/registry.db")
      .WriteString("Software\\Orvandel\\orvandel.command\\Limits", "TlsHandshakeTimeoutMs",
                   "#N:300");
  const std::string host = "localhost:" + std::to_string(dripping.Port());
  const std::string text =
      "Server " + host + " did not complete the TLS handshake within 300 ms";
  ChildProcess child({kProgram, "-host", host, "-user", "demo", "-password", "demo", "-app",
                      "Tests.Text", "-out", result_},
                     true, true, Environment());
  child.CloseInput();
  const std::optional<int> code = child.WaitFor(60000);
  if (!code) ::kill(child.pid(), SIGKILL);
  const std::string output = child.ReadAll();
  ASSERT_TRUE(code.has_value()) << output;
  EXPECT_EQ(*code, kExitFailure) << output;
  EXPECT_NE(output.find("ERROR: " + text), std::string::npos) << output;
  EXPECT_EQ(ReadBytes(error_), kBom + text);
  EXPECT_FALSE(std::filesystem::exists(result_));
  // One deadline for the whole handshake: no second attempt gets its own.
  EXPECT_EQ(dripping.Count("dripping"), 1);
}

// A server's refusal text of any length, a reply's error or a handshake's
// refusal, reaches the error file and the output cut to a few KB, saying
// so, with its start kept.
TEST_F(RunnerE2eTest, ALongServerRefusalIsCutSayingSo) {
  const std::string description = "Too long: " + std::string(100000, 'x');
  ASSERT_NE(server_->Control(R"({"cmd":"error_next","code":-1,"description":")" + description +
                             R"(","path":"/record/read"})")
                .find("true"),
            std::string::npos);
  // A stand-in that refuses every handshake (a second attempt too).
  const test::SessionStandIn refusing({"--refuse-handshakes", description});
  for (const std::string& host : {server_->System(), refusing.System()}) {
    SCOPED_TRACE(host);
    ChildProcess child({kProgram, "-host", host, "-user", "demo", "-password", "demo", "-app",
                        "Tests.Text", "-out", result_},
                       true, true, Environment());
    child.CloseInput();
    const std::string output = child.ReadAll();
    EXPECT_EQ(child.Wait(), kExitFailure) << output.size();
    const std::string error = ReadBytes(error_);
    EXPECT_NE(error.find("Too long: xxx"), std::string::npos) << error.substr(0, 200);
    EXPECT_NE(error.find("(cut: the server's text held"), std::string::npos) << error.size();
    EXPECT_LT(error.size(), 8192u);
    EXPECT_LT(output.size(), 32768u);
  }
}

TEST_F(RunnerE2eTest, NoApplicationNamedIsAnError) {
  const TOutcome outcome = Run({"-user", "demo", "-password", "demo", "-out", result_});
  EXPECT_EQ(outcome.code, kExitFailure) << outcome.output;
  EXPECT_NE(ReadBytes(error_).find("No application to run: give -app <APP FULL NAME>"),
            std::string::npos);
}

TEST_F(RunnerE2eTest, AWrongPasswordIsAFailedLogin) {
  const TOutcome outcome =
      Run({"-user", "demo", "-password", "not-the-password", "-app", "Tests.Text", "-out", result_});
  EXPECT_EQ(outcome.code, kExitFailure);
  const std::string text =
      "Failed login to localhost:" + std::to_string(server_->Port()) + " with demo/****";
  EXPECT_NE(outcome.output.find(text), std::string::npos) << outcome.output;
  EXPECT_EQ(ReadBytes(error_), kBom + text);
  EXPECT_EQ(outcome.output.find("not-the-password"), std::string::npos);
}

// A login that cannot reach the server, or cannot trust it, ends the run
// with the connection's own text in the log and the error file, and the
// script engine started meanwhile goes without a trace.
TEST_F(RunnerE2eTest, ALoginThatCannotConnectEndsWithTheConnectionsText) {
  std::uint16_t closedPort = 0;
  {
    TTcpListener listener;
    listener.Listen(kLoopbackIPv4, 0);
    closedPort = listener.Port();
  }
  const std::string untrustedText =
      "The TLS certificate of server " + Server().System() +
      " was not accepted: unable to get local issuer certificate. A private certificate "
      "authority can be given in SSL_CERT_FILE or SSL_CERT_DIR";
  struct Case {
    std::string host;
    std::string certificates;  // SSL_CERT_FILE
    std::string text;
  };
  const Case cases[] = {
      {"localhost:" + std::to_string(closedPort), test::TestCertificates().ca,
       "Server 'localhost' is not accessable!"},
      // The system's store does not know the test CA.
      {Server().System(), home_ / "no-ca.pem", untrustedText},
  };
  for (const Case& c : cases) {
    std::ofstream(result_) << "stale result";
    const std::vector<std::string> argv{kProgram, "-host", c.host,       "-user", "demo",
                                        "-password", "demo", "-app", "Tests.Text", "-out",
                                        result_};
    const std::vector<std::string> environment{"HOME=" + home_.path(), "PATH=/usr/bin:/bin",
                                               "SSL_CERT_FILE=" + c.certificates};
    ChildProcess child(argv, true, true, environment);
    child.CloseInput();
    const std::optional<int> code = child.WaitFor(60000);
    if (!code) ::kill(child.pid(), SIGKILL);
    const std::string output = child.ReadAll();
    ASSERT_TRUE(code.has_value()) << c.text;
    EXPECT_EQ(*code, kExitFailure) << output;
    EXPECT_NE(output.find("ERROR: " + c.text), std::string::npos) << output;
    EXPECT_EQ(ReadBytes(error_), kBom + c.text);
    EXPECT_FALSE(std::filesystem::exists(result_)) << c.text;
  }
}

TEST_F(RunnerE2eTest, RefusedCommandLinesReachNoServer) {
  ScratchDir dir;
  const std::string fifo = dir / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::size_t before = server_->Requests().size();
  struct Case {
    std::vector<std::string> params;
    std::string refusal;
  };
  const Case cases[] = {
      {{"-in", "args.json"}, "'in: args.json' parameter must be an absolute file path."},
      {{"-out", "result.json"}, "'out: result.json' parameter must be an absolute file path."},
      // Neither waits for a writer nor reads without end.
      {{"-in", fifo}, "'in: " + fifo + "' must be a regular file"},
      {{"-in", "/dev/zero"}, "'in: /dev/zero' must be a regular file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> params{"-user", "demo", "-password", "demo", "-app", "Tests.Text"};
    params.insert(params.end(), c.params.begin(), c.params.end());
    const TOutcome outcome = Run(params);
    EXPECT_EQ(outcome.code, kExitRefused) << c.refusal;
    EXPECT_NE(outcome.output.find(c.refusal), std::string::npos) << outcome.output;
  }
  EXPECT_EQ(server_->Requests().size(), before);
}

// A refused run leaves no earlier result beside its exit code.
TEST_F(RunnerE2eTest, ARefusedRunRemovesAnEarlierRunsFiles) {
  std::ofstream(result_) << "stale result";
  std::ofstream(error_) << "stale error";
  const TOutcome outcome = RunApp("Tests.Text", {"-in", "args.json"});
  EXPECT_EQ(outcome.code, kExitRefused) << outcome.output;
  EXPECT_FALSE(std::filesystem::exists(result_));
  EXPECT_FALSE(std::filesystem::exists(error_));
}

// An application that does not exist is named in the error file.
TEST_F(RunnerE2eTest, AnUnknownApplicationIsNamedInTheErrorFile) {
  const TOutcome outcome = RunApp("Tests.Nowhere");
  EXPECT_EQ(outcome.code, kExitFailure) << outcome.output;
  const std::string error = ReadBytes(error_);
  EXPECT_TRUE(error.starts_with(kBom)) << error;
  EXPECT_NE(error.find("Error: Cannot import Tests.Nowhere. Module Tests.Nowhere does not exist "
                       "in the system.\r\n"),
            std::string::npos)
      << error;
  EXPECT_EQ(error.find("EISDIR"), std::string::npos) << error;
  EXPECT_EQ(error.find(">undefined"), std::string::npos) << error;
}

// Every regular file below the folder whose bytes hold the text.
std::vector<std::string> FilesHolding(const std::string& folder, const std::string& text) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && ReadBytes(entry.path()).find(text) != std::string::npos)
      found.push_back(entry.path());
  }
  return found;
}

// The application's arguments name the secret switches but carry no secret.
TEST_F(RunnerE2eTest, SecretsReachNoApplication) {
  const std::string token = EncodeLoginToken("demo", "demo");
  struct Case {
    std::vector<std::string> login;
    const char* named;
  };
  const Case cases[] = {
      {{"-user", "demo", "-password", "demo"}, R"("password":true)"},
      {{"-logintoken", token}, R"("logintoken":true)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> params = c.login;
    params.insert(params.end(), {"-app", "Tests.Args", "-out", result_});
    const TOutcome outcome = Run(params);
    ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output;
    const std::string result = ReadBytes(result_);
    EXPECT_NE(result.find(R"("app":"Tests.Args")"), std::string::npos) << result;
    EXPECT_NE(result.find(c.named), std::string::npos) << result;
    EXPECT_EQ(result.find(R"("password":")"), std::string::npos) << result;
    EXPECT_EQ(result.find(token), std::string::npos) << result;
    EXPECT_EQ(outcome.output.find(token), std::string::npos);
  }
  EXPECT_EQ(FilesHolding(home_.path(), token), std::vector<std::string>{});
  EXPECT_EQ(FilesHolding(out_.path(), token), std::vector<std::string>{});
  // Nor does an -in file put a value under a secret switch's name, also
  // when the password comes from the environment (no such switch given);
  // its other keys reach the application.
  const std::string in = out_ / "secrets.json";
  std::ofstream(in) << R"({"password":"planted","LoginToken":"planted","x":1})";
  const TOutcome outcome = Run({"-user", "demo", "-app", "Tests.Args", "-in", in, "-out", result_},
                               {"ORVANDEL_PASSWORD=demo"});
  ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output;
  const std::string result = ReadBytes(result_);
  EXPECT_NE(result.find(R"("x":1)"), std::string::npos) << result;
  EXPECT_EQ(result.find("planted"), std::string::npos) << result;
}

// A link planted at the result's name while the application runs is
// replaced by the result; its target stays as it was.
TEST_F(RunnerE2eTest, ALinkPlantedAtTheResultIsReplaced) {
  ScratchDir elsewhere;
  const std::string target = elsewhere / "target.txt";
  std::ofstream(target) << "untouched";
  ChildProcess child(Argv({"-user", "demo", "-password", "demo", "-app", "Tests.WaitFor",
                           "-path", result_, "-out", result_}),
                     true, true, Environment());
  child.CloseInput();
  // The earlier run's files went before the login; the application waits
  // for something to appear at the result's name.
  ASSERT_TRUE(child.ReadUntil("  User: demo", 60000)) << child.Unread();
  std::filesystem::create_symlink(target, result_);
  const std::string output = child.ReadAll();
  EXPECT_EQ(child.Wait(), kExitSuccess) << output;
  EXPECT_FALSE(std::filesystem::is_symlink(result_));
  EXPECT_EQ(ReadBytes(result_), std::string(kBom) + "ready");
  EXPECT_EQ(ReadBytes(target), "untouched");
}

TEST_F(RunnerE2eTest, ThePasswordMayComeFromTheEnvironment) {
  const TOutcome outcome = Run({"-user", "demo", "-app", "Tests.Text", "-out", result_},
                               {"ORVANDEL_PASSWORD=demo"});
  EXPECT_EQ(outcome.code, kExitSuccess) << outcome.output;
  EXPECT_EQ(ReadBytes(result_), std::string(kBom) + "abc");
}

// A run that never settles keeps pumping; its command line shows no
// password, and SIGTERM ends it.
TEST_F(RunnerE2eTest, AHangingRunEndsOnSigterm) {
  ChildProcess child(
      Argv({"-user", "demo", "-password", "demo", "-app", "Tests.Hang"}), true, true,
      Environment());
  child.CloseInput();
  // The environment lines come after the login, long after the secrets went.
  ASSERT_TRUE(child.ReadUntil("  User: demo", 60000)) << child.Unread();
  std::ifstream file("/proc/" + std::to_string(child.pid()) + "/cmdline", std::ios::binary);
  const std::string cmdline{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_NE(cmdline.find("Tests.Hang"), std::string::npos);
  using namespace std::string_literals;
  EXPECT_NE(cmdline.find("-password\0"s), std::string::npos);
  EXPECT_EQ(cmdline.find("-password\0demo\0"s), std::string::npos) << "the password is overwritten";
  ::kill(child.pid(), SIGTERM);
  EXPECT_EQ(child.WaitFor(30000), -1);  // ended by the signal
}

// A run() whose promise nothing alive can settle any more ends as soon as
// that is so, as node ends a program whose top-level await nothing can
// settle: exit code 1, the log and the error file say why, no result. A
// timer cleared before it fires or one that was unref()'d keeps nothing
// alive; a module whose top level waits for ever never loads. A promise that
// a timer, a socket, a platform Timer or an asynchronous native call settles
// still delivers its result, however long the loop has nothing else to do.
TEST_F(RunnerE2eTest, ARunThatNothingLeftCanSettleEnds) {
  struct Case {
    const char* app;
    const char* t;
    const char* result;  // null: the run ends unsettled
  };
  const Case cases[] = {
      {"Tests.Hang", "nothing", nullptr},
      {"Tests.Hang", "await", nullptr},
      {"Tests.Hang", "cleared", nullptr},
      {"Tests.Hang", "unref", nullptr},
      {"Tests.Stuck", "module", nullptr},
      {"Tests.Hang", "timer", "settled by a timer"},
      {"Tests.Hang", "socket", "settled by a socket"},
      {"Tests.Hang", "Timer", "settled by a Timer"},
      {"Tests.Hang", "native", "settled by a native call"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.app) + " " + c.t);
    std::filesystem::remove(result_);
    std::filesystem::remove(error_);
    const TOutcome outcome = RunAppWithin(c.app, 60000, {"-t", c.t, "-ms", "300"});
    if (c.result != nullptr) {
      ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output << ReadBytes(error_);
      EXPECT_EQ(ReadBytes(result_), std::string(kBom) + c.result);
      EXPECT_FALSE(std::filesystem::exists(error_));
      continue;
    }
    EXPECT_EQ(outcome.code, kExitFailure) << outcome.output;
    EXPECT_EQ(ReadBytes(error_), std::string(kBom) + kUnsettledText);
    EXPECT_FALSE(std::filesystem::exists(result_));
    EXPECT_NE(outcome.output.find(std::string("ERROR: ") + kUnsettledText), std::string::npos)
        << outcome.output;
  }
}

// Ctrl-C (SIGINT) and a closed terminal (SIGHUP) end a run that never
// settles as SIGTERM does: with the log line and the error file.
TEST_F(RunnerE2eTest, AHangingRunEndedBySigintOrSighupLeavesATrace) {
  for (const auto& [signal, name] : {std::pair{SIGINT, "SIGINT"}, std::pair{SIGHUP, "SIGHUP"}}) {
    SCOPED_TRACE(name);
    const std::string text = std::string("The run was ended by the signal ") + name;
    ChildProcess child(
        Argv({"-user", "demo", "-password", "demo", "-app", "Tests.Hang", "-out", result_}),
        true, true, Environment());
    child.CloseInput();
    ASSERT_TRUE(child.ReadUntil("  User: demo", 60000)) << child.Unread();
    ::kill(child.pid(), signal);
    EXPECT_EQ(child.WaitFor(60000), -1);  // ended by the signal
    const std::string output = child.ReadAll();
    EXPECT_EQ(ReadBytes(error_), std::string(kBom) + text);
    EXPECT_FALSE(std::filesystem::exists(result_));
    EXPECT_NE(output.find("ERROR: " + text), std::string::npos) << output;
  }
}

// A signal that comes as the process starts, before it could do anything,
// still leaves the run's trace, and no earlier run's files under its names.
// The starter holds SIGTERM blocked, so that the signal sent at once is
// surely one of the very start, whenever the process gets to run.
TEST_F(RunnerE2eTest, ASigtermAtTheVeryStartLeavesATraceAndNoEarlierFiles) {
  std::ofstream(result_) << "an earlier run's result";
  std::ofstream(error_) << "an earlier run's error";
  sigset_t term, before;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &term, &before);
  std::optional<ChildProcess> child;
  child.emplace(Argv({"-user", "demo", "-password", "demo", "-app", "Tests.Text", "-out",
                      result_}),
                true, true, Environment());
  ::kill(child->pid(), SIGTERM);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  child->CloseInput();
  const std::optional<int> code = child->WaitFor(60000);
  const std::string output = child->ReadAll();
  ASSERT_TRUE(code.has_value()) << output;
  EXPECT_EQ(*code, -1) << output;  // ended by the signal
  EXPECT_EQ(ReadBytes(error_), std::string(kBom) + "The run was ended by the signal SIGTERM");
  EXPECT_FALSE(std::filesystem::exists(result_));
  EXPECT_NE(output.find("ERROR: The run was ended by the signal SIGTERM"), std::string::npos)
      << output;
}

// Whether the main thread of the process has been asleep in a futex wait (a
// lock or a future) for several looks in a row, some milliseconds apart.
bool MainThreadWaits(pid_t pid) {
  const std::string wchan = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                            "/wchan";
  for (int look = 0; look < 5; ++look) {
    if (ReadBytes(wchan).find("futex") == std::string::npos) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A SIGTERM while the login waits for a slow server leaves its trace as one
// during the run does: the log line and the error file. The stand-in holds
// the login's reply; the signal comes as soon as the login is held (node
// is then most likely still starting beside it, its own start resetting
// the signal handlers), or once the engine has started (the main thread
// then waits for the login alone). One after the result file is whole
// (while the logout is held) still ends the run by the signal: the result
// stays, and the error file says why the exit code is not a success's.
TEST_F(RunnerE2eTest, ASigtermDuringTheLoginLeavesATrace) {
  struct Case {
    const char* name;
    const char* stall;
    bool engineStarted;  // the signal waits for the main thread to wait
    const char* text;
  };
  const Case cases[] = {
      {"engine starting", R"({"cmd":"stall_next","seconds":120})", false,
       "The run was ended by the signal SIGTERM"},
      {"engine started", R"({"cmd":"stall_next","seconds":120})", true,
       "The run was ended by the signal SIGTERM"},
      {"logout", R"({"cmd":"stall_next","seconds":120,"path":"/logout"})", false,
       "The run was ended by the signal SIGTERM after its result was written in full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(server_->Control(c.stall).find("true"), std::string::npos);
    ChildProcess child(Argv({"-user", "demo", "-password", "demo", "-app", "Tests.Text", "-out",
                             result_}),
                       true, true, Environment());
    child.CloseInput();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool held = false;
    while (!held && std::chrono::steady_clock::now() < deadline) {
      held =
          server_->Control(R"({"cmd":"faults"})").find("\"stalling\": 1") != std::string::npos &&
          (!c.engineStarted || MainThreadWaits(child.pid()));
      if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(child.pid(), SIGTERM);
    const std::optional<int> code = child.WaitFor(60000);
    server_->Control(R"({"cmd":"release"})");
    if (!code) ::kill(child.pid(), SIGKILL);
    const std::string output = child.ReadAll();
    // The released request leaves the stand-in's count of held requests a
    // moment later: the next case must not take it for its own.
    bool released = false;
    while (!released && std::chrono::steady_clock::now() < deadline + std::chrono::seconds(60)) {
      released = server_->Control(R"({"cmd":"faults"})").find("\"stalling\": 0") !=
                 std::string::npos;
      if (!released) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(released) << "a held request was never released";
    ASSERT_TRUE(held) << "the request was not held: " << output;
    ASSERT_TRUE(code.has_value()) << output;
    EXPECT_EQ(*code, -1) << output;  // ended by the signal
    EXPECT_EQ(ReadBytes(error_), std::string(kBom) + c.text);
    EXPECT_EQ(std::filesystem::exists(result_), std::string(c.name) == "logout");
    EXPECT_NE(output.find(std::string("ERROR: ") + c.text), std::string::npos) << output;
  }
}

// A SIGTERM while an extraction writes its files removes the hidden files
// it was writing beside the user's: the user's folder holds what it held.
TEST_F(RunnerE2eTest, ASigtermDuringAnExtractionLeavesNoPartOfIt) {
  namespace fs = std::filesystem;
  const fs::path archive = home_ / "big.zip";
  const fs::path target = home_ / "target";
  fs::create_directories(target);
  std::ofstream(target / "b.txt") << "mine";
  // 1 GiB of zeros, a few MB packed: inflating it takes long enough to be
  // caught in the middle.
  ASSERT_EQ(std::system(("python3 -c \"import sys, zipfile\n"
                         "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, "
                         "compresslevel=1) as z:\n"
                         "  z.writestr('b.txt', 'new')\n"
                         "  with z.open('big.bin', 'w', force_zip64=True) as f:\n"
                         "    for i in range(1024): f.write(bytes(1 << 20))\" " +
                         archive.string())
                            .c_str()),
            0);
  ChildProcess child(Argv({"-user", "demo", "-password", "demo", "-app", "Tests.Unzip",
                           "-archive", archive.string(), "-target", target.string(), "-out",
                           result_}),
                     true, true, Environment());
  child.CloseInput();
  const auto writing = [&] {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(target, error))
      if (entry.path().filename().string().rfind(".big.bin.", 0) == 0) return true;
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool caught = false;
  while (!caught && std::chrono::steady_clock::now() < deadline) {
    caught = writing();
    if (!caught) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(child.pid(), SIGTERM);
  const std::optional<int> code = child.WaitFor(60000);
  if (!code) ::kill(child.pid(), SIGKILL);
  const std::string output = child.ReadAll();
  ASSERT_TRUE(caught) << "the extraction was never seen writing: " << output;
  ASSERT_TRUE(code.has_value()) << output;
  EXPECT_EQ(*code, -1) << output;  // ended by the signal
  EXPECT_EQ(ReadBytes(error_), std::string(kBom) + "The run was ended by the signal SIGTERM");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(target))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"b.txt"});
  EXPECT_EQ(ReadBytes(target / "b.txt"), "mine");
}

TEST_F(RunnerE2eTest, ARunGoesFromLoginToLogout) {
  const std::size_t before = server_->Requests().size();
  ASSERT_EQ(RunApp("Tests.Text").code, kExitSuccess);
  const std::vector<test::LoggedRequest> requests = server_->Requests();
  ASSERT_GT(requests.size(), before + 2);
  EXPECT_EQ(requests[before].path, "/login");
  EXPECT_EQ(requests.back().path, "/logout");
  for (std::size_t i = before; i < requests.size(); ++i)
    EXPECT_EQ(requests[i].outcome, "ok") << requests[i].path;
}

// newInstance never hangs, whichever way the script is running when it
// calls it. The target's run() itself runs in a promise continuation (the
// runner application awaits the import first), as do the continuations
// after an await and a timer's callback: none of them can wait for an
// import, so an application not loaded yet is refused with the error that
// names newInstanceAsync, and a loaded one is constructed at once. A Timer's
// tick is a callback of the event loop as a setTimeout callback is: the
// call is refused there too.
TEST_F(RunnerE2eTest, NewInstanceNeverHangs) {
  const TOutcome outcome = RunApp("Tests.Waits");
  ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output;
  const auto refusedFor = [](const std::string& app) {
    return "\"App " + app +
           " cannot be loaded while a script waits: newInstance can only construct an "
           "application whose module is loaded already. Use newInstanceAsync to load it.\"";
  };
  EXPECT_EQ(ReadBytes(result_),
            std::string(kBom) + "{\"first\":{\"top\":" + refusedFor("Tests.Text") +
                ",\"native\":" + refusedFor("Tests.Echo") + ",\"promise\":" +
                refusedFor("Tests.Object") + ",\"timer\":" + refusedFor("Tests.Big") +
                ",\"callback\":" + refusedFor("Tests.Http") +
                "},\"then\":{\"native\":\"Hello\",\"promise\":\"Hello\","
                "\"timer\":\"Hello\",\"callback\":\"Hello\"}}");
}

// An asynchronous select reads with the rights of the session that was
// current when the script called it, even when the script closes that
// session's context before the request leaves: the class of data classes
// may be read by an administrator only.
TEST_F(RunnerE2eTest, AnAsynchronousSelectKeepsTheSessionOfItsCall) {
  struct Case {
    const char* user;
    const char* password;
    const char* other;
    const char* expected;
  };
  const Case cases[] = {
      {"demo", "demo", "root", R"({"inner":"read","distinct":"read","outer":"refused"})"},
      {"root", "root", "demo", R"({"inner":"refused","distinct":"refused","outer":"read"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    const TOutcome outcome =
        Run({"-user", c.user, "-password", c.password, "-app", "Tests.Sessions", "-out", result_,
             "-other", c.other, "-secret", c.other, "-at", server_->System()});
    ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output;
    EXPECT_EQ(ReadBytes(result_), std::string(kBom) + c.expected);
  }
}

constexpr const char* kOpenAtEnd =
    "The transaction was rolled back: a transaction scope was still open when the run ended, "
    "so its work was not finished";

// Transaction scopes in applications, against a stand-in with orders and
// their lines: each case saves orders named after the test, and a second run
// (a second session) reads what the server holds of them.
class RunnerScopesE2eTest : public RunnerE2eTest {
 protected:
  static void SetUpTestSuite() {
    scopes_ = std::make_unique<SessionStandIn>(std::vector<std::string>{},
                                               ORV_FIXTURES_DIR "/runner_scopes/seed");
  }
  static void TearDownTestSuite() { scopes_.reset(); }
  const SessionStandIn& Server() const override { return *scopes_; }

  // A case of Tests.Scopes; a second Session it opens logs in to this server.
  TOutcome RunCase(const std::string& name, const std::string& scenario,
                   const std::vector<std::string>& more = {}) const {
    std::vector<std::string> params{"-case", scenario, "-name", name, "-at", Server().System()};
    params.insert(params.end(), more.begin(), more.end());
    return RunAppWithin("Tests.Scopes", 120000, params);
  }
  // The run failed with the words of a scope left open, and delivered nothing.
  void ExpectFailedWithAScopeOpen(const TOutcome& outcome) const {
    EXPECT_EQ(outcome.code, kExitFailure) << outcome.output;
    EXPECT_FALSE(std::filesystem::exists(result_));
    EXPECT_EQ(ReadBytes(error_), std::string(kBom) + kOpenAtEnd) << outcome.output;
  }
  // What the server holds of the orders whose names start with the text.
  std::string Stored(const std::string& name) const {
    const TOutcome outcome = RunCase(name, "read");
    EXPECT_EQ(outcome.code, kExitSuccess) << outcome.output;
    const std::string text = ReadBytes(result_);
    return text.substr(std::min(text.size(), std::string(kBom).size()));
  }
  std::string Result() const { return ReadBytes(result_).substr(std::string(kBom).size()); }

  // A case run by another user (root) with a home, and so a cache, of its own.
  TOutcome RunForAnotherUser(const std::string& name, const std::string& scenario) const {
    ScratchDir home;
    ChildProcess child(Argv({"-user", "root", "-password", "root-secret", "-app", "Tests.Scopes",
                             "-out", result_, "-case", scenario, "-name", name, "-at",
                             Server().System()}),
                       true, true,
                       std::vector<std::string>{"HOME=" + home.path(), "PATH=/usr/bin:/bin",
                                                "SSL_CERT_FILE=" + test::TestCertificates().ca});
    child.CloseInput();
    TOutcome outcome;
    const std::optional<int> code = child.WaitFor(120000);
    if (!code) ::kill(child.pid(), SIGKILL);
    outcome.output = child.ReadAll();
    outcome.code = code ? *code : child.Wait();
    EXPECT_EQ(outcome.code, kExitSuccess) << outcome.output << ReadBytes(error_);
    return outcome;
  }
  std::string StoredForAnotherUser(const std::string& name) const {
    RunForAnotherUser(name, "read");
    const std::string text = ReadBytes(result_);
    return text.substr(std::min(text.size(), std::string(kBom).size()));
  }

  // Runs the scenario ("stalledInScope" unless named) with the faults armed, waits until
  // the stand-in holds a reply back, arms the further faults, sends SIGTERM,
  // and waits for the end far less long than the stall and the reply's
  // deadline last. The stall is released afterwards.
  struct TTermed {
    std::optional<int> code;
    std::string output;
  };
  TTermed TermWhileStalled(const std::string& name, const std::vector<const char*>& faults,
                           const std::vector<const char*>& whileStalled,
                           const char* scenario = "stalledInScope") const {
    for (const char* fault : faults)
      EXPECT_NE(Server().Control(fault).find("true"), std::string::npos) << fault;
    ChildProcess child(Argv({"-user", "demo", "-password", "demo", "-app", "Tests.Scopes", "-out",
                             result_, "-case", scenario, "-name", name, "-at",
                             Server().System()}),
                       true, true, Environment());
    child.CloseInput();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool held = false;
    while (!held && std::chrono::steady_clock::now() < deadline) {
      held = Server().Control(R"({"cmd":"faults"})").find("\"stalling\": 1") != std::string::npos;
      if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (const char* fault : whileStalled)
      EXPECT_NE(Server().Control(fault).find("true"), std::string::npos) << fault;
    ::kill(child.pid(), SIGTERM);
    TTermed termed;
    termed.code = child.WaitFor(60000);
    Server().Control(R"({"cmd":"release"})");
    if (!termed.code) ::kill(child.pid(), SIGKILL);
    termed.output = child.ReadAll();
    EXPECT_TRUE(held) << "no reply was held back: " << termed.output;
    return termed;
  }

  // Runs each scenario, which must succeed with what the script saw, and
  // reads back what the server holds.
  struct TSeenAndStored {
    const char* name;
    const char* scenario;
    const char* seen;
    const char* stored;
  };
  void RunAll(std::initializer_list<TSeenAndStored> cases) const {
    for (const TSeenAndStored& c : cases) {
      SCOPED_TRACE(c.scenario);
      const TOutcome outcome = RunCase(c.name, c.scenario);
      ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output;
      EXPECT_EQ(Result(), c.seen);
      EXPECT_EQ(Stored(c.name), c.stored);
    }
  }

  static inline std::unique_ptr<SessionStandIn> scopes_;
};

constexpr const char* kForgotten =
    "The transaction was rolled back: a transaction scope inside it was let go while open, so "
    "its work was not finished";

// The outer scope's end while the inner one is open rolls everything back at
// once and raises; the work after it runs in its own transaction. Inner
// scopes that roll back doom the transaction the same way. No collection
// is involved.
TEST_F(RunnerScopesE2eTest, InnerScopesForgottenOrRolledBackRollEverythingBack) {
  TOutcome outcome = RunCase("Nested", "nested");
  ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output;
  EXPECT_EQ(Result(), std::string(R"({"ended":")") + kForgotten + R"(","after":")" +
                          kForgotten + R"(","again":")" + kForgotten + R"("})");
  EXPECT_EQ(Stored("Nested"), "Nested-end=0");

  outcome = RunCase("Doomed", "innerRollback");
  ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output;
  EXPECT_EQ(Result(), R"({"ended":"The transaction was rolled back: a transaction scope inside )"
                      R"(it was rolled back, so its work was not finished"})");
  EXPECT_EQ(Stored("Doomed"), "");

  // A middle scope that forgets the innermost dooms the transaction for the
  // outermost: the work saved while it is open rolls back with it.
  outcome = RunCase("Middle", "middleForgotten");
  ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output;
  EXPECT_EQ(Result(), std::string(R"({"ended":true,"outer":")") + kForgotten + R"("})");
  EXPECT_EQ(Stored("Middle"), "Middle-end=0");
}

// Scopes that the outermost scope's end forgot are still the script's open
// scopes until it ends them: the work their owners do meanwhile is refused
// (or, in a scope opened meanwhile, doomed), never committed on its own,
// and the work after they ended is plain. Two interleaved async functions
// meet this as a matter of course.
TEST_F(RunnerScopesE2eTest, WorkInScopesTheOutermostForgotNeverCommits) {
  TOutcome outcome = RunCase("Interleaved", "interleaved");
  ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output;
  EXPECT_EQ(Result(), std::string(R"({"A":")") + kForgotten + R"(","B2":")" + kForgotten +
                          R"(","B":")" + kForgotten + R"("})");
  EXPECT_EQ(Stored("Interleaved"), "Interleaved-end=0");

  outcome = RunCase("Outer", "outerRolledBack");
  ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output;
  EXPECT_EQ(Result(), std::string(R"({"ok":true,"ended":")") + kForgotten + R"(","bEnd":""})");
  EXPECT_EQ(Stored("Outer"), "Outer-after=0");
}

// A run that ends with a scope open rolls it back and fails: the error file
// says why, in the same words whether the collector took the scope or not,
// and there is no result. A save still waiting to be sent then is never
// sent; a scope the collector took across an await decides nothing: the
// work after it joins its transaction, also in a scope opened later.
TEST_F(RunnerScopesE2eTest, ARunEndingWithAScopeOpenFailsAndKeepsNothing) {
  struct Case {
    const char* name;
    const char* scenario;
  };
  const Case cases[] = {
      {"Open", "leftOpen"},          {"InFlight", "inFlightLeftOpen"},
      {"Taken1", "collectedAcrossAwait"}, {"Taken2", "collectedAcrossAwait"},
      {"Taken3", "collectedAcrossAwait"}, {"TakenScope", "collectedThenScope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    const TOutcome outcome = RunCase(c.name, c.scenario);
    EXPECT_EQ(outcome.code, kExitFailure) << outcome.output;
    EXPECT_FALSE(std::filesystem::exists(result_));
    EXPECT_NE(ReadBytes(error_).find("The transaction was rolled back: a transaction scope was "
                                     "still open when the run ended, so its work was not "
                                     "finished"),
              std::string::npos)
        << ReadBytes(error_);
    EXPECT_EQ(ReadBytes(error_).find("let go"), std::string::npos) << ReadBytes(error_);
    EXPECT_EQ(Stored(c.name), "");
  }
}

// A save called before a scope opened runs as it would have then, outside
// it: the scope's rollback keeps it.
TEST_F(RunnerScopesE2eTest, ASaveCalledBeforeAScopeStaysOutOfIt) {
  const TOutcome outcome = RunCase("Early", "calledBefore");
  ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output;
  EXPECT_EQ(Stored("Early"), "Early-pre=1");
}

// A delete that rolled back leaves the record as it was before it, in its
// list, to be changed and saved; a record whose delete committed refuses a
// save.
TEST_F(RunnerScopesE2eTest, ARolledBackDeleteGivesTheRecordBack) {
  TOutcome outcome = RunCase("Undeleted", "deleteRolledBack");
  ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output;
  EXPECT_EQ(Result(), R"({"modified":true,"count":1,"saved":""})");
  EXPECT_EQ(Stored("Undeleted"), "Undeleted=9");

  outcome = RunCase("Deleted", "deleteCommitted");
  ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output;
  EXPECT_NE(Result().find("was deleted and cannot be saved"), std::string::npos) << Result();
  EXPECT_EQ(Stored("Deleted"), "");
}

// A record saved twice in a scope that rolls back comes back as it was
// before its first save there, details and deleted details with it, and
// saving again stores exactly that.
TEST_F(RunnerScopesE2eTest, ARecordSavedTwiceInARolledBackScopeComesBackAsBeforeTheFirst) {
  RunAll({
      {"Twice", "newSavedTwice", R"({"qty":1,"lines":1,"isNew":true})", "Twice=1[L1=1]"},
      {"Again", "storedSavedTwice", R"({"qty":2,"lines":2,"modified":true})",
       "Again=2[L1=1 L2=2]"},
      {"Reread", "readSavedTwice", R"({"qty":2,"lines":2,"modified":true})",
       "Reread=2[L1=1 L2=2]"},
  });
}

// An order read by a select of some of its fields saves what it read and
// was given: its name, a must-have field it never read, is no missing value
// and keeps what the server holds, in a scope or out of one; given no value,
// the name is missing and nothing more is stored.
TEST_F(RunnerScopesE2eTest, AnOrderReadInPartKeepsTheMustHaveFieldItNeverRead) {
  RunAll({
      {"Part", "partialSaved", R"({"unread":"undefined","refused":"Field NAME is missing a value"})",
       "Part=8"},
      {"InScope", "partialSavedInScope",
       R"({"unread":"undefined","refused":"Field NAME is missing a value"})", "InScope=8"},
  });
}

// Every save in a scope goes through its transaction, whatever record it is,
// and a record made in a scope saves on its own after the scope.
TEST_F(RunnerScopesE2eTest, EverySaveInAScopeJoinsItAndRecordsOutliveIt) {
  TOutcome outcome = RunCase("Before", "madeBefore");
  ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output;
  EXPECT_EQ(Result(), R"({"modified":true,"qty":5})");
  EXPECT_EQ(Stored("Before"), "Before=5") << "saved again after the rollback";

  outcome = RunCase("Read", "readInScope");
  ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output;
  EXPECT_EQ(Result(), R"({"count":1})");
  EXPECT_EQ(Stored("Read"), "Read=1") << "the edit of a record read in the scope rolled back";

  outcome = RunCase("Later", "createCommitEdit");
  ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output;
  EXPECT_EQ(Stored("Later"), "Later=3");
}

// A scope opened while a second Session (root) is current fails the run when
// it is still open at the end, as one of the run's own session does: rolled
// back, whether the Session is kept, let go and logged out before the end,
// still current, or the scope itself let go. Committed, its work is stored.
// The run's own user reads the server's copy back.
TEST_F(RunnerScopesE2eTest, AScopeLeftOpenInASecondSessionFailsTheRunAndKeepsNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {"Kept", "secondKept"},
      {"LetGo", "secondLetGo"},
      {"Current", "secondContextOpen"},
      {"ScopeLetGo", "secondScopeLetGo"},
  };
  for (const auto& [name, scenario] : cases) {
    SCOPED_TRACE(scenario);
    ExpectFailedWithAScopeOpen(RunCase(name, scenario));
    EXPECT_EQ(Stored(name), "");
  }
  const TOutcome outcome = RunCase("Committed", "secondCommitted");
  ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output << ReadBytes(error_);
  EXPECT_EQ(Stored("Committed"), "Committed=0");
}

// What callbacks do after run() settled is still the run's: a scope they
// leave open (in the run's session or a second one) or a failure nobody
// handles, such as a commit that fails where nobody awaits it, fails the
// run. The error file names it and no result is written; a second run reads
// what the server holds. A rejection the script handles fails nothing; a
// scope a tick or an immediate commits was not left open; asynchronous saves
// nobody awaited end before the run does, with what their callbacks do.
TEST_F(RunnerScopesE2eTest, WorkLeftUnfinishedBesideTheRunFailsIt) {
  struct Case {
    const char* name;
    const char* scenario;
    const char* error;  // in the error file; none: the run succeeds
    const char* stored;
  };
  const Case cases[] = {
      {"Job", "afterSettleJob", kOpenAtEnd, ""},
      {"Tick", "afterSettleTick", kOpenAtEnd, ""},
      {"Immediate", "afterSettleImmediate", kOpenAtEnd, ""},
      {"SecondLate", "afterSettleSecond", kOpenAtEnd, ""},
      {"SecondImmediate", "afterSettleSecondImmediate", kOpenAtEnd, ""},
      {"Unawaited", "unawaitedCommitFails",
       "Unhandled promise rejection: Error: The transaction was rolled back: a transaction scope "
       "inside it was rolled back, so its work was not finished",
       ""},
      {"RejMid", "rejectedMidRun", "Unhandled promise rejection: Error: RejMid was refused",
       "RejMid=0"},
      {"Thrown", "throwsAfterSettle", "Uncaught exception: Error: Thrown failed late", ""},
      {"ThrownImmediate", "throwsInImmediateAfterSettle",
       "Uncaught exception: Error: ThrownImmediate failed late", ""},
      {"Handled", "rejectionHandled", nullptr, "Handled=0"},
      {"PostTickCommit", "commitInTick", nullptr, "PostTickCommit=3"},
      {"PostImmediateCommit", "commitInImmediate", nullptr, "PostImmediateCommit=3"},
      {"PostTickInOpen", "leftOpenSaveInTick", kOpenAtEnd, ""},
      {"DroppedSave", "unawaitedSaveAsync", nullptr, "DroppedSave=1"},
      {"DroppedThen", "thenOfUnawaitedSaveAsync", nullptr, "DroppedThen-then=2, DroppedThen=1"},
      {"DroppedCommit", "commitAfterSaveAsync", nullptr, "DroppedCommit=5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    const TOutcome outcome = RunCase(c.name, c.scenario);
    if (c.error == nullptr) {
      EXPECT_EQ(outcome.code, kExitSuccess) << outcome.output << ReadBytes(error_);
      EXPECT_EQ(Result(), "ok");
    } else {
      EXPECT_EQ(outcome.code, kExitFailure) << outcome.output;
      EXPECT_FALSE(std::filesystem::exists(result_));
      EXPECT_NE(ReadBytes(error_).find(c.error), std::string::npos) << ReadBytes(error_);
    }
    EXPECT_EQ(Stored(c.name), c.stored);
  }
}

// A process that a script's process.exit or a SIGTERM ends with a scope open
// (of its session or a second one) rolls its transactions back first: the
// run fails as such ends do, nothing of the scope is stored, and the next
// run saves in the same table at once (no lock is left behind). The SIGTERM
// comes while the script keeps the main thread busy, or while the run's own
// end rolls the scope back, which neither races the signal's rollback nor
// says the transaction was kept.
TEST_F(RunnerScopesE2eTest, AProcessEndedWithAScopeOpenLeavesNoTransaction) {
  struct Case {
    const char* name;
    const char* scenario;
    int code;
    const char* error;
  };
  std::vector<Case> cases{
      {"Termed", "sigtermInScope", -1, "The run was ended by the signal SIGTERM"},
      {"TermedAfterResult", "sigtermAfterResultInScope", -1,
       "The run was ended by the signal SIGTERM"}};
#if !ORV_ADDRESS_SANITIZER
  // An exit from inside script leaves its objects to the operating system,
  // which LeakSanitizer reports as leaks.
  cases.push_back({"Exited", "exitInScope", kExitFailure,
                   "The script ended the process with exit code 0"});
  cases.push_back({"SecondExited", "exitInSecondScope", kExitFailure,
                   "The script ended the process with exit code 0"});
  cases.push_back({"CollectedExited", "exitAfterSecondSessionCollected", kExitFailure,
                   "The script ended the process with exit code 0"});
  // After run() delivered its result: the scope left open fails the run.
  cases.push_back({"ExitedAfterResult", "exitAfterResultInScope", kExitFailure, kOpenAtEnd});
  cases.push_back({"Exited3AfterResult", "exit3AfterResultInScope", 3, kOpenAtEnd});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    const TOutcome outcome = RunCase(c.name, c.scenario);
    EXPECT_EQ(outcome.code, c.code) << outcome.output;
    EXPECT_EQ(ReadBytes(error_), std::string(kBom) + c.error) << outcome.output;
    EXPECT_FALSE(std::filesystem::exists(result_));
    const TOutcome after = RunCase(std::string(c.name) + "-after", "plain");
    EXPECT_EQ(after.code, kExitSuccess) << after.output << ReadBytes(error_);
    EXPECT_EQ(Stored(c.name), std::string(c.name) + "-after=0");
  }
}

// A SIGTERM while a request of the script waits for a reply that the server
// holds back, inside a scope that has written: the process rolls the scope's
// transaction back over a connection of its own at once and ends, long
// before the reply's deadline (the stall outlasts the test). The same while
// the connection is made again after a break, its re-login held back. A
// second session (another user, a cache of its own) finds nothing of the
// scope's work and saves in the same table (no lock is left).
TEST_F(RunnerScopesE2eTest, ASigtermWhileARequestStallsInAScopeRollsBackAtOnce) {
  struct Case {
    const char* name;
    std::vector<const char*> faults;
  };
  const Case cases[] = {
      {"Stalled", {R"({"cmd":"stall_next","seconds":900,"path":"/record/query/select"})"}},
      {"Reconnecting",
       {R"({"cmd":"drop_next","when":"before_reply","path":"/record/query/select"})",
        R"({"cmd":"stall_next","seconds":900,"path":"/login","skip":1})"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = Server().Requests().size();
    const TTermed termed = TermWhileStalled(c.name, c.faults, {});
    ASSERT_TRUE(termed.code.has_value()) << "still running: " << termed.output;
    EXPECT_EQ(*termed.code, -1) << termed.output;  // ended by the signal
    const std::string text = "The run was ended by the signal SIGTERM";
    EXPECT_EQ(ReadBytes(error_), std::string(kBom) + text);
    EXPECT_FALSE(std::filesystem::exists(result_));
    EXPECT_NE(termed.output.find("ERROR: " + text), std::string::npos) << termed.output;
    // The scope wrote in its transaction, and that transaction was rolled
    // back.
    const std::vector<test::LoggedRequest> requests = Server().Requests();
    std::int64_t written = 0;
    bool rolledBack = false;
    for (std::size_t i = before; i < requests.size(); ++i) {
      if (requests[i].path == "/record/add" && requests[i].tid != 0) written = requests[i].tid;
      rolledBack = rolledBack || (requests[i].path == "/transaction/rollback" &&
                                  requests[i].tid == written && requests[i].outcome == "ok");
    }
    EXPECT_NE(written, 0) << "nothing was written in a transaction";
    EXPECT_TRUE(rolledBack);
    EXPECT_EQ(StoredForAnotherUser(c.name), "");
    const std::string after = std::string(c.name) + "-after";
    EXPECT_EQ(RunForAnotherUser(after, "plain").code, kExitSuccess);
    EXPECT_EQ(StoredForAnotherUser(c.name), after + "=0");
  }
}

// A SIGTERM while the run's own end of a scope waits for its reply, which
// the server holds back after carrying the request out: the end of the
// process finds the transaction no longer open, which keeps nothing open.
// The error file says only that the signal ended the run, another user
// saves at once, and what is stored is what the request did: nothing of a
// rollback, the work of a commit.
TEST_F(RunnerScopesE2eTest, ASigtermWhileTheRunEndsAScopeLeavesNothingOpen) {
  struct Case {
    const char* name;
    const char* scenario;
    const char* fault;
    const char* stored;
  };
  const Case cases[] = {
      {"HeldRollback", "leftOpen",
       R"({"cmd":"stall_next","seconds":900,"path":"/transaction/rollback"})", ""},
      {"HeldCommit", "commitInImmediate",
       R"({"cmd":"stall_next","seconds":900,"path":"/transaction/commit"})", "HeldCommit=3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TTermed termed = TermWhileStalled(c.name, {c.fault}, {}, c.scenario);
    ASSERT_TRUE(termed.code.has_value()) << "still running: " << termed.output;
    EXPECT_EQ(*termed.code, -1) << termed.output;
    EXPECT_EQ(ReadBytes(error_), std::string(kBom) + "The run was ended by the signal SIGTERM")
        << termed.output;
    EXPECT_EQ(StoredForAnotherUser(c.name), c.stored);
    const std::string after = std::string(c.name) + "-after";
    EXPECT_EQ(RunForAnotherUser(after, "plain").code, kExitSuccess);
  }
}

// When the server cannot be reached for the rollback (here it refuses the
// rollback's connection), the run says so in its log and error file, and the
// transaction stays on the server until its session ends.
TEST_F(RunnerScopesE2eTest, ARollbackAtASigtermThatFailsIsReported) {
  const TTermed termed = TermWhileStalled(
      "Unreachable", {R"({"cmd":"stall_next","seconds":900,"path":"/record/query/select"})"},
      {R"({"cmd":"refuse_next_handshake","reason":"Not now"})"});
  ASSERT_TRUE(termed.code.has_value()) << "still running: " << termed.output;
  EXPECT_EQ(*termed.code, -1) << termed.output;
  const std::string text =
      "The run was ended by the signal SIGTERM; a transaction the run left open could not be "
      "rolled back, and the server keeps it until its session ends";
  EXPECT_EQ(ReadBytes(error_), std::string(kBom) + text);
  EXPECT_NE(termed.output.find("ERROR: " + text), std::string::npos) << termed.output;
  EXPECT_NE(termed.output.find("Not now"), std::string::npos) << termed.output;
  // The session's end takes the transaction, and its locks, with it.
  const std::string sessions = Server().Control(R"({"cmd":"sessions"})");
  for (std::size_t at = sessions.find("\"id\": "); at != std::string::npos;
       at = sessions.find("\"id\": ", at + 1)) {
    const std::string id = sessions.substr(at + 6, sessions.find_first_of(",}", at) - at - 6);
    Server().Control(R"({"cmd":"push","type":100001,"session":)" + id + "}");
  }
  EXPECT_EQ(StoredForAnotherUser("Unreachable"), "");
  EXPECT_EQ(RunForAnotherUser("Unreachable-after", "plain").code, kExitSuccess);
}

// The rollback of a scope left open at the run's end waits for the server
// no longer than a rollback at a process end does: a server that holds the
// reply back fails the run, whose error file says that the transaction was
// not rolled back. The session's end takes the transaction with it.
TEST_F(RunnerScopesE2eTest, ARollbackAtTheRunsEndThatHangsEndsByItsDeadline) {
  ASSERT_NE(
      Server().Control(R"({"cmd":"stall_next","seconds":900,"path":"/transaction/rollback"})")
          .find("true"),
      std::string::npos);
  const TOutcome outcome = RunCase("Hung", "leftOpen");
  Server().Control(R"({"cmd":"release"})");
  EXPECT_EQ(outcome.code, kExitFailure) << outcome.output;
  EXPECT_FALSE(std::filesystem::exists(result_));
  const std::string error = ReadBytes(error_);
  EXPECT_EQ(error.find(std::string(kBom) +
                       "The transaction was not rolled back: a transaction scope was still open "
                       "when the run ended"),
            0u)
      << error;
  EXPECT_EQ(Stored("Hung"), "");
  EXPECT_EQ(RunCase("Hung-after", "plain").code, kExitSuccess);
  EXPECT_EQ(Stored("Hung"), "Hung-after=0");
}

// A record made while a second Session was current belongs to that
// session: saved while a scope of the run's session is open, it cannot join
// that scope's transaction, so the save is refused rather than stored on its
// own, and the scope's rollback leaves nothing on the server.
TEST_F(RunnerScopesE2eTest, ARecordOfAnotherSessionIsNotSavedOutsideTheOpenScope) {
  const TOutcome outcome = RunCase("Clerk", "clerkRecordInMainScope");
  ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output << ReadBytes(error_);
  EXPECT_NE(Result().find("cannot join the open transaction scope"), std::string::npos)
      << Result();
  EXPECT_EQ(Stored("Clerk"), "");
}

// A copy of an order made in a scope, read by a select there (edited and
// saved, or read after that save and not saved), follows the rollback as the
// order that made it does: all three are new again, and saving any one of
// them stores the order once, with the values it had before its own save
// there (as read, for the one not saved).
TEST_F(RunnerScopesE2eTest, ACopyOfARecordMadeInARolledBackScopeIsNewAgain) {
  const std::pair<const char*, const char*> cases[] = {
      {"made", "=1"}, {"copy", "=2"}, {"unsaved", "=2"}};
  for (const auto& [which, stored] : cases) {
    SCOPED_TRACE(which);
    const std::string name = std::string("Copy-") + which;
    const TOutcome outcome = RunCase(name, "copyOfNew", {"-save", which});
    ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output << ReadBytes(error_);
    EXPECT_EQ(Result(), R"({"made":true,"copy":true,"unsaved":true})");
    EXPECT_EQ(Stored(name), name + stored);
  }
}

// A scope cannot end while its asynchronous requests run: the ending call
// names them and leaves the scope open, to be ended once they settled.
TEST_F(RunnerScopesE2eTest, AScopeWaitsForNoRequestAndDropsNone) {
  const TOutcome outcome = RunCase("Async", "asyncMembers");
  ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output;
  EXPECT_EQ(Result(),
            R"({"whileSelecting":"The transaction scope cannot end while requests sent in it )"
            R"(are still running (selectAsync of PURCHASES): wait for them first",)"
            R"("whileSaving":"The transaction scope cannot end while requests sent in it are )"
            R"(still running (saveAsync of Async): wait for them first"})");
  EXPECT_EQ(Stored("Async"), "Async=4");
  // Each scope starts a new server transaction: none names the one before.
  int starts = 0;
  for (const test::LoggedRequest& request : Server().Requests()) {
    if (request.path != "/transaction/start") continue;
    ++starts;
    EXPECT_EQ(request.tid, 0) << "start " << starts;
  }
  EXPECT_GE(starts, 2);
}

// A detail line the script saves reaches the server on its own once its
// master is stored; before that the save is refused, saying why. A line
// added and saved after another save of a scope that rolls back is new
// again (it left its master's list) and its next save stores it.
TEST_F(RunnerScopesE2eTest, ADetailSavedByTheScriptIsStoredOrRefused) {
  RunAll({
      {"Line", "detailSaved", R"({"modified":false})", "Line=1[L1=5]"},
      {"LineScope", "detailSavedInScope", R"({"qty":4,"modified":true})", "LineScope=1[L1=4]"},
      {"LineAfter", "detailAddedAfterASaveInScope", R"({"newAgain":true,"lines":1})",
       "LineAfter=1[L1=4 L2=2]"},
      {"LineNew", "detailOfNewMaster",
       R"({"refused":"Record 'L1' (Order items) is a detail of a record that is not stored )"
       R"(yet and cannot be saved on its own: save that record."})",
       "LineNew=1[L1=1]"},
      {"LineAsync", "detailSavedAsync", R"({"modified":false})", "LineAsync=1[L1=6]"},
      {"LineNewAsync", "detailOfNewMasterAsync",
       R"({"refused":"Record 'L1' (Order items) is a detail of a record that is not stored )"
       R"(yet and cannot be saved on its own: save that record."})",
       "LineNewAsync=1[L1=1]"},
  });
}

// A detail line whose master's script object was collected does what it
// does while the master is at hand: the collector decides nothing. Refused
// while its master is not stored, with no request sent for it (above all no
// line added outside any transaction after the rollback), stored once its
// master is.
TEST_F(RunnerScopesE2eTest, ADetailOfACollectedMasterDependsOnTheMasterOnly) {
  constexpr const char* kRefused =
      R"({"refused":"Record 'L1' (Order items) is a detail of a record that is not stored yet )"
      R"(and cannot be saved on its own: save that record.","isNew":true})";
  struct TCase {
    const char* name;
    const char* scenario;
    const char* seen;
    int adds;  // records added on the server: the order and its line, if saved
    const char* stored;
  };
  const TCase cases[] = {
      {"GoneNew", "detailOfCollectedNewMaster", kRefused, 0, ""},
      {"GoneBack", "detailOfCollectedRolledBackMaster", kRefused, 2, ""},
      {"GoneList", "detailListOfCollectedMaster", kRefused, 0, ""},
      {"GoneStored", "detailOfCollectedStoredMaster", R"({"modified":false})", 2,
       "GoneStored=1[L1=5]"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.scenario);
    const std::size_t before = Server().Requests().size();
    const TOutcome outcome = RunCase(c.name, c.scenario);
    ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output << ReadBytes(error_);
    EXPECT_EQ(Result(), c.seen);
    const std::vector<test::LoggedRequest> requests = Server().Requests();
    bool rolledBack = false;
    int adds = 0;
    for (std::size_t i = before; i < requests.size(); ++i) {
      if (requests[i].path == "/transaction/rollback") rolledBack = true;
      if (requests[i].path != "/record/add") continue;
      ++adds;
      EXPECT_FALSE(rolledBack) << "a record added after the rollback, transaction "
                               << requests[i].tid;
    }
    EXPECT_EQ(adds, c.adds);
    EXPECT_EQ(Stored(c.name), c.stored);
  }
}

// The connection breaks at a scope's commit, before the server took it or
// after it answered: the script is told whether the commit failed, and the
// order it sees (new again, or stored) is what a second session reads.
TEST_F(RunnerScopesE2eTest, ACommitCutOffLeavesTheRecordsAsTheServerHasThem) {
  struct TCase {
    const char* when;
    const char* name;
    const char* seen;
    const char* stored;
  };
  const TCase cases[] = {
      {"before_reply", "CutBefore", R"({"failed":true,"isNew":true})", ""},
      {"after_reply", "CutAfter", R"({"failed":false,"isNew":false})", "CutAfter=1[L1=1]"},
      {"instead_of_reply", "CutInstead", R"({"failed":false,"isNew":false})",
       "CutInstead=1[L1=1]"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.when);
    scopes_->Control(std::string(R"({"cmd":"drop_next","path":"/transaction/commit","when":")") +
                     c.when + R"("})");
    const TOutcome outcome = RunCase(c.name, "commitBroken");
    ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output << ReadBytes(error_);
    EXPECT_EQ(Result(), c.seen);
    EXPECT_EQ(Stored(c.name), c.stored);
  }
}

// A commit whose reply is lost is resolved by asking the server, after a
// reconnect, to roll the transaction back: it had not committed (the
// rollback frees its locks, the order is new again), or it had (the server
// no longer knows it, the order stays stored). When the server cannot be
// reached for that question, the order keeps its saved state. Either way a
// script that saves the order again stores it exactly once.
TEST_F(RunnerScopesE2eTest, ACommitWhoseReplyIsLostIsStoredOnceWhateverTheScriptDoesNext) {
  constexpr const char* kRolledBack =
      "The connection broke before the server confirmed the commit of transaction N; the "
      "server had not carried it out, and the transaction was rolled back: nothing of it was "
      "stored";
  struct TCase {
    const char* when;
    bool refuseReconnect;
    const char* name;
    std::string ended;  // the start of what the first commit raised
    bool isNew;
  };
  const TCase cases[] = {
      {"before_reply", false, "LostBefore", kRolledBack, true},
      {"instead_of_reply", false, "LostAfter", "", false},
      {"instead_of_reply", true, "LostUnknown",
       "The connection broke before the server confirmed the commit of transaction N, and the "
       "server could not be asked what became of it (",
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    scopes_->Control(std::string(R"({"cmd":"drop_next","path":"/transaction/commit","when":")") +
                     c.when + R"("})");
    // The run's login passes; the reconnect after the broken commit is refused.
    if (c.refuseReconnect) scopes_->Control(R"({"cmd":"refuse_next_handshake","skip":1})");
    const TOutcome outcome = RunCase(c.name, "commitBrokenRetry");
    ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output << ReadBytes(error_);
    const std::string seen = Result();
    const std::string ended = "{\"ended\":\"" + c.ended;
    EXPECT_EQ(seen.substr(0, ended.size()), ended) << seen;
    if (c.refuseReconnect) {
      EXPECT_NE(seen.find("): whether its work was stored is not known\","), std::string::npos)
          << seen;
    }
    const std::string rest = std::string("\"isNew\":") + (c.isNew ? "true" : "false") +
                             R"(,"saved":"","committed":""})";
    EXPECT_EQ(seen.substr(seen.size() - std::min(seen.size(), rest.size())), rest) << seen;
    EXPECT_EQ(Stored(c.name), std::string(c.name) + "=2[L1=1]") << "stored exactly once";
  }
}

// A save in a scope whose reply is lost may or may not have been carried
// out: the scope's commit must not store part of the work, so it rolls the
// transaction back, and the order saved again is stored exactly once.
TEST_F(RunnerScopesE2eTest, ASaveWhoseReplyIsLostRollsItsScopeBack) {
  scopes_->Control(R"({"cmd":"drop_next","path":"/record/add","when":"instead_of_reply"})");
  const TOutcome outcome = RunCase("LostSave", "saveReplyLost");
  ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output << ReadBytes(error_);
  EXPECT_EQ(Result(),
            R"({"lost":true,"ended":"The transaction N was rolled back: the reply to a request )"
            R"(sent in it was lost, so what that request did is not known","isNew":true,)"
            R"("saved":"","committed":""})");
  EXPECT_EQ(Stored("LostSave"), "LostSave=2[L1=1]") << "stored exactly once";
}

// A rollback the server refuses ends the scope all the same: the refusal
// reaches the script, a second rollback is quiet, the saved order is new
// again, and the next scope is a transaction of its own that ends cleanly.
TEST_F(RunnerScopesE2eTest, ARefusedRollbackEndsTheScope) {
  scopes_->Control(
      R"({"cmd":"error_next","description":"rollback refused","path":"/transaction/rollback"})");
  const TOutcome outcome = RunCase("Unrolled", "rollbackRefused");
  ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output << ReadBytes(error_);
  EXPECT_EQ(Result(), R"({"refused":"rollback refused","again":"","isNew":true,"found":0})");
  EXPECT_EQ(Stored("Unrolled"), "");
}

// A note added in a scope that rolled back leaves the record's notes, and
// the server keeps the notes added after it (the first notes it ever got).
TEST_F(RunnerScopesE2eTest, ANoteOfARolledBackScopeLeavesTheNotes) {
  TOutcome outcome = RunCase("Noted", "noteInScope");
  ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output;
  EXPECT_EQ(Result(), R"({"inScope":1,"after":0})");
  outcome = RunCase("Noted", "notes");
  ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output << ReadBytes(error_);
  EXPECT_EQ(Result(), R"(["Noted kept"])");
}

// A record not stored has no notes and refuses to take one; a record stored
// in a scope that rolled back is new again, with no notes, and its next save
// stores it once; notes added one right after another are all stored. A
// second run reads the notes back.
TEST_F(RunnerScopesE2eTest, NotesOfNewRecordsAndOfAQuickSuccession) {
  struct Case {
    const char* name;
    const char* scenario;
    std::string seen;
    std::string notes;
    const char* stored;
  };
  std::string loop = "[";
  for (int i = 0; i < 20; ++i) loop += (i ? ",\"note " : "\"note ") + std::to_string(i) + "\"";
  loop += "]";
  const Case cases[] = {
      {"Unsaved", "notesOfNew",
       R"({"before":0,"refused":"The record must be saved before notes can be added to it.",)"
       R"("after":0,"saved":1})",
       R"(["Unsaved saved"])", "Unsaved=1"},
      {"Renoted", "noteOfNewInScope", R"({"inScope":1,"isNew":true,"after":0,"saved":0})",
       "[]", "Renoted=1"},
      {"Looped", "notesInALoop", R"({"refused":[],"count":20,"bad":9})", loop, "Looped=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    TOutcome outcome = RunCase(c.name, c.scenario);
    ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output << ReadBytes(error_);
    EXPECT_EQ(Result(), c.seen);
    EXPECT_EQ(outcome.output.find("ERROR"), std::string::npos) << outcome.output;
    outcome = RunCase(c.name, "notes");
    ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output << ReadBytes(error_);
    EXPECT_EQ(Result(), c.notes);
    EXPECT_EQ(Stored(c.name), c.stored);
  }
}

// Orders whose line the server refused, saved again in a new scope after
// the first scope rolled back, reach the server whole.
TEST_F(RunnerScopesE2eTest, OrdersRefusedInARolledBackScopeSaveWholeInTheNext) {
  scopes_->Control(
      R"({"cmd":"error_next","description":"no room","path":"/record/add","skip":1})");
  TOutcome outcome = RunCase("Fresh", "newMasterRetry");
  ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output;
  EXPECT_EQ(Result(), R"({"refused":true,"isNew":false})");
  EXPECT_EQ(Stored("Fresh"), "Fresh=0[Bolts=1 Nuts=2]");

  scopes_->Control(R"({"cmd":"error_next","description":"no room","path":"/record/add"})");
  outcome = RunCase("Stored", "storedMasterRetry");
  ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output;
  EXPECT_EQ(Result(), R"({"refused":true})");
  EXPECT_EQ(Stored("Stored"), "Stored=0[Bolts=7 Washers=5]");
}

// What waits on node's tick queue settles: process.nextTick, node's streams,
// a tick queued by a microtask and a microtask queued by a tick.
TEST_F(RunnerE2eTest, TheTickQueueRuns) {
  const TOutcome outcome = RunAppWithin("Tests.Ticks");
  ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output;
  EXPECT_EQ(ReadBytes(result_),
            std::string(kBom) +
                R"({"nextTick":"tick","readable":[1,2],"passThrough":"passed",)"
                R"("tickInMicrotask":"tick in microtask","microtaskInTick":"microtask in tick"})");
}

// A synchronous member whose script function returns a pending promise
// cannot wait for it while run() runs in a promise continuation (the runner
// application awaits the import first): it fails with an error that names
// the member, rather than spinning for ever.
TEST_F(RunnerE2eTest, NoSynchronousCallSpinsOnAPromise) {
  const TOutcome outcome = RunAppWithin("Tests.Spins");
  ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output;
  const std::string refused =
      ": the script function it called returned a promise, which cannot be waited for here: "
      "script that runs in a promise continuation, a process.nextTick callback or an event-loop "
      "callback cannot wait. Give a function that returns its value without a promise.";
  const std::string both = "{\"sort\":\"" + std::string(kSortMember) + refused +
                           "\",\"command\":\"new Command" + refused + "\"}";
  EXPECT_EQ(ReadBytes(result_),
            std::string(kBom) + "{\"first\":" + both + ",\"then\":" + both + "}");
}

// A failure that no caller catches (a timer's callback that throws, a
// rejection nobody handles) is kept for the scripts and written to the log.
TEST_F(RunnerE2eTest, FailuresNobodyCatchesAreLogged) {
  const TOutcome outcome = RunAppWithin("Tests.Late");
  ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output;
  EXPECT_EQ(ReadBytes(result_),
            std::string(kBom) + R"({"uncaught":"Tests.Late timer failure",)"
                                R"("unhandled":"Tests.Late rejection nobody handles"})");
  EXPECT_NE(outcome.output.find("Uncaught exception: Error: Tests.Late timer failure"),
            std::string::npos)
      << outcome.output;
  EXPECT_NE(
      outcome.output.find("Unhandled promise rejection: Error: Tests.Late rejection nobody handles"),
      std::string::npos)
      << outcome.output;
}

// setImmediate callbacks that throw or emit an unheard 'error' fail as a
// throwing timer does: the uncaught-exception handling sees them and logs
// them, and the run goes on, whether they run while run() is pending or
// after it returned its value.
TEST_F(RunnerE2eTest, FailingImmediatesLeaveTheRunGoingOn) {
  const TOutcome during = RunAppWithin("Tests.Immediates");
  ASSERT_EQ(during.code, kExitSuccess) << during.output;
  EXPECT_EQ(ReadBytes(result_),
            std::string(kBom) + R"({"label":"no wait","caught":["Tests.Immediates during run )"
                                R"(thrown","Tests.Immediates during run emitted",)"
                                R"("{\"immediate\":\"during run\"}"]})");
  // A thrown value that is no error is logged as node shows it.
  for (const char* logged : {"Error: Tests.Immediates during run thrown",
                             "Error: Tests.Immediates during run emitted",
                             "{ immediate: 'during run' }"}) {
    EXPECT_NE(during.output.find(std::string("Uncaught exception: ") + logged), std::string::npos)
        << during.output;
  }

  const TOutcome after = RunAppWithin("Tests.Immediates", 60000, {"-t", "after"});
  ASSERT_EQ(after.code, kExitSuccess) << after.output;
  EXPECT_EQ(ReadBytes(result_), std::string(kBom) + "returned before its immediates ran");
  EXPECT_FALSE(std::filesystem::exists(error_));
}

// A setImmediate callback queued as run() settles runs in the check phase
// that follows, whether a timer or an I/O callback ended the wait, run()
// settled in a check phase or before the loop ran at all: its uncaught
// failure fails the run.
TEST_F(RunnerE2eTest, AFailingImmediateAfterAWaitFailsTheRun) {
  for (const char* wait : {"timer", "io", "check", "now"}) {
    SCOPED_TRACE(wait);
    const TOutcome outcome = RunAppWithin("Tests.ImmediateAfterWait", 60000, {"-t", wait});
    EXPECT_EQ(outcome.code, kExitFailure) << outcome.output;
    EXPECT_FALSE(std::filesystem::exists(result_));
    EXPECT_EQ(ReadBytes(error_).rfind(std::string(kBom) +
                                          "Uncaught exception: Error: Tests.ImmediateAfterWait " +
                                          wait + " failure",
                                      0),
              0u)
        << ReadBytes(error_);
  }
}

// Members that call a script function per record (sort, findRecursive,
// forEachRecursive) hand it records of the list however often they ran
// before in the same run, also once the engine collected the script objects
// the earlier calls made.
TEST_F(RunnerE2eTest, RepeatedCallsIntoScriptGetRecords) {
  const TOutcome outcome = RunAppWithin("Tests.Sorts");
  ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output << ReadBytes(error_);
  EXPECT_EQ(ReadBytes(result_), std::string(kBom) + R"({"rounds":[0,0,0,0],"ordered":true})");
}

// A run() that returns a thenable settles as an await of it would.
TEST_F(RunnerE2eTest, AThenableResultIsFollowed) {
  const TOutcome resolved = RunAppWithin("Tests.Thenable");
  ASSERT_EQ(resolved.code, kExitSuccess) << resolved.output;
  EXPECT_EQ(ReadBytes(result_), std::string(kBom) + "Tests.Thenable resolved");

  const TOutcome rejected = RunAppWithin("Tests.Thenable", 60000, {"-t", "reject"});
  EXPECT_EQ(rejected.code, kExitFailure) << rejected.output;
  EXPECT_TRUE(ReadBytes(error_).starts_with(std::string(kBom) +
                                            "Uncaught Error: Tests.Thenable rejected"))
      << ReadBytes(error_);
}

// Script that ends the process ends the run with the code it gave; the end
// is logged and, the run having delivered nothing, written as its error.
TEST_F(RunnerE2eTest, AScriptThatEndsTheProcessLeavesATrace) {
#if ORV_ADDRESS_SANITIZER
  GTEST_SKIP() << "the process ends inside script, leaving its objects to the operating system, "
                  "which LeakSanitizer reports as leaks (and changes the exit code)";
#endif
  const TOutcome outcome = RunAppWithin("Tests.Exit");
  EXPECT_EQ(outcome.code, 3) << outcome.output;
  const std::string text = "The script ended the process with exit code 3";
  EXPECT_NE(outcome.output.find("ERROR: " + text), std::string::npos) << outcome.output;
  EXPECT_EQ(ReadBytes(error_), std::string(kBom) + text);
  EXPECT_FALSE(std::filesystem::exists(result_));

  // An end with 0 delivered no result either: the run fails, the error file
  // keeps the script's code.
  const TOutcome zero = RunAppWithin("Tests.Exit", 60000, {"-t", "zero"});
  EXPECT_EQ(zero.code, kExitFailure) << zero.output;
  EXPECT_EQ(ReadBytes(error_),
            std::string(kBom) + "The script ended the process with exit code 0");
  EXPECT_FALSE(std::filesystem::exists(result_));

  // After run() settled, an end with 0 keeps what the run came to: the
  // delivered result and success, or the failure and its error file.
  const TOutcome delivered = RunAppWithin("Tests.Exit", 60000, {"-t", "zeroAfterResult"});
  EXPECT_EQ(delivered.code, kExitSuccess) << delivered.output;
  EXPECT_EQ(ReadBytes(result_), std::string(kBom) + "delivered");
  const TOutcome failed = RunAppWithin("Tests.Exit", 60000, {"-t", "zeroAfterFailure"});
  EXPECT_EQ(failed.code, kExitFailure) << failed.output;
  EXPECT_NE(ReadBytes(error_).find("Tests.Exit failed"), std::string::npos) << failed.output;
  EXPECT_FALSE(std::filesystem::exists(result_));
}

// A SIGTERM, here one the script sends itself, still ends the process by
// the signal, but leaves a log line and the error file.
TEST_F(RunnerE2eTest, ASigtermLeavesATrace) {
  const TOutcome outcome = RunAppWithin("Tests.Exit", 60000, {"-t", "term"});
  EXPECT_EQ(outcome.code, -1) << outcome.output;
  const std::string text = "The run was ended by the signal SIGTERM";
  EXPECT_EQ(ReadBytes(error_), std::string(kBom) + text);
  EXPECT_FALSE(std::filesystem::exists(result_));
  EXPECT_NE(outcome.output.find("ERROR: " + text), std::string::npos) << outcome.output;
}

// The run ends once run() has settled: a timer still pending then never
// runs (its exit never happens), and the log says what was dropped.
TEST_F(RunnerE2eTest, CallbacksDroppedAtTheEndAreLogged) {
  const TOutcome outcome = RunAppWithin("Tests.Exit", 60000, {"-t", "later", "-ms", "600000"});
  ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output << ReadBytes(error_);
  EXPECT_EQ(ReadBytes(result_), std::string(kBom) + "returned before exit");
  EXPECT_NE(outcome.output.find("callbacks still pending never run (1 Timeout)"),
            std::string::npos)
      << outcome.output;
  // A run that leaves nothing pending says nothing of it.
  const TOutcome clean = RunAppWithin("Tests.Exit", 60000, {"-t", "wait", "-ms", "1"});
  ASSERT_EQ(clean.code, kExitSuccess) << clean.output << ReadBytes(error_);
  EXPECT_EQ(clean.output.find("callbacks still pending"), std::string::npos) << clean.output;
}

// A result whose conversion to text fails (here a toJSON that makes a
// Command whose label function returns a promise, which the conversion
// cannot wait for) fails the run with the script's error, logged once.
TEST_F(RunnerE2eTest, AFailedResultConversionIsLoggedOnce) {
  const TOutcome outcome = RunAppWithin("Tests.AfterRun", 60000, {"-t", "toJSON"});
  EXPECT_EQ(outcome.code, kExitFailure) << outcome.output;
  const std::string text =
      "Uncaught Error: new Command: the script function it called returned a promise, which "
      "cannot be waited for here: ";
  EXPECT_TRUE(ReadBytes(error_).starts_with(std::string(kBom) + text)) << ReadBytes(error_);
  EXPECT_FALSE(std::filesystem::exists(result_));
  const std::size_t logged = outcome.output.find("ERROR: " + text);
  ASSERT_NE(logged, std::string::npos) << outcome.output;
  EXPECT_EQ(outcome.output.find("ERROR: ", logged + 1), std::string::npos) << outcome.output;
}

// Archives a script leaves open are still written when the single run
// ends, and the temporary folders of their entries removed: the host
// objects go through their ends whether the collector found the script
// object during the run or only with the context. The application is
// root's only (demo's list of applications stays as other tests know it).
TEST_F(RunnerE2eTest, ArchivesLeftOpenAreWrittenWhenTheRunEnds) {
  const std::string source = out_ / "a.txt";
  const std::string dropped = out_ / "dropped.zip";
  const std::string kept = out_ / "kept.zip";
  std::ofstream(source, std::ios::binary) << "alpha";
  const TOutcome outcome =
      Run({"-user", "root", "-password", "root", "-app", "Tests.LeftOpen", "-out", result_,
           "-source", source, "-dropped", dropped, "-kept", kept});
  ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output << ReadBytes(error_);
  EXPECT_EQ(ReadBytes(result_), std::string(kBom) + "left open");
  for (const std::string& archive : {dropped, kept}) {
    ChildProcess unzip({"/usr/bin/unzip", "-p", archive, "a.txt"}, true, true);
    unzip.CloseInput();
    EXPECT_EQ(unzip.ReadAll(), "alpha") << archive;
    EXPECT_EQ(unzip.Wait(), 0) << archive;
  }
  // The runner's temporary folders live under its home; the entries' copies
  // went with the archives.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.path())) {
    if (entry.path().filename().string().rfind("zip.", 0) == 0) left.push_back(entry.path());
  }
  EXPECT_EQ(left, std::vector<std::string>{});
}

// The warning counts what the script left: a platform Timer still running
// is among it, the Immediate node queues for itself after an uncaught
// exception is not. That exception, which nobody handled, fails the run.
TEST_F(RunnerE2eTest, DroppedCallbacksCountTheScriptsOwn) {
  struct Case {
    const char* t;
    const char* result;   // null: the run fails, and the error file has the line logged
    const char* logged;   // a line the log must have
    const char* warning;  // the list of the warning; null: no warning
  };
  const Case cases[] = {
      {"timer", "returned with a Timer running", nullptr, "(1 Timer)"},
      {"tickThrow", nullptr, "Error: Tests.Exit tick threw", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    const TOutcome outcome = RunAppWithin("Tests.Exit", 60000, {"-t", c.t});
    if (c.result == nullptr) {
      EXPECT_EQ(outcome.code, kExitFailure) << outcome.output;
      EXPECT_FALSE(std::filesystem::exists(result_));
      EXPECT_NE(ReadBytes(error_).find(std::string("Uncaught exception: ") + c.logged),
                std::string::npos)
          << ReadBytes(error_);
    } else {
      ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output << ReadBytes(error_);
      EXPECT_EQ(ReadBytes(result_), std::string(kBom) + c.result);
    }
    if (c.logged != nullptr) {
      EXPECT_NE(outcome.output.find(c.logged), std::string::npos) << outcome.output;
    }
    const std::size_t warned = outcome.output.find("callbacks still pending never run");
    if (c.warning == nullptr) {
      EXPECT_EQ(warned, std::string::npos) << outcome.output;
    } else {
      EXPECT_NE(outcome.output.find(std::string("callbacks still pending never run ") + c.warning),
                std::string::npos)
          << outcome.output;
    }
  }
}

// What a class object answers depends on the session current when the
// script asks: the schema (administrators only) and the class's rights
// follow the second session's user inside its context and the runner's
// user after it closed.
TEST_F(RunnerE2eTest, ClassMembersUseTheCurrentSessionOfTheContext) {
  struct Case {
    const char* user;
    const char* other;
    const char* expected;
  };
  const Case cases[] = {
      {"demo", "root",
       R"({"inner":{"schema":"read","schemaAsync":"read","right":true},)"
       R"("outer":{"schema":"refused","schemaAsync":"refused","right":false}})"},
      {"root", "demo",
       R"({"inner":{"schema":"refused","schemaAsync":"refused","right":false},)"
       R"("outer":{"schema":"read","schemaAsync":"read","right":true}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    const TOutcome outcome =
        Run({"-user", c.user, "-password", c.user, "-app", "Tests.ClassSessions", "-out",
             result_, "-other", c.other, "-secret", c.other, "-at", server_->System()});
    ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output << ReadBytes(error_);
    EXPECT_EQ(ReadBytes(result_), std::string(kBom) + c.expected);
  }
}

// A group lists its members; a user has none (the server is not asked).
TEST_F(RunnerE2eTest, AUserHasNoMembers) {
  const TOutcome outcome = RunApp("Tests.Members");
  ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output << ReadBytes(error_);
  EXPECT_EQ(ReadBytes(result_),
            std::string(kBom) + R"({"administrators":["root"],"demo":[],"root":[]})");
}

// The log file of a run, from the folder its output names.
std::string LogFileOf(const TOutcome& outcome) {
  const std::string key = "  LogDir: ";
  const std::size_t at = outcome.output.find(key);
  if (at == std::string::npos) return {};
  const std::size_t begin = at + key.size();
  return ReadBytes(outcome.output.substr(begin, outcome.output.find('\n', begin) - begin) +
                   "orvandel.command.log");
}

// A run with -debug says where a DevTools client attaches, in its output and
// its log, whatever the log's levels. With the debugger's port taken it says
// which port and why, and the run goes on without a debugger. The port is
// the fixed 9222: the taken case holds it itself (or finds it held); the
// other needs it free.
TEST_F(RunnerE2eTest, ADebugRunSaysWhereItsDebuggerListensOrWhyItCannot) {
  constexpr std::uint16_t kDebuggerPort = 9222;
  const std::string port = std::to_string(kDebuggerPort);
  bool heldHere = true;
  {
    TTcpListener taken;
    try {
      taken.Listen(kLoopbackIPv4, kDebuggerPort);
    } catch (const ESocketError& e) {
      ASSERT_EQ(e.ErrorCode(), EADDRINUSE) << e.what();
      heldHere = false;
    }
    const TOutcome outcome = RunApp("Tests.Text", {"-debug"});
    ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output;
    EXPECT_EQ(ReadBytes(result_), std::string(kBom) + "abc");
    const std::string refusal =
        "Only one debugging session is allowed at time. The debugger could not start on port " +
        port + ": listen on 127.0.0.1:" + port + " failed: Address already in use";
    EXPECT_NE(outcome.output.find(refusal), std::string::npos) << outcome.output;
    EXPECT_NE(LogFileOf(outcome).find(refusal), std::string::npos) << LogFileOf(outcome);
    EXPECT_EQ(outcome.output.find("DevTools debugger listening"), std::string::npos)
        << outcome.output;
  }
  if (!heldHere) GTEST_SKIP() << "port " << port << " is held by another program";

  const TOutcome outcome = RunApp("Tests.Text", {"-debug"});
  ASSERT_EQ(outcome.code, kExitSuccess) << outcome.output;
  EXPECT_EQ(ReadBytes(result_), std::string(kBom) + "abc");
  const std::string listening = "] DevTools debugger listening on ws://127.0.0.1:" + port + "/";
  EXPECT_NE(outcome.output.find(listening), std::string::npos) << outcome.output;
  EXPECT_NE(LogFileOf(outcome).find(listening), std::string::npos) << LogFileOf(outcome);
  EXPECT_EQ(outcome.output.find("Only one debugging session"), std::string::npos) << outcome.output;
}

}  // namespace
}  // namespace orv::runner
