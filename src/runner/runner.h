#pragma once
// The runner's main sequence: read the command line, check the -in and -out
// paths, log in, create the script engine and context, start the runner
// application (data class "SYS$APP", ID "00000000000000000000000000100000")
// with the command-line switches as its arguments, pump until its run()
// settles, write the result or error file, log out.
//
// Exit codes: 0 for a successful run or help asked; 1 for a failure
// (refused login, script error, exception, result not writable, runner
// application or instance missing); 2 for a refused command line.
//
// With -apprunner <ID> the runner also serves a parent process over the
// channel of common/process_communication.h: after starting the runner
// application it runs one application per command until the parent sends
// "quit" (exit code 0; any other end gives 1).
#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/process_communication.h"
#include "runner/runner_client.h"
#include "runner/switches.h"

namespace orv::runner {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitRefused = 2;

inline constexpr const char* kRunnerApplicationId = "00000000000000000000000000100000";

// The usage text, line by line with line feeds.
std::string UsageText();
// The script that gives applications written for a desktop host empty view
// classes.
std::string UiStubScript();

extern const char* const kGetResultScript;
extern const char* const kGetResultMetaScript;
extern const char* const kGetResultContentScript;
extern const char* const kCollectGarbageScript;
extern const char* const kCommandOriginScript;
extern const char* const kPendingCallbacksScript;
extern const char* const kUnhandledFailureScript;

// Why a run or command ends whose run() returned a promise that nothing
// alive can settle any more (as node ends a program whose top-level await
// nothing can settle).
inline constexpr const char* kUnsettledText =
    "run() returned a promise that nothing left can settle: no timer, I/O, asynchronous call "
    "or other pending work could settle it";

// In apprunner mode the engine collects its garbage after this many
// commands: what a command leaves behind is then freed at a steady pace,
// and the runner's memory stays flat however many commands it serves.
inline constexpr int kCommandsPerCollection = 100;

// What the callbacks of one run share.
struct TRunState {
  std::unique_ptr<IRunnerClient> AClient;
  std::string AResultFile;
  std::unique_ptr<IRunnerScriptFunction> GetResult;
  std::unique_ptr<IRunnerScriptFunction> GetResultContent;
  std::unique_ptr<IRunnerScriptFunction> GetResultMeta;
  std::unique_ptr<IRunnerScriptFunction> CollectGarbage;  // apprunner mode
  // Names the command that starts (a text argument); without one, the
  // earlier command whose leftover callback runs now, or "".
  std::unique_ptr<IRunnerScriptFunction> CommandOrigin;  // apprunner mode
  // The kinds of node's callbacks still pending ("2 Timeout, 1 FSReqCallback").
  std::unique_ptr<IRunnerScriptFunction> PendingCallbacks;
  // The first failure the scripts left unhandled (an uncaught exception, a
  // rejection nobody handled) since the last call, or "".
  std::unique_ptr<IRunnerScriptFunction> UnhandledFailure;
  int CommandsSinceCollection = 0;
  // The errors the session reported, each logged as it came: a script
  // failure reaches the log that way before the call that met it raises.
  std::atomic<std::uint64_t> ErrorsLogged{0};
  std::string FailedLogin;  // the failed-login text of this run's server and user
  bool ATerminated = false;
  bool Succeeded = false;  // the run settled with a value that was delivered
  // The text of a single run's result, written to the result file once
  // nothing the run left behind failed it.
  std::optional<Variant> ResultText;
};

// What one command of the parent shares with its callbacks.
struct TCommandState {
  Variant AResult;  // a text; a large one stays shared with the value it came from
  std::string AMeta;
  std::string AError;
  bool ANeedResult = false;
  bool ANeedMeta = false;
  bool ANeedError = false;
  bool AAppTerminated = false;
};

class TRunner {
 public:
  // The usage text goes to out; the wait after it reads a line from in.
  TRunner(TRunnerClientFactory clientFactory, std::ostream& out, std::istream& in);
  ~TRunner();

  // Runs the sequence for the parameters after the program name; the exit
  // code. environmentPassword stands in for a missing -password.
  int Run(std::span<const std::string> params,
          const std::optional<std::string>& environmentPassword);

