#pragma once
// A script API harness whose scripts run, as far as the engine knows, as a
// file of a scratch folder, so that relative paths resolve there; with the
// helpers the file and archive tests share: run code, catch what it throws,
// wait for a promise, and read or write files of the folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "client/api/script_api_harness.h"
#include "rtl/main_thread_queue.h"
#include "rtl/scratch_dir.h"

namespace orv::api_test {

class ScriptScratchTest : public ::testing::Test {
 protected:
  // AScriptFile: the running script's name below the scratch folder.
  explicit ScriptScratchTest(const std::string& AScriptFile) : script_(dir / AScriptFile) {}

  // The text as a single-quoted script literal.
  static std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
      if (c == '\'' || c == '\\') quoted += '\\';
      quoted += c;
    }
    return quoted + "'";
  }

  template <class T>
  T Run(std::string_view code) {
    return api.context().Eval<T>(script_, code);
  }
  // The message the code throws ("" for none).
  std::string Thrown(std::string_view code) {
    return Run<std::string>("(() => { try { " + std::string(code) +
                            "; return ''; } catch (e) { return e.message; } })()");
  }
  // Starts the code (its value a promise) as the script and runs the main
  // loop until it settles: "ok: <value>" or "error: <message>".
  std::string Settle(std::string_view code) {
    Run<void>("globalThis.outcome = undefined; (" + std::string(code) +
              ").then(v => { outcome = 'ok: ' + v; }, e => { outcome = 'error: ' + e.message; })");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!api.Eval<bool>("outcome !== undefined")) {
      if (std::chrono::steady_clock::now() > deadline) return "still pending";
      api.context().ProcessMessages(true);
      CheckSynchronize(std::chrono::milliseconds(1));
    }
    return api.Eval<std::string>("outcome");
  }

  std::string Content(const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  void Put(const std::string& name, std::string_view content) {
    std::filesystem::create_directories(std::filesystem::path(dir / name).parent_path());
    std::ofstream(dir / name, std::ios::binary) << content;
  }

  test::ScratchDir dir;
  TScriptApiHarness api;

 private:
  std::string script_;
};

}  // namespace orv::api_test
