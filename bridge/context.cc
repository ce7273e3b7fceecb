// Script contexts: each one a node environment with the library's record
// attached, made from the caller's global template.
#include <memory>

#include "bridge.h"
#include "orvandel_v8_events.h"
#include "inspector.h"

namespace orv::bridge {
namespace {

// Node environment flags: default behaviour, no console windows, no global
// module search paths, no inspector of node's own.
constexpr auto kEnvironmentFlags = static_cast<node::EnvironmentFlags::Flags>(
    node::EnvironmentFlags::kDefaultFlags | node::EnvironmentFlags::kHideConsoleWindows |
    node::EnvironmentFlags::kNoGlobalSearchPaths | node::EnvironmentFlags::kNoCreateInspector);
static_assert(kEnvironmentFlags == 673);

// The globals "debugBreak" and "DebugBreak": break into an attached debugger
// at the calling statement; without one they do nothing.
void DebugBreakCallback(const FunctionInfo& info) {
  ContextRecord* record = ContextRecord::Of(info.GetIsolate()->GetCurrentContext());
  if (record == nullptr || record->inspector_client == nullptr) return;
  Guarded("debugBreak", [&] { record->inspector_client->BreakProgram(); });
}

void InstallDebugBreak(v8::Isolate* isolate, v8::Local<v8::Context> context) {
  v8::Local<v8::Function> function;
  if (!v8::Function::New(context, DebugBreakCallback).ToLocal(&function)) return;
  for (const char* name : {"debugBreak", "DebugBreak"}) {
    v8::Local<v8::String> key =
        v8::String::NewFromUtf8(isolate, name, v8::NewStringType::kInternalized).ToLocalChecked();
    context->Global()->CreateDataProperty(context, key, function).Check();
  }
}

// Stops and frees the node environment and the record of a context whose
// cell is already gone (steps shared by v8_context_free and a failed start).
// The full collections hand the host objects back; a process that is ending
// hands them back itself instead, once no script of the context can run
// any more, and spares the collections (each is several full garbage
// collections, most of the cost of freeing a context).
void DestroyContext(v8::Isolate* isolate, ContextRecord* record) {
  node::MultiIsolatePlatform* platform = Platform();
  IsolateState* state = IsolateState::Of(isolate);
  const bool last = --state->contexts == 0;
  const bool collect = !ProcessEnding();
  if (record->environment != nullptr) node::Stop(record->environment);
  PumpMessages(isolate, kDefaultPumpRounds);
  platform->DrainTasks(isolate);

  isolate->ContextDisposedNotification(true);
  isolate->ClearKeptObjects();
  isolate->PerformMicrotaskCheckpoint();
  if (collect) isolate->LowMemoryNotification();
  PumpMessages(isolate, kDefaultPumpRounds);

  record->console_forwarding.Reset();
  record->path_to_file_url.Reset();
  record->file_url_to_path.Reset();
  record->module_evaluator.Reset();
  record->evaluator.Reset();
  if (record->environment != nullptr) node::FreeEnvironment(record->environment);
  // Node's environment and the record's evaluators are gone: no script of
  // this context runs from the hosts' free paths.
  if (!collect) ReleaseContextWrappers(state, record, last);
  // Stopping an environment terminates the script execution of the isolate;
  // that request was meant for this context only.
  isolate->CancelTerminateExecution();
  delete record;
  // Only now is nothing left that holds the context: one more collection
  // hands the host objects of its wrapped objects back through their free
  // callbacks while the caller's descriptors are certainly alive.
  if (collect) isolate->LowMemoryNotification();
}

}  // namespace

ContextRecord* ContextRecord::Of(v8::Local<v8::Context> context) {
  if (context.IsEmpty() || context->GetNumberOfEmbedderDataFields() <= uint32_t(kSlot)) {
    return nullptr;
  }
  v8::Local<v8::Value> slot = context->GetEmbedderData(kSlot);
  if (slot.IsEmpty() || !slot->IsExternal()) return nullptr;
  return static_cast<ContextRecord*>(slot.As<v8::External>()->Value());
}

void* CurrentContextData(v8::Isolate* isolate) {
  ContextRecord* record = ContextRecord::Of(isolate->GetCurrentContext());
  return record ? record->context_data : nullptr;
}

}  // namespace orv::bridge

using namespace orv::bridge;

