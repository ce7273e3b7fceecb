// The DevTools server over real loopback connections: discovery replies,
// the Host and Origin checks, upgrades, sessions and their events.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "client/devtools/v8_debugger_websocket_server.h"
#include "common/settings.h"
#include "rtl/scratch_dir.h"
#include "rtl/thread_probe.h"
#include "websocket_test_client.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::HttpExchange;
using test::ReadHeaderBlock;
using test::ReadServerFrame;
using test::TextFrame;
using test::UpgradeRequest;

// Runs a debugger server on a free loopback port and drives it from outside with raw HTTP requests
// and WebSocket frames. TServerFixture sets callbacks that write each event to a TEventLog as text
// and echo each message, so a test can compare what came over the socket with what the server
// raised. The callbacks run on the server's threads, so a test waits on the log for an event that
// no reply has already proved. DevtoolsServer adds builders for requests and expected replies, and
// the Host and Origin suites run on top of it. A few tests call the server's static parsing
// functions without a connection.
constexpr std::string_view kVersion = "10.2.154.26-node.36";

// The client object the events carry.
struct TTestClient {
  std::string Name;
};

// The events in the order they came, as text: "connect 5", "upgraded A 5",
// "message A 5 hello", "disconnect A 5".
class TEventLog {
 public:
  // Called from the server's threads. It wakes all waiters because WaitFor and WaitForCount share
  // one condition variable with different predicates, and each has to look again for itself.
  void Add(std::string event) {
    std::lock_guard lock(fLock);
    fEvents.push_back(std::move(event));
    fChanged.notify_all();
  }
  // Waits until an event equal to text has come (a generous limit keeps a
  // broken server from hanging the test run).
  bool WaitFor(const std::string& text) {
    // The predicate is checked before the first wait and scans the whole log, so an event that
    // came earlier counts too. The comparison is for the whole text: waiting for "connect 1" is
    // not met by "connect 12".
    std::unique_lock lock(fLock);
    return fChanged.wait_for(lock, 20s, [&] {
      return std::find(fEvents.begin(), fEvents.end(), text) != fEvents.end();
    });
  }
  // Returns a copy, so the caller can compare it without the lock while connection threads go on
  // adding.
  std::vector<std::string> Events() const {
    std::lock_guard lock(fLock);
    return fEvents;
  }
  // Waits until count events begin with prefix.
  bool WaitForCount(std::string_view prefix, int count) {
    // At least count events are enough, since more may arrive before the waiter wakes. The prefix
    // is matched at the start only, so "connect" does not count "disconnect 5".
    std::unique_lock lock(fLock);
    return fChanged.wait_for(lock, 20s, [&] { return CountLocked(prefix) >= count; });
  }
  // The ids of the "connect" events.
  std::vector<std::int32_t> Ids() const {
    // "connect " has eight characters, so substr(8) of "connect 12" leaves "12". The ids keep the
    // order in which the events were logged, and tests index into them on that basis.
    std::lock_guard lock(fLock);
    std::vector<std::int32_t> ids;
    for (const std::string& e : fEvents)
      if (e.starts_with("connect ")) ids.push_back(std::stoi(e.substr(8)));
    return ids;
  }
  int Count(std::string_view prefix) const {
    std::lock_guard lock(fLock);
    return CountLocked(prefix);
  }

 private:
  // The caller must hold fLock. The mutex is not recursive, so the predicate in WaitForCount has
  // to use this and not Count, which would lock it a second time.
  int CountLocked(std::string_view prefix) const {
    return int(std::count_if(fEvents.begin(), fEvents.end(),
                             [&](const std::string& e) { return e.starts_with(prefix); }));
  }

  // Mutable so that the const readers can lock it.
  mutable std::mutex fLock;
  std::condition_variable fChanged;
  std::vector<std::string> fEvents;
};

template <class T>
class TServerFixture {
 public:
  using TServer = Tv8DebuggerWebSocketServer<T>;

