#include "runner/client_factory.h"

#include <chrono>
#include <exception>
#include <utility>

#include "client/api/classes/session_js.h"
#include "client/api/classes/timer_js.h"
#include "client/apps/application.h"
#include "client/apps/application_arguments.h"
#include "client/documents/import_check_out.h"
#include "client/documents/left_copies.h"
#include "client/documents/pending_copy_marks.h"
#include "client/documents/script_written_copies.h"
#include "client/documents/undone_copies.h"
#include "client/documents/working_copies_lock.h"
#include "client/records/data_class.h"
#include "client/records/grantees.h"
#include "client/records/security.h"
#include "client/session/client.h"
#include "client/session/session.h"
#include "client/session/session_script.h"
#include "client/v8/context.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "client/v8/process_end.h"
#include "common/data/condition.h"
#include "communication/open_transactions.h"
#include "communication/session_socket.h"
#include "communication/tls_session.h"
#include "orvandel_v8_events.h"
#include "rtl/format.h"
#include "rtl/main_thread_queue.h"

namespace orv::runner {

namespace {

constexpr const char* kApplicationClass = "SYS$APP";
// How long one wait of the main thread's queue for a settlement lasts before
// the calls under way are counted again.
constexpr std::chrono::milliseconds kSettlementWait{200};

// The runner's sequence over the client facade: each call forwards to
// TZRClient, its session, or the application objects it gives.
class TScriptFunction final : public IRunnerScriptFunction {
 public:
  explicit TScriptFunction(RefPtr<Tv8Function> function) : function_(std::move(function)) {}

  std::string Call(const Variant& argument) override {
    return function_->CallAsFunction<std::string>(nullptr, {}, {}, argument);
  }

 private:
  RefPtr<Tv8Function> function_;
};

// What a script that kept a promise of work its command let go, and awaits
// it in a later command, gets.
const std::string kCommandWorkLetGo =
    "The command that started this work was answered before the work finished: its result "
    "was let go, and the work may have been carried out all the same";

// Lets go, when it goes, of what the scripts started to wait on meanwhile:
// their promises are rejected, so that a later command that awaits one does
// not wait for ever.
class TPendingScope final : public IRunnerPendingScope {
 public:
  explicit TPendingScope(Tv8Context& context) : context_(context), mark_(context.MarkPending()) {}
  ~TPendingScope() override { context_.AbandonPendingSince(mark_, kCommandWorkLetGo); }
  TPendingScope(const TPendingScope&) = delete;
  TPendingScope& operator=(const TPendingScope&) = delete;

 private:
  Tv8Context& context_;
  const Tv8Context::TPendingMark mark_;
};

// The runner's own calls into script count as callbacks of the event loop:
// nothing below them may wait by pumping, where the wait could hold the
// answer to the command and every later one for ever.
class TNoWaitScope final : public IRunnerNoWaitScope {
 public:
  explicit TNoWaitScope(V8Isolate isolate) : isolate_(isolate) {
    v8_isolate_event_callback(isolate_, 1);
  }
  ~TNoWaitScope() override { v8_isolate_event_callback(isolate_, 0); }
  TNoWaitScope(const TNoWaitScope&) = delete;
  TNoWaitScope& operator=(const TNoWaitScope&) = delete;

 private:
  V8Isolate isolate_;
};

// While it lasts, the script context's loop runs no round and platform
// Timers do not tick: what the main thread's queue settles runs alone.
class THeldLoopEnd {
 public:
  explicit THeldLoopEnd(V8Isolate isolate) : isolate_(isolate) {
    v8_process_messages_hold_end(isolate_, 1);
    TTimerJS::DisableAll();
  }
  ~THeldLoopEnd() {
    TTimerJS::EnableAll();
    v8_process_messages_hold_end(isolate_, 0);
  }
  THeldLoopEnd(const THeldLoopEnd&) = delete;
  THeldLoopEnd& operator=(const THeldLoopEnd&) = delete;

 private:
  V8Isolate isolate_;
};

class TAppInstance final : public IRunnerAppInstance {
 public:
  explicit TAppInstance(RefPtr<IApplication> instance) : instance_(std::move(instance)) {}

  void MakeStrong() override { instance_->MakeStrong(); }
  void MakeWeak() override { instance_->MakeWeak(); }
  void Run(TRunSuccess onSuccess, TRunError onError) override {
    // The value stays the script's own until the result formatter has
    // made its text.
    instance_->RunForResult(
        [onSuccess = std::move(onSuccess)](const Variant& value) { onSuccess(value); },
        [onError = std::move(onError)](TErrorData* error) {
          if (error != nullptr) onError(*error);
        });
  }
  // No host can show a view that refused to close: it goes all the same,
  // or every command would keep one more instance alive.
  void Close() override { CloseWithoutHost(*instance_); }

