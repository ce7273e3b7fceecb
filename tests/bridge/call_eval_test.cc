// Compile, evaluate and call: results, promises waited or delivered later,
// and every failure delivered once through the error path.
#include <gtest/gtest.h>

#include "bridge/call_fixture.h"
#include "orvandel_v8_events.h"

namespace orv::bridge_test {
namespace {

// One synchronous evaluation into a Double slot that holds 99 beforehand.
struct EvalCase {
  // Run both as a script and as a module.
  const char* code;
  bool ok;
  double value;       // the slot afterwards
  const char* error;  // the delivered message ("" when none)
};

// Plain values, settled promises and pending ones share one table because a synchronous evaluation
// waits for a promise and then converts what it settled to. The slot is expected to be 0 after a
// failure or an undefined result, never the earlier 99. The import row fails even through
// v8_eval_module, with the same message as the script.
const EvalCase kEvaluations[] = {
    {"6 * 7", true, 42, ""},
    {"undefined", true, 0, ""},  // nothing converted: the reset slot
    {"throw new Error('x')", false, 0, "Uncaught Error: x"},
    {"Promise.resolve(5)", true, 5, ""},
    {"new Promise(r => setTimeout(() => r(7), 5))", true, 7, ""},
    {"(async () => { await null; return 8; })()", true, 8, ""},
    {"Promise.reject(new Error('no'))", false, 0, "Uncaught Error: no"},
    {"(async () => { await null; throw new TypeError('late'); })()", false, 0,
     "Uncaught TypeError: late"},
    {"new Promise((_, reject) => setTimeout(() => reject(new RangeError('timer')), 1))", false, 0,
     "Uncaught RangeError: timer"},
    {"'text'", false, 0, "Expected js type is Double. Actual type is String"},
    {"Promise.resolve('text')", false, 0, "Expected js type is Double. Actual type is String"},
    {"let x = ;", false, 0, "Uncaught SyntaxError: Unexpected token ';'"},
    {"import fs from 'fs'", false, 0,
     "Uncaught SyntaxError: Cannot use import statement outside a module"},
};

// All rows share one engine, so a row must leave nothing behind that changes a later one. Each row
// is evaluated twice, once through each export.
TEST(BridgeEval, EvaluationTable) {
  OnFreshThread([] {
    Engine engine;
    for (const EvalCase& c : kEvaluations) {
      SCOPED_TRACE(c.code);
      for (const bool module : {false, true}) {
        Call call(engine.isolate, engine.context);
        // The engine collects errors across runs, while the Call is new each time; clearing keeps
        // both counts per run.
        engine.context_errors.clear();
        double value = 99;
        TArg slot = Slot(V8T_DOUBLE, &value);
        const std::u16string code = U(c.code);
        const bool ok = module ? v8_eval_module(call.get(), u"/orvandel/m.js", code.c_str(), &slot)
                               : v8_eval_script(call.get(), u"/orvandel/s.js", code.c_str(), &slot);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(value, c.value);
        // A failure reaches both listeners, the call's callback and the context's, once each.
        const size_t deliveries = c.ok ? 0 : 1;
        ASSERT_EQ(call.errors.size(), deliveries);
        ASSERT_EQ(engine.context_errors.size(), deliveries);
        if (!c.ok) {
          EXPECT_EQ(call.errors[0].error, c.error);
          EXPECT_EQ(call.errors[0].kind, 2);
          // The text in the call's _error field must equal the one in the error record.
          EXPECT_EQ(call.TakeError(), c.error);
        }
      }
    }
    // A rejection that the evaluation reported is not reported again later.
    engine.context_errors.clear();
    // Gives a late unhandled-rejection report the chance to appear; the list was cleared just
    // before, so anything in it would be a duplicate.
    engine.Pump(10);
    EXPECT_TRUE(engine.context_errors.empty());
  });
}

// A Promise slot turns waiting off: the evaluation hands over the promise object. The promise here
// never settles, so returning at all with success shows that nothing waited for it.
TEST(BridgeEval, PromiseSlotGetsThePromiseItself) {
  OnFreshThread([] {
    Engine engine;
    V8Object promise = nullptr;
    TArg slot = Slot(V8T_PROMISE, &promise);
    ASSERT_TRUE(engine.Eval("new Promise(() => {})", &slot));  // never settles: not waited
    ASSERT_NE(promise, nullptr);
    int64_t variant = 0;  // a Variant slot needs room for any detected type
    TArg probe = Slot(V8T_VARIANT, &variant);
    Call call(engine.isolate, engine.context);
    EXPECT_EQ(v8_object_get(call.get(), promise, u"then", &probe), nullptr);
    // v8_object_get has replaced V8T_VARIANT in the slot with the type it found; reading a
    // callable "then" shows that the object is a promise.
    const int32_t detected = probe._v8VType;
    EXPECT_EQ(detected, V8T_FUNCTION);
    // Both slots received values of their own, so both are cleared while the isolate still exists.
    v8_value_clear_ex(engine.isolate, nullptr, &probe);
    v8_value_clear_ex(engine.isolate, nullptr, &slot);
  });
}

// With the async flag set, the return value says only that the evaluation was accepted. The
// outcome goes to on_success or the error callback, during the export or on a later pump. Each
// Call must stay alive until then, because the callbacks write into it.
TEST(BridgeEval, AsynchronousDelivery) {
  OnFreshThread([] {
    Engine engine;
    // Keeps three outcomes apart: no value at all, a value that converts to no text, and real
    // text. The text is copied before the slot is cleared.
    auto as_text = [&](V8Value value) {
      const char* text = nullptr;
      TArg slot = Slot(V8T_UTF8STRING, &text);
      EXPECT_EQ(v8_value_get(engine.isolate, engine.context, nullptr, value, &slot), nullptr);
      std::string out = value == nullptr ? "<none>" : text ? text : "<undefined>";
      v8_value_clear(&slot);
      return out;
    };
    auto eval_async = [&](Call& call, const char* code) {
      const std::u16string source = U(code);
      // No result slot is passed, since the value goes to on_success.
      return v8_eval_script(call.get(), u"/orvandel/async.js", source.c_str(), nullptr);
    };

    // A plain value arrives before the export returns.
    Call plain(engine.isolate, engine.context, true);
    plain.on_success = [&](V8Value value) { plain.successes.push_back(as_text(value)); };
    EXPECT_TRUE(eval_async(plain, "'now'"));
    EXPECT_EQ(plain.successes, std::vector<std::string>{"now"});

    // A pending promise: true at once, the value on a later pump.
    Call pending(engine.isolate, engine.context, true);
    pending.on_success = [&](V8Value value) { pending.successes.push_back(as_text(value)); };
    // The script stores its resolver in a global, so the test decides when the promise settles.
    EXPECT_TRUE(eval_async(pending, "new Promise(r => { globalThis.release = r; })"));
    EXPECT_TRUE(pending.successes.empty());
    // Settling only queues the reaction; the success is checked after the pump.
    engine.Eval("release('later')", nullptr);
    engine.Pump(1);
    EXPECT_EQ(pending.successes, std::vector<std::string>{"later"});

    // Rejections: already settled (reported, still true), and later.
    Call early(engine.isolate, engine.context, true);
    // The promise is already rejected, so the error arrives before the export returns, yet the
    // result is still true.
    EXPECT_TRUE(eval_async(early, "Promise.reject(new Error('early'))"));
    ASSERT_EQ(early.errors.size(), 1u);
    EXPECT_EQ(early.errors[0].error, "Uncaught Error: early");
    Call late(engine.isolate, engine.context, true);
    EXPECT_TRUE(eval_async(late, "new Promise((_, j) => { globalThis.fail = j; })"));
    EXPECT_TRUE(late.errors.empty());
    // Same scheme as release above: a saved reject function, then one pump to deliver the error.
    engine.Eval("fail(new Error('late'))", nullptr);
    engine.Pump(1);
    ASSERT_EQ(late.errors.size(), 1u);
    EXPECT_EQ(late.errors[0].error, "Uncaught Error: late");
    // One for the early and one for the late rejection: asynchronous errors reach the context's
    // callback as well as the call's.
    EXPECT_EQ(engine.context_errors.size(), 2u);
  });
}

// Covers the receiver, the arguments, waiting for a returned promise, and the ways a call can
// fail. One Call is used throughout, so its error list shows the order of the failures.
TEST(BridgeEval, FunctionCalls) {
  OnFreshThread([] {
    Engine engine;
    // Answers -1 unless this is the global object, so the expected 2 + 3 = 5 also proves the
    // default receiver.
    V8Object add = engine.Object("(function(a, b) { return this === globalThis ? a + b : -1; })");
    V8Object tag = engine.Object("(function() { return this.tag; })");
    V8Object later =
        engine.Object("(function() { return new Promise(r => setTimeout(() => r(11), 1)); })");
    V8Object thrower = engine.Object("(function() { throw new Error('inside'); })");
    V8Object receiver = engine.Object("({ tag: 5 })");
    int32_t a = 2, b = 3;
    TArg first = Slot(V8T_INT32, &a), second = Slot(V8T_INT32, &b);
    TArg* args[] = {&first, &second};
    double value = 0;
    TArg slot = Slot(V8T_DOUBLE, &value);

    Call call(engine.isolate, engine.context);
    EXPECT_TRUE(v8_function_call(call.get(), nullptr, add, &slot, 2, args));  // this = global
    EXPECT_EQ(value, 5);
    EXPECT_TRUE(v8_function_call(call.get(), receiver, tag, &slot, 0, nullptr));
    EXPECT_EQ(value, 5);
    EXPECT_TRUE(v8_function_call(call.get(), nullptr, later, &slot, 0, nullptr));  // waited
    EXPECT_EQ(value, 11);
    // Checked before the failing calls below, so that their three errors are the only ones in the
    // list.
    EXPECT_TRUE(call.errors.empty());

    EXPECT_FALSE(v8_function_call(call.get(), nullptr, thrower, &slot, 0, nullptr));
    EXPECT_FALSE(v8_function_call(call.get(), nullptr, nullptr, &slot, 0, nullptr));
    // A cell whose object the engine collected is empty.
    V8Object gone = engine.Object("({})");
    // The weak cell no longer keeps its object alive, so the gc() call in the next step can
    // collect it. The cell itself remains and is still freed at the end.
    v8_object_make_weak(engine.isolate, nullptr, gone, true);
    engine.Eval("gc()", nullptr);
    EXPECT_FALSE(v8_function_call(call.get(), nullptr, gone, &slot, 0, nullptr));
    // The thrower, the null function and the emptied cell, in that order; the last two give the
    // same message.
    ASSERT_EQ(call.errors.size(), 3u);
    EXPECT_EQ(call.errors[0].error, "Uncaught Error: inside");
    EXPECT_EQ(call.errors[1].error, "Called non-existent function");
    EXPECT_EQ(call.errors[2].error, "Called non-existent function");
    // Every cell from Engine::Object belongs to the test and must be freed before the engine is
    // destroyed, the emptied one included.
    for (V8Object cell : {add, tag, later, thrower, receiver, gone}) v8_object_template_free(cell);
  });
}

// Constructs with a good argument, a rejected one, no constructor at all, and a slot of the wrong
// type.
TEST(BridgeEval, ConstructorCalls) {
  OnFreshThread([] {
    Engine engine;
    V8Object shape = engine.Object(
        "(class Shape { constructor(v) { if (v < 0) throw new RangeError('negative'); this.v = v; "
        "} })");
    int32_t v = 4;
    TArg argument = Slot(V8T_INT32, &v);
    // The argument slot points at v, so assigning v changes what the next call passes without
    // rebuilding the array.
    TArg* args[] = {&argument};
    V8Object instance = nullptr;
    TArg slot = Slot(V8T_JSOBJECT, &instance);
    Call call(engine.isolate, engine.context);
    ASSERT_TRUE(v8_constructor_call(call.get(), shape, &slot, 1, args));
    ASSERT_NE(instance, nullptr);
    int32_t read = 0;
    TArg field = Slot(V8T_INT32, &read);
    EXPECT_EQ(v8_object_get(call.get(), instance, u"v", &field), nullptr);
    EXPECT_EQ(read, 4);
    // Releases the first instance before the same slot is used again.
    v8_value_clear_ex(engine.isolate, nullptr, &slot);

    v = -1;
    EXPECT_FALSE(v8_constructor_call(call.get(), shape, &slot, 1, args));
    EXPECT_EQ(instance, nullptr) << "the slot is reset";
    EXPECT_FALSE(v8_constructor_call(call.get(), nullptr, &slot, 0, nullptr));
    double number = 0;
    TArg wrong = Slot(V8T_DOUBLE, &number);
    // A valid argument again, so the constructor itself succeeds and the failure comes from
    // putting an object into a Double slot.
    v = 1;
    EXPECT_FALSE(v8_constructor_call(call.get(), shape, &wrong, 1, args));
    ASSERT_EQ(call.errors.size(), 3u);
    EXPECT_EQ(call.errors[0].error, "Uncaught RangeError: negative");
    EXPECT_EQ(call.errors[1].error, "Called non-existent function");
    EXPECT_EQ(call.errors[2].error, "Expected js type is Double. Actual type is Object");
    v8_object_template_free(shape);
  });
}

// Calls a member by name on an object. Unlike a plain function call, this does not wait for a
// returned promise, so a promise fails the conversion to Double.
TEST(BridgeEval, MemberCalls) {
  OnFreshThread([] {
    Engine engine;
    V8Object object = engine.Object(
        "({ add(a, b) { return a + b; }, value: 3, later() { return Promise.resolve(1); } })");
    V8Object array = engine.Object("[1, 2]");
    int32_t a = 20, b = 22;
    TArg first = Slot(V8T_INT32, &a), second = Slot(V8T_INT32, &b);
    TArg* args[] = {&first, &second};
    double value = 0;
    TArg slot = Slot(V8T_DOUBLE, &value);
    Call call(engine.isolate, engine.context);
    // 20 + 22 = 42 shows that both arguments arrive in the method.
    EXPECT_TRUE(v8_object_function_call(call.get(), object, u"add", &slot, 2, args));
    EXPECT_EQ(value, 42);
    // The message names the receiver's class, so the array row says Array where the others say
    // Object. A null target has a wording of its own.
    const struct {
      V8Object target;
      const char16_t* member;
      const char* error;
    } failures[] = {
        {object, u"value", "Member Object.value is not a function."},
        {object, u"missing", "Member Object.missing is not a function."},
        {array, u"nope", "Member Array.nope is not a function."},
        {nullptr, u"add", "Cannot invoke member add on undefined."},
        // A member call does not wait for a promise.
        {object, u"later", "Expected js type is Double. Actual type is Promise"},
    };
    for (const auto& f : failures) {
      // A new Call for each row keeps the count of errors at one; value is set back to 99 so that
      // the expected 0 proves the reset.
      Call failing(engine.isolate, engine.context);
      value = 99;
      EXPECT_FALSE(v8_object_function_call(failing.get(), f.target, f.member, &slot, 0, nullptr));
      EXPECT_EQ(value, 0);
      ASSERT_EQ(failing.errors.size(), 1u);
      EXPECT_EQ(failing.errors[0].error, f.error);
    }
    v8_object_template_free(object);
    v8_object_template_free(array);
  });
}

// The member is read without a catcher: a throwing getter reaches node's
// uncaught-exception handling (inside a native callback: the calling
// script), and the call reports that the member does not exist.
TEST(BridgeEval, MemberWhoseReadThrows) {
  OnFreshThread([] {
    Engine engine;
    // The listener collects messages in a global array that the test can read back afterwards.
    engine.Eval(
        "globalThis.uncaught = []; process.on('uncaughtException', e => uncaught.push(e.message)); "
        "0",
        nullptr);
    V8Object object = engine.Object("({ get boom() { throw new Error('getter'); } })");
    Call call(engine.isolate, engine.context);
    EXPECT_FALSE(v8_object_function_call(call.get(), object, u"boom", nullptr, 0, nullptr));
    ASSERT_EQ(call.errors.size(), 1u);
    EXPECT_EQ(call.errors[0].error, "Member Object.boom does not exist.");
    // The getter's own message went to the listener alone; the call recorded only the missing
    // member.
    EXPECT_EQ(engine.Text("uncaught.join()"), "getter");
    v8_object_template_free(object);
  });
}

// Reads have two failure channels: a type mismatch is returned as text, whereas a throwing getter
// returns null and reports through the callback. Writes return nothing, so their failures show
// only in call.errors.
TEST(BridgeEval, PropertyReadAndWrite) {
  OnFreshThread([] {
    Engine engine;
    V8Object object = engine.Object(
        "({ text: 'abc', get broken() { throw new Error('getter'); }, set locked(v) { throw new "
        "Error('setter'); } })");
    Call call(engine.isolate, engine.context);
    double value = 99;
    TArg slot = Slot(V8T_DOUBLE, &value);
    // A mismatch comes back as the result; no callback hears of it.
    char16_t* mismatch = v8_object_get(call.get(), object, u"text", &slot);
    EXPECT_EQ(Utf8(mismatch), "Expected js type is Double. Actual type is String");
    // The returned text belongs to the caller and has to be released.
    v8_error_clear(mismatch);
    EXPECT_TRUE(call.errors.empty());
    // A throwing getter goes through the error path; the slot is reset.
    EXPECT_EQ(v8_object_get(call.get(), object, u"broken", &slot), nullptr);
    EXPECT_EQ(value, 0);
    int32_t number = 5;
    TArg input = Slot(V8T_INT32, &number);
    v8_object_set(call.get(), object, u"fresh", &input);
    v8_object_set(call.get(), object, u"locked", &input);
    // A write to a null object does nothing and reports nothing, which the count of two errors
    // below confirms.
    v8_object_set(call.get(), nullptr, u"ignored", &input);
    ASSERT_EQ(call.errors.size(), 2u);
    EXPECT_EQ(call.errors[0].error, "Uncaught Error: getter");
    EXPECT_EQ(call.errors[1].error, "Uncaught Error: setter");
    int32_t read = 0;
    TArg output = Slot(V8T_INT32, &read);
    // Reading the property back proves that the write took effect, since the write gives no result
    // to check.
    EXPECT_EQ(v8_object_get(call.get(), object, u"fresh", &output), nullptr);
    EXPECT_EQ(read, 5);
    v8_object_template_free(object);
  });
}

// A synchronous wait must not starve the host: the wait callback lets it run
// the work that settles the promises of its asynchronous members.
TEST(BridgeEval, SynchronousWaitRunsTheHostsQueue) {
  OnFreshThread([] {
    // Declared before the engine so that it is destroyed after it; the engine's callbacks keep a
    // pointer to this object.
    NativeClasses classes;
    Engine engine([&](Engine& e) { classes.Register(e); });
    // While a synchronous call waits, the library calls this, and draining the queue settles the
    // promises that asyncValue and asyncFail returned.
    v8_isolate_set_wait_callback(
        engine.isolate,
        [](V8Isolate, void* data) { static_cast<NativeClasses*>(data)->DrainQueue(); }, &classes);
    // asyncValue settles with its argument plus one, so 41 gives 42.
    EXPECT_EQ(engine.Number("(async () => (await asyncValue(41)) * 1)()"), 42);
    EXPECT_EQ(engine.Text(
                  "(async () => { try { await asyncFail(); } catch (e) { return e.message; } })()"),
              "async failure");
    V8Object function =
        engine.Object("(async function() { return await asyncValue(1) + await asyncValue(2); })");
    double value = 0;
    TArg slot = Slot(V8T_DOUBLE, &value);
    Call call(engine.isolate, engine.context);
    EXPECT_TRUE(v8_function_call(call.get(), nullptr, function, &slot, 0, nullptr));
    // (1 + 1) + (2 + 1) = 5, with the queue drained for each await in turn.
    EXPECT_EQ(value, 5);
    v8_object_template_free(function);
    // Detaches the callback before the engine and classes go away.
    v8_isolate_set_wait_callback(engine.isolate, nullptr, nullptr);
  });
}

// A synchronous wait ends once neither the loop nor the host could settle
// its promise, and the call fails saying so; what a timer or a tick settles
// is still waited for, and so is a promise while the host says that its own
// work may still settle it (it wakes the wait when it says so).
TEST(BridgeEval, SynchronousWaitEndsWhenNothingCanSettle) {
  // Each row compares a promise with what is left to settle it. The first five rows must fail
  // rather than hang; the last three are settled by a timer, a tick and an immediate.
  OnFreshThread([] {
    Engine engine;
    struct Host {
      int busy_answers = 0;  // how many more times the host says it is busy
      int asked = 0;
    } host;
    // Counts each question and answers busy as often as the row asks for, then idle.
    v8_isolate_set_busy_callback(
        engine.isolate,
        [](V8Isolate isolate, void* data) -> int32_t {
          auto* h = static_cast<Host*>(data);
          ++h->asked;
          if (h->busy_answers == 0) return 0;
          --h->busy_answers;
          // A busy answer alone produces no event for the loop, so the wake makes the wait look
          // again and ask once more.
          v8_isolate_wake(isolate);
          return 1;
        },
        &host);
    struct Case {
      const char* code;
      int busy_answers;
      bool ok;
      double value;
    };
    // A cleared timer can no longer fire, and an unreferenced one does not keep the loop alive, so
    // neither counts as pending work despite its 60000 ms. The row with 3 busy answers still
    // fails, only later.
    const Case cases[] = {
        {"new Promise(() => {})", 0, false, 0},
        {"(async () => { await new Promise(() => {}); return 1; })()", 0, false, 0},
        {"new Promise(r => clearTimeout(setTimeout(() => r(1), 60000)))", 0, false, 0},
        {"new Promise(r => setTimeout(() => r(1), 60000).unref())", 0, false, 0},
        {"new Promise(() => {})", 3, false, 0},
        {"new Promise(r => setTimeout(() => r(7), 20))", 0, true, 7},
        {"new Promise(r => process.nextTick(() => r(8)))", 0, true, 8},
        {"new Promise(r => setImmediate(() => r(9)))", 0, true, 9},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.code);
      // The callback holds the address of host, so it is reset in place for each row.
      host = Host{c.busy_answers, 0};
      Call call(engine.isolate, engine.context);
      double value = 99;
      TArg slot = Slot(V8T_DOUBLE, &value);
      const std::u16string code = U(c.code);
      EXPECT_EQ(v8_eval_script(call.get(), u"/orvandel/s.js", code.c_str(), &slot), c.ok);
      EXPECT_EQ(value, c.value);
      if (c.ok) {
        EXPECT_TRUE(call.errors.empty());
        // Successful rows make no claim about how often the host was asked.
        continue;
      }
      ASSERT_EQ(call.errors.size(), 1u);
      EXPECT_EQ(call.errors[0].error,
                "The script returned a promise that nothing left can settle: no timer, I/O, "
                "asynchronous call or other pending work could settle it");
      // With 3 busy answers the host is asked four times: three times it says busy, and the fourth
      // answer ends the wait. With none it is asked once.
      EXPECT_EQ(host.asked, c.busy_answers + 1) << "the host is asked once it alone could";
    }
    v8_isolate_set_busy_callback(engine.isolate, nullptr, nullptr);
  });
}

// The pump that settling runs lets a waiting script continue at once.
TEST(BridgeEval, RejectionSeenDuringTheExportsPump) {
  // No wait callback is set here, so the queued rejection stays put until the test drains the
  // queue itself.
  OnFreshThread([] {
    NativeClasses classes;
    Engine engine([&](Engine& e) { classes.Register(e); });
    // The async function runs up to its await and stops there. The closing 0 makes the script's
    // result a number; ending on the function's promise would make the synchronous evaluation wait
    // for it.
    engine.Eval(
        "globalThis.seen = 'pending';"
        "(async () => { try { await asyncFail(); } catch (e) { seen = e.message; } })(); 0",
        nullptr);
    EXPECT_EQ(engine.Text("seen"), "pending");
    // One entry shows that asyncFail left its rejection to the host's queue.
    ASSERT_EQ(classes.queue.size(), 1u);
    classes.DrainQueue();  // v8_promise_reject, which pumps
    EXPECT_EQ(engine.Text("seen"), "async failure");
    // The script catches the rejection, so it must not surface as an unhandled one.
    EXPECT_TRUE(engine.context_errors.empty());
  });
}

}  // namespace
}  // namespace orv::bridge_test
