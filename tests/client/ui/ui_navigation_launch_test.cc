// Navigation launch: the launcher texts against golden files (written from
// the templates as they are specified), values that stay data in their
// literals (checked by node's parser), the web address, the launch script's
// name, the recent-applications list, and the node's click, double-click
// and context menu on the navigation seed: the branches of a double click,
// the guard against a second launch, which ends with the script context,
// and a launch whose evaluation fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/apps/application_cache.h"
#include "client/apps/command.h"
#include "client/ui/navigation_launch.h"
#include "client/ui/ui_navigation.h"
#include "client/ui/ui_script_session.h"
#include "common/exceptions.h"
#include "rtl/scratch_dir.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// ORV_FIXTURES_DIR has to be a string literal, because the path is joined to it at compile time.
constexpr const char* kFixtures = ORV_FIXTURES_DIR "/ui_navigation";
constexpr const char* kId = "00000000000000000000000000810208";

// A file that cannot be opened yields an empty string, so a missing golden file shows up as a text
// mismatch and not as an error of its own. Binary mode keeps line endings as they are, which makes
// the comparison byte for byte.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Has node parse the text without running it: --check reads the file and reports through its exit
// status. The result is also false when node itself cannot be started, so node must be on the path
// of the test run.
bool NodeParses(const std::string& text) {
  ScratchDir dir;
  const std::string file = dir.path() + "/launch.js";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before node opens it.
  std::ofstream(file, std::ios::binary) << text;
  return std::system(("node --check '" + file + "' > /dev/null 2>&1").c_str()) == 0;
}

TEST(NavigationLaunchText, TheLaunchersAreTheTemplatesFilledIn) {
  TNavigationLaunchValues shop;
  shop.app = "WEB.Shop";
  shop.appClass = "Shop";
  shop.label = "Shop";
  shop.description = "The shop";
  shop.id = kId;
  shop.url = NavigationWebUrl(shop.app);
  TNavigationLaunchValues web;
  web.app = "WEB.Tools";
  web.appClass = "Tools";
  web.label = "Tools";
  web.id = kId;
  web.lastWrite = "2024-01-15T10:30:00.000Z";
  // The copies differ from their originals just in the flags set below, so a difference between
  // two golden files of a pair comes from those flags.
  TNavigationLaunchValues reloadingWeb = web;
  reloadingWeb.reload = true;
  TNavigationLaunchValues editor;
  editor.app = "Tools.Editor";
  editor.appClass = "Editor";
  editor.lastWrite = "2024-01-15T10:30:00.000Z";
  TNavigationLaunchValues reshowing = editor;
  reshowing.reload = true;
  reshowing.reshow = true;
  struct Case {
    TNavigationLaunch kind;
    // Points at the locals above, which outlive the loop.
    const TNavigationLaunchValues* values;
    const char* golden;
  };
  const Case cases[] = {
      {TNavigationLaunch::Html, &shop, "launch_html_web_shop.js"},
      {TNavigationLaunch::ScriptWeb, &web, "launch_script_web.js"},
      {TNavigationLaunch::ScriptWeb, &reloadingWeb, "launch_script_web_reload.js"},
      {TNavigationLaunch::Default, &editor, "launch_default.js"},
      {TNavigationLaunch::Default, &reshowing, "launch_default_reload_reshow.js"},
  };
  for (const Case& c : cases) {
    const std::string text = NavigationLaunchText(c.kind, *c.values);
    EXPECT_EQ(text, ReadFile(fs::path(kFixtures) / c.golden)) << c.golden;
    // Checked besides the comparison, since a golden file with a syntax error would match an
    // equally wrong launcher.
    EXPECT_TRUE(NodeParses(text)) << c.golden;
  }
}

