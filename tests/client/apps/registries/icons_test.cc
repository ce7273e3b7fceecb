// Icons against the stand-in (TLS) with the seed tests/fixtures/registries:
// "SYS$ICON" holds save, folder, class, application, file and file.pdf; the
// class FOLDERS names the icon "FOLDER", the class PLAIN an icon that does
// not exist; the applications Tests.Saver (type A, icon "SAVE"), Tests.Shelf
// (type C, no icon) and Tests.Part (type M, the unknown icon "gone").
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/api/classes/apps_js.h"
#include "client/api/classes/orvandel_js.h"
#include "client/api/script_api_harness.h"
#include "client/apps/application.h"
#include "client/apps/command.h"
#include "client/documents/files.h"
#include "client/apps/icons.h"
#include "client/apps/registries/registries_standin.h"
#include "client/main_road_standin.h"
#include "client/records/data_class.h"
#include "client/session/session_records.h"
#include "client/ui/ui_navigation.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "common/variant_utils.h"

namespace orv::test {
namespace {

// Checks which icon each kind of object ends up with, and how the session's icon list is searched.
// Each test logs in a new session, changes objects through that session and compares icon names;
// none asks for a save, which matters because all but the last test share one server in the
// process. Where scripts run, the session borrows the harness's context through _js_context and
// gives it back before the test ends.
SessionStandIn& Server() { return RegistriesServer(); }

class IconsTest : public testing::Test {
 protected:
  // Runs before the first fixture object exists, whose certFile_ member already needs the
  // certificates.
  static void SetUpTestSuite() { TestCertificates(); }

  std::unique_ptr<TSession> LogIn(SessionStandIn& server) {
    return LogInFacade(server, "demo", "demo");
  }

  // As a member this is set before the test body logs in, and it outlives the session, which is a
  // local of that body.
  ScopedEnv certFile_{"SSL_CERT_FILE", TestCertificates().ca};
  ScopedEnv certDir_{"SSL_CERT_DIR", std::nullopt};
};

TEST_F(IconsTest, TheListIsSortedByNameAndFindsNamesWithoutRegardToCase) {
  std::unique_ptr<TSession> session = LogIn(Server());
  TIcons* icons = session->GetIcons();
  ASSERT_NE(icons, nullptr);
  EXPECT_EQ(session->GetIcons(), icons) << "kept for the session";
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < icons->Count(); ++i) names.push_back(icons->Get(i)->Name());
  // The list must be complete as well as ordered: "file" is a prefix of "file.pdf" and so comes
  // first.
  EXPECT_EQ(names, (std::vector<std::string>{"application", "class", "file", "file.pdf", "folder",
                                             "save"}));

  TIcon* folder = icons->GetByName("FOLDER");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->Name(), "folder");
  EXPECT_EQ(folder->Format(), "png");
  EXPECT_EQ(icons->GetByName("nope"), nullptr);
  // Pointers are compared, so a lookup by id must give the very object that the lookup by name
  // gave, not an equal copy.
  EXPECT_EQ(icons->GetByIconID("000000000000000000000000000001C2"), folder);

  EXPECT_EQ(folder->IconIndex(), -1);
  // Icons without an index carry -1, so looking up -1 finds the first of them, "application". An
  // index nobody has, such as 8 below, gives null instead of a fallback.
  EXPECT_EQ(icons->GetByIconIndex(-1), icons->Get(0)) << "until a host assigns indexes";
  folder->SetIconIndex(7);
  EXPECT_EQ(icons->GetByIconIndex(7), folder);
  EXPECT_EQ(icons->GetByIconIndex(8), nullptr);

  folder->Format("gif");
  EXPECT_EQ(folder->Format(), "gif");
  EXPECT_FALSE(folder->IsChanged()) << "the format is written without a change";
}

TEST_F(IconsTest, AClassGivesItsIconElseTheClassIcon) {
  // The administrator may rename a class's icon.
  std::unique_ptr<TSession> session = LogInFacade(Server(), "root", "root");
  TDataClass* folders = session->GetDataClasses()->GetByName("FOLDERS");
  TDataClass* plain = session->GetDataClasses()->GetByName("PLAIN");
  ASSERT_TRUE(folders && plain);
  ASSERT_NE(folders->GetIcon(), nullptr);
  EXPECT_EQ(folders->GetIcon()->Name(), "folder");
  ASSERT_NE(plain->GetIcon(), nullptr);
  EXPECT_EQ(plain->GetIcon()->Name(), "class") << "an unknown name falls back";
  // The class already gave "folder" above, so this also shows that an earlier result does not
  // survive a new name.
  folders->SetIconName("save");
  EXPECT_EQ(folders->GetIcon()->Name(), "save") << "a new name finds its icon";
  // Gives up the rename, which was never posted, before the session goes.
  folders->Cancel();
}

