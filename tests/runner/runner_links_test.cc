// orvandel.command as a process against the stand-in, with a link planted
// below the cache root in place of a folder or a file the program made
// there: whatever the run does (start, read a class, retrieve, edit, add,
// rename, delete, save, export, import), it fails naming the link, the
// link's target keeps every byte, name and time, and a second session with
// a cache of its own reads the document unchanged from the server. A
// folder in place of a file's copy is saved zipped with its folders, and a
// link in it is refused the same way.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "communication/child_process.h"
#include "communication/session_test_support.h"
#include "rtl/scratch_dir.h"
#include "runner/runner.h"
#include "runner/seed_files.h"

namespace orv::runner {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;
using test::ScratchDir;
using test::SessionStandIn;

const std::string kProgram = std::string(ORV_BINARY_DIR) + "/bin/orvandel.command";
constexpr const char* kMainRoadSeed = ORV_SOURCE_DIR "/tools/standin/seed-main-road";
constexpr const char* kWorkflowSeed = ORV_FIXTURES_DIR "/document_workflow/seed";
constexpr const char* kBom = "\xEF\xBB\xBF";
constexpr const char* kStored = R"({"a.txt":"A0","b.txt":"B0"})";


// Each step works on the document named -name: "create" stores it with
// a.txt and b.txt; "read" gives every file's text as a second session
// reads it; "start" only reads the class; the others check the document out,
// do what they are named after, save and check in.
constexpr const char* kApp = R"JS(
export class Links extends App {
  async run() {
    const { WfDoc } = await import("class:WfDoc");
    const args = this.args;
    const byName = (files, name) => { for (const f of files) if (f.name === name) return f; };
    if (args.step === "start") return "started";
    if (args.step === "tree") {
      // A document whose file "tree" is checked out; the test puts a
      // folder in place of its copy.
      const doc = new WfDoc();
      doc.name = args.name;
      __file.write(args.local + "/tree", "T0");
      doc.files.add(args.local + "/tree");
      doc.save();
      doc.checkOut();
      const tree = byName(doc.files, "tree");
      tree.retrieve();
      return tree.path;
    }
    if (args.step === "create") {
      const doc = new WfDoc();
      doc.name = args.name;
      for (const [name, text] of [["a.txt", "A0"], ["b.txt", "B0"]]) {
        __file.write(args.local + "/" + name, text);
        doc.files.add(args.local + "/" + name);
      }
      doc.save();
      doc.checkOut();
      for (const f of doc.files) f.retrieve();
      doc.export(args.folder);
      doc.checkIn();
      return "created";
    }
    const found = WfDoc.where(WfDoc.name, WhereOperator.Equal, args.name).select();
    if (found.length !== 1) throw new Error("no document " + args.name);
    const doc = found[0];
    if (args.step === "read") {
      const texts = {};
      for (const f of doc.files) { f.retrieve(); texts[f.name] = __file.readText(f.path); }
      return JSON.stringify(texts);
    }
    if (args.step === "read-tree") {
      const tree = byName(doc.files, "tree");
      tree.retrieve();
      return tree.path;
    }
    doc.checkOut();
    const a = byName(doc.files, "a.txt");
    switch (args.step) {
      case "retrieve": for (const f of doc.files) f.retrieve(); break;
      case "edit": a.retrieve(); __file.write(a.path, "E1"); break;
      case "add":
        __file.write(args.local + "/n.txt", "N1");
        doc.files.add(args.local + "/n.txt");
        break;
      case "rename": a.name = "r.txt"; break;
      case "delete": doc.files.delete([...doc.files].indexOf(a)); break;
      case "save": break;
      case "export": doc.export(args.folder + "-again"); break;
      case "import": doc.import(args.folder); break;
      default: throw new Error("no step " + args.step);
    }
    doc.save();
    doc.checkIn();
    return "done";
  }
}
)JS";

// The main-road seed with the workflow's document class and the application.
void ComposeSeed(const std::string& seed) {
  fs::copy(kMainRoadSeed, seed, fs::copy_options::recursive);
  fs::copy_file(std::string(kWorkflowSeed) + "/classes/WF_DOCS.def", seed + "/classes/WF_DOCS.def");
  WriteBytes(seed + "/files/Tests.Links/index.mjs", kApp);
  Append(seed + "/classes.json",
         R"({"ID": "00000000000000000000000000000501", "NAME": "WF_DOCS", "JSNAME": "WfDoc",
             "LABEL": "Workflow documents",
             "FLAGS": ["HasFiles", "CompressFiles", "EncryptFiles", "HasFileIntegrity"]})");
  Append(seed + "/acls.json",
         R"({"CLASS": "SYS$CLASS", "ID": "00000000000000000000000000000501",
             "ACL": "demo:c,w,d,f,fa,fc,fe,fi"},
            {"CLASS": "SYS$APP", "ID": "00000000000000000000000000810300", "ACL": "demo:x"})");
  Append(seed + "/records.json",
         R"({"CLASS": "SYS$APP", "ID": "00000000000000000000000000810300",
             "fields": {"NAME": "Tests.Links", "LABEL": "Links below the cache", "TYP": "A"},
             "files": [{"name": "index.mjs", "path": "files/Tests.Links/index.mjs"}]})");
}

