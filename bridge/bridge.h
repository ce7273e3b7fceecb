// Internal declarations shared by the bridge's sources: handle cells, the
// per-isolate and per-context records, the locking frames, text helpers and
// the routines that the exports of several files use. Only bridge/ includes
// this header (it pulls in the node and V8 headers).
#pragma once

#include <node.h>
#include <uv.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "orvandel_v8.h"
#include "orvandel_v8_events.h"
#include "orvandel_v8_texts.h"

namespace orv::bridge {

// ---- Handle cells ---------------------------------------------------------

// The 8-byte block behind every V8Handle: one persistent reference.
struct Cell {
  v8::Global<v8::Data> ref;
};
static_assert(sizeof(Cell) == 8, "a handle cell is one pointer");

inline v8::Isolate* IsolateOf(V8Isolate isolate) { return reinterpret_cast<v8::Isolate*>(isolate); }
inline V8Isolate ToHandle(v8::Isolate* isolate) { return reinterpret_cast<V8Isolate>(isolate); }
inline Cell* CellOf(V8Handle handle) { return reinterpret_cast<Cell*>(handle); }
inline V8Handle ToHandle(Cell* cell) { return reinterpret_cast<V8Handle>(cell); }

// A new cell holding `value` (an empty value gives a cell without reference).
V8Handle NewCell(v8::Isolate* isolate, v8::Local<v8::Data> value);
void FreeCell(V8Handle handle);

// The cell's value as T; empty for a null cell or an empty reference.
template <class T>
v8::Local<T> OpenCell(v8::Isolate* isolate, V8Handle handle) {
  Cell* cell = CellOf(handle);
  if (cell == nullptr || cell->ref.IsEmpty()) return {};
  v8::Local<v8::Data> data = v8::Local<v8::Data>::New(isolate, cell->ref);
  if constexpr (std::is_same_v<T, v8::Data>) {
    return data;
  } else {
    return data.As<T>();
  }
}

// Transient values and callback infos cross the interface as the address of
// a Local (or of the engine's info object) that lives during the callback.
inline V8Value ToHandle(v8::Local<v8::Value>* value) { return reinterpret_cast<V8Value>(value); }
inline v8::Local<v8::Value> OpenValue(V8Value value) {
  return value == nullptr ? v8::Local<v8::Value>()
                          : *reinterpret_cast<v8::Local<v8::Value>*>(value);
}
using FunctionInfo = v8::FunctionCallbackInfo<v8::Value>;
inline V8FunctionCallbackInfo ToHandle(const FunctionInfo& info) {
  return reinterpret_cast<V8FunctionCallbackInfo>(const_cast<FunctionInfo*>(&info));
}
inline const FunctionInfo& OpenInfo(V8FunctionCallbackInfo info) {
  return *reinterpret_cast<const FunctionInfo*>(info);
}

// Property callbacks come with infos of different result types; the
// callback-side exports need to know which one they hold.
struct PropertyInfo {
  enum class Kind { kValue, kVoid, kArray, kBoolean };
  Kind kind;
  const void* info;
  // The whole name a named handler was asked for.
  std::u16string_view name{};

  template <class T>
  const v8::PropertyCallbackInfo<T>& As() const {
    return *static_cast<const v8::PropertyCallbackInfo<T>*>(info);
  }
  v8::Local<v8::Object> This() const;
};
inline V8PropertyCallbackInfo ToHandle(const PropertyInfo& info) {
  return reinterpret_cast<V8PropertyCallbackInfo>(const_cast<PropertyInfo*>(&info));
}
inline const PropertyInfo& OpenInfo(V8PropertyCallbackInfo info) {
  return *reinterpret_cast<const PropertyInfo*>(info);
}

// ---- Process ----------------------------------------------------------------

node::MultiIsolatePlatform* Platform();
node::ArrayBufferAllocator* Allocator();
const std::vector<std::string>& NodeArgs();
const std::vector<std::string>& NodeExecArgs();
// Set by v8_process_ending: the process ends once its engines are gone.
bool ProcessEnding();
// Script that ends the process (process.exit()) lets the host's exit
// callback leave its trace first.
void HandProcessExitToHost(node::Environment* environment);

// ---- Isolates -----------------------------------------------------------------

struct ObjectWrapper;
struct NativeMemberCall;
struct ContextRecord;

// The library's own state of one isolate (isolate data slot 2; slot 0 holds
// node's isolate data and slot 1 the isolate's libuv loop).
struct IsolateState {
  static constexpr uint32_t kNodeDataSlot = 0;
  static constexpr uint32_t kLoopSlot = 1;
  static constexpr uint32_t kStateSlot = 2;

