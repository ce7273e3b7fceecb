#pragma once
// The connection of a server session: one TCP connection to the server
// (TLS, or plain TCP where allowed, communication/wire_transport.h), the
// handshake that gives the server's identifier of the connection, and the
// posting of requests with their replies, reconnects, keep-alive requests and
// the messages that the server pushes between exchanges.
//
//   TSocketClientConnection connection;
//   connection.SetHost("server.example");
//   connection.SetPort(8090);
//   connection.SetApplicationType("orvandel.cmd");
//   connection.SetOnReconnect([&](TSocketClientConnection&) { /* log in again */ });
//   connection.Connect();
//   RefPtr<TParameters> results = New<TParameters>();
//   connection.PostRequest(1303, nullptr, results.get());
//
// Posting a request (one synchronous exchange on the calling thread, under
// the connection's request lock):
// - Messages the server pushed since the last exchange are read first and
//   handed to OnServerMessage, each JSON object one message.
// - A reply with "success" false raises the server's error again locally.
//   The error code "159" means that the server ended the session: a message
//   of type 100001 goes to OnServerMessage, then ESessionEnded is raised.
// - A connection that breaks is reconnected (when the caller allows it) and
//   the request sent once more, but only when it had not been sent in full
//   before the break, or when it only reads; anything else raises, so that
//   no change is carried out twice. A request that fails twice raises the
//   last error.
// - Any failure in the middle of an exchange (a time-out, a malformed reply)
//   closes the connection, so the next request starts on a new one.
//
// Timers (communication/thread_timer.h) run their callbacks on the main
// thread: the keep-alive request every 60 s while the switch is on, and,
// when enabled, the polling for pushed messages every second.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/exceptions.h"
#include "common/data/parameters.h"
#include "common/server_message.h"
#include "communication/connection_info.h"
#include "communication/socket_request.h"
#include "communication/thread_timer.h"
#include "communication/wire_transport.h"
#include "rtl/date_time.h"
#include "rtl/stream.h"
#include "rtl/threading.h"

namespace orv {

// The server ended the session (its error code "159"). Raised to the caller
// of the request after the session-ended message went to OnServerMessage, so
// that a script awaiting the request sees the end instead of waiting.
class ESessionEnded : public EClientError {
 public:
  using EClientError::EClientError;
};

class TSocketClientConnection;

using TConnectionEvent = std::function<void(TSocketClientConnection& sender)>;
using TOnSocketServerMessageEvent =
    std::function<void(TSocketClientConnection& sender, IServerMessage& message)>;

class TSocketClientConnection {
 public:
  // The port when a server address names none.
  static constexpr std::uint16_t kDefaultPort = 8090;
  // Reads during the handshake (after connect and reconnect) wait this long.
  static constexpr int kHandshakeReadTimeoutMs = 30000;
  // How long a reply may take, unless changed for the connection.
  static constexpr int kDefaultResponseTimeoutMs = 300000;
  static constexpr std::uint32_t kKeepAliveIntervalMs = 60000;
  static constexpr std::uint32_t kServerMessagesIntervalMs = 1000;
  static constexpr std::int32_t kKeepAliveRequest = 220;
  static constexpr std::string_view kSessionEndedErrorCode = "159";
  static constexpr std::string_view kMagic = "ORVAnDEl";

  // Not connected; a random non-negative client connection id.
  TSocketClientConnection();
  TSocketClientConnection(const TSocketClientConnection&) = delete;
  TSocketClientConnection& operator=(const TSocketClientConnection&) = delete;
  // Stops both timers, then disconnects.
  virtual ~TSocketClientConnection();

  // "TSocketClientConnection": the class named in the errors it raises.
  virtual std::string ClassName() const { return "TSocketClientConnection"; }

  // --- connection

