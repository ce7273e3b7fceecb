// Whole packages over a session logged in to the stand-in (main-road seed) as
// root: the fixture package (tests/fixtures/packages/sample: the class
// PKGNOTES with layout, script and two records; the application "Tests.Pkg" with a file
// and a folder; the module "Tests.Module") loaded and saved in both modes,
// classes and applications the system has already, class data read without
// a write to the server, the modes' refusals,
// names that would leave the package folder, and the staging folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "client/documents/files.h"
#include "client/documents/package.h"
#include "client/documents/packages/package_files.h"
#include "client/session/client.h"
#include "client/session/session.h"
#include "client/session/session_records.h"
#include "common/environment.h"
#include "common/variant_utils.h"
#include "communication/session_test_support.h"
#include "rtl/scratch_dir.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

inline constexpr const char* kMainRoadSeed = ORV_SOURCE_DIR "/tools/standin/seed-main-road";
// Tests load straight from this source folder, so a test that changes, deletes from or saves over
// a package has to work on a Copy instead.
inline constexpr const char* kSample = ORV_FIXTURES_DIR "/packages/sample";
// The records of PKGNOTES in the fixture.
inline constexpr const char* kFirstNote = "7C0A4E5B2D1F4A3E9B8C6D5E4F3A2B11";
// Differs from the first ID in the last digit alone. The records are expected in this order, first
// 11 and then 12.
inline constexpr const char* kSecondNote = "7C0A4E5B2D1F4A3E9B8C6D5E4F3A2B12";

// Every file below the folder by its relative path, with its bytes.
std::map<std::string, std::string> FilesOf(const std::string& folder) {
  // A sorted map makes two folders comparable whatever order the file system lists them in. Empty
  // folders leave no entry, so a difference in those does not show.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), folder).string()] = ReadFile(entry.path().string());
  return files;
}

// Comparing the names before the contents makes a failure short to read: a file too many or too
// few shows up without the bytes of the whole package.
std::vector<std::string> Names(const std::map<std::string, std::string>& files) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  return names;
}

class Packages : public SessionTest {
 protected:
  static void SetUpTestSuite() {
    SessionTest::SetUpTestSuite();
    server_ = std::make_unique<SessionStandIn>(std::vector<std::string>{}, kMainRoadSeed);
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    // Set before the session is made and logged in, so that its working files fall into this
    // test's own folder.
    Environment().SetCacheRootDirDefault(cache_.path() + "/");
    session_ =
        std::make_unique<TSession>([] { return RefPtr<ISession>(New<TClientSession>().get()); });
    // A fatal failure in SetUp keeps the test body from running, so the tests can count on a
    // session that is logged in.
    ASSERT_TRUE(session_->Login(server_->System(), "root", "root", "orvandel.cmd", false));
  }
  void TearDown() override {
    // The session goes first, while its cache folder still exists. Then write permission is given
    // back below that folder, because read-only entries can keep the folder from being removed.
    session_.reset();
    for (const auto& entry : fs::recursive_directory_iterator(cache_.path()))
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
  }

  // A copy of the fixture package to change.
  std::string Copy(const std::string& name = "copy") {
    // The copy is made without an overwrite option, so a second one under the same name would fail
    // on the files already there; a test that needs two must name them differently.
    const std::string target = work_ / name;
    fs::copy(kSample, target, fs::copy_options::recursive);
    return target;
  }
  RefPtr<TPackage> Loaded(const std::string& path, std::int32_t mode) {
    RefPtr<TPackage> package = session_->NewPackage();
    package->Load(path, mode);
    return package;
  }

