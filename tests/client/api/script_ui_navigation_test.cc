// The navigation script classes UINavigation, UINavigationNode and
// UINavigationNodes on the stand-in's navigation seed: the tree built from a
// list the script sets, the searches with each argument form and their
// errors, handlers, icons, lists, moving an application by adding it, and
// the launches a double click starts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "client/api/classes/navigation_js.h"
#include "client/apps/application.h"
#include "client/script_promise.h"
#include "client/ui/navigation_launch.h"
#include "client/ui/recording_ui_host.h"
#include "client/ui/seed_copy.h"
#include "client/ui/ui_navigation.h"
#include "client/ui/ui_script_session.h"
#include "rtl/main_thread_queue.h"
#include "runner/runner.h"

namespace orv::test {
namespace {

// The fixtures macro has to expand to a string literal, since it is joined to the path at compile
// time.
constexpr const char* kNavigationSeed = ORV_FIXTURES_DIR "/ui_navigation/seed";
// A PARENT equal to this ID puts an application directly under the root node; the move tests
// compare the records with it.
constexpr const char* kSystemID = "00000000000000000000000000810200";

// The suite's tests share one server, while each test sets the source again and so starts from a
// newly built tree. A change saved to the server's records would outlast the test that made it,
// which is why the moves have a suite of their own.
class ScriptUINavigation : public UIScriptSession {
 protected:
  static void SetUpTestSuite() { StartServer(kNavigationSeed); }

