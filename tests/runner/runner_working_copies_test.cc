// Two runs of one user side by side on one checked-out document in one
// cache: the first that reads the document's files holds its working copies
// until it ends; the second waits a short while and is refused, naming the
// document and the process that holds it, and loses nothing of the first's.
// The runs are orvandel.command processes against the stand-in with a seed
// composed from the main-road seed, a document class and one document; a
// run with an empty cache reads back what the server holds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/process_communication.h"
#include "communication/child_process.h"
#include "communication/session_test_support.h"
#include "rtl/scratch_dir.h"
#include "runner/apprunner_test_parent.h"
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
constexpr const char* kWorkflowClass =
    ORV_FIXTURES_DIR "/document_workflow/seed/classes/WF_DOCS.def";
constexpr const char* kBom = "\xEF\xBB\xBF";
// The seed's document "Shared" and the application.
constexpr const char* kDocumentID = "000000000000000000000000000C0D01";
constexpr const char* kAppID = "000000000000000000000000000C0A01";
// Only keeps a hung run from holding the test.
constexpr auto kDeadline = std::chrono::seconds(120);

// Each step of the application works on the document of LockDoc named by the
// argument "name" ("Shared" without one):
//   checkout  checks it out
//   hold      edits a.txt and renames b.txt to b2.txt, writes its process id
//             to "holding", waits until "release" exists, saves and checks in
//   touch     deletes a.txt and saves (a second run beside "hold")
//   look      reads the list of files (an apprunner command)
//   add       checks out, adds the file at "source" and checks in
//   second    checks out through a second Session of demo on the server
//             "at", closes it, then edits a.txt and b.txt; saves nothing
//   sessions  checks out, edits a.txt and renames b.txt to b2.txt; then a
//             second Session of demo on the server "at" deletes a.txt and
//             saves (its outcome is the result); then saves and checks in
//   keep      every file's content as the run finds it (" modified" after
//             an unsaved edit), then saves and checks in
//   read      every file's name and content
//   edit      checks out and writes "text" to a.txt; saves nothing; the
//             result is the copy's path
//   undo      undoes the check-out
//   kept      checks out, reads the list and keeps the record for a later
//             command (an apprunner command)
//   later     through the kept record: writes "BX" to b.txt (-how edit) or
//             renames a.txt to n.txt (rename); what save and checkIn say
//   beside    renames b.txt to b2.txt (-how edit) or adds the file at
//             "source" (rename), and saves
// With the argument "as" the step runs through a second Session of that
// user (password the same) on the server "at".
constexpr const char* kApp = R"JS(import { existsSync, readFileSync, writeFileSync } from "node:fs";
export class DocLock extends App {
  async run() {
    const { LockDoc } = await import("class:LockDoc");
    // The document through the session current when it is selected.
    const named = () => {
      const docs = LockDoc.select();
      for (let i = 0; i < docs.length; i++)
        if (docs[i].getField("NAME").value === (this.args.name ?? "Shared")) return docs[i];
      return null;
    };
    let doc = null;
    const allOf = (d) => {
      const files = [];
      for (let i = 0; i < d.files.length; i++) files.push(d.files[i]);
      return files;
    };
    const all = () => allOf(doc);
    const fileOf = (d, name) => {
      for (const f of allOf(d)) if (f.name === name) return f;
      throw new Error(`No file ${name}`);
    };
    const file = (name) => fileOf(doc, name);
    const edit = (f, text) => {
      f.retrieve();
      writeFileSync(f.path, text);
    };
    const step = async () => {
      switch (this.args.step) {
        case "checkout":
          doc.checkOut();
          return "out";
        case "hold": {
          edit(file("a.txt"), "A1");
          file("b.txt").name = "b2.txt";
          writeFileSync(this.args.holding, String(process.pid));
          const deadline = Date.now() + 120000;
          while (!existsSync(this.args.release)) {
            if (Date.now() > deadline) throw new Error("Never released");
            await new Promise((resolve) => setTimeout(resolve, 10));
          }
          doc.save();
          doc.checkIn();
          return "held";
        }
        case "touch":
          file("a.txt").delete();
          doc.save();
          return "touched";
        case "look":
          return all().length;
        case "add":
          doc.checkOut();
          doc.files.add(this.args.source);
          doc.checkIn();
          return "added";
        case "second": {
          const context = new SessionContext(new Session(this.args.at, "demo", "demo"));
          try {
            named().checkOut();
          } finally {
            context.close();
          }
          const out = named();
          edit(fileOf(out, "a.txt"), "A5");
          edit(fileOf(out, "b.txt"), "B5");
          return "edited";
        }
        case "sessions": {
          doc.checkOut();
          edit(file("a.txt"), "AE");
          file("b.txt").name = "b2.txt";
          let second = "saved";
          const context = new SessionContext(new Session(this.args.at, "demo", "demo"));
          try {
            const other = named();
            fileOf(other, "a.txt").delete();
            other.save();
          } catch (e) {
            second = e.message;
          } finally {
            context.close();
          }
          doc.save();
          doc.checkIn();
          return second;
        }
        case "keep": {
          const shown = {};
          for (const f of all()) {
            if (!existsSync(f.path)) f.retrieve();
            shown[f.name] = `${readFileSync(f.path, "utf8")}${f.isModified ? " modified" : ""}`;
          }
          doc.save();
          doc.checkIn();
          return shown;
        }
        case "read": {
          const files = {};
          for (const f of all()) {
            f.retrieve();
            files[f.name] = readFileSync(f.path, "utf8");
          }
          return files;
        }
        case "edit":
          doc.checkOut();
          edit(file("a.txt"), this.args.text);
          return file("a.txt").path;
        case "undo":
          doc.undoCheckOut();
          return "undone";
        case "kept":
          doc.checkOut();
          globalThis.kept = doc;
          return all().length;
        case "later": {
          const kept = globalThis.kept;
          if (this.args.how === "edit") edit(fileOf(kept, "b.txt"), "BX");
          else fileOf(kept, "a.txt").name = "n.txt";
          const attempt = (work) => {
            try {
              work();
              return "done";
            } catch (e) {
              return e.message;
            }
          };
          return { save: attempt(() => kept.save()), checkIn: attempt(() => kept.checkIn()),
                   out: kept.isCheckedOut };
        }
        case "beside":
          if (this.args.how === "edit") file("b.txt").name = "b2.txt";
          else doc.files.add(this.args.source);
          doc.save();
          return "saved";
      }
      throw new Error(`No step ${this.args.step}`);
    };
    if (this.args.as === undefined) {
      doc = named();
      return await step();
    }
    const context = new SessionContext(new Session(this.args.at, this.args.as, this.args.as));
    try {
      doc = named();
      return await step();
    } finally {
      context.close();
    }
  }
}
)JS";

