#pragma once
// Tv8Debugger: connects one script context to DevTools front ends.
//
// It makes the bridge's inspector client for the context, runs the
// process-wide DevTools server and turns every WebSocket connection of that
// server into one inspector session whose id is the connection's session id.
// Front-end messages go into the bridge from the connection threads; the
// bridge's output goes back to the right connection from the engine thread.
// It can wait at start for a first client, and offers a blocking wait until
// a client lets the script run. A pause that shows frames of scripts the
// inspector never announced to a session (node's own) announces them first
// (TScriptAnnouncements), so that front ends find every frame's script.
//
// A context owns at most one debugger (Tv8Context::DebuggerStart). The
// process has at most one current debugger and one DevTools server:
// starting a debugger stops the one that was current, whose connections
// then close without an end-of-session notice.
//
// Threads:
// - Start, Stop, WaitForDebuggerClient, ProcessMessages and the destructor
//   run on the context's (engine) thread.
// - The server's handlers run on the connection threads. They only queue
//   into the bridge, count sessions, signal the start wait and, when the
//   last session ends, hand the notice kClientDisconnected (kind 0) to the
//   context's error callback, which must therefore accept calls from
//   another thread.
// - WaitForDebuggerClientStop, WaitingForDebuggerClient, SessionCount and the
//   class-level queries may be called from any thread.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "client/devtools/script_announcements.h"
#include "client/devtools/v8_debugger_websocket_server.h"
#include "client/v8/context.h"
#include "orvandel_v8.h"

namespace orv {

class Tv8Debugger final : public Tv8DebuggerAttachment {
 public:
  using TServer = Tv8DebuggerWebSocketServer<Tv8Debugger>;

  // The port the DevTools server listens on unless told otherwise.
  static constexpr std::uint16_t kDefaultPort = 9222;
  // Reported (kind 0) to the context's error callback when the last session
  // ends.
  static constexpr std::string_view kClientDisconnected = "Debugger client diconnected.";

  explicit Tv8Debugger(Tv8Context& context);
  // Stops the debugger when it is the current one.
  ~Tv8Debugger() override;
  Tv8Debugger(const Tv8Debugger&) = delete;
  Tv8Debugger& operator=(const Tv8Debugger&) = delete;

  // Starts debugging: stops the current debugger, makes this one current,
  // makes the inspector client and lets the server listen. With
  // wait_timeout > 0 (milliseconds) it then waits that long at most for a
  // client to open a session, and pumps the context once. Raises
  // ESocketError when the server cannot listen; the debugger is then
  // stopped. Telling the user where to attach (WebSocketDebuggerUrl) is the
  // caller's part: it knows where the user looks.
  void Start(std::int32_t wait_timeout);
  // Ends debugging: this debugger's run, or the run of whichever debugger is
  // current. Every connection closes; no end-of-session notice is reported.
  void Stop();

  // True between a successful Start and Stop.
  bool Started() const { return _inspector_client.load() != nullptr; }
  Tv8Context& context() const { return *_context; }

  // Session operations (any thread); without an inspector client they only
  // count. SessionStop answers how many sessions are left open.
  void SessionStart(std::int32_t sessionId);
  std::int32_t SessionStop(std::int32_t sessionId);
  // Queues one protocol message of a session for the engine thread (any
  // thread).
  void ProcessMessage(std::int32_t session_id, std::string_view message_);

  // Pumps the context (10 rounds, or 1000 while a script asks for high
  // priority); nothing while WaitForDebuggerClient blocks.
  void ProcessMessages();
  // Blocks the engine thread until a client sends
  // "Runtime.runIfWaitingForDebugger" (true: the script then pauses at its
  // next statement) or the wait is stopped (false). False at once when the
  // debugger is not started, or once any earlier wait was stopped.
  bool WaitForDebuggerClient();
  // Ends a wait in progress, for good (any thread).
  void WaitForDebuggerClientStop();
  bool WaitingForDebuggerClient() const { return _waiting_for_debugger_client.load(); }

  // Open sessions (upgraded connections) of this debugger.
  std::int32_t SessionCount() const { return _sessionCount.load(); }
  // True while a session of this debugger is open.
  bool Connected() const { return _connected.load(); }

  // ---- Class-level state ---------------------------------------------------------
  // The debugger that runs now, or nullptr.
  static Tv8Debugger* Current() { return _current.load(); }
  // The port the next Start listens on: kDefaultPort unless set; 0 takes
  // any free port (tests).
  static std::uint16_t DefaultPort() { return _default_port.load(); }
  static void SetDefaultPort(std::uint16_t port) { _default_port = port; }
  // The most bytes of messages that may wait for one front end that does
  // not read, from the next Start on (tests make it small); one that lets
  // more pile up is disconnected.
  static std::size_t MaxQueuedBytes() { return _max_queued_bytes.load(); }
  static void SetMaxQueuedBytes(std::size_t bytes) { _max_queued_bytes = bytes; }
  // The port the server listens on now; 0 while no debugger runs.
  static std::uint16_t Port();
  // Where a client reaches the running debugger ("ws://127.0.0.1:<port>/<id>");
  // empty while no debugger runs.
  static std::string WebSocketDebuggerUrl();

 private:
  // The server's handlers: the connection's client is the debugger that was
  // current when the connection was accepted (nullptr in the moment a
  // debugger stops).
  static Tv8Debugger* OnConnect(std::int32_t connectionId);
  static void OnConnectionUpgraded(Tv8Debugger* debugger, std::int32_t sessionId);
  static void OnMessage(Tv8Debugger* debugger, std::int32_t sessionId, const std::string& message);
  static void OnDisconnect(Tv8Debugger* debugger, std::int32_t sessionId);
  // The bridge's output callback (engine thread).
  static void DebuggerCallback(std::uint32_t session_id, const char16_t* text, std::int32_t length,
                               void* user_data) noexcept;

  // The process's server, made by the first Start and kept until the
  // program ends.
  static TServer& Server();
  static TServer* ExistingServer() { return _server.load(); }

  // Stop without touching another current debugger.
  void StopOwn();
  void FreeInspectorClient();
  // The start wait: begins before the server listens, so that no upgrade
  // goes unnoticed.
  void BeginStartWait();
  void WaitForStart(std::int32_t wait_timeout);
  void SignalStart();
  void ReportClientDisconnected();

  Tv8Context* _context;
  std::atomic<V8InspectorClient> _inspector_client{nullptr};
  std::atomic<bool> _connected{false};
  std::atomic<std::int32_t> _sessionCount{0};
  std::atomic<bool> _waiting_for_debugger_client{false};
  // What each session was told of the scripts its pauses show.
  TScriptAnnouncements _scripts;

  // The start wait (_start_event): exists only inside Start.
  std::mutex _start_lock;
  std::condition_variable _start_event;
  bool _start_waiting = false;
  bool _start_signalled = false;

  static inline std::atomic<Tv8Debugger*> _current{nullptr};
  static inline std::atomic<TServer*> _server{nullptr};
  static inline std::atomic<std::uint16_t> _default_port{kDefaultPort};
  static inline std::atomic<std::size_t> _max_queued_bytes{
      TConnectionIO::kDefaultMaxQueuedBytes};
};

}  // namespace orv
