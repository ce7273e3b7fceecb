// The application script classes (__app, __apps, AppArguments) and the
// launch of applications, in a session logged in to the stand-in with the
// main-road seed: what the runner does with an application record, and
// what scripts do with applications.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/api/classes/apps_js.h"
#include "client/apps/application.h"
#include "client/apps/application_arguments.h"
#include "client/documents/files.h"
#include "client/records/data_class.h"
#include "client/records/grantees.h"
#include "client/records/security.h"
#include "client/script_promise.h"
#include "client/session/session.h"
#include "client/session/session_script.h"
#include "common/data/class_fields.h"
#include "common/environment.h"
#include "common/variant_utils.h"
#include "communication/session_test_support.h"
#include "rtl/unicode.h"

namespace orv::test {
namespace {

constexpr const char* kMainRoadSeed = ORV_SOURCE_DIR "/tools/standin/seed-main-road";
constexpr const char* kHello = "00000000000000000000000000810106";    // Tests.Hello: 42
constexpr const char* kKeepOpen = "00000000000000000000000000810108";  // cancels its close
constexpr const char* kNoMain = "00000000000000000000000000810109";    // no files
constexpr const char* kNoRight = "00000000000000000000000000810107";   // demo lacks "x"

class RunnerAppClasses : public SessionTest {
 protected:
  static void SetUpTestSuite() {
    SessionTest::SetUpTestSuite();
    server_ = std::make_unique<SessionStandIn>(std::vector<std::string>{}, kMainRoadSeed);
  }
  static void TearDownTestSuite() {
    server_.reset();
  }

  void SetUp() override {
    Environment().SetCacheRootDirDefault(cache_.path() + "/");
    session_ = std::make_unique<TSession>(
        [] { return RefPtr<ISession>(New<TClientSession>().get()); });
    session_->SetErrorCallback(
        [this](TErrorData* error) { reported_.push_back(BridgeText(error->_error)); });
    ASSERT_TRUE(session_->Login(server_->System(), "demo", "demo", "orvandel.cmd", false));
    session_->JSEngineCreate();
    session_->JSExportClasses();
    session_->JSContextCreate(false);
  }
  void TearDown() override { session_.reset(); }

  RefPtr<TApplication> Record(const char* id) {
    return session_->Get<TApplication>(session_->GetAppDataClass(), false, id);
  }

  template <class T>
  T Eval(std::string_view code) {
    return session_->JSEval<T>("/test/runner_app_classes.js", code);
  }
  std::string Text(std::string_view code) { return Eval<std::string>(code); }
  // The error message the code raises; empty when it raises none.
  std::string Raised(std::string_view code) {
    return Text(std::string("(() => { try { ") + std::string(code) +
                "; return ''; } catch (e) { return e.message; } })()");
  }
  // Pumps until the promise the code gives settles: "ok: " and the value's
  // text, or "error: " and the message.
  std::string Await(std::string_view code) {
    return AwaitScript(*session_, "/test/runner_app_classes.js", code);
  }
  void PumpUntil(const bool& flag) {
    for (int round = 0; round < 10000 && !flag; ++round) session_->JSContextProcessMessages(true);
  }

  static inline std::unique_ptr<SessionStandIn> server_;
  ScratchDir cache_;
  std::unique_ptr<TSession> session_;
  std::vector<std::string> reported_;
};

// ---- Launching, as the runner does it ----------------------------------------------------

TEST_F(RunnerAppClasses, TheRunnerSequenceRunsAnApplication) {
  RefPtr<TApplication> record = Record(kHello);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->GetName(), "Tests.Hello");
  EXPECT_FALSE(record->IsAppInstance());

