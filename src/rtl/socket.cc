/*
 * TCP connections and a listener on top of the system's socket calls, with failures raised as
 * ESocketError carrying the errno value. Connecting resolves the host and tries its addresses in
 * turn; the handle then stays in blocking mode, and calls that must not block say so one by one
 * with MSG_DONTWAIT. A time-out is measured from a start time, so retries do not lengthen it. The
 * listener needs its Listen calls before Accept, which gathers the bindings on entry and then
 * waits on them and on an eventfd that Stop writes to.
 */
#include "rtl/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

namespace orv {

ESocketError::~ESocketError() = default;

namespace {

std::string SystemReason(int error) {
  char buffer[256];
  // The GNU variant: returns the text, which need not be in buffer.
  return strerror_r(error, buffer, sizeof buffer);
}

// The caller passes errno as an argument, so it is read before the string building here can change
// it.
[[noreturn]] void RaiseSystem(std::string_view operation, int error) {
  throw ESocketError(std::string(operation) + " failed: " + SystemReason(error), error);
}

// What is left of a time-out that started at `start`; kInfiniteTimeout stays.
int Remaining(int timeoutMs, std::chrono::steady_clock::time_point start) {
  // Any negative time-out means no limit.
  if (timeoutMs < 0) return kInfiniteTimeout;
  auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
                   .count();
  // A limit of 5000 with 1200 ms spent leaves 3800; once the limit has passed the answer is 0,
  // which makes poll look once without waiting and never turns into a negative, endless wait.
  return spent >= timeoutMs ? 0 : int(timeoutMs - spent);
}

// poll() on one handle, retried after signals. Returns the revents, 0 on time-out.
short PollOne(int handle, short events, int timeoutMs) {
  // Taken once, outside the loop, so that a stream of signals cannot keep extending the wait.
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    pollfd entry{handle, events, 0};
    int n = ::poll(&entry, 1, Remaining(timeoutMs, start));
    // The result may be POLLERR or POLLHUP, which poll reports unasked. A non-zero answer
    // therefore means that something happened, not that the operation will succeed; the caller's
    // next system call tells.
    if (n > 0) return entry.revents;
    if (n == 0) return 0;
    if (errno != EINTR) RaiseSystem("poll", errno);
  }
}

void SetBoolOption(int handle, int level, int option, bool enabled, std::string_view what) {
  int value = enabled ? 1 : 0;
  if (::setsockopt(handle, level, option, &value, sizeof value) != 0) RaiseSystem(what, errno);
}

void SetIntOption(int handle, int level, int option, int value, std::string_view what) {
  if (::setsockopt(handle, level, option, &value, sizeof value) != 0) RaiseSystem(what, errno);
}

std::string Endpoint(std::string_view host, std::uint16_t port) {
  std::string text;
  bool ipv6 = host.find(':') != std::string_view::npos;
  if (ipv6) text += '[';
  text += host;
  if (ipv6) text += ']';
  text += ':';
  text += std::to_string(port);
  return text;
}

struct AddrInfoDeleter {
  void operator()(addrinfo* info) const noexcept { ::freeaddrinfo(info); }
};
using AddrInfoPtr = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// Returns at least one address or raises. Listen relies on that when it dereferences the result
// unchecked.
AddrInfoPtr Resolve(std::string_view host, std::uint16_t port, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a fixed type and protocol, getaddrinfo would list the same address once for each
  // socket type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = flags;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  int rc = ::getaddrinfo(std::string(host).c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    // The resolver's codes are not errno values, so ErrorCode is 0 for them and their text comes
    // from gai_strerror; with EAI_SYSTEM the real cause is in errno.
    int error = rc == EAI_SYSTEM ? errno : 0;
    throw ESocketError("Cannot resolve " + Endpoint(host, port) + ": " +
                           (rc == EAI_SYSTEM ? SystemReason(error) : ::gai_strerror(rc)),
                       error);
  }
  return AddrInfoPtr(found);
}

