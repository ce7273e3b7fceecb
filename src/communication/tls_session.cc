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
#include <vector>

#include "communication/transport_errors.h"

namespace orv {

namespace {

struct TSslContextDeleter {
  void operator()(SSL_CTX* context) const noexcept { SSL_CTX_free(context); }
};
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

bool HasReason(const std::vector<unsigned long>& codes, int library, int reason) {
  return std::any_of(codes.begin(), codes.end(), [&](unsigned long code) {
    return ERR_GET_LIB(code) == library && ERR_GET_REASON(code) == reason;
  });
}

}  // namespace

struct TTlsSession::TImpl {
  TSocket& socket;
  std::string endpoint;
  bool verify;
  std::unique_ptr<SSL_CTX, TSslContextDeleter> context;
  std::unique_ptr<SSL, TSslDeleter> ssl;
  BIO* incoming = nullptr;   // encrypted bytes from the server; owned by ssl
  BIO* outgoing = nullptr;   // encrypted bytes for the server; owned by ssl
  bool socketEnded = false;  // the socket has delivered its end of stream
  bool streamEnded = false;  // TLS has delivered its end of stream
  std::array<char, kWriteChunk> buffer;

  TImpl(TSocket& peer, std::string server, bool verify_peer)
      : socket(peer), endpoint(std::move(server)), verify(verify_peer) {}

  [[noreturn]] void RaiseSetup(std::string_view what) {
    throw ETlsError("Cannot set up TLS for server " + endpoint + ": " + std::string(what) + " (" +
                    Reasons(TakeErrorCodes(), "unknown reason") + ")");
  }

  // Sends what OpenSSL has encrypted. Raises ESocketError.
  void Flush() {
    for (;;) {
      int n = BIO_read(outgoing, buffer.data(), int(buffer.size()));
      if (n <= 0) return;
      socket.WriteAll(std::string_view(buffer.data(), std::size_t(n)));
    }
  }

  // Hands what the socket has received (at most maxBytes) to OpenSSL without
  // waiting. At the end of the stream OpenSSL is told so, so that it reports
  // the end instead of waiting for more. Raises ESocketError.
  void Pull(std::size_t maxBytes) {
    if (socketEnded) return;
    std::string encrypted;
    bool open = socket.ReadBuffered(encrypted, maxBytes);
    if (!encrypted.empty() &&
        BIO_write(incoming, encrypted.data(), int(encrypted.size())) != int(encrypted.size()))
      throw ETransportSocketError("TLS connection with server " + endpoint +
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
      throw ETlsVerifyError("The TLS certificate of server " + endpoint +
                            " was not accepted: " + reason +
                            ". A private certificate authority can be given in SSL_CERT_FILE "
                            "or SSL_CERT_DIR");
    }
    // An end of stream shows up as "unexpected eof"; say what it means.
    bool onlyEnded = std::all_of(codes.begin(), codes.end(), [](unsigned long code) {
      return ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
    });
    std::string reason = socketEnded && onlyEnded ? "the server closed the connection"
                                                  : Reasons(codes, "the handshake failed");
    throw ETlsHandshakeError("Server " + endpoint + " did not complete a TLS handshake (" + reason +
                             ")");
  }
};

TTlsSession::TTlsSession(TSocket& socket, std::string_view host, std::string endpoint, bool verify)
    : impl_(std::make_unique<TImpl>(socket, std::move(endpoint), verify)) {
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
  s.incoming = BIO_new(BIO_s_mem());
  s.outgoing = BIO_new(BIO_s_mem());
  if (!s.incoming || !s.outgoing) {
    BIO_free(s.incoming);
    BIO_free(s.outgoing);
    s.RaiseSetup("no TLS buffers");
  }
  SSL_set_bio(ssl, s.incoming, s.outgoing);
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
      SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      if (!SSL_set1_host(ssl, hostName.c_str())) s.RaiseSetup("invalid host name");
    }
  }
}

TTlsSession::~TTlsSession() = default;

void TTlsSession::Handshake(int timeoutMs) {
  TImpl& s = *impl_;
  for (;;) {
    ERR_clear_error();
    int rc = SSL_connect(s.ssl.get());
    int error = rc == 1 ? SSL_ERROR_NONE : SSL_get_error(s.ssl.get(), rc);
    std::vector<unsigned long> codes = TakeErrorCodes();
    try {
      // The next handshake message, or the alert that ends a failed one.
      s.Flush();
      if (error == SSL_ERROR_NONE) return;
      if (error != SSL_ERROR_WANT_READ) s.RaiseHandshakeFailure(codes);
      if (!s.socket.WaitReadable(timeoutMs > 0 ? timeoutMs : kInfiniteTimeout))
        throw ETransportTimeout("Server " + s.endpoint +
                                " did not answer the TLS handshake within " +
                                std::to_string(timeoutMs) + " ms");
      s.Pull(kHandshakeRead);
    } catch (const ESocketError& failure) {
      // A server that resets the connection at our greeting does not speak
      // TLS; one that resets it later broke the handshake off all the same.
      if (error != SSL_ERROR_NONE && error != SSL_ERROR_WANT_READ) s.RaiseHandshakeFailure(codes);
      std::string reason =
          failure.ErrorCode() == ECONNRESET ? "the server reset the connection" : failure.Message();
      throw ETlsHandshakeError("Server " + s.endpoint + " did not complete a TLS handshake (" +
                               reason + ")");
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
        throw ETransportSocketError("TLS connection with server " + s.endpoint +
                                    " failed: " + Reasons(codes, "read error"));
    }
  }
}

void TTlsSession::WriteAll(std::string_view data) {
  TImpl& s = *impl_;
  while (!data.empty()) {
    int count = int(std::min(data.size(), kWriteChunk));
    ERR_clear_error();
    int n = SSL_write(s.ssl.get(), data.data(), count);
    if (n <= 0) {
      std::vector<unsigned long> codes = TakeErrorCodes();
      throw ETransportSocketError("Cannot send to server " + s.endpoint +
                                  " over TLS: " + Reasons(codes, "write error"));
    }
    s.Flush();
    data.remove_prefix(std::size_t(n));
  }
}

std::string TTlsSession::ProtocolVersion() const {
  return SSL_is_init_finished(impl_->ssl.get()) ? SSL_get_version(impl_->ssl.get()) : "";
}

}  // namespace orv