  RefPtr<IApplication> instance = record->NewAppInstance(session_->GetApplicationArguments());
  ASSERT_TRUE(instance);
  instance->MakeStrong();
  bool settled = false;
  Variant value;
  std::string error;
  instance->Run(
      [&](const Variant& v) {
        value = v;
        settled = true;
      },
      [&](TErrorData* e) {
        error = BridgeText(e->_error);
        settled = true;
      });
  PumpUntil(settled);
  ASSERT_TRUE(settled);
  EXPECT_EQ(error, "");
  EXPECT_EQ(V2Int(value), 42);
  instance->MakeWeak();
  bool closed = false;
  instance->Close([&] { closed = true; }, nullptr);
  EXPECT_TRUE(closed) << "without views and close handler an instance closes at once";
}

TEST_F(RunnerAppClasses, WhatCannotRun) {
  RefPtr<TApplication> record = Record(kHello);
  ASSERT_TRUE(record);
  try {
    record->Run([](const Variant&) {}, nullptr);
    ADD_FAILURE() << "a record object ran";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot run a generic App instance (you normally get by querying App data "
              "class).\r\nTo obtain a runnable application object, call "
              "genericAppInstance.New() or simply crate a new object using new Tests.Hello().");
  }

  RefPtr<TApplication> noMain = Record(kNoMain);
  ASSERT_TRUE(noMain);
  try {
    noMain->NewAppInstance(session_->GetApplicationArguments());
    ADD_FAILURE() << "an application without main file launched";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "App Tests.NoMain either does not have index.mjs file, or user has insufficient "
              "rights to access it.");
  }
  // A script's newInstanceAsync fails the same way, through its promise.
  Eval<RefPtr<Tv8Function>>("(app) => { globalThis.noMain = app; }")
      ->CallAsFunction<void>(nullptr, {}, {}, static_cast<Tv8Object*>(noMain.get()));
  EXPECT_EQ(Text("(() => { try { const p = noMain.newInstanceAsync(new AppArguments()); "
                 "p.catch(() => {}); return String(p instanceof Promise); } "
                 "catch (e) { return 'thrown: ' + e.message; } })()"),
            "true");
  EXPECT_EQ(Await("noMain.newInstanceAsync(new AppArguments())"),
            "error: App Tests.NoMain either does not have index.mjs file, or user has "
            "insufficient rights to access it.");

  // demo may read Tests.NoRight but holds no "x" on it: the instance is made,
  // its run() is never called.
  RefPtr<TApplication> noRight = Record(kNoRight);
  ASSERT_TRUE(noRight);
  RefPtr<IApplication> instance = noRight->NewAppInstance(session_->GetApplicationArguments());
  ASSERT_TRUE(instance);
  bool ran = false;
  try {
    instance->Run([&](const Variant&) { ran = true; }, [&](TErrorData*) { ran = true; });
    ADD_FAILURE() << "an application ran without the right to run it";
  } catch (const EAccessDenied& e) {
    EXPECT_EQ(std::string(e.what()), "You do not have 'Execute' right granted on App")
        << e.what();
  }
  for (int round = 0; round < 100; ++round) session_->JSContextProcessMessages(true);
  EXPECT_FALSE(ran);
}

// newInstance from a script: a script that runs from inside the event loop
// (here after a timer) cannot wait for the module import, so it gets a clear
// error instead of a hang, until the class is loaded; then it constructs at
// once. newInstanceAsync gives a Promise of the instance. (A hang would end
// only at the test's time limit.)
TEST_F(RunnerAppClasses, NewInstanceFromScripts) {
  RefPtr<TApplication> record = Record(kHello);
  ASSERT_TRUE(record);
  Eval<RefPtr<Tv8Function>>("(app) => { globalThis.hello = app; }")
      ->CallAsFunction<void>(nullptr, {}, {}, static_cast<Tv8Object*>(record.get()));
  const std::string afterTimer = "await new Promise(done => setTimeout(done, 0)); ";

  EXPECT_EQ(Await("(async () => { " + afterTimer +
                  "try { hello.newInstance(new AppArguments()); return 'constructed'; } "
                  "catch (e) { return e.message; } })()"),
            "ok: App Tests.Hello cannot be loaded while a script waits: newInstance can only "
            "construct an application whose module is loaded already. Use newInstanceAsync to "
            "load it.");

  EXPECT_EQ(Await("(async () => { const p = hello.newInstanceAsync(new AppArguments()); "
                  "const app = await p; "
                  "return [p instanceof Promise, app.constructor.name, app.run()].join(); })()"),
            "ok: true,Hello,42");
  EXPECT_EQ(Await("(async () => { " + afterTimer +
                  "const app = hello.newInstance(new AppArguments()); "
                  "return [app.constructor.name, app.run()].join(); })()"),
            "ok: Hello,42");

  // Outside the event loop the synchronous form waits for the import.
  EXPECT_EQ(Text("const direct = hello.newInstance(new AppArguments()); "
                 "[direct.constructor.name, direct.run()].join()"),
            "Hello,42");

  // A module that cannot be had rejects the Promise.
  RefPtr<TApplication> missing = Record(kHello);
  ASSERT_TRUE(missing);
  missing->SetDisableSecurity(true);  // demo may not change the record; nothing is saved
  missing->SetName("Tests.Missing");
  Eval<RefPtr<Tv8Function>>("(app) => { globalThis.missing = app; }")
      ->CallAsFunction<void>(nullptr, {}, {}, static_cast<Tv8Object*>(missing.get()));
  const std::string rejected = Await("missing.newInstanceAsync(new AppArguments())");
  EXPECT_TRUE(rejected.starts_with("error: ")) << rejected;
}