TEST(NavigationLaunchText, ValuesStayDataInTheirLiterals) {
  TNavigationLaunchValues values;
  values.app = "WEB.Odd\"name";
  values.appClass = "Odd";
  // Holds what could end or alter a literal: quotes, a backslash, a line break, a template
  // substitution, a placeholder and, as its last three bytes, the UTF-8 form of U+2028, which
  // JavaScript counts as a line terminator.
  values.label = "a \"quoted\" \\ label\r\nwith ${x} and {ID} and \xe2\x80\xa8";
  values.description = "{URL}";
  values.id = kId;
  values.url = "/web/x\"y";
  // Looks like a placeholder too, so a second replacement pass over inserted values would change
  // it.
  values.lastWrite = "{APP}";
  for (TNavigationLaunch kind :
       {TNavigationLaunch::Html, TNavigationLaunch::ScriptWeb, TNavigationLaunch::Default}) {
    values.reload = true;
    const std::string text = NavigationLaunchText(kind, values);
    EXPECT_TRUE(NodeParses(text)) << text;
    // The label's "{ID}" and the description's "{URL}" were not read as
    // placeholders again.
    if (kind != TNavigationLaunch::Default) {
      EXPECT_NE(text.find("and {ID} and"), std::string::npos);
      EXPECT_NE(text.find("__desc: \"{URL}\""), std::string::npos);
    }
  }
  // The class name is held to stricter rules than the other values: a hyphen, or quotes and
  // brackets as in the next case, make the call throw instead of being escaped. The two kinds
  // tried show that the check is not tied to one template.
  values.appClass = "Bad-Class";
  EXPECT_THROW(NavigationLaunchText(TNavigationLaunch::Default, values), EClientError);
  values.appClass = "x\");evil(\"";
  EXPECT_THROW(NavigationLaunchText(TNavigationLaunch::Html, values), EClientError);
}

TEST(NavigationLaunchText, WebAddressesScriptNamesAndRecentApplications) {
  // A leading "WEB" is cut off together with a dot that follows it, so "WEB.Shop" and "WEBSHOP"
  // lose their prefix and plain "WEB" leaves an empty name. The prefix is case-sensitive:
  // "Web.Shop" stays whole.
  const std::pair<const char*, const char*> urls[] = {{"WEB.Shop", "/web/Shop"},
                                                      {"WEBSHOP", "/web/SHOP"},
                                                      {"WEB", "/web/"},
                                                      {"Web.Shop", "/web/Web.Shop"},
                                                      {"Tools.Editor", "/web/Tools.Editor"}};
  for (const auto& [name, url] : urls) EXPECT_EQ(NavigationWebUrl(name), url) << name;

  EXPECT_EQ(NavigationLaunchScriptName("/cache/apps/Tools/Editor", "Tools.Editor"),
            "/cache/apps/Tools/Editor/__run.Tools.Editor.js");
  // Slashes in the name turn into underscores while dots stay, so "../../etc/x" becomes
  // ".._.._etc_x" and the script remains directly in the given folder.
  EXPECT_EQ(NavigationLaunchScriptName("/cache/apps/x", "../../etc/x"),
            "/cache/apps/x/__run..._.._etc_x.js");

  // Pairs of the stored list and the list after "Tools.Editor" is launched. The name moves to the
  // front, an earlier entry of the same name is dropped, and six entries are kept: with A to F
  // stored, F falls out. Names compare case-sensitively, so "tools.editor" stays as a separate
  // entry.
  const std::pair<const char*, const char*> recent[] = {
      {"", "Tools.Editor"},
      {"A#_#Tools.Editor#_#B", "Tools.Editor#_#A#_#B"},
      {"Tools.Editor", "Tools.Editor"},
      {"A#_#B#_#C#_#D#_#E#_#F", "Tools.Editor#_#A#_#B#_#C#_#D#_#E"},
      {"tools.editor#_#A", "Tools.Editor#_#tools.editor#_#A"},
  };
  for (const auto& [before, after] : recent)
    EXPECT_EQ(RecentAppsWith(before, "Tools.Editor"), after) << before;
}

class UINavigationLaunch : public UIScriptSession {
 protected:
  static void SetUpTestSuite() { StartServer(ORV_FIXTURES_DIR "/ui_navigation/seed"); }