  v8::Isolate* isolate = nullptr;
  uv_loop_t* loop = nullptr;
  node::IsolateData* node_data = nullptr;
  std::thread::id owner;

  // v8_isolate_enter holds the isolate's lock until the matching leave, so
  // the thread state (entered contexts) survives between exports.
  std::optional<v8::Locker> entry_lock;
  int entry_depth = 0;
  // Set while uv_run runs (libuv's loop must not be run from its callbacks).
  bool loop_running = false;
  // Set by v8_process_messages_end: the pump now running (with the pumps
  // nested in it) starts no further round of the loop. Cleared when an
  // outermost pump starts.
  bool pump_ended = false;
  // Set by v8_process_messages_hold_end: an outermost pump keeps the end
  // instead of clearing it.
  bool end_held = false;
  int pump_depth = 0;
  // Counts the check phases of the loop begun: the marker's callback runs
  // first in each (every run of the loop starts it again, which puts it
  // ahead of node's own check handles).
  uv_check_t check_marker{};
  uint64_t check_phases = 0;
  // Set while a wait runs its round of the loop (WaitForLoopEvent).
  bool waiting_round = false;
  // The timers a wait's round holds back once the end came in it: libuv's
  // blocking round runs the timers due once more after its check phase,
  // which belong to the next round. Started again when the round is over.
  struct HeldTimer {
    uv_timer_t* handle;
    uv_timer_cb callback;
    uint64_t due_in;
    uint64_t repeat;
  };
  std::vector<HeldTimer> held_timers;
  // The count when v8_process_messages_end last came: a check phase that
  // began since ran the setImmediate callbacks queued until the end.
  std::optional<uint64_t> check_phases_at_end;
  // Ends a blocking run of the loop (v8_isolate_wake); referenced only while
  // the thread waits, so it keeps no loop alive otherwise.
  uv_async_t wake{};

  V8WaitCallback wait_callback = nullptr;
  void* wait_data = nullptr;
  // Whether the host's own work may still settle a promise (see
  // v8_isolate_set_busy_callback); none: it may.
  V8BusyCallback busy_callback = nullptr;
  void* busy_data = nullptr;

  // Entries from native code into script now running (ScriptEntry): only
  // the outermost one drains the queues when it ends.
  int script_depth = 0;
  // Set while the queues are drained: script then runs as a continuation
  // (a microtask or a tick callback), which nothing can wait from.
  bool draining = false;
  // Host event callbacks now running (v8_isolate_event_callback): script in
  // them runs as in a callback of the event loop.
  int host_event_callbacks = 0;
  // The innermost native member that script is calling, for messages that
  // name it; null outside native members.
  const NativeMemberCall* native_member = nullptr;

  // Every live wrapper of this isolate: lets the library tell its own
  // wrappers from other objects with internal fields, and free the records
  // that are still alive when the isolate goes.
  std::unordered_set<ObjectWrapper*> wrappers;
  // The library's contexts of this isolate that are not freed yet.
  int contexts = 0;
  // Wrappers whose collection was reported on another thread; freed by the
  // next pump on the isolate's thread.
  std::mutex released_mutex;
  std::vector<ObjectWrapper*> released;

  static IsolateState* Of(v8::Isolate* isolate) {
    return static_cast<IsolateState*>(isolate->GetData(kStateSlot));
  }
};

// The locking frame of an export: the isolate's lock, the isolate entered, a
// handle scope.
class IsolateFrame {
 public:
  explicit IsolateFrame(v8::Isolate* isolate)
      : lock_(isolate), scope_(isolate), handles_(isolate) {}

