// Debugger sessions: messages queued from any thread reach the inspector on
// the isolate's thread, and its answers come back through the output callback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/inspector_front_end.h"

namespace orv::bridge_test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// The tests build an engine, a recording front end and a debugger on a fresh thread, and most then
// queue session changes and messages by channel number and pump the engine. What the front end
// recorded by then is the evidence: an answer under the right id, silence, or an empty text as the
// goodbye. Queue, pump and check run on one thread in that order, so no test here has to wait for
// an answer.
constexpr char kEvaluateOnePlusOne[] =
    R"({"id":1,"method":"Runtime.evaluate","params":{"expression":"1+1"}})";
// The text stops right behind the 2, so further fields that the answer carries after the value do
// not matter.
constexpr char kTwo[] = R"("id":1,"result":{"result":{"type":"number","value":2)";

TEST(BridgeInspector, EvaluateIsAnsweredThroughTheOutputCallback) {
  OnFreshThread([] {
    Engine engine;
    FrontEnd front;
    Debugger debugger(engine, front);
    ASSERT_NE(debugger.client, nullptr);
    v8_debugger_session_new(debugger.client, 1);
    FrontEnd::Send(debugger.client, 1, kEvaluateOnePlusOne);
    // Queued while the isolate is idle: the next pump dispatches it.
    engine.Pump(10);
    EXPECT_THAT(front.Texts(1), Contains(HasSubstr(kTwo)));
  });
}

TEST(BridgeInspector, SessionsAreReplacedAndClosedById) {
  OnFreshThread([] {
    Engine engine;
    FrontEnd front;
    Debugger debugger(engine, front);
    // Pumping after each message settles it against the session state of that step, before the
    // next open or close.
    const auto evaluate = [&](int id) {
      FrontEnd::Send(debugger.client, 1,
                     R"({"id":)" + std::to_string(id) +
                         R"(,"method":"Runtime.evaluate","params":{"expression":"6*7"}})");
      engine.Pump(10);
    };
    const auto answers = [&](int id) {
      // The comma ends the number: the prefix for id 1 does not match an answer with id 10.
      const std::string answer = R"({"id":)" + std::to_string(id) + ",";
      int count = 0;
      // Only a text that begins with the prefix adds 1, so a notification that mentions the id
      // further in is not counted.
      for (const std::string& text : front.Texts(1)) count += text.find(answer) == 0;
      return count;
    };

    evaluate(1);  // no session yet
    v8_debugger_session_new(debugger.client, 1);
    evaluate(2);
    v8_debugger_session_free(debugger.client, 1);
    evaluate(3);  // closed
    v8_debugger_session_new(debugger.client, 1);
    v8_debugger_session_new(debugger.client, 1);  // replaces the one just opened
    evaluate(4);

    // Checked after a session was opened and pumped, so this also shows that the early message was
    // not kept for that session.
    EXPECT_EQ(answers(1), 0);
    EXPECT_EQ(answers(2), 1);
    EXPECT_EQ(answers(3), 0);
    // Exactly one answer: the replaced session does not answer beside its successor.
    EXPECT_EQ(answers(4), 1);
    EXPECT_THAT(front.Texts(1), Contains(HasSubstr(R"("value":42)")));
  });
}

TEST(BridgeInspector, OnlyTheNewestDebuggerDispatches) {
  OnFreshThread([] {
    Engine engine;
    V8Context second = v8_context_new(engine.isolate, 2, engine.global, nullptr, nullptr);
    ASSERT_NE(second, nullptr);
    {
      FrontEnd older_front, newer_front;
      Debugger older(engine, older_front);
      Debugger newer(engine, newer_front, second);
      // Both get the same channel number and message, so only the separate front ends tell their
      // answers apart.
      for (V8InspectorClient client : {older.client, newer.client}) {
        v8_debugger_session_new(client, 1);
        FrontEnd::Send(client, 1, kEvaluateOnePlusOne);
      }
      engine.Pump(10);
      // The second context is pumped as well, so each debugger's context had its turn before the
      // silence of the older one is judged.
      v8_process_messages(engine.isolate, second, 10);

      EXPECT_THAT(newer_front.Texts(1), Contains(HasSubstr(kTwo)));
      // Looks through every channel, but only for an answer to id 1; other texts may be there.
      EXPECT_THAT(older_front.All(), Not(Contains(::testing::Field(
                                         &FrontEnd::Received::text, HasSubstr(R"("id":1,)")))));
      // Freed while its context still exists; the context goes behind this scope.
      newer.Free();
    }
    v8_context_free(engine.isolate, second);
  });
}

TEST(BridgeInspector, FreeingTheDebuggerSaysGoodbyeOncePerChannel) {
  OnFreshThread([] {
    Engine engine;
    FrontEnd front;
    Debugger debugger(engine, front);
    v8_debugger_session_new(debugger.client, 1);
    v8_debugger_session_new(debugger.client, 2);
    engine.Pump(10);
    // Opening sessions sends nothing by itself, so everything recorded below comes from freeing
    // the debugger.
    ASSERT_TRUE(front.All().empty());

    debugger.Free();
    // The comparison is exact in order and number, so a second goodbye on a channel would fail it.
    const std::vector<FrontEnd::Received> goodbyes{{1, ""}, {2, ""}};
    EXPECT_EQ(front.All(), goodbyes);
  });
}

TEST(BridgeInspector, FreeingWithoutASessionSaysNothing) {
  OnFreshThread([] {
    Engine engine;
    FrontEnd front;
    Debugger debugger(engine, front);
    v8_debugger_session_new(debugger.client, 1);
    v8_debugger_session_free(debugger.client, 1);
    engine.Pump(10);
    debugger.Free();
    EXPECT_TRUE(front.All().empty());
  });
}

TEST(BridgeInspector, QueueingToAFreedDebuggerIsIgnored) {
  OnFreshThread([] {
    Engine engine;
    FrontEnd front;
    Debugger debugger(engine, front);
    // Copied first, so the calls below do not depend on what Free() leaves in the member.
    const V8InspectorClient freed = debugger.client;
    debugger.Free();
    // A connection thread that is late must not reach freed memory.
    v8_debugger_session_new(freed, 1);
    FrontEnd::Send(freed, 1, kEvaluateOnePlusOne);
    // Both forms must return at once: false is the cancelling call, true the one that would
    // otherwise block this thread.
    EXPECT_FALSE(v8_debugger_wait_for_debugger_client(freed, false));
    EXPECT_FALSE(v8_debugger_wait_for_debugger_client(freed, true));
    engine.Pump(10);
    EXPECT_TRUE(front.All().empty());
  });
}

// "#Debugger.terminate" ends the process at once; a run ended from outside
// is not a success.
TEST(BridgeInspectorDeathTest, TerminateEndsTheProcessWithAFailureCode) {
  // This style runs the test binary anew for the child instead of only forking, which matters
  // because the statement starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(OnFreshThread([] {
                Engine engine;
                FrontEnd front;
                Debugger debugger(engine, front);
                // No session is open: the command goes in on channel -1. A statement that returned
                // normally would fail the death test.
                FrontEnd::Send(debugger.client, -1, "#Debugger.terminate");
                engine.Pump(10);
              }),
              ::testing::ExitedWithCode(V8_DEBUGGER_TERMINATE_EXIT_CODE), "");
}

}  // namespace
}  // namespace orv::bridge_test