// newInstance from a native callback that runs in a promise continuation
// (the success callback of an asynchronous evaluation, as a script's await
// of a native member leads to): it cannot wait for the import there, so it
// refuses a class not loaded yet instead of hanging, and constructs one that
// a call outside the continuation loaded.
TEST_F(RunnerAppClasses, NewInstanceInANativeCallbackOfAContinuation) {
  RefPtr<TApplication> record = Record(kHello);
  ASSERT_TRUE(record);
  const auto attempt = [&] {
    try {
      RefPtr<IApplication> app = record->NewAppInstance(session_->GetApplicationArguments());
      return std::string(app ? "constructed" : "none");
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  };
  const auto inContinuation = [&] {
    std::string outcome = "never called";
    bool done = false;
    session_->GetJSContext()->Eval<Variant>(
        "/test/runner_app_classes.js", "(async () => { await null; return 1; })()",
        [&](const Variant&) {
          outcome = attempt();
          done = true;
        },
        [&](TErrorData*) { done = true; });
    PumpUntil(done);
    return outcome;
  };
  EXPECT_EQ(inContinuation(),
            "App Tests.Hello cannot be loaded while a script waits: newInstance can only "
            "construct an application whose module is loaded already. Use newInstanceAsync to "
            "load it.");
  EXPECT_EQ(attempt(), "constructed") << "outside a continuation the call waits";
  EXPECT_EQ(inContinuation(), "constructed");
}

// The grantee class's records are the server's users and groups.
TEST_F(RunnerAppClasses, GranteeSelectsReadTheUsersAndGroups) {
  EXPECT_EQ(Text("(() => { const list = Grantee.select(); const names = []; "
                 "for (let i = 0; i < list.length; i++) names.push(list[i].getField('NAME').value); "
                 "return names.sort().join(); })()"),
            "Administrators,demo,root");
}

// Lists and records of the grantee class are the native grantee objects
// their script classes are bound to.
TEST_F(RunnerAppClasses, GranteeRecordsAreTheirNativeClass) {
  TDataClass* grantees = session_->GetDataClasses()->GetByName("SYS$GRANTEE");
  ASSERT_NE(grantees, nullptr);
  EXPECT_NE(dynamic_cast<TGrantees*>(session_->NewRecords<TDataRecords>(grantees).get()), nullptr);
  EXPECT_NE(dynamic_cast<TGrantee*>(session_->New<TDataRecord>(grantees).get()), nullptr);
  TDataClass* apps = session_->GetDataClasses()->GetByName("SYS$APP");
  ASSERT_NE(apps, nullptr);
  EXPECT_NE(dynamic_cast<TApplications*>(session_->NewRecords<TDataRecords>(apps).get()),
            nullptr);
  // In scripts: a Grantees list, with nothing (null) outside it.
  EXPECT_EQ(Await("(async () => { const list = await Grantee.select(); "
                  "return [list.constructor.name, list[-1] === null, "
                  "list[list.length] === null].join(); })()"),
            "ok: Grantees,true,true");
}

// demo holds "r" on the class record of applications: nothing more,
// whatever the session's list of every class was read with; an unknown right
// is not granted.
TEST_F(RunnerAppClasses, TheApplicationClassRightsOfDemo) {
  EXPECT_EQ(Text("['r', 'w', 'd', 'c', 'Full', 'zz'].filter(r => App.dataClass.checkRight(r))"
                 ".join()"),
            "r");
}

TEST_F(RunnerAppClasses, ACancellingCloseHandlerCallsOnDontClose) {
  RefPtr<TApplication> record = Record(kKeepOpen);
  ASSERT_TRUE(record);
  RefPtr<IApplication> instance = record->NewAppInstance(session_->GetApplicationArguments());
  ASSERT_TRUE(instance);
  instance->MakeStrong();
  bool closed = false;
  bool kept = false;
  instance->Close([&] { closed = true; }, [&] { kept = true; });
  PumpUntil(kept);
  EXPECT_TRUE(kept);
  EXPECT_FALSE(closed);
  instance->MakeWeak();
}

// The members of a running instance: its script property "ide" (refused on
// a record, which is no instance), and its script methods and properties
// reached natively.
TEST_F(RunnerAppClasses, TheInstanceMembersReachItsScriptObject) {
  Eval<void>(
      "class Tool extends App {}; globalThis.tool = new Tool(); "
      "class Studio extends App { get ide() { return tool; } "
      "sum(a, b) { return a + b; } get answer() { return 42; } }; "
      "globalThis.studio = new Studio();");
  RefPtr<TApplication> studio = Eval<RefPtr<TApplication>>("studio");
  ASSERT_TRUE(studio);
  IApplication& app = *studio;
  const Variant numbers[] = {Variant(2), Variant(40)};
  EXPECT_EQ(V2Int(app.Call("sum", numbers)), 42);
  const Variant texts[] = {Variant("4"), Variant("2")};
  EXPECT_EQ(V2Str(app.Call("sum", texts)), "42");
  EXPECT_EQ(V2Int(app.Get("answer")), 42);
  EXPECT_TRUE(app.Get("missing").IsEmpty());
  RefPtr<TApplication> tool = Eval<RefPtr<TApplication>>("tool");
  EXPECT_EQ(app.IDE().get(), static_cast<IApplication*>(tool.get()));
  EXPECT_EQ(tool->IDE(), nullptr) << "an instance without \"ide\"";

  RefPtr<TApplication> record = Record(kHello);
  ASSERT_TRUE(record);
  try {
    record->IDE();
    ADD_FAILURE() << "a record object answered its IDE";
  } catch (const EClientError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Cannot run a generic App instance")) << e.what();
  }
}

// Compiling retrieves the files and starts the module's import without
// waiting for it; the module is loaded once the engine has pumped.
TEST_F(RunnerAppClasses, CompileLoadsTheModuleWithoutWaiting) {
  RefPtr<TApplication> record = Record(kHello);
  ASSERT_TRUE(record);
  const std::string loaded = "String(App.__descs.some(d => d.__name === 'Tests.Hello'))";
  EXPECT_EQ(Text(loaded), "false");
  record->Compile();
  ASSERT_NE(record->Main(), nullptr);
  EXPECT_TRUE(record->Main()->PathExists()) << "the files come down first";
  for (int round = 0; round < 10000 && Text(loaded) != "true"; ++round)
    session_->JSContextProcessMessages(true);
  EXPECT_EQ(Text(loaded), "true");
  EXPECT_TRUE(reported_.empty());
}

// PARENT: the seed's class keeps the parent's ID as plain text; the
// server's class looks it up among the applications. Both answer the
// parent application.
TEST_F(RunnerAppClasses, TheParentApplication) {
  RefPtr<TApplication> folder = Record(kKeepOpen);
  RefPtr<TApplication> child = Record(kHello);
  ASSERT_TRUE(folder && child);
  child->SetDisableSecurity(true);  // demo may not change the record; nothing is saved
  EXPECT_EQ(child->GetParentApp(), nullptr);
  child->SetParentApp(RefPtr<IApplication>(folder.get()));
  EXPECT_EQ(V2Str(child->GetValueByName("PARENT")), kKeepOpen);
  RefPtr<IApplication> parent = child->GetParentApp();
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent->GetName(), "Tests.KeepOpen");
  child->SetParentApp(nullptr);
  EXPECT_TRUE(child->GetValueByName("PARENT").IsNull());
  EXPECT_EQ(child->GetParentApp(), nullptr);

  auto* appClass = dynamic_cast<TDataClass*>(session_->GetAppDataClass());
  ASSERT_NE(appClass, nullptr);
  TClassField* field = appClass->GetNormalizedFields()->ByName("PARENT");
  ASSERT_NE(field, nullptr);
  field->SetKind(TDataClassField::Kind::LookUp);
  field->GetLookUp()->SetDataClass("SYS$APP");
  field->GetLookUp()->SetKeyField("ID");
  field->GetLookUp()->SetDataClassObject(appClass);
  RefPtr<TApplication> looked = Record(kHello);
  ASSERT_TRUE(looked);
  looked->SetDisableSecurity(true);
  looked->SetParentApp(RefPtr<IApplication>(folder.get()));
  EXPECT_EQ(V2Str(looked->GetValueByName("PARENT")), kKeepOpen);
  EXPECT_EQ(looked->GetParentApp().get(), static_cast<IApplication*>(folder.get()))
      << "the lookup keeps the record it was given";
  looked->SetValueByName("PARENT", Variant(std::string(kNoRight)));
  parent = looked->GetParentApp();
  ASSERT_TRUE(parent) << "read by its key";
  EXPECT_EQ(parent->GetName(), "Tests.NoRight");
  looked->SetParentApp(nullptr);
  EXPECT_EQ(looked->GetParentApp(), nullptr);
}

