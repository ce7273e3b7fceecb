// Views in a session's script context, logged in to the stand-in with the
// main-road seed and two properties applications: script handlers with the
// view as `this`, top-most views of application instances (scripts classes
// extending App), closing with views, the teardown's "dispose", font styles
// from script objects, and the properties launcher.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/apps/application.h"
#include "client/apps/application_cache.h"
#include "client/apps/command.h"
#include "client/documents/files.h"
#include "client/main_road_standin.h"
#include "client/script_promise.h"
#include "client/session/session.h"
#include "client/session/session_script.h"
#include "client/ui/font.h"
#include "client/ui/recording_ui_host.h"
#include "client/ui/ui_script_session.h"
#include "client/ui/ui_manager.h"
#include "client/ui/ui_view.h"
#include "common/environment.h"
#include "common/variant_utils.h"
#include "communication/session_test_support.h"
#include "rtl/scratch_dir.h"
#include "rtl/unicode.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// Both the caption test and the launcher test load this record by its id, so the main-road seed
// has to keep it.
constexpr const char* kHello = "00000000000000000000000000810106";  // Tests.Hello

// Parent folders are made first because an ofstream creates none. Opening truncates an existing
// file, which AppendToArray needs when it writes a file back over itself, and the temporary stream
// is flushed and closed at the end of the statement.
void WriteFile(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Splices the entries in before the last ']' of the file, so [A] becomes [A, B]. The comma it adds
// requires the array to hold at least one entry already, and the last ']' in the text has to be
// the one that closes the array. With no ']' at all, insert throws out_of_range.
void AppendToArray(const fs::path& file, const std::string& entries) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::string all = text.str();
  all.insert(all.rfind(']'), ",\n" + entries + "\n");
  WriteFile(file, all);
}

// The main-road seed with the two applications the properties launcher
// imports; each records the object it was made for.
void MakeSeed(const fs::path& seed) {
  // The suite works on its own copy, so the appends below leave the shared seed folder as it was.
  fs::copy(kMainRoadSeed, seed, fs::copy_options::recursive);
  const char* apps[][2] = {{"PropertiesApp", "00000000000000000000000000810131"},
                           {"FilePropertiesApp", "00000000000000000000000000810132"}};
  std::string records, acls;
  for (const auto& [name, id] : apps) {
    const std::string folder = std::string("files/System.Internals.") + name;
    // The generated module only leaves traces in script globals. run() sets shown before shownBy,
    // so a test that waits for shownBy can read shown right after.
    WriteFile(seed / folder / "index.mjs",
              std::string("export class ") + name +
                  " extends App {\n"
                  "  constructor(obj) { super(); this.obj = obj; }\n"
                  "  run() { globalThis.shown = this.obj; globalThis.shownBy = '" +
                  name + "'; }\n}\n");
    // Separates entries from one another only; AppendToArray puts in the comma before the first
    // one.
    if (!records.empty()) records += ",\n";
    // The path in the record is relative to the seed folder and must match the index.mjs written
    // just above.
    records += std::string(R"({"CLASS": "SYS$APP", "ID": ")") + id +
               R"(", "fields": {"NAME": "System.Internals.)" + name + R"(", "LABEL": ")" + name +
               R"(", "TYP": "A"}, "files": [{"name": "index.mjs", "path": ")" + folder +
               R"(/index.mjs"}]})";
    if (!acls.empty()) acls += ",\n";
    // The entry is for demo, the user that SetUp logs in with.
    acls += std::string(R"({"CLASS": "SYS$APP", "ID": ")") + id + R"(", "ACL": "demo:x"})";
  }
  AppendToArray(seed / "records.json", records);
  AppendToArray(seed / "acls.json", acls);
}

// The seed folder and the server live as long as the suite, while each test logs in with a session
// of its own from the base's SetUp.
class UIViewsScript : public UIScriptSession {
 protected:
  static void SetUpTestSuite() {
    // The folder is filled before the server is created over it.
    seed_ = new ScratchDir();
    MakeSeed(seed_->path() + "/seed");
    StartServer(seed_->path() + "/seed");
  }
  static void TearDownTestSuite() {
    // The server is deleted first, so it does not outlive the folder object it was started over.
    UIScriptSession::TearDownTestSuite();
    delete seed_;
    seed_ = nullptr;
  }

