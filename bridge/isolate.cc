// Engine instances: one isolate per script thread, each with a libuv loop of
// its own, and the message pump that runs that loop without blocking.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bridge.h"
#include "orvandel_v8_events.h"

namespace orv::bridge {
namespace {

constexpr int kErrorStackDepth = 10;

// The loop's callbacks run as at node's top level, also where the loop runs
// nested in a native frame that catches script errors (a pump or a wait
// during a call): an error that a callback leaves uncaught goes to the
// process's uncaught-exception handling (the verbose catcher reports it to
// the isolate's message listeners), which also resets node's async context
// stack. Caught silently by the native frame instead, it would leave that
// stack unbalanced, which node treats as fatal.
// Stops every active timer of the loop, keeping what starts it again.
void HoldTimers(IsolateState* state) {
  uv_walk(
      state->loop,
      [](uv_handle_t* handle, void* owner) {
        if (handle->type != UV_TIMER || uv_is_active(handle) == 0) return;
        auto* timer = reinterpret_cast<uv_timer_t*>(handle);
        static_cast<IsolateState*>(owner)->held_timers.push_back(
            {timer, timer->timer_cb, uv_timer_get_due_in(timer), uv_timer_get_repeat(timer)});
        uv_timer_stop(timer);
      },
      state);
}

// Starts the held timers again, each due as it was when held. Found among
// the loop's handles: one that a callback closed meanwhile may be freed
// already; one that a callback started again stays as it is.
void ReleaseHeldTimers(IsolateState* state) {
  if (state->held_timers.empty()) return;
  uv_walk(
      state->loop,
      [](uv_handle_t* handle, void* owner) {
        if (handle->type != UV_TIMER || uv_is_closing(handle) != 0 || uv_is_active(handle) != 0)
          return;
        for (const IsolateState::HeldTimer& timer :
             static_cast<IsolateState*>(owner)->held_timers) {
          if (reinterpret_cast<uv_handle_t*>(timer.handle) != handle) continue;
          uv_timer_start(timer.handle, timer.callback, timer.due_in, timer.repeat);
          break;
        }
      },
      state);
  state->held_timers.clear();
}

int RunLoop(IsolateState* state, uv_run_mode mode) {
  v8::TryCatch report(state->isolate);
  report.SetVerbose(true);
  // Started again, the marker goes ahead of the check handles started
  // before it (libuv runs the one started last first): it counts each check
  // phase as it begins.
  uv_check_stop(&state->check_marker);
  uv_check_start(&state->check_marker, [](uv_check_t* marker) {
    auto* owner = static_cast<IsolateState*>(marker->data);
    // The end came in this round (after the last check phase began): in a
    // wait's round no timer may run after this check phase.
    if (owner->waiting_round && owner->check_phases_at_end == owner->check_phases)
      HoldTimers(owner);
    ++owner->check_phases;
  });
  return uv_run(state->loop, mode);
}

// Runs the loop's check phase alone, as a round of libuv runs it: the
// callbacks of the active check handles (node's runs its setImmediate queue
// there), none of the round's timers, I/O or close callbacks. An error that
// a callback leaves uncaught goes where one in a round of the loop goes.
void RunCheckPhase(IsolateState* state) {
  std::vector<uv_check_t*> checks;
  uv_walk(
      state->loop,
      [](uv_handle_t* handle, void* found) {
        if (handle->type == UV_CHECK && uv_is_active(handle) != 0)
          static_cast<std::vector<uv_check_t*>*>(found)->push_back(
              reinterpret_cast<uv_check_t*>(handle));
      },
      &checks);
  ++state->check_phases;
  v8::TryCatch report(state->isolate);
  report.SetVerbose(true);
  state->loop_running = true;
  uv_update_time(state->loop);
  for (uv_check_t* check : checks) {
    // A handle that an earlier callback closed is inactive; its memory
    // stays until the close callbacks of a later round run.
    auto* handle = reinterpret_cast<uv_handle_t*>(check);
    if (check == &state->check_marker || uv_is_active(handle) == 0) continue;
    check->check_cb(check);
  }
  state->loop_running = false;
}

// uv_run must not be called from inside one of its own callbacks (a native
// callback that settles a promise pumps again), nor while the queues are
// drained (node's callback scope is open then, and node's callbacks cannot
// fail cleanly inside another scope): such a pump leaves the loop alone and
// runs microtasks and platform tasks only.
class LoopRun {
 public:
  explicit LoopRun(IsolateState* state) : state_(state) {}
  bool alive() const { return may_run() && uv_loop_alive(state_->loop) != 0; }
  // One no-wait run; true when the loop has more work.
  bool once() {
    if (!may_run()) return false;
    state_->loop_running = true;
    const int more = RunLoop(state_, UV_RUN_NOWAIT);
    state_->loop_running = false;
    return more != 0;
  }