TEST_F(IconsTest, ACommandFindsItsIconByName) {
  std::unique_ptr<TSession> session = LogIn(Server());
  api_test::TScriptApiHarness harness(session.get());
  session->_js_context = &harness.context();
  // The parentheses make the script read the braces as an object literal, not a block. The icon
  // text goes between single quotes unescaped, so it must not hold a quote itself.
  const auto iconOf = [&](const char* icon) {
    RefPtr<Tv8JsObject> source = harness.Eval<RefPtr<Tv8JsObject>>(
        std::string("({ label: 'Go', icon: '") + icon + "', command() {} })");
    RefPtr<TCommand> command = New<TCommand>(session.get(), nullptr, *source);
    return command->Icon();
  };
  EXPECT_EQ(iconOf("SAVE"), "save");
  // Unlike a class or an application, a command has no fallback icon: an unknown name leaves it
  // empty.
  EXPECT_EQ(iconOf("unknown"), "");
  // The harness was declared after the session and is destroyed first, so without this the session
  // would be left pointing at a context that is gone.
  session->_js_context = nullptr;
}

// Looks the application up in a newly opened list. The cast relies on the records of the
// application class being a TApplications. The result is null for an unknown name, so callers
// assert it before use.
RefPtr<TApplication> AppNamed(TSession& session, const char* name) {
  RefPtr<TDataRecords> list = session.NewRecords<TDataRecords>(session.GetAppDataClass());
  list->Open();
  return RefPtr<TApplication>(static_cast<TApplications*>(list.get())->GetByName(name));
}

// Turns a missing icon into "(none)", a name no seeded icon has, so the comparison fails readably
// instead of dereferencing null.
std::string NameOf(const RefPtr<IIcon>& icon) { return icon ? icon->Name() : "(none)"; }

TEST_F(IconsTest, AnApplicationGivesItsIconElseItsTypesElseTheApplicationIcon) {
  std::unique_ptr<TSession> session = LogIn(Server());
  struct Case {
    const char* app;
    const char* icon;
  };
  // One case for each step: "SAVE" finds "save", type C without an icon gives "folder", and type M
  // with the unknown "gone" ends at "application".
  for (const Case& c : {Case{"Tests.Saver", "save"}, Case{"Tests.Shelf", "folder"},
                        Case{"Tests.Part", "application"}}) {
    RefPtr<TApplication> app = AppNamed(*session, c.app);
    ASSERT_TRUE(app) << c.app;
    EXPECT_EQ(NameOf(app->GetIcon()), c.icon) << c.app;
  }

  RefPtr<TApplication> saver = AppNamed(*session, "Tests.Saver");
  ASSERT_TRUE(saver);
  saver->SetIconName("folder");
  EXPECT_EQ(NameOf(saver->GetIcon()), "folder") << "a new name drops the kept icon";
  // The other direction: setting an icon object writes that icon's name into the application.
  saver->SetIcon(RefPtr<IIcon>(session->GetIcons()->GetByName("class")));
  EXPECT_EQ(saver->GetIconName(), "class");
  saver->SetIcon(nullptr);
  EXPECT_EQ(saver->GetValueByName("ICON").IsEmpty(), true) << "no icon leaves ICON unassigned";
  EXPECT_EQ(NameOf(saver->GetIcon()), "application") << "the type's icon";
}

TEST_F(IconsTest, ADocumentFileGivesTheFolderOrItsExtensionsIcon) {
  std::unique_ptr<TSession> session = LogIn(Server());
  struct Case {
    const char* name;
    bool folder;
    const char* icon;
  };
  // The extension matches in either case, so "report.PDF" gets "file.pdf". No icon exists for txt,
  // and README has no extension, so both get "file".
  for (const Case& c : {Case{"report.PDF", false, "file.pdf"}, Case{"notes.txt", false, "file"},
                        Case{"README", false, "file"}, Case{"docs", true, "folder"}}) {
    RefPtr<TDocumentFile> file = session->NewFile();
    file->SetValueByName("NAME", std::string(c.name));
    if (c.folder) file->SetIsFolder(true);
    EXPECT_EQ(NameOf(file->GetIcon()), c.icon) << c.name;
  }

  // The kept icon follows the extension and the folder flag.
  RefPtr<TDocumentFile> file = session->NewFile();
  file->SetValueByName("NAME", std::string("scan.txt"));
  EXPECT_EQ(NameOf(file->GetIcon()), "file");
  file->SetName("scan.pdf");
  EXPECT_EQ(NameOf(file->GetIcon()), "file.pdf");
  // The name is still "scan.pdf" here, so the folder flag outranks the extension.
  file->SetIsFolder(true);
  EXPECT_EQ(NameOf(file->GetIcon()), "folder");
}

