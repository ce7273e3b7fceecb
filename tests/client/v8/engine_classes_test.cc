// Native classes used from script: properties, static properties, constants,
// property handlers, constructors, script subclasses, and native objects
// crossing to scripts and back.
#include <gtest/gtest.h>

#include "client/v8/class_template_of.h"
#include "client/v8/classes_fake.h"
#include "client/v8/engine_support.h"
#include "common/exceptions.h"

namespace orv::engine_test {
namespace {

// An engine with the fake classes and a context, on the calling thread.
class ClassRun : public EngineRun {
 public:
  // Left null, `resolve` and `registered` play no part. Tests that want a native object wrapped as
  // a script subclass pass `resolve`, which names the class template for an object, and a null
  // answer from it leaves the object with its own class.
  explicit ClassRun(bool developer_mode = false,
                    Tv8Engine::TResolveJavaClassCallback resolve = nullptr,
                    Tv8Engine::TRegisterJavaClassCallback registered = nullptr)
      : EngineRun(RegisterFakeClasses, {.developer_mode = developer_mode,
                                        .resolve = std::move(resolve),
                                        .registered = std::move(registered)}) {}

  // Hands a native object to a script function as its only argument.
  template <class T>
  void Pass(std::string_view function, const RefPtr<T>& object) {
    // `function` is script source that evaluates to a function, called here without a receiver.
    // Converting the argument is what gives the native object its script object, so the function
    // has to store it somewhere, such as on globalThis, if a later Eval is to find it.
    Eval<RefPtr<Tv8Function>>(function)->template CallAsFunction<void>(nullptr, {}, {}, object);
  }
};

// The run is built and destroyed inside the thread's function, so the engine lives on one thread
// for its whole life. `body` must not keep the reference it gets beyond its own call.
void WithClasses(const std::function<void(ClassRun&)>& body) {
  OnFreshThread([&] {
    ClassRun run;
    body(run);
  });
}

TEST(EngineClasses, PropertiesReadAndWriteTheNativeObject) {
  WithClasses([](ClassRun& run) {
    EXPECT_TRUE(run.Eval<bool>("globalThis.s = new Shape('first'); s.label === 'first'"));
    // A plain pointer that holds no reference: it stays valid because globalThis.s keeps the
    // script object, and with it the native one. Reading the label through it shows that the
    // script's write reached the native field.
    TShape* shape = TShape::last_made;
    run.Eval<void>("s.label = 'second'");
    EXPECT_EQ(shape->label, "second");
    EXPECT_EQ(run.Eval<std::string>("s.kind"), "TShape");
    // Without a setter a property is read-only.
    run.Eval<void>("s.kind = 'other'");
    // Sloppy-mode code ignores a write to a read-only property without an error, so the value has
    // to be read back to see that nothing changed.
    EXPECT_EQ(run.Eval<std::string>("s.kind"), "TShape");
    // In strict mode the same write throws. The directive counts only at the start of a function
    // or script, hence the function around it.
    EXPECT_EQ(run.Eval<std::string>("(() => { 'use strict'; try { s.kind = 'x'; return ''; } "
                                    "catch (e) { return e.constructor.name; } })()"),
              "TypeError");
    // Hidden members are there but not listed.
    EXPECT_EQ(run.Eval<std::string>("s.__secret"), "hidden");
    // Sorted, so that the check does not depend on the order of registration. __secret must be
    // absent although it was just read.
    EXPECT_EQ(run.Eval<std::string>("Object.keys(s).sort().join()"), "corners,kind,label");
    // Unlike Object.keys, for-in also walks the prototype chain, so the equal list means that the
    // prototypes add no enumerable names of their own.
    EXPECT_EQ(run.Eval<std::string>("const k = []; for (const n in s) k.push(n); k.sort().join()"),
              "corners,kind,label");
    // Failures of callbacks and conversions become script errors; the
    // setter is not called with a value of the wrong kind.
    EXPECT_EQ(run.ThrownMessage("s.corners"), "no corners");
    EXPECT_EQ(run.ThrownMessage("s.corners = 4"), "corners are fixed");
    run.Eval<void>("globalThis.c = new Circle(2)");
    const std::string mismatch = run.ThrownMessage("c.radius = 'wide'");
    EXPECT_NE(mismatch.find("Expected js type is"), std::string::npos) << mismatch;
    // Still the 2 given to the constructor: the conversion of 'wide' failed before the setter
    // could touch the radius.
    EXPECT_DOUBLE_EQ(run.Eval<double>("c.radius"), 2);
    // A property read on an object of another native class is refused.
    EXPECT_EQ(run.ThrownMessage("Reflect.get(s, 'label', new Bag())"),
              "Illegal invocation: a TBag is not a TShape");
    EXPECT_TRUE(run.log.errors.empty()) << "the context's error callback stays quiet";
  });
}

TEST(EngineClasses, StaticPropertiesAndConstantsBelongToTheClass) {
  WithClasses([](ClassRun& run) {
    // Set from native code first and from the script afterwards, so both directions go through the
    // one native variable.
    TShape::created = 3;
    EXPECT_EQ(run.Eval<std::int32_t>("Shape.created"), 3);
    run.Eval<void>("Shape.created = 7");
    EXPECT_EQ(TShape::created, 7);
    EXPECT_EQ(run.Eval<std::string>("Object.keys(Shape).join()"), "SIDES,UNIT")
        << "static properties are never enumerable";
    EXPECT_EQ(run.Eval<std::string>("Registry.version"), "1.0");
    EXPECT_TRUE(run.Eval<bool>("Shape.SIDES === 0 && Shape.UNIT === 'cm'"));
    // Constants sit on the constructor, and an instance looks names up on its prototype, not on
    // its constructor.
    EXPECT_TRUE(run.Eval<bool>("new Shape().SIDES === undefined"));
    // Without a setter a static property is read-only.
    run.Eval<void>("Registry.version = '2.0'");
    EXPECT_EQ(run.Eval<std::string>("Registry.version"), "1.0");
  });
}

TEST(EngineClasses, IndexedElementsWithLengthDeleteAndEnumeration) {
  WithClasses([](ClassRun& run) {
    // Writing index 2 into a bag with one element grows it to three: index 1 becomes an empty
    // element that reads as undefined, yet it counts in `length` and is listed among the keys.
    run.Eval<void>("globalThis.b = new Bag(); b[0] = 'a'; b[2] = 3");
    EXPECT_EQ(run.Eval<std::int32_t>("b.length"), 3);
    EXPECT_EQ(run.Eval<std::int32_t>("b.size"), 3);
    EXPECT_TRUE(run.Eval<bool>("b[0] === 'a' && b[1] === undefined && b[2] === 3"));
    // Reading past the end gives undefined and raises no error.
    EXPECT_TRUE(run.Eval<bool>("b[7] === undefined"));
    EXPECT_TRUE(run.Eval<bool>("delete b[0]"));
    EXPECT_EQ(run.Eval<std::string>("b[0]"), "a") << "the callback decides what deleting does";
    // The indices, then the own properties (length included).
    EXPECT_EQ(run.Eval<std::string>("Object.keys(b).join()"), "0,1,2,length,size");

    // Without a setter or delete callback the elements stay as they are.
    run.Eval<void>("globalThis.x = new Box(); x[0] = 9; delete x[0]");
    // Neither the write of 9 nor the delete took effect, so the box's own 1 is still there.
    EXPECT_EQ(run.Eval<std::int32_t>("x[0]"), 1);
    EXPECT_EQ(run.Eval<std::string>("Object.keys(x).join()"), "0,1,length")
        << "an enumerator without names adds none";
    EXPECT_TRUE(run.log.errors.empty());
  });
}

TEST(EngineClasses, NamedFieldsForNamesTheClassDoesNotHave) {
  WithClasses([](ClassRun& run) {
    // Bag has no member called `color` or `count`, so both writes go to the named setter. The
    // values come back as a text and a number, and the names are listed after the class's own in
    // the order they were set.
    run.Eval<void>("globalThis.b = new Bag(); b.color = 'red'; b.count = 5");
    EXPECT_TRUE(run.Eval<bool>("b.color === 'red' && b.count === 5"));
    EXPECT_TRUE(run.Eval<bool>("b.unknown === undefined")) << "an empty variant is undefined";
    EXPECT_EQ(run.Eval<std::int32_t>("b.size"), 0) << "the class's own members win";
    EXPECT_TRUE(run.Eval<bool>("b[Symbol.iterator] === undefined"));
    EXPECT_EQ(run.Eval<std::string>("Object.keys(b).join()"), "length,size,color,count");
    run.Eval<void>("b[Symbol('s')] = 1");
    EXPECT_EQ(run.Eval<std::string>("Object.keys(b).join()"), "length,size,color,count")
        << "symbols never reach the named callbacks";
  });
}

// A setter that takes any value (here by name; a property's alike) learns
// what the value lost on its way in: a symbol arrives as the empty text, a
// lone surrogate as U+FFFD. Whole texts, the empty text and values of other
// kinds lose nothing; the loss is known for the setter's call only.
TEST(EngineClasses, AnySettersLearnWhatTheValueLostOnItsWayIn) {
  WithClasses([](ClassRun& run) {
    struct Case {
      // Script source placed to the right of an assignment, so `{ a: ... }` is read as an object
      // literal and not as a block.
      const char* value;
      // Empty when the value arrived whole.
      const char* loss;
    } const cases[] = {
        {"Symbol('s')", "symbol||"},
        {"Object(Symbol())", "symbol||"},
        {"'a\\ud800b'",
         "string|a\\ud800b|it holds the lone surrogate U+D800 at 1, which no stored text "
         "can carry"},
        {"new String('\\ud83d\\ude00\\udc00')",
         "string|\xF0\x9F\x98\x80\\udc00|it holds the lone surrogate U+DC00 at 2, which no "
         "stored text can carry"},
        {"'x'.repeat(50) + '\\udbff'",
         "string|xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...|it holds the lone surrogate U+DBFF at "
         "50, which no stored text can carry"},
        {"2n ** 64n", "bigint|18446744073709551616|it does not fit 64 bits"},
        {"-(2n ** 63n) - 1n", "bigint|-9223372036854775809|it does not fit 64 bits"},
        {"2n ** 63n", "bigint|9223372036854775808|it does not fit 64 bits"},
        {"2n ** 63n + 1n", "bigint|9223372036854775809|it does not fit 64 bits"},
        {"-(2n ** 63n) + 1n", ""},
        {"2n ** 63n - 2n", ""},
        {"-(2n ** 70n)", "bigint|-1180591620717411303424|it does not fit 64 bits"},
        {"2n ** 63n - 1n", ""},
        {"-(2n ** 63n)", ""},
        {"0n", ""},
        {"'\\ud83d\\ude00\\u00e9'", ""},
        {"''", ""},
        {"'\\u0000'", ""},
        {"1.5", ""},
        {"null", ""},
        {"undefined", ""},
        {"() => 1", ""},
        {"{ a: 'x\\ud800' }", ""},
    };
    // One bag serves all the cases, and each assignment replaces the record for "named". A whole
    // value after a lossy one, as -(2n ** 63n) + 1n is here, therefore also shows that no earlier
    // loss is carried over.
    run.Eval<void>("globalThis.b = new Bag()");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.value);
      run.Eval<void>(std::string("b.named = ") + c.value);
      const RefPtr<TBag> bag = run.Eval<RefPtr<TBag>>("b");
      // A failed ASSERT returns from this lambda only, which is enough to keep the next line from
      // using a null pointer.
      ASSERT_TRUE(bag);
      EXPECT_EQ(bag->losses["named"], c.loss);
      // By now the setter has returned, so the context has nothing to report. A setter that needs
      // the loss later has to copy it during its call, as the bag does.
      EXPECT_EQ(run.context().AssignedValueLoss(), nullptr);
    }
  });
}

