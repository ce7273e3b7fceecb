// The test parent and orvandel.command as processes: the channel's start-up
// failure path, which needs no server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "communication/child_process.h"
#include "rtl/scratch_dir.h"

namespace orv {
namespace {

using test::ChildProcess;
using test::ScratchDir;

const std::string kBin = std::string(ORV_BINARY_DIR) + "/bin/";

// Whatever stops the runner before its first command (here: no server to
// reach), the parent reads the failure's own text and then Terminate, with
// pid 0 and exit code 1.
TEST(ApprunnerProcess, AStartupFailureReachesTheParent) {
  ScratchDir home;
  ChildProcess parent({kBin + "apprunner_parent", "--runner-output=" + (home / "runner.txt"),
                       kBin + "orvandel.command", "-user", "demo", "-password", "pw"},
                      true, true, std::vector<std::string>{"HOME=" + home.path()});
  ASSERT_TRUE(parent.WriteInput("{\"wait\":\"answer\",\"timeout\":60000}\n"
                                "{\"wait\":\"exit\",\"timeout\":60000}\n"));
  parent.CloseInput();
  const std::optional<std::string> answer = parent.ReadLine(60000);
  ASSERT_TRUE(answer);
  EXPECT_NE(answer->find("\"answered\":true"), std::string::npos) << *answer;
  EXPECT_NE(answer->find("Server '' is not accessable!"), std::string::npos) << *answer;
  const std::optional<std::string> exit = parent.ReadLine(60000);
  ASSERT_TRUE(exit);
  EXPECT_NE(exit->find("\"status\":5"), std::string::npos) << *exit;
  EXPECT_NE(exit->find("\"pid\":0"), std::string::npos) << *exit;
  EXPECT_NE(exit->find("\"exit\":1"), std::string::npos) << *exit;
  EXPECT_EQ(parent.Wait(), 0);
}

}  // namespace
}  // namespace orv
