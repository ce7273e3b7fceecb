// orvandel.command as a process against the stand-in server over TLS with
// the main-road seed: the runner application starts the application that
// -app names, and what its run() gives (or how it fails) lands in the
// result or error file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/login_token.h"
#include "communication/child_process.h"
#include "communication/session_test_support.h"
#include "rtl/scratch_dir.h"
#include "runner/runner.h"

namespace orv::runner {
namespace {

using test::ChildProcess;
using test::ScratchDir;
using test::SessionStandIn;

const std::string kProgram = std::string(ORV_BINARY_DIR) + "/bin/orvandel.command";
constexpr const char* kMainRoadSeed = ORV_SOURCE_DIR "/tools/standin/seed-main-road";
constexpr const char* kBom = "\xEF\xBB\xBF";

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
  std::vector<std::string> Argv(const std::vector<std::string>& params) const {
    std::vector<std::string> argv{kProgram, "-host", server_->System()};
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
// tick runs from the main queue, outside the engine's loop and its
// microtasks: there the call can wait, and loads the application.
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
                ",\"callback\":\"Http\"},\"then\":{\"native\":\"Hello\",\"promise\":\"Hello\","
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

}  // namespace
}  // namespace orv::runner
