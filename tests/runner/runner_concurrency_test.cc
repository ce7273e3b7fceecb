// Runs of one user side by side, as a scheduler starts them: several
// orvandel.command processes at once against the stand-in over TLS, sharing
// one home and so one cache. Every run must give its own application's
// outcome, whether the cache starts empty or filled by the rounds before.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "communication/child_process.h"
#include "communication/session_test_support.h"
#include "rtl/scratch_dir.h"
#include "runner/runner.h"

namespace orv::runner {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;
using test::ScratchDir;
using test::SessionStandIn;

const std::string kProgram = std::string(ORV_BINARY_DIR) + "/bin/orvandel.command";
constexpr const char* kMainRoadSeed = ORV_SOURCE_DIR "/tools/standin/seed-main-road";
constexpr const char* kBom = "\xEF\xBB\xBF";

constexpr int kRunners = 8;
constexpr int kRounds = 5;
// One run on a loaded machine takes seconds; this only keeps a hung run
// from holding the test.
constexpr int kRunDeadlineMs = 180000;

std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// What one run is given and what it must leave behind.
struct TRunCase {
  std::string app;
  std::vector<std::string> more;
  int code;
  std::string result;  // the whole result file, or a part of the error file
};

struct TRunOutcome {
  int code = -1;
  bool hung = false;
  std::string output;
};

class RunnerConcurrency : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new SessionStandIn({}, kMainRoadSeed); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // Runs the program to its end within the deadline; a run still going then
  // is killed and counts as hung.
  TRunOutcome Run(const std::vector<std::string>& params) const {
    std::vector<std::string> argv{kProgram, "-host", server_->System(), "-user", "demo"};
    argv.insert(argv.end(), params.begin(), params.end());
    ChildProcess child(argv, true, true,
                       std::vector<std::string>{"HOME=" + home_.path(), "PATH=/usr/bin:/bin",
                                                "SSL_CERT_FILE=" + test::TestCertificates().ca,
                                                "ORVANDEL_PASSWORD=demo"});
    child.CloseInput();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunDeadlineMs);
    const auto left = [&] {
      return int(std::max<std::int64_t>(
          0, std::chrono::duration_cast<std::chrono::milliseconds>(
                 deadline - std::chrono::steady_clock::now())
                 .count()));
    };
    TRunOutcome outcome;
    // Reads until the output ends (the text never comes) or the time is up.
    child.ReadUntil("\x01\x02 no such text", left());
    if (std::optional<int> code = child.WaitFor(left())) {
      outcome.code = *code;
    } else {
      outcome.hung = true;
      ::kill(child.pid(), SIGKILL);
      child.Wait();
    }
    outcome.output = child.Unread();
    return outcome;
  }

  // The cache folder a run reports ("  CacheRootDir: <folder>"); empty when
  // it reports none.
  static std::string CacheRootOf(const std::string& output) {
    const std::string label = "  CacheRootDir: ";
    const std::size_t at = output.find(label);
    if (at == std::string::npos) return {};
    const std::size_t start = at + label.size();
    return output.substr(start, output.find_first_of("\r\n", start) - start);
  }

  static SessionStandIn* server_;
  ScratchDir home_;
  ScratchDir out_;
};

SessionStandIn* RunnerConcurrency::server_ = nullptr;

TEST_F(RunnerConcurrency, RunsOfOneUserSideBySideAllSucceedColdOrWarm) {
  const std::string in = out_ / "args.json";
  std::ofstream(in) << R"({"x": {"from": "the file"}})";
  const std::vector<TRunCase> cases = {
      {"Samples.Hello", {}, kExitSuccess,
       R"({"greeting":"Hello, demo!","application":"Samples.Hello"})"},
      {"Tests.Text", {}, kExitSuccess, "abc"},
      {"Tests.Echo", {"-in", in}, kExitSuccess, R"({"from":"the file"})"},
      {"Tests.Throw", {}, kExitFailure, "Tests.Throw failed on purpose"},
  };

  std::string cacheRoot;  // known once the first round reported it
  for (int round = 0; round < kRounds; ++round) {
    // Every other round starts from an empty cache: the runs then fill it
    // together; in the others they find it filled.
    const bool cold = round % 2 == 0;
    if (cold && !cacheRoot.empty()) {
      std::error_code ignored;
      fs::remove_all(cacheRoot, ignored);
      ASSERT_FALSE(fs::exists(cacheRoot));
    }
    std::vector<TRunOutcome> outcomes(kRunners);
    std::vector<std::string> results(kRunners);
    {
      std::vector<std::thread> runs;
      for (int i = 0; i < kRunners; ++i) {
        results[std::size_t(i)] = out_ / ("result" + std::to_string(i) + ".json");
        const TRunCase& c = cases[std::size_t(i) % cases.size()];
        std::vector<std::string> params{"-app", c.app, "-out", results[std::size_t(i)]};
        params.insert(params.end(), c.more.begin(), c.more.end());
        runs.emplace_back([this, i, params, &outcomes] { outcomes[std::size_t(i)] = Run(params); });
      }
      for (std::thread& run : runs) run.join();
    }
    for (int i = 0; i < kRunners; ++i) {
      const TRunCase& c = cases[std::size_t(i) % cases.size()];
      const TRunOutcome& outcome = outcomes[std::size_t(i)];
      const std::string where = "round " + std::to_string(round) + (cold ? " (cold)" : " (warm)") +
                                ", run " + std::to_string(i) + ", " + c.app;
      const std::string& result = results[std::size_t(i)];
      const std::string error = ReadBytes(fs::path(result).replace_extension(".error").string());
      ASSERT_FALSE(outcome.hung) << where << " did not end\n" << outcome.output;
      EXPECT_EQ(outcome.code, c.code) << where << "\n" << error << "\n" << outcome.output;
      if (c.code == kExitSuccess) {
        EXPECT_EQ(ReadBytes(result), kBom + c.result) << where << "\n" << error;
      } else {
        EXPECT_NE(error.find(c.result), std::string::npos) << where << "\n" << error;
        EXPECT_FALSE(fs::exists(result)) << where;
      }
    }
    if (cacheRoot.empty()) cacheRoot = CacheRootOf(outcomes[0].output);
    ASSERT_TRUE(cacheRoot.starts_with(home_.path() + "/")) << cacheRoot;
    ASSERT_TRUE(fs::is_directory(cacheRoot + "Apps")) << "the runs fill the cache " << cacheRoot;
    if (HasFailure()) return;  // one round's failures tell enough
  }
}

}  // namespace
}  // namespace orv::runner
