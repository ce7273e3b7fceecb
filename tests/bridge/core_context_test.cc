// Contexts: their globals, the message pump, many contexts made and freed.
#include <gtest/gtest.h>

#include <string>

#include "bridge/bridge_support.h"
#include "orvandel_v8_events.h"

namespace orv::bridge_test {
namespace {

TEST(BridgeContext, FreshContextHasItsGlobals) {
  OnFreshThread([] {
    Engine engine;
    for (const char* name : {"require", "debugBreak", "DebugBreak"}) {
      EXPECT_EQ(engine.Text(std::string("typeof ") + name), "function") << name;
    }
    // Without a debugger the break globals do nothing.
    EXPECT_EQ(engine.Text("debugBreak(); DebugBreak(); 'still running'"), "still running");
    // node's built-in modules by name; node's internal ones too.
    EXPECT_EQ(engine.Text("require('os').EOL"), "\n");
    EXPECT_EQ(engine.Text("typeof require('internal/process/esm_loader').esmLoader.import"),
              "function");
    // Scripts run in the global scope as classic scripts.
    engine.Eval("var sharedName = 'kept'", nullptr);
    EXPECT_EQ(engine.Text("globalThis.sharedName"), "kept");
  });
}

TEST(BridgeContext, GlobalObjectCell) {
  OnFreshThread([] {
    Engine engine;
    engine.Eval("globalThis.marker = 17", nullptr);
    V8Object global = v8_global_object(engine.isolate, engine.context);
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(v8_object_get_type(engine.isolate, engine.context, global, u"marker"), V8T_INT32);
    EXPECT_EQ(v8_object_get_type(engine.isolate, engine.context, global, u"absent"), V8T_UNDEFINED);
    v8_object_template_free(global);
    EXPECT_EQ(v8_global_object(engine.isolate, nullptr), nullptr);
  });
}

// Counts how many event-loop turns a pump lets a chain of setImmediate
// callbacks advance (each immediate queues the next one).
TEST(BridgeContext, PumpRounds) {
  OnFreshThread([] {
    Engine engine;
    engine.Eval(
        "globalThis.hops = 0;"
        "globalThis.chain = n => { if (n > 0) setImmediate(() => { hops++; chain(n - 1); }); };"
        "globalThis.settled = false; Promise.resolve().then(() => { settled = true; });",
        nullptr);
    // Microtasks run with no rounds at all.
    engine.Pump(0);
    EXPECT_TRUE(engine.Bool("settled"));

    struct Case {
      int rounds;
      double hops;
    } cases[] = {{0, 2}, {1, 2}, {2, 4}, {5, 10}};
    for (const Case& c : cases) {
      engine.Eval("hops = 0; chain(1000)", nullptr);
      engine.Pump(c.rounds);
      EXPECT_EQ(engine.Number("hops"), c.hops) << c.rounds << " rounds";
      engine.Eval("chain = () => {}", nullptr);  // stop the chain
      engine.Pump(3);
      engine.Eval(
          "globalThis.chain = n => { if (n > 0) setImmediate(() => { hops++; chain(n - 1); }); }",
          nullptr);
    }

    // A pump ends early once the loop has nothing left to do.
    engine.Eval("hops = 0; chain(3)", nullptr);
    engine.Pump(1000);
    EXPECT_EQ(engine.Number("hops"), 3);
    // Timers fire from the pump too.
    engine.Eval("globalThis.fired = false; setTimeout(() => { fired = true; }, 0)", nullptr);
    for (int i = 0; i < 100 && !engine.Bool("fired"); ++i) engine.Pump(10);
    EXPECT_TRUE(engine.Bool("fired"));
  });
}

// A pump ended outside the loop (or after its round's check phase) still
// owes the setImmediate callbacks queued by then: finishing the round runs
// them, with the ticks and microtasks they queue, but neither the
// immediates they queue in turn nor a timer that is due. Once done, or
// without an end, it does nothing.
TEST(BridgeContext, FinishingAnEndedRoundRunsItsCheckPhaseOnly) {
  OnFreshThread([] {
    Engine engine;
    engine.Eval(
        "globalThis.order = [];"
        "setTimeout(() => order.push('timer'), 0);"
        "setImmediate(() => {"
        "  order.push('immediate');"
        "  process.nextTick(() => order.push('tick'));"
        "  setImmediate(() => order.push('next round'));"
        "});",
        nullptr);
    v8_process_messages_finish_round(engine.isolate, engine.context);
    EXPECT_EQ(engine.Text("order.join()"), "") << "no end came";
    v8_process_messages_end(engine.isolate);
    v8_process_messages_finish_round(engine.isolate, engine.context);
    EXPECT_EQ(engine.Text("order.join()"), "immediate,tick");
    v8_process_messages_finish_round(engine.isolate, engine.context);
    EXPECT_EQ(engine.Text("order.join()"), "immediate,tick") << "finished once";
    // A round of the loop that begins after the end runs its own check phase.
    engine.Eval("order = []; setImmediate(() => order.push('again'))", nullptr);
    v8_process_messages_end(engine.isolate);
    for (int i = 0; i < 100 && engine.Text("order.join()").find("again") == std::string::npos; ++i)
      engine.Pump(1);
    const std::string pumped = engine.Text("order.join()");
    v8_process_messages_finish_round(engine.isolate, engine.context);
    EXPECT_EQ(engine.Text("order.join()"), pumped);
  });
}

// While an end is held, every pump that starts keeps it: the ticks and
// microtasks it drains still run, but no round of the loop, so neither a
// pending immediate nor a due timer. Released, pumps run rounds again.
TEST(BridgeContext, AHeldEndKeepsPumpsOutOfTheLoop) {
  OnFreshThread([] {
    Engine engine;
    engine.Eval(
        "globalThis.order = [];"
        "setTimeout(() => order.push('timer'), 0);"
        "setImmediate(() => order.push('immediate'));",
        nullptr);
    v8_process_messages_end(engine.isolate);
    v8_process_messages_hold_end(engine.isolate, 1);
    engine.Eval(
        "Promise.resolve().then(() => order.push('job'));"
        "process.nextTick(() => order.push('tick'));",
        nullptr);
    for (int i = 0; i < 20; ++i) engine.Pump(10);
    EXPECT_EQ(engine.Text("order.slice().sort().join()"), "job,tick");
    v8_process_messages_hold_end(engine.isolate, 0);
    for (int i = 0; i < 100 && engine.Text("order.join()").find("timer") == std::string::npos; ++i)
      engine.Pump(10);
    EXPECT_EQ(engine.Text("order.slice().sort().join()"), "immediate,job,tick,timer");
  });
}

// The event loop counts as alive while it holds what node would keep a
// program running for: a timer, a socket, a pending immediate, a file
// request. An unref()'d timer, a cleared one and a signal listener keep
// nothing alive, and neither does the bridge's own wake. What the
// platform's tasks settle has settled when the answer comes.
TEST(BridgeContext, TheLoopIsAliveWhileItHoldsWorkThatCanRunScript) {
  OnFreshThread([] {
    Engine engine;
    engine.Pump(10);
    EXPECT_EQ(v8_event_loop_alive(engine.isolate, engine.context), 0) << "a fresh context";
    struct Case {
      const char* script;  // sets `globalThis.end` to let the work go
      int alive;
    };
    const Case cases[] = {
        {"const t = setTimeout(() => {}, 600000); globalThis.end = () => clearTimeout(t);", 1},
        {"const i = setImmediate(() => {}); globalThis.end = () => clearImmediate(i);", 1},
        {"const s = require('net').createServer().listen(0, '127.0.0.1');"
         "globalThis.end = () => s.close();",
         1},
        {"const t = setInterval(() => {}, 600000); t.unref();"
         "globalThis.end = () => clearInterval(t);",
         0},
        {"const t = setTimeout(() => {}, 600000); clearTimeout(t); globalThis.end = () => {};", 0},
        {"const f = () => {}; process.on('SIGUSR2', f);"
         "globalThis.end = () => process.off('SIGUSR2', f);",
         0},
        {"require('fs').stat('/', () => {}); globalThis.end = () => {};", 1},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.script);
      // A block of its own: the cases' names do not meet.
      engine.Eval(std::string("{") + c.script + "}", nullptr);
      EXPECT_EQ(v8_event_loop_alive(engine.isolate, engine.context), c.alive);
      engine.Eval("end()", nullptr);
      for (int i = 0; i < 1000 && v8_event_loop_alive(engine.isolate, engine.context) != 0; ++i)
        v8_wait_for_event(engine.isolate, engine.context);
      EXPECT_EQ(v8_event_loop_alive(engine.isolate, engine.context), 0) << "once let go";
    }
    // A wake asked for while nobody waits keeps nothing alive either.
    v8_isolate_wake(engine.isolate);
    EXPECT_EQ(v8_event_loop_alive(engine.isolate, engine.context), 0);
    v8_wait_for_event(engine.isolate, engine.context);
    // A promise nothing can settle leaves the loop empty.
    engine.Eval("globalThis.stuck = new Promise(() => {}); globalThis.done = false;"
                "stuck.then(() => { done = true; }); undefined",
                nullptr);
    EXPECT_EQ(v8_event_loop_alive(engine.isolate, engine.context), 0);
    EXPECT_FALSE(engine.Bool("done"));
    EXPECT_EQ(v8_event_loop_alive(nullptr, engine.context), 1) << "no isolate: cannot tell";
  });
}

// Every entry into script leaves with node's tick queue drained as well as
// the microtasks, in node's order: ticks first, then the microtasks they and
// the script queued, then the ticks those queued. A synchronous evaluation
// waits for what only a tick settles.
TEST(BridgeContext, EveryEntryLeavesWithTheTickQueueDrained) {
  OnFreshThread([] {
    Engine engine;
    engine.Eval(
        "globalThis.order = [];"
        "process.nextTick(() => {"
        "  order.push('tick');"
        "  Promise.resolve().then(() => order.push('microtask in tick'));"
        "});"
        "Promise.resolve().then(() => process.nextTick(() => order.push('tick in microtask')));"
        "order.push('script')",
        nullptr);
    EXPECT_EQ(engine.Text("order.join()"), "script,tick,microtask in tick,tick in microtask");
    EXPECT_EQ(engine.Text("new Promise(r => process.nextTick(() => r('ticked')))"), "ticked");
    EXPECT_EQ(engine.Text("require('stream').Readable.from(['a', 'b']).toArray()"
                          ".then((all) => all.join(''))"),
              "ab");
  });
}

TEST(BridgeContext, HundredContextsMadeAndFreed) {
  OnFreshThread([] {
    V8Isolate isolate = v8_isolate_new();
    ASSERT_NE(isolate, nullptr);
    v8_isolate_enter(isolate);
    V8ObjectTemplate global = v8_object_template_new(isolate, 0);
    for (int i = 0; i < 100; ++i) {
      V8Context context = v8_context_new(isolate, i + 1, global, nullptr, nullptr);
      ASSERT_NE(context, nullptr) << i;
      Call call(isolate, context);
      double value = 0;
      TArg slot = Slot(V8T_DOUBLE, &value);
      const std::u16string code = U("globalThis.big = new Array(1000).fill('x' + " +
                                    std::to_string(i) + "); " + std::to_string(i) + " * 2");
      EXPECT_TRUE(v8_eval_script(call.get(), u"/orvandel/many.js", code.c_str(), &slot));
      EXPECT_EQ(value, i * 2);
      v8_context_free(isolate, context);
    }
    v8_object_template_free(global);
    v8_isolate_leave(isolate);
    v8_isolate_free(isolate);
  });
}

TEST(BridgeContext, EnterAndLeaveKeepTheContextCurrent) {
  OnFreshThread([] {
    Engine engine;
    v8_context_enter(engine.isolate, engine.context);
    EXPECT_EQ(engine.Number("1 + 1"), 2);
    v8_context_leave(engine.isolate, engine.context);
    // Leaving a context that is not entered does nothing.
    v8_context_leave(engine.isolate, engine.context);
    EXPECT_EQ(engine.Number("2 + 2"), 4);
  });
}

TEST(BridgeContext, ContextWithoutGlobalTemplateIsRefused) {
  OnFreshThread([] {
    V8Isolate isolate = v8_isolate_new();
    v8_isolate_enter(isolate);
    EXPECT_EQ(v8_context_new(isolate, 1, nullptr, nullptr, nullptr), nullptr);
    v8_isolate_leave(isolate);
    v8_isolate_free(isolate);
  });
}

}  // namespace
}  // namespace orv::bridge_test