  void SetUp() override {
    // The base class must run first, as session_ and ui_ are used right after it.
    UIScriptSession::SetUp();
    RefPtr<TApplications> apps = New<TApplications>(session_.get(), nullptr);
    apps->Open();
    ui_->Navigation()->Source(apps.get());
  }
  // Uses EXPECT because gtest's ASSERT macros need a function returning void. An unknown name
  // therefore records a failure and still returns null, so callers must pass names the seed
  // contains.
  TUINavigationNode* Node(const std::string& name) {
    TUINavigationNode* node = ui_->Navigation()->FindApp(name);
    EXPECT_NE(node, nullptr) << name;
    return node;
  }
};

// Click and DblClick act when called without an argument. Given a value, they set the handler and
// answer the one set before, which is empty the first time.
TEST_F(UINavigationLaunch, HandlersRunInsteadOfTheLaunch) {
  TUINavigationNode* editor = Node("Tools.Editor");
  Give("node", editor);
  EXPECT_TRUE(editor->Click().IsEmpty()) << "no handler";
  // A function expression and not an arrow function, since the handler checks that "this" is the
  // node and an arrow function would ignore the binding.
  EXPECT_TRUE(
      editor->Click(Eval<Variant>("(function () { return this === node ? 'me' : 'other'; })"))
          .IsEmpty());
  EXPECT_EQ(V2Str(editor->Click()), "me");
  // A number is no function: the call hands back the old handler and leaves none in place.
  const Variant previous = editor->Click(Variant(5));
  EXPECT_NE(TTypeHelper::VariantAsObject<Tv8Object>(previous), nullptr);
  EXPECT_TRUE(editor->Click().IsEmpty()) << "anything but a function removes the handler";

  editor->DblClick(Eval<Variant>("(function () { return 'handled'; })"));
  EXPECT_EQ(V2Str(editor->DblClick()), "handled");
  EXPECT_FALSE(editor->RunningApp());
  // A launch leaves an entry in this cache even when it fails, as the failed launches further down
  // show, so null here means that none was started.
  EXPECT_EQ(session_->ApplicationCache().Peek("Tools.Editor"), nullptr) << "nothing launched";
}

TEST_F(UINavigationLaunch, ContextMenusComeFromTheHandlerOrTheApplication) {
  TUINavigationNode* editor = Node("Tools.Editor");
  std::vector<RefPtr<TCommand>> commands = editor->ContextMenu();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0]->Label(), "Open");
  EXPECT_TRUE(Node("Tools.Module")->ContextMenu().empty()) << "a module offers no commands";

  // The handler's plain object comes back as a command owned by the node, replacing the
  // application's "Open".
  editor->ContextMenu(Eval<Variant>("(() => [{ label: 'Mine', command() {} }])"));
  commands = editor->ContextMenu();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0]->Label(), "Mine");
  EXPECT_EQ(commands[0]->Owner(), editor);
  // An async function answers a promise even for an empty list. Setting it succeeds; the error
  // comes when the menu is asked for.
  editor->ContextMenu(Eval<Variant>("(async () => [])"));
  try {
    editor->ContextMenu();
    ADD_FAILURE() << "a promise was taken";
  } catch (const EClientError& e) {
    EXPECT_STREQ(e.what(), "Context menu handler cannot return a promise.");
  }
}

// Scripts call the node's members without an argument to perform the
// action: the handler's result comes back, and a context menu answers its
// commands, keeping the handler.
TEST_F(UINavigationLaunch, ScriptCallsWithoutArgumentsPerformTheAction) {
  TUINavigationNode* editor = Node("Tools.Editor");
  Give("node", editor);
  EXPECT_EQ(Text("String(node.click())"), "undefined") << "no handler";
  EXPECT_EQ(Text("node.click(function () { return this === node ? 'me' : 'other'; }); "
                 "node.click()"),
            "me");
  EXPECT_EQ(Text("node.dblClick(() => 'twice'); node.dblClick()"), "twice");
  // Both spellings run the one handler set through dblClick.
  EXPECT_EQ(Text("node.doubleClick()"), "twice");
  EXPECT_EQ(Text("node.contextMenu().map(c => c.label).join()"), "Open")
      << "the application's commands";
  // The final length of 1 shows that asking for the menu did not replace the handler: a second
  // call still gets its list.
  EXPECT_EQ(Text("node.contextMenu(() => [{ label: 'Mine', command() {} }]); "
                 "const menu = node.contextMenu(); "
                 "[menu.length, menu[0] instanceof Command, menu[0].label, "
                 "node.contextMenu().length].join()"),
            "1,true,Mine,1");
  EXPECT_EQ(Text("typeof node.contextMenu(undefined)"), "object") << "undefined acts too";
  EXPECT_EQ(Thrown("node.contextMenu(async () => []); node.contextMenu()"),
            "Context menu handler cannot return a promise.");
  EXPECT_FALSE(editor->RunningApp());
}

