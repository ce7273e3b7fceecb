// Library and LibraryMethod in a context: loading the test library by its
// path and by the names a script in its folder gives, binding its exports,
// calls of every argument and result kind through libffi, refusals that
// leave the method usable and the library uncalled (it counts its calls),
// and unloading.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/api/classes/native_library_js.h"
#include "client/api/script_api_harness.h"
#include "client/v8/context.h"
#include "client/v8/eval.h"
#include "rtl/dynamic_library.h"

namespace orv::api_test {
namespace {

// Loads a real shared library from script, binds its exports with a convention and type names, and
// checks the values and errors that cross the border. Each test starts with a fresh context that
// holds the library as lib and its call counter as calls. Bind adds further exports as global
// functions, and Text and Thrown run script that calls them. The libraries are unloaded after the
// context is gone, so each test loads its own again.
constexpr const char* kLibrary = ORV_NATIVE_TEST_LIBRARY;

std::string LibraryFolder() {
  const std::string path = kLibrary;
  // Keeps what stands before the last slash. A path without any slash would come back whole, so
  // the library has to be given with its folder.
  return path.substr(0, path.rfind('/'));
}

class ScriptNativeTest : public testing::Test {
 protected:
  ScriptNativeTest() {
    h_ = std::make_unique<TScriptApiHarness>();
    // The path is pasted between single quotes without escaping, so it must not contain a quote or
    // a backslash.
    h().Eval<void>("globalThis.lib = new Library('" + std::string(kLibrary) +
                   "'); globalThis.calls = lib.getMethod('calls', 'cdecl', 'int');");
  }
  ~ScriptNativeTest() override {
    // The context and the bound methods in it go first, while the code they refer to is still
    // loaded. UnloadAll() is static and not tied to one harness, so without it a library would
    // stay loaded for the next test.
    h_.reset();
    TLibraryJS::UnloadAll();
  }

  TScriptApiHarness& h() { return *h_; }
  std::string Text(std::string_view code) { return h().Eval<std::string>(code); }
  std::string Thrown(std::string_view code) { return h().Thrown(code); }
  // Reading the counter does not raise it, so two readings in a row are equal unless another
  // export ran between them.
  std::int32_t Calls() { return h().Eval<std::int32_t>("calls()"); }
  // Binds `name` as the global function of that name.
  void Bind(const std::string& name, const std::string& types) {
    // The types are script text and bring their own quotes. The first names the result and the
    // others the arguments, in order.
    h().Eval<void>("globalThis." + name + " = lib.getMethod('" + name + "', 'cdecl', " + types +
                   ");");
  }
  // Runs `code` as a script of the test library's folder.
  template <class T>
  T InLibraryFolder(std::string_view code) {
    // Only the name of the script matters, as its folder is where short library names are looked
    // up; probe.js is not written to disk.
    return h().context().Eval<T>(LibraryFolder() + "/probe.js", code);
  }