 private:
  v8::Locker lock_;
  v8::Isolate::Scope scope_;
  v8::HandleScope handles_;
};

// The locking frame with a context entered; ok() is false for an empty cell.
class ContextFrame {
 public:
  ContextFrame(v8::Isolate* isolate, V8Context context) : frame_(isolate) {
    context_ = OpenCell<v8::Context>(isolate, context);
    if (!context_.IsEmpty()) scope_.emplace(context_);
  }
  bool ok() const { return !context_.IsEmpty(); }
  v8::Local<v8::Context> context() const { return context_; }

 private:
  IsolateFrame frame_;
  v8::Local<v8::Context> context_;
  std::optional<v8::Context::Scope> scope_;
};

// Runs the message pump: microtasks, node's tick queue, platform tasks and
// the event loop without blocking, for up to `iterations` rounds. A pump
// nested in script that native code entered runs microtasks only, unless
// `nested_ticks` asks for the tick queue as well (a wait that blocks the
// script below it for the promise it waits on).
void PumpMessages(v8::Isolate* isolate, int iterations, bool nested_ticks = false);
constexpr int kDefaultPumpRounds = 10;
// After v8_process_messages_end: runs a check phase of the loop (and
// nothing else of it) when none has begun since the end, so the
// setImmediate callbacks queued by then run as the round's would.
void FinishEndedRound(v8::Isolate* isolate);

// Outside any entry into script (or when `force` is set): runs node's tick
// queue and the microtasks until both are empty, as node's callback scope
// does when it closes; errors thrown there go to the process's
// uncaught-exception handling, as in node. Then, and nested in script, runs
// the microtasks.
void DrainQueues(v8::Isolate* isolate, bool force = false);

// An entry from native code into script: the outermost one leaves with both
// queues drained, so that process.nextTick callbacks and promise reactions
// run as they do in node after a callback.
class ScriptEntry {
 public:
  explicit ScriptEntry(v8::Isolate* isolate);
  ~ScriptEntry();
  ScriptEntry(const ScriptEntry&) = delete;
  ScriptEntry& operator=(const ScriptEntry&) = delete;

 private:
  v8::Isolate* isolate_;
  IsolateState* state_;
};

// True when a synchronous call may wait for a promise by pumping: not from
// inside the event loop, a microtask or a tick callback, where the pump
// could not run what settles the promise.
bool CanWaitForPromise(v8::Isolate* isolate);

// Blocks until the loop has an event (or a wake) and runs one round of it;
// nothing when the loop is running already.
void WaitForLoopEvent(IsolateState* state);

// Runs the platform's pending tasks and the queues after them, then tells
// whether the loop holds a referenced handle or request that can still run
// script; true where that cannot be told (inside the loop or a drain).
bool EventLoopAlive(v8::Isolate* isolate);

// The native member that script is calling, for the duration of its call.
struct NativeMemberCall {
  // `receiver` is the script's `this` of the call (the class for a static
  // member).
  NativeMemberCall(v8::Isolate* isolate, v8::Local<v8::Object> receiver, const char16_t* member,
                   const TClassTemplateClassData* owner);
  ~NativeMemberCall();
  NativeMemberCall(const NativeMemberCall&) = delete;
  NativeMemberCall& operator=(const NativeMemberCall&) = delete;
  // "Class.member", "new Class" or the bare name of a global function.
  std::u16string Label() const;

  IsolateState* state;
  const NativeMemberCall* outer;
  v8::Isolate* isolate;
  v8::Local<v8::Object> receiver;
  const char16_t* member;                // null for a constructor
  const TClassTemplateClassData* owner;  // the class, where known
  // Hands the last failure raised to the member to the context's error
  // callback, unless the member raised it to script.
  void ReportUnraised() const;

