#pragma once
// The test parent of the apprunner mode (apprunner_parent) driven from a
// test: it makes the channel, starts orvandel.command under it, and takes
// commands and waits as JSON lines, answering each with one line.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "communication/child_process.h"
#include "communication/session_test_support.h"
#include "rtl/scratch_dir.h"
#include "runner/seed_files.h"

namespace orv::runner {

inline const std::string kBin = std::string(ORV_BINARY_DIR) + "/bin/";
inline constexpr int kTimeoutMs = 60000;

inline std::string Quoted(std::string_view text) {
  std::string json;
  AppendJSONString(json, text, false);
  return json;
}

// One answer line of the test parent.
struct TAnswer {
  bool answered = false;
  int status = -1;
  std::string result;
  std::string meta;
  int pid = -1;
  int exit = -3;  // only in the answer to a wait for the exit
};

inline TAnswer ParseAnswer(const std::string& line) {
  TJSONDocument document;
  document.Parse(line);
  const TJSONValue& root = *document.Root();
  TAnswer answer;
  answer.answered = root.Find("answered")->IsTrue();
  answer.status = std::stoi(std::string(root.Find("status")->Text()));
  answer.result = root.Find("result")->Text();
  answer.meta = root.Find("meta")->Text();
  answer.pid = std::stoi(std::string(root.Find("pid")->Text()));
  if (const TJSONValue* exit = root.Find("exit"))
    answer.exit = std::stoi(std::string(exit->Text()));
  return answer;
}

// The runner's own environment: a home of its own and the test CA.
inline std::vector<std::string> RunnerEnvironment(const test::ScratchDir& home) {
  return {"HOME=" + home.path(), "PATH=/usr/bin:/bin",
          "SSL_CERT_FILE=" + test::TestCertificates().ca};
}

// The test parent with the runner under it; the runner's output goes to a
// file.
class Parent {
 public:
  Parent(const test::SessionStandIn& server, const std::string& password,
         const test::ScratchDir& home)
      : Parent(server.System(), password, home, RunnerEnvironment(home)) {}
  // A runner logging in to host ("name:port") in that environment.
  Parent(const std::string& host, const std::string& password, const test::ScratchDir& home,
         const std::vector<std::string>& environment)
      : output_(home / "runner.txt"),
        process_({kBin + "apprunner_parent", "--runner-output=" + output_,
                  kBin + "orvandel.command", "-host", host, "-user", "demo", "-password",
                  password},
                 true, true, environment) {}
  // At the end of its input the parent waits for the runner and cleans up.
  ~Parent() {
    process_.CloseInput();
    process_.WaitFor(2 * kTimeoutMs);
  }

  // Sends a command with the named flags and waits for the answer.
  TAnswer Command(const std::string& command, const std::vector<std::string>& flags,
                  const std::string& args = {}) {
    std::string request = "{\"command\":" + Quoted(command) + ",\"flags\":[";
    for (std::size_t i = 0; i < flags.size(); ++i) request += (i ? "," : "") + Quoted(flags[i]);
    request += "],\"args\":" + Quoted(args) + "}";
    return Ask(request);
  }
  TAnswer WaitAnswer() { return Ask(R"({"wait":"answer"})"); }
  // Waits for an answer no longer than timeout_ms.
  TAnswer WaitAnswer(int timeout_ms) {
    return Ask(R"({"wait":"answer","timeout":)" + std::to_string(timeout_ms) + "}");
  }
  TAnswer WaitExit() { return Ask(R"({"wait":"exit"})"); }

  test::ChildProcess& process() { return process_; }
  std::string RunnerOutput() const { return ReadBytes(output_); }

 private:
  TAnswer Ask(const std::string& request) {
    EXPECT_TRUE(process_.WriteInput(request + "\n"));
    const std::optional<std::string> line = process_.ReadLine(2 * kTimeoutMs);
    if (!line) {
      ADD_FAILURE() << "no answer to " << request << "\n" << RunnerOutput();
      return {};
    }
    return ParseAnswer(*line);
  }

  std::string output_;
  test::ChildProcess process_;
};

}  // namespace orv::runner