// A named setter learns what the property's name lost on its way in: a
// lone surrogate arrives as U+FFFD, so two names that differ there would
// be one. Whole names lose nothing; known for the callback's call only.
TEST(EngineClasses, NamedSettersLearnWhatTheNameLostOnItsWayIn) {
  WithClasses([](ClassRun& run) {
    struct Case {
      const char* name;
      const char* key;
      const char* loss;
    } const cases[] = {
        {"'\\ud800K'", "\xEF\xBF\xBDK",
         "string|\xEF\xBF\xBDK|it holds the lone surrogate U+D800 at 0, which no stored text can "
         "carry"},
        {"'a\\udfff'", "a\xEF\xBF\xBD",
         "string|a\xEF\xBF\xBD|it holds the lone surrogate U+DFFF at 1, which no stored text can "
         "carry"},
        {"'\\ud83d\\ude00'", "\xF0\x9F\x98\x80", ""},
        {"'\\ufffdK'", "\xEF\xBF\xBDK", ""},
        {"''", "", ""},
    };
    // The bag is shared on purpose: the first and fourth names end up under the same key, so the
    // fourth must replace the first one's loss with an empty text.
    run.Eval<void>("globalThis.b = new Bag()");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      run.Eval<void>(std::string("b[") + c.name + "] = 1");
      const RefPtr<TBag> bag = run.Eval<RefPtr<TBag>>("b");
      ASSERT_TRUE(bag);
      EXPECT_EQ(bag->nameLosses[c.key], c.loss);
      // As with values, the name's loss is gone once the write is over.
      EXPECT_EQ(run.context().AccessedNameLoss(), nullptr);
    }
  });
}

