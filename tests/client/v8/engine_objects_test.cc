// Script twins of native objects (strong and weak holds, collection) and
// the wrappers of script values.
#include <gtest/gtest.h>

#include "client/v8/engine_support.h"

namespace orv::engine_test {
namespace {

// Exercises the lifetime rules between reference-counted native objects and their script twins,
// then the wrappers of functions, promises, arrays and events. Cases usually run in a lambda that
// gets an EngineRun: its context creates the objects and its Collect forces garbage collection.
// Lifetimes are read from the static TPoint::alive and the context's ObjectCount, compared with
// values saved at the start of the case, so that other live objects do not matter. Where
// collection is tested, the native references must be dropped before Collect, since a held RefPtr
// keeps the object alive whatever happens to its twin.
constexpr const char* kObjectsName = "/test/objects.js";

// Runs the body with TPoint registered under the script name Point. The registration is a
// precondition for twins: the TUnpublished case shows that an unregistered class raises as soon as
// a twin is needed.
void WithPoints(const std::function<void(EngineRun&)>& body) {
  WithContext(body, [](Tv8Engine& engine) { AddClass(engine, "Point", typeid(TPoint)); });
}

TEST(EngineObjects, WeakTwinIsCollectedAndGivesTheObjectBack) {
  WithPoints([](EngineRun& run) {
    const int alive = TPoint::alive;
    const std::int32_t wrapped = run.context().ObjectCount();
    RefPtr<TPoint> point = run.context().New<TPoint>();
    Tv8ObjectHelper::EnsureV8Object(*point);
    EXPECT_NE(point->js_instance(), nullptr);
    EXPECT_EQ(point->RefCount(), 2) << "the twin holds one reference";
    EXPECT_EQ(run.context().ObjectCount(), wrapped + 1);
    // Reading a property that does not exist gives an empty Variant and does not raise.
    EXPECT_TRUE(Tv8ObjectHelper::Get<Variant>(*point, "missing").IsEmpty());
    // Drops the count from 2 to 1. The remaining reference belongs to the twin, so destruction has
    // to wait for a collection.
    point.reset();
    EXPECT_EQ(TPoint::alive, alive + 1) << "the twin keeps it";
    run.Collect();
    EXPECT_EQ(TPoint::alive, alive);
    EXPECT_EQ(run.context().ObjectCount(), wrapped);
  });
}

TEST(EngineObjects, StrongHoldsAreCountedAndOutliveCollections) {
  WithPoints([](EngineRun& run) {
    const int alive = TPoint::alive;
    RefPtr<TPoint> point = run.context().New<TPoint>();
    // Before the twin exists only the count moves; the twin is made strong.
    Tv8ObjectHelper::MakeStrong(*point);
    Tv8ObjectHelper::MakeStrong(*point);
    EXPECT_EQ(point->js_instance(), nullptr);
    Tv8ObjectHelper::EnsureV8Object(*point);
    // A plain pointer, because another RefPtr would keep the object alive and hide whether the
    // strong twin does. It stays valid only while the twin lives.
    TPoint* raw = point.get();
    point.reset();
    run.Collect();
    EXPECT_EQ(TPoint::alive, alive + 1) << "strong twin";
    // Two MakeStrong calls went before, so this takes the count from 2 to 1 and the twin must stay
    // strong.
    Tv8ObjectHelper::MakeWeak(*raw);
    run.Collect();
    EXPECT_EQ(TPoint::alive, alive + 1) << "still one strong hold";
    // The count goes from 1 to 0 and the twin becomes weak. Everything that reads raw has to come
    // before the next Collect, which destroys the object.
    Tv8ObjectHelper::MakeWeak(*raw);
    EXPECT_EQ(raw->js_strong_counter(), 0);
    Tv8ObjectHelper::MakeWeak(*raw);  // more weak than strong: the count stays at 0
    EXPECT_EQ(raw->js_strong_counter(), 0);
    run.Collect();
    EXPECT_EQ(TPoint::alive, alive) << "collectable again";
  });
}

// Objects that native code holds past their context: the context detaches
// them when it goes, so that nothing reaches it afterwards (the sanitizer
// build checks that releasing them touches no freed memory).
TEST(EngineObjects, ObjectsHeldPastTheirContextAreDetached) {
  WithPoints([](EngineRun& run) {
    const int alive = TPoint::alive;
    RefPtr<TPoint> weak = run.context().New<TPoint>();
    Tv8ObjectHelper::EnsureV8Object(*weak);
    RefPtr<TPoint> strong = run.context().New<TPoint>();
    Tv8ObjectHelper::EnsureV8Object(*strong);
    Tv8ObjectHelper::MakeStrong(*strong);
    RefPtr<TPoint> twinless = run.context().New<TPoint>();
    RefPtr<Tv8JsObject> value = run.context().NewObject();
    RefPtr<Tv8PromiseResolver> resolver = run.context().NewPromiseResolver();
    RefPtr<Tv8Promise> promise = resolver->GetPromise();
    // The set holds the three points, the script object, the resolver and the promise. An object
    // counts from its creation, twin or not: twinless is among the six.
    EXPECT_EQ(run.context().BoundObjectCount(), 6u);
    {
      // It never gets a twin, so the end of the block drops its last reference and destroys it at
      // once, without a collection.
      RefPtr<TPoint> released = run.context().New<TPoint>();
    }
    EXPECT_EQ(run.context().BoundObjectCount(), 6u) << "a destroyed object leaves the set";

    // All six native references are still held here, so the checks below look at live objects that
    // have outlasted their context.
    run.DropContext();
    for (Tv8Object* object : std::initializer_list<Tv8Object*>{
             weak.get(), strong.get(), twinless.get(), value.get(), resolver.get(), promise.get()}) {
      EXPECT_EQ(object->js_context(), nullptr) << object->ClassName();
      EXPECT_EQ(object->js_class_template(), nullptr) << object->ClassName();
    }
    EXPECT_EQ(value->js_instance(), nullptr) << "the script value went with the context";
    EXPECT_EQ(weak->js_instance(), nullptr) << "the weak twin was collected with the context";
    EXPECT_EQ(strong->js_instance(), nullptr) << "the strong twin was let go and collected";
    EXPECT_EQ(weak->RefCount(), 1) << "the twin gave its reference back";
    EXPECT_EQ(strong->RefCount(), 1);

    // What needs the context raises; holds and releases touch nothing.
    EXPECT_THROW(Tv8ObjectHelper::Get<Variant>(*weak, "x"), Exception);
    EXPECT_THROW(resolver->GetPromise(), EClientError);
    EXPECT_THROW(resolver->Reject("late"), EClientError);
    // Balances the one MakeStrong made while the context existed. The counter must still work on a
    // detached object, as native holders may let go late.
    Tv8ObjectHelper::MakeWeak(*strong);
    Tv8ObjectHelper::MakeStrong(*twinless);
    value.reset();
    promise.reset();
    resolver.reset();
    weak.reset();
    strong.reset();
    twinless.reset();
    EXPECT_EQ(TPoint::alive, alive);
  });
}

// Evaluations whose promises never settle hold themselves and what their
// callbacks captured. The context's end releases all of it without calling a
// callback; the sanitizer build checks that nothing is left.
TEST(EngineObjects, PendingEvaluationsGoWithTheirContextUncalled) {
  WithPoints([](EngineRun& run) {
    const int alive = TPoint::alive;
    const std::int32_t wrapped = run.context().ObjectCount();
    // A second context on the same engine, so it can be destroyed while run.context() remains to
    // be asked. ObjectCount there also counts the twin made in this one.
    std::unique_ptr<Tv8Context> doomed = run.engine().NewContext(false, run.log.Callback());
    RefPtr<TPoint> point = doomed->New<TPoint>();
    Tv8ObjectHelper::EnsureV8Object(*point);
    int called = 0;
    const auto onError = [&called](TErrorData*) { ++called; };

    // Keeping this handle lets the test read the reference count: one for kept and one for the
    // evaluation's hold on itself.
    RefPtr<Tv8Eval<std::string>> kept = New<Tv8Eval<std::string>>(*doomed);
    kept->Run(
        kObjectsName, "new Promise(() => {})", [point, &called](const std::string&) { ++called; },
        onError);
    // The creators of these let go at once.
    doomed->Eval<RefPtr<Tv8JsObject>>(
        kObjectsName, "new Promise(() => {})",
        [point, &called](const RefPtr<Tv8JsObject>&) { ++called; }, onError);
    // The third way to a pending promise: the script evaluates to a function, and calling it
    // returns the promise. The function handle is dropped right after the call, so the wait cannot
    // depend on it.
    RefPtr<Tv8Function> never =
        doomed->Eval<RefPtr<Tv8Function>>(kObjectsName, "() => new Promise(() => {})");
    never->CallAsFunction<void>(nullptr, [point, &called] { ++called; }, onError);
    never.reset();
    // From here the point is held by its twin and by the copies captured in the three success
    // callbacks.
    point.reset();
    EXPECT_EQ(kept->RefCount(), 2) << "it holds itself while its promise is pending";
    EXPECT_EQ(run.context().ObjectCount(), wrapped + 1);
    EXPECT_EQ(TPoint::alive, alive + 1);

    doomed.reset();
    EXPECT_EQ(called, 0) << "no callback runs for a context that went";
    EXPECT_EQ(kept->RefCount(), 1) << "the self reference was given back";
    // The evaluation behind kept still exists at this point, so its callbacks must have been
    // released separately from the object itself.
    EXPECT_EQ(TPoint::alive, alive) << "what the callbacks captured went with them";
    EXPECT_EQ(run.context().ObjectCount(), wrapped);
    EXPECT_TRUE(run.log.errors.empty());
    kept.reset();
  });
}

TEST(EngineObjects, StrongDictionaryHoldsTheTwinsOfItsValues) {
  WithPoints([](EngineRun& run) {
    const int alive = TPoint::alive;
    Tv8StrongObjectDictionary<std::string, TPoint> strong;
    TPoint* raw = nullptr;
    {
      RefPtr<TPoint> point = run.context().New<TPoint>();
      Tv8ObjectHelper::EnsureV8Object(*point);
      raw = point.get();
      strong.Add("a", raw);
      // The same object under a second key takes its own reference and its own strong hold, so the
      // counts below are 2 strong holds and 3 references.
      strong.Add("b", raw);
    }
    EXPECT_EQ(raw->js_strong_counter(), 2);
    EXPECT_EQ(raw->RefCount(), 3) << "the twin and two keys";
    run.Collect();
    strong.Remove("a");
    run.Collect();
    EXPECT_EQ(TPoint::alive, alive + 1) << "one key still holds it";
    // Extract hands over the reference but leaves the strong count at 1. The caller must pair it
    // with MakeWeak, or the twin stays strong and the object is never collected.
    RefPtr<TPoint> taken = strong.Extract("b");
    EXPECT_EQ(taken->js_strong_counter(), 1) << "extracted with its strong hold";
    Tv8ObjectHelper::MakeWeak(*taken);
    taken.reset();
    run.Collect();
    EXPECT_EQ(TPoint::alive, alive);
  });
}

TEST(EngineObjects, TwinsAreMadeOnceAndNeedAContextAndATemplate) {
  WithPoints([](EngineRun& run) {
    Tv8Context& context = run.context();
    RefPtr<TPoint> point = context.New<TPoint>();
    EXPECT_EQ(Tv8ObjectHelper::js_context(*point), &context);
    // No EnsureV8Object is needed first: Set makes the twin on first use. Later calls must reuse
    // it, or the x stored here would be lost.
    Tv8ObjectHelper::Set<int>(*point, "x", 4);
    void* twin = point->js_instance();
    Tv8ObjectHelper::Set<int>(*point, "y", 5);
    EXPECT_EQ(point->js_instance(), twin);
    EXPECT_EQ(Tv8ObjectHelper::Get<int>(*point, "y"), 5);
    EXPECT_TRUE(context.Eval<RefPtr<Tv8Function>>(kObjectsName, "p => p instanceof Point")
                    ->CallAsFunction<bool>(nullptr, {}, {}, point));
    // The invocation service of IInvokable reaches the twin.
    context
        .Eval<RefPtr<Tv8Function>>(kObjectsName,
                                   "p => { p.sum = function (a, b) { return this.x + a + b; } }")
        ->CallAsFunction<void>(nullptr, {}, {}, point);
    // With x set to 4, the script function computes 4 + 1 + 2 = 7, which also shows that it runs
    // with the twin as this.
    EXPECT_EQ(point->Call2(u"sum", Variant(1), Variant(2)), Variant(7));
    EXPECT_EQ(point->Get(u"x"), Variant(4));

    // Created by the free New and not by a context, so there is nowhere to make a twin and
    // EnsureV8Object raises.
    RefPtr<TPoint> loose = New<TPoint>();
    try {
      Tv8ObjectHelper::EnsureV8Object(*loose);
      ADD_FAILURE() << "a twin without context";
    } catch (const EAssertionFailed& e) {
      EXPECT_NE(std::string(e.what()).find("TPoint instance does not have JS equivalent"),
                std::string::npos);
    }
    // This one has a context, but its class was never registered. Creation succeeds, and the error
    // comes from the first access that needs a twin.
    RefPtr<TUnpublished> unpublished = context.New<TUnpublished>();
    try {
      Tv8ObjectHelper::Get<int>(*unpublished, "x");
      ADD_FAILURE() << "a twin without template";
    } catch (const EAssertionFailed& e) {
      EXPECT_NE(std::string(e.what()).find(
                    "TUnpublished class is not published to javascript environment."),
                std::string::npos);
    }
  });
}

// Builds the engine by hand because the context needs true as its first argument. A sealed twin
// takes no new properties, unlike the twin in the case above, which is given a sum function.
TEST(EngineObjects, DeveloperModeSealsTwins) {
  OnFreshThread([] {
    Tv8Engine engine(nullptr, nullptr, nullptr);
    engine.bootstrap_script({});
    AddClass(engine, "Point", typeid(TPoint));
    engine.ExportClasses();
    std::unique_ptr<Tv8Context> context = engine.NewContext(true, nullptr);
    RefPtr<TPoint> point = context->New<TPoint>();
    Tv8ObjectHelper::EnsureV8Object(*point);
    EXPECT_TRUE(context->Eval<RefPtr<Tv8Function>>(kObjectsName, "p => Object.isSealed(p)")
                    ->CallAsFunction<bool>(nullptr, {}, {}, point));
    point.reset();
  });
}

TEST(EngineObjects, PromiseResolverSettlesAndStaysUsable) {
  WithContext([](EngineRun& run) {
    Tv8Context& context = run.context();
    RefPtr<Tv8PromiseResolver> resolver = context.NewPromiseResolver();
    RefPtr<Tv8Promise> first = resolver->GetPromise();
    RefPtr<Tv8Promise> second = resolver->GetPromise();
    EXPECT_NE(first.get(), second.get());
    // Each GetPromise call returns a new wrapper, yet both stand for one script promise, hence a
    // === b. The then handler is attached before the promise settles and stores the value in got.
    RefPtr<Tv8Function> same = context.Eval<RefPtr<Tv8Function>>(
        kObjectsName,
        "(a, b) => { globalThis.pending = a; a.then(v => globalThis.got = v); return a === b; }");
    EXPECT_TRUE(same->CallAsFunction<bool>(nullptr, {}, {}, first, second));
    resolver->Resolve<std::string>("done");
    // The then handler must already have run when this evaluation reads got, so settling from
    // native code has to let pending reactions run.
    EXPECT_EQ(context.Eval<std::string>(kObjectsName, "got"), "done");
    // The global holds the promise itself; evaluating it as a string yields the value it was
    // resolved with.
    EXPECT_EQ(context.Eval<std::string>(kObjectsName, "pending"), "done");

    // A rejection, caught before it happens (an unhandled one would end up
    // in node's uncaught-exception handling).
    RefPtr<Tv8PromiseResolver> failing = Tv8PromiseResolver::New(context);
    context
        .Eval<RefPtr<Tv8Function>>(kObjectsName,
                                   "p => { globalThis.caught = p.catch(e => e.message); }")
        ->CallAsFunction<void>(nullptr, {}, {}, failing->GetPromise());
    failing->Reject("refused");
    // The catch handler returns e.message, so the text given to Reject has to reach the script as
    // an error's message, not as a bare string.
    EXPECT_EQ(context.Eval<std::string>(kObjectsName, "caught"), "refused");
    EXPECT_EQ(failing->v8_type(), V8T_PROMISE_RESOLVER);
  });
}

TEST(EngineObjects, ArraysAndEventObjects) {
  WithContext([](EngineRun& run) {
    Tv8Context& context = run.context();
    RefPtr<TV8Array> array = TV8Array::New(context, V8T_ARRAY, 2);
    EXPECT_EQ(array->Count(), 2);
    RefPtr<Tv8Function> fill = context.Eval<RefPtr<Tv8Function>>(
        kObjectsName, "a => { a[0] = 'one'; a[1] = 2; a.push(true); return a.length; }");
    // The array starts with length 2; two slots are filled and push adds a third, so both the
    // script's length and Count give 3.
    EXPECT_EQ(fill->CallAsFunction<int>(nullptr, {}, {}, array), 3);
    EXPECT_EQ(array->Count(), 3);
    EXPECT_EQ(array->Get<std::string>(0), "one");
    EXPECT_EQ(array->Get<Variant>(2), Variant(true));
    // Element 1 is the number 2. Asking for a string raises instead of converting it.
    EXPECT_THROW(array->Get<std::string>(1), EClientError);

    RefPtr<Tv8JsObject> event = context.NewEvent<Tv8JsObject>();
    event->Set<std::string>("type", "click");
    EXPECT_EQ(event->Get<std::string>("type"), "click");
    EXPECT_EQ(event->v8_type(), V8T_JSOBJECT);
    EXPECT_EQ(event->js_session(), nullptr) << "the engine's initial session";
  });
}

TEST(EngineObjects, NativeErrorsCarryTheirScriptType) {
  // The first argument is kept unchanged as the type, and the list fills the format: 7 replaces
  // %d. The list may be left out for plain text, as below.
  const Tv8Exception range(1, "Index %d out of range", {7});
  EXPECT_EQ(range.type(), 1);
  EXPECT_STREQ(range.what(), "Index 7 out of range");
  EXPECT_EQ(Tv8Exception(3, "misuse").type(), 3);
}

}  // namespace
}  // namespace orv::engine_test
