#include "client/v8/context.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "client/v8/class_template.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "common/environment.h"
#include "common/exceptions.h"
#include "common/log.h"
#include "orvandel_v8_events.h"
#include "rtl/unicode.h"

namespace orv {

namespace {

constexpr std::int32_t kHighPriorityRounds = 1000;
constexpr std::int32_t kNormalRounds = 10;
constexpr std::int32_t kErrorStackFrames = 5;
// Room for a script name of V8_SCRIPT_NAME_UNITS units and its terminator.
constexpr std::size_t kScriptNameBufferUnits = 264;

std::string ScriptNameFrom(const char16_t* buffer) {
  const std::u16string_view name(buffer, std::char_traits<char16_t>::length(buffer));
  return Utf16ToUtf8(name.substr(0, V8_SCRIPT_NAME_UNITS));
}

}  // namespace

// The set of bound objects of each context, as the objects report joining
// and leaving it.
const Tv8ContextRoster Tv8Context::kRoster{
    [](Tv8Context& context, Tv8Object& object) { context._bound_objects.insert(&object); },
    [](Tv8Context& context, Tv8Object& object) { context._bound_objects.erase(&object); },
};

Tv8Context::Tv8Context(Tv8Engine& engine, bool developer_mode, TErrorCallback error_callback)
    : _engine(&engine),
      _error_callback(std::move(error_callback)),
      _thread(CurrentThreadID()),
      _developer_mode(developer_mode),
      _id(Tv8Engine::TakeContextId()) {
  SetV8ContextRoster(&kRoster);
  _context = v8_context_new(engine.isolate(), _id, engine.global_template(),
                            &Tv8Context::ErrorCallback, this);
  if (_context == nullptr) throw EClientError("The script context could not be made");
  ++engine._live_contexts;
  try {
    Eval<void>(Environment().AppsRootDir() + "orvandel.js", engine.bootstrap_script());
  } catch (...) {
    Release();
    throw;
  }
}

Tv8Context::~Tv8Context() { Release(); }

void Tv8Context::Release() noexcept {
  if (_context == nullptr) return;
  // Pending asynchronous calls let their promises go, and pending
  // evaluations their callbacks (with all they captured), while the engine
  // can still release them. The bridge's debugger goes before the context it
  // debugs, and the script classes of this context go with it.
  TAsync::ContextGone(_async_runs);
  std::vector<RefPtr<IInterface>> abandoned = AbandonEvaluations();
  _import_waiters_mark.reset();
  _import_waiters_abandon.reset();
  _debugger.reset();
  // Before the script classes and the context go: detached twins can still
  // be released, and weak ones are handed back by the collections that
  // freeing the context runs.
  DetachObjects();
  _open_resolvers.clear();
  _engine->ForgetScriptClasses(*this);
  v8_context_free(isolate(), _context);
  _context = nullptr;
  --_engine->_live_contexts;
  abandoned.clear();
  // Taken out first: what an evaluation's teardown runs finds the map whole.
  std::unordered_map<IInterface*, RefPtr<IInterface>> left;
  left.swap(_abandoned_evaluations);
  left.clear();
}

Tv8Function& Tv8Context::PendingImportsMember(RefPtr<Tv8Function>& member, const char* name) {
  if (!member) {
    member = Eval<RefPtr<Tv8Function>>(
        Environment().AppsRootDir() + "_pendingImports.js",
        std::string("globalThis._PendingImports?.") + name + " ?? (() => 0)");
  }
  return *member;
}

Tv8Context::TPendingMark Tv8Context::MarkPending() {
  TPendingMark mark;
  try {
    mark.import_waiters =
        PendingImportsMember(_import_waiters_mark, "mark").CallAsFunction<double>(nullptr, {}, {});
  } catch (const std::exception& e) {
    // Unknown: no launch waiting for an import is let go at the end.
    mark.import_waiters = std::numeric_limits<double>::infinity();
    Log().LogError("The launches waiting for an application import could not be counted", e.what());
  }
  mark.resolvers = _resolvers_made;
  mark.evaluations.assign(_pending_evaluations.begin(), _pending_evaluations.end());
  for (const std::shared_ptr<TAsyncRun>& run : _async_runs) mark.calls.push_back(run.get());
  std::sort(mark.evaluations.begin(), mark.evaluations.end());
  std::sort(mark.calls.begin(), mark.calls.end());
  return mark;
}

void Tv8Context::AbandonPendingSince(const TPendingMark& mark, const std::string& reason) noexcept {
  const auto marked = [](const std::vector<const void*>& list, const void* item) {
    return std::binary_search(list.begin(), list.end(), item);
  };
  // The calls first: what their abandoning lets go may hold evaluations.
  TAsyncRuns calls;
  for (auto it = _async_runs.begin(); it != _async_runs.end();) {
    const auto next = std::next(it);
    if (!marked(mark.calls, it->get())) calls.splice(calls.end(), _async_runs, it);
    it = next;
  }
  // Their rejections only queue reactions: those run when the call below
  // returns, with theirs.
  TAsync::LetGo(calls, reason);
  // Launches waiting for an application import made since the mark: their
  // waiters are rejected and go, and with them what the launches hold (their
  // arguments).
  try {
    PendingImportsMember(_import_waiters_abandon, "abandonSince")
        .CallAsFunction<void>(nullptr, {}, {}, mark.import_waiters, reason);
  } catch (const std::exception& e) {
    Log().LogError("Launches waiting for an application import could not be let go", e.what());
  }
  // Promises native code made meanwhile and has not settled: what would
  // settle them (an evaluation's callbacks, below) is let go, so they are
  // rejected first, while their resolvers are still held.
  LetGoOpenResolvers(mark.resolvers, reason);
  // Letting a callback go may release objects whose own teardown starts
  // another evaluation: taken in rounds until only marked ones are left.
  for (bool found = true; found;) {
    found = false;
    std::vector<Tv8PendingEvaluation*> later;
    for (Tv8PendingEvaluation* evaluation : _pending_evaluations) {
      if (!marked(mark.evaluations, evaluation)) later.push_back(evaluation);
    }
    for (Tv8PendingEvaluation* evaluation : later) {
      _pending_evaluations.erase(evaluation);
      RefPtr<IInterface> self = evaluation->Abandon();
      found = true;
      try {
        if (self) {
          IInterface* key = self.get();
          _abandoned_evaluations.emplace(key, std::move(self));
        }
      } catch (...) {
        // No room to keep it: released now rather than never.
      }
    }
  }
}

std::uint64_t Tv8Context::AddOpenResolver(Tv8PromiseResolver& resolver) {
  const std::uint64_t number = ++_resolvers_made;
  _open_resolvers.emplace(number, &resolver);
  return number;
}

void Tv8Context::RemoveOpenResolver(std::uint64_t number) noexcept { _open_resolvers.erase(number); }

void Tv8Context::LetGoOpenResolvers(std::uint64_t made, const std::string& reason) noexcept {
  // Held while they are rejected: nothing that runs meanwhile can free one.
  std::vector<RefPtr<Tv8PromiseResolver>> later;
  try {
    for (auto it = _open_resolvers.upper_bound(made); it != _open_resolvers.end(); ++it)
      later.emplace_back(it->second);
  } catch (const std::exception& e) {
    Log().LogError("Promises of work that was let go could not be rejected", e.what());
    return;
  }
  for (const RefPtr<Tv8PromiseResolver>& resolver : later) {
    try {
      resolver->RejectHandled(reason, kWorkLetGoCode);
    } catch (const std::exception& e) {
      Log().LogError("The promise of work that was let go could not be rejected", e.what());
    }
  }
}

void Tv8Context::AddPendingEvaluation(Tv8PendingEvaluation& evaluation) {
  _pending_evaluations.insert(&evaluation);
}

void Tv8Context::RemovePendingEvaluation(Tv8PendingEvaluation& evaluation) noexcept {
  _pending_evaluations.erase(&evaluation);
}

void Tv8Context::ForgetAbandoned(IInterface* evaluation) noexcept {
  const auto it = _abandoned_evaluations.find(evaluation);
  if (it == _abandoned_evaluations.end()) return;
  // Out of the map before it goes: its teardown may reach the map again.
  RefPtr<IInterface> last = std::move(it->second);
  _abandoned_evaluations.erase(it);
}

std::vector<RefPtr<IInterface>> Tv8Context::AbandonEvaluations() noexcept {
  std::vector<RefPtr<IInterface>> abandoned;
  // Letting a callback go may release objects whose own teardown starts
  // another evaluation: taken in rounds until none is left.
  while (!_pending_evaluations.empty()) {
    std::unordered_set<Tv8PendingEvaluation*> pending;
    pending.swap(_pending_evaluations);
    for (Tv8PendingEvaluation* evaluation : pending) {
      RefPtr<IInterface> self = evaluation->Abandon();
      try {
        abandoned.push_back(std::move(self));
      } catch (...) {
        // No room to keep it: released now rather than never.
      }
    }
  }
  return abandoned;
}

void Tv8Context::DetachObjects() noexcept {
  std::unordered_set<Tv8Object*> objects;
  objects.swap(_bound_objects);
  for (Tv8Object* object : objects) Tv8ObjectHelper::ContextGone(*object);
}

void Tv8Context::Enter() { v8_context_enter(isolate(), _context); }

void Tv8Context::Leave() { v8_context_leave(isolate(), _context); }

std::int32_t Tv8Context::PumpRounds(bool high_priority) const {
  return high_priority || _high_priority > 0 ? kHighPriorityRounds : kNormalRounds;
}

void Tv8Context::ProcessMessages(bool high_priority) {
  v8_process_messages(isolate(), _context, PumpRounds(high_priority));
}

bool Tv8Context::InEventLoop() const { return v8_isolate_in_event_loop(isolate()) != 0; }

bool Tv8Context::HasWorkUnderWay() {
  if (HasHostWorkUnderWay()) return true;
  return v8_event_loop_alive(isolate(), _context) != 0;
}

bool Tv8Context::Compile(std::string_view name, std::string_view code) {
  RefPtr<Tv8Eval<void>> eval = orv::New<Tv8Eval<void>>(*this);
  return eval->Compile(name, code);
}

RefPtr<Tv8JsObject> Tv8Context::NewObject() { return Tv8JsObject::New(*this); }

RefPtr<Tv8PromiseResolver> Tv8Context::NewPromiseResolver() {
  return Tv8PromiseResolver::New(*this);
}

TClassTemplate* Tv8Context::GetClassTemplate(Tv8Object& object, TClassTemplate* default_) {
  if (const auto& resolve = _engine->resolve_java_class_template_callback()) {
    if (TClassTemplate* resolved = resolve(*this, object)) return resolved;
  }
  if (TClassTemplate* registered = _engine->FindClassTemplate(object)) return registered;
  return default_;
}

Variant Tv8Context::InvokeGet(Tv8Object& object, const std::string& name) {
  return TTypeHelper::ToOleCompatible(Tv8ObjectHelper::Get<Variant>(object, name));
}

Variant Tv8Context::InvokeCall(Tv8Object& object, const std::string& name,
                               std::span<const Variant> args) {
  return TTypeHelper::ToOleCompatible(Tv8ObjectHelper::Call<Variant, Variant>(object, name, args));
}

// ---- Errors ----------------------------------------------------------------------------

void Tv8Context::ErrorCallback(TErrorData* error, void* context_data) noexcept {
  auto* self = static_cast<Tv8Context*>(context_data);
  try {
    self->Error(error);
  } catch (const std::exception& e) {
    Log().LogError("A script error could not be reported", e.what());
  } catch (...) {
    Log().LogError("A script error could not be reported");
  }
}

void Tv8Context::Error(TErrorData* error) {
  if (_error_callback) _error_callback(error);
}

void Tv8Context::Error(std::int32_t, std::string_view message) {
  Error(2, message, Variant(), kErrorStackFrames);
}

void Tv8Context::Error(std::int32_t kind, std::string_view message, const Variant& action_handler,
                       std::int32_t depth) {
  if (!_error_callback) return;
  ReportErrorRecord(kind, message, action_handler,
                    kind != 0 && depth > 0 ? GetStackFrames(depth) : Tv8StackFrames(),
                    _error_callback);
}

void Tv8Context::ThrowException(std::int32_t type, std::string_view message,
                                bool fire_error_callback) {
  const std::u16string text = Utf8ToUtf16(message);
  v8_throw_exception(isolate(), type, text.c_str());
  if (fire_error_callback) Error(type, message);
}

// ---- Debugger ------------------------------------------------------------------------

void Tv8Context::DebuggerStop() { _debugger.reset(); }

// ---- Stack and script --------------------------------------------------------------------

std::int32_t Tv8Context::ObjectCount() const { return v8_object_count(); }

Tv8StackFrames Tv8Context::GetStackFrames(std::int32_t count) const {
  Tv8StackFrames frames(static_cast<std::size_t>(std::max(count, 0)));
  if (frames.empty()) return frames;
  const std::int32_t filled = v8_stack_info_get(isolate(), count, frames.data());
  frames.resize(static_cast<std::size_t>(std::clamp(filled, 0, count)));
  return frames;
}

std::string Tv8Context::CurrentScriptURL() const {
  char16_t buffer[kScriptNameBufferUnits] = {};
  v8_function_script_name_or_source_url(isolate(), nullptr, buffer);
  return ScriptNameFrom(buffer);
}

std::string Tv8Context::CurrentScriptPath() const {
  char16_t buffer[kScriptNameBufferUnits] = {};
  v8_function_script_name_or_source_path(isolate(), _context, buffer);
  return ScriptNameFrom(buffer);
}

}  // namespace orv