  // The requests the stand-in has had so far, and those since then that
  // write to the server.
  static std::size_t Mark() { return server_->Requests().size(); }
  static std::vector<std::string> WritesSince(std::size_t mark) {
    // Paths are compared whole, and a path that is not in this set counts as a read. A new kind of
    // writing request has to be added here, or the checks for "no writes" will pass in spite of
    // it.
    static const std::set<std::string> writes = {
        "/record/add",        "/record/edit",        "/record/replace", "/record/delete",
        "/transaction/start", "/transaction/commit", "/dataclass/add",  "/dataclass/edit"};
    std::vector<std::string> found;
    // The log is copied once, so the loop runs over a fixed list even if a further request comes
    // in meanwhile.
    const std::vector<LoggedRequest> requests = server_->Requests();
    for (std::size_t i = mark; i < requests.size(); ++i)
      if (writes.contains(requests[i].path)) found.push_back(requests[i].path);
    return found;
  }

  // Static because the suite's set-up and tear-down are static functions, and inline so that it
  // needs no definition outside the class.
  static inline std::unique_ptr<SessionStandIn> server_;
  // Members are destroyed in reverse order, so both folders outlive session_ even if TearDown had
  // not reset it.
  ScratchDir cache_;
  ScratchDir work_;
  std::unique_ptr<TSession> session_;
};

// The text "no error" makes a failed comparison readable, and a search for part of a message in it
// finds nothing, so a call that wrongly succeeds fails the test.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

TEST_F(Packages, TheFixtureIsLoadedAndSavedByteForByte) {
  const std::size_t mark = Mark();
  RefPtr<TPackage> package = Loaded(kSample, pmCreate);
  EXPECT_EQ(package->GetName(), "Tests.Sample");
  EXPECT_EQ(package->GetVersion(), "1.2.0");
  EXPECT_EQ(package->GetUrl(), "https://example.org/sample");
  EXPECT_EQ(package->Path(), kSample);
  ASSERT_EQ(package->ClassCount(), 1);
  TDataClass* notes = package->Class("PKGNOTES")->GetDataClass();
  ASSERT_NE(notes, nullptr) << "nothing on the server: loaded from the folder";
  EXPECT_EQ(notes->GetLabel(), "Package notes");
  EXPECT_EQ(notes->GetScript(), "export class PkgNote extends __record {}\n");
  TDataRecords* data = package->Class(0)->GetData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->DataClass(), notes);
  ASSERT_EQ(data->Count(), 2);
  EXPECT_EQ(data->Get(0)->GetID(), kFirstNote) << "system fields come from the folder";
  // The title and body hold what a JSON attribute file has to escape, namely quotation marks, a
  // line feed and a tab, and a letter outside ASCII that must keep its encoding.
  EXPECT_EQ(V2Str(data->Get(1)->GetValueByName("TITLE")),
            "A note with \"quotes\", a comma and \u00FC");
  EXPECT_EQ(V2Str(data->Get(1)->GetValueByName("BODY")), "Line one\nLine two\ttabbed");
  EXPECT_TRUE(data->Get(0)->IsNew() && data->Get(1)->IsNew()) << "left new in the list";
  ASSERT_EQ(package->AppCount(), 2);
  TApplication* app = package->App("Tests.Pkg")->GetApp();
  ASSERT_NE(app, nullptr);
  // GetName gives the path within the application, "lib/util.mjs" and not "util.mjs". That is why
  // the loop below can append it to the fixture's folder to find the original.
  std::vector<std::string> entries;
  for (TDocumentFile* file : app->Files()->AllFiles())
    entries.push_back(file->GetName() + (file->GetIsFolder() ? "/" : ""));
  EXPECT_EQ(entries, (std::vector<std::string>{"index.mjs", "lib/", "lib/util.mjs"}))
      << "files before folders";
  for (TDocumentFile* file : app->Files()->AllFiles()) {
    if (file->GetIsFolder()) continue;
    EXPECT_EQ(ReadFile(file->Path()), ReadFile(kSample + ("/apps/Tests.Pkg/" + file->GetName())));
  }
  // The working copies lie in the staging folder and not in the package folder they were read
  // from.
  EXPECT_TRUE(app->Files()->Get(0)->Path().starts_with(package->StagingDir()));

  const std::string first = work_ / "first";
  package->Save(first);
  EXPECT_EQ(Names(FilesOf(first)), Names(FilesOf(kSample)));
  EXPECT_EQ(FilesOf(first), FilesOf(kSample));
  EXPECT_EQ(package->Path(), kSample) << "a save keeps the path";
  const std::string second = work_ / "second";
  // A second round starts from the saved folder, which shows that what Save writes can be loaded
  // again and gives the same bytes once more.
  Loaded(first, pmCreate)->Save(second);
  EXPECT_EQ(FilesOf(second), FilesOf(first));
  EXPECT_EQ(WritesSince(mark), std::vector<std::string>{}) << "the server is only read";
}

