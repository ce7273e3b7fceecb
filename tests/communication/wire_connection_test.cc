// The server connection against the stand-in server: TLS and its checks, the
// plain-TCP switch, the handshake, reconnects with a re-login, which requests
// are sent again after a break, replies in many pieces, pushed messages, the
// end of a session, time-outs and the keep-alive timer served by a drain
// loop of the main thread's queue.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "common/data/parameters.h"
#include "common/environment.h"
#include "common/json.h"
#include "common/log.h"
#include "common/login_token.h"
#include "common/variant_utils.h"
#include "communication/server_error_text.h"
#include "communication/socket_client_connection.h"
#include "communication/socket_client_connection_peer.h"
#include "communication/wire_peers.h"
#include "communication/wire_test_support.h"
#include "rtl/main_thread_queue.h"
#include "rtl/thread_probe.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::EnvPlatform;
using test::ScopedEnv;
using test::ScratchDir;
using testing::HasSubstr;

constexpr const char* kUser = "demo";
constexpr const char* kPassword = "demo";
constexpr auto kPatience = 15s;  // the bound of every wait for the stand-in

const test::Certificates& Certs() { return test::TestCertificates(); }

// The stand-in with the demo users and a request log, over TLS or plain TCP.
class LoggingStandIn {
 public:
  explicit LoggingStandIn(bool tls)
      : server_(tls,
                {"--seed", ORV_SOURCE_DIR "/tools/standin/seed-example", "--request-log", log_}) {}

  std::uint16_t Port() const { return server_.Port(); }
  void Control(const std::string& command) { server_.Control(command); }

  // The paths of the requests answered so far, with their outcomes.
  struct Entry {
    std::string path;
    std::string outcome;
    std::vector<std::string> params;
  };
  std::vector<Entry> Requests() const {
    std::vector<Entry> entries;
    std::ifstream file(log_);
    for (std::string line; std::getline(file, line);) {
      TJSONDocument document;
      document.Parse(line);
      Entry entry{std::string(document.Root()->Find("path")->Text()),
                  std::string(document.Root()->Find("outcome")->Text()),
                  {}};
      const TJSONValue* params = document.Root()->Find("params");
      for (std::size_t i = 0; i < params->Count(); ++i)
        entry.params.emplace_back(params->Child(i)->Text());
      entries.push_back(std::move(entry));
    }
    return entries;
  }
  std::size_t Count(const std::string& path) const {
    std::size_t count = 0;
    for (const Entry& entry : Requests()) count += entry.path == path;
    return count;
  }

 private:
  ScratchDir dir_;
  std::string log_ = dir_ / "requests.log";
  test::StandIn server_;
};

LoggingStandIn& TlsStandIn() {
  static LoggingStandIn server(true);
  return server;
}

LoggingStandIn& PlainStandIn() {
  static LoggingStandIn server(false);
  return server;
}

// Serves the main thread's queue until the condition holds; false when it
// did not within the bound. The condition only looks: it never serves the
// queue itself, or what it counts would miss what this loop serves.
template <class Condition>
bool DrainUntil(Condition condition, std::chrono::milliseconds bound = kPatience) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    CheckSynchronize(10ms);
  }
  return true;
}

// Serves the main thread's queue until it has run `count` procedures (timer
// ticks, here); false when it did not within the bound.
bool ServeTicks(int count, std::chrono::milliseconds bound = kPatience) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (int served = 0; served < count;) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    served += CheckSynchronize(10ms) ? 1 : 0;
  }
  return true;
}

