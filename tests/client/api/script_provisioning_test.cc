// Orvandel's static members over a session logged in to the stand-in (TLS),
// whose seed adds to the main road the application "System.Tools.Report"
// (index.mjs importing lib/a.mjs, util.js), the package "@acme/pkg" (an
// application of type "M": package.json, index.js, sub.js) and the data
// class ORDERS. The scripts import through the context's module loader,
// with `__App` stubbed as the prelude would define it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "client/api/classes/orvandel_js.h"
#include "client/api/script_api_harness.h"
#include "client/main_road_standin.h"
#include "client/records/data_class.h"
#include "client/records/data_class_script_info.h"
#include "client/v8/context.h"
#include "common/environment.h"
#include "common/js.h"
#include "common/text_utils.h"
#include "rtl/platform.h"
#include "rtl/scratch_dir.h"
#include "rtl/variant.h"

namespace orv::api_test {
namespace {

namespace fs = std::filesystem;

// The exported text takes in a value from the second module, so "report with a" can be seen only
// when both files were fetched, read and linked.
constexpr std::string_view kReportIndex =
    "import { a } from './lib/a.mjs';\n"
    "export const report = `report with ${a}`;\n"
    "export class Report {}\n";
constexpr std::string_view kReportA = "export const a = 'a';\n";
constexpr std::string_view kReportUtil = "export const util = 'util';\n";
// "type": "module" makes the package's .js files ES modules, and the exports map is what leads
// "@acme/pkg/sub" to sub.js although the import names no extension.
constexpr std::string_view kPackageJson =
    R"({ "name": "@acme/pkg", "type": "module", "exports": { ".": "./index.js", "./sub": "./sub.js" } })";
constexpr std::string_view kPackageIndex = "export const main = 'pkg main';\n";
constexpr std::string_view kPackageSub = "export const sub = 'pkg sub';\n";
// The class has two names that the tests use on different sides: ORDERS for GetByName and the
// cache folder, Order for scripts and the generated class.
constexpr std::string_view kOrdersDefinition = R"(<object version="4.0" className="TClassDefinition">
  <category>Sales</category>
  <name>ORDERS</name>
  <jsName>Order</jsName>
  <fields>
    <field0>
      <source>ORDERS</source>
      <name>TITLE</name>
      <jsName>title</jsName>
      <label>Title</label>
      <type>VarString</type>
      <size>128</size>
      <visibility>[search,result,attribute]</visibility>
    </field0>
  </fields>
</object>
)";
// The tests search the generated module for this text as it stands, indentation included, so a
// generator that reformats scripts would fail them.
constexpr std::string_view kOrdersScript = "  static get greeting() { return 'hello'; }\n";
// The IDs go into the seed and come back in the descriptors, which ties a descriptor to its seed
// entry.
constexpr const char* kReportID = "00000000000000000000000000F0A001";
constexpr const char* kOrdersID = "00000000000000000000000000F0C001";

// Missing parent folders are made and an existing file is replaced. Binary mode keeps the bytes as
// given, and the temporary stream closes at the end of the statement, so the file is complete on
// return.
void WriteFile(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, not as an error, so a starts_with check
// is what exposes a missing file.
std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Adds the entries (JSON objects, comma-separated) to a seed file holding
// a non-empty JSON array.
void AppendToArray(const fs::path& file, const std::string& entries) {
  // The entries go before the last "]", led by a comma: [{"a":1}] becomes [{"a":1},{"b":2}] apart
  // from line breaks. The leading comma is why the array must not be empty, and a text without any
  // "]" makes insert throw std::out_of_range.
  std::string text = ReadFile(file);
  text.insert(text.rfind(']'), ",\n" + entries + "\n");
  WriteFile(file, text);
}

// The main-road seed with this test's applications and class.
void MakeSeed(const fs::path& seed) {
  // The tests work on a copy, so the added entries never reach the main-road seed that other tests
  // use.
  fs::copy(test::kMainRoadSeed, seed, fs::copy_options::recursive);
  const fs::path files = seed / "files" / "provisioning";
  WriteFile(files / "report" / "index.mjs", kReportIndex);
  WriteFile(files / "report" / "a.mjs", kReportA);
  WriteFile(files / "report" / "util.js", kReportUtil);
  WriteFile(files / "pkg" / "package.json", kPackageJson);
  WriteFile(files / "pkg" / "index.js", kPackageIndex);
  WriteFile(files / "pkg" / "sub.js", kPackageSub);
  WriteFile(seed / "classes" / "ORDERS.def", kOrdersDefinition);
  // A class takes two pieces: its definition file, written above, and this entry with its ID,
  // names and texts. The label and description here are what downloadDataClass later puts into the
  // descriptor.
  AppendToArray(seed / "classes.json",
                std::string(R"({"ID": ")") + kOrdersID +
                    R"(", "NAME": "ORDERS", "JSNAME": "Order", "LABEL": "Orders",
   "DESCRIPTION": "All orders", "FLAGS": 0})");
  // The name of a file in a record decides where it lands in the application, not its place in the
  // seed: a.mjs lies flat in the seed folder but is served as "lib/a.mjs", the path index.mjs
  // imports.
  AppendToArray(
      seed / "records.json",
      std::string(R"({"CLASS": "SYS$APP", "ID": ")") + kReportID +
          R"(",
   "fields": {"NAME": "System.Tools.Report", "LABEL": "Report", "TYP": "A",
              "DESCRIPTION": "Reports of the tools"},
   "files": [{"name": "index.mjs", "path": "files/provisioning/report/index.mjs"},
             {"name": "lib/a.mjs", "path": "files/provisioning/report/a.mjs"},
             {"name": "util.js", "path": "files/provisioning/report/util.js"}]},
  {"CLASS": "SYS$APP", "ID": "00000000000000000000000000F0A002",
   "fields": {"NAME": "@acme/pkg", "LABEL": "Acme package", "TYP": "M"},
   "files": [{"name": "package.json", "path": "files/provisioning/pkg/package.json"},
             {"name": "index.js", "path": "files/provisioning/pkg/index.js"},
             {"name": "sub.js", "path": "files/provisioning/pkg/sub.js"}]})");
}