void ComposeSeed(const std::string& seed) {
  fs::copy(kMainRoadSeed, seed, fs::copy_options::recursive);
  WriteBytes(seed + "/files/Tests.DocLock/index.mjs", kApp);
  WriteBytes(seed + "/files/lockdoc/a.txt", "A0");
  WriteBytes(seed + "/files/lockdoc/b.txt", "B0");
  // The workflow documents' definition (NAME is the caption field), files
  // kept as they are.
  WriteBytes(seed + "/classes/LOCKDOCS.def",
             Replaced(Replaced(ReadBytes(kWorkflowClass), "WF_DOCS", "LOCKDOCS"), "WfDoc",
                      "LockDoc"));
  Append(seed + "/classes.json",
         R"({"ID": "000000000000000000000000000C0C01", "NAME": "LOCKDOCS", "JSNAME": "LockDoc",
             "LABEL": "Lock documents", "FLAGS": ["HasFiles"]})");
  Append(seed + "/acls.json",
         R"({"CLASS": "SYS$CLASS", "ID": "000000000000000000000000000C0C01",
             "ACL": "demo:r,c,w,d,f,fa,fc;clerk:r,c,w,d,f,fa,fc"},
            {"CLASS": "SYS$APP", "ID": "000000000000000000000000000C0A01",
             "ACL": "demo:x;clerk:x"})");
  // The clerk may run applications as demo may.
  std::string acls = ReadBytes(seed + "/acls.json");
  for (const std::string rights : {"x", "r", "r,c"})
    acls = Replaced(acls, "\"ACL\": \"demo:" + rights + "\"",
                    "\"ACL\": \"demo:" + rights + ";clerk:" + rights + "\"");
  WriteBytes(seed + "/acls.json", acls);
  Append(seed + "/users.json",
         R"({"ID": "00000000000000000000000000000C03", "NAME": "clerk", "password": "clerk",
             "LABEL": "Clerk"})");
  Append(seed + "/records.json",
         R"({"CLASS": "SYS$APP", "ID": "000000000000000000000000000C0A01",
             "fields": {"NAME": "Tests.DocLock", "LABEL": "Document lock", "TYP": "A"},
             "files": [{"name": "index.mjs", "path": "files/Tests.DocLock/index.mjs"}]},
            {"CLASS": "LOCKDOCS", "ID": "000000000000000000000000000C0D01",
             "fields": {"NAME": "Shared", "VER": "000000000000000000000000000C0E01"},
             "files": [{"name": "a.txt", "path": "files/lockdoc/a.txt"},
                       {"name": "b.txt", "path": "files/lockdoc/b.txt"}]},
            {"CLASS": "LOCKDOCS", "ID": "000000000000000000000000000C0D02",
             "fields": {"NAME": "Other", "VER": "000000000000000000000000000C0E02"},
             "files": [{"name": "a.txt", "path": "files/lockdoc/a.txt"},
                       {"name": "b.txt", "path": "files/lockdoc/b.txt"}]},
            {"CLASS": "LOCKDOCS", "ID": "000000000000000000000000000C0D03",
             "fields": {"NAME": "Second", "VER": "000000000000000000000000000C0E03"},
             "files": [{"name": "a.txt", "path": "files/lockdoc/a.txt"},
                       {"name": "b.txt", "path": "files/lockdoc/b.txt"}]},
            {"CLASS": "LOCKDOCS", "ID": "000000000000000000000000000C0D04",
             "fields": {"NAME": "Sessions", "VER": "000000000000000000000000000C0E04"},
             "files": [{"name": "a.txt", "path": "files/lockdoc/a.txt"},
                       {"name": "b.txt", "path": "files/lockdoc/b.txt"}]},
            {"CLASS": "LOCKDOCS", "ID": "000000000000000000000000000C0D05",
             "fields": {"NAME": "Users", "VER": "000000000000000000000000000C0E05"},
             "files": [{"name": "a.txt", "path": "files/lockdoc/a.txt"},
                       {"name": "b.txt", "path": "files/lockdoc/b.txt"}]},
            {"CLASS": "LOCKDOCS", "ID": "000000000000000000000000000C0D06",
             "fields": {"NAME": "Apart", "VER": "000000000000000000000000000C0E06"},
             "files": [{"name": "a.txt", "path": "files/lockdoc/a.txt"},
                       {"name": "b.txt", "path": "files/lockdoc/b.txt"}]},
            {"CLASS": "LOCKDOCS", "ID": "000000000000000000000000000C0D07",
             "fields": {"NAME": "Undo", "VER": "000000000000000000000000000C0E07"},
             "files": [{"name": "a.txt", "path": "files/lockdoc/a.txt"},
                       {"name": "b.txt", "path": "files/lockdoc/b.txt"}]},
            {"CLASS": "LOCKDOCS", "ID": "000000000000000000000000000C0D08",
             "fields": {"NAME": "Kept edit", "VER": "000000000000000000000000000C0E08"},
             "files": [{"name": "a.txt", "path": "files/lockdoc/a.txt"},
                       {"name": "b.txt", "path": "files/lockdoc/b.txt"}]},
            {"CLASS": "LOCKDOCS", "ID": "000000000000000000000000000C0D09",
             "fields": {"NAME": "Kept rename", "VER": "000000000000000000000000000C0E09"},
             "files": [{"name": "a.txt", "path": "files/lockdoc/a.txt"},
                       {"name": "b.txt", "path": "files/lockdoc/b.txt"}]})");
}

