#pragma once
// TAsync: runs the native work of an asynchronous script call on the task
// pool and settles the call on the engine's thread.
//
// It knows nothing of values or promises. The caller (the callback
// templates of the members registered as asynchronous) hands it four
// procedures that close over the call's data:
//
//   proc     the work: runs on a pool thread
//   resolve  settles the call with the work's result: engine thread
//   reject   settles the call with a failure message: engine thread
//   abandon  the call is let go before it was settled: engine thread, while
//            the context still exists. When the context goes (no reason) it
//            only releases what belongs to the engine (the promise's
//            resolver), running no script; when a piece of work the context
//            outlives ends (a reason) it rejects the promise with the reason,
//            marked handled, and releases the resolver
//
// Which thread runs what:
// - Run, resolve, reject and abandon run on the context's thread, which must
//   be the thread that serves the run-time's main queue (MainThreadQueue):
//   the process's main thread, whose main loop pumps the engine and drains
//   that queue (CheckSynchronize). Run refuses a context of another thread.
// - proc runs on a worker of TaskPool(). It may touch only native data that
//   the caller handed over for the work; nothing of the engine (no script
//   values, no bridge calls, no context services).
// - When proc has returned (or failed) the worker queues the settling step
//   to the main queue and lets go of the call: from then on the call is the
//   engine thread's alone. Steps run in the order in which the works ended.
//
// Failures: a work that raises settles the call through reject with the
// error's message (a thrown object that is no std::exception gets a generic
// message), and the context reports the message as a script error of kind 2.
// A resolve that raises is reported and the call is rejected with its
// message instead; a reject that raises is reported. Nothing raised by the
// steps leaves the main queue's drain, and no call stays unsettled because
// of an error.
//
// Lifetime: the context keeps every pending call. When the context goes
// first, or lets go of the calls a piece of work left (LetGo), it abandons
// them (abandon runs, resolve and reject never will); a work still running
// finishes and its step is dropped. The procedures are
// released on the engine thread, except when the work ends after its context
// went and the main queue is closed (program end): then the worker releases
// them, so they must hold nothing that needs the engine once abandoned.
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>

namespace orv {

class Tv8Context;

// The code (the `code` property) of the Error that rejects work let go
// before it settled because the piece of work that started it ended while
// the context stays (Tv8Context::AbandonPendingSince). Whoever awaits such a
// promise later gets the rejection; nobody need, so the bootstrap script
// (client/v8/bootstrap_script.cc, which spells the same code) reports no
// unhandled rejection with it.
inline constexpr std::string_view kWorkLetGoCode = "ERR_WORK_LET_GO";

// What the callback of an asynchronous member may return to split its call
// in two (client/v8/function_template_of.h): the callback itself runs on the
// engine thread, with the script's arguments (script objects included) and
// every context service at hand, and hands back the work, which runs on a
// pool thread on the native data it captured and whose result R settles the
// promise. A member whose callback returns R itself runs the whole callback
// on the pool thread instead.
//
//   chain.StaticMethod<TAsyncWork<std::string>, std::string>(
//       "readAsync", [](Tv8Context& ctx, const std::string& name) {
//         std::string path = Resolve(ctx, name);        // engine thread
//         return TAsyncWork<std::string>{[path] { return ReadAll(path); }};
//       });
//
// A result that only the engine thread may build (records of the session,
// script classes) comes from `settle`: the work leaves plain data where both
// procedures share it, and settle, run on the engine thread once the work
// has succeeded, makes the value the promise settles with from it (the
// work's own value is then dropped). A settle that raises rejects the call.
template <class R>
struct TAsyncWork {
  std::function<R()> work;
  std::function<R(Tv8Context&)> settle;
};

// One pending call (the record shared by the context, the work and the
// queued step).
struct TAsyncRun;
using TAsyncRuns = std::list<std::shared_ptr<TAsyncRun>>;

class TAsync {
 public:
  using TProc = std::function<void()>;
  using TResolve = std::function<void()>;
  using TReject = std::function<void(const std::string& message)>;
  // `reason`: null when the context goes, else what the promise is rejected with.
  using TAbandon = std::function<void(const std::string* reason)>;

  // The message of a work that failed with something that is no
  // std::exception.
  static constexpr std::string_view kUnknownFailure = "The native call failed";

  // Starts the work and returns at once (engine thread). Raises EThread when
  // the context is not on the main queue's thread; nothing is started then.
  static void Run(Tv8Context& ctx, TProc proc, TResolve resolve, TReject reject,
                  TAbandon abandon = {});

  // Raises EThread unless asynchronous calls of the context can be settled:
  // its thread serves the main queue.
  static void RequireMainThread(const Tv8Context& ctx);

  // The context goes: every call still pending is abandoned (engine thread).
  static void ContextGone(TAsyncRuns& pending) noexcept;
  // The piece of work that started the calls ended while the context stays:
  // each is abandoned and its promise rejected with `reason`, marked handled
  // (engine thread). The rejections' reactions run with the next script call.
  static void LetGo(TAsyncRuns& pending, const std::string& reason) noexcept;
};

}  // namespace orv
