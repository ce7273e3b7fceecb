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
//
// The class is a facade over three parts with one job each: the reader of
// whole JSON objects (communication/json_object_reader.h) for the handshake
// answer and pushed messages, the schedule of keep-alive and polling
// (communication/connection_schedule.h), and the request exchange with its
// lock and retry policy (communication/request_exchange.h).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/data/parameters.h"
#include "common/exceptions.h"
#include "common/server_message.h"
#include "communication/connection_info.h"
#include "communication/connection_schedule.h"
#include "communication/json_object_reader.h"
#include "communication/request_exchange.h"
#include "communication/socket_request.h"
#include "communication/wire_transport.h"
#include "rtl/date_time.h"
#include "rtl/stream.h"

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
  static constexpr int kDefaultResponseTimeoutMs = TRequestExchange::kDefaultResponseTimeoutMs;
  static constexpr std::uint32_t kKeepAliveIntervalMs = TConnectionSchedule::kKeepAliveIntervalMs;
  static constexpr std::uint32_t kServerMessagesIntervalMs =
      TConnectionSchedule::kServerMessagesIntervalMs;
  static constexpr std::int32_t kKeepAliveRequest = 220;
  static constexpr std::string_view kSessionEndedErrorCode =
      TRequestExchange::kSessionEndedErrorCode;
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
  // Opens a second way into a session that another connection holds (even
  // one stuck in the middle of a request): a connect whose handshake
  // presents the session's server connection id as a reconnect does. No
  // handler and no timer runs; the connection never reconnects, and every
  // wait of the connect, the handshake and the replies on it ends by the
  // deadline. tls false: as Connect, plain TCP where allowed.
  void Join(std::int64_t serverConnectionId, bool tls,
            std::chrono::steady_clock::time_point deadline);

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

  // How long a reply may take, in ms; 0 waits without limit. Per connection:
  // a "root" login lifts the limit for its own connection only.
  int GetResponseTimeout() const { return exchange_.ResponseTimeout(); }
  // Whether a request of the transaction lost its reply (asking forgets it).
  bool TakeLostReply(std::int64_t transactionId) { return exchange_.TakeLostReply(transactionId); }
  void SetResponseTimeout(int timeoutMs) { exchange_.SetResponseTimeout(timeoutMs); }
  // How long the TLS handshake of the next connect may take, in ms; 0 for
  // WireTimeLimits' own.
  void SetTlsHandshakeTimeout(int timeoutMs) { transport_.SetTlsHandshakeTimeout(timeoutMs); }

  // The server's time of the last reply plus the local time passed since its
  // request began: an estimate of the server's clock (UTC).
  TDateTime GetServerTime() const { return exchange_.ServerTime(); }
  TDateTime GetLastRequestAt() const { return exchange_.LastRequestAt(); }

  // --- keep-alive and pushed messages

  bool GetKeepAlive() const { return schedule_.KeepAlive(); }
  // Stores the switch; on an open connection the keep-alive timer starts or
  // stops at once. Connect applies it after every connect.
  void SetKeepAlive(bool value);
  bool GetEnableServerMessages() const { return schedule_.EnableServerMessages(); }
  // Stores the switch; Connect applies it.
  void SetEnableServerMessages(bool value) { schedule_.SetEnableServerMessages(value); }
  // Reads pushed messages under the request lock when the connection is
  // open. Network failures are logged, not raised.
  void ProcessServerMessages();

  // The period of keep-alive requests (kKeepAliveIntervalMs unless set); a
  // running keep-alive takes a new value up at its next period.
  std::uint32_t GetKeepAliveInterval() const { return schedule_.KeepAliveInterval(); }
  void SetKeepAliveInterval(std::uint32_t ms) { schedule_.SetKeepAliveInterval(ms); }

 protected:
  // Called after each successful connect; does nothing.
  virtual void OnConnected() {}
  // Called when this object closes an open connection; calls OnDisconnect.
  virtual void OnDisconnected();

 private:
  // Tests look at the parts' state through their peer.
  friend class TSocketClientConnectionPeer;
  // What the request exchange sees of this connection.
  class TLine final : public IRequestLine {
   public:
    explicit TLine(TSocketClientConnection& connection) : connection_(connection) {}
    TWireTransport& Transport() override { return connection_.transport_; }
    std::string ClassName() const override { return connection_.ClassName(); }
    const std::string& Host() const override { return connection_.fHost; }
    std::uint16_t Port() const override { return connection_.fPort; }
    std::int64_t ClientConnectionID() const override { return connection_.fClientConnectionID; }
    std::int64_t ServerConnectionID() const override { return connection_.fServerConnectionID; }
    void ReadServerMessages() override { connection_.ReadServerMessages(); }
    void Reconnect() override { connection_.Reconnect(); }

   private:
    TSocketClientConnection& connection_;
  };
  using TRequestLock = TRequestExchange::TLock;

  // The session-ended path: tells OnServerMessage, then raises ESessionEnded.
  [[noreturn]] void SessionEnded(const EBaseError& error);
  // Reads what waits in the input buffer as pushed messages.
  void ReadServerMessages();
  void DeliverServerMessage(std::string_view text);
  // Reads the server's handshake answer: one complete JSON object.
  std::string ReadHandshakeReply();
  // Reads into serverTexts_ until its first object is whole (Complete) or
  // nothing is buffered (Blank, when blankEnds); raises through fail for
  // text that is no object, one too long or one not whole timeoutMs after
  // start (0: no limit).
  using TReadFailure = std::function<void(TJsonObjectReader::TState state)>;
  TJsonObjectReader::TState ReadObject(int timeoutMs, std::chrono::steady_clock::time_point start,
                                       bool blankEnds, const TReadFailure& fail);
  // Sets up an open transport and runs the handshake.
  void Handshake(TConnectionReason reason);
  // The keep-alive tick: a keep-alive request while connected.
  void OnKeepAliveTimer();

  TDateTime fLastConnected;
  std::string fHost;
  std::uint16_t fPort = kDefaultPort;
  bool fUsingSSL = true;
  TWireTransport transport_;
  TConnectionEvent fOnReconnect;
  TConnectionEvent fOnConnect;
  TConnectionEvent fOnDisConnect;
  TOnSocketServerMessageEvent fOnServerMessage;
  std::atomic<std::int64_t> fServerConnectionID{0};
  std::int64_t fClientConnectionID = 0;
  std::string fApplicationType;
  RefPtr<ISessionDiagnostics> fDiagnostics;
  // Set while a reconnect runs: posts made meanwhile do not reconnect again.
  bool reconnecting_ = false;
  // A joined connection serves one short errand by a deadline: it never
  // reconnects. Its end; unset for every other connection.
  std::optional<std::chrono::steady_clock::time_point> joinedUntil_;
  // The server's texts without a length prefix: the handshake answer, then
  // the messages it pushes between replies.
  TJsonObjectReader serverTexts_{std::size_t(TransferLimits().MaxJsonFrameBytes)};
  TLine line_{*this};
  TRequestExchange exchange_{line_};
  // Last, so that its timers stop first: their ticks use the rest.
  TConnectionSchedule schedule_{[this] { OnKeepAliveTimer(); },
                                [this] { ProcessServerMessages(); }};
};

}  // namespace orv
