#pragma once
// The DevTools server as the debugger uses it: per-connection state, the
// four events that carry a client object of type T, and SendMessage, which
// writes one protocol message to the connection of a client and session id.
//
// Every accepted connection takes a session id and raises OnConnect, whose
// result becomes the connection's client. A connection that is upgraded to
// a WebSocket is a session: OnConnectionUpgraded opens it, each text
// message the front end sends raises OnMessage, and OnDisconnect closes it
// when the connection ends. Connections that only fetch discovery documents
// raise neither OnMessage nor OnDisconnect, so every OnConnectionUpgraded is
// followed by exactly one OnDisconnect.
//
// All events run on the connection's own thread. SendMessage runs on the
// caller's thread; the server does not own the clients.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "client/devtools/websocket_io_handler_helper.h"
#include "client/devtools/websocket_server.h"

namespace orv {

template <class T>
class Tv8DebuggerWebSocketServer : public TWebSocketServer {
 public:
  // (connection's session id) -> the connection's client, or nullptr.
  using TOnConnect = std::function<T*(std::int32_t connectionId)>;
  using TOnConnectionUpgraded = std::function<void(T* client, std::int32_t sessionId)>;
  using TOnMessage =
      std::function<void(T* client, std::int32_t sessionId, const std::string& message)>;
  using TOnDisconnect = std::function<void(T* client, std::int32_t sessionId)>;

  Tv8DebuggerWebSocketServer() = default;
  // The connection threads call this class's hooks: they end here, before
  // the members they use go.
  ~Tv8DebuggerWebSocketServer() override { SetActive(false); }

  // The events; an empty function raises nothing. They may change while the
  // server runs: a change holds for events raised after it.
  TOnConnect OnConnect() const { return Get(fOnConnect); }
  void SetOnConnect(TOnConnect handler) { Set(fOnConnect, std::move(handler)); }
  TOnConnectionUpgraded OnConnectionUpgraded() const { return Get(fOnConnectionUpgraded); }
  void SetOnConnectionUpgraded(TOnConnectionUpgraded handler) {
    Set(fOnConnectionUpgraded, std::move(handler));
  }
  TOnMessage OnMessage() const { return Get(fOnMessage); }
  void SetOnMessage(TOnMessage handler) { Set(fOnMessage, std::move(handler)); }
  TOnDisconnect OnDisconnect() const { return Get(fOnDisconnect); }
  void SetOnDisconnect(TOnDisconnect handler) { Set(fOnDisconnect, std::move(handler)); }
  // The most bytes that may wait for one front end that does not read.
  void SetMaxQueuedBytes(std::size_t bytes) { fMaxQueuedBytes = bytes; }

  // Queues message as one text frame to the session of client and
  // session_id, without waiting for the front end. False when no such
  // session is open, a write failed or the front end fell too far behind
  // (the connection then ends).
  bool SendMessage(T* client, std::int32_t session_id, std::string_view message_) {
    std::shared_ptr<TConnectionIO> io = FindConnection([&](const TConnectionIO& candidate) {
      const auto* data = static_cast<const TIdContextData*>(candidate.Tag().get());
      return data && data->Client == client && data->Id == session_id &&
             data->Flag.load() == kWebSocket;
    });
    // Queued for the connection's writer: a front end that does not read
    // never holds up the script, and one that falls too far behind is
    // disconnected.
    return io && io->Post(TWebSocketIOHandlerHelper::EncodeFrame(wsText, message_), fMaxQueuedBytes);
  }

 protected:
  void DoConnect(TConnectionIO& io) override {
    TWebSocketServer::DoConnect(io);
    auto data = std::make_shared<TIdContextData>();
    data->Id = ++fSessionCounter;
    data->IO = &io;
    if (auto handler = OnConnect()) data->Client = handler(data->Id);
    SetConnectionData(io, std::move(data));
  }

  bool DoExecute(TConnectionIO& io) override {
    auto* data = static_cast<TIdContextData*>(io.Tag().get());
    if (!data) return false;
    if (data->Flag.load() != kWebSocket) {
      const THttpOutcome outcome = ServeHttpRequest(io);
      if (outcome == THttpOutcome::Answered) return true;  // the next request may follow
      if (outcome != THttpOutcome::Upgraded) return false;
      data->Flag = kWebSocket;
      if (auto handler = OnConnectionUpgraded()) handler(data->Client, data->Id);
      return true;
    }
    auto read = TWebSocketIOHandlerHelper::ReadString(io, MaxMessageSize());
    if (!read.Received) return false;
    // An empty text carries no protocol message.
    if (!read.Text.empty())
      if (auto handler = OnMessage()) handler(data->Client, data->Id, read.Text);
    return true;
  }

  void DoDisconnect(TConnectionIO& io) override {
    std::shared_ptr<void> tag = io.Tag();
    if (auto* data = static_cast<TIdContextData*>(tag.get())) {
      SetConnectionData(io, nullptr);  // no more messages go to this session
      if (data->Flag.load() == kWebSocket)
        if (auto handler = OnDisconnect()) handler(data->Client, data->Id);
    }
    TWebSocketServer::DoDisconnect(io);
  }

 private:
  static constexpr std::int32_t kHttp = -1;
  static constexpr std::int32_t kWebSocket = 1;

  // What the server keeps of one connection from connect to disconnect.
  struct TIdContextData {
    std::atomic<std::int32_t> Flag{kHttp};  // kHttp, then kWebSocket after the upgrade
    std::int32_t Id = 0;                    // the session id
    T* Client = nullptr;                    // what OnConnect returned
    TConnectionIO* IO = nullptr;
  };

  template <class F>
  F Get(const F& event) const {
    std::lock_guard lock(fEventsLock);
    return event;
  }
  template <class F>
  void Set(F& event, F handler) {
    std::lock_guard lock(fEventsLock);
    event = std::move(handler);
  }

  // Session ids count connections from 1 for the life of the process; one
  // counter per client type, never reused.
  static inline std::atomic<std::int32_t> fSessionCounter{0};

  std::atomic<std::size_t> fMaxQueuedBytes{TConnectionIO::kDefaultMaxQueuedBytes};
  mutable std::mutex fEventsLock;
  TOnConnect fOnConnect;
  TOnConnectionUpgraded fOnConnectionUpgraded;
  TOnMessage fOnMessage;
  TOnDisconnect fOnDisconnect;
};

}  // namespace orv
