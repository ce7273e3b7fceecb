// orvandel.command as a process, for what needs no server: the usage text,
// refused command lines and the stale result files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "communication/child_process.h"
#include "rtl/scratch_dir.h"
#include "runner/runner.h"

namespace orv::runner {
namespace {

using test::ChildProcess;
using test::ScratchDir;

const std::string kProgram = std::string(ORV_BINARY_DIR) + "/bin/orvandel.command";

struct TOutcome {
  int code = -1;
  std::string output;
};

class RunnerCmdlineTest : public ::testing::Test {
 protected:
  TOutcome Run(const std::vector<std::string>& params) {
    std::vector<std::string> argv{kProgram};
    argv.insert(argv.end(), params.begin(), params.end());
    std::vector<std::string> environment{"HOME=" + home_.path(), "PATH=/usr/bin:/bin"};
    ChildProcess child(argv, true, true, environment);
    child.CloseInput();
    TOutcome outcome;
    outcome.output = child.ReadAll();
    outcome.code = child.Wait();
    return outcome;
  }

  ScratchDir home_;
};

TEST_F(RunnerCmdlineTest, HelpPrintsTheUsageAndSucceeds) {
  for (const char* help : {"-h", "-?", "-help"}) {
    const TOutcome outcome = Run({help});
    EXPECT_EQ(outcome.code, kExitSuccess) << help;
    EXPECT_EQ(outcome.output, UsageText()) << help;
  }
}

TEST_F(RunnerCmdlineTest, OneOtherParameterPrintsTheUsageAndIsRefused) {
  const TOutcome outcome = Run({"-debug"});
  EXPECT_EQ(outcome.code, kExitRefused);
  EXPECT_EQ(outcome.output, UsageText());
}

std::string ReadProcFile(pid_t pid, const char* name) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// While the usage text waits for its line, the process shows no secret in
// /proc, and SIGTERM ends it.
TEST_F(RunnerCmdlineTest, SecretsAreHiddenAndSigtermEndsTheWait) {
  const std::vector<std::string> argv{kProgram, "-h", "-password", "s3cret-pw", "-logintoken",
                                      "s3cret-token"};
  ChildProcess child(argv, true, true,
                     std::vector<std::string>{"HOME=" + home_.path(),
                                              "ORVANDEL_PASSWORD=s3cret-env"});
  ASSERT_TRUE(child.ReadUntil("(Press any key to continue)\n"));
  const std::string cmdline = ReadProcFile(child.pid(), "cmdline");
  EXPECT_NE(cmdline.find("-password"), std::string::npos);
  EXPECT_EQ(cmdline.find("s3cret"), std::string::npos) << cmdline;
  const std::string environ = ReadProcFile(child.pid(), "environ");
  EXPECT_NE(environ.find("HOME="), std::string::npos);
  EXPECT_EQ(environ.find("s3cret"), std::string::npos);
  ::kill(child.pid(), SIGTERM);
  EXPECT_EQ(child.WaitFor(30000), -1);  // ended by the signal
}

// Whether the process is gone (or a zombie waiting for its new parent).
bool HasEnded(pid_t pid) {
  const std::string stat = ReadProcFile(pid, "stat");
  const std::size_t close = stat.rfind(')');
  return stat.empty() || (close != std::string::npos && stat.substr(close + 2, 1) == "Z");
}

// A runner serving a parent ends when its parent is killed. The parent here
// is a shell that starts the runner in the background, its input kept open
// on fd 3, so that the runner stays in the usage text's wait.
TEST_F(RunnerCmdlineTest, AnApprunnerEndsWithItsParent) {
  ChildProcess shell({"/bin/sh", "-c", "exec 3<&0; \"$0\" -h -apprunner orvtestx <&3 & echo $!; wait",
                      kProgram},
                     true, true, std::vector<std::string>{"HOME=" + home_.path()});
  const std::optional<std::string> pidLine = shell.ReadLine();
  ASSERT_TRUE(pidLine);
  const pid_t runner = std::stoi(*pidLine);
  ASSERT_TRUE(shell.ReadUntil("(Press any key to continue)\n"));
  ::kill(shell.pid(), SIGKILL);
  EXPECT_EQ(shell.WaitFor(30000), -1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!HasEnded(runner) && std::chrono::steady_clock::now() < deadline) {
    ::usleep(10000);  // polling a process we cannot wait for
  }
  EXPECT_TRUE(HasEnded(runner));
  if (!HasEnded(runner)) ::kill(runner, SIGKILL);
}

TEST_F(RunnerCmdlineTest, RelativePathsAreRefused) {
  TOutcome outcome = Run({"-user", "demo", "-in", "args.json"});
  EXPECT_EQ(outcome.code, kExitRefused);
  EXPECT_NE(outcome.output.find("'in: args.json' parameter must be an absolute file path."),
            std::string::npos)
      << outcome.output;
  outcome = Run({"-user", "demo", "-out", "r.json"});
  EXPECT_EQ(outcome.code, kExitRefused);
  EXPECT_NE(outcome.output.find("'out: r.json' parameter must be an absolute file path."),
            std::string::npos)
      << outcome.output;
  EXPECT_FALSE(std::filesystem::exists(home_ / "r.json"));
}

TEST_F(RunnerCmdlineTest, StaleFilesGoAndAFailedRunSaysWhy) {
  ScratchDir dir;
  std::ofstream(dir / "r.json") << "old";
  std::ofstream(dir / "r.error") << "old";
  const TOutcome outcome =
      Run({"-host", "localhost:1", "-user", "demo", "-password", "pw", "-out", dir / "r.json"});
  EXPECT_EQ(outcome.code, kExitFailure);
  EXPECT_FALSE(std::filesystem::exists(dir / "r.json"));
  std::ifstream file(dir / "r.error", std::ios::binary);
  const std::string error{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_TRUE(error.starts_with("\xEF\xBB\xBF")) << error;
  EXPECT_GT(error.size(), 3u);
  EXPECT_EQ(outcome.output.find("pw"), std::string::npos) << outcome.output;
}

}  // namespace
}  // namespace orv::runner