std::string Quoted(std::string_view text) { return QuotedJsString(text); }

class ScriptProvisioning : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    seed_ = std::make_unique<test::ScratchDir>();
    MakeSeed(seed_->path() + "/seed");
    server_ =
        std::make_unique<test::SessionStandIn>(std::vector<std::string>{}, seed_->path() + "/seed");
    StoreOrdersScript();
  }
  static void TearDownTestSuite() {
    server_.reset();
    seed_.reset();
  }

  // The old cache root is saved in the initializer list, before the body replaces it. The new root
  // is set before the login so that the session works in this test's folder. The session gets a
  // plain pointer to the context, which the harness keeps owning.
  ScriptProvisioning() : saved_root_(Environment().CacheRootDir()) {
    Environment().SetCacheRootDir(cache_.path() + "/cache/");
    session_ = test::LogInFacade(*server_, "root", "root");
    harness_ = std::make_unique<TScriptApiHarness>(session_.get());
    session_->_js_context = &harness_->context();
    // The loader appends a descriptor to __descs for a module it imports, and LastDescriptor reads
    // it from there.
    harness_->Eval<void>("globalThis.__App = class { static __descs = [] };");
  }
  // This undoes the constructor backwards: the session lets go of the context before the harness
  // destroys it, and the harness goes before the session it was given. The scratch folder is a
  // member and outlives this body, so the root is restored while the folder still exists.
  ~ScriptProvisioning() override {
    session_->_js_context = nullptr;
    harness_.reset();
    session_.reset();
    Environment().SetCacheRootDir(saved_root_);
  }

  // The administrator gives ORDERS a script of its own (the seed gives
  // classes their definitions only).
  static void StoreOrdersScript() {
    // This runs from SetUpTestSuite, before any fixture object exists, so the fixture's own
    // certificate member is not in force yet and the login needs one here.
    const test::ScopedEnv cert_file{"SSL_CERT_FILE", test::TestCertificates().ca};
    std::unique_ptr<TSession> admin = test::LogInFacade(*server_, "root", "root");
    admin->op()->DataClassSetMetadata(nullptr, admin->GetDataClasses()->GetByName("ORDERS"),
                                      std::string(kOrdersDefinition), "",
                                      std::string(kOrdersScript));
  }

  // The path ends in "/", so names are appended to it directly.
  static std::string Apps() { return Environment().AppsRootDir(); }
  // The dots of an application's name become folders: System.Tools.Report lies in
  // System/Tools/Report/.
  static std::string Report() { return Apps() + "System/Tools/Report/"; }
  // The scripts run as a file of the applications' folder, as applications
  // do.
  static std::string Script() { return Apps() + "test.js"; }

  // The file name passed along is what makes the code count as part of the system; a referrer
  // elsewhere is refused.
  std::string Text(const std::string& code) {
    return harness_->context().Eval<std::string>(Script(), code);
  }

  // The outcome of the promise that `expression` yields: "ok: " and the
  // value, or the error's message. Pumps until it settles, within a bound.
  std::string Settle(const std::string& expression) {
    // The expression runs inside a then callback, so an exception it throws directly becomes a
    // rejection too, and calls that return no promise, such as downloadDataClass, can be settled
    // the same way. The outcome is one global, reset here, so two calls must not overlap.
    Tv8Context& context = harness_->context();
    context.Eval<void>(Script(),
                       "globalThis.outcome = undefined;\n"
                       "Promise.resolve().then(() => " +
                           expression +
                           ").then((value) => { outcome = `ok: ${value}`; },\n"
                           "       (error) => { outcome = `error: ${error.message}`; });");
    // The undefined outcome marks a promise that is still open, since both handlers store a
    // string. The deadline is looked at between two rounds of messages, so a round under way is
    // not cut short. "still pending" matches none of the expected texts and so fails the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!context.Eval<bool>(Script(), "outcome !== undefined")) {
      if (std::chrono::steady_clock::now() > deadline) return "still pending";
      context.ProcessMessages(true);
    }
    return Text("outcome");
  }

  // "<result>|<descriptor members>" of a direct downloadModule call.
  std::string DownloadModule(const std::string& scheme, const std::string& specifier,
                             const std::string& parent) {
    // The members start with known values so that the result shows which ones the call wrote. A
    // call that fails and touches nothing gives "false|||||n": four empty members and the "n" that
    // __name began with.
    return Text("(() => { const d = { __path: '', __dir: '', __class: '', __id: '', __name: 'n' };"
                " const ok = Orvandel.downloadModule('import', " +
                Quoted(scheme) + ", " + Quoted(specifier) + ", " + Quoted(parent) +
                ", d); return [ok, d.__path, d.__dir, d.__class, d.__id, d.__name].join('|'); })()");
  }

  // The members of the last descriptor the loader listed.
  std::string LastDescriptor() {
    // Members that are undefined join as empty text, so a descriptor with a path and a name alone
    // reads "path|||name||". With no descriptor listed yet the script throws.
    return Text("(() => { const d = __App.__descs.at(-1); return [d.__path, d.__class, d.__id,"
                " d.__name, d.__label, d.__desc].join('|'); })()");
  }

  std::vector<engine_test::ErrorCopy> Reported(const std::string& message) const {
    // The log collects over the whole test, so a message reported by an earlier call is counted as
    // well. The copies stay valid while the log grows.
    std::vector<engine_test::ErrorCopy> found;
    for (const engine_test::ErrorCopy& error : harness_->log.errors)
      if (error.message == message) found.push_back(error);
    return found;
  }

  // These are static because the suite's setup and teardown run without a fixture object.
  static inline std::unique_ptr<test::ScratchDir> seed_;
  static inline std::unique_ptr<test::SessionStandIn> server_;

  // Members are built in this order and destroyed in reverse: the certificate settings are in
  // place before the constructor's body logs in, and they are put back after the destructor's body
  // has closed the session.
  test::ScopedEnv cert_file_{"SSL_CERT_FILE", test::TestCertificates().ca};
  test::ScopedEnv cert_dir_{"SSL_CERT_DIR", std::nullopt};
  test::ScratchDir cache_;
  std::string saved_root_;
  std::unique_ptr<TSession> session_;
  std::unique_ptr<TScriptApiHarness> harness_;
};

