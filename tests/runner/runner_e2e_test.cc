// orvandel.command as a process against the stand-in server over TLS with
// the main-road seed: the runner application starts the application that
// -app names, and what its run() gives (or how it fails) lands in the
// result or error file.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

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
  const std::size_t before = server_->Requests().size();
  for (const std::vector<std::string>& params :
       {std::vector<std::string>{"-user", "demo", "-in", "args.json"},
        std::vector<std::string>{"-user", "demo", "-out", "result.json"}}) {
    EXPECT_EQ(Run(params).code, kExitRefused);
  }
  EXPECT_EQ(server_->Requests().size(), before);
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

}  // namespace
}  // namespace orv::runner