  // The text tells the outcome as well as the value: a close that is fulfilled with true reads
  // "ok: true".
  std::string Await(std::string_view code) { return AwaitScript(*session_, kScript, code); }
  // This hides the base's Instance, which therefore has to be called by its qualified name. An
  // empty label makes a top-most view look elsewhere for its caption, as the last part of the
  // pinning test shows.
  RefPtr<TApplication> Instance(const std::string& name, const std::string& label = "") {
    RefPtr<TApplication> app = UIScriptSession::Instance(name);
    app->SetLabel(label);
    return app;
  }

  static inline ScratchDir* seed_ = nullptr;
};

TEST_F(UIViewsScript, HandlersSeeTheViewAsThis) {
  TUIView* view = View(nullptr, nullptr, false);
  Give("view", view);
  EXPECT_EQ(Text("view instanceof View ? 'View' : typeof view"), "View");

  // The -1 marks a wrong `this`, so the 42 below proves both that 21 arrived and that the view was
  // the receiver. It has to be a function expression, since an arrow function would ignore the
  // receiver.
  RefPtr<Tv8Function> first = Function("(function (a) { return this === view ? a * 2 : -1; })");
  RefPtr<Tv8Function> second = Function("(() => 0)");
  EXPECT_TRUE(view->Event("double", first.get()).IsEmpty());
  EXPECT_EQ(V2Int(view->FireEvent("double", {Variant(21)}, {}, {})), 42);
  // Storing a handler returns the one it replaces: empty the first time, then the very same
  // function object that was stored.
  const Variant previous = view->Event("double", second.get());
  EXPECT_EQ(TTypeHelper::VariantAsObject<Tv8Object>(previous), first.get());
  view->Event("double", nullptr);
  EXPECT_FALSE(view->EventExists("double"));
  // With no handler left, the result is empty and the callback must not run at all.
  EXPECT_TRUE(view->FireEvent("double", {}, [](const Variant&) { ADD_FAILURE(); }, {}).IsEmpty());

  // Asynchronous firing: the result reaches the callback.
  view->Event("later", Function("(async function () { await null; return this === view; })").get());
  // The handler awaits once, so its result is not there yet when FireEvent returns. The callback
  // sets outcome before done, which lets the pump's end condition guard the value.
  Variant outcome;
  bool done = false;
  view->FireEvent("later", {}, [&](const Variant& v) { outcome = v, done = true; }, {});
  PumpUntil([&] { return done; });
  EXPECT_TRUE(V2Bool(outcome));

  // Dispose takes a function only; anything else removes the handler.
  view->Dispose(Eval<Variant>("(() => {})"));
  EXPECT_TRUE(view->BuiltinEventExists(TViewEvent::Dispose));
  // The built-in check and the named "dispose" event have to agree, so both are asked after the
  // removal.
  view->Dispose(Variant(5));
  EXPECT_FALSE(view->BuiltinEventExists(TViewEvent::Dispose));
  EXPECT_FALSE(view->EventExists("dispose"));
}

// The list is read from the `commands` property of the view's script object at the time of the
// call, so each assignment in this test changes what the next Commands() returns.
TEST_F(UIViewsScript, CommandsComeFromTheScriptTwin) {
  TUIView* view = View(nullptr, nullptr, false);
  Give("view", view);
  Eval<void>("view.commands = [{ label: 'Save', command() {} }, { label: 'Close', command() {} }];");
  std::vector<RefPtr<TCommand>> commands = view->Commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0]->Label(), "Save");
  EXPECT_EQ(commands[0]->Owner(), view);
  // Commands() returns its list directly and cannot wait, so even a promise that is already
  // resolved is refused.
  Eval<void>("view.commands = Promise.resolve([]);");
  try {
    view->Commands();
    ADD_FAILURE() << "a promise was taken";
  } catch (const EClientError& e) {
    EXPECT_STREQ(e.what(), TUIView::kCommandsPromise);
  }
  // An undefined property means no commands and is not an error, unlike the promise above.
  Eval<void>("view.commands = undefined;");
  EXPECT_TRUE(view->Commands().empty());
}

