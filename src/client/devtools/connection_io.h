#pragma once
// The IO of one server connection: buffered reads for the connection's own
// thread and serialised writes for any thread, in plain TCP or, once
// StartTls has run, through TLS.
//
// Reads draw first on bytes that arrived earlier than they were needed (the
// rest of a packet that also held the end of an HTTP request, for example),
// then on the socket. Writes take a lock, so that a frame written by the
// engine thread never interleaves with one the connection's thread writes;
// over TLS reads take it too, since one TLS session serves one call at a
// time.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "rtl/socket.h"

namespace orv {

class TTlsServerContext;
class TTlsSession;

class TConnectionIO {
 public:
  explicit TConnectionIO(TSocket socket);
  TConnectionIO(const TConnectionIO&) = delete;
  TConnectionIO& operator=(const TConnectionIO&) = delete;
  ~TConnectionIO();

  // Runs the server side of a TLS handshake, each wait at most timeoutMs;
  // every byte goes through TLS from then on. Raises ESocketError when the
  // handshake fails. The connection's thread only, before any read.
  void StartTls(const TTlsServerContext& context, int timeoutMs);
  bool UsingTls() const { return fTls != nullptr; }

  // --- reading: the connection's thread only

  // What one Fill came to.
  enum class TFill {
    Data,      // bytes were appended to Buffered
    Ended,     // the stream has ended; nothing more will come
    TimedOut,  // nothing came within the time-out
  };

  // Bytes received but not yet consumed.
  std::string_view Buffered() const { return std::string_view(fInput).substr(fInputPos); }
  // Waits at most timeoutMs (kInfiniteTimeout: no limit) until more bytes
  // arrive and appends up to maxBytes of them to Buffered.
  TFill Fill(int timeoutMs = kInfiniteTimeout, std::size_t maxBytes = 65536);
  // Consumes count bytes of Buffered and returns them.
  std::string Take(std::size_t count);
  // Reads exactly size bytes. Raises ESocketClosed when the stream ends
  // first and ESocketError when the connection fails.
  void ReadExact(void* buffer, std::size_t size);

  // --- writing: any thread

  // Writes all of data in one piece; raises ESocketError.
  void Write(std::string_view data);

  // Ends the connection in both directions; wakes the connection's thread.
  // Any thread; never raises.
  void Shutdown() noexcept { fSocket.Shutdown(TShutdownHow::Both); }

  // The data a server attaches to the connection. Written by the
  // connection's thread only, under the server's connection-list lock.
  const std::shared_ptr<void>& Tag() const { return fTag; }
  void SetTag(std::shared_ptr<void> tag) { fTag = std::move(tag); }

 private:
  // Appends what has arrived, without waiting; false once the stream ended.
  bool ReadArrived(std::size_t maxBytes);

  TSocket fSocket;
  std::unique_ptr<TTlsSession> fTls;
  std::string fInput;
  std::size_t fInputPos = 0;
  std::mutex fWriteLock;
  std::mutex fTlsLock;  // the TLS session, between the reader and writers
  std::shared_ptr<void> fTag;
};

}  // namespace orv