extern "C" {

V8Context v8_context_new(V8Isolate handle, int32_t context_id, V8ObjectTemplate global_template,
                         ErrorCallback error_callback, void* context_data) {
  return Guarded("v8_context_new", V8Context(nullptr), [&]() -> V8Context {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr) return nullptr;
    IsolateFrame frame(isolate);
    v8::Local<v8::ObjectTemplate> global = OpenCell<v8::ObjectTemplate>(isolate, global_template);
    if (global.IsEmpty()) return nullptr;
    v8::Local<v8::Context> context = node::NewContext(isolate, global);
    if (context.IsEmpty()) return nullptr;
    v8::Context::Scope scope(context);
    InstallDebugBreak(isolate, context);

    auto record = std::make_unique<ContextRecord>();
    record->isolate = isolate;
    record->id = context_id;
    record->context_data = context_data;
    record->error_callback = error_callback;
    record->environment = node::CreateEnvironment(IsolateState::Of(isolate)->node_data, context,
                                                  NodeArgs(), NodeExecArgs(), kEnvironmentFlags);
    if (record->environment == nullptr) return nullptr;
    ++IsolateState::Of(isolate)->contexts;  // from here on DestroyContext frees it
    HandProcessExitToHost(record->environment);
    context->SetEmbedderData(ContextRecord::kSlot, v8::External::New(isolate, record.get()));
    {
      // Errors while node starts have no callback to go to yet.
      v8::TryCatch try_catch(isolate);
      ContextRecord* raw = record.get();
      node::LoadEnvironment(raw->environment, [raw](const node::StartExecutionCallbackInfo& info) {
        return OnEnvironmentStart(raw, info);
      });
    }
    if (record->evaluator.IsEmpty()) {
      ReportInternalError("v8_context_new", "node's start-up step did not yield the evaluator");
      context->SetEmbedderData(ContextRecord::kSlot, v8::Undefined(isolate));
      DestroyContext(isolate, record.release());
      return nullptr;
    }
    record.release();
    PumpMessages(isolate, kDefaultPumpRounds);
    return NewCell(isolate, context);
  });
}

void v8_context_enter(V8Isolate handle, V8Context context) {
  Guarded("v8_context_enter", [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr) return;
    IsolateFrame frame(isolate);
    v8::Local<v8::Context> local = OpenCell<v8::Context>(isolate, context);
    if (!local.IsEmpty()) local->Enter();
  });
}

void v8_context_leave(V8Isolate handle, V8Context context) {
  Guarded("v8_context_leave", [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr) return;
    IsolateFrame frame(isolate);
    v8::Local<v8::Context> local = OpenCell<v8::Context>(isolate, context);
    // Leaving a context that is not the one entered last would end the
    // process; without v8_isolate_enter the entry did not outlive its export.
    if (!local.IsEmpty() && isolate->InContext() &&
        isolate->GetEnteredOrMicrotaskContext() == local) {
      local->Exit();
    }
  });
}

void v8_context_free(V8Isolate handle, V8Context context) {
  Guarded("v8_context_free", [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr || context == nullptr) return;
    IsolateFrame frame(isolate);
    ContextRecord* record = nullptr;
    {
      // A handle of its own scope: nothing of this export may keep the
      // context alive through the collections that follow.
      v8::HandleScope handles(isolate);
      v8::Local<v8::Context> local = OpenCell<v8::Context>(isolate, context);
      if (!local.IsEmpty()) {
        v8::Context::Scope scope(local);
        record = ContextRecord::Of(local);
        local->SetEmbedderData(ContextRecord::kSlot, v8::Undefined(isolate));
      }
    }
    FreeCell(context);
    if (record != nullptr) DestroyContext(isolate, record);
  });
}

V8Object v8_global_object(V8Isolate handle, V8Context context) {
  return Guarded("v8_global_object", V8Object(nullptr), [&]() -> V8Object {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr) return nullptr;
    ContextFrame frame(isolate, context);
    if (!frame.ok()) return nullptr;
    return NewCell(isolate, frame.context()->Global());
  });
}

void v8_process_messages(V8Isolate handle, V8Context context, int32_t iterations) {
  Guarded("v8_process_messages", [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr) return;
    ContextFrame frame(isolate, context);
    PumpMessages(isolate, iterations);
  });
}

void v8_process_messages_finish_round(V8Isolate handle, V8Context context) {
  Guarded("v8_process_messages_finish_round", [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr) return;
    ContextFrame frame(isolate, context);
    FinishEndedRound(isolate);
  });
}

void v8_wait_for_event(V8Isolate handle, V8Context context) {
  Guarded("v8_wait_for_event", [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr) return;
    ContextFrame frame(isolate, context);
    if (!CanWaitForPromise(isolate)) return;
    v8::SealHandleScope seal(isolate);
    WaitForLoopEvent(IsolateState::Of(isolate));
  });
}

int32_t v8_event_loop_alive(V8Isolate handle, V8Context context) {
  return Guarded("v8_event_loop_alive", int32_t(1), [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr) return int32_t(1);
    ContextFrame frame(isolate, context);
    if (!frame.ok()) return int32_t(1);
    return int32_t(EventLoopAlive(isolate) ? 1 : 0);
  });
}

}  // extern "C"
