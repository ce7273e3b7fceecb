#pragma once
// The least of a server connection that the message tests need: connect,
// the handshake, and one request with its reply. The connection object with
// posting and reconnects is built elsewhere; this stays small on purpose.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "common/json.h"
#include "communication/socket_request.h"
#include "communication/wire_transport.h"

namespace orv::test {

class TestConnection {
 public:
  static constexpr std::int64_t kClientConnectionID = 7;
  static constexpr int kReplyTimeoutMs = 30000;

  // Connects and exchanges the connection information; the server's answer
  // gives the server connection id.
  void Open(std::uint16_t port) {
    transport_.Connect("localhost", port);
    transport_.SetReadTimeout(kReplyTimeoutMs);
    transport_.Write("ORVAnDEl{\"clientConnectionID\":" + std::to_string(kClientConnectionID) +
                     ",\"app\":\"orvandel.cmd\"}");
    std::string reply;
    while (reply.empty() || reply.back() != '}') {
      if (transport_.ReadOnce() == 0) throw std::runtime_error("no handshake reply: " + reply);
      reply += transport_.TakeInputBuffer();
    }
    TJSONDocument document;
    document.Parse(reply);
    const TJSONValue* id = document.Root()->Find("serverConnectionID");
    if (!id) throw std::runtime_error("handshake refused: " + reply);
    serverConnectionID_ = std::stoll(std::string(id->Text()));
  }

  // One request and its reply, with this connection's ids in the frame.
  void Exchange(TSocketRequest& request, TSocketResponse& response) {
    request.SetClientConnectionID(kClientConnectionID);
    request.SetServerConnectionID(serverConnectionID_);
    request.Send();
    response.Receive(kReplyTimeoutMs);
  }

  TWireTransport& Transport() { return transport_; }
  std::int64_t ServerConnectionID() const { return serverConnectionID_; }

 private:
  TWireTransport transport_;
  std::int64_t serverConnectionID_ = 0;
};

}  // namespace orv::test
