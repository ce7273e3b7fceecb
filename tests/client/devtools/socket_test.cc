// The socket layer over real loopback connections.
#include "rtl/socket.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <thread>

namespace orv {
namespace {

// Checks the socket layer against the real network stack, with both ends of each connection in one
// process. Most tests listen on port 0, read back the port the system chose and let Connect build
// a client and server end from it. They then cover partial reads, time-outs, wake-ups from another
// thread, error codes and socket options. Where a call would block for good, a second thread or a
// time-out ends it, and threads are joined before their results are read.
struct TConnectedPair {
  TSocket Client;
  TSocket Server;
};

// One thread can play both sides because the system completes the handshake for a listening port
// before Accept is called. No other connection may be pending on the listener, or Server would not
// be the far end of Client.
TConnectedPair Connect(TTcpListener& listener, std::string_view host = kLoopbackIPv4) {
  TConnectedPair pair;
  pair.Client = TSocket::Connect(host, listener.Port(), 10000);
  std::optional<TSocket> accepted = listener.Accept();
  if (!accepted) throw ESocketError("listener stopped");
  pair.Server = std::move(*accepted);
  return pair;
}

TEST(DevtoolsSocket, ListenerOnAnyFreePortExchangesBytesBothWays) {
  TTcpListener listener;
  listener.Listen(kLoopbackIPv4, 0);
  ASSERT_NE(listener.Port(), 0);
  TConnectedPair pair = Connect(listener);
  EXPECT_EQ(pair.Server.LocalPort(), listener.Port());
  EXPECT_EQ(pair.Server.PeerAddress(), "127.0.0.1");

  pair.Client.WriteAll("ping");
  char buffer[4];
  pair.Server.ReadExact(buffer, 4);
  EXPECT_EQ(std::string_view(buffer, 4), "ping");
  pair.Server.WriteAll("pong!");
  char reply[5];
  pair.Client.ReadExact(reply, 5);
  EXPECT_EQ(std::string_view(reply, 5), "pong!");
}

TEST(DevtoolsSocket, ListenerServesIPv4AndIPv6OnOnePort) {
  TTcpListener listener;
  listener.Listen(kLoopbackIPv4, 0);
  try {
    listener.Listen(kLoopbackIPv6, listener.Port());
  } catch (const ESocketError& error) {
    // Only a machine without IPv6 skips the test; another failure, such as the port being taken,
    // is thrown on and fails it.
    if (error.ErrorCode() == EADDRNOTAVAIL || error.ErrorCode() == EAFNOSUPPORT)
      GTEST_SKIP() << "no IPv6 loopback here";
    throw;
  }
  TConnectedPair v4 = Connect(listener, kLoopbackIPv4);
  TConnectedPair v6 = Connect(listener, kLoopbackIPv6);
  EXPECT_EQ(v4.Server.PeerAddress(), "127.0.0.1");
  EXPECT_EQ(v6.Server.PeerAddress(), "::1");
}

TEST(DevtoolsSocket, TakenPortIsReportedWithTheSystemReason) {
  TTcpListener first;
  first.Listen(kLoopbackIPv4, 0);
  TTcpListener second;
  try {
    // The first listener must still be alive here, since its hold on the port is what makes this
    // bind fail.
    second.Listen(kLoopbackIPv4, first.Port());
    FAIL() << "a taken port was bound twice";
  } catch (const ESocketError& error) {
    EXPECT_EQ(error.ErrorCode(), EADDRINUSE);
    EXPECT_NE(error.Message().find("Address already in use"), std::string::npos) << error.what();
  }
}

TEST(DevtoolsSocket, StopFromAnotherThreadEndsAcceptForGood) {
  TTcpListener listener;
  listener.Listen(kLoopbackIPv4, 0);
  // Starts with a value, so the check for an empty result can only pass if Accept returned and
  // assigned nothing.
  std::optional<TSocket> accepted{TSocket()};
  std::thread waiter([&] { accepted = listener.Accept(); });
  // Stop may run before or after the waiter has entered Accept; both orders must end the wait.
  listener.Stop();
  waiter.join();
  EXPECT_FALSE(accepted.has_value());
  EXPECT_FALSE(listener.Accept().has_value());
}

TEST(DevtoolsSocket, ConnectToAClosedPortIsRefused) {
  std::uint16_t port;
  {
    // The listener is destroyed at the end of this block, which leaves a port number that nobody
    // listens on.
    TTcpListener listener;
    listener.Listen(kLoopbackIPv4, 0);
    port = listener.Port();
  }
  try {
    TSocket::Connect("127.0.0.1", port, 10000);
    FAIL() << "connected to a closed port";
  } catch (const ESocketError& error) {
    EXPECT_EQ(error.ErrorCode(), ECONNREFUSED);
    EXPECT_NE(error.Message().find("127.0.0.1:" + std::to_string(port)), std::string::npos)
        << error.what();
  }
}

TEST(DevtoolsSocket, ReadExactGathersPiecesAndReportsAnEarlyEnd) {
  TTcpListener listener;
  listener.Listen(kLoopbackIPv4, 0);
  TConnectedPair pair = Connect(listener);
  std::thread writer([&] {
    pair.Client.WriteAll("ab");
    pair.Client.WriteAll("cdef");
    pair.Client.Shutdown(TShutdownHow::Write);
  });
  char buffer[5];
  pair.Server.ReadExact(buffer, 5);
  EXPECT_EQ(std::string_view(buffer, 5), "abcde");
  // The first read took "ab" and "cde", so only "f" is left before the end: one byte where two are
  // asked for.
  EXPECT_THROW(pair.Server.ReadExact(buffer, 2), ESocketClosed);
  writer.join();
}

TEST(DevtoolsSocket, ReadExactWithATimeOutGivesUp) {
  TTcpListener listener;
  listener.Listen(kLoopbackIPv4, 0);
  TConnectedPair pair = Connect(listener);
  char buffer[1];
  EXPECT_THROW(pair.Server.ReadExact(buffer, 1, 20), ESocketTimeout);
}

TEST(DevtoolsSocket, ReadBufferedTakesWhatIsThereAndSeesTheEnd) {
  TTcpListener listener;
  listener.Listen(kLoopbackIPv4, 0);
  TConnectedPair pair = Connect(listener);
  std::string got;
  EXPECT_TRUE(pair.Server.ReadBuffered(got));  // nothing yet, and no waiting
  EXPECT_EQ(got, "");
  pair.Client.WriteAll("hello");
  pair.Client.Shutdown(TShutdownHow::Write);
  ASSERT_TRUE(pair.Server.WaitReadable(10000));
  // The bytes and the end may arrive together or apart.
  while (pair.Server.ReadBuffered(got, 2)) ASSERT_TRUE(pair.Server.WaitReadable(10000));
  EXPECT_EQ(got, "hello");
}

TEST(DevtoolsSocket, ShutdownFromAnotherThreadWakesABlockedRead) {
  TTcpListener listener;
  listener.Listen(kLoopbackIPv4, 0);
  TConnectedPair pair = Connect(listener);
  // Starts at 1, so that the 0 expected below can only come from Receive.
  std::size_t got = 1;
  std::thread reader([&] {
    char buffer[8];
    got = pair.Server.Receive(buffer, sizeof buffer);
  });
  // Shutdown keeps the handle valid while the reader still uses it, which closing it would not.
  pair.Server.Shutdown();
  reader.join();
  EXPECT_EQ(got, 0u);
}

TEST(DevtoolsSocket, WritingToAGonePeerRaisesInsteadOfEndingTheProcess) {
  TTcpListener listener;
  listener.Listen(kLoopbackIPv4, 0);
  TConnectedPair pair = Connect(listener);
  pair.Client.Close();
  std::string chunk(65536, 'x');
  // The first writes may succeed, because the system only buffers them; the error shows once the
  // peer's reset has arrived. Hence the loop instead of a single write.
  EXPECT_THROW(
      {
        for (int i = 0; i < 1000; ++i) pair.Server.WriteAll(chunk);
      },
      ESocketError);
}

TEST(DevtoolsSocket, OptionsReachTheSystem) {
  TTcpListener listener;
  listener.Listen(kLoopbackIPv4, 0);
  TConnectedPair pair = Connect(listener);
  pair.Client.SetNoDelay(true);
  pair.Client.SetKeepAlive(true, 30, 5, 3);
  auto option = [&](int level, int name) {
    int value = 0;
    socklen_t length = sizeof value;
    EXPECT_EQ(::getsockopt(pair.Client.Handle(), level, name, &value, &length), 0);
    return value;
  };
  // An enabled flag is only promised to read back as nonzero, while the keep-alive numbers below
  // must match exactly.
  EXPECT_NE(option(IPPROTO_TCP, TCP_NODELAY), 0);
  EXPECT_NE(option(SOL_SOCKET, SO_KEEPALIVE), 0);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 30);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 5);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 3);
}

}  // namespace
}  // namespace orv
