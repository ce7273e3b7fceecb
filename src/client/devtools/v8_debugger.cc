#include "client/devtools/v8_debugger.h"

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "client/v8/call_context.h"
#include "client/v8/context.h"
#include "client/v8/engine.h"
#include "common/exceptions.h"
#include "rtl/debug_output.h"
#include "rtl/unicode.h"

namespace orv {

namespace {

// Sent for a session whose connection ended, before the session closes.
constexpr std::string_view kSkipAllPauses =
    R"({ "id": 1000000, "method" : "Debugger.setSkipAllPauses" })";
// Time a first client gets after its upgrade to send its opening messages
// before the start pumps them.
constexpr auto kStartSettleTime = std::chrono::milliseconds(100);

// Serialises Start and Stop of all debuggers: they change the class-level
// state (the current debugger, the server's handlers and activity).
std::recursive_mutex& RunLock() {
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace

// ---- The context's debugger --------------------------------------------------------
// Members of Tv8Context that the engine binding leaves to this module, so
// that the binding does not depend on the DevTools server.

Tv8Debugger* Tv8Context::DebuggerStart(std::int32_t wait_timeout) {
  if (!_debugger) _debugger = std::make_unique<Tv8Debugger>(*this);
  Tv8Debugger* debugger = this->debugger();
  try {
    debugger->Start(wait_timeout);
  } catch (...) {
    // A debugger that does not run is no debugger: IsDebugging must say so.
    _debugger.reset();
    throw;
  }
  return debugger;
}

Tv8Debugger* Tv8Context::debugger() const { return static_cast<Tv8Debugger*>(_debugger.get()); }

// ---- Debugger ---------------------------------------------------------------------

Tv8Debugger::Tv8Debugger(Tv8Context& context) : _context(&context) {}

Tv8Debugger::~Tv8Debugger() {
  // A debugger that another one replaced has nothing running: its end must
  // not end the other's run.
  try {
    StopOwn();
  } catch (const std::exception& error) {
    OutputDebugString(std::string("The debugger could not stop: ") + error.what());
  }
}

// ---- Class-level state -------------------------------------------------------------

Tv8Debugger::TServer& Tv8Debugger::Server() {
  if (TServer* server = _server.load()) return *server;
  // Freed when the program ends; inactive by then unless a debugger was
  // left running.
  static std::unique_ptr<TServer> owner;
  owner = std::make_unique<TServer>();
  _server = owner.get();
  return *owner;
}

std::uint16_t Tv8Debugger::Port() {
  TServer* server = ExistingServer();
  return server != nullptr && server->Active() ? server->Port() : 0;
}

std::string Tv8Debugger::WebSocketDebuggerUrl() {
  TServer* server = ExistingServer();
  return server != nullptr && server->Active() ? server->WebSocketDebuggerUrl() : std::string();
}

// ---- Start and stop (engine thread) ---------------------------------------------------

void Tv8Debugger::Start(std::int32_t wait_timeout) {
  std::lock_guard run(RunLock());
  Stop();
  _current = this;
  TServer& server = Server();
  server.SetDefaultPort(DefaultPort());
  server.SetMaxQueuedBytes(MaxQueuedBytes());
  server.SetV8Version(Tv8Engine::Version());
  server.SetOnConnect(&Tv8Debugger::OnConnect);
  server.SetOnConnectionUpgraded(&Tv8Debugger::OnConnectionUpgraded);
  server.SetOnMessage(&Tv8Debugger::OnMessage);
  server.SetOnDisconnect(&Tv8Debugger::OnDisconnect);
  // The inspector client comes before the server listens: a client that is
  // quick to attach must find it, or its session would never open.
  _inspector_client = v8_debugger_new(_context->isolate(), _context->handle(),
                                      &Tv8Debugger::DebuggerCallback, this);
  if (_inspector_client.load() == nullptr) {
    Stop();
    throw EClientError("The debugger could not attach to the script context");
  }
  if (wait_timeout > 0) BeginStartWait();
  try {
    server.SetActive(true);
  } catch (...) {
    Stop();
    throw;
  }
  if (wait_timeout > 0) WaitForStart(wait_timeout);
}

void Tv8Debugger::Stop() {
  std::lock_guard run(RunLock());
  Tv8Debugger* current = Current();
  if (current != nullptr && current != this) current->StopOwn();
  StopOwn();
}

void Tv8Debugger::StopOwn() {
  std::lock_guard run(RunLock());
  Tv8Debugger* self = this;
  const bool wasCurrent = _current.compare_exchange_strong(self, nullptr);
  TServer* server = ExistingServer();
  if (wasCurrent && server != nullptr) {
    // No handler runs for the connections that close now.
    server->SetOnConnect(nullptr);
    server->SetOnConnectionUpgraded(nullptr);
    server->SetOnMessage(nullptr);
    server->SetOnDisconnect(nullptr);
  }
  // Still on the air: the bridge tells each open session that the debugger
  // goes away.
  FreeInspectorClient();
  if (wasCurrent && server != nullptr) server->SetActive(false);
  // Every connection thread has ended: the sessions closed with them.
  _sessionCount = 0;
  _connected = false;
  std::lock_guard lock(_start_lock);
  _start_waiting = false;
}

void Tv8Debugger::FreeInspectorClient() {
  if (V8InspectorClient client = _inspector_client.exchange(nullptr))
    v8_debugger_free(_context->isolate(), _context->handle(), client);
}

void Tv8Debugger::BeginStartWait() {
  std::lock_guard lock(_start_lock);
  _start_waiting = true;
  _start_signalled = false;
}

void Tv8Debugger::WaitForStart(std::int32_t wait_timeout) {
  {
    std::unique_lock lock(_start_lock);
    _start_event.wait_for(lock, std::chrono::milliseconds(wait_timeout),
                          [&] { return _start_signalled; });
    _start_waiting = false;
  }
  std::this_thread::sleep_for(kStartSettleTime);
  ProcessMessages();
}

void Tv8Debugger::SignalStart() {
  std::lock_guard lock(_start_lock);
  if (!_start_waiting) return;
  _start_signalled = true;
  _start_event.notify_all();
}

// ---- Sessions (any thread) -------------------------------------------------------------

void Tv8Debugger::SessionStart(std::int32_t sessionId) {
  _scripts.SessionStarted(sessionId);
  if (V8InspectorClient client = _inspector_client.load())
    v8_debugger_session_new(client, sessionId);
  ++_sessionCount;
}

std::int32_t Tv8Debugger::SessionStop(std::int32_t sessionId) {
  const std::int32_t left = --_sessionCount;
  _scripts.SessionEnded(sessionId);
  if (V8InspectorClient client = _inspector_client.load())
    v8_debugger_session_free(client, sessionId);
  return left;
}

void Tv8Debugger::ProcessMessage(std::int32_t session_id, std::string_view message_) {
  V8InspectorClient client = _inspector_client.load();
  if (client == nullptr) return;
  if (std::optional<std::string> answer = _scripts.Answer(session_id, message_)) {
    if (TServer* server = ExistingServer()) server->SendMessage(this, session_id, *answer);
    return;
  }
  const std::u16string text = Utf8ToUtf16(message_);
  v8_debugger_on_front_message(client, session_id, text.data(), std::int32_t(text.size()));
}

// ---- Pumping and waiting (engine thread) --------------------------------------------------

void Tv8Debugger::ProcessMessages() {
  if (WaitingForDebuggerClient()) return;
  _context->ProcessMessages(false);
}

bool Tv8Debugger::WaitForDebuggerClient() {
  V8InspectorClient client = _inspector_client.load();
  if (client == nullptr) return false;
  _waiting_for_debugger_client = true;
  const bool run = v8_debugger_wait_for_debugger_client(client, true);
  _waiting_for_debugger_client = false;
  return run;
}

void Tv8Debugger::WaitForDebuggerClientStop() {
  V8InspectorClient client = _inspector_client.load();
  if (client != nullptr && WaitingForDebuggerClient())
    v8_debugger_wait_for_debugger_client(client, false);
}

// ---- Server handlers (connection threads) --------------------------------------------------

Tv8Debugger* Tv8Debugger::OnConnect(std::int32_t) { return Current(); }

void Tv8Debugger::OnConnectionUpgraded(Tv8Debugger* debugger, std::int32_t sessionId) {
  if (debugger == nullptr) return;
  debugger->SessionStart(sessionId);
  debugger->_connected = true;
  debugger->SignalStart();
}

void Tv8Debugger::OnMessage(Tv8Debugger* debugger, std::int32_t sessionId,
                            const std::string& message) {
  if (debugger != nullptr) debugger->ProcessMessage(sessionId, message);
}

void Tv8Debugger::OnDisconnect(Tv8Debugger* debugger, std::int32_t sessionId) {
  if (debugger == nullptr) return;
  debugger->ProcessMessage(sessionId, kSkipAllPauses);
  // Two sessions that end at once: only the one that closed the last
  // reports.
  if (debugger->SessionStop(sessionId) > 0) return;
  debugger->_connected = false;
  debugger->ReportClientDisconnected();
}

void Tv8Debugger::ReportClientDisconnected() {
  Tv8ErrorData notice;
  notice.SetOwnMessage(0, std::string(kClientDisconnected));
  _context->Error(&notice);
}

// ---- Output (engine thread) ----------------------------------------------------------------

void Tv8Debugger::DebuggerCallback(std::uint32_t session_id, const char16_t* text,
                                   std::int32_t length, void* user_data) noexcept {
  try {
    auto* debugger = static_cast<Tv8Debugger*>(user_data);
    std::string message =
        Utf16ToUtf8(std::u16string_view(text, length > 0 ? std::size_t(length) : 0));
    TServer* server = ExistingServer();
    if (server == nullptr) return;
    for (const std::string& outgoing :
         debugger->_scripts.Outgoing(std::int32_t(session_id), std::move(message)))
      server->SendMessage(debugger, std::int32_t(session_id), outgoing);
  } catch (const std::exception& error) {
    OutputDebugString(std::string("A debugger message could not be sent: ") + error.what());
  }
}

}  // namespace orv
