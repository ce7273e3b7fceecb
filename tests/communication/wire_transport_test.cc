// The wire transport against real peers: certificate and host-name checks
// with a throw-away CA, the plain-TCP fallback and its variable, and reads
// and frames over TLS and plain TCP alike.
#include "communication/wire_transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "common/environment.h"
#include "common/log.h"
#include "communication/wire_peers.h"
#include "communication/wire_test_support.h"
#include "rtl/platform.h"
#include "rtl/stream.h"

namespace orv {
namespace {

using test::EnvPlatform;
using test::Frame;
using test::Hex;
using test::ScopedEnv;
using testing::HasSubstr;

// What the program's log receives from now on.
class LogTail {
 public:
  LogTail() : start_(Size()) {}

  std::string Text() const {
    Log().Save();
    std::ifstream file(Path(), std::ios::binary);
    file.seekg(std::streamoff(start_));
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

 private:
  static std::string Path() {
    return Environment().LogDir() + Environment().ApplicationName() + ".log";
  }
  static std::uintmax_t Size() {
    Log().Save();
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(Path(), error);
    return error ? 0 : size;
  }

  std::uintmax_t start_;
};

const test::Certificates& Certs() { return test::TestCertificates(); }

test::ScriptedPeer& LocalhostPeer() {
  static test::ScriptedPeer peer(Certs().localhostCert, Certs().localhostKey);
  return peer;
}

test::ScriptedPeer& OtherHostPeer() {
  static test::ScriptedPeer peer(Certs().otherCert, Certs().otherKey);
  return peer;
}

test::ScriptedPeer& PlainPeer(const std::string& refusal) {
  static std::map<std::string, std::unique_ptr<test::ScriptedPeer>> peers;
  auto& peer = peers[refusal];
  if (!peer) peer = std::make_unique<test::ScriptedPeer>("", "", refusal);
  return *peer;
}

// Every test runs with the test CA as OpenSSL's CA file, no CA folder, and
// the ORVANDEL_ variables unset unless it sets them.
class WireTransportTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    Certs();
    Log();  // made against the real system, before any test fakes a variable
  }

  void AllowPlain() { platform_.Overrides["ORVANDEL_ALLOW_PLAIN"] = "1"; }

  // Sends the command line that tells a scripted peer what to do.
  void Command(const std::string& line) { transport_.Write(line + "\n"); }

  // Talks to a scripted peer: its echo gives back what was sent.
  void ExpectEcho() {
    Command("echo");
    transport_.Write("ping");
    EXPECT_EQ(transport_.ReadBytes(4), "ping");
  }

  EnvPlatform platform_;
  TPlatformOverride override_{platform_};
  ScopedEnv certFile_{"SSL_CERT_FILE", Certs().ca};
  ScopedEnv certDir_{"SSL_CERT_DIR", std::nullopt};
  TWireTransport transport_;
};

// ------------------------------------------------------------ certificates

class TlsVerify : public WireTransportTest, public testing::WithParamInterface<const char*> {};

TEST_P(TlsVerify, AcceptsTheServerCertifiedForTheHost) {
  transport_.Connect(GetParam(), LocalhostPeer().Port());
  EXPECT_TRUE(transport_.UsingTLS());
  EXPECT_TRUE(transport_.TlsVersion() == "TLSv1.3" || transport_.TlsVersion() == "TLSv1.2")
      << transport_.TlsVersion();
  EXPECT_TRUE(transport_.Connected());
  EXPECT_EQ(transport_.LocalAddress(), "127.0.0.1");
  ExpectEcho();
  transport_.Disconnect();
  EXPECT_FALSE(transport_.Connected());
  EXPECT_EQ(transport_.LocalAddress(), "");
}

TEST_P(TlsVerify, RefusesACertificateForAnotherHostEvenWithPlainAllowed) {
  AllowPlain();
  try {
    transport_.Connect(GetParam(), OtherHostPeer().Port());
    FAIL() << "connected to a server certified for another host";
  } catch (const ETlsVerifyError& error) {
    EXPECT_THAT(error.what(), HasSubstr("mismatch"));
  }
  EXPECT_TRUE(transport_.UsingTLS());
  EXPECT_FALSE(transport_.Connected());
}

// A name is checked against the certificate's DNS names, an address
// against its IP addresses.
INSTANTIATE_TEST_SUITE_P(HostForms, TlsVerify, testing::Values("localhost", "127.0.0.1"));

TEST_F(WireTransportTest, TakesNoHostNameFromTheCommonName) {
  static test::ScriptedPeer cnOnly(Certs().cnOnlyCert, Certs().cnOnlyKey);
  EXPECT_THROW(transport_.Connect("localhost", cnOnly.Port()), ETlsVerifyError);
}

// A server that answers the greeting in TLS speaks TLS: its alert or a
// handshake cut off after its first record is an error even with plain TCP
// allowed, never a reason to send the password unencrypted.
TEST_F(WireTransportTest, ATlsAlertOrACutHandshakeNeverFallsBackToPlain) {
  AllowPlain();
  for (const std::string refusal : {"alert", "cut"}) {
    SCOPED_TRACE(refusal);
    try {
      transport_.Connect("localhost", PlainPeer(refusal).Port());
      ADD_FAILURE() << "connected";
    } catch (const ETlsNotSpokenError& error) {
      ADD_FAILURE() << "taken for a server without TLS: " << error.what();
    } catch (const ETlsHandshakeError& error) {
      EXPECT_THAT(error.what(), testing::Not(HasSubstr("ORVANDEL_ALLOW_PLAIN")));
    }
    EXPECT_TRUE(transport_.UsingTLS());
    EXPECT_FALSE(transport_.Connected());
  }
}

// The process-wide time limits, put back as they were when a test ends.
class ScopedTimeLimits {
 public:
  ScopedTimeLimits() : saved_(WireTimeLimits()) {}
  ~ScopedTimeLimits() { WireTimeLimits() = saved_; }
  ScopedTimeLimits(const ScopedTimeLimits&) = delete;
  ScopedTimeLimits& operator=(const ScopedTimeLimits&) = delete;