// ---- The script classes ---------------------------------------------------------------------

// An instance is named after the class that new constructs, also when that
// class bears the name of a built-in: only a plain App is no runnable
// instance.
TEST_F(RunnerAppClasses, AnInstanceIsNamedAfterTheClassNewConstructs) {
  struct Case {
    const char* script;
    bool runnable;
  };
  const Case cases[] = {
      {"{ class Object extends App {}; globalThis.made = new Object(); }", true},
      {"{ class Probe extends App {}; globalThis.made = new Probe(); }", true},
      {"globalThis.made = new App();", false},
  };
  for (const Case& c : cases) {
    Eval<void>(c.script);
    RefPtr<TApplication> made = Eval<RefPtr<TApplication>>("made");
    ASSERT_TRUE(made) << c.script;
    EXPECT_EQ(made->IsAppInstance(), c.runnable) << c.script;
  }
}

TEST_F(RunnerAppClasses, ApplicationObjectsInScripts) {
  EXPECT_EQ(Text("class Probe extends App {}; globalThis.probe = new Probe(); "
                 "[probe.className === undefined ? 'none' : 'some', "
                 "probe.localStorage !== probe.localStorage].join()"),
            "some,true");
  RefPtr<TApplication> probe = Eval<RefPtr<TApplication>>("probe");
  ASSERT_TRUE(probe);
  EXPECT_TRUE(probe->IsAppInstance());
  probe->SetFlags(5);
  Eval<void>("probe.isSingleInstance = true");
  EXPECT_EQ(probe->GetFlags(), 21);
  Eval<void>("probe.isSingleInstance = false");
  EXPECT_EQ(probe->GetFlags(), 5);
  EXPECT_EQ(Text("String(probe.isSingleInstance)"), "false");

  // Handlers: with one it registers and answers the previous; click()
  // removes, activate() fires.
  EXPECT_EQ(Text("globalThis.n = 0; const f = () => { n++ }; "
                 "[typeof probe.click(f), typeof probe.click(() => {}), typeof probe.click(), "
                 "typeof probe.click(f)].join()"),
            "undefined,function,undefined,undefined");
  EXPECT_EQ(Await("(async () => { probe.activate(() => { n += 10; }); probe.activate(); "
                  "await null; return n; })()"),
            "ok: 10");

  // AppArguments: names without regard to case.
  EXPECT_EQ(Text("const a = new AppArguments(); a.Mode = 'm'; [a.mode, Object.keys(a)].join()"),
            "m,Mode");
  // __apps: nothing (null) outside the list.
  EXPECT_EQ(Text("const l = new __apps(); [l.length, l[-1] === null, l[0] === null].join()"),
            "0,true,true");
}