// IsFontStyleObject both tests a value and converts it: on success `style` receives the result,
// and on refusal it is cleared.
TEST_F(UIViewsScript, FontStylesFromScriptObjects) {
  RefPtr<TUIFontStyle> style;
  ASSERT_TRUE(TUIFontStyle::IsFontStyleObject(session_.get(), Eval<Variant>("({ strikethrough: true })"),
                                              style));
  EXPECT_TRUE(style->GetStrikeout());
  EXPECT_FALSE(style->GetBold() || style->GetItalic() || style->GetUnderline());
  // One flag that does not convert does not spoil the object: bold is still taken and italic reads
  // false.
  ASSERT_TRUE(TUIFontStyle::IsFontStyleObject(session_.get(),
                                              Eval<Variant>("({ bold: true, italic: 'x' })"), style));
  EXPECT_TRUE(style->GetBold());
  EXPECT_FALSE(style->GetItalic()) << "not convertible: false";
  // An object that names none of the flags is no font style. `style` still holds the bold one from
  // the call before, so the next check shows that a refusal resets it.
  EXPECT_FALSE(TUIFontStyle::IsFontStyleObject(session_.get(), Eval<Variant>("({})"), style));
  EXPECT_FALSE(style);
  EXPECT_FALSE(TUIFontStyle::IsFontStyleObject(session_.get(), Variant("bold"), style));
  // A native style that has passed through a script comes back as the same object, not as a copy.
  RefPtr<TUIFontStyle> native = New<TUIFontStyle>();
  Give("native", native.get());
  ASSERT_TRUE(TUIFontStyle::IsFontStyleObject(session_.get(), Eval<Variant>("native"), style));
  EXPECT_EQ(style, native);
}

TEST_F(UIViewsScript, TopMostViewsPinTheirInstanceUntilTheirTeardown) {
  RefPtr<TApplication> app = Instance("Tests.Views", "Views label");
  // Taken before a view exists, so the later checks compare with the count the instance starts
  // with and not with a fixed number.
  const std::int32_t pins = app->js_strong_counter();
  TUIView* page = View(app.get(), nullptr, true);
  TUIView* panel = View(nullptr, page, false);
  EXPECT_EQ(page->GetCaption(), "Views label");
  EXPECT_EQ(panel->App(), app.get()) << "taken from the parent";
  EXPECT_EQ(panel->GetCaption(), "");
  // The panel shares the application but is not listed as top-most, so there is one entry and
  // exactly one extra pin.
  ASSERT_EQ(app->TopmostViews().size(), 1u);
  EXPECT_EQ(app->js_strong_counter(), pins + 1);
  EXPECT_EQ(session_->ApplicationInstances("Tests.Views").size(), 1u);
  EXPECT_TRUE(app->CheckVisibleTopMostViews());

  // Moving gives a view the new parent's application only when it has none.
  RefPtr<TApplication> other = Instance("Tests.Other");
  TUIView* loose = View(nullptr, nullptr, false);
  TUIView* owned = View(other.get(), nullptr, false);
  loose->SetParent(page);
  owned->SetParent(page);
  EXPECT_EQ(loose->App(), app.get());
  EXPECT_EQ(owned->App(), other.get());
  // Three children: the panel made under the page and the two views moved into it.
  EXPECT_EQ(page->Children().size(), 3u);

  // The page is the instance's only top-most view, so hiding it leaves none visible. By the time
  // the check has returned false, the message has reached the error callback.
  page->SetVisible(false);
  EXPECT_FALSE(app->CheckVisibleTopMostViews());
  EXPECT_TRUE(Reported("All application's top-most views are invisible! To make Page/Dialog "
                       "view visible call Show() method."));

  // Teardown undoes what making the view did: the entry and the pin go, the session no longer
  // lists the instance, the page loses its application, and the child panel is destroyed with it.
  page->ReleaseUI();
  EXPECT_TRUE(app->TopmostViews().empty());
  EXPECT_EQ(app->js_strong_counter(), pins);
  EXPECT_TRUE(session_->ApplicationInstances("Tests.Views").empty());
  EXPECT_TRUE(panel->Destroying());
  EXPECT_EQ(page->App(), nullptr);
  EXPECT_TRUE(app->CheckVisibleTopMostViews()) << "no top-most view";

  // Without a label of its own, the caption is the cached application's.
  RefPtr<TApplication> unlabelled = Instance("Tests.Hello");
  RefPtr<TApplication> record =
      session_->Get<TApplication>(session_->GetAppDataClass(), false, kHello);
  // The cache entry is filled by hand under the instance's name. The instance has an empty label,
  // so "Hello (42)" can only come from this record.
  session_->ApplicationCache("Tests.Hello").Application = RefPtr<IApplication>(record.get());
  EXPECT_EQ(View(unlabelled.get(), nullptr, true)->GetCaption(), "Hello (42)");
  unlabelled->ForceClose();
  EXPECT_TRUE(unlabelled->TopmostViews().empty());
}

