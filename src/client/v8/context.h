#pragma once
// Tv8Context: the native owner of one script context of an engine. Scripts
// are evaluated in it (Eval, ThreadSafeEval: client/v8/eval.h), the errors of
// its script code reach one native error callback through it, its message
// pump is driven through it, and every other part of the binding reaches the
// bridge through it (isolate, context handle, class templates, session).
//
// Lifetime rules:
// - Made by Tv8Engine::NewContext on the engine's thread; used and destroyed
//   there, before the engine.
// - An evaluation of the context must not be used once the context is gone
//   (releasing it is safe); one still waiting for its outcome is abandoned
//   then (see below). Native objects and script value wrappers (Tv8JsObject
//   and kin) may outlive it: the context keeps the set of objects bound to
//   it and detaches them when it goes (a wrapper's script value is released
//   then, a native object's strong twin let go), so that none keeps a
//   pointer to it.
// - The main loop pumps it (ProcessMessages) and drains the main thread's
//   work queue after every pump; that is how ThreadSafeEval from other
//   threads and asynchronous results reach it.
// - Whatever is still pending when the context goes is abandoned, never
//   settled: no callback of it runs. Asynchronous native calls
//   (client/v8/async.h) drop their promises unsettled, and works still
//   running end without a step on the engine; asynchronous evaluations
//   (client/v8/eval.h) let their callbacks go uncalled and give back the
//   reference they hold on themselves; promise resolvers are detached like
//   every other wrapper.
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/v8/async.h"
#include "client/v8/call_context.h"
#include "client/v8/engine.h"
#include "common/v8_object.h"
#include "orvandel_v8.h"
#include "rtl/threading.h"
#include "rtl/variant.h"

namespace orv {

class TClassTemplate;
class Tv8Debugger;  // client/devtools/v8_debugger.h
class Tv8Function;
class Tv8JsObject;
class Tv8PromiseResolver;
struct TScriptValueLoss;  // client/v8/value_slot.h

// What a context owns of its debugger. The debugger lives above the engine
// binding (client/devtools/), so the context keeps it through this base and
// only frees it; the DevTools module defines the context's members that make
// and hand out the debugger (DebuggerStart, debugger), and a program that
// starts a debugger links orv_devtools.
class Tv8DebuggerAttachment {
 public:
  virtual ~Tv8DebuggerAttachment() = default;
};

// An asynchronous evaluation whose outcome has not been delivered yet
// (client/v8/eval.h); it holds a reference on itself until then.
class Tv8PendingEvaluation {
 public:
  // The context goes first: the evaluation lets go of its callbacks without
  // calling them, asks the bridge for no further outcome, and hands its self
  // reference over. The context keeps that reference until the bridge has
  // freed the script context, whose promise handlers know the address of
  // the evaluation's call record until then.
  virtual RefPtr<IInterface> Abandon() noexcept = 0;

 protected:
  ~Tv8PendingEvaluation() = default;
};

class Tv8Context : public TObject {
 public:
  // Makes the context and runs the engine's bootstrap script in it. Raises
  // EClientError when the context cannot be made or the bootstrap script
  // fails (the failure has gone through `error_callback` too).
  Tv8Context(Tv8Engine& engine, bool developer_mode, TErrorCallback error_callback);
  ~Tv8Context() override;
  Tv8Context(const Tv8Context&) = delete;
  Tv8Context& operator=(const Tv8Context&) = delete;

  Tv8Engine& engine() const { return *_engine; }
  V8Isolate isolate() const { return _engine->isolate(); }
  V8Context handle() const { return _context; }
  // The id the bridge knows the context by (1 for the first of the process).
  std::int32_t id() const { return _id; }
  TThreadID thread() const { return _thread; }
  bool developer_mode() const { return _developer_mode; }

  // Nesting count of high-priority requests from scripts.
  std::int32_t HighPriority() const { return _high_priority; }
  void HighPriority(std::int32_t value) { _high_priority = value; }

  void Enter();
  void Leave();

  // Rounds of one pump: 1000 for high priority (asked for, or requested by a
  // script), 10 otherwise.
  std::int32_t PumpRounds(bool high_priority) const;
  void ProcessMessages(bool high_priority);
  // Whether script runs from inside the engine's event loop now. A
  // synchronous wait started then cannot run the loop, so it must not wait
  // for work that needs it (a module import, a file, a timer).
  bool InEventLoop() const;

  // Whether work under way may still run script in the context of its own
  // accord: what keeps the event loop alive, as node counts it (the
  // platform's pending tasks run first, so what they settle has settled), an
  // asynchronous native call not settled yet, or a debugger, whose clients
  // may run script at any time. False means that a promise still pending now
  // stays pending unless the host calls into script. Work that other
  // threads hand to the main thread's queue and the platform's Timers are
  // the host's to count.
  bool HasWorkUnderWay();
  // The part of it that is not the event loop's: an asynchronous native
  // call not settled yet, or a debugger.
  bool HasHostWorkUnderWay() const { return !_async_runs.empty() || IsDebugging(); }
  // Whether an asynchronous native call (saveAsync, selectAsync, ...) has
  // not settled yet.
  bool HasAsyncCallsUnderWay() const { return !_async_runs.empty(); }

