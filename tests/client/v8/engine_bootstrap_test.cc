// The module loader that every context starts with: imports of "app:",
// "orvandel:", "module:" and "class:" specifiers downloaded through Orvandel
// into a scratch cache, enciphered modules read through Orvandel.loadModule,
// the caches that unrequire empties and importFromCache reads, the global
// require, and the errors that no one catches.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "client/v8/bootstrap_fake.h"
#include "client/v8/bootstrap_script.h"
#include "client/v8/engine_support.h"
#include "common/environment.h"
#include "rtl/scratch_dir.h"

namespace orv::engine_test {
namespace {

constexpr auto kSettleBound = std::chrono::seconds(30);

std::string Apps() { return Environment().AppsRootDir(); }
// The test scripts run as a file of the applications' folder, where
// imported applications come from.
std::string TestScript() { return Apps() + "test.js"; }

// Each test gets a cache root of its own; the applications' folder exists,
// as it does once the program has logged in.
class EngineBootstrap : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_cache_root_ = Environment().CacheRootDir();
    Environment().SetCacheRootDir(scratch_ / "cache/");
    std::filesystem::create_directories(Apps());
    TBootstrapServer::Reset();
  }
  void TearDown() override {
    TBootstrapServer::Reset();
    Environment().SetCacheRootDir(previous_cache_root_);
  }

  test::ScratchDir scratch_;

 private:
  std::string previous_cache_root_;
};

// What the prelude scripts define of the script class __App: the list of
// loaded applications that the loader adds to.
constexpr std::string_view kPrelude = "globalThis.__App = class __App { static __descs = []; };";

// Runs `body` with a context that ran the default bootstrap script and the
// prelude.
void WithBootstrap(const std::function<void(EngineRun&)>& body) {
  WithContext(
      [&](EngineRun& run) {
        run.context().Eval<void>(Apps() + "prelude.js", kPrelude);
        body(run);
      },
      [](Tv8Engine& engine) {
        RegisterBootstrapClasses(engine);
        engine.bootstrap_script(std::string(DefaultBootstrapScript()));
      });
}

std::string Text(EngineRun& run, const std::string& code) {
  return run.context().Eval<std::string>(TestScript(), code);
}