 private:
  TWireTimeLimits saved_;
};

// A server that sends its handshake a byte now and then is given up once
// the whole handshake's time has passed, however regularly the bytes come.
TEST_F(WireTransportTest, AHandshakeThatDripsEndsAtItsDeadline) {
  ScopedTimeLimits limits;
  WireTimeLimits().TlsHandshakeTimeoutMs = 300;
  const std::string port = std::to_string(PlainPeer("drip").Port());
  try {
    transport_.Connect("localhost", PlainPeer("drip").Port());
    ADD_FAILURE() << "connected";
  } catch (const ETransportTimeout& error) {
    EXPECT_EQ(error.Message(),
              "Server localhost:" + port + " did not complete the TLS handshake within 300 ms");
  }
  EXPECT_FALSE(transport_.Connected());
}

TEST_F(WireTransportTest, RefusesAnUnknownAuthorityUnlessVerificationIsOff) {
  ScopedEnv noCa("SSL_CERT_FILE", std::nullopt);
  try {
    transport_.Connect("localhost", LocalhostPeer().Port());
    FAIL() << "connected to a server whose CA is not trusted";
  } catch (const ETlsVerifyError& error) {
    EXPECT_THAT(error.what(), HasSubstr("local issuer certificate"));
    EXPECT_THAT(error.what(), HasSubstr("SSL_CERT_FILE"));
  }

  platform_.Overrides["ORVANDEL_TLS_VERIFY"] = "0";
  LogTail log;
  transport_.Connect("localhost", LocalhostPeer().Port());
  EXPECT_TRUE(transport_.UsingTLS());
  ExpectEcho();
  EXPECT_THAT(log.Text(), HasSubstr("Warning: ORVANDEL_TLS_VERIFY=0"));
}

// ------------------------------------------------------------ plain TCP

// A server that does not speak TLS, and what is said to it once the
// connection stands.
struct PlainServer {
  const char* name;
  std::uint16_t (*port)();
  void (*exchange)(TWireTransport&);
};

std::uint16_t StandInPlainPort() {
  static test::StandIn standIn(false);
  return standIn.Port();
}

// The stand-in's connection handshake: the magic and our connection
// information, answered with the server's.
void StandInHandshake(TWireTransport& transport) {
  transport.Write(R"(ORVAnDEl{"clientConnectionID":7,"app":"orvandel.cmd"})");
  std::string reply;
  while (reply.empty() || reply.back() != '}') {
    ASSERT_GT(transport.ReadOnce(), 0u) << reply;
    reply += transport.TakeInputBuffer();
  }
  EXPECT_THAT(reply, HasSubstr("\"serverConnectionID\""));
}

void PeerEcho(TWireTransport& transport) {
  transport.Write("echo\nping");
  EXPECT_EQ(transport.ReadBytes(4), "ping");
}

void PrintTo(const PlainServer& server, std::ostream* out) { *out << server.name; }

const PlainServer kPlainServers[] = {
    {"StandIn", StandInPlainPort, StandInHandshake},
    {"ClosesAtTheGreeting", [] { return PlainPeer("close").Port(); }, PeerEcho},
    {"AnswersWithText", [] { return PlainPeer("garbage").Port(); }, PeerEcho},
};

class PlainFallback : public WireTransportTest, public testing::WithParamInterface<PlainServer> {};

TEST_P(PlainFallback, IsRefusedWithoutTheVariableAndTakenWithIt) {
  const PlainServer& server = GetParam();
  try {
    transport_.Connect("localhost", server.port());
    FAIL() << "connected to a plain server without leave";
  } catch (const ETlsHandshakeError& error) {
    EXPECT_THAT(error.what(), HasSubstr("ORVANDEL_ALLOW_PLAIN=1"));
  }
  EXPECT_FALSE(transport_.Connected());

  AllowPlain();
  LogTail log;
  transport_.Connect("localhost", server.port());
  EXPECT_FALSE(transport_.UsingTLS());
  EXPECT_EQ(transport_.TlsVersion(), "");
  server.exchange(transport_);
  EXPECT_THAT(log.Text(), HasSubstr("go on over plain TCP, unencrypted"));

  // A reconnect stays plain: it does not try TLS again.
  transport_.Connect("localhost", server.port(), TWireTransport::TFallback::None);
  EXPECT_FALSE(transport_.UsingTLS());
  server.exchange(transport_);
}

INSTANTIATE_TEST_SUITE_P(Servers, PlainFallback, testing::ValuesIn(kPlainServers),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ------------------------------------------------------------ the stand-in

TEST_F(WireTransportTest, ExchangesHandshakeAndFramesWithTheStandInOverTls) {
  static test::StandIn standIn(true);
  transport_.Connect("localhost", standIn.Port());
  ASSERT_TRUE(transport_.UsingTLS());
  StandInHandshake(transport_);
  transport_.WriteFrame(R"({"cid":7,"request":"/keepalive"})");
  std::string reply = transport_.ReadFrame(1 << 20);
  EXPECT_THAT(reply, HasSubstr("\"success\""));
}

// ------------------------------------------------------------ not connected

TEST_F(WireTransportTest, ReportsAClosedPortAndRefusesIoWhenNotConnected) {
  std::uint16_t closedPort;
  {
    TTcpListener listener;
    listener.Listen(kLoopbackIPv4, 0);
    closedPort = listener.Port();
  }
  EXPECT_THROW(transport_.Connect("127.0.0.1", closedPort), ETransportSocketError);
  EXPECT_FALSE(transport_.Connected());
  EXPECT_THROW(transport_.Write("x"), ETransportSocketError);
  EXPECT_THROW(transport_.ReadOnce(), ETransportSocketError);
}

// ------------------------------------------------------------ reading and frames

enum class Mode { Tls, Plain };

void PrintTo(Mode mode, std::ostream* out) { *out << (mode == Mode::Tls ? "TLS" : "plain"); }

// Each test once over TLS and once over plain TCP, against a scripted peer.
class WireExchange : public WireTransportTest, public testing::WithParamInterface<Mode> {
 protected:
  void SetUp() override {
    if (GetParam() == Mode::Plain) AllowPlain();
    transport_.Connect("localhost", Peer().Port());
    ASSERT_EQ(transport_.UsingTLS(), GetParam() == Mode::Tls);
  }

  test::ScriptedPeer& Peer() {
    return GetParam() == Mode::Tls ? LocalhostPeer() : PlainPeer("close");
  }
};

TEST_P(WireExchange, ReadsAFrameThatArrivesByteByByte) {
  const std::string payload = R"({"results":{"success":true,"text":"split"}})";
  Command("trickle " + Hex(Frame(payload)));
  EXPECT_EQ(transport_.ReadFrame(1000), payload);
}

TEST_P(WireExchange, TimesOutWhenNothingComes) {
  Command("silent");
  ASSERT_TRUE(Peer().WaitDone("silent"));
  EXPECT_EQ(transport_.ReadOnce(50), 0u);
  transport_.SetReadTimeout(100);
  EXPECT_THROW(transport_.ReadBytes(1), ETransportTimeout);
  EXPECT_TRUE(transport_.Connected());
}

// A reply is whole within its deadline or given up, however its bytes
// come: one that drips ends when the deadline has passed.
TEST_P(WireExchange, AReplyThatDripsEndsAtItsDeadline) {
  Command("drip 20 " + Hex(Frame(std::string(400, 'x'))));
  transport_.BeginReply(300);
  try {
    transport_.ReadFrame(1000);
    ADD_FAILURE() << "read a reply that took longer than its deadline";
  } catch (const ETransportTimeout& error) {
    EXPECT_EQ(error.Message(), "Server localhost:" + std::to_string(Peer().Port()) +
                                   " did not finish its reply within 300 ms");
  }
  transport_.EndReply();
}

// Without a deadline a reply may begin as late as the server likes ...
TEST_P(WireExchange, AReplyWithoutDeadlineMayBeginLate) {
  ScopedTimeLimits limits;
  WireTimeLimits().ReplyRateWindowMs = 100;
  WireTimeLimits().ReplyMinBytesPerWindow = 50;
  const std::string payload(300, 'y');
  Command("late 400 " + Hex(Frame(payload)));
  transport_.BeginReply(kNoReadTimeout);
  EXPECT_EQ(transport_.ReadFrame(1000), payload);
  transport_.EndReply();
}

// ... but once it has begun it must keep its pace: one that drips is given
// up at the end of the first window that brought too little.
TEST_P(WireExchange, AReplyWithoutDeadlineThatDripsIsGivenUp) {
  ScopedTimeLimits limits;
  WireTimeLimits().ReplyRateWindowMs = 200;
  WireTimeLimits().ReplyMinBytesPerWindow = 1000;
  Command("drip 20 " + Hex(Frame(std::string(400, 'x'))));
  transport_.BeginReply(kNoReadTimeout);
  try {
    transport_.ReadFrame(1000);
    ADD_FAILURE() << "read a reply slower than its pace";
  } catch (const ETransportTimeout& error) {
    EXPECT_THAT(error.Message(), testing::StartsWith("Server localhost:" +
                                                     std::to_string(Peer().Port()) +
                                                     " did not finish its reply: it sent "));
    EXPECT_THAT(error.Message(), testing::EndsWith(" bytes in 200 ms, fewer than the least of 1000"));
  }
  transport_.EndReply();
}

// A request is whole within its deadline, its writes included: a server
// that stops reading ends it when the deadline has passed; without a
// deadline, at the end of the first window in which it took too little.
TEST_P(WireExchange, ARequestTheServerStopsTakingIsGivenUp) {
  ScopedTimeLimits limits;
  WireTimeLimits().ReplyRateWindowMs = 200;
  WireTimeLimits().ReplyMinBytesPerWindow = 1000;
  struct Case {
    int timeoutMs;
    const char* error;
  };
  const Case cases[] = {
      {300, " did not take the request within 300 ms: it stopped reading after "},
      {kNoReadTimeout, " did not take the request: it took "},
  };
  // More than the send and receive buffers of a loopback connection hold.
  const std::string payload(32 << 20, 'z');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeoutMs);
    transport_.Connect("localhost", Peer().Port());
    Command("deaf");
    ASSERT_TRUE(Peer().WaitDone("deaf"));
    transport_.BeginRequest(c.timeoutMs);
    try {
      transport_.WriteFrame(payload);
      ADD_FAILURE() << "wrote a request the server did not take";
    } catch (const ETransportTimeout& error) {
      EXPECT_THAT(error.Message(),
                  testing::StartsWith("Server localhost:" + std::to_string(Peer().Port()) + c.error));
    }
    transport_.EndRequest();
  }
}

