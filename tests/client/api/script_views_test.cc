// The script classes View, TopmostView, Margins, Font and FontStyle in a
// session's script context against the stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "client/api/registration/script_api.h"
#include "client/script_promise.h"
#include "client/ui/font.h"
#include "client/ui/margins.h"
#include "client/ui/recording_ui_host.h"
#include "client/ui/ui_navigation.h"
#include "client/ui/ui_script_session.h"
#include "client/ui/ui_view.h"
#include "rtl/main_thread_queue.h"
#include "rtl/scratch_dir.h"
#include "rtl/threading.h"
#include "runner/runner.h"

namespace orv::test {
namespace {

// Base of the view tests. Queued work advances just when a test runs passes itself, so a test can
// look at the state before and after a pass.
class ScriptViews : public UIScriptSession {
 protected:
  static void SetUpTestSuite() { StartServer(kMainRoadSeed); }

  // Gives the settled promise as text, such as "ok: answer" for a fulfilled one.
  std::string Await(std::string_view code) { return AwaitScript(*session_, kScript, code); }
  // One pass of the main loop: the engine's messages, then the main
  // thread's queue.
  void Pass() {
    // The engine's messages come first, so what they put into the main thread's queue can still
    // run in the same pass.
    session_->JSContextProcessMessages(true);
    CheckSynchronize();
  }
  // Passes until `done` (with a generous cap).
  void PassUntil(const std::function<bool()>& done) {
    // The condition is tested before a pass, so one that already holds costs none. After 2000
    // rounds the loop gives up silently; the expectation that follows in the test then reports the
    // failure instead of the test hanging.
    for (int round = 0; round < 2000 && !done(); ++round) Pass();
  }
};

TEST_F(ScriptViews, EveryMemberOfTheViewClassesIsBuilt) {
  const TScriptApiRegistry* registry = session_->ScriptApiRegistry();
  ASSERT_NE(registry, nullptr);
  // The leftovers are collected and compared as a list, so a failure names them together as
  // "class.member".
  std::vector<std::string> left;
  for (const TScriptPlaceholder& p : registry->placeholders)
    for (const char* name : {"View", "TopmostView", "Margins", "Font", "FontStyle"})
      if (p.class_name == name) left.push_back(p.class_name + "." + p.member);
  EXPECT_EQ(left, std::vector<std::string>{});
}

// ---- Margins, fonts and font styles -------------------------------------------------------

TEST_F(ScriptViews, MarginsTakeTheirSidesInOrder) {
  // Typeof is printed with the value because null has to become the number 0, and a plain join
  // would not tell 0 from '0'.
  EXPECT_EQ(
      Text("(() => { const m = new Margins(null, null, null, null);"
           " return [m.left, m.top, m.right, m.bottom].map(v => typeof v + ':' + v).join(); })()"),
      "number:0,number:0,number:0,number:0");
  // The arguments go left, top, right, bottom, and the two left out are 0. A text with a unit
  // comes back as written, not converted to a number.
  EXPECT_EQ(Text("(() => { const m = new Margins('10px', 5);"
                 " return [m.left, m.top, m.right, m.bottom].join(); })()"),
            "10px,5,0,0");
  EXPECT_EQ(Text("(() => { const m = new Margins(); m.top = '3ch'; m.right = '50%'; m.bottom = 7;"
                 " return [m.left, m.top, m.right, m.bottom].join(); })()"),
            "0,3ch,50%,7");
  // The constructor and the setter refuse a text that is no size with the same message.
  EXPECT_EQ(Thrown("new Margins('abc')"), TUISize::kInvalidValue);
  EXPECT_EQ(Thrown("new Margins().left = 'wide'"), TUISize::kInvalidValue);
  // Fetches the native object behind the script object, to show that the sides reach the C++ side
  // too. The side is a variant, hence the conversion.
  RefPtr<TUIMargins> native = Eval<RefPtr<TUIMargins>>("new Margins(1, 2, 3, 4)");
  ASSERT_TRUE(native);
  EXPECT_EQ(V2Int(native->GetBottom()), 4);
}

TEST_F(ScriptViews, FontsKeepTheirDefaultsAndTheirStyle) {
  EXPECT_EQ(Text("(() => { const f = new Font(); return f.name + ':' + f.size; })()"),
            "Segoe UI:10");
  // An explicit undefined counts as left out, so the default name stays while the size is taken.
  EXPECT_EQ(Text("(() => { const f = new Font(undefined, 12); return f.name + ':' + f.size; })()"),
            "Segoe UI:12");
  // The style object is the same on repeated reads. FontStyle takes bold, italic, underline and
  // strikethrough in this order, so (true, false, true) gives "true,false,true" and leaves the
  // fourth false.
  EXPECT_EQ(Text("(() => { const s = new FontStyle(true, false, true);"
                 " const f = new Font('Arial', 14, 'red', s);"
                 " return [f.name, f.size, f.style === f.style, f.style.bold, f.style.italic,"
                 " f.style.underline, f.style.strikethrough].join(); })()"),
            "Arial,14,true,true,false,true,false");
  // The font copies the style it is given.
  EXPECT_EQ(Text("(() => { const s = new FontStyle(true); const f = new Font('A', 9, '', s);"
                 " s.bold = false; return String(f.style.bold); })()"),
            "true");
  // Properties set after construction replace the defaults in the same way as constructor
  // arguments do.
  EXPECT_EQ(
      Text("(() => { const f = new Font(); f.style = new FontStyle(false, true);"
           " f.name = 'Mono'; f.size = 8; return [f.name, f.size, f.style.italic].join(); })()"),
      "Mono,8,true");
  EXPECT_EQ(Text("(() => { const s = new FontStyle(true, false, true, false);"
                 " return [s.bold, s.italic, s.underline, s.strikethrough].join(); })()"),
            "true,false,true,false");
  EXPECT_EQ(Text("(() => { const s = new FontStyle(); s.strikethrough = true;"
                 " return [s.bold, s.strikethrough].join(); })()"),
            "false,true");
  RefPtr<TUIFont> native = Eval<RefPtr<TUIFont>>("new Font('Courier', 11)");
  ASSERT_TRUE(native);
  EXPECT_EQ(native->GetName(), "Courier");
  EXPECT_EQ(native->GetSize(), 11);
}

// ---- Views without host -------------------------------------------------------------------

// An application instance "Tests.Views" labelled "Views" in the global "app",
// and the script classes Page (a View) and Dialog (a TopmostView).
class ScriptViewsOfAnApp : public ScriptViews {
 protected:
  void SetUp() override {
    ScriptViews::SetUp();
    app_ = Instance("Tests.Views");
    // The label matters later: a Dialog starts with it as its caption.
    app_->SetLabel("Views");
    Give("app", app_.get());
    // The base constructors differ in their arguments: View takes library, implementation and
    // parent, whereas TopmostView takes the implementation and the application. The classes are
    // put on globalThis so that later scripts of the same session can use them.
    Eval<void>(
        "globalThis.log = [];"
        "globalThis.Page = class Page extends View {"
        "  constructor(parent, impl = 'PageImpl', lib = '') { super(lib, impl, parent); } };"
        "globalThis.Dialog = class Dialog extends TopmostView {"
        "  constructor(app) { super('DialogImpl', app); } };");
  }
  void TearDown() override {
    // The application is let go before the base tears down what it was created in.
    app_.reset();
    ScriptViews::TearDown();
  }
  // Gives the native view behind a script expression. The reference keeps it alive while the test
  // holds it.
  RefPtr<TUIView> Native(std::string_view code) { return Eval<RefPtr<TUIView>>(code); }