 private:
  // From the login to the logout; raises what the sequence does not handle.
  int RunSession(const TRunnerSwitches& switches, const THostPort& server,
                 const std::string& user, const std::string& password);
  // The login waits on the server most of its time (the connection, the
  // exchange, the server's check of the password), while the start of the
  // script engine is work for the processor alone: the login runs on a
  // thread of its own meanwhile, and what it raises is raised here. Whether
  // the server took the login.
  bool LogInWhileTheEngineStarts(IRunnerClient& client, const std::string& system,
                                 const std::string& user, const std::string& password);
  // Makes a SIGTERM leave its trace (process_setup.h): the log line, and
  // the error file of a single run with a result file.
  void WatchTermination();
  // Closes the apprunner's channel, once the SIGTERM watcher can no longer
  // answer through it.
  void CloseChannel();
  void EvaluateFormatters(bool apprunner);
  void ReleaseFormatters();
  void OnRunSuccess(const Variant& value);
  // Ends the single run: the pump stops.
  void EndRun();
  void OnRunError(const TErrorData& error);
  // The single run's run() returned a promise that nothing left can
  // settle: the run fails with kUnsettledText.
  void OnRunStranded();
  // A single run whose run() has settled ends: what its callbacks did
  // meanwhile (a scope left open in any of its sessions, a failure nobody
  // handled) fails a run that succeeded; otherwise its result is written.
  // The exit code.
  int FinishRun();
  // Writes the result that run() delivered; a failure to write fails the run.
  void WriteResult();
  // The first failure the scripts left unhandled since the last call, or "".
  // What fails a single run whose run() delivered its result, at its end:
  // a scope still open (rolled back) or a failure nobody handled. Empty
  // when nothing does.
  std::string EndOfRunFailure();
  std::string TakeUnhandledFailure();
  // Runs the application a parent's command names.
  void HandleCommand(const std::string& command, const std::string& args, Variant* result,
                     std::string* meta, std::string* error);
  void OnCommandSuccess(TCommandState& command, const Variant& value);
  // The application a command names. A session the server ended is logged
  // in again, once per command, and the lookup tried once more; a refused
  // login raises the failed-login text.
  std::unique_ptr<IRunnerApplication> LookUpApplication(IRunnerClient& client,
                                                        const std::string& id);
  // Whether the user may run the single run's application (the right "x",
  // as for a command); a refusal is logged and written as the error.
  bool MayRunApplication(IRunnerClient& client, const std::string& name);
  // After every kCommandsPerCollection commands, a full collection.
  void CollectGarbageNowAndThen();
  // Pumps the engine and the main thread's queue until the flag is set.
  // False when the flag is not set and nothing alive can set it any more
  // (no timer, I/O, asynchronous call or other work could run script): the
  // wait would last for ever.
  bool PumpUntil(const bool& flag);
  // Writes the error file when there is a result file; failures are logged.
  void WriteErrorFile(const std::string& text);
  // Ends the scopes a run or command left; the error that fails it, if any.
  std::string EndTransactionScopes();
  void LogEnvironment(const std::string& user);
  // A single run ends when run() has settled, an apprunner when it quits:
  // callbacks still pending then never run, so neither their failures nor
  // an exit they would make leave a trace. The log says which were dropped
  // (node's callbacks and the platform Timers still running) and `why`.
  void WarnOfDroppedCallbacks(IRunnerClient& client, const char* why);
  // The text of a script's process end, naming the earlier command whose
  // leftover callback made it, when one did.
  std::string ProcessEndText(std::int32_t code);
  // The engine's hook when script ends the process (process.exit()): the
  // end is logged; the parent gets it as the last answer (pid 0) and the
  // process ends with 1, or a single run that had not settled leaves it in
  // the error file and ends with the script's code (1 for 0: a run that
  // delivered no result never ends as a success).
  static std::int32_t OnScriptEndsProcess(std::int32_t code);
  // The runner whose scripts run (the hook's); one at a time.
  static TRunner* running_;

  TRunnerClientFactory client_factory_;
  std::ostream& out_;
  std::istream& in_;
  TRunState state_;
  std::unique_ptr<TProcessCommunicatorListener> channel_;  // apprunner mode
};

}  // namespace orv::runner