TEST_F(UINavigationLaunch, DoubleClicksLaunchOnlyWhatCanRun) {
  // A module and a category without files start nothing; an application
  // without any main file is an error.
  EXPECT_TRUE(Node("Tools.Module")->DblClick().IsEmpty());
  EXPECT_TRUE(Node("Tools.Empty")->DblClick().IsEmpty());
  EXPECT_FALSE(Node("Tools.Module")->RunningApp());
  try {
    Node("Tools.NoIndex")->DblClick();
    ADD_FAILURE() << "launched without index";
  } catch (const EClientError& e) {
    EXPECT_STREQ(e.what(), "Application is missing index file and cannot be run!");
  }
  // The missing index file is thrown to the caller of DblClick and does not arrive as a report as
  // well.
  EXPECT_TRUE(reported_.empty());
}

TEST_F(UINavigationLaunch, AFailedLaunchClearsTheGuardAndIsReported) {
  struct Case {
    const char* app;
    const char* reported;
  };
  // An empty text: any report.
  const Case cases[] = {
      {"Tools.Broken", "broken module"},  // the default launch
      {"WEB.Shop", ""},                   // the HTML launch: no page classes here
  };
  for (const Case& c : cases) {
    TUINavigationNode* node = Node(c.app);
    node->DblClick();
    // DblClick returns before the launch has failed, so messages are processed until the guard is
    // down and the report is in. The two checks after it tell which of these is missing.
    PumpUntil([&] { return !node->RunningApp() && Reported(c.reported); });
    EXPECT_FALSE(node->RunningApp()) << c.app;
    EXPECT_TRUE(Reported(c.reported)) << c.app;
    // The failed launch stays in the cache under the application's name, and its entry refers to
    // the node's own application object.
    TApplicationCacheEntry* entry = session_->ApplicationCache().Peek(c.app);
    ASSERT_NE(entry, nullptr) << c.app;
    // The cast gives both sides the same interface type, so this compares identity.
    EXPECT_EQ(entry->Application.get(), static_cast<IApplication*>(node->App())) << c.app;
  }
  EXPECT_EQ(V2Str(session_->GetLocalSettings()->ValueDefault(kRecentAppsSetting, Variant(""))), "")
      << "a failed launch is not recent";
}

TEST_F(UINavigationLaunch, ASecondDoubleClickWaitsForTheFirstLaunch) {
  TUINavigationNode* node = Node("Tools.Waiting");  // its module never finishes loading
  node->DblClick();
  // A fixed number of rounds, because a launch that never ends offers no condition to wait for.
  for (int round = 0; round < 20; ++round) session_->JSContextProcessMessages(false);
  EXPECT_TRUE(node->RunningApp());
  // Counted before the second double click, so that a report caused by it would show below.
  const std::size_t reports = reported_.size();
  EXPECT_TRUE(node->DblClick().IsEmpty());
  for (int round = 0; round < 20; ++round) session_->JSContextProcessMessages(false);
  EXPECT_TRUE(node->RunningApp());
  EXPECT_EQ(reported_.size(), reports);
}

TEST_F(UINavigationLaunch, ALaunchLeftWaitingEndsWithItsScriptContext) {
  // Keeps the node alive through the destruction of the script context, so that its guard can
  // still be read afterwards.
  RefPtr<TUINavigationNode> node(Node("Tools.Waiting"));
  node->DblClick();
  for (int round = 0; round < 20; ++round) session_->JSContextProcessMessages(false);
  ASSERT_TRUE(node->RunningApp());
  session_->JSContextDestroy();
  EXPECT_FALSE(node->RunningApp()) << "the next double click launches again";
}

}  // namespace
}  // namespace orv::test
