#include "client/devtools/websocket_io_handler_helper.h"

#include <algorithm>
#include <array>

#include "rtl/debug_output.h"
#include "rtl/unicode.h"

namespace orv {

namespace {

constexpr std::uint8_t kFinal = 0x80;
constexpr std::uint8_t kReservedBits = 0x70;
constexpr std::uint8_t kOpcodeBits = 0x0F;
constexpr std::uint8_t kMasked = 0x80;
constexpr std::uint64_t kMaxControlPayload = 125;

bool IsControl(std::uint8_t opcode) { return (opcode & 0x08) != 0; }

std::uint64_t BigEndian(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

// offset: where data starts in the frame's payload, which the key cycles over.
void Unmask(char* data, std::size_t size, const std::array<std::uint8_t, 4>& key,
            std::size_t offset = 0) {
  for (std::size_t i = 0; i < size; ++i)
    data[i] = char(std::uint8_t(data[i]) ^ key[(offset + i) % 4]);
}

// A payload is read in pieces of this size, so that its buffer grows with
// the bytes that arrive rather than with the length the peer announced.
constexpr std::size_t kPayloadPiece = 65536;

// Sends a close frame with the code, if the connection still takes it, and
// ends the connection.
std::uint16_t CloseWith(TConnectionIO& io, std::uint16_t code) {
  std::string payload{char(code >> 8), char(code & 0xFF)};
  try {
    io.Write(TWebSocketIOHandlerHelper::EncodeFrame(wsClose, payload));
  } catch (const ESocketError& error) {
    // The peer is gone already; there is nobody left to tell.
    OutputDebugString("WebSocket close not delivered: " + error.Message());
  }
  io.Shutdown();
  return code;
}

// Answers the peer's close frame with the same code and ends the connection.
std::uint16_t AnswerClose(TConnectionIO& io, std::string_view payload) {
  if (payload.size() == 1) return CloseWith(io, wsProtocolError);
  std::uint16_t code = wsNoStatus;
  std::string echo;
  if (payload.size() >= 2) {
    code = std::uint16_t(BigEndian(reinterpret_cast<const std::uint8_t*>(payload.data()), 2));
    echo = payload.substr(0, 2);
  }
  try {
    io.Write(TWebSocketIOHandlerHelper::EncodeFrame(wsClose, echo));
  } catch (const ESocketError& error) {
    OutputDebugString("WebSocket close not delivered: " + error.Message());
  }
  io.Shutdown();
  return code;
}

}  // namespace

TWebSocketIOHandlerHelper::TReadResult TWebSocketIOHandlerHelper::ReadString(
    TConnectionIO& io, std::size_t maxMessageSize) {
  TReadResult result;
  std::string& message = result.Text;
  bool inMessage = false;  // a fragmented message has begun
  // Ends the connection for a reason of this side's; what was read of an
  // unfinished message is of no use.
  auto fail = [&](std::uint16_t code) {
    message.clear();
    result.CloseCode = CloseWith(io, code);
    return result;
  };
  try {
    for (;;) {
      std::uint8_t header[2];
      io.ReadExact(header, 2);
      const bool final = (header[0] & kFinal) != 0;
      const std::uint8_t opcode = header[0] & kOpcodeBits;
      // No extension was negotiated, and every client frame is masked.
      if ((header[0] & kReservedBits) != 0 || (header[1] & kMasked) == 0)
        return fail(wsProtocolError);
      std::uint64_t length = header[1] & 0x7F;
      if (length >= 126) {
        std::uint8_t extended[8];
        std::size_t count = length == 126 ? 2 : 8;
        io.ReadExact(extended, count);
        length = BigEndian(extended, count);
        if (length >> 63) return fail(wsProtocolError);
      }

      if (IsControl(opcode)) {
        if (!final || length > kMaxControlPayload ||
            (opcode != wsClose && opcode != wsPing && opcode != wsPong))
          return fail(wsProtocolError);
      } else {
        bool continuation = opcode == wsContinuation;
        if ((opcode != wsContinuation && opcode != wsText && opcode != wsBinary) ||
            continuation != inMessage)
          return fail(wsProtocolError);
        // The DevTools protocol is text; nothing here reads binary data.
        if (opcode == wsBinary) return fail(wsUnsupportedData);
        if (length > maxMessageSize - message.size()) return fail(wsMessageTooBig);
      }

      std::array<std::uint8_t, 4> key;
      io.ReadExact(key.data(), key.size());

      if (IsControl(opcode)) {
        char payload[kMaxControlPayload];
        io.ReadExact(payload, std::size_t(length));
        Unmask(payload, std::size_t(length), key);
        std::string_view data(payload, std::size_t(length));
        if (opcode == wsClose) {
          message.clear();
          result.CloseCode = AnswerClose(io, data);
          return result;
        }
        if (opcode == wsPing) io.Write(EncodeFrame(wsPong, data));
        continue;  // a pong needs nothing
      }

      for (std::size_t done = 0; done < length;) {
        const std::size_t piece = std::min<std::size_t>(kPayloadPiece, std::size_t(length) - done);
        const std::size_t start = message.size();
        message.resize(start + piece);
        io.ReadExact(message.data() + start, piece);
        Unmask(message.data() + start, piece, key, done);
        done += piece;
      }
      inMessage = true;
      if (!final) continue;
      if (!IsValidUtf8(message)) return fail(wsInvalidPayload);
      result.Received = true;
      return result;
    }
  } catch (const ESocketError&) {
    // The stream ended or failed in the middle: the connection is over.
    io.Shutdown();
    message.clear();
    result.CloseCode = wsAbnormalClosure;
    return result;
  }
}

bool TWebSocketIOHandlerHelper::WriteString(TConnectionIO& io, std::string_view text) {
  try {
    io.Write(EncodeFrame(wsText, text));
    return true;
  } catch (const ESocketError& error) {
    OutputDebugString("WebSocket message not delivered: " + error.Message());
    io.Shutdown();
    return false;
  }
}

std::string TWebSocketIOHandlerHelper::EncodeFrame(TWebSocketOpcode opcode,
                                                   std::string_view payload) {
  std::string frame;
  const std::uint64_t n = payload.size();
  frame.reserve(payload.size() + 10);
  frame.push_back(char(kFinal | opcode));
  if (n <= 125) {
    frame.push_back(char(n));
  } else if (n <= 0xFFFF) {
    frame.push_back(char(126));
    frame.push_back(char(n >> 8));
    frame.push_back(char(n & 0xFF));
  } else {
    frame.push_back(char(127));
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(char((n >> shift) & 0xFF));
  }
  frame.append(payload);
  return frame;
}

}  // namespace orv
