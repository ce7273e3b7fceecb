// Applications as records: cache folders, class names and launcher texts,
// the system-application rules, renaming with the folder, the main file, and
// what the interface carries.
#include <filesystem>
#include <fstream>
#include <functional>

#include "client/apps/application_texts.h"
#include "client/apps/applications/apps_support.h"
#include "client/apps/command.h"
#include "client/ui/view_events.h"
#include "common/safe_path.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// Type "A" turns the dots of a name into folder levels, so "a.b.C" becomes a/b/C/, while type "M"
// keeps the name whole below node_modules. Characters unfit for a folder name become underscores,
// as in "a:b.c?d" to a_b/c_d/. Parent steps are neutralised in both forms: "../x" gives _/_/x/ as
// "A" and __/x/ as "M".
TEST_F(ApplicationsTest, CacheFoldersStayBelowTheAppsRoot) {
  struct Case {
    std::string name, type, folder;
  };
  for (const Case& c : std::vector<Case>{
           {"a.b.C", "A", "a/b/C/"},
           {"a.b.C", "M", "node_modules/a.b.C/"},
           {"System.Internals.PropertiesApp", "A", "System/Internals/PropertiesApp/"},
           {"chart.js", "M", "node_modules/chart.js/"},
           {"@acme/pkg", "M", "node_modules/@acme/pkg/"},
           {"a:b.c?d", "A", "a_b/c_d/"},
           {"../x", "A", "_/_/x/"},
           {"../x", "M", "node_modules/__/x/"},
           {"a/../../b", "A", "a/_/_/_/b/"},
           {"a/../../b", "M", "node_modules/a/__/__/b/"},
       }) {
    const std::string folder = AppCacheDir(c.name, c.type);
    EXPECT_EQ(folder, AppsRoot() + c.folder) << c.name << " as " << c.type;
    // Tests containment separately from the expected text, so a wrong entry in the table cannot
    // hide a path that leaves the root.
    EXPECT_TRUE(IsPathUnder(AppsRoot(), folder)) << c.name;
  }
  TApplication* app = App(kOrdinary, "a.b.C", "A");
  EXPECT_EQ(app->CacheDir(), AppsRoot() + "a/b/C/");
  EXPECT_EQ(app->FilesCacheDir(), app->CacheDir());
  // The folder follows the current type at once, so changing the type redirects later file access.
  app->SetType("M");
  EXPECT_EQ(app->CacheDir(), AppsRoot() + "node_modules/a.b.C/");
}

TEST_F(ApplicationsTest, ClassNamesAndTheLauncherText) {
  // The class name is what follows the last dot, or the whole name if there is none.
  EXPECT_EQ(AppClassNameOf("System.Internals.PropertiesApp"), "PropertiesApp");
  EXPECT_EQ(AppClassNameOf("Solo"), "Solo");
  EXPECT_EQ(App(kOrdinary, "x.Y")->GetAppClassName(), "Y");
  EXPECT_EQ(AppLauncherText("System.Internals.PropertiesApp"),
            "async(args)=>{\n"
            "  const {PropertiesApp} = await (globalThis._PendingImports?.once("
            "\"orvandel:System.Internals.PropertiesApp\", "
            "() => import(\"orvandel:System.Internals.PropertiesApp\")) ?? "
            "import(\"orvandel:System.Internals.PropertiesApp\"));\n"
            "  (globalThis[Symbol.for(\"orvandel.applicationClasses\")] ?" "?= new Map())"
            ".set(\"System.Internals.PropertiesApp\", PropertiesApp);\n"
            "  return new PropertiesApp(args);\n"
            "}");
  // This form is synchronous and never imports. It returns null until a text that registers the
  // class, the launcher or the commands text, has run for that name.
  EXPECT_EQ(AppLoadedLauncherText("a.B"),
            "(args)=>{\n"
            "  const cls = globalThis[Symbol.for(\"orvandel.applicationClasses\")]?.get(\"a.B\");\n"
            "  return cls === undefined ? null : new cls(args);\n"
            "}");
  // Imports the module and returns its class, but unlike the launcher it does not register it.
  EXPECT_EQ(AppCompileText("a.B"),
            "(async ()=>{ const {B} = await import(\"orvandel:a.B\"); return B; })()");
  // Registers the class as the launcher does, so the loaded forms work after asking for commands
  // even when nothing was launched.
  EXPECT_EQ(AppCommandsText("a.B"),
            "(async ()=>{ const {B} = await import(\"orvandel:a.B\"); "
            "(globalThis[Symbol.for(\"orvandel.applicationClasses\")] ?" "?= new Map())"
            ".set(\"a.B\", B); return B?.commands; })()");
  // Answers from the map alone, so asking never loads a module.
  EXPECT_EQ(AppIsLoadedText("a.B"),
            "globalThis[Symbol.for(\"orvandel.applicationClasses\")]?.get(\"a.B\") !== "
            "undefined");
  EXPECT_EQ(AppLoadedCommandsText("a.B"),
            "globalThis[Symbol.for(\"orvandel.applicationClasses\")]?.get(\"a.B\")?.commands");
  // Spliced names are escaped for their literal.
  EXPECT_EQ(AppLauncherText("a\"b.C").find("import(\"orvandel:a\\\"b.C\")") != std::string::npos,
            true);
  // The class name is spliced in as a bare identifier, where escaping cannot help, so anything
  // that is not a valid identifier is refused. "x." fails because nothing follows the dot, and
  // "x.1st" because it starts with a digit.
  for (const char* bad : {"x.Bad-Name", "x.", "x.1st", "x.a b", "x.$ok;alert(1)", ""}) {
    EXPECT_THROW(AppLauncherText(bad), EClientError) << bad;
    EXPECT_THROW(AppCommandsText(bad), EClientError) << bad;
  }
  // Dollar signs and underscores may appear anywhere, and digits after the first character.
  EXPECT_EQ(AppScriptClassName("x.$_ok9"), "$_ok9");
}

