// The reader of whole JSON objects from a byte stream, alone and as the
// connection uses it for the handshake answer.
#include "communication/json_object_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "communication/socket_client_connection.h"
#include "communication/wire_test_support.h"
#include "rtl/socket.h"

namespace orv {
namespace {

using State = TJsonObjectReader::TState;

struct ReaderCase {
  const char* name;
  std::vector<std::string> pieces;  // appended and scanned one by one
  std::size_t maxBytes;
  std::vector<std::string> objects;  // taken, in order
  State last;                        // how the reader stands at the end
};

TEST(JsonObjectReader, SplitsTheStreamIntoWholeObjects) {
  const ReaderCase cases[] = {
      {"one object in pieces", {"  {\"a\":", "[1,{\"b\"", ":2}]}"}, 100, {"{\"a\":[1,{\"b\":2}]}"},
       State::Blank},
      {"two in one piece, blanks between", {"{}\r\n {\"x\":1} "}, 100, {"{}", "{\"x\":1}"},
       State::Blank},
      {"braces and escapes inside strings", {"{\"t\":\"}\\\"{\"}"}, 100, {"{\"t\":\"}\\\"{\"}"},
       State::Blank},
      {"an object that has begun", {"{\"a\":1}{\"b\""}, 100, {"{\"a\":1}"}, State::Incomplete},
      {"text that is no object", {"{}x"}, 100, {"{}"}, State::NotAnObject},
      // A bracket of the other kind is refused where it stands.
      {"an object closed by ]", {"{\"a\":1", "]"}, 100, {}, State::NotAnObject},
      {"an array closed by }", {"{\"a\":[1}]}"}, 100, {}, State::NotAnObject},
      {"brackets inside strings do not count", {"{\"a\":\"]}\",\"b\":[{}]}"}, 100,
       {"{\"a\":\"]}\",\"b\":[{}]}"}, State::Blank},
      {"an object that ends within the cap", {"{\"a\":\"", "1234", "\"}"}, 12,
       {"{\"a\":\"1234\"}"}, State::Blank},
      // A server sending {"a":" and then text for ever is cut off at the cap.
      {"an object that never ends", {"{\"a\":\"", std::string(40, 'x')}, 32, {}, State::TooLong},
      {"a whole object over the cap", {"{\"a\":\"" + std::string(40, 'x') + "\"}"}, 32, {},
       State::TooLong},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    TJsonObjectReader reader(c.maxBytes);
    std::vector<std::string> objects;
    State state = State::Blank;
    for (const std::string& piece : c.pieces) {
      reader.Append(piece);
      while ((state = reader.Scan()) == State::Complete) objects.push_back(reader.TakeObject());
    }
    EXPECT_EQ(objects, c.objects);
    EXPECT_EQ(state, c.last);
  }
}

// The cap holds at the byte that passes it, so the outcome is the same
// whether the stream arrives at once or a byte at a time.
TEST(JsonObjectReader, TheOutcomeDoesNotDependOnHowTheStreamIsCut) {
  struct CutCase {
    std::string input;
    std::vector<std::string> objects;
    State last;
  };
  const std::string exact = "{\"a\":\"" + std::string(56, 'x') + "\"}";
  const CutCase cases[] = {
      // Once "not an object" read at once and "too long" byte by byte.
      {"{" + std::string(70, ' ') + "]", {}, State::TooLong},
      {"{" + std::string(10, ' ') + "]", {}, State::NotAnObject},
      {exact, {exact}, State::Blank},
      {"{\"a\":\"" + std::string(58, 'x') + "\"}", {}, State::TooLong},
      {" {}{\"b\":\"" + std::string(60, 'x'), {"{}"}, State::TooLong},
  };
  constexpr std::size_t kCap = 64;
  for (const CutCase& c : cases) {
    for (const std::size_t piece : {c.input.size(), std::size_t{1}}) {
      SCOPED_TRACE(c.input + " in pieces of " + std::to_string(piece));
      TJsonObjectReader reader(kCap);
      std::vector<std::string> objects;
      State state = State::Blank;
      for (std::size_t at = 0; at < c.input.size(); at += piece) {
        reader.Append(std::string_view(c.input).substr(at, piece));
        while ((state = reader.Scan()) == State::Complete) objects.push_back(reader.TakeObject());
      }
      EXPECT_EQ(objects, c.objects);
      EXPECT_EQ(state, c.last);
    }
  }
}

// A plain server that answers the handshake with {"a":" and then text that
// never ends: the connection gives up at MaxJsonFrameBytes with an error.
TEST(JsonObjectReader, TheConnectionCapsAHandshakeAnswerThatNeverEnds) {
  test::EnvPlatform platform;
  platform.Overrides["ORVANDEL_ALLOW_PLAIN"] = "1";
  TPlatformOverride override(platform);
  const std::int64_t cap = TransferLimits().MaxJsonFrameBytes;
  TransferLimits().MaxJsonFrameBytes = 1 << 20;

  TTcpListener listener;
  listener.Listen(kLoopbackIPv4, 0);
  std::thread server([&listener] {
    try {
      { std::optional<TSocket> tlsAttempt = listener.Accept(); }  // closed: no TLS here
      std::optional<TSocket> socket = listener.Accept();
      if (!socket) return;
      socket->WaitReadable(10000);
      std::string greeting;
      socket->ReadBuffered(greeting, 65536);
      socket->WriteAll("{\"a\":\"");
      const std::string text(65536, 'x');
      for (int i = 0; i < 64; ++i) socket->WriteAll(text);
      socket->WaitReadable(10000);  // until the client hangs up
    } catch (const ESocketError&) {
      // the client hung up in the middle of the text
    }
  });
  TSocketClientConnection connection;
  connection.SetHost("127.0.0.1");
  connection.SetPort(listener.Port());
  try {
    connection.Connect();
    ADD_FAILURE() << "connected";
  } catch (const EClientError& error) {
    EXPECT_THAT(error.what(), testing::HasSubstr("MaxJsonFrameBytes"));
  }
  EXPECT_FALSE(connection.GetConnected());
  server.join();
  TransferLimits().MaxJsonFrameBytes = cap;
}

}  // namespace
}  // namespace orv
