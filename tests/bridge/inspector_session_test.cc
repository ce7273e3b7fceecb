// Debugger sessions: messages queued from any thread reach the inspector on
// the isolate's thread, and its answers come back through the output callback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/inspector_front_end.h"

namespace orv::bridge_test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kEvaluateOnePlusOne[] =
    R"({"id":1,"method":"Runtime.evaluate","params":{"expression":"1+1"}})";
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

}  // namespace
}  // namespace orv::bridge_test
