// node's own DevTools client, `node inspect`, attached to a program that
// debugs a script (devtools_debuggee): it stops at the script's debugger
// statement, steps over two lines, reads a variable, lets the script finish
// and leaves, which the program sees as the end of the session. With a
// timer-driven script it pauses inside node's own timer code, whose script
// the inspector never announced, and inside the timer's callback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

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

// The debuggee, started with extra arguments, and node inspect attached to
// it. The program holds its script until the client says to run; node
// inspect then stops at the first statement, which is the bridge's own
// evaluation code: the client goes on from there by itself.
class TInspectedRun {
 public:
  explicit TInspectedRun(const std::vector<std::string>& mode)
      : debuggee_(DebuggeeArguments(scratch_.path(), mode), true) {
    std::optional<std::string> listening = NextLine(debuggee_);
    if (!listening || !listening->starts_with("listening ")) {
      ADD_FAILURE() << "the debuggee said " << listening.value_or("(nothing)");
      return;
    }
    port_ = listening->substr(10);
    ::setenv("NODE_INSPECT_RESUME_ON_START", "1", 1);
    inspect_.emplace(std::vector<std::string>{test::kNodePath, "inspect", "127.0.0.1:" + port_},
                     true, true);
  }

  bool Attached() const { return inspect_.has_value(); }
  const std::string& port() const { return port_; }
  test::ChildProcess& debuggee() { return debuggee_; }
  test::ChildProcess& inspect() { return *inspect_; }

  // Waits until node inspect printed text.
  bool ExpectOutput(const std::string& text) {
    std::optional<std::string> seen = inspect_->ReadUntil(text, kStepMs);
    EXPECT_TRUE(seen) << "node inspect did not print \"" << text << "\"; it printed:\n"
                      << inspect_->Unread();
    return seen.has_value();
  }

 private:
  static std::vector<std::string> DebuggeeArguments(const std::string& scratch,
                                                    const std::vector<std::string>& mode) {
    std::vector<std::string> arguments{ORV_DEVTOOLS_DEBUGGEE, scratch};
    arguments.insert(arguments.end(), mode.begin(), mode.end());
    return arguments;
  }

  test::ScratchDir scratch_;
  test::ChildProcess debuggee_;
  std::string port_;
  std::optional<test::ChildProcess> inspect_;
};

TEST(DevtoolsNodeInspect, StepsThroughAScriptReadsAValueAndDetaches) {
  if (!test::HaveNode()) GTEST_SKIP() << "no node at " << test::kNodePath;
  TInspectedRun run({});
  ASSERT_TRUE(run.Attached());
  test::ChildProcess& inspect = run.inspect();

  ASSERT_TRUE(run.ExpectOutput("connecting to 127.0.0.1:" + run.port() + " ... ok"));
  EXPECT_EQ(NextLine(run.debuggee()), "running");
  ASSERT_TRUE(run.ExpectOutput("break in /debuggee/script.js:2\n"));
  ASSERT_TRUE(run.ExpectOutput("> 2 debugger;"));

  ASSERT_TRUE(inspect.WriteInput("next\n"));
  ASSERT_TRUE(run.ExpectOutput("break in /debuggee/script.js:3\n"));
  ASSERT_TRUE(run.ExpectOutput("> 3 value = value * 7;"));
  ASSERT_TRUE(inspect.WriteInput("next\n"));
  ASSERT_TRUE(run.ExpectOutput("break in /debuggee/script.js:4\n"));
  ASSERT_TRUE(run.ExpectOutput("> 4 value;"));

  ASSERT_TRUE(inspect.WriteInput("exec value\n"));
  ASSERT_TRUE(run.ExpectOutput("42\n"));

  ASSERT_TRUE(inspect.WriteInput("cont\n"));
  EXPECT_EQ(NextLine(run.debuggee()), "result 42");

  ASSERT_TRUE(inspect.WriteInput(".exit\n"));
  EXPECT_EQ(inspect.WaitFor(kStepMs), 0);
  EXPECT_EQ(NextLine(run.debuggee()), "notice 0 Debugger client diconnected.");
  EXPECT_EQ(NextLine(run.debuggee()), "done");
  EXPECT_EQ(run.debuggee().WaitFor(kStepMs), 0);
}

TEST(DevtoolsNodeInspect, PausesInNodesTimerCodeAndInATimerCallback) {
  if (!test::HaveNode()) GTEST_SKIP() << "no node at " << test::kNodePath;
  TInspectedRun run({"timer"});
  ASSERT_TRUE(run.Attached());
  test::ChildProcess& inspect = run.inspect();

  ASSERT_TRUE(run.ExpectOutput("connecting to 127.0.0.1:" + run.port() + " ... ok"));
  EXPECT_EQ(NextLine(run.debuggee()), "running");
  EXPECT_EQ(NextLine(run.debuggee()), "result 0");

  // Only the timer runs script code: a pause stops in node's code that calls
  // it, and node inspect asks for that script's source. Which of node's
  // functions on the way to the callback it stops in depends on timing; all
  // of them run below processTimers.
  ASSERT_TRUE(inspect.WriteInput("pause\n"));
  ASSERT_TRUE(run.ExpectOutput("break in "));
  ASSERT_TRUE(inspect.WriteInput("bt\n"));
  ASSERT_TRUE(run.ExpectOutput("#0 "));
  ASSERT_TRUE(run.ExpectOutput("processTimers "));

  ASSERT_TRUE(inspect.WriteInput("setBreakpoint('/debuggee/timer.js', 3)\ncont\n"));
  ASSERT_TRUE(run.ExpectOutput("break in /debuggee/timer.js:3\n"));
  ASSERT_TRUE(run.ExpectOutput("> 3   ticks = ticks + 1;"));
  ASSERT_TRUE(inspect.WriteInput("bt\n"));
  ASSERT_TRUE(run.ExpectOutput("#0 tick /debuggee/timer.js:3:"));
  ASSERT_TRUE(run.ExpectOutput("listOnTimeout "));
  ASSERT_TRUE(run.ExpectOutput("processTimers "));
  ASSERT_TRUE(inspect.WriteInput("exec typeof ticks\n"));
  ASSERT_TRUE(run.ExpectOutput("'number'\n"));

  ASSERT_TRUE(inspect.WriteInput("clearBreakpoint('/debuggee/timer.js', 3)\ncont\n.exit\n"));
  EXPECT_EQ(inspect.WaitFor(kStepMs), 0) << inspect.Unread();
  EXPECT_EQ(NextLine(run.debuggee()), "notice 0 Debugger client diconnected.");
  EXPECT_EQ(NextLine(run.debuggee()), "done");
  EXPECT_EQ(run.debuggee().WaitFor(kStepMs), 0);
}

}  // namespace
}  // namespace orv
