#pragma once
// The DevTools server's network side: a TCP server on the loopback
// addresses that answers the DevTools discovery requests with HTTP/1.0
// replies and upgrades a connection to a WebSocket on request. Each
// connection is served on a thread of its own through three hooks (connect,
// execute pass, disconnect) that a derived server implements.
//
// The debugger gives whoever reaches it the power to run code as the user,
// so the server is reachable from this machine only, and from no web page:
// - it listens on 127.0.0.1 and ::1, never on other addresses;
// - it answers only requests whose Host header is "localhost" or a loopback
//   address literal, with an optional port (a web page that rebinds its own
//   domain name to 127.0.0.1 still sends that name);
// - it upgrades only requests without an Origin header or from the
//   browser's own DevTools front end ("devtools://devtools"), and only for
//   the path of its target id, which is random for every server.
// The URLs of the discovery replies are computed for each request from that
// request's own Host header.
//
// Peers are not trusted with the server's resources either: a request head
// must arrive whole within RequestTimeout (10 s), which also bounds how
// long a connection waits for its next request after a reply; at most 16
// connections may wait for an upgrade at once, further ones are closed at
// once; a malformed head (a bare LF, Host or Origin twice, a WebSocket key
// that is not 16 bytes in Base64) gets 400 and the connection ends. A reply
// with a body keeps the connection for the client's next request; a reply
// without one ends it, since the end of the connection is then the end of
// the reply.
//
// InitSSL makes the server speak TLS (https:// and wss://).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/devtools/connection_io.h"
#include "common/limit_settings.h"
#include "communication/tls_session.h"
#include "communication/transport_errors.h"
#include "rtl/socket.h"
#include "rtl/text.h"

namespace orv {

// The Sec-WebSocket-Accept value that answers a client's Sec-WebSocket-Key:
// base64 of the SHA-1 of the key followed by the protocol's fixed GUID.
std::string WebSocketAcceptKey(std::string_view key);

// What a DevTools client may send. New servers take their cap from here.
struct TWebSocketLimits {
  // Bytes of one WebSocket message.
  std::size_t MaxMessageSize = std::size_t{256} << 20;
};
TWebSocketLimits& WebSocketLimits();

// Sets the cap from the settings node of the caps (common/limit_settings.h):
// "MaxDevToolsMessageSize".
void UseWebSocketLimitsOf(ISettingsStorage& limitsNode);

class TWebSocketServer {
 public:
  // Request headers by name; names compare without regard to case.
  using THeaders =
      std::unordered_map<std::string, std::string, CaseInsensitiveHash, CaseInsensitiveEqual>;

  // The host and port a request's Host header names.
  struct THostAndPort {
    std::string Host;  // "localhost", "127.0.0.1", "[::1]"
    std::optional<std::uint16_t> Port;
  };

  static constexpr std::uint16_t kDefaultPort = 9222;
  // The longest request header block the server reads.
  static constexpr std::size_t kMaxRequestSize = 16384;
  // How long a request head may take to arrive whole.
  static constexpr int kRequestTimeoutMs = 10000;
  // How many connections may wait for an upgrade at once.
  static constexpr std::size_t kMaxAwaitingUpgrade = 16;

  TWebSocketServer();
  TWebSocketServer(const TWebSocketServer&) = delete;
  TWebSocketServer& operator=(const TWebSocketServer&) = delete;
  // Deactivates. A derived server deactivates in its own destructor already,
  // because the connection threads call its hooks.
  virtual ~TWebSocketServer();

  // The port to listen on; 0 takes any free port. Set while inactive.
  std::uint16_t DefaultPort() const { return fDefaultPort; }
  void SetDefaultPort(std::uint16_t port);
  // The port in use while active, else DefaultPort.
  std::uint16_t Port() const;

  // Activating listens on the loopback addresses and raises ESocketError
  // when the port cannot be taken. Deactivating stops listening, closes
  // every connection and returns once each has run its disconnect hook. Not
  // to be called from a connection's own thread.
  bool Active() const { return fActive; }
  void SetActive(bool active);

  // Makes the server speak TLS with the certificate and private key (PEM
  // files), TLS 1.2 at least; an active server is restarted for it. Raises
  // ETlsError when the files do not make a usable pair (the server then
  // stays as it was).
  void InitSSL(const std::string& certificateFile, const std::string& keyFile);
  bool UsingSSL() const { return fTls != nullptr; }

  // How long a request head may take (kRequestTimeoutMs unless changed).
  int RequestTimeout() const { return fRequestTimeoutMs.load(); }
  void SetRequestTimeout(int timeoutMs) { fRequestTimeoutMs = timeoutMs; }

  // The id of the one debugging target, random for every server.
  const std::string& TargetId() const { return fTargetId; }
  // The module path written into the target's url; empty by default.
  std::string jsModule() const;
  void SetJsModule(std::string path);
  // The engine version written into the version document.
  std::string v8Version() const;
  void SetV8Version(std::string version);
  // The longest message a client may send; a longer one ends its connection.
  std::size_t MaxMessageSize() const { return fMaxMessageSize.load(); }
  void SetMaxMessageSize(std::size_t size) { fMaxMessageSize = size; }
  // Where a client reaches the target directly: "ws://127.0.0.1:<port>/<id>"
  // ("wss://" with TLS).
  std::string WebSocketDebuggerUrl() const;