  RefPtr<TApplication> app_;
};

TEST_F(ScriptViewsOfAnApp, ConstructionTakesTheApplicationOrTheParent) {
  // Covers the kinds of parent: the application, another view, and the number 5, which is neither.
  // The libraries cover a relative and an absolute path.
  Eval<void>(
      "globalThis.page = new Page(app); globalThis.panel = new Page(page, 'P', 'lib.so');"
      "globalThis.other = new Page(page, 'Q', '/abs/x.so'); globalThis.loose = new Page(5);");
  // Null and undefined both print as nothing in a join, which explains the two empty places for
  // loose.app and loose.parent. The next check tells them apart: without an application app is
  // null, and without a parent parent is undefined.
  EXPECT_EQ(Text("[page.app === app, page.application === app, page.parent === app,"
                 " panel.app === app, panel.parent === page, loose.app, loose.parent,"
                 " page instanceof Page, page instanceof View].join()"),
            "true,true,true,true,true,,,true,true");
  EXPECT_EQ(Text("String(loose.app) + String(loose.parent)"), "nullundefined");
  // The children come in the order of construction and are the very objects the script made, not
  // new wrappers.
  EXPECT_EQ(Text("page.children.map(c => c.constructor.name + ':' + (c === panel)).join()"),
            "Page:true,Page:false");
  EXPECT_EQ(Text("String(page.children[1] === other)"), "true");
  RefPtr<TUIView> panel = Native("panel");
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->JsClass(), "Page");
  EXPECT_EQ(panel->ImplementationClass(), "P");
  EXPECT_EQ(panel->ImplementationLibrary(), "/test/lib.so") << "joined to the script's folder";
  EXPECT_EQ(Native("other")->ImplementationLibrary(), "/abs/x.so");
  EXPECT_FALSE(panel->TopMost());
  EXPECT_TRUE(panel->GetVisible());
  EXPECT_EQ(Native("loose")->App(), nullptr);
  // A plain View too, without arguments.
  EXPECT_EQ(Text("(() => { const v = new View(); return [v.app, v.parent, v.children.length]"
                 ".map(String).join(); })()"),
            "null,undefined,0");
}

TEST_F(ScriptViewsOfAnApp, ChildrenKeepTheirScriptObjects) {
  // The parent holds its children, and with them what scripts gave them.
  Eval<void>(
      "globalThis.page = new Page(app);"
      "(() => { const c = new Page(page); c.tag = 'kept'; })();");
  // After the function above has returned, no script variable refers to the child. Collecting
  // twice, passing messages and collecting again gives the engine every chance to drop it. The
  // `tag` exists on the script object alone, so finding it proves that this object survived.
  Eval<void>("gc(); gc();");
  for (int round = 0; round < 5; ++round) session_->JSContextProcessMessages(true);
  Eval<void>("gc();");
  EXPECT_EQ(Text("String(page.children[0].tag) + ':' + page.children[0].constructor.name"),
            "kept:Page");
}

TEST_F(ScriptViewsOfAnApp, TopmostViewsBelongToTheirApplication) {
  // The message begins with the name of the derived class, Dialog, so the author of a custom view
  // sees which constructor is meant.
  EXPECT_EQ(Thrown("new Dialog()"),
            "Dialog (TopmostView) object cannot be created without application as parameter. If "
            "you have created a custom Page or View, please check if your constructor is correct "
            "like: constructor( app ) { super(app); ... }!");
  EXPECT_EQ(Thrown("new Dialog(new Page())"), Thrown("new Dialog()")) << "a view is no application";
  Eval<void>("globalThis.dialog = new Dialog(app);");
  // Unlike a Page, a top-most view starts invisible. It takes its caption from the application's
  // label, has the application as parent and is listed in app.views.
  EXPECT_EQ(Text("[dialog.caption, dialog.visible, dialog.parent === app, app.views.length,"
                 " app.views[0] === dialog, dialog instanceof View].join()"),
            "Views,false,true,1,true,true");
  RefPtr<TUIView> dialog = Native("dialog");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->TopMost());
  EXPECT_EQ(dialog->JsClass(), "Dialog");
  EXPECT_EQ(dialog->ImplementationClass(), "DialogImpl");
  EXPECT_TRUE(dialog->ImplementationLibrary().empty());
}

