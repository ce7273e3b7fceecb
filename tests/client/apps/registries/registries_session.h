#pragma once
// A test with the user demo logged in to the registries stand-in, a script
// context of its own and a scratch cache; the outcome of an asynchronous
// native call is awaited by pumping the engine until a callback fired.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "client/apps/registries/registries_standin.h"
#include "client/main_road_standin.h"
#include "client/session/session.h"
#include "client/session/session_script.h"
#include "client/v8/call_context.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "common/environment.h"
#include "rtl/scratch_dir.h"

namespace orv::test {

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes the text over the file, a read-only working copy included.
inline void WriteText(const std::string& path, const std::string& text) {
  std::error_code ignored;
  std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add, ignored);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// What the callbacks of one call heard.
struct CallOutcome {
  int successes = 0;
  std::vector<std::string> errors;
  bool settled() const { return successes > 0 || !errors.empty(); }
};

class RegistriesSessionTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { TestCertificates(); }

  void SetUp() override {
    Environment().SetCacheRootDirDefault(cache_.path() + "/");
    session_ = LogInFacade(RegistriesServer(), "demo", "demo");
    session_->JSEngineCreate();
    session_->JSExportClasses();
    session_->JSContextCreate(false);
  }
  void TearDown() override { session_.reset(); }

  template <class T>
  T Eval(std::string_view code) {
    return session_->JSEval<T>("/test/registries.js", code);
  }
  // Callbacks that count into the outcome.
  static TSuccessCallback<void> Counted(const std::shared_ptr<CallOutcome>& outcome) {
    return [outcome] { ++outcome->successes; };
  }
  static TErrorCallback Noted(const std::shared_ptr<CallOutcome>& outcome) {
    return [outcome](TErrorData* error) { outcome->errors.push_back(BridgeText(error->_error)); };
  }
  // Pumps the engine until a callback fired or a generous deadline passed.
  void Await(const CallOutcome& outcome) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!outcome.settled() && std::chrono::steady_clock::now() < deadline)
      session_->JSContextProcessMessages(false);
  }
  // Makes the object the script's global of that name.
  void Give(std::string_view name, const RefPtr<Tv8Object>& object) {
    Eval<RefPtr<Tv8Function>>("(o) => { globalThis['" + std::string(name) + "'] = o; }")
        ->CallAsFunction<void>(nullptr, {}, {}, object);
  }
  // Awaits the promise the code gives: "ok: <value>" or "error: <reason>".
  std::string AwaitScript(std::string_view code) {
    Eval<void>("globalThis.outcome = undefined; Promise.resolve().then(() => " + std::string(code) +
               ").then(v => { outcome = 'ok: ' + v; }, e => { outcome = 'error: ' + "
               "(e instanceof Error ? e.message : e); })");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Eval<bool>("outcome !== undefined")) {
      if (std::chrono::steady_clock::now() > deadline) return "still pending";
      session_->JSContextProcessMessages(true);
    }
    return Eval<std::string>("outcome");
  }
  std::size_t Sent() const { return RegistriesServer().Requests().size(); }
  std::vector<std::string> PathsSince(std::size_t from) const {
    std::vector<std::string> paths;
    const std::vector<LoggedRequest> requests = RegistriesServer().Requests();
    for (std::size_t i = from; i < requests.size(); ++i) paths.push_back(requests[i].path);
    return paths;
  }

  ScopedEnv certFile_{"SSL_CERT_FILE", TestCertificates().ca};
  ScopedEnv certDir_{"SSL_CERT_DIR", std::nullopt};
  ScratchDir cache_;
  std::unique_ptr<TSession> session_;
};

}  // namespace orv::test