  // The reason phrase of an HTTP status code ("Unknown Response Code" for
  // one the table does not hold).
  static std::string_view ReasonPhrase(int code);
  // The same lookup under the name the server's interface has always had.
  static std::string_view SetResponseNo(int code) { return ReasonPhrase(code); }
  // Writes one HTTP/1.0 reply in one piece. Raises ESocketError.
  static void WriteWebResponse(TConnectionIO& io, int code, std::string_view contentType,
                               std::string_view body);

  // The headers of a request: each line "name: value" after the request
  // line; a repeated name keeps its last value. False when the head is
  // malformed: a line broken by a bare CR or LF, or Host or Origin twice.
  static bool HeadersParse(std::string_view request, THeaders& headers);
  // True for a Sec-WebSocket-Key of 16 bytes in Base64.
  static bool IsValidWebSocketKey(std::string_view key);
  // True for a WebSocket upgrade request.
  static bool IfWebSocketRequest(const THeaders& headers);
  // Checks a Host header value: "localhost" or a loopback address literal
  // (127.x.y.z in plain dotted decimal, or "[::1]"), with an optional
  // decimal port. Anything else, names that merely resolve to a loopback
  // address included, gives nothing.
  static std::optional<THostAndPort> CheckForHostAndPort(std::string_view value);
  // True for an upgrade's Origin header that may drive the debugger: the
  // browser's DevTools front end. Web origins, "null" included, may not.
  static bool IsAllowedOrigin(std::string_view origin);

  // The discovery documents, for a request that named host and port.
  std::string VersionDocument() const;
  std::string TargetListDocument(std::string_view host, std::uint16_t port) const;

 protected:
  // The hooks, each on the connection's own thread. DoExecute is called
  // again and again for as long as it returns true; then the connection
  // ends with DoDisconnect. A hook that raises ends its connection.
  // DoConnect runs the TLS handshake when InitSSL was called.
  virtual void DoConnect(TConnectionIO& io);
  virtual bool DoExecute(TConnectionIO& io) = 0;
  virtual void DoDisconnect(TConnectionIO& io);

  // What serving one HTTP request came to.
  enum class THttpOutcome {
    Answered,  // a reply went out; the connection waits for the next request
    Finished,  // a refusal or a reply without a body went out; the connection ends
    Upgraded,  // the 101 reply went out; the connection speaks WebSocket now
    Closed,    // the peer ended the connection, or no whole request came in time
  };
  // Reads one request and answers it: a discovery document, a refusal, or
  // the upgrade to a WebSocket.
  THttpOutcome ServeHttpRequest(TConnectionIO& io);

  // Attaches data to a connection (or detaches it with nullptr) under the
  // connection-list lock, so that FindConnection sees it whole.
  void SetConnectionData(TConnectionIO& io, std::shared_ptr<void> data);
  // The first live connection that match accepts; match runs under the
  // connection-list lock and must not block.
  std::shared_ptr<TConnectionIO> FindConnection(
      const std::function<bool(const TConnectionIO&)>& match) const;

 private:
  struct TConnectionThread {
    std::thread Thread;
    std::shared_ptr<std::atomic<bool>> Finished;
  };

  void Activate();
  void Deactivate();
  void AcceptLoop();
  // Serves a new connection on a thread of its own (accept thread only).
  void StartConnection(const std::shared_ptr<TConnectionIO>& io);
  void RunConnection(const std::shared_ptr<TConnectionIO>& io);
  // Joins the threads of ended connections (accept thread only).
  void ReapFinished();
  std::string UpgradeReply(std::string_view key) const;

  const std::string fTargetId;
  std::uint16_t fDefaultPort = kDefaultPort;
  std::atomic<std::size_t> fMaxMessageSize{WebSocketLimits().MaxMessageSize};
  std::atomic<int> fRequestTimeoutMs{kRequestTimeoutMs};
  // Set by InitSSL while no connection runs; read by connection threads.
  std::shared_ptr<const TTlsServerContext> fTls;
  mutable std::mutex fSettingsLock;  // jsModule and v8Version
  std::string fJsModule;
  std::string fV8Version;

  std::mutex fActivationLock;  // SetActive against itself
  std::atomic<bool> fActive{false};
  std::atomic<std::uint16_t> fBoundPort{0};
  std::unique_ptr<TTcpListener> fListener;
  std::thread fAcceptThread;
  std::list<TConnectionThread> fThreads;  // the accept thread's, then Deactivate's

  mutable std::mutex fConnectionsLock;
  std::vector<std::shared_ptr<TConnectionIO>> fConnections;
  std::unordered_set<const TConnectionIO*> fAwaitingUpgrade;  // still speaking HTTP
};

}  // namespace orv
