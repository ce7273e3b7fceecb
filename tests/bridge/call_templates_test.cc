// Native classes and functions built from C descriptors, used from scripts.
#include <gtest/gtest.h>

#include "bridge/call_fixture.h"

namespace orv::bridge_test {
namespace {

// Each case is a script expression that must come out true.
void ExpectAllTrue(Engine& engine, std::initializer_list<const char*> checks) {
  // EXPECT_TRUE lets the remaining checks run after a failure. The checks share one engine and run
  // in list order, so a later one can rely on state that an earlier one left behind.
  for (const char* check : checks) EXPECT_TRUE(engine.Bool(check)) << check;
}

// Each case is a statement that must throw; the text is "Name: message".
void ExpectThrows(Engine& engine,
                  std::initializer_list<std::pair<const char*, const char*>> cases) {
  for (const auto& [code, expected] : cases) {
    // The arrow function gives the statement a scope of its own and turns its outcome into a
    // string. If nothing is thrown the probe returns 'no error', which differs from the expected
    // text and so fails the comparison.
    const std::string probe =
        std::string("(() => { try { ") + code +
        "; return 'no error'; } catch (e) { return `${e.name}: ${e.message}`; } })()";
    EXPECT_EQ(engine.Text(probe), expected) << code;
  }
}

TEST(BridgeTemplates, ClassMembersFromDescriptors) {
  OnFreshThread([] {
    // Declared before the engine and so destroyed after it. The registration lambda holds it by
    // reference, and points_made is read once scripts have run.
    NativeClasses classes;
    Engine engine([&](Engine& e) { classes.Register(e); });
    // Stored on globalThis so that the separate evaluations below reach the same instance.
    engine.Eval("globalThis.p = new Point(2, 3)", nullptr);
    // The order matters. Setting x to 7 leaves y at 3, so sum gives 10; scale(2) then doubles both
    // to 14 and 6. The checks that expect 2, 3 and 5 have to come before these.
    ExpectAllTrue(engine, {
                              "p instanceof Point",
                              "p.sum() === 5",
                              "p.x === 2 && p.y === 3",
                              "(p.x = 7, p.x === 7 && p.sum() === 10)",
                              "(p.scale(2), p.x === 14 && p.y === 6)",
                              "p.__hidden() === 1",
                              "Point.DIMENSIONS === 2 && p.DIMENSIONS === undefined",
                              "Point.made === 1",
                              "BRIDGE_VERSION === '1.2.3'",
                              "twice(21) === 42",
                              "Point.name === 'Point'",
                          });
    // Hidden members and static properties stay out of enumerations.
    EXPECT_EQ(engine.Text("const keys = []; for (const k in p) keys.push(k); keys.sort().join()"),
              "scale,sum,where,x,y");
    // Static methods and constants are enumerable, static properties never.
    EXPECT_EQ(engine.Text("Object.keys(Point).join()"), "make,DIMENSIONS");
    // The checks above work on the one instance made at the start, so the native count agrees with
    // Point.made.
    EXPECT_EQ(classes.points_made, 1);
  });
}

TEST(BridgeTemplates, MisuseRaisesScriptErrors) {
  OnFreshThread([] {
    NativeClasses classes;
    Engine engine([&](Engine& e) { classes.Register(e); });
    // p has a native object behind it, q does not. That is why q gets past the plain "Illegal
    // invocation" of a foreign receiver and fails with the longer message instead.
    engine.Eval("globalThis.p = new Point(1, 1); globalThis.q = new Plain()", nullptr);
    // One argument too many is enough to be refused: scale(2) works elsewhere, scale(1, 2) throws.
    // The message names the kind of callee, and the static Point.make reports as a function, not
    // as a class function.
    ExpectThrows(
        engine,
        {
            {"p.scale(1, 2)", "Error: Argument count does not match class function definition"},
            {"twice(1, 2)", "Error: Argument count does not match function definition"},
            {"new Point(1, 2, 3)", "Error: Argument count does not match constructor definition"},
            {"Point.make(1, 2, 3)", "Error: Argument count does not match function definition"},
            // A method called on a foreign object never reaches the callback.
            {"Point.prototype.sum.call({})", "TypeError: Illegal invocation"},
            {"Point.prototype.sum.call(new List())", "TypeError: Illegal invocation"},
            // Members of instances without a host object refuse to run.
            {"q.sum()",
             "TypeError: Illegal invocation: the receiver is not an object of the native class"},
            {"q.x",
             "TypeError: Illegal invocation: the receiver is not an object of the native class"},
            {"q.x = 1",
             "TypeError: Illegal invocation: the receiver is not an object of the native class"},
            // Errors of the callbacks reach the script.
            {"p.scale(0)", "RangeError: bad scale"},
            {"p.x = 'seven'", "TypeError: Expected js type is Int32. Actual type is String"},
        });
    // Fewer arguments than declared are fine.
    EXPECT_TRUE(engine.Bool("new Point(4).sum() === 4"));
  });
}

TEST(BridgeTemplates, ClassCalledWithoutNew) {
  OnFreshThread([] {
    NativeClasses classes;
    Engine engine([&](Engine& e) { classes.Register(e); });
    ExpectAllTrue(engine, {
                              "Point(4, 5) instanceof Point",
                              "Point(4, 5).sum() === 9",
                              "Plain() instanceof Plain",
                          });
    // Two of the checks called Point without new, and both made a native object. Plain adds
    // nothing to this count.
    EXPECT_EQ(classes.points_made, 2);
    // A script subclass of a native class gets the host object of the base.
    ExpectAllTrue(engine, {
                              "class Point3 extends Point { get z() { return 1; } }; "
                              "globalThis.p3 = new Point3(1, 2); p3.sum() === 3 && p3.z === 1",
                              "p3 instanceof Point",
                          });
    // The implicit constructor of Point3 passes its arguments to Point, which runs the native
    // constructor once more: 2 becomes 3.
    EXPECT_EQ(classes.points_made, 3);
  });
}

TEST(BridgeTemplates, IndexedHandlerAndLength) {
  OnFreshThread([] {
    NativeClasses classes;
    Engine engine([&](Engine& e) { classes.Register(e); });
    engine.Eval("globalThis.list = new List()", nullptr);
    // Writing index 4 to a list of three raises length to 5, one past the highest index. Key 0 is
    // still listed after the delete, so a true result does not mean that the index is gone.
    // slice(0, 5) keeps later keys out of the comparison.
    ExpectAllTrue(engine, {
                              "list[0] === 10 && list[2] === 30",
                              "list[3] === undefined",
                              "list.length === 3",
                              "(list[4] = 50, list.length === 5 && list[4] === 50)",
                              "delete list[0] === true",
                              "Object.keys(list).slice(0, 5).join() === '0,1,2,3,4'",
                          });
  });
}

TEST(BridgeTemplates, NamedHandlerLosesToMethods) {
  OnFreshThread([] {
    NativeClasses classes;
    Engine engine([&](Engine& e) { classes.Register(e); });
    engine.Eval("globalThis.bag = new Bag(); bag.apples = 3; bag.pears = 4", nullptr);
    // The names were stored by plain assignment, while size resolves to the method, which counts
    // those two names. Sorting the keys makes the check independent of the order in which they are
    // reported. A symbol key with no value reads as undefined.
    ExpectAllTrue(engine, {
                              "bag.apples === 3 && bag.pears === 4",
                              "bag.plums === undefined",
                              "typeof bag.size === 'function' && bag.size() === 2",
                              "Object.keys(bag).sort().join() === 'apples,pears'",
                              "bag[Symbol.iterator] === undefined",
                              "typeof bag.toString === 'function'",
                          });
  });
}

TEST(BridgeTemplates, CallbacksSeeTheirScriptPosition) {
  OnFreshThread([] {
    NativeClasses classes;
    Engine engine([&](Engine& e) { classes.Register(e); });
    const char* code =
        "const p = new Point(0, 0);\n"
        "function probe() {\n"
        "  return p.where();\n"
        "}\n"
        "probe()";
    const char* text = nullptr;
    // The slot holds the address of text, so a successful Eval below changes where text points.
    // Read or copy the string before the slot is cleared.
    TArg slot = Slot(V8T_UTF8STRING, &text);
    ASSERT_TRUE(engine.Eval(code, &slot, nullptr, "/orvandel/where.js"));
    // The column is 1-based: after two spaces, return starts at 3, p stands at 10 and the name
    // where at 12.
    EXPECT_EQ(std::string(text),
              "3:12:  return p.where();|/orvandel/where.js|/orvandel/where.js|3");
    v8_value_clear_ex(engine.isolate, nullptr, &slot);

    // A file URL as script name turns into its path; a long name is cut at
    // 260 units without overrunning the buffer.
    ASSERT_TRUE(engine.Eval("new Point().where()", &slot, nullptr, "file:///tmp/some%20dir/x.js"));
    // Cutting at the first bar drops the position and the line text. What remains shows the script
    // name as given, then the path with %20 decoded to a space.
    EXPECT_EQ(std::string(text).substr(std::string(text).find('|')),
              "|file:///tmp/some%20dir/x.js|/tmp/some dir/x.js|3");
    v8_value_clear_ex(engine.isolate, nullptr, &slot);
    // 10 + 300 + 3 gives 313 units, well over the limit of 260.
    const std::string long_name = "/orvandel/" + std::string(300, 'n') + ".js";
    ASSERT_TRUE(engine.Eval("new Point().where()", &slot, nullptr, long_name));
    const std::string parts = std::string(text).substr(std::string(text).find('|') + 1);
    // This name is no URL, so both fields hold the same cut text: the 10 units of the directory
    // and 250 letters, without the extension.
    EXPECT_EQ(parts, long_name.substr(0, 260) + "|" + long_name.substr(0, 260) + "|3");
    v8_value_clear_ex(engine.isolate, nullptr, &slot);
  });
}

TEST(BridgeTemplates, TextErrorInsideACallbackHasThePosition) {
  OnFreshThread([] {
    NativeClasses classes;
    Engine engine([&](Engine& e) { classes.Register(e); });
    const char* code =
        "\n\n\n\n\n\n"
        "  let r; try { callMissing(); } catch (e) { r = e.message; } r";
    // Line 7, 1-based column of the call, that line's text, then the frame count.
    const std::string text = engine.Text(code);
    // The frame count follows the last colon. Cutting there leaves a text that does not depend on
    // the depth of the stack.
    EXPECT_EQ(
        text.substr(0, text.rfind(':')),
        "Member Object.nope is not a function.@7:16:  let r; try { callMissing(); } catch (e) "
        "{ r = e.message; } r");
    const int frames = std::stoi(text.substr(text.rfind(':') + 1));
    EXPECT_GE(frames, 1);
    EXPECT_LE(frames, 5);
  });
}

TEST(BridgeTemplates, CallbackSideExports) {
  OnFreshThread([] {
    NativeClasses classes;
    Engine engine([&](Engine& e) { classes.Register(e); });
    // Types of -1, 0, 1, 2 for (5, 'x'); then the reset and untouched slots.
    EXPECT_EQ(engine.Text("argumentProbe(5, 'x')"),
              "count=2;types=0,6,201,0,;beyond=0;before=77;this=302");
    // Without arguments the probe covers just the indexes -1 and 0, hence two types instead of
    // four. With a Point as receiver the type of this changes from 302 to 301.
    EXPECT_EQ(engine.Text("argumentProbe.call(new Point(1, 1))"),
              "count=0;types=0,0,;beyond=0;before=77;this=301");
    // 0 and 9 both end up as a plain Error, so a number without an error class of its own still
    // throws.
    ExpectThrows(engine, {
                             {"throwAs(0, 'plain')", "Error: plain"},
                             {"throwAs(1, 'range')", "RangeError: range"},
                             {"throwAs(2, 'reference')", "ReferenceError: reference"},
                             {"throwAs(3, 'syntax')", "SyntaxError: syntax"},
                             {"throwAs(4, 'type')", "TypeError: type"},
                             {"throwAs(9, 'other')", "Error: other"},
                         });
  });
}

TEST(BridgeTemplates, TemplateExportsWithoutCurrentIsolate) {
  OnFreshThread([] {
    // The empty braces zero the fields that are not set here, so the descriptors carry a name and
    // nothing else.
    TClassTemplateClassData data{};
    data._name = u"Nowhere";
    TFunctionData function{};
    function._name = u"nowhere";
    // No isolate entered on this thread: nothing to build templates in.
    EXPECT_EQ(v8_class_template_new(nullptr, &data), nullptr);
    EXPECT_EQ(v8_function_template_new(nullptr, &function), nullptr);
    // No expectation follows: freeing null passes by returning.
    v8_class_template_free(nullptr);
    v8_object_template_free(nullptr);
  });
}

}  // namespace
}  // namespace orv::bridge_test
