// Lifetime rules of the counted base objects.
#include "common/interfaced_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/v8_object.h"
#include "rtl/exception.h"
#include "rtl/variant.h"

namespace orv {
namespace {

using Log = std::vector<std::string>;

// A counted object that runs a hook inside its constructor and another inside
// its destructor, and writes down when it is built and destroyed.
class TProbe : public TInterfacedObject {
 public:
  using Hook = std::function<void(TProbe& self, Log& log)>;

  // The hook runs before "built" is logged, so whatever it logs comes first. The log is held by
  // reference and must outlive the probe.
  explicit TProbe(Log& log, Hook inConstructor = {}, Hook inDestructor = {})
      : log_(log), inDestructor_(std::move(inDestructor)) {
    if (inConstructor) inConstructor(*this, log_);
    log_.push_back("built");
  }
  ~TProbe() override {
    // Runs at the start of the destructor, while the members are still whole and before
    // "destroyed" is logged.
    if (inDestructor_) inDestructor_(*this, log_);
    log_.push_back("destroyed");
  }

 private:
  Log& log_;
  Hook inDestructor_;
};

// Takes a reference to the object as an interface and drops it again.
void TakeAndDrop(IInterface* object) { RefPtr<IInterface> hold(object); }

std::string Count(const TInterfacedObject* object) {
  return "count=" + std::to_string(object->RefCount());
}

// run fills an empty log, and the whole log must equal expected, so the order and the number of
// entries both matter: a second destruction would show as a second "destroyed".
struct LifetimeCase {
  const char* name;
  std::function<void(Log& log)> run;
  Log expected;
};

// Globals, so that a destructor hook can look at the very variable that ReleaseAndNil is clearing.
TProbe* gVariable = nullptr;
RefPtr<TProbe> gRefVariable;

const LifetimeCase kLifetimeCases[] = {
    {"CreatedObjectCountsZeroAndOneReferenceDestroysIt",
     [](Log& log) {
       // Create returns a raw pointer at count 0. TakeAndDrop moves it 0, 1, 0, and reaching 0 by
       // a release destroys the probe, so the pointer must not be used after that.
       TProbe* probe = Create<TProbe>(log);
       log.push_back(Count(probe));
       TakeAndDrop(probe);
       log.push_back("end");
     },
     {"built", "count=0", "destroyed", "end"}},
    {"NewHandsOutTheOnlyReference",
     [](Log& log) {
       RefPtr<TProbe> probe = New<TProbe>(log);
       log.push_back(Count(probe.get()));
       probe.reset();
       log.push_back("end");
     },
     {"built", "count=1", "destroyed", "end"}},
    {"ReferenceTakenAndDroppedInsideTheConstructor",
     [](Log& log) {
       // While the constructor runs, a hold keeps the count at 1, so the hook moves it 1, 2, 1 and
       // the object survives. Create gives that hold up without destroying, which is why the count
       // reads 0 afterwards.
       TProbe* probe = Create<TProbe>(log, [](TProbe& self, Log& l) {
         TakeAndDrop(&self);
         l.push_back("still alive in constructor, " + Count(&self));
       });
       log.push_back(Count(probe));
       Free(probe);
     },
     {"still alive in constructor, count=1", "built", "count=0", "destroyed"}},
    {"ReferenceTakenAndDroppedInsideTheDestructor",
     [](Log& log) {
       // The hook takes the count from 0 to 1 and back while the destructor is already running.
       // That second arrival at 0 must not start another destruction, so "destroyed" is expected
       // once.
       RefPtr<TProbe> probe = New<TProbe>(log, nullptr, [](TProbe& self, Log& l) {
         TakeAndDrop(&self);
         l.push_back("after reference in destructor, " + Count(&self));
       });
       probe.reset();
       log.push_back("end");
     },
     {"built", "after reference in destructor, count=0", "destroyed", "end"}},
    {"RefCountHidesTheDestructionMark",
     [](Log& log) {
       RefPtr<TProbe> probe = New<TProbe>(log, nullptr, [](TProbe& self, Log& l) {
         // _AddRef returns the raw counter word, which is negative once destruction has begun.
         // RefCount leaves the mark out and shows the 1 reference just taken.
         const std::int32_t word = self._AddRef();
         l.push_back(word < 0 ? "word marked" : "word unmarked");
         l.push_back(Count(&self));
         self._Release();
       });
       probe.reset();
     },
     {"built", "word marked", "count=1", "destroyed"}},
    {"ReleaseAndNilClearsTheVariableBeforeTheDestructor",
     [](Log& log) {
       gVariable = Create<TProbe>(log, nullptr, [](TProbe&, Log& l) {
         // Reads the global during destruction: it must already be null, or code run by a
         // destructor could reach the dying object through it.
         l.push_back(gVariable ? "variable set" : "variable empty");
       });
       // Raises the count from 0 to 1, so that the release in ReleaseAndNil is the last one.
       AddRef(gVariable);
       log.push_back(Count(gVariable));
       ReleaseAndNil(gVariable);
     },
     {"built", "count=1", "variable empty", "destroyed"}},
    {"ReleaseAndNilOfACountedReference",
     [](Log& log) {
       gRefVariable = New<TProbe>(log, nullptr, [](TProbe&, Log& l) {
         l.push_back(gRefVariable ? "variable set" : "variable empty");
       });
       ReleaseAndNil(gRefVariable);
     },
     {"built", "variable empty", "destroyed"}},
    {"ReleaseAndNilOfNullDoesNothing",
     [](Log& log) {
       TProbe* nothing = nullptr;
       ReleaseAndNil(nothing);
       log.push_back(nothing ? "set" : "null");
     },
     {"null"}},
    {"AddRefAndReleaseReturnTheNewCount",
     [](Log& log) {
       RefPtr<TProbe> probe = New<TProbe>(log);
       log.push_back(std::to_string(probe->_AddRef()));
       log.push_back(std::to_string(probe->_Release()));
     },
     {"built", "2", "1", "destroyed"}},
    {"FreeIsRefusedWhileReferencesAreHeld",
     [](Log& log) {
       TProbe* probe = Create<TProbe>(log);
       RefPtr<TProbe> hold(probe);
       try {
         // The count is 1, so Free throws and leaves both the object and its count alone; the
         // later reset destroys it.
         Free(probe);
       } catch (const EInvalidPointer& e) {
         log.push_back(e.what());
       }
       log.push_back(Count(probe));
       hold.reset();
     },
     {"built", "Invalid pointer operation", "count=1", "destroyed"}},
    {"FreeDestroysAnObjectNobodyHolds",
     [](Log& log) {
       Free(Create<TProbe>(log));
       log.push_back("end");
     },
     {"built", "destroyed", "end"}},
    {"LocalObjectKeepsItsCreationHold",
     [](Log& log) {
       {
         // An object built without New or Create keeps the hold of its construction, so its count
         // rests at 1. TakeAndDrop moves it 1, 2, 1 and does not reach 0, which would delete an
         // object on the stack.
         TProbe local(log);
         TakeAndDrop(&local);
         log.push_back(Count(&local));
       }
       log.push_back("end");
     },
     {"built", "count=1", "destroyed", "end"}},
};

void PrintTo(const LifetimeCase& c, std::ostream* os) { *os << c.name; }

class Lifetime : public testing::TestWithParam<LifetimeCase> {};

TEST_P(Lifetime, Case) {
  Log log;
  GetParam().run(log);
  EXPECT_EQ(log, GetParam().expected);
}

// The case names become part of the test names, so they must be unique and hold just letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Counted, Lifetime, testing::ValuesIn(kLifetimeCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A destructor cannot refuse: an object outside New/Create that dies while
// still referenced says so on standard error instead of failing silently.
TEST(Lifetime, LocalObjectDestroyedWhileReferencedIsReported) {
  Log log;
  testing::internal::CaptureStderr();
  {
    TProbe local(log);
    // The count is now 2: the construction hold and this one. The report speaks of 1 because the
    // construction hold is not a reference anyone took.
    local._AddRef();  // a reference that is never given back
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Counted object destroyed while 1 reference(s) are still held\n");
  EXPECT_EQ(log, (Log{"built", "destroyed"}));
}

TEST(Lifetime, UncountedObjectAnswersMinusOneAndStaysAlive) {
  // Lives on the stack and is released once more than it was referenced: the calls answer -1 and
  // do not delete it.
  TObjectImplements object;
  IBaseInterface& intf = object;
  EXPECT_EQ(intf._AddRef(), -1);
  EXPECT_EQ(intf._Release(), -1);
  EXPECT_EQ(intf._Release(), -1);
  EXPECT_EQ(intf._obj(), &object);
}

TEST(Lifetime, InterfaceLeadsBackToItsObject) {
  RefPtr<TInterfacedObject> object = New<TInterfacedObject>();
  RefPtr<IBaseInterface> intf = Supports<IBaseInterface>(object);
  ASSERT_TRUE(intf);
  EXPECT_EQ(intf->_obj(), object.get());
  EXPECT_EQ(object->RefCount(), 2);
}

// Many threads take and drop references to one object; it is destroyed
// exactly once, by whichever release is the last.
TEST(Lifetime, ConcurrentReferencesFromEightThreads) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  constexpr int kPairs = 500;
  for (int round = 0; round < kRounds; ++round) {
    Log log;
    std::atomic<int> destroyed{0};
    RefPtr<TProbe> probe =
        New<TProbe>(log, nullptr, [&destroyed](TProbe&, Log&) { destroyed.fetch_add(1); });
    // One place more than there are workers, for the main thread, which lets them go once it has
    // dropped its own reference.
    std::barrier start(kThreads + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The capture copies probe on the main thread, so each worker owns a reference before it
      // starts. mutable lets the body reset it.
      threads.emplace_back([&start, hold = probe]() mutable {
        start.arrive_and_wait();
        for (int i = 0; i < kPairs; ++i) {
          RefPtr<TProbe> copy = hold;
          // A raw pair on top of the RefPtr copy: 8 threads times 500 passes times 2 give 8000
          // takes and as many drops per round.
          copy->_AddRef();
          copy->_Release();
        }
        hold.reset();  // one of these may be the last release
      });
    }
    // Dropped before the barrier opens, so the last release falls to one of the workers.
    probe.reset();
    start.arrive_and_wait();
    // The counter is read after the workers are done; a missed destruction would leave 0 and a
    // double one 2.
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(destroyed.load(), 1) << "round " << round;
  }
}

// Adds nothing of its own, so its name in the error text shows that the concrete class is reported
// and not Tv8Object.
class TScriptThing : public Tv8Object {
 public:
  using Tv8Object::Tv8Object;
};

TEST(ScriptObject, InvokeWithoutCallbackNamesTheConcreteClass) {
  RefPtr<TScriptThing> thing = New<TScriptThing>();
  // The unary plus turns each lambda into a plain function pointer; without it the two would
  // differ in type and the list could not be deduced.
  for (auto require : {+[](TScriptThing& t) { t.RequireInvokeGet(); },
                       +[](TScriptThing& t) { t.RequireInvokeCall(); }}) {
    try {
      require(*thing);
      FAIL() << "no error raised";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(),
                   "Object of class TScriptThing do not support IInvokable interface calls");
    }
  }
}

TEST(Lifetime, AsVariantHoldsTheBasicInterfaceAndCounts) {
  Log log;
  TProbe* probe = Create<TProbe>(log);
  {
    Variant v = probe->AsVariant();
    EXPECT_EQ(v.VarType(), varUnknown);
    EXPECT_EQ(probe->RefCount(), 1);
    auto* base = dynamic_cast<IBaseInterface*>(v.Interface());
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->_obj(), probe);
    // Copying the variant takes another reference. Both go at the end of the block, which leaves
    // probe dangling, so afterwards just the log is read.
    Variant copy = v;
    EXPECT_EQ(probe->RefCount(), 2);
  }
  // The variant held the only reference.
  EXPECT_EQ(log, (Log{"built", "destroyed"}));