  // Syntax check of `code` under the script name `name`; a syntax error
  // raises EClientError with its message.
  bool Compile(std::string_view name, std::string_view code);

  // Evaluates `code` as a script named `name` and returns its value as T (a
  // returned promise is waited for). With a success callback the evaluation
  // is asynchronous: the result goes to the callback, at once or when the
  // promise settles during a later pump, and Eval returns T's empty value.
  // A script error goes to `on_error` (when given) and the context's error
  // callback, and raises EClientError with its message.
  template <class T>
  T Eval(std::string_view name, std::string_view code, TSuccessCallback<T> on_success = {},
         TErrorCallback on_error = {});
  // Eval without callbacks from any thread: another thread hands the work to
  // the main thread (which must own the context) and waits; an error is
  // raised again in the calling thread.
  template <class T>
  T ThreadSafeEval(std::string_view name, std::string_view code);

  // A native object of class T bound to this context; its twin is made on
  // first need.
  template <class T>
  RefPtr<T> New();
  // A script value wrapper of class T around a new plain script object.
  template <class T>
  RefPtr<T> NewEvent();
  RefPtr<Tv8JsObject> NewObject();
  RefPtr<Tv8PromiseResolver> NewPromiseResolver();

  // The engine's template registered under the name when it is one of class
  // T; null otherwise (client/v8/class_template_of.h).
  template <class T>
  TClassTemplateOf<T>* GetClass(std::string_view name) const;
  // The class template of a native object: the engine's resolver, then the
  // template of its class or nearest ancestor, else `default_`.
  TClassTemplate* GetClassTemplate(Tv8Object& object, TClassTemplate* default_);
  void RemoveClass(std::string_view name) { _engine->RemoveClass(name); }
  void RetireClass(std::string_view name) noexcept { _engine->RetireClass(name); }

  TSessionBase* Session() const { return _engine->Session(); }
  void SessionStackPush(TSessionBase* session) { _engine->SessionStackPush(session); }
  void SessionStackPop(TSessionBase* session) { _engine->SessionStackPop(session); }

  // The invocation service behind IInvokable of native objects: reads a
  // member of the object's twin, or calls a member function of it, and
  // returns the value in OLE-compatible form.
  Variant InvokeGet(Tv8Object& object, const std::string& name);
  Variant InvokeCall(Tv8Object& object, const std::string& name, std::span<const Variant> args);

  // Error routing: hands a record to the context's error callback.
  void Error(TErrorData* error);
  // Reports a script error (kind 2, whatever `type`) with the message and the
  // position and frames (up to 5) of the current script stack.
  void Error(std::int32_t type, std::string_view message);
  // Reports a record of the kind (0 information, 1 warning, 2 error) with the
  // message and the action handler (empty: none). For kinds other than 0 up
  // to `depth` frames of the current script stack go with it, the first
  // giving the position.
  void Error(std::int32_t kind, std::string_view message, const Variant& action_handler,
             std::int32_t depth);
  // Throws a script error of the type (1 RangeError, 2 ReferenceError,
  // 3 SyntaxError, 4 TypeError, else Error) that becomes visible when the
  // native callback returns; with `fire_error_callback` it is reported too.
  void ThrowException(std::int32_t type, std::string_view message, bool fire_error_callback);

  // The context's DevTools debugger (client/devtools/v8_debugger.h): made on
  // first start and started (see Tv8Debugger::Start; wait_timeout in
  // milliseconds, 0 for no wait). When the start fails (the port is taken)
  // the debugger is freed again and the error raised. Defined by the
  // DevTools module, with debugger().
  Tv8Debugger* DebuggerStart(std::int32_t wait_timeout);
  // Stops and frees the debugger.
  void DebuggerStop();
  // True while the context has a debugger.
  bool IsDebugging() const { return _debugger != nullptr; }
  Tv8Debugger* debugger() const;

  // What the context waits on at one moment: the asynchronous evaluations
  // and native calls then pending, how many launches had waited for a
  // shared application import by then (the bootstrap's _PendingImports),
  // and how many promise resolvers native code had made.
  struct TPendingMark {
    std::vector<const void*> evaluations;
    std::vector<const void*> calls;
    double import_waiters = 0;
    std::uint64_t resolvers = 0;
  };
  TPendingMark MarkPending();
  // Lets go of what started after the mark and is still pending (a piece of
  // work whose scripts are over, such as a command of a runner that serves
  // many: nobody waits for the rest). Unlike the context's end, the promises
  // that work made (asynchronous native calls, launches waiting for an
  // application import, and the promises of native resolvers made since the
  // mark and not settled, such as an application's close() waiting for its
  // close handler) are rejected with an Error of the message `reason` and
  // the code kWorkLetGoCode, marked handled: a script that kept one and
  // awaits it later gets the rejection at once, and one that does not is no
  // fault of anybody. Their reactions run before this returns (with the
  // script call that lets the launches go) or with the next script call.
  // Asynchronous evaluations are abandoned as at the context's end: their
  // callbacks go uncalled, after the promises they would have settled were
  // rejected.
  void AbandonPendingSince(const TPendingMark& mark, const std::string& reason) noexcept;

