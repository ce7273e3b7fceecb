// Timer as scripts use it: ticks on the main thread at its interval until
// stopped or cleared, silence while the context is torn down, no tick into a
// context that is gone, and the developer-mode warning about timers left
// uncleared. Time passes by a native thread timer of the test, which ticks
// through the same main-thread queue; nothing sleeps.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "client/api/script_api_harness.h"
#include "client/api/classes/timer_js.h"
#include "client/v8/context.h"
#include "client/v8/type_helper.h"
#include "communication/thread_timer.h"
#include "rtl/main_thread_queue.h"

namespace orv::api_test {
namespace {

// Pumps the engine and the main thread's queue until done() holds; false
// when it does not within a generous bound.
bool PumpUntil(Tv8Context& context, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    context.ProcessMessages(true);
    CheckSynchronize(std::chrono::milliseconds(10));
  }
  return true;
}

// The test's clock: a native timer ticking every 100 ms on the main thread.
class Clock {
 public:
  Clock() {
    timer_.SetInterval(100);
    timer_.SetOnTimer([this](TThreadTimer&) { ++ticks_; });
    timer_.SetEnabled(true);
  }
  // Pumps until `periods` more ticks of the clock have come.
  bool Let(Tv8Context& context, int periods) {
    const int until = ticks_ + periods;
    return PumpUntil(context, [&] { return ticks_ >= until; });
  }

 private:
  TThreadTimer timer_;
  int ticks_ = 0;
};

class ScriptTimerTest : public testing::Test {
 protected:
  ScriptTimerTest() {
    TTimerJS::EnableAll();
    TTimerJS::ShowPendingTimersWarning(false);
    h_ = std::make_unique<TScriptApiHarness>();
    h().Eval<void>("globalThis.ticks = {}; globalThis.counter = (name) => () => "
                   "{ ticks[name] = (ticks[name] || 0) + 1; }");
  }
  ~ScriptTimerTest() override {
    h_.reset();
    TTimerJS::EnableAll();
    TTimerJS::ShowPendingTimersWarning(false);
  }

  TScriptApiHarness& h() { return *h_; }
  int Ticks(const std::string& name) {
    return h().Eval<std::int32_t>("ticks['" + name + "'] || 0");
  }
  bool PumpUntilTicks(const std::string& name, int count) {
    return PumpUntil(h().context(), [&] { return Ticks(name) >= count; });
  }
  RefPtr<TTimerJS> Native(const std::string& expression) {
    return RefPtr<TTimerJS>(
        TTypeHelper::VariantAsObject<TTimerJS>(h().Eval<Variant>(expression)));
  }

