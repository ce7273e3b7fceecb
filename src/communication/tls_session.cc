#include "communication/tls_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <vector>

#include "communication/transport_errors.h"
#include "rtl/text.h"

namespace orv {

void TSslContextDeleter::operator()(SSL_CTX* context) const noexcept { SSL_CTX_free(context); }

namespace {

struct TSslDeleter {
  void operator()(SSL* ssl) const noexcept { SSL_free(ssl); }
};

// Records larger than this are split by TLS anyway; writing in such pieces
// keeps the encrypted copy that waits for the socket small.
constexpr std::size_t kWriteChunk = 65536;
// Handshake messages are small; this bounds one read of them.
constexpr std::size_t kHandshakeRead = 1024 * 1024;

// The error codes OpenSSL queued on this thread, oldest first; the queue is
// empty afterwards.
std::vector<unsigned long> TakeErrorCodes() {
  std::vector<unsigned long> codes;
  while (unsigned long code = ERR_get_error()) codes.push_back(code);
  return codes;
}

// "wrong version number; ..." from the queued codes, or fallback when none.
std::string Reasons(const std::vector<unsigned long>& codes, std::string_view fallback) {
  std::string text;
  for (unsigned long code : codes) {
    const char* reason = ERR_reason_error_string(code);
    std::string part = reason ? reason : "error " + std::to_string(ERR_GET_REASON(code));
    if (text.find(part) != std::string::npos) continue;
    if (!text.empty()) text += "; ";
    text += part;
  }
  return text.empty() ? std::string(fallback) : text;
}

bool IsNumericAddress(const std::string& host) {
  in6_addr address{};
  return ::inet_pton(AF_INET, host.c_str(), &address) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

// Whether the first bytes a server sent begin a TLS record: a content type
// (ChangeCipherSpec, alert, handshake, application data, heartbeat) and
// the major version 3. Nothing at all is no TLS either.
bool StartsTlsRecord(std::string_view first) {
  if (first.empty()) return false;
  const auto type = static_cast<unsigned char>(first[0]);
  if (type < 20 || type > 24) return false;
  return first.size() < 2 || first[1] == '\x03';
}

bool HasReason(const std::vector<unsigned long>& codes, int library, int reason) {
  return std::any_of(codes.begin(), codes.end(), [&](unsigned long code) {
    return ERR_GET_LIB(code) == library && ERR_GET_REASON(code) == reason;
  });
}

}  // namespace

struct TTlsSession::TImpl {
  TSocket& socket;
  std::string peer;  // "server host:port", or "client host:port" on the server side
  bool verify;
  std::unique_ptr<SSL_CTX, TSslContextDeleter> context;
  std::unique_ptr<SSL, TSslDeleter> ssl;
  BIO* incoming = nullptr;   // encrypted bytes from the server; owned by ssl
  BIO* outgoing = nullptr;   // encrypted bytes for the server; owned by ssl
  bool socketEnded = false;  // the socket has delivered its end of stream
  bool streamEnded = false;  // TLS has delivered its end of stream
  std::string firstBytes;    // the first bytes the server sent (a few)
  std::uint64_t received = 0;  // encrypted bytes taken from the socket
  std::array<char, kWriteChunk> buffer;

  TImpl(TSocket& peer_socket, std::string peer_name, bool verify_peer)
      : socket(peer_socket), peer(std::move(peer_name)), verify(verify_peer) {}

  // The peer at the start of a sentence.
  std::string Peer() const { return char(AsciiUpper(peer[0])) + peer.substr(1); }

  // Memory buffers between OpenSSL and the socket, for a new ssl.
  void AttachBuffers() {
    incoming = BIO_new(BIO_s_mem());
    outgoing = BIO_new(BIO_s_mem());
    if (!incoming || !outgoing) {
      BIO_free(incoming);
      BIO_free(outgoing);
      RaiseSetup("no TLS buffers");
    }
    SSL_set_bio(ssl.get(), incoming, outgoing);
  }

  [[noreturn]] void RaiseSetup(std::string_view what) {
    throw ETlsError("Cannot set up TLS for " + peer + ": " + std::string(what) + " (" +
                    Reasons(TakeErrorCodes(), "unknown reason") + ")");
  }

  // Sends what OpenSSL has encrypted. Raises ESocketError.
  void Flush(const TSocket::TWriteWait& roomWait = {}) {
    for (;;) {
      int n = BIO_read(outgoing, buffer.data(), int(buffer.size()));
      if (n <= 0) return;
      socket.WriteAll(std::string_view(buffer.data(), std::size_t(n)), roomWait);
    }
  }