TEST_F(ScriptProvisioning, AnApplicationImportGivesItsExportsFromEncipheredFiles) {
  EXPECT_EQ(Settle("import('orvandel:System.Tools.Report').then((m) => m.report)"),
            "ok: report with a");

  // The cached file begins with a byte order mark followed by the marker, and its readable text
  // must not occur in it.
  const std::string index = Report() + "index.mjs";
  const std::string stored = ReadFile(index);
  EXPECT_TRUE(stored.starts_with(std::string("\xEF\xBB\xBF") +
                                 std::string(TOrvandelJS::kEncipheredModuleMarker)))
      << stored;
  EXPECT_EQ(stored.find("report with"), std::string::npos) << "enciphered on disk";
  EXPECT_TRUE(ReadFile(Report() + "lib/a.mjs").starts_with("\xEF\xBB\xBF#encrypted"));
  // loadModule gives back the seed's text byte for byte, without mark or marker, together with the
  // format the engine needs.
  EXPECT_EQ(Text("(() => { const m = { __format: '', __source: '' };"
                 " const ok = Orvandel.loadModule(" +
                 Quoted(index) + ", m); return `${ok}|${m.__format}|${m.__source}`; })()"),
            "true|module|" + std::string(kReportIndex));

  // Importing the application by its bare name fills all members of the descriptor: path, class,
  // ID, name, label and description, the last two from the record's fields.
  EXPECT_EQ(LastDescriptor(), index + "|Report|" + kReportID +
                                  "|System.Tools.Report|Report|Reports of the tools");

  // A sub-path names a file of the application; the descriptor then tells
  // only the name.
  EXPECT_EQ(Settle("import('orvandel:System.Tools.Report/lib/a.mjs').then((m) => m.a)"), "ok: a");
  EXPECT_EQ(LastDescriptor(), Report() + "lib/a.mjs|||System.Tools.Report||");
}