  // The callbacks keep this and client, so neither may move or go away while the server runs.
  // Activation comes last, because a connection may arrive as soon as the port is open and must
  // find every callback set.
  explicit TServerFixture(T* client) {
    // Port 0 lets the system pick a free port, so servers that run at the same time do not
    // collide; tests read the real one through Port().
    fServer.SetDefaultPort(0);
    fServer.SetV8Version(std::string(kVersion));
    // Runs for every connection, discovery requests included. The pointer returned here is the one
    // the later events carry and the one SendMessage has to be given for this connection.
    fServer.SetOnConnect([this, client](std::int32_t id) {
      fLog.Add("connect " + std::to_string(id));
      return client;
    });
    fServer.SetOnConnectionUpgraded([this](T* c, std::int32_t id) {
      fLog.Add("upgraded " + c->Name + " " + std::to_string(id));
    });
    // The event is logged before the echo goes out, so a test that has read the echo can count
    // messages without waiting. Long messages are logged by size only: 70000 bytes become "size
    // 70000".
    fServer.SetOnMessage([this](T* c, std::int32_t id, const std::string& message) {
      fLog.Add("message " + c->Name + " " + std::to_string(id) + " " +
               (message.size() > 40 ? "size " + std::to_string(message.size()) : message));
      // The echo: straight back through SendMessage.
      fServer.SendMessage(c, id, "echo:" + message);
    });
    fServer.SetOnDisconnect([this](T* c, std::int32_t id) {
      fLog.Add("disconnect " + c->Name + " " + std::to_string(id));
    });
    fServer.SetActive(true);
  }

  // The log outlives the server, whose connection threads write to it
  // until it is deactivated.
  TEventLog fLog;
  // Members are destroyed in reverse order of declaration, so the server has to stay below the
  // log.
  TServer fServer;
};

class DevtoolsServer : public testing::Test {
 protected:
  // Declared before the fixture, which takes its address, and so destroyed only after the server
  // has gone.
  TTestClient fClient{"A"};
  TServerFixture<TTestClient> fFixture{&fClient};
  Tv8DebuggerWebSocketServer<TTestClient>& fServer = fFixture.fServer;

  std::uint16_t Port() const { return fServer.Port(); }
  // An empty host leaves the Host header out altogether. The default names a port that need not be
  // the one listened on; the Host value is checked and echoed, not compared with Port().
  std::string Get(std::string_view path, std::string_view host = "localhost:9222") {
    std::string request = "GET " + std::string(path) + " HTTP/1.1\r\n";
    if (!host.empty()) request += "Host: " + std::string(host) + "\r\n";
    return HttpExchange(Port(), request + "\r\n");
  }
  // Replies are compared byte for byte, so the order of the headers matters as well. The length
  // counts bytes, not characters.
  std::string JsonReply(std::string_view body) {
    return "HTTP/1.0 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nCache-Control: no-cache\r\n\r\n" + std::string(body);
  }
  // Builds the expected list for one target; the same host, port and id appear in all three
  // WebSocket addresses. The module is inserted as it stands, so this suits only names that need
  // no JSON escaping.
  std::string TargetList(std::string_view hostAndPort, std::string_view module = "") {
    const std::string id = fServer.TargetId();
    const std::string ws = std::string(hostAndPort) + "/" + id;
    return "[ {\r\n"
           "    \"id\": \"" +
           id +
           "\",\r\n"
           "    \"type\": \"node\",\r\n"
           "    \"description\": \"Orvandel runtime\",\r\n"
           "    \"url\": \"file://" +
           std::string(module) +
           "\",\r\n"
           "    \"devtoolsFrontendUrl\": \"devtools://devtools/bundled/js_app.html"
           "?experiments=true&v8only=true&ws=" +
           ws +
           "\",\r\n"
           "    \"devtoolsFrontendUrlCompat\": \"devtools://devtools/bundled/inspector.html"
           "?experiments=true&v8only=true&ws=" +
           ws +
           "\",\r\n"
           "    \"webSocketDebuggerUrl\": \"ws://" +
           ws +
           "\"\r\n"
           "} ]";
  }
  // An upgraded client connection; the 101 reply has been read.
  TSocket Upgrade(std::string_view extraHeaders = "") {
    TSocket socket = TSocket::Connect("127.0.0.1", Port(), 10000);
    socket.WriteAll(UpgradeRequest("/" + fServer.TargetId(), extraHeaders));
    // The header block is taken off the socket here, so that the caller's next read begins with a
    // frame.
    std::string reply = ReadHeaderBlock(socket);
    // The fatal ASSERT macros return without a value and would not compile in a function that
    // returns a socket.
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 101 ")) << reply;
    return socket;
  }
};

// ----------------------------------------------------------- discovery