  EXPECT_TRUE(AsVariant(nullptr).IsEmpty());
}

TEST(Lifetime, AsVariantOfAnUncountedObjectDoesNotOwnIt) {
  auto* thing = Create<TObjectImplements>();
  {
    const Variant v = thing->AsVariant();
    EXPECT_EQ(v.VarType(), varUnknown);
    EXPECT_EQ(dynamic_cast<IBaseInterface*>(v.Interface())->_obj(), thing);
  }
  // Still alive after the variant went: its owner frees it.
  EXPECT_EQ(thing->_obj(), thing);
  Free(thing);
}

// What the call callback saw.
struct SeenCall {
  std::string name;
  std::vector<std::string> args;
};

TEST(ScriptObject, InvokableHandsNamesAndArgumentsToTheCallbacks) {
  RefPtr<TScriptThing> thing = New<TScriptThing>();
  SeenCall seen;
  thing->js_invoke_get([](Tv8Object& object, const std::string& name) {
    return Variant(object.ClassName() + "." + name);
  });
  thing->js_invoke_call(
      [&seen](Tv8Object&, const std::string& name, std::span<const Variant> args) {
        seen = {name, {}};
        for (const Variant& a : args) seen.args.push_back(a.ToString());
        // Returning the number of arguments lets the calling side check each arity through
        // ToInt32.
        return Variant(static_cast<std::int32_t>(args.size()));
      });

  // Reached through the interface, as native code holding a twin does.
  RefPtr<IInvokable> invokable = Supports<IInvokable>(thing);
  ASSERT_TRUE(invokable);
  // The UTF-16 name reaches the callback as UTF-8: U+00E9 becomes C3 A9.
  EXPECT_EQ(invokable->Get(u"caf\u00e9").ToString(), "TScriptThing.caf\xc3\xa9");

  EXPECT_EQ(invokable->Call0(u"none").ToInt32(), 0);
  EXPECT_EQ(seen.name, "none");
  EXPECT_TRUE(seen.args.empty());

  // The trailing empty Variant still counts as the fifth argument and reads as an empty text.
  EXPECT_EQ(invokable->Call5(u"five", 1, "two", 3.5, true, Variant()).ToInt32(), 5);
  EXPECT_EQ(seen.name, "five");
  EXPECT_EQ(seen.args, (std::vector<std::string>{"1", "two", "3.5", "True", ""}));

  const Variant list[] = {Variant("a"), Variant("b")};
  EXPECT_EQ(invokable->Call(u"list", list).ToInt32(), 2);
  EXPECT_EQ(invokable->Call2(u"two", "a", "b").ToInt32(), 2);
  EXPECT_EQ(seen.args, (std::vector<std::string>{"a", "b"}));
}

