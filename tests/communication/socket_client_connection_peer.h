#pragma once
// What tests look at inside a server connection: the state of its timers
// and of its request lock.
#include <optional>

#include "communication/socket_client_connection.h"

namespace orv {

class TSocketClientConnectionPeer {
 public:
  static std::optional<TThreadTimerState> KeepAliveTimer(TSocketClientConnection& connection) {
    return connection.schedule_.KeepAliveTimer();
  }
  static std::optional<TThreadTimerState> ServerMessagesTimer(TSocketClientConnection& connection) {
    return connection.schedule_.ServerMessagesTimer();
  }
  // The number of threads waiting for the request lock right now.
  static int RequestLockWaiters(TSocketClientConnection& connection) {
    return connection.exchange_.LockWaiters();
  }
};

}  // namespace orv