TEST_F(ScriptViewsOfAnApp, PropertiesWithoutHost) {
  Eval<void>("globalThis.page = new Page(app); globalThis.panel = new Page(page);");
  // Without host the view counts as disposed, because no implementation was made for it, and its
  // handle has all 64 bits set. map(String) makes the undefined of left and width visible in the
  // join.
  EXPECT_EQ(Text("[typeof page.hwnd, page.hwnd === 2n ** 64n - 1n, page.disposed,"
                 " page.name === '', page.align, page.cursor, page.tabOrder,"
                 " page.background === '', page.left, page.width].map(String).join()"),
            "bigint,true,true,true,0,0,-1,true,undefined,undefined");
  EXPECT_EQ(Thrown("page.parent = 5"), "View.parent property can only accept View object!");
  EXPECT_EQ(Thrown("page.width = 'abc'"), TUISize::kInvalidValue);
  // Sizes are kept as given: a text with its unit, a number as a number. They can be read back
  // although no host has laid out the view.
  EXPECT_EQ(Text("page.left = '10px'; page.top = 4; page.width = '50%'; page.height = '3ch';"
                 " [page.left, page.top, page.width, page.height].join()"),
            "10px,4,50%,3ch");
  EXPECT_EQ(Text("page.caption = 'C'; page.visible = false; page.enabled = false;"
                 " page.border = false; page.tabStop = false;"
                 " [page.caption, page.visible, page.enabled, page.border, page.tabStop].join()"),
            "C,false,false,false,false");
  // Bounds without host are zero; a value that is no object is ignored.
  EXPECT_EQ(
      Text("page.bounds = 5; page.boundsF = 'x'; JSON.stringify([page.bounds, page.boundsF])"),
      R"([{"left":0,"top":0,"width":0,"height":0},{"left":0,"top":0,"width":0,"height":0}])");
  // Assigning an object spreads it over the four single properties, although reading bounds itself
  // without host gives zeros, as the check before shows.
  EXPECT_EQ(Text("page.bounds = { left: 1, top: 2, width: 30, height: 40 };"
                 " [page.left, page.top, page.width, page.height].join()"),
            "1,2,30,40");
  // A measured extent of -1 says that nobody could measure. A conversion to the parent has no
  // offset to add without host, so (3, 4) comes back unchanged.
  EXPECT_EQ(Text("JSON.stringify([page.measureText('ab'), page.measureText('ab', { size: 3 }),"
                 " panel.clientToParent(3, 4), page.clientToParent(3, 4, panel)])"),
            R"([{"width":-1,"height":-1},{"width":-1,"height":-1},{"x":3,"y":4},{"x":3,"y":4}])");
  EXPECT_EQ(Text("[page.call('m', 1), page.screenshot(), page.show(), page.invalidate()]"
                 ".map(String).join()"),
            "undefined,undefined,true,undefined");
  EXPECT_EQ(Text("page.hide(); String(page.visible)"), "false");
  // The promise still settles without host, with undefined like the direct call, so a script
  // awaiting it does not hang.
  EXPECT_EQ(Await("page.callAsync('m', 1)"), "ok: undefined");
  // The moved view leaves its old parent.
  EXPECT_EQ(Text("const other = new Page(app); panel.parent = other;"
                 " [page.children.length, other.children[0] === panel, panel.parent === other]"
                 ".join()"),
            "0,true,true");
  // A view as its own parent would make a loop in the tree, so the assignment throws.
  EXPECT_EQ(Thrown("page.parent = page"), TUIView::kInsideItself);
}