TEST(ScriptObject, InvokableWithoutCallbacksRaisesForEveryOperation) {
  RefPtr<TScriptThing> thing = New<TScriptThing>();
  IInvokable& invokable = *thing;
  const std::string expected =
      "Object of class TScriptThing do not support IInvokable interface calls";
  for (auto call : {+[](IInvokable& i) { i.Get(u"x"); }, +[](IInvokable& i) { i.Call0(u"x"); },
                    +[](IInvokable& i) { i.Call3(u"x", 1, 2, 3); }}) {
    try {
      call(invokable);
      FAIL() << "no error raised";
    } catch (const Exception& e) {
      EXPECT_EQ(e.what(), expected);
    }
  }
}

TEST(ScriptObject, AsVariantHoldsTheBasicInterface) {
  RefPtr<TScriptThing> thing = New<TScriptThing>();
  const Variant v = thing->AsVariant();
  EXPECT_EQ(v.VarType(), varUnknown);
  EXPECT_EQ(thing->RefCount(), 2);
  EXPECT_EQ(dynamic_cast<IBaseInterface*>(v.Interface())->_obj(), thing.get());
}

TEST(ScriptObject, ConstructorsSetContextAndHandle) {
  // Made-up addresses: the test compares them and does not follow them.
  auto* context = reinterpret_cast<Tv8Context*>(0x1000);
  void* handle = reinterpret_cast<void*>(0x2000);

  RefPtr<TScriptThing> unbound = New<TScriptThing>();
  EXPECT_EQ(unbound->js_context(), nullptr);
  EXPECT_EQ(unbound->js_instance(), nullptr);
  EXPECT_FALSE(unbound->IsStrong());

  RefPtr<TScriptThing> bound = New<TScriptThing>(context, handle);
  EXPECT_EQ(bound->js_context(), context);
  EXPECT_EQ(Tv8Object::js_instance_of(bound.get()), handle);
  EXPECT_EQ(Tv8Object::js_instance_of(nullptr), nullptr);
  EXPECT_EQ(*bound->js_instance_ptr(), handle);
  EXPECT_EQ(bound->js_class_template(), nullptr);
  EXPECT_EQ(bound->js_strong_counter(), 0);

  TSessionBase session;
  session._js_context = context;
  RefPtr<TScriptThing> forSession = New<TScriptThing>(session);
  EXPECT_EQ(forSession->js_context(), context);
  EXPECT_EQ(forSession->js_instance(), nullptr);
  EXPECT_EQ(forSession->RefCount(), 1);
}

}  // namespace
}  // namespace orv