 private:
  RefPtr<IApplication> instance_;
};

class TRunnerApplication final : public IRunnerApplication {
 public:
  TRunnerApplication(TZRClient& client, RefPtr<TApplication> application)
      : client_(client), application_(std::move(application)) {}

  std::unique_ptr<IRunnerAppInstance> NewAppInstance(
      const std::optional<std::string>& argsJson) override {
    RefPtr<TApplicationArguments> args = argsJson ? client_.NewApplicationArguments(*argsJson)
                                                  : client_.GetApplicationArguments();
    RefPtr<IApplication> instance = application_->NewAppInstance(args.get());
    if (!instance) return nullptr;
    return std::make_unique<TAppInstance>(std::move(instance));
  }
  std::string RunRefusal() override {
    try {
      application_->CheckRunRight();
      return {};
    } catch (const EAccessDenied& e) {
      return e.what();
    }
  }

 private:
  TZRClient& client_;
  RefPtr<TApplication> application_;
};

class TRunnerClient final : public IRunnerClient {
 public:
  explicit TRunnerClient(TSessionErrorCallback onError)
      : client_(
            [] {
              RefPtr<TClientSession> session = New<TClientSession>();
              return RefPtr<ISession>(session.get());
            },
            [onError = std::move(onError)](TErrorData* error) {
              if (error != nullptr) onError(*error);
            }) {
    // Node's start may run while the login connects: the TLS library and
    // its configuration are loaded before either, as the login alone
    // would load them.
    InitializeTls();
  }
  // The client of the program's one run goes when the run is over and the
  // process is about to end: a script context freed from now on goes
  // without the collections, which would only delay the exit.
  ~TRunnerClient() override {
    Tv8Engine::SetHostBusyCheck({});
    PrepareScriptEngineProcessEnd();
  }

