#pragma once
// What the runner needs of the client session, as a narrow interface: the
// runner's sequence (runner.h) drives these calls; the program's start-up
// installs a factory that makes them over the real client facade. Every
// call runs on the main thread but Login, which may run on another thread
// while the main thread runs PrepareScriptEngine; failures raise.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/exceptions.h"
#include "orvandel_v8.h"
#include "rtl/main_thread_queue.h"
#include "rtl/variant.h"

namespace orv::runner {

// GetApplication cannot look up any application in this session: the
// logged-in user sees no class "SYS$APP". No command could run.
class ENoApplicationLookup : public EClientError {
 public:
  using EClientError::EClientError;
};

// What run() delivered, and how a run failed.
using TRunSuccess = std::function<void(const Variant& value)>;
using TRunError = std::function<void(const TErrorData& error)>;

// A script function the runner evaluated and keeps (its reference held while
// this object lives).
class IRunnerScriptFunction {
 public:
  virtual ~IRunnerScriptFunction() = default;
  // The function's text result for one argument.
  virtual std::string Call(const Variant& argument) = 0;
};

// A started instance of a script application.
class IRunnerAppInstance {
 public:
  virtual ~IRunnerAppInstance() = default;
  virtual void MakeStrong() = 0;
  virtual void MakeWeak() = 0;
  // Calls the instance's run(); exactly one of the callbacks is called once,
  // later, on the main thread while the runner pumps.
  virtual void Run(TRunSuccess onSuccess, TRunError onError) = 0;
  // Closes the instance without handlers.
  virtual void Close() = 0;
};

// An application record of data class "SYS$APP".
class IRunnerApplication {
 public:
  virtual ~IRunnerApplication() = default;
  // A new instance; null when none is made. Without argsJson it gets the
  // session's application arguments (the command-line switches); with it,
  // an argument list built from that JSON text (empty: no arguments).
  virtual std::unique_ptr<IRunnerAppInstance> NewAppInstance(
      const std::optional<std::string>& argsJson) = 0;
  // Why the user may not run it (no right "x"); empty when he may.
  virtual std::string RunRefusal() = 0;
};

// What the script context waited on when it was made; what the scripts
// start to wait on later and still wait on when it goes is abandoned.
class IRunnerPendingScope {
 public:
  virtual ~IRunnerPendingScope() = default;
};

// Script that the runner itself calls once a run() has settled runs in no
// top-level turn of the application: while the scope lasts, a synchronous
// member called from it raises for a promise rather than waiting for it.
class IRunnerNoWaitScope {
 public:
  virtual ~IRunnerNoWaitScope() = default;
};

class IRunnerClient {
 public:
  virtual ~IRunnerClient() = default;
  // Logs in for the application type "orvandel.cmd", not in developer mode;
  // false when the server refused.
  virtual bool Login(const std::string& system, const std::string& user,
                     const std::string& password) = 0;
  virtual void SetIsCommandMode(bool value) = 0;
  // Makes what of the script engine needs no login, on the main thread
  // while Login runs on another: it touches nothing the login does.
  // JSEngineCreate takes it up, or raises what failed here. A client
  // without a script engine has nothing to prepare.
  virtual void PrepareScriptEngine() noexcept {}
  // Creates the script engine with the whole script API.
  virtual void JSEngineCreate() = 0;
  virtual void JSContextCreate(bool debug) = 0;
  // Evaluates a script under a name; its value is dropped.
  virtual void JSEval(const std::string& name, const std::string& text) = 0;
  // Evaluates a script whose value is a function and keeps that function.
  virtual std::unique_ptr<IRunnerScriptFunction> JSEvalFunction(const std::string& name,
                                                                const std::string& text) = 0;
  // The application record of that ID; null when there is none. Raises
  // ENoApplicationLookup when no application can be looked up at all,
  // ESessionEnded when the server ended the session, and what the request
  // raised when it failed.
  virtual std::unique_ptr<IRunnerApplication> GetApplication(const std::string& id) = 0;
  // The application of that name the user may read; null when there is none.
  virtual std::unique_ptr<IRunnerApplication> FindApplication(const std::string& name) = 0;
  // One pass of the engine's message loop with high priority (up to 1000
  // passes), for the session's script context.
  virtual void JSContextProcessMessages() = 0;
  // Called while the script context's messages are processed (from a
  // callback of the run): that processing starts no further round of the
  // engine's event loop, so callbacks that come due later do not run in
  // it. A client without an event loop has nothing to end.
  virtual void JSContextEndProcessing() {}
  // After JSContextEndProcessing: runs the setImmediate callbacks that the
  // ended round still had to run, when its check phase came before the end
  // or was cut short by it (the run settled outside the loop, in a check
  // phase or in the timers that end a round). Nothing else of the loop runs.
  virtual void JSContextFinishRound() {}
  // After JSContextFinishRound: waits until the script's asynchronous
  // native calls under way (saveAsync, selectAsync, ...) have settled,
  // running their settlements with the promise reactions and ticks they
  // start, as node keeps a program alive while its I/O is pending. No
  // further round of the loop runs meanwhile, nor a platform Timer's tick:
  // those callbacks stay as the ended round left them. A client without
  // asynchronous calls has nothing to wait for.
  virtual void JSSettleAsyncCalls() {}
  // Sleeps until the script context has work: an event of its loop or work
  // handed to the main thread's queue; pump afterwards. The default, for
  // clients without an event loop, serves the queue, waiting up to 1 ms.
  virtual void JSContextWaitForEvent() { CheckSynchronize(std::chrono::milliseconds(1)); }
  // Whether anything alive may still run script of its own accord, and so
  // settle what the script waits for: what keeps the script context's event
  // loop alive (timers, I/O, child processes, ...; what the engine's
  // pending tasks settle has settled when it returns), asynchronous native
  // calls under way, running platform Timers, work handed to the main
  // thread's queue, a debugger. A client without an event loop cannot tell,
  // and says true.
  virtual bool JSWorkAlive() { return true; }
  // The scope of one piece of script work (a command): null when the
  // client keeps no script context.
  virtual std::unique_ptr<IRunnerPendingScope> JSPendingScope() { return nullptr; }
  // The scope of the runner's own calls into script (result conversion,
  // closing an application, ...): null when the client keeps no script
  // context.
  virtual std::unique_ptr<IRunnerNoWaitScope> JSNoWaitScope() { return nullptr; }
  // The script ends the process (process.exit()), or a signal does, after
  // the transactions the run left open were rolled back: what the client
  // wrote for work that nothing will save goes. Main thread; never raises.
  virtual void AtScriptProcessEnd() noexcept {}
  virtual bool GetIsLoggedUser() = 0;
  // Whether the session's connection to the server is open; a request that
  // finds it closed connects again.
  virtual bool ServerConnected() = 0;
  // For a session the server ended: logs in to the server again as the
  // login did, keeping the user, the classes and the script context. False
  // when the server refused.
  virtual bool RenewServerSession() = 0;
  virtual void Logout() = 0;
  // The process ends after this run: the script context that the logout
  // frees hands its host objects back without the collections that would
  // only delay the exit. A client without a script engine has nothing to do.
  virtual void PrepareProcessEnd() {}
  // A run or command has ended: the script's transaction scopes still open
  // roll back. The error that fails it (a scope was left open or let go
  // while open during it), empty when none. A client without scopes has
  // nothing to end.
  virtual std::string EndTransactionScopes() { return {}; }
  // A run or command has ended: the locks of the documents whose working
  // copies it held go, so that another run may take them, and the files it
  // added count as an earlier run's.
  virtual void ReleaseWorkingCopies() {}
  // The platform Timers that are started and will tick: they are no
  // callbacks of node's loop, so its own list of what is pending lacks them.
  virtual int RunningPlatformTimers() { return 0; }
};

// An error the session reports on its own (kind 0 information, 1 warning,
// 2 error).
using TSessionErrorCallback = std::function<void(const TErrorData& error)>;

// Makes the client facade, handing it the session's error callback.
using TRunnerClientFactory =
    std::function<std::unique_ptr<IRunnerClient>(TSessionErrorCallback onError)>;

}  // namespace orv::runner
