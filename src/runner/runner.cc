#include "runner/runner.h"

#include <exception>
#include <future>
#include <istream>
#include <ostream>
#include <system_error>
#include <utility>
#include <vector>

#include "common/environment.h"
#include "common/exceptions.h"
#include "common/log.h"
#include "common/login_token.h"
#include "communication/socket_client_connection.h"
#include "orvandel_v8_process_end.h"
#include "rtl/format.h"
#include "rtl/main_thread_queue.h"
#include "rtl/run_phases.h"
#include "runner/error_text.h"
#include "runner/process_setup.h"
#include "runner/result_files.h"

namespace orv::runner {

namespace {

constexpr const char* kUsageLines[] = {
    "parameters:",
    "   -host <HOST>:<PORT>       - IP address, name or url of the Orvandel server PC.",
    "   -user <USER NAME>         - Internal user name to login to the system.",
    "   -password <USER PASSWORD> - User's password.",
    "   -app <APP FULL NAME>      - Application to run.",
    "   -in <APP ARGS PATH>       - Application's JSON arguments file path.",
    "   -out <RESULT PATH>        - Application's run() method result stored to `out` path",
    "(Press any key to continue)",
};

constexpr const char* kUiStubClasses[] = {
    "PageView",      "View",           "ScrollableView", "RecordsView",  "AttributesView",
    "FilesView",     "FileView",       "NotesView",      "TextView",     "TextEditView",
    "MemoView",      "CheckBoxView",   "RadioButtonView", "ComboBoxView", "ComboBoxExView",
    "DateTimeView",  "LinkView",       "ProgressView",   "SliderView",   "Button",
    "ImageView",     "TabView",        "DialogView",     "QueryParametersView",
    "DataClassView", "PackageManagerView", "CodeView",   "CalendarView", "IDEView",
};

// A login token is valid for this many minutes.
constexpr int kLoginTokenMaxAgeMinutes = 1;

std::string FailedLoginText(const THostPort& server, const std::string& user) {
  return Format("Failed login to %s:%d with %s/****", {server.Host, server.Port, user});
}

// Lets go of an instance whose run is over: weak again, so that the engine
// can collect its script object, and closed. The outcome is delivered by
// now; a failing close changes nothing. The close handlers run after run()
// has settled: a synchronous member they call raises for a promise rather
// than holding the answer until the promise settles.
void ReleaseInstance(IRunnerClient& client, IRunnerAppInstance& instance) noexcept {
  try {
    const std::unique_ptr<IRunnerNoWaitScope> noWait = client.JSNoWaitScope();
    instance.MakeWeak();
    instance.Close();
  } catch (const std::exception& e) {
    Log().LogInfo(e.what());
  }
}

// Holds an instance strong while it runs and releases it however the run
// ends: one whose run() throws at once would otherwise stay strong, and with
// it its script object and all it refers to, for the rest of the process.
class TRunningInstance {
 public:
  TRunningInstance(IRunnerClient& client, IRunnerAppInstance& instance)
      : client_(client), instance_(instance) {
    instance_.MakeStrong();
  }
  TRunningInstance(const TRunningInstance&) = delete;
  TRunningInstance& operator=(const TRunningInstance&) = delete;
  ~TRunningInstance() { ReleaseInstance(client_, instance_); }