template <class Condition>
bool WaitUntil(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Makes the keep-alive tick as often as a timer can: every check step
// (100 ms; a 20 ms interval rounds up to one step), from the next period on.
// The keep-alive must be running.
void TickFast(TSocketClientConnection& connection) {
  ASSERT_TRUE(TSocketClientConnectionPeer::KeepAliveTimer(connection).has_value());
  connection.SetKeepAliveInterval(20);
  // The period under way still has the long interval: end it.
  connection.SetKeepAlive(false);
  connection.SetKeepAlive(true);
}

class WireConnectionTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    Certs();
    Environment();
    Log();  // made against the real system, before any test fakes a variable
  }

  // A connection to the stand-in with the handlers a session would set: the
  // re-login after a reconnect and the collection of pushed messages.
  std::unique_ptr<TSocketClientConnection> Open(LoggingStandIn& server) {
    auto connection = std::make_unique<TSocketClientConnection>();
    connection->SetHost("localhost");
    connection->SetPort(server.Port());
    connection->SetApplicationType("orvandel.cmd");
    connection->SetOnReconnect([this](TSocketClientConnection& sender) {
      ++reconnects_;
      ReLogin(sender);
    });
    connection->SetOnServerMessage([this](TSocketClientConnection&, IServerMessage& message) {
      messages_.emplace_back(message.Type(), message.Message());
    });
    connection->Connect();
    return connection;
  }

  // The login of a session: its own request, posted without retry.
  void Login(TSocketClientConnection& connection) {
    TSocketRequest request(&connection.GetTCPSocket());
    TSocketResponse response(&connection.GetTCPSocket());
    request.SetRequest("/login");
    request.AddParam("serverHost", "localhost");
    request.AddParam("username", kUser);
    request.AddParam("password", CryptPassword(kPassword));
    request.AddParam("NAME", kUser);
    request.AddParam("PWD", CryptPassword(kPassword));
    request.AddParam("COMPUTER_NAME", "TESTHOST");
    request.AddParam("COMPUTER_UID", "00000000000000000000000000000001");
    request.AddParam("APP_TYP", "orvandel.cmd");
    connection.PostRequest(request, response, true, false);
    ASSERT_TRUE(V2Bool(response.Result("loginSuccess"), false));
    sessionID_ = response.Result("sid").ToInt64();
  }

  // The re-login of a reconnect: inside the request that reconnected, so
  // without the lock.
  void ReLogin(TSocketClientConnection& connection) {
    RefPtr<TParameters> params = New<TParameters>();
    RefPtr<TParameters> results = New<TParameters>();
    params->Add("sid", sessionID_);
    params->Add("username", kUser);
    params->Add("password", CryptPassword(kPassword));
    params->Add("NAME", kUser);
    params->Add("PWD", CryptPassword(kPassword));
    params->Add("COMPUTER_NAME", "TESTHOST");
    params->Add("COMPUTER_UID", "00000000000000000000000000000001");
    params->Add("APP_TYP", "orvandel.cmd");
    params->Add("loginReason", 1);
    connection.PostRequest(201, params.get(), results.get(), nullptr, false, 0, false);
    if (!V2Bool(results->Value("loginSuccess"), false))
      throw EClientError("TClientSession", "OnReconnect", -1, TErrorSeverity::esError,
                         "User 'demo' does not egsist in the system or is deactivated");
  }

  std::unique_ptr<TSocketClientConnection> LoggedIn() {
    auto connection = Open(TlsStandIn());
    Login(*connection);
    return connection;
  }

  // The server's information: a request that only reads.
  static std::string ServerInfo(TSocketClientConnection& connection) {
    RefPtr<TParameters> results = New<TParameters>();
    connection.PostRequest(1303, nullptr, results.get());
    return V2Str(results->Value("systemInfo"));
  }

  EnvPlatform platform_;
  TPlatformOverride override_{platform_};
  ScopedEnv certFile_{"SSL_CERT_FILE", Certs().ca};
  ScopedEnv certDir_{"SSL_CERT_DIR", std::nullopt};
  std::int64_t sessionID_ = 0;
  int reconnects_ = 0;
  std::vector<std::pair<std::uint32_t, std::string>> messages_;
};

// ------------------------------------------------------------- TLS and plain

// The server a case connects to.
enum class Server { StandIn, OtherHostPeer };

struct TlsCase {
  const char* name;
  Server server;
  bool testCA;        // the test CA in SSL_CERT_FILE, else a file without it
  bool verifyOff;     // ORVANDEL_TLS_VERIFY=0
  bool plainAllowed;  // ORVANDEL_ALLOW_PLAIN=1
  bool connects;      // else ETlsVerifyError
};

void PrintTo(const TlsCase& c, std::ostream* out) { *out << c.name; }

const TlsCase kTlsCases[] = {
    {"TestCA", Server::StandIn, true, false, false, true},
    {"CertificateForAnotherHost", Server::OtherHostPeer, true, false, false, false},
    {"AnotherHostNeverFallsBackToPlain", Server::OtherHostPeer, true, false, true, false},
    {"NoCA", Server::StandIn, false, false, false, false},
    {"NoCAWithVerificationOff", Server::StandIn, false, true, false, true},
};

