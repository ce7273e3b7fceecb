// WebSocket frames as the server reads and writes them, over a socket pair:
// the test writes client frames into one end and reads back what the server
// side answered.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <thread>

#include "client/devtools/websocket_io_handler_helper.h"
#include "client/devtools/websocket_server.h"
#include "websocket_test_client.h"

namespace orv {
namespace {

using test::ClientFrame;
using test::CloseFrame;
using test::TextFrame;
using Helper = TWebSocketIOHandlerHelper;

constexpr std::size_t kCap = 70000;

struct TPair {
  TSocket Peer;                           // the client's end
  std::unique_ptr<TConnectionIO> Server;  // the server's end
};

TPair MakePair() {
  int handles[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, handles) != 0)
    throw ESocketError("socketpair failed", errno);
  return {TSocket(handles[0]), std::make_unique<TConnectionIO>(TSocket(handles[1]))};
}

// What the server side wrote back, already in the pair's buffer.
std::string Answer(TSocket& peer) {
  std::string answer;
  peer.ReadBuffered(answer);
  return answer;
}

std::string ServerFrame(std::uint8_t first, std::string payload) {
  return std::string(1, char(first)) + char(payload.size()) + payload;
}

struct TFrameCase {
  const char* Name;
  std::string Input;
  bool Received;
  std::string Text;         // when received
  std::uint16_t CloseCode;  // when not
  std::string Answer;       // what the server side writes back
};

std::string Close(std::uint16_t code) {
  return ServerFrame(0x88, std::string{char(code >> 8), char(code & 0xFF)});
}

std::vector<TFrameCase> FrameCases() {
  std::string s125(125, 'a'), s126(126, 'b'), s65536(65536, 'c');
  // RFC 6455, section 5.7: a masked "Hello".
  std::string rfcHello = "\x81\x85\x37\xfa\x21\x3d\x7f\x9f\x4d\x51\x58";
  return {
      {"rfc_masked_hello", rfcHello, true, "Hello", 0, ""},
      {"length_125", TextFrame(s125), true, s125, 0, ""},
      {"length_126_two_byte_form", TextFrame(s126), true, s126, 0, ""},
      {"length_65536_eight_byte_form", TextFrame(s65536), true, s65536, 0, ""},
      {"empty_text", TextFrame(""), true, "", 0, ""},
      {"utf8_text", TextFrame("\xc3\xa4\xe2\x82\xac"), true, "\xc3\xa4\xe2\x82\xac", 0, ""},
      {"fragmented", ClientFrame(0x01, "Hel") + ClientFrame(0x00, "l") + ClientFrame(0x80, "o"),
       true, "Hello", 0, ""},
      {"ping_inside_fragments_is_answered",
       ClientFrame(0x01, "Hel") + ClientFrame(0x89, "p!") + ClientFrame(0x80, "lo"), true, "Hello",
       0, ServerFrame(0x8A, "p!")},
      {"pong_is_skipped", ClientFrame(0x8A, "x") + TextFrame("after"), true, "after", 0, ""},
      {"close_is_answered_with_its_code", CloseFrame(1000) + TextFrame("late"), false, "", 1000,
       Close(1000)},
      {"close_without_code", ClientFrame(0x88, ""), false, "", 1005, ServerFrame(0x88, "")},
      {"close_with_one_byte", ClientFrame(0x88, "x"), false, "", 1002, Close(1002)},
      {"unmasked_frame", ClientFrame(0x81, "Hello", false), false, "", 1002, Close(1002)},
      {"reserved_bit_1", ClientFrame(0xC1, "Hello"), false, "", 1002, Close(1002)},
      {"reserved_bit_3", ClientFrame(0x91, "Hello"), false, "", 1002, Close(1002)},
      {"unknown_data_opcode", ClientFrame(0x83, "x"), false, "", 1002, Close(1002)},
      {"unknown_control_opcode", ClientFrame(0x8B, "x"), false, "", 1002, Close(1002)},
      {"binary_is_unsupported", ClientFrame(0x82, "x"), false, "", 1003, Close(1003)},
      {"continuation_without_start", ClientFrame(0x80, "x"), false, "", 1002, Close(1002)},
      {"new_message_inside_fragments", ClientFrame(0x01, "a") + TextFrame("b"), false, "", 1002,
       Close(1002)},
      {"fragmented_control_frame", ClientFrame(0x09, "x"), false, "", 1002, Close(1002)},
      {"control_frame_over_125", ClientFrame(0x89, std::string(126, 'p')), false, "", 1002,
       Close(1002)},
      // Only the header: the length is refused before anything is read or
      // allocated for it, so the missing payload does not matter.
      {"over_cap_rejected_before_allocation",
       ClientFrame(0x81, "", true, std::uint64_t(1) << 40).substr(0, 10), false, "", 1009,
       Close(1009)},
      {"fragments_over_cap",
       ClientFrame(0x01, std::string(kCap - 10, 'f')) +
           ClientFrame(0x80, "", true, 11).substr(0, 2),
       false, "", 1009, Close(1009)},
      {"length_with_top_bit", ClientFrame(0x81, "", true, std::uint64_t(1) << 63).substr(0, 10),
       false, "", 1002, Close(1002)},
      {"invalid_utf8",
       TextFrame("a\xff"
                 "b"),
       false, "", 1007, Close(1007)},
      {"truncated_payload", TextFrame("Hello").substr(0, 8), false, "", 1006, ""},
      {"empty_stream", "", false, "", 1006, ""},
  };
}

// Cases show by name; their bytes would say little.
void PrintTo(const TFrameCase& c, std::ostream* os) { *os << c.Name; }

class DevtoolsFrames : public testing::TestWithParam<TFrameCase> {};

TEST_P(DevtoolsFrames, Read) {
  const TFrameCase& c = GetParam();
  TPair pair = MakePair();
  // Written from a thread of its own: the larger frames exceed what the pair
  // buffers before the reader drains it. The end of the input follows, so a
  // reader that waits for bytes that never come sees the end instead.
  std::thread writer([&] {
    pair.Peer.WriteAll(c.Input);
    pair.Peer.Shutdown(TShutdownHow::Write);
  });
  Helper::TReadResult result = Helper::ReadString(*pair.Server, kCap);
  writer.join();
  EXPECT_EQ(result.Received, c.Received);
  // Compared as a whole, so that a failure does not print 64 KiB.
  EXPECT_TRUE(result.Text == (c.Received ? c.Text : ""))
      << "text of " << result.Text.size() << " bytes";
  if (!c.Received) {
    EXPECT_EQ(result.CloseCode, c.CloseCode);
  }
  EXPECT_EQ(Answer(pair.Peer), c.Answer);
}

INSTANTIATE_TEST_SUITE_P(Cases, DevtoolsFrames, testing::ValuesIn(FrameCases()),
                         [](const auto& param_info) { return std::string(param_info.param.Name); });

TEST(DevtoolsFrameReader, MessagesFollowOneAnother) {
  TPair pair = MakePair();
  pair.Peer.WriteAll(TextFrame("one") + TextFrame("two"));
  EXPECT_EQ(Helper::ReadString(*pair.Server, kCap).Text, "one");
  EXPECT_EQ(Helper::ReadString(*pair.Server, kCap).Text, "two");
}

TEST(DevtoolsFrameWriter, LengthForms) {
  struct {
    std::size_t Size;
    std::string Header;
  } cases[] = {
      {0, std::string("\x81\x00", 2)},
      {125, "\x81\x7d"},
      {126, std::string("\x81\x7e\x00\x7e", 4)},
      {65535, "\x81\x7e\xff\xff"},
      {65536, std::string("\x81\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
  };
  for (const auto& c : cases) {
    std::string payload(c.Size, 'x');
    std::string frame = Helper::EncodeFrame(wsText, payload);
    EXPECT_EQ(frame.substr(0, c.Header.size()), c.Header) << c.Size;
    EXPECT_EQ(frame.substr(c.Header.size()), payload) << c.Size;
  }
}

TEST(DevtoolsFrameWriter, WriteStringSendsOneTextFrameAndReportsAGonePeer) {
  TPair pair = MakePair();
  std::string message(70000, 'm');
  std::thread reader([&] {
    test::TServerFrame frame = test::ReadServerFrame(pair.Peer);
    EXPECT_EQ(frame.First, 0x81);
    EXPECT_EQ(frame.Payload, message);
  });
  EXPECT_TRUE(Helper::WriteString(*pair.Server, message));
  reader.join();
  pair.Peer.Close();
  EXPECT_FALSE(Helper::WriteString(*pair.Server, "nobody listens"));
}

TEST(DevtoolsAcceptKey, RfcWorkedExample) {
  // RFC 6455, section 1.3.
  EXPECT_EQ(WebSocketAcceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

}  // namespace
}  // namespace orv