  void SetUp() override {
    UIScriptSession::SetUp();
    // Has to follow the base's SetUp, because SetSource reads the applications through session_
    // and evaluates script.
    SetSource();
  }
  // The script's `UI.navigation.source` set to a list read natively (global
  // `apps`), and a few helpers.
  void SetSource() {
    RefPtr<TApplications> apps = New<TApplications>(session_.get(), nullptr);
    apps->Open();
    // Makes the native list the script's global `apps`, which the next script assigns and a later
    // test compares with nav.source.
    Give("apps", apps.get());
    // shape writes a node with children as its text and the children in brackets, and a leaf as
    // its text alone, so a Tools node without children reads "Tools" and not "Tools()". It walks a
    // list by length and index only. texts joins the texts of a real array, such as findAll
    // answers.
    Eval<void>(
        "UI.navigation.source = apps;"
        "globalThis.nav = UI.navigation;"
        "globalThis.shape = n => n.nodes.length ? n.text + '(' +"
        "  Array.from({ length: n.nodes.length }, (_, i) => shape(n.nodes[i])).join(', ') + ')'"
        "  : n.text;"
        "globalThis.texts = nodes => nodes.map(n => n.text).join();");
  }
  // The message the code throws, or "no error".
  std::string Thrown(std::string_view code) {
    // The code runs as statements in a function of its own, so its constants stay local and its
    // value is dropped. A thrown value without a message, even null, is turned into text itself.
    return Text("(() => { try { " + std::string(code) +
                "; return 'no error'; } catch (e) { return String(e?.message ?? e); } })()");
  }
  // One round of both queues: the messages of the script context first, then the work waiting for
  // the main thread.
  void Pass() {
    session_->JSContextProcessMessages(true);
    CheckSynchronize();
  }
  // Gives up quietly after 2000 rounds, so a caller must check the condition again afterwards. A
  // condition that already holds runs no round.
  void PassUntil(const std::function<bool()>& done) {
    for (int round = 0; round < 2000 && !done(); ++round) Pass();
  }
};

// The seed's tree as shape writes it: three nodes under the root, six under Tools.
constexpr const char* kDemoTree =
    "System(Tools(Editor, Module, No index, Empty category, Broken, Waiting), Shop, Container)";

TEST_F(ScriptUINavigation, TheSourceBuildsTheTreeAndReadsBack) {
  EXPECT_EQ(Text("String(nav.source === apps)"), "true");
  EXPECT_EQ(Text("shape(nav.root)"), kDemoTree);
  // join writes null and undefined as nothing, so the empty fields are the root's parent and the
  // indexes 3 and -1, both outside a list of three. The identity checks need repeated reads to
  // answer the same script object.
  EXPECT_EQ(Text("[UI.navigation === nav, nav.root === nav.root, nav.root.parent,"
                 " nav.root.nodes.length, nav.root.nodes[0].parent === nav.root,"
                 " nav.root.nodes[0] instanceof UINavigationNode,"
                 " nav.root.nodes instanceof UINavigationNodes, nav.root.nodes[3],"
                 " nav.root.nodes[-1], nav.root.app.name].join('|')"),
            "true|true||3|true|true|true|||System");
  // Without host nothing is expanded or focused.
  EXPECT_EQ(Text("(() => { const n = nav.root.nodes[0]; n.expand(true); n.focus();"
                 " n.expanded = true; return [n.expanded, n.focused, nav.focused,"
                 " typeof n.collapse()].join('|'); })()"),
            "false|false||undefined");
  // Unlike expansion and focus, visible and searchBox keep their values without a host: hide()
  // clears visible, setting it brings it back, and searchBox starts as true.
  EXPECT_EQ(Text("(() => { nav.hide(); const r = [nav.visible]; nav.visible = true;"
                 " r.push(nav.visible, nav.searchBox); nav.searchBox = false;"
                 " r.push(nav.searchBox, typeof nav.lock(), typeof nav.unlock());"
                 " return r.join(); })()"),
            "false,true,true,false,undefined,undefined");
}

TEST_F(ScriptUINavigation, SearchesTakeEveryCriterionForm) {
  struct Case {
    const char* criterion;
    // The text of the node found, or empty when nothing matches.
    const char* found;
  };
  // A string is matched against the application's name, with its case, and not against the node's
  // text. A class counts by its __desc.__name if it has one, otherwise by its own name, and a
  // plain function carrying such a __desc counts as a class too. Other functions are comparers,
  // whose truthy answer is a hit, so 'yes' matches and 0 does not. In the last case several nodes
  // fit and the first in tree order wins; `?.` covers nodes without an application.
  const Case cases[] = {
      {"'Tools.Editor'", "Editor"},
      {"'tools.editor'", ""},
      {"class Tools {}", "Tools"},
      {"class Anything { static __desc = { __name: 'Tools.Module' } }", "Module"},
      {"(() => { const f = function () {}; f.__desc = { __name: 'WEB.Shop' }; return f; })()",
       "Shop"},
      {"nav.find('Tools.Broken').app", "Broken"},
      {"function (n) { return n.text === 'Waiting'; }", "Waiting"},
      {"n => n.text === 'Container' ? 'yes' : 0", "Container"},
      {"n => n.app?.name.startsWith('Tools.')", "Editor"},
  };
  for (const Case& c : cases) {
    // A search without a hit raises nothing; the missing node becomes the empty text here.
    EXPECT_EQ(Text("String(nav.find(" + std::string(c.criterion) + ")?.text ?? '')"), c.found)
        << c.criterion;
  }
  // The comparer sees System, Tools, Editor and Module, which makes four calls: the root itself is
  // searched, and a node comes before its children.
  EXPECT_EQ(Text("(() => { let calls = 0; const hit = nav.find(n => { calls++;"
                 " return n.text === 'Module'; }); return hit.text + ':' + calls; })()"),
            "Module:4")
      << "depth first, stopping at the first hit";
  // Hits come in tree order. Tools is left out because its name has no dot after it.
  EXPECT_EQ(Text("texts(nav.findAll(n => n.app?.name.startsWith('Tools.')))"),
            "Editor,Module,No index,Empty category,Broken,Waiting");
  // A search by application and one by its name answer the same node object, in a true array.
  EXPECT_EQ(Text("(() => { const app = nav.find('Tools.Editor').app;"
                 " const byApp = nav.findAll(app), byName = nav.findAll(app.name);"
                 " return [Array.isArray(byApp), byApp.length, byApp[0] === byName[0]].join();"
                 " })()"),
            "true,1,true");
  // The null of find joins as nothing and the empty array has length 0, hence ",0".
  EXPECT_EQ(Text("[nav.find('Nope'), nav.findAll('Nope').length].join()"), ",0");
  // A piece of script, not a node: it is searched for anew wherever it is inserted.
  const std::string tools = "nav.find('Tools')";
  // Only the subtree of Tools is searched, and three of its texts have six letters.
  EXPECT_EQ(Text("texts(" + tools + ".findAll(n => n.text.length === 6))"), "Editor,Module,Broken");
  // A node's own search starts with the node itself.
  EXPECT_EQ(Text(tools + ".find(class Tools {}).text"), "Tools");

  // An anonymous class passed as an argument has an empty name, which leaves nothing to search
  // for. An empty __name is refused in the same way.
  EXPECT_EQ(Thrown("nav.find(class {})"), TUINavigationNodeJS::kClassWithoutName);
  EXPECT_EQ(Thrown("nav.findAll(class { static __desc = { __name: '' } })"),
            TUINavigationNodeJS::kClassWithoutName);
  EXPECT_EQ(Thrown(tools + ".find(class {})"), TUINavigationNodeJS::kClassWithoutName);
  // An explicit undefined or null is an error and not a search that finds nothing.
  for (const char* value : {"42", "undefined", "{}", "null"})
    EXPECT_EQ(Thrown("nav.find(" + std::string(value) + ")"), TUINavigationNodeJS::kNoCriterion)
        << value;
  EXPECT_EQ(Thrown(tools + ".findAll(true)"), TUINavigationNodeJS::kNoCriterion);
  EXPECT_NE(Thrown("nav.find(n => { throw new Error('stop'); })").find("stop"), std::string::npos)
      << "the comparer's error ends the search";
}

TEST_F(ScriptUINavigation, IsChildOfTakesNamesClassesAndApplications) {
  Eval<void>("globalThis.editor = nav.find('Tools.Editor');");
  // The whole chain of parents counts, so Editor is a child of System as well as of Tools, but not
  // of itself. Shop stands beside Tools and is no ancestor.
  EXPECT_EQ(Text("[editor.isChildOf('Tools'), editor.isChildOf('System'),"
                 " editor.isChildOf('Tools.Editor'), editor.isChildOf('WEB.Shop'),"
                 " editor.isChildOf(class System {}), editor.isChildOf(nav.find('Tools').app),"
                 " editor.isChildOf(class X { static __desc = { __name: 'Tools' } })].join()"),
            "true,true,false,false,true,true,true");
  // There is no comparer form here: a function without a __desc is refused, and a nameless class
  // gets this same error instead of the one the searches raise.
  for (const char* value : {"n => true", "function () { return true; }", "class {}", "5", "null"})
    EXPECT_EQ(Thrown("editor.isChildOf(" + std::string(value) + ")"),
              TUINavigationNodeJS::kNoAncestor)
        << value;
}

// With a value a handler is exchanged; without one (or undefined) the node
// acts and answers the handler's result, or the commands of its menu.
TEST_F(ScriptUINavigation, HandlersAreExchangedAndFired) {
  // The first click(f) answers undefined, as there was no handler before. click() then runs f with
  // the node as `this`, so calls is 1. Exchanging it for () => 0 hands f back, and
  // click(undefined) fires the new one, answering 0 with calls still 1. dblClick and doubleClick
  // share one handler: set through the first, it fires through the second and brings calls to 2. A
  // 0 counts as a value, so it takes the handler out, and the menu then has no commands.
  EXPECT_EQ(Text("(() => { const n = nav.find('Tools.Module'); let calls = 0;"
                 " const f = function () { calls++; return this === n; };"
                 " const r = [typeof n.click(f), n.click(), calls];"
                 " r.push(n.click(() => 0) === f, n.click(undefined), calls);"
                 " r.push(n.dblClick(f) === undefined, n.doubleClick(), calls,"
                 " n.doubleClick(0) === f);"
                 " const m = () => [{ label: 'M', command() {} }];"
                 " r.push(n.contextMenu(m) === undefined,"
                 " n.contextMenu(undefined).map(c => c.label).join(), n.contextMenu(0) === m,"
                 " n.contextMenu().length);"
                 " return r.join(); })()"),
            "undefined,true,1,true,0,1,true,true,2,true,true,M,true,0");
}

TEST_F(ScriptUINavigation, NodeTextsFilesAndIcons) {
  // Icons that name nothing are accepted and read back empty. The number given to overlayIcon
  // raises no error, while icon refuses one below.
  EXPECT_EQ(Text("(() => { const n = nav.find('Tools.Module'); n.text = 'Mod';"
                 " const r = [n.text, n.file, n.icon];"
                 " n.icon = 'no such icon'; n.stateIcon = 'x'; n.overlayIcon = 7;"
                 " r.push(n.icon, n.stateIcon, n.overlayIcon); return r.join('|'); })()"),
            "Mod|||||");
  for (const char* value : {"5", "{}", "null", "true"})
    EXPECT_EQ(Thrown("nav.root.icon = " + std::string(value)), TUINavigationNodeJS::kIconValue)
        << value;
  // Binding an application takes its label.
  EXPECT_EQ(Text("(() => { const n = nav.find('Tools').nodes.add('free');"
                 " n.app = nav.find('WEB.Shop').app; return [n.text, n.app.name].join(); })()"),
            "Shop,WEB.Shop");
  // The root refuses another node's application, whereas the free node above took one.
  EXPECT_EQ(Thrown("nav.root.app = nav.find('Tools').app"), TUINavigationNode::kRootApplication);
}

TEST_F(ScriptUINavigation, ListsAddAppendRemoveAndClear) {
  // The steps below share this list, and each relies on what the earlier ones left in it.
  Eval<void>("globalThis.tools = nav.find('Tools'); globalThis.list = tools.nodes;");
  // The six seeded children hold the indexes 0 to 5, so the folder lands at 6. A node added by
  // text has no application, which leaves the last field empty.
  EXPECT_EQ(Text("(() => { const n = list.add('Folder'); return [n.text, n.parent === tools,"
                 " list.length, list[6] === n, n.app].join('|'); })()"),
            "Folder|true|7|true|");
  EXPECT_EQ(Thrown("list.add(5)"), TUINavigationNodesJS::kAddValue);
  EXPECT_EQ(Thrown("list.add(null)"), TUINavigationNodesJS::kAddValue);

  // The root node's list ignores remove, whatever the value.
  EXPECT_EQ(Text("(() => { nav.root.nodes.remove('Tools'); nav.root.nodes.remove(42);"
                 " nav.root.nodes.remove(nav.root.nodes[0]); return String(nav.root.nodes.length);"
                 " })()"),
            "3");
  // An entry can be named by application name, application or node. Module and Broken go first,
  // then list[0], which is Editor. 'Nope' matches nothing, and 'WEB.Shop' is not in this list, so
  // both leave everything as it is; Shop is still found under the root below.
  EXPECT_EQ(Text("(() => { list.remove('Tools.Module'); list.remove(nav.find('Tools.Broken').app);"
                 " list.remove(list[0]); list.remove('Nope'); list.remove('WEB.Shop');"
                 " return texts(Array.from({ length: list.length }, (_, i) => list[i])); })()"),
            "No index,Empty category,Waiting,Folder");
  EXPECT_EQ(Thrown("list.remove({})"), TUINavigationNodesJS::kRemoveValue);

  // An appended node keeps its owner.
  EXPECT_EQ(Text("(() => { const shop = nav.find('WEB.Shop'); list.append(shop);"
                 " return [list[list.length - 1] === shop, shop.parent === nav.root,"
                 " nav.root.nodes.length].join(); })()"),
            "true,true,3");
  // Tools and the root are ancestors of list[0], so appending either would close a circle in the
  // tree, and a walk such as shape would not end. Values that are not nodes get the same error.
  for (const char* value : {"tools", "nav.root", "42", "undefined"})
    EXPECT_EQ(Thrown("list[0].nodes.append(" + std::string(value) + ")"),
              TUINavigationNodesJS::kAppendValue)
        << value;
  // Clearing drops the appended Shop from this list only; its owner, the root, still shows it.
  EXPECT_EQ(Text("list.clear(); [list.length, shape(nav.root)].join('|')"),
            "0|System(Tools, Shop, Container)");
}

TEST_F(ScriptUINavigation, MembersReachTheNavigationHost) {
  RefPtr<TRecordingUIHost> host = New<TRecordingUIHost>();
  host->AttachTo(*ui_);
  // Lets the read of `expanded` below come back true; without a host the same read answered false.
  host->nodeExpanded = true;
  EXPECT_EQ(Text("(() => { const t = nav.find('Tools'); t.expand(true); t.collapse();"
                 " t.expanded = true; const r = [t.expanded]; nav.hide(); nav.visible = false;"
                 " nav.visible = true; nav.searchBox = false; nav.lock(); nav.unlock(); t.focus();"
                 " r.push(nav.focused === t, t.focused); t.text = 'T2'; t.text = 'T2';"
                 " const n = t.nodes.add('new'); t.nodes.remove(n); return r.join(); })()"),
            "true,true,true");
  // The whole record is compared, so an extra call fails the test too. The second flag of
  // OnNodeExpand is true only for expand(true). Hiding twice, or setting the same text twice,
  // reports once. nav.focused and t.focused each ask the host. The new node reports its text
  // before it is added, so OnNodeUpdate new comes ahead of OnNodeAdd.
  EXPECT_EQ(
      host->lines,
      (std::vector<std::string>{
          "OnNodeExpand Tools true true", "OnNodeExpand Tools false false",
          "OnNodeExpand Tools true false", "OnGetNodeExpanded Tools", "OnNavigationShow false",
          "OnNavigationShow true", "OnShowSearchBox false", "OnNavigationViewLock",
          "OnNavigationViewUnlock", "OnSetFocused Tools", "OnGetFocused", "OnGetFocused",
          "OnNodeUpdate T2", "OnNodeUpdate new", "OnNodeAdd T2 new", "OnNodeDelete T2 new"}));
}

// The demo user may not change applications.
TEST_F(ScriptUINavigation, AFailedSaveAddsNoNode) {
  // The error's text is left open; what counts is that the script hears of the failure and that
  // the tree stays as it was.
  EXPECT_NE(Thrown("nav.root.nodes.add(nav.find('Tools.Editor').app)"), "no error");
  EXPECT_EQ(Text("shape(nav.root)"), kDemoTree) << "nothing moved";
}

// A session of the administrator, on a server of its own: the moves change
// the seed's records.
class ScriptUINavigationMoves : public ScriptUINavigation {
 protected:
  // Calls UIScriptSession's SetUp directly to put the login in between: the source has to be read
  // through the administrator's session.
  void SetUp() override {
    UIScriptSession::SetUp();
    LogIn("root", "root");
    SetSource();
  }
};

TEST_F(ScriptUINavigationMoves, AddingAnApplicationMovesIt) {
  // Taken before the first move, so that the later checks count only this test's writes.
  const std::size_t edits = RequestsTo(*server_, "/document/edit").size();
  // The node under Tools goes when the one under the root is added, so a single node for the
  // application remains.
  EXPECT_EQ(
      Text("(() => { const app = nav.find('Tools.Editor').app;"
           " const n = nav.root.nodes.add(app);"
           " return [n.app === app, n.parent === nav.root, nav.findAll('Tools.Editor').length,"
           " texts(Array.from({ length: nav.find('Tools').nodes.length },"
           "   (_, i) => nav.find('Tools').nodes[i]))].join('|'); })()"),
      "true|true|1|Module,No index,Empty category,Broken,Waiting");
  EXPECT_EQ(RequestsTo(*server_, "/document/edit").size(), edits + 1) << "saved once";
  // A list opened anew, so the check does not lean on the tree that the script has just changed.
  RefPtr<TApplications> apps = New<TApplications>(session_.get(), nullptr);
  apps->Open();
  TApplication* editor = nullptr;
  for (std::int32_t i = 0; i < apps->Count(); ++i)
    if (apps->Get(i)->GetName() == "Tools.Editor") editor = apps->Get(i);
  ASSERT_NE(editor, nullptr) << "the record is kept";
  EXPECT_EQ(V2Str(editor->GetValueByName("PARENT")), kSystemID);

  // Being edited, the record is changed but not saved; already in place,
  // nothing is written.
  TApplication* module = ui_->Navigation()->FindApp("Tools.Module")->App();
  // From here the record is in an edit begun outside the navigation, so the move may set PARENT
  // but must leave saving to whoever began it.
  module->Edit();
  EXPECT_EQ(Text("(() => { nav.root.nodes.add(nav.find('Tools.Module').app);"
                 " return String(nav.find('Tools.Module').parent === nav.root); })()"),
            "true");
  EXPECT_EQ(V2Str(module->GetValueByName("PARENT")), kSystemID);
  EXPECT_TRUE(module->IsEditing());
  // Broken is already under Tools, and adding it there again must not make a second node.
  EXPECT_EQ(Text("(() => { const app = nav.find('Tools.Broken').app;"
                 " nav.find('Tools').nodes.add(app);"
                 " return String(nav.findAll('Tools.Broken').length); })()"),
            "1");
  // Covers both steps above: neither the record in editing nor the one already in place was sent.
  EXPECT_EQ(RequestsTo(*server_, "/document/edit").size(), edits + 1) << "nothing more written";
}

// ---- Launches ------------------------------------------------------------------------------

// The navigation seed with an editor that counts its runs and an
// application whose module lacks its class, a recording host attached.
class ScriptUILaunches : public ScriptUINavigation {
 protected:
  // Hides the base's version so that the server starts on the extended copy, and only after the
  // files and records have been written into it.
  static void SetUpTestSuite() {
    // Works on a copy because the other suites start their servers on the seed itself.
    seed_ = new SeedCopy(kNavigationSeed);
    // The exported class bears the last part of the application's name. Its run() leaves a count
    // and the instance in globals, where the test reads them.
    seed_->Write("files/Tools.Editor/index.mjs",
                 "export class Editor extends App {\n"
                 "  async run() {\n"
                 "    globalThis.editorRuns = (globalThis.editorRuns ?? 0) + 1;\n"
                 "    globalThis.editor = this;\n"
                 "  }\n"
                 "}\n");
    // The module itself loads, so the launch gets as far as looking for the class.
    seed_->Write("files/Tools.Classless/index.mjs", "export const nothing = 1;\n");
    seed_->Append("records.json",
                  R"({"CLASS": "SYS$APP", "ID": "00000000000000000000000000810230", "fields": )"
                  R"({"NAME": "Tools.Classless", "LABEL": "Classless", "TYP": "A", )"
                  R"("PARENT": "00000000000000000000000000810201"}, "files": [{"name": )"
                  R"("index.mjs", "path": "files/Tools.Classless/index.mjs"}]})");
    // Must carry the same ID as the record appended above.
    seed_->Append("acls.json", R"({"CLASS": "SYS$APP", "ID": "00000000000000000000000000810230", )"
                               R"("ACL": "demo:x"})");
    StartServer(seed_->Path());
  }
  static void TearDownTestSuite() {
    // The base's teardown comes first, since the server was started on the copy deleted next.
    ScriptUINavigation::TearDownTestSuite();
    delete seed_;
    seed_ = nullptr;
  }
  void SetUp() override {
    ScriptUINavigation::SetUp();
    host_ = New<TRecordingUIHost>();
    host_->AttachTo(*ui_);
  }
  void TearDown() override {
    // The host was attached to ui_, so its reference is held until the base's teardown is done.
    ScriptUINavigation::TearDown();
    host_.reset();
  }
  // Double-clicks the application's node from script and waits for the
  // launch to end.
  TUINavigationNode* Launch(const std::string& app) {
    TUINavigationNode* node = ui_->Navigation()->FindApp(app);
    EXPECT_NE(node, nullptr) << app;
    // EXPECT_NE does not leave the function, and the ASSERT forms need a void one, so null is
    // caught here before the node is used.
    if (node == nullptr) return nullptr;
    EXPECT_EQ(Text("typeof nav.find('" + app + "').dblClick()"), "undefined");
    // dblClick() returns before the launch is over; the node's RunningApp is watched until it
    // clears.
    PassUntil([&] { return !node->RunningApp(); });
    // Fails when PassUntil ran out of rounds with the launch still going.
    EXPECT_FALSE(node->RunningApp()) << app;
    return node;
  }
  std::string Recent() {
    return V2Str(session_->GetLocalSettings()->ValueDefault(kRecentAppsSetting, Variant("")));
  }