// One run of Tests.DocLock as demo (or the user given, whose password is
// the same as the name).
class DocLockRun {
 public:
  DocLockRun(const SessionStandIn& server, const std::string& home, const std::string& step,
             const std::vector<std::string>& more = {}, const std::string& user = "demo")
      : child_(Argv(server, step, more, user), true, true,
               std::vector<std::string>{"HOME=" + home, "PATH=/usr/bin:/bin",
                                        "SSL_CERT_FILE=" + test::TestCertificates().ca,
                                        "ORVANDEL_PASSWORD=" + user}) {
    child_.CloseInput();
  }

  pid_t pid() const { return pid_; }
  // Whether the run ended within the time (waiting no longer than that).
  bool EndedWithin(int timeoutMs) {
    if (!code_) code_ = child_.WaitFor(timeoutMs);
    return code_.has_value();
  }
  // Waits for the end: "ok: <result>" or "failed <code>: <error file>".
  std::string Outcome() {
    const std::string output = child_.ReadAll();
    const int code = code_ ? *code_ : child_.Wait();
    if (code == kExitSuccess) return "ok: " + ReadBytes(out_ / "result.json");
    return "failed " + std::to_string(code) + ": " + ReadBytes(out_ / "result.error") + output;
  }

 private:
  std::vector<std::string> Argv(const SessionStandIn& server, const std::string& step,
                                const std::vector<std::string>& more,
                                const std::string& user) const {
    std::vector<std::string> argv{kProgram, "-host", server.System(), "-user", user,
                                  "-app",   "Tests.DocLock", "-out", out_ / "result.json",
                                  "-step",  step};
    argv.insert(argv.end(), more.begin(), more.end());
    return argv;
  }