TEST_F(Packages, InstallModeLoadsTheSameEntries) {
  const std::size_t mark = Mark();
  RefPtr<TPackage> created = Loaded(kSample, pmCreate);
  RefPtr<TPackage> installed = Loaded(kSample, pmInstall);
  EXPECT_EQ(installed->GetMode(), pmInstall);
  ASSERT_EQ(installed->ClassCount(), created->ClassCount());
  ASSERT_EQ(installed->AppCount(), created->AppCount());
  EXPECT_EQ(installed->Class(0)->GetDataClass()->GetName(), "PKGNOTES");
  TDataRecords* data = installed->Class(0)->GetData();
  ASSERT_NE(data, nullptr);
  // The records hang on the class object of the same package entry, so definition and data belong
  // together in install mode as well.
  EXPECT_EQ(data->DataClass(), installed->Class(0)->GetDataClass());
  ASSERT_EQ(data->Count(), 2);
  EXPECT_EQ(data->Get(0)->GetID(), kFirstNote);
  EXPECT_EQ(data->Get(1)->GetID(), kSecondNote);
  EXPECT_EQ(WritesSince(mark), std::vector<std::string>{}) << "installing is the caller's";
  for (std::int32_t i = 0; i < installed->AppCount(); ++i) {
    EXPECT_EQ(installed->App(i)->GetApp()->GetName(), created->App(i)->GetApp()->GetName());
    EXPECT_EQ(installed->App(i)->GetApp()->Files()->AllFiles().size(),
              created->App(i)->GetApp()->Files()->AllFiles().size());
  }
}

TEST_F(Packages, AModuleTravelsAsOneCompressedEntry) {
  RefPtr<TPackage> package = Loaded(kSample, pmCreate);
  TApplication* module = package->App("Tests.Module")->GetApp();
  ASSERT_NE(module, nullptr);
  // The module's folder is a single entry with an empty name, whose path is a folder. The files in
  // it, such as index.js, are not entries of their own, unlike those of Tests.Pkg.
  ASSERT_EQ(module->Files()->Count(), 1);
  TDocumentFile* entry = module->Files()->Get(0);
  EXPECT_EQ(entry->GetName(), "");
  EXPECT_TRUE(entry->GetIsCompressed());
  EXPECT_TRUE(entry->PathIsFolder());
  // The dots of an application name become folder levels, so Tests.Module is staged in
  // Tests/Module/. Path has no closing slash, hence the one added for the comparison.
  EXPECT_EQ(entry->Path() + "/", package->StagingDir() + "Tests/Module/");
  EXPECT_EQ(ReadFile(entry->Path() + "/index.js"),
            ReadFile(kSample + std::string("/apps/Tests.Module/index.js")));
  const std::string saved = work_ / "saved";
  package->Save(saved);
  // Although the entry is marked as compressed, the package folder gets the plain files back and
  // not an archive.
  EXPECT_EQ(FilesOf(saved + "/apps/Tests.Module"),
            FilesOf(kSample + std::string("/apps/Tests.Module")));
}

