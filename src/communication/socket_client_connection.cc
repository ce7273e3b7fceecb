#include "communication/socket_client_connection.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <random>
#include <utility>
#include <vector>

#include "common/environment.h"
#include "common/log.h"
#include "common/mac_addresses.h"
#include "common/variant_utils.h"
#include "rtl/platform.h"

namespace orv {

namespace {

using TClock = std::chrono::steady_clock;

// Where the JSON object at the start of a text ends: past its closing brace,
// after any white space before it. Strings (with their escapes) and nesting
// are followed; the object's content is checked later by the reader.
struct TObjectEnd {
  enum { Complete, Incomplete, NotAnObject } state;
  std::size_t end = 0;
};

TObjectEnd FindObjectEnd(std::string_view text) {
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (depth == 0) {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
      if (c != '{') return {TObjectEnd::NotAnObject};
      depth = 1;
    } else if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return {TObjectEnd::Complete, i + 1};
    }
  }
  return {TObjectEnd::Incomplete};
}

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// What a text shows of the start of bytes a peer sent.
std::string Excerpt(std::string_view text) {
  constexpr std::size_t kShown = 80;
  return text.size() <= kShown ? std::string(text) : std::string(text.substr(0, kShown)) + "...";
}

int Remaining(int timeoutMs, TClock::time_point start) {
  auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count();
  return spent >= timeoutMs ? 0 : int(timeoutMs - spent);
}

// The connection broke: the request may be tried again on a new one.
bool IsConnectionFailure(const std::exception& error) {
  return dynamic_cast<const ETransportSocketError*>(&error) ||
         dynamic_cast<const ETransportClosed*>(&error);
}

// The request's path for messages; its code when it has none.
std::string PathOf(const TSocketRequest& request) {
  if (auto path = RequestMappings().PathOf(request.GetRequestID())) return std::string(*path);
  return std::to_string(request.GetRequestID());
}

std::int64_t RandomConnectionID() {
  std::random_device source;
  std::uniform_int_distribution<std::int32_t> ids(0, INT32_MAX);
  return ids(source);
}

}  // namespace

// ---------------------------------------------------------------- the lock

class TSocketClientConnection::TRequestLock {
 public:
  TRequestLock(TSocketClientConnection& connection, bool take) : connection_(connection) {
    if (!take) return;
    if (connection_.requestLockHolder_.load() == CurrentThreadID())
      throw EClientError(connection_.ClassName(), "PostRequest", -1, TErrorSeverity::esError,
                         "A request was posted with the request lock by the thread that "
                         "already holds it; a nested request must not take the lock");
    if (!connection_.fRequestSync.try_lock()) {
      ++connection_.requestLockWaiters_;
      connection_.fRequestSync.lock();
      --connection_.requestLockWaiters_;
    }
    connection_.requestLockHolder_.store(CurrentThreadID());
    taken_ = true;
  }
  TRequestLock(const TRequestLock&) = delete;
  TRequestLock& operator=(const TRequestLock&) = delete;
  ~TRequestLock() { Release(); }

  void Release() {
    if (!taken_) return;
    taken_ = false;
    connection_.requestLockHolder_.store(0);
    connection_.fRequestSync.unlock();
  }

 private:
  TSocketClientConnection& connection_;
  bool taken_ = false;
};

// ---------------------------------------------------------------- creation

TSocketClientConnection::TSocketClientConnection() : fClientConnectionID(RandomConnectionID()) {
  transport_.SetReadTimeout(TWireTransport::kDefaultReadTimeoutMs);
}

TSocketClientConnection::~TSocketClientConnection() {
  StopTimer(fKeepAliveTimer);
  StopTimer(fServerMessagesTimer);
  transport_.Disconnect();
  fServerConnectionID = 0;
}

// -------------------------------------------------------------- connecting

void TSocketClientConnection::Connect() {
  fServerConnectionID = 0;
  pending_.clear();
  try {
    transport_.SetReadTimeout(TWireTransport::kDefaultReadTimeoutMs);
    transport_.Connect(fHost, fPort, TWireTransport::TFallback::Allowed);
    fUsingSSL = transport_.UsingTLS();
    Handshake(crConnect);
    OnConnected();
    if (fOnConnect) fOnConnect(*this);
    ApplyTimers();
  } catch (const ETransportSocketError& error) {
    transport_.Disconnect();
    Log().LogError(Format("Server '%s' is not accessable!", {fHost}), error.Message());
    throw Exception(Format("Server '%s' is not accessable!", {fHost}));
  }
}

