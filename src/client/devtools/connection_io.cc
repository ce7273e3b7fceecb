#include "client/devtools/connection_io.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "communication/tls_session.h"
#include "communication/transport_errors.h"

namespace orv {

TConnectionIO::TConnectionIO(TSocket socket) : fSocket(std::move(socket)) {}

TConnectionIO::~TConnectionIO() = default;

void TConnectionIO::StartTls(const TTlsServerContext& context, int timeoutMs) {
  try {
    auto session = std::make_unique<TTlsSession>(fSocket, context, "of the debugger");
    session->Handshake(timeoutMs);
    fTls = std::move(session);
  } catch (const ETransportError& error) {
    throw ESocketError(error.Message());
  }
}

bool TConnectionIO::ReadArrived(std::size_t maxBytes) {
  if (!fTls) return fSocket.ReadBuffered(fInput, maxBytes);
  std::lock_guard lock(fTlsLock);
  try {
    return fTls->ReadAvailable(fInput, maxBytes);
  } catch (const ETransportError& error) {
    throw ESocketError(error.Message());
  }
}

TConnectionIO::TFill TConnectionIO::Fill(int timeoutMs, std::size_t maxBytes) {
  // Drop what was consumed, so the buffer holds only unread bytes.
  fInput.erase(0, fInputPos);
  fInputPos = 0;
  const std::size_t before = fInput.size();
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const bool open = ReadArrived(maxBytes);
    if (fInput.size() > before) return TFill::Data;
    if (!open) return TFill::Ended;
    int wait = kInfiniteTimeout;
    if (timeoutMs >= 0) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
      wait = spent >= timeoutMs ? 0 : int(timeoutMs - spent);
    }
    if (!fSocket.WaitReadable(wait)) return TFill::TimedOut;
  }
}

std::string TConnectionIO::Take(std::size_t count) {
  std::string taken(Buffered().substr(0, count));
  fInputPos += taken.size();
  return taken;
}

void TConnectionIO::ReadExact(void* buffer, std::size_t size) {
  auto* bytes = static_cast<char*>(buffer);
  for (;;) {
    std::size_t fromBuffer = std::min(size, Buffered().size());
    if (fromBuffer > 0) {
      std::memcpy(bytes, fInput.data() + fInputPos, fromBuffer);
      fInputPos += fromBuffer;
      bytes += fromBuffer;
      size -= fromBuffer;
    }
    if (size == 0) return;
    if (!fTls) {
      fSocket.ReadExact(bytes, size);
      return;
    }
    if (Fill() == TFill::Ended) throw ESocketClosed("Connection closed by the peer");
  }
}

void TConnectionIO::Write(std::string_view data) {
  std::lock_guard lock(fWriteLock);
  if (!fTls) {
    fSocket.WriteAll(data);
    return;
  }
  std::lock_guard tlsLock(fTlsLock);
  try {
    fTls->WriteAll(data);
  } catch (const ETransportError& error) {
    throw ESocketError(error.Message());
  }
}

}  // namespace orv