TEST_F(Packages, CreateModeBindsWhatTheSystemHas) {
  const std::string copy = Copy();
  // Folder and list now name a class the server has, but class.xml inside still defines PKGNOTES.
  // That leftover later tells whether the definition came from the server or from the folder.
  fs::rename(copy + "/classes/PKGNOTES", copy + "/classes/SYS$SEARCH");
  WriteFile(copy + "/classes.json", "[SYS$SEARCH]");
  const std::string search = "5EAC0000000000000000000000000A01";
  // The fixture's records have the attributes of PKGNOTES, so they give way to one record that
  // fits SYS$SEARCH.
  fs::remove_all(copy + "/classes/SYS$SEARCH/data");
  WriteFile(copy + "/classes/SYS$SEARCH/data/" + search + "/attributes.json",
            "[{\"name\":\"ID\",\"value\":\"" + search +
                "\"},{\"name\":\"NAME\",\"value\":\"From the folder\"}]");
  fs::rename(copy + "/apps/Tests.Pkg", copy + "/apps/Tests.Hello");
  fs::rename(copy + "/apps/Tests.Pkg.json", copy + "/apps/Tests.Hello.json");
  // The list decides what is loaded: the folder of Tests.Module is still there, yet one
  // application is counted below.
  WriteFile(copy + "/apps.json", "[Tests.Hello]");

  const std::size_t mark = Mark();
  RefPtr<TPackage> package = Loaded(copy, pmCreate);
  ASSERT_EQ(package->ClassCount(), 1);
  TDataClass* searches = session_->GetDataClasses()->GetByName("SYS$SEARCH");
  EXPECT_EQ(package->Class(0)->GetDataClass(), searches) << "the session's class";
  TDataRecords* data = package->Class(0)->GetData();
  ASSERT_NE(data, nullptr) << "its data come from the folder";
  EXPECT_EQ(data->DataClass(), searches);
  ASSERT_EQ(data->Count(), 1);
  EXPECT_EQ(data->Get(0)->GetID(), search);
  EXPECT_EQ(V2Str(data->Get(0)->GetValueByName("NAME")), "From the folder");
  EXPECT_FALSE(session_->Get(searches, false, search)) << "and are not saved there";
  ASSERT_EQ(package->AppCount(), 1);
  TApplication* hello = package->App(0)->GetApp();
  ASSERT_NE(hello, nullptr);
  // The ID identifies the application the server holds, so in create mode the renamed folder of
  // Tests.Pkg is not what the entry was made from.
  EXPECT_EQ(hello->GetID(), "00000000000000000000000000810106") << "the server's record";
  EXPECT_FALSE(fs::exists(package->StagingDir())) << "nothing read from the folder";

  package->DeleteApp("Tests.Hello");
  // DeleteApp removes the application's folder and the .json file beside it right away, without
  // waiting for a save.
  EXPECT_FALSE(fs::exists(copy + "/apps/Tests.Hello"));
  EXPECT_FALSE(fs::exists(copy + "/apps/Tests.Hello.json"));
  const std::string saved = work_ / "saved";
  package->Save(saved);
  const std::string definition = ReadFile(saved + "/classes/SYS$SEARCH/class.xml");
  EXPECT_NE(definition.find("<name>SYS$SEARCH</name>"), std::string::npos);
  EXPECT_EQ(definition.find("PKGNOTES"), std::string::npos) << "the server's definition goes";
  EXPECT_FALSE(fs::exists(saved + "/apps.json")) << "no application: no list";
  // The class is the server's but its records are the package's, so the save writes the value that
  // was read from the folder.
  EXPECT_NE(ReadFile(saved + "/classes/SYS$SEARCH/data/" + search + "/attributes.json")
                .find("\"From the folder\""),
            std::string::npos);
  EXPECT_EQ(WritesSince(mark), std::vector<std::string>{});

  // Install mode reads the folder's definition under the same name.
  RefPtr<TPackage> installed = Loaded(copy, pmInstall);
  EXPECT_NE(installed->Class(0)->GetDataClass(),
            session_->GetDataClasses()->GetByName("SYS$SEARCH"));
  // The entry is listed as SYS$SEARCH, but the class bears the name given inside class.xml, which
  // is still PKGNOTES.
  EXPECT_EQ(installed->Class(0)->GetDataClass()->GetName(), "PKGNOTES");
}

