// An engine with the whole script API exported and a context made from it,
// on the calling thread, with a session pushed: the set-up of the script
// API tests. The process runs against a fake system in a scratch folder
// (client/v8/engine_support.h), so settings and caches stay there.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "client/api/registration/script_api.h"
#include "client/api/classes/script_session_stores.h"
#include "client/v8/engine_support.h"
#include "client/v8/v8_engine.h"

namespace orv::api_test {

// A session that keeps its stores in memory; its server store is an
// in-memory store as well.
class TFakeScriptSession : public TSessionBase, public IScriptSessionStores {
 public:
  TFakeScriptSession();
  RefPtr<ISettingsStorage> GetSessionSettings() override { return session_settings; }
  RefPtr<ISettingsStorage> GetServerSettings() override { return server_settings; }

  RefPtr<ISettingsStorage> session_settings;
  RefPtr<ISettingsStorage> server_settings;
};

class TScriptApiHarness {
 public:
  // `session` null: a fake session of the harness's own. `resolver` picks
  // the script classes of native objects as a session's engine does.
  explicit TScriptApiHarness(TSessionBase* session = nullptr, bool developer_mode = false,
                             Tv8Engine::TResolveJavaClassCallback resolver = nullptr);
  ~TScriptApiHarness();
  TScriptApiHarness(const TScriptApiHarness&) = delete;
  TScriptApiHarness& operator=(const TScriptApiHarness&) = delete;

  Tv8Engine& engine() { return *engine_; }
  Tv8Context& context() { return *context_; }
  const TScriptApiRegistry& registry() const { return registry_; }
  TFakeScriptSession& session() { return own_session_; }

  template <class T>
  T Eval(std::string_view code) {
    return context_->Eval<T>("/test/script_api.js", code);
  }
  // The message of the error the code throws ("" when it throws none).
  std::string Thrown(std::string_view code);
  // Runs `code`, whose value is a promise, on the main loop until it
  // settles: "ok: <value>" or "error: <message>".
  std::string Await(std::string_view code);
  // Stores a native object in the global variable `name`.
  void Give(std::string_view name, const RefPtr<Tv8Object>& object);

  engine_test::ErrorLog log;

 private:
  TFakeScriptSession own_session_;
  std::unique_ptr<Tv8Engine> engine_;
  TScriptApiRegistry registry_;
  std::unique_ptr<Tv8Context> context_;
};

}  // namespace orv::api_test
