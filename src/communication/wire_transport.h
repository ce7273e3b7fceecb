#pragma once
// The byte transport under a server connection: one TCP connection to the
// server, TLS unless the server does not speak it and plain TCP is allowed,
// with an input buffer, reads with a time-out, length-prefixed frames and a
// "connected?" question that notices bytes the server pushed.
//
//   TWireTransport transport;
//   transport.Connect("server.example", 8090);
//   transport.Write("ORVAnDEl" + hello);
//   transport.ReadOnce();                       // the server's answer
//   std::string reply = transport.TakeInputBuffer();
//   transport.WriteFrame(requestJson);
//   std::string answer = transport.ReadFrame(kMaxFrame);
//
// TLS rules (environment variables are read at every Connect):
// - The server's certificate is verified against the system's CA store, or
//   a private CA named by OpenSSL's SSL_CERT_FILE / SSL_CERT_DIR, and must
//   name the host. ORVANDEL_TLS_VERIFY=0 turns the check off, with a warning
//   in the log.
// - A server that does not speak TLS (it closes or resets the connection at
//   the greeting, or answers with bytes that are no TLS record) is reached
//   over plain TCP only when ORVANDEL_ALLOW_PLAIN=1 is set, with a warning
//   in the log; without it the error names that variable. A certificate
//   that fails the check, a TLS alert or a handshake broken off after the
//   server's first TLS record never leads to plain TCP: anyone on the path
//   could otherwise force the password into the clear.
// - Once a transport has fallen back to plain TCP it stays plain for its
//   life, reconnects included.
//
// Every connection has Nagle's algorithm off and TCP keep-alive probes after
// 5 s of silence, 1 s apart.
//
// Time-outs are in milliseconds; 0 or less means no limit. A read time-out
// limits each wait for more bytes, not the whole read. What has to be whole
// has one deadline instead, so that a peer that sends a byte now and then
// cannot hold the reader for ever: the TLS handshake (WireTimeLimits), a
// reply between BeginReply and EndReply, and a whole request between
// BeginRequest and EndRequest (its writes, then its reply). A reply without
// a deadline may take as long as the server needs before its first byte,
// but from then on it must bring at least ReplyMinBytesPerWindow bytes in
// every ReplyRateWindowMs; the writes of a request without a deadline must
// get as many bytes taken by the server in every such window.
//
// One thread at a time uses a transport (the connection's request lock
// serialises them). Errors are ETransportError and its descendants
// (communication/transport_errors.h).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "communication/transport_errors.h"
#include "rtl/socket.h"
#include "rtl/stream.h"

namespace orv {

class TTlsSession;

// A read time-out of no limit.
inline constexpr int kNoReadTimeout = 0;

// The time limits of every transport of the process, in milliseconds
// (settings of the "Limits" node, read where the transfer caps are).
struct TWireTimeLimits {
  // The whole TLS handshake.
  std::int64_t TlsHandshakeTimeoutMs = 30000;
  // The least pace of a reply that has no deadline, once it has begun.
  std::int64_t ReplyRateWindowMs = 60000;
  std::int64_t ReplyMinBytesPerWindow = 1024;
};

TWireTimeLimits& WireTimeLimits();

class TWireTransport {
 public:
  // Reads during the connect and TLS phase wait this long unless changed.
  static constexpr int kDefaultReadTimeoutMs = 6000;
  static constexpr int kDefaultConnectTimeoutMs = 30000;
  static constexpr int kKeepAliveIdleSeconds = 5;
  static constexpr int kKeepAliveIntervalSeconds = 1;
  // The largest payload a frame's signed 32-bit length can announce.
  static constexpr std::int64_t kMaxFrameLength = 2147483647;

  // Whether Connect may fall back to plain TCP (when the variable allows).
  enum class TFallback { Allowed, None };

  TWireTransport();
  TWireTransport(const TWireTransport&) = delete;
  TWireTransport& operator=(const TWireTransport&) = delete;
  ~TWireTransport();