TEST_F(Packages, EmptyTextsAndListsRemoveTheirFiles) {
  const std::string copy = Copy();
  RefPtr<TPackage> package = Loaded(copy, pmCreate);
  package->Class(0)->GetDataClass()->SetAttributesLayoutCode("");
  package->Save(copy);
  // The save goes over the folder the package was loaded from. An empty layout has its old file
  // removed there, while the unchanged script keeps its own.
  EXPECT_FALSE(fs::exists(copy + "/classes/PKGNOTES/layout.js"));
  EXPECT_TRUE(fs::exists(copy + "/classes/PKGNOTES/script.js"));
  package->DeleteClass("pkgnotes");
  // The class is found as "pkgnotes", so case does not count in this lookup. Its folder goes at
  // once, but classes.json waits for the next save.
  EXPECT_EQ(package->ClassCount(), 0);
  EXPECT_FALSE(fs::exists(copy + "/classes/PKGNOTES")) << "the class's folder goes with it";
  package->Save(copy);
  EXPECT_FALSE(fs::exists(copy + "/classes.json"));
  EXPECT_TRUE(fs::exists(copy + "/apps.json"));
}

TEST_F(Packages, WithoutANameNothingIsLoaded) {
  const std::string copy = Copy();
  // The lists and folders of the fixture stay in place, so the zero counts below come from the
  // missing name alone. Description and version are read all the same.
  WriteFile(copy + "/package.json", R"({"description": "no name"})");
  RefPtr<TPackage> package = Loaded(copy, pmCreate);
  EXPECT_EQ(package->ClassCount(), 0);
  EXPECT_EQ(package->AppCount(), 0);
  EXPECT_EQ(package->GetVersion(), "0.0.1");
  EXPECT_EQ(package->GetDescription(), "no name");
}

TEST_F(Packages, TheModesAreChecked) {
  RefPtr<TPackage> package = session_->NewPackage();
  EXPECT_EQ(package->GetMode(), pmUnset);
  EXPECT_EQ(package->GetVersion(), "0.0.1");
  EXPECT_EQ(ErrorOf([&] { package->Save(work_ / "unset"); }),
            "Cannot save a package before setting the mode to Create.");
  // The refused load leaves the package empty and still usable, since the load in install mode
  // right after it succeeds.
  EXPECT_EQ(ErrorOf([&] { package->Load(kSample, pmUnset); }),
            "Cannot load package before setting the mode to Install or Create.");
  EXPECT_EQ(package->ClassCount(), 0);
  package->Load(kSample, pmInstall);
  EXPECT_EQ(ErrorOf([&] { package->Save(work_ / "installed"); }),
            "Cannot save a package in `install` mode.");
  // Both saves were refused before a target folder was made, so no half-written package stays
  // behind.
  EXPECT_FALSE(fs::exists(work_ / "unset"));
  EXPECT_FALSE(fs::exists(work_ / "installed"));
}

TEST_F(Packages, NamesThatLeaveThePackageAreRefusedBeforeAnythingChanges) {
  RefPtr<TPackage> package = Loaded(kSample, pmCreate);
  // Kept from before the failing load, so that the last check looks at the files of the first one.
  const std::string staging = package->StagingDir();
  ASSERT_TRUE(fs::exists(staging));
  const std::string copy = Copy();
  // The good name comes first and the bad one second. The staged copy of Tests.Pkg can stay
  // untouched only if the whole list is checked before the first application is handled.
  WriteFile(copy + "/apps.json", "[Tests.Pkg, \"../x\"]");
  EXPECT_NE(ErrorOf([&] { package->Load(copy, pmCreate); }).find("\"../x\""), std::string::npos);
  EXPECT_EQ(package->ClassCount(), 1) << "the package is as it was";
  EXPECT_EQ(package->AppCount(), 2);
  EXPECT_EQ(package->Path(), kSample);
  EXPECT_TRUE(fs::exists(staging + "Tests/Pkg/index.mjs")) << "no staged copy was touched";
}

