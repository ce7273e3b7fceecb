// The end of the process, in a test process of its own (the library cannot
// be told that the process goes on again): a context freed then hands its
// host objects back without collecting.
#include <gtest/gtest.h>

#include "bridge/call_fixture.h"
#include "orvandel_v8_process_end.h"

namespace orv::bridge_test {
namespace {

// Every weak script object of the context gives its host object back, one
// that script still reached as well as one nothing reached any more; a
// script object that a host cell keeps beyond the context no longer leads
// to its host object. A strong one stays, as no collection takes it.
TEST(BridgeProcessEnd, AContextFreedAtTheEndHandsItsHostObjectsBack) {
  v8_process_ending();
  OnFreshThread([] {
    NativeClasses classes;
    const int32_t base = v8_object_count();
    PointHost* pinned_host = NewPointHost(classes, 7, 8);
    {
      Engine engine([&](Engine& e) { classes.Register(e); });
      engine.Eval(
          "globalThis.kept = [new Point(1, 1), Point.make(3, 3)];"
          "for (let i = 0; i < 5; i++) new Point(i, i); 0",
          nullptr);
      V8Persistent pinned =
          v8_object_new(engine.isolate, engine.context, classes.point._template, nullptr,
                        pinned_host, &classes.point, V8F_CREATING | V8F_STRONG);
      ASSERT_NE(pinned, nullptr);
      V8Object held = engine.Object("kept[0]");
      ASSERT_NE(v8_object_unwrap(engine.isolate, held), nullptr);
      EXPECT_EQ(v8_object_count(), base + 8);

      v8_context_free(engine.isolate, engine.context);
      engine.context = nullptr;
      EXPECT_EQ(classes.points_freed, 7);
      EXPECT_EQ(v8_object_count(), base + 1);
      EXPECT_EQ(v8_object_unwrap(engine.isolate, held), nullptr);
      EXPECT_EQ(v8_object_unwrap(engine.isolate, pinned), pinned_host);
      v8_object_template_free(held);
    }
    // The isolate let the strong record go without a free call: the host
    // object is still the host's.
    EXPECT_EQ(v8_object_count(), base);
    EXPECT_EQ(classes.points_freed, 7);
    classes.point._free(pinned_host, nullptr);
  });
}

// Another context of the isolate keeps its objects, and its script still
// reaches their hosts, until it goes itself.
TEST(BridgeProcessEnd, OnlyTheFreedContextsObjectsGoBack) {
  v8_process_ending();
  OnFreshThread([] {
    NativeClasses classes;
    const int32_t base = v8_object_count();
    {
      Engine engine([&](Engine& e) { classes.Register(e); });
      const V8Context first = engine.context;
      engine.Eval("globalThis.kept = new Point(1, 2); 0", nullptr);
      const V8Context second = v8_context_new(engine.isolate, 2, engine.global, nullptr, &engine);
      ASSERT_NE(second, nullptr);
      engine.context = second;
      engine.Eval("globalThis.kept = [new Point(3, 4), new Point(5, 6)]; 0", nullptr);
      EXPECT_EQ(v8_object_count(), base + 3);

      v8_context_free(engine.isolate, first);
      EXPECT_EQ(classes.points_freed, 1);
      EXPECT_EQ(v8_object_count(), base + 2);
      EXPECT_EQ(engine.Number("kept[0].sum() + kept[1].sum()"), 18);
    }
    EXPECT_EQ(classes.points_freed, 3);
    EXPECT_EQ(v8_object_count(), base);
  });
}

}  // namespace
}  // namespace orv::bridge_test