TEST(EngineClasses, ConstructorsConvertArgumentsAndBindTheObject) {
  WithClasses([](ClassRun& run) {
    // Taken before the script makes anything, so that the last check can ask for exactly this
    // number again.
    const int alive = TShape::alive;
    EXPECT_TRUE(run.Eval<bool>("globalThis.c = new Circle(1.5); c.radius === 1.5"));
    // Has to be a plain pointer: a RefPtr would add a reference of its own, and the count below
    // would be 2 instead of 1.
    TShape* made = TShape::last_made;
    EXPECT_EQ(made->made_as, "Circle");
    EXPECT_NE(made->js_instance(), nullptr);
    EXPECT_EQ(made->js_context(), &run.context());
    EXPECT_EQ(made->RefCount(), 1) << "the script object holds the only reference";
    EXPECT_TRUE(run.Eval<bool>("c instanceof Circle && c instanceof Shape"));

    // Fewer arguments arrive empty; more are refused by the bridge.
    EXPECT_DOUBLE_EQ(run.Eval<double>("new Circle().radius"), 0);
    // The missing label reaches the constructor as an empty text, just as the missing radius
    // became 0.
    EXPECT_EQ(run.Eval<std::string>("new Shape().label"), "");
    EXPECT_EQ(run.ThrownMessage("new Circle(1, 2)"),
              "Argument count does not match constructor definition");
    EXPECT_NE(run.ThrownMessage("new Circle('wide')").find("Expected js type is"),
              std::string::npos);
    // Here the class's own constructor callback refuses, and its message reaches the script
    // unchanged.
    EXPECT_EQ(run.ThrownMessage("new Registry()"),
              "Registry has static members only: use Registry.version");

    // Any number of arguments, as one array.
    run.Eval<void>("globalThis.g = new Gallery('a', 'b', 'c'); globalThis.h = new Gallery()");
    // Converting a script object back gives a counted reference to the native object behind it,
    // not a copy.
    RefPtr<TGallery> gallery = run.Eval<RefPtr<TGallery>>("g");
    EXPECT_EQ(gallery->names, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(run.Eval<RefPtr<TGallery>>("h")->names.empty());
    gallery.reset();
    EXPECT_TRUE(run.log.errors.empty());

    // The script object gives its reference back when collected.
    run.Eval<void>("delete globalThis.c");
    run.Collect();
    // The count also covers the unnamed objects made along the way, such as the one of `new
    // Circle().radius`, so none of those may linger either.
    EXPECT_EQ(TShape::alive, alive);
  });
}

TEST(EngineClasses, ScriptSubclassesConstructThroughTheNativeConstructor) {
  WithClasses([](ClassRun& run) {
    EXPECT_TRUE(
        run.Eval<bool>("class Ring extends Circle { get double() { return this.radius * 2; } }"
                       "globalThis.r = new Ring(2); r.double === 4 && r instanceof Circle"));
    // The name comes from the class that `new` was applied to, not from the class whose native
    // constructor ran.
    EXPECT_EQ(TShape::last_made->made_as, "Ring");
    // The subclass instance leads back to the very object that Circle's constructor made: there is
    // one native object, not one for each class in the chain.
    EXPECT_EQ(run.Eval<RefPtr<TCircle>>("r").get(), TShape::last_made);
  });
}

TEST(EngineClasses, AConstructorMayAnswerAnExistingObjectOrOneOfAnotherClass) {
  WithClasses([](ClassRun& run) {
    const int alive = TShape::alive;
    // An object that has a script object already: `new` gives that one.
    EXPECT_TRUE(run.Eval<bool>("globalThis.s = new Shape('first'); new Shape('last') === s"));
    // An object of another class: its own class makes its script object.
    EXPECT_TRUE(
        run.Eval<bool>("globalThis.c = new Shape('circle');"
                       " c instanceof Circle && c.radius === 0"));
    RefPtr<TCircle> circle = run.Eval<RefPtr<TCircle>>("c");
    ASSERT_TRUE(circle);
    // A count of 3 would mean that the script object which `new Shape` began with, and which was
    // dropped for the circle's own, had kept a reference.
    EXPECT_EQ(circle->RefCount(), 2) << "the script object's reference and ours";
    // Without this our reference would keep the circle alive through the collection at the end,
    // and the count of living shapes would be one too high.
    circle.reset();
    // A script subclass given an object of another class gets that object.
    EXPECT_TRUE(
        run.Eval<bool>("(() => { class Plate extends Shape {};"
                       " const p = new Plate('circle'); return p instanceof Circle &&"
                       " !(p instanceof Plate); })()"));
    EXPECT_TRUE(run.log.errors.empty());
    // The dropped script objects held nothing: everything goes with its
    // script object.
    run.Eval<void>("delete globalThis.s; delete globalThis.c");
    run.Collect();
    EXPECT_EQ(TShape::alive, alive);
  });
}

TEST(EngineClasses, DerivedClassRegistrationWrapsNativeObjectsAsTheSubclass) {
  OnFreshThread([] {
    // These two are declared outside the inner block because the `registered` callback writes to
    // them by reference, so they must outlive the run.
    std::vector<std::string> heard;
    TClassTemplate* heard_template = nullptr;
    // Asked for the class of a native object about to be wrapped. The cast gives null for anything
    // that is not a circle, and such objects, like circles without `as_disc`, keep their own
    // class. Disc is looked up at each call because the script registers it only after the engine
    // has been set up.
    auto resolve = [](Tv8Context& context, Tv8Object& object) -> TClassTemplate* {
      auto* circle = dynamic_cast<TCircle*>(&object);
      return circle != nullptr && circle->as_disc ? context.engine().GetClass("Disc") : nullptr;
    };
    auto registered = [&](Tv8Context&, const std::string& name, TClassTemplate* made) {
      heard.push_back(name);
      // Overwritten at every registration, so in the end it holds the template of the last one,
      // Odd.
      heard_template = made;
    };
    {
      ClassRun run(false, resolve, registered);
      Tv8Engine& engine = run.engine();
      // The arguments are base name, new name, script class and, optionally, an object to keep
      // with the class. Order matters: Plate names Disc as its base, so Disc has to be registered
      // first. A class declaration makes no property of the global object, which is why Disc is
      // also stored there by hand.
      run.Eval<void>(
          "globalThis.marker = new Shape('data');"
          "class Disc extends Circle { get isDisc() { return true; } }"
          "globalThis.Disc = Disc;"
          "__register_class_derived_from_Circle('', 'Disc', Disc, marker);"
          "class Plate extends Disc {}"
          "__register_class_derived_from_Circle('Disc', 'Plate', Plate);"
          "__register_class_derived_from_Circle('Nope', 'Odd', class Odd extends Circle {});");
      EXPECT_EQ(heard, (std::vector<std::string>{"Disc", "Plate", "Odd"}));
      TClassTemplate* circle = engine.GetClass("Circle");
      TClassTemplate* disc = engine.GetClass("Disc");
      // An ASSERT, since the lines below go through this pointer.
      ASSERT_NE(disc, nullptr);
      EXPECT_EQ(heard_template, engine.GetClass("Odd"));
      // A script subclass brings no native type of its own: its template still stands for TCircle
      // and shares Circle's id.
      EXPECT_EQ(disc->impl_type(), typeid(TCircle));
      EXPECT_EQ(disc->BaseName(), "Circle") << "an empty base name: the registering class";
      EXPECT_EQ(engine.GetClass("Plate")->BaseName(), "Disc");
      EXPECT_EQ(engine.GetClass("Odd")->BaseName(), "Circle") << "an unknown base name";
      EXPECT_EQ(disc->class_data()._id, circle->class_data()._id);
      // Disc was written in script, so its template carries the script constructor and has no
      // bridge template.
      EXPECT_EQ(disc->bridge_template(), nullptr);
      EXPECT_NE(disc->js_class_constructor(), nullptr);
      EXPECT_EQ(disc->js_class_dataClass(), run.Eval<RefPtr<TShape>>("marker").get());
      EXPECT_EQ(engine.GetClass<TCircle>("Disc"), disc);
      // Plate was registered without the fourth argument.
      EXPECT_EQ(engine.GetClass("Plate")->js_class_dataClass(), nullptr);

      // A native object handed to scripts becomes an instance of the
      // subclass; the subclass's construction does not make another one.
      const int alive = TShape::alive;
      // Made in native code, so it has no script object yet. `as_disc` must be set before Pass,
      // because `resolve` reads it when the object is wrapped.
      RefPtr<TCircle> native = run.context().New<TCircle>();
      native->as_disc = true;
      native->radius = 4;
      run.Pass("o => { globalThis.o = o; }", native);
      // Plus one for `native` itself. Wrapping it runs Disc's constructor and through it Circle's,
      // which has to take the waiting object instead of making a second one.
      EXPECT_EQ(TShape::alive, alive + 1);
      EXPECT_TRUE(run.Eval<bool>(
          "o instanceof Disc && o instanceof Circle && o instanceof Shape && o.isDisc"));
      EXPECT_DOUBLE_EQ(run.Eval<double>("o.radius"), 4);
      EXPECT_EQ(native->js_class_template(), disc);

      // Misuse becomes a script error.
      EXPECT_NE(run.ThrownMessage("__register_class_derived_from_Circle('', 'Bad', 5)")
                    .find("Expected js type is"),
                std::string::npos);
      run.Eval<void>("delete globalThis.o");
      // Both holders, the script's global and this reference, must be gone before the collection,
      // or the object would still be counted.
      native.reset();
      run.Collect();
      EXPECT_EQ(TShape::alive, alive);
      EXPECT_TRUE(run.log.errors.empty());
    }
    // The context went before the engine, which let the script classes go
    // (the sanitizer build checks nothing was touched after that).
  });
}

TEST(EngineClasses, NativeObjectsKeepTheirIdentityBothWays) {
  WithClasses([](ClassRun& run) {
    const int alive = TShape::alive;
    RefPtr<TCircle> circle = run.context().New<TCircle>();
    RefPtr<TShape> neighbour = run.context().New<TShape>();
    // Linked in native code only: handing over the circle does not wrap its neighbour, which
    // happens when a script first reads the property.
    circle->neighbour = neighbour;
    run.Pass("c => { globalThis.c = c; }", circle);
    EXPECT_EQ(neighbour->js_instance(), nullptr) << "no twin before a script sees it";
    EXPECT_TRUE(run.Eval<bool>("c.neighbour === c.neighbour && c.neighbour instanceof Shape"));
    // Kept as a bare address for comparison. The next script stores the object in globalThis.n, so
    // it cannot be collected and replaced by another before the second look.
    void* twin = neighbour->js_instance();
    EXPECT_NE(twin, nullptr);
    EXPECT_TRUE(run.Eval<bool>("globalThis.n = c.neighbour; n === c.neighbour"));
    EXPECT_EQ(neighbour->js_instance(), twin) << "the twin is made once";

    // Script -> native -> script.
    run.Eval<void>("globalThis.other = new Shape('other'); c.neighbour = other");
    TShape* other = TShape::last_made;
    EXPECT_EQ(circle->neighbour.get(), other);
    EXPECT_TRUE(run.Eval<bool>("c.neighbour === other"));
    EXPECT_EQ(run.Eval<RefPtr<TCircle>>("c").get(), circle.get());
    // The identity function takes the object through both conversions in one call: native to
    // script as the argument, script to native as the result.
    RefPtr<Tv8Function> same = run.Eval<RefPtr<Tv8Function>>("x => x");
    EXPECT_EQ(same->CallAsFunction<RefPtr<TShape>>(nullptr, {}, {}, neighbour).get(),
              neighbour.get());
    run.Eval<void>("c.neighbour = undefined");
    // Undefined arrives as a null pointer, and a null pointer goes back as null, so the script
    // does not read back what it wrote.
    EXPECT_EQ(circle->neighbour, nullptr);
    EXPECT_TRUE(run.Eval<bool>("c.neighbour === null")) << "an absent object is null";

    // Native references keep objects alive however often the engine collects, so all of them go
    // before the collection, as do the script's three globals.
    same.reset();
    circle.reset();
    neighbour.reset();
    run.Eval<void>("delete globalThis.c; delete globalThis.n; delete globalThis.other");
    run.Collect();
    EXPECT_EQ(TShape::alive, alive);
  });
}

// Native code that hands script several objects at once makes their script
// objects one after the other, and making one may run a collection: each
// argument's script object (and the receiver's) must survive the making of
// the next ones, whether it was made for the call or existed, unreferenced,
// before. The script subclass collects in its constructor, so the collection
// falls between two conversions every time.
TEST(EngineClasses, ObjectsHandedToAScriptCallOutliveTheConversionOfTheOthers) {
  OnFreshThread([] {
    // Sends only the circles marked `as_disc` through the script class, and so through the
    // collection in its constructor; unmarked ones are wrapped as plain circles.
    auto resolve = [](Tv8Context& context, Tv8Object& object) -> TClassTemplate* {
      auto* circle = dynamic_cast<TCircle*>(&object);
      return circle != nullptr && circle->as_disc ? context.engine().GetClass("Disc") : nullptr;
    };
    ClassRun run(false, resolve);
    // `seen` turns each argument into text, so a lost or mixed-up script object shows in the
    // result. selfAndDisc has to be a plain function, since an arrow function would not get the
    // call's receiver as `this`.
    run.Eval<void>(
        "class Disc extends Circle { constructor() { super(); gc(); } }"
        "__register_class_derived_from_Circle('', 'Disc', Disc);"
        "const seen = (o) => o instanceof Disc ? `disc ${o.radius}`"
        "  : o instanceof Circle ? `circle ${o.radius}` : String(o);"
        "globalThis.pair = function (a, b) { return `${seen(a)}, ${seen(b)}`; };"
        "globalThis.selfAndDisc = function (b) { return `${seen(this)}, ${seen(b)}`; };");
    RefPtr<Tv8Function> pair = run.Eval<RefPtr<Tv8Function>>("pair");
    RefPtr<Tv8Function> self_and_disc = run.Eval<RefPtr<Tv8Function>>("selfAndDisc");
    // Puts the circle into a variant as an interface, so that it reaches the script through the
    // conversion of variants and not that of object pointers.
    auto as_variant = [](TCircle* circle) {
      return Variant::FromInterface(RefPtr<IInterface>(static_cast<IInvokable*>(circle)));
    };
    // The pointers are passed as the base type Tv8Object, so the script class has to be found from
    // the object itself at run time.
    auto two_pointers = [&](TCircle* a, TCircle* b) {
      return pair->CallAsFunction<std::string>(nullptr, {}, {}, static_cast<Tv8Object*>(a),
                                               static_cast<Tv8Object*>(b));
    };
    // The first circle is the receiver here and not an argument, so it is the receiver's script
    // object that must survive while the argument's is made.
    auto receiver_and_one = [&](TCircle* a, TCircle* b) {
      return self_and_disc->CallAsFunction<std::string>(a, {}, {}, static_cast<Tv8Object*>(b));
    };
    struct Case {
      const char* name;
      bool earlier_twin;  // the first object's script object exists, unreferenced
      std::function<std::string(TCircle*, TCircle*)> call;
    };
    const Case cases[] = {
        {"two object pointers", false, two_pointers},
        {"two object pointers, earlier twin", true, two_pointers},
        {"two variants", false,
         [&](TCircle* a, TCircle* b) {
           return pair->CallAsFunction<std::string>(nullptr, {}, {}, as_variant(a),
                                                    as_variant(b));
         }},
        {"a list of variants", false,
         [&](TCircle* a, TCircle* b) {
           const Variant args[] = {as_variant(a), as_variant(b)};
           return pair->Call(args).ToString();
         }},
        {"receiver and one object", false, receiver_and_one},
        {"receiver and one object, earlier twin", true, receiver_and_one},
    };
    const int alive = TShape::alive;
    // Each round uses two new circles. The first is plain and the second a disc, so the collection
    // runs while the second is being made, when the first has its script object already. With
    // radius 1 and 2 the script must answer "circle 1, disc 2".
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      RefPtr<TCircle> first = run.context().New<TCircle>();
      first->radius = 1;
      // Makes the script object before the call and stores it nowhere in script, so during the
      // call only the call's own hold can keep it.
      if (c.earlier_twin) Tv8ObjectHelper::EnsureV8Object(*first);
      RefPtr<TCircle> second = run.context().New<TCircle>();
      second->as_disc = true;
      second->radius = 2;
      EXPECT_EQ(c.call(first.get(), second.get()), "circle 1, disc 2");
      // A hold left over would keep the script object from ever being collected, and the count
      // after the loop would not come back to its start.
      EXPECT_EQ(first->js_strong_counter(), 0) << "the call's holds are given back";
      EXPECT_EQ(second->js_strong_counter(), 0);
    }
    {
      SCOPED_TRACE("a property write");
      RefPtr<TCircle> first = run.context().New<TCircle>();
      RefPtr<TCircle> second = run.context().New<TCircle>();
      second->as_disc = true;
      // A property write converts two objects as well: the one written to and the value, whose
      // making collects.
      Tv8ObjectHelper::Set<Tv8Object*>(*first, "neighbour", second.get());
      EXPECT_EQ(first->neighbour.get(), second.get());
      EXPECT_EQ(first->js_strong_counter(), 0);
      first->neighbour.reset();
    }
    // The function handles are let go first, then the collection has to bring the count back to
    // where it was before the cases.
    pair.reset();
    self_and_disc.reset();
    run.Collect();
    EXPECT_EQ(TShape::alive, alive) << "the objects of the calls are collectable afterwards";
    EXPECT_TRUE(run.log.errors.empty());
  });
}