  // Owned by the suite: made in SetUpTestSuite, deleted in TearDownTestSuite and shared by the
  // tests between.
  static inline SeedCopy* seed_ = nullptr;
  RefPtr<TRecordingUIHost> host_;
};

TEST_F(ScriptUILaunches, ADoubleClickStartsTheApplicationAndMakesItRecent) {
  // Drops what the host recorded before the launch.
  host_->Clear();
  Launch("Tools.Editor");
  // A count of 1 shows that one double click runs the application once.
  EXPECT_EQ(Text("[globalThis.editorRuns, editor.constructor.name, editor instanceof App].join()"),
            "1,Editor,true");
  // Compares only the beginning, so the application must come first while older entries may follow
  // it.
  EXPECT_EQ(Recent().substr(0, std::string("Tools.Editor").size()), "Tools.Editor");
  EXPECT_EQ(host_->Lines("OnMainView"),
            (std::vector<std::string>{"OnMainViewLock", "OnMainViewUnlock"}))
      << "the view is locked while the instance is made";
  EXPECT_TRUE(reported_.empty()) << (reported_.empty() ? "" : reported_.front());
}

TEST_F(ScriptUILaunches, AWebPageLaunchKeepsTheLabelAsData) {
  // As the runner evaluates it: the page classes the launcher extends.
  session_->JSEval<void>(Environment().AppsRootDir() + "dummyuibase.js", runner::UiStubScript());
  // Holds a double quote, a backslash, a template expression and backticks, so a label pasted into
  // script source unescaped would end its string or run the assignment.
  const std::string label = "Sh\"op \\ ${globalThis.injected = 1} `x`";
  // Written as the server would have sent it.
  TApplication* shop = ui_->Navigation()->FindApp("WEB.Shop")->App();
  shop->InternalSetValueByIndex(shop->IndexOfField("LABEL"), Variant(label), false);
  Launch("WEB.Shop");
  // findLast takes the latest description with this ID, and its label must match character for
  // character, escapes included.
  EXPECT_EQ(Text("App.__descs.findLast(d => d.__id === '00000000000000000000000000810208')"
                 ".__label"),
            label);
  // Still undefined, so the assignment inside the label was not evaluated.
  EXPECT_EQ(Text("String(globalThis.injected)"), "undefined");
  EXPECT_TRUE(reported_.empty()) << (reported_.empty() ? "" : reported_.front());
}

TEST_F(ScriptUILaunches, AModuleWithoutItsClassIsAWarning) {
  // Also checks that a launch that cannot start its application still ends, as Launch waits for
  // RunningApp to clear.
  Launch("Tools.Classless");
  // The class looked for is the last part of the application's name: Classless for
  // Tools.Classless.
  EXPECT_TRUE(
      Reported("Cannot start app Tools.Classless. Classless class does not exist in "
               "app:Tools.Classless"))
      << (reported_.empty() ? "nothing reported" : reported_.front());
}

}  // namespace
}  // namespace orv::test