TEST_F(UIViewsScript, ClosingAnInstanceClosesItsViews) {
  RefPtr<TApplication> app = Instance("Tests.Views");
  Give("app", app.get());
  // Two top-most views, so that one close has to work through more than the first.
  TUIView* first = View(app.get(), nullptr, true);
  TUIView* second = View(app.get(), nullptr, true);
  EXPECT_EQ(Await("app.close()"), "ok: true");
  EXPECT_TRUE(first->Destroying());
  EXPECT_TRUE(second->Destroying());
  EXPECT_TRUE(app->TopmostViews().empty());
  EXPECT_TRUE(session_->ApplicationInstances("Tests.Views").empty());
}

TEST_F(UIViewsScript, AViewThatRefusesOrFailsLeavesTheInstanceOpen) {
  struct Case {
    const char* handler;
    const char* reported;  // part of the error the session reports; null: none
  };
  // Three ways to stop a close: cancelling the event, throwing at once, and rejecting after an
  // await. The first cancels only if the handler runs with the event's target as `this`, so it
  // checks the receiver too.
  const Case cases[] = {
      {"(function (e) { e.cancel = this === e.target; })", nullptr},
      {"(() => { throw new Error('the view refuses'); })", "the view refuses"},
      {"(async () => { await null; throw new Error('later refusal'); })", "later refusal"},
  };
  for (const Case& c : cases) {
    // An error left over from the case before would otherwise satisfy Reported.
    reported_.clear();
    RefPtr<TApplication> app = Instance("Tests.Views");
    TUIView* open = View(app.get(), nullptr, true);
    TUIView* refusing = View(app.get(), nullptr, true);
    TUIView* also = View(app.get(), nullptr, true);
    // Close with a script function only stores the "close" handler; the call with two callbacks
    // further down starts the closing.
    refusing->Close(Function(c.handler).get());
    also->Close(Function(c.handler).get());
    int closed = 0, kept = 0;
    app->Close([&] { ++closed; }, [&] { ++kept; });
    // The refusal and its error report need not come in the same round, so a case that expects an
    // error waits for both.
    PumpUntil([&] { return kept > 0 && (!c.reported || Reported(c.reported)); });
    // A few more rounds give a late or repeated callback the chance to show before the counts are
    // checked. Two views refuse, yet `kept` has to stay at 1.
    for (int round = 0; round < 5; ++round) session_->JSContextProcessMessages(false);
    EXPECT_EQ(closed, 0) << c.handler;
    EXPECT_EQ(kept, 1) << c.handler;
    EXPECT_TRUE(open->Destroying()) << c.handler;
    EXPECT_FALSE(refusing->Destroying()) << c.handler;
    EXPECT_EQ(app->TopmostViews().size(), 2u) << c.handler;
    if (c.reported) {
      EXPECT_TRUE(Reported(c.reported)) << c.handler;
    }
    // Forcing the close goes past the refusing handlers, so no pinned instance is carried into the
    // next case.
    app->ForceClose();
    EXPECT_TRUE(app->TopmostViews().empty());
  }
}