  // --- connection

  // Closes any open connection, then connects to host (a name or numeric
  // address) and port: TLS first, unless this transport already fell back
  // to plain TCP. The TLS handshake must be over within its limit
  // (SetTlsHandshakeTimeout).
  // fallback None (a reconnect) keeps the current mode whatever happens.
  // Raises ETransportSocketError (host unknown, connection refused),
  // ETransportTimeout, ETlsVerifyError, ETlsNotSpokenError, ETlsHandshakeError,
  // ETlsError.
  void Connect(std::string_view host, std::uint16_t port, TFallback fallback = TFallback::Allowed);
  // Closes the connection without telling the server (no TLS goodbye) and
  // drops unread input. Nothing happens when it is not open.
  void Disconnect() noexcept;
  // Reads what the server has sent without waiting (so bytes it pushed land
  // in the input buffer), then answers whether the connection can still be
  // used: it is open and either the server has not ended it or unread input
  // is left. Any error answers false.
  bool Connected();
  // Whether a connection is open on this side, without reading anything:
  // the server may have ended it meanwhile (Connected tells).
  bool IsOpen() const noexcept { return socket_.Valid(); }
  // False once a connect fell back to plain TCP.
  bool UsingTLS() const noexcept { return usingTLS_; }
  // The negotiated TLS version ("TLSv1.3"); empty over plain TCP or when
  // not connected.
  std::string TlsVersion() const;

  const std::string& Host() const noexcept { return host_; }
  std::uint16_t Port() const noexcept { return port_; }
  // The local numeric address of the open connection ("127.0.0.1"); empty
  // when not connected.
  std::string LocalAddress() const;

  int ReadTimeout() const noexcept { return readTimeout_; }
  void SetReadTimeout(int timeoutMs) noexcept { readTimeout_ = timeoutMs; }
  int ConnectTimeout() const noexcept { return connectTimeout_; }
  void SetConnectTimeout(int timeoutMs) noexcept { connectTimeout_ = timeoutMs; }
  // The limit of the whole TLS handshake of this transport; 0 or less:
  // WireTimeLimits().TlsHandshakeTimeoutMs.
  void SetTlsHandshakeTimeout(int timeoutMs) noexcept { tlsHandshakeTimeout_ = timeoutMs; }

  // --- input buffer

  bool InputBufferIsEmpty() const noexcept { return inputPos_ == input_.size(); }
  // Takes every unread byte of the input buffer.
  std::string TakeInputBuffer();
  // One read into the input buffer: waits at most timeoutMs for bytes, then
  // appends what has arrived. Returns the count appended, 0 when nothing
  // came in time. Raises ETransportClosed when the server has ended the
  // connection and nothing more came.
  std::size_t ReadOnce(int timeoutMs);
  std::size_t ReadOnce() { return ReadOnce(readTimeout_); }
  // Appends what has arrived (for TLS: what OpenSSL holds and what the
  // socket has; at most 16 MiB) without waiting. Returns the count appended;
  // the end of the connection is not an error here (Connected tells).
  std::size_t ReadWaiting();

  // --- reading and writing

  // From here to EndRequest the writes and the reply after them make up one
  // request, which must be over within timeoutMs (0 or less: no deadline,
  // but the least pace of WireTimeLimits for what the server takes, and
  // for its reply once begun). A write the server does not take in time
  // raises ETransportTimeout.
  void BeginRequest(int timeoutMs);
  void EndRequest() noexcept;

  // From here to EndReply the reads make up one reply, which must be whole
  // within timeoutMs (0 or less: no deadline, but the least pace of
  // WireTimeLimits once its first byte has come); within a request, also
  // within what is left of the request's deadline. ReadTimeout does not
  // count meanwhile.
  void BeginReply(int timeoutMs);
  void EndReply() noexcept;

