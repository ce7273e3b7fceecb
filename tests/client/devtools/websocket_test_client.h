#pragma once
// The client side of the WebSocket protocol, small and independent of the
// server's code: masked client frames, server frames read back, and a client
// that upgrades a real loopback connection.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rtl/socket.h"

namespace orv::test {

inline constexpr std::array<std::uint8_t, 4> kMaskKey = {0x37, 0xfa, 0x21, 0x3d};

// One client frame: first byte as given (FIN, reserved bits, opcode), the
// payload masked with kMaskKey unless masked is false. declaredLength puts
// another length into the header than the payload has.
inline std::string ClientFrame(std::uint8_t first, std::string_view payload, bool masked = true,
                               std::optional<std::uint64_t> declaredLength = std::nullopt) {
  std::uint64_t n = declaredLength.value_or(payload.size());
  std::string frame(1, char(first));
  std::uint8_t maskBit = masked ? 0x80 : 0;
  if (n <= 125) {
    frame += char(maskBit | n);
  } else if (n <= 0xFFFF) {
    frame += char(maskBit | 126);
    frame += char(n >> 8);
    frame += char(n & 0xFF);
  } else {
    frame += char(maskBit | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += char((n >> shift) & 0xFF);
  }
  if (masked) {
    for (std::uint8_t b : kMaskKey) frame += char(b);
    for (std::size_t i = 0; i < payload.size(); ++i)
      frame += char(std::uint8_t(payload[i]) ^ kMaskKey[i % 4]);
  } else {
    frame += payload;
  }
  return frame;
}

inline std::string TextFrame(std::string_view text) { return ClientFrame(0x81, text); }

inline std::string CloseFrame(std::uint16_t code) {
  return ClientFrame(0x88, std::string{char(code >> 8), char(code & 0xFF)});
}

// A server frame as read back: its first byte and its payload.
struct TServerFrame {
  std::uint8_t First = 0;
  std::string Payload;
  std::uint8_t Opcode() const { return First & 0x0F; }
  // The status code of a close frame, 0 when it carries none.
  std::uint16_t CloseCode() const {
    if (Payload.size() < 2) return 0;
    return std::uint16_t((std::uint8_t(Payload[0]) << 8) | std::uint8_t(Payload[1]));
  }
};

// Reads one unmasked server frame; raises ESocketError when the stream ends.
inline TServerFrame ReadServerFrame(TSocket& socket, int timeoutMs = 10000) {
  std::uint8_t header[2];
  socket.ReadExact(header, 2, timeoutMs);
  if (header[1] & 0x80) throw ESocketError("server frame is masked");
  std::uint64_t n = header[1] & 0x7F;
  if (n >= 126) {
    std::uint8_t extended[8];
    std::size_t count = n == 126 ? 2 : 8;
    socket.ReadExact(extended, count, timeoutMs);
    n = 0;
    for (std::size_t i = 0; i < count; ++i) n = (n << 8) | extended[i];
  }
  TServerFrame frame;
  frame.First = header[0];
  frame.Payload.resize(n);
  socket.ReadExact(frame.Payload.data(), n, timeoutMs);
  return frame;
}

// Reads until the peer closes; what arrived.
inline std::string ReadToEnd(TSocket& socket, int timeoutMs = 10000) {
  std::string all;
  for (;;) {
    if (!socket.WaitReadable(timeoutMs)) throw ESocketTimeout("no end of stream");
    char chunk[4096];
    std::size_t n = socket.Receive(chunk, sizeof chunk);
    if (n == 0) return all;
    all.append(chunk, n);
  }
}

// Reads an HTTP reply's header block (up to and with the empty line).
inline std::string ReadHeaderBlock(TSocket& socket, int timeoutMs = 10000) {
  std::string block;
  while (block.size() < 4 || block.compare(block.size() - 4, 4, "\r\n\r\n") != 0) {
    char c;
    socket.ReadExact(&c, 1, timeoutMs);
    block += c;
  }
  return block;
}

// Reads one HTTP reply: its header block and as many bytes as its
// Content-Length says, or, without one, everything until the server ends
// the connection.
inline std::string ReadReply(TSocket& socket, int timeoutMs = 10000) {
  std::string reply = ReadHeaderBlock(socket, timeoutMs);
  constexpr std::string_view kLength = "\r\nContent-Length: ";
  const std::size_t at = reply.find(kLength);
  if (at == std::string::npos) return reply + ReadToEnd(socket, timeoutMs);
  std::string body(std::stoul(reply.substr(at + kLength.size())), '\0');
  socket.ReadExact(body.data(), body.size(), timeoutMs);
  return reply + body;
}

// One HTTP exchange: connects, sends the request, reads the reply.
inline std::string HttpExchange(std::uint16_t port, std::string_view request) {
  TSocket socket = TSocket::Connect("127.0.0.1", port, 10000);
  socket.WriteAll(request);
  return ReadReply(socket);
}

inline std::string UpgradeRequest(std::string_view path, std::string_view extraHeaders = "",
                                  std::string_view key = "dGhlIHNhbXBsZSBub25jZQ==") {
  return "GET " + std::string(path) +
         " HTTP/1.1\r\n"
         "Host: 127.0.0.1\r\n"
         "Upgrade: websocket\r\n"
         "Connection: Upgrade\r\n"
         "Sec-WebSocket-Key: " +
         std::string(key) +
         "\r\n"
         "Sec-WebSocket-Version: 13\r\n" +
         std::string(extraHeaders) + "\r\n";
}

}  // namespace orv::test
