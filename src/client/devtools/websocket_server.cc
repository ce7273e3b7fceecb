/*
 * Runs a loopback TCP server that answers the HTTP discovery requests of DevTools clients and
 * turns one matching request per connection into a WebSocket session. Activation opens the
 * listener and starts an accept thread, which gives each accepted socket a thread of its own. That
 * thread does the optional TLS handshake, then repeats DoExecute until it answers false, and
 * finally disconnects and takes itself off the shared lists. ServeHttpRequest reads one header
 * block, checks it, and either replies or upgrades. fActivationLock orders starting and stopping,
 * fConnectionsLock guards the connection lists and tags, and fSettingsLock guards the module path
 * and version text.
 */
#include "client/devtools/websocket_server.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <memory>
#include <vector>

#include "common/base64.h"
#include "common/crypto.h"
#include "rtl/debug_output.h"
#include "rtl/guid.h"
#include "rtl/threading.h"

namespace orv {

namespace {

// RFC 6455, section 1.3: appended to the client's key before hashing.
constexpr std::string_view kWebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// Where the browser's DevTools front end serves its bundled pages.
constexpr std::string_view kFrontEndPages = "devtools://devtools/bundled/";
constexpr std::string_view kJsonType = "application/json; charset=UTF-8";
constexpr std::string_view kTextType = "text/plain; charset=UTF-8";
// How often activation tries a fresh pair of ports when it may choose one
// and the IPv6 half of the pair turns out to be taken.
constexpr int kPortPairAttempts = 16;
// How long a stop waits for what a connection still has to send.
constexpr std::chrono::milliseconds kFlushBeforeClose{2000};

// A fresh target id in the dashed form DevTools clients show:
// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
std::string NewTargetId() {
  // The cuts rely on ToHex giving 32 digits without dashes: groups of 8, 4, 4 and 4 leave 12 for
  // the last one.
  std::string hex = TGUID::NewGuid().ToHex();
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

// Text for the inside of a JSON string literal.
std::string JsonEscaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The unsigned copy matters where char is signed: bytes of 0x80 and above would compare as
    // negative and be taken for control characters. As it is, UTF-8 sequences pass through
    // unchanged.
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
  return out;
}

// Empty text counts as no number, so callers need no check of their own for a missing part.
bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decimal port 1..65535, nothing else (no sign, no blanks, no hex).
std::optional<std::uint16_t> ParsePort(std::string_view text) {
  // Five digits at most keep the sum at 99999 or below, so it cannot overflow before the range
  // check. Leading zeros pass: "00080" is port 80, while "65536" and "0" are refused below.
  if (!AllDigits(text) || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) value = value * 10 + unsigned(c - '0');
  if (value == 0 || value > 65535) return std::nullopt;
  return std::uint16_t(value);
}

// 127.x.y.z written as four plain decimal numbers 0..255 without leading
// zeros: the one spelling of an IPv4 loopback address that every resolver
// reads the same way.
bool IsIPv4LoopbackLiteral(std::string_view text) {
  int parts = 0;
  std::size_t pos = 0;
  for (;;) {
    std::size_t dot = text.find('.', pos);
    std::string_view part = text.substr(pos, dot == std::string_view::npos ? dot : dot - pos);
    // The limit of three digits also bounds the value computed next. A leading zero is refused
    // because some readers take "010" as octal 8 and others as decimal 10.
    if (!AllDigits(part) || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
    int value = 0;
    for (char c : part) value = value * 10 + (c - '0');
    if (value > 255 || (parts == 0 && value != 127)) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  return parts == 4;
}

bool IsIPv6LoopbackLiteral(std::string_view text) {
  in6_addr address{};
  return ::inet_pton(AF_INET6, std::string(text).c_str(), &address) == 1 &&
         IN6_IS_ADDR_LOOPBACK(&address);
}

// The path of the request line "GET /path HTTP/1.1".
std::string_view RequestPath(std::string_view request) {
  std::string_view line = request.substr(0, request.find("\r\n"));
  std::size_t start = line.find(' ');
  // A line without a space has no path and gives an empty view, which cannot equal the "/" plus id
  // that an upgrade asks for. With only one space, the rest of the line is the path. The view
  // points into the request, so it must not outlive it.
  if (start == std::string_view::npos) return {};
  std::size_t end = line.find(' ', start + 1);
  return line.substr(start + 1, end == std::string_view::npos ? end : end - start - 1);
}

// A text shorter than the prefix is simply unequal, since substr cuts its count to what is there.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

// ------------------------------------------------------------- lifecycle

TWebSocketLimits& WebSocketLimits() {
  // One instance for the whole process, built on the first call and handed out by reference, so a
  // change made through it is seen by later callers.
  static TWebSocketLimits limits;
  return limits;
}

void UseWebSocketLimitsOf(ISettingsStorage& limitsNode) {
  const TLimitSetting limits[] = {
      FieldLimit("MaxDevToolsMessageSize", WebSocketLimits().MaxMessageSize)};
  UseLimitsOf(limitsNode, limits);
}

// The id is chosen with the object and not on activation, so stopping and starting again keeps the
// path that clients connect to.
TWebSocketServer::TWebSocketServer() : fTargetId(NewTargetId()) {}

// Stopping joins the accept and connection threads, which use this object's members, so none of
// them outlives it. On an inactive server the call does nothing.
TWebSocketServer::~TWebSocketServer() { SetActive(false); }

void TWebSocketServer::SetDefaultPort(std::uint16_t port) {
  if (fActive) throw Exception("The DevTools server's port cannot change while it listens");
  fDefaultPort = port;
}

// While listening this is the port really bound, which differs from the default when that is 0 and
// the system picks one. When inactive it is the default, and so may be 0.
std::uint16_t TWebSocketServer::Port() const { return fActive ? fBoundPort.load() : fDefaultPort; }

void TWebSocketServer::SetActive(bool active) {
  std::lock_guard lock(fActivationLock);
  // Asking for the present state is harmless: a second start does not replace the listener, and a
  // second stop does not touch one that is gone.
  if (active == fActive) return;
  if (active)
    Activate();
  else
    Deactivate();
}

void TWebSocketServer::InitSSL(const std::string& certificateFile, const std::string& keyFile) {
  // Loaded before the lock is taken and before anything stops, so a certificate or key that raises
  // here leaves a running server as it was.
  auto context = std::make_shared<const TTlsServerContext>(certificateFile, keyFile);
  std::lock_guard lock(fActivationLock);
  const bool wasActive = fActive;
  // No connection thread may read the context while it changes.
  if (wasActive) Deactivate();
  fTls = std::move(context);
  // Restarting ends the sessions that were open. With a default port of 0 the system chooses anew,
  // so the port may differ from the one before.
  if (wasActive) Activate();
}

void TWebSocketServer::Activate() {
  std::unique_ptr<TTcpListener> listener;
  // With default port 0, the IPv4 half gets a port from the system and the IPv6 half must take the
  // same number. If that is in use on ::1, the round starts over with a new listener, up to 16
  // times. With a fixed port there is nothing else to try, so the first conflict is raised.
  for (int attempt = 1;; ++attempt) {
    listener = std::make_unique<TTcpListener>();
    listener->Listen(kLoopbackIPv4, fDefaultPort);
    try {
      // Clients that resolve "localhost" to ::1 first must find this server
      // there, not another one.
      listener->Listen(kLoopbackIPv6, listener->Port());
      break;
    } catch (const ESocketError& error) {
      // A machine without IPv6 is no failure: the server goes on with its IPv4 half alone.
      if (error.ErrorCode() == EADDRNOTAVAIL || error.ErrorCode() == EAFNOSUPPORT) {
        OutputDebugString("DevTools server: no IPv6 loopback (" + error.Message() + ")");
        break;
      }
      // A port of our choosing that is free on 127.0.0.1 but taken on ::1:
      // choose again.
      if (error.ErrorCode() != EADDRINUSE || fDefaultPort != 0 || attempt == kPortPairAttempts)
        throw;
    }
  }
  // State is stored only after the ports are open, so a failure above leaves the server inactive.
  // The listener must be in place before the thread starts, because AcceptLoop uses it at once.
  fBoundPort = listener->Port();
  fListener = std::move(listener);
  fAcceptThread = std::thread([this] { AcceptLoop(); });
  fActive = true;
}

void TWebSocketServer::Deactivate() {
  // The accept thread goes first. Once it is joined, no new connection can appear, and fThreads,
  // which has no lock, belongs to this thread alone. Must not run on the accept thread or a
  // connection thread, since it joins them.
  fListener->Stop();
  fAcceptThread.join();
  // What the debugger posted last (its farewell) goes out before the close.
  std::vector<std::shared_ptr<TConnectionIO>> open;
  {
    std::lock_guard lock(fConnectionsLock);
    open = fConnections;
  }
  // Works on a copy without holding the lock: a flush may wait, and connections that end meanwhile
  // need the lock to take themselves off the list. The limit applies to each connection in turn,
  // so several slow ones add up.
  for (const auto& io : open) io->Flush(kFlushBeforeClose);
  {
    std::lock_guard lock(fConnectionsLock);
    // Threads waiting for input have to be woken by this, or the joins below would not return.
    for (const auto& io : fConnections) io->Shutdown();
  }
  // Joined without fConnectionsLock, because RunConnection takes that lock as its last step and
  // would otherwise wait for this thread forever.
  for (TConnectionThread& connection : fThreads) connection.Thread.join();
  fThreads.clear();
  fListener.reset();
  fActive = false;
  fBoundPort = 0;
}

void TWebSocketServer::AcceptLoop() {
  SetThreadName("DevTools");
  for (;;) {
    try {
      std::optional<TSocket> socket = fListener->Accept();
      // No socket means that the listener was stopped, which is the regular way out of this loop.
      if (!socket) return;
      // Ended threads are collected when the next connection arrives, so a few may stay listed,
      // finished but not joined, while nobody connects.
      ReapFinished();
      {
        std::lock_guard lock(fConnectionsLock);
        if (fAwaitingUpgrade.size() >= kMaxAwaitingUpgrade) {
          // Enough connections hold a thread without being sessions yet.
          OutputDebugString("DevTools server: too many connections wait for an upgrade");
          continue;  // the socket closes here
        }
      }
      socket->SetNoDelay(true);  // protocol messages are small and wait for answers
      StartConnection(std::make_shared<TConnectionIO>(std::move(*socket)));
    } catch (const std::exception& error) {
      // Out of handles or threads, most likely: the connection is dropped,
      // and the server waits a little for others to end.
      OutputDebugString(std::string("DevTools server: ") + error.what());
      // Without the pause, an error that persists would make this loop spin and flood the debug
      // output.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
}

void TWebSocketServer::StartConnection(const std::shared_ptr<TConnectionIO>& io) {
  {
    std::lock_guard lock(fConnectionsLock);
    // Listed before the thread exists, so that RunConnection finds an entry to remove however
    // quickly it ends.
    fConnections.push_back(io);
    fAwaitingUpgrade.insert(io.get());
  }
  TConnectionThread& entry = fThreads.emplace_back();
  // The flag is shared with the thread, which holds its own reference and so does not depend on
  // where the entry lies in the container.
  entry.Finished = std::make_shared<std::atomic<bool>>(false);
  try {
    entry.Thread = std::thread([this, io, finished = entry.Finished] {
      RunConnection(io);
      *finished = true;
    });
  } catch (...) {
    // Undoes the registration: an entry without a running thread could not be joined, and the
    // connection would keep counting as one that waits for its upgrade. AcceptLoop reports the
    // error.
    fThreads.pop_back();
    std::lock_guard lock(fConnectionsLock);
    std::erase(fConnections, io);
    fAwaitingUpgrade.erase(io.get());
    throw;
  }
}

void TWebSocketServer::ReapFinished() {
  for (auto it = fThreads.begin(); it != fThreads.end();) {
    // The flag is set as the last act of the thread, so this join hardly waits and the accept loop
    // is not held up by a live session.
    if (*it->Finished) {
      it->Thread.join();
      it = fThreads.erase(it);
    } else {
      ++it;
    }
  }
}

void TWebSocketServer::RunConnection(const std::shared_ptr<TConnectionIO>& io) {
  SetThreadName("DevTools conn");
  // An exception that left a thread's function would end the whole process, so standard exceptions
  // are caught and logged here. One from DoConnect or DoExecute ends only this connection.
  try {
    DoConnect(*io);
    while (DoExecute(*io)) {
    }
  } catch (const std::exception& error) {
    OutputDebugString(std::string("DevTools connection ended: ") + error.what());
  }
  try {
    // Runs after a failed connect or session too, so it must cope with a connection that never got
    // as far as an upgrade. It has its own handler so that the cleanup below is still reached.
    DoDisconnect(*io);
  } catch (const std::exception& error) {
    OutputDebugString(std::string("DevTools disconnect failed: ") + error.what());
  }
  io->Shutdown();
  std::lock_guard lock(fConnectionsLock);
  std::erase(fConnections, io);
  // Frees the waiting place of a connection that never upgraded. For an upgraded one the entry is
  // already gone, and erasing it again does nothing.
  fAwaitingUpgrade.erase(io.get());
}

void TWebSocketServer::DoConnect(TConnectionIO& io) {
  // The handshake runs on the connection's own thread, so a slow client delays neither the accept
  // loop nor other sessions, and the time-out bounds it.
  if (fTls) io.StartTls(*fTls, RequestTimeout());
}

void TWebSocketServer::DoDisconnect(TConnectionIO&) {}

void TWebSocketServer::SetConnectionData(TConnectionIO& io, std::shared_ptr<void> data) {
  // Uses the lock that FindConnection holds while it calls its match, so a match that looks at the
  // tag does not meet it half changed.
  std::lock_guard lock(fConnectionsLock);
  io.SetTag(std::move(data));
}

std::shared_ptr<TConnectionIO> TWebSocketServer::FindConnection(
    const std::function<bool(const TConnectionIO&)>& match) const {
  // The match runs with the lock held and should be brief, as connections cannot start or end
  // meanwhile. The result shares ownership, so it stays valid after its thread has dropped it from
  // the list, though it may be shut down by then.
  std::lock_guard lock(fConnectionsLock);
  for (const auto& io : fConnections)
    if (match(*io)) return io;
  return nullptr;
}

// -------------------------------------------------------------- settings

std::string TWebSocketServer::jsModule() const {
  // Returns a copy made under the lock, so a later SetJsModule cannot change the text in the
  // caller's hands.
  std::lock_guard lock(fSettingsLock);
  return fJsModule;
}

void TWebSocketServer::SetJsModule(std::string path) {
  std::lock_guard lock(fSettingsLock);
  fJsModule = std::move(path);
}

std::string TWebSocketServer::v8Version() const {
  std::lock_guard lock(fSettingsLock);
  return fV8Version;
}

void TWebSocketServer::SetV8Version(std::string version) {
  std::lock_guard lock(fSettingsLock);
  fV8Version = std::move(version);
}

std::string TWebSocketServer::WebSocketDebuggerUrl() const {
  return std::string(fTls ? "wss://" : "ws://") + std::string(kLoopbackIPv4) + ":" +
         std::to_string(Port()) + "/" + fTargetId;
}

// ------------------------------------------------------------------ HTTP

namespace {

struct TReasonPhrase {
  int code;
  std::string_view phrase;
};

constexpr TReasonPhrase kReasonPhrases[] = {
    {100, "Continue"},
    {101, "Switching protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {301, "Moved Permanently"},
    {302, "Moved Temporarily"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method not allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Long"},
    {414, "Request-URI Too Long. 256 Chars max"},
    {415, "Unsupported Media Type"},
    {417, "Expectation Failed"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway timeout"},
    {505, "HTTP version not supported"},
    {511, "Network Authentication Required"},
};

}  // namespace

std::string_view TWebSocketServer::ReasonPhrase(int code) {
  const auto* known =
      std::find_if(std::begin(kReasonPhrases), std::end(kReasonPhrases),
                   [code](const TReasonPhrase& entry) { return entry.code == code; });
  // A code outside the table still gets a phrase, so the status line is complete for whatever
  // number is passed.
  return known != std::end(kReasonPhrases) ? known->phrase : "Unknown Response Code";
}

void TWebSocketServer::WriteWebResponse(TConnectionIO& io, int code, std::string_view contentType,
                                        std::string_view body) {
  std::string reply =
      "HTTP/1.0 " + std::to_string(code) + " " + std::string(ReasonPhrase(code)) + "\r\n";
  // Empty arguments leave their header out. The length counts bytes, not characters, as HTTP
  // requires.
  if (!contentType.empty()) reply += "Content-Type: " + std::string(contentType) + "\r\n";
  if (!body.empty()) reply += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  reply += "Cache-Control: no-cache\r\n\r\n";
  reply += body;
  io.Write(reply);
}

bool TWebSocketServer::HeadersParse(std::string_view request, THeaders& headers) {
  bool requestLine = true;
  bool wellFormed = true;
  while (!request.empty()) {
    std::size_t end = request.find("\r\n");
    std::string_view line = request.substr(0, end);
    // Removes the line together with its CR LF, or everything when no CR LF is left, so each round
    // shortens the text and the loop ends.
    request.remove_prefix(end == std::string_view::npos ? request.size() : end + 2);
    // A bare CR or LF would let one reader see a header line that another
    // reads as part of the line before.
    if (line.find_first_of("\r\n") != std::string_view::npos) wellFormed = false;
    if (requestLine) {
      requestLine = false;
      continue;
    }
    std::size_t colon = line.find(':');
    // Lines without a colon are skipped, among them the blank one that closes the block. Only the
    // first colon divides, so "Host: localhost:9229" keeps "localhost:9229" as its value.
    if (colon == std::string_view::npos) continue;
    std::string_view name = Trim(line.substr(0, colon));
    if (name.empty()) continue;
    std::string value(Trim(line.substr(colon + 1)));
    auto [it, added] = headers.try_emplace(std::string(name), value);
    if (added) continue;
    // The checked headers must say one thing only.
    if (SameText(name, "Host") || SameText(name, "Origin")) wellFormed = false;
    // For other repeated headers the last value counts. A malformed block is still read to its
    // end; the caller refuses it by the result.
    it->second = std::move(value);
  }
  return wellFormed;
}

bool TWebSocketServer::IsValidWebSocketKey(std::string_view key) {
  // 16 bytes in Base64: 22 characters of the alphabet and "==".
  if (key.size() != 24 || !key.ends_with("==")) return false;
  // Checks the form only, without decoding: 16 bytes are five groups of three, giving 20
  // characters, and one byte over, giving two more before the padding.
  return std::all_of(key.begin(), key.end() - 2, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
  });
}

bool TWebSocketServer::IfWebSocketRequest(const THeaders& headers) {
  auto upgrade = headers.find("Upgrade");
  // The key has to be present for a request to count as an upgrade, which is what lets
  // ServeHttpRequest fetch it with at(). An Upgrade header without a key is handled as plain HTTP.
  return upgrade != headers.end() && SameText(upgrade->second, "websocket") &&
         headers.contains("Sec-WebSocket-Key");
}

std::optional<TWebSocketServer::THostAndPort> TWebSocketServer::CheckForHostAndPort(
    std::string_view value) {
  THostAndPort result;
  std::string_view port;
  bool hasPort = false;
  if (value.starts_with('[')) {
    std::size_t close = value.find(']');
    if (close == std::string_view::npos || !IsIPv6LoopbackLiteral(value.substr(1, close - 1)))
      return std::nullopt;
    // The brackets stay in the host, so it can go straight into a URL: "[::1]:9229" gives "[::1]"
    // and port 9229. Text after the bracket that does not begin with a colon is refused.
    result.Host = value.substr(0, close + 1);
    std::string_view rest = value.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return std::nullopt;
      hasPort = true;
      port = rest.substr(1);
    }
  } else {
    // Splits at the first colon, so an IPv6 address without brackets, such as "::1", leaves an
    // empty host and is refused.
    std::size_t colon = value.find(':');
    std::string_view host = value.substr(0, colon);
    if (!SameText(host, "localhost") && !IsIPv4LoopbackLiteral(host)) return std::nullopt;
    result.Host = host;
    if (colon != std::string_view::npos) {
      hasPort = true;
      port = value.substr(colon + 1);
    }
  }
  if (hasPort) {
    // A colon promises a port: "localhost:" is refused, while plain "localhost" passes with no
    // port set.
    result.Port = ParsePort(port);
    if (!result.Port) return std::nullopt;
  }
  return result;
}

bool TWebSocketServer::IsAllowedOrigin(std::string_view origin) {
  // Compares the whole origin rather than a prefix, so a longer name that merely begins like this
  // does not match.
  return SameText(origin, "devtools://devtools") || SameText(origin, "chrome-devtools://devtools");
}

std::string TWebSocketServer::VersionDocument() const {
  std::string version = JsonEscaped(v8Version());
  return "{\r\n"
         "  \"Browser\": \"Orvandel/v" +
         version + ", V8 " + version +
         "\",\r\n"
         "  \"Protocol-Version\": \"1.1\"\r\n"
         "}\r\n";
}

std::string TWebSocketServer::TargetListDocument(std::string_view host, std::uint16_t port) const {
  // Built from the host and port the client itself used, so the links also work through a
  // forwarded port. For "localhost" and 9229 it is "localhost:9229/" and the id, and the query
  // then ends in "ws=" or "wss=" and this address.
  const std::string address = JsonEscaped(host) + ":" + std::to_string(port) + "/" + fTargetId;
  const std::string scheme = fTls ? "wss" : "ws";
  const std::string query = "?experiments=true&v8only=true&" + scheme + "=" + address;
  auto member = [](std::string_view name, const std::string& value) {
    return "    \"" + std::string(name) + "\": \"" + value + "\"";
  };
  // A JSON array with one object. Commas are added by hand, and the last member has none because
  // JSON forbids it.
  const std::string lines[] = {
      "[ {",
      member("id", fTargetId) + ",",
      member("type", "node") + ",",
      member("description", "Orvandel runtime") + ",",
      member("url", "file://" + JsonEscaped(jsModule())) + ",",
      member("devtoolsFrontendUrl", std::string(kFrontEndPages) + "js_app.html" + query) + ",",
      member("devtoolsFrontendUrlCompat", std::string(kFrontEndPages) + "inspector.html" + query) +
          ",",
      member("webSocketDebuggerUrl", scheme + "://" + address),
      "} ]",
  };
  std::string document;
  for (const std::string& line : lines) {
    if (!document.empty()) document += "\r\n";
    document += line;
  }
  return document;
}

std::string WebSocketAcceptKey(std::string_view key) {
  // Hashes the key as the text that was received, not the bytes it encodes; the client does the
  // same and compares.
  return Base64Encode(Sha1Digest(std::string(key) + std::string(kWebSocketGuid)), false);
}

std::string TWebSocketServer::UpgradeReply(std::string_view key) const {
  // Not sent through WriteWebResponse, which answers as HTTP/1.0: the WebSocket handshake needs
  // HTTP/1.1.
  return "HTTP/1.1 101 Switching Protocols\r\n"
         "Upgrade: websocket\r\n"
         "Connection: Upgrade\r\n"
         "Sec-WebSocket-Accept: " +
         WebSocketAcceptKey(key) + "\r\n\r\n";
}

TWebSocketServer::THttpOutcome TWebSocketServer::ServeHttpRequest(TConnectionIO& io) {
  // A request may arrive in pieces: read until its header block is whole,
  // within the time-out (which also ends a connection that has been idle
  // that long since its last reply).
  const int timeoutMs = RequestTimeout();
  const auto start = std::chrono::steady_clock::now();
  std::size_t end;
  for (;;) {
    end = io.Buffered().find("\r\n\r\n");
    // Stops at the size cap as well, so a client that never sends the blank line cannot make the
    // buffer grow without end.
    if (end != std::string_view::npos || io.Buffered().size() >= kMaxRequestSize) break;
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    // The time-out covers the whole header block, not each piece. With a limit of 5000 ms and 1200
    // spent, the next wait gets 3800, so sending byte by byte gains no time.
    if (spent >= timeoutMs || io.Fill(int(timeoutMs - spent)) != TConnectionIO::TFill::Data)
      return THttpOutcome::Closed;
  }
  // The second test catches a block whose end did arrive but lies past the cap, since one fill may
  // bring in more than was missing.
  if (end == std::string_view::npos || end + 4 > kMaxRequestSize) {
    WriteWebResponse(io, 431, "", "");
    return THttpOutcome::Finished;
  }
  // What follows the header block stays buffered: a client may send its
  // first frames right behind the upgrade request.
  const std::string request = io.Take(end + 4);
  THeaders headers;
  if (!HeadersParse(request, headers)) {
    WriteWebResponse(io, 400, kTextType,
                     "Header lines must end with CR LF, and Host and Origin may come once.");
    return THttpOutcome::Finished;
  }

  // A request without a Host header is treated as addressed to localhost. The check stands before
  // the upgrade branch, so it covers WebSocket and plain requests alike.
  THostAndPort where{"localhost", std::nullopt};
  if (auto host = headers.find("Host"); host != headers.end()) {
    auto checked = CheckForHostAndPort(host->second);
    if (!checked) {
      WriteWebResponse(io, 403, kTextType,
                       "The Host header must name localhost or a loopback address.");
      return THttpOutcome::Finished;
    }
    where = std::move(*checked);
  }
  const std::uint16_t port = where.Port.value_or(Port());

  if (IfWebSocketRequest(headers)) {
    // Browsers name the page's origin in a WebSocket request, while other clients commonly send
    // none, so a missing header passes and only a foreign one is refused.
    if (auto origin = headers.find("Origin");
        origin != headers.end() && !IsAllowedOrigin(origin->second)) {
      WriteWebResponse(io, 403, kTextType, "WebSocket connections from web pages are refused.");
      return THttpOutcome::Finished;
    }
    // The path must be exactly the slash and the id; a query string behind it makes it differ and
    // gives 404.
    if (RequestPath(request) != "/" + fTargetId) {
      WriteWebResponse(io, 404, "", "");
      return THttpOutcome::Finished;
    }
    if (!IsValidWebSocketKey(headers.at("Sec-WebSocket-Key"))) {
      WriteWebResponse(io, 400, kTextType, "Sec-WebSocket-Key must be 16 bytes in Base64.");
      return THttpOutcome::Finished;
    }
    io.Write(UpgradeReply(headers.at("Sec-WebSocket-Key")));
    // The connection stops counting against the limit on waiting ones only after the reply was
    // written. If the write raises, RunConnection removes the entry instead. The accept thread
    // reads the set, hence the lock.
    std::lock_guard lock(fConnectionsLock);
    fAwaitingUpgrade.erase(&io);
    return THttpOutcome::Upgraded;
  }

  // A reply with a body keeps the connection for the next request; one
  // without a body has no length, so the connection's end is its end.
  auto answer = [&io](int code, std::string_view contentType, std::string_view body) {
    WriteWebResponse(io, code, contentType, body);
    return body.empty() ? THttpOutcome::Finished : THttpOutcome::Answered;
  };
  // These are prefix tests, so their order matters: "GET /json" further down matches the longer
  // paths too and would answer them with the target list.
  if (StartsWith(request, "GET /json/version")) return answer(200, kJsonType, VersionDocument());
  // This reply and the next are text only; the target is neither activated nor closed.
  if (StartsWith(request, "GET /json/activate/")) return answer(200, kTextType, "Target activated");
  if (StartsWith(request, "GET /json/close/")) return answer(200, kTextType, "Target is closing");
  if (StartsWith(request, "GET /json/new?") || StartsWith(request, "GET /json/protocol"))
    return answer(501, "", "");
  if (StartsWith(request, "GET /json/list") || StartsWith(request, "GET /json"))
    return answer(200, kJsonType, TargetListDocument(where.Host, port));
  return answer(404, "", "");
}

}  // namespace orv
