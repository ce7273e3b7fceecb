#include "client/api/classes/timer_js.h"

#include <exception>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "client/session/session.h"
#include "client/ui/ui_manager.h"
#include "client/v8/context.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "common/exceptions.h"
#include "common/log.h"
#include "communication/thread_timer.h"
#include "orvandel_v8_events.h"
#include "rtl/format.h"

namespace orv {

namespace {

// Script that the tick runs counts as a callback of the event loop.
class TEventCallback {
 public:
  explicit TEventCallback(V8Isolate isolate) : isolate_(isolate) {
    v8_isolate_event_callback(isolate_, 1);
  }
  ~TEventCallback() { v8_isolate_event_callback(isolate_, 0); }
  TEventCallback(const TEventCallback&) = delete;
  TEventCallback& operator=(const TEventCallback&) = delete;

 private:
  V8Isolate isolate_;
};

// Set for a timer while a call of its callback is under way (the promise it
// returned has not settled), and cleared when the last of that call's
// callbacks goes: once the promise settled or failed, or the call was
// abandoned with its context or command. The callbacks may outlive the
// timer. Main thread only.
class TCallingMark {
 public:
  explicit TCallingMark(std::shared_ptr<bool> flag) : flag_(std::move(flag)) { *flag_ = true; }
  ~TCallingMark() { *flag_ = false; }
  TCallingMark(const TCallingMark&) = delete;
  TCallingMark& operator=(const TCallingMark&) = delete;

 private:
  std::shared_ptr<bool> flag_;
};

// The flags of the timers, by timer.
std::unordered_map<const TTimerJS*, std::shared_ptr<bool>>& CallingFlags() {
  static auto* flags = new std::unordered_map<const TTimerJS*, std::shared_ptr<bool>>;
  return *flags;
}

// The timers that exist, for counting the running ones. Main thread only.
std::unordered_set<const TTimerJS*>& LiveTimers() {
  static auto* timers = new std::unordered_set<const TTimerJS*>;
  return *timers;
}

}  // namespace

const char* const TTimerJS::kPendingTimersWarning =
    "There are %d Timer(s) that are not cleared!\r\n"
    "Class Timer and setInterval() function require coresponding Clear method to be called. "
    "Otherwise app/view object, where timer was instantiated, will not be released when closed.\r\n"
    "This will lead to increased memory usage and possible unexpected program behaviour.\r\n"
    "Suggestion: Call timer.Clear() or clearInterval() respectivery in app/view Close event.";

std::atomic<bool> TTimerJS::_timersEnabled{true};
std::atomic<std::int32_t> TTimerJS::_instanceCount{0};
std::atomic<bool> TTimerJS::_pendingTimersWarning{false};

TTimerJS::TTimerJS(Tv8Context& context, std::int32_t interval, RefPtr<Tv8Callable> callback)
    : _func(std::move(callback)), developerMode_(context.developer_mode()) {
  // The script function must live as long as the timer may call it.
  if (_func) _func->MakeStrong();
  _timer = std::make_unique<TThreadTimer>();
  _timer->SetInterval(static_cast<std::uint32_t>(interval));
  _timer->SetOnTimer([this](TThreadTimer&) { OnTimer(); });
  LiveTimers().insert(this);
  ++_instanceCount;
}

TTimerJS::~TTimerJS() {
  WarnOfPendingTimers();
  Clear();
  CallingFlags().erase(this);
  LiveTimers().erase(this);
}

void TTimerJS::Start() {
  if (!_timer) throw EClientError(kClearedMessage);
  if (!_timer->Enabled()) _timer->SetEnabled(true);
  // A running timer keeps its script object, which a script may drop.
  if (!holdsScriptObject_) {
    Tv8ObjectHelper::MakeStrong(*this);
    holdsScriptObject_ = true;
  }
}

void TTimerJS::Stop() {
  if (_timer) _timer->SetEnabled(false);
  if (holdsScriptObject_) {
    Tv8ObjectHelper::MakeWeak(*this);
    holdsScriptObject_ = false;
  }
}

bool TTimerJS::IsRunning() const { return _timer && _timer->Enabled(); }

void TTimerJS::Clear() {
  Stop();
  if (!_timer) return;
  --_instanceCount;
  if (_func) {
    _func->MakeWeak();
    _func = nullptr;
  }
  // May run inside this timer's own tick: the thread timer allows it.
  _timer.reset();
}

void TTimerJS::OnTimer() {
  // The callback may clear the timer or drop the script's last hold on it.
  RefPtr<TTimerJS> self(this);
  if (js_context() == nullptr) {
    // The context is gone: nothing is left to call, so the run ends.
    if (_timer) _timer->SetEnabled(false);
    return;
  }
  if (!_timersEnabled || !_func) return;
  // The promise an earlier call returned has not settled: this tick is
  // skipped, so that the callback never runs twice at once.
  std::shared_ptr<bool>& known = CallingFlags()[this];
  if (!known) known = std::make_shared<bool>(false);
  const std::shared_ptr<bool> flag = known;
  if (*flag) return;
  RefPtr<Tv8Callable> func = _func;
  auto calling = std::make_shared<TCallingMark>(flag);
  // A failure is reported once, when it happens, with its own stack, as the
  // context reports any uncaught failure: marked handled, it is neither
  // reported again by the engine nor charged to a native member that runs
  // while the tick does (a wait inside a synchronous member pumps ticks).
  auto reported = std::make_shared<bool>(false);
  try {
    // A tick is a callback of the event loop: script in it cannot wait for
    // a promise, and the tick does not wait for the one the callback
    // returns either; it only hears how it ends.
    const TEventCallback event(js_context()->isolate());
    func->CallAsFunction<void>(this, [calling] {}, [calling, reported, self](TErrorData* error) {
      if (error == nullptr) return;
      *reported = true;
      error->_handled = 1;
      if (Tv8Context* context = self->js_context()) {
        context->Error(error);
      } else {
        Log().LogError("A Timer callback failed", BridgeText(error->_error));
      }
    });
  } catch (const std::exception& e) {
    // The timer goes on: one failed tick is the script's to handle.
    if (!*reported) Log().LogError("A Timer callback failed", e.what());
  }
}

void TTimerJS::WarnOfPendingTimers() noexcept {
  if (!_pendingTimersWarning || !developerMode_) return;
  const std::int32_t pending = _instanceCount;
  if (pending <= 0) return;
  try {
    const std::string text = Format(kPendingTimersWarning, {pending});
    // Without a screen the UI manager shows nothing: the log keeps it.
    Log().Log(text);
    if (auto* session = dynamic_cast<TSession*>(Tv8ObjectHelper::js_session(*this)))
      session->GetUIManager()->Alert(text);
  } catch (const std::exception& e) {
    Log().LogError("The warning about uncleared timers could not be shown", e.what());
  }
  _instanceCount = 0;
}

void TTimerJS::EnableAll() { _timersEnabled = true; }

void TTimerJS::DisableAll() { _timersEnabled = false; }

void TTimerJS::ShowPendingTimersWarning(bool value) { _pendingTimersWarning = value; }

std::int32_t TTimerJS::InstanceCount() { return _instanceCount; }

std::int32_t TTimerJS::RunningCount() {
  std::int32_t running = 0;
  for (const TTimerJS* timer : LiveTimers()) {
    if (timer->IsRunning() && timer->_timer->Interval() != 0) ++running;
  }
  return running;
}

}  // namespace orv