void TSocketClientConnection::Handshake(TConnectionReason reason) {
  transport_.SetReadTimeout(kHandshakeReadTimeoutMs);
  ExchangeConnectionInfo(reason);
}

void TSocketClientConnection::Disconnect() {
  bool wasOpen = false;
  {
    // Not in the middle of another thread's exchange.
    TRequestLock guard(*this, !HoldsRequestLock());
    wasOpen = transport_.IsOpen();
    transport_.Disconnect();
    pending_.clear();
    fServerConnectionID = 0;
  }
  if (wasOpen) OnDisconnected();
}

void TSocketClientConnection::OnDisconnected() {
  if (fOnDisConnect) fOnDisConnect(*this);
}

bool TSocketClientConnection::GetConnected() {
  // The question reads from the connection: not in the middle of another
  // thread's exchange.
  TRequestLock guard(*this, !HoldsRequestLock());
  try {
    return transport_.Connected();
  } catch (const std::exception& error) {
    Log().LogInfo("Connection state of server " + fHost + " unknown: " + error.what());
    return false;
  }
}

void TSocketClientConnection::ExchangeConnectionInfo(TConnectionReason reason) {
  TConnectionInfo info;
  info.fReason = reason;
  info.fLastConnected = fLastConnected;
  info.fClientConnectionID = fClientConnectionID;
  info.fServerConnectionID = fServerConnectionID;
  info.fComputer = Environment().Computer();
  info.fIPAddress = transport_.LocalAddress();
  const std::vector<std::string> addresses = GetMACAddresses();
  if (!addresses.empty()) info.fMACAddress = addresses.back();
  info.fOS = Platform().OSDescription();
  info.fApp = fApplicationType;

  transport_.Write(std::string(kMagic) + info.ToString());
  const std::string reply = ReadHandshakeReply();
  try {
    info.FromString(reply);
  } catch (const std::exception& error) {
    transport_.Disconnect();
    throw EClientError(ClassName(), "ExchangeConnectionInfo", -1, TErrorSeverity::esError,
                       "Server '%s' answered the connection handshake with text that is not "
                       "connection information (%s): %s",
                       {fHost, std::string(error.what()), Excerpt(reply)});
  }
  if (info.fRefused)
    throw EClientError(ClassName(), "ExchangeConnectionInfo", -1, TErrorSeverity::esError,
                       info.fRefusedReason);
  fClientConnectionID = info.fClientConnectionID;
  fServerConnectionID = info.fServerConnectionID;
  fLastConnected = info.fLastConnected;
}

std::string TSocketClientConnection::ReadHandshakeReply() {
  // The answer has no length prefix: it ends with its JSON object, which
  // may come in several pieces.
  const int timeoutMs = transport_.ReadTimeout();
  const auto start = TClock::now();
  std::string received = transport_.TakeInputBuffer();
  for (;;) {
    const TObjectEnd found = FindObjectEnd(received);
    if (found.state == TObjectEnd::Complete) {
      // Whatever follows is the start of a message the server pushed.
      pending_ = received.substr(found.end);
      received.resize(found.end);
      return received;
    }
    if (found.state == TObjectEnd::NotAnObject) {
      transport_.Disconnect();
      throw EClientError(ClassName(), "ExchangeConnectionInfo", -1, TErrorSeverity::esError,
                         "Server '%s' answered the connection handshake with text that is not "
                         "a JSON object: %s",
                         {fHost, Excerpt(received)});
    }
    const int wait = timeoutMs > 0 ? Remaining(timeoutMs, start) : kNoReadTimeout;
    if ((timeoutMs > 0 && wait == 0) || transport_.ReadOnce(wait) == 0) {
      transport_.Disconnect();
      throw ETransportTimeout(
          Format("Server '%s' did not complete its answer to the connection "
                 "handshake within %d ms",
                 {fHost, timeoutMs}));
    }
    received += transport_.TakeInputBuffer();
  }
}

