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
//   read      every file's name and content
constexpr const char* kApp = R"JS(import { existsSync, readFileSync, writeFileSync } from "node:fs";
export class DocLock extends App {
  async run() {
    const { LockDoc } = await import("class:LockDoc");
    const docs = LockDoc.select();
    let doc = null;
    for (let i = 0; i < docs.length; i++)
      if (docs[i].getField("NAME").value === (this.args.name ?? "Shared")) doc = docs[i];
    const all = () => {
      const files = [];
      for (let i = 0; i < doc.files.length; i++) files.push(doc.files[i]);
      return files;
    };
    const file = (name) => {
      for (const f of all()) if (f.name === name) return f;
      throw new Error(`No file ${name}`);
    };
    switch (this.args.step) {
      case "checkout":
        doc.checkOut();
        return "out";
      case "hold": {
        const a = file("a.txt");
        a.retrieve();
        writeFileSync(a.path, "A1");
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
      case "read": {
        const files = {};
        for (const f of all()) {
          f.retrieve();
          files[f.name] = readFileSync(f.path, "utf8");
        }
        return files;
      }
    }
    throw new Error(`No step ${this.args.step}`);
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
             "ACL": "demo:r,c,w,d,f,fa,fc"},
            {"CLASS": "SYS$APP", "ID": "000000000000000000000000000C0A01", "ACL": "demo:x"})");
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
                       {"name": "b.txt", "path": "files/lockdoc/b.txt"}]})");
}

// One run of Tests.DocLock as demo.
class DocLockRun {
 public:
  DocLockRun(const SessionStandIn& server, const std::string& home, const std::string& step,
             const std::vector<std::string>& more = {})
      : child_(Argv(server, step, more), true, true,
               std::vector<std::string>{"HOME=" + home, "PATH=/usr/bin:/bin",
                                        "SSL_CERT_FILE=" + test::TestCertificates().ca,
                                        "ORVANDEL_PASSWORD=demo"}) {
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
                                const std::vector<std::string>& more) const {
    std::vector<std::string> argv{kProgram, "-host", server.System(), "-user", "demo",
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

}  // namespace
}  // namespace orv::runner