TEST_F(DevtoolsServer, VersionDocumentNamesTheEngineTwice) {
  EXPECT_EQ(Get("/json/version"), JsonReply("{\r\n"
                                            "  \"Browser\": \"Orvandel/v10.2.154.26-node.36, "
                                            "V8 10.2.154.26-node.36\",\r\n"
                                            "  \"Protocol-Version\": \"1.1\"\r\n"
                                            "}\r\n"));
}

TEST_F(DevtoolsServer, TargetListUsesTheRequestsOwnHostAndPort) {
  EXPECT_EQ(Get("/json/list", "localhost:4321"), JsonReply(TargetList("localhost:4321")));
  EXPECT_EQ(Get("/json", "127.0.0.1:9222"), JsonReply(TargetList("127.0.0.1:9222")));
  EXPECT_EQ(Get("/json/list", "[::1]:9333"), JsonReply(TargetList("[::1]:9333")));
  // Without a port, or without a Host header, the port is the one listened on;
  // nothing is left over from an earlier request.
  std::string own = "localhost:" + std::to_string(Port());
  EXPECT_EQ(Get("/json/list", "localhost"), JsonReply(TargetList(own)));
  EXPECT_EQ(Get("/json/list", ""), JsonReply(TargetList(own)));
  // Anything beginning with /json that no other route takes gets the list.
  EXPECT_EQ(Get("/jsonx", "localhost:1"), JsonReply(TargetList("localhost:1")));
}

TEST_F(DevtoolsServer, TargetIdIsRandomForEveryServer) {
  // Never activated: the id has to exist from construction on.
  Tv8DebuggerWebSocketServer<TTestClient> other;
  EXPECT_NE(other.TargetId(), fServer.TargetId());
  // 36 characters with a dash at index 8 fit the usual UUID text form, 8-4-4-4-12.
  EXPECT_EQ(fServer.TargetId().size(), 36u);
  EXPECT_EQ(fServer.TargetId()[8], '-');
  EXPECT_EQ(fServer.WebSocketDebuggerUrl(),
            "ws://127.0.0.1:" + std::to_string(Port()) + "/" + fServer.TargetId());
}

TEST_F(DevtoolsServer, TargetListIsJsonThatPythonReads) {
  test::ScratchDir dir;
  // Quotes, a backslash and a control character each need a JSON escape. Python decodes them
  // again, so the output below has to show the original name.
  fServer.SetJsModule("/tmp/a \"quoted\" \\ module\x01.js");
  std::string reply = Get("/json/list", "127.0.0.1:9222");
  std::string body = reply.substr(reply.find("\r\n\r\n") + 4);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // Python opens it.
  std::ofstream(dir / "list.json", std::ios::binary) << body;
  std::string command =
      "python3 -c 'import json,sys; t=json.load(open(sys.argv[1]))[0]; "
      "print(t[\"url\"]); print(t[\"webSocketDebuggerUrl\"]); print(t[\"id\"])' " +
      dir / "list.json";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[512];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  // A nonzero status covers both a Python that could not run and a body that json.load rejected.
  ASSERT_EQ(::pclose(pipe), 0) << out;
  EXPECT_EQ(out,
            "file:///tmp/a \"quoted\" \\ module\x01.js\n"
            "ws://127.0.0.1:9222/" +
                fServer.TargetId() + "\n" + fServer.TargetId() + "\n");
}

TEST_F(DevtoolsServer, OtherRoutes) {
  const std::string notImplemented =
      "HTTP/1.0 501 Not Implemented\r\nCache-Control: no-cache\r\n\r\n";
  const std::string notFound = "HTTP/1.0 404 Not Found\r\nCache-Control: no-cache\r\n\r\n";
  auto text = [](std::string_view body) {
    return "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nCache-Control: no-cache\r\n\r\n" + std::string(body);
  };
  EXPECT_EQ(Get("/json/activate/x"), text("Target activated"));
  EXPECT_EQ(Get("/json/close/x"), text("Target is closing"));
  EXPECT_EQ(Get("/json/new?about:blank"), notImplemented);
  EXPECT_EQ(Get("/json/protocol"), notImplemented);
  EXPECT_EQ(Get("/"), notFound);
  EXPECT_EQ(Get("/favicon.ico"), notFound);
  // The same path answers a GET with the target list, so the method is part of the route.
  EXPECT_EQ(HttpExchange(Port(), "POST /json HTTP/1.1\r\nHost: localhost\r\n\r\n"), notFound);
}

