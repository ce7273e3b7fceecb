// The navigation tree built from the applications of the stand-in's
// navigation seed ("System" is the one init application, "Lost" names a
// parent that does not exist): the root, the tree by PARENT with the
// orphans node for administrators, what a host is told and in which order,
// the searches, placeholders, deleting nodes, the IDE expansion and the
// records' parent lookups.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/documents/files.h"
#include "client/records/data_class.h"
#include "client/records/lookup_relations.h"
#include "common/data/class_fields.h"
#include "client/records/data_records_support.h"
#include "client/ui/recording_ui_host.h"
#include "client/ui/ui_navigation.h"
#include "client/ui/ui_script_session.h"
#include "common/exceptions.h"

namespace orv::test {
namespace {

// Also the source of the changed copy that the test without an init application makes.
constexpr const char* kNavigationSeed = ORV_FIXTURES_DIR "/ui_navigation/seed";

class UINavigationTree : public UIScriptSession {
 protected:
  static void SetUpTestSuite() { StartServer(kNavigationSeed); }

  TUINavigation* Navigation() { return ui_->Navigation(); }
  // Every application the user may see.
  RefPtr<TApplications> AllApps() {
    // Opened without a condition and anew on each call, so the result follows the user logged in
    // at that moment and what the server holds by then.
    RefPtr<TApplications> apps = New<TApplications>(session_.get(), nullptr);
    apps->Open();
    return apps;
  }
  // The tree below the node as "text(child, child(...))".
  static std::string Shape(TUINavigationNode* node) {
    // Goes depth first and uses the nodes' texts, not the application names: "Tools.NoIndex"
    // appears as "No index". A node without children is written without brackets.
    std::string text = node->Text();
    if (node->Nodes()->Count() == 0) return text;
    text += "(";
    for (std::int32_t i = 0; i < node->Nodes()->Count(); ++i)
      text += (i ? ", " : "") + Shape(node->Nodes()->Get(i));
    return text + ")";
  }
  // Compares the whole message. Just EClientError is caught; an exception of another type leaves
  // the helper and fails the test through gtest.
  void Expect(const std::function<void()>& call, const std::string& message) {
    try {
      call();
      ADD_FAILURE() << "no error, expected: " << message;
    } catch (const EClientError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
};

// The tree the demo user sees. It has ten nodes, while the source counts eleven applications:
// "Lost" is in the source but has no place here.
constexpr const char* kDemoTree =
    "System(Tools(Editor, Module, No index, Empty category, Broken, Waiting), Shop, Container)";

TEST_F(UINavigationTree, TheTreeFollowsTheParentsWithOrphansForAdministratorsOnly) {
  // Asking for the root makes it from the init application, even before a source is set. Its child
  // list stays empty until then.
  TUINavigationNode* root = Navigation()->Root();
  EXPECT_EQ(root->App()->GetName(), "System");
  EXPECT_EQ(Navigation()->Root(), root) << "made once";
  EXPECT_EQ(root->Nodes()->Count(), 0);

  Navigation()->Source(AllApps().get());
  EXPECT_EQ(Shape(root), kDemoTree) << "Lost has no parent: without the orphans node for demo";
  EXPECT_EQ(Navigation()->Source()->Count(), 11);
  TUINavigationNode* editor = Navigation()->FindApp("Tools.Editor");
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->Parent()->App()->GetName(), "Tools");
  EXPECT_EQ(Navigation()->FindApp("tools.editor"), nullptr) << "names are case-sensitive";
  EXPECT_TRUE(editor->IsChildOf("Tools"));
  EXPECT_TRUE(editor->IsChildOf("System"));
  EXPECT_FALSE(editor->IsChildOf("Tools.Editor")) << "its own name";
  EXPECT_FALSE(root->IsChildOf("System"));

  // Nothing as source keeps the root with an empty child list.
  Navigation()->Source(nullptr);
  EXPECT_EQ(Navigation()->RootCreated(), root);
  EXPECT_EQ(root->Nodes()->Count(), 0);
  EXPECT_EQ(Navigation()->Source(), nullptr);

  // The administrator gets the same tree plus the orphans node, so the root is asked for again
  // after the login.
  LogIn("root", "root");
  Navigation()->Source(AllApps().get());
  TUINavigationNode* top = Navigation()->Root();
  // Cuts the closing bracket off the demo tree and appends the orphans as the root's last child.
  EXPECT_EQ(Shape(top), std::string(kDemoTree).substr(0, std::string(kDemoTree).size() - 1) +
                            ", Orphans(Lost))");
  // Index 3 follows Tools, Shop and Container.
  TUINavigationNode* orphans = top->Nodes()->Get(3);
  EXPECT_EQ(orphans->App()->GetName(), "Orphans");
  EXPECT_EQ(orphans->App()->GetAppClassName(), "Orphans");
  EXPECT_FALSE(orphans->App()->IsAppInstance()) << "the orphans' application is not runnable";
}

TEST_F(UINavigationTree, WithoutAnInitApplicationThereIsNoRoot) {
  // The seed with "System" given a parent: no application is left without.
  ScratchDir seed;
  // Works on a copy, because the other tests of the suite use the same seed folder.
  std::filesystem::copy(kNavigationSeed, seed.path(), std::filesystem::copy_options::recursive);
  const std::string records = seed.path() + "/records.json";
  std::string text;
  {
    std::ifstream in(records);
    // With a null character as the delimiter, getline reads the whole JSON text at once. The block
    // closes the input before the same file is written again.
    std::getline(in, text, '\0');
  }
  // Must match the seed's records literally, spacing included. If it is not found, replace gets
  // npos as its position and throws std::out_of_range.
  const std::string system = R"("NAME": "System", "LABEL": "System", "TYP": "A")";
  text.replace(text.find(system), system.size(),
               system + R"(, "PARENT": "00000000000000000000000000810201")");
  std::ofstream(records, std::ios::trunc) << text;
  // A server and a session of its own, since the suite's server already runs on the unchanged
  // seed.
  SessionStandIn server(std::vector<std::string>{}, seed.path());
  TSession session([] { return RefPtr<ISession>(New<TClientSession>().get()); });
  ASSERT_TRUE(session.Login(server.System(), "demo", "demo", "orvandel.cmd", false));
  TUINavigation* navigation = session.GetUIManager()->Navigation();
  // Even an empty source needs the root, so the missing init application surfaces here.
  Expect([&] { navigation->Source(nullptr); }, TUINavigation::kRootMissing);
  // The root stays made, without application.
  EXPECT_EQ(navigation->Root()->App(), nullptr);
}

TEST_F(UINavigationTree, WithoutHostNothingIsToldAndNothingExpands) {
  Navigation()->Source(AllApps().get());
  TUINavigationNode* tools = Navigation()->FindApp("Tools");
  EXPECT_EQ(Navigation()->Focused(), nullptr);
  // The focus and the expanded state are asked of the host. Without one, both stay false, even
  // right after Focus.
  tools->Focus();
  EXPECT_FALSE(tools->Focused());
  EXPECT_FALSE(tools->Expanded());
  // Neither call may change the children, which the shape below confirms.
  tools->Expand(true, true);
  tools->Collapse(true, true);
  EXPECT_EQ(Shape(tools), "Tools(Editor, Module, No index, Empty category, Broken, Waiting)");
  EXPECT_TRUE(Navigation()->Visible());
  // Unlike the focus, visibility and the search box setting are kept by the navigation itself and
  // change without a host.
  Navigation()->Visible(false);
  EXPECT_FALSE(Navigation()->Visible());
  Navigation()->ShowSearchBox(false);
  EXPECT_FALSE(Navigation()->ShowSearchBox());
  // The root's application is fixed: assigning another one throws.
  Expect([&] { Navigation()->Root()->App(tools->App()); }, TUINavigationNode::kRootApplication);
}

TEST_F(UINavigationTree, TheHostHearsOfTheTreeInTheBuildOrder) {
  LogIn("root", "root");
  RefPtr<TRecordingUIHost> host = New<TRecordingUIHost>();
  host->AttachTo(*ui_);
  RefPtr<TApplications> apps = AllApps();
  Navigation()->Source(apps.get());
  // The root and the orphans node get their texts first. Then nodes are added depth first, a
  // parent before its children, so the host already knows the node that a new one hangs under. The
  // orphans node is attached after the regular children, and the source with its count comes last,
  // once the tree is complete.
  const std::vector<std::string> expected = {"OnNodeUpdate System",
                                             "OnNodeUpdate Orphans",
                                             "OnNodeAdd System Tools",
                                             "OnNodeAdd Tools Editor",
                                             "OnNodeAdd Tools Module",
                                             "OnNodeAdd Tools No index",
                                             "OnNodeAdd Tools Empty category",
                                             "OnNodeAdd Tools Broken",
                                             "OnNodeAdd Tools Waiting",
                                             "OnNodeAdd System Shop",
                                             "OnNodeAdd System Container",
                                             "OnNodeAdd System Orphans",
                                             "OnNodeAdd Orphans Lost",
                                             "OnSetSource 11"};
  EXPECT_EQ(host->lines, expected);
  EXPECT_TRUE(ui_->NavigationEventsEnabled()) << "restored after the build";

  // Rebuilding clears the root's children first, each told to the host.
  host->Clear();
  Navigation()->Source(apps.get());
  // Four for the root's direct children: Tools, Shop, Container and Orphans. The nodes below them
  // are not told one by one.
  EXPECT_EQ(host->Lines("OnNodeDelete").size(), 4u);
  EXPECT_EQ(host->lines.back(), "OnSetSource 11");

  host->Clear();
  TUINavigationNode* editor = Navigation()->FindApp("Tools.Editor");
  // The text is "Editor" already, so this call tells the host nothing; the first line expected
  // below belongs to the next one.
  editor->Text("Editor");
  editor->Text("Text editor");
  editor->Focus();
  // The recording host answers the question about the expanded state from this field.
  host->nodeExpanded = true;
  EXPECT_TRUE(editor->Expanded());
  EXPECT_TRUE(editor->Focused());
  // The second argument decides whether the host is told, so this call leaves no line. The first
  // argument is passed on as the last value of "OnNodeExpand".
  editor->Expand(false, false);
  editor->Expand(true, true);
  editor->Collapse(false, true);
  Navigation()->ShowSearchBox(false);
  Navigation()->Hide();
  Navigation()->Visible(false);
  Navigation()->Show();
  Navigation()->LockUI();
  Navigation()->UnlockUI();
  // Calls that change nothing leave no line: after Hide, Visible(false) finds the navigation
  // hidden already, so one "OnNavigationShow false" stands for both. Reading the expanded state or
  // the focus is a question to the host and does appear.
  EXPECT_EQ(
      host->lines,
      (std::vector<std::string>{
          "OnNodeUpdate Text editor", "OnSetFocused Text editor", "OnGetNodeExpanded Text editor",
          "OnGetFocused", "OnNodeExpand Text editor true true",
          "OnNodeExpand Text editor false false", "OnShowSearchBox false", "OnNavigationShow false",
          "OnNavigationShow true", "OnNavigationViewLock", "OnNavigationViewUnlock"}));

  // Nothing is told while the notifications are off.
  host->Clear();
  ui_->SetNavigationEventsEnabled(false);
  editor->Text("Quiet");
  ui_->SetNavigationEventsEnabled(true);
  EXPECT_TRUE(host->lines.empty());
  // Done while the local host still exists; ui_ must not be used after this.
  session_->ReleaseUIManager();
}

TEST_F(UINavigationTree, FilesAndPathsAreFoundWithoutRegardToCase) {
  Navigation()->Source(AllApps().get());
  TUINavigationNode* editor = Navigation()->FindApp("Tools.Editor");
  TDocumentFile* main = editor->App()->Main();
  ASSERT_NE(main, nullptr);
  // Added by hand, because outside IDE mode the tree holds applications without their files.
  TUINavigationNode* file = editor->Nodes()->Add(editor->App(), main);
  EXPECT_EQ(file->Text(), "index.mjs");
  // The placeholder file gives a node the text "...", the same mark that IDE mode puts under nodes
  // it has not listed yet.
  TUINavigationNode* placeholder = file->Nodes()->Add(editor->App(), Navigation()->DummyFile());
  EXPECT_EQ(placeholder->Text(), "...");

  std::string upper = main->Path();
  // The cast to unsigned char matters: toupper is undefined for negative values, which a plain
  // char can have.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(Navigation()->FindFile(upper), file);
  EXPECT_EQ(Navigation()->Root()->FindFile(main), file);
  EXPECT_EQ(Navigation()->FindFile("/no/such/file"), nullptr);
  std::string folder = editor->App()->CacheDir();
  folder.pop_back();  // the cache folder ends with "/"
  for (char& c : folder) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // An application's node is found by its cache folder and a file's node by its file path. Case is
  // ignored, but a trailing slash is not: the same folder with "/" finds nothing.
  EXPECT_EQ(Navigation()->Root()->FindPath(folder), editor);
  EXPECT_EQ(Navigation()->Root()->FindPath(upper), file);
  EXPECT_EQ(Navigation()->Root()->FindPath(folder + "/"), nullptr);

  // The main file's node refuses to be deleted; removing touches nothing.
  // The list held the only reference: the test keeps its own to look on.
  Expect([&] { file->Delete(); }, TUINavigationNode::kDeleteMainFile);
  RefPtr<TUINavigationNode> removed(file);
  file->Remove();
  EXPECT_EQ(editor->Nodes()->Count(), 0);
  EXPECT_EQ(file->Owner(), nullptr);
  EXPECT_EQ(editor->App()->Main(), main);
}

TEST_F(UINavigationTree, IdeModeListsTheFilesBehindPlaceholders) {
  session_->SetIsIDEMode(true);  // the program never runs in IDE mode
  RefPtr<TRecordingUIHost> host = New<TRecordingUIHost>();
  host->AttachTo(*ui_);
  RefPtr<TApplications> apps = AllApps();
  Navigation()->Source(apps.get());
  TUINavigationNode* editor = Navigation()->FindApp("Tools.Editor");
  // The placeholder lets a host offer the node for expansion before its files have been listed.
  EXPECT_EQ(Shape(editor), "Editor(...)") << "an expandable application";
  // "Empty category" has no placeholder, as it has no files to list.
  EXPECT_EQ(Shape(Navigation()->FindApp("Tools")),
            std::string("Tools(Editor(...), Module(...), ") +
                "No index(...), Empty category, Broken(...), "
                "Waiting(...))");
  host->Clear();
  // What lies in the application's cache folder beside its server files
  // joins them as local files; a link there is not followed.
  const std::string cached = editor->App()->FilesCacheDir();
  // The folder path ends with a separator, so names can be appended directly. The files are put
  // there before Expand, which reads the folder.
  std::filesystem::create_directories(cached + "drafts");
  std::ofstream(cached + "notes.txt") << "local";
  std::filesystem::create_symlink("/etc", cached + "elsewhere");
  editor->Expand(false, true);
  // Expanding replaces the placeholder with the server's file followed by the local folder and the
  // local file. The folder gets a placeholder of its own, and "elsewhere" is missing because it is
  // a link.
  EXPECT_EQ(Shape(editor), "Editor(index.mjs, drafts(...), notes.txt)");
  TUINavigationNode* notes = editor->FindFile(cached + "NOTES.TXT");
  ASSERT_NE(notes, nullptr);
  // The search ignored case, yet the file keeps its name as it is written on disk.
  EXPECT_EQ(notes->File()->GetName(), "notes.txt");
  EXPECT_TRUE(editor->FindPath(cached + "drafts")->File()->GetIsFolder());
  // "true" stands for expanding, "false" is the first argument given to Expand.
  EXPECT_EQ(host->lines.back(), "OnNodeExpand Editor true false");
  editor->Expand(false, false);
  EXPECT_EQ(Shape(editor), "Editor(index.mjs, drafts(...), notes.txt)") << "listed once";

  // One application alone: the root takes it, with its files.
  Navigation()->Clear();
  RefPtr<TApplications> one = New<TApplications>(session_.get(), nullptr);
  // Narrows the source to one record, the case in which the root shows that application itself
  // instead of "System".
  one->GetCondition()->Where("NAME", coEqual, Variant("Tools.Editor"));
  one->Open();
  Navigation()->Source(one.get());
  // The files are listed at once, without a call to Expand, and the local ones from above are
  // found again.
  EXPECT_EQ(Shape(Navigation()->Root()), "Editor(index.mjs, drafts(...), notes.txt)");
  EXPECT_EQ(host->lines.back(), "OnSetFocused Editor");
  session_->ReleaseUIManager();
}

// The server's application class looks its PARENT up among the
// applications; the seed's copy keeps it as plain text, so the test gives
// the session's class the lookup.
TEST_F(UINavigationTree, EachRecordsParentLookupPointsAtItsParentNode) {
  // The cast reaches the concrete class, whose fields can be changed; the ASSERT ends the test if
  // the session holds another type.
  auto* appClass = dynamic_cast<TDataClass*>(session_->GetAppDataClass());
  ASSERT_NE(appClass, nullptr);
  TClassField* parent = appClass->GetNormalizedFields()->ByName("PARENT");
  ASSERT_NE(parent, nullptr);
  // Turns the text field into a lookup by ID into the applications, handing it the class it
  // belongs to, since an application's parent is an application as well. This comes before AllApps
  // opens the records that are to carry the lookup.
  parent->SetKind(TDataClassField::Kind::LookUp);
  parent->GetLookUp()->SetDataClass("SYS$APP");
  parent->GetLookUp()->SetKeyField("ID");
  parent->GetLookUp()->SetDataClassObject(appClass);
  RefPtr<TApplications> apps = AllApps();
  Navigation()->Source(apps.get());
  TUINavigationNode* editor = Navigation()->FindApp("Tools.Editor");
  ASSERT_NE(editor, nullptr);
  TDataRecordLookupRelation* relation = editor->App()->GetLookupInfo("PARENT");
  ASSERT_NE(relation, nullptr);
  // Checked before the record is fetched, so the comparison below concerns a record that was
  // already in place.
  ASSERT_TRUE(relation->LookupRecordKept());
  // Compares pointers: an equal copy of the parent's record would not do.
  EXPECT_EQ(relation->GetLookupRecord(), Navigation()->FindApp("Tools")->App())
      << "the tree's own record, not one read again";
  // The demo user has no orphans node, and the parent that "Lost" names does not exist, so its
  // lookup has no record to keep.
  for (std::int32_t i = 0; i < apps->Count(); ++i) {
    if (apps->Get(i)->GetName() == "Lost") {
      EXPECT_FALSE(apps->Get(i)->GetLookupInfo("PARENT")->LookupRecordKept()) << "an orphan";
    }
  }
}

// Last: the deletion changes the suite's server.
TEST_F(UINavigationTree, DeletingAnApplicationNodeDeletesItsRecord) {
  LogIn("root", "root");
  Navigation()->Source(AllApps().get());
  TUINavigationNode* empty = Navigation()->FindApp("Tools.Empty");
  // Copied, like the parent pointer below, before Delete takes the node away.
  const std::string id = empty->App()->GetID();
  TUINavigationNode* tools = empty->Parent();
  // The server's log covers the whole suite, so the count before the deletion is needed to see
  // that exactly one request was added.
  const std::size_t before = RequestsTo(*server_, "/document/delete").size();
  empty->Delete();
  const std::vector<LoggedRequest> deletes = RequestsTo(*server_, "/document/delete");
  ASSERT_EQ(deletes.size(), before + 1);
  EXPECT_EQ(Navigation()->FindApp("Tools.Empty"), nullptr);
  // Tools had six children before.
  EXPECT_EQ(tools->Nodes()->Count(), 5);
  // Opens the applications again, so the answer comes from the server and not from the records
  // behind the tree.
  EXPECT_EQ(AllApps()->GetByID(id), nullptr) << "gone from the server";
}

}  // namespace
}  // namespace orv::test
