// Pausing: the pause loop serves the front end from the isolate's thread
// while script execution is stopped, messages reach a busy script through
// the engine's interrupt, and script start can wait for a front end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "bridge/inspector_front_end.h"

namespace orv::bridge_test {
namespace {

using ::testing::HasSubstr;

// Waits for the pause, resumes, and waits until the script runs again;
// returns the paused notification.
std::string ResumeAfterPause(V8InspectorClient client, FrontEnd& front) {
  const std::string paused = front.WaitFor(1, R"("method":"Debugger.paused")").value_or("");
  FrontEnd::Send(client, 1, R"({"id":2,"method":"Debugger.resume"})");
  front.WaitFor(1, R"("method":"Debugger.resumed")");
  return paused;
}

// A statement that tells the front end (with the Debugger domain enabled)
// how far a script got: compiling a source named `url` sends every session a
// Debugger.scriptParsed that names it.
std::string Mark(std::string_view url) {
  return "eval('//# sourceURL=" + std::string(url) + "');\n";
}

TEST(BridgeInspectorPause, DebuggerStatementWaitsForAResumeFromAnotherThread) {
  OnFreshThread([] {
    DebuggedEngine d;
    d.debugger.Connect(1, {"Debugger"});
    std::string paused;
    {
      FrontEndThread resumer(
          d.debugger.client, d.front,
          [&](V8InspectorClient client, FrontEnd& f) { paused = ResumeAfterPause(client, f); });
      EXPECT_EQ(d.engine.Number("debugger; 42"), 42);
    }
    EXPECT_THAT(paused, HasSubstr(R"("reason":"other")"));
  });
}

TEST(BridgeInspectorPause, APauseInsideAProtocolEvaluationStillServesTheFrontEnd) {
  OnFreshThread([] {
    DebuggedEngine d;
    d.debugger.Connect(1, {"Debugger"});
    {
      FrontEndThread resumer(d.debugger.client, d.front, [](V8InspectorClient client, FrontEnd& f) {
        ResumeAfterPause(client, f);
      });
      // The pause begins while the evaluation's dispatch is running.
      FrontEnd::Send(
          d.debugger.client, 1,
          R"({"id":1,"method":"Runtime.evaluate","params":{"expression":"debugger; 5"}})");
      d.engine.Pump(10);
    }
    EXPECT_TRUE(d.front.WaitFor(1, R"({"id":1,"result":{"result":{"type":"number","value":5)"));
  });
}

TEST(BridgeInspectorPause, DebugBreakGlobalPausesAtTheCall) {
  OnFreshThread([] {
    DebuggedEngine d;
    d.debugger.Connect(1, {"Debugger"});
    {
      FrontEndThread resumer(d.debugger.client, d.front, [](V8InspectorClient client, FrontEnd& f) {
        ResumeAfterPause(client, f);
      });
      EXPECT_EQ(d.engine.Number("debugBreak(); 7"), 7);
    }
  });
}

// The scripts below spin until the front end ends the loop: nothing pumps
// meanwhile, so every message goes in through the engine's interrupt. The
// front end starts once the script marked that its loop is about to begin,
// and waits for the mark behind the loop.
constexpr char kLoopBegins[] = "/orvandel/loop-begins.js";
constexpr char kLoopEnded[] = "/orvandel/loop-ended.js";

// `setup`, a loop that spins while `condition` holds (and the front end has
// not given up) between the two marks, then `result`.
std::string BusyScript(const std::string& setup, const std::string& condition,
                       const std::string& result) {
  return setup + "\n" + Mark(kLoopBegins) + "while (" + condition + " && !frontEndGaveUp());\n" +
         Mark(kLoopEnded) + result;
}

// The front end's part beside a busy script: `act` once the loop is about to
// begin, then the wait for its end.
template <class Act>
auto DuringTheLoop(Act act) {
  return [act](V8InspectorClient client, FrontEnd& f) {
    f.WaitFor(1, kLoopBegins);
    act(client, f);
    f.WaitFor(1, kLoopEnded);
  };
}

TEST(BridgeInspectorPause, PauseReachesABusyScript) {
  OnFreshThread([] {
    DebuggedEngine d;
    d.debugger.Connect(1, {"Debugger"});
    {
      // Not before the loop begins: a pause that landed ahead of the
      // script's first statement would see the evaluation undone by it.
      FrontEndThread front_end(
          d.debugger.client, d.front, DuringTheLoop([](V8InspectorClient client, FrontEnd& f) {
            FrontEnd::Send(client, 1, R"({"id":1,"method":"Debugger.pause"})");
            const std::string paused = f.WaitFor(1, R"("method":"Debugger.paused")").value_or("");
            const std::string frame = JsonString(paused, "callFrameId");
            FrontEnd::Send(
                client, 1,
                R"({"id":2,"method":"Debugger.evaluateOnCallFrame","params":{"callFrameId":")" +
                    frame + R"(","expression":"spinning = false"}})");
            FrontEnd::Send(client, 1, R"({"id":3,"method":"Debugger.resume"})");
          }));
      // True when the front end's evaluation ended the loop, not its giving up.
      EXPECT_TRUE(d.engine.Bool(
          BusyScript("globalThis.spinning = true;", "spinning", "!frontEndGaveUp()")));
    }
    EXPECT_TRUE(
        d.front.WaitFor(1, R"({"id":2,"result":{"result":{"type":"boolean","value":false)"));
  });
}

