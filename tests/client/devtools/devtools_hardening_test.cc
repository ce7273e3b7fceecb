// The DevTools server against peers that misbehave: malformed request heads,
// heads that never end, too many connections waiting for an upgrade, frames
// that announce more than they send; and the server's keep-alive and TLS.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "client/devtools/v8_debugger_websocket_server.h"
#include "communication/tls_session.h"
#include "communication/transport_errors.h"
#include "communication/wire_peers.h"
#include "communication/wire_test_support.h"
#include "websocket_test_client.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::HttpExchange;
using test::ReadHeaderBlock;
using test::ReadReply;
using test::ReadToEnd;
using test::UpgradeRequest;

struct THardeningClient {
  std::string Name;
};

// A server whose connections and ended sessions can be waited for.
class DevtoolsHardening : public testing::Test {
 protected:
  DevtoolsHardening() {
    fServer.SetDefaultPort(0);
    fServer.SetV8Version("10.2");
    fServer.SetOnConnect([this](std::int32_t) {
      Count(fConnects);
      return &fClient;
    });
    fServer.SetOnDisconnect([this](THardeningClient*, std::int32_t) { Count(fDisconnects); });
    fServer.SetActive(true);
  }
  ~DevtoolsHardening() override { fServer.SetActive(false); }

  std::uint16_t Port() const { return fServer.Port(); }
  TSocket Connect() { return TSocket::Connect("127.0.0.1", Port(), 10000); }

  // Waits (20 s at most) until counter has reached count.
  bool WaitUntil(const int& counter, int count) {
    std::unique_lock lock(fLock);
    return fChanged.wait_for(lock, 20s, [&] { return counter >= count; });
  }

  THardeningClient fClient{"H"};
  std::mutex fLock;
  std::condition_variable fChanged;
  int fConnects = 0;
  int fDisconnects = 0;
  Tv8DebuggerWebSocketServer<THardeningClient> fServer;

 private:
  void Count(int& counter) {
    std::lock_guard lock(fLock);
    ++counter;
    fChanged.notify_all();
  }
};