// The scope becomes a folder of its own, node_modules/@acme/pkg/, the layout in which node looks
// packages up.
TEST_F(ScriptProvisioning, APackageLandsBelowNodeModulesUnderItsScopedName) {
  EXPECT_EQ(Settle("import('module:@acme/pkg/sub').then((m) => m.sub)"), "ok: pkg sub");
  const std::string package = Apps() + "node_modules/@acme/pkg/";
  // The descriptor's path is the file that the exports map chose for "sub", while its name is the
  // package's without the sub-path.
  EXPECT_EQ(LastDescriptor(), package + "sub.js|||@acme/pkg||");
  // node loads packages itself: they are stored as they are.
  EXPECT_EQ(ReadFile(package + "sub.js"), kPackageSub);
  // Without a sub-path the "." entry of the exports map applies and gives index.js.
  EXPECT_EQ(Settle("import('module:@acme/pkg').then((m) => m.main)"), "ok: pkg main");
}

TEST_F(ScriptProvisioning, AnUnknownModuleIsReportedWithASearchAction) {
  // With "orvandel:" the name ends at the first "/": "@acme" is no
  // application.
  EXPECT_EQ(DownloadModule("orvandel:", "@acme/pkg/sub", Script()), "false|||||n");
  // Both mentions are of "@acme", the part before the slash, not of the specifier as it was
  // passed.
  const std::string text =
      "Cannot import @acme. Module @acme does not exist in the system. Double-click to find the "
      "module in NPM registry.";
  // One report per failed download: a repeated one would fail the count.
  std::vector<engine_test::ErrorCopy> reports = Reported(text);
  ASSERT_EQ(reports.size(), 1u);
  // Information: the import's own failure is the error, when nobody catches it.
  EXPECT_EQ(reports[0].kind, 0);
  EXPECT_EQ(reports[0].action_type, varJsFunction);

  // A name that would end or open the template literals of the action.
  const std::string odd = "x`y${globalThis.hacked = 1}";
  // As the name holds no "/", it is taken whole as the application's name.
  EXPECT_EQ(DownloadModule("orvandel:", odd, Script()), "false|||||n");
  reports = Reported("Cannot import " + odd + ". Module " + odd +
                     " does not exist in the system. Double-click to find the module in NPM "
                     "registry.");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].action_type, varJsFunction);
  // hacked stays undefined, so neither the failed download nor the making of its action evaluated
  // the ${...} in the name. The action itself is not run here.
  EXPECT_EQ(Text("String(globalThis.hacked)"), "undefined");

  // An import of it fails.
  EXPECT_TRUE(Settle("import('orvandel:No.Such.App')").starts_with("error: ")) << "the import fails";
}