TEST_F(ScriptViewsOfAnApp, MarginsAndFontsAreBoundToTheView) {
  Eval<void>(
      "globalThis.page = new Page(app);"
      "globalThis.sides = m => [m.left, m.top, m.right, m.bottom].join();");
  // Reads give the same bound object, so a change to one of its sides is a change to the view,
  // which the check with margins.right below uses.
  EXPECT_EQ(Text("String(page.margins === page.margins && page.margins instanceof Margins)"),
            "true");
  EXPECT_EQ(Text("page.margins = new Margins(1, 2, 3, 4); sides(page.margins)"), "1,2,3,4");
  // A side that is null, undefined or missing keeps its value: starting from 1,2,3,4, just left
  // changes, which gives 9,2,3,4.
  EXPECT_EQ(Text("page.margins = { left: 9, top: null, bottom: undefined }; sides(page.margins)"),
            "9,2,3,4");
  // A single size, text or number, is applied to the four sides.
  EXPECT_EQ(Text("page.margins = '2ch'; sides(page.margins)"), "2ch,2ch,2ch,2ch");
  EXPECT_EQ(Text("page.margins = 5; page.margins.right = '10%'; sides(page.margins)"), "5,5,10%,5");
  EXPECT_EQ(Thrown("page.margins = { top: 'wide' }"), TUISize::kInvalidValue);
  // A font given is copied, its style too.
  EXPECT_EQ(Text("globalThis.f = new Font('Arial', 12, '', new FontStyle(true)); page.font = f;"
                 " f.size = 20; f.style.bold = false;"
                 " [page.font === f, page.font instanceof Font, page.font.name, page.font.size,"
                 " page.font.style.bold, page.font === page.font].join()"),
            "false,true,Arial,12,true,true");
}