class ConnectionTls : public WireConnectionTest, public testing::WithParamInterface<TlsCase> {};

TEST_P(ConnectionTls, VerifiesTheServer) {
  const TlsCase& c = GetParam();
  static test::ScriptedPeer otherHost(Certs().otherCert, Certs().otherKey);
  ScratchDir dir;
  const std::string emptyCA = dir / "none.pem";
  std::ofstream(emptyCA).close();
  ScopedEnv certFile("SSL_CERT_FILE", c.testCA ? Certs().ca : emptyCA);
  if (c.verifyOff) platform_.Overrides["ORVANDEL_TLS_VERIFY"] = "0";
  if (c.plainAllowed) platform_.Overrides["ORVANDEL_ALLOW_PLAIN"] = "1";

  TSocketClientConnection connection;
  connection.SetHost("localhost");
  connection.SetPort(c.server == Server::StandIn ? TlsStandIn().Port() : otherHost.Port());
  if (c.connects) {
    connection.Connect();
    EXPECT_TRUE(connection.IsSecureConnection());
    EXPECT_TRUE(connection.GetConnected());
    EXPECT_GT(connection.GetServerConnectionID(), 0);
  } else {
    EXPECT_THROW(connection.Connect(), ETlsVerifyError);
    EXPECT_FALSE(connection.GetConnected());
    EXPECT_EQ(connection.GetServerConnectionID(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConnectionTls, testing::ValuesIn(kTlsCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(WireConnectionTest, RefusesAPlainServerUnlessTheVariableAllowsIt) {
  TSocketClientConnection connection;
  connection.SetHost("localhost");
  connection.SetPort(PlainStandIn().Port());
  try {
    connection.Connect();
    FAIL() << "connected to a plain server without leave";
  } catch (const ETlsHandshakeError& error) {
    EXPECT_THAT(error.what(), HasSubstr("ORVANDEL_ALLOW_PLAIN=1"));
  }
  EXPECT_FALSE(connection.GetConnected());

  platform_.Overrides["ORVANDEL_ALLOW_PLAIN"] = "1";
  connection.Connect();
  EXPECT_FALSE(connection.IsSecureConnection());
  EXPECT_GT(connection.GetServerConnectionID(), 0);
  Login(connection);
  EXPECT_THAT(ServerInfo(connection), HasSubstr("serverVersion"));
}

TEST_F(WireConnectionTest, ReportsAClosedPortAsNotAccessable) {
  std::uint16_t closedPort;
  {
    TTcpListener listener;
    listener.Listen(kLoopbackIPv4, 0);
    closedPort = listener.Port();
  }
  TSocketClientConnection connection;
  connection.SetHost("127.0.0.1");
  connection.SetPort(closedPort);
  try {
    connection.Connect();
    FAIL() << "connected to a closed port";
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(), "Server '127.0.0.1' is not accessable!");
  }
}

// ---------------------------------------------------------------- handshake

TEST(ConnectionInfo, WritesOnlyWhatIsSetAndKeepsWhatAReplyLeavesOut) {
  TConnectionInfo info;
  info.fClientConnectionID = 7;
  info.fApp = "orvandel.cmd";
  EXPECT_EQ(info.ToString(), R"({"clientConnectionID":7,"app":"orvandel.cmd"})");
  info.fServerConnectionID = 12;
  info.fReason = crReconnect;
  EXPECT_EQ(info.ToString(),
            R"({"clientConnectionID":7,"serverConnectionID":12,"app":"orvandel.cmd",)"
            R"("reason":"crReconnect"})");
  info.FromString(R"({"serverConnectionID":40,"refused":true,"refusedReason":"full"})");
  EXPECT_EQ(info.fClientConnectionID, 7);
  EXPECT_EQ(info.fServerConnectionID, 40);
  EXPECT_EQ(info.fReason, crReconnect);
  EXPECT_TRUE(info.fRefused);
  EXPECT_EQ(info.fRefusedReason, "full");
  TConnectionInfo copy;
  copy.Assign(info);
  EXPECT_EQ(copy.ToString(), info.ToString());
}

// The reason comes as the server gave it; one of any length is cut to a few
// KB, saying so.
TEST_F(WireConnectionTest, RaisesTheReasonOfARefusedHandshake) {
  const std::string longReason = "Too long: " + std::string(100000, 'x');
  const std::pair<std::string, std::string> cases[] = {
      {"Closed for maintenance", "Closed for maintenance"},
      {longReason, longReason.substr(0, 4096) +
                       " ... (cut: the server's text held " +
                       std::to_string(longReason.size()) + " bytes)"},
  };
  // Bytes that are not UTF-8 reach the error file as U+FFFD.
  EXPECT_EQ(CutServerText("Closed\xFF\xFE for \xC3"), "Closed\uFFFD\uFFFD for \uFFFD");
  const std::string invalid = "\xFF" + std::string(5000, 'x');
  EXPECT_EQ(CutServerText(invalid), "\uFFFD" + std::string(4093, 'x') +
                                        " ... (cut: the server's text held 5001 bytes)");
  EXPECT_EQ(CutServerError({"Code\xFF", "text"}),
            (std::vector<std::string>{"Code\uFFFD", "text"}));
  for (const auto& [reason, message] : cases) {
    SCOPED_TRACE(reason.substr(0, 20));
    TlsStandIn().Control(R"({"cmd":"refuse_next_handshake","reason":")" + reason + R"("})");
    TSocketClientConnection connection;
    connection.SetHost("localhost");
    connection.SetPort(TlsStandIn().Port());
    try {
      connection.Connect();
      FAIL() << "a refused handshake connected";
    } catch (const EClientError& error) {
      EXPECT_EQ(error.Message(), message);
      EXPECT_EQ(error.Method(), "ExchangeConnectionInfo");
      EXPECT_EQ(error.ErrorCode(), "-1");
      EXPECT_EQ(error.Class_(), "TSocketClientConnection");
    }
    EXPECT_EQ(connection.GetServerConnectionID(), 0);
  }
}

TEST_F(WireConnectionTest, ReadsAHandshakeAnswerThatComesInPieces) {
  TlsStandIn().Control(R"({"cmd":"trickle_next","part":"handshake","chunk":1,"delay":0.002})");
  auto connection = Open(TlsStandIn());
  EXPECT_GT(connection->GetServerConnectionID(), 0);
  Login(*connection);
  EXPECT_THAT(ServerInfo(*connection), HasSubstr("serverVersion"));
}

// ------------------------------------------------------------ request posting

TEST_F(WireConnectionTest, ReadsAReplySplitOverManySegments) {
  auto connection = LoggedIn();
  TlsStandIn().Control(R"({"cmd":"trickle_next","part":"reply","chunk":1,"delay":0.001})");
  EXPECT_THAT(ServerInfo(*connection), HasSubstr("serverVersion"));
  EXPECT_THAT(ServerInfo(*connection), HasSubstr("serverVersion")) << "the connection is in step";
  EXPECT_EQ(reconnects_, 0);
}

TEST_F(WireConnectionTest, RaisesTheServersErrorAndStaysInStep) {
  auto connection = LoggedIn();
  TlsStandIn().Control(R"({"cmd":"error_next","code":42,"description":"No such thing"})");
  try {
    ServerInfo(*connection);
    FAIL() << "the error reply returned";
  } catch (const EServerError& error) {
    EXPECT_EQ(error.Message(), "No such thing");
    EXPECT_EQ(error.ErrorCode(), "42");
  }
  EXPECT_THAT(ServerInfo(*connection), HasSubstr("serverVersion"));
  EXPECT_EQ(reconnects_, 0);
}

TEST_F(WireConnectionTest, ReconnectsAfterADropPresentingTheOldServerIdAndLogsInAgain) {
  auto connection = LoggedIn();
  const std::int64_t serverID = connection->GetServerConnectionID();
  const std::size_t logins = TlsStandIn().Count("/login");
  TlsStandIn().Control(R"({"cmd":"drop_next"})");

  // A request that only reads is sent again on the new connection.
  EXPECT_THAT(ServerInfo(*connection), HasSubstr("serverVersion"));
  EXPECT_EQ(reconnects_, 1);
  // The stand-in gives the old id back only to a "crReconnect" handshake
  // that presents it.
  EXPECT_EQ(connection->GetServerConnectionID(), serverID);
  ASSERT_EQ(TlsStandIn().Count("/login"), logins + 1);
  const auto requests = TlsStandIn().Requests();
  const auto& relogin = requests[requests.size() - 2];
  EXPECT_EQ(relogin.path, "/login");
  EXPECT_EQ(relogin.params.front(), "sid");
  EXPECT_EQ(relogin.params.back(), "loginReason");
  EXPECT_EQ(requests[requests.size() - 3].outcome, "dropped");
  EXPECT_EQ(requests.back().path, "/license/server/info");
  EXPECT_EQ(requests.back().outcome, "ok");
}

TEST_F(WireConnectionTest, DoesNotSendARequestThatChangesDataAgainAfterADrop) {
  auto connection = LoggedIn();
  const std::size_t adds = TlsStandIn().Count("/record/add");
  TlsStandIn().Control(R"({"cmd":"drop_next"})");
  RefPtr<TParameters> params = New<TParameters>();
  params->Add("CLS", "TEST");
  try {
    connection->PostRequest(100, params.get(), nullptr);
    FAIL() << "a dropped add returned";
  } catch (const EClientError& error) {
    EXPECT_THAT(error.what(), HasSubstr("It is not sent again"));
    EXPECT_EQ(error.Method(), "PostRequest");
  }
  EXPECT_EQ(TlsStandIn().Count("/record/add"), adds + 1);
  EXPECT_EQ(reconnects_, 0);
  EXPECT_FALSE(connection->GetConnected()) << "the broken connection is closed";

  // The next request starts on a new connection.
  EXPECT_THAT(ServerInfo(*connection), HasSubstr("serverVersion"));
  EXPECT_EQ(reconnects_, 1);
}

TEST_F(WireConnectionTest, SendsARequestThatChangesDataOnANewConnectionWhenTheOldOneHadEnded) {
  auto connection = LoggedIn();
  TlsStandIn().Control(R"({"cmd":"drop_next","when":"after_reply"})");
  ServerInfo(*connection);
  ASSERT_TRUE(WaitUntil([&] { return !connection->GetConnected(); }));
  const std::size_t adds = TlsStandIn().Count("/record/add");
  // The stand-in does not carry out adds; its error shows that the request
  // reached it, once, after the reconnect.
  EXPECT_THROW(connection->PostRequest(100, nullptr, nullptr), EServerError);
  EXPECT_EQ(reconnects_, 1);
  EXPECT_EQ(TlsStandIn().Count("/record/add"), adds + 1);
}

TEST_F(WireConnectionTest, ATimeOutClosesTheConnectionAndTheNextRequestStartsClean) {
  auto connection = LoggedIn();
  connection->SetResponseTimeout(300);
  TlsStandIn().Control(R"({"cmd":"stall_next","seconds":30})");
  EXPECT_THROW(ServerInfo(*connection), ETransportTimeout);
  EXPECT_FALSE(connection->GetConnected());
  TlsStandIn().Control(R"({"cmd":"release"})");
  EXPECT_THAT(ServerInfo(*connection), HasSubstr("serverVersion"));
  EXPECT_EQ(reconnects_, 1);

  // The limit belongs to its connection.
  TSocketClientConnection other;
  EXPECT_EQ(other.GetResponseTimeout(), TSocketClientConnection::kDefaultResponseTimeoutMs);
}

TEST_F(WireConnectionTest, RaisesWhenTheServerCannotBeReachedAgain) {
  auto connection = LoggedIn();
  TSocketClientConnection* raw = connection.get();
  raw->SetPort([] {
    TTcpListener listener;
    listener.Listen(kLoopbackIPv4, 0);
    return listener.Port();
  }());
  TlsStandIn().Control(R"({"cmd":"drop_next"})");
  try {
    ServerInfo(*raw);
    FAIL() << "a request without a server returned";
  } catch (const EClientError& error) {
    EXPECT_EQ(error.Method(), "Reconnect");
    EXPECT_THAT(error.what(), HasSubstr("is not available!"));
  }
}

// ----------------------------------------------------------- pushed messages

TEST_F(WireConnectionTest, DeliversTwoMessagesPushedInOneGapAsTwo) {
  auto connection = LoggedIn();
  for (const char* text : {"first", "second {with} \\\"braces\\\""})
    TlsStandIn().Control(R"({"cmd":"push","session":)" + std::to_string(sessionID_) +
                         R"(,"message":")" + text + R"("})");
  TlsStandIn().Control(R"({"cmd":"flush_pushes_next"})");
  ServerInfo(*connection);
  ASSERT_TRUE(WaitUntil([&] {
    connection->ProcessServerMessages();
    return messages_.size() >= 2;
  }));
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[0], std::make_pair(kServerMessageText, std::string("first")));
  EXPECT_EQ(messages_[1],
            std::make_pair(kServerMessageText, std::string("second {with} \"braces\"")));
  EXPECT_THAT(ServerInfo(*connection), HasSubstr("serverVersion"));
}

TEST_F(WireConnectionTest, DeliversAPushedMessageBeforeTheNextRequest) {
  auto connection = LoggedIn();
  TlsStandIn().Control(R"({"cmd":"push","session":)" + std::to_string(sessionID_) +
                       R"(,"message":"hello"})");
  ServerInfo(*connection);
  ASSERT_TRUE(WaitUntil([&] {
    connection->GetConnected();  // pulls the pushed bytes in
    return !connection->GetTCPSocket().InputBufferIsEmpty();
  }));
  EXPECT_TRUE(messages_.empty());
  ServerInfo(*connection);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].second, "hello");
}

// ------------------------------------------------------------ session ended

TEST_F(WireConnectionTest, EndsTheCallWithAnErrorWhenTheServerEndedTheSession) {
  auto connection = LoggedIn();
  TlsStandIn().Control(R"({"cmd":"end_session_next","description":"Ended by the administrator"})");
  try {
    ServerInfo(*connection);
    FAIL() << "a request of an ended session returned";
  } catch (const ESessionEnded& error) {
    EXPECT_THAT(error.what(), HasSubstr("ended this session"));
    EXPECT_THAT(error.what(), HasSubstr("Ended by the administrator"));
  }
  ASSERT_EQ(messages_.size(), 1u) << "the handler heard of it before the error";
  EXPECT_EQ(messages_[0],
            std::make_pair(kServerMessageSessionEnded, std::string("Ended by the administrator")));
}

TEST_F(WireConnectionTest, EndsTheCallOnceWhenTheReLoginOfAReconnectFindsTheSessionEnded) {
  auto connection = LoggedIn();
  const std::size_t logins = TlsStandIn().Count("/login");
  // The drop takes the request; the error then answers the re-login.
  TlsStandIn().Control(R"({"cmd":"drop_next"})");
  TlsStandIn().Control(R"({"cmd":"end_session_next","description":"Gone"})");
  EXPECT_THROW(ServerInfo(*connection), ESessionEnded);
  EXPECT_EQ(reconnects_, 1) << "the re-login did not reconnect again";
  EXPECT_EQ(TlsStandIn().Count("/login"), logins + 1);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], std::make_pair(kServerMessageSessionEnded, std::string("Gone")));
}