TEST(EngineClasses, DeveloperModeSealsOnlyClassesWithoutHandlers) {
  OnFreshThread([] {
    ClassRun run(true);
    // Both objects are made natively and get their script objects in Pass, under an engine in
    // developer mode.
    RefPtr<TShape> shape = run.context().New<TShape>();
    RefPtr<TBag> bag = run.context().New<TBag>();
    run.Pass("s => { globalThis.s = s; }", shape);
    run.Pass("b => { globalThis.b = b; }", bag);
    EXPECT_TRUE(run.Eval<bool>("Object.isSealed(s)"));
    // A bag takes on new indices and names while in use, which a sealed object would refuse.
    EXPECT_FALSE(run.Eval<bool>("Object.isSealed(b)"));
    EXPECT_FALSE(run.engine().GetClass("Bag")->sealable());
    // Box has indexed elements but no named fields, so one kind of handler is enough to rule out
    // sealing.
    EXPECT_FALSE(run.engine().GetClass("Box")->sealable());
    EXPECT_TRUE(run.engine().GetClass("Shape")->sealable());
    run.Eval<void>("delete globalThis.s; delete globalThis.b");
  });
}

TEST(EngineClasses, RegistryTablesAndRegistrationOrder) {
  OnFreshThread([] {
    // Set up directly with null callbacks and without a context: the class tables can be filled
    // and searched before any script runs.
    Tv8Engine engine(nullptr, nullptr, nullptr);
    auto& first = engine.AddClass<TShape>("__record");
    auto& second = engine.AddClass<TShape>("Other");
    // Without a name the template is called after the native class.
    auto& unnamed = engine.AddClass<TCircle>();
    EXPECT_EQ(unnamed.name(), "TCircle");
    EXPECT_EQ(first.index(), 0);
    // Indices count registrations from 0 across all native classes: the two shape templates took 0
    // and 1.
    EXPECT_EQ(unnamed.index(), 2);
    EXPECT_EQ(engine.GetClass<TShape>("__record"), &first);
    // One native class may be registered under several names, and each name has a template of its
    // own.
    EXPECT_EQ(engine.GetClass<TShape>("Other"), &second);
    EXPECT_EQ(engine.GetClass<TCircle>("__record"), nullptr) << "a template of another class";
    EXPECT_EQ(engine.GetClass<TShape>("missing"), nullptr);
    EXPECT_EQ(engine.GetClass(typeid(TShape)), &first) << "the class table keeps the first";
    RefPtr<TShape> shape = New<TShape>();
    // Looking up by object goes by its native class, so it too finds the first of the two
    // templates.
    EXPECT_EQ(engine.FindClassTemplate(*shape), &first);

    // New comes first and only once.
    EXPECT_THROW(first.Property<std::int32_t>("x", nullptr, nullptr, ""), EAssertionFailed);
    // A null callback still counts as the one constructor, so the second call must fail. The
    // template then has its bridge, but nothing that could make a native object.
    first.New(nullptr, "");
    try {
      // Expected to throw. The try block is used in place of EXPECT_THROW so that the message can
      // be checked too.
      first.New(nullptr, "");
      ADD_FAILURE() << "a second constructor";
    } catch (const EAssertionFailed& e) {
      EXPECT_NE(std::string(e.what()).find("Exposed object can have only one constructor"),
                std::string::npos);
    }
    EXPECT_NE(first.bridge_template(), nullptr);
    EXPECT_EQ(first.class_data()._new, nullptr) << "no callback: no native objects";
    engine.Destroy();
  });
}

}  // namespace
}  // namespace orv::engine_test
