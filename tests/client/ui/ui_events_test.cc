// Input dispatch of views in a session's script context on the stand-in:
// script-function handlers, bubbling from a child view through its parent
// to the application instance (a script class extending App), the host's
// coordinate translation, context menus gathered upward, activation, the
// reusable mouse event objects, asynchronous handlers and failing ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/apps/command.h"
#include "client/ui/recording_ui_host.h"
#include "client/ui/ui_script_session.h"
#include "client/ui/view_events.h"
#include "common/exceptions.h"

namespace orv::test {
namespace {

class UIEvents : public UIScriptSession {
 protected:
  static void SetUpTestSuite() { StartServer(kMainRoadSeed); }

  void SetUp() override {
    UIScriptSession::SetUp();
    Eval<void>("globalThis.log = [];");
    app_ = Instance("Tests.Events");
    page_ = View(app_.get(), nullptr, true);
    child_ = View(nullptr, page_, false);
    Give("app", app_.get());
    Give("page", page_);
    Give("child", child_);
  }
  void TearDown() override {
    app_->ForceClose();
    app_.reset();
    UIScriptSession::TearDown();
  }

  TMouseEventArg Mouse(std::int32_t x, std::int32_t y) {
    return TMouseEventArg::Create(child_, x, y, true, false, false, false, false, false);
  }
  // A handler that logs "<who> x,y target-is-this originalTarget-is-child"
  // and marks the event handled when told to.
  RefPtr<Tv8Function> Logger(const std::string& who, bool handles = false) {
    return Function("(function (e) { log.push('" + who +
                    " ' + e.x + ',' + e.y + ' ' + (e.target === this) + ' ' + "
                    "(e.originalTarget === child)); e.handled = " +
                    (handles ? "true" : "false") + "; })");
  }
  std::string Log() { return Text("log.join('|')"); }
  RefPtr<Tv8Callable> Callable(const std::string& code) {
    return RefPtr<Tv8Callable>(Function(code).get());
  }