// ---------------------------------------------------------------- keep-alive

TEST_F(WireConnectionTest, KeepAliveTicksAreServedByTheDrainLoop) {
  auto connection = LoggedIn();
  connection->SetKeepAlive(true);
  const std::optional<TThreadTimerState> timer =
      TSocketClientConnectionPeer::KeepAliveTimer(*connection);
  ASSERT_TRUE(timer.has_value());
  EXPECT_EQ(timer->interval, TSocketClientConnection::kKeepAliveIntervalMs);
  EXPECT_TRUE(timer->running);
  TickFast(*connection);
  const std::size_t before = TlsStandIn().Count("/keepalive");
  EXPECT_TRUE(DrainUntil([&] { return TlsStandIn().Count("/keepalive") >= before + 2; }));

  connection->SetKeepAlive(false);
  EXPECT_FALSE(TSocketClientConnectionPeer::KeepAliveTimer(*connection).has_value());
}

TEST_F(WireConnectionTest, KeepAliveSkipsThePostWhileTheServerIdIsZero) {
  auto connection = LoggedIn();
  connection->SetKeepAlive(true);
  TickFast(*connection);
  ASSERT_TRUE(WaitUntil([] { return MainThreadQueue().Pending() > 0; })) << "the timer ticks";
  connection->Disconnect();
  ASSERT_EQ(connection->GetServerConnectionID(), 0);
  ASSERT_TRUE(TSocketClientConnectionPeer::KeepAliveTimer(*connection).has_value())
      << "the timer goes on after a disconnect";
  const std::size_t before = TlsStandIn().Count("/keepalive");
  EXPECT_TRUE(ServeTicks(6));
  EXPECT_EQ(TlsStandIn().Count("/keepalive"), before);
  EXPECT_FALSE(connection->GetConnected()) << "no tick reconnected";
}

