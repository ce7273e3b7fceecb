#pragma once
// The request exchange of a server connection: the request lock, and one
// synchronous exchange of a request and its reply on the calling thread
// with the retry policy.
//
// - Messages the server pushed since the last exchange are read first
//   (IRequestLine::ReadServerMessages).
// - A reply with "success" false raises the server's error again locally,
//   as the class its text names (the session-ended code "159" always as
//   EServerError, so that the code survives).
// - A connection that breaks is reconnected (when the caller allows it) and
//   the request sent once more, but only when it had not been sent in full
//   before the break, or when it only reads; anything else raises, so that
//   no change is carried out twice. A request that fails twice raises the
//   last error.
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "communication/socket_request.h"
#include "communication/wire_transport.h"
#include "rtl/date_time.h"
#include "rtl/threading.h"

namespace orv {

// What an exchange needs of the connection it runs on.
class IRequestLine {
 public:
  virtual TWireTransport& Transport() = 0;
  // The class named in the errors raised.
  virtual std::string ClassName() const = 0;
  virtual const std::string& Host() const = 0;
  virtual std::uint16_t Port() const = 0;
  virtual std::int64_t ClientConnectionID() const = 0;
  virtual std::int64_t ServerConnectionID() const = 0;
  // Reads what the server pushed since the last exchange.
  virtual void ReadServerMessages() = 0;
  // Opens a new connection after the old one broke.
  virtual void Reconnect() = 0;

 protected:
  ~IRequestLine() = default;
};

class TRequestExchange {
 public:
  // How long a reply may take, unless changed.
  static constexpr int kDefaultResponseTimeoutMs = 300000;
  // The error code of a server that ended the session.
  static constexpr std::string_view kSessionEndedErrorCode = "159";

  explicit TRequestExchange(IRequestLine& line) : line_(line) {}
  TRequestExchange(const TRequestExchange&) = delete;
  TRequestExchange& operator=(const TRequestExchange&) = delete;

  // Holds the request lock for a scope (when asked to take it) and notes
  // its holder, so that a nested take by the holder raises instead of
  // deadlocking.
  class TLock {
   public:
    TLock(TRequestExchange& exchange, bool take);
    TLock(const TLock&) = delete;
    TLock& operator=(const TLock&) = delete;
    ~TLock() { Release(); }
    void Release();

   private:
    TRequestExchange& exchange_;
    bool taken_ = false;
  };

  // The connection broke (not a time-out or a malformed text): a request
  // may be tried again on a new one.
  static bool IsConnectionFailure(const std::exception& error);

  bool HoldsLock() const { return requestLockHolder_.load() == CurrentThreadID(); }
  // The number of threads waiting for the request lock right now.
  int LockWaiters() const { return requestLockWaiters_.load(); }

  // One exchange: one attempt, or two with a reconnect between when the
  // connection broke and retry allows it. The caller holds the lock.
  void Run(TSocketRequest& request, TSocketResponse& response, bool retry);

  // Whether a request sent in the transaction lost its reply since the
  // transaction began: what the server did with it is not known, so the
  // transaction must not commit. Asking forgets it. Any thread.
  bool TakeLostReply(std::int64_t transactionId);

  // How long a reply may take, in ms; 0 waits without limit.
  int ResponseTimeout() const { return responseTimeout_.load(); }
  void SetResponseTimeout(int timeoutMs) { responseTimeout_.store(timeoutMs); }

  // The server's time of the last reply plus the local time passed since
  // its request began.
  TDateTime ServerTime() const;
  TDateTime LastRequestAt() const { return fServerTime; }

 private:
  // One attempt; sent tells whether the request went out in full.
  void Attempt(TSocketRequest& request, TSocketResponse& response, bool& sent);
  // Raises the server's error when the reply says it failed.
  static void CheckSuccess(TSocketResponse& response);

  IRequestLine& line_;
  std::mutex fRequestSync;
  std::atomic<TThreadID> requestLockHolder_{0};
  std::atomic<int> requestLockWaiters_{0};
  std::atomic<int> responseTimeout_{kDefaultResponseTimeoutMs};
  TDateTime fServerTime;
  TDateTime fServerTimeStart;
  std::mutex lostRepliesSync_;
  // Transactions in which a request that changes data lost its reply.
  std::set<std::int64_t> lostReplies_;
};

}  // namespace orv