struct TOutcome {
  int code = -1;
  std::string text;  // the result, or the error file and the output
};

// What a folder holds, as names with kind, bytes, mode and time: a link's
// target must keep all of them.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> found;
  if (!fs::exists(folder)) return found;
  const auto describe = [](const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    std::string text = std::to_string(info.st_mode) + " " + std::to_string(info.st_mtim.tv_sec) +
                       "." + std::to_string(info.st_mtim.tv_nsec);
    if (S_ISREG(info.st_mode)) text += " " + ReadBytes(path.string());
    return text;
  };
  found["."] = describe(folder);
  if (!fs::is_directory(folder)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    found[fs::relative(entry.path(), folder).string()] = describe(entry.path());
  return found;
}

class RunnerLinksTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    seed_ = std::make_unique<ScratchDir>();
    const std::string seed = *seed_ / "seed";
    ComposeSeed(seed);
    server_ = std::make_unique<SessionStandIn>(std::vector<std::string>{}, seed);
  }
  static void TearDownTestSuite() {
    server_.reset();
    seed_.reset();
  }

  // Runs a step of Tests.Links as demo with that home.
  TOutcome Run(const std::string& home, const std::string& step, const std::string& name) const {
    ScratchDir out;
    const std::vector<std::string> argv{
        kProgram, "-host",  server_->System(), "-user",  "demo",       "-password", "demo",
        "-app",   "Tests.Links", "-out", out / "result.json", "-step", step, "-name", name,
        "-local", local_.path(), "-folder", scratch_ / ("export-" + name)};
    const std::vector<std::string> environment{"HOME=" + home, "PATH=/usr/bin:/bin",
                                               "SSL_CERT_FILE=" + test::TestCertificates().ca};
    ChildProcess child(argv, true, true, environment);
    child.CloseInput();
    const std::string output = child.ReadAll();
    TOutcome outcome;
    outcome.code = child.Wait();
    outcome.text = outcome.code == kExitSuccess
                       ? ReadBytes(out / "result.json")
                       : ReadBytes(out / "result.error") + "\n" + output;
    return outcome;
  }

  // The folder of the user's cache in that home (the one holding "Apps").
  static std::string CacheRoot(const std::string& home) {
    for (const auto& entry : fs::recursive_directory_iterator(home))
      if (entry.is_directory() && entry.path().filename() == "Apps")
        return entry.path().parent_path().string();
    return {};
  }

  // The working copy of a.txt below the cache root.
  static std::string CopyOfA(const std::string& root) {
    for (const auto& entry : fs::recursive_directory_iterator(root))
      if (entry.is_regular_file() && entry.path().filename() == "a.txt" &&
          ReadBytes(entry.path().string()) == "A0")
        return entry.path().string();
    return {};
  }

  static inline std::unique_ptr<ScratchDir> seed_;
  static inline std::unique_ptr<SessionStandIn> server_;
  ScratchDir local_;
  ScratchDir scratch_;
};

// Without links every step does what it is named after.
TEST_F(RunnerLinksTest, WithoutALinkEveryStepWorks) {
  ScratchDir home;
  ASSERT_EQ(Run(home.path(), "create", "Plain").text, kBom + std::string("created"));
  ScratchDir second;
  EXPECT_EQ(Run(second.path(), "read", "Plain").text, kBom + std::string(kStored));
  for (const char* step : {"start", "retrieve", "save", "export", "edit"}) {
    SCOPED_TRACE(step);
    const TOutcome outcome = Run(home.path(), step, "Plain");
    EXPECT_EQ(outcome.code, kExitSuccess) << outcome.text;
  }
  ScratchDir third;
  EXPECT_EQ(Run(third.path(), "read", "Plain").text,
            kBom + std::string(R"({"a.txt":"E1","b.txt":"B0"})"));
}

// Where a link goes, relative to the cache root: "@levels" stands for
// every folder level from the cache root down to the folder of a.txt's
// working copy, "@copy/a.txt" for that copy.
struct TPlace {
  std::string label;
  std::string path;
  bool file = false;
};

