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
// a script: `play` gets the front end's session 1. A play ends with a wait
// for a sign that the isolate's thread needs the front end no more; when one
// of its waits failed, the front end gives up, which frees the isolate's
// thread, so a fault fails the test instead of hanging it.
class FrontEndThread {
 public:
  template <class Play>
  FrontEndThread(V8InspectorClient client, FrontEnd& front, Play play)
      : thread_([client, &front, play] {
          play(client, front);
          if (front.Missed()) front.GiveUp(client, 1);
        }) {}
  ~FrontEndThread() { thread_.join(); }
  FrontEndThread(const FrontEndThread&) = delete;
  FrontEndThread& operator=(const FrontEndThread&) = delete;

 private:
  std::thread thread_;
};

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
      FrontEnd::Send(
          debugger.client, 1,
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
  });
}

// The scripts below spin until the front end ends the loop: nothing pumps
// meanwhile, so every message goes in through the engine's interrupt. The
// front end starts once the script marked that its loop is about to begin,
// and waits for the mark behind the loop.
constexpr char kLoopBegins[] = "/orvandel/loop-begins.js";
constexpr char kLoopEnded[] = "/orvandel/loop-ended.js";

TEST(BridgeInspectorPause, PauseReachesABusyScript) {
  OnFreshThread([] {
    FrontEnd front;
    Engine engine([&](Engine& e) { front.AddGaveUpGlobal(e); });
    Debugger debugger(engine, front);
    debugger.Connect(1, {"Debugger"});
    {
      FrontEndThread front_end(debugger.client, front, [](V8InspectorClient client, FrontEnd& f) {
        // Not before: a pause that landed ahead of the script's first
        // statement would see the evaluation undone by it.
        f.WaitFor(1, kLoopBegins);
        FrontEnd::Send(client, 1, R"({"id":1,"method":"Debugger.pause"})");
        const std::string paused = f.WaitFor(1, R"("method":"Debugger.paused")").value_or("");
        const std::string frame = JsonString(paused, "callFrameId");
        FrontEnd::Send(
            client, 1,
            R"({"id":2,"method":"Debugger.evaluateOnCallFrame","params":{"callFrameId":")" + frame +
                R"(","expression":"spinning = false"}})");
        FrontEnd::Send(client, 1, R"({"id":3,"method":"Debugger.resume"})");
        f.WaitFor(1, kLoopEnded);
      });
      // True when the front end's evaluation ended the loop, not its giving up.
      EXPECT_TRUE(engine.Bool("globalThis.spinning = true;\n" + Mark(kLoopBegins) +
                              "while (spinning && !frontEndGaveUp());\n" + Mark(kLoopEnded) +
                              "!frontEndGaveUp()"));
    }
    EXPECT_TRUE(front.WaitFor(1, R"({"id":2,"result":{"result":{"type":"boolean","value":false)"));
  });
}

constexpr int kMessages = 200;

TEST(BridgeInspectorPause, EveryMessageQueuedMeanwhileReachesABusyScript) {
  OnFreshThread([] {
    FrontEnd front;
    Engine engine([&](Engine& e) { front.AddGaveUpGlobal(e); });
    Debugger debugger(engine, front);
    debugger.Connect(1, {"Debugger"});
    {
      // Sent as fast as they come: they race with the dispatches that the
      // interrupts of those before them run.
      FrontEndThread front_end(debugger.client, front, [](V8InspectorClient client, FrontEnd& f) {
        f.WaitFor(1, kLoopBegins);
        for (int id = 1; id <= kMessages; ++id) {
          FrontEnd::Send(client, 1,
                         R"({"id":)" + std::to_string(id) +
                             R"(,"method":"Runtime.evaluate","params":{"expression":"++hits"}})");
        }
        f.WaitFor(1, kLoopEnded);
      });
      EXPECT_EQ(engine.Number("globalThis.hits = 0;\n" + Mark(kLoopBegins) + "while (hits < " +
                              std::to_string(kMessages) + " && !frontEndGaveUp());\n" +
                              Mark(kLoopEnded) + "hits"),
                kMessages);
    }
    const std::string last = R"({"id":)" + std::to_string(kMessages) +
                             R"(,"result":{"result":{"type":"number","value":)" +
                             std::to_string(kMessages);
    EXPECT_TRUE(front.WaitFor(1, last));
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