  bool Login(const std::string& system, const std::string& user,
             const std::string& password) override {
    return client_.Login(system, user, password, "orvandel.cmd", false);
  }
  void SetIsCommandMode(bool value) override { client_.SetIsCommandMode(value); }
  void PrepareScriptEngine() noexcept override {
    try {
      // The runner never logs in in developer mode.
      prepared_ = session().JSEnginePrepare(false);
    } catch (...) {
      prepareFailure_ = std::current_exception();
    }
  }
  void JSEngineCreate() override {
    if (prepareFailure_) std::rethrow_exception(std::exchange(prepareFailure_, nullptr));
    if (prepared_.engine) {
      session().JSEngineAdopt(std::move(prepared_));
      return;
    }
    session().JSEngineCreate();
    session().JSExportClasses();
  }
  void JSContextCreate(bool debug) override {
    // Every server has the class of applications: a user without the read
    // right on its class row gets a class list without it, and every
    // application would then fail as "App is not defined".
    if (session().GetLoggedUser() && !session().GetDataClasses()->GetByName("SYS$APP"))
      throw EClientError("The user " + session().GetLoggedUser()->GetName() +
                         " lacks the right \"r\" on the data class SYS$APP (App): no "
                         "application can run");
    session().JSContextCreate(debug);
    // A wait of native code for a promise (a command's newInstance of an
    // application whose module never finishes loading, say) ends once
    // neither the loop nor this work could settle it.
    Tv8Engine::SetHostBusyCheck([this] { return HostWorkAlive(); });
  }
  void JSEval(const std::string& name, const std::string& text) override {
    session().JSEval<Variant>(name, text);
  }
  std::unique_ptr<IRunnerScriptFunction> JSEvalFunction(const std::string& name,
                                                        const std::string& text) override {
    RefPtr<Tv8Function> function = session().JSEval<RefPtr<Tv8Function>>(name, text);
    if (!function) throw EClientError("The script " + name + " gives no function");
    return std::make_unique<TScriptFunction>(std::move(function));
  }
  std::unique_ptr<IRunnerApplication> GetApplication(const std::string& id) override {
    // The by-name lookup raises for a class the user cannot see as it does
    // for a failed request; the runner must tell the two apart.
    TUser* user = session().LoggedUserRecord();
    TDataClasses* classes = user ? user->GetDataClasses() : session().GetDataClasses();
    if (!client_.GetLoggedUser() || !classes || !classes->GetByName(kApplicationClass))
      throw ENoApplicationLookup(
          Format("Data Class %s either does not exist, or you have insufficient rights",
                 {kApplicationClass}));
    RefPtr<TApplication> application = client_.Get<TApplication>(kApplicationClass, id);
    if (!application) return nullptr;
    return std::make_unique<TRunnerApplication>(client_, std::move(application));
  }
  std::unique_ptr<IRunnerApplication> FindApplication(const std::string& name) override {
    RefPtr<TApplications> apps = New<TApplications>(&session(), nullptr);
    apps->GetCondition()->Where("NAME", coEqual, Variant(name));
    apps->Open();
    TApplication* first = apps->First();
    if (!first) return nullptr;
    return std::make_unique<TRunnerApplication>(client_, RefPtr<TApplication>(first));
  }
  void JSContextProcessMessages() override { session().JSContextProcessMessages(true); }
  void JSContextEndProcessing() override {
    if (Tv8Context* context = session().GetJSContext()) v8_process_messages_end(context->isolate());
  }
  void JSContextFinishRound() override {
    if (Tv8Context* context = session().GetJSContext())
      v8_process_messages_finish_round(context->isolate(), context->handle());
  }
  void JSSettleAsyncCalls() override {
    Tv8Context* context = session().GetJSContext();
    if (context == nullptr || !context->HasAsyncCallsUnderWay()) return;
    const THeldLoopEnd held(context->isolate());
    // Each call hands its settlement to the main thread's queue, whose wait
    // wakes as soon as one arrives; a call's own request ends within the
    // connection's time limits, so the wait ends too.
    while (context->HasAsyncCallsUnderWay()) CheckSynchronize(kSettlementWait);
  }
  void JSContextWaitForEvent() override {
    if (Tv8Context* context = session().GetJSContext())
      v8_wait_for_event(context->isolate(), context->handle());
  }
  bool JSWorkAlive() override {
    Tv8Context* context = session().GetJSContext();
    if (context == nullptr || context->HasWorkUnderWay()) return true;
    // Asked after the context's answer: work that a Timer's tick or another
    // thread handed over meanwhile is seen here.
    return HostWorkAlive();
  }
  std::unique_ptr<IRunnerPendingScope> JSPendingScope() override {
    Tv8Context* context = session().GetJSContext();
    if (context == nullptr) return nullptr;
    return std::make_unique<TPendingScope>(*context);
  }
  std::unique_ptr<IRunnerNoWaitScope> JSNoWaitScope() override {
    Tv8Context* context = session().GetJSContext();
    if (context == nullptr) return nullptr;
    return std::make_unique<TNoWaitScope>(context->isolate());
  }
  bool GetIsLoggedUser() override { return client_.GetIsLoggedUser(); }
  void AtScriptProcessEnd() noexcept override {
    // The scopes' rollbacks on the server took the undos back: the copies
    // the undos removed come back first, as a scope's rollback has them.
    TUndoneCopies::PutBackAllAtProcessEnd();
    EndImportCheckOutsAtProcessEnd();
    script_written_copies::MarkCopiesAtRunEnd();
    TSessionJS::ReleaseAllClones();
  }
  bool ServerConnected() override {
    auto* socket = dynamic_cast<TClientSession*>(session().op());
    return socket != nullptr && socket->Connection().GetConnected();
  }
  bool RenewServerSession() override { return session().RenewServerSession(); }
  void Logout() override { client_.Logout(); }
  void PrepareProcessEnd() override { PrepareScriptEngineProcessEnd(); }
  std::string EndTransactionScopes() override {
    std::string lost = session().Scopes()->EndOfRun();
    // Renames end unsaved with the run: the copies written at their places
    // are marked once the scopes' rollbacks moved what they move.
    script_written_copies::MarkCopiesAtRunEnd();
    return lost;
  }
  void ReleaseWorkingCopies() override {
    orv::ReleaseWorkingCopies();
    ForgetAddsOfRun();
  }
  int RunningPlatformTimers() override { return TTimerJS::RunningCount(); }

 private:
  TSession& session() { return client_.Session(); }
  // The work of the host that may still run script: an asynchronous native
  // call or a debugger of the context, a running platform Timer, work
  // handed to the main thread.
  bool HostWorkAlive() {
    Tv8Context* context = session().GetJSContext();
    if (context == nullptr || context->HasHostWorkUnderWay()) return true;
    return TTimerJS::RunningCount() > 0 || MainThreadQueue().Pending() > 0;
  }

  TZRClient client_;
  // Made while the login ran, until JSEngineCreate takes it; freed before
  // the client it was made for.
  TSession::TPreparedJSEngine prepared_;
  std::exception_ptr prepareFailure_;
};

}  // namespace

bool RollBackAtProcessEnd() noexcept {
  const bool clean = open_transactions::RollBackAllAtProcessEnd();
  // Rolled back now, or by the server when the session ends: either way no
  // save of those transactions is kept, and the copies they sent are edits
  // again, as their marks before the saves tell.
  pending_copy_marks::RestoreAtProcessEnd();
  return clean;
}

bool ClientEndWorkMayBeNeeded() noexcept {
  return ImportsMayEndAtProcessEnd() || script_written_copies::AnyNoted() ||
         TUndoneCopies::AnyKept();
}

std::unique_ptr<IRunnerClient> MakeRunnerClient(TSessionErrorCallback onError) {
  return std::make_unique<TRunnerClient>(std::move(onError));
}

}  // namespace orv::runner