TEST_F(ScriptViewsOfAnApp, HandlerExchanges) {
  Eval<void>(
      "globalThis.page = new Page(app); globalThis.f = e => log.push('f:' + e.x + ',' + e.y);"
      "globalThis.g = () => log.push('g'); globalThis.h = function () { log.push(this === page); "
      "};");
  // Passing a function sets it and returns the handler it replaces: undefined the first time, then
  // f itself. Calling f is not part of the exchange, so the log stays empty here.
  EXPECT_EQ(Text("String(page.click(f)) + ':' + (page.click(f) === f)"), "undefined:true");
  // Without a function click fires the handler at once, with the coordinates 0,0, and leaves it in
  // place.
  EXPECT_EQ(Text("String(page.click()) + ':' + log.join()"), "undefined:f:0,0");
  // dblClick and doubleClick share one handler, so g set through the first is given back by the
  // second. The call without arguments runs h, which logs true because `this` is the view.
  EXPECT_EQ(
      Text("page.dblClick(g); [page.doubleClick(h) === g, String(page.doubleClick())].join()"),
      "true,undefined");
  // Fires h a second time through the other name, hence the second true at the end of the log.
  EXPECT_EQ(Text("page.dblClick(); log.join()"), "f:0,0,true,true");
  // event: a name and no function removes the handler and gives it back.
  EXPECT_EQ(Text("page.event('custom', g); [page.event('custom') === g,"
                 " String(page.event('custom'))].join()"),
            "true,undefined");
  // For this event a call without a function does not fire it: it removes the handler and gives it
  // back, so the next call finds none.
  EXPECT_EQ(Text("page.keyDown(g); [page.keyDown() === g, String(page.keyDown())].join()"),
            "true,undefined");
  for (const char* name :
       {"contextMenu", "mouseDown", "mouseUp", "mouseMove", "resize", "focusLost", "close"}) {
    const std::string n(name);
    // Expects the same exchange for these names: h replaces g and returns it, the empty call
    // removes h and returns it, and the last call gives undefined.
    EXPECT_EQ(Text("page." + n + "(g); [page." + n + "(h) === g, page." + n +
                   "() === h, String(page." + n + "())].join()"),
              "true,true,undefined")
        << name;
  }
  RefPtr<TUIView> page = Native("page");
  EXPECT_EQ(Text("String(page.focus(g))"), "undefined");
  EXPECT_TRUE(page->BuiltinEventExists(TViewEvent::Focus));
  EXPECT_EQ(Text("String(page.focus())"), "undefined") << "asks the host; the handler stays";
  EXPECT_TRUE(page->BuiltinEventExists(TViewEvent::Focus));
  // dispose with a function exchanges that handler.
  EXPECT_EQ(Text("String(page.dispose(g)) + ':' + (page.dispose(h) === g)"), "undefined:true");
  EXPECT_TRUE(page->BuiltinEventExists(TViewEvent::Dispose));
}

TEST_F(ScriptViewsOfAnApp, ActivationReachesTheApplication) {
  Eval<void>(
      "globalThis.page = new Page(app); globalThis.panel = new Page(page);"
      "page.activate(function (e) { log.push('page'); });"
      "app.activate(function (e) { log.push('app'); });");
  EXPECT_EQ(Text("String(panel.activate())"), "undefined");
  // The panel has no handler of its own, so the activation passes upward and runs the page's
  // handler before the application's. It is not awaited through a promise, hence the pumping until
  // both have logged.
  PumpUntil([&] { return Text("log.join()") == "page,app"; });
  EXPECT_EQ(Text("log.join()"), "page,app");
}

// ---- Queued work without host ----------------------------------------------------------------

TEST_F(ScriptViewsOfAnApp, ShowModalRejectsWithoutUserInterface) {
  // showModal returns its promise right away and leaves the showing to the queue, so the dialog is
  // still invisible in the same script.
  EXPECT_EQ(Text("globalThis.dialog = new Dialog(app);"
                 "globalThis.modal = dialog.showModal('OK', 'Cancel');"
                 "globalThis.outcome = undefined;"
                 "modal.then(v => outcome = 'ok: ' + v, e => outcome = 'error: ' + e.message);"
                 "[modal instanceof Promise, dialog.visible].join()"),
            "true,false")
      << "the show waits for the next pass";
  PassUntil([&] { return Text("String(outcome)") != "undefined"; });
  EXPECT_EQ(Text("String(outcome)"), "error: No user interface is available");
  // The promise is rejected for want of a host, but the view has been marked visible all the same.
  EXPECT_EQ(Text("String(dialog.visible)"), "true");
  // A child view is shown without host all the same.
  EXPECT_EQ(Text("globalThis.child = new Page(dialog); child.visible = false; outcome = undefined;"
                 "child.showModal().catch(e => outcome = e.message); String(child.visible)"),
            "false");
  PassUntil([&] { return Text("String(outcome)") != "undefined"; });
  EXPECT_EQ(Text("outcome + ':' + child.visible"), "No user interface is available:true");
  // An application whose run awaits a modal view ends with that error.
  Eval<void>(
      "globalThis.Modal = class Modal extends App {"
      "  async run() { await new Dialog(this).showModal(); return 'shown'; } };"
      "globalThis.modalApp = new Modal(); outcome = undefined;");
  // The instance gets its name before run() is called.
  Eval<RefPtr<TApplication>>("modalApp")->SetName("Tests.Modal");
  Eval<void>("modalApp.run().then(v => outcome = v, e => outcome = 'error: ' + e.message);");
  PassUntil([&] { return Text("String(outcome)") != "undefined"; });
  EXPECT_EQ(Text("String(outcome)"), "error: No user interface is available");
}

