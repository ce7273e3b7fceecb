// Native methods and functions called from script: synchronous calls with
// their arguments, results and failures, and asynchronous calls whose work
// runs on the task pool and whose promises settle when the main loop drains
// the run-time's main queue.
//
// Asynchronous calls are settled through the process's main queue, so the
// tests that make them run their fresh engine on the main thread (one after
// the other); the others use fresh threads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/v8/calls_fake.h"
#include "client/v8/class_template_of.h"
#include "client/v8/engine_support.h"
#include "common/exceptions.h"
#include "rtl/main_thread_queue.h"

namespace orv::engine_test {
namespace {

constexpr int kMaxRounds = 20000;

// An engine with Calc and a context, on the calling thread.
class CallRun : public EngineRun {
 public:
  CallRun() : EngineRun(RegisterCallClasses) {}

  // The main loop: pump the engine, drain the main queue, until the script
  // condition holds.
  bool PumpUntil(std::string_view condition) {
    for (int round = 0; round < kMaxRounds; ++round) {
      if (Eval<bool>(condition)) return true;
      context().ProcessMessages(true);
      CheckSynchronize(std::chrono::milliseconds(1));
    }
    return false;
  }
  // Runs `code`, whose value is a promise, and waits for it on the main
  // loop: "ok: <value>" or "<error class>: <message>".
  std::string Await(std::string_view code) {
    Eval<void>("globalThis.outcome = undefined; Promise.resolve().then(() => " + std::string(code) +
               ").then(v => { outcome = 'ok: ' + v; }, e => { outcome = e.constructor.name + "
               "': ' + e.message; })");
    if (!PumpUntil("outcome !== undefined")) return "still pending";
    return Eval<std::string>("outcome");
  }
};

void WithCalls(const std::function<void(CallRun&)>& body) {
  OnFreshThread([&] {
    CallRun run;
    body(run);
  });
}

struct CallCase {
  const char* call;
  const char* expected;
};

// The same arguments for every arity: string, number, number, Boolean, any.
const CallCase kJoins[] = {
    {"join0()", "calc:"},
    {"join1('a')", "calc:a"},
    {"join2('a', 7)", "calc:a|7"},
    {"join3('a', 7, 1.5)", "calc:a|7|1.5"},
    {"join4('a', 7, 1.5, true)", "calc:a|7|1.5|true"},
    {"join5('a', 7, 1.5, true, 'v')", "calc:a|7|1.5|true|v"},
};

const CallCase kOpenArrays[] = {
    {"calc.concat%s('-', 'a', 'b', 'c')", "a-b-c"},
    {"calc.concat%s('-')", ""},
    {"calc.concat%s()", ""},
    {"calc.count%s()", "0"},
    {"calc.count%s(1, 'x', true)", "3"},
    {"calc.frame%s('a', 'b', 'c', 1, 2)", "abc=3"},
    {"calc.frame%s('a', 'b', 'c')", "abc=0"},
    {"Calc.list%s('x', 'y')", "[x][y]"},
    {"Calc.list%s()", ""},
    {"Calc.prefix%s('s1', 's2', 's3')", "<s1>[s2][s3]"},
    {"Calc.prefix%s('s1')", "<s1>"},
    {"Calc.prefix%s()", "<>"},
};

std::string WithSuffix(const char* pattern, const std::string& suffix) {
  std::string text = pattern;
  text.replace(text.find("%s"), 2, suffix);
  return text;
}

TEST(EngineCalls, SyncMembersTakeZeroToFiveArguments) {
  WithCalls([](CallRun& run) {
    run.Eval<void>("globalThis.calc = new Calc()");
    for (const CallCase& c : kJoins) {
      EXPECT_EQ(run.Eval<std::string>(std::string("calc.") + c.call), c.expected) << c.call;
      // The static forms, without the instance's tag.
      const std::string expected = std::string("static:") + (std::strchr(c.expected, ':') + 1);
      EXPECT_EQ(run.Eval<std::string>(std::string("Calc.s") + c.call), expected) << c.call;
    }
    // Fewer arguments arrive empty; more are refused before the callback.
    EXPECT_EQ(run.Eval<std::string>("calc.join4('a')"), "calc:a|0|0|false");
    EXPECT_EQ(run.Thrown("calc.join1('a', 'b')"),
              "Error: Argument count does not match class function definition");
    EXPECT_EQ(run.Thrown("Calc.sjoin1('a', 'b')"),
              "Error: Argument count does not match function definition");
    // A member without result gives undefined.
    EXPECT_TRUE(run.Eval<bool>("calc.retag('t') === undefined && calc.join0() === 't:'"));
    EXPECT_TRUE(run.log.errors.empty());
  });
}

TEST(EngineCalls, AsyncMembersTakeZeroToFiveArguments) {
  CallRun run;
  run.Eval<void>("globalThis.calc = new Calc()");
  EXPECT_TRUE(run.Eval<bool>("calc.join2Async('a', 7) instanceof Promise"));
  for (const CallCase& c : kJoins) {
    std::string call = c.call;
    call.insert(call.find('('), "Async");
    EXPECT_EQ(run.Await("calc." + call), std::string("ok: ") + c.expected) << call;
    EXPECT_EQ(run.Await("Calc.s" + call),
              std::string("ok: static:") + (std::strchr(c.expected, ':') + 1))
        << call;
  }
  // A synchronous wait for the promise drains the main queue meanwhile.
  EXPECT_EQ(run.Eval<std::string>("calc.join1Async('w')"), "calc:w");
  // The work runs on a pool thread; a member without result resolves to
  // undefined once its work changed the object.
  EXPECT_EQ(run.Await("calc.offMainAsync()"), "ok: true");
  EXPECT_EQ(run.Await("calc.retagAsync('r')"), "ok: undefined");
  EXPECT_EQ(run.Eval<std::string>("calc.join0()"), "r:");
  EXPECT_TRUE(run.log.errors.empty());
}

TEST(EngineCalls, OpenArraysGetTheArgumentsAfterTheFixedOnes) {
  CallRun run;
  run.Eval<void>("globalThis.calc = new Calc()");
  for (const CallCase& c : kOpenArrays) {
    EXPECT_EQ(run.Eval<std::string>("String(" + WithSuffix(c.call, "") + ")"), c.expected)
        << c.call;
    EXPECT_EQ(run.Await(WithSuffix(c.call, "Async")), std::string("ok: ") + c.expected) << c.call;
  }
  // Script objects are fine for a synchronous rest of variants.
  EXPECT_EQ(run.Eval<std::int32_t>("calc.count({}, [], () => 1)"), 3);
  // Some arguments, but fewer than the fixed ones.
  EXPECT_EQ(run.Thrown("calc.frame('a')"),
            "Error: Too few arguments: 1 given, at least 3 expected");
  EXPECT_EQ(run.Thrown("calc.frameAsync('a', 'b')"),
            "Error: Too few arguments: 2 given, at least 3 expected");
  EXPECT_TRUE(run.log.errors.empty());
}

TEST(EngineCalls, GlobalFunctionsAreCallable) {
  WithCalls([](CallRun& run) {
    EXPECT_EQ(run.Eval<std::int32_t>("twice(21)"), 42);
    EXPECT_EQ(run.Eval<std::string>("greet()"), "hello");
    EXPECT_EQ(run.Eval<double>("sum4(1, 2, 3, 4.5)"), 10.5);
    EXPECT_EQ(run.Eval<std::string>("format2('s', 'q', 'p1', 'p2')"), "s/q/2[p1][p2]");
    EXPECT_EQ(run.Eval<std::string>("format2('s', 'q')"), "s/q/0");
    EXPECT_EQ(run.Thrown("twice(1, 2)"),
              "Error: Argument count does not match function definition");
    EXPECT_NE(run.engine().GetFunction("format2"), nullptr);
  });
}

TEST(EngineCalls, SyncFailuresThrowTheNativeMessage) {
  WithCalls([](CallRun& run) {
    run.Eval<void>("globalThis.calc = new Calc()");
    EXPECT_EQ(run.Thrown("calc.fail('boom')"), "Error: boom");
    // The script's own try caught it: the context reports nothing.
    EXPECT_TRUE(run.log.errors.empty());
    EXPECT_THROW(run.Eval<void>("calc.fail('uncaught')"), EClientError);
    ASSERT_EQ(run.log.errors.size(), 1u);
    EXPECT_NE(run.log.errors[0].message.find("uncaught"), std::string::npos);
  });
}

TEST(EngineCalls, AsyncFailuresRejectWithTheNativeMessage) {
  const CallCase cases[] = {
      {"calc.failAsync('bad')", "bad"},
      // Not of the program's exception family, and not an exception at all.
      {"calc.plainAsync()", "plain failure"},
      {"calc.oddAsync()", TAsync::kUnknownFailure.data()},
      // The work succeeds but its result cannot reach the script.
      {"calc.orphanAsync()", "class is not published"},
  };
  CallRun run;
  run.Eval<void>("globalThis.calc = new Calc()");
  for (const CallCase& c : cases) {
    run.log.errors.clear();
    const std::string outcome = run.Await(c.call);
    EXPECT_EQ(outcome.rfind("Error: ", 0), 0u) << c.call << " gave " << outcome;
    EXPECT_NE(outcome.find(c.expected), std::string::npos) << c.call << " gave " << outcome;
    // Reported once, as a script error.
    ASSERT_EQ(run.log.errors.size(), 1u) << c.call;
    EXPECT_EQ(run.log.errors[0].kind, 2);
    EXPECT_NE(run.log.errors[0].message.find(c.expected), std::string::npos)
        << run.log.errors[0].message;
  }
}

TEST(EngineCalls, AsyncArgumentFailuresThrowAtOnceWithoutPromise) {
  CallRun run;
  run.Eval<void>("globalThis.calc = new Calc()");
  // A native object is kept for the work with a reference of its own.
  EXPECT_EQ(run.Await("calc.tagOfAsync(new Calc())"), "ok: calc");
  EXPECT_EQ(run.Thrown("globalThis.p = calc.tagOfAsync(5)"),
            "Error: Expected js type is Object. Actual type is Int32 (argument 1 of tagOfAsync)");
  EXPECT_TRUE(run.Eval<bool>("globalThis.p === undefined"));
  // Script values cannot go to a worker, not even inside a variant.
  EXPECT_EQ(run.Thrown("globalThis.p = calc.countAsync(1, {})"),
            "Error: Script objects and functions cannot be passed to an asynchronous member: its "
            "work runs outside the script engine");
  EXPECT_EQ(run.Thrown("globalThis.p = calc.join5Async('a', 1, 2, true, [1, () => 2])")
                .rfind("Error: Script objects", 0),
            0u);
  EXPECT_TRUE(run.Eval<bool>("globalThis.p === undefined"));
  EXPECT_TRUE(run.log.errors.empty());
}

TEST(EngineCalls, ReceiversWithoutNativeObjectRaiseTypeError) {
  CallRun run;
  run.Eval<void>("globalThis.calc = new Calc()");
  for (const char* member : {"join1", "join1Async", "concat", "concatAsync"}) {
    const std::string thrown =
        run.Thrown("Calc.prototype." + std::string(member) + ".call({}, 'a')");
    EXPECT_EQ(thrown.rfind("TypeError: ", 0), 0u) << member << ": " << thrown;
  }
  EXPECT_EQ(run.Thrown("Calc.prototype.retag.call({}, 'changed')").rfind("TypeError: ", 0), 0u);
  EXPECT_EQ(run.Eval<std::string>("calc.join0()"), "calc:");
  EXPECT_EQ(MainThreadQueue().Pending(), 0u);
}

TEST(EngineCalls, PromisesSettleInTheOrderTheWorksEnd) {
  TGate::Reset();
  CallRun run;
  run.Eval<void>(
      "globalThis.calc = new Calc(); globalThis.order = [];"
      "globalThis.gate = calc.gateAsync().then(v => order.push(v));"
      "globalThis.quick = calc.quickAsync().then(v => { order.push(v); Calc.open(); });");
  ASSERT_TRUE(run.PumpUntil("order.length === 2"));
  EXPECT_EQ(run.Eval<std::string>("order.join(',')"), "calc quick,calc passed");
  EXPECT_EQ(TGate::Passed(), 1);
}

TEST(EngineCalls, ResultsAndKeptArgumentsCrossBack) {
  CallRun run;
  const int before = TCalc::alive;
  run.Eval<void>("globalThis.calc = new Calc()");
  // An object made by a worker gets its twin on the main thread.
  EXPECT_EQ(run.Await("calc.spawnAsync('kid').then(k => k instanceof Calc && k.join0())"),
            "ok: kid:");
  // Text pointers are kept as texts for the worker.
  EXPECT_EQ(run.Await("calc.echoAsync('abc', 'def')"), "ok: abcdef");
  // Objects in arrays are kept with references of their own.
  EXPECT_EQ(run.Await("(() => { const a = new Calc(); a.retag('a'); "
                      "return calc.tagsAsync([a, calc]); })()"),
            "ok: a,calc");
  run.Drop();
  EXPECT_EQ(TCalc::alive, before);
}

TEST(EngineCalls, HiddenAndUndeclaredMembers) {
  WithCalls([](CallRun& run) {
    run.Eval<void>(
        "globalThis.calc = new Calc(); globalThis.keys = []; for (const k in calc) "
        "keys.push(k)");
    EXPECT_TRUE(run.Eval<bool>("keys.includes('join0') && keys.includes('gateAsync')"));
    EXPECT_FALSE(run.Eval<bool>("keys.includes('__hidden')"));
    EXPECT_EQ(run.Eval<std::string>("calc.__hidden()"), "hidden");
    // Declared without a callback: listed in the declarations only.
    EXPECT_EQ(run.Eval<std::string>("typeof calc.ghost"), "undefined");
    const std::string declaration =
        run.engine().GetClass("Calc")->GenerateTypeDeclaration(false, true);
    EXPECT_NE(declaration.find("ghost(): void"), std::string::npos) << declaration;
    EXPECT_NE(declaration.find("gateAsync(): Promise<string>"), std::string::npos);
    EXPECT_NE(declaration.find("static prefix(first: string, ...rest: string[]): string"),
              std::string::npos);
  });
}

// A context that is not on the main thread cannot settle asynchronous calls:
// they are refused at once.
TEST(EngineCalls, AsyncCallsNeedTheMainThread) {
  WithCalls([](CallRun& run) {
    run.Eval<void>("globalThis.calc = new Calc()");
    const std::string thrown = run.Thrown("calc.quickAsync()");
    EXPECT_EQ(thrown.rfind("Error: ", 0), 0u) << thrown;
    EXPECT_NE(thrown.find("main thread"), std::string::npos) << thrown;
    EXPECT_EQ(run.Eval<std::string>("calc.join0()"), "calc:");
  });
}

TEST(EngineCalls, AsyncMembersRefuseScriptValueTypes) {
  OnFreshThread([] {
    Tv8Engine engine(nullptr, nullptr, nullptr);
    auto& calc = engine.AddClass<TCalc>("Calc");
    calc.New([](Tv8Context&, const std::string&, V8Persistent) { return New<TCalc>(); }, "");
    auto give = [](Tv8Context&, TCalc&) { return RefPtr<Tv8JsObject>(); };
    EXPECT_NO_THROW(calc.Function<RefPtr<Tv8JsObject>>("give", give, "give(): object"));
    EXPECT_THROW(calc.Function<RefPtr<Tv8JsObject>>("giveAsync", give, "", true), EAssertionFailed);
    auto take = [](Tv8Context&, TCalc&, const RefPtr<Tv8Function>&) {};
    EXPECT_THROW((calc.Function<void, RefPtr<Tv8Function>>("takeAsync", take, "", true)),
                 EAssertionFailed);
    engine.Destroy();
  });
}

TEST(EngineCalls, PreparedWorksReadScriptValuesOnTheEngineThread) {
  CallRun run;
  run.Eval<void>("globalThis.calc = new Calc()");
  EXPECT_EQ(run.Await("calc.weighAsync({weight: '7 kg'})"), "ok: calc:7 kg:pool");
  // A failure of the preparation rejects the promise.
  EXPECT_EQ(run.Thrown("globalThis.p = calc.weighAsync(null)"), "");
  EXPECT_EQ(run.Await("p"), "Error: nothing to weigh");
  EXPECT_EQ(run.Await("Calc.idleAsync()"), "ok: undefined");
}

TEST(EngineCalls, PreparedWorksMustBeAsynchronous) {
  OnFreshThread([] {
    Tv8Engine engine(nullptr, nullptr, nullptr);
    auto& calc = engine.AddClass<TCalc>("Calc");
    calc.New([](Tv8Context&, const std::string&, V8Persistent) { return New<TCalc>(); }, "");
    auto prepare = [](Tv8Context&, TCalc&) { return TAsyncWork<int>{}; };
    EXPECT_NO_THROW(calc.Function<TAsyncWork<int>>("workAsync", prepare, "", true));
    EXPECT_THROW(calc.Function<TAsyncWork<int>>("work", prepare, "", false), EAssertionFailed);
    engine.Destroy();
  });
}

// The context (and its engine) goes while a work runs: the work finishes,
// its settlement is dropped, and what the call held is released.
TEST(EngineCalls, AContextThatGoesDropsTheCallsInFlight) {
  TGate::Reset();
  const int before = TCalc::alive;
  CallRun run;
  run.Eval<void>(
      "globalThis.calc = new Calc();"
      "calc.gateAsync().then(() => { throw new Error('settled'); }, () => { throw 0; });"
      "calc.gateAsync(); calc = null");
  ASSERT_TRUE(TGate::AwaitWaiting(2));
  run.Drop();
  // The works still hold the object they run on.
  EXPECT_EQ(TCalc::alive, before + 1);
  TGate::Open();
  for (int round = 0; round < kMaxRounds && (TGate::Passed() < 2 || TCalc::alive != before);
       ++round) {
    CheckSynchronize(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(TGate::Passed(), 2);
  EXPECT_EQ(TCalc::alive, before);
  EXPECT_EQ(MainThreadQueue().Pending(), 0u);
  // Nothing was settled or reported for the context that went.
  EXPECT_TRUE(run.log.errors.empty());
}

// Calls started after a mark and let go while the context stays are
// rejected with the reason, marked handled: reactions already attached run
// before the let-go returns, a promise nobody handled is reported nowhere,
// and whoever awaits it later gets the rejection at once. A call made before
// the mark settles as usual, and the works let go end without a step.
TEST(EngineCalls, CallsLetGoSinceAMarkAreRejectedAsHandled) {
  TGate::Reset();
  const int before = TCalc::alive;
  {
    CallRun run;
    Tv8Context& context = run.context();
    run.Eval<void>(
        "globalThis.calc = new Calc(); globalThis.seen = [];"
        "calc.gateAsync().then((v) => { seen.push('early: ' + v); });"
        "undefined");
    const Tv8Context::TPendingMark mark = context.MarkPending();
    run.Eval<void>(
        "globalThis.kept = calc.gateAsync();"
        "calc.gateAsync().catch((e) => { seen.push(`caught: ${e.code}: ${e.message}`); });"
        "undefined");
    ASSERT_TRUE(TGate::AwaitWaiting(3));
    context.AbandonPendingSince(mark, "let go with its piece of work");
    EXPECT_EQ(run.Eval<std::string>("seen.join('|')"),
              "caught: ERR_WORK_LET_GO: let go with its piece of work");
    EXPECT_EQ(run.Await("kept.then(() => 'fulfilled', (e) => e.code + ': ' + e.message)"),
              "ok: ERR_WORK_LET_GO: let go with its piece of work");
    TGate::Open();
    ASSERT_TRUE(run.PumpUntil("seen.length === 2"));
    EXPECT_EQ(run.Eval<std::string>("seen[1]"), "early: calc passed");
    for (int round = 0; round < kMaxRounds && TGate::Passed() < 3; ++round) {
      CheckSynchronize(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(TGate::Passed(), 3);
    run.Eval<void>("calc = null; kept = null");
    EXPECT_EQ(run.Eval<std::string>("seen.join('|')"),
              "caught: ERR_WORK_LET_GO: let go with its piece of work|early: calc passed");
    EXPECT_TRUE(run.log.errors.empty()) << run.log.errors.front().message;
  }
  for (int round = 0; round < kMaxRounds && TCalc::alive != before; ++round) {
    CheckSynchronize(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(TCalc::alive, before);
  EXPECT_EQ(MainThreadQueue().Pending(), 0u);
}

}  // namespace
}  // namespace orv::engine_test
