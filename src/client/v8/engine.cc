/*
 * Starts V8 through the bridge at most once per process, gives each constructing thread its own
 * isolate and global template, and keeps the tables that lead from a script name or a C++ type to
 * a class template. Registration appends to an owning list and fills two lookup tables of bare
 * pointers; ExportClasses then copies the list into the global template, and FindClassTemplate
 * climbs from an object's dynamic type to the nearest registered ancestor. Process-wide state sits
 * in one record whose mutex guards start, shutdown and the isolate map, while the id counters are
 * atomics. Teardown runs backwards: templates first, then callbacks, then the isolate.
 */
#include "client/v8/engine.h"

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "client/v8/bootstrap_script.h"
#include "client/v8/class_template.h"
#include "client/v8/context.h"
#include "client/v8/function_template.h"
#include "client/v8/text_allocator.h"
#include "common/command_line.h"
#include "common/dictionaries.h"
#include "common/exceptions.h"
#include "common/log.h"
#include "orvandel_v8_events.h"
#include "rtl/main_thread_queue.h"
#include "rtl/main_thread_wake.h"

namespace orv {

namespace {

// What the process holds for the engine: the bridge's platform record with
// the argument vector it points at, the counters, and the isolate of every
// thread that has an engine. Engines are made and destroyed one at a time;
// the lock only keeps that from being a precondition.
struct ProcessState {
  std::mutex lock;
  Tv8Platform platform{};
  std::vector<std::string> arguments;
  // Points into the strings of `arguments`, so that vector must not change once these are taken.
  std::vector<const char*> argument_pointers;
  // Means that a start was attempted, not that it succeeded; an empty init_error tells success.
  bool initialised = false;
  bool cleaned_up = false;
  std::string init_error;
  std::atomic<std::int32_t> next_context_id{1};
  std::atomic<std::int32_t> next_class_id{1};
  TInterfacedObjectDictionary<TThreadID, Tv8IsolateInfo> isolate_thread_map;
};

// Kept for the life of the process: engines may go after static destruction
// began in a program that never called Cleanup.
ProcessState& Process() {
  static ProcessState* const state = new ProcessState;
  return *state;
}

// The direct bases of a class, from the type information of the C++ ABI.
template <class Visit>
void ForEachBase(const std::type_info& type, Visit&& visit) {
  // The ABI describes a class with one public, non-virtual base at offset zero by the first type
  // and other derived classes by the second. A class without bases matches neither, so visit is
  // not called for it.
  if (const auto* single = dynamic_cast<const abi::__si_class_type_info*>(&type)) {
    visit(*single->__base_type, false);
  } else if (const auto* multiple = dynamic_cast<const abi::__vmi_class_type_info*>(&type)) {
    for (unsigned i = 0; i < multiple->__base_count; ++i) {
      const abi::__base_class_type_info& base = multiple->__base_info[i];
      visit(*base.__base_type,
            (base.__offset_flags & abi::__base_class_type_info::__virtual_mask) != 0);
    }
  }
}

// Searches depth first through all kinds of bases, virtual ones included, until TObject turns up;
// the flag stops further descent after the first hit.
bool IsNativeClass(const std::type_info& type) {
  if (type == typeid(TObject)) return true;
  bool found = false;
  ForEachBase(type, [&](const std::type_info& base, bool) {
    if (!found) found = IsNativeClass(base);
  });
  return found;
}

// The class a native class derives from (its class base, not an interface
// it implements); null for the root class.
const std::type_info* ParentClassOf(const std::type_info& type) {
  const std::type_info* parent = nullptr;
  ForEachBase(type, [&](const std::type_info& base, bool is_virtual) {
    // The first non-virtual base that leads to TObject wins. TObject is not its own base, so it
    // yields null, which ends the climb in FindClassTemplate.
    if (parent == nullptr && !is_virtual && IsNativeClass(base)) parent = &base;
  });
  return parent;
}

// The main thread's wake handler: work arrived for the engine's thread.
void WakeIsolate(void* isolate) { v8_isolate_wake(static_cast<V8Isolate>(isolate)); }

}  // namespace

// ---- Process -------------------------------------------------------------------------

void Tv8Engine::InitializeBridge() {
  ProcessState& state = Process();
  // Held across the whole start, so a second thread arriving meanwhile waits and then sees the
  // finished outcome.
  std::lock_guard hold(state.lock);
  if (!state.initialised) {
    // Set first: V8 is started at most once per process, whatever the outcome.
    state.initialised = true;
    state.arguments = CommandLineParams();
    // Pointers are collected only after the vector is complete: growing it could move short
    // strings, and their c_str() pointers would dangle.
    for (const std::string& argument : state.arguments) {
      state.argument_pointers.push_back(argument.c_str());
    }
    state.platform._argc = static_cast<std::int32_t>(state.argument_pointers.size());
    state.platform._argv =
        state.argument_pointers.empty() ? nullptr : state.argument_pointers.data();
    slot::InstallTextAllocator();
    if (v8_init(&state.platform) != 1) {
      char16_t* reason = v8_init_error();
      // The text is copied before the next line gives the bridge's buffer back.
      state.init_error = BridgeText(reason);
      v8_error_clear(reason);
      // An empty reason would read as success below and in Cleanup, so a failure must leave some
      // text here.
      if (state.init_error.empty()) state.init_error = "no reason given";
    }
  }
  // Stands outside the first-time branch so that every later call raises the same error again.
  if (!state.init_error.empty()) {
    throw EClientError("The script engine could not be started: " + state.init_error);
  }
}

void Tv8Engine::Cleanup() {
  ProcessState& state = Process();
  std::lock_guard hold(state.lock);
  if (!state.initialised || state.cleaned_up) return;
  state.cleaned_up = true;
  // After a failed start there is nothing to shut down. `initialised` stays true, so V8 is not
  // started a second time after this.
  if (state.init_error.empty()) v8_cleanup();
}

std::string Tv8Engine::Version() {
  const Tv8Platform& platform = Process().platform;
  const char* text = platform._version;
  // The length is bounded by the array, so a version that fills it without a terminator is not
  // read past its end; the zeroed record gives an empty string before the start.
  return std::string(text, strnlen(text, sizeof(platform._version)));
}

std::int32_t Tv8Engine::NextContextId() { return Process().next_context_id.load(); }

std::int32_t Tv8Engine::TakeContextId() { return Process().next_context_id++; }

// Increments before reading, where TakeContextId reads first: from the same starting value 1, the
// first context id is 1 and the first class id is 2.
std::int32_t Tv8Engine::NewClassId() { return ++Process().next_class_id; }

// ---- Life ----------------------------------------------------------------------------

Tv8Engine::Tv8Engine(TResolveJavaClassCallback resolve_java_class_template_callback,
                     TRegisterJavaClassCallback register_java_class_callback, TSessionBase* session)
    : _thread(CurrentThreadID()),
      _resolve_java_class_template_callback(std::move(resolve_java_class_template_callback)),
      _register_java_class_callback(std::move(register_java_class_callback)),
      _bootstrap_script(DefaultBootstrapScript()) {
  _session_stack.push_back(session);
  ProcessState& state = Process();
  {
    // This lock ends with its block because InitializeBridge takes the same non-recursive mutex;
    // holding it on would deadlock.
    std::lock_guard hold(state.lock);
    if (state.isolate_thread_map.ContainsKey(_thread)) {
      RaiseAssertionFailed("v8 supports multiple contexts per thread, but node.js does not!!!");
    }
  }
  InitializeBridge();
  _isolate = v8_isolate_new();
  if (_isolate == nullptr) throw EClientError("The script engine could not make an isolate");
  // The isolate stays entered for the engine's life; ReleaseIsolate holds the matching leave.
  v8_isolate_enter(_isolate);
  {
    std::lock_guard hold(state.lock);
    state.isolate_thread_map.Add(_thread, Create<Tv8IsolateInfo>(_isolate, _thread));
  }
  _global_template = v8_object_template_new(_isolate, 0);
  if (_global_template == nullptr) {
    // A constructor that throws gets no destructor call, so the isolate and its map entry must be
    // released by hand here.
    ReleaseIsolate();
    throw EClientError("The script engine could not make its global template");
  }
  v8_isolate_set_wait_callback(_isolate, &Tv8Engine::WaitCallback, this);
  v8_isolate_set_busy_callback(_isolate, &Tv8Engine::BusyCallback, nullptr);
  // Work handed to the main thread wakes the engine where it waits for its
  // event loop (between passes of the main loop, during a synchronous wait).
  if (MainThreadQueue().IsOwnerThread()) SetMainThreadWakeHandler(&WakeIsolate, _isolate);
}

Tv8Engine::~Tv8Engine() {
  if (_destroyed) return;
  // An exception leaving a destructor would end the process, so a refusal by Destroy is logged
  // instead.
  try {
    Destroy();
  } catch (const std::exception& e) {
    Log().LogError("The script engine could not be destroyed", e.what());
  }
}

void Tv8Engine::Destroy() {
  if (_destroyed) return;
  if (CurrentThreadID() != _thread) {
    RaiseAssertionFailed("v8Engine must be destroyed in the same thread it was created.");
  }
  if (_live_contexts > 0) {
    RaiseAssertionFailed("The contexts of a script engine must be destroyed before the engine.");
  }
  // Set only after both checks, so a refused call changes nothing and Destroy can be called again
  // later.
  _destroyed = true;
  _functions.clear();
  // The tables hold bare pointers into the class list, so they are emptied before the list drops
  // its references, and all templates go while the isolate still exists.
  _classes_cache_n.clear();
  _classes_cache_c.clear();
  _classes.Clear();
  v8_object_template_free(_global_template);
  _global_template = nullptr;
  ReleaseIsolate();
  _session_stack.clear();
}

void Tv8Engine::ReleaseIsolate() noexcept {
  if (_isolate == nullptr) return;
  ProcessState& state = Process();
  bool last = false;
  {
    std::lock_guard hold(state.lock);
    Tv8IsolateInfo* info = nullptr;
    // The count drops only when the thread has an entry. The constructor enters it with 1, so one
    // release brings it to 0 and removes it.
    if (state.isolate_thread_map.TryGetValue(_thread, info) && --info->refCount == 0) {
      state.isolate_thread_map.Remove(_thread);
      last = true;
    }
  }
  if (!last) return;
  // The wake handler and both callbacks are taken off before the isolate they were installed for
  // is freed, and the leave comes before the free because V8 does not allow disposing of an
  // entered isolate.
  ClearMainThreadWakeHandler(&WakeIsolate, _isolate);
  v8_isolate_set_wait_callback(_isolate, nullptr, nullptr);
  v8_isolate_set_busy_callback(_isolate, nullptr, nullptr);
  v8_isolate_leave(_isolate);
  v8_isolate_free(_isolate);
  _isolate = nullptr;
}

void Tv8Engine::WaitCallback(V8Isolate, void*) noexcept {
  TMainThreadQueue& queue = MainThreadQueue();
  // An engine on another thread must not run calls meant for the main thread, so its waits skip
  // the queue.
  if (!queue.IsOwnerThread()) return;
  // The function is noexcept, so a queued call's exception has to stop here or the process would
  // terminate.
  try {
    queue.CheckSynchronize();
  } catch (const std::exception& e) {
    Log().LogError("A queued call failed during a script wait", e.what());
  } catch (...) {
    Log().LogError("A queued call failed during a script wait");
  }
}

namespace {
thread_local std::function<bool()> host_busy_check;
}  // namespace

void Tv8Engine::SetHostBusyCheck(std::function<bool()> check) { host_busy_check = std::move(check); }

std::int32_t Tv8Engine::BusyCallback(V8Isolate, void*) noexcept {
  if (!host_busy_check) return 1;
  try {
    return host_busy_check() ? 1 : 0;
  } catch (const std::exception& e) {
    Log().LogError("Whether pending work may settle a promise could not be told", e.what());
  } catch (...) {
    Log().LogError("Whether pending work may settle a promise could not be told");
  }
  return 1;  // cannot tell: the wait goes on
}

void Tv8Engine::Enter() { v8_isolate_enter(_isolate); }

void Tv8Engine::Leave() { v8_isolate_leave(_isolate); }

// ---- Registry ------------------------------------------------------------------------

void Tv8Engine::ExportClasses() {
  // Classes added after the first call are not put into the global template, because the flag
  // turns later calls into no-ops.
  if (_templates_added_to_globals) return;
  for (TClassTemplate* class_template : _classes) {
    v8_global_add_class(_isolate, _global_template, class_template->name_utf16().c_str(),
                        class_template->bridge_template());
  }
  _templates_added_to_globals = true;
}

TClassTemplate* Tv8Engine::GetClass(std::string_view name) const {
  auto it = _classes_cache_n.find(std::string(name));
  return it == _classes_cache_n.end() ? nullptr : it->second;
}

TClassTemplate* Tv8Engine::GetClass(const std::type_info& type) const {
  // Scans the owning list for an exact type match, without climbing to ancestors; the class table
  // would not do, since RetireClass takes entries out of it.
  for (TClassTemplate* class_template : _classes) {
    if (class_template->impl_type() == type) return class_template;
  }
  return nullptr;
}

void Tv8Engine::RemoveClass(std::string_view name) {
  _classes_cache_n.erase(std::string(name));
  // Every class entry that leads to a removed template goes too: the class
  // list holds the only reference the tables rely on.
  std::erase_if(_classes_cache_c, [&](const auto& entry) { return entry.second->name() == name; });
  // Comes last because the sweep above reads names through pointers that this deletion may free.
  _classes.Delete([&](TClassTemplate* item) { return item->name() == name; });
}

void Tv8Engine::RetireClass(std::string_view name) noexcept {
  const auto found = _classes_cache_n.find(std::string(name));
  if (found == _classes_cache_n.end()) return;
  TClassTemplate* retired = found->second;
  _classes_cache_n.erase(found);
  // Matches by pointer, not name, so other templates keep their entries. With both entries gone,
  // try_emplace in AddClassTemplate can enter a successor under the same name.
  std::erase_if(_classes_cache_c, [&](const auto& entry) { return entry.second == retired; });
  retired->ForgetScriptClass();
}

TFunctionTemplate* Tv8Engine::GetFunction(std::string_view name) const {
  for (const auto& function : _functions) {
    if (function->name() == name) return function.get();
  }
  return nullptr;
}

Tv8Engine& Tv8Engine::FunctionDescription(std::string_view name, std::string_view desc) {
  if (TFunctionTemplate* function = GetFunction(name)) {
    function->desc(desc);
  } else {
    _functions.push_back(std::make_unique<TFunctionTemplate>(*this, name, desc));
  }
  return *this;
}

TClassTemplate* Tv8Engine::AddClassTemplate(TClassTemplate* class_template) {
  // The count before the append is the new position: 0 for the first template.
  class_template->_index = _classes.Count();
  _classes.Add(class_template);
  // With two templates for one native type under different names, both are found by name, but an
  // object of that type resolves to the first.
  _classes_cache_c.try_emplace(std::type_index(class_template->impl_type()), class_template);
  _classes_cache_n.try_emplace(class_template->name(), class_template);
  return class_template;
}

void Tv8Engine::ForgetScriptClasses(Tv8Context& context) noexcept {
  for (TClassTemplate* class_template : _classes) {
    if (class_template->registered_by() != &context) continue;
    // Compared by pointer because the template's name or type may already have belonged to an
    // earlier template, whose entry must stay.
    std::erase_if(_classes_cache_n,
                  [&](const auto& entry) { return entry.second == class_template; });
    std::erase_if(_classes_cache_c,
                  [&](const auto& entry) { return entry.second == class_template; });
    class_template->ForgetScriptClass();
  }
}

TFunctionTemplate* Tv8Engine::AddFunctionTemplate(
    std::unique_ptr<TFunctionTemplate> function_template) {
  _functions.push_back(std::move(function_template));
  // The pointer outlives growth of the vector, which moves the owning unique_ptrs but not the
  // templates.
  return _functions.back().get();
}

TClassTemplate* Tv8Engine::FindClassTemplate(const TObject& object) const {
  // typeid gives the object's dynamic type. For C derived from B derived from A, with only A
  // registered, C and B miss and A's template is returned; if TObject misses too, the result is
  // null.
  for (const std::type_info* type = &typeid(object); type != nullptr; type = ParentClassOf(*type)) {
    auto it = _classes_cache_c.find(std::type_index(*type));
    if (it != _classes_cache_c.end()) return it->second;
  }
  return nullptr;
}

// ---- Contexts and sessions ---------------------------------------------------------

std::unique_ptr<Tv8Context> Tv8Engine::NewContext(bool developer_mode,
                                                  TErrorCallback error_callback) {
  return std::make_unique<Tv8Context>(*this, developer_mode, std::move(error_callback));
}

TSessionBase* Tv8Engine::Session() const {
  // front() on an empty deque is undefined, hence the explicit error.
  if (_session_stack.empty()) throw EListError::IndexOutOfBounds(0);
  return _session_stack.front();
}

void Tv8Engine::SessionStackPush(TSessionBase* session) { _session_stack.push_front(session); }

void Tv8Engine::SessionStackPop(TSessionBase* session) {
  // Searching from the front finds the latest push: with A, B, A on the stack, popping B leaves A,
  // A. A session that is not there changes nothing.
  auto it = std::find(_session_stack.begin(), _session_stack.end(), session);
  if (it != _session_stack.end()) _session_stack.erase(it);
}

}  // namespace orv