TEST_F(ScriptViewsOfAnApp, DisposeClosesOnTheNextPass) {
  Eval<void>("globalThis.dialog = new Dialog(app); globalThis.panel = new Page(dialog);");
  // dispose only queues the closing: right after it the application still lists the view.
  EXPECT_EQ(Text("String(dialog.dispose('result')) + ':' + app.views.length"), "undefined:1");
  Pass();
  // A single pass is enough, and the children go together with the dialog.
  EXPECT_EQ(Text("[app.views.length, dialog.children.length].join()"), "0,0");

  // A cancelling "close" handler keeps the view.
  Eval<void>(
      "globalThis.kept = new Dialog(app);"
      "kept.close(e => { log.push('close'); e.cancel = true; }); kept.dispose();");
  EXPECT_EQ(Text("log.join()"), "");
  PassUntil([&] { return Text("log.join()") == "close"; });
  // Further passes give a late removal the chance to happen, so that the count of 1 is not just
  // read too early.
  for (int round = 0; round < 5; ++round) Pass();
  EXPECT_EQ(Text("log.join() + ':' + app.views.length"), "close:1");
  // Without the handler it goes.
  Eval<void>("kept.close(); kept.dispose();");
  PassUntil([&] { return Text("String(app.views.length)") == "0"; });
  EXPECT_EQ(Text("String(app.views.length)"), "0");
}

// ---- Views with the recording host -------------------------------------------------------

class ScriptViewsWithHost : public ScriptViewsOfAnApp {
 protected:
  void SetUp() override {
    ScriptViewsOfAnApp::SetUp();
    // The host must be attached before a test constructs views, since they ask it for an
    // implementation during construction.
    host_ = New<TRecordingUIHost>();
    host_->AttachTo(*ui_);
  }
  void TearDown() override {
    // The views are torn down while the host still exists, and the host is released last.
    ScriptViewsOfAnApp::TearDown();
    host_.reset();
  }
  // The view in the global `name`, tagged with its name for the host's lines.
  TUIView* Tagged(const std::string& name) {
    RefPtr<TUIView> view = Native(name);
    // An EXPECT, because the ASSERT macros need a function that returns nothing. The pointer
    // returned does not own the view; the script's global keeps it alive.
    EXPECT_TRUE(view) << name;
    host_->Tag(view.get(), name);
    return view.get();
  }

  RefPtr<TRecordingUIHost> host_;
};

TEST_F(ScriptViewsWithHost, MembersReachTheHost) {
  // Set before the page is made: the host is asked once, at construction, and its answer is what
  // makes the page count as not disposed.
  host_->createImplementation = Variant("impl");
  host_->hwnd = 77;
  Eval<void>("globalThis.page = new Page(app);");
  EXPECT_EQ(host_->Lines("OnCreate").size(), 1u) << "asked to create at construction";
  Tagged("page");
  // The host looks its geometry up by tag, so the page has to be tagged first. The width of 400 is
  // the base for the panel's percentage below.
  host_->geometry["page"].width = 400;
  Eval<void>("globalThis.panel = new Page(page);");
  Tagged("panel");
  EXPECT_EQ(Text("[page.disposed, page.hwnd].join()"), "false,77");
  host_->Clear();
  Eval<void>("panel.width = '50%';");
  // The host receives the computed number, 50% of the parent's 400, that is 200, while the script
  // goes on reading the '50%' it assigned.
  EXPECT_EQ(host_->Lines("OnSetWidth"), std::vector<std::string>{"OnSetWidth panel 200"});
  EXPECT_EQ(Text("String(panel.width)"), "50%");

  host_->callAnswers["m"] = Variant("answer");
  EXPECT_EQ(Text("String(panel.call('m', 1, 'a'))"), "answer");
  EXPECT_EQ(host_->Lines("OnCall"), std::vector<std::string>{"OnCall panel m 1 a"});
  std::vector<TThreadID> threads;
  // Notes the thread the host is called on. callAsync could run elsewhere, so the comparison with
  // the test's own thread below is what this hook is for.
  host_->after["OnCall"] = [&](TUIView*) { threads.push_back(CurrentThreadID()); };
  EXPECT_EQ(Await("panel.callAsync('m', 2)"), "ok: answer");
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads[0], CurrentThreadID()) << "the host is called on the engine thread";

  host_->textExtent = TSize{30, 12};
  EXPECT_EQ(Text("JSON.stringify(page.measureText('ab', { name: 'Arial', size: 12 }))"),
            R"({"width":30,"height":12})");
  // The font may be a plain object or a Font. A Font made with a name alone brings its default
  // size, so the host sees "Mono 10".
  EXPECT_EQ(Text("JSON.stringify(page.measureText('cd', new Font('Mono')))"),
            R"({"width":30,"height":12})");
  EXPECT_EQ(host_->Lines("OnGetTextExtent"),
            (std::vector<std::string>{"OnGetTextExtent page ab Arial 12",
                                      "OnGetTextExtent page cd Mono 10"}));
  host_->clientOffset = TPoint{5, 7};
  // The host's offset (5, 7) is added to the point (1, 2), giving (6, 9). No parent was named, so
  // the view's own one, the page, is used.
  EXPECT_EQ(Text("JSON.stringify(panel.clientToParent(1, 2))"), R"({"x":6,"y":9})");
  EXPECT_EQ(host_->Lines("OnClientToParent"),
            std::vector<std::string>{"OnClientToParent panel page 1 2"});

  host_->Clear();
  Eval<void>(
      "page.click(() => {}); page.event('custom', () => {}); page.event('custom');"
      "page.caption = 'C'; page.invalidate(); page.focus();");
  // Compares the complete log, so an extra call would fail too. Setting a handler is reported with
  // "handler" and removing it with "-", and the host learns of the change, not of the function.
  EXPECT_EQ(host_->lines,
            (std::vector<std::string>{"OnEvent page click handler", "OnEvent page custom handler",
                                      "OnEvent page custom -", "OnSetCaption page C",
                                      "OnInvalidate page", "OnFocus page"}));
}

