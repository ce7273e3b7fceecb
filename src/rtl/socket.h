#pragma once
// TCP sockets over POSIX: an owned stream socket with blocking reads and
// writes (each with an optional time-out), and a listener that accepts on
// one or more local addresses and can be stopped from another thread.
//
// A socket belongs to one reading thread. Writes may come from other
// threads when the caller serialises them, and Shutdown may be called from
// any thread while the owner blocks in a read or write: it wakes the owner,
// whose read then sees the end of the stream. Only Close frees the handle.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/exception.h"

namespace orv {

// A socket operation failed. The message names the operation and carries
// the system's reason; ErrorCode is the system's error number (0 when the
// failure has none, such as a time-out or a name that does not resolve).
class ESocketError : public Exception {
 public:
  explicit ESocketError(const std::string& message, int errorCode = 0)
      : Exception(message), fErrorCode(errorCode) {}
  ~ESocketError() override;

  int ErrorCode() const noexcept { return fErrorCode; }

 private:
  int fErrorCode;
};

// A read or connect that did not finish within its time-out.
class ESocketTimeout : public ESocketError {
 public:
  using ESocketError::ESocketError;
};

// A read that needed more bytes than the peer sent before it closed.
class ESocketClosed : public ESocketError {
 public:
  using ESocketError::ESocketError;
};

// Waits without a limit.
inline constexpr int kInfiniteTimeout = -1;

// Numeric loopback addresses, for servers that must not be reachable from
// other hosts.
inline constexpr std::string_view kLoopbackIPv4 = "127.0.0.1";
inline constexpr std::string_view kLoopbackIPv6 = "::1";

enum class TShutdownHow { Read, Write, Both };

class TSocket {
 public:
  TSocket() noexcept = default;
  // Takes over an open socket handle.
  explicit TSocket(int handle) noexcept : fHandle(handle) {}
  TSocket(TSocket&& other) noexcept : fHandle(other.Release()) {}
  TSocket& operator=(TSocket&& other) noexcept;
  TSocket(const TSocket&) = delete;
  TSocket& operator=(const TSocket&) = delete;
  ~TSocket() { Close(); }

  // Connects to host (a name or a numeric address) and port, trying each of
  // the host's addresses in turn; each attempt waits at most timeoutMs.
  static TSocket Connect(std::string_view host, std::uint16_t port,
                         int timeoutMs = kInfiniteTimeout);

  bool Valid() const noexcept { return fHandle >= 0; }
  int Handle() const noexcept { return fHandle; }
  // Hands the handle over to the caller; the socket is then empty.
  int Release() noexcept;
  void Close() noexcept;

  // True once input is waiting (or the peer closed, or an error is pending:
  // the next read tells which); false when timeoutMs passed first.
  bool WaitReadable(int timeoutMs) const;
  // One read of at most size bytes; blocks until something arrives. Returns
  // 0 at the end of the stream.
  std::size_t Receive(void* buffer, std::size_t size);
  // Reads exactly size bytes. ESocketClosed when the stream ends first,
  // ESocketTimeout when nothing arrives for timeoutMs.
  void ReadExact(void* buffer, std::size_t size, int timeoutMs = kInfiniteTimeout);
  // Appends what has arrived so far, at most maxBytes, without waiting.
  // Returns false when the peer has closed its side (what came before the end
  // is still appended).
  bool ReadBuffered(std::string& appendTo, std::size_t maxBytes = SIZE_MAX);

  // Asked each time a write finds no room: the bytes written since it was
  // last asked (or since the write began); answers how long to wait for room
  // (kInfiniteTimeout: no limit), or raises to give the write up.
  using TWriteWait = std::function<int(std::size_t written)>;

  // Writes every byte, however many system writes that takes. Without
  // roomWait a peer that stops reading holds the write for ever.
  void WriteAll(std::string_view data, const TWriteWait& roomWait = {});

  // Ends reading, writing or both; wakes a thread blocked on this socket.
  // Never raises (a socket that is not connected has nothing to end).
  void Shutdown(TShutdownHow how = TShutdownHow::Both) noexcept;

  void SetNoDelay(bool enabled);
  // Keep-alive probes; a value of 0 keeps the system's default for it.
  void SetKeepAlive(bool enabled, int idleSeconds = 0, int intervalSeconds = 0, int probes = 0);

  std::uint16_t LocalPort() const;
  // The peer's numeric address ("127.0.0.1", "::1").
  std::string PeerAddress() const;
  // The numeric address of this end of the connection.
  std::string LocalAddress() const;

 private:
  int fHandle = -1;
};

// Listens on one or more local addresses at once (an IPv4 and an IPv6
// loopback address, for instance) and hands out the accepted connections.
class TTcpListener {
 public:
  TTcpListener();
  TTcpListener(const TTcpListener&) = delete;
  TTcpListener& operator=(const TTcpListener&) = delete;
  ~TTcpListener();

  // Binds a numeric address and starts listening. Port 0 takes any free
  // port; Port() tells which. Raises ESocketError when the address cannot be
  // bound (ErrorCode EADDRINUSE when the port is taken).
  void Listen(std::string_view address, std::uint16_t port, int backlog = 128);
  // The port of the first binding; 0 before any.
  std::uint16_t Port() const noexcept { return fPort; }
  bool Listening() const noexcept { return !fSockets.empty(); }

  // Waits for the next connection on any binding. Returns nothing once Stop
  // has been called (also for every later call).
  std::optional<TSocket> Accept();
  // Makes a waiting Accept, and every later one, return nothing. Safe from
  // any thread.
  void Stop() noexcept;

 private:
  std::vector<TSocket> fSockets;
  TSocket fWake;  // an event handle that Stop signals
  std::uint16_t fPort = 0;
};

}  // namespace orv