 private:
  std::unique_ptr<TScriptApiHarness> h_;
};

// ---- Loading and binding --------------------------------------------------------------------

TEST_F(ScriptNativeTest, AScriptInTheLibrarysFolderLoadsItByShortNames) {
  // As the message for 'missing' below shows, two file names belong to a short name: the name with
  // .so, and the same with lib in front.
  EXPECT_EQ(InLibraryFolder<std::int32_t>(
                "new Library('native_test').getMethod('add', 'cdecl', 'int', 'int', 'int')(2, 3)"),
            5);
  EXPECT_EQ(InLibraryFolder<std::int32_t>("new Library('libnative_test').getMethod('add', "
                                          "'cdecl', 'int', 'int', 'int')(4, 3)"),
            7);
  const std::string folder = LibraryFolder();
  // The error is caught within the script, because Thrown does not run code under the library
  // folder's name.
  EXPECT_EQ(InLibraryFolder<std::string>(
                "(() => { try { new Library('missing'); return ''; } catch (e) { return "
                "e.message; } })()"),
            "Library " + folder + "/missing.so or " + folder + "/libmissing.so) does not exists!");
}

TEST_F(ScriptNativeTest, BindingExports) {
  // The export is looked up before the convention and the types are read, so the nonsense in them
  // raises no error.
  EXPECT_TRUE(
      h().Eval<bool>("lib.getMethod('no_such_export', 'x', 'nonsense', 'nonsense') === "
                     "undefined"));
  // The message ends with a source position, which moves with each edit of that file; therefore
  // only its beginning is compared.
  const std::string unknown = Thrown("lib.getMethod('add', 'cdecl', 'int', 'int', 'integer')");
  EXPECT_TRUE(unknown.starts_with(
      "Not supported Library.getMethod() argument type integer (native_library_js.cc, line "))
      << unknown;
  EXPECT_TRUE(Thrown("lib.getMethod('add', 'cdecl')")
                  .starts_with("Not supported Library.getMethod() argument type  ("));
  // Each getMethod() call makes a function of its own, and both must stay usable side by side.
  EXPECT_TRUE(h().Eval<bool>(
      "(() => { const a = lib.getMethod('add', 'cdecl', 'int', 'int', 'int'); const b = "
      "lib.getMethod('add', 'cdecl', 'int', 'int', 'int'); return typeof a === 'function' && "
      "a !== b && a(1, 1) === 2 && b(2, 2) === 4; })()"));
  EXPECT_EQ(Thrown("new LibraryMethod()"),
            "Cannot create LibraryFunction on its own. Use Library.getFuntion(\"name\") instead.");
  // C's f(void) binds without arguments.
  EXPECT_EQ(h().Eval<std::int32_t>("lib.getMethod('calls', 'cdecl', 'int', 'void')()"), Calls());
}

// ---- Calls ----------------------------------------------------------------------------------

TEST_F(ScriptNativeTest, CallsOfEveryKind) {
  Bind("add", "'int', 'int', 'int'");
  Bind("sum", "'int', 'int[]', 'int'");
  // Text for char* is passed as UTF-8: 'äb' has the length 3, because ä takes two bytes.
  Bind("len", "'int', 'const char*'");
  // char16_t* receives UTF-16, where the emoji is a surrogate pair and counts 2. wchar_t has 32
  // bits on Linux, so there it counts 1.
  Bind("len16", "'int', 'char16_t*'");
  Bind("first16", "'int', 'const char16_t*'");
  Bind("wlen", "'int', 'wchar_t*'");
  // The first wide character is the whole code point, 128512, where UTF-16 would give half of a
  // pair.
  Bind("firstw", "'long', 'const wchar_t*'");
  Bind("neg", "'long', 'long'");
  Bind("deref", "'double', 'double*'");
  // The export gets the address of a copy. It returns 42, but the script variable x stays 41.
  Bind("bump", "'int', 'int*'");
  Bind("add64", "'int64', 'int64', 'int64'");
  // The largest value does not fit a script number exactly, so the row only asks for more than
  // 1e19. A signed reading would give a negative number and fail.
  Bind("max_u64", "'unsigned int64'");
  Bind("half", "'float', 'float'");
  // The result wraps at 16 bits: 20000 doubled is 40000, and 40000 - 65536 = -25536.
  Bind("twice_short", "'short', 'short'");
  Bind("negate", "'bool', 'bool'");
  // 258 is 256 + 2, and only the 2 fits the unsigned char.
  Bind("low_byte", "'unsigned char', 'unsigned int'");
  Bind("join_len", "'int', 'char*[]', 'int'");
  // Each number is passed through a pointer of its own, unlike int[], which is one block of
  // numbers.
  Bind("sum_refs", "'int', 'int*[]', 'int'");
  Bind("count_true", "'int', 'bool[]', 'int'");
  Bind("greet", "'char*'");
  Bind("nothing", "'const char*'");
  Bind("greet16", "'char16_t*'");
  Bind("greetw", "'wchar_t*'");
  Bind("touch", "'void'");
  // A void* result is not given to the script as a number or an object; the call yields undefined.
  Bind("some_pointer", "'void*'");
  struct Row {
    const char* call;
    const char* expected;
  };
  // Missing values count as zero, so add(null, 7) is 7. Numbers and numeric text are converted to
  // the declared type: 2.4 becomes 2 and '3' becomes 3, which makes 5. A typed array is accepted
  // where a plain one is.
  const std::vector<Row> rows = {
      {"add(2, 3)", "5"},
      {"add(null, 7)", "7"},
      {"add(undefined, 7)", "7"},
      {"add(2.4, '3')", "5"},
      {"sum([1, 2, 3], 3)", "6"},
      {"sum([], 0)", "-1"},
      {"sum(new Int32Array([5, 6]), 2)", "11"},
      {"len('abc')", "3"},
      {"len('äb')", "3"},
      {"len('')", "-1"},
      {"len(null)", "-1"},
      {"len(12)", "2"},
      {"len16('äb')", "2"},
      {"first16('äb')", "228"},
      {"len16('😀')", "2"},
      {"wlen('äb')", "2"},
      {"wlen('😀')", "1"},
      {"firstw('😀')", "128512"},
      {"neg(-(2**40))", "1099511627776"},
      {"deref(2.5)", "2.5"},
      {"(() => { const x = 41; return [bump(x), x].join(); })()", "42,41"},
      {"add64(2**40, 1)", "1099511627777"},
      {"max_u64() > 1e19", "true"},
      {"half(5)", "2.5"},
      {"twice_short(-300)", "-600"},
      {"twice_short(20000)", "-25536"},
      {"negate(false)", "true"},
      {"negate(1)", "false"},
      {"low_byte(258)", "2"},
      {"join_len(['ab', 'cde', ''], 3)", "105"},
      {"sum_refs([1, 2, 3], 3)", "6"},
      {"count_true([true, false, true, 1], 4)", "3"},
      {"greet()", "hello, äb"},
      {"nothing() == null", "true"},
      {"greet16()", "hi ä"},
      {"greetw()", "hi 😀"},
      {"touch() === undefined", "true"},
      {"some_pointer() === undefined", "true"},
  };
  // String() brings numbers, booleans and texts into one form, so a single table can hold all
  // kinds of result.
  for (const Row& row : rows)
    EXPECT_EQ(Text("String(" + std::string(row.call) + ")"), row.expected) << row.call;
}

TEST_F(ScriptNativeTest, ConventionsAndSafecall) {
  // A convention that is not known is not refused, and none of these names changes the result.
  for (const char* convention : {"stdcall", "", "nonsense", "CDECL", "pascal", "register"}) {
    EXPECT_EQ(h().Eval<std::int32_t>("lib.getMethod('add', '" + std::string(convention) +
                                     "', 'int', 'int', 'int')(20, 22)"),
              42)
        << convention;
  }
  h().Eval<void>(
      "globalThis.safe_div = lib.getMethod('safe_div', 'safecall', 'int', 'int', "
      "'int'); globalThis.safe_touch = lib.getMethod('safe_touch', 'SafeCall', "
      "'void');");
  // With safecall the native function returns a status, and the quotient is handed back
  // separately. The script sees only the quotient, 6 / 3 = 2.
  EXPECT_EQ(h().Eval<std::int32_t>("safe_div(6, 3)"), 2);
  // A failure status becomes a script error that shows the status in hex. The next call checks
  // that the method still works afterwards.
  EXPECT_EQ(Thrown("safe_div(1, 0)"), "Native call failed with status 0x80070057");
  EXPECT_EQ(h().Eval<std::int32_t>("safe_div(9, 3)"), 3);
  EXPECT_TRUE(h().Eval<bool>("safe_touch() === undefined"));
}

// ---- Refusals -------------------------------------------------------------------------------

TEST_F(ScriptNativeTest, RefusedCallsCallNothingAndLeaveTheMethodUsable) {
  Bind("add", "'int', 'int', 'int'");
  Bind("sum", "'int', 'int[]', 'int'");
  // Binding with these types succeeds; the refusal comes only when the method is called.
  h().Eval<void>(
      "globalThis.withVariant = lib.getMethod('add', 'cdecl', 'int', 'int', 'variant*');"
      "globalThis.returnsUnknown = lib.getMethod('calls', 'cdecl', 'IUnknown*');");
  const std::string count =
      "Library.getMethod(, ...args) and returned LibraryMethod.call(...args) 'args' parameters "
      "are miss-matched.";
  const std::string arrays =
      "Library.getMethod(, ...args) and returned LibraryMethod.call(...args) 'args' contains "
      "array parameters that are miss-matched.";
  struct Row {
    const char* call;
    std::string message;
  };
  // The number of arguments must match exactly. An array must stand where the type says array and
  // nowhere else, and its items must not be arrays, not even a later one as in [1, [2]].
  const std::vector<Row> rows = {
      {"add(1)", count},
      {"add(1, 2, 3)", count},
      {"add([1], 2)", arrays},
      {"sum(1, 1)", arrays},
      {"sum([[1]], 1)", arrays},
      {"sum([1, [2]], 2)", arrays},
      {"withVariant(1, 2)", "Library method type variant* cannot be called on Linux"},
      {"returnsUnknown()", "Library method type IUnknown* cannot be called on Linux"},
  };
  // Read after the binding, so that only the calls in the table could change it.
  const std::int32_t before = Calls();
  for (const Row& row : rows) EXPECT_EQ(Thrown(row.call), row.message) << row.call;
  // A value the conversion refuses raises its error.
  EXPECT_FALSE(Thrown("add('many', 1)").empty());
  // Reading the counter is the only call made.
  EXPECT_EQ(Calls(), before);
  EXPECT_EQ(h().Eval<std::int32_t>("add(2, 3) + sum([1, 2], 2)"), 8);
  // The two calls in the line above, add and sum, are both counted, which shows that the counter
  // would have noticed a refused call that got through.
  EXPECT_EQ(Calls(), before + 2);
}

// ---- Unloading ------------------------------------------------------------------------------

TEST_F(ScriptNativeTest, UnloadAllLeavesMethodsThatRefuseToCall) {
  Bind("add", "'int', 'int', 'int'");
  // Asks the loader itself, so the check after unloading is known to start from a loaded library.
  EXPECT_TRUE(IsDynamicLibraryLoaded(kLibrary));
  TLibraryJS::UnloadAll();
  EXPECT_FALSE(IsDynamicLibraryLoaded(kLibrary));
  // The function object outlives the library. It must notice this and raise an error, because a
  // jump to the old address would crash the process.
  EXPECT_EQ(Thrown("add(1, 2)"), "Library " + std::string(kLibrary) + " is unloaded");
  // The library object refuses new bindings in the same way, even for an export that was bound
  // before.
  EXPECT_EQ(Thrown("lib.getMethod('add', 'cdecl', 'int')"),
            "Library " + std::string(kLibrary) + " is unloaded");
  // A second unload does nothing.
  TLibraryJS::UnloadAll();
}

}  // namespace
}  // namespace orv::api_test