TEST_F(ApplicationsTest, SystemApplicationIDs) {
  // Twenty-six zeros and six hex digits make a 32-digit ID. The cases bracket the upper limit of
  // the system range: 800001 is inside and 810001 is outside. The last ID has zeros at its end but
  // a leading 1, so the whole number counts and not just its tail.
  const std::string zeros(26, '0');
  struct Case {
    std::string id;
    bool system;
  };
  for (const Case& c : std::vector<Case>{
           {zeros + "810001", false},
           {zeros + "8A0000", false},
           {zeros + "800001", true},
           {zeros + "100000", true},
           {zeros + "000000", true},
           {"10000000000000000000000000000000", false},
       })
    EXPECT_EQ(TApplication::IsSystemID(c.id), c.system) << c.id;
}

TEST_F(ApplicationsTest, SystemApplicationsRefuseDeleteAndRename) {
  TApplication* runner = App("00000000000000000000000000100000", "System.Runner");
  try {
    runner->SetName("System.Other");
    // FAIL records the failure and returns from the test without throwing, so the handler below
    // sees only what SetName throws.
    FAIL() << "renamed";
  } catch (const EClientError& e) {
    EXPECT_EQ(e.Method(), "SetName");
    EXPECT_EQ(e.Severity(), TErrorSeverity::esWarning);
    EXPECT_EQ(e.Description(),
              "You cannot rename system application System.Runner because it is necessary for the "
              "proper functioning of the system.");
  }
  // Comparing the names comes before the refusal, so code that writes back an unchanged name does
  // not get an error.
  runner->SetName("System.Runner");  // the same name: nothing happens
  EXPECT_EQ(runner->GetName(), "System.Runner");
  bool allow = true, keep = false;
  try {
    // The refusal is an exception and is not reported through the flags, so callers have to be
    // ready to catch it.
    runner->BeforeDelete(allow, keep);
    FAIL() << "deleted";
  } catch (const EClientError& e) {
    EXPECT_EQ(e.Method(), "BeforeDelete");
    EXPECT_EQ(e.Severity(), TErrorSeverity::esWarning);
    EXPECT_EQ(e.Description(),
              "You cannot delete system application System.Runner because it is necessary for the "
              "proper functioning of the system.");
  }
  // An ordinary application goes on to the data record's own rule: it is
  // deleted on the server (which the fake does not answer).
  try {
    App(kOrdinary, "x.Y")->BeforeDelete(allow, keep);
    FAIL() << "the fake session answered a delete";
  } catch (const EClientError& e) {
    // Reaching the unstubbed server call proves that the system-application check let this ID
    // through.
    EXPECT_STREQ(e.what(), "not stubbed: DocumentDelete");
  }
}