  // Hands what the socket has received (at most maxBytes) to OpenSSL without
  // waiting. At the end of the stream OpenSSL is told so, so that it reports
  // the end instead of waiting for more. Raises ESocketError.
  void Pull(std::size_t maxBytes) {
    if (socketEnded) return;
    std::string encrypted;
    bool open = socket.ReadBuffered(encrypted, maxBytes);
    received += encrypted.size();
    if (firstBytes.size() < 2)
      firstBytes += encrypted.substr(0, 2 - firstBytes.size());
    if (!encrypted.empty() &&
        BIO_write(incoming, encrypted.data(), int(encrypted.size())) != int(encrypted.size()))
      throw ETransportSocketError("TLS connection with " + peer +
                                  " failed: out of memory for received data");
    if (!open) {
      socketEnded = true;
      BIO_set_mem_eof_return(incoming, 0);
    }
  }

  [[noreturn]] void RaiseHandshakeFailure(const std::vector<unsigned long>& codes) {
    long result = SSL_get_verify_result(ssl.get());
    if (verify &&
        (result != X509_V_OK || HasReason(codes, ERR_LIB_SSL, SSL_R_CERTIFICATE_VERIFY_FAILED))) {
      std::string reason = result != X509_V_OK ? X509_verify_cert_error_string(result)
                                               : Reasons(codes, "certificate verify failed");
      throw ETlsVerifyError("The TLS certificate of " + peer + " was not accepted: " + reason +
                            ". A private certificate authority can be given in SSL_CERT_FILE "
                            "or SSL_CERT_DIR");
    }
    // An end of stream shows up as "unexpected eof"; say what it means.
    bool onlyEnded = std::all_of(codes.begin(), codes.end(), [](unsigned long code) {
      return ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
    });
    std::string reason = socketEnded && onlyEnded ? "the server closed the connection"
                                                  : Reasons(codes, "the handshake failed");
    RaiseBroken(reason);
  }

  // A server whose first bytes were TLS broke the handshake off (an alert,
  // a cut connection): that is an error and must never lead to plain TCP,
  // or anyone on the path could force it. Only a server that sent nothing
  // or no TLS record does not speak TLS.
  [[noreturn]] void RaiseBroken(const std::string& reason) {
    const std::string message = Peer() + " did not complete a TLS handshake (" + reason + ")";
    if (StartsTlsRecord(firstBytes)) throw ETlsHandshakeError(message);
    throw ETlsNotSpokenError(message);
  }
};

void InitializeTls() noexcept { OPENSSL_init_ssl(OPENSSL_INIT_LOAD_CONFIG, nullptr); }

TTlsSession::TTlsSession(TSocket& socket, std::string_view host, std::string endpoint, bool verify)
    : impl_(std::make_unique<TImpl>(socket, "server " + endpoint, verify)) {
  TImpl& s = *impl_;
  ERR_clear_error();
  s.context.reset(SSL_CTX_new(TLS_client_method()));
  if (!s.context) s.RaiseSetup("no TLS context");
  SSL_CTX* context = s.context.get();
  if (!SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION))
    s.RaiseSetup("cannot require TLS 1.2");
  // A server that asks to renegotiate mid-stream would need reads inside
  // writes; nothing here needs renegotiation.
  SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION);
  if (verify) {
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    // The system store, or SSL_CERT_FILE / SSL_CERT_DIR when they are set.
    if (!SSL_CTX_set_default_verify_paths(context)) s.RaiseSetup("no certificate store");
  } else {
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
  }

  s.ssl.reset(SSL_new(context));
  if (!s.ssl) s.RaiseSetup("no TLS connection object");
  SSL* ssl = s.ssl.get();
  s.AttachBuffers();
  SSL_set_connect_state(ssl);

  std::string hostName(host);
  bool numeric = IsNumericAddress(hostName);
  // SNI carries names only; a numeric host is not sent.
  if (!numeric && !SSL_set_tlsext_host_name(ssl, hostName.c_str()))
    s.RaiseSetup("invalid host name");
  if (verify) {
    if (numeric) {
      if (!X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), hostName.c_str()))
        s.RaiseSetup("invalid address");
    } else {
      // Names count only in the subject alternative names, as browsers
      // have it; the common name is never taken for a host name.
      SSL_set_hostflags(ssl,
                        X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
      if (!SSL_set1_host(ssl, hostName.c_str())) s.RaiseSetup("invalid host name");
    }
  }
}

TTlsSession::TTlsSession(TSocket& socket, const TTlsServerContext& context, std::string endpoint)
    : impl_(std::make_unique<TImpl>(socket, "client " + endpoint, false)) {
  TImpl& s = *impl_;
  ERR_clear_error();
  s.ssl.reset(SSL_new(context.context_.get()));
  if (!s.ssl) s.RaiseSetup("no TLS connection object");
  s.AttachBuffers();
  SSL_set_accept_state(s.ssl.get());
}

TTlsSession::~TTlsSession() = default;