TEST_F(ScriptProvisioning, RelativeSpecifiersResolveNextToTheImporterAndStayInTheCache) {
  // The application has to be in the cache first, because "./util" is then looked for among the
  // files next to index.mjs.
  ASSERT_EQ(Settle("import('orvandel:System.Tools.Report').then(() => 'in')"), "ok: in");
  // The extension is found by trying: "./util" gives util.js here, and "./only" gives only.mjs
  // below. __dir has no trailing slash, hence the substr. Class, ID and name stay as they were,
  // since a relative specifier names no application.
  EXPECT_EQ(DownloadModule("orvandel:", "./util", Report() + "index.mjs"),
            "true|" + Report() + "util.js|" + Report().substr(0, Report().size() - 1) + "|||n");
  // The folder Other belongs to no application of the server, so a file found there shows that
  // relative specifiers are answered from disk.
  WriteFile(Apps() + "Other/only.mjs", "export const only = 1;\n");
  EXPECT_EQ(DownloadModule("orvandel:", "./only", Apps() + "Other/index.mjs"),
            "true|" + Apps() + "Other/only.mjs|" + Apps() + "Other|||n");
  EXPECT_EQ(DownloadModule("orvandel:", "./missing", Apps() + "Other/index.mjs"), "false|||||n");

  // Out of the cache root.
  EXPECT_NE(harness_->Thrown("Orvandel.downloadModule('import', 'orvandel:', '../../../x', " +
                             Quoted(Apps() + "Other/only.mjs") + ", {})")
                .find("is outside of the folder"),
            std::string::npos);

  // A sub-path cannot climb out of its application: ".." becomes "__".
  WriteFile(Apps() + "x.mjs", "export const x = 1;\n");
  // Taken literally, three steps up from System/Tools/Report/ would reach the x.mjs just written
  // to the applications' folder. The answer is false although that file exists.
  EXPECT_EQ(DownloadModule("orvandel:", "System.Tools.Report/../../../x.mjs", Script()),
            "false|||||n");
  // Once a file lies at the rewritten path, the same specifier finds it, which proves that the
  // steps up were replaced and not merely refused.
  WriteFile(Report() + "__/__/__/x.mjs", "export const x = 2;\n");
  EXPECT_EQ(DownloadModule("orvandel:", "System.Tools.Report/../../../x.mjs", Script()),
            "true|" + Report() + "__/__/__/x.mjs|" + Report() + "__/__/__|||System.Tools.Report");
}

TEST_F(ScriptProvisioning, AReferrerOutsideTheSystemIsRefused) {
  const std::string refused =
      "Cannot import System.Tools.Report. Refferer is outside of the system bounds.";
  // The second parent starts with the applications' folder name but goes on without a delimiter,
  // so a plain prefix comparison that leaves the "/" out would let it in. The third lies in the
  // cache root itself, beside the folders that count as inside.
  for (const std::string& parent :
       {std::string("/elsewhere/x.js"), Environment().AppsRootDirNoTrailingDelimiter() + "X/x.js",
        Environment().CacheRootDir() + "x.js"}) {
    // A refused referrer throws, unlike an unknown module, for which downloadModule returns false.
    EXPECT_EQ(harness_->Thrown("Orvandel.downloadModule('import', 'orvandel:', "
                               "'System.Tools.Report', " +
                               Quoted(parent) + ", {})"),
              refused)
        << parent;
  }
  // The data classes' cache folder counts as inside.
  EXPECT_EQ(DownloadModule("orvandel:", "System.Tools.Report",
                           Environment().ClassRootDir() + "/ORDERS/class.mjs")
                .substr(0, 5),
            "true|");
}

TEST_F(ScriptProvisioning, ADataClassModuleIsWrittenEncipheredBehindTheMarker) {
  TDataClasses* classes = session_->GetDataClasses();
  TDataClass* orders = classes->GetByName("ORDERS");
  ASSERT_NE(orders, nullptr);
  // The folder carries the class's name, ORDERS, although scripts ask for Order.
  const std::string path = orders->CacheDir() + "class.mjs";
  EXPECT_EQ(Text("(() => { const d = {}; const ok = Orvandel.downloadDataClass('Order', '', d);"
                 " return [ok, d.__path, d.__dir, d.__class, d.__id, d.__name, d.__label,"
                 " d.__desc].join('|'); })()"),
            "true|" + path + "|" + Environment().ClassRootDir() + "/ORDERS|Order|" + kOrdersID +
                "|ORDERS|Orders|All orders");

  // Here the marker is the very first text of the file; the application modules have a byte order
  // mark before it.
  const std::string stored = ReadFile(path);
  ASSERT_TRUE(stored.starts_with(TOrvandelJS::kEncipheredModuleMarker)) << stored;
  // The expected text is generated afresh from the same class, so the comparison covers the whole
  // module. The three searches below guard against both sides lacking the same part.
  TJsClassModuleForm form;
  form.exportForm = true;
  const std::string expected =
      JSGenerate_Class(DataClassScriptInfo(*orders, classes), form, "", {});
  EXPECT_EQ(TOrvandelJS::ModuleTextOfCacheForm(stored), expected);
  EXPECT_NE(expected.find("export class Order extends __Record"), std::string::npos) << expected;
  EXPECT_NE(expected.find("title"), std::string::npos) << "the class's fields";
  EXPECT_NE(expected.find(kOrdersScript), std::string::npos) << "the class's own script";
  EXPECT_EQ(Text("(() => { const m = {}; Orvandel.loadModule(" + Quoted(path) +
                 ", m); return m.__source; })()"),
            expected);

  // Classes are looked up by their script name. "Orders" is this class's label, and ORDERS its
  // name, yet neither makes the lookup succeed.
  EXPECT_EQ(harness_->Thrown("Orvandel.downloadDataClass('Orders', '', {})"),
            "Cannot import Orders. Data class Orders does not exist in the system");
}