// The outcome of the promise that `expression` yields: "ok: " and the value
// as text, or the error's name and message. Pumps until it settles, within a
// bound.
std::string Settle(EngineRun& run, const std::string& expression) {
  const std::string script = TestScript();
  run.context().Eval<void>(script,
                           "globalThis.outcome = undefined;\n"
                           "Promise.resolve().then(() => " +
                               expression +
                               ").then(\n"
                               "  (value) => { outcome = `ok: ${value}`; },\n"
                               "  (error) => { outcome = `${error.name}: ${error.message}`; });\n"
                               "undefined;");
  const auto deadline = std::chrono::steady_clock::now() + kSettleBound;
  while (!run.context().Eval<bool>(script, "outcome !== undefined")) {
    if (std::chrono::steady_clock::now() > deadline) return "still pending";
    run.context().ProcessMessages(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return Text(run, "outcome");
}

// "found", or the error that importFromCache raises for `specifier`.
std::string FromCache(EngineRun& run, const std::string& specifier) {
  return Text(run,
              "(() => { try { importFromCache('" + specifier +
                  "'); return 'found'; } catch (e) { return `${e.name}: ${e.message}`; } })()");
}

std::string Download(const std::string& scheme, const std::string& request) {
  return "downloadModule|import|" + scheme + "|" + request + "|" + TestScript();
}

std::string Load(const std::string& path) { return "loadModule|" + path; }

using Calls = std::vector<std::string>;

TEST_F(EngineBootstrap, AnApplicationIsDownloadedAndLoadedFromItsEncipheredFile) {
  TBootstrapServer::apps["x"] = "export const greeting = 'hello from x';";
  WithBootstrap([](EngineRun& run) {
    EXPECT_EQ(Settle(run, "import('app:x').then((m) => m.greeting)"), "ok: hello from x");

    const std::string file = Apps() + "x/index.mjs";
    const std::string stored = ReadTextFile(file);
    EXPECT_TRUE(stored.starts_with(kEncipheredModuleMarker)) << stored;
    EXPECT_EQ(stored.find("hello"), std::string::npos) << "the cache holds the text enciphered";
    EXPECT_EQ(TBootstrapServer::calls, (Calls{Download("orvandel:", "x"), Load(file)}));

    // The descriptor, listed for the scripts that reload applications.
    EXPECT_EQ(Text(run, "Object.keys(__App.__descs[0]).join()"),
              "__dir,__path,__class,__id,__name,__label,__desc,__time");
    EXPECT_EQ(Text(run,
                   "__App.__descs.map((d) => `${d.__name} ${d.__path} ${d.__time instanceof Date}`)"
                   ".join()"),
              "x " + file + " true");
    EXPECT_EQ(Text(run, "importFromCache('app:x').greeting"), "hello from x");

    // A second import finds the module in the caches.
    EXPECT_EQ(Settle(run, "import('app:x').then((m) => m.greeting)"), "ok: hello from x");
    EXPECT_EQ(TBootstrapServer::calls.size(), 2u);
  });
}

TEST_F(EngineBootstrap, EachPrefixedSpecifierHasAnEntryAndADownloadOfItsOwn) {
  TBootstrapServer::apps["x"] = "export const name = 'x';";
  WithBootstrap([](EngineRun& run) {
    const std::vector<std::string> specifiers = {"app:x", "orvandel:x", "orvandel:app:x"};
    for (const std::string& specifier : specifiers) {
      EXPECT_EQ(Settle(run, "import('" + specifier + "').then((m) => m.name)"), "ok: x")
          << specifier;
      EXPECT_EQ(Text(run, "importFromCache('" + specifier + "').name"), "x") << specifier;
    }
    // Every specifier asked for "x"; the module itself was loaded once.
    const std::string download = Download("orvandel:", "x");
    EXPECT_EQ(TBootstrapServer::CallsOf("downloadModule"), (Calls{download, download, download}));
    EXPECT_EQ(TBootstrapServer::CallsOf("loadModule").size(), 1u);
    EXPECT_EQ(Text(run, "String(__App.__descs.length)"), "3");
  });
}

TEST_F(EngineBootstrap, AModuleIsResolvedByNodeAfterItsDownload) {
  TBootstrapServer::packages["pkg"] = "export const kind = 'package';";
  WithBootstrap([](EngineRun& run) {
    EXPECT_EQ(Settle(run, "import('module:pkg').then((m) => m.kind)"), "ok: package");
    // Node found the package in the applications' node_modules and loaded
    // it itself.
    EXPECT_EQ(TBootstrapServer::calls, (Calls{Download("module:", "pkg")}));
    EXPECT_EQ(Text(run, "__App.__descs.map((d) => d.__name).join()"), "pkg");

    EXPECT_EQ(Settle(run, "import('module:nothing')"),
              "Error: Cannot find package 'nothing' imported from " + TestScript());
    EXPECT_EQ(TBootstrapServer::CallsOf("downloadModule").size(), 2u);
  });
}

TEST_F(EngineBootstrap, OnlyScriptFilesOfTheCacheOutsideNodeModulesGoThroughLoadModule) {
  struct Case {
    std::string file;  // below the scratch folder
    bool through_load_module;
  };
  const std::vector<Case> cases = {
      {"cache/Apps/lib/plain.mjs", true},
      {"cache/Apps/lib/plain.js", true},
      {"cache/Classes/Person/extra.mjs", true},
      {"cache/Apps/node_modules/tool/tool.js", false},
      {"cache/Apps/lib/node_modules/inner.mjs", false},
      {"outside/free.mjs", false},
  };
  for (const Case& c : cases) {
    WriteTextFile(scratch_ / c.file, "export default 'read';");
  }
  WriteTextFile(scratch_ / "cache/Apps/node_modules/tool/package.json", R"({ "type": "module" })");
  WithBootstrap([&](EngineRun& run) {
    for (const Case& c : cases) {
      TBootstrapServer::calls.clear();
      const std::string path = scratch_ / c.file;
      EXPECT_EQ(Settle(run, "import('" + path + "').then((m) => m.default)"), "ok: read") << path;
      EXPECT_EQ(TBootstrapServer::calls, c.through_load_module ? Calls{Load(path)} : Calls{})
          << path;
    }
  });
}

TEST_F(EngineBootstrap, DataClassModulesComeEncipheredFromTheClassesFolder) {
  TBootstrapServer::classes["Person"] = "export default class Person { static label = 'P'; }";
  WithBootstrap([](EngineRun& run) {
    EXPECT_EQ(Settle(run, "import('class:Person').then((m) => m.default.label)"), "ok: P");
    const std::string file = Environment().ClassRootDir() + "/Person/class.mjs";
    EXPECT_EQ(TBootstrapServer::calls,
              (Calls{"downloadDataClass|Person|" + TestScript(), Load(file)}));
    EXPECT_EQ(Text(run, "String(__App.__descs.length)"), "0") << "classes are not listed";

    // The download's error is the import's.
    EXPECT_EQ(Settle(run, "import('class:Ghost')"),
              "Error: Cannot import Ghost. Data class Ghost does not exist in the system");
  });
}

TEST_F(EngineBootstrap, UnrequireDropsAModuleFromEveryCache) {
  TBootstrapServer::apps["x"] = "export const greeting = 'hello';";
  WriteTextFile(Apps() + "lib/counter.cjs", "module.exports = { loaded: Date.now() };");
  WithBootstrap([](EngineRun& run) {
    ASSERT_EQ(Settle(run, "import('app:x').then((m) => m.greeting)"), "ok: hello");
    EXPECT_EQ(Text(run, "importFromCache('app:x').greeting"), "hello");

    run.context().Eval<void>(TestScript(), "unrequire('app:x')");
    EXPECT_EQ(FromCache(run, "app:x"),
              "TypeError: Cannot import app:x from cache because it is not imported yet!");
    // The next import downloads and loads it again.
    EXPECT_EQ(Settle(run, "import('app:x').then((m) => m.greeting)"), "ok: hello");
    EXPECT_EQ(TBootstrapServer::CallsOf("downloadModule").size(), 2u);
    EXPECT_EQ(TBootstrapServer::CallsOf("loadModule").size(), 2u);

    // A plain path that never went through the hooks leaves node's
    // CommonJS cache.
    const std::string counter = Apps() + "lib/counter.cjs";
    EXPECT_EQ(Text(run, "require('./lib/counter.cjs'); String('" + counter + "' in require.cache)"),
              "true");
    EXPECT_EQ(Text(run, "unrequire('" + counter + "'); String('" + counter + "' in require.cache)"),
              "false");

    EXPECT_EQ(FromCache(run, "app:never"),
              "TypeError: Cannot import app:never from cache because it is not imported yet!");
  });
}

TEST_F(EngineBootstrap, ErrorsNoOneCatchesAreKeptAndTheProcessGoesOn) {
  WithBootstrap([](EngineRun& run) {
    run.context().Eval<void>(TestScript(),
                             "setTimeout(() => { throw new Error('late failure'); }, 0);\n"
                             "Promise.reject(new Error('nobody listens'));\n"
                             "undefined;");
    const auto deadline = std::chrono::steady_clock::now() + kSettleBound;
    while (!run.context().Eval<bool>(TestScript(),
                                     "globalThis._LastUncaughtException !== undefined && "
                                     "globalThis._LastUnhandledRejection !== undefined") &&
           std::chrono::steady_clock::now() < deadline) {
      run.context().ProcessMessages(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(Text(run, "String(globalThis._LastUncaughtException?.message)"), "late failure");
    EXPECT_EQ(Text(run, "String(globalThis._LastUnhandledRejection?.message)"), "nobody listens");
    // Still running: timers and scripts go on.
    EXPECT_EQ(Settle(run, "new Promise((done) => setTimeout(() => done(6 * 7), 1))"), "ok: 42");
  });
}

// Launches of an application whose module is still loading share one
// import; those that started after a mark stop waiting when the context
// lets go of what is pending since then: they are rejected with the reason
// given, as handled (a launch that follows one reports no unhandled
// rejection, one kept and awaited later gets the rejection), and the others
// get the module once it has loaded.
TEST_F(EngineBootstrap, LaunchesShareOneImportAndAbandonedOnesStopWaiting) {
  TBootstrapServer::apps["slow"] =
      "await new Promise((done) => { globalThis.finishLoading = done; });\n"
      "export const name = 'slow';";
  WithBootstrap([](EngineRun& run) {
    Tv8Context& context = run.context();
    context.Eval<void>(TestScript(),
                       "globalThis.starts = 0; globalThis.seen = [];\n"
                       "globalThis.launch = (tag) => _PendingImports.once('orvandel:slow', () => {\n"
                       "  ++starts; return import('orvandel:slow'); })\n"
                       "  .then((m) => { seen.push(`${tag}:${m.name}`); });\n"
                       "launch('early'); undefined;");
    const Tv8Context::TPendingMark mark = context.MarkPending();
    context.Eval<void>(TestScript(),
                       "launch('abandoned');\n"
                       "globalThis.kept = _PendingImports.once('orvandel:slow', () => {\n"
                       "  ++starts; return import('orvandel:slow'); });\n"
                       "undefined;");
    context.AbandonPendingSince(mark, "let go with its piece of work");
    EXPECT_EQ(Settle(run, "kept.then(() => 'loaded', (e) => `${e instanceof Error}: ${e.code}: "
                          "${e.message}`)"),
              "ok: true: ERR_WORK_LET_GO: let go with its piece of work");
    context.Eval<void>(TestScript(), "launch('after'); undefined;");
    EXPECT_EQ(Settle(run, "new Promise((done) => { const wait = () => typeof finishLoading "
                          "=== 'function' ? done('loading') : setTimeout(wait, 1); wait(); })"),
              "ok: loading");
    context.Eval<void>(TestScript(), "finishLoading(); undefined;");
    EXPECT_EQ(Settle(run, "new Promise((done) => { const wait = () => seen.length >= 2 ? "
                          "done(seen.join()) : setTimeout(wait, 1); wait(); })"),
              "ok: early:slow,after:slow");
    EXPECT_EQ(Text(run, "String(starts)"), "1");
    EXPECT_EQ(Text(run, "String(globalThis._LastUnhandledRejection)"), "undefined");
    EXPECT_EQ(TBootstrapServer::CallsOf("downloadModule").size(), 1u);
    // Once loaded, a launch imports it again, and at once.
    EXPECT_EQ(Settle(run, "_PendingImports.once('orvandel:slow', () => import('orvandel:slow'))"
                          ".then((m) => m.name)"),
              "ok: slow");
    EXPECT_EQ(Text(run, "seen.join()"), "early:slow,after:slow");
    // An import that fails fails every launch that waits for it.
    EXPECT_EQ(Settle(run, "Promise.all([1, 2].map(() => _PendingImports.once('orvandel:none', "
                          "() => import('orvandel:none')).catch((e) => e.code)))"),
              "ok: ERR_MODULE_NOT_FOUND,ERR_MODULE_NOT_FOUND");
  });
}

TEST_F(EngineBootstrap, TheContextStartsInTheApplicationsFolder) {
  TBootstrapServer::apps["x"] = "export default 1;";
  WriteTextFile(Apps() + "lib/where.mjs", "export default import.meta.resolve('app:x');");
  WithBootstrap([](EngineRun& run) {
    EXPECT_EQ(Text(run, "process.cwd()"), Environment().AppsRootDirNoTrailingDelimiter());
    // require resolves against the applications' folder.
    EXPECT_EQ(Text(run, "require.resolve('./lib/where.mjs')"), Apps() + "lib/where.mjs");
    // The loader's own names stay private.
    EXPECT_EQ(Text(run,
                   "[typeof resolvedRequestMap, typeof esmLoader, typeof unrequire, "
                   "typeof importFromCache].join()"),
              "undefined,undefined,function,function");
    // node's own modules and import.meta.resolve work as before.
    EXPECT_EQ(Settle(run, "import('node:path').then((m) => m.basename('/a/b.txt'))"), "ok: b.txt");
    EXPECT_EQ(Settle(run, "import('./lib/where.mjs').then((m) => m.default)"),
              "ok: file://" + Apps() + "x/index.mjs");
  });
}

// The loader runs its hooks without node's hook chain, which would load
// node's worker threads and streams into every start. A script that
// registers hooks of its own gets node's chain then, and both its hooks and
// the loader's keep working.
TEST_F(EngineBootstrap, HooksAScriptRegistersRunBeforeTheLoadersOwn) {
  TBootstrapServer::apps["x"] = "export default 'from x';";
  WriteTextFile(Apps() + "lib/plain.mjs", "export default 'plain';");
  WithBootstrap([](EngineRun& run) {
    const std::string loaded = "process.moduleLoadList.includes('NativeModule worker_threads')";
    EXPECT_EQ(Settle(run, "import('app:x').then((m) => m.default)"), "ok: from x");
    // node's own resolution after a first import that never needed it.
    EXPECT_EQ(Settle(run, "import('./lib/plain.mjs').then((m) => m.default)"), "ok: plain");
    EXPECT_EQ(Text(run, "String(" + loaded + ")"), "false");
    // Resolution and loading check what the hooks answer as node's chain does.
    EXPECT_EQ(Settle(run, "import('./nowhere.mjs').catch((e) => e.code)"),
              "ok: ERR_MODULE_NOT_FOUND");
    EXPECT_EQ(Settle(run, "import('app:none').catch((e) => e.code)"), "ok: ERR_MODULE_NOT_FOUND");

    const std::string hooks =
        "export async function resolve(specifier, context, next) {"
        " return specifier === 'virtual:answer' ? { url: 'data:text/javascript,export default 42',"
        " shortCircuit: true } : next(specifier, context); }";
    run.context().Eval<void>(TestScript(),
                             "require('module').register('data:text/javascript,' + "
                             "encodeURIComponent(\"" + hooks + "\"));");
    // The registration completes in the background: wait until it answers.
    EXPECT_EQ(Settle(run, "new Promise((done) => { const attempt = () => import('virtual:answer')"
                          ".then((m) => done(m.default), () => setTimeout(attempt, 1)); "
                          "attempt(); })"),
              "ok: 42");
    EXPECT_EQ(Text(run, "String(" + loaded + ")"), "true");
    // The loader's own specifiers still resolve behind the script's hooks.
    TBootstrapServer::apps["y"] = "export default 'from y';";
    EXPECT_EQ(Settle(run, "import('app:y').then((m) => m.default)"), "ok: from y");
    EXPECT_EQ(Settle(run, "import('app:x').then((m) => m.default)"), "ok: from x");
  });
}

TEST_F(EngineBootstrap, WithoutTheScriptApiClassesNoContextIsMade) {
  OnFreshThread([] {
    Tv8Engine engine(nullptr, nullptr, nullptr);
    engine.bootstrap_script(std::string(DefaultBootstrapScript()));
    engine.ExportClasses();
    ErrorLog log;
    EXPECT_THROW(engine.NewContext(false, log.Callback()), EClientError);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_NE(log.errors[0].message.find("Environment is not defined"), std::string::npos)
        << log.errors[0].message;
    EXPECT_EQ(log.errors[0].source_url, Apps() + "orvandel.js");
    EXPECT_NO_THROW(engine.Destroy());
  });
}

}  // namespace
}  // namespace orv::engine_test