  // Connects to Host:Port (TLS unless the transport falls back to plain
  // TCP), exchanges the handshake with reason crConnect, calls OnConnect and
  // applies the keep-alive and server-message switches. A network failure
  // raises Exception "Server '<host>' is not accessable!"; a refused
  // handshake, a TLS failure and a time-out raise their own errors.
  void Connect();
  // Closes the connection without telling the server; the server connection
  // id becomes 0. The timers keep running. Waits for an exchange that
  // another thread has in progress.
  void Disconnect();
  // Whether the connection can still be used. Reads what the server has
  // sent without waiting, so that pushed messages reach the input buffer.
  // Any error answers false. Waits for an exchange that another thread has
  // in progress.
  bool GetConnected();
  // The handshake on the open connection: writes the magic and this
  // client's connection information, reads the server's and adopts its
  // identifiers. A refusal raises EClientError with the server's reason and
  // leaves the connection open; an answer that does not come in time or is
  // not a JSON object closes it and raises.
  void ExchangeConnectionInfo(TConnectionReason reason);
  // Closes and reopens the connection in the same TLS or plain mode, repeats
  // the handshake with reason crReconnect (presenting the previous server
  // connection id) and calls OnReconnect. A network failure raises
  // EClientError "Server '<host>' is not available!".
  virtual void Reconnect();

  const std::string& GetHost() const { return fHost; }
  void SetHost(std::string host) { fHost = std::move(host); }
  std::uint16_t GetPort() const { return fPort; }
  void SetPort(std::uint16_t port) { fPort = port; }
  const std::string& GetApplicationType() const { return fApplicationType; }
  void SetApplicationType(std::string type) { fApplicationType = std::move(type); }
  std::int64_t GetClientConnectionID() const { return fClientConnectionID; }
  std::int64_t GetServerConnectionID() const { return fServerConnectionID; }
  // False once a connect fell back to plain TCP.
  bool IsSecureConnection() const { return fUsingSSL; }
  // The transport, for building messages.
  TWireTransport& GetTCPSocket() { return transport_; }

  void SetOnConnect(TConnectionEvent handler) { fOnConnect = std::move(handler); }
  void SetOnDisconnect(TConnectionEvent handler) { fOnDisConnect = std::move(handler); }
  // Called after a reconnect, inside the request that needed it and under
  // its lock: a handler that posts (a re-login) passes lock false. Its posts
  // never reconnect again.
  void SetOnReconnect(TConnectionEvent handler) { fOnReconnect = std::move(handler); }
  // Receives pushed messages, on the thread that read them, under the
  // request lock: it must not post with the lock.
  void SetOnServerMessage(TOnSocketServerMessageEvent handler) {
    fOnServerMessage = std::move(handler);
  }

  ISessionDiagnostics* GetDiagnostics() const { return fDiagnostics.get(); }
  void SetDiagnostics(ISessionDiagnostics* diagnostics) { fDiagnostics = diagnostics; }

  // --- requests

  // Posts a built request and reads its reply into response. lock takes the
  // request lock for the exchange (false: the caller holds it already);
  // retry reconnects after the connection broke. Raises on any failure.
  void PostRequest(TSocketRequest& request, TSocketResponse& response, bool lock = true,
                   bool retry = true);
  // The short form: a request of that code with a copy of params (when
  // given), the stream (when given) as one attachment that stays the
  // caller's, posted with retry; the reply's results are appended to results
  // (when given).
  void PostRequest(std::int32_t request, IParameters* params, IParameters* results,
                   TStream* stream = nullptr, bool encoded = false, std::int64_t transactionId = 0,
                   bool lock = true);
  // The number of threads waiting for the request lock right now (for
  // diagnostics and tests).
  int RequestLockWaiters() const { return requestLockWaiters_.load(); }

  // How long a reply may take, in ms; 0 waits without limit. Per connection:
  // a "root" login lifts the limit for its own connection only.
  int GetResponseTimeout() const { return responseTimeout_.load(); }
  void SetResponseTimeout(int timeoutMs) { responseTimeout_.store(timeoutMs); }

  // The server's time of the last reply plus the local time passed since its
  // request began: an estimate of the server's clock (UTC).
  TDateTime GetServerTime() const;
  TDateTime GetLastRequestAt() const { return fServerTime; }

  // --- keep-alive and pushed messages

  bool GetKeepAlive() const { return fKeepAlive.load(); }
  // Stores the switch; on an open connection the keep-alive timer starts or
  // stops at once. Connect applies it after every connect.
  void SetKeepAlive(bool value);
  bool GetEnableServerMessages() const { return fEnableServerMessages.load(); }
  // Stores the switch; Connect applies it.
  void SetEnableServerMessages(bool value) { fEnableServerMessages.store(value); }
  // Reads pushed messages under the request lock when the connection is
  // open. Network failures are logged, not raised.
  void ProcessServerMessages();