// One connect attempt to one address, with the time-out applied through a
// non-blocking connect.
TSocket ConnectOne(const addrinfo& address, int timeoutMs) {
  // Owned from the start, so that each throw below closes the handle. SOCK_CLOEXEC in the same
  // call leaves no moment in which a program started by another thread could inherit it.
  TSocket socket(::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                          address.ai_protocol));
  if (!socket.Valid()) RaiseSystem("socket", errno);
  if (::connect(socket.Handle(), address.ai_addr, address.ai_addrlen) != 0) {
    // EINPROGRESS is the normal answer of a non-blocking connect that is still under way; anything
    // else is final.
    if (errno != EINPROGRESS) RaiseSystem("connect", errno);
    if (PollOne(socket.Handle(), POLLOUT, timeoutMs) == 0)
      throw ESocketTimeout("connect failed: timed out");
    // The handle turns writable when the attempt ends, whether it worked or not. The outcome is in
    // SO_ERROR: 0 for connected, else the errno value, such as ECONNREFUSED.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket.Handle(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
      RaiseSystem("getsockopt", errno);
    if (error != 0) RaiseSystem("connect", error);
  }
  // Back to blocking mode: Receive waits inside recv and would otherwise raise EAGAIN whenever no
  // data is there yet.
  int flags = ::fcntl(socket.Handle(), F_GETFL);
  if (flags < 0 || ::fcntl(socket.Handle(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    RaiseSystem("fcntl", errno);
  return socket;
}

}  // namespace

// ---------------------------------------------------------------- TSocket

TSocket& TSocket::operator=(TSocket&& other) noexcept {
  // Without this test a move onto itself would close the handle it is meant to keep.
  if (this != &other) {
    Close();
    fHandle = other.Release();
  }
  return *this;
}

// Hands the handle to the caller, who must close it from now on; the destructor and Close find -1
// and leave it alone.
int TSocket::Release() noexcept {
  int handle = fHandle;
  fHandle = -1;
  return handle;
}

void TSocket::Close() noexcept {
  if (fHandle >= 0) ::close(fHandle);
  // Forgotten even if close reported an error, since the number may soon belong to another open
  // file; a second Close does nothing.
  fHandle = -1;
}

// Tries the addresses in the resolver's order and returns the first connection made. The time-out
// counts for each address anew and does not cover the name lookup: with 5000 and two silent
// addresses the call can take about 10 seconds.
TSocket TSocket::Connect(std::string_view host, std::uint16_t port, int timeoutMs) {
  AddrInfoPtr addresses = Resolve(host, port, AI_ADDRCONFIG);
  std::string lastReason = "no address";
  int lastError = 0;
  bool timedOut = false;
  for (const addrinfo* address = addresses.get(); address; address = address->ai_next) {
    try {
      return ConnectOne(*address, timeoutMs);
    } catch (const ESocketError& error) {
      // Another address of the host may answer; the last failure is reported.
      lastReason = error.Message();
      lastError = error.ErrorCode();
      // Overwritten on each failure, so the last address decides the exception's type: a time-out
      // followed by a refusal is raised as a plain ESocketError.
      timedOut = dynamic_cast<const ESocketTimeout*>(&error) != nullptr;
    }
  }
  std::string message = "Cannot connect to " + Endpoint(host, port) + ": " + lastReason;
  if (timedOut) throw ESocketTimeout(message, lastError);
  throw ESocketError(message, lastError);
}

// Also true when the peer has ended the connection or an error is pending; Receive then returns 0
// or raises without waiting.
bool TSocket::WaitReadable(int timeoutMs) const { return PollOne(fHandle, POLLIN, timeoutMs) != 0; }

// Waits for the first data and may return fewer bytes than asked for. 0 means that the peer has
// ended its side, or that size was 0.
std::size_t TSocket::Receive(void* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::recv(fHandle, buffer, size, 0);
    if (n >= 0) return std::size_t(n);
    if (errno != EINTR) RaiseSystem("recv", errno);
  }
}

// Fills the whole buffer or raises. The time-out covers all of it, not each piece. Bytes that came
// before a failure have left the socket, and their number is not reported, so the stream cannot
// simply be read on from there.
void TSocket::ReadExact(void* buffer, std::size_t size, int timeoutMs) {
  auto* bytes = static_cast<char*>(buffer);
  auto start = std::chrono::steady_clock::now();
  while (size > 0) {
    // With a negative time-out the poll is skipped and recv itself does the waiting.
    if (timeoutMs >= 0 && !WaitReadable(Remaining(timeoutMs, start)))
      throw ESocketTimeout("recv failed: timed out");
    std::size_t n = Receive(bytes, size);
    if (n == 0) throw ESocketClosed("Connection closed by the peer");
    bytes += n;
    size -= n;
  }
}