 private:
  bool may_run() const { return !state_->loop_running && !state_->draining; }

  IsolateState* state_;
};

void CloseLoop(uv_loop_t* loop) {
  if (uv_loop_close(loop) == 0) {
    delete loop;
    return;
  }
  // Handles left behind by node: close them and let their callbacks run.
  uv_walk(
      loop,
      [](uv_handle_t* handle, void*) {
        if (uv_is_closing(handle) == 0) uv_close(handle, nullptr);
      },
      nullptr);
  // Runs until the close callbacks and any request still in flight are
  // done, waiting on the loop rather than spinning.
  uv_run(loop, UV_RUN_DEFAULT);
  if (uv_loop_close(loop) == 0) {
    delete loop;
  } else {
    // A loop in use must not be freed; keeping it is the lesser harm.
    ReportInternalError("v8_isolate_free", "the isolate's event loop is still busy");
  }
}

void LeaveAll(IsolateState* state) {
  while (state->entry_depth > 0) {
    state->isolate->Exit();
    --state->entry_depth;
  }
  state->entry_lock.reset();
}

}  // namespace

void DrainQueues(v8::Isolate* isolate, bool force) {
  IsolateState* state = IsolateState::Of(isolate);
  if (state != nullptr && !state->draining && (state->script_depth == 0 || force) &&
      isolate->InContext()) {
    v8::HandleScope handles(isolate);
    ContextRecord* record = ContextRecord::Of(isolate->GetCurrentContext());
    if (record != nullptr && record->environment != nullptr) {
      state->draining = true;
      ++state->script_depth;
      {
        // Closing the scope runs the tick queue and the microtasks until
        // both are empty, in node's order; node skips that while one of its
        // own callbacks runs (the microtasks below run then).
        node::CallbackScope scope(record->environment, v8::Object::New(isolate), {0, 0});
      }
      --state->script_depth;
      state->draining = false;
    }
  }
  // Nested in script that native code entered: the microtasks only.
  isolate->PerformMicrotaskCheckpoint();
}

ScriptEntry::ScriptEntry(v8::Isolate* isolate)
    : isolate_(isolate), state_(IsolateState::Of(isolate)) {
  if (state_ != nullptr) ++state_->script_depth;
}

ScriptEntry::~ScriptEntry() {
  if (state_ == nullptr) return;
  if (--state_->script_depth == 0) DrainQueues(isolate_);
}

bool CanWaitForPromise(v8::Isolate* isolate) {
  IsolateState* state = IsolateState::Of(isolate);
  if (state == nullptr) return false;
  return !state->loop_running && !state->draining && state->host_event_callbacks == 0 &&
         !v8::MicrotasksScope::IsRunningMicrotasks(isolate);
}

void WaitForLoopEvent(IsolateState* state) {
  if (state->loop_running) return;
  auto* wake = reinterpret_cast<uv_handle_t*>(&state->wake);
  // Holding the wake handle keeps the loop alive, so the run blocks also
  // when nothing else is active, until a timer is due, I/O or a platform
  // task arrives, or the host wakes the thread.
  uv_ref(wake);
  state->loop_running = true;
  state->waiting_round = true;
  RunLoop(state, UV_RUN_ONCE);
  state->waiting_round = false;
  state->loop_running = false;
  ReleaseHeldTimers(state);
  uv_unref(wake);
}

bool EventLoopAlive(v8::Isolate* isolate) {
  IsolateState* state = IsolateState::Of(isolate);
  node::MultiIsolatePlatform* platform = Platform();
  if (state == nullptr || platform == nullptr || !CanWaitForPromise(isolate)) return true;
  v8::SealHandleScope seal(isolate);
  // As node does before it decides to exit: the tasks under way on the
  // platform's workers finish and the foreground tasks they leave run.
  platform->DrainTasks(isolate);
  DrainQueues(isolate);
  FreeReleasedWrappers(state);
  // The bridge's own handles (the wake, the check-phase marker) are
  // unreferenced outside a wait, so they keep nothing alive here.
  return uv_loop_alive(state->loop) != 0;
}

void FinishEndedRound(v8::Isolate* isolate) {
  IsolateState* state = IsolateState::Of(isolate);
  if (state == nullptr || !state->check_phases_at_end) return;
  const bool begun = state->check_phases != *state->check_phases_at_end;
  state->check_phases_at_end.reset();
  if (begun || !CanWaitForPromise(isolate)) return;
  v8::SealHandleScope seal(isolate);
  RunCheckPhase(state);
  DrainQueues(isolate);
  FreeReleasedWrappers(state);
}

void PumpMessages(v8::Isolate* isolate, int iterations, bool nested_ticks) {
  IsolateState* state = IsolateState::Of(isolate);
  node::MultiIsolatePlatform* platform = Platform();
  if (state == nullptr || platform == nullptr) return;
  v8::SealHandleScope seal(isolate);
  LoopRun loop(state);
  // A pump nested in another (the one after a settled promise's handler,
  // say) keeps the end that the handler may just have asked for.
  struct Depth {
    explicit Depth(IsolateState* s) : state(s) {
      if (state->pump_depth++ == 0) state->pump_ended = state->end_held;
    }
    ~Depth() { --state->pump_depth; }
    Depth(const Depth&) = delete;
    Depth& operator=(const Depth&) = delete;
    IsolateState* state;
  } depth(state);

  DrainQueues(isolate, nested_ticks);
  platform->DrainTasks(isolate);
  if (loop.alive() && !state->pump_ended) {
    loop.once();
    platform->DrainTasks(isolate);
  }
  if (loop.alive() && !state->pump_ended && loop.once()) {
    for (int i = 1; i < iterations && !state->pump_ended; ++i) {
      if (!loop.alive()) continue;
      loop.once();
      platform->DrainTasks(isolate);
      if (state->pump_ended) break;
      if (!loop.once()) {
        FreeReleasedWrappers(state);
        return;
      }
    }
  }
  DrainQueues(isolate, nested_ticks);
  FreeReleasedWrappers(state);
}

namespace {

std::atomic<V8OutOfMemoryCallback> out_of_memory_callback{nullptr};

// The engine cannot go on after this: the host hears of it first (to leave
// a trace of the run), then the process ends as node would end it.
void OnOutOfMemory(const char* location, bool is_heap_oom) {
  if (V8OutOfMemoryCallback callback = out_of_memory_callback.load())
    callback(location, is_heap_oom ? 1 : 0);
  std::fprintf(stderr, "FATAL ERROR: %s %s\n", location,
               is_heap_oom ? "JavaScript heap out of memory" : "process out of memory");
  std::fflush(stderr);
  std::abort();
}

}  // namespace
}  // namespace orv::bridge