// The run's start (the folders made at login and for the engine, the class
// cache the application's import writes) meets the links of the first rows
// whatever the step; the document's steps meet those of the last two.
TEST_F(RunnerLinksTest, ALinkBelowTheCacheRootFailsTheRunAndLeavesItsTargetAlone) {
  const std::vector<std::string> startSteps = {"start"};
  const std::vector<std::string> documentSteps = {"retrieve", "edit", "add",    "rename",
                                                  "delete",   "save", "export", "import"};
  struct Case {
    TPlace place;
    std::vector<std::string> steps;
  };
  const std::vector<Case> cases = {
      {{"Apps", "Apps"}, startSteps},
      {{"Apps/node_modules", "Apps/node_modules"}, startSteps},
      {{"Classes", "Classes"}, {"start", "retrieve"}},
      {{"Classes/SYS$APP", "Classes/SYS$APP"}, startSteps},
      {{"Classes/WF_DOCS", "Classes/WF_DOCS"}, startSteps},
      {{"Classes/WF_DOCS/class.mjs", "Classes/WF_DOCS/class.mjs", true}, startSteps},
      {{"@types", "@types"}, startSteps},
      {{"@types/orvandel", "@types/orvandel"}, startSteps},
      {{"document folders", "@levels"}, documentSteps},
      {{"a.txt's copy", "@copy/a.txt", true}, documentSteps},
      {{"the locks' folder", ".locks"}, {"retrieve", "import"}},
  };
  int made = 0;
  for (const Case& c : cases) {
    for (const std::string& step : c.steps) {
      const std::string name = "Doc " + std::to_string(++made);
      ScratchDir home;
      const TOutcome created = Run(home.path(), "create", name);
      ASSERT_EQ(created.code, kExitSuccess) << created.text;
      const std::string root = CacheRoot(home.path());
      ASSERT_FALSE(root.empty());
      const std::string copy = CopyOfA(root);
      ASSERT_FALSE(copy.empty());
      std::vector<std::string> places;
      if (c.place.path == "@levels") {
        const fs::path folder = fs::relative(fs::path(copy).parent_path(), root);
        fs::path at;
        for (const fs::path& level : folder) places.push_back((at /= level).string());
      } else if (c.place.path.starts_with("@copy/")) {
        places.push_back(fs::relative(copy, root).string());
      } else {
        places.push_back(c.place.path);
      }
      for (std::size_t i = 0; i < places.size(); ++i) {
        const std::string& place = places[i];
        SCOPED_TRACE(c.place.label + " " + place + " through " + step);
        const std::string link = root + "/" + place;
        // The link points to what the program made there, moved out of the
        // cache: a run that follows it finds everything it expects.
        const std::string target = scratch_ / ("target-" + std::to_string(made) + "-" +
                                               std::to_string(i));
        if (fs::exists(fs::symlink_status(link))) {
          fs::rename(link, target);
        } else if (c.place.file) {
          WriteBytes(target, "T1");
        } else {
          fs::create_directories(target);
        }
        if (c.place.file) {
          // Bytes of its own, newer than what is stored: a run that follows
          // the link would upload them.
          fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
          WriteBytes(target, "T1");
        }
        fs::create_symlink(target, link);
        const std::map<std::string, std::string> before = Snapshot(target);

        const TOutcome outcome = Run(home.path(), step, name);
        EXPECT_NE(outcome.code, kExitSuccess) << outcome.text;
        EXPECT_NE(outcome.text.find("is a link, which is not followed here"), std::string::npos)
            << outcome.text;
        EXPECT_NE(outcome.text.find(link), std::string::npos) << outcome.text;
        EXPECT_EQ(Snapshot(target), before);

        fs::remove(link);
        fs::rename(target, link);
      }
      ScratchDir second;
      EXPECT_EQ(Run(second.path(), "read", name).text, kBom + std::string(kStored))
          << c.place.label << " through " << step;
    }
  }
}

// An import reads its list, its record's values and its copies in the
// export folder: a link in place of any of them is refused before anything
// changes, and what it leads to (an export of other bytes) is not stored.
TEST_F(RunnerLinksTest, AnImportRefusesALinkInItsExportFolder) {
  for (const std::string item : {"files", "files.json", "attributes.json"}) {
    SCOPED_TRACE(item);
    const std::string name = "Import " + item;
    ScratchDir home;
    ASSERT_EQ(Run(home.path(), "create", name).code, kExitSuccess);
    // The link leads to a copy of the export whose a.txt holds other bytes.
    const fs::path folder = scratch_ / ("export-" + name);
    const fs::path elsewhere = scratch_ / ("elsewhere-" + item);
    fs::copy(folder, elsewhere, fs::copy_options::recursive);
    WriteBytes(elsewhere / "files" / "a.txt", "SECRET");
    fs::remove_all(folder / item);
    fs::create_symlink(elsewhere / item, folder / item);

    const TOutcome outcome = Run(home.path(), "import", name);
    EXPECT_NE(outcome.code, kExitSuccess) << outcome.text;
    EXPECT_NE(outcome.text.find("The path \"" + (folder / item).string() +
                                "\" is a link, which is not followed here"),
              std::string::npos)
        << outcome.text;
    ScratchDir second;
    EXPECT_EQ(Run(second.path(), "read", name).text, kBom + std::string(kStored));
  }
}