TEST_F(ApplicationsTest, RenamingMovesTheCacheFolderReplacingAnExistingOne) {
  TApplication* app = App(kOrdinary, "x.Y");
  fs::create_directories(AppsRoot() + "x/Y");
  { std::ofstream(AppsRoot() + "x/Y/index.mjs") << "new"; }
  fs::create_directories(AppsRoot() + "x/Z");
  { std::ofstream(AppsRoot() + "x/Z/stale.mjs") << "old"; }
  app->SetName("x.Z");
  EXPECT_EQ(app->GetName(), "x.Z");
  EXPECT_FALSE(fs::exists(AppsRoot() + "x/Y"));
  EXPECT_TRUE(fs::exists(AppsRoot() + "x/Z/index.mjs"));
  EXPECT_FALSE(fs::exists(AppsRoot() + "x/Z/stale.mjs"));

  // A folder that is a link is not followed: the name changes, nothing moves.
  ScratchDir outside;
  // The link points outside the apps root. Both the link and the missing x/M are checked, since
  // moving the link itself would also be wrong.
  fs::create_directory_symlink(outside.path(), AppsRoot() + "x/L");
  TApplication* linked = App(kOrdinary, "x.L");
  linked->SetName("x.M");
  EXPECT_EQ(linked->GetName(), "x.M");
  EXPECT_TRUE(fs::is_symlink(AppsRoot() + "x/L"));
  EXPECT_FALSE(fs::exists(AppsRoot() + "x/M"));

  // Without a folder only the name changes.
  TApplication* bare = App(kOrdinary, "q.R");
  bare->SetName("q.S");
  EXPECT_EQ(bare->GetName(), "q.S");
}

TEST_F(ApplicationsTest, TheMainFileIsATopLevelEntry) {
  struct Case {
    const char* name;
    std::vector<std::vector<Variant>> rows;
    const char* main;
  };
  // The values follow the column order ID, NAME, FLAG that the table below is given, because cells
  // are set by position.
  const auto row = [](const char* id, const char* name, std::int32_t flag) {
    return std::vector<Variant>{Variant(std::string(id)), Variant(std::string(name)), Variant(flag)};
  };
  // Preference goes index.mjs, index.js, package.json, whatever the row order; the rows list
  // package.json first to show that. In the last case sub/index.mjs has a matching file name, but
  // its path lies in a folder, so there is no main file.
  for (const Case& c : std::vector<Case>{
           {"package.json alone", {row("F1", "package.json", 0)}, "package.json"},
           {"index.mjs first",
            {row("F1", "package.json", 0), row("F2", "index.js", 0), row("F3", "index.mjs", 0)},
            "index.mjs"},
           {"index.js before package.json",
            {row("F1", "package.json", 0), row("F2", "index.js", 0)},
            "index.js"},
           {"only in a sub-folder", {row("F1", "sub", 1), row("F2", "sub/index.mjs", 0)}, nullptr},
       }) {
    TApplication* app = App(kOrdinary, "m.Main");
    RefPtr<TData> table = New<TData>();
    for (const char* column : {"ID", "NAME", "FLAG"}) table->GetFields().Add(column);
    for (std::size_t r = 0; r < c.rows.size(); ++r)
      for (std::size_t k = 0; k < 3; ++k)
        table->SetValue(static_cast<std::int32_t>(r), static_cast<std::int32_t>(k), c.rows[r][k]);
    // The answer has to be in place before Main is called, because the file list is read through
    // the fake session.
    fake_->Answer("FilesRead", RefPtr<IData>(table.get()));
    TDocumentFile* main = app->Main();
    if (c.main) {
      // A fatal check, since the next line dereferences the pointer.
      ASSERT_NE(main, nullptr) << c.name;
      EXPECT_EQ(main->GetName(), c.main) << c.name;
    } else {
      EXPECT_EQ(main, nullptr) << c.name;
    }
  }
}