// A top-most view and its instance hold each other: when the view refuses
// to close, the context's teardown still takes the pair apart.
TEST_F(UIViewsScript, TheContextTeardownLetsARefusingViewAndItsInstanceGo) {
  RefPtr<TApplication> app = Instance("Tests.Views");
  RefPtr<TUIView> view(View(app.get(), nullptr, true));
  // Drops the fixture's reference. With `view` as the only one held by the test, the RefCount of 1
  // at the end shows that nothing else holds the view.
  views_.clear();
  view->Close(Function("(function (e) { e.cancel = true; })").get());
  int kept = 0;
  app->Close(nullptr, [&] { ++kept; });
  PumpUntil([&] { return kept > 0; });
  // Without these two checks the test would prove little: the close must have been refused and the
  // view must still be listed, so that the pair is really tied together when the context goes.
  ASSERT_EQ(kept, 1);
  ASSERT_EQ(app->TopmostViews().size(), 1u);
  // The view's handler would still cancel, so an ordinary close could not take the view down here.
  session_->JSContextDestroy();
  EXPECT_TRUE(app->TopmostViews().empty());
  EXPECT_EQ(view->App(), nullptr);
  EXPECT_TRUE(view->Destroying());
  EXPECT_EQ(app->RefCount(), 1) << "only the test holds the instance";
  EXPECT_EQ(view->RefCount(), 1) << "only the test holds the view";
}

// Closed as the runner closes its instances, one whose close is refused lets
// go all the same: no host could ever show its views again, and every
// command would otherwise leave one more pinned instance behind. Handlers of
// the instance that refer to it go too, or they would keep it alive.
TEST_F(UIViewsScript, ClosingWithoutHostLeavesNoScriptObjectsBehind) {
  struct Case {
    const char* refusal;
    const char* viewClose;  // the top-most view's "close" handler; null: none
    const char* setUp;      // script run with the instance as `a`
  };
  const Case cases[] = {
      {"by the view", "(function (e) { e.cancel = true; })", ""},
      {"by the view, with a handler that refers to the instance",
       "(function (e) { e.cancel = true; })", "a.click(() => a);"},
      {"by the instance's close handler", nullptr,
       "a.click(() => a); a.close(function (e) { e.cancel = this === a; });"},
      {"by a close handler that throws", nullptr,
       "a.keyDown(() => a);"
       " a.close(() => { throw new Error('no closing ' + (a instanceof App)); });"},
  };
  // Collecting one object can release others that only a later round can take, and the pump
  // between lets queued work drop its references. The global gc function is there only when V8 is
  // told to expose it.
  const auto collect = [&] {
    for (int round = 0; round < 3; ++round) {
      Eval<void>("gc()");
      session_->JSContextProcessMessages(false);
    }
  };
  for (const Case& c : cases) {
    collect();
    // Counted after a collection, so that garbage of the case before does not raise the baseline.
    const std::int32_t before = session_->JSObjectCount();
    // Three instances in a row, so that anything left behind by each would add up in the final
    // count.
    for (int command = 0; command < 3; ++command) {
      RefPtr<TApplication> app = Instance("Tests.Views");
      // Made directly because View() would store a reference in views_ and keep the view alive
      // beyond this loop.
      RefPtr<TUIView> view = New<TUITopmostView>(session_->_js_context, ui_, "", "", "Page",
                                                 app.get(), nullptr, true, true);
      if (c.viewClose) view->Close(Function(c.viewClose).get());
      Function(std::string("(a) => { ") + c.setUp + " }")
          ->CallAsFunction<void>(nullptr, {}, {}, app.get());
      app->MakeStrong();
      app->MakeWeak();
      CloseWithoutHost(*app);
      // The views may go only after some script work, so the engine is pumped; if they are gone
      // already, this returns at once.
      PumpUntil([&] { return app->TopmostViews().empty(); });
      EXPECT_TRUE(app->TopmostViews().empty()) << c.refusal;
      EXPECT_TRUE(view->Destroying()) << c.refusal;
      EXPECT_FALSE(app->EventExists("click")) << c.refusal;
      EXPECT_FALSE(app->EventExists("close")) << c.refusal;
      EXPECT_TRUE(session_->ApplicationInstances("Tests.Views").empty()) << c.refusal;
    }
    // Allows up to 100 more calls, three collections each, for the count to fall. The check after
    // it is for equality, so ending below the baseline fails as well.
    for (int round = 0; round < 100 && session_->JSObjectCount() > before; ++round) collect();
    EXPECT_EQ(session_->JSObjectCount(), before) << c.refusal;
  }
  // The text is put together inside the throwing handler, so finding "no closing true" proves that
  // the handler ran and that the instance was still an App at that moment.
  EXPECT_TRUE(Reported("no closing true"));
}