  std::unique_ptr<TScriptApiHarness> h_;
  Clock clock_;
};

TEST_F(ScriptTimerTest, AStartedTimerTicksOnTheMainThreadWithItselfAsThis) {
  h().Eval<void>(
      "globalThis.t = new Timer(100, function () { ticks.self = this === t; "
      "counter('t')(); }); t.start()");
  ASSERT_TRUE(PumpUntilTicks("t", 3));
  EXPECT_TRUE(h().Eval<bool>("ticks.self"));
  h().Eval<void>("t.clear()");
}

TEST_F(ScriptTimerTest, UnstartedAndZeroIntervalTimersNeverTick) {
  h().Eval<void>(
      "globalThis.idle = new Timer(100, counter('idle'));"
      "globalThis.zero = new Timer(0, counter('zero')); zero.start()");
  ASSERT_TRUE(clock_.Let(h().context(), 5));
  EXPECT_EQ(Ticks("idle"), 0);
  EXPECT_EQ(Ticks("zero"), 0);
  h().Eval<void>("idle.clear(); zero.clear()");
}

TEST_F(ScriptTimerTest, StopPausesStartResumesClearEndsForGood) {
  h().Eval<void>("globalThis.t = new Timer(100, counter('t')); t.start()");
  ASSERT_TRUE(PumpUntilTicks("t", 1));
  h().Eval<void>("t.stop()");
  const int stopped = Ticks("t");
  ASSERT_TRUE(clock_.Let(h().context(), 4));
  EXPECT_EQ(Ticks("t"), stopped) << "a stopped timer does not tick";
  h().Eval<void>("t.start()");
  ASSERT_TRUE(PumpUntilTicks("t", stopped + 1)) << "start resumes";

  const std::int32_t before = TTimerJS::InstanceCount();
  h().Eval<void>("t.clear(); t.clear(); t.stop()");
  EXPECT_EQ(TTimerJS::InstanceCount(), before - 1) << "a timer is counted off once";
  EXPECT_EQ(h().Thrown("t.start()"), "Timer is already cleared, therefeore cannot be started.");
  const int cleared = Ticks("t");
  ASSERT_TRUE(clock_.Let(h().context(), 3));
  EXPECT_EQ(Ticks("t"), cleared);
}

TEST_F(ScriptTimerTest, ATimerCanClearItselfFromItsOwnTick) {
  h().Eval<void>("globalThis.t = new Timer(100, () => { counter('t')(); t.clear(); }); t.start()");
  ASSERT_TRUE(PumpUntilTicks("t", 1));
  ASSERT_TRUE(clock_.Let(h().context(), 3));
  EXPECT_EQ(Ticks("t"), 1);
}

// Each failed tick is reported once, when it happens, to the context, with
// the stack of the callback that threw.
TEST_F(ScriptTimerTest, ACallbackThatThrowsLeavesTheTimerTicking) {
  h().Eval<void>(
      "globalThis.t = new Timer(100, () => { counter('t')(); throw new Error('tick failed'); });"
      "t.start()");
  ASSERT_TRUE(PumpUntilTicks("t", 2));
  h().Eval<void>("t.stop(); t.clear()");
  const int ticks = Ticks("t");
  int reported = 0;
  for (const engine_test::ErrorCopy& error : h().log.errors) {
    if (error.message.find("tick failed") == std::string::npos) continue;
    ++reported;
    EXPECT_NE(error.kind, 0);
    ASSERT_FALSE(error.frames.empty());
    EXPECT_NE(error.frames[0].source_line.find("throw new Error('tick failed')"),
              std::string::npos)
        << error.frames[0].source_line;
  }
  EXPECT_EQ(reported, ticks);
}

TEST_F(ScriptTimerTest, DisableAllSilencesRunningTimers) {
  h().Eval<void>("globalThis.t = new Timer(100, counter('t')); t.start()");
  ASSERT_TRUE(PumpUntilTicks("t", 1));
  TTimerJS::DisableAll();
  const int silenced = Ticks("t");
  ASSERT_TRUE(clock_.Let(h().context(), 4));
  EXPECT_EQ(Ticks("t"), silenced);
  TTimerJS::EnableAll();
  ASSERT_TRUE(PumpUntilTicks("t", silenced + 1));
  h().Eval<void>("t.clear()");
}

TEST_F(ScriptTimerTest, ARunningTimerOutlivesTheScriptsHoldAndStopsWhenItsContextGoes) {
  h().Eval<void>("(() => { const t = new Timer(100, counter('t')); t.start(); })(); gc()");
  ASSERT_TRUE(PumpUntilTicks("t", 2)) << "a running timer is held while it runs";

  RefPtr<TTimerJS> timer = Native("globalThis.kept = new Timer(100, counter('kept')); "
                                  "kept.start(); kept");
  ASSERT_TRUE(timer);
  ASSERT_TRUE(PumpUntilTicks("kept", 1));
  h_.reset();  // the context goes while the timer still runs
  EXPECT_TRUE(timer->IsRunning());
  // No context to pump: the main thread's queue runs the ticks.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (timer->IsRunning() && std::chrono::steady_clock::now() < deadline)
    CheckSynchronize(std::chrono::milliseconds(10));
  EXPECT_FALSE(timer->IsRunning()) << "its next tick found the context gone and ended the run";
  timer->Clear();
}

TEST_F(ScriptTimerTest, DestroyingADeveloperContextWarnsOnceOfUnclearedTimers) {
  for (const bool developer : {true, false}) {
    h_.reset();  // one context at a time
    h_ = std::make_unique<TScriptApiHarness>(nullptr, developer);
    const std::int32_t pending = TTimerJS::InstanceCount() + 2;
    h().Eval<void>(
        "globalThis.a = new Timer(100, () => {}); a.start();"
        "globalThis.b = new Timer(100, () => {});"
        "globalThis.c = new Timer(100, () => {}); c.clear()");
    TTimerJS::ShowPendingTimersWarning(true);
    TTimerJS::DisableAll();
    testing::internal::CaptureStdout();
    h_.reset();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string warning =
        "There are " + std::to_string(pending) + " Timer(s) that are not cleared!";
    const auto first = out.find(warning);
    if (developer) {
      ASSERT_NE(first, std::string::npos) << out;
      EXPECT_EQ(out.find("Timer(s) that are not cleared!", first + warning.size()),
                std::string::npos)
          << "once";
      EXPECT_NE(out.find("Suggestion: Call timer.Clear() or clearInterval()"), std::string::npos);
    } else {
      EXPECT_EQ(out.find("not cleared"), std::string::npos) << out;
    }
    TTimerJS::ShowPendingTimersWarning(false);
    TTimerJS::EnableAll();
  }
}

}  // namespace
}  // namespace orv::api_test