TEST_F(ApplicationsTest, RecordsAreNotRunnableAndInstancesAre) {
  TApplication* record = App(kOrdinary, "x.Y");
  EXPECT_FALSE(record->IsAppInstance());
  EXPECT_FALSE(record->EventExists("close"));
  // Neither runs nor answers its IDE, which only an instance has.
  const std::function<void()> refused[] = {[&] { record->Run({}, {}); }, [&] { record->IDE(); }};
  for (const auto& call : refused) {
    try {
      call();
      FAIL() << "ran";
    } catch (const EClientError& e) {
      EXPECT_NE(std::string(e.what()).find("Cannot run a generic App instance"), std::string::npos);
      EXPECT_NE(std::string(e.what()).find("new x.Y()"), std::string::npos);
    }
  }
  // The class name passed in decides: "App" stands for the generic class and gives no instance,
  // while any specific name such as "Y" does.
  RefPtr<TApplication> generic = New<TApplication>(&session_, appClass_.get(), std::string("App"));
  RefPtr<TApplication> instance = New<TApplication>(&session_, appClass_.get(), std::string("Y"));
  EXPECT_FALSE(generic->IsAppInstance());
  EXPECT_TRUE(instance->IsAppInstance());
  // Not a strict comparison, because two objects made in a row can get the same clock reading.
  EXPECT_LE(generic->InstanceCreationTime(), instance->InstanceCreationTime());
  // Without a "close" handler the instance closes at once.
  int closed = 0, kept = 0;
  // The first callback runs before Close returns and the second, for an instance that stays open,
  // does not run. The false result goes with this immediate completion.
  EXPECT_FALSE(instance->Close([&] { ++closed; }, [&] { ++kept; }));
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(kept, 0);
  EXPECT_EQ(record->ObjectType(), "APP");
  // A plain data record is not accepted as a source. The temporary lives until the end of the full
  // statement, so the reference stays valid during the call.
  EXPECT_THROW(record->Assign(*::orv::New<TDataRecord>(&session_, appClass_.get(), nullptr)), Exception);
}

// Hosts and the runner reach an application through its interface: the
// icon, the command lists and the instance events with their firing are
// there too. Without handlers every firing completes at once.
TEST_F(ApplicationsTest, TheInterfaceCarriesIconsCommandsAndEvents) {
  RefPtr<TApplication> instance = New<TApplication>(&session_, appClass_.get(), std::string("Y"));
  IApplication& app = *instance;
  app.SetName("x.Y");
  instance->SetIconName("save");
  // A null icon must also clear the name set just before, or "save" would remain.
  app.SetIcon(nullptr);
  EXPECT_EQ(app.GetIconName(), "") << "no icon writes no name";
  EXPECT_TRUE(app.Commands().empty()) << "no main file, no commands";

  // These overloads take a handler, whereas the ones further down take event data and fire.
  // Passing an empty callable registers nothing, which the BuiltinEventExists loop confirms.
  EXPECT_TRUE(app.KeyDown(RefPtr<Tv8Callable>()).IsEmpty());
  EXPECT_TRUE(app.Activate(RefPtr<Tv8Callable>()).IsEmpty());
  EXPECT_TRUE(app.Click(RefPtr<Tv8Callable>()).IsEmpty());
  EXPECT_TRUE(app.DblClick(RefPtr<Tv8Callable>()).IsEmpty());
  EXPECT_TRUE(app.ContextMenu(RefPtr<Tv8Callable>()).IsEmpty());
  for (const TAppEvent event : {TAppEvent::KeyDown, TAppEvent::Activate, TAppEvent::Click,
                                TAppEvent::DoubleClick, TAppEvent::ContextMenu})
    EXPECT_FALSE(instance->BuiltinEventExists(event)) << AppEventName(event);

  int completed = 0;
  // The callback receives whether the key was handled and counts only the unhandled case. A wrong
  // true here would leave the total at 3 instead of 4.
  EXPECT_FALSE(app.KeyDown(TKeyEventArg{}, [&](bool handled) { completed += handled ? 0 : 1; },
                           nullptr));
  EXPECT_FALSE(app.Activate(nullptr, [&] { ++completed; }, nullptr));
  EXPECT_FALSE(app.Click(TMouseEventArg{}, [&] { ++completed; }, nullptr));
  EXPECT_FALSE(app.DblClick(TMouseEventArg{}, [&] { ++completed; }, nullptr));
  // One completion each from KeyDown, Activate, Click and DblClick, all before the calls returned.
  // ContextMenu takes no callback and hands back its result directly, so it is checked apart.
  EXPECT_EQ(completed, 4);
  EXPECT_TRUE(app.ContextMenu(TMouseEventArg{}).empty());
}

}  // namespace
}  // namespace orv::test