  // The period of keep-alive requests (kKeepAliveIntervalMs unless set); a
  // running keep-alive takes a new value up at its next period.
  std::uint32_t GetKeepAliveInterval() const { return keepAliveInterval_.load(); }
  void SetKeepAliveInterval(std::uint32_t ms);

  // What the timers were doing when asked; nothing for a timer that does
  // not exist (for diagnostics and tests).
  std::optional<TThreadTimerState> KeepAliveTimer();
  std::optional<TThreadTimerState> ServerMessagesTimer();

 protected:
  // Called after each successful connect; does nothing.
  virtual void OnConnected() {}
  // Called when this object closes an open connection; calls OnDisconnect.
  virtual void OnDisconnected();

 private:
  // Holds the request lock for a scope and notes its holder, so that a
  // nested post with the lock raises instead of deadlocking.
  class TRequestLock;
  bool HoldsRequestLock() const { return requestLockHolder_.load() == CurrentThreadID(); }

  // One or two attempts of the exchange, under the lock when asked.
  void Exchange(TSocketRequest& request, TSocketResponse& response, bool retry);
  // One attempt; sent tells whether the request went out in full.
  void Attempt(TSocketRequest& request, TSocketResponse& response, bool& sent);
  // Raises the server's error when the reply says it failed.
  void CheckSuccess(TSocketResponse& response);
  // The session-ended path: tells OnServerMessage, then raises ESessionEnded.
  [[noreturn]] void SessionEnded(const EBaseError& error);
  // Reads what waits in the input buffer as pushed messages.
  void ReadServerMessages();
  void DeliverServerMessage(std::string_view text);
  // Reads the server's handshake answer: one complete JSON object.
  std::string ReadHandshakeReply();
  // Sets up an open transport and runs the handshake.
  void Handshake(TConnectionReason reason);

  void ApplyTimers();
  void StartKeepAlive();
  void StartServerMessages();
  // Makes the timer of the slot when there is none, then enables it.
  void StartTimer(std::unique_ptr<TThreadTimer>& slot, std::uint32_t intervalMs,
                  TThreadTimerCallback onTimer);
  // Takes the timer out of its slot and frees it (outside timerSync_).
  void StopTimer(std::unique_ptr<TThreadTimer>& slot);
  // A keep-alive stop that a pushed message asked for while the request
  // lock was held, done once it is released.
  void ApplyPendingKeepAliveStop();
  void OnKeepAliveTimer();
  void OnServerMessagesTimer();

  TDateTime fServerTime;
  TDateTime fServerTimeStart;
  TDateTime fLastConnected;
  std::string fHost;
  std::uint16_t fPort = kDefaultPort;
  bool fUsingSSL = true;
  TWireTransport transport_;
  std::mutex fRequestSync;
  std::atomic<TThreadID> requestLockHolder_{0};
  std::atomic<int> requestLockWaiters_{0};
  TConnectionEvent fOnReconnect;
  TConnectionEvent fOnConnect;
  TConnectionEvent fOnDisConnect;
  TOnSocketServerMessageEvent fOnServerMessage;
  std::atomic<std::int64_t> fServerConnectionID{0};
  std::int64_t fClientConnectionID = 0;
  std::string fApplicationType;
  std::atomic<bool> fKeepAlive{false};
  std::atomic<bool> keepAliveStopPending_{false};
  std::atomic<bool> fEnableServerMessages{false};
  std::mutex timerSync_;  // guards the two timer slots
  std::unique_ptr<TThreadTimer> fKeepAliveTimer;
  std::atomic<std::uint32_t> keepAliveInterval_{kKeepAliveIntervalMs};
  std::unique_ptr<TThreadTimer> fServerMessagesTimer;
  RefPtr<ISessionDiagnostics> fDiagnostics;
  std::atomic<int> responseTimeout_{kDefaultResponseTimeoutMs};
  // Set while a reconnect runs: posts made meanwhile do not reconnect again.
  bool reconnecting_ = false;
  // Bytes taken from the transport after the handshake answer: the start of
  // a pushed message.
  std::string pending_;
};

}  // namespace orv