// Application files whose names have empty or blank levels keep files of
// their own in the package folder, as their working copies do.
TEST_F(Packages, EmptyAndBlankLevelsOfFileNamesKeepFilesOfTheirOwn) {
  RefPtr<TPackage> package = Loaded(kSample, pmCreate);
  TApplication* app = package->App("Tests.Pkg")->GetApp();
  ASSERT_NE(app, nullptr);
  // An empty first level, the plain name, an empty and a blank middle level, and a name of blanks
  // alone. Joined to the folder without care, "/x.txt" and "x.txt" would fall on the same file and
  // one would be lost.
  const std::vector<std::string> names = {"/x.txt", "x.txt", "lib//x.txt", "lib/ /x.txt", "   "};
  for (const std::string& name : names) {
    // The one source file is written anew in each round, so the test also needs Add to have taken
    // the content before it returns.
    const std::string source = work_ / "source";
    WriteFile(source, "content of [" + name + "]");
    app->Files()->Add(name, source);
  }
  const std::string saved = work_ / "saved";
  package->Save(saved);
  const std::map<std::string, std::string> files = FilesOf(saved + "/apps/Tests.Pkg");
  // Files are looked for by content because the paths given to the odd names are not fixed here.
  // Finding all five texts shows that none of them overwrote another.
  std::set<std::string> contents;
  for (const auto& [path, content] : files) contents.insert(content);
  for (const std::string& name : names)
    EXPECT_TRUE(contents.contains("content of [" + name + "]")) << name;
  // An ordinary name keeps its path as it is, even with "/x.txt" beside it.
  EXPECT_EQ(files.at("x.txt"), "content of [x.txt]");
  EXPECT_EQ(files.at("index.mjs"), ReadFile(kSample + std::string("/apps/Tests.Pkg/index.mjs")));
}

TEST_F(Packages, SetNameMovesTheStagingFolder) {
  RefPtr<TPackage> package = Loaded(kSample, pmCreate);
  const std::string before = package->StagingDir();
  ASSERT_TRUE(fs::exists(before + "Tests/Pkg/index.mjs"));
  package->SetName("Tests.Renamed");
  // The staging folder is derived from the package's name, so a new name means a new folder, and
  // the old one must not stay behind.
  EXPECT_FALSE(fs::exists(before));
  EXPECT_EQ(package->StagingDir(), TPackage::StagingDir("Tests.Renamed"));
  TDocumentFile* index =
      package->App("Tests.Pkg")->GetApp()->Files()->GetByName("index.mjs", false);
  ASSERT_NE(index, nullptr);
  // The entry's path has to follow the move. Had just the folder been moved, the entry would point
  // to a file that is gone.
  EXPECT_TRUE(index->Path().starts_with(package->StagingDir()));
  EXPECT_TRUE(fs::exists(index->Path())) << "the copies moved along";
}

TEST_F(Packages, ClassDataAreDroppedWithTheirFolder) {
  const std::string copy = Copy();
  RefPtr<TPackage> package = Loaded(copy, pmCreate);
  package->DeleteClassData("pkgnotes");
  // The data are dropped from the package and from its folder in the same call, before any save.
  // The class itself stays, as the saved class.xml shows.
  EXPECT_EQ(package->Class(0)->GetData(), nullptr);
  EXPECT_FALSE(fs::exists(copy + "/classes/PKGNOTES/data"));
  const std::string saved = work_ / "saved";
  package->Save(saved);
  EXPECT_TRUE(fs::exists(saved + "/classes/PKGNOTES/class.xml"));
  EXPECT_FALSE(fs::exists(saved + "/classes/PKGNOTES/data")) << "no data: no folder";
  // A save over the package replaces an old data folder.
  fs::copy(kSample + std::string("/classes/PKGNOTES/data"), saved + "/classes/PKGNOTES/data",
           fs::copy_options::recursive);
  package->Save(saved);
  // Leaving the old folder would bring the dropped records back at the next load, so a save
  // without data has to remove it.
  EXPECT_FALSE(fs::exists(saved + "/classes/PKGNOTES/data"));
}

