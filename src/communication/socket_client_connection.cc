/*
 * Runs one client session over a single transport: a connect or reconnect with a JSON handshake,
 * then requests that go through exchange_, with messages pushed by the server picked up in
 * between. Handshake answers and pushed messages carry no length prefix, so both are collected in
 * serverTexts_ and split into objects by ReadObject. Requests, timers and handlers share the
 * transport and that reader, and the request lock of exchange_ keeps their exchanges apart. A
 * session end found under that lock only marks the keep-alive timer; the stop follows once the
 * lock is free.
 */
#include "communication/socket_client_connection.h"

#include <algorithm>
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
#include "communication/server_error_text.h"

namespace orv {

namespace {

using TClock = std::chrono::steady_clock;

// What a text shows of the start of bytes a peer sent.
std::string Excerpt(std::string_view text) {
  // Counts bytes, not characters: 80 bytes are shown whole, 81 become the first 80 plus "...", and
  // the cut may split a multi-byte character.
  constexpr std::size_t kShown = 80;
  return text.size() <= kShown ? std::string(text) : std::string(text.substr(0, kShown)) + "...";
}

// Turns a total budget into the wait still allowed: 30000 ms with 12000 spent leaves 18000. An
// overrun gives 0, not a negative number, and ReadObject takes that 0 as expired.
int Remaining(int timeoutMs, TClock::time_point start) {
  auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count();
  return spent >= timeoutMs ? 0 : int(timeoutMs - spent);
}

// The milliseconds until deadline; 0 once it has passed.
int MsLeft(TClock::time_point deadline) {
  // The cast drops fractions, so less than 1 ms left already counts as 0. The clamp keeps a far
  // deadline within int.
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
  return int(std::clamp<std::int64_t>(ms, 0, INT32_MAX));
}

// The id is 64 bits wide, but only 0 to INT32_MAX is drawn. It is a first proposal:
// ExchangeConnectionInfo replaces it with the id in the server's answer.
std::int64_t RandomConnectionID() {
  std::random_device source;
  std::uniform_int_distribution<std::int32_t> ids(0, INT32_MAX);
  return ids(source);
}

}  // namespace

// ---------------------------------------------------------------- creation

TSocketClientConnection::TSocketClientConnection() : fClientConnectionID(RandomConnectionID()) {
  transport_.SetReadTimeout(TWireTransport::kDefaultReadTimeoutMs);
}

TSocketClientConnection::~TSocketClientConnection() {
  // The timers go first because their callbacks use the transport and the request lock. Closing
  // the transport directly, not through Disconnect(), means that no disconnect handler runs during
  // destruction.
  schedule_.StopAll();
  transport_.Disconnect();
  fServerConnectionID = 0;
}

// -------------------------------------------------------------- connecting

void TSocketClientConnection::Connect() {
  // The handshake sends this id, so it must be 0 by then for a new session; Reconnect keeps the
  // old one to present it again.
  fServerConnectionID = 0;
  serverTexts_.Clear();
  try {
    transport_.SetReadTimeout(TWireTransport::kDefaultReadTimeoutMs);
    transport_.Connect(fHost, fPort, TWireTransport::TFallback::Allowed);
    fUsingSSL = transport_.UsingTLS();
    Handshake(crConnect);
    OnConnected();
    if (fOnConnect) fOnConnect(*this);
    // Comes last, so the timers are applied only after the handshake and the connect handler have
    // succeeded.
    schedule_.Apply();
  } catch (const ETransportSocketError& error) {
    transport_.Disconnect();
    Log().LogError(Format("Server '%s' is not accessable!", {fHost}), error.Message());
    throw Exception(Format("Server '%s' is not accessable!", {fHost}));
  }
}

void TSocketClientConnection::Handshake(TConnectionReason reason) {
  // Must precede the exchange: ReadHandshakeReply takes its time limit from the transport's read
  // timeout.
  transport_.SetReadTimeout(kHandshakeReadTimeoutMs);
  ExchangeConnectionInfo(reason);
}

void TSocketClientConnection::Disconnect() {
  bool wasOpen = false;
  {
    // Not in the middle of another thread's exchange.
    TRequestLock guard(exchange_, !exchange_.HoldsLock());
    // Remembered under the lock, so that closing an already closed connection does not call the
    // handler again. The lock is taken only when this thread does not hold it, which lets a
    // handler inside an exchange call Disconnect without blocking on itself.
    wasOpen = transport_.IsOpen();
    transport_.Disconnect();
    serverTexts_.Clear();
    fServerConnectionID = 0;
  }
  // Runs after the guard is gone, so the handler does not hold up other threads' requests unless
  // the caller itself holds the lock.
  if (wasOpen) OnDisconnected();
}

void TSocketClientConnection::OnDisconnected() {
  if (fOnDisConnect) fOnDisConnect(*this);
}

bool TSocketClientConnection::GetConnected() {
  // The question reads from the connection: not in the middle of another
  // thread's exchange.
  TRequestLock guard(exchange_, !exchange_.HoldsLock());
  try {
    return transport_.Connected();
  } catch (const std::exception& error) {
    Log().LogInfo("Connection state of server " + fHost + " unknown: " + error.what());
    return false;
  }
}

// One info object serves both directions: it is filled and sent, then overwritten by the server's
// answer. The members change only at the end, so an unreadable or refused answer leaves the
// earlier ids in place.
void TSocketClientConnection::ExchangeConnectionInfo(TConnectionReason reason) {
  TConnectionInfo info;
  info.fReason = reason;
  info.fLastConnected = fLastConnected;
  info.fClientConnectionID = fClientConnectionID;
  info.fServerConnectionID = fServerConnectionID;
  info.fComputer = Environment().Computer();
  info.fIPAddress = transport_.LocalAddress();
  const std::vector<std::string> addresses = GetMACAddresses();
  // Of several addresses the last is reported; with none the field keeps its initial value.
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
  if (info.fRefused) {
    // The server closes a connection it refused: the next request must
    // connect anew, not go out on this one and be lost with it.
    transport_.Disconnect();
    throw EClientError(ClassName(), "ExchangeConnectionInfo", -1, TErrorSeverity::esError,
                       CutServerText(std::move(info.fRefusedReason)));
  }
  // These values are what the next reconnect handshake presents to the server.
  fClientConnectionID = info.fClientConnectionID;
  fServerConnectionID = info.fServerConnectionID;
  fLastConnected = info.fLastConnected;
}

std::string TSocketClientConnection::ReadHandshakeReply() {
  // The answer has no length prefix: it ends with its JSON object, which
  // may come in several pieces. Whatever follows it is the start of a
  // message the server pushed, and stays in the reader.
  const int timeoutMs = transport_.ReadTimeout();
  serverTexts_.Clear();
  // Read again for each handshake, so a limit changed since construction takes effect here.
  serverTexts_.SetMaxBytes(std::size_t(TransferLimits().MaxJsonFrameBytes));
  // Bytes the transport has already buffered are taken over first; ReadObject scans them before it
  // waits for more.
  serverTexts_.Append(transport_.TakeInputBuffer());
  // Named as the TLS and reply texts name it.
  const std::string server = fHost + ":" + std::to_string(fPort);
  // blankEnds is false because an answer must come: an empty buffer means keep waiting. The
  // callback throws for every state, so the code after this call runs only with a complete object.
  ReadObject(timeoutMs, TClock::now(), false, [&](TJsonObjectReader::TState state) {
    // The excerpt and the limit are copied for the error text before Clear empties the reader.
    const std::string text = Excerpt(serverTexts_.Buffered());
    const auto maxBytes = std::int64_t(serverTexts_.MaxBytes());
    serverTexts_.Clear();
    transport_.Disconnect();
    if (state == TJsonObjectReader::TState::NotAnObject)
      throw EClientError(ClassName(), "ExchangeConnectionInfo", -1, TErrorSeverity::esError,
                         "Server %s answered the connection handshake with text that is not a "
                         "JSON object: %s",
                         {server, text});
    if (state == TJsonObjectReader::TState::TooLong)
      throw EClientError(ClassName(), "ExchangeConnectionInfo", -1, TErrorSeverity::esError,
                         "Server %s answered the connection handshake with more than %d bytes "
                         "(MaxJsonFrameBytes): %s",
                         {server, maxBytes, text});
    throw ETransportTimeout(
        Format("Server %s did not complete its answer to the connection handshake within %d ms",
               {server, timeoutMs}));
  });
  return serverTexts_.TakeObject();
}

TJsonObjectReader::TState TSocketClientConnection::ReadObject(int timeoutMs,
                                                              TClock::time_point start,
                                                              bool blankEnds,
                                                              const TReadFailure& fail) {
  for (;;) {
    // Scanning comes before reading, so an object that is already buffered is returned without
    // waiting on the network.
    const TJsonObjectReader::TState state = serverTexts_.Scan();
    if (state == TJsonObjectReader::TState::Complete) return state;
    if (state == TJsonObjectReader::TState::Blank && blankEnds) return state;
    if (state == TJsonObjectReader::TState::NotAnObject ||
        state == TJsonObjectReader::TState::TooLong) {
      // The callbacks passed in this class throw; the return covers one that does not.
      fail(state);
      return state;
    }
    // The budget covers the whole object, not each read. With 30000 ms and pieces arriving after
    // 10000 and 25000 ms, the third read waits at most 5000. A timeout of 0 or less waits without
    // limit.
    const int wait = timeoutMs > 0 ? Remaining(timeoutMs, start) : kNoReadTimeout;
    // A spent budget is caught before the read, and a read that returns 0 is handled the same way:
    // the object counts as incomplete.
    if ((timeoutMs > 0 && wait == 0) || transport_.ReadOnce(wait) == 0) {
      fail(TJsonObjectReader::TState::Incomplete);
      return TJsonObjectReader::TState::Incomplete;
    }
    serverTexts_.Append(transport_.TakeInputBuffer());
  }
}

// ------------------------------------------------------------- reconnecting

void TSocketClientConnection::Reconnect() {
  const bool wasOpen = transport_.IsOpen();
  transport_.Disconnect();
  serverTexts_.Clear();
  if (wasOpen) {
    // A failing handler is only logged, since it must not keep the connection from being reopened.
    try {
      OnDisconnected();
    } catch (const std::exception& error) {
      Log().LogInfo(std::string("Disconnect handler failed during a reconnect: ") + error.what());
    }
  }
  reconnecting_ = true;
  // Clears the flag on every way out, exceptions included; left set, it would bar all later
  // requests from reconnecting.
  struct TEndReconnecting {
    bool& flag;
    ~TEndReconnecting() { flag = false; }
  } endReconnecting{reconnecting_};
  try {
    // The mode of the first connect holds: no fallback here.
    transport_.SetReadTimeout(TWireTransport::kDefaultReadTimeoutMs);
    transport_.Connect(fHost, fPort, TWireTransport::TFallback::None);
    Handshake(crReconnect);
    // Still inside the try and with reconnecting_ set: posts made by the handler do not start
    // another reconnect, and a socket error it lets out is reported as an unavailable server.
    if (fOnReconnect) fOnReconnect(*this);
  } catch (const ETransportSocketError& error) {
    Log().LogError(Format("Server '%s' is not available!", {fHost}), error.Message());
    throw EClientError(ClassName(), "Reconnect", -1, TErrorSeverity::esError,
                       "Server '%s' is not available!", {fHost});
  }
}

void TSocketClientConnection::Join(std::int64_t serverConnectionId, bool tls,
                                   TClock::time_point deadline) {
  // Stays set after Join returns, so each later PostRequest is bounded by the same deadline and
  // goes out without a retry.
  joinedUntil_ = deadline;
  // Asked anew for each setting because time passes in between. It throws instead of returning 0,
  // since for the TLS handshake 0 would select the general limit, not an expired one.
  const auto left = [&] {
    const int ms = MsLeft(deadline);
    if (ms == 0)
      throw ETransportTimeout(Format("No time was left to join the session on server '%s'",
                                     {fHost}));
    return ms;
  };
  serverTexts_.Clear();
  try {
    transport_.SetConnectTimeout(left());
    transport_.SetTlsHandshakeTimeout(left());
    transport_.SetReadTimeout(left());
    transport_.Connect(fHost, fPort,
                       tls ? TWireTransport::TFallback::None : TWireTransport::TFallback::Allowed);
    fUsingSSL = transport_.UsingTLS();
    // Set before the exchange, which sends it to the server to name the session being joined.
    fServerConnectionID = serverConnectionId;
    transport_.SetReadTimeout(left());
    // Called directly, because Handshake would replace the remaining time with its fixed 30000 ms.
    ExchangeConnectionInfo(crReconnect);
  } catch (const ETransportSocketError& error) {
    transport_.Disconnect();
    throw EClientError(ClassName(), "Join", -1, TErrorSeverity::esError,
                       "Server '%s' is not available!", {fHost});
  }
}

// ----------------------------------------------------------------- posting

void TSocketClientConnection::PostRequest(TSocketRequest& request, TSocketResponse& response,
                                          bool lock, bool retry) {
  // The guard lives inside the try block, so the lock it took is free before any catch clause or
  // the last line runs. Only then may the timer be stopped. A nested call with lock false leaves
  // the stop to the outer call, which still holds the lock.
  try {
    TRequestLock guard(exchange_, lock);
    // 0 would wait without limit.
    if (joinedUntil_) exchange_.SetResponseTimeout(std::max(MsLeft(*joinedUntil_), 1));
    // Posts made by the handler of a reconnect do not reconnect again.
    exchange_.Run(request, response, retry && !reconnecting_ && !joinedUntil_);
  } catch (const ESessionEnded&) {
    // A nested post (the re-login of a reconnect) has told the handler.
    if (lock) schedule_.ApplyDeferredStop();
    throw;
  } catch (const EBaseError& error) {
    if (lock) schedule_.ApplyDeferredStop();
    // Only the session-ended code is translated; other errors reach the caller unchanged.
    // SessionEnded does not return.
    if (error.ErrorCode() != kSessionEndedErrorCode) throw;
    SessionEnded(error);
  } catch (...) {
    if (lock) schedule_.ApplyDeferredStop();
    throw;
  }
  if (lock) schedule_.ApplyDeferredStop();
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
  // Reached only on success, so after a failed request the caller's results are untouched.
  if (results) results->Append(response.GetResults());
}

void TSocketClientConnection::SessionEnded(const EBaseError& error) {
  const std::string description = error.Description();
  // The handler is told before the throw; without one, the exception alone reports the end.
  if (fOnServerMessage) {
    RefPtr<TServerMessage> message = New<TServerMessage>(kServerMessageSessionEnded, description);
    fOnServerMessage(*this, *message);
  }
  throw ESessionEnded(ClassName(), "PostRequest", -1, TErrorSeverity::esError,
                      description.empty() ? "The server has ended this session"
                                          : "The server has ended this session: " + description);
}

// --------------------------------------------------------- pushed messages

void TSocketClientConnection::ReadServerMessages() {
  // Needs the request lock, held by the caller. Leftovers in serverTexts_, such as bytes that
  // followed the handshake answer, come before the newly taken input.
  if (transport_.IsOpen() && !transport_.InputBufferIsEmpty())
    serverTexts_.Append(transport_.TakeInputBuffer());
  // Every JSON object is one message; a message that is still arriving is
  // waited for as long as a handshake answer.
  const auto start = TClock::now();
  // Out of step with the server: close, so the next request starts clean.
  const TReadFailure fail = [&](TJsonObjectReader::TState state) {
    // The excerpt is taken before the reader is cleared, as in the handshake.
    const std::string text = Excerpt(serverTexts_.Buffered());
    serverTexts_.Clear();
    transport_.Disconnect();
    const char* format =
        state == TJsonObjectReader::TState::NotAnObject
            ? "Server '%s' sent text between replies that is not a message: %s"
        : state == TJsonObjectReader::TState::TooLong
            ? "Server '%s' sent a message between replies longer than MaxJsonFrameBytes: %s"
            : "Server '%s' did not complete a message it sent between replies: %s";
    throw EClientError(ClassName(), "ReadServerMessages", -1, TErrorSeverity::esError,
                       std::string(format), {fHost, text});
  };
  // With blankEnds true the loop ends once the buffer holds nothing more. All messages of one call
  // share a single start time, so time spent in handlers also uses up the 30000 ms allowed for an
  // unfinished one.
  while (ReadObject(kHandshakeReadTimeoutMs, start, true, fail) ==
         TJsonObjectReader::TState::Complete)
    DeliverServerMessage(serverTexts_.TakeObject());
}

void TSocketClientConnection::DeliverServerMessage(std::string_view text) {
  RefPtr<TServerMessage> message = New<TServerMessage>();
  try {
    message->FromString(text);
  } catch (const std::exception& error) {
    // After an unreadable message the connection is closed and the messages buffered behind it are
    // dropped.
    transport_.Disconnect();
    serverTexts_.Clear();
    throw EClientError(ClassName(), "ReadServerMessages", -1, TErrorSeverity::esError,
                       "Server '%s' sent a message between replies that cannot be read (%s): %s",
                       {fHost, std::string(error.what()), Excerpt(text)});
  }
  if (message->Type() == kServerMessageSessionEnded) {
    // The timer stops once the request lock is free: its tick may be waiting
    // for that lock on the main thread, and freeing the timer waits for it.
    schedule_.DeferKeepAliveStop();
  }
  // Comes after the stop has been noted, so the note stands even if the handler throws.
  if (fOnServerMessage) fOnServerMessage(*this, *message);
}

void TSocketClientConnection::ProcessServerMessages() {
  try {
    TRequestLock guard(exchange_, true);
    // Connected() also pulls in what the server has sent, without waiting. The second test lets
    // text already in the reader be delivered even when the connection is gone.
    if (transport_.Connected() || !serverTexts_.Empty()) ReadServerMessages();
  } catch (const ETransportError& error) {
    // Each exit applies the noted stop, and the guard has been released by then.
    schedule_.ApplyDeferredStop();
    // A lost connection is logged and swallowed, as this also runs from the polling timer; other
    // transport errors go on to the caller.
    if (!TRequestExchange::IsConnectionFailure(error)) throw;
    Log().LogInfo("Reading pushed messages of server " + fHost + " failed: " + error.Message());
    return;
  } catch (...) {
    schedule_.ApplyDeferredStop();
    throw;
  }
  schedule_.ApplyDeferredStop();
}

// ----------------------------------------------------------------- timers

void TSocketClientConnection::SetKeepAlive(bool value) {
  // On a closed connection the switch is only stored, and the next Connect applies it.
  if (!schedule_.SetKeepAlive(value) || !transport_.IsOpen()) return;
  if (value)
    schedule_.StartKeepAlive();
  else
    schedule_.StopKeepAlive();
}

void TSocketClientConnection::OnKeepAliveTimer() {
  // Disconnect sets the id to 0 but leaves the timers running. Without this test a tick would
  // post, and with retry allowed could reopen a connection that was closed on purpose.
  if (fServerConnectionID == 0) return;
  PostRequest(kKeepAliveRequest, nullptr, nullptr);
}

}  // namespace orv
