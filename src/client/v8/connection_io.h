#pragma once
// The IO of one server connection: buffered reads for the connection's own
// thread and serialised writes for any thread.
//
// Reads draw first on bytes that arrived earlier than they were needed (the
// rest of a packet that also held the end of an HTTP request, for example),
// then on the socket. Writes take a lock, so that a frame written by the
// engine thread never interleaves with one the connection's thread writes.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "rtl/socket.h"

namespace orv {

class TConnectionIO {
 public:
  explicit TConnectionIO(TSocket socket) : fSocket(std::move(socket)) {}
  TConnectionIO(const TConnectionIO&) = delete;
  TConnectionIO& operator=(const TConnectionIO&) = delete;

  // --- reading: the connection's thread only

  // Bytes received but not yet consumed.
  std::string_view Buffered() const { return std::string_view(fInput).substr(fInputPos); }
  // Waits until more bytes arrive and appends up to maxBytes of them to
  // Buffered. False once the stream has ended (nothing more will come).
  bool Fill(std::size_t maxBytes = 65536);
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
  TSocket fSocket;
  std::string fInput;
  std::size_t fInputPos = 0;
  std::mutex fWriteLock;
  std::shared_ptr<void> fTag;
};

}  // namespace orv