// What a working copy holds: a file alone as "" with its bytes; in a
// folder each file with its bytes, each folder with "/" after its name and
// each link as "link".
std::map<std::string, std::string> CopyShape(const std::string& copy) {
  std::map<std::string, std::string> shape;
  if (!fs::is_directory(fs::symlink_status(copy))) {
    shape[""] = ReadBytes(copy);
    return shape;
  }
  for (const auto& entry : fs::recursive_directory_iterator(copy)) {
    const std::string name = fs::relative(entry.path(), copy).string();
    if (entry.is_symlink())
      shape[name] = "link";
    else if (entry.is_directory())
      shape[name + "/"] = "";
    else
      shape[name] = ReadBytes(entry.path().string());
  }
  return shape;
}

// A file's working copy that is a folder is saved zipped: its folders
// without files come back as folders (also when the folder holds nothing
// else, or nothing at all), and a link in it, to a file inside or outside
// it or to a folder, refuses the save naming the link, reading nothing
// through it. A second session with a cache of its own reads the file back.
TEST_F(RunnerLinksTest, AFolderInPlaceOfAFilesCopyIsSavedWithItsFoldersAndNoLink) {
  struct Shape {
    std::string label;
    std::vector<std::string> made;  // files ("name=bytes") and folders ("name/")
    std::vector<std::pair<std::string, std::string>> links;  // name, target ("@outside")
  };
  const std::vector<Shape> shapes = {
      {"files and a folder without files", {"a.txt=A", "sub/b.txt=B", "empty/"}, {}},
      {"only a folder without files", {"empty/"}, {}},
      {"only folders", {"outer/inner/"}, {}},
      {"nothing", {}, {}},
      {"a link to a file inside", {"a.txt=A"}, {{"l.txt", "a.txt"}}},
      {"a link to a file outside", {"a.txt=A", "sub/"}, {{"sub/l.txt", "@outside"}}},
      {"a link to a folder", {"a.txt=A", "sub/b.txt=B"}, {{"d", "sub"}}},
  };
  const std::string outside = scratch_ / "outside.txt";
  WriteBytes(outside, "not for the server");
  const std::map<std::string, std::string> outsideBefore = Snapshot(outside);
  int made = 0;
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.label);
    const std::string name = "Tree " + std::to_string(++made);
    ScratchDir home;
    const TOutcome created = Run(home.path(), "tree", name);
    ASSERT_EQ(created.code, kExitSuccess) << created.text;
    ASSERT_TRUE(created.text.starts_with(kBom)) << created.text;
    const std::string copy = created.text.substr(std::string(kBom).size());
    ASSERT_EQ(CopyShape(copy), (std::map<std::string, std::string>{{"", "T0"}}));

    fs::permissions(fs::path(copy).parent_path(), fs::perms::owner_write, fs::perm_options::add);
    fs::remove(copy);
    fs::create_directories(copy);
    for (const std::string& item : shape.made) {
      const std::size_t equals = item.find('=');
      if (equals == std::string::npos)
        fs::create_directories(copy + "/" + item);
      else
        WriteBytes(copy + "/" + item.substr(0, equals), item.substr(equals + 1));
    }
    std::string link;
    for (const auto& [at, target] : shape.links) {
      link = copy + "/" + at;
      fs::create_symlink(target == "@outside" ? outside : target, link);
    }
    const std::map<std::string, std::string> sent = CopyShape(copy);

    const TOutcome saved = Run(home.path(), "save", name);
    ScratchDir second;
    const TOutcome read = Run(second.path(), "read-tree", name);
    EXPECT_EQ(read.code, kExitSuccess) << read.text;
    if (read.code != kExitSuccess) continue;
    const std::string readCopy = read.text.substr(std::string(kBom).size());
    if (link.empty()) {
      EXPECT_EQ(saved.code, kExitSuccess) << saved.text;
      EXPECT_EQ(CopyShape(readCopy), sent);
    } else {
      EXPECT_NE(saved.code, kExitSuccess) << saved.text;
      EXPECT_NE(saved.text.find("\"" + link + "\" is a link, which is not followed here"),
                std::string::npos)
          << saved.text;
      EXPECT_EQ(CopyShape(readCopy), (std::map<std::string, std::string>{{"", "T0"}}));
    }
  }
  EXPECT_EQ(Snapshot(outside), outsideBefore);
}

}  // namespace
}  // namespace orv::runner
