#pragma once
// A session logged in to the stand-in with its script context made, for the
// UI model's tests that need script handlers and application instances:
// evaluation helpers, native objects handed to scripts, the pump, and what
// the session reported through its error callback.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/apps/application.h"
#include "client/main_road_standin.h"
#include "client/session/session.h"
#include "client/session/session_script.h"
#include "client/ui/ui_manager.h"
#include "client/ui/ui_view.h"
#include "common/environment.h"
#include "common/variant_utils.h"
#include "communication/session_test_support.h"
#include "rtl/scratch_dir.h"
#include "rtl/unicode.h"

namespace orv::test {

class UIScriptSession : public SessionTest {
 protected:
  static constexpr const char* kScript = "/test/ui_script.js";

  // Starts the suite's server over the seed folder.
  static void StartServer(const std::string& seed) {
    SessionTest::SetUpTestSuite();
    server_ = new SessionStandIn(std::vector<std::string>{}, seed);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override { LogIn("demo", "demo"); }
  void TearDown() override {
    views_.clear();
    session_.reset();
  }

  void LogIn(const char* user, const char* password) {
    views_.clear();
    session_.reset();
    Environment().SetCacheRootDirDefault(cache_.path() + "/");
    session_ =
        std::make_unique<TSession>([] { return RefPtr<ISession>(New<TClientSession>().get()); });
    session_->SetErrorCallback(
        [this](TErrorData* error) { reported_.push_back(BridgeText(error->_error)); });
    ASSERT_TRUE(session_->Login(server_->System(), user, password, "orvandel.cmd", false));
    session_->JSEngineCreate();
    session_->JSExportClasses();
    session_->JSContextCreate(false);
    ui_ = session_->GetUIManager();
  }

  template <class T>
  T Eval(std::string_view code) {
    return session_->JSEval<T>(kScript, code);
  }
  std::string Text(std::string_view code) { return Eval<std::string>(code); }
  // The message the code throws, or "no error".
  std::string Thrown(std::string_view code) {
    return Text("(() => { try { " + std::string(code) +
                "; return 'no error'; } catch (e) { return String(e?.message ?? e); } })()");
  }
  RefPtr<Tv8Function> Function(const std::string& code) { return Eval<RefPtr<Tv8Function>>(code); }
  // Stores a native object in the script global `name`.
  void Give(const std::string& name, Tv8Object* object) {
    Function("(v) => { globalThis." + name + " = v; }")
        ->CallAsFunction<void>(nullptr, {}, {}, object);
  }
  // Pumps the script engine until `done` (with a generous cap).
  void PumpUntil(const std::function<bool()>& done) {
    for (int round = 0; round < 10000 && !done(); ++round) session_->JSContextProcessMessages(true);
  }
  bool Reported(const std::string& part) const {
    for (const std::string& text : reported_)
      if (text.find(part) != std::string::npos) return true;
    return false;
  }

  // An instance of a script class extending App, named `name`.
  RefPtr<TApplication> Instance(const std::string& name) {
    RefPtr<TApplication> app =
        Eval<RefPtr<TApplication>>("(() => { class Views extends App {}; return new Views(); })()");
    app->SetName(name);
    return app;
  }
  // A view made as the script classes make them; kept for the test.
  TUIView* View(TApplication* app, TUIView* parent, bool topMost) {
    RefPtr<TUIView> view =
        topMost
            ? RefPtr<TUIView>(New<TUITopmostView>(session_->_js_context, ui_, "", "", "Page", app,
                                                  parent, true, true))
            : New<TUIView>(session_->_js_context, ui_, "", "", "Panel", app, parent, false, true);
    views_.push_back(view);
    return view.get();
  }

  static inline SessionStandIn* server_ = nullptr;
  ScratchDir cache_;
  std::unique_ptr<TSession> session_;
  TUIManager* ui_ = nullptr;
  std::vector<RefPtr<TUIView>> views_;
  std::vector<std::string> reported_;
};

}  // namespace orv::test