// ------------------------------------------------------------- reconnecting

void TSocketClientConnection::Reconnect() {
  const bool wasOpen = transport_.IsOpen();
  transport_.Disconnect();
  pending_.clear();
  if (wasOpen) {
    try {
      OnDisconnected();
    } catch (const std::exception& error) {
      Log().LogInfo(std::string("Disconnect handler failed during a reconnect: ") + error.what());
    }
  }
  reconnecting_ = true;
  struct TEndReconnecting {
    bool& flag;
    ~TEndReconnecting() { flag = false; }
  } endReconnecting{reconnecting_};
  try {
    // The mode of the first connect holds: no fallback here.
    transport_.SetReadTimeout(TWireTransport::kDefaultReadTimeoutMs);
    transport_.Connect(fHost, fPort, TWireTransport::TFallback::None);
    Handshake(crReconnect);
    if (fOnReconnect) fOnReconnect(*this);
  } catch (const ETransportSocketError& error) {
    Log().LogError(Format("Server '%s' is not available!", {fHost}), error.Message());
    throw EClientError(ClassName(), "Reconnect", -1, TErrorSeverity::esError,
                       "Server '%s' is not available!", {fHost});
  }
}

// ----------------------------------------------------------------- posting

void TSocketClientConnection::PostRequest(TSocketRequest& request, TSocketResponse& response,
                                          bool lock, bool retry) {
  try {
    TRequestLock guard(*this, lock);
    // Posts made by the handler of a reconnect do not reconnect again.
    Exchange(request, response, retry && !reconnecting_);
  } catch (const ESessionEnded&) {
    // A nested post (the re-login of a reconnect) has told the handler.
    if (lock) ApplyPendingKeepAliveStop();
    throw;
  } catch (const EBaseError& error) {
    if (lock) ApplyPendingKeepAliveStop();
    if (error.ErrorCode() != kSessionEndedErrorCode) throw;
    SessionEnded(error);
  } catch (...) {
    if (lock) ApplyPendingKeepAliveStop();
    throw;
  }
  if (lock) ApplyPendingKeepAliveStop();
}

void TSocketClientConnection::PostRequest(std::int32_t requestCode, IParameters* params,
                                          IParameters* results, TStream* stream, bool encoded,
                                          std::int64_t transactionId, bool lock) {
  TSocketRequest request(&transport_, fDiagnostics.get());
  TSocketResponse response(&transport_, fDiagnostics.get());
  request.SetRequestID(requestCode);
  request.SetTransactionID(transactionId);
  request.SetClientConnectionID(fClientConnectionID);
  request.SetServerConnectionID(fServerConnectionID);
  if (params) request.Params().Append(params);
  if (stream) request.GetData()->Add(stream, encoded, false, {}, {}, {}, false, "");
  PostRequest(request, response, lock, true);
  if (results) results->Append(response.GetResults());
}

void TSocketClientConnection::Exchange(TSocketRequest& request, TSocketResponse& response,
                                       bool retry) {
  constexpr int kAttempts = 2;
  for (int attempt = 1;; ++attempt) {
    bool sent = false;
    try {
      Attempt(request, response, sent);
      return;
    } catch (const ETransportError& error) {
      if (!IsConnectionFailure(error) || attempt == kAttempts) throw;
      const TRequestMapping* row = RequestMappings().RowOf(request.GetRequestID());
      if (sent && !(row && row->ReadsOnly)) {
        // The server may have carried the request out before the
        // connection broke: sending it again could do it twice.
        transport_.Disconnect();
        throw EClientError(ClassName(), "PostRequest", -1, TErrorSeverity::esError,
                           "The connection to server %s:%d broke after the request '%s' was "
                           "sent (%s). It is not sent again, because the server may have "
                           "carried it out already.",
                           {fHost, fPort, PathOf(request), error.Message()});
      }
      Log().LogInfo("Request '" + PathOf(request) + "' to server " + fHost +
                    " failed; trying again: " + error.Message());
    }
    if (retry) Reconnect();
    if (!transport_.Connected())
      throw EClientError(ClassName(), "PostRequest", -1, TErrorSeverity::esError,
                         "Server %s:%d is not available!", {fHost, fPort});
  }
}