 private:
  IRunnerClient& client_;
  IRunnerAppInstance& instance_;
};

}  // namespace

// The JSON text of a result, as JSON.stringify gives it. Getters of the
// platform's objects may make a new object on every read, so that an object
// holds objects without end: a result nested deeper than 32 levels, or of
// more than 100000 objects, fails with a clear error naming the limit,
// rather than the conversion overflowing the stack, running for ever or
// writing part of the result as other text.
#define ORV_RESULT_TO_JSON                                                                   \
  "((value) => {  const depths = new WeakMap();  let objects = 0;  "                         \
  "return JSON.stringify(value, function (key, item) {    "                                  \
  "if (item === null || typeof item !== 'object')      return item;    "                    \
  "if (++objects > 100000)      throw new RangeError('The result holds more than 100000 "    \
  "objects: it cannot be converted to text');    "                                          \
  "const depth = (depths.get(this) ?? 0) + 1;    if (depth > 32)      "                    \
  "throw new RangeError('The result is nested deeper than 32 levels: it cannot be converted "  \
  "to text');    "                                                                          \
  "depths.set(item, depth);    return item;  });})"

// What run() gave reaches the formatters as the application's run gives it
// to the runner: a text or an HTTPResponse as itself, any other value inside
// a __RunResult (the prelude's), which the formatters open.
#define ORV_RESULT_UNBOX \
  "if (typeof __RunResult === 'function' && arg instanceof __RunResult)    arg = arg.value;  "

const char* const kGetResultScript =
    "(arg) => {  " ORV_RESULT_UNBOX
    "if (typeof arg === 'string' || arg instanceof String)    return arg;  else    "
    "return " ORV_RESULT_TO_JSON "(arg);}";
const char* const kGetResultMetaScript =
    "(arg) => {  if (arg instanceof HTTPResponse)    if (arg.headers)      return "
    "JSON.stringify(arg.headers);  return \"\";}";
const char* const kGetResultContentScript =
    "(arg) => {  " ORV_RESULT_UNBOX
    "if (arg instanceof HTTPResponse)    arg  = arg.data;  if (typeof arg === "
    "'string' || arg instanceof String)    return arg;  else    return " ORV_RESULT_TO_JSON
    "(arg);}";

#undef ORV_RESULT_TO_JSON
#undef ORV_RESULT_UNBOX

// The engine's full collection, taken when the context is made, before any
// application could replace the global; nothing where the engine offers none.
const char* const kCollectGarbageScript =
    "((collect) => () => {  if (typeof collect === 'function')    collect();  return '';})"
    "(globalThis.gc)";

// What the context offers to tell commands apart (see the bootstrap's
// _CommandOrigin), taken before any application could replace it.
const char* const kCommandOriginScript =
    "((origin) => (name) => {  if (typeof origin !== 'function')    return '';  "
    "return typeof name === 'string' && name !== '' ? origin(name) : origin();})"
    "(globalThis._CommandOrigin)";

// Node's own list of what keeps its loop alive (timers, immediates, I/O
// requests and handles) less what node queued for itself, counted by kind;
// the standard streams are no callbacks of the script.
const char* const kPendingCallbacksScript =
    "((info) => () => {  if (typeof info !== 'function')    return '';  const counts = new Map();  "
    "for (const kind of info())    if (kind !== 'TTYWrap')      "
    "counts.set(kind, (counts.get(kind) ?? 0) + 1);  "
    "return Array.from(counts, ([kind, n]) => `${n} ${kind}`).join(', ');})"
    "(typeof globalThis._PendingCallbacksInfo === 'function' ? globalThis._PendingCallbacksInfo : "
    "typeof process === 'object' && typeof process.getActiveResourcesInfo === 'function' ? "
    "process.getActiveResourcesInfo.bind(process) : undefined)";

// The failure the context's bootstrap kept for the runner, taken before any
// application could replace it.
const char* const kUnhandledFailureScript =
    "((take) => () => typeof take === 'function' ? take() : '')(globalThis._UnhandledFailure)";

std::string UsageText() {
  std::string text;
  for (const char* line : kUsageLines) {
    text += line;
    text += '\n';
  }
  return text;
}

std::string UiStubScript() {
  std::string text;
  for (const char* name : kUiStubClasses) {
    text += "class ";
    text += name;
    text += " {}\n";
  }
  text += "HostView = View;\n";
  return text;
}

TRunner* TRunner::running_ = nullptr;

TRunner::TRunner(TRunnerClientFactory clientFactory, std::ostream& out, std::istream& in)
    : client_factory_(std::move(clientFactory)), out_(out), in_(in) {
  running_ = this;
  v8_set_process_exit_callback(OnScriptEndsProcess);
}

TRunner::~TRunner() {
  if (channel_ != nullptr) CloseChannel();
  if (running_ != this) return;
  SetMainThreadEndWork(nullptr);
  v8_set_process_exit_callback(nullptr);
  running_ = nullptr;
}

std::int32_t TRunner::OnScriptEndsProcess(std::int32_t code) {
  TRunner* runner = running_;
  if (runner == nullptr) return code;
  std::string text = runner->ProcessEndText(code);
  Log().LogError(text);
  // A single run whose run() had delivered its result ends as its own end
  // would have ended it: a scope still open (rolled back now) or a failure
  // nobody handled fails it.
  std::string failure;
  if (runner->channel_ == nullptr && runner->state_.ATerminated && runner->state_.Succeeded)
    failure = runner->EndOfRunFailure();
  // What the script left open in transactions would stay on the server, with
  // its locks, until the session expires: it rolls back before the end.
  const bool clean = RunAbruptEndHook();
  if (!clean) {
    text += std::string("; ") + kLeftOpenText;
    Log().LogError(text);
  }
  if (runner->state_.AClient) runner->state_.AClient->AtScriptProcessEnd();
  if (runner->channel_ != nullptr && runner->channel_->IsOpen()) {
    runner->channel_->SendError(text);
    runner->CloseChannel();
    return kExitFailure;
  }
  // A delivered result stays, but a run that leaves work open on the server
  // does not end as a success.
  if (runner->state_.ATerminated && runner->state_.Succeeded && failure.empty()) {
    runner->WriteResult();
    return clean || code != kExitSuccess ? code : kExitFailure;
  }
  if (!failure.empty()) {
    Log().LogError("The run fails: " + failure);
    runner->state_.ResultText.reset();
    runner->WriteErrorFile(clean ? failure : failure + "; " + kLeftOpenText);
    return code == kExitSuccess ? kExitFailure : code;
  }
  // A run that failed already has its error file.
  if (runner->state_.ATerminated) return code == kExitSuccess ? kExitFailure : code;
  // No result was delivered: the error file says why, and the exit code
  // says it failed, whatever code the script gave.
  runner->WriteErrorFile(text);
  return code == kExitSuccess ? kExitFailure : code;
}

std::string TRunner::ProcessEndText(std::int32_t code) {
  std::string earlier;
  if (state_.CommandOrigin) {
    try {
      const std::unique_ptr<IRunnerNoWaitScope> noWait =
          state_.AClient ? state_.AClient->JSNoWaitScope() : nullptr;
      earlier = state_.CommandOrigin->Call(Variant());
    } catch (const std::exception& e) {
      Log().LogInfo(e.what());
    }
  }
  if (earlier.empty())
    return Format("The script ended the process with exit code %d", {code});
  return Format(
      "A callback left by the earlier command %s ended the process with exit code %d while "
      "another command ran",
      {earlier, code});
}

void TRunner::WarnOfDroppedCallbacks(IRunnerClient& client, const char* why) {
  if (!state_.PendingCallbacks) return;
  try {
    const std::unique_ptr<IRunnerNoWaitScope> noWait = client.JSNoWaitScope();
    std::string pending = state_.PendingCallbacks->Call(Variant());
    if (const int timers = client.RunningPlatformTimers(); timers > 0)
      pending += Format(pending.empty() ? "%d Timer" : ", %d Timer", {timers});
    if (pending.empty()) return;
    Log().Log(Format(
        "Warning: %s, so callbacks still pending never run (%s): what they would do, fail or "
        "end is lost",
        {why, pending}));
  } catch (const std::exception& e) {
    Log().LogInfo(e.what());
  }
}

int TRunner::Run(std::span<const std::string> params,
                 const std::optional<std::string>& environmentPassword) {
  MaskFloatingPointExceptions();
  TRunnerSwitches switches = ParseRunnerSwitches(params);
  if (switches.Help || params.size() == 1) {
    out_ << UsageText() << std::flush;
    // The wait leaves nothing to trace: a signal ends it as before.
    ReleaseTerminationSignals();
    std::string ignored;
    std::getline(in_, ignored);
    return switches.Help ? kExitSuccess : kExitRefused;
  }

  std::string user = switches.User;
  std::string password = switches.Password;
  if (!switches.HasPassword && environmentPassword) password = *environmentPassword;
  if (switches.LoginToken) {
    DecodeLoginToken(*switches.LoginToken, user, password, kLoginTokenMaxAgeMinutes);
  }

  // What an earlier run left under these names goes first, so that no
  // caller reads a stale result beside this run's exit code, refused or not.
  if (!switches.Out.empty() && !IsAbsolutePath(switches.Out)) {
    Log().LogError(Format("'out: %s' parameter must be an absolute file path.", {switches.Out}));
    return kExitRefused;
  }
  state_.AResultFile = switches.Out;
  try {
    if (!state_.AResultFile.empty()) DeleteStaleResults(state_.AResultFile);
    if (!switches.In.empty()) {
      if (std::string refusal = CheckArgumentsFile(switches.In); !refusal.empty()) {
        Log().LogError(refusal);
        return kExitRefused;
      }
    }
  } catch (const std::exception& e) {
    Log().LogError(e.what());
    return kExitFailure;
  }
  const THostPort server = switches.Host ? ParseHost(*switches.Host) : THostPort{};

  try {
    if (!switches.AppRunner.empty()) {
      channel_ = std::make_unique<TProcessCommunicatorListener>();
      channel_->Create(switches.AppRunner);
      // A SIGTERM answers the parent too: the command it waits for fails,
      // and the block says that the runner is gone.
      SetTerminationAnswer([channel = channel_.get()](const std::string& text) {
        channel->AnswerAtTermination(text);
      });
    }
    // From here on a SIGTERM leaves its trace: what an earlier run left is
    // gone, so a result file found at the signal is this run's.
    WatchTermination();
    const int code = RunSession(switches, server, user, password);
    CloseChannel();
    return code;
  } catch (const std::exception& e) {
    Log().LogError(e.what());
    // The parent gets the failure's own message, as the error file does.
    if (channel_ != nullptr && channel_->IsOpen()) {
      channel_->SendError(e.what());
    } else {
      WriteErrorFile(e.what());
    }
  }
  // Neither logout nor close: the session is in an unknown state. The client
  // goes first, the channel last.
  ReleaseFormatters();
  state_.AClient.reset();
  CloseChannel();
  return kExitFailure;
}

void TRunner::CloseChannel() {
  SetTerminationAnswer(nullptr);
  channel_.reset();
}

int TRunner::RunSession(const TRunnerSwitches& switches, const THostPort& server,
                        const std::string& user, const std::string& password) {
  state_.AClient = client_factory_([this](const TErrorData& error) {
    switch (error._kind) {
      case 0:
        Log().LogOperation(FormatErrorMessage(error));
        break;
      case 1:
      case 2:
        ++state_.ErrorsLogged;
        Log().LogError(FormatErrorMessage(error));
        break;
      default:
        break;
    }
  });
  IRunnerClient& client = *state_.AClient;
  // A signal's end has the client do what a script's process.exit has it do
  // (on the main thread, where the client lives).
  SetMainThreadEndWork([this] {
    if (state_.AClient) state_.AClient->AtScriptProcessEnd();
  });

  const std::string system = server.Host + ":" + std::to_string(server.Port);
  state_.FailedLogin = FailedLoginText(server, user);
  // A SIGTERM during the login (as long as a slow server makes it) leaves
  // its trace as one during the run does.
  WatchTermination();
  if (!LogInWhileTheEngineStarts(client, system, user, password)) {
    const std::string& text = state_.FailedLogin;
    Log().LogError(text);
    if (channel_ != nullptr) {
      channel_->SendError(text);
    } else {
      WriteErrorFile(text);
    }
    state_.AClient.reset();
    return kExitFailure;
  }
  client.SetIsCommandMode(true);
  LogEnvironment(user);

  EnterRunPhase(TRunPhase::NodeBootstrap);
  client.JSEngineCreate();
  client.JSContextCreate(switches.Debug);
  client.JSEval(Environment().AppsRootDir() + "dummyuibase.js", UiStubScript());
  EvaluateFormatters(!switches.AppRunner.empty());

  EnterRunPhase(TRunPhase::Provisioning);
  int code = kExitFailure;
  std::unique_ptr<IRunnerApplication> application;
  std::unique_ptr<IRunnerAppInstance> instance;
  if (channel_ == nullptr && !switches.App.empty() && !MayRunApplication(client, switches.App)) {
    // Refused: the runner application is not started.
  } else if (application = client.GetApplication(kRunnerApplicationId); application == nullptr) {
    Log().LogError(Format("The runner application %s is not on the server", {kRunnerApplicationId}));
  } else {
    instance = application->NewAppInstance(std::nullopt);
    if (instance == nullptr) {
      Log().LogError(
          Format("No instance of the runner application %s was created", {kRunnerApplicationId}));
    }
  }
  if (instance != nullptr) {
    EnterRunPhase(TRunPhase::Application);
    instance->MakeStrong();
    state_.ATerminated = false;
    instance->Run([this](const Variant& value) { OnRunSuccess(value); },
                  [this](const TErrorData& error) { OnRunError(error); });
    if (channel_ != nullptr) {
      const bool quit = channel_->OnCommand(
          [this](const std::string& command, const std::string& args, Variant* result,
                 std::string* meta, std::string* error) {
            HandleCommand(command, args, result, meta, error);
            CollectGarbageNowAndThen();
          });
      code = quit ? kExitSuccess : kExitFailure;
      if (quit) WarnOfDroppedCallbacks(client, "the runner quits");
    } else {
      const bool settled = PumpUntil(state_.ATerminated);
      if (!settled) OnRunStranded();
      // The setImmediate callbacks queued by the time run() settled run as
      // that round's would, also when it settled outside the loop or after
      // the round's check phase; a failure in them fails the run.
      client.JSContextFinishRound();
      // What the script started and did not await (a saveAsync) is the
      // run's work too: it ends, with its callbacks, before the run does.
      client.JSSettleAsyncCalls();
      WarnOfDroppedCallbacks(client, settled ? "run() has settled and the run ends"
                                             : "nothing can settle run() and the run ends");
      code = FinishRun();
    }
    EnterRunPhase(TRunPhase::Teardown);
    ReleaseFormatters();
    ReleaseInstance(client, *instance);
    instance.reset();
  }
  EnterRunPhase(TRunPhase::Teardown);
  ReleaseFormatters();
  application.reset();
  // A single run ends the process: the context that the logout frees need
  // not collect to hand its host objects back.
  if (channel_ == nullptr) client.PrepareProcessEnd();
  if (client.GetIsLoggedUser()) client.Logout();
  state_.AClient.reset();
  return code;
}

bool TRunner::LogInWhileTheEngineStarts(IRunnerClient& client, const std::string& system,
                                        const std::string& user, const std::string& password) {
  std::future<bool> login;
  try {
    login = std::async(std::launch::async,
                       [&client, &system, &user, &password] {
                         return client.Login(system, user, password);
                       });
  } catch (const std::system_error&) {
    // No thread to be had: the login runs here, the engine starts after it.
    return client.Login(system, user, password);
  }
  // The future joins the login's thread however this ends.
  EnterRunPhase(TRunPhase::NodeBootstrap);
  client.PrepareScriptEngine();
  EnterRunPhase(TRunPhase::Login);
  // The login's own exception, raised here.
  return login.get();
}

void TRunner::WatchTermination() {
  LeaveTraceOnTermination(state_.AResultFile, channel_ != nullptr || state_.AResultFile.empty()
                                                  ? std::string()
                                                  : ErrorFileName(state_.AResultFile));
}

void TRunner::EvaluateFormatters(bool apprunner) {
  ReleaseFormatters();
  IRunnerClient& client = *state_.AClient;
  const std::string& apps = Environment().AppsRootDir();
  state_.PendingCallbacks =
      client.JSEvalFunction(apps + "_pendingCallbacks.js", kPendingCallbacksScript);
  state_.UnhandledFailure =
      client.JSEvalFunction(apps + "_unhandledFailure.js", kUnhandledFailureScript);
  if (!apprunner && state_.AResultFile.empty()) return;
  state_.GetResult = client.JSEvalFunction(apps + "_toString.js", kGetResultScript);
  if (!apprunner) return;
  state_.GetResultMeta = client.JSEvalFunction(apps + "_getResultMeta.js", kGetResultMetaScript);
  state_.GetResultContent =
      client.JSEvalFunction(apps + "_getResultContent.js", kGetResultContentScript);
  state_.CollectGarbage = client.JSEvalFunction(apps + "_collectGarbage.js", kCollectGarbageScript);
  state_.CommandOrigin = client.JSEvalFunction(apps + "_commandOrigin.js", kCommandOriginScript);
}

void TRunner::ReleaseFormatters() {
  state_.GetResult.reset();
  state_.GetResultContent.reset();
  state_.GetResultMeta.reset();
  state_.CollectGarbage.reset();
  state_.CommandOrigin.reset();
  state_.PendingCallbacks.reset();
  state_.UnhandledFailure.reset();
}

void TRunner::OnRunSuccess(const Variant& value) {
  // A single run checks its scopes when it ends (FinishRun): a callback
  // that still runs before that may end the one left open. An -apprunner
  // runner's own application has no such end: its scopes end now.
  if (channel_ != nullptr) {
    if (const std::string lost = EndTransactionScopes(); !lost.empty()) {
      Log().LogError(lost);
      WriteErrorFile(lost);
      EndRun();
      return;
    }
  }
  const std::uint64_t logged = state_.ErrorsLogged;
  try {
    // The value is turned into text now, as run() delivered it; the file
    // is written when the run ends.
    if (!state_.AResultFile.empty()) {
      // A text is its own result: kept as it is, without a round trip
      // through the formatter and the copies that would take.
      if (value.IsString()) {
        state_.ResultText = value;
      } else {
        const std::unique_ptr<IRunnerNoWaitScope> noWait = state_.AClient->JSNoWaitScope();
        state_.ResultText =
            Variant(state_.GetResult ? state_.GetResult->Call(value) : std::string());
      }
    }
    state_.Succeeded = true;
  } catch (const std::exception& e) {
    // A script failure of the conversion is in the log already.
    if (state_.ErrorsLogged == logged) Log().LogError(e.what());
    WriteErrorFile(e.what());
  }
  EndRun();
}

int TRunner::FinishRun() {
  // The scopes end once, after everything that runs before the run's end
  // (ticks, setImmediate callbacks, the settled asynchronous calls): what
  // these callbacks did is the run's work, and a scope one of them commits
  // was not left open. A run already failed rolls back what is still open.
  if (!state_.Succeeded) {
    EndTransactionScopes();
    return kExitFailure;
  }
  if (const std::string failure = EndOfRunFailure(); !failure.empty()) {
    Log().LogError("The run fails: " + failure);
    WriteErrorFile(failure);
    state_.Succeeded = false;
    state_.ResultText.reset();
    return kExitFailure;
  }
  WriteResult();
  return state_.Succeeded ? kExitSuccess : kExitFailure;
}

void TRunner::WriteResult() {
  if (!state_.ResultText || TerminationUnderWay()) return;
  const Variant text = *std::exchange(state_.ResultText, std::nullopt);
  try {
    WriteTextWithBom(state_.AResultFile, text.StrRef());
  } catch (const std::exception& e) {
    Log().LogError(e.what());
    WriteErrorFile(e.what());
    state_.Succeeded = false;
  }
}

std::string TRunner::EndOfRunFailure() {
  std::string failure = EndTransactionScopes();
  return failure.empty() ? TakeUnhandledFailure() : failure;
}

std::string TRunner::TakeUnhandledFailure() {
  if (!state_.UnhandledFailure) return {};
  try {
    const std::unique_ptr<IRunnerNoWaitScope> noWait = state_.AClient->JSNoWaitScope();
    return state_.UnhandledFailure->Call(Variant());
  } catch (const std::exception& e) {
    Log().LogError(e.what());
    return e.what();
  }
}

void TRunner::OnRunError(const TErrorData& error) {
  if (channel_ != nullptr) EndTransactionScopes();
  WriteErrorFile(FormatErrorMessage(error));
  EndRun();
}

void TRunner::OnRunStranded() {
  Log().LogError(kUnsettledText);
  WriteErrorFile(kUnsettledText);
  EndRun();
}

void TRunner::EndRun() {
  state_.ATerminated = true;
  // The run ends with the round of the event loop in which run() settled:
  // a timer that comes due later never runs, however long the processing
  // under way would still go on.
  if (state_.AClient) state_.AClient->JSContextEndProcessing();
}

void TRunner::CollectGarbageNowAndThen() {
  if (++state_.CommandsSinceCollection < kCommandsPerCollection || !state_.CollectGarbage) return;
  state_.CommandsSinceCollection = 0;
  try {
    const std::unique_ptr<IRunnerNoWaitScope> noWait = state_.AClient->JSNoWaitScope();
    state_.CollectGarbage->Call(Variant());
  } catch (const std::exception& e) {
    // Only memory is at stake: the commands go on.
    Log().LogError(e.what());
  }
}

void TRunner::HandleCommand(const std::string& commandText, const std::string& args,
                            Variant* result, std::string* meta, std::string* error) {
  TCommandState command;
  command.ANeedResult = result != nullptr;
  command.ANeedMeta = meta != nullptr;
  command.ANeedError = error != nullptr;
  IRunnerClient& client = *state_.AClient;
  // The documents whose copies the command held are free for other runs
  // once it has ended, however it ended.
  struct TCopiesRelease {
    IRunnerClient& client;
    ~TCopiesRelease() { client.ReleaseWorkingCopies(); }
  } copiesRelease{client};
  std::unique_ptr<IRunnerApplication> application;
  try {
    application = LookUpApplication(client, commandText);
  } catch (const ENoApplicationLookup&) {
    // The user sees no applications at all: no command could run, so the
    // command loop and the runner end.
    throw;
  } catch (const std::exception& e) {
    // An error reply, a server that cannot be reached or a session that
    // could not be renewed fails this command only: the next command asks
    // again, connecting again when it must.
    Log().LogError(e.what());
    if (command.ANeedError) *error = e.what();
    return;
  }
  if (application == nullptr) {
    // A parent that asked for the error can tell this from an application
    // that returned nothing; one that did not gets the empty result.
    if (command.ANeedError) *error = Format("Application %s was not found", {commandText});
    return;
  }
  // Arguments that are not JSON (or that the parent cut) would start the
  // application without any: refused, as a single run refuses such a file.
  if (std::string refusal = CheckCommandArguments(args, channel_->ArgumentsInBlock());
      !refusal.empty()) {
    Log().LogError(refusal);
    if (command.ANeedError) *error = refusal;
    return;
  }
  try {
    // What the command's scripts leave waiting goes with the command: a
    // runner that serves many would otherwise keep it until it ends.
    const std::unique_ptr<IRunnerPendingScope> pending = client.JSPendingScope();
    // What this command's script leaves behind carries its name, so that a
    // failure or an exit in it during a later command is logged as such.
    if (state_.CommandOrigin) {
      const std::unique_ptr<IRunnerNoWaitScope> noWait = client.JSNoWaitScope();
      state_.CommandOrigin->Call(Variant(commandText));
    }
    std::unique_ptr<IRunnerAppInstance> instance = application->NewAppInstance(args);
    if (instance != nullptr) {
      const TRunningInstance running(client, *instance);
      command.AAppTerminated = false;
      {
        // run() starts as it does in a single run, where it runs in a
        // continuation of the runner application: a synchronous member it
        // calls at once refuses a promise (and newInstance an application
        // not loaded yet) instead of waiting for what only the script's own
        // next lines could settle, which would hold the answer for ever.
        const std::unique_ptr<IRunnerNoWaitScope> noWait = client.JSNoWaitScope();
        instance->Run(
            [this, &command](const Variant& value) { OnCommandSuccess(command, value); },
            [this, &command](const TErrorData& data) {
              EndTransactionScopes();
              if (command.ANeedError) command.AError = FormatErrorMessage(data);
              command.AAppTerminated = true;
            });
      }
      if (!PumpUntil(command.AAppTerminated)) {
        // Nothing alive can answer the command: it fails, and the runner
        // serves on rather than waiting for ever.
        Log().LogError(kUnsettledText);
        EndTransactionScopes();
        if (command.ANeedError) command.AError = kUnsettledText;
        command.AAppTerminated = true;
      }
    }
    if (command.ANeedResult) *result = std::move(command.AResult);
    if (command.ANeedMeta) *meta = std::move(command.AMeta);
    if (command.ANeedError) *error = std::move(command.AError);
  } catch (const std::exception& e) {
    Log().LogError(e.what());
    // A run() that throws at once reports the script error through the
    // error callback and then raises it: the parent gets the formatted
    // report, as it does for a failure that comes later.
    if (command.ANeedError) *error = command.AError.empty() ? e.what() : command.AError;
  }
}

std::unique_ptr<IRunnerApplication> TRunner::LookUpApplication(IRunnerClient& client,
                                                               const std::string& id) {
  try {
    return client.GetApplication(id);
  } catch (const ESessionEnded& e) {
    Log().LogError(e.what());
  }
  if (!client.RenewServerSession()) throw EClientError(state_.FailedLogin);
  return client.GetApplication(id);
}

bool TRunner::MayRunApplication(IRunnerClient& client, const std::string& name) {
  // The runner application imports the application as a module, and an
  // import checks no right to run.
  std::unique_ptr<IRunnerApplication> application = client.FindApplication(name);
  // One the user cannot read, the runner application reports in its words.
  if (application == nullptr) return true;
  const std::string refusal = application->RunRefusal();
  if (refusal.empty()) return true;
  Log().LogError(refusal);
  WriteErrorFile(refusal);
  return false;
}

void TRunner::OnCommandSuccess(TCommandState& command, const Variant& value) {
  if (const std::string lost = EndTransactionScopes(); !lost.empty()) {
    Log().LogError(lost);
    command.AResult.Clear();
    command.AMeta.clear();
    if (command.ANeedError) command.AError = lost;
    command.AAppTerminated = true;
    return;
  }
  const std::uint64_t logged = state_.ErrorsLogged;
  try {
    if (command.ANeedResult) {
      // run() has settled: the conversion runs in no top-level turn of the
      // application, as in a single run, so a synchronous member reached
      // from it (a toJSON, a getter) raises for a promise, never waits.
      const std::unique_ptr<IRunnerNoWaitScope> noWait = state_.AClient->JSNoWaitScope();
      command.AMeta.clear();
      if (value.IsString()) {
        // A text is its own content and has no meta: no formatter needed,
        // and the text is shared rather than copied.
        command.AResult = value;
      } else if (command.ANeedMeta) {
        command.AMeta = state_.GetResultMeta->Call(value);
        command.AResult = Variant(state_.GetResultContent->Call(value));
      } else {
        command.AResult = Variant(state_.GetResult->Call(value));
      }
      out_ << command.AResult.StrRef() << std::endl;
    }
  } catch (const std::exception& e) {
    // The value could not be turned into text: the command failed. A script
    // failure of the conversion is in the log already.
    if (state_.ErrorsLogged == logged) Log().LogError(e.what());
    command.AResult.Clear();
    command.AMeta.clear();
    if (command.ANeedError) command.AError = e.what();
  }
  command.AAppTerminated = true;
}

bool TRunner::PumpUntil(const bool& flag) {
  IRunnerClient& client = *state_.AClient;
  while (!flag) {
    client.JSContextProcessMessages();
    if (flag) break;
    // Runs what other threads handed over, then pumps again at once.
    if (CheckSynchronize()) continue;
    // With nothing left that could run script, no event would ever come to
    // end the wait. The question runs the engine's pending tasks, which may
    // have set the flag.
    if (!client.JSWorkAlive()) return flag;
    // Nothing to do now: sleeps until the script context's loop has an
    // event or work is handed over (which wakes it), so that a run or
    // command that waits long costs no processor time.
    client.JSContextWaitForEvent();
  }
  return true;
}

std::string TRunner::EndTransactionScopes() {
  try {
    return state_.AClient ? state_.AClient->EndTransactionScopes() : std::string();
  } catch (const std::exception& e) {
    Log().LogError(e.what());
    return e.what();
  }
}

void TRunner::WriteErrorFile(const std::string& text) {
  if (state_.AResultFile.empty() || TerminationUnderWay()) return;
  try {
    WriteTextWithBom(ErrorFileName(state_.AResultFile), text);
  } catch (const std::exception& e) {
    Log().LogError(e.what());
  }
}

void TRunner::LogEnvironment(const std::string& user) {
  TZREnvironment& environment = Environment();
  ILog& log = Log();
  log.Log("  User: " + user);
  log.Log("  SystemUser: " + environment.SystemUser());
  log.Log("  ApplicationDataDir: " + environment.ApplicationDataDir());
  log.Log("  MyDocuments: " + environment.MyDocuments());
  log.Log("  CacheRootDir: " + environment.CacheRootDir());
  log.Log("  AppsRootDir: " + environment.AppsRootDir());
  log.Log("  TempDir: " + environment.TemporaryDir());
  log.Log("  LogDir: " + environment.LogDir());
}

}  // namespace orv::runner