TEST_F(ScriptViewsWithHost, TheHostsCloseCallbackSettlesShowModal) {
  Eval<void>("globalThis.dialog = new Dialog(app); globalThis.child = new Page(dialog);");
  Tagged("dialog");
  Tagged("child");
  Eval<void>(
      "globalThis.outcome = undefined; globalThis.childOutcome = undefined;"
      "dialog.showModal('OK').then(v => outcome = 'ok: ' + v, e => outcome = e.message);"
      "child.showModal('OK').then(v => childOutcome = 'ok: ' + v,"
      "                           e => childOutcome = e.message);");
  // The show is queued, so the host gets its close callback on a later pass. That callback is what
  // the test later uses to end the dialog.
  PassUntil([&] { return static_cast<bool>(host_->pendingClose); });
  ASSERT_TRUE(host_->pendingClose);
  EXPECT_EQ(host_->Lines("OnShow"), std::vector<std::string>{"OnShow dialog OK"});
  // Extra passes show that the dialog's promise stays open for as long as the host has not closed
  // it, and leave time for the child's promise to be rejected.
  for (int round = 0; round < 5; ++round) Pass();
  EXPECT_EQ(Text("String(outcome)"), "undefined") << "waits for the host";
  EXPECT_EQ(Text("String(childOutcome)"), "No user interface is available")
      << "a child view is shown without the host";
  // Plays the host closing the dialog. The value handed over becomes the result of showModal,
  // after the passes below have delivered it to the script.
  host_->pendingClose(Variant("done"));
  PassUntil([&] { return Text("String(outcome)") != "undefined"; });
  EXPECT_EQ(Text("String(outcome)"), "ok: done");
}

// ---- The runner's UI stub -----------------------------------------------------------------

TEST_F(ScriptViewsOfAnApp, TheRunnersStubShadowsViewButNotTopmostView) {
  // As the runner evaluates it, after the bootstrap: its `class View {}`
  // is a global binding that later scripts find before the API's View.
  session_->JSEval<void>("/apps/dummyuibase.js", runner::UiStubScript());
  // A class declared at the top level of a script does not become a property of globalThis. The
  // bare name View therefore finds the stub, whereas globalThis.View is still the API's class,
  // from which TopmostView derives.
  EXPECT_EQ(Text("[View !== globalThis.View, HostView === View,"
                 " TopmostView.prototype instanceof globalThis.View].join()"),
            "true,true,true");
  Eval<void>(
      "globalThis.main = new (class Main extends TopmostView {"
      "  constructor(a) { super('Main', a); } })(app);"
      "globalThis.plain = new (class extends View {})();");
  RefPtr<TUIView> main = Native("main");
  ASSERT_TRUE(main);
  EXPECT_TRUE(main->TopMost());
  // A class extending the bare View is an ordinary script object: no instance of the API's View
  // and without properties of its own. The top-most view is unaffected and is listed by the
  // application.
  EXPECT_EQ(Text("[plain instanceof globalThis.View, Object.keys(plain).length,"
                 " app.views[0] === main].join()"),
            "false,0,true");
}

