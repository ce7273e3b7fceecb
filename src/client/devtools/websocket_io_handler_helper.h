#pragma once
// WebSocket frames (RFC 6455) on a server connection: one text message read
// from the client's frames, one text frame written back.
//
// Reading follows the protocol rather than trusting the peer: client frames
// must be masked and carry no reserved bits; fragmented messages are joined;
// pings are answered and pongs skipped; a close frame is answered and ends
// the connection. A frame the protocol forbids, a message that is not UTF-8
// or a message longer than the cap ends the connection with a close frame
// naming the reason. Lengths are checked against the cap, and a payload's
// buffer grows with the bytes that arrive, never ahead to its announced
// length.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "client/devtools/connection_io.h"

namespace orv {

// Status codes of a close frame (RFC 6455, section 7.4.1).
enum TWebSocketCloseCode : std::uint16_t {
  wsNormalClosure = 1000,
  wsProtocolError = 1002,
  wsUnsupportedData = 1003,
  wsNoStatus = 1005,         // the peer's close frame named none; never sent
  wsAbnormalClosure = 1006,  // the stream ended without a close frame; never sent
  wsInvalidPayload = 1007,
  wsMessageTooBig = 1009,
};

enum TWebSocketOpcode : std::uint8_t {
  wsContinuation = 0x0,
  wsText = 0x1,
  wsBinary = 0x2,
  wsClose = 0x8,
  wsPing = 0x9,
  wsPong = 0xA,
};

class TWebSocketIOHandlerHelper {
 public:
  // What reading one message came to.
  struct TReadResult {
    // True when a whole text message arrived; Text holds it.
    bool Received = false;
    std::string Text;
    // Otherwise the connection is over: the peer's close code (or
    // wsNoStatus), the code this side closed with, or wsAbnormalClosure when
    // the stream ended or failed.
    std::uint16_t CloseCode = 0;
  };

  // Reads frames until one text message is complete or the connection ends.
  // Never raises for what the peer sends or for a failing connection.
  static TReadResult ReadString(TConnectionIO& io, std::size_t maxMessageSize);

  // Writes text as one final text frame. A failed write ends the connection
  // (its reader then sees the end) and answers false.
  static bool WriteString(TConnectionIO& io, std::string_view text);

  // A server frame: final, unmasked, with the shortest length form.
  static std::string EncodeFrame(TWebSocketOpcode opcode, std::string_view payload);
};

}  // namespace orv
