/*
 * Builds a script engine and one context around a session, and runs test code in that context.
 * Eval carries the code over as it is; Thrown and Await wrap it first, so that an exception or a
 * settled promise comes back as plain text, and Give hands a native object in as a call argument.
 * The API is exported before the context is made from the engine, and the destructor drops the
 * context before it destroys the engine.
 */
#include "client/api/script_api_harness.h"

#include <chrono>
#include <filesystem>

#include "client/v8/js_object.h"
#include "common/environment.h"
#include "rtl/main_thread_queue.h"

namespace orv::api_test {

TFakeScriptSession::TFakeScriptSession()
    : session_settings(New<TSessionSettings>()), server_settings(New<TSessionSettings>()) {}

TScriptApiHarness::TScriptApiHarness(TSessionBase* session, bool developer_mode,
                                     Tv8Engine::TResolveJavaClassCallback resolver)
    : engine_(std::make_unique<Tv8Engine>(std::move(resolver), nullptr,
                                          session ? session : &own_session_)) {
  registry_ = ExportScriptApi(*engine_, developer_mode);
  // The module loader that the context runs first changes to the
  // applications' folder.
  std::filesystem::create_directories(Environment().AppsRootDir());
  context_ = engine_->NewContext(developer_mode, log.Callback());
}

TScriptApiHarness::~TScriptApiHarness() {
  context_.reset();
  engine_->Destroy();
}

std::string TScriptApiHarness::Thrown(std::string_view code) {
  // The code stands as statements in the try block, so it may declare constants; its value is
  // dropped.
  return Eval<std::string>("(() => { try { " + std::string(code) +
                           "; return ''; } catch (e) { return e.message; } })()");
}

std::string TScriptApiHarness::Await(std::string_view code) {
  // The code must be one expression. Called inside then, even an exception thrown at once becomes
  // a rejection.
  Eval<void>("globalThis.outcome = undefined; Promise.resolve().then(() => " + std::string(code) +
             ").then(v => { outcome = 'ok: ' + v; }, e => { outcome = 'error: ' + e.message; })");
  // Generous: a worker settles the promise through the main thread's queue.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!Eval<bool>("outcome !== undefined")) {
    if (std::chrono::steady_clock::now() > deadline) return "still pending";
    context_->ProcessMessages(true);
    CheckSynchronize(std::chrono::milliseconds(1));
  }
  return Eval<std::string>("outcome");
}

void TScriptApiHarness::Give(std::string_view name, const RefPtr<Tv8Object>& object) {
  Eval<RefPtr<Tv8Function>>("(o) => { globalThis['" + std::string(name) + "'] = o; }")
      ->CallAsFunction<void>(nullptr, {}, {}, object);
}

}  // namespace orv::api_test
