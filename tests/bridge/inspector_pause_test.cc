// Pausing: the pause loop serves the front end from the isolate's thread
// while script execution is stopped, messages reach a busy script through
// the engine's interrupt, and script start can wait for a front end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "bridge/inspector_front_end.h"

namespace orv::bridge_test {
namespace {

using ::testing::HasSubstr;

// Plays the front end on a thread of its own while the isolate's thread runs
// a script: `script` gets the front end's session 1.
class FrontEndThread {
 public:
  template <class Script>
  FrontEndThread(V8InspectorClient client, FrontEnd& front, Script script)
      : thread_([client, &front, script] { script(client, front); }) {}
  ~FrontEndThread() { thread_.join(); }
  FrontEndThread(const FrontEndThread&) = delete;
  FrontEndThread& operator=(const FrontEndThread&) = delete;

 private:
  std::thread thread_;
};

// Waits for the pause and resumes; returns the paused notification.
std::string ResumeAfterPause(V8InspectorClient client, FrontEnd& front) {
  const std::string paused = front.WaitFor(1, R"("method":"Debugger.paused")").value_or("");
  FrontEnd::Send(client, 1, R"({"id":2,"method":"Debugger.resume"})");
  return paused;
}

TEST(BridgeInspectorPause, DebuggerStatementWaitsForAResumeFromAnotherThread) {
  OnFreshThread([] {
    Engine engine;
    FrontEnd front;
    Debugger debugger(engine, front);
    debugger.Connect(1, {"Debugger"});
    std::string paused;
    {
      FrontEndThread resumer(debugger.client, front, [&](V8InspectorClient client, FrontEnd& f) {
        paused = ResumeAfterPause(client, f);
      });
      EXPECT_EQ(engine.Number("debugger; 42"), 42);
    }
    EXPECT_THAT(paused, HasSubstr(R"("reason":"other")"));
    EXPECT_TRUE(front.WaitFor(1, R"("method":"Debugger.resumed")"));
  });
}

TEST(BridgeInspectorPause, APauseInsideAProtocolEvaluationStillServesTheFrontEnd) {
  OnFreshThread([] {
    Engine engine;
    FrontEnd front;
    Debugger debugger(engine, front);
    debugger.Connect(1, {"Debugger"});
    {
      FrontEndThread resumer(debugger.client, front, [](V8InspectorClient client, FrontEnd& f) {
        ResumeAfterPause(client, f);
      });
      // The pause begins while the evaluation's dispatch is running.
      FrontEnd::Send(debugger.client, 1,
                     R"({"id":1,"method":"Runtime.evaluate","params":{"expression":"debugger; 5"}})");
      engine.Pump(10);
    }
    EXPECT_TRUE(front.WaitFor(1, R"({"id":1,"result":{"result":{"type":"number","value":5)"));
  });
}

TEST(BridgeInspectorPause, DebugBreakGlobalPausesAtTheCall) {
  OnFreshThread([] {
    Engine engine;
    FrontEnd front;
    Debugger debugger(engine, front);
    debugger.Connect(1, {"Debugger"});
    {
      FrontEndThread resumer(debugger.client, front, [](V8InspectorClient client, FrontEnd& f) {
        ResumeAfterPause(client, f);
      });
      EXPECT_EQ(engine.Number("debugBreak(); 7"), 7);
    }
    EXPECT_TRUE(front.WaitFor(1, R"("method":"Debugger.resumed")"));
  });
}

TEST(BridgeInspectorPause, PauseReachesABusyScript) {
  OnFreshThread([] {
    Engine engine;
    FrontEnd front;
    Debugger debugger(engine, front);
    debugger.Connect(1, {"Debugger"});
    {
      // The script spins until the front end ends the loop: nothing pumps
      // meanwhile, so every message goes in through the engine's interrupt.
      FrontEndThread front_end(debugger.client, front, [](V8InspectorClient client, FrontEnd& f) {
        f.WaitFor(1, "/orvandel/spin.js");  // the script was compiled
        FrontEnd::Send(client, 1, R"({"id":1,"method":"Debugger.pause"})");
        const std::string paused = f.WaitFor(1, R"("method":"Debugger.paused")").value_or("");
        const std::string frame = JsonString(paused, "callFrameId");
        FrontEnd::Send(client, 1,
                       R"({"id":2,"method":"Debugger.evaluateOnCallFrame","params":{"callFrameId":")" +
                           frame + R"(","expression":"spinning = false"}})");
        FrontEnd::Send(client, 1, R"({"id":3,"method":"Debugger.resume"})");
      });
      double result = 0;
      TArg slot = Slot(V8T_DOUBLE, &result);
      EXPECT_TRUE(engine.Eval("globalThis.spinning = true; let rounds = 0;\n"
                              "while (spinning) ++rounds;\n"
                              "rounds",
                              &slot, nullptr, "/orvandel/spin.js"));
      EXPECT_GT(result, 0);
    }
    EXPECT_TRUE(front.WaitFor(1, R"({"id":2,"result":{"result":{"type":"boolean","value":false)"));
  });
}

TEST(BridgeInspectorPause, WaitForTheFrontEndEndsWithABreakOnStart) {
  OnFreshThread([] {
    Engine engine;
    FrontEnd front;
    Debugger debugger(engine, front);
    std::string paused;
    {
      FrontEndThread front_end(debugger.client, front, [&](V8InspectorClient client, FrontEnd& f) {
        v8_debugger_session_new(client, 1);
        FrontEnd::Send(client, 1, R"({"id":10,"method":"Debugger.enable"})");
        // Served by the waiting thread, in the debugged context.
        FrontEnd::Send(client, 1,
                       R"({"id":11,"method":"Runtime.evaluate","params":{"expression":"6*7"}})");
        f.WaitFor(1, R"({"id":11,"result":{"result":{"type":"number","value":42)");
        FrontEnd::Send(client, 1, R"({"id":12,"method":"Runtime.runIfWaitingForDebugger"})");
        paused = ResumeAfterPause(client, f);
      });
      EXPECT_TRUE(v8_debugger_wait_for_debugger_client(debugger.client, true));
      // The first statement that runs pauses.
      EXPECT_EQ(engine.Number("1 + 2"), 3);
    }
    EXPECT_THAT(paused, HasSubstr(R"("reason":"Break on start")"));
  });
}

TEST(BridgeInspectorPause, ACancelledWaitAndEveryLaterOneReturnFalse) {
  OnFreshThread([] {
    Engine engine;
    FrontEnd front;
    Debugger debugger(engine, front);
    {
      FrontEndThread canceller(debugger.client, front, [](V8InspectorClient client, FrontEnd&) {
        EXPECT_TRUE(v8_debugger_wait_for_debugger_client(client, false));
      });
      EXPECT_FALSE(v8_debugger_wait_for_debugger_client(debugger.client, true));
    }
    EXPECT_FALSE(v8_debugger_wait_for_debugger_client(debugger.client, true));
    // A cancelled wait schedules no pause: the script runs through.
    v8_debugger_session_new(debugger.client, 1);
    EXPECT_EQ(engine.Number("5"), 5);
  });
}

}  // namespace
}  // namespace orv::bridge_test