  // Live wrapped native objects of the process.
  std::int32_t ObjectCount() const;
  // The native objects and wrappers bound to this context now.
  std::size_t BoundObjectCount() const { return _bound_objects.size(); }
  // Up to `count` frames of the current script stack, innermost first.
  Tv8StackFrames GetStackFrames(std::int32_t count) const;
  // Name (or source URL) and path of the script running now, at most 260
  // characters.
  std::string CurrentScriptURL() const;
  std::string CurrentScriptPath() const;

  // What the value being assigned to a native property loses on its way in
  // (a symbol, a text holding a lone surrogate), or null when it arrives as
  // it is; set for the setter's call only (TAssignedValue), so that a setter
  // that keeps the value refuses it in its own words rather than keep
  // something else.
  const TScriptValueLoss* AssignedValueLoss() const { return assignedValueLoss_; }
  // What the name of the named property being read or assigned loses on its
  // way in (a lone surrogate), or null; set for the named callback's call
  // only (TAccessedName), so that a keyed store refuses a name that would
  // meet another.
  const TScriptValueLoss* AccessedNameLoss() const { return accessedNameLoss_; }

 private:
  friend class TAssignedValue;
  friend class TAccessedName;
  friend class TAsync;
  friend class Tv8PromiseResolver;
  template <class T>
  friend class Tv8Eval;

  // Native promise resolvers join, under a number of their own, until their
  // promise is settled or they go.
  std::uint64_t AddOpenResolver(Tv8PromiseResolver& resolver);
  void RemoveOpenResolver(std::uint64_t number) noexcept;
  // Rejects, as let go for `reason`, the promises of the resolvers made
  // after the first `made` that are not settled.
  void LetGoOpenResolvers(std::uint64_t made, const std::string& reason) noexcept;

  // Asynchronous evaluations join while they wait for their outcome.
  void AddPendingEvaluation(Tv8PendingEvaluation& evaluation);
  void RemovePendingEvaluation(Tv8PendingEvaluation& evaluation) noexcept;
  // Abandons every pending evaluation; the references returned go once the
  // script context is freed.
  std::vector<RefPtr<IInterface>> AbandonEvaluations() noexcept;
  // An evaluation abandoned before the context's end got its outcome after
  // all: the bridge is done with its call record, and it goes (the
  // evaluation may be freed before this returns).
  void ForgetAbandoned(IInterface* evaluation) noexcept;
  // The bootstrap's member of _PendingImports (a function doing nothing
  // when there is none), fetched on first need.
  Tv8Function& PendingImportsMember(RefPtr<Tv8Function>& member, const char* name);

  // The context's error callback as handed to the bridge.
  static void ErrorCallback(TErrorData* error, void* context_data) noexcept;
  void Release() noexcept;
  // Lets every object bound to the context go (see the lifetime rules).
  void DetachObjects() noexcept;

  static const Tv8ContextRoster kRoster;

  Tv8Engine* _engine;
  V8Context _context = nullptr;
  std::unique_ptr<Tv8DebuggerAttachment> _debugger;
  TErrorCallback _error_callback;
  TThreadID _thread;
  bool _developer_mode;
  std::int32_t _high_priority = 0;
  std::int32_t _id = 0;
  TAsyncRuns _async_runs;  // asynchronous native calls not settled yet
  std::unordered_set<Tv8PendingEvaluation*> _pending_evaluations;
  // Evaluations abandoned before the context's end, by address: kept until
  // their promise settles or the bridge has freed the script context, whose
  // promise handlers know their call records until then.
  std::unordered_map<IInterface*, RefPtr<IInterface>> _abandoned_evaluations;
  // Resolvers made by native code (Tv8PromiseResolver::New) whose promise
  // is not settled, by number, and how many were made.
  std::map<std::uint64_t, Tv8PromiseResolver*> _open_resolvers;
  std::uint64_t _resolvers_made = 0;
  RefPtr<Tv8Function> _import_waiters_mark;
  RefPtr<Tv8Function> _import_waiters_abandon;
  std::unordered_set<Tv8Object*> _bound_objects;
  const TScriptValueLoss* assignedValueLoss_ = nullptr;
  const TScriptValueLoss* accessedNameLoss_ = nullptr;
};

}  // namespace orv