TEST_F(DevtoolsServer, RequestArrivingInPiecesIsReadWhole) {
  TSocket socket = TSocket::Connect("127.0.0.1", Port(), 10000);
  // The cut falls inside a header name and before the blank line, so the server has to keep this
  // piece and go on reading until the header block is complete.
  socket.WriteAll("GET /json/version HTTP/1.1\r\nHo");
  // The server has read the first piece alone before the rest is sent.
  ASSERT_TRUE(test::WaitUntilPeerHasRead(Port(), socket.LocalPort()));
  socket.WriteAll("st: localhost\r\n\r\n");
  EXPECT_TRUE(test::ReadReply(socket).starts_with("HTTP/1.0 200 OK\r\n"));
}

TEST_F(DevtoolsServer, OversizedRequestIsRefused) {
  // The padding alone is as long as the limit, so the request line and header name push the whole
  // request over it.
  std::string request =
      "GET /json HTTP/1.1\r\nX-Padding: " + std::string(TWebSocketServer::kMaxRequestSize, 'p') +
      "\r\n\r\n";
  EXPECT_EQ(HttpExchange(Port(), request),
            "HTTP/1.0 431 Request Header Fields Too Large\r\nCache-Control: no-cache\r\n\r\n");
}

TEST(DevtoolsHttp, ReasonPhrases) {
  // These phrases are pinned as they stand. The upgrade reply spells its own "Switching Protocols"
  // with a capital P, so the two texts must not be taken for one.
  EXPECT_EQ(TWebSocketServer::SetResponseNo(101), "Switching protocols");
  EXPECT_EQ(TWebSocketServer::SetResponseNo(413), "Request Entity Too Long");
  EXPECT_EQ(TWebSocketServer::SetResponseNo(414), "Request-URI Too Long. 256 Chars max");
  EXPECT_EQ(TWebSocketServer::SetResponseNo(504), "Gateway timeout");
  EXPECT_EQ(TWebSocketServer::SetResponseNo(418), "Unknown Response Code");
}

TEST(DevtoolsHttp, HeadersParse) {
  TWebSocketServer::THeaders headers;
  TWebSocketServer::HeadersParse(
      "GET /a:b HTTP/1.1\r\nHost:  localhost:9222 \r\nupgrade: WebSocket\r\n"
      "X-Twice: 1\r\nX-Twice: 2\r\nno colon\r\nSec-WebSocket-Key: k==\r\n\r\n",
      headers);
  // The four are Host, upgrade, X-Twice and Sec-WebSocket-Key. The request line is not taken for a
  // header in spite of its colon, the line without a colon is dropped, and the repeated name keeps
  // its last value.
  EXPECT_EQ(headers.size(), 4u);
  // Finds "Host" by a lower-case name, so lookup ignores case; the blanks around the value are
  // gone.
  EXPECT_EQ(headers.at("host"), "localhost:9222");
  EXPECT_EQ(headers.at("X-Twice"), "2");
  EXPECT_TRUE(TWebSocketServer::IfWebSocketRequest(headers));
  // With the Upgrade header still there, the missing key alone makes this an ordinary request.
  headers.erase("Sec-WebSocket-Key");
  EXPECT_FALSE(TWebSocketServer::IfWebSocketRequest(headers));
}

// ------------------------------------------------------- Host and Origin

struct THostCase {
  const char* Host;
  bool Allowed;
};

// DevtoolsServer already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class DevtoolsHostCheck : public DevtoolsServer, public testing::WithParamInterface<THostCase> {};

TEST_P(DevtoolsHostCheck, DiscoveryAnswersOnlyLoopbackHosts) {
  const THostCase& c = GetParam();
  std::string reply = Get("/json/list", c.Host);
  if (c.Allowed)
    EXPECT_TRUE(reply.starts_with("HTTP/1.0 200 OK\r\n")) << reply;
  else
    EXPECT_TRUE(reply.starts_with("HTTP/1.0 403 Forbidden\r\n")) << reply;
}

TEST_P(DevtoolsHostCheck, UpgradeAnswersOnlyLoopbackHosts) {
  const THostCase& c = GetParam();
  std::string request = UpgradeRequest("/" + fServer.TargetId());
  request.replace(request.find("Host: 127.0.0.1"), 15, "Host: " + std::string(c.Host));
  TSocket socket = TSocket::Connect("127.0.0.1", Port(), 10000);
  socket.WriteAll(request);
  std::string reply = ReadHeaderBlock(socket);
  // An accepted upgrade answers as HTTP/1.1, a refusal as HTTP/1.0 like the discovery replies.
  EXPECT_TRUE(reply.starts_with(c.Allowed ? "HTTP/1.1 101 " : "HTTP/1.0 403 ")) << reply;
}

