// Wrapped objects: made by scripts or on the host's request, collected and
// counted, pinned with the flags; promise resolvers.
#include <gtest/gtest.h>

#include "bridge/call_fixture.h"

namespace orv::bridge_test {
namespace {

// Hands a wrapper to the script as box[0] (a slot of code 301).
void Expose(Engine& engine, V8Persistent wrapper) {
  // Replaces the box of an earlier call by a new empty array, so that the wrapper is its only
  // element.
  V8Object box = engine.Object("globalThis.box = []");
  TArg slot = Slot(V8T_OBJECT, &wrapper);
  v8_array_set(engine.isolate, engine.context, box, 0, &slot);
  // Gives back the host's handle only. The array lives on as a global, and a test takes away the
  // script's reference to the wrapper with box.length = 0.
  v8_object_template_free(box);
}

TEST(BridgeObjects, ScriptObjectsAreCountedAndFreedAfterCollection) {
  OnFreshThread([] {
    // Declared before the engine and so destroyed after it: the free callbacks that run while the
    // engine goes away still write to these counters.
    NativeClasses classes;
    Engine engine([&](Engine& e) { classes.Register(e); });
    // The count takes no isolate to narrow it down, so the test compares with a base value instead
    // of expecting absolute numbers.
    const int32_t base = v8_object_count();
    engine.Eval(
        "globalThis.keep = new Point(1, 2); for (let i = 0; i < 20; i++) new Point(i, i); 0",
        nullptr);
    // One kept point and twenty from the loop make 21 wrappers. The twenty are garbage already,
    // but count until a collection has run.
    EXPECT_EQ(v8_object_count(), base + 21);
    EXPECT_EQ(classes.points_made, 21);
    engine.Eval("gc()", nullptr);
    EXPECT_EQ(v8_object_count(), base + 1);
    EXPECT_EQ(classes.points_freed, 20);
    // With its last reference gone the kept point goes as well, which brings the frees from 20 to
    // 21, equal to the points made.
    engine.Eval("keep = null; gc()", nullptr);
    EXPECT_EQ(v8_object_count(), base);
    EXPECT_EQ(classes.points_freed, 21);
    // Classes without a host object make no wrapper.
    engine.Eval("new Plain(); Plain(); 0", nullptr);
    EXPECT_EQ(v8_object_count(), base);
  });
}

// Freeing a context hands the host objects of its script objects back
// (the descriptors are still alive then).
TEST(BridgeObjects, ContextFreeReleasesItsObjects) {
  OnFreshThread([] {
    NativeClasses classes;
    const int32_t base = v8_object_count();
    {
      // The inner block ends the engine while the counters in classes can still be read.
      Engine engine([&](Engine& e) { classes.Register(e); });
      // Mixes the two origins, two points from the script's constructor and one made natively. All
      // three are reachable to the end, so only the end of the context can release them.
      engine.Eval("globalThis.kept = [new Point(1, 1), new Point(2, 2), Point.make(3, 3)]; 0",
                  nullptr);
      EXPECT_EQ(v8_object_count(), base + 3);
    }
    EXPECT_EQ(v8_object_count(), base);
    EXPECT_EQ(classes.points_freed, 3);
  });
}

// The flags split two questions. Strong decides whether the script object survives a collection,
// owned decides who releases the host object. The host lies on the test's stack here, so it must
// never reach FreePoint, which would delete it.
TEST(BridgeObjects, StrongOwnedObjectStaysUntilMadeWeak) {
  OnFreshThread([] {
    NativeClasses classes;
    Engine engine([&](Engine& e) { classes.Register(e); });
    const int32_t base = v8_object_count();
    PointHost host{3, 4};  // flag 4: the host keeps it
    V8Persistent wrapper =
        v8_object_new(engine.isolate, engine.context, classes.point._template, nullptr, &host,
                      &classes.point, V8F_CREATING | V8F_OWNED | V8F_STRONG);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(classes.points_made, 0) << "the creating mark keeps _new from running";
    EXPECT_EQ(v8_object_count(), base + 1);
    EXPECT_EQ(v8_object_unwrap(engine.isolate, wrapper), &host);
    Expose(engine, wrapper);
    EXPECT_TRUE(engine.Bool("box[0] instanceof Point && box[0].sum() === 7"));
    // Takes away the script's only reference, so what keeps the object through this collection is
    // the strong handle alone.
    engine.Eval("box.length = 0; gc()", nullptr);
    EXPECT_EQ(v8_object_count(), base + 1) << "strong: not collected";
    v8_object_make_weak(engine.isolate, nullptr, wrapper, true);
    // A repeated call must not lead to a second release; the count below has to land exactly on
    // the base.
    v8_object_make_weak(engine.isolate, nullptr, wrapper, true);  // armed once
    engine.Eval("gc()", nullptr);
    EXPECT_EQ(v8_object_count(), base);
    EXPECT_EQ(classes.points_freed, 0) << "flag 4: the host frees it, not _free";
  });
}

TEST(BridgeObjects, HandedOverObjectIsFreedWithItsTwin) {
  OnFreshThread([] {
    NativeClasses classes;
    Engine engine([&](Engine& e) { classes.Register(e); });
    const int32_t base = v8_object_count();
    // Without the strong and owned flags the wrapper depends on script references, and the point
    // is handed over to be deleted by FreePoint.
    V8Persistent wrapper =
        v8_object_new(engine.isolate, engine.context, classes.point._template, nullptr,
                      NewPointHost(classes, 5, 6), &classes.point, V8F_CREATING);
    Expose(engine, wrapper);
    // Pinned, then released again.
    v8_object_make_weak(engine.isolate, nullptr, wrapper, false);
    engine.Eval("box.length = 0; gc()", nullptr);
    EXPECT_EQ(v8_object_count(), base + 1);
    // Lifts the pin. Nothing refers to the object any more, so the next collection takes it and
    // its point, and points_freed goes to 1.
    v8_object_make_weak(engine.isolate, nullptr, wrapper, true);
    engine.Eval("gc()", nullptr);
    EXPECT_EQ(v8_object_count(), base);
    EXPECT_EQ(classes.points_freed, 1);
  });
}

TEST(BridgeObjects, ScriptSubclassAsConstructor) {
  OnFreshThread([] {
    NativeClasses classes;
    Engine engine([&](Engine& e) { classes.Register(e); });
    // Assigned to globalThis explicitly, because a class declaration at the top level of a script
    // makes no property of the global object, and the lookup below goes by global name.
    engine.Eval("globalThis.Point3 = class Point3 extends Point { get z() { return 9; } }",
                nullptr);
    V8ClassConstructor subclass = v8_class_template_get(engine.isolate, engine.context, u"Point3");
    ASSERT_NE(subclass, nullptr);
    // The subclass stands in as constructor while template and descriptor remain those of Point.
    // So z comes from the script class and sum() from the native point (1, 1), which gives 2.
    V8Persistent wrapper =
        v8_object_new(engine.isolate, engine.context, classes.point._template, subclass,
                      NewPointHost(classes, 1, 1), &classes.point, V8F_CREATING);
    Expose(engine, wrapper);
    EXPECT_TRUE(engine.Bool("box[0] instanceof Point3 && box[0].z === 9 && box[0].sum() === 2"));
    EXPECT_EQ(classes.points_made, 0);
    // Point.make() binds a host object made natively.
    EXPECT_TRUE(engine.Bool("Point.make(2, 5).sum() === 7"));
    v8_class_template_free(subclass);
    // A missing global gives a cell of undefined.
    V8ClassConstructor missing = v8_class_template_get(engine.isolate, engine.context, u"Nowhere");
    // The handle is not null even for an unknown name, so a null check does not tell whether the
    // class exists.
    ASSERT_NE(missing, nullptr);
    V8Object array = engine.Object("globalThis.probeBox = []");
    TArg cell = Slot(V8T_JSOBJECT, &missing);
    v8_array_set(engine.isolate, engine.context, array, 0, &cell);
    // The length shows that an element was really stored; without it, an array left empty would
    // also give undefined at index 0.
    EXPECT_TRUE(engine.Bool("probeBox.length === 1 && probeBox[0] === undefined"));
    v8_class_template_free(missing);
    v8_object_template_free(array);
  });
}

TEST(BridgeObjects, PlainObjectsAndSealing) {
  OnFreshThread([] {
    Engine engine;
    // No template, no descriptor and no host object: the result is an ordinary script object, for
    // which unwrapping has nothing to return.
    V8Persistent plain =
        v8_object_new(engine.isolate, engine.context, nullptr, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(v8_object_unwrap(engine.isolate, plain), nullptr);
    EXPECT_EQ(v8_object_unwrap(engine.isolate, nullptr), nullptr);
    TArg release = Slot(V8T_JSOBJECT, &plain);
    // With the handle entered as the slot's data, clearing the slot gives the handle back, another
    // way than the free export used for the objects below.
    release._v8Data = plain;
    v8_value_clear_ex(engine.isolate, nullptr, &release);

    V8Object sealed = engine.Object("globalThis.sealed = { a: 1 }");
    v8_object_seal(engine.isolate, engine.context, sealed);
    EXPECT_TRUE(engine.Bool("Object.isSealed(sealed)"));
    // In sloppy mode a write of a new property to a sealed object is dropped without an exception,
    // so the expression goes on to the comparison.
    EXPECT_TRUE(engine.Bool("(sealed.b = 2, sealed.b === undefined && sealed.a === 1)"));
    // An object that refuses to be sealed reports nothing.
    V8Object proxy =
        engine.Object("new Proxy({}, { preventExtensions() { throw new Error('no'); } })");
    // Sealing first asks the object to prevent extensions, which runs the proxy's trap and throws.
    // The error must stay inside the export and not show up among the context's errors.
    v8_object_seal(engine.isolate, engine.context, proxy);
    EXPECT_TRUE(engine.context_errors.empty());
    v8_object_template_free(sealed);
    v8_object_template_free(proxy);
  });
}

TEST(BridgeObjects, PromiseResolvers) {
  OnFreshThread([] {
    Engine engine;
    V8PromiseResolver resolver = v8_promise_resolver_new(engine.isolate, engine.context);
    ASSERT_NE(resolver, nullptr);
    V8Object promise = v8_promise_resolver_get(engine.isolate, engine.context, resolver);
    ASSERT_NE(promise, nullptr);
    V8Object box = engine.Object("globalThis.got = []");
    TArg cell = Slot(V8T_PROMISE, &promise);
    // Puts the promise at got[0], where the script can attach a reaction; the value that this
    // reaction receives becomes got[1].
    v8_array_set(engine.isolate, engine.context, box, 0, &cell);
    engine.Eval("got[0].then(v => { got.push(v); }); 0", nullptr);  // 0: nothing to wait for
    int32_t value = 17;
    TArg slot = Slot(V8T_INT32, &value);
    // The false keeps the resolver usable, which the calls below rely on. The settlement with 17
    // makes got the promise followed by 17.
    v8_promise_resolve(engine.isolate, engine.context, resolver, &slot, false);
    EXPECT_TRUE(engine.Bool("got[1] === 17")) << "reactions ran during the export's pump";
    // Not freed: still usable; a second settlement is ignored.
    V8Object again = v8_promise_resolver_get(engine.isolate, engine.context, resolver);
    EXPECT_NE(again, nullptr);
    // The promise is settled already, so this changes nothing in it and got keeps its two
    // elements. The true gives the resolver up, so it must not be used afterwards.
    v8_promise_reject(engine.isolate, engine.context, resolver, u"too late", true);
    EXPECT_TRUE(engine.Bool("got.length === 2"));
    for (V8Object handle : {promise, again, box}) v8_object_template_free(handle);

    // A rejected promise carries an Error with the message.
    V8PromiseResolver second = v8_promise_resolver_new(engine.isolate, engine.context);
    V8Object rejected = v8_promise_resolver_get(engine.isolate, engine.context, second);
    V8Object holder = engine.Object("globalThis.caught = []");
    TArg rejected_cell = Slot(V8T_PROMISE, &rejected);
    v8_array_set(engine.isolate, engine.context, holder, 0, &rejected_cell);
    // Pushes the message only if the reason is a real Error; for a bare string it would push false
    // and the comparison below would fail.
    engine.Eval("caught[0].catch(e => { caught.push(e instanceof Error && e.message); }); 0",
                nullptr);
    v8_promise_reject(engine.isolate, engine.context, second, u"refused", true);
    EXPECT_TRUE(engine.Bool("caught[1] === 'refused'"));
    v8_object_template_free(rejected);
    v8_object_template_free(holder);
  });
}

// A rejection the host marks handled carries its message and code, counts
// as handled although nothing handles it, and reaches whoever awaits it
// later; its reactions wait for the next script call.
TEST(BridgeObjects, PromisesRejectedAsHandled) {
  OnFreshThread([] {
    Engine engine;
    // Records each rejection that node reports as unhandled. The list has to be empty at the end.
    engine.Eval("globalThis.unhandled = [];"
                "process.on('unhandledRejection', (e) => { unhandled.push(e.message); }); 0",
                nullptr);
    // The two cover both orders: kept is rejected while nothing listens to it, awaited has its
    // reaction before the rejection.
    V8PromiseResolver kept = v8_promise_resolver_new(engine.isolate, engine.context);
    V8PromiseResolver awaited = v8_promise_resolver_new(engine.isolate, engine.context);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(awaited, nullptr);
    V8Object holder = engine.Object("globalThis.held = []");
    for (V8PromiseResolver resolver : {kept, awaited}) {
      V8Object promise = v8_promise_resolver_get(engine.isolate, engine.context, resolver);
      TArg cell = Slot(V8T_PROMISE, &promise);
      v8_array_set(engine.isolate, engine.context, holder,
                   resolver == kept ? 0 : 1, &cell);
      // The array holds the promise from here on, so the host's handle can go at once. The
      // resolvers stay for the rejections below.
      v8_object_template_free(promise);
    }
    engine.Eval("globalThis.seen = []; held[1].catch((e) => { seen.push(e.message); }); 0",
                nullptr);
    v8_promise_reject_handled(engine.isolate, engine.context, kept, u"let go", u"ERR_LET_GO",
                              true);
    // A null code leaves the error without one, so the script reads undefined, whereas the call
    // above sets ERR_LET_GO.
    v8_promise_reject_handled(engine.isolate, engine.context, awaited, u"let go too", nullptr,
                              true);
    // The rejection itself runs no reactions, so the loop has to turn before seen can hold
    // anything.
    engine.Pump(10);
    EXPECT_EQ(engine.Text("seen.join()"), "let go too");
    EXPECT_EQ(engine.Text("String(held[1].code)"), "undefined");
    // Attached long after the rejections: held[0] gets its first reaction here and held[1] a
    // second one.
    engine.Eval("held[0].catch((e) => { seen.push(`${e instanceof Error}:${e.message}:${e.code}`); });"
                "held[1].catch((e) => { seen.push(String(e.code)); }); 0",
                nullptr);
    engine.Pump(10);
    // The first entry is from the early reaction. Then come the late ones in the order they were
    // attached: the kept error with its type, message and code, and the missing code as the text
    // undefined.
    EXPECT_EQ(engine.Text("seen.join()"), "let go too,true:let go:ERR_LET_GO,undefined");
    // The kept promise had no reaction while the loop first turned, so an empty list here is the
    // effect of the handled mark and not of the later catch.
    EXPECT_EQ(engine.Text("unhandled.join()"), "");
    EXPECT_TRUE(engine.context_errors.empty());
    v8_object_template_free(holder);
  });
}

}  // namespace
}  // namespace orv::bridge_test