TEST_F(ScriptProvisioning, LoadModuleReadsOnlyScriptsOfTheCache) {
  WriteFile(Apps() + "plain.mjs", "export const plain = 1;\n");
  WriteFile(Apps() + "plain.txt", "text\n");
  // This file lies beside the cache root, which is the folder "cache" within the scratch folder,
  // and not below it.
  WriteFile(cache_.path() + "/outside.mjs", "export const outside = 1;\n");
  // __source starts as "untouched", so a result of "false|untouched" also proves that a refused
  // load left the object alone.
  const auto load = [this](const std::string& path) {
    return Text("(() => { const m = { __source: 'untouched' }; const ok = Orvandel.loadModule(" +
                Quoted(path) + ", m); return `${ok}|${m.__source}`; })()");
  };
  // A script without the marker is handed over as it is. The three refusals after it have
  // different reasons: not a script's extension, no such file, and a file outside the cache root.
  EXPECT_EQ(load(Apps() + "plain.mjs"), "true|export const plain = 1;\n");
  EXPECT_EQ(load(Apps() + "plain.txt"), "false|untouched");
  EXPECT_EQ(load(Apps() + "missing.mjs"), "false|untouched");
  EXPECT_EQ(load(cache_.path() + "/outside.mjs"), "false|untouched");
}

// A link planted at any level below the cache root (the applications'
// folder, an application's folder, the classes' folder, a class's folder) is
// neither written through nor read: the import, download or load fails
// naming the link, and what the link points to gets nothing.
TEST_F(ScriptProvisioning, LinksPlantedBelowTheCacheRootAreNeitherFollowedNorRead) {
  // A link is made at the folder's own path, so the trailing slash has to go.
  const std::string report = Report().substr(0, Report().size() - 1);
  const std::string classes = Environment().ClassRootDir();
  const std::string import = "import('orvandel:System.Tools.Report').then((m) => m.report)";
  const std::string download = "Orvandel.downloadDataClass('Order', '', {})";
  const std::string load = "Orvandel.loadModule(" + Quoted(Report() + "index.mjs") + ", {})";
  // Each case plants one link and runs one script. With holdsModule the target offers a readable
  // index.mjs, so the load cannot fail merely because the file is missing.
  struct Case {
    std::string link;
    std::string code;
    bool holdsModule;  // the link's target holds an index.mjs of its own
  };
  const Case cases[] = {
      {Apps().substr(0, Apps().size() - 1), import, false},
      {report, import, false},
      {report, load, true},
      {classes, download, false},
      {classes + "/ORDERS", download, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link + " " + c.code);
    // A fresh target for each case keeps the file count below free of what earlier cases left.
    const fs::path elsewhere = cache_.path() + "/elsewhere" + std::to_string(++n);
    fs::create_directories(elsewhere);
    if (c.holdsModule) WriteFile((elsewhere / "index.mjs").string(), "export const x = 1;\n");
    // The real folder must make way for the link. Its parent may be missing as well, because the
    // first case takes away the whole applications' folder, so it is created again before the link
    // is made.
    fs::remove_all(c.link);
    fs::create_directories(fs::path(c.link).parent_path());
    fs::create_directory_symlink(elsewhere, c.link);
    // Loads and downloads throw directly while the import rejects; Settle turns both into "error:
    // ".
    const std::string settled = Settle(c.code);
    EXPECT_TRUE(settled.starts_with("error: ")) << settled;
    EXPECT_NE(settled.find("\"" + c.link + "\" is a link"), std::string::npos) << settled;
    // Regular files are counted at any depth below the target. The planted index.mjs accounts for
    // the one file allowed when holdsModule is set.
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(elsewhere))
      files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, c.holdsModule ? 1u : 0u) << "files written through the link";
    // fs::remove deletes the link and not its target. A real folder then takes its place, so that
    // the next case meets no link but its own.
    fs::remove(c.link);
    fs::create_directories(c.link);
  }
  // With the folders real again, the same import goes through.
  EXPECT_EQ(Settle(import), "ok: report with a");
}

