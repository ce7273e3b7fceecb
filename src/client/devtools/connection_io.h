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
//
// Post hands a message to the connection's writer thread instead, so that
// the caller (the script's thread) never waits for a peer that does not
// read: the queue is capped, and a peer that lets more pile up than the cap
// is disconnected, which the log says.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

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

  // The most bytes that may wait for a peer that does not read.
  static constexpr std::size_t kDefaultMaxQueuedBytes = std::size_t{64} << 20;
  // Queues data to be written in one piece by the writer thread and returns
  // at once. False when it is not queued: a write has failed, or the queue
  // would pass maxQueuedBytes, in which case the connection is shut down
  // (its reader then ends it) and the log says why.
  bool Post(std::string data, std::size_t maxQueuedBytes = kDefaultMaxQueuedBytes);

  // Waits until what Post queued has been written, a write has failed, or
  // limit has passed: what was said before a close (a farewell) reaches a
  // peer that reads, and one that does not holds the close no longer.
  void Flush(std::chrono::milliseconds limit) noexcept;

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
  // The writer thread: writes what Post queued, in order, until the
  // connection goes or a write fails.
  void WriteQueued();

  TSocket fSocket;
  std::unique_ptr<TTlsSession> fTls;
  std::string fInput;
  std::size_t fInputPos = 0;
  std::mutex fWriteLock;
  std::mutex fTlsLock;  // the TLS session, between the reader and writers
  std::shared_ptr<void> fTag;
  // What Post queued, and the bytes queued or being written.
  std::mutex fQueueLock;
  std::condition_variable fQueueChanged;
  std::deque<std::string> fQueue;
  std::size_t fQueuedBytes = 0;
  bool fWriterEnded = false;  // a write failed or the connection goes
  std::thread fWriter;        // started by the first Post
};

}  // namespace orv
