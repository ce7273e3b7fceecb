/*
 * Moves the bytes of one connection between its socket, plain or through TLS, and the threads that
 * use it. Received bytes collect in fInput, where fInputPos marks how far they are consumed; Fill
 * adds to them, Take and ReadExact use them up. Posted messages pass through fQueue to the writer
 * thread, which sends them with the same Write that other threads may call directly. fQueueLock
 * guards the queue, its byte count and fWriterEnded, which is never reset once set. TLS transport
 * errors are turned into ESocketError, so callers handle one kind of failure.
 */
#include "client/devtools/connection_io.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/log.h"
#include "communication/tls_session.h"
#include "communication/transport_errors.h"
#include "rtl/debug_output.h"

namespace orv {

TConnectionIO::TConnectionIO(TSocket socket) : fSocket(std::move(socket)) {}

// The order matters: the flag and the notification wake a writer waiting for messages, Shutdown
// frees one blocked in a write, and only then can join return. Messages still queued are dropped,
// so call Flush first if they matter.
TConnectionIO::~TConnectionIO() {
  {
    std::lock_guard lock(fQueueLock);
    fWriterEnded = true;
  }
  fQueueChanged.notify_all();
  // A writer blocked on a peer that does not read wakes with an error.
  Shutdown();
  if (fWriter.joinable()) fWriter.join();
}

void TConnectionIO::StartTls(const TTlsServerContext& context, int timeoutMs) {
  try {
    auto session = std::make_unique<TTlsSession>(fSocket, context, "of the debugger");
    session->Handshake(timeoutMs);
    // Stored only after the handshake has succeeded; until then UsingTls stays false.
    fTls = std::move(session);
  } catch (const ETransportError& error) {
    throw ESocketError(error.Message());
  }
}

bool TConnectionIO::ReadArrived(std::size_t maxBytes) {
  if (!fTls) return fSocket.ReadBuffered(fInput, maxBytes);
  // Held only while taking what has arrived, never while waiting for more, so an idle reader does
  // not block writers.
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
    // Reads before waiting, because the TLS session may already hold bytes for which the socket
    // would no longer report as readable.
    const bool open = ReadArrived(maxBytes);
    // Tested before the end of the stream: last bytes that arrive together with the end are
    // reported as Data, and the end by the next Fill.
    if (fInput.size() > before) return TFill::Data;
    if (!open) return TFill::Ended;
    int wait = kInfiniteTimeout;
    if (timeoutMs >= 0) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
      // Waits only for the rest of the limit: with 1000 ms given and 300 spent, 700. Repeated
      // wake-ups without usable bytes, such as part of a TLS record, thus cannot extend it.
      wait = spent >= timeoutMs ? 0 : int(timeoutMs - spent);
    }
    if (!fSocket.WaitReadable(wait)) return TFill::TimedOut;
  }
}

std::string TConnectionIO::Take(std::size_t count) {
  // Gives fewer bytes when fewer are there: Take(10) with 4 buffered returns 4.
  std::string taken(Buffered().substr(0, count));
  fInputPos += taken.size();
  return taken;
}

void TConnectionIO::ReadExact(void* buffer, std::size_t size) {
  auto* bytes = static_cast<char*>(buffer);
  for (;;) {
    // For 10 bytes with 4 buffered, 4 are copied here and 6 remain. In plain TCP these go straight
    // from the socket to the caller; over TLS, Fill brings them into fInput and the loop copies
    // again.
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
  // Taken after fWriteLock, while the reader takes this lock alone, so the two cannot block each
  // other for good.
  std::lock_guard tlsLock(fTlsLock);
  try {
    fTls->WriteAll(data);
  } catch (const ETransportError& error) {
    throw ESocketError(error.Message());
  }
}

bool TConnectionIO::Post(std::string data, std::size_t maxQueuedBytes) {
  std::size_t waiting = 0;
  {
    std::lock_guard lock(fQueueLock);
    if (fWriterEnded) return false;
    waiting = fQueuedBytes;
    // The count includes the message being written. With a cap of 100 and 60 waiting, 40 more
    // still fit, while 50 more end the connection.
    if (waiting + data.size() <= maxQueuedBytes) {
      fQueuedBytes += data.size();
      fQueue.push_back(std::move(data));
      // The new thread needs fQueueLock before it looks at the queue, so it finds the message just
      // added.
      if (!fWriter.joinable()) fWriter = std::thread([this] { WriteQueued(); });
      fQueueChanged.notify_all();
      return true;
    }
    fWriterEnded = true;
    fQueue.clear();
  }
  fQueueChanged.notify_all();
  Log().Log("Warning: the DevTools client does not read what the debugger sends (" +
            std::to_string(waiting) +
            " bytes wait for it): it is disconnected, so that the script does not wait for it");
  // The reader wakes and ends the connection; a blocked write fails.
  Shutdown();
  return false;
}

void TConnectionIO::WriteQueued() {
  for (;;) {
    std::string next;
    {
      std::unique_lock lock(fQueueLock);
      fQueueChanged.wait(lock, [this] { return fWriterEnded || !fQueue.empty(); });
      // Checked before the queue is touched: once the connection ends, remaining messages are not
      // sent.
      if (fWriterEnded) return;
      next = std::move(fQueue.front());
      fQueue.pop_front();
    }
    try {
      // Runs without fQueueLock, so Post can go on queueing during a slow write.
      Write(next);
    } catch (const ESocketError& error) {
      OutputDebugString("DevTools message not delivered: " + error.Message());
      {
        std::lock_guard lock(fQueueLock);
        fWriterEnded = true;
        fQueue.clear();
        fQueuedBytes = 0;
      }
      Shutdown();
      return;
    }
    {
      std::lock_guard lock(fQueueLock);
      // Subtracted only after the write, so that a count of zero tells Flush that everything has
      // been handed to the socket, not merely taken from the queue.
      fQueuedBytes -= next.size();
    }
    fQueueChanged.notify_all();
  }
}

// Returns at once when nothing was posted, and does not tell the caller which of the three
// outcomes ended the wait.
void TConnectionIO::Flush(std::chrono::milliseconds limit) noexcept {
  std::unique_lock lock(fQueueLock);
  fQueueChanged.wait_for(lock, limit, [this] { return fWriterEnded || fQueuedBytes == 0; });
}

}  // namespace orv