TEST_P(WireExchange, ReadWaitingTakesTwoSeparateWrites) {
  Command("twice first| second|");
  ASSERT_TRUE(Peer().WaitDone("twice"));
  EXPECT_TRUE(transport_.InputBufferIsEmpty());
  EXPECT_EQ(transport_.ReadWaiting(), 13u);
  EXPECT_EQ(transport_.TakeInputBuffer(), "first|second|");
  EXPECT_EQ(transport_.ReadWaiting(), 0u);
}

TEST_P(WireExchange, ConnectedPicksUpPushedBytesAndNoticesTheEnd) {
  Command("close bye");
  ASSERT_TRUE(Peer().WaitDone("close"));
  // The bytes the server sent before it closed are still to be read.
  EXPECT_TRUE(transport_.Connected());
  EXPECT_FALSE(transport_.InputBufferIsEmpty());
  EXPECT_EQ(transport_.TakeInputBuffer(), "bye");
  EXPECT_FALSE(transport_.Connected());
  EXPECT_THROW(transport_.ReadOnce(), ETransportClosed);
}

TEST_P(WireExchange, EchoesFramesFromTextAndFromStreams) {
  Command("echo");
  transport_.WriteFrame("");
  EXPECT_EQ(transport_.ReadFrame(0), "");
  transport_.WriteFrame(R"({"request":"/keepalive"})");
  EXPECT_EQ(transport_.ReadFrame(100), R"({"request":"/keepalive"})");

  // Larger than one write piece and one read piece.
  std::string big(300000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 251);
  TMemoryStream source(big);
  source.SetPosition(5);
  transport_.WriteFrame(source);
  TMemoryStream target("head");
  target.SetPosition(4);
  EXPECT_EQ(transport_.ReadFrame(target, TWireTransport::kMaxFrameLength),
            std::int64_t(big.size() - 5));
  EXPECT_EQ(target.Position(), target.Size());
  target.SetPosition(0);
  EXPECT_EQ(target.ReadToEnd(), "head" + big.substr(5));
}