  ScratchDir out_;
  ChildProcess child_;
  pid_t pid_ = child_.pid();
  std::optional<int> code_;
};

using RunnerWorkingCopiesTest = ComposedSeedTest<ComposeSeed>;

TEST_F(RunnerWorkingCopiesTest, OneRunAtATimeHoldsADocumentsWorkingCopies) {
  ScratchDir home;
  ScratchDir latch;
  const std::string holding = latch / "holding";
  const std::string release = latch / "release";
  ASSERT_EQ(DocLockRun(*server_, home.path(), "checkout").Outcome(),
            std::string("ok: ") + kBom + "out");

  DocLockRun first(*server_, home.path(), "hold", {"-holding", holding, "-release", release});
  // The first run holds the copies once it has written its process id.
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (ReadBytes(holding).empty()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the first run never held the copies";
    ASSERT_FALSE(first.EndedWithin(10)) << first.Outcome();
  }
  EXPECT_EQ(ReadBytes(holding), std::to_string(first.pid()));

  const std::string second = DocLockRun(*server_, home.path(), "touch").Outcome();
  EXPECT_TRUE(second.starts_with("failed 1: ")) << second;
  EXPECT_NE(second.find(std::string("The working copies of the document \"Shared (") +
                        kDocumentID + ")\" are held by another run of this user (process " +
                        std::to_string(first.pid()) + ")"),
            std::string::npos)
      << second;

  WriteBytes(release, "go");
  EXPECT_EQ(first.Outcome(), std::string("ok: ") + kBom + "held");

  // Once the first has ended, a new run takes the copies.
  ScratchDir source;
  WriteBytes(source / "c.txt", "C3");
  EXPECT_EQ(DocLockRun(*server_, home.path(), "add", {"-source", source / "c.txt"}).Outcome(),
            std::string("ok: ") + kBom + "added");

  // Read back with an empty cache: the first run's edit and rename, the
  // third's add, and nothing of the refused second.
  ScratchDir elsewhere;
  EXPECT_EQ(DocLockRun(*server_, elsewhere.path(), "read").Outcome(),
            std::string("ok: ") + kBom + R"({"a.txt":"A1","b2.txt":"B0","c.txt":"C3"})");
}

