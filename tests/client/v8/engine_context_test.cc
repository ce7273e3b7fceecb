// Engines and contexts: ids, one engine per thread, the registry and its
// export, the session stack, error routing and the pump.
#include <gtest/gtest.h>

#include <thread>

#include "client/v8/engine_support.h"

namespace orv::engine_test {
namespace {

// Contexts are numbered per process, whatever engine makes them.
TEST(EngineContext, ContextIdsCountFromOneAcrossEngines) {
  EXPECT_EQ(FirstContextId(), 1);
  std::int32_t first = 0, second = 0;
  // Reading the next id must not use it up: the first context made afterwards is expected to get
  // exactly this number and the second one the number after it, although the two runs have engines
  // of their own.
  const std::int32_t expected = Tv8Engine::NextContextId();
  WithContext([&](EngineRun& run) { first = run.context().id(); });
  WithContext([&](EngineRun& run) { second = run.context().id(); });
  EXPECT_EQ(first, expected);
  EXPECT_EQ(second, first + 1);
  EXPECT_FALSE(Tv8Engine::Version().empty());
}

TEST(EngineContext, OneEnginePerThreadAndDestroyedWhereMade) {
  OnFreshThread([] {
    Tv8Engine engine(nullptr, nullptr, nullptr);
    try {
      Tv8Engine second(nullptr, nullptr, nullptr);
      ADD_FAILURE() << "a second engine on one thread";
    } catch (const EAssertionFailed& e) {
      EXPECT_NE(std::string(e.what()).find(
                    "v8 supports multiple contexts per thread, but node.js does not!!!"),
                std::string::npos);
    }
    // The first engine is untouched: it still makes working contexts (bare
    // ones: the module loader needs the script API's classes).
    engine.bootstrap_script({});
    std::unique_ptr<Tv8Context> context = engine.NewContext(false, nullptr);
    EXPECT_EQ(context->Eval<int>("/test/a.js", "6 * 7"), 42);
    // Not while a context lives, and not from another thread.
    EXPECT_THROW(engine.Destroy(), EAssertionFailed);
    // With the context gone, the calling thread is the one reason left for Destroy to refuse
    // below.
    context.reset();
    // The exception has to be caught inside the thread function, since one that left it would end
    // the whole process through std::terminate.
    std::thread other([&] {
      try {
        engine.Destroy();
        ADD_FAILURE() << "destroyed on another thread";
      } catch (const EAssertionFailed& e) {
        EXPECT_NE(std::string(e.what()).find(
                      "v8Engine must be destroyed in the same thread it was created."),
                  std::string::npos);
      }
    });
    other.join();
    EXPECT_NO_THROW(engine.Destroy());
  });
  // The thread's isolate is gone: the same thread may make an engine again.
  OnFreshThread([] {
    auto engine = std::make_unique<Tv8Engine>(nullptr, nullptr, nullptr);
    // The object outlives its Destroy until the end of the scope, so it is this call, not the
    // destructor, that frees the thread for another engine. Locals go in reverse order, so the
    // destructor of this one runs after that of again.
    engine->Destroy();
    Tv8Engine again(nullptr, nullptr, nullptr);
  });
}

TEST(EngineContext, ExportClassesAddsTheTemplatesOnce) {
  WithContext(
      [](EngineRun& run) {
        Tv8Context& context = run.context();
        EXPECT_EQ(context.Eval<std::string>("/test/a.js", "typeof Point + ',' + typeof Later"),
                  "function,undefined");
        EXPECT_TRUE(context.Eval<bool>("/test/a.js", "new Point() instanceof Point"));
        EXPECT_TRUE(run.engine().ClassesExported());
      },
      [](Tv8Engine& engine) {
        AddClass(engine, "Point", typeid(TPoint));
        engine.ExportClasses();
        // Registered after the export: a second export adds nothing.
        AddClass(engine, "Later", typeid(TUnpublished));
        engine.ExportClasses();
      });
}

TEST(EngineContext, RegistryFindsClassesByNameTypeAndAncestor) {
  OnFreshThread([] {
    Tv8Engine engine(nullptr, nullptr, nullptr);
    TClassTemplate* point = AddClass(engine, "Point", typeid(TPoint));
    // alias repeats the type of point under a new name, and the next template repeats its name
    // with a new type, so the name lookup and the type lookup both meet a duplicate.
    TClassTemplate* alias = AddClass(engine, "PointAlias", typeid(TPoint));
    TClassTemplate* other = AddClass(engine, "Point", typeid(TUnpublished));
    EXPECT_EQ(point->index(), 0);
    EXPECT_EQ(other->index(), 2);
    EXPECT_EQ(point->impl_name(), "TPoint");
    EXPECT_GE(point->class_data()._id, 2);
    EXPECT_EQ(alias->class_data()._id, point->class_data()._id + 1);
    EXPECT_EQ(engine.GetClass("Point"), point) << "the first of a name wins";
    EXPECT_EQ(engine.GetClass("PointAlias"), alias);
    EXPECT_EQ(engine.GetClass(typeid(TPoint)), point);
    EXPECT_EQ(engine.GetClass("Missing"), nullptr);

    engine.bootstrap_script({});
    std::unique_ptr<Tv8Context> context = engine.NewContext(false, nullptr);
    RefPtr<TSpecialPoint> special = context->New<TSpecialPoint>();
    EXPECT_EQ(context->GetClassTemplate(*special, nullptr), point) << "nearest registered ancestor";
    RefPtr<TNamedPoint> named = context->New<TNamedPoint>();
    EXPECT_EQ(context->GetClassTemplate(*named, nullptr), point) << "interfaces are no ancestors";
    named.reset();
    RefPtr<TUnpublished> unpublished = context->New<TUnpublished>();
    // The template passed as the second argument does not override the one registered for the
    // object's own type.
    EXPECT_EQ(context->GetClassTemplate(*unpublished, alias), other);

    // Both templates named "Point" go, from the list and from both tables.
    engine.RemoveClass("Point");
    EXPECT_EQ(engine.class_templates().Count(), 1);
    EXPECT_EQ(engine.GetClass("Point"), nullptr);
    // The type lookup moves on to alias, the TPoint template that is left. The context's lookup
    // for special does not: it now gives null, although alias covers the ancestor that matched
    // before.
    EXPECT_EQ(engine.GetClass(typeid(TPoint)), alias);
    EXPECT_EQ(context->GetClassTemplate(*special, nullptr), nullptr);
    EXPECT_EQ(context->GetClassTemplate(*unpublished, nullptr), nullptr);

    // A second description under the same name replaces the text of the first instead of adding an
    // overload, hence the single entry in the table below.
    engine.FunctionDescription("open", "open(): void").FunctionDescription("open", "open(x): void");
    ASSERT_NE(engine.GetFunction("open"), nullptr);
    EXPECT_EQ(engine.GetFunction("open")->desc(), "open(x): void");
    EXPECT_EQ(engine.function_templates().size(), 1u);
    special.reset();
    unpublished.reset();
    context.reset();
  });
}

TEST(EngineContext, ResolverIsAskedFirst) {
  OnFreshThread([] {
    // The resolver captures this variable by reference, so the engine can be built before the
    // template exists. It must be declared ahead of the engine to outlive that reference, and set
    // before a TSpecialPoint is looked up.
    TClassTemplate* resolved = nullptr;
    Tv8Engine engine(
        [&](Tv8Context&, Tv8Object& object) {
          // A null answer hands the question on to the registry, which is how plain gets point
          // below.
          return dynamic_cast<TSpecialPoint*>(&object) ? resolved : nullptr;
        },
        nullptr, nullptr);
    TClassTemplate* point = AddClass(engine, "Point", typeid(TPoint));
    // Special is registered for TUnpublished, which a TSpecialPoint does not match, so the
    // registry alone would answer point. Getting this template shows that the resolver was asked
    // before it.
    resolved = AddClass(engine, "Special", typeid(TUnpublished));
    engine.bootstrap_script({});
    std::unique_ptr<Tv8Context> context = engine.NewContext(false, nullptr);
    RefPtr<TSpecialPoint> special = context->New<TSpecialPoint>();
    RefPtr<TPoint> plain = context->New<TPoint>();
    EXPECT_EQ(context->GetClassTemplate(*special, nullptr), resolved);
    EXPECT_EQ(context->GetClassTemplate(*plain, nullptr), point);
  });
}

TEST(EngineContext, SessionStackKeepsTheInitialSessionAtTheBack) {
  // The stack is given plain pointers, so the sessions are declared outside the thread's run and
  // outlive the context that refers to them.
  TSessionBase initial, a, b;
  OnFreshThread([&] {
    EngineRun run({}, {.session = &initial});
    Tv8Context& context = run.context();
    EXPECT_EQ(context.Session(), &initial);
    context.SessionStackPush(&a);
    context.SessionStackPush(&b);
    EXPECT_EQ(context.Session(), &b);
    // Pop takes out the named session wherever it stands: a lies below b here, so the current
    // session stays b.
    context.SessionStackPop(&a);
    EXPECT_EQ(context.Session(), &b);
    context.SessionStackPop(&b);
    EXPECT_EQ(context.Session(), &initial);
    // The most recently pushed occurrence goes first.
    context.SessionStackPush(&a);
    context.SessionStackPush(&b);
    context.SessionStackPush(&a);
    // From the top the stack reads a, b, a, initial. Removing the upper a uncovers b; had the
    // lower one gone, a would still be current.
    context.SessionStackPop(&a);
    EXPECT_EQ(context.Session(), &b);
    context.SessionStackPop(&b);
    EXPECT_EQ(context.Session(), &a);
    context.SessionStackPop(&a);
    // The initial session gets no special protection. Once it is popped the stack is empty, and
    // asking for the current session raises instead of giving null.
    context.SessionStackPop(&initial);
    EXPECT_THROW(context.Session(), EListError);
  });
}

// Natives called from script report through the context.
void ReportTypeError(V8FunctionCallbackInfo, void* context_data, void*) {
  static_cast<Tv8Context*>(context_data)->Error(4, "bad argument");
}

void ThrowRangeError(V8FunctionCallbackInfo, void* context_data, void*) {
  static_cast<Tv8Context*>(context_data)->ThrowException(1, "out of range", false);
}

TEST(EngineContext, ErrorWithATypeIsAScriptErrorWithTheCallersFrames) {
  WithContext(
      [](EngineRun& run) {
        Tv8Context& context = run.context();
        context.Eval<void>("/test/report.js",
                           "function outer() { inner(); }\n"
                           "function inner() { report(); }\n"
                           "outer();");
        ASSERT_EQ(run.log.errors.size(), 1u);
        const ErrorCopy& error = run.log.errors[0];
        EXPECT_EQ(error.kind, 2);
        EXPECT_EQ(error.message, "bad argument");
        // At most five frames, innermost first; the evaluator's own frames
        // follow the script's.
        ASSERT_EQ(error.frames.size(), 5u);
        EXPECT_EQ(error.frames[0].line, 2);
        EXPECT_EQ(error.frames[1].line, 1);
        EXPECT_EQ(error.frames[2].line, 3);
        EXPECT_EQ(error.frames[2].source_url, "/test/report.js");
        EXPECT_EQ(error.source_url, "/test/report.js");
        EXPECT_EQ(error.line, 2);
        EXPECT_EQ(error.column, error.frames[0].column);
        EXPECT_EQ(error.source_line, "function inner() { report(); }");

        // Outside script code: no position, no frames.
        context.Error(4, "from native code");
        ASSERT_EQ(run.log.errors.size(), 2u);
        EXPECT_EQ(run.log.errors[1].kind, 2);
        EXPECT_EQ(run.log.errors[1].line, -1);
        EXPECT_EQ(run.log.errors[1].column, -1);
        EXPECT_TRUE(run.log.errors[1].frames.empty());

        // A thrown error reaches the script when the native returns.
        EXPECT_EQ(context.Eval<std::string>(
                      "/test/throw.js",
                      "try { fail(); 'no' } catch (e) { e.constructor.name + ':' + e.message }"),
                  "RangeError:out of range");
        EXPECT_EQ(run.log.errors.size(), 2u) << "thrown without a report";
      },
      [](Tv8Engine& engine) {
        AddFunction(engine, "report", &ReportTypeError);
        AddFunction(engine, "fail", &ThrowRangeError);
      });
}

TEST(EngineContext, BootstrapRunsFirstAndItsFailureFailsTheContext) {
  OnFreshThread([] {
    Tv8Engine engine(nullptr, nullptr, nullptr);
    ErrorLog log;
    // bootstrap_script keeps the text, which runs when NewContext makes a context. That is why a
    // second text can be set later on the same engine.
    engine.bootstrap_script("globalThis.booted = 40 + 2;");
    {
      std::unique_ptr<Tv8Context> context = engine.NewContext(false, log.Callback());
      EXPECT_EQ(context->Eval<int>("/test/a.js", "booted"), 42);
      EXPECT_EQ(context->CurrentScriptURL(), "") << "no script runs now";
    }
    engine.bootstrap_script("throw new Error('no boot')");
    try {
      // One failure takes two ways: NewContext raises it, and the log callback gets it once, under
      // the bootstrap script's own URL.
      engine.NewContext(false, log.Callback());
      ADD_FAILURE() << "a failed bootstrap made a context";
    } catch (const EClientError& e) {
      EXPECT_NE(std::string(e.what()).find("no boot"), std::string::npos);
    }
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_NE(log.errors[0].source_url.find("orvandel.js"), std::string::npos);
    // Nothing of the failed context is left behind.
    EXPECT_NO_THROW(engine.Destroy());
  });
}

TEST(EngineContext, PumpRoundsFollowThePriority) {
  WithContext([](EngineRun& run) {
    Tv8Context& context = run.context();
    EXPECT_EQ(context.PumpRounds(false), 10);
    EXPECT_EQ(context.PumpRounds(true), 1000);
    // Raising the priority by one is enough for 1000 rounds without the flag, and taking it back
    // restores 10. The steps are relative, so the starting value need not be known.
    context.HighPriority(context.HighPriority() + 1);
    EXPECT_EQ(context.PumpRounds(false), 1000);
    context.HighPriority(context.HighPriority() - 1);
    EXPECT_EQ(context.PumpRounds(false), 10);
    // Timers fire while the context is pumped.
    context.Eval<void>("/test/t.js", "globalThis.ticks = 0; setTimeout(() => ticks++, 0)");
    EXPECT_TRUE(PumpUntil(context, [&] { return context.Eval<int>("/test/t.js", "ticks") != 0; }));
    EXPECT_EQ(context.Eval<int>("/test/t.js", "ticks"), 1);
  });
}

void RecordScriptNames(V8FunctionCallbackInfo, void* context_data, void*) {
  auto* context = static_cast<Tv8Context*>(context_data);
  // The error log serves as the way out: both names travel in one message, joined by a bar, for
  // the test to compare.
  context->Error(0, context->CurrentScriptURL() + "|" + context->CurrentScriptPath());
}

TEST(EngineContext, CurrentScriptNamesAreCutTo260Characters) {
  WithContext(
      [](EngineRun& run) {
        // The name has 6 + 300 + 3 = 309 characters. Cutting it to 260 leaves the leading "/test/"
        // and 254 times n, without the extension, and the message comes to 260 + 1 + 260 = 521
        // characters.
        const std::string name = "/test/" + std::string(300, 'n') + ".js";
        run.context().Eval<void>(name, "names()");
        ASSERT_EQ(run.log.errors.size(), 1u);
        const std::string cut = name.substr(0, 260);
        EXPECT_EQ(run.log.errors[0].message, cut + "|" + cut);
      },
      [](Tv8Engine& engine) { AddFunction(engine, "names", &RecordScriptNames); });
}

}  // namespace
}  // namespace orv::engine_test
