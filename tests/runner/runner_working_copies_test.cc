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
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "communication/child_process.h"
#include "communication/session_test_support.h"
#include "rtl/scratch_dir.h"
#include "runner/runner.h"

namespace orv::runner {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;
using test::ScratchDir;
using test::SessionStandIn;

const std::string kProgram = std::string(ORV_BINARY_DIR) + "/bin/orvandel.command";
constexpr const char* kMainRoadSeed = ORV_SOURCE_DIR "/tools/standin/seed-main-road";
constexpr const char* kWorkflowClass = ORV_FIXTURES_DIR "/document_workflow/seed/classes/WF_DOCS.def";
constexpr const char* kBom = "\xEF\xBB\xBF";
constexpr const char* kDocumentID = "000000000000000000000000000C0D01";
// Only keeps a hung run from holding the test.
constexpr auto kDeadline = std::chrono::seconds(120);

std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Every occurrence of `from` in the text replaced.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The JSON array in the file with the entries added at its end.
void Append(const std::string& path, const std::string& entries) {
  std::string text = ReadBytes(path);
  const std::size_t end = text.rfind(']');
  ASSERT_NE(end, std::string::npos) << path;
  text.replace(end, 1, "," + entries + "]");
  WriteBytes(path, text);
}

// Each step of the application works on the one document of LockDoc:
//   checkout  checks it out
//   hold      edits a.txt and renames b.txt to b2.txt, writes its process id
//             to "holding", waits until "release" exists, saves and checks in
//   touch     deletes a.txt and saves (a second run beside "hold")
//   add       checks out, adds the file at "source" and checks in
//   read      every file's name and content
constexpr const char* kApp = R"JS(import { existsSync, readFileSync, writeFileSync } from "node:fs";
export class DocLock extends App {
  async run() {
    const { LockDoc } = await import("class:LockDoc");
    const doc = LockDoc.select()[0];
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
         std::string(R"({"CLASS": "SYS$APP", "ID": "000000000000000000000000000C0A01",
             "fields": {"NAME": "Tests.DocLock", "LABEL": "Document lock", "TYP": "A"},
             "files": [{"name": "index.mjs", "path": "files/Tests.DocLock/index.mjs"}]},
            {"CLASS": "LOCKDOCS", "ID": ")") +
             kDocumentID + R"(",
             "fields": {"NAME": "Shared", "VER": "000000000000000000000000000C0E01"},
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

class RunnerWorkingCopiesTest : public ::testing::Test {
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

  static std::unique_ptr<ScratchDir> seed_;
  static std::unique_ptr<SessionStandIn> server_;
};

std::unique_ptr<ScratchDir> RunnerWorkingCopiesTest::seed_;
std::unique_ptr<SessionStandIn> RunnerWorkingCopiesTest::server_;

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

}  // namespace
}  // namespace orv::runner