TEST_F(UIViewsScript, AFailingCloseHandlerOfTheInstanceKeepsItOpen) {
  RefPtr<TApplication> app = Instance("Tests.Views");
  // The cast to Tv8Callable picks the overload that stores a handler; the call with two callbacks
  // below starts the closing.
  app->Close(RefPtr<Tv8Callable>(Function("(() => { throw new Error('app refuses'); })").get()));
  int closed = 0, kept = 0;
  app->Close([&] { ++closed; }, [&] { ++kept; });
  PumpUntil([&] { return kept > 0 && Reported("app refuses"); });
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(kept, 1);
  EXPECT_TRUE(Reported("app refuses"));
}

TEST_F(UIViewsScript, TheTeardownFiresDisposeBeforeTheHostDestroys) {
  RefPtr<TRecordingUIHost> host = New<TRecordingUIHost>();
  host->AttachTo(*ui_);
  // Set before the views are made, so both have an implementation for the host to receive when
  // they are destroyed.
  host->createImplementation = Variant("impl");
  TUIView* parent = View(nullptr, nullptr, false);
  TUIView* child = View(nullptr, parent, false);
  host->Tag(parent, "p");
  host->Tag(child, "c");
  Give("parent", parent);
  parent->Dispose(Eval<Variant>("(function () { globalThis.disposed = this === parent; })"));
  ASSERT_TRUE(parent->BuiltinEventExists(TViewEvent::Dispose));
  ASSERT_TRUE(parent->EventExists("dispose"));
  // Writes the script global into the host's own list, which puts the handler's progress in order
  // with the host calls.
  host->after["OnDestroying"] = [&](TUIView* view) {
    host->lines.push_back("disposed: " + Text("String(globalThis.disposed)") + " at " +
                          host->TagOf(view));
  };
  host->Clear();
  parent->Close(Variant(), nullptr, nullptr);
  // OnDestroying goes from the parent down and OnDestroy from the child up. The global is still
  // undefined at both OnDestroying calls and is true once Close has returned, so the handler runs
  // in between.
  EXPECT_EQ(host->lines,
            (std::vector<std::string>{"OnClose p -", "OnSetVisible p false", "OnDestroying p impl",
                                      "disposed: undefined at p", "OnSetVisible c false",
                                      "OnDestroying c impl", "disposed: undefined at c",
                                      "OnDestroy c impl", "OnDestroy p impl"}));
  EXPECT_EQ(Text("String(globalThis.disposed)"), "true");
  EXPECT_FALSE(parent->EventExists("dispose")) << "the teardown clears the handlers";
  // Releases the manager while `host`, a local of this test, still exists; by TearDown that
  // reference is gone.
  session_->ReleaseUIManager();
}

TEST_F(UIViewsScript, ThePropertiesLauncherRunsTheSeededApplications) {
  RefPtr<TApplication> record =
      session_->Get<TApplication>(session_->GetAppDataClass(), false, kHello);
  ASSERT_TRUE(record);
  ui_->ShowObjectProperties(record.get());
  // The application is loaded from the server and runs later, so the test waits for the last
  // global that its run() sets.
  PumpUntil([&] { return Text("String(globalThis.shownBy)") != "undefined"; });
  EXPECT_EQ(Text("String(globalThis.shownBy)"), "PropertiesApp");
  EXPECT_EQ(Eval<RefPtr<TApplication>>("shown"), record);

  TDocumentFile* main = record->Main();
  ASSERT_NE(main, nullptr);
  // Without this reset the next wait would end at once on the value of the first launch.
  Eval<void>("globalThis.shownBy = undefined;");
  ui_->ShowObjectProperties(main);
  PumpUntil([&] { return Text("String(globalThis.shownBy)") != "undefined"; });
  // The kind of object picks the application: a record of an application opens PropertiesApp, a
  // document file FilePropertiesApp.
  EXPECT_EQ(Text("String(globalThis.shownBy)"), "FilePropertiesApp");
  EXPECT_EQ(Eval<RefPtr<TDocumentFile>>("shown").get(), main);
}

}  // namespace
}  // namespace orv::test