// Takes what has already arrived, without waiting. False means the peer has ended its side, though
// data received before that has still been appended; true means the connection is open as far as
// known, either because nothing more is there or because maxBytes was reached.
bool TSocket::ReadBuffered(std::string& appendTo, std::size_t maxBytes) {
  char chunk[16384];
  while (maxBytes > 0) {
    // A maxBytes of 20000 asks for at most 16384 bytes first and, if those all come, for at most
    // 3616 next, so the limit is never exceeded.
    ssize_t n = ::recv(fHandle, chunk, std::min(sizeof chunk, maxBytes), MSG_DONTWAIT);
    if (n > 0) {
      appendTo.append(chunk, std::size_t(n));
      maxBytes -= std::size_t(n);
      continue;
    }
    if (n == 0) return false;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    if (errno != EINTR) RaiseSystem("recv", errno);
  }
  return true;
}

// Returns once the kernel has taken all the data, which does not mean that the peer has received
// it. If it raises, part of the data may already have been sent.
void TSocket::WriteAll(std::string_view data, const TWriteWait& roomWait) {
  std::size_t written = 0;  // since roomWait was last asked
  while (!data.empty()) {
    // MSG_NOSIGNAL: a peer that went away is an error here, not a SIGPIPE
    // that ends the process. MSG_DONTWAIT: a full send queue is waited for
    // below, within what roomWait allows.
    ssize_t n = ::send(fHandle, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) RaiseSystem("send", errno);
      int wait = kInfiniteTimeout;
      // roomWait is told how many bytes went out since its last question and answers with the
      // milliseconds to wait. A 0 tells it that the queue took nothing in between. Without a
      // roomWait the wait has no limit.
      if (roomWait) {
        wait = roomWait(written);
        written = 0;
      }
      // Woken by room, an error or the timeout: the next send or the next
      // question to roomWait tells which.
      PollOne(fHandle, POLLOUT, wait);
      continue;
    }
    written += std::size_t(n);
    // send may take just a part of the data; the view moves past it and the loop offers the rest.
    data.remove_prefix(std::size_t(n));
  }
}

// Ends one or both directions but keeps the handle, which still has to be closed.
void TSocket::Shutdown(TShutdownHow how) noexcept {
  if (fHandle < 0) return;
  int mode = how == TShutdownHow::Read ? SHUT_RD : how == TShutdownHow::Write ? SHUT_WR : SHUT_RDWR;
  ::shutdown(fHandle, mode);  // ENOTCONN: already ended, nothing to do
}

void TSocket::SetNoDelay(bool enabled) {
  SetBoolOption(fHandle, IPPROTO_TCP, TCP_NODELAY, enabled, "setsockopt(TCP_NODELAY)");
}

void TSocket::SetKeepAlive(bool enabled, int idleSeconds, int intervalSeconds, int probes) {
  SetBoolOption(fHandle, SOL_SOCKET, SO_KEEPALIVE, enabled, "setsockopt(SO_KEEPALIVE)");
  if (!enabled) return;
  // Values of 0 or less leave the system's setting as it is. With 60, 10 and 5, a peer that has
  // gone silent is given up after about 60 + 5 * 10 = 110 seconds.
  if (idleSeconds > 0)
    SetIntOption(fHandle, IPPROTO_TCP, TCP_KEEPIDLE, idleSeconds, "setsockopt(TCP_KEEPIDLE)");
  if (intervalSeconds > 0)
    SetIntOption(fHandle, IPPROTO_TCP, TCP_KEEPINTVL, intervalSeconds, "setsockopt(TCP_KEEPINTVL)");
  if (probes > 0)
    SetIntOption(fHandle, IPPROTO_TCP, TCP_KEEPCNT, probes, "setsockopt(TCP_KEEPCNT)");
}

// After a bind to port 0 this is the port the kernel chose. The address holds it in network byte
// order, hence ntohs; a socket of another family gives 0.
std::uint16_t TSocket::LocalPort() const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fHandle, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    RaiseSystem("getsockname", errno);
  if (address.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return 0;
}