// Each host runs through both tests above, so discovery and upgrade are held to the same rule: ten
// hosts give twenty runs.
INSTANTIATE_TEST_SUITE_P(
    Hosts, DevtoolsHostCheck,
    testing::Values(THostCase{"127.0.0.0.1", false}, THostCase{"0x7f.1", false},
                    THostCase{"08.1.1.1", false}, THostCase{"0.0.0.0", false},
                    THostCase{"evil.example:9222", false}, THostCase{"localhost6", false},
                    THostCase{"[::1]:9222", true}, THostCase{"127.0.0.1:9222", true},
                    THostCase{"localhost", true}, THostCase{"localhost:9222", true}));

TEST(DevtoolsHostValue, Table) {
  struct {
    const char* Value;
    const char* Host;  // nullptr: refused
    int Port;          // -1: none given
  } cases[] = {
      {"localhost", "localhost", -1},
      {"LocalHost:80", "LocalHost", 80},
      {"127.0.0.1", "127.0.0.1", -1},
      {"127.255.3.4:65535", "127.255.3.4", 65535},
      {"[::1]", "[::1]", -1},
      {"[0:0:0:0:0:0:0:1]:9222", "[0:0:0:0:0:0:0:1]", 9222},
      {"127.0.0.0.1", nullptr, 0},
      {"0x7f.1", nullptr, 0},
      {"08.1.1.1", nullptr, 0},
      {"0.0.0.0", nullptr, 0},
      {"127.1", nullptr, 0},
      {"127.0.0.01", nullptr, 0},
      {"0177.0.0.1", nullptr, 0},
      {"127.0.0.256", nullptr, 0},
      {"128.0.0.1", nullptr, 0},
      {"evil.example:9222", nullptr, 0},
      {"localhost6", nullptr, 0},
      {"localhost.", nullptr, 0},
      {"localhost.evil.example", nullptr, 0},
      {"127.0.0.1.nip.io", nullptr, 0},
      {"::1", nullptr, 0},
      {"[::2]", nullptr, 0},
      {"[::ffff:127.0.0.1]", nullptr, 0},
      {"[::1]x", nullptr, 0},
      {"[::1", nullptr, 0},
      {"", nullptr, 0},
      {"localhost:", nullptr, 0},
      {"localhost:0", nullptr, 0},
      {"localhost:65536", nullptr, 0},
      {"localhost:+80", nullptr, 0},
      {"localhost:80:80", nullptr, 0},
      {"localhost :80", nullptr, 0},
  };
  for (const auto& c : cases) {
    auto result = TWebSocketServer::CheckForHostAndPort(c.Value);
    if (!c.Host) {
      EXPECT_FALSE(result) << c.Value;
      // A refused row has no result to look into; its port of 0 is only a filler and is not
      // compared.
      continue;
    }
    // Fatal, because the next lines dereference the result.
    ASSERT_TRUE(result) << c.Value;
    EXPECT_EQ(result->Host, c.Host);
    EXPECT_EQ(result->Port ? int(*result->Port) : -1, c.Port) << c.Value;
  }
}

struct TOriginCase {
  const char* Origin;  // nullptr: no Origin header
  bool Allowed;
};

class DevtoolsOriginCheck : public DevtoolsServer,
                            public testing::WithParamInterface<TOriginCase> {};

TEST_P(DevtoolsOriginCheck, UpgradeRefusesWebOrigins) {
  const TOriginCase& c = GetParam();
  // A null pointer leaves the header out, which is allowed; an empty string sends an Origin header
  // without a value, which is refused. The two must not be merged.
  std::string extra = c.Origin ? "Origin: " + std::string(c.Origin) + "\r\n" : "";
  TSocket socket = TSocket::Connect("127.0.0.1", Port(), 10000);
  socket.WriteAll(UpgradeRequest("/" + fServer.TargetId(), extra));
  std::string reply = ReadHeaderBlock(socket);
  EXPECT_TRUE(reply.starts_with(c.Allowed ? "HTTP/1.1 101 " : "HTTP/1.0 403 Forbidden\r\n"))
      << reply;
}