TEST_F(Packages, PartsOfThePackageFolderThatAreLinksAreRefused) {
  // Elsewhere: a folder that a link in a package folder points to.
  const std::string elsewhere = work_ / "elsewhere";
  // The link's target is a complete classes folder, so the refusals below come from the link
  // itself and not from something lacking behind it.
  fs::copy(kSample + std::string("/classes"), elsewhere, fs::copy_options::recursive);
  const std::map<std::string, std::string> before = FilesOf(elsewhere);
  RefPtr<TPackage> package = Loaded(kSample, pmCreate);

  // A save into a folder whose "classes" is a link.
  const std::string saved = work_ / "saved";
  fs::create_directories(saved);
  fs::create_directory_symlink(elsewhere, saved + "/classes");
  EXPECT_NE(ErrorOf([&] { package->Save(saved); }).find("is a link"), std::string::npos);
  // A delete in a package whose "classes" is a link.
  const std::string copy = Copy();
  // Loaded while "classes" is still a real folder and swapped for the link afterwards, so it is
  // the delete that meets the link and not the load.
  RefPtr<TPackage> loaded = Loaded(copy, pmCreate);
  fs::remove_all(copy + "/classes");
  fs::create_directory_symlink(elsewhere, copy + "/classes");
  EXPECT_NE(ErrorOf([&] { loaded->DeleteClassData("PKGNOTES"); }).find("is a link"),
            std::string::npos);
  // The refused DeleteClassData leaves the class in the package, so DeleteClass still has
  // something to delete and comes upon the link as well.
  EXPECT_NE(ErrorOf([&] { loaded->DeleteClass("PKGNOTES"); }).find("is a link"),
            std::string::npos);
  EXPECT_EQ(FilesOf(elsewhere), before) << "nothing was written or deleted through the link";
  // Loading reads nothing through it either.
  EXPECT_NE(ErrorOf([&] { Loaded(copy, pmInstall); }).find("is a link"), std::string::npos);
}

TEST_F(Packages, AnUnreadableRecordIsReportedAndTheFolderKept) {
  const std::string copy = Copy();
  // The ID ends in 10, ahead of the good records' 11 and 12, so a loader that goes by name meets
  // the broken one first.
  const std::string broken = copy + "/classes/PKGNOTES/data/7C0A4E5B2D1F4A3E9B8C6D5E4F3A2B10";
  // The JSON stops after "name":, so the record cannot be parsed at all.
  WriteFile(broken + "/attributes.json", "[{\"name\":");
  const std::size_t mark = Mark();
  RefPtr<TPackage> package = session_->NewPackage();
  EXPECT_NE(ErrorOf([&] { package->Load(copy, pmCreate); }).find("Error importing"),
            std::string::npos);
  // A failed load must not tidy up the package folder: the broken file keeps its bytes, and so
  // does the good record next to it.
  EXPECT_EQ(ReadFile(broken + "/attributes.json"), "[{\"name\":");
  EXPECT_EQ(FilesOf(copy + "/classes/PKGNOTES/data/" + kFirstNote),
            FilesOf(kSample + ("/classes/PKGNOTES/data/" + std::string(kFirstNote))));
  EXPECT_EQ(WritesSince(mark), std::vector<std::string>{});
}

TEST_F(Packages, TheClientMakesPackagesOfItsSession) {
  // This client is separate from the fixture's session and is not logged in, so making an empty
  // package needs no login.
  TZRClient client([] { return RefPtr<ISession>(New<TClientSession>().get()); }, {});
  RefPtr<TPackage> package = client.NewPackage();
  // The addresses are compared, so the package must refer to the client's own session object and
  // not to another one like it.
  EXPECT_EQ(&package->Session(), &client.Session());
  EXPECT_EQ(package->GetMode(), pmUnset);
}

}  // namespace
}  // namespace orv::test