// In -apprunner mode the copies are held until the command ends: a run
// beside the runner takes them while it waits for its next command.
TEST_F(RunnerWorkingCopiesTest, AnApprunnerCommandHoldsTheCopiesUntilItEnds) {
  ScratchDir home;
  ScratchDir latch;
  const std::vector<std::string> other{"-name", "Other"};
  ASSERT_EQ(DocLockRun(*server_, home.path(), "checkout", other).Outcome(),
            std::string("ok: ") + kBom + "out");
  Parent parent(*server_, "demo", home);
  const TAnswer looked = parent.Command(kAppID, {"NeedResult", "NeedError", "ArgsInMemory"},
                                        R"({"step":"look","name":"Other"})");
  ASSERT_EQ(looked.result, "2") << parent.RunnerOutput();

  WriteBytes(latch / "release", "go");
  DocLockRun beside(*server_, home.path(), "hold",
                    {"-name", "Other", "-holding", latch / "holding", "-release",
                     latch / "release"});
  EXPECT_EQ(beside.Outcome(), std::string("ok: ") + kBom + "held");
  EXPECT_EQ(parent.Command("QUIT", {}).status, int(TSharedData::TStatus::Terminate));

  ScratchDir elsewhere;
  EXPECT_EQ(DocLockRun(*server_, elsewhere.path(), "read", other).Outcome(),
            std::string("ok: ") + kBom + R"({"a.txt":"A1","b2.txt":"B0"})");
}

// A record an apprunner command kept was read before another run in the
// same cache saved the document's files between the commands: its save of
// file changes, and the check-in that would save them, are refused, so the
// other run's rename or add stays as stored (a new cache reads it back).
TEST_F(RunnerWorkingCopiesTest, AKeptRecordReadBeforeAnotherRunsSaveIsRefused) {
  struct TCase {
    const char* how;
    const char* name;
    const char* id;
    const char* stored;
  };
  const TCase cases[] = {
      {"edit", "Kept edit", "000000000000000000000000000C0D08", R"({"a.txt":"A0","b2.txt":"B0"})"},
      {"rename", "Kept rename", "000000000000000000000000000C0D09",
       R"({"a.txt":"A0","b.txt":"B0","n.txt":"N1"})"},
  };
  ScratchDir source;
  WriteBytes(source / "n.txt", "N1");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.how);
    ScratchDir home;
    Parent parent(*server_, "demo", home);
    const std::string named = std::string(R"(,"name":")") + c.name + R"("})";
    const TAnswer kept = parent.Command(kAppID, {"NeedResult", "NeedError", "ArgsInMemory"},
                                        R"({"step":"kept")" + named);
    ASSERT_EQ(kept.result, "2") << parent.RunnerOutput();
    EXPECT_EQ(DocLockRun(*server_, home.path(), "beside",
                         {"-name", c.name, "-how", c.how, "-source", source / "n.txt"})
                  .Outcome(),
              std::string("ok: ") + kBom + "saved");
    const TAnswer later =
        parent.Command(kAppID, {"NeedResult", "NeedError", "ArgsInMemory"},
                       std::string(R"({"step":"later","how":")") + c.how + "\"" + named);
    const std::string refused =
        std::string(R"(Cannot save the document \")") + c.name + R"(\" ()" +
        c.id + "): its files were saved through another record object of the same document "
        "since this one read them, and saving its file list as read would undo that save. "
        "Nothing was stored; its unsaved changes stay. Read the record again and save the "
        "changes through it.";
    EXPECT_EQ(later.result, R"({"save":")" + refused + R"(","checkIn":")" + refused +
                                R"(","out":true})")
        << parent.RunnerOutput();
    EXPECT_EQ(parent.Command("QUIT", {}).status, int(TSharedData::TStatus::Terminate));
    ScratchDir elsewhere;
    EXPECT_EQ(DocLockRun(*server_, elsewhere.path(), "read", {"-name", c.name}).Outcome(),
              std::string("ok: ") + kBom + c.stored);
  }
}