// A stream that claims more bytes than a frame can carry.
class OversizedStream : public TStream {
 public:
  std::int64_t Read(void*, std::int64_t) override { return 0; }
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t, TSeekOrigin) override { return 0; }
  std::int64_t Size() override { return TWireTransport::kMaxFrameLength + 1; }
  void SetSize(std::int64_t) override {}
};

TEST_P(WireExchange, RefusesToWriteAnOversizedFrameBeforeWritingAnything) {
  Command("echo");
  OversizedStream oversized;
  EXPECT_THROW(transport_.WriteFrame(oversized), EFrameError);
  // Nothing of it went out: the next frame is the first the peer echoes.
  transport_.WriteFrame("after");
  EXPECT_EQ(transport_.ReadFrame(100), "after");
}

struct BadLength {
  const char* header;  // hexadecimal
  std::int64_t cap;
  const char* says;
};

class WireFrameLength : public WireExchange {};

TEST_P(WireFrameLength, RefusesNegativeAndOversizedLengths) {
  const BadLength cases[] = {
      {"ffffffff", 100, "invalid length -1"},
      {"80000000", TWireTransport::kMaxFrameLength, "invalid length -2147483648"},
      {"000003e9", 1000, "frame of 1001 bytes, more than the limit of 1000 bytes"},
  };
  for (const BadLength& bad : cases) {
    SCOPED_TRACE(bad.header);
    transport_.Connect("localhost", Peer().Port());
    Command(std::string("raw ") + bad.header + "7b7d");
    try {
      transport_.ReadFrame(bad.cap);
      ADD_FAILURE() << "accepted the length";
    } catch (const EFrameError& error) {
      EXPECT_THAT(error.what(), HasSubstr(bad.says));
    }
  }
}

