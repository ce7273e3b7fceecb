// The generated bootstrap texts: the class import and initialisation
// wrappers in both forms, the clean-up, and names that are no identifiers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/runtime/script_prelude.h"
#include "rtl/exception.h"

namespace orv::test {
namespace {

// Compares the script texts built from lists of class names with their expected wording, character
// for character. The builders get an empty list, two names, and names that cannot stand as
// identifiers; a developer flag chooses between a bare form and one where a class has its own try
// and catch. A class such as App appears under two names, App and Apps, so its import sets two
// globals and its clean-up unsets two. The scripts are compared and not run, so a changed space or
// line end in a builder is enough to fail a test.
const std::vector<std::string> kNone;
const std::vector<std::string> kTwo{"App", "Grantee"};

// With no names the async function has an empty body in both forms, but the text is still a call
// that gives a promise, so it can be awaited like the longer ones.
TEST(ScriptRuntimeTexts, WithoutSystemClassesTheWrappersAreEmpty) {
  for (bool developer : {false, true}) {
    EXPECT_EQ(ScriptClassImports(kNone, developer), "(async ()=> {\n})()");
    EXPECT_EQ(ScriptClassPostInit(kNone, developer), "(async ()=> {\n})()");
  }
}

TEST(ScriptRuntimeTexts, ImportsOfTwoClasses) {
  // The let names are local to the async function, which is why each is also assigned to
  // globalThis. The imports are awaited in list order, so in this form a failing App import ends
  // the function before Grantee is tried.
  EXPECT_EQ(ScriptClassImports(kTwo, false),
            "(async ()=> {\n"
            "  let {App,Apps} = await import(\"class:App\");\n"
            "  globalThis.App = App;\n"
            "  globalThis.Apps = Apps;\n"
            "  let {Grantee,Grantees} = await import(\"class:Grantee\");\n"
            "  globalThis.Grantee = Grantee;\n"
            "  globalThis.Grantees = Grantees;\n"
            "})()");
  // Here a failure is caught per class, logged, and followed by unrequire and a second import. The
  // try and the catch are separate blocks, so both can declare App and Apps with let. The second
  // import stands outside the try: if it fails too, the whole promise is rejected.
  EXPECT_EQ(ScriptClassImports(kTwo, true),
            "(async ()=> {\n"
            "  try {\n"
            "    orvandel.safeMode = false;\n"
            "    let {App,Apps} = await import(\"class:App\");\n"
            "    globalThis.App = App;\n"
            "    globalThis.Apps = Apps;\n"
            "  } catch (e) {\n"
            "    let msg = \"Data class App script is invalid and will not be loaded!\\r\\n\\r\\n\" + "
            "(e.stack ?? e.toString());\n"
            "    Orvandel.logError(msg);\n"
            "    unrequire(\"class:App\");\n"
            "    Orvandel.safeMode = true;\n"
            "    let {App,Apps} = await import(\"class:App\");\n"
            "    globalThis.App = App;\n"
            "    globalThis.Apps = Apps;\n"
            "  }\n"
            "  try {\n"
            "    orvandel.safeMode = false;\n"
            "    let {Grantee,Grantees} = await import(\"class:Grantee\");\n"
            "    globalThis.Grantee = Grantee;\n"
            "    globalThis.Grantees = Grantees;\n"
            "  } catch (e) {\n"
            "    let msg = \"Data class Grantee script is invalid and will not be loaded!\\r\\n\\r\\n\" "
            "+ (e.stack ?? e.toString());\n"
            "    Orvandel.logError(msg);\n"
            "    unrequire(\"class:Grantee\");\n"
            "    Orvandel.safeMode = true;\n"
            "    let {Grantee,Grantees} = await import(\"class:Grantee\");\n"
            "    globalThis.Grantee = Grantee;\n"
            "    globalThis.Grantees = Grantees;\n"
            "  }\n"
            "})()");
}

TEST(ScriptRuntimeTexts, PostInitialisationOfTwoClasses) {
  // Grantee starts after App has finished, and an error from App leaves Grantee uninitialised.
  EXPECT_EQ(ScriptClassPostInit(kTwo, false),
            "(async ()=> {\n"
            "  await App.__initialize();\n"
            "  await Grantee.__initialize();\n"
            "})()");
  // The catch reports the error and does not try again, unlike the import; the function then goes
  // on with the next class.
  EXPECT_EQ(ScriptClassPostInit(kTwo, true),
            "(async ()=> {\n"
            "  try {\n"
            "    await App.__initialize();\n"
            "  } catch (e) {\n"
            "    let msg = \"Data class App initialization failed!\\r\\n\\r\\n\" + "
            "(e.stack ?? e.toString());\n"
            "    ui.messages.addError(msg);\n"
            "    ui.alert(msg);\n"
            "  }\n"
            "  try {\n"
            "    await Grantee.__initialize();\n"
            "  } catch (e) {\n"
            "    let msg = \"Data class Grantee initialization failed!\\r\\n\\r\\n\" + "
            "(e.stack ?? e.toString());\n"
            "    ui.messages.addError(msg);\n"
            "    ui.alert(msg);\n"
            "  }\n"
            "})()");
}

TEST(ScriptRuntimeTexts, CleanUp) {
  // The four fixed lines end in \r\n while the lines added per class end in \n, and the comparison
  // holds both.
  EXPECT_EQ(ScriptCleanup(kNone),
            "sessionStorage = undefined;\r\nlocalStorage = undefined;\r\n"
            "serverStorage = undefined;\r\ngenerators = undefined;\r\n");
  // The reverse of kTwo, to show that the clean-up keeps the order it is given and does not sort.
  const std::vector<std::string> lastFirst{"Grantee", "App"};
  EXPECT_EQ(ScriptCleanup(lastFirst),
            "sessionStorage = undefined;\r\nlocalStorage = undefined;\r\n"
            "serverStorage = undefined;\r\ngenerators = undefined;\r\n"
            "if(typeof globalThis.Grantee !== \"undefined\")\n"
            "  globalThis.Grantee = undefined;\n"
            "if(typeof globalThis.Grantees !== \"undefined\")\n"
            "  globalThis.Grantees = undefined;\n"
            "if(typeof globalThis.App !== \"undefined\")\n"
            "  globalThis.App = undefined;\n"
            "if(typeof globalThis.Apps !== \"undefined\")\n"
            "  globalThis.Apps = undefined;\n");
}

TEST(ScriptRuntimeTexts, ANameThatIsNoIdentifierNeverReachesTheCode) {
  // Names go into the code unquoted as well as inside the import string. The first would end that
  // string and add a call, "a-b" would read as a subtraction, "1st" starts with a digit, and the
  // empty one leaves nothing to assign to.
  for (const char* name : {"A\"); evil(); (\"", "a-b", "1st", ""}) {
    const std::vector<std::string> names{name};
    // The two calls with a flag use different forms, so the refusal is seen both in the bare and
    // in the developer form.
    EXPECT_THROW(ScriptClassImports(names, false), EArgumentException) << name;
    EXPECT_THROW(ScriptClassPostInit(names, true), EArgumentException) << name;
    EXPECT_THROW(ScriptCleanup(names), EArgumentException) << name;
  }
}

TEST(ScriptRuntimeTexts, TheContainerScriptIsExact) {
  // The backticks around the module name and the space at the very end belong to the compared
  // text.
  EXPECT_EQ(ScriptContainer(),
            "(async()=>{ const {Container} = await import(`orvandel:System.Internals.Container`); "
            "globalThis.Container = Container; }) () ");
}

}  // namespace
}  // namespace orv::test
