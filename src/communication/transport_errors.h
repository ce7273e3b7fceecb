#pragma once
// The errors of the wire transport. Each names the server ("host:port") and
// says what failed in words a user can act on.
//
//   ETransportError            every failure of the transport
//   ├─ ETransportSocketError   the network failed: no such host, connection
//   │                          refused or reset, a write that did not go out,
//   │                          a TLS stream that broke after the handshake
//   ├─ ETransportTimeout       the server did not answer within the time-out
//   ├─ ETransportClosed        the server ended the connection
//   ├─ EFrameError             a frame length that is negative or too large
//   └─ ETlsError               the TLS handshake did not succeed
//      ├─ ETlsVerifyError      the server's certificate or name did not check
//      │                       out (never a reason to fall back to plain TCP)
//      └─ ETlsHandshakeError   the server did not complete a TLS handshake
//         └─ ETlsNotSpokenError  because it does not speak TLS at all: it
//                              closed at the greeting or answered with bytes
//                              that are no TLS record (the one case that may
//                              fall back to plain TCP)
#include "rtl/exception.h"

namespace orv {

class ETransportError : public Exception {
 public:
  using Exception::Exception;
};

class ETransportSocketError : public ETransportError {
 public:
  using ETransportError::ETransportError;
};

class ETransportTimeout : public ETransportError {
 public:
  using ETransportError::ETransportError;
};

class ETransportClosed : public ETransportError {
 public:
  using ETransportError::ETransportError;
};

class EFrameError : public ETransportError {
 public:
  using ETransportError::ETransportError;
};

class ETlsError : public ETransportError {
 public:
  using ETransportError::ETransportError;
};

class ETlsVerifyError : public ETlsError {
 public:
  using ETlsError::ETlsError;
};

class ETlsHandshakeError : public ETlsError {
 public:
  using ETlsError::ETlsError;
};

class ETlsNotSpokenError : public ETlsHandshakeError {
 public:
  using ETlsHandshakeError::ETlsHandshakeError;
};

}  // namespace orv