void TSocketClientConnection::Attempt(TSocketRequest& request, TSocketResponse& response,
                                      bool& sent) {
  if (!transport_.Connected())
    throw ETransportClosed("The connection to server " + fHost + " is closed");
  ReadServerMessages();
  // Pushed bytes may have been the last the server sent before it closed.
  if (!transport_.Connected())
    throw ETransportClosed("The connection to server " + fHost + " is closed");
  fServerTimeStart = NowUTC();
  response.SetServerTime(fServerTimeStart);
  request.SetClientConnectionID(fClientConnectionID);
  request.SetServerConnectionID(fServerConnectionID);
  request.Send();
  sent = true;
  response.Receive(GetResponseTimeout());
  fServerTime = TDateTime(response.GetServerTime());
  CheckSuccess(response);
}

void TSocketClientConnection::CheckSuccess(TSocketResponse& response) {
  if (V2Bool(response.Result("success", true), true)) return;
  // The server's error in its text form, raised as the class it names.
  const std::vector<std::string> lines = EBaseError::SplitText(V2Str(response.Result("error")));
  // The end of the session is told by its code, whatever class the server
  // names (an unregistered one would lose the code).
  if (EBaseError(lines).ErrorCode() == kSessionEndedErrorCode) throw EServerError(lines);
  EBaseError::RaiseException(lines);
}

void TSocketClientConnection::SessionEnded(const EBaseError& error) {
  const std::string description = error.Description();
  if (fOnServerMessage) {
    RefPtr<TServerMessage> message = New<TServerMessage>(kServerMessageSessionEnded, description);
    fOnServerMessage(*this, *message);
  }
  throw ESessionEnded(ClassName(), "PostRequest", -1, TErrorSeverity::esError,
                      description.empty() ? "The server has ended this session"
                                          : "The server has ended this session: " + description);
}

TDateTime TSocketClientConnection::GetServerTime() const {
  return TDateTime(fServerTime.fValue + (NowUTC().fValue - fServerTimeStart.fValue));
}

// --------------------------------------------------------- pushed messages

void TSocketClientConnection::ReadServerMessages() {
  if (transport_.IsOpen() && !transport_.InputBufferIsEmpty())
    pending_ += transport_.TakeInputBuffer();
  if (IsBlank(pending_)) {
    pending_.clear();
    return;
  }
  // Every JSON object is one message; a message that is still arriving is
  // waited for as long as a handshake answer.
  const auto start = TClock::now();
  while (!IsBlank(pending_)) {
    const TObjectEnd found = FindObjectEnd(pending_);
    if (found.state == TObjectEnd::Complete) {
      const std::string text = pending_.substr(0, found.end);
      pending_.erase(0, found.end);
      DeliverServerMessage(text);
      continue;
    }
    // Out of step with the server: close, so the next request starts clean.
    auto fail = [&](std::string_view format) {
      const std::string text = std::exchange(pending_, {});
      transport_.Disconnect();
      throw EClientError(ClassName(), "ReadServerMessages", -1, TErrorSeverity::esError,
                         std::string(format), {fHost, Excerpt(text)});
    };
    if (found.state == TObjectEnd::NotAnObject)
      fail("Server '%s' sent text between replies that is not a message: %s");
    const int wait = Remaining(kHandshakeReadTimeoutMs, start);
    if (wait == 0 || transport_.ReadOnce(wait) == 0)
      fail("Server '%s' did not complete a message it sent between replies: %s");
    pending_ += transport_.TakeInputBuffer();
  }
  pending_.clear();
}

void TSocketClientConnection::DeliverServerMessage(std::string_view text) {
  RefPtr<TServerMessage> message = New<TServerMessage>();
  try {
    message->FromString(text);
  } catch (const std::exception& error) {
    transport_.Disconnect();
    pending_.clear();
    throw EClientError(ClassName(), "ReadServerMessages", -1, TErrorSeverity::esError,
                       "Server '%s' sent a message between replies that cannot be read (%s): %s",
                       {fHost, std::string(error.what()), Excerpt(text)});
  }
  if (message->Type() == kServerMessageSessionEnded && fKeepAlive.exchange(false)) {
    // The timer stops once the request lock is free: its tick may be waiting
    // for that lock on the main thread, and freeing the timer waits for it.
    keepAliveStopPending_ = true;
  }
  if (fOnServerMessage) fOnServerMessage(*this, *message);
}

