#pragma once
// TLS over a connected socket, mostly its client side; the server side
// serves the debugger's optional wss:// listener. OpenSSL stays inside
// tls_session.cc: nothing else of the program includes its headers.
//
// The session drives OpenSSL through two memory buffers and does the socket
// I/O itself, so waits keep their time-outs, a read can take what has
// arrived without waiting, and a write to a vanished peer is an error
// rather than a SIGPIPE.
//
// The server's certificate is checked against the system's CA store and
// OpenSSL's standard SSL_CERT_FILE / SSL_CERT_DIR (a private CA), and it must
// name the host in its subject alternative names: a DNS name for host names,
// an IP address for numeric hosts (the common name does not count).
// Host names are also sent as SNI. TLS 1.2 is the oldest version accepted.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "rtl/socket.h"

// OpenSSL's SSL_CTX, declared here so that its header stays out.
struct ssl_ctx_st;

namespace orv {

// Loads OpenSSL and its configuration on the calling thread, as the first
// TLS session would. A program that lets other users of the library start
// on other threads (node's start) calls it before them, so that the
// configuration in force is the one the sessions load, whichever thread
// comes first. A failure here shows again when a session is set up, which
// raises it.
void InitializeTls() noexcept;

struct TSslContextDeleter {
  void operator()(::ssl_ctx_st* context) const noexcept;
};

// The certificate and private key of a TLS server (PEM files), TLS 1.2 at
// least. Raises ETlsError when they cannot be read or do not belong
// together.
class TTlsServerContext {
 public:
  TTlsServerContext(const std::string& certificateFile, const std::string& keyFile);
  TTlsServerContext(const TTlsServerContext&) = delete;
  TTlsServerContext& operator=(const TTlsServerContext&) = delete;
  ~TTlsServerContext();

 private:
  friend class TTlsSession;
  std::unique_ptr<::ssl_ctx_st, TSslContextDeleter> context_;
};

class TTlsSession {
 public:
  // Prepares the session for the server host (a name or a numeric address)
  // on a connected socket, which must outlive the session; nothing is sent
  // yet. With verify false the certificate is not checked at all. endpoint
  // ("host:port") names the server in error messages.
  TTlsSession(TSocket& socket, std::string_view host, std::string endpoint, bool verify);
  // The server side of a session with a client at endpoint ("host:port"),
  // on an accepted socket that must outlive the session.
  TTlsSession(TSocket& socket, const TTlsServerContext& context, std::string endpoint);
  TTlsSession(const TTlsSession&) = delete;
  TTlsSession& operator=(const TTlsSession&) = delete;
  ~TTlsSession();

  // Runs the handshake, which must be over within timeoutMs as a whole (0
  // or less: no limit). Raises ETlsVerifyError when the certificate or its
  // name did not check out, ETlsNotSpokenError when the server does not
  // speak TLS (it closed or reset the connection at our greeting without a
  // byte, or answered with bytes that are no TLS record),
  // ETlsHandshakeError when a server that answered in TLS broke the
  // handshake off (an alert, a cut connection, a version we refuse),
  // ETransportTimeout when it did not finish in time.
  void Handshake(int timeoutMs);

  // Appends the plain text that can be had without waiting: what OpenSSL
  // holds and what the socket has received (at most maxBytes of it are
  // taken from the socket). Returns false once the server has ended the
  // stream; what came before the end is still appended. Raises
  // ETransportSocketError for a broken TLS stream and ESocketError for a
  // failed socket read.
  bool ReadAvailable(std::string& appendTo, std::size_t maxBytes);

  // Encrypts and sends every byte. Raises ETransportSocketError when TLS
  // refuses and ESocketError when the socket write fails; roomWait decides
  // how long a full send queue is waited for (TSocket::WriteAll).
  void WriteAll(std::string_view data, const TSocket::TWriteWait& roomWait = {});

  // The encrypted bytes taken from the socket so far: what shows that the
  // server is sending while no record is complete yet.
  std::uint64_t ReceivedBytes() const noexcept;
  // Whether part of a record has come and waits for its rest.
  bool HasPartialRecord() const noexcept;

  // The negotiated protocol ("TLSv1.3"); empty before the handshake.
  std::string ProtocolVersion() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace orv