INSTANTIATE_TEST_SUITE_P(Origins, DevtoolsOriginCheck,
                         testing::Values(TOriginCase{nullptr, true},
                                         TOriginCase{"devtools://devtools", true},
                                         TOriginCase{"chrome-devtools://devtools", true},
                                         TOriginCase{"http://evil.example", false},
                                         TOriginCase{"https://evil.example:9222", false},
                                         TOriginCase{"http://localhost:9222", false},
                                         TOriginCase{"http://127.0.0.1:9222", false},
                                         TOriginCase{"null", false}, TOriginCase{"", false},
                                         TOriginCase{"chrome-extension://abcdef", false},
                                         TOriginCase{"devtools://devtools.evil.example", false}));

// ---------------------------------------------------------------- upgrade

TEST_F(DevtoolsServer, UpgradeAnswersWithTheRfcAcceptKey) {
  TSocket socket = TSocket::Connect("127.0.0.1", Port(), 10000);
  socket.WriteAll(UpgradeRequest("/" + fServer.TargetId()));
  // This is the accept value for the sample key of RFC 6455, so it holds only while UpgradeRequest
  // sends that key.
  EXPECT_EQ(ReadHeaderBlock(socket),
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
}

TEST_F(DevtoolsServer, UpgradeOnlyForTheTargetsPath) {
  // "/json" serves a plain GET but not an upgrade, and the id with an extra "x" shows that a
  // matching beginning is not enough. The last path has the form of an id but belongs to no server
  // here.
  for (std::string path : std::vector<std::string>{"/", "/json", "/" + fServer.TargetId() + "x",
                                                   "/b92494cf-8aeb-42b5-8f3b-fbf715fab555"}) {
    std::string reply = HttpExchange(Port(), UpgradeRequest(path));
    EXPECT_EQ(reply, "HTTP/1.0 404 Not Found\r\nCache-Control: no-cache\r\n\r\n") << path;
  }
  EXPECT_EQ(fFixture.fLog.Count("upgraded"), 0);
}

// ----------------------------------------------------------------- sessions

TEST_F(DevtoolsServer, EchoThroughSendMessage) {
  TSocket socket = Upgrade();
  std::string big(70000, 'z');
  // Five frames make four messages: 0x01 opens a text message without ending it, and 0x80 is the
  // continuation that does, giving "fragmented". The big one is over 65535 bytes and so uses the
  // eight-byte length form.
  socket.WriteAll(TextFrame("hello") + TextFrame(big) + test::ClientFrame(0x01, "frag") +
                  test::ClientFrame(0x80, "mented") + TextFrame("\xc3\xa4"));
  for (std::string expected :
       std::vector<std::string>{"echo:hello", "echo:" + big, std::string("echo:fragmented"),
                                std::string("echo:\xc3\xa4")}) {
    test::TServerFrame frame = ReadServerFrame(socket);
    EXPECT_EQ(frame.First, 0x81);
    EXPECT_EQ(frame.Payload, expected);
  }
  socket.WriteAll(test::CloseFrame(1000));
  test::TServerFrame close = ReadServerFrame(socket);
  EXPECT_EQ(close.Opcode(), 0x8);
  EXPECT_EQ(close.CloseCode(), 1000);
  // Nothing may follow the answered close frame; the server then ends the connection itself.
  EXPECT_EQ(test::ReadToEnd(socket), "");

  std::string id = std::to_string(fFixture.fLog.Ids().at(0));
  // The client can see the end of the connection before the server has logged it. Once this event
  // is there, the session adds no more and the whole list can be compared.
  ASSERT_TRUE(fFixture.fLog.WaitFor("disconnect A " + id));
  EXPECT_EQ(fFixture.fLog.Events(),
            (std::vector<std::string>{
                "connect " + id, "upgraded A " + id, "message A " + id + " hello",
                "message A " + id + " size 70000", "message A " + id + " fragmented",
                "message A " + id + " \xc3\xa4", "disconnect A " + id}));
}

TEST_F(DevtoolsServer, FramesRightBehindTheUpgradeRequestAreKept) {
  TSocket socket = TSocket::Connect("127.0.0.1", Port(), 10000);
  // Sent in one write, the frame may reach the server in the same read as the request. Bytes past
  // the blank line have to be handed on to the frame reader, or the echo would never come.
  socket.WriteAll(UpgradeRequest("/" + fServer.TargetId()) + TextFrame("eager"));
  ReadHeaderBlock(socket);
  EXPECT_EQ(ReadServerFrame(socket).Payload, "echo:eager");
}

TEST_F(DevtoolsServer, EmptyMessagesAreNotRaised) {
  TSocket socket = Upgrade();
  // Messages are handled in order, so the echo of "after" proves that the empty one has already
  // been dealt with and the count below needs no wait.
  socket.WriteAll(TextFrame("") + TextFrame("after"));
  EXPECT_EQ(ReadServerFrame(socket).Payload, "echo:after");
  EXPECT_EQ(fFixture.fLog.Count("message"), 1);
}

TEST(DevtoolsServerLimits, NewServersTakeTheMessageCapFromTheSettings) {
  // The limits are shared by the whole process, so they are put back at the end for the tests that
  // follow. The check between is an EXPECT, which lets the restoring line run even when it fails.
  const TWebSocketLimits saved = WebSocketLimits();
  RefPtr<TSessionSettings> caps = New<TSessionSettings>();
  caps->SetValue("MaxDevToolsMessageSize", 4096);
  UseWebSocketLimitsOf(*caps);
  // Has to be built after the limits change, because the test expects a new server to start with
  // the cap then in force.
  Tv8DebuggerWebSocketServer<TTestClient> server;
  EXPECT_EQ(server.MaxMessageSize(), 4096u);
  WebSocketLimits() = saved;
}

TEST_F(DevtoolsServer, ProtocolViolationClosesTheSession) {
  fServer.SetMaxMessageSize(1024);
  TSocket socket = Upgrade();
  // A length of 1025 needs two extra length bytes, so the header is 2 + 2 + 4 mask bytes = 8. Only
  // that much is sent: one byte over the cap of 1024 has to be refused without waiting for a
  // payload.
  socket.WriteAll(test::ClientFrame(0x81, "", true, 1025).substr(0, 8));
  EXPECT_EQ(ReadServerFrame(socket).CloseCode(), 1009);
  EXPECT_EQ(test::ReadToEnd(socket), "");

  TSocket unmasked = Upgrade();
  // The last argument leaves the mask out, which the protocol forbids for frames from a client.
  unmasked.WriteAll(test::ClientFrame(0x81, "hi", false));
  EXPECT_EQ(ReadServerFrame(unmasked).CloseCode(), 1002);
  EXPECT_EQ(test::ReadToEnd(unmasked), "");

  // Index 1 is the second connection of this test, the unmasked one.
  ASSERT_TRUE(fFixture.fLog.WaitFor("disconnect A " + std::to_string(fFixture.fLog.Ids().at(1))));
  EXPECT_EQ(fFixture.fLog.Count("message"), 0);
}

TEST_F(DevtoolsServer, DiscoveryConnectionsAreNoSessions) {
  Get("/json/version");
  Get("/json/list");
  TSocket socket = Upgrade();
  const std::vector<std::int32_t> ids = fFixture.fLog.Ids();
  // Fatal, since the lines below index into the list: 0 and 1 are the two discovery requests, 2 is
  // the session.
  ASSERT_EQ(ids.size(), 3u);
  // Every connection takes the next id.
  EXPECT_EQ(ids[1], ids[0] + 1);
  EXPECT_EQ(ids[2], ids[1] + 1);
  // Nothing reaches a connection that was never upgraded.
  EXPECT_FALSE(fServer.SendMessage(&fClient, ids[0], "x"));
  // Nor a client or id of no session.
  TTestClient stranger{"B"};
  // The id is right and the client is not; both have to match for a message to go out.
  EXPECT_FALSE(fServer.SendMessage(&stranger, ids[2], "x"));
  EXPECT_FALSE(fServer.SendMessage(&fClient, ids[2] + 100, "x"));
  // A session takes messages once it has been announced.
  ASSERT_TRUE(fFixture.fLog.WaitFor("upgraded A " + std::to_string(ids[2])));
  EXPECT_TRUE(fServer.SendMessage(&fClient, ids[2], "to the session"));
  EXPECT_EQ(ReadServerFrame(socket).Payload, "to the session");

  // The client leaves without a close frame, and the session still has to raise its disconnect
  // event.
  socket.Close();
  std::string id = std::to_string(ids[2]);
  ASSERT_TRUE(fFixture.fLog.WaitFor("disconnect A " + id));
  EXPECT_EQ(fFixture.fLog.Count("disconnect"), 1);
  EXPECT_EQ(fFixture.fLog.Count("upgraded"), 1);
  // The event has been seen, so the session must no longer be found under its id.
  EXPECT_FALSE(fServer.SendMessage(&fClient, ids[2], "gone"));
}

TEST_F(DevtoolsServer, DeactivationClosesEverySessionAndCanBeUndone) {
  TSocket first = Upgrade();
  TSocket second = Upgrade();
  TSocket idle = TSocket::Connect("127.0.0.1", Port(), 10000);  // never sends a request
  // The idle connection is served once its id has come.
  ASSERT_TRUE(fFixture.fLog.WaitForCount("connect", 3));
  // Kept from before, because the closed port has to be tried after deactivation.
  const std::uint16_t port = Port();
  fServer.SetActive(false);
  // Empty means that the connection ended without a close frame or other bytes.
  EXPECT_EQ(test::ReadToEnd(first), "");
  EXPECT_EQ(test::ReadToEnd(second), "");
  EXPECT_EQ(test::ReadToEnd(idle), "");
  // Counted without a wait: SetActive(false) must not return before the sessions have raised their
  // events.
  EXPECT_EQ(fFixture.fLog.Count("disconnect"), 2);  // both sessions, and only they

  EXPECT_THROW(TSocket::Connect("127.0.0.1", port, 10000), ESocketError);
  fServer.SetActive(true);
  // The default port is 0, so the server may come back on another port; Upgrade asks for it again.
  TSocket again = Upgrade();
  again.WriteAll(TextFrame("back"));
  EXPECT_EQ(ReadServerFrame(again).Payload, "echo:back");
}

TEST_F(DevtoolsServer, ClearedEventsRaiseNothing) {
  TSocket socket = Upgrade();
  // The callbacks are taken away while a session is open, so the server has to cope with empty
  // ones in the middle of its work.
  fServer.SetOnDisconnect(nullptr);
  fServer.SetOnMessage(nullptr);
  socket.WriteAll(TextFrame("unheard"));
  fServer.SetActive(false);
  EXPECT_EQ(fFixture.fLog.Count("disconnect"), 0);
}

TEST_F(DevtoolsServer, PortIsFixedWhileListening) {
  EXPECT_THROW(fServer.SetDefaultPort(9222), Exception);
  Tv8DebuggerWebSocketServer<TTestClient> rival;
  rival.SetDefaultPort(Port());
  EXPECT_THROW(rival.SetActive(true), ESocketError);
  // A failed activation must leave the server inactive, not half started.
  EXPECT_FALSE(rival.Active());
}

// Node's own http client as the peer: discovery through /json/list, the
// upgrade to the advertised URL with its accept key checked, and an echo.
TEST_F(DevtoolsServer, NodeClientFindsTheTargetAndTalksToIt) {
  if (std::system("command -v node > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is missing";
  // The client gets the port and the text to send. Its error output joins the normal output, so a
  // failure shows the reason in the message below.
  std::string command = "node " ORV_FIXTURES_DIR "/devtools/echo_client.js " +
                        std::to_string(Port()) + " 'h\xc3\xa9llo' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[512];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << out;
  EXPECT_EQ(out, "echo:h\xc3\xa9llo");
}

// The session counter belongs to the client type: for a type no other test
// uses, the first connection of the process has id 1.
struct TFreshClient {
  std::string Name;
};

TEST(DevtoolsSessionIds, FirstConnectionOfTheProcessHasIdOne) {
  TFreshClient client{"F"};
  TServerFixture<TFreshClient> fixture(&client);
  // This discovery request takes id 1, which leaves 2 for the upgraded connection. Another test
  // using TFreshClient would shift both numbers.
  HttpExchange(fixture.fServer.Port(), "GET /json/version HTTP/1.1\r\n\r\n");
  TSocket socket = TSocket::Connect("127.0.0.1", fixture.fServer.Port(), 10000);
  socket.WriteAll(UpgradeRequest("/" + fixture.fServer.TargetId()));
  ReadHeaderBlock(socket);
  ASSERT_TRUE(fixture.fLog.WaitFor("upgraded F 2"));
  EXPECT_EQ(fixture.fLog.Ids(), (std::vector<std::int32_t>{1, 2}));
}

}  // namespace
}  // namespace orv