// The peak memory of this process so far, in KiB.
long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST_P(WireFrameLength, GrowsThePayloadAsItArrivesNotAsAnnounced) {
  // 0f ff ff ff announces 256 MiB; a few bytes follow, then nothing.
  const long before = PeakKiB();
  transport_.SetReadTimeout(200);
  Command("raw 0fffffff");
  EXPECT_THROW(transport_.ReadFrame(TWireTransport::kMaxFrameLength), ETransportTimeout);
  transport_.Connect("localhost", Peer().Port());
  Command("raw 0fffffff616263");
  TMemoryStream target;
  EXPECT_THROW(transport_.ReadFrame(target, TWireTransport::kMaxFrameLength), ETransportTimeout);
  EXPECT_LT(target.Size(), 4 << 20);
  EXPECT_LT(PeakKiB() - before, 64 * 1024) << "KiB taken for bytes that never came";
}

auto ModeName = [](const testing::TestParamInfo<Mode>& info) {
  return std::string(info.param == Mode::Tls ? "Tls" : "Plain");
};
INSTANTIATE_TEST_SUITE_P(Modes, WireExchange, testing::Values(Mode::Tls, Mode::Plain), ModeName);
INSTANTIATE_TEST_SUITE_P(Modes, WireFrameLength, testing::Values(Mode::Tls, Mode::Plain), ModeName);

}  // namespace
}  // namespace orv