namespace {

// The numeric address ("127.0.0.1", "::1") of one end of the connection,
// asked with getsockname or getpeername.
template <class Ask>
std::string EndAddress(int handle, Ask ask, const char* call) {
  // Large enough for either family; the family the kernel fills in decides how it is read.
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (ask(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0) RaiseSystem(call, errno);
  char text[INET6_ADDRSTRLEN] = {};
  const void* raw = nullptr;
  if (address.ss_family == AF_INET)
    raw = &reinterpret_cast<const sockaddr_in&>(address).sin_addr;
  else if (address.ss_family == AF_INET6)
    raw = &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
  else
    return {};
  if (!::inet_ntop(address.ss_family, raw, text, sizeof text)) RaiseSystem("inet_ntop", errno);
  return text;
}

}  // namespace

std::string TSocket::PeerAddress() const { return EndAddress(fHandle, ::getpeername, "getpeername"); }

std::string TSocket::LocalAddress() const { return EndAddress(fHandle, ::getsockname, "getsockname"); }

// ------------------------------------------------------------ TTcpListener

TTcpListener::TTcpListener() : fWake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!fWake.Valid()) RaiseSystem("eventfd", errno);
}

TTcpListener::~TTcpListener() = default;

void TTcpListener::Listen(std::string_view address, std::uint16_t port, int backlog) {
  // AI_NUMERICHOST accepts a literal address and does no name lookup; a host name raises here.
  AddrInfoPtr found = Resolve(address, port, AI_NUMERICHOST | AI_PASSIVE);
  const addrinfo& where = *found;
  std::string what = "listen on " + Endpoint(address, port);
  // Non-blocking, so that a connection that vanishes between poll and
  // accept makes accept fail rather than wait.
  TSocket socket(::socket(where.ai_family, where.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                          where.ai_protocol));
  if (!socket.Valid()) RaiseSystem(what, errno);
  // A restarted server takes its port back while old connections linger.
  SetBoolOption(socket.Handle(), SOL_SOCKET, SO_REUSEADDR, true, what);
  // An IPv6 binding serves IPv6 only; IPv4 gets a binding of its own.
  if (where.ai_family == AF_INET6)
    SetBoolOption(socket.Handle(), IPPROTO_IPV6, IPV6_V6ONLY, true, what);
  if (::bind(socket.Handle(), where.ai_addr, where.ai_addrlen) != 0) RaiseSystem(what, errno);
  if (::listen(socket.Handle(), backlog) != 0) RaiseSystem(what, errno);
  // The first binding sets fPort. After Listen with port 0 a second address shares the chosen port
  // only if the caller passes it. The socket is stored last, so a failed Listen adds no binding.
  if (fSockets.empty()) fPort = socket.LocalPort();
  fSockets.push_back(std::move(socket));
}

std::optional<TSocket> TTcpListener::Accept() {
  std::vector<pollfd> entries;
  // The wake handle takes index 0 and the bindings follow from 1; the loop below counts on this.
  entries.push_back({fWake.Handle(), POLLIN, 0});
  for (const TSocket& socket : fSockets) entries.push_back({socket.Handle(), POLLIN, 0});
  for (;;) {
    for (pollfd& entry : entries) entry.revents = 0;
    int n = ::poll(entries.data(), entries.size(), kInfiniteTimeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseSystem("poll", errno);
    }
    // Looked at before the bindings, so Stop wins over connections that are waiting. The eventfd
    // is not read here, so it stays signalled and later calls return nothing at once too.
    if (entries[0].revents != 0) return std::nullopt;
    for (std::size_t i = 1; i < entries.size(); ++i) {
      if (entries[i].revents == 0) continue;
      // One connection for each call; others stay queued and the next poll reports them again. On
      // Linux the accepted socket does not take over the listener's non-blocking mode, so it
      // blocks as Receive expects.
      int handle = ::accept4(entries[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (handle >= 0) return TSocket(handle);
      // The peer may have given up between poll and accept; wait again.
      if (errno == ECONNABORTED || errno == EAGAIN || errno == EINTR || errno == EPROTO) continue;
      RaiseSystem("accept", errno);
    }
  }
}

// Wakes a waiting Accept from another thread. The eventfd keeps its count, so a Stop that comes
// before Accept is not lost.
void TTcpListener::Stop() noexcept {
  std::uint64_t one = 1;
  // Cannot fail for a valid eventfd short of counter overflow, which
  // repeated Stops would need 2^64 of.
  [[maybe_unused]] ssize_t n = ::write(fWake.Handle(), &one, sizeof one);
}

}  // namespace orv