  // Exactly size bytes, from the input buffer first. Raises
  // ETransportTimeout when a wait for more exceeds ReadTimeout (in a reply:
  // when the reply passes its deadline or falls below its pace) and
  // ETransportClosed when the connection ends first.
  void ReadExact(void* buffer, std::size_t size);
  std::string ReadBytes(std::size_t size);
  // Writes every byte.
  void Write(std::string_view data);

  // --- frames: a signed 32-bit big-endian length, then that many bytes

  // Raises EFrameError for a payload longer than kMaxFrameLength, before
  // anything is written.
  void WriteFrame(std::string_view payload);
  // The stream's bytes from its position to its end, read in pieces.
  void WriteFrame(TStream& stream);
  // Reads one frame. A negative length, or one above maxLength, raises
  // EFrameError; the payload stays unread, so the connection is then out of
  // step and should be closed.
  std::string ReadFrame(std::int64_t maxLength);
  // Reads one frame into target at its position, growing it to the
  // announced length first; the position ends after the payload. Returns
  // the payload length.
  std::int64_t ReadFrame(TStream& target, std::int64_t maxLength);
  // ReadFrame(TStream&) in two steps, for a reader that picks the target by
  // the length: the frame's length, checked as ReadFrame checks it, then
  // exactly that many bytes into target at its position (grown first).
  std::int64_t ReadFrameLength(std::int64_t maxLength);
  void ReadFramePayload(TStream& target, std::int64_t length);

 private:
  // Opens one TCP connection in the current mode.
  void Open(bool tls);
  // Appends what can be had without waiting, at most maxBytes from the
  // socket; notes the end of the stream.
  std::size_t ReadAvailable(std::size_t maxBytes);
  // Hands exactly size bytes to sink, piece by piece as they arrive, with
  // the time-out and end-of-stream errors of ReadExact.
  void ReadChunks(std::size_t size, const std::function<void(std::string_view)>& sink);
  // Waits for more bytes of the reply in progress, within its limits.
  void ReadMoreOfReply();
  // Raises when the reply in progress has passed its deadline or fell below
  // its pace; otherwise how long the next wait for it may last.
  int ReplyWait();
  // The reply has begun: its first window of pace starts now.
  void StartReplyPace(std::uint64_t arrived);
  // Asked by the socket when a write of a request finds no room: raises
  // when the request has passed its deadline or the server took too little
  // in the last window; otherwise how long to wait for room.
  int SendWait(std::size_t written);
  void CheckOpen() const;
  // "host:port" for messages.
  std::string Endpoint() const;

  std::string host_;
  std::uint16_t port_ = 0;
  bool usingTLS_ = true;
  bool peerEnded_ = false;  // the server ended the stream
  int readTimeout_ = kDefaultReadTimeoutMs;
  int connectTimeout_ = kDefaultConnectTimeoutMs;
  int tlsHandshakeTimeout_ = 0;
  TSocket socket_;
  std::unique_ptr<TTlsSession> tls_;  // while connected over TLS
  // The reply in progress, between BeginReply and EndReply.
  struct TReply {
    bool active = false;
    int timeoutMs = 0;  // > 0: the whole reply's limit
    std::chrono::steady_clock::time_point deadline;
    bool begun = false;  // a byte of it has come
    std::chrono::steady_clock::time_point windowStart;
    std::uint64_t windowBytes = 0;
    std::uint64_t received = 0;  // receivedBytes_ when last looked at
  } reply_;
  // The request in progress, between BeginRequest and EndRequest.
  struct TRequest {
    bool active = false;
    int timeoutMs = 0;  // > 0: the whole request's limit
    std::chrono::steady_clock::time_point deadline;
    std::chrono::steady_clock::time_point windowStart;
    std::uint64_t windowBytes = 0;  // taken by the server in this window
    std::uint64_t sent = 0;         // taken by the server in all
  } request_;
  // Bytes taken from the socket (over TLS: encrypted), complete or not.
  std::uint64_t receivedBytes_ = 0;
  std::string input_;                 // received bytes; unread from inputPos_
  std::size_t inputPos_ = 0;
};

}  // namespace orv
