// Command as scripts build it: a dictionary read once, label and state
// functions asked at each read, the refusals of the dictionary form, and
// read-only properties.
#include <gtest/gtest.h>

#include <string>

#include "client/api/script_api_harness.h"

namespace orv::api_test {
namespace {

// Evaluates script text through the harness `h` and compares the results as C++ values; where
// several properties matter at once, the script packs them into one string with JSON.stringify or
// join. gtest builds a new fixture for each test, so each starts with its own harness. Counters
// such as `asked` live on globalThis so that a later Eval of the same test can still read them.
// Refusals go through Thrown, which yields the error message, or "" when the constructor accepts
// its argument.
class ScriptCommandTest : public testing::Test {
 protected:
  TScriptApiHarness h;
};

TEST_F(ScriptCommandTest, ADictionaryWithoutStatesIsVisibleEnabledAndUnchecked) {
  // The dictionary leaves out icon and the three states. A missing icon reads as "" and not as
  // undefined, visible and enabled fall back to true, and checked falls back to false.
  EXPECT_EQ(h.Eval<std::string>("const c = new Command({ label: 'Save', group: 'File', "
                                "shortcut: 'Ctrl+S', command() {} });"
                                "JSON.stringify([c.group, c.label, c.shortcut, c.icon, c.visible, "
                                "c.enabled, c.checked, c instanceof Command])"),
            R"(["File","Save","Ctrl+S","",true,true,false,true])");
}

TEST_F(ScriptCommandTest, StatesAreFixedValuesOrFunctionsAskedAtEachRead) {
  struct Case {
    const char* states;    // the keys of the dictionary
    const char* expected;  // [visible, enabled, checked]
  };
  // A fixed 'F' reads as false, yet a function returning 'F' gives true: function results follow
  // JavaScript truthiness, where a non-empty text or an object is true and 0 and NaN are false. In
  // the last row undefined and null count as absent, so the defaults apply.
  const Case cases[] = {
      {"visible: false, enabled: false, checked: true", "[false,false,true]"},
      {"visible: 'F', enabled: 'T', checked: 'F'", "[false,true,false]"},
      {"visible: () => true, enabled: () => 0, checked: () => 1", "[true,false,true]"},
      {"visible: () => 'F', enabled: () => NaN, checked: () => ({})", "[true,false,true]"},
      {"visible: undefined, enabled: null", "[true,true,false]"},
  };
  for (const Case& c : cases) {
    // The arrow function keeps `const c` local to its row; the rows share one harness, where a
    // second top-level `const c` would clash with the first.
    EXPECT_EQ(h.Eval<std::string>(std::string("(() => { const c = new Command({ ") + c.states +
                                  " }); return JSON.stringify([c.visible, c.enabled, "
                                  "c.checked]); })()"),
              c.expected)
        << c.states;
  }
  h.Eval<void>(
      "globalThis.asked = 0; globalThis.shown = true;"
      "globalThis.c = new Command({ visible() { ++asked; return shown; } })");
  // Three reads give a count of exactly 3, so construction does not ask a state function, unlike a
  // label function.
  EXPECT_EQ(h.Eval<std::string>("const seen = [c.visible, c.visible]; shown = false; "
                                "seen.push(c.visible); JSON.stringify([seen, asked])"),
            "[[true,true,false],3]");
}

TEST_F(ScriptCommandTest, ALabelFunctionIsAskedAtConstructionAndAtEachRead) {
  h.Eval<void>(
      "globalThis.asked = 0;"
      "globalThis.c = new Command({ label: () => 'Label ' + ++asked, command() {} })");
  EXPECT_EQ(h.Eval<std::int32_t>("asked"), 1);
  // Construction has already used up 'Label 1', so the first read from script gives 'Label 2' and
  // the second 'Label 3'.
  EXPECT_EQ(h.Eval<std::string>("c.label + ', ' + c.label"), "Label 2, Label 3");
  // The array is filled from left to right, so g is read after both reads of d.group; it is still
  // 1, which shows the second read did not call the function again.
  EXPECT_EQ(h.Eval<std::string>("globalThis.g = 0; const d = new Command({ group: () => 'G' + "
                                "++g, shortcut: () => 'S' }); [d.group, d.group, d.shortcut, g]"
                                ".join(' ')"),
            "G1 G1 S 1")
      << "group and shortcut functions are asked once";
}

TEST_F(ScriptCommandTest, TheDictionaryFormRefusesWhatItCannotUse) {
  struct Case {
    const char* dict;
    const char* message;  // "" when accepted
  };
  // A label calls for a `command` function or a list in `commands`: { label: 'Open' } is refused,
  // while {} passes. An empty text in `commands` counts as none given, but the number 5 does not.
  // A promise is recognised by its `then`, so a plain object with that method is refused too,
  // whether it comes as a value or from a label function.
  const Case cases[] = {
      {"{ label: 'Open' }", "Command.command property must be a function!"},
      {"{ label: 'Open', command: 'open' }", "Command.command property must be a function!"},
      {"{ label: 'Open', commands: () => [] }", "Command.commands property cannot be a function!"},
      {"{ label: 'Open', commands: 5 }",
       "commans handler must return array of { Label: <text>, Icon: <icon>, Command: "
       "<function> } objects."},
      {"{}", ""},
      {"{ label: 'Recent', commands: [{ label: 'a.txt', command() {} }] }", ""},
      {"{ label: 'Open', commands: '', command() {} }", ""},
      // Anything but a description or a Command would make an empty command.
      {"", "The argument of new Command must be a command description ({ label, command, ... }) "
           "or a Command, not undefined (or null)"},
      {"5", "The argument of new Command must be a command description ({ label, command, ... }) "
            "or a Command, not 5"},
      {"'x'", "The argument of new Command must be a command description ({ label, command, "
              "... }) or a Command, not 'x'"},
      {"null", "The argument of new Command must be a command description ({ label, command, "
               "... }) or a Command, not undefined (or null)"},
      // A label still to come would be shown as "".
      {"{ label: Promise.resolve('Open'), command() {} }",
       "Command.label property cannot be a promise."},
      {"{ get label() { return new Promise(() => {}); }, command() {} }",
       "Command.label property cannot be a promise."},
      {"{ label: { then(r) { r('x'); } }, command() {} }",
       "Command.label property cannot be a promise."},
      {"{ label: () => ({ then() {} }), command() {} }",
       "Command.label property cannot be a promise."},
  };
  // The empty row becomes `new Command()`, whose missing argument gets the same message as null.
  for (const Case& c : cases)
    EXPECT_EQ(h.Thrown(std::string("new Command(") + c.dict + ")"), c.message) << c.dict;
}

TEST_F(ScriptCommandTest, AnExistingCommandGivesBackThatCommand) {
  h.Eval<void>(
      "globalThis.asked = 0;"
      "globalThis.a = new Command({ label: () => 'L' + ++asked, group: 'G', enabled: () => false, "
      "command() {} });"
      "globalThis.b = new Command(a)");
  EXPECT_TRUE(h.Eval<bool>("b === a && b instanceof Command"));
  // The label function ran once while `a` was made and not again for `new Command(a)`, so this
  // first read gives "L2" and leaves asked at 2.
  EXPECT_EQ(h.Eval<std::string>("JSON.stringify([b.label, b.group, b.enabled, b.visible, asked])"),
            R"(["L2","G",false,true,2])");
}

TEST_F(ScriptCommandTest, AssignmentsNeverReachTheNativeCommand) {
  // The assignments do not throw here, they simply have no effect: the reads afterwards still give
  // the label of the dictionary, the default visibility and the empty group.
  EXPECT_EQ(h.Eval<std::string>(
                "const c = new Command({ label: 'A', command() {} });"
                "c.label = 'B'; c.visible = false; c.group = 'X';"
                "JSON.stringify([c.label, c.visible, c.group])"),
            R"(["A",true,""])");
}

}  // namespace
}  // namespace orv::api_test