TEST_F(WireConnectionTest, APushedSessionEndStopsTheKeepAlive) {
  auto connection = LoggedIn();
  connection->SetKeepAlive(true);
  ASSERT_TRUE(TSocketClientConnectionPeer::KeepAliveTimer(*connection).has_value());
  // Ends the session: the next reply is its error, followed by the pushed
  // session-end message.
  TlsStandIn().Control(R"({"cmd":"push","session":)" + std::to_string(sessionID_) +
                       R"(,"type":100001,"message":"Closed by the administrator"})");
  EXPECT_THROW(ServerInfo(*connection), ESessionEnded);
  ASSERT_TRUE(WaitUntil([&] {
    connection->ProcessServerMessages();
    return messages_.size() >= 2;
  }));
  EXPECT_EQ(messages_[1],
            std::make_pair(kServerMessageSessionEnded, std::string("Closed by the administrator")));
  EXPECT_FALSE(connection->GetKeepAlive());
  EXPECT_FALSE(TSocketClientConnectionPeer::KeepAliveTimer(*connection).has_value());
}

TEST_F(WireConnectionTest, AWorkerReadingASessionEndStopsTheKeepAliveWhileATickWaitsForTheLock) {
  auto connection = LoggedIn();
  connection->SetKeepAlive(true);
  TickFast(*connection);
  // Two pushed messages follow the next reply: a text, then the end of the
  // session (which also makes that reply the session-ended error).
  const std::string session = std::to_string(sessionID_);
  TlsStandIn().Control(R"({"cmd":"push","session":)" + session + R"(,"message":"Wait"})");
  TlsStandIn().Control(R"({"cmd":"push","session":)" + session +
                       R"(,"type":100001,"message":"Bye"})");
  TlsStandIn().Control(R"({"cmd":"flush_pushes_next"})");
  EXPECT_THROW(ServerInfo(*connection), ESessionEnded);
  std::mutex sync;
  std::vector<std::uint32_t> types;
  std::atomic<bool> tickWaited{false};
  connection->SetOnServerMessage([&](TSocketClientConnection&, IServerMessage& message) {
    {
      std::lock_guard<std::mutex> guard(sync);
      types.push_back(message.Type());
    }
    // Holds the request lock until a tick has passed its checks and waits
    // for the lock; the end of the session is read after that.
    if (message.Type() == kServerMessageText)
      tickWaited = WaitUntil(
          [&] { return TSocketClientConnectionPeer::RequestLockWaiters(*connection) > 0; });
  });
  std::atomic<bool> done{false};
  std::thread worker([&] {
    WaitUntil([&] {
      connection->ProcessServerMessages();
      std::lock_guard<std::mutex> guard(sync);
      return types.size() >= 2;
    });
    done = true;
  });
  // The main loop serves ticks meanwhile; the timer stops once the worker
  // has let go of the lock, without a deadlock between the two.
  {
    test::Watchdog watchdog(2 * kPatience, "the keep-alive tick and the worker deadlocked");
    EXPECT_TRUE(DrainUntil([&] { return done.load(); }));
    worker.join();
  }
  EXPECT_TRUE(tickWaited) << "no tick waited for the lock the worker held";
  EXPECT_FALSE(connection->GetKeepAlive());
  EXPECT_FALSE(TSocketClientConnectionPeer::KeepAliveTimer(*connection).has_value());
  std::lock_guard<std::mutex> guard(sync);
  // A tick that waited for the lock then posts into the ended session and
  // hears of the end once more.
  ASSERT_GE(types.size(), 2u);
  EXPECT_EQ(types[0], kServerMessageText);
  EXPECT_EQ(types[1], kServerMessageSessionEnded);
}

TEST_F(WireConnectionTest, ATickStillQueuedWhenTheConnectionGoesDoesNotRun) {
  auto connection = LoggedIn();
  connection->SetKeepAlive(true);
  TickFast(*connection);
  const std::size_t before = TlsStandIn().Count("/keepalive");
  // The tick waits in the queue, which nobody serves yet.
  ASSERT_TRUE(WaitUntil([] { return MainThreadQueue().Pending() > 0; }));
  connection.reset();
  // What is left in the queue must not reach the freed connection.
  while (CheckSynchronize(50ms)) {
  }
  EXPECT_EQ(TlsStandIn().Count("/keepalive"), before);
}

}  // namespace
}  // namespace orv