// A second Session of the run's own user leaves the run's session in the
// user's cache: edits made after that Session is closed are found by the
// next run at their entries, modified, and stored.
TEST_F(RunnerWorkingCopiesTest, EditsAfterASecondSessionOfTheUserStayInItsCache) {
  ScratchDir home;
  const std::vector<std::string> doc{"-name", "Second"};
  ASSERT_EQ(
      DocLockRun(*server_, home.path(), "second", {"-name", "Second", "-at", server_->System()})
          .Outcome(),
      std::string("ok: ") + kBom + "edited");
  EXPECT_EQ(DocLockRun(*server_, home.path(), "keep", doc).Outcome(),
            std::string("ok: ") + kBom + R"({"a.txt":"A5 modified","b.txt":"B5 modified"})");

  ScratchDir elsewhere;
  EXPECT_EQ(DocLockRun(*server_, elsewhere.path(), "read", doc).Outcome(),
            std::string("ok: ") + kBom + R"({"a.txt":"A5","b.txt":"B5"})");
}

// Two Sessions of the run's user on one checked-out document: the run's
// own session holds the copies it edited and renamed; the second Session's
// delete and save are refused, naming the document, and lose nothing: the
// run's save and check-in store its edit and rename.
TEST_F(RunnerWorkingCopiesTest, ASecondSessionOfTheRunIsRefusedTheCopiesTheFirstHolds) {
  ScratchDir home;
  const std::vector<std::string> doc{"-name", "Sessions"};
  const std::string outcome =
      DocLockRun(*server_, home.path(), "sessions", {"-name", "Sessions", "-at", server_->System()})
          .Outcome();
  EXPECT_EQ(outcome, std::string("ok: ") + kBom +
                         "The working copies of the document \"Sessions "
                         "(000000000000000000000000000C0D04)\" are held by another session of "
                         "this run of the user; work on the document through that session.");

  ScratchDir elsewhere;
  EXPECT_EQ(DocLockRun(*server_, elsewhere.path(), "read", doc).Outcome(),
            std::string("ok: ") + kBom + R"({"a.txt":"AE","b2.txt":"B0"})");
  EXPECT_EQ(DocLockRun(*server_, home.path(), "read", doc).Outcome(),
            std::string("ok: ") + kBom + R"({"a.txt":"AE","b2.txt":"B0"})");
}


// The lock file of the document's copies in the cache root given.
fs::path LockFileIn(const fs::path& root, const std::string& documentID) {
  return root / ".locks" / (documentID + ".lock");
}

// A second Session of another user keeps its working copies below that
// user's own cache root, beside the run's (which it leaves where it is), and
// locks them there: a third user's Session reads the stored files, not the
// unsaved edit, and a run of that user finds its copies and stores them.
TEST_F(RunnerWorkingCopiesTest, AnotherUsersSessionKeepsItsCopiesBelowThatUsersCacheRoot) {
  constexpr const char* kUsersID = "000000000000000000000000000C0D05";
  ScratchDir home;
  const std::string at = server_->System();
  const std::string edited = DocLockRun(*server_, home.path(), "edit",
                                        {"-name", "Users", "-as", "root", "-at", at, "-text", "RE"})
                                 .Outcome();
  const std::string prefix = std::string("ok: ") + kBom;
  ASSERT_TRUE(edited.starts_with(prefix)) << edited;
  // <home>/Documents/<system>/root/<class>/<document>/a.txt
  const fs::path copy = edited.substr(prefix.size());
  const fs::path rootCache = copy.parent_path().parent_path().parent_path();
  EXPECT_EQ(rootCache.filename(), "root") << copy;
  EXPECT_EQ(rootCache.parent_path().parent_path(), fs::path(home.path()) / "Documents") << copy;
  EXPECT_EQ(ReadBytes(copy), "RE");
  EXPECT_TRUE(fs::exists(LockFileIn(rootCache, kUsersID)));
  const fs::path demoCache = rootCache.parent_path() / "demo";
  EXPECT_TRUE(fs::is_directory(demoCache / "Apps")) << "the run's cache root moved";
  EXPECT_FALSE(fs::exists(LockFileIn(demoCache, kUsersID)));

  // Another user with the same home reads what the server holds.
  const std::vector<std::string> asClerk{"-name", "Users", "-as", "clerk", "-at", at};
  EXPECT_EQ(DocLockRun(*server_, home.path(), "read", asClerk).Outcome(),
            prefix + R"({"a.txt":"A0","b.txt":"B0"})");
  EXPECT_EQ(ReadBytes(copy), "RE");

  // A run of root finds its edit and checks it in.
  EXPECT_EQ(DocLockRun(*server_, home.path(), "keep", {"-name", "Users"}, "root").Outcome(),
            prefix + R"({"a.txt":"RE modified","b.txt":"B0"})");
  ScratchDir elsewhere;
  EXPECT_EQ(DocLockRun(*server_, elsewhere.path(), "read", {"-name", "Users"}).Outcome(),
            prefix + R"({"a.txt":"RE","b.txt":"B0"})");
}