constexpr int kMessages = 200;

TEST(BridgeInspectorPause, EveryMessageQueuedMeanwhileReachesABusyScript) {
  OnFreshThread([] {
    DebuggedEngine d;
    d.debugger.Connect(1, {"Debugger"});
    {
      // Sent as fast as they come: they race with the dispatches that the
      // interrupts of those before them run.
      FrontEndThread front_end(
          d.debugger.client, d.front, DuringTheLoop([](V8InspectorClient client, FrontEnd&) {
            for (int id = 1; id <= kMessages; ++id) {
              FrontEnd::Send(
                  client, 1,
                  R"({"id":)" + std::to_string(id) +
                      R"(,"method":"Runtime.evaluate","params":{"expression":"++hits"}})");
            }
          }));
      EXPECT_EQ(d.engine.Number(BusyScript("globalThis.hits = 0;",
                                           "hits < " + std::to_string(kMessages), "hits")),
                kMessages);
    }
    const std::string last = R"({"id":)" + std::to_string(kMessages) +
                             R"(,"result":{"result":{"type":"number","value":)" +
                             std::to_string(kMessages);
    EXPECT_TRUE(d.front.WaitFor(1, last));
  });
}

TEST(BridgeInspectorPause, WaitForTheFrontEndEndsWithABreakOnStart) {
  OnFreshThread([] {
    DebuggedEngine d;
    std::string paused;
    {
      FrontEndThread front_end(
          d.debugger.client, d.front, [&](V8InspectorClient client, FrontEnd& f) {
            v8_debugger_session_new(client, 1);
            FrontEnd::Send(client, 1, R"({"id":10,"method":"Debugger.enable"})");
            // Served by the waiting thread, in the debugged context.
            FrontEnd::Send(
                client, 1,
                R"({"id":11,"method":"Runtime.evaluate","params":{"expression":"6*7"}})");
            f.WaitFor(1, R"({"id":11,"result":{"result":{"type":"number","value":42)");
            FrontEnd::Send(client, 1, R"({"id":12,"method":"Runtime.runIfWaitingForDebugger"})");
            paused = ResumeAfterPause(client, f);
          });
      EXPECT_TRUE(v8_debugger_wait_for_debugger_client(d.debugger.client, true));
      // The first statement that runs pauses.
      EXPECT_EQ(d.engine.Number("1 + 2"), 3);
    }
    EXPECT_THAT(paused, HasSubstr(R"("reason":"Break on start")"));
  });
}

TEST(BridgeInspectorPause, ACancelledWaitAndEveryLaterOneReturnFalse) {
  OnFreshThread([] {
    DebuggedEngine d;
    {
      FrontEndThread canceller(d.debugger.client, d.front, [](V8InspectorClient client, FrontEnd&) {
        EXPECT_TRUE(v8_debugger_wait_for_debugger_client(client, false));
      });
      EXPECT_FALSE(v8_debugger_wait_for_debugger_client(d.debugger.client, true));
    }
    EXPECT_FALSE(v8_debugger_wait_for_debugger_client(d.debugger.client, true));
    // A cancelled wait schedules no pause: the script runs through.
    v8_debugger_session_new(d.debugger.client, 1);
    EXPECT_EQ(d.engine.Number("5"), 5);
  });
}

}  // namespace
}  // namespace orv::bridge_test