TEST_F(DevtoolsHardening, MalformedHeadsGetBadRequest) {
  const std::string target = "/" + fServer.TargetId();
  struct TCase {
    const char* name;
    std::string request;
  };
  const TCase cases[] = {
      {"two Host headers", "GET /json HTTP/1.1\r\nHost: localhost\r\nHost: evil.example\r\n\r\n"},
      {"two Origin headers", UpgradeRequest(target,
                                            "Origin: devtools://devtools\r\n"
                                            "Origin: https://evil.example\r\n")},
      // A Host line after a bare LF was once taken as part of the line before.
      {"a bare LF", "GET /json HTTP/1.1\r\nX-A: 1\nHost: evil.example\r\n\r\n"},
      {"a short key", UpgradeRequest(target, "", "c2hvcnQ=")},
      {"a key that is no Base64", UpgradeRequest(target, "", "dGhlIHNhbXBsZSBub25jZQ!!")},
      {"a key of 17 bytes", UpgradeRequest(target, "", "dGhlIHNhbXBsZSBub25jZSE=")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(HttpExchange(Port(), c.request).starts_with("HTTP/1.0 400 Bad Request\r\n"));
  }
  TWebSocketServer::THeaders headers;
  EXPECT_TRUE(TWebSocketServer::HeadersParse("GET / HTTP/1.1\r\nA: 1\r\nA: 2\r\n\r\n", headers));
  EXPECT_TRUE(TWebSocketServer::IsValidWebSocketKey("dGhlIHNhbXBsZSBub25jZQ=="));
}

TEST_F(DevtoolsHardening, AnsweredConnectionsTakeTheNextRequest) {
  TSocket socket = Connect();
  for (const char* path : {"/json/version", "/json/list", "/json/version"}) {
    socket.WriteAll("GET " + std::string(path) + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_TRUE(ReadReply(socket).starts_with("HTTP/1.0 200 OK\r\n")) << path;
  }
  EXPECT_EQ(fConnects, 1);
  // A reply without a body ends the connection: its end is the reply's end.
  socket.WriteAll("GET /nothing HTTP/1.1\r\nHost: localhost\r\n\r\n");
  EXPECT_EQ(ReadToEnd(socket), "HTTP/1.0 404 Not Found\r\nCache-Control: no-cache\r\n\r\n");
}

TEST_F(DevtoolsHardening, HeadsThatDoNotArriveInTimeEndTheConnection) {
  fServer.SetRequestTimeout(300);
  TSocket halfSent = Connect();
  halfSent.WriteAll("GET /json/version HTTP/1.1\r\nHost: loc");
  EXPECT_EQ(ReadToEnd(halfSent), "");
  // An answered connection waits no longer for its next request.
  TSocket idle = Connect();
  idle.WriteAll("GET /json/version HTTP/1.1\r\nHost: localhost\r\n\r\n");
  EXPECT_TRUE(ReadReply(idle).starts_with("HTTP/1.0 200 OK\r\n"));
  EXPECT_EQ(ReadToEnd(idle), "");
}

TEST_F(DevtoolsHardening, AtMostSixteenConnectionsWaitForAnUpgrade) {
  std::vector<TSocket> waiting;
  for (std::size_t i = 0; i < TWebSocketServer::kMaxAwaitingUpgrade; ++i)
    waiting.push_back(Connect());
  ASSERT_TRUE(WaitUntil(fConnects, int(TWebSocketServer::kMaxAwaitingUpgrade)));
  // One more is closed at once, without a thread or a session id.
  TSocket extra = Connect();
  EXPECT_EQ(ReadToEnd(extra), "");
  EXPECT_EQ(fConnects, int(TWebSocketServer::kMaxAwaitingUpgrade));

  // An upgraded connection waits for nothing: its place is free again.
  waiting.front().WriteAll(UpgradeRequest("/" + fServer.TargetId()));
  EXPECT_TRUE(ReadHeaderBlock(waiting.front()).starts_with("HTTP/1.1 101 "));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  std::string reply;
  while (reply.empty() && std::chrono::steady_clock::now() < deadline) {
    // The upgrade frees its place just after the 101 reply went out.
    try {
      reply = HttpExchange(Port(), "GET /json/version HTTP/1.1\r\nHost: localhost\r\n\r\n");
    } catch (const ESocketError&) {
    }
  }
  EXPECT_TRUE(reply.starts_with("HTTP/1.0 200 OK\r\n")) << reply;
}

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST_F(DevtoolsHardening, AnnouncedLengthsTakeNoMemoryBeforeTheBytesCome) {
  // Eight sessions announce 256 MiB each and send one byte.
  const long before = PeakKiB();
  std::vector<TSocket> sessions;
  for (int i = 0; i < 8; ++i) {
    sessions.push_back(Connect());
    sessions.back().WriteAll(UpgradeRequest("/" + fServer.TargetId()));
    ReadHeaderBlock(sessions.back());
    sessions.back().WriteAll(test::ClientFrame(0x81, "x", true, fServer.MaxMessageSize()));
  }
  // The server's reads end once the sessions go; by then each has taken
  // whatever it was going to take.
  sessions.clear();
  ASSERT_TRUE(WaitUntil(fDisconnects, 8));
  EXPECT_LT(PeakKiB() - before, 128 * 1024) << "KiB taken for bytes that never came";
}

// With a certificate the server speaks TLS: discovery over https and
// wss:// addresses in its documents.
TEST_F(DevtoolsHardening, InitSSLServesTheDiscoveryOverTls) {
  const test::Certificates& certs = test::TestCertificates();
  test::ScopedEnv caFile("SSL_CERT_FILE", certs.ca);
  test::ScopedEnv caDir("SSL_CERT_DIR", std::nullopt);
  EXPECT_THROW(fServer.InitSSL(certs.localhostCert, certs.otherKey), ETlsError);
  fServer.InitSSL(certs.localhostCert, certs.localhostKey);
  ASSERT_TRUE(fServer.Active());
  EXPECT_TRUE(fServer.WebSocketDebuggerUrl().starts_with("wss://127.0.0.1:"));

  auto get = [&](std::string_view path) {
    TSocket socket = Connect();
    TTlsSession tls(socket, "localhost", "localhost:" + std::to_string(Port()), true);
    tls.Handshake(10000);
    tls.WriteAll("GET " + std::string(path) + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (reply.find("\r\n}") == std::string::npos && reply.find("} ]") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      socket.WaitReadable(1000);
      if (!tls.ReadAvailable(reply, 65536)) break;
    }
    return reply;
  };
  const std::string version = get("/json/version");
  EXPECT_TRUE(version.starts_with("HTTP/1.0 200 OK\r\n")) << version;
  EXPECT_NE(version.find("\"Browser\": \"Orvandel/v10.2, V8 10.2\""), std::string::npos);
  EXPECT_NE(get("/json/list").find("\"webSocketDebuggerUrl\": \"wss://localhost:"),
            std::string::npos);
  // Plain HTTP gets no answer from a TLS server.
  EXPECT_THROW(HttpExchange(Port(), "GET /json/version HTTP/1.1\r\n\r\n"), ESocketError);
}

}  // namespace
}  // namespace orv