// Two runs of different users in one home, each with a Session of the same
// third user on one checked-out document: the copies are that user's, and
// so is the lock: the second is refused, naming the document and the first
// run, and the first's edit and rename are stored.
TEST_F(RunnerWorkingCopiesTest, RunsOfOtherUsersWithSessionsOfOneUserHoldItsCopiesInTurn) {
  constexpr const char* kApartID = "000000000000000000000000000C0D06";
  ScratchDir home;
  ScratchDir latch;
  const std::string holding = latch / "holding";
  const std::string release = latch / "release";
  const std::string at = server_->System();
  const std::string prefix = std::string("ok: ") + kBom;
  ASSERT_EQ(DocLockRun(*server_, home.path(), "checkout", {"-name", "Apart"}, "root").Outcome(),
            prefix + "out");

  DocLockRun first(*server_, home.path(), "hold",
                   {"-name", "Apart", "-as", "root", "-at", at, "-holding", holding, "-release",
                    release});
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (ReadBytes(holding).empty()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the first run never held the copies";
    ASSERT_FALSE(first.EndedWithin(10)) << first.Outcome();
  }
  const std::string second =
      DocLockRun(*server_, home.path(), "touch", {"-name", "Apart", "-as", "root", "-at", at},
                 "clerk")
          .Outcome();
  EXPECT_TRUE(second.starts_with("failed 1: ")) << second;
  EXPECT_NE(second.find(std::string("The working copies of the document \"Apart (") + kApartID +
                        ")\" are held by another run of this user (process " +
                        std::to_string(first.pid()) + ")"),
            std::string::npos)
      << second;
  WriteBytes(release, "go");
  EXPECT_EQ(first.Outcome(), prefix + "held");

  ScratchDir elsewhere;
  EXPECT_EQ(DocLockRun(*server_, elsewhere.path(), "read", {"-name", "Apart"}, "clerk").Outcome(),
            prefix + R"({"a.txt":"A1","b2.txt":"B0"})");
}

// A user who is no administrator cannot undo another user's check-out: the
// undo is refused, naming the document, and the check-out stays the
// other's, who checks the work in.
TEST_F(RunnerWorkingCopiesTest, UndoingAnotherUsersCheckOutIsRefused) {
  ScratchDir home;
  const std::string prefix = std::string("ok: ") + kBom;
  const std::vector<std::string> doc{"-name", "Undo"};
  const std::string edited =
      DocLockRun(*server_, home.path(), "edit", {"-name", "Undo", "-text", "U1"}).Outcome();
  ASSERT_TRUE(edited.starts_with(prefix)) << edited;

  ScratchDir clerkHome;
  const std::string undone = DocLockRun(*server_, clerkHome.path(), "undo", doc, "clerk").Outcome();
  EXPECT_TRUE(undone.starts_with("failed 1: ")) << undone;
  EXPECT_NE(undone.find("Cannot undo the check-out of the document \"Undo\": another user has "
                        "checked it out."),
            std::string::npos)
      << undone;

  // Still demo's check-out: demo's run stores the edit.
  EXPECT_EQ(DocLockRun(*server_, home.path(), "keep", doc).Outcome(),
            prefix + R"({"a.txt":"U1 modified","b.txt":"B0"})");
  ScratchDir elsewhere;
  EXPECT_EQ(DocLockRun(*server_, elsewhere.path(), "read", doc, "clerk").Outcome(),
            prefix + R"({"a.txt":"U1","b.txt":"B0"})");
}

}  // namespace
}  // namespace orv::runner