// A file behind the marker that does not decipher (cut short, or not
// enciphered at all) is an error naming it; its text never reaches the
// engine as source.
TEST_F(ScriptProvisioning, AModuleThatDoesNotDecipherIsAnErrorNamingIt) {
  // With false as the second argument the result is the enciphered form, as a run outside
  // developer mode stores it.
  const std::string whole = TOrvandelJS::CacheFormOfModule("export const x = 1;\n", false);
  // The cases are a valid form cut in half, the marker followed by readable text, and the marker
  // behind a byte order mark followed by characters that do not decipher. All three carry the
  // start that marks a file as enciphered, so none may pass as a plain script.
  const std::string cases[] = {
      whole.substr(0, whole.size() / 2),
      std::string(TOrvandelJS::kEncipheredModuleMarker) + " { #encrypted; }",
      "\xEF\xBB\xBF" + std::string(TOrvandelJS::kEncipheredModuleMarker) + "!!!!",
  };
  int index = 0;
  for (const std::string& stored : cases) {
    // A path of its own for each case keeps an earlier import from answering for a later one.
    const std::string path = Apps() + "Broken" + std::to_string(++index) + "/index.mjs";
    WriteFile(path, stored);
    const std::string expected = "Cannot decipher module " + path;
    // The direct call and the import must give the same message, so the loader passes the error on
    // unchanged.
    EXPECT_EQ(harness_->Thrown("Orvandel.loadModule(" + Quoted(path) + ", {})"), expected)
        << stored;
    EXPECT_EQ(Settle("import(" + Quoted(path) + ")"), "error: " + expected) << stored;
  }
}

