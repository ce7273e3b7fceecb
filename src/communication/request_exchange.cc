#include "communication/request_exchange.h"

#include <exception>
#include <vector>

#include "common/log.h"
#include "common/variant_utils.h"
#include "communication/server_error_text.h"
#include "communication/transaction_errors.h"
#include "communication/transport_errors.h"

namespace orv {

namespace {

// The request's path for messages; its code when it has none.
std::string PathOf(const TSocketRequest& request) {
  if (auto path = RequestMappings().PathOf(request.GetRequestID())) return std::string(*path);
  return std::to_string(request.GetRequestID());
}

}  // namespace

bool TRequestExchange::IsConnectionFailure(const std::exception& error) {
  return dynamic_cast<const ETransportSocketError*>(&error) ||
         dynamic_cast<const ETransportClosed*>(&error);
}

bool TRequestExchange::TakeLostReply(std::int64_t transactionId) {
  std::lock_guard guard(lostRepliesSync_);
  return lostReplies_.erase(transactionId) > 0;
}

// ---------------------------------------------------------------- the lock

TRequestExchange::TLock::TLock(TRequestExchange& exchange, bool take) : exchange_(exchange) {
  if (!take) return;
  if (exchange_.HoldsLock())
    throw EClientError(exchange_.line_.ClassName(), "PostRequest", -1, TErrorSeverity::esError,
                       "A request was posted with the request lock by the thread that "
                       "already holds it; a nested request must not take the lock");
  if (!exchange_.fRequestSync.try_lock()) {
    ++exchange_.requestLockWaiters_;
    exchange_.fRequestSync.lock();
    --exchange_.requestLockWaiters_;
  }
  exchange_.requestLockHolder_.store(CurrentThreadID());
  taken_ = true;
}

void TRequestExchange::TLock::Release() {
  if (!taken_) return;
  taken_ = false;
  exchange_.requestLockHolder_.store(0);
  exchange_.fRequestSync.unlock();
}

// ------------------------------------------------------------- exchanging

void TRequestExchange::Run(TSocketRequest& request, TSocketResponse& response, bool retry) {
  constexpr int kAttempts = 2;
  TWireTransport& transport = line_.Transport();
  for (int attempt = 1;; ++attempt) {
    bool sent = false;
    try {
      Attempt(request, response, sent);
      return;
    } catch (const ETransportError& error) {
      if (!IsConnectionFailure(error)) throw;
      const TRequestMapping* row = RequestMappings().RowOf(request.GetRequestID());
      if (sent && !(row && row->ReadsOnly)) {
        // The server may have carried the request out before the
        // connection broke: sending it again could do it twice. The last
        // attempt's reply is as lost as the first one's.
        transport.Disconnect();
        if (request.GetTransactionID() != 0) {
          std::lock_guard guard(lostRepliesSync_);
          lostReplies_.insert(request.GetTransactionID());
        }
        throw EReplyLost(line_.ClassName(), "PostRequest", -1, TErrorSeverity::esError,
                         "The connection to server %s:%d broke after the request '%s' was "
                         "sent (%s). It is not sent again, because the server may have "
                         "carried it out already.",
                         {line_.Host(), line_.Port(), PathOf(request), error.Message()});
      }
      if (attempt == kAttempts) throw;
      Log().LogInfo("Request '" + PathOf(request) + "' to server " + line_.Host() +
                    " failed; trying again: " + error.Message());
    }
    if (retry) line_.Reconnect();
    if (!transport.Connected())
      throw EClientError(line_.ClassName(), "PostRequest", -1, TErrorSeverity::esError,
                         "Server %s:%d is not available!", {line_.Host(), line_.Port()});
  }
}

void TRequestExchange::Attempt(TSocketRequest& request, TSocketResponse& response, bool& sent) {
  TWireTransport& transport = line_.Transport();
  if (!transport.Connected())
    throw ETransportClosed("The connection to server " + line_.Host() + " is closed");
  line_.ReadServerMessages();
  // Pushed bytes may have been the last the server sent before it closed.
  if (!transport.Connected())
    throw ETransportClosed("The connection to server " + line_.Host() + " is closed");
  fServerTimeStart = NowUTC();
  response.SetServerTime(fServerTimeStart);
  request.SetClientConnectionID(line_.ClientConnectionID());
  request.SetServerConnectionID(line_.ServerConnectionID());
  // Sending and the reply share one deadline: a server that stops reading
  // ends the request as one that stops answering does.
  transport.BeginRequest(ResponseTimeout());
  struct TRequestEnd {
    TWireTransport& transport;
    ~TRequestEnd() { transport.EndRequest(); }
  } requestEnd{transport};
  request.Send();
  sent = true;
  response.Receive(ResponseTimeout());
  fServerTime = TDateTime(response.GetServerTime());
  CheckSuccess(response);
}

void TRequestExchange::CheckSuccess(TSocketResponse& response) {
  if (V2Bool(response.Result("success", true), true)) return;
  // The server's error in its text form, raised as the class it names.
  const std::vector<std::string> lines =
      CutServerError(EBaseError::SplitText(V2Str(response.Result("error"))));
  // The end of the session is told by its code, whatever class the server
  // names (an unregistered one would lose the code).
  if (EBaseError(lines).ErrorCode() == kSessionEndedErrorCode) throw EServerError(lines);
  EBaseError::RaiseException(lines);
}

TDateTime TRequestExchange::ServerTime() const {
  return TDateTime(fServerTime.fValue + (NowUTC().fValue - fServerTimeStart.fValue));
}

}  // namespace orv