TEST_F(RunnerAppClasses, CloseAsAPromise) {
  EXPECT_EQ(Await("(() => { class Plain extends App {}; return new Plain().close(); })()"),
            "ok: true");
  EXPECT_EQ(Await("(() => { class Keep extends App {}; const k = new Keep(); "
                  "k.close(e => { e.cancel = true; }); return k.close(); })()"),
            "ok: false");
}

TEST_F(RunnerAppClasses, TheBaseSetter) {
  Eval<void>("class Based extends App {}; globalThis.based = new Based();");
  RefPtr<TApplication> based = Eval<RefPtr<TApplication>>("based");
  ASSERT_TRUE(based);
  struct Case {
    const char* value;
    const char* base;  // BASE afterwards; null: the base message
  };
  const Case cases[] = {
      {"(class Named { static __desc = { __name: 'From.Desc' } })", "From.Desc"},
      {"null", ""},
      {"'Samples.Hello'", "Samples.Hello"},
      {"undefined", ""},
      {"(class Plain {})", "Plain"},
      {"''", ""},
      {"42", nullptr},
      {"({})", nullptr},
      {"true", nullptr},
  };
  for (const Case& c : cases) {
    const std::string before = based->GetBase();
    const std::string raised = Raised(std::string("based.base = ") + c.value);
    if (c.base == nullptr) {
      EXPECT_EQ(raised, kAppBaseMessage) << c.value;
      EXPECT_EQ(based->GetBase(), before) << c.value << " changes nothing";
    } else {
      EXPECT_EQ(raised, "") << c.value;
      EXPECT_EQ(based->GetBase(), c.base) << c.value;
    }
  }
  EXPECT_EQ(Raised("based.base = new (class Other extends App {})(); "
                   "based.base.name === undefined"),
            "");
}