// Runs that generate the same module text leave the file alone: a run that
// imports it meanwhile reads the one file that is there.
TEST_F(ScriptProvisioning, AnUnchangedDataClassModuleIsNotWrittenAgain) {
  const std::string download =
      "(() => { const d = {}; Orvandel.downloadDataClass('Order', '', d); return d.__path; })()";
  const std::string path = Text(download);
  // The file is compared by its state on disk, since equal text alone would not tell a rewrite
  // from no write.
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ASSERT_EQ(Text(download), path);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  // The same inode means the file was not replaced by a new one, and the same times that it was
  // not rewritten in place. Nanoseconds are compared too because both downloads can fall within
  // one second.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

TEST_F(ScriptProvisioning, LoggingReachesTheErrorCallbackWithKindAndHandler) {
  // The kinds are 0 for information, 1 for a warning and 2 for an error. The callback sees the
  // calls in the order they were made, which the indexes below rely on.
  harness_->Eval<void>("Orvandel.logWarning('careful', () => 1);"
                       "Orvandel.logInfo('note');"
                       "Orvandel.logError(new Error('bad'));"
                       "Orvandel.logInfo(42);");
  const auto& errors = harness_->log.errors;
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_EQ(errors[0].kind, 1);
  EXPECT_EQ(errors[0].message, "careful");
  EXPECT_EQ(errors[0].action_type, varJsFunction);
  EXPECT_FALSE(errors[0].frames.empty()) << "a warning carries the script's frames";
  EXPECT_EQ(errors[1].kind, 0);
  EXPECT_EQ(errors[1].message, "note");
  // Without a function as second argument the action stays empty.
  EXPECT_EQ(errors[1].action_type, varEmpty);
  EXPECT_TRUE(errors[1].frames.empty());
  EXPECT_EQ(errors[2].kind, 2);
  // Values that are not text are converted as String() would: the Error object gives its name and
  // message, and the number 42 gives "42".
  EXPECT_EQ(errors[2].message, "Error: bad");
  EXPECT_EQ(errors[3].message, "42");
}

TEST_F(ScriptProvisioning, HighPriorityCountsAndNeverDropsBelowZero) {
  // Assignments count: two times true and one false leave 1, which still reads as true.
  EXPECT_EQ(Text("Orvandel.jsHighPriority = true; Orvandel.jsHighPriority = true;"
                 " Orvandel.jsHighPriority = false; String(Orvandel.jsHighPriority)"),
            "true");
  EXPECT_EQ(harness_->context().HighPriority(), 1);
  // From 1 the first false leads to 0 and the second changes nothing.
  EXPECT_EQ(Text("Orvandel.jsHighPriority = false; Orvandel.jsHighPriority = false;"
                 " String(Orvandel.jsHighPriority)"),
            "false");
  EXPECT_EQ(harness_->context().HighPriority(), 0);
  // This is where a count below zero would show: from -1 a single true would reach 0 and read as
  // false.
  EXPECT_EQ(Text("Orvandel.jsHighPriority = true; String(Orvandel.jsHighPriority)"), "true");
}

TEST_F(ScriptProvisioning, SafeModeLeavesTheClassScriptsOut) {
  EXPECT_EQ(Text("String(Orvandel.safeMode)"), "false");
  // The script downloads anew and loads what that wrote, so each run of it shows the module for
  // the mode in force.
  const std::string module =
      "(() => { const d = {}; Orvandel.downloadDataClass('Order', '', d);"
      " const m = {}; Orvandel.loadModule(d.__path, m); return m.__source; })()";
  EXPECT_NE(Text(module).find(kOrdersScript), std::string::npos);
  // The switch is one static value that the script property and the C++ side share.
  EXPECT_EQ(Text("Orvandel.safeMode = true; String(Orvandel.safeMode)"), "true");
  EXPECT_TRUE(TOrvandelJS::SafeMode());
  // The module cached before the switch is not reused: the own script is gone while the generated
  // class stays.
  const std::string safe = Text(module);
  EXPECT_EQ(safe.find(kOrdersScript), std::string::npos) << safe;
  EXPECT_NE(safe.find("export class Order extends __Record"), std::string::npos);
  // Being static, the mode would outlast this test and leave the class scripts out of later ones,
  // so it has to be turned off again.
  Text("Orvandel.safeMode = false; ''");
  EXPECT_FALSE(TOrvandelJS::SafeMode());
}

TEST_F(ScriptProvisioning, InDeveloperModeTheCacheHoldsPlainText) {
  // The session must let go of the old context before that is destroyed, as in the destructor.
  session_->_js_context = nullptr;
  harness_.reset();  // one context per thread
  // The second argument turns developer mode on. The old harness is reset beforehand because an
  // assignment alone would build the new context while the old one still lives.
  harness_ = std::make_unique<TScriptApiHarness>(session_.get(), true);
  session_->_js_context = &harness_->context();
  // The new context has globals of its own, so the stub from the constructor is not in it.
  harness_->Eval<void>("globalThis.__App = class { static __descs = [] };");

  EXPECT_EQ(Settle("import('orvandel:System.Tools.Report').then((m) => m.report)"),
            "ok: report with a");
  // The whole file equals the seed's text, with neither a byte order mark nor the marker.
  EXPECT_EQ(ReadFile(Report() + "index.mjs"), kReportIndex);
  // False here means "not handled", not a failure: the import above succeeded. Outside developer
  // mode the same call on a plain module returns true.
  EXPECT_EQ(Text("(() => { const m = {}; return String(Orvandel.loadModule(" +
                 Quoted(Report() + "index.mjs") + ", m)); })()"),
            "false")
      << "node reads plain modules itself";
  // A run outside developer mode that shares the cache stores modules
  // enciphered: those are still deciphered.
  const std::string enciphered = Apps() + "Shared/index.mjs";
  // Whether a file is deciphered thus depends on its marker and not on the mode of the run that
  // reads it.
  WriteFile(enciphered, TOrvandelJS::CacheFormOfModule("export const y = 2;\n", false));
  EXPECT_EQ(Settle("import(" + Quoted(enciphered) + ").then((m) => m.y)"), "ok: 2");
  const std::string path = Text("(() => { const d = {}; Orvandel.downloadDataClass('Order', '', d);"
                                " return d.__path; })()");
  const std::string stored = ReadFile(path);
  EXPECT_FALSE(stored.starts_with(TOrvandelJS::kEncipheredModuleMarker));
  EXPECT_NE(stored.find("export class Order extends __Record"), std::string::npos) << stored;
}

// Characters that cannot stand in an identifier become "_", while the value keeps the icon's real
// name with quotes and backslashes escaped. The third name shows both: its quote and its final
// backslash each turn into "_" on the left and are escaped on the right.
TEST(ScriptProvisioningTexts, IconMembersAreIdentifiersWithEscapedNames) {
  const std::vector<std::string> names = {"folder", "file-pdf", "odd\"name\\"};
  EXPECT_EQ(TOrvandelJS::IconMembers(names),
            "  static folder = \"folder\";\n"
            "  static file_pdf = \"file-pdf\";\n"
            "  static odd_name_ = \"odd\\\"name\\\\\";\n");
}

}  // namespace
}  // namespace orv::api_test