TEST_F(IconsTest, ANavigationNodeShowsTheIconOfItsApplicationOrFile) {
  std::unique_ptr<TSession> session = LogIn(Server());
  RefPtr<TApplication> shelf = AppNamed(*session, "Tests.Shelf");
  ASSERT_TRUE(shelf);
  RefPtr<TUINavigationNode> node = New<TUINavigationNode>(nullptr, nullptr);
  node->App(shelf.get());
  EXPECT_EQ(NameOf(RefPtr<IIcon>(node->Icon())), "folder");
  EXPECT_EQ(node->StateIcon(), nullptr) << "not a developer's checked-out change";

  RefPtr<TDocumentFile> file = session->NewFile();
  file->SetValueByName("NAME", std::string("a.pdf"));
  // The same node showed the application's icon a moment ago; once it is given a file, the file's
  // icon shows.
  node->File(file.get());
  EXPECT_EQ(NameOf(RefPtr<IIcon>(node->Icon())), "file.pdf");
}

TEST_F(IconsTest, ScriptsReadAndSetIconsByName) {
  std::unique_ptr<TSession> session = LogIn(Server());
  api_test::TScriptApiHarness harness(session.get());
  session->_js_context = &harness.context();
  RefPtr<TApplication> saver = AppNamed(*session, "Tests.Saver");
  ASSERT_TRUE(saver);
  harness.Give("saver", saver);
  harness.Give("folderIcon", RefPtr<Tv8Object>(session->GetIcons()->GetByName("folder")));

  EXPECT_EQ(harness.Eval<std::string>("saver.icon"), "save");
  // Reading gives the icon's own name, "class", not the text that was assigned.
  EXPECT_EQ(harness.Eval<std::string>("saver.icon = 'CLASS'; saver.icon"), "class");
  EXPECT_EQ(saver->GetIconName(), "class");
  EXPECT_EQ(harness.Eval<std::string>("saver.icon = folderIcon; saver.icon"), "folder");
  EXPECT_EQ(saver->GetIconName(), "folder");
  harness.Eval<void>("saver.icon = 'unknown'");
  EXPECT_EQ(saver->GetIconName(), "") << "an unknown name clears ICON";
  EXPECT_EQ(harness.Eval<std::string>("saver.icon"), "application") << "the type's icon";
  EXPECT_EQ(harness.Thrown("saver.icon = 5"), kAppIconMessage);
  EXPECT_EQ(saver->GetIconName(), "") << "a refused value changes nothing";

  EXPECT_EQ(harness.Eval<std::string>("new Command({ label: 'Go', icon: 'Save', command() {} }).icon"),
            "save");
  EXPECT_EQ(harness.Eval<std::string>("new Command({ label: 'Go', icon: 'none', command() {} }).icon"),
            "");
  session->_js_context = nullptr;
}

TEST_F(IconsTest, TheIconClassModuleNamesEveryIcon) {
  std::unique_ptr<TSession> session = LogIn(Server());
  api_test::TScriptApiHarness harness(session.get());
  session->_js_context = &harness.context();
  EXPECT_TRUE(harness.Eval<bool>("Orvandel.downloadDataClass('Icon', '', {})"));
  TDataClass* iconClass = session->GetDataClasses()->GetByName("SYS$ICON");
  // The file name is appended directly, so CacheDir() has to end with a separator.
  std::ifstream file(iconClass->CacheDir() + "class.mjs", std::ios::binary);
  std::ostringstream stored;
  stored << file.rdbuf();
  const std::string text = TOrvandelJS::ModuleTextOfCacheForm(stored.str());
  for (const char* line : {"  static save = \"save\";\n", "  static folder = \"folder\";\n",
                           "  static application = \"application\";\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  // The dot keeps "file.pdf" from being a plain member name, so only the value is checked and the
  // name before it is left open.
  EXPECT_NE(text.find("= \"file.pdf\";\n"), std::string::npos) << text;
  session->_js_context = nullptr;
}

TEST_F(IconsTest, WithoutTheIconClassThereIsNoListAndNoRead) {
  SessionStandIn mainRoad({}, kMainRoadSeed);
  std::unique_ptr<TSession> session = LogInFacade(mainRoad, "demo", "demo");
  // Loads the classes first, so that their requests are already counted in before and cannot be
  // blamed on GetIcons().
  session->GetDataClasses();
  const std::size_t before = mainRoad.Requests().size();
  EXPECT_EQ(session->GetIcons(), nullptr);
  // Asked twice, because a missing list must not cause a read on a later call either.
  EXPECT_EQ(session->GetIcons(), nullptr);
  EXPECT_EQ(mainRoad.Requests().size(), before);
}

}  // namespace
}  // namespace orv::test