void TSocketClientConnection::ProcessServerMessages() {
  try {
    TRequestLock guard(*this, true);
    if (transport_.Connected() || !pending_.empty()) ReadServerMessages();
  } catch (const ETransportError& error) {
    ApplyPendingKeepAliveStop();
    if (!IsConnectionFailure(error)) throw;
    Log().LogInfo("Reading pushed messages of server " + fHost + " failed: " + error.Message());
    return;
  } catch (...) {
    ApplyPendingKeepAliveStop();
    throw;
  }
  ApplyPendingKeepAliveStop();
}

// ----------------------------------------------------------------- timers

void TSocketClientConnection::SetKeepAlive(bool value) {
  if (fKeepAlive.exchange(value) == value) return;
  keepAliveStopPending_ = false;
  if (!transport_.IsOpen()) return;
  if (value)
    StartKeepAlive();
  else
    StopTimer(fKeepAliveTimer);
}

void TSocketClientConnection::ApplyTimers() {
  if (fKeepAlive)
    StartKeepAlive();
  else
    StopTimer(fKeepAliveTimer);
  if (fEnableServerMessages)
    StartServerMessages();
  else
    StopTimer(fServerMessagesTimer);
}

void TSocketClientConnection::StartKeepAlive() {
  StartTimer(fKeepAliveTimer, keepAliveInterval_.load(), [this](TThreadTimer&) { OnKeepAliveTimer(); });
}

void TSocketClientConnection::StartServerMessages() {
  StartTimer(fServerMessagesTimer, kServerMessagesIntervalMs,
             [this](TThreadTimer&) { OnServerMessagesTimer(); });
}

void TSocketClientConnection::StartTimer(std::unique_ptr<TThreadTimer>& slot,
                                         std::uint32_t intervalMs, TThreadTimerCallback onTimer) {
  std::lock_guard<std::mutex> guard(timerSync_);
  if (!slot) {
    slot = std::make_unique<TThreadTimer>();
    slot->SetInterval(intervalMs);
    slot->SetOnTimer(std::move(onTimer));
  }
  slot->SetEnabled(true);
}

void TSocketClientConnection::StopTimer(std::unique_ptr<TThreadTimer>& slot) {
  std::unique_ptr<TThreadTimer> timer;
  {
    std::lock_guard<std::mutex> guard(timerSync_);
    timer = std::move(slot);
  }
  // Freed outside the guard: it waits for a tick that runs right now.
  timer.reset();
}

void TSocketClientConnection::ApplyPendingKeepAliveStop() {
  if (keepAliveStopPending_.exchange(false) && !fKeepAlive) StopTimer(fKeepAliveTimer);
}

void TSocketClientConnection::SetKeepAliveInterval(std::uint32_t ms) {
  keepAliveInterval_.store(ms);
  std::lock_guard<std::mutex> guard(timerSync_);
  if (fKeepAliveTimer) fKeepAliveTimer->SetInterval(ms);
}

std::optional<TThreadTimerState> TSocketClientConnection::KeepAliveTimer() {
  std::lock_guard<std::mutex> guard(timerSync_);
  if (!fKeepAliveTimer) return std::nullopt;
  return fKeepAliveTimer->State();
}

std::optional<TThreadTimerState> TSocketClientConnection::ServerMessagesTimer() {
  std::lock_guard<std::mutex> guard(timerSync_);
  if (!fServerMessagesTimer) return std::nullopt;
  return fServerMessagesTimer->State();
}

void TSocketClientConnection::OnKeepAliveTimer() {
  if (!fKeepAlive || fServerConnectionID == 0) return;
  try {
    PostRequest(kKeepAliveRequest, nullptr, nullptr);
  } catch (const std::exception& error) {
    // The next tick tries again; the requests of the session report failures.
    Log().LogInfo(std::string("Keep-alive request failed: ") + error.what());
  }
}

void TSocketClientConnection::OnServerMessagesTimer() {
  try {
    ProcessServerMessages();
  } catch (const std::exception& error) {
    Log().LogInfo(std::string("Polling for server messages failed: ") + error.what());
  }
}

}  // namespace orv