using namespace orv::bridge;

extern "C" {

V8Isolate v8_isolate_new(void) {
  return Guarded("v8_isolate_new", V8Isolate(nullptr), [&]() -> V8Isolate {
    node::MultiIsolatePlatform* platform = Platform();
    if (platform == nullptr) return nullptr;
    auto state = std::make_unique<IsolateState>();
    auto loop = std::make_unique<uv_loop_t>();
    if (uv_loop_init(loop.get()) != 0) return nullptr;
    uv_loop_configure(loop.get(), UV_METRICS_IDLE_TIME);
    // A wake only ends the wait; what woke the thread runs in its pump.
    if (uv_async_init(loop.get(), &state->wake, [](uv_async_t*) {}) != 0) {
      uv_loop_close(loop.get());
      return nullptr;
    }
    uv_unref(reinterpret_cast<uv_handle_t*>(&state->wake));
    uv_check_init(loop.get(), &state->check_marker);
    state->check_marker.data = state.get();
    uv_unref(reinterpret_cast<uv_handle_t*>(&state->check_marker));

    v8::Isolate* isolate = node::NewIsolate(Allocator(), loop.get(), platform);
    if (isolate == nullptr) {
      uv_close(reinterpret_cast<uv_handle_t*>(&state->wake), nullptr);
      uv_close(reinterpret_cast<uv_handle_t*>(&state->check_marker), nullptr);
      uv_run(loop.get(), UV_RUN_NOWAIT);
      uv_loop_close(loop.get());
      return nullptr;
    }
    {
      v8::Locker lock(isolate);
      v8::Isolate::Scope scope(isolate);
      // Error records carry the stack of the error's origin: keep it with
      // every error object and thrown value.
      isolate->SetCaptureStackTraceForUncaughtExceptions(true, kErrorStackDepth,
                                                         v8::StackTrace::kDetailed);
      isolate->SetOOMErrorHandler(OnOutOfMemory);
      state->isolate = isolate;
      state->loop = loop.release();
      state->owner = std::this_thread::get_id();
      state->node_data = node::CreateIsolateData(isolate, state->loop, platform, Allocator());
      isolate->SetData(IsolateState::kNodeDataSlot, state->node_data);
      isolate->SetData(IsolateState::kLoopSlot, state->loop);
      isolate->SetData(IsolateState::kStateSlot, state.release());
    }
    return ToHandle(isolate);
  });
}

void v8_isolate_enter(V8Isolate handle) {
  Guarded("v8_isolate_enter", [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    IsolateState* state = isolate ? IsolateState::Of(isolate) : nullptr;
    if (state == nullptr) return;
    if (state->entry_depth == 0) {
      state->entry_lock.emplace(isolate);
      state->owner = std::this_thread::get_id();
    }
    isolate->Enter();
    ++state->entry_depth;
  });
}

void v8_isolate_leave(V8Isolate handle) {
  Guarded("v8_isolate_leave", [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    IsolateState* state = isolate ? IsolateState::Of(isolate) : nullptr;
    if (state == nullptr || state->entry_depth == 0) return;
    isolate->Exit();
    if (--state->entry_depth == 0) state->entry_lock.reset();
  });
}

void v8_isolate_free(V8Isolate handle) {
  Guarded("v8_isolate_free", [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr) return;
    IsolateState* state = IsolateState::Of(isolate);
    // An isolate must not be disposed while this thread still has it entered.
    LeaveAll(state);
    {
      v8::Locker lock(isolate);
      v8::Isolate::Scope scope(isolate);
      v8::HandleScope handles(isolate);
      FreeAllWrappers(state);
      node::FreeIsolateData(state->node_data);
      state->node_data = nullptr;
      isolate->SetData(IsolateState::kNodeDataSlot, nullptr);
    }
    node::MultiIsolatePlatform* platform = Platform();
    bool finished = false;
    platform->AddIsolateFinishedCallback(
        isolate, [](void* flag) { *static_cast<bool*>(flag) = true; }, &finished);
    platform->UnregisterIsolate(isolate);
    isolate->Dispose();
    while (!finished) uv_run(state->loop, UV_RUN_ONCE);
    CloseLoop(state->loop);
    delete state;
  });
}