  RefPtr<TApplication> app_;
  TUIView* page_ = nullptr;
  TUIView* child_ = nullptr;
};

TEST_F(UIEvents, ClicksBubbleToTheApplicationWithTranslatedCoordinates) {
  RefPtr<TRecordingUIHost> host = New<TRecordingUIHost>();
  host->AttachTo(*ui_);
  host->clientOffset = TPoint{10, 20};
  app_->Click(
      Callable("(function (e) { log.push('app ' + e.x + ',' + e.y + ' ' + "
               "(e.target === app)); })"));
  int succeeded = 0;
  // No handler anywhere below the application: the child's point reaches
  // the page translated, and the page hands it on as it is.
  child_->Click(Mouse(1, 2), [&] { ++succeeded; }, {});
  EXPECT_EQ(Log(), "app 11,22 true");
  EXPECT_EQ(succeeded, 1);

  // A handler that leaves the event unhandled passes it on, translated.
  Eval<void>("log = [];");
  child_->Click(Logger("child").get());
  page_->Click(Logger("page").get());
  child_->Click(Mouse(1, 2), [&] { ++succeeded; }, {});
  EXPECT_EQ(Log(), "child 1,2 true true|page 11,22 true true|app 11,22 true");
  EXPECT_EQ(succeeded, 2);

  // Handled stops there; the double click has its own handler.
  Eval<void>("log = [];");
  page_->Click(Logger("page", true).get());
  EXPECT_FALSE(child_->Click(Mouse(3, 4), [&] { ++succeeded; }, {}));
  EXPECT_EQ(Log(), "child 3,4 true true|page 13,24 true true");
  EXPECT_EQ(succeeded, 3);
  Eval<void>("log = [];");
  EXPECT_TRUE(page_->DblClick(Logger("double", true).get()).IsEmpty());
  EXPECT_TRUE(page_->DblClick(Mouse(5, 6), {}, {}));
  EXPECT_EQ(Log(), "double 5,6 true true");
  session_->ReleaseUIManager();
}

TEST_F(UIEvents, KeysStopAtTheFirstHandlerThatHandlesThem) {
  const TKeyEventArg key = TKeyEventArg::Create(child_, 13, "Enter", false, true, false);
  std::vector<bool> outcomes;
  const auto record = [&](const bool& handled) { outcomes.push_back(handled); };
  // Nobody handles it: false at the top, no application asked.
  app_->KeyDown(Callable("(() => { log.push('app'); })"));
  EXPECT_FALSE(child_->KeyDown(key, record, {}));
  EXPECT_EQ(outcomes, std::vector<bool>{false});

  child_->KeyDown(Function("(function (e) { log.push('child ' + e.key + ' ' + e.keyCode + ' ' + "
                           "e.alt + ' ' + e.handled); })")
                      .get());
  page_->KeyDown(Function("(function (e) { log.push('page'); e.handled = true; })").get());
  EXPECT_FALSE(child_->KeyDown(key, record, {})) << "the child's own event stays unhandled";
  EXPECT_EQ(Log(), "child Enter 13 true false|page");
  EXPECT_EQ(outcomes, (std::vector<bool>{false, true}));

  // A handler that waits settles later, after pumping; the answer is what
  // was known when the call returned.
  Eval<void>("log = [];");
  child_->KeyDown(
      Function("(async function (e) { await new Promise(r => { globalThis.release = r; }); "
               "e.handled = true; log.push('late'); })")
          .get());
  EXPECT_FALSE(child_->KeyDown(key, record, {}));
  EXPECT_EQ(outcomes.size(), 2u);
  Eval<void>("release();");
  PumpUntil([&] { return outcomes.size() == 3; });
  EXPECT_EQ(outcomes, (std::vector<bool>{false, true, true}));
  EXPECT_EQ(Log(), "late");
}

TEST_F(UIEvents, TheMouseEventObjectIsReusedAndClearedAfterEachDispatch) {
  child_->MouseDown(Function("(function (e) { (globalThis.seen = globalThis.seen || []).push(e); "
                             "log.push(e.target === this); })")
                        .get());
  int done = 0;
  child_->MouseDown(Mouse(1, 1), [&] { ++done; }, {});
  child_->MouseDown(Mouse(2, 2), [&] { ++done; }, {});
  EXPECT_EQ(done, 2);
  EXPECT_EQ(child_->LastMouseDown().X, 2);
  EXPECT_EQ(Log(), "true|true");
  EXPECT_EQ(Text("String(seen[0] === seen[1])"), "true");
  EXPECT_EQ(Text("String(seen[0].target == null && seen[0].originalTarget == null)"), "true");
  // Up and move have objects of their own and bubble to the parent.
  page_->MouseUp(Logger("page up").get());
  child_->MouseUp(Mouse(7, 8), [&] { ++done; }, {});
  EXPECT_EQ(Log(), "true|true|page up 7,8 true true");
  EXPECT_EQ(done, 3);
  // Without any handler the top ends the bubbling with success.
  child_->MouseMove(Mouse(0, 0), [&] { ++done; }, {});
  EXPECT_EQ(done, 4);
}

TEST_F(UIEvents, ContextMenusGatherOwnThenParentThenApplication) {
  const auto labels = [](const std::vector<RefPtr<TCommand>>& commands) {
    std::string all;
    for (const RefPtr<TCommand>& command : commands) all += command->Label() + ";";
    return all;
  };
  EXPECT_EQ(labels(child_->ContextMenu(Mouse(0, 0))), "") << "nobody offers anything";
  child_->ContextMenu(
      Function(
          "(function (e) { return [{ label: 'child ' + (e.target === this), command() {} }]; })")
          .get());
  page_->ContextMenu(
      Function("(() => [{ label: 'page', command() {} }, { label: 'page 2', command() {} }])")
          .get());
  app_->ContextMenu(
      Callable("(function (e) { return [{ label: 'app ' + (this === app) + ' ' + "
               "(e.originalTarget === child), command() {} }]; })"));
  const std::vector<RefPtr<TCommand>> commands = child_->ContextMenu(Mouse(0, 0));
  EXPECT_EQ(labels(commands), "child true;page;page 2;app true true;");
  EXPECT_EQ(commands[0]->Owner(), child_);
  EXPECT_EQ(commands[3]->Owner(), nullptr) << "the application's commands have no owner";

  struct Case {
    const char* who;
    std::function<void()> set;
  };
  const Case cases[] = {
      {"view", [&] { child_->ContextMenu(Function("(async () => [])").get()); }},
      {"application",
       [&] {
         child_->ContextMenu(nullptr);
         app_->ContextMenu(Callable("(() => Promise.resolve([]))"));
       }},
  };
  for (const Case& c : cases) {
    c.set();
    try {
      child_->ContextMenu(Mouse(0, 0));
      ADD_FAILURE() << c.who << ": a promise was taken";
    } catch (const EClientError& e) {
      EXPECT_STREQ(e.what(), "contextMenu handler cannot return a promise.") << c.who;
    }
  }
  app_->ContextMenu(RefPtr<Tv8Callable>());
  EXPECT_TRUE(app_->ContextMenu(Mouse(0, 0)).empty()) << "no handler, no commands";
}

TEST_F(UIEvents, ActivationAlwaysContinuesUpward) {
  child_->Activate(Function("(function (e) { log.push('child ' + (e.target === this) + ' ' + "
                            "(e.originalTarget === child)); e.handled = true; })")
                       .get());
  app_->Activate(Callable("(function (e) { log.push('app ' + (e.originalTarget === child)); })"));
  int done = 0;
  EXPECT_FALSE(child_->Activate(child_, [&] { ++done; }, {}));
  EXPECT_EQ(Log(), "child true true|app true");
  EXPECT_EQ(done, 1);
}

TEST_F(UIEvents, ResizeAndFocusDoNotBubble) {
  int called = 0;
  Variant focusAnswer(true);
  EXPECT_FALSE(child_->Resize(
      child_, [&] { ++called; }, [&](TErrorData*) { ++called; }));
  EXPECT_FALSE(child_->Focus([&](const Variant&) { ++called; }, [&](TErrorData*) { ++called; }));
  EXPECT_FALSE(child_->FocusLost([&](const Variant&) { ++called; }, {}));
  EXPECT_EQ(called, 0) << "no handler: no callback";

  page_->Focus(Logger("page").get());
  child_->Focus(Function("(function (e) { log.push('focus ' + (e.target === this)); })").get());
  child_->Resize(Function("(function (e) { log.push('resize'); })").get());
  EXPECT_FALSE(child_->Focus([&](const Variant& v) { focusAnswer = v; }, {}));
  EXPECT_FALSE(child_->Resize(nullptr, [&] { ++called; }, {}));
  EXPECT_EQ(Log(), "focus true|resize");
  EXPECT_EQ(focusAnswer.VarType(), varBoolean);
  EXPECT_FALSE(V2Bool(focusAnswer));
  EXPECT_EQ(called, 1);
}

TEST_F(UIEvents, AFailingHandlerEndsTheBubblingAndIsReported) {
  app_->Click(Callable("(() => { log.push('app'); })"));
  struct Case {
    const char* handler;
    const char* message;
  };
  const Case cases[] = {
      {"(() => { throw new Error('click failed'); })", "click failed"},
      {"(async () => { await null; throw new Error('late click failed'); })", "late click failed"},
  };
  for (const Case& c : cases) {
    reported_.clear();
    child_->Click(Function(c.handler).get());
    int succeeded = 0;
    std::string failure;
    child_->Click(Mouse(0, 0), [&] { ++succeeded; }, {});
    PumpUntil([&] { return Reported(c.message); });
    EXPECT_TRUE(Reported(c.message)) << c.handler;
    EXPECT_EQ(succeeded, 0) << c.handler;
    // With an error callback the failure reaches it.
    child_->Click(Mouse(0, 0), {}, [&](TErrorData* error) { failure = BridgeText(error->_error); });
    PumpUntil([&] { return !failure.empty(); });
    EXPECT_NE(failure.find(c.message), std::string::npos) << c.handler;
  }
  EXPECT_EQ(Log(), "") << "the application never heard of the click";
}

}  // namespace
}  // namespace orv::test