TTlsServerContext::TTlsServerContext(const std::string& certificateFile,
                                     const std::string& keyFile) {
  auto fail = [&](std::string_view what) {
    throw ETlsError("Cannot set up a TLS server with " + certificateFile + " and " + keyFile +
                    ": " + std::string(what) + " (" + Reasons(TakeErrorCodes(), "unknown reason") +
                    ")");
  };
  ERR_clear_error();
  context_.reset(SSL_CTX_new(TLS_server_method()));
  if (!context_) fail("no TLS context");
  SSL_CTX* context = context_.get();
  if (!SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION)) fail("cannot require TLS 1.2");
  SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION);
  if (SSL_CTX_use_certificate_chain_file(context, certificateFile.c_str()) != 1)
    fail("the certificate cannot be read");
  if (SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
    fail("the private key cannot be read");
  if (SSL_CTX_check_private_key(context) != 1) fail("the key does not belong to the certificate");
}

TTlsServerContext::~TTlsServerContext() = default;

void TTlsSession::Handshake(int timeoutMs) {
  TImpl& s = *impl_;
  // One deadline for the whole handshake: a peer that sends a byte now and
  // then must not hold it open for ever.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const auto remaining = [&] {
    if (timeoutMs <= 0) return kInfiniteTimeout;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    return left > 0 ? int(left) : 0;
  };
  for (;;) {
    ERR_clear_error();
    int rc = SSL_do_handshake(s.ssl.get());
    int error = rc == 1 ? SSL_ERROR_NONE : SSL_get_error(s.ssl.get(), rc);
    std::vector<unsigned long> codes = TakeErrorCodes();
    try {
      // The next handshake message, or the alert that ends a failed one.
      s.Flush();
      if (error == SSL_ERROR_NONE) return;
      if (error != SSL_ERROR_WANT_READ) s.RaiseHandshakeFailure(codes);
      const int wait = remaining();
      if (wait == 0 || !s.socket.WaitReadable(wait))
        throw ETransportTimeout(s.Peer() + " did not complete the TLS handshake within " +
                                std::to_string(timeoutMs) + " ms");
      s.Pull(kHandshakeRead);
    } catch (const ESocketError& failure) {
      // A server that resets the connection at our greeting does not speak
      // TLS; one that resets it later broke the handshake off all the same.
      if (error != SSL_ERROR_NONE && error != SSL_ERROR_WANT_READ) s.RaiseHandshakeFailure(codes);
      std::string reason =
          failure.ErrorCode() == ECONNRESET ? "the server reset the connection" : failure.Message();
      s.RaiseBroken(reason);
    }
  }
}

bool TTlsSession::ReadAvailable(std::string& appendTo, std::size_t maxBytes) {
  TImpl& s = *impl_;
  if (s.streamEnded) return false;
  s.Pull(maxBytes);
  for (;;) {
    ERR_clear_error();
    int n = SSL_read(s.ssl.get(), s.buffer.data(), int(s.buffer.size()));
    if (n > 0) {
      appendTo.append(s.buffer.data(), std::size_t(n));
      continue;
    }
    int error = SSL_get_error(s.ssl.get(), n);
    std::vector<unsigned long> codes = TakeErrorCodes();
    // Reading may have produced an answer for the server (a key update).
    s.Flush();
    switch (error) {
      case SSL_ERROR_WANT_READ:
        return true;               // the rest of a record is still on its way
      case SSL_ERROR_ZERO_RETURN:  // the server said goodbye
      case SSL_ERROR_SYSCALL:      // the stream ended without a goodbye
        s.streamEnded = true;
        return false;
      default:
        if (HasReason(codes, ERR_LIB_SSL, SSL_R_UNEXPECTED_EOF_WHILE_READING)) {
          s.streamEnded = true;
          return false;
        }
        throw ETransportSocketError("TLS connection with " + s.peer +
                                    " failed: " + Reasons(codes, "read error"));
    }
  }
}

std::uint64_t TTlsSession::ReceivedBytes() const noexcept { return impl_->received; }

bool TTlsSession::HasPartialRecord() const noexcept {
  // OpenSSL takes what has come into its own buffer as it reads.
  return SSL_has_pending(impl_->ssl.get()) == 1 || BIO_ctrl_pending(impl_->incoming) > 0;
}

void TTlsSession::WriteAll(std::string_view data, const TSocket::TWriteWait& roomWait) {
  TImpl& s = *impl_;
  while (!data.empty()) {
    int count = int(std::min(data.size(), kWriteChunk));
    ERR_clear_error();
    int n = SSL_write(s.ssl.get(), data.data(), count);
    if (n <= 0) {
      std::vector<unsigned long> codes = TakeErrorCodes();
      throw ETransportSocketError("Cannot send to " + s.peer +
                                  " over TLS: " + Reasons(codes, "write error"));
    }
    s.Flush(roomWait);
    data.remove_prefix(std::size_t(n));
  }
}

std::string TTlsSession::ProtocolVersion() const {
  return SSL_is_init_finished(impl_->ssl.get()) ? SSL_get_version(impl_->ssl.get()) : "";
}

}  // namespace orv