int64_t v8_isolate_adjust_amount_of_external_allocated_memory(V8Isolate handle, int64_t change) {
  return Guarded("v8_isolate_adjust_amount_of_external_allocated_memory", int64_t(0), [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    if (isolate == nullptr) return int64_t(0);
    // The engine may start a collection here, which needs the isolate.
    v8::Locker lock(isolate);
    v8::Isolate::Scope scope(isolate);
    return isolate->AdjustAmountOfExternalAllocatedMemory(change);
  });
}

void v8_set_out_of_memory_callback(V8OutOfMemoryCallback callback) {
  out_of_memory_callback.store(callback);
}

void v8_isolate_set_wait_callback(V8Isolate handle, V8WaitCallback callback, void* data) {
  Guarded("v8_isolate_set_wait_callback", [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    IsolateState* state = isolate ? IsolateState::Of(isolate) : nullptr;
    if (state == nullptr) return;
    state->wait_callback = callback;
    state->wait_data = data;
  });
}

void v8_isolate_set_busy_callback(V8Isolate handle, V8BusyCallback callback, void* data) {
  Guarded("v8_isolate_set_busy_callback", [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    IsolateState* state = isolate ? IsolateState::Of(isolate) : nullptr;
    if (state == nullptr) return;
    state->busy_callback = callback;
    state->busy_data = data;
  });
}

void v8_isolate_wake(V8Isolate handle) {
  Guarded("v8_isolate_wake", [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    IsolateState* state = isolate ? IsolateState::Of(isolate) : nullptr;
    if (state != nullptr) uv_async_send(&state->wake);
  });
}

void v8_process_messages_end(V8Isolate handle) {
  Guarded("v8_process_messages_end", [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    IsolateState* state = isolate ? IsolateState::Of(isolate) : nullptr;
    if (state == nullptr) return;
    state->pump_ended = true;
    state->check_phases_at_end = state->check_phases;
  });
}

void v8_process_messages_hold_end(V8Isolate handle, int32_t hold) {
  Guarded("v8_process_messages_hold_end", [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    IsolateState* state = isolate ? IsolateState::Of(isolate) : nullptr;
    if (state == nullptr) return;
    state->end_held = hold != 0;
    if (state->end_held) state->pump_ended = true;
  });
}

void v8_isolate_event_callback(V8Isolate handle, int32_t entering) {
  Guarded("v8_isolate_event_callback", [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    IsolateState* state = isolate ? IsolateState::Of(isolate) : nullptr;
    if (state == nullptr) return;
    if (entering != 0) {
      ++state->host_event_callbacks;
    } else if (state->host_event_callbacks > 0) {
      --state->host_event_callbacks;
    }
  });
}

int32_t v8_isolate_in_event_loop(V8Isolate handle) {
  return Guarded("v8_isolate_in_event_loop", int32_t(0), [&] {
    v8::Isolate* isolate = IsolateOf(handle);
    IsolateState* state = isolate ? IsolateState::Of(isolate) : nullptr;
    if (state == nullptr) return int32_t(0);
    // A checkpoint run by the pump happens outside uv_run: the loop flag
    // alone misses script that continues after an await or in a tick.
    return int32_t(CanWaitForPromise(isolate) ? 0 : 1);
  });
}

}  // extern "C"
