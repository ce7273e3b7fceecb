// node's own DevTools client, `node inspect`, attached to a program that
// debugs a script (devtools_debuggee): it stops at the script's debugger
// statement, steps over two lines, reads a variable, lets the script finish
// and leaves, which the program sees as the end of the session.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "common/node_runner.h"
#include "communication/child_process.h"
#include "rtl/scratch_dir.h"

namespace orv {
namespace {

// Generous limits: a fault shows as a failure, never as a hang.
constexpr int kStepMs = 30000;

// The program's next line of its own (its debug output skipped).
std::optional<std::string> NextLine(test::ChildProcess& debuggee) {
  for (;;) {
    std::optional<std::string> line = debuggee.ReadLine(kStepMs);
    if (!line || !line->starts_with("debug: ")) return line;
  }
}

TEST(DevtoolsNodeInspect, StepsThroughAScriptReadsAValueAndDetaches) {
  if (!test::HaveNode()) GTEST_SKIP() << "no node at " << test::kNodePath;
  test::ScratchDir scratch;
  test::ChildProcess debuggee({ORV_DEVTOOLS_DEBUGGEE, scratch.path()}, true);
  std::optional<std::string> listening = NextLine(debuggee);
  ASSERT_TRUE(listening && listening->starts_with("listening ")) << listening.value_or("(nothing)");
  const std::string port = listening->substr(10);

  // The program holds its script until the client says to run; node inspect
  // then stops at the first statement, which is the bridge's own evaluation
  // code: the client goes on from there by itself.
  ::setenv("NODE_INSPECT_RESUME_ON_START", "1", 1);
  test::ChildProcess inspect({test::kNodePath, "inspect", "127.0.0.1:" + port}, true, true);
  auto expect_output = [&](const std::string& text) {
    std::optional<std::string> seen = inspect.ReadUntil(text, kStepMs);
    EXPECT_TRUE(seen) << "node inspect did not print \"" << text << "\"; it printed:\n"
                      << inspect.Unread();
    return seen.has_value();
  };

  ASSERT_TRUE(expect_output("connecting to 127.0.0.1:" + port + " ... ok"));
  EXPECT_EQ(NextLine(debuggee), "running");
  ASSERT_TRUE(expect_output("break in /debuggee/script.js:2\n"));
  ASSERT_TRUE(expect_output("> 2 debugger;"));

  ASSERT_TRUE(inspect.WriteInput("next\n"));
  ASSERT_TRUE(expect_output("break in /debuggee/script.js:3\n"));
  ASSERT_TRUE(expect_output("> 3 value = value * 7;"));
  ASSERT_TRUE(inspect.WriteInput("next\n"));
  ASSERT_TRUE(expect_output("break in /debuggee/script.js:4\n"));
  ASSERT_TRUE(expect_output("> 4 value;"));

  ASSERT_TRUE(inspect.WriteInput("exec value\n"));
  ASSERT_TRUE(expect_output("42\n"));

  ASSERT_TRUE(inspect.WriteInput("cont\n"));
  EXPECT_EQ(NextLine(debuggee), "result 42");

  ASSERT_TRUE(inspect.WriteInput(".exit\n"));
  EXPECT_EQ(inspect.WaitFor(kStepMs), 0);
  EXPECT_EQ(NextLine(debuggee), "notice 0 Debugger client diconnected.");
  EXPECT_EQ(NextLine(debuggee), "done");
  EXPECT_EQ(debuggee.WaitFor(kStepMs), 0);
}

}  // namespace
}  // namespace orv
