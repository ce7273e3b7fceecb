// The UI manager without a host and with a test-double host, the navigation
// searches on a hand-built tree, and the application lookup of module
// resolution.
#include "client/apps/application_cache.h"
#include "client/apps/applications/apps_support.h"
#include "client/ui/recording_ui_host.h"
#include "client/ui/ui_manager.h"
#include "client/ui/ui_navigation.h"
#include "common/variant_utils.h"

namespace orv::test {
namespace {

// Runs the session's UI manager without a host, with a recording host, and as the owner of the
// navigation tree that application lookups consult. Session calls go to the fake server session,
// so an answer has to be queued before the step that reads it, and an empty log proves that a step
// asked the server nothing. GetUIManager makes the manager on first use and keeps it until
// ReleaseUIManager; UIManagerCreated only reports whether there is one. The later tests build a
// small tree and search it, clear it, drop it with its manager, or let a cache lookup find an
// application in it.
TEST_F(ApplicationsTest, WithoutHostEveryCallAnswersItsDefault) {
  TUIManager* ui = session_.GetUIManager();
  EXPECT_EQ(session_.GetUIManager(), ui);
  EXPECT_EQ(ui->HWND(), -1);
  EXPECT_EQ(ui->Cursor(), 0);
  ui->Cursor(3);
  ui->LockUI();
  ui->UnlockUI();
  ui->Alert("a");
  ui->SetDefaultPrinter("p");
  EXPECT_FALSE(ui->Confirm("sure?"));
  EXPECT_TRUE(ui->Prompt("name?", "x").IsEmpty());
  EXPECT_TRUE(ui->Browse(Variant()).IsEmpty());
  EXPECT_TRUE(ui->ToastNotify(Variant("c"), Variant("t"), Variant(), Variant()).IsEmpty());
  EXPECT_TRUE(ui->Printers().IsEmpty());
  EXPECT_EQ(ui->SelectPrinter(), "");
  EXPECT_EQ(ui->GetDefaultPrinter(), "");
  EXPECT_TRUE(ui->Sessions().IsEmpty());
  EXPECT_EQ(ui->Navigation(), ui->Navigation());
  ui->Clear();
  ui->ShowObjectProperties(nullptr);
  // Making the manager and its navigation, and each call above, sends nothing to the server.
  EXPECT_TRUE(fake_->Log().empty());
}

TEST_F(ApplicationsTest, ATestHostReceivesEachDialogCall) {
  TUIManager* ui = session_.GetUIManager();
  RefPtr<TRecordingUIHost> host = New<TRecordingUIHost>();
  host->callAnswers["confirm"] = Variant("yes");  // not a Boolean: false
  host->callAnswers["selectPrinter"] = Variant("Laser");
  host->callAnswers["getDefaultPrinter"] = Variant("Ink");
  host->callAnswers["prompt"] = Variant("typed");
  // Sync attaches the host. It has to come before the first dialog call: with no host, the calls
  // answer the defaults checked in the test above.
  ui->Sync(static_cast<IUIViewEvents*>(host.get()));
  ui->Alert("hello");
  EXPECT_FALSE(ui->Confirm("sure?"));
  // The answer is read at the time of the call, so the same function gives false first and true
  // now.
  host->callAnswers["confirm"] = Variant(true);
  EXPECT_TRUE(ui->Confirm("really?"));
  EXPECT_EQ(V2Str(ui->Prompt("name?", "anon")), "typed");
  ui->Browse(Variant("opts"));
  ui->ToastNotify(Variant("c"), Variant("t"), Variant("l"), Variant("i"));
  ui->Printers();
  EXPECT_EQ(ui->SelectPrinter(), "Laser");
  EXPECT_EQ(ui->GetDefaultPrinter(), "Ink");
  ui->SetDefaultPrinter("Laser");
  // This test sets no cursor before this line, so the 7 is the host double's own reply. Asking
  // before Cursor(2) keeps the two apart.
  EXPECT_EQ(ui->Cursor(), 7);
  ui->Cursor(2);
  // Twelve calls give twelve lines in call order, arguments included. The exact comparison also
  // shows that Sync and the refused "yes" answer add no line of their own.
  EXPECT_EQ(host->lines,
            (std::vector<std::string>{
                "OnCall - alert hello", "OnCall - confirm sure?", "OnCall - confirm really?",
                "OnCall - prompt name? anon", "OnCall - browse opts", "OnCall - toastNotify c t l i",
                "OnCall - printers", "OnCall - selectPrinter", "OnCall - getDefaultPrinter",
                "OnCall - setDefaultPrinter Laser", "OnGetCursor -", "OnSetCursor - 2"}));
  // Logout detaches the host and lets the manager go.
  session_.ReleaseUIManager();
  // GetUIManager would make a new manager here and hide the result, so the check asks for an
  // existing one only.
  EXPECT_EQ(session_.UIManagerCreated(), nullptr);
  // The one reference left is the test's own, so the manager has given up its hold on the host.
  EXPECT_EQ(host->RefCount(), 1);
}

// The flag picks the module and the class to start: false for any object, true for a file. The
// text is compared character for character, double spaces included, and is a function that takes
// the object as its only argument.
TEST_F(ApplicationsTest, PropertiesLaunchersByObjectKind) {
  EXPECT_EQ(TUIManager::PropertiesLauncherText(false),
            "async (obj)=> {  let module = await "
            "import(\"orvandel:System.Internals.PropertiesApp\");  let app = new "
            "module.PropertiesApp(obj);  app.run();}");
  EXPECT_EQ(TUIManager::PropertiesLauncherText(true),
            "async (obj)=> {  let module = await "
            "import(\"orvandel:System.Internals.FilePropertiesApp\");  let app = new "
            "module.FilePropertiesApp(obj);  app.run();}");
}

// root (init) -> tools (x.Tools) -> report (x.Report), editor (x.Editor);
// second (x.Report again).
class NavigationTest : public ApplicationsTest {
 protected:
  // All nodes share one ID and differ by name alone, which is enough as the searches go by name.
  // The root gets its application through App(), while the nodes below are made by Nodes()->Add.
  // Attaching comes last; until then the local reference is what keeps the tree alive.
  TUINavigation* BuildTree() {
    // A node asks for its application's icon: the session's class list,
    // read once, has no icon class.
    if (session_.DataClassesCreated() == nullptr)
      fake_->Answer("RecordsRead", Table({"ID", "NAME"}, {}));
    TUINavigation* navigation = session_.GetUIManager()->Navigation();
    RefPtr<TUINavigationNode> root = New<TUINavigationNode>(navigation, nullptr);
    root->App(App(kOrdinary, "x.Init"));
    TUINavigationNode* tools = root->Nodes()->Add(App(kOrdinary, "x.Tools"));
    report_ = tools->Nodes()->Add(App(kOrdinary, "x.Report"));
    tools->Nodes()->Add(App(kOrdinary, "x.Editor"));
    second_ = root->Nodes()->Add(App(kOrdinary, "x.Report"));
    navigation->AttachRoot(root);
    return navigation;
  }
  // Plain pointers into the tree, which holds the nodes. They are good only while the tree stands,
  // so not after Clear() or ReleaseUIManager().
  TUINavigationNode* report_ = nullptr;
  TUINavigationNode* second_ = nullptr;
};

TEST_F(NavigationTest, FindAppIsDepthFirstAndCaseSensitive) {
  TUINavigation* navigation = session_.GetUIManager()->Navigation();
  EXPECT_EQ(navigation->FindApp("x.Report"), nullptr) << "no root";
  EXPECT_TRUE(navigation->FindApps("x.Report").empty());
  BuildTree();
  // The walk goes root, tools, report and only then second, so the report below tools wins
  // although second sits nearer to the root.
  EXPECT_EQ(navigation->FindApp("x.Report"), report_) << "the deeper one comes first";
  EXPECT_EQ(navigation->FindApp("x.report"), nullptr);
  EXPECT_EQ(navigation->FindApps("x.Report"), (std::vector<TUINavigationNode*>{report_, second_}));
  EXPECT_EQ(navigation->FindApp("x.Init"), navigation->RootCreated());
  // The overload with a predicate visits nodes, not names. The node's text matches the LABEL
  // column, which App() fills with the name plus " label".
  EXPECT_EQ(navigation->FindApp([](TUINavigationNode* n) { return n->Text() == "x.Editor label"; })
                ->App()
                ->GetName(),
            "x.Editor");
  EXPECT_EQ(report_->Parent()->App()->GetName(), "x.Tools");
  EXPECT_TRUE(navigation->RootCreated()->IsRoot());
  // BuildTree has already given the root its application; a second assignment raises instead of
  // replacing it.
  EXPECT_THROW(navigation->RootCreated()->App(App(kOrdinary, "x.Other")), EClientError);
  EXPECT_EQ(report_->js_strong_counter(), 1) << "listed nodes are held";
  navigation->Clear();
  EXPECT_EQ(navigation->RootCreated(), nullptr);
  EXPECT_EQ(navigation->FindApp("x.Report"), nullptr);
}

TEST_F(NavigationTest, DetachingTheManagerReachesEveryNode) {
  BuildTree();
  session_.ReleaseUIManager();  // the navigation goes with the manager
  RefPtr<TUINavigationNode> loose = New<TUINavigationNode>(nullptr, nullptr);
  loose->DetachFromManager();  // a leaf without a child list
  EXPECT_EQ(loose->Navigation(), nullptr);
}

TEST_F(NavigationTest, TheLookupAsksTheCacheThenAnExistingNavigationThenTheServer) {
  // A registered application answers without any read.
  TApplication* cached = App(kOrdinary, "x.Cached");
  // The entry is filled by hand under the name that the lookup uses as its key.
  session_.ApplicationCache("x.Cached").Application = RefPtr<IApplication>(cached);
  EXPECT_EQ(session_.ApplicationCacheLookup("x.Cached").get(), static_cast<IApplication*>(cached));
  EXPECT_EQ(session_.UIManagerCreated(), nullptr) << "the lookup never makes the manager";

  // Without a manager the server is asked, rights off; the entry keeps it.
  fake_->Answer("RecordsRead", Table({"ID", "NAME", "TYP"}, {{Variant(std::string(kOrdinary)),
                                                              Variant(std::string("x.Remote")),
                                                              Variant(std::string("A"))}}));
  RefPtr<IApplication> remote = session_.ApplicationCacheLookup("x.Remote");
  ASSERT_TRUE(remote);
  EXPECT_EQ(remote->GetName(), "x.Remote");
  // One read in total: the lookup of x.Cached above added none.
  ASSERT_EQ(fake_->Operations(), std::vector<std::string>{"RecordsRead"});
  EXPECT_NE(fake_->Log()[0].find("x.Remote"), std::string::npos);
  // The same object comes back, so the first answer was stored under its name and not read anew.
  EXPECT_EQ(session_.ApplicationCacheLookup("x.Remote"), remote) << "kept";
  EXPECT_EQ(session_.UIManagerCreated(), nullptr);

  // With a navigation its node answers before the server.
  BuildTree();
  // Building the tree may itself read the class list, so the log is emptied to leave only what the
  // lookup does.
  fake_->ClearLog();
  // x.Report has no cache entry yet, so the tree is searched. The depth-first order gives
  // report_'s application; second_ carries another object of the same name.
  EXPECT_EQ(session_.ApplicationCacheLookup("x.Report").get(),
            static_cast<IApplication*>(report_->App()));
  EXPECT_TRUE(fake_->Log().empty());
}

}  // namespace
}  // namespace orv::test