// ---- The reshow launch ---------------------------------------------------------------------

// The navigation seed with an application whose launch shows its running
// instance's first top-most view again (FLAGS 0x10).
class ScriptViewsReshow : public ScriptViews {
 protected:
  static void SetUpTestSuite() {
    namespace fs = std::filesystem;
    seed_ = new ScratchDir();
    const fs::path seed = fs::path(seed_->path()) / "seed";
    // Works on a copy, because the entries below are written into the seed's files.
    fs::copy(ORV_FIXTURES_DIR "/ui_navigation/seed", seed, fs::copy_options::recursive);
    fs::create_directories(seed / "files/Tools.Reshow");
    // The stream is a temporary and closes at the end of the statement, so the script is complete
    // on disk before the server starts. run() counts its calls in a global, which would reveal an
    // unwanted start.
    std::ofstream(seed / "files/Tools.Reshow/index.mjs", std::ios::binary)
        << "export class Reshow extends App {\n"
           "  run() { globalThis.runs = (globalThis.runs ?? 0) + 1; }\n"
           "}\n";
    // Inserts the entry before the last closing bracket with a comma in front, so the array must
    // already have an entry: [a] becomes [a, entry]. The text is read in full before the file is
    // truncated for writing.
    const auto append = [&seed](const char* file, const std::string& entry) {
      std::ifstream in(seed / file, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      text.insert(text.rfind(']'), ",\n" + entry + "\n");
      std::ofstream(seed / file, std::ios::binary | std::ios::trunc) << text;
    };
    // FLAGS is written in decimal: 16 is the 0x10 that asks for the reshow. The ID is repeated in
    // the access entry below, and the path is that of the script written above.
    append("records.json",
           R"({"CLASS": "SYS$APP", "ID": "00000000000000000000000000810220", "fields": )"
           R"({"NAME": "Tools.Reshow", "LABEL": "Reshow", "TYP": "A", "FLAGS": 16, )"
           R"("PARENT": "00000000000000000000000000810201"}, "files": [{"name": "index.mjs", )"
           R"("path": "files/Tools.Reshow/index.mjs"}]})");
    append("acls.json", R"({"CLASS": "SYS$APP", "ID": "00000000000000000000000000810220", )"
                        R"("ACL": "demo:x"})");
    StartServer(seed.string());
  }
  static void TearDownTestSuite() {
    // The base is torn down before the seed the server was started on is deleted.
    ScriptViews::TearDownTestSuite();
    delete seed_;
    seed_ = nullptr;
  }

  static inline ScratchDir* seed_ = nullptr;
};

TEST_F(ScriptViewsReshow, ARunningInstancesTopmostViewIsShownAgain) {
  RefPtr<TApplications> apps = New<TApplications>(session_.get(), nullptr);
  apps->Open();
  // The navigation gets its nodes from the opened list of applications, so the list is opened
  // first and the search for the node comes after.
  ui_->Navigation()->Source(apps.get());
  TUINavigationNode* node = ui_->Navigation()->FindApp("Tools.Reshow");
  ASSERT_NE(node, nullptr);
  // Imported as the launcher imports it, from a script in the cache.
  ASSERT_EQ(AwaitScript(*session_, Environment().AppsRootDir() + "reshow_test.js",
                        "import('orvandel:Tools.Reshow').then(m => {"
                        "  globalThis.running = new m.Reshow(); return 'imported'; })"),
            "ok: imported");
  // The instance made by hand is given the name of the node's application, so that the launch can
  // find it as the running one.
  Eval<RefPtr<TApplication>>("running")->SetName("Tools.Reshow");
  EXPECT_EQ(Text("globalThis.main = new (class Main extends TopmostView {"
                 "  constructor(a) { super('Main', a); } })(running); String(main.visible)"),
            "false");
  node->DblClick();
  // The double click leaves work for later passes; the node lets go of its running application
  // when the launch has ended.
  PassUntil([&] { return !node->RunningApp(); });
  EXPECT_FALSE(node->RunningApp());
  // `runs` was not set, so it prints as nothing between the commas: run() was not called. The
  // single instance is the one made above, and its view is now visible.
  EXPECT_EQ(Text("[main.visible, globalThis.runs, running.constructor.instances.length].join()"),
            "true,,1")
      << "shown again, no second instance started";
  // The list of reported errors must be empty; otherwise the first one is printed as the reason.
  EXPECT_TRUE(reported_.empty()) << (reported_.empty() ? "" : reported_.front());
}

}  // namespace
}  // namespace orv::test
