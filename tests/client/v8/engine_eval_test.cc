// Typed evaluation: every type code as a result, synchronous and
// asynchronous runs, errors, calls, member access, and evaluation handed over
// from other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>

#include "client/v8/engine_support.h"
#include "rtl/main_thread_queue.h"

namespace orv::engine_test {
namespace {

constexpr const char* kName = "/test/eval.js";

// One row of the result table: evaluates `code` as T in the context and
// checks the value; `code_of` is the type code that T travels as.
struct ResultCase {
  // Gathered by the test into a set, so that it can tell which type codes no row covers.
  std::int32_t code_of;
  std::string label;
  // Erases the type T, so that rows for different native types fit into one vector.
  std::function<void(Tv8Context&)> check;
};

// T cannot be deduced from a lambda passed as accept, so the rows name it. Building a row runs
// nothing: the script runs when check is called, and the lambda keeps copies of the code and the
// condition because the parameters are gone by then.
template <class T>
ResultCase Expect(std::string code, std::function<bool(const T&)> accept) {
  return {TTypeHelper::GetV8Type<T>(), code, [code, accept](Tv8Context& context) {
            T value = context.Eval<T>(kName, code);
            EXPECT_TRUE(accept(value)) << code;
          }};
}

// Equality is exact even for float and double, so the rows using it need values that binary
// floating point holds exactly, such as 0.5 or 3.25.
template <class T>
ResultCase ExpectEq(std::string code, T expected) {
  return Expect<T>(std::move(code), [expected](const T& value) { return value == expected; });
}

// A variant of the given code and value.
ResultCase ExpectVariant(std::string code, TVarType type, Variant expected) {
  // Comparing the type as well pins down which variant type arrived; an equal value alone would
  // not show it.
  return Expect<Variant>(std::move(code), [type, expected](const Variant& value) {
    return value.VarType() == type && value == expected;
  });
}

TEST(EngineEval, EveryTypeCodeArrivesAsItsNativeType) {
  WithContext(
      [](EngineRun& run) {
        Tv8Context& context = run.context();
        // A native object whose twin scripts reach as globalThis.point.
        RefPtr<TPoint> point = context.New<TPoint>();
        Tv8ObjectHelper::Set<RefPtr<TPoint>>(*point, "self", point);
        context.Eval<RefPtr<Tv8JsObject>>(kName, "globalThis")->Set<RefPtr<TPoint>>("point", point);
        // Rows compare against this address to show that the very same native object comes back,
        // not a copy; point keeps it alive while the rows run.
        TPoint* raw = point.get();

        // Several rows sit on a limit: as a variant, 7 fits varInteger, while 2 ** 31 = 2147483648
        // is one more than int32 holds and arrives as varUInt32. A date is 25569 plus the days
        // since 1970, so 86400000 ms gives 25570; in -1.25 the quarter counts forward from
        // midnight of day -1, hence 06:00. A plain object asked for as a TPoint gives null, not an
        // error.
        const std::vector<ResultCase> cases = {
            {V8T_UNDEFINED, "void", [](Tv8Context& c) { c.Eval<void>(kName, "1"); }},
            ExpectEq<bool>("1 < 2", true),
            ExpectEq<std::int8_t>("-5", -5),
            ExpectEq<std::uint8_t>("250", 250),
            ExpectEq<std::int16_t>("-30000", -30000),
            ExpectEq<std::uint16_t>("65000", 65000),
            ExpectEq<std::int32_t>("-(2 ** 31)", INT32_MIN),
            ExpectEq<std::uint32_t>("2 ** 32 - 1", UINT32_MAX),
            ExpectEq<std::int64_t>("-(2n ** 62n)", -(std::int64_t(1) << 62)),
            ExpectEq<std::uint64_t>("2n ** 64n - 1n", UINT64_MAX),
            ExpectEq<float>("0.5", 0.5f),
            ExpectEq<double>("13 / 4", 3.25),
            // 86400000 ms is one day after 1970-01-01; 0 ms is 1970-01-01 itself,
            // 1899-12-29 06:00 the platform's -1.25.
            ExpectEq<TDateTime>("new Date(86400000)", TDateTime(25570)),
            ExpectEq<TDateTime>("new Date(0)", TDateTime(25569)),
            ExpectEq<TDateTime>("new Date('1899-12-29T06:00:00Z')", TDateTime(-1.25)),
            ExpectEq<std::u16string>("'grüße ' + '\\u{1F600}'", u"grüße \U0001F600"),
            ExpectEq<std::string>("'grüße'", "grüße"),
            ExpectEq<std::string>("''", ""),
            Expect<RefPtr<TPoint>>("point", [raw](const auto& p) { return p.get() == raw; }),
            Expect<TPoint*>("point.self", [raw](TPoint* p) { return p == raw; }),
            Expect<RefPtr<IShape>>(
                "point", [raw](const auto& s) { return s.get() == static_cast<IShape*>(raw); }),
            Expect<RefPtr<TPoint>>("({})", [](const auto& p) { return p == nullptr; }),
            Expect<RefPtr<Tv8JsObject>>(
                "({ a: 1 })", [](const auto& o) { return o->template Get<int>("a") == 1; }),
            Expect<RefPtr<Tv8ClassConstructor>>("(class Shape {})",
                                                [](const auto& c) { return c->v8_type() == 303; }),
            Expect<RefPtr<Tv8Promise>>("Promise.resolve(1)",
                                       [](const auto& p) { return p->v8_type() == 305; }),
            Expect<RefPtr<Tv8Function>>("(a) => a * 2",
                                        [](const auto& f) { return f->Call1(Variant(21)) == 42; }),
            Expect<RefPtr<Tv8ModuleNamespace>>(
                "import('data:text/javascript,export const answer = 42')",
                [](const auto& m) { return m->template Get<int>("answer") == 42; }),
            Expect<RefPtr<TV8Array>>("[1, 'two', 3]",
                                     [](const auto& a) {
                                       return a->Count() == 3 &&
                                              a->template Get<std::string>(1) == "two";
                                     }),
            ExpectVariant("7", varInteger, Variant(7)),
            ExpectVariant("2 ** 31", varUInt32, Variant(std::uint32_t(1) << 31)),
            ExpectVariant("0.5", varDouble, Variant(0.5)),
            ExpectVariant("'text'", varUString, Variant("text")),
            ExpectVariant("true", varBoolean, Variant(true)),
            ExpectVariant("12n", varInt64, Variant(std::int64_t(12))),
            ExpectVariant("new Date(86400000)", varDate, Variant(TDateTime(25570))),
            Expect<Variant>("undefined", [](const Variant& v) { return v.IsEmpty(); }),
            Expect<Variant>("null", [](const Variant& v) { return v.IsEmpty(); }),
            Expect<Variant>("point",
                            [raw](const Variant& v) {
                              return v.VarType() == varUnknown &&
                                     TTypeHelper::VariantAsObject<TPoint>(v) == raw;
                            }),
            Expect<Variant>("({})",
                            [](const Variant& v) {
                              return v.VarType() == varJsObject &&
                                     TTypeHelper::VariantIsObject<Tv8JsObject>(v);
                            }),
            Expect<Variant>("() => 1",
                            [](const Variant& v) { return v.VarType() == varJsFunction; }),
            Expect<Variant>("[1, [true, 'x']]",
                            [](const Variant& v) {
                              if (v.VarType() != (varArray | varVariant) || v.ArrayCount() != 2)
                                return false;
                              const Variant inner = v.GetElement(1);
                              return v.GetElement(0) == Variant(1) && inner.ArrayCount() == 2 &&
                                     inner.GetElement(1) == Variant("x");
                            }),
            Expect<Variant>("new Uint8Array([1, 2, 3]).buffer",
                            [](const Variant& v) {
                              // An array of mixed values becomes an array of variants, but a
                              // buffer becomes an array of plain bytes, and the typed array below
                              // one of its element type.
                              return v.VarType() == (varArray | varByte) && v.ArrayCount() == 3 &&
                                     v.GetElement(2) == Variant(std::uint8_t(3));
                            }),
            Expect<Variant>("new Float64Array([1.5, 2.5])",
                            [](const Variant& v) {
                              return v.VarType() == (varArray | varDouble) &&
                                     v.GetElement(1) == Variant(2.5);
                            }),
            ExpectEq<std::vector<std::int8_t>>("new Int8Array([-1, 2])", {-1, 2}),
            ExpectEq<std::vector<std::uint8_t>>("new Uint8Array([1, 255])", {1, 255}),
            ExpectEq<std::vector<std::int16_t>>("new Int16Array([-300])", {-300}),
            ExpectEq<std::vector<std::uint16_t>>("new Uint16Array([65535])", {65535}),
            ExpectEq<std::vector<std::int32_t>>("new Int32Array([-7, 8])", {-7, 8}),
            ExpectEq<std::vector<std::uint32_t>>("new Uint32Array([4e9])", {4000000000u}),
            ExpectEq<std::vector<std::int64_t>>("new BigInt64Array([-5n])", {-5}),
            ExpectEq<std::vector<float>>("new Float32Array([0.25])", {0.25f}),
            ExpectEq<std::vector<double>>("new Float64Array([1.5, -2])", {1.5, -2}),
        };
        std::set<std::int32_t> covered;
        for (const ResultCase& c : cases) {
          SCOPED_TRACE(c.label);
          // The code counts as covered before the check runs, so a row that raises is reported as
          // its own failure and not a second time as a missing case. Catching the exception lets
          // the remaining rows run.
          covered.insert(c.code_of);
          try {
            c.check(context);
          } catch (const std::exception& e) {
            ADD_FAILURE() << "raised: " << e.what();
          }
        }
        // Every code a native type can travel as; texts as pointers, the
        // resolver and byte buffers are covered by the tests below.
        for (std::int32_t code :
             {0,        1,        2,        3,        4,        5,        6,
              7,        8,        9,        10,       11,       12,       201,
              202,      301,      302,      303,      304,      305,      307,
              308,      501,      600,      0x100002, 0x100003, 0x100004, 0x100005,
              0x100006, 0x100007, 0x100008, 0x10000A, 0x10000B}) {
          // A native type with a new code needs both a row above and its code in this list; a row
          // alone passes without being required.
          EXPECT_TRUE(covered.contains(code)) << "no case for type code " << code;
        }
        EXPECT_TRUE(run.log.errors.empty());
        context.Eval<void>(kName, "delete globalThis.point");
      },
      [](Tv8Engine& engine) { AddClass(engine, "Point", typeid(TPoint)); });
}

TEST(EngineEval, TextPointersLiveAsLongAsTheirSlot) {
  WithContext([](EngineRun& run) {
    Tv8Context& context = run.context();
    TCallContext call;
    // A bare call context without callbacks lets the test drive the bridge directly. A slot then
    // goes through three steps in order: init names the type code, the evaluation fills the bridge
    // value, and get turns that into _v.
    call.Init(context.isolate(), context.handle(), false, nullptr, nullptr, nullptr);
    {
      TArg<const char16_t*> slot;
      slot.init(&context, V8T_PSTRING, false);
      ASSERT_TRUE(v8_eval_script(&call, u"/t.js", u"'wide'", slot.bridge()));
      slot.get();
      // _v points to text that belongs to the slot, so it is read before the block ends.
      EXPECT_EQ(std::u16string_view(slot._v), u"wide");
    }
    {
      TArg<const char*> slot;
      slot.init(&context, V8T_PUTF8STRING, false);
      ASSERT_TRUE(v8_eval_script(&call, u"/t.js", u"'grüße'", slot.bridge()));
      slot.get();
      EXPECT_STREQ(slot._v, "grüße");
    }
    {
      TArg<std::vector<std::uint8_t>> slot;
      // The code comes from the caller, so the same vector type can be asked for as an ArrayBuffer
      // here and filled from a Uint8Array in the table above.
      slot.init(&context, V8T_ARRAY_BUFFER, false);
      ASSERT_TRUE(v8_eval_script(&call, u"/t.js", u"new Uint8Array([4, 5]).buffer", slot.bridge()));
      slot.get();
      EXPECT_EQ(slot._v, (std::vector<std::uint8_t>{4, 5}));
    }
    // An array code without a known element type is refused by init, before a script runs.
    EXPECT_THROW(
        {
          TArg<std::vector<std::int32_t>> slot;
          slot.init(&context, kV8ArrayCodeBase + 40, false);
        },
        EClientError);
  });
}

TEST(EngineEval, ValuesReachScriptsAsTheirScriptTypes) {
  WithContext([](EngineRun& run) {
    Tv8Context& context = run.context();
    // Date, array and view are tested before the typeof fallback, because typeof answers object
    // for them as well. A null reaches the fallback and reads object:null.
    RefPtr<Tv8Function> describe = context.Eval<RefPtr<Tv8Function>>(
        kName,
        "(...a) => a.map(v => v instanceof Date ? 'date:' + v.getTime() : "
        "Array.isArray(v) ? '[' + v.join() + ']' : "
        "ArrayBuffer.isView(v) ? v.constructor.name + ':' + v.join() : typeof v + ':' + "
        "v).join('|')");
    const std::vector<std::string> names{"a", "b"};
    const std::vector<double> numbers{1.5, 2};
    Variant bytes = Variant::Bytes(std::string_view("\x01\x02", 2));
    Variant mixed = Variant::Vector(varVariant, 2);
    mixed.PutElement(0, Variant("x"));
    mixed.PutElement(1, Variant(true));
    // An int64 becomes a bigint, which also holds values beyond 2 ** 53 exactly. The vector of
    // texts becomes an Array, the vector of doubles a Float64Array.
    EXPECT_EQ(describe->CallAsFunction<std::string>(
                  nullptr, {}, {}, true, std::int64_t(-3), 2.5, TDateTime(25570), "utf8",
                  std::u16string(u"wide"), std::string(), names, numbers),
              "boolean:true|bigint:-3|number:2.5|date:86400000|string:utf8|string:wide|string:|"
              "[a,b]|Float64Array:1.5,2");
    // TDateTime(0) reads as null, while 25569 is 1970-01-01 and reads as date:0. Null and the
    // empty variant both arrive as undefined. The expected text is put together from pieces
    // because a literal ends at its first U+0000 when it becomes a std::string.
    EXPECT_EQ(
        describe->CallAsFunction<std::string>(nullptr, {}, {}, Variant(7), Variant::UString("v"),
                                              Variant(Currency::FromDouble(1.5)), Variant(),
                                              Variant::Null(), bytes, mixed, Variant(TDateTime(0)),
                                              Variant(TDateTime(25569)),
                                              Variant::UString(std::string("a\0b", 3))),
        std::string("number:7|string:v|number:1.5|undefined:undefined|undefined:undefined|"
                    "Uint8Array:1,2|[x,true]|object:null|date:0|string:a") +
            '\0' + "b")
        << "no date is null; a text keeps its U+0000";
    // A native object without twin gets one; a wrapper goes as its very value.
    RefPtr<Tv8JsObject> object = context.Eval<RefPtr<Tv8JsObject>>(kName, "({ tag: 'me' })");
    RefPtr<Tv8Function> same =
        context.Eval<RefPtr<Tv8Function>>(kName, "(o, v) => o === v && o.tag === 'me'");
    // The one object goes in twice, as a wrapper and inside a variant; === holds if both give the
    // same script value and not two copies.
    EXPECT_TRUE(same->CallAsFunction<bool>(
        nullptr, {}, {}, object,
        Variant::FromInterface(object->AsVariant().InterfaceRef(), varJsObject)));
  });
}

TEST(EngineEval, SuccessCallbackOfAPlainValueRunsBeforeRunReturns) {
  WithContext([](EngineRun& run) {
    int delivered = 0;
    // With a success callback the value goes there and the returned int stays 0, even though the
    // script has finished by then.
    const int returned =
        run.context().Eval<int>(kName, "20 + 22", [&](const int& value) { delivered = value; });
    EXPECT_EQ(delivered, 42);
    EXPECT_EQ(returned, 0) << "the empty value of the type";

    // A value that does not fit: reported as a script error, and the
    // callback gets the empty value.
    delivered = -1;
    // Starting from -1 shows that the 0 was really delivered. Unlike a script that throws, a value
    // of the wrong type does not raise here when a success callback is given.
    run.context().Eval<int>(kName, "'not a number'", [&](const int& value) { delivered = value; });
    EXPECT_EQ(delivered, 0);
    ASSERT_EQ(run.log.errors.size(), 1u);
    EXPECT_EQ(run.log.errors[0].kind, 2);
    EXPECT_EQ(run.log.errors[0].message, "Expected js type is Int32. Actual type is String");
  });
}

TEST(EngineEval, PendingPromiseSettlesOnALaterPumpWhileTheEvaluationLives) {
  WithContext([](EngineRun& run) {
    Tv8Context& context = run.context();
    std::string delivered;
    RefPtr<Tv8Eval<std::string>> eval = New<Tv8Eval<std::string>>(context);
    // The executor stores its resolve function as globalThis.settle, which lets a later script
    // settle the promise when the test chooses.
    eval->Run(kName, "new Promise(r => globalThis.settle = r)",
              [&](const std::string& value) { delivered = value; });
    EXPECT_EQ(delivered, "");
    // One reference is the test's own; the other is given back once the value is delivered, so the
    // count is 1 again below.
    EXPECT_EQ(eval->RefCount(), 2) << "it holds itself while the promise is pending";
    context.Eval<void>(kName, "setTimeout(() => settle('late'), 1)");
    EXPECT_TRUE(PumpUntil(context, [&] { return !delivered.empty(); }));
    EXPECT_EQ(delivered, "late");
    EXPECT_EQ(eval->Result(), "late");
    EXPECT_EQ(eval->RefCount(), 1);

    // The creator may let go at once: the evaluation waits on its own.
    int value = 0;
    context.Eval<int>(kName, "new Promise(r => setTimeout(() => r(7), 1))",
                      [&](const int& v) { value = v; });
    EXPECT_TRUE(PumpUntil(context, [&] { return value != 0; }));
    EXPECT_EQ(value, 7);

    // A rejection goes to the error callbacks; the context's gets it too.
    std::string failure;
    // Eval returns before the timer rejects the promise, so nothing is raised here. The callback
    // leaves _handled unset, so the context's log gets the error too.
    context.Eval<int>(
        kName, "new Promise((_, reject) => setTimeout(() => reject(new Error('nope')), 1))",
        [](const int&) { ADD_FAILURE() << "rejected promise delivered"; },
        [&](TErrorData* error) { failure = BridgeText(error->_error); });
    EXPECT_TRUE(PumpUntil(context, [&] { return !failure.empty(); }));
    EXPECT_NE(failure.find("nope"), std::string::npos);
    EXPECT_EQ(run.log.errors.size(), 1u);

    // A script that fails outright raises even with a success callback.
    EXPECT_THROW(context.Eval<int>(kName, "throw new Error('at once')",
                                   [](const int&) { ADD_FAILURE() << "delivered"; }),
                 EClientError);
    EXPECT_EQ(run.log.errors.size(), 2u);
  });
}

// A call whose arguments do not convert never reaches the script: it raises
// and keeps no reference on itself, with or without a success callback.
TEST(EngineEval, ACallThatCannotStartHoldsNothing) {
  WithContext([](EngineRun& run) {
    RefPtr<Tv8Function> echo = run.Eval<RefPtr<Tv8Function>>("(x) => x");
    RefPtr<Tv8JsObject> holder = run.Eval<RefPtr<Tv8JsObject>>("({ echo: (x) => x })");
    // An error variant does not convert to a script value, so preparing the argument raises before
    // the script function is called.
    const Variant unconvertible = Variant::Error(5);
    int called = 0;
    const auto count = [&called] { ++called; };
    // The evaluations are made by hand so that their counts can be read after the throw: 1 means
    // that the local reference alone is left.
    RefPtr<Tv8Eval<void>> direct = New<Tv8Eval<void>>(run.context());
    EXPECT_THROW(direct->FunctionCall(nullptr, *echo, count, {}, unconvertible), Exception);
    RefPtr<Tv8Eval<void>> listed = New<Tv8Eval<void>>(run.context());
    EXPECT_THROW(listed->FunctionCallArray<Variant>(*holder, "echo", std::span(&unconvertible, 1),
                                                    count, {}),
                 Exception);
    EXPECT_EQ(direct->RefCount(), 1);
    EXPECT_EQ(listed->RefCount(), 1);
    EXPECT_EQ(called, 0);
  });
}

TEST(EngineEval, SynchronousEvaluationWaitsForItsPromise) {
  WithContext([](EngineRun& run) {
    // The timer behind this promise fires while the context is pumped, so without a callback Eval
    // has to keep pumping by itself until the promise settles.
    EXPECT_EQ(run.context().Eval<int>(kName, "new Promise(r => setTimeout(() => r(5), 5))"), 5);
  });
}

// What only node's tick queue settles is waited for as well.
TEST(EngineEval, SynchronousEvaluationWaitsForATick) {
  WithContext([](EngineRun& run) {
    // process.nextTick callbacks sit in a queue of node's own, apart from V8's microtasks, so
    // running microtasks alone would leave this promise pending.
    EXPECT_EQ(run.context().Eval<int>(kName, "new Promise(r => process.nextTick(() => r(6)))"), 6);
  });
}

// Evaluations that started after a mark and still wait are abandoned
// without their callbacks: what these captured goes at once, the rest waits
// on, and a later settling calls nothing of the abandoned ones.
TEST(EngineEval, EvaluationsPendingSinceAMarkAreAbandoned) {
  WithContext([](EngineRun& run) {
    Tv8Context& context = run.context();
    std::string early;
    context.Eval<std::string>(kName, "new Promise(r => globalThis.settleEarly = r)",
                              [&](const std::string& value) { early = value; });
    const Tv8Context::TPendingMark mark = context.MarkPending();
    // The use count tells whether the callback still exists: 2 while the evaluation keeps its
    // copy, 1 once that is destroyed.
    auto captured = std::make_shared<int>(0);
    bool lateCalled = false;
    RefPtr<Tv8Eval<std::string>> late = New<Tv8Eval<std::string>>(context);
    late->Run(kName, "new Promise(r => globalThis.settleLate = r)",
              [&lateCalled, captured](const std::string&) { lateCalled = true; });
    EXPECT_EQ(captured.use_count(), 2);
    EXPECT_EQ(late->RefCount(), 2) << "it holds itself while the promise is pending";

    context.AbandonPendingSince(mark, "let go");
    EXPECT_EQ(captured.use_count(), 1) << "the abandoned callbacks are gone";
    // late is settled before early, so by the time early is delivered a callback left on late
    // would have had its turn.
    context.Eval<void>(kName, "settleLate('late'); settleEarly('early')");
    EXPECT_TRUE(PumpUntil(context, [&] { return !early.empty(); }));
    EXPECT_EQ(early, "early");
    EXPECT_FALSE(lateCalled);
  });
}

// An abandoned evaluation waits no longer than its promise: once that
// settles after all (fulfilled or rejected), the bridge is done with its
// call record and the evaluation is freed, and a rejection still reaches the
// context's error callback. One whose promise never settles is kept until
// the context goes.
TEST(EngineEval, AnAbandonedEvaluationIsFreedWhenItsPromiseSettles) {
  WithContext([](EngineRun& run) {
    Tv8Context& context = run.context();
    const Tv8Context::TPendingMark mark = context.MarkPending();
    const auto start = [&](const char* code) {
      RefPtr<Tv8Eval<std::string>> eval = New<Tv8Eval<std::string>>(context);
      eval->Run(kName, code, [](const std::string&) { ADD_FAILURE() << "abandoned, delivered"; });
      return eval;
    };
    RefPtr<Tv8Eval<std::string>> fulfilled = start("new Promise(r => globalThis.fulfil = r)");
    RefPtr<Tv8Eval<std::string>> rejected =
        start("new Promise((_, r) => globalThis.reject = r)");
    RefPtr<Tv8Eval<std::string>> never = start("new Promise(() => {})");
    context.AbandonPendingSince(mark, "let go");
    // The list holds raw pointers because a list of RefPtr would copy them and raise the very
    // counts being checked.
    for (Tv8Eval<std::string>* eval : {fulfilled.get(), rejected.get(), never.get()})
      EXPECT_EQ(eval->RefCount(), 2) << "the context holds what it abandoned";

    // Taken just before settling, so that the one additional error expected below can be put down
    // to the rejection.
    const std::size_t errors = run.log.errors.size();
    context.Eval<void>(kName, "fulfil('late'); reject(new Error('late failure'))");
    EXPECT_TRUE(PumpUntil(context, [&] {
      return fulfilled->RefCount() == 1 && rejected->RefCount() == 1;
    }));
    // Nothing can settle this promise, as its executor keeps no resolve function, so the context's
    // reference stays next to the test's.
    EXPECT_EQ(never->RefCount(), 2);
    ASSERT_EQ(run.log.errors.size(), errors + 1);
    EXPECT_NE(run.log.errors.back().message.find("late failure"), std::string::npos);
  });
}

// Promises of native resolvers made after a mark and not settled when the
// work is let go are rejected as let go, marked handled, before the
// evaluation whose callbacks would have settled one is abandoned (as an
// application's close() waits for its close handler); settling one later
// changes nothing. One made before the mark, and one settled already, stay
// as they are.
TEST(EngineEval, ResolversPendingSinceAMarkAreRejectedAsLetGo) {
  WithContext([](EngineRun& run) {
    Tv8Context& context = run.context();
    RefPtr<Tv8JsObject> global = context.Eval<RefPtr<Tv8JsObject>>(kName, "globalThis");
    // Publishes the promise of a new native resolver under a global name, so that the script below
    // can see how it ended, and returns the resolver for the test to settle.
    const auto kept = [&](const char* name) {
      RefPtr<Tv8PromiseResolver> resolver = context.NewPromiseResolver();
      global->Set<RefPtr<Tv8JsObject>>(name, RefPtr<Tv8JsObject>(resolver->GetPromise().get()));
      return resolver;
    };
    RefPtr<Tv8PromiseResolver> early = kept("early");
    const Tv8Context::TPendingMark mark = context.MarkPending();
    kept("settled")->Resolve(Variant("settled"));
    bool called = false;
    {
      // The inner scope drops the test's own reference, which leaves the two callbacks holding the
      // resolver. They go when the evaluation is abandoned, so the promise has to be rejected
      // before that, or nothing would settle it.
      RefPtr<Tv8PromiseResolver> held = kept("held");
      context.Eval<std::string>(
          kName, "new Promise(() => {})",
          [held, &called](const std::string&) {
            called = true;
            held->Resolve(Variant("done"));
          },
          [held, &called](TErrorData*) {
            called = true;
            held->Reject("failed");
          });
    }
    RefPtr<Tv8PromiseResolver> late = kept("late");

    context.AbandonPendingSince(mark, "let go");
    EXPECT_FALSE(called);
    // Both calls come after the work was let go: late has been rejected already and keeps that
    // outcome, while early, older than the mark, is still open and takes its value.
    late->Resolve(Variant("too late"));
    early->Resolve(Variant("early"));
    // The first then turns either ending into text and the second stores it, so a rejection can be
    // compared by its code and message. The outcomes arrive in later microtasks, hence the wait
    // for four of them.
    context.Eval<void>(kName,
                       "globalThis.outcomes = {};"
                       "for (const name of ['early', 'settled', 'held', 'late']) {"
                       "  globalThis[name].then((v) => 'ok: ' + v, (e) => `${e.code}: ${e.message}`)"
                       "    .then((outcome) => { outcomes[name] = outcome; });"
                       "}");
    EXPECT_TRUE(PumpUntil(context, [&] {
      return context.Eval<int>(kName, "Object.keys(outcomes).length") == 4;
    }));
    const auto outcome = [&](const std::string& name) {
      return context.Eval<std::string>(kName, "outcomes['" + name + "'] ?? 'pending'");
    };
    EXPECT_EQ(outcome("early"), "ok: early");
    EXPECT_EQ(outcome("settled"), "ok: settled");
    EXPECT_EQ(outcome("held"), "ERR_WORK_LET_GO: let go");
    EXPECT_EQ(outcome("late"), "ERR_WORK_LET_GO: let go");
    EXPECT_FALSE(called);
    // The streamed part is evaluated only if the check fails, so front is not called on an empty
    // list.
    EXPECT_TRUE(run.log.errors.empty()) << run.log.errors.front().message;
  });
}

TEST(EngineEval, ThrownScriptErrorIsRaisedWithItsMessageAndReportedOnce) {
  WithContext([](EngineRun& run) {
    Tv8Context& context = run.context();
    try {
      context.Eval<int>(kName, "throw new Error('boom')");
      ADD_FAILURE() << "no error raised";
    } catch (const EClientError& e) {
      EXPECT_NE(std::string(e.what()).find("boom"), std::string::npos) << e.what();
    }
    ASSERT_EQ(run.log.errors.size(), 1u);
    EXPECT_EQ(run.log.errors[0].kind, 2);
    EXPECT_NE(run.log.errors[0].message.find("boom"), std::string::npos);
    EXPECT_EQ(run.log.errors[0].line, 1);

    // With an error callback: the evaluation keeps the details.
    RefPtr<Tv8Eval<int>> eval = New<Tv8Eval<int>>(context);
    EXPECT_EQ(eval->Error(), "");
    EXPECT_EQ(eval->ErrorData(), nullptr);
    int seen = 0;
    // An error callback does not replace the exception: it is called first, then Run raises. As
    // _handled stays unset, the context's log gets the error as well, which makes two.
    EXPECT_THROW(eval->Run(kName, "null.x", {}, [&](TErrorData*) { ++seen; }), EClientError);
    EXPECT_EQ(seen, 1);
    EXPECT_NE(eval->Error().find("null"), std::string::npos);
    EXPECT_EQ(run.log.errors.size(), 2u);

    // A handled error stays with the caller: no details, no context report.
    RefPtr<Tv8Eval<int>> handled = New<Tv8Eval<int>>(context);
    // Setting _handled keeps the error out of both the evaluation's details and the context's log,
    // which stays at two; the exception is raised all the same.
    EXPECT_THROW(
        handled->Run(kName, "undefinedName", {}, [](TErrorData* error) { error->_handled = 1; }),
        EClientError);
    EXPECT_EQ(handled->Error(), "");
    EXPECT_EQ(run.log.errors.size(), 2u);

    // Syntax checks.
    EXPECT_TRUE(context.Compile(kName, "let a = 1;"));
    // A syntax error takes the same two ways as a runtime error: raised here, and reported once.
    EXPECT_THROW(context.Compile(kName, "let = = 1;"), EClientError);
    EXPECT_EQ(run.log.errors.size(), 3u);
  });
}

TEST(EngineEval, MembersAndCallsOfScriptObjects) {
  WithContext([](EngineRun& run) {
    Tv8Context& context = run.context();
    RefPtr<Tv8JsObject> object = context.NewObject();
    object->Set<std::string>("name", "box");
    object->Set<int>("size", 3);
    EXPECT_EQ(object->Get<std::string>("name"), "box");
    EXPECT_EQ(object->Get<int>("size"), 3);
    try {
      object->Get<int>("name");
      ADD_FAILURE() << "a text read as a number";
    } catch (const EClientError& e) {
      EXPECT_STREQ(e.what(), "Expected js type is Int32. Actual type is String");
    }
    // A missing member is a plain no, but one that exists and is no function raises, as size with
    // its number 3 does.
    EXPECT_FALSE(object->FunctionExists("missing"));
    EXPECT_THROW(object->FunctionExists("size"), EClientError);

    // The script's value is its last expression, the function. It is not strict code, so when
    // called without a receiver its this is the global object, where tag reads global.
    RefPtr<Tv8Function> area = context.Eval<RefPtr<Tv8Function>>(
        kName, "globalThis.tag = 'global'; (function (w, h) { return this.tag + ':' + w * h; })");
    EXPECT_EQ(area->CallAsFunction<std::string>(nullptr, {}, {}, 2, 3), "global:6");
    object->Set<std::string>("tag", "box");
    EXPECT_EQ(area->CallAsFunction<std::string>(object.get(), {}, {}, 2, 4), "box:8");
    // Call0 calls the function with itself as this.
    RefPtr<Tv8Function> self =
        context.Eval<RefPtr<Tv8Function>>(kName, "(function me() { return this === me; })");
    EXPECT_EQ(self->Call0(), Variant(true));

    object->Set<RefPtr<Tv8Function>>("area", area);
    EXPECT_TRUE(object->FunctionExists("area"));
    // The extra parentheses keep the macro from splitting at the comma in the template arguments.
    // The member call passes the object as this, so the result is box:25.
    EXPECT_EQ((Tv8ObjectHelper::Call<std::string, int>(*object, "area", std::vector<int>{5, 5})),
              "box:25");
    object->Set<RefPtr<Tv8Function>>(
        "describe", context.Eval<RefPtr<Tv8Function>>(
                        kName, "(function () { return Promise.resolve('I am ' + this.tag); })"));
    // A member call delivers its promise's value to a success callback.
    std::string described;
    // The promise is resolved from the start, so its value is delivered before Call returns and
    // the test needs no pumping.
    Tv8ObjectHelper::Call<std::string>(*object, "describe",
                                       [&](const std::string& text) { described = text; });
    EXPECT_EQ(described, "I am box");
    RefPtr<Tv8ClassConstructor> shape = context.Eval<RefPtr<Tv8ClassConstructor>>(
        kName, "(class Shape { constructor(n) { this.n = n; } })");
    RefPtr<Tv8Eval<RefPtr<Tv8JsObject>>> make = New<Tv8Eval<RefPtr<Tv8JsObject>>>(context);
    EXPECT_EQ(make->ConstructorCall(*shape, 9)->Get<int>("n"), 9);
  });
}

// The main thread owns this test's context: work that other threads hand
// over runs while the main loop pumps and drains the queue.
TEST(EngineEval, ThreadSafeEvalFromAWorkerRunsOnTheMainLoop) {
  // Handed-over work is drained by the main thread, so the context has to belong to that thread;
  // the test stops here if it runs on another.
  ASSERT_TRUE(IsMainThread());
  EngineRun run;
  Tv8Context& context = run.context();
  // On the context's own thread nothing is queued.
  EXPECT_EQ(context.ThreadSafeEval<int>(kName, "globalThis.base = 40; base + 1"), 41);
  EXPECT_EQ(MainThreadQueue().Pending(), 0u);

  // done is atomic because the main loop reads it while the worker runs. The plain variables
  // beside it are read after join, which orders those reads after the worker's writes.
  std::atomic<bool> done{false};
  int result = 0;
  std::string failure;
  TThreadID ran_on = 0;
  std::thread worker([&] {
    try {
      result = context.ThreadSafeEval<int>(kName, "base + 2");
      context.ThreadSafeEval<void>(kName, "globalThis.seen = true");
      // The script fails on the main thread, yet the error is raised here, in the call that waits
      // for it. The worker catches it, since an exception must not leave a thread function.
      context.ThreadSafeEval<int>(kName, "throw new Error('from worker')");
    } catch (const EClientError& e) {
      failure = e.what();
    }
    ran_on = CurrentThreadID();
    done = true;
  });
  // The loop has to come before join: the worker waits for evaluations that run here, so joining
  // first would leave both threads waiting. It ends when done is set or after 5000 rounds.
  for (int i = 0; i < 5000 && !done; ++i) {
    context.ProcessMessages(true);
    CheckSynchronize(std::chrono::milliseconds(1));
  }
  worker.join();
  EXPECT_EQ(result, 42);
  EXPECT_NE(ran_on, CurrentThreadID());
  EXPECT_TRUE(context.Eval<bool>(kName, "seen"));
  EXPECT_NE(failure.find("from worker"), std::string::npos) << failure;
  EXPECT_EQ(run.log.errors.size(), 1u);
}

}  // namespace
}  // namespace orv::engine_test
