#include "communication/wire_transport.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/log.h"
#include "communication/tls_session.h"
#include "rtl/debug_output.h"
#include "rtl/platform.h"

namespace orv {

namespace {

constexpr std::string_view kAllowPlainVariable = "ORVANDEL_ALLOW_PLAIN";
constexpr std::string_view kTlsVerifyVariable = "ORVANDEL_TLS_VERIFY";

// How much one read takes from the socket, so that a large frame streams
// through the input buffer instead of piling up in it.
constexpr std::size_t kReadChunk = 262144;
// The most one look at what has arrived takes, so that a server that keeps
// sending cannot hold the reader in one call.
constexpr std::size_t kWaitingLimit = 16 * 1024 * 1024;
// A payload's buffer grows by this much at most ahead of the bytes that
// have arrived.
constexpr std::size_t kGrowStep = std::size_t{1} << 20;
// Frames up to this size go out in one write together with their length;
// larger ones are written in pieces of it.
constexpr std::size_t kWriteChunk = 65536;

bool PlainAllowed() { return Platform().GetEnvironmentVariable(kAllowPlainVariable) == "1"; }

bool VerifyEnabled() { return Platform().GetEnvironmentVariable(kTlsVerifyVariable) != "0"; }

void PutLength(char* header, std::uint32_t length) {
  header[0] = char(length >> 24);
  header[1] = char(length >> 16);
  header[2] = char(length >> 8);
  header[3] = char(length);
}

using TClock = std::chrono::steady_clock;

// What is left of timeoutMs (> 0) since start; 0 once it has passed.
int Remaining(int timeoutMs, TClock::time_point start) {
  auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count();
  return spent >= timeoutMs ? 0 : int(timeoutMs - spent);
}

int ClampMs(std::int64_t ms) { return int(std::min<std::int64_t>(ms, INT32_MAX)); }

// The pace a transfer without a deadline keeps: every window of the set
// length moves at least the set least number of bytes. Once a window has
// passed short, raises ETransportTimeout with failed followed by the
// figures; else starts the next window when this one is over. Answers how
// long the current window lasts yet (at least 1 ms).
int KeepPace(TClock::time_point now, TClock::time_point& windowStart, std::uint64_t& windowBytes,
             const std::string& failed) {
  const TWireTimeLimits& limits = WireTimeLimits();
  const auto window = std::chrono::milliseconds(std::max<std::int64_t>(limits.ReplyRateWindowMs, 1));
  if (now >= windowStart + window) {
    const auto least = std::uint64_t(std::max<std::int64_t>(limits.ReplyMinBytesPerWindow, 0));
    if (windowBytes < least)
      throw ETransportTimeout(failed + std::to_string(windowBytes) + " bytes in " +
                              std::to_string(window.count()) + " ms, fewer than the least of " +
                              std::to_string(least));
    windowStart = now;
    windowBytes = 0;
  }
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(windowStart + window - now).count();
  return int(std::max<std::int64_t>(left, 1));
}

}  // namespace

TWireTimeLimits& WireTimeLimits() {
  static TWireTimeLimits limits;
  return limits;
}

TWireTransport::TWireTransport() = default;

TWireTransport::~TWireTransport() = default;

// ------------------------------------------------------------- connection

void TWireTransport::Connect(std::string_view host, std::uint16_t port, TFallback fallback) {
  Disconnect();
  host_ = host;
  port_ = port;
  if (usingTLS_) {
    try {
      Open(true);
      return;
    } catch (const ETlsNotSpokenError& error) {
      if (!PlainAllowed())
        throw ETlsNotSpokenError(error.Message() + ". If the server speaks only plain TCP, set " +
                                 std::string(kAllowPlainVariable) +
                                 "=1 to connect without encryption");
      if (fallback == TFallback::None) throw;
      Log().Log("Warning: " + error.Message() + "; " + std::string(kAllowPlainVariable) +
                "=1 lets the connection go on over plain TCP, unencrypted");
      // The mode sticks: reconnects stay plain too.
      usingTLS_ = false;
    }
  }
  Open(false);
}

void TWireTransport::Open(bool tls) {
  try {
    try {
      socket_ =
          TSocket::Connect(host_, port_, connectTimeout_ > 0 ? connectTimeout_ : kInfiniteTimeout);
      socket_.SetNoDelay(true);
      socket_.SetKeepAlive(true, kKeepAliveIdleSeconds, kKeepAliveIntervalSeconds);
    } catch (const ESocketTimeout& error) {
      throw ETransportTimeout(error.Message());
    } catch (const ESocketError& error) {
      throw ETransportSocketError(error.Message());
    }
    if (tls) {
      bool verify = VerifyEnabled();
      if (!verify)
        Log().Log("Warning: " + std::string(kTlsVerifyVariable) +
                  "=0: the TLS certificate of server " + Endpoint() +
                  " is not checked, so the server is not authenticated");
      auto session = std::make_unique<TTlsSession>(socket_, host_, Endpoint(), verify);
      session->Handshake(tlsHandshakeTimeout_ > 0
                             ? tlsHandshakeTimeout_
                             : ClampMs(WireTimeLimits().TlsHandshakeTimeoutMs));
      tls_ = std::move(session);
    }
  } catch (...) {
    Disconnect();
    throw;
  }
}

void TWireTransport::Disconnect() noexcept {
  reply_.active = false;
  receivedBytes_ = 0;
  tls_.reset();
  socket_.Close();
  input_.clear();
  inputPos_ = 0;
  peerEnded_ = false;
}

bool TWireTransport::Connected() {
  if (!socket_.Valid()) return false;
  try {
    ReadWaiting();
  } catch (const ETransportError&) {
    // The question has no room for a reason: a connection that fails to
    // read is not usable, and the next real read or write reports why.
    return false;
  }
  return !peerEnded_ || !InputBufferIsEmpty();
}

std::string TWireTransport::TlsVersion() const { return tls_ ? tls_->ProtocolVersion() : ""; }

std::string TWireTransport::LocalAddress() const {
  if (!socket_.Valid()) return {};
  try {
    return socket_.LocalAddress();
  } catch (const ESocketError& error) {
    // A connection the system has already dropped has no address to tell.
    OutputDebugString("No local address of the connection to " + Endpoint() + ": " +
                      error.Message());
    return {};
  }
}

std::string TWireTransport::Endpoint() const {
  bool ipv6 = host_.find(':') != std::string::npos;
  return (ipv6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
}

void TWireTransport::CheckOpen() const {
  if (!socket_.Valid()) throw ETransportSocketError("Not connected to server " + Endpoint());
}

// ----------------------------------------------------------- input buffer

std::string TWireTransport::TakeInputBuffer() {
  std::string taken = input_.substr(inputPos_);
  input_.clear();
  inputPos_ = 0;
  return taken;
}

std::size_t TWireTransport::ReadAvailable(std::size_t maxBytes) {
  CheckOpen();
  if (peerEnded_) return 0;
  // Drop what has been read before the buffer grows again.
  if (inputPos_ == input_.size()) {
    input_.clear();
    inputPos_ = 0;
  } else if (inputPos_ >= kReadChunk) {
    input_.erase(0, inputPos_);
    inputPos_ = 0;
  }
  std::size_t before = input_.size();
  try {
    bool open =
        tls_ ? tls_->ReadAvailable(input_, maxBytes) : socket_.ReadBuffered(input_, maxBytes);
    receivedBytes_ = tls_ ? tls_->ReceivedBytes() : receivedBytes_ + (input_.size() - before);
    if (!open) peerEnded_ = true;
  } catch (const ESocketError& error) {
    throw ETransportSocketError("Connection to server " + Endpoint() +
                                " failed: " + error.Message());
  }
  return input_.size() - before;
}

std::size_t TWireTransport::ReadOnce(int timeoutMs) {
  auto start = TClock::now();
  for (;;) {
    if (std::size_t count = ReadAvailable(kReadChunk)) return count;
    if (peerEnded_) throw ETransportClosed("Server " + Endpoint() + " closed the connection");
    int wait = kInfiniteTimeout;
    if (timeoutMs > 0) {
      wait = Remaining(timeoutMs, start);
      if (wait == 0) return 0;
    }
    try {
      // Over TLS a wake-up may bring only part of a record; the loop then
      // waits for the rest within what is left of the time-out.
      if (!socket_.WaitReadable(wait)) return 0;
    } catch (const ESocketError& error) {
      throw ETransportSocketError("Connection to server " + Endpoint() +
                                  " failed: " + error.Message());
    }
  }
}

std::size_t TWireTransport::ReadWaiting() { return ReadAvailable(kWaitingLimit); }

// ---------------------------------------------------- reading and writing

void TWireTransport::BeginRequest(int timeoutMs) {
  request_ = TRequest{};
  request_.active = true;
  request_.timeoutMs = std::max(timeoutMs, 0);
  request_.deadline = TClock::now() + std::chrono::milliseconds(request_.timeoutMs);
  request_.windowStart = TClock::now();
}

void TWireTransport::EndRequest() noexcept { request_.active = false; }

int TWireTransport::SendWait(std::size_t written) {
  const auto now = TClock::now();
  request_.windowBytes += written;
  request_.sent += written;
  if (request_.timeoutMs > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(request_.deadline - now).count();
    if (left <= 0)
      throw ETransportTimeout("Server " + Endpoint() + " did not take the request within " +
                              std::to_string(request_.timeoutMs) + " ms: it stopped reading after " +
                              std::to_string(request_.sent) + " bytes");
    return int(left);
  }
  // Without a deadline the server must take the least number of bytes in
  // every window, as its replies must bring them.
  return KeepPace(now, request_.windowStart, request_.windowBytes,
                  "Server " + Endpoint() + " did not take the request: it took ");
}

void TWireTransport::BeginReply(int timeoutMs) {
  reply_ = TReply{};
  reply_.active = true;
  reply_.timeoutMs = std::max(timeoutMs, 0);
  reply_.deadline = TClock::now() + std::chrono::milliseconds(reply_.timeoutMs);
  if (request_.active && request_.timeoutMs > 0) {
    // The reply is the end of its request: it ends by the request's
    // deadline, which the writes have used part of.
    reply_.timeoutMs = request_.timeoutMs;
    reply_.deadline = request_.deadline;
  }
  reply_.begun = !InputBufferIsEmpty();
  reply_.windowStart = TClock::now();
  reply_.received = receivedBytes_;
}

void TWireTransport::EndReply() noexcept { reply_.active = false; }

void TWireTransport::StartReplyPace(std::uint64_t arrived) {
  reply_.begun = true;
  reply_.windowStart = TClock::now();
  reply_.windowBytes = arrived;
  reply_.received = receivedBytes_;
}

int TWireTransport::ReplyWait() {
  const auto now = TClock::now();
  const std::uint64_t arrived = receivedBytes_ - reply_.received;
  reply_.received = receivedBytes_;
  if (reply_.begun) {
    reply_.windowBytes += arrived;
  } else if (arrived > 0 && (!tls_ || tls_->HasPartialRecord())) {
    // Over TLS bytes that are no part of the reply come too (session
    // tickets): the reply has begun once part of a record waits for its
    // rest. Its pace counts from here.
    StartReplyPace(arrived);
  }
  if (reply_.timeoutMs > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(reply_.deadline - now).count();
    if (left <= 0)
      throw ETransportTimeout("Server " + Endpoint() + " did not finish its reply within " +
                              std::to_string(reply_.timeoutMs) + " ms");
    return int(left);
  }
  // Without a deadline the server may take its time before the reply
  // begins; from then on every window must bring the least number of bytes,
  // also while single bytes keep coming.
  if (!reply_.begun) return kNoReadTimeout;
  return KeepPace(now, reply_.windowStart, reply_.windowBytes,
                  "Server " + Endpoint() + " did not finish its reply: it sent ");
}

void TWireTransport::ReadMoreOfReply() {
  for (;;) {
    if (const std::size_t count = ReadAvailable(kReadChunk); count > 0) {
      if (!reply_.begun) StartReplyPace(count);
      return;
    }
    if (peerEnded_) throw ETransportClosed("Server " + Endpoint() + " closed the connection");
    const int wait = ReplyWait();
    try {
      // A wake-up may bring only part of a TLS record: the limits are
      // looked at again before the next wait.
      socket_.WaitReadable(wait == kNoReadTimeout ? kInfiniteTimeout : wait);
    } catch (const ESocketError& error) {
      throw ETransportSocketError("Connection to server " + Endpoint() +
                                  " failed: " + error.Message());
    }
  }
}

void TWireTransport::ReadChunks(std::size_t size,
                                const std::function<void(std::string_view)>& sink) {
  while (size > 0) {
    if (InputBufferIsEmpty()) {
      if (reply_.active)
        ReadMoreOfReply();
      else if (ReadOnce(readTimeout_) == 0)
        throw ETransportTimeout("Server " + Endpoint() + " sent nothing for " +
                                std::to_string(readTimeout_) + " ms");
    }
    std::size_t count = std::min(size, input_.size() - inputPos_);
    sink(std::string_view(input_).substr(inputPos_, count));
    inputPos_ += count;
    size -= count;
  }
}

void TWireTransport::ReadExact(void* buffer, std::size_t size) {
  auto* out = static_cast<char*>(buffer);
  ReadChunks(size, [&out](std::string_view chunk) {
    std::memcpy(out, chunk.data(), chunk.size());
    out += chunk.size();
  });
}

std::string TWireTransport::ReadBytes(std::size_t size) {
  // The size comes from the peer: memory follows the bytes that actually
  // arrive, so four bytes announcing a large frame cost nothing.
  std::string bytes;
  bytes.reserve(std::min(size, kGrowStep));
  ReadChunks(size, [&bytes](std::string_view chunk) { bytes.append(chunk); });
  return bytes;
}

void TWireTransport::Write(std::string_view data) {
  CheckOpen();
  TSocket::TWriteWait roomWait;
  if (request_.active) roomWait = [this](std::size_t written) { return SendWait(written); };
  try {
    if (tls_)
      tls_->WriteAll(data, roomWait);
    else
      socket_.WriteAll(data, roomWait);
  } catch (const ESocketError& error) {
    throw ETransportSocketError("Cannot send to server " + Endpoint() + ": " + error.Message());
  }
}

// ----------------------------------------------------------------- frames

void TWireTransport::WriteFrame(std::string_view payload) {
  if (std::int64_t(payload.size()) > kMaxFrameLength)
    throw EFrameError("A frame of " + std::to_string(payload.size()) +
                      " bytes is longer than a frame can carry (" +
                      std::to_string(kMaxFrameLength) + " bytes)");
  char header[4];
  PutLength(header, std::uint32_t(payload.size()));
  if (payload.size() <= kWriteChunk) {
    // Length and payload in one write: one TCP segment or TLS record.
    std::string frame(header, sizeof header);
    frame += payload;
    Write(frame);
  } else {
    Write(std::string_view(header, sizeof header));
    Write(payload);
  }
}

void TWireTransport::WriteFrame(TStream& stream) {
  std::int64_t length = std::max<std::int64_t>(0, stream.Size() - stream.Position());
  if (length > kMaxFrameLength)
    throw EFrameError("A frame of " + std::to_string(length) +
                      " bytes is longer than a frame can carry (" +
                      std::to_string(kMaxFrameLength) + " bytes)");
  std::vector<char> buffer(4 + std::min<std::size_t>(std::size_t(length), kWriteChunk));
  PutLength(buffer.data(), std::uint32_t(length));
  std::size_t filled = 4;  // the length goes out with the first piece
  while (length > 0 || filled > 0) {
    std::int64_t want = std::min<std::int64_t>(length, std::int64_t(buffer.size() - filled));
    std::int64_t got = want > 0 ? stream.Read(buffer.data() + filled, want) : 0;
    if (want > 0 && got <= 0)
      throw EFrameError("The stream ended " + std::to_string(length) +
                        " bytes short of the frame sent to server " + Endpoint());
    filled += std::size_t(got);
    length -= got;
    Write(std::string_view(buffer.data(), filled));
    filled = 0;
  }
}

std::int64_t TWireTransport::ReadFrameLength(std::int64_t maxLength) {
  unsigned char header[4];
  ReadExact(header, sizeof header);
  auto length = std::int32_t(std::uint32_t(header[0]) << 24 | std::uint32_t(header[1]) << 16 |
                             std::uint32_t(header[2]) << 8 | std::uint32_t(header[3]));
  if (length < 0)
    throw EFrameError("Server " + Endpoint() + " sent a frame with the invalid length " +
                      std::to_string(length));
  if (length > maxLength)
    throw EFrameError("Server " + Endpoint() + " sent a frame of " + std::to_string(length) +
                      " bytes, more than the limit of " + std::to_string(maxLength) + " bytes");
  return length;
}

std::string TWireTransport::ReadFrame(std::int64_t maxLength) {
  return ReadBytes(std::size_t(ReadFrameLength(maxLength)));
}

std::int64_t TWireTransport::ReadFrame(TStream& target, std::int64_t maxLength) {
  std::int64_t length = ReadFrameLength(maxLength);
  ReadFramePayload(target, length);
  return length;
}

void TWireTransport::ReadFramePayload(TStream& target, std::int64_t length) {
  // The target grows ahead of the bytes in large steps (a file target then
  // does not grow piece by piece), but never far beyond what has arrived:
  // the length comes from the peer.
  const std::int64_t end = target.Position() + length;
  ReadChunks(std::size_t(length), [&target, end](std::string_view chunk) {
    const std::int64_t needed = target.Position() + std::int64_t(chunk.size());
    if (target.Size() < needed)
      target.SetSize(std::min(end, std::max(needed, target.Position() + std::int64_t(kGrowStep))));
    target.WriteBuffer(chunk);
  });
}

}  // namespace orv