TEST_F(RunnerAppClasses, TheIconSetter) {
  Eval<void>("class Iconic extends App {}; globalThis.iconic = new Iconic();");
  RefPtr<TApplication> iconic = Eval<RefPtr<TApplication>>("iconic");
  ASSERT_TRUE(iconic);
  EXPECT_EQ(Raised("iconic.icon = 'web'"), "");
  EXPECT_EQ(iconic->GetIconName(), "") << "the seed has no icons: an unknown name clears ICON";
  iconic->SetIconName("web");
  for (const char* value : {"42", "({})", "null", "true"}) {
    EXPECT_EQ(Raised(std::string("iconic.icon = ") + value), kAppIconMessage) << value;
    EXPECT_EQ(iconic->GetIconName(), "web") << value;
  }
}

TEST_F(RunnerAppClasses, RunningOnTheServerSendsTheApplicationRequest) {
  const std::size_t before = server_->Requests().size();
  EXPECT_EQ(Text("__app.__runOnServer('00000000000000000000000000810106', '', '-x 1', true)"),
            "Tests.Hello ran with the arguments: -x 1");
  EXPECT_EQ(Await("__app.__runOnServerAsync('', 'Tests.Hello', '-y 2', true)"),
            "ok: Tests.Hello ran with the arguments: -y 2");
  std::vector<LoggedRequest> runs;
  const std::vector<LoggedRequest> requests = server_->Requests();
  for (std::size_t i = before; i < requests.size(); ++i)
    if (requests[i].path == "/app") runs.push_back(requests[i]);
  ASSERT_EQ(runs.size(), 2u);
  for (const LoggedRequest& run : runs) {
    for (const char* key : {"ID", "NAME", "args"})
      EXPECT_NE(std::find(run.params.begin(), run.params.end(), key), run.params.end()) << key;
  }
}

}  // namespace
}  // namespace orv::test