  // The last failure of a script call that the member made, raised to it
  // (see ReportException), with its text; `unraised` reports it.
  mutable v8::Global<v8::Value> failure;
  mutable std::u16string failure_text;
  mutable std::function<void()> unraised;
};

// ---- Contexts -------------------------------------------------------------------

class InspectorClient;

// The library's record of one context (embedder data slot 0 of the context).
struct ContextRecord {
  v8::Isolate* isolate = nullptr;
  int32_t id = 0;
  void* context_data = nullptr;
  node::Environment* environment = nullptr;
  ErrorCallback error_callback = nullptr;
  v8::Global<v8::Function> evaluator;
  v8::Global<v8::Function> module_evaluator;
  v8::Global<v8::Function> file_url_to_path;
  v8::Global<v8::Function> path_to_file_url;
  // Makes node's console also call the engine's own console (see
  // ForwardConsoleToInspector); run at most once.
  v8::Global<v8::Function> console_forwarding;
  bool console_forwarded = false;
  InspectorClient* inspector_client = nullptr;  // the debugger that debugBreak() uses

  static constexpr int kSlot = 0;
  // The record of a context made by the library, else null.
  static ContextRecord* Of(v8::Local<v8::Context> context);
};

// The context data of the current context (handed to native callbacks).
void* CurrentContextData(v8::Isolate* isolate);

// Node's start-up step for a new environment (node_internals.cc): installs
// "require", captures the evaluator and the URL helpers in the record.
v8::MaybeLocal<v8::Value> OnEnvironmentStart(ContextRecord* record,
                                             const node::StartExecutionCallbackInfo& info);

// Makes each method of the context's console also call the same method of
// the engine's own console, which the inspector hears, as node does when its
// own inspector agent runs (node_internals.cc). Only the first call in a
// context does it; false when it failed (an exception is pending in the
// caller's TryCatch).
bool ForwardConsoleToInspector(ContextRecord* record, v8::Local<v8::Context> context);

// ---- Text -------------------------------------------------------------------------

// A copy of `text` on the library's C heap, zero-terminated; null only when
// the heap is exhausted.
char16_t* HeapText(std::u16string_view text);
char16_t* HeapText(v8::Isolate* isolate, v8::Local<v8::String> text);
std::u16string_view View(const char16_t* text);  // empty for null
std::u16string ToU16(v8::Isolate* isolate, v8::Local<v8::String> text);
std::u16string AsciiToU16(std::string_view text);
// An engine string of zero-terminated UTF-16 (null gives the empty string).
v8::Local<v8::String> NewString(v8::Isolate* isolate, const char16_t* text);
v8::Local<v8::String> NewString(v8::Isolate* isolate, std::u16string_view text);
v8::Local<v8::String> NewAsciiString(v8::Isolate* isolate, std::string_view text);
// Text of line `line` (1-based) of `source`; lines end at "\n", a "\r"
// before it is not part of the line; out of range gives an empty text.
std::u16string_view SourceLineAt(std::u16string_view source, int line);

// ---- Values -----------------------------------------------------------------------

// The context makes dates only; for every other value it may be empty.
v8::Local<v8::Value> ValueToJs(v8::Isolate* isolate, v8::Local<v8::Context> context,
                               const TArg* slot);
// Writes the script value into the slot after a strict type check; returns
// the mismatch text (heap) or null. No conversion needs the context.
char16_t* JsToValue(v8::Isolate* isolate, v8::Local<v8::Context> context,
                    v8::Local<v8::Value> value, TArg* slot);
int32_t ValueTypeOf(v8::Local<v8::Value> value);
void ValueSetUndefined(TArg* slot);
void ValueRelease(TArg* slot);
// Where UTF-8 texts for the caller are written (v8_set_text_allocator).
void SetTextAllocator(V8TextAlloc allocate, V8TextFree release);
std::u16string TypeNameOf(int32_t code);
char16_t* TypeMismatchMessage(int32_t expected, int32_t actual);

// ---- Errors ---------------------------------------------------------------------------

// The three error paths; each builds a TErrorData, stores a copy of the
// message in call->_error and delivers the record to the call's and the
// context's error callbacks.
//
// `raised`: the call fails and its caller raises the failure. When script
// is calling a native member now, that raise goes back into the script as
// an exception, which the script may catch: the context's error callback
// then does not hear of it (it does when the exception reaches the
// outermost call uncaught), and the member keeps the exception, so that
// the native side's rethrow of the failure's text gives the script the
// original value.
void ReportException(TCallContext* call, v8::Isolate* isolate, v8::Local<v8::Context> context,
                     const v8::TryCatch& try_catch, bool raised = false);
void ReportText(TCallContext* call, v8::Isolate* isolate, std::u16string_view text,
                bool raised = false);
void ReportRejection(TCallContext* call, v8::Isolate* isolate, v8::Local<v8::Context> context,
                     v8::Local<v8::Message> message, v8::Local<v8::Value> reason = {},
                     bool raised = false);

// Throws a script error of `type` (V8E_*) in the isolate.
void ThrowError(v8::Isolate* isolate, int32_t type, std::u16string_view message);

// ---- Wrapped objects ------------------------------------------------------------------

// The record bound to a script object that has a host object. Begins with
// the persistent reference, so its address serves as a handle cell. Internal
// field 0 of the object holds it as an External; the isolate's set of live
// wrappers confirms it is one of ours before it is used.
struct ObjectWrapper {
  v8::Global<v8::Data> ref;
  ExternalObject host = nullptr;
  TClassTemplateClassData* descriptor = nullptr;
  int32_t flags = 0;
  v8::Isolate* isolate = nullptr;
  // The library's record of the context the object was made in (null when
  // none); compared only, never followed.
  const ContextRecord* context = nullptr;
  // The engine has collected the object and owes the second pass, which
  // frees this record.
  bool collected = false;
};

// The wrapper of a script object made by the library's class templates, or
// null (also for null, undefined, primitives and foreign objects).
ObjectWrapper* WrapperOf(v8::Isolate* isolate, v8::Local<v8::Value> value);
// Makes the wrapper of `object` and stores it in internal field 0; raises
// the live-wrapper count and arms the weak callback unless flags hold 8.
ObjectWrapper* BindWrapper(v8::Isolate* isolate, v8::Local<v8::Object> object, ExternalObject host,
                           TClassTemplateClassData* descriptor, int32_t flags);
// Arms the weak callback unless the reference is weak already.
void MakeWrapperWeak(ObjectWrapper* wrapper);
// For a context freed while the process ends: hands the host object of
// every weak wrapper made in `context` back through its free callback, as
// the collections that would follow the context's end would, without them;
// with `last` (no other context of the library is left in the isolate) also
// those made outside any of the library's contexts. The script objects no
// longer lead to their records; strong wrappers stay as a collection would
// leave them.
void ReleaseContextWrappers(IsolateState* state, const ContextRecord* context, bool last);
int32_t LiveWrapperCount();
// Sets or clears the creating mark along the descriptor's base chain.
void SetCreatingMark(TClassTemplateClassData* descriptor, bool on);
// A new instance of a class: of its script subclass when `constructor`
// holds one, else of the class template's own instance template.
v8::MaybeLocal<v8::Object> InstantiateClass(v8::Isolate* isolate, v8::Local<v8::Context> context,
                                            V8ClassTemplate class_template,
                                            V8ClassConstructor constructor);
// Frees the wrappers whose objects were collected while another thread ran
// the collection's second pass; called on the isolate's thread.
void FreeReleasedWrappers(IsolateState* state);
// Frees the records of all wrappers still alive when the isolate goes.
void FreeAllWrappers(IsolateState* state);

// ---- Export guard -----------------------------------------------------------------------

// No exception may cross the interface: the body of every export runs under
// this guard, which reports what escaped on stderr (the library has no log)
// and returns `fallback`.
void ReportInternalError(const char* where, const char* what) noexcept;

template <class R, class F>
R Guarded(const char* where, R fallback, F&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    ReportInternalError(where, e.what());
  } catch (...) {
    ReportInternalError(where, "unknown exception");
  }
  return fallback;
}

template <class F>
void Guarded(const char* where, F&& body) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    ReportInternalError(where, e.what());
  } catch (...) {
    ReportInternalError(where, "unknown exception");
  }
}

}  // namespace orv::bridge
