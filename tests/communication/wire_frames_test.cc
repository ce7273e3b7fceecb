// Messages on a real connection: the bytes of requests against golden files,
// golden and round-tripped replies with their attachments, the caps on what
// a peer may announce, and the diagnostics hook. The peer is wire_peer.py
// over plain TCP: "echo" gives back what a message wrote, "raw" sends the
// bytes of a reply.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/environment.h"
#include "common/log.h"
#include "common/settings.h"
#include "communication/socket_request.h"
#include "communication/wire_peers.h"
#include "communication/wire_test_support.h"

namespace orv {
namespace {

using test::Frame;
using test::FrameHeader;
using test::Hex;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// A file that cannot be opened is recorded as a failure, but the test goes on with an empty
// string.
std::string Golden(const std::string& name) {
  std::ifstream file(std::string(ORV_FIXTURES_DIR "/wire_frames/") + name, std::ios::binary);
  EXPECT_TRUE(file) << name;
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The static is made on the first call, so one peer process serves all the tests. The empty
// certificate and key select plain TCP.
test::ScriptedPeer& Peer() {
  static test::ScriptedPeer peer("", "", "close");
  return peer;
}

// Restores the process-wide caps after a test lowers them.
class ScopedLimits {
 public:
  // Declaring the copy constructor, even as deleted, takes away the implicit default one, so it
  // has to be asked for.
  ScopedLimits() = default;
  ScopedLimits(const ScopedLimits&) = delete;
  ScopedLimits& operator=(const ScopedLimits&) = delete;
  ~ScopedLimits() { TransferLimits() = saved_; }

 private:
  // The copy is taken when the object is made, so declare a ScopedLimits before changing any cap.
  // The destructor puts the copy back even when an assertion or an exception ends the test early.
  TTransferLimits saved_ = TransferLimits();
};

// Every test has its own plain connection to the scripted peer.
class WireFrames : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    Log();  // made against the real system, before the variable is faked
    // Started here because no fixture object exists yet, so the peer process is not launched under
    // a platform override. A second suite built on this fixture gets the same peer.
    Peer();
  }

  void SetUp() override {
    // The variable has to be in place before Connect, since the peer speaks plain TCP.
    platform_.Overrides["ORVANDEL_ALLOW_PLAIN"] = "1";
    transport_.Connect("localhost", Peer().Port());
    transport_.SetReadTimeout(5000);
  }

  // Commands travel on the same connection as the messages, so one must be written before the
  // bytes it is to act on. The newline ends the command.
  void Command(const std::string& line) { transport_.Write(line + "\n"); }

  // The reply bytes the peer is to send.
  void Serve(std::string_view bytes) { Command("raw " + Hex(bytes)); }

  // The order of these members matters: override_ refers to platform_, so it is made after it and
  // destroyed before it. The transport goes first of all, while the override still stands.
  test::EnvPlatform platform_;
  TPlatformOverride override_{platform_};
  TWireTransport transport_;
};

// The golden document add: five parameters and two attachments.
void FillDocumentAdd(TSocketRequest& request) {
  // The ids, names, values and their order all show in the golden bytes, so a change here needs a
  // new request_document_add.bin.
  request.SetRequest("/document/add");
  request.SetTransactionID(7);
  request.SetClientConnectionID(12);
  request.SetServerConnectionID(34);
  request.AddParam("CLS", Variant("SYS$DOC"));
  request.AddParam("CHECKIN", Variant(true));
  request.AddParam("VER", Variant(std::int32_t(3)));
  request.AddParam("ratio", Variant(2.5));
  // This value covers a character outside ASCII and quotes that JSON has to escape.
  request.AddParam("note", Variant("Z\u00fcrich \"quoted\""));
  // The caps test counts on these two streams: there are 2 of them, and the larger is 10 bytes
  // long, one more than its cap of 9.
  request.GetData()->Add(new TMemoryStream("0123456789"), false, true, {}, {}, {}, false, "memory");
  request.GetData()->Add(new TMemoryStream("hello"), true, true, {}, {}, {}, false, "");
}

// ------------------------------------------------------------ sending

TEST_F(WireFrames, WritesARequestByteForByteAsTheGoldenFile) {
  const std::string golden = Golden("request_document_add.bin");
  Command("echo");
  TSocketRequest request(&transport_);
  FillDocumentAdd(request);
  request.Send();
  EXPECT_EQ(Hex(transport_.ReadBytes(golden.size())), Hex(golden));
  // The request goes out as three frames, the JSON and two attachments, each behind a 4-byte
  // length. GetSize leaves those 12 bytes out. Bytes beyond the golden length, which the read
  // above would not fetch, would show up here.
  EXPECT_EQ(request.GetSize(), std::int64_t(golden.size()) - 3 * 4);
}

TEST_F(WireFrames, WritesOnlyTheRequestAndSetIdsWhenThereIsNothingElse) {
  const std::string golden = Golden("request_keepalive.bin");
  Command("echo");
  TSocketRequest request(&transport_);
  // The code is set directly here, not looked up from a path. Transaction id, server connection
  // id, parameters and attachments stay unset, and the frame must not mention them.
  request.SetRequestID(220);
  request.SetClientConnectionID(5);
  request.Send();
  EXPECT_EQ(transport_.ReadBytes(golden.size()), golden);
}

TEST_F(WireFrames, RefusesToSendWithoutAConnectionOrAKnownCode) {
  TSocketRequest orphan(nullptr);
  // A path without the fault of the next case, so that the null transport is what stops this send.
  orphan.SetRequest("/keepalive");
  EXPECT_THAT([&] { orphan.Send(); },
              testing::ThrowsMessage<EAssertionFailed>(HasSubstr("TCP Connection is not set")));

  // The echo is switched on before the refused send, so any byte that leaked out would come back
  // ahead of the keepalive.
  Command("echo");
  TSocketRequest unknown(&transport_);
  // The path merely begins like "/keepalive", so matching a prefix is not enough. The attachment
  // would show up in the echo if it were written before the code is checked.
  unknown.SetRequest("/keepalive/now");
  unknown.GetData()->Add(new TMemoryStream("never sent"), false, true, {}, {}, {}, false, "");
  EXPECT_THAT([&] { unknown.Send(); },
              testing::ThrowsMessage<Exception>(HasSubstr("Unrecoginzed TSocketRequest.Request")));
  // Nothing went out: the next bytes the echo gives back are the next request's.
  TSocketRequest keepalive(&transport_);
  keepalive.SetRequestID(220);
  keepalive.SetClientConnectionID(5);
  keepalive.Send();
  const std::string golden = Golden("request_keepalive.bin");
  EXPECT_EQ(transport_.ReadBytes(golden.size()), golden);
  // A refused send leaves the connection open, unlike a bad reply, which closes it.
  EXPECT_TRUE(transport_.Connected());
}

// A request beyond what the server accepts (the caps come from settings, as
// the program sets them) is refused before anything is written, naming the
// cap; the connection stays in step.
TEST_F(WireFrames, RefusesARequestBeyondTheServersCapsBeforeWritingAnything) {
  struct Case {
    const char* setting;
    std::int64_t value;
    const char* error;
  };
  // Each row lowers one cap below what FillDocumentAdd needs: 2 attachments against 1, a JSON
  // frame against 50 bytes, 10 attachment bytes against 9. The last two texts start in
  // mid-sentence because only a piece of the message is compared.
  const Case cases[] = {
      {"MaxRequestAttachments", 1,
       "The request /document/add would carry 2 files or other attachments, more than the 1 the "
       "server accepts in one request (setting Limits\\MaxRequestAttachments)"},
      {"MaxRequestFrameBytes", 50,
       "bytes long, more than the 50 bytes the server accepts (setting "
       "Limits\\MaxRequestFrameBytes)"},
      {"MaxRequestAttachmentBytes", 9,
       "would carry an attachment of 10 bytes, more than the 9 bytes the server accepts (setting "
       "Limits\\MaxRequestAttachmentBytes)"},
  };
  Command("echo");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    // Made anew in each round so that the caps do not add up: with the attachment cap still at 1,
    // the later rows could fail for the first row's reason. It also leaves the old caps in force
    // for the send after the loop.
    ScopedLimits limits;
    RefPtr<TSessionSettings> caps = New<TSessionSettings>();
    caps->SetValue(c.setting, c.value);
    UseTransferLimitsOf(*caps);
    TSocketRequest request(&transport_);
    FillDocumentAdd(request);
    EXPECT_THAT([&] { request.Send(); }, testing::ThrowsMessage<Exception>(HasSubstr(c.error)));
  }
  // Nothing went out: the next bytes the echo gives back are the next request's.
  TSocketRequest request(&transport_);
  FillDocumentAdd(request);
  request.Send();
  const std::string golden = Golden("request_document_add.bin");
  EXPECT_EQ(Hex(transport_.ReadBytes(golden.size())), Hex(golden));
}

// ------------------------------------------------------------ receiving

TEST_F(WireFrames, ReadsTheGoldenReplyWithItsAttachments) {
  const std::string golden = Golden("reply_two_attachments.bin");
  Serve(golden);
  TSocketResponse response(&transport_);
  response.Receive(5000);
  EXPECT_EQ(transport_.ReadTimeout(), 5000);
  EXPECT_EQ(response.GetTransactionID(), 7);
  EXPECT_EQ(response.GetClientConnectionID(), 12);
  EXPECT_EQ(response.GetServerConnectionID(), 34);
  EXPECT_DOUBLE_EQ(response.GetServerTime(), 46000.5);
  EXPECT_TRUE(response.Result("success").ToBool());
  EXPECT_EQ(response.Result("count").ToInt32(), 3);
  EXPECT_EQ(response.Result("note").ToString(), "Z\u00fcrich");
  // A missing result raises an error unless the caller passes a fallback, as the next line does.
  EXPECT_THROW(response.Result("missing"), Exception);
  EXPECT_EQ(response.Result("missing", Variant(false)).ToBool(), false);

  // These are ASSERTs because the lines below index into the list and would go wrong on a shorter
  // one.
  ASSERT_TRUE(response.IsDataStored());
  TLargeDataList& data = *response.GetData();
  ASSERT_EQ(data.Count(), 2);
  EXPECT_EQ(data.Get(0)->GetStreamType(), "memory");
  EXPECT_EQ(data.Get(0)->GetStream()->ReadToEnd(), "abcdefghij");
  EXPECT_TRUE(data.Get(1)->GetEncoded());
  // The length is given because the data starts with a zero byte; without it the string would end
  // there and be empty.
  EXPECT_EQ(data.Get(1)->GetStream()->ReadToEnd(), std::string("\x00\x01\x02\xff", 4));
  EXPECT_EQ(response.GetSize(), std::int64_t(golden.size()) - 3 * 4);
}

TEST_F(WireFrames, KeepsWhatAReplyLeavesOutAndReadsNoFurtherFrame) {
  // This reply has no tid, time or data key, so the values set on the response beforehand must
  // survive. The second one has those keys but no results, and gives its time as a string.
  const std::string first = R"({"results":[{"name":"n","value":1}]})";
  const std::string second = R"({"tid":9,"time":"2.5","data":[]})";
  // Both messages are sent in one go, so the second may already have arrived while the first is
  // read. Receive must leave it for the next call.
  Serve(Frame(first) + Frame(second));
  TSocketResponse response(&transport_);
  response.SetServerTime(45000.25);
  response.SetTransactionID(3);
  response.Receive(5000);
  EXPECT_DOUBLE_EQ(response.GetServerTime(), 45000.25);
  EXPECT_EQ(response.GetTransactionID(), 3);
  EXPECT_FALSE(response.IsDataStored());
  EXPECT_EQ(response.Result("n").ToInt32(), 1);

  response.Receive(5000);  // the next message is still whole
  EXPECT_EQ(response.GetTransactionID(), 9);
  EXPECT_DOUBLE_EQ(response.GetServerTime(), 2.5);
  EXPECT_EQ(response.Result("n").ToInt32(), 1) << "no results key: the results stay";
  EXPECT_EQ(response.GetData()->Count(), 0);
}

// A reply sent by our own writer and read back: one attachment in memory,
// the large ones in temporary files that go with the reply.
TEST_F(WireFrames, KeepsLargeAttachmentsInTemporaryFilesUntilTheReplyGoes) {
  const std::string small = "0123456789";
  std::string large(300000, '\0');
  // The pattern repeats every 251 bytes, a prime, so a block of a round size such as 4096 that was
  // lost or put in the wrong place would change the content.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = char(i * 7 % 251);
  Command("echo");
  std::int64_t sentSize = 0;
  {
    TSocketResponse reply(&transport_);
    reply.AddResult("success", Variant(true));
    reply.GetData()->Add(new TMemoryStream(small), false, true, {}, {}, {}, false, "memory");
    reply.GetData()->Add(new TMemoryStream(large), false, true, {}, {}, {}, false, "file");
    // This large item is labelled "memory" yet is expected in a file below, so its size decides
    // where it is kept, not the stream type the sender names.
    reply.GetData()->Add(new TMemoryStream(large), false, true, {}, {}, {}, false, "memory");
    reply.Send();
    sentSize = reply.GetSize();
    EXPECT_GT(sentSize, std::int64_t(small.size() + 2 * large.size()));
  }
  std::vector<std::string> files;
  {
    TSocketResponse response(&transport_);
    response.Receive(5000);
    TLargeDataList& data = *response.GetData();
    ASSERT_EQ(data.Count(), 3);
    EXPECT_NE(dynamic_cast<TMemoryStream*>(data.Get(0)->GetStream()), nullptr);
    EXPECT_EQ(data.Get(0)->GetStream()->ReadToEnd(), small);
    EXPECT_EQ(data.Get(0)->GetFilePath(), "");
    for (std::int32_t i : {1, 2}) {
      TLargeData* item = data.Get(i);
      EXPECT_EQ(dynamic_cast<TMemoryStream*>(item->GetStream()), nullptr) << i;
      EXPECT_EQ(item->GetStream()->ReadToEnd(), large);
      // The path is copied because it is checked again after the response, and the items with it,
      // are gone.
      files.push_back(item->GetFilePath());
      EXPECT_THAT(files.back(), StartsWith(Environment().TemporaryDir()));
      EXPECT_TRUE(std::filesystem::exists(files.back()));
    }
    EXPECT_EQ(response.GetSize(), sentSize);
  }
  // The response has left its scope by now, and its temporary files must have gone with it.
  for (const std::string& file : files) EXPECT_FALSE(std::filesystem::exists(file)) << file;
}

// ------------------------------------------------------------ caps and bad frames

struct BadReply {
  const char* name;
  std::string bytes;
  const char* error;  // a piece of the message
};

// GoogleTest finds this by argument type and prints the short name instead of the whole struct,
// whose bytes may run to thousands.
void PrintTo(const BadReply& reply, std::ostream* out) { *out << reply.name; }

// Announces two attachments of 3 bytes, so a case can send a good first one and go wrong at the
// second.
const std::string kTwoItems = R"({"data":[{"size":3},{"size":3}]})";

// The numbers belong to the caps of 1000 bytes and 3 attachments set in the test. The header of
// 1001 has no data behind it, so the length alone must cause the refusal. BrokenOff promises 3
// bytes and sends 1, which ends in the timeout. The empty text for NotJson matches any message.
std::vector<BadReply> BadReplies() {
  return {
      {"NegativeJsonLength", FrameHeader(-1) + "{}", "invalid length -1"},
      {"OversizedJson", Frame(std::string(2000, ' ') + "{}"), "more than the limit of 1000"},
      {"NegativeAttachmentLength", Frame(kTwoItems) + Frame("abc") + FrameHeader(-5), "-5"},
      {"OversizedAttachment", Frame(kTwoItems) + Frame("abc") + FrameHeader(1001),
       "more than the limit of 1000"},
      {"TooManyAttachments", Frame(R"({"data":[{},{},{},{}]})"), "more than 3 attachments"},
      {"NotJson", Frame("<reply/>"), ""},
      {"BrokenOff", Frame(kTwoItems) + Frame("abc") + FrameHeader(3) + "a",
       "did not finish its reply within 500 ms"},
  };
}

class RefusedReply : public WireFrames, public testing::WithParamInterface<BadReply> {};

// Each is refused with an error, and the connection, out of step with the
// server now, is closed.
TEST_P(RefusedReply, RaisesAndClosesTheConnection) {
  ScopedLimits limits;
  // The caps come from settings, as the program sets them.
  RefPtr<TSessionSettings> caps = New<TSessionSettings>();
  caps->SetValue("MaxJsonFrameBytes", 1000);
  caps->SetValue("MaxAttachmentBytes", 1000);
  caps->SetValue("MaxAttachments", 3);
  UseTransferLimitsOf(*caps);
  Serve(GetParam().bytes);
  TSocketResponse response(&transport_);
  try {
    // The 500 ms must agree with the text expected for BrokenOff, which waits the whole time out.
    // If nothing is thrown, FAIL returns from the test at once.
    response.Receive(500);
    FAIL() << "read a bad reply";
  } catch (const Exception& error) {
    EXPECT_THAT(error.what(), HasSubstr(GetParam().error));
  }
  EXPECT_FALSE(transport_.Connected());
}

// The names become the ends of the test names, as in RaisesAndClosesTheConnection/NotJson, so they
// must be unique and contain no spaces.
INSTANTIATE_TEST_SUITE_P(Replies, RefusedReply, testing::ValuesIn(BadReplies()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ------------------------------------------------------------ diagnostics

class RecordingDiagnostics : public TInterfacedObject, public ISessionDiagnostics {
 public:
  struct Call {
    std::string label, text;
  };
  std::vector<Call> sent, received;

  // Both hooks copy their arguments, since a string_view need not stay valid after the call.
  void Sent(std::string_view label, std::string_view text) override {
    sent.push_back({std::string(label), std::string(text)});
  }
  void Received(std::string_view label, std::string_view text) override {
    received.push_back({std::string(label), std::string(text)});
  }
};

TEST_F(WireFrames, TellsTheObserverOfEveryMessageWithSecretsMaskedAtAnyDepth) {
  RefPtr<RecordingDiagnostics> observer = New<RecordingDiagnostics>();
  Command("echo");
  TSocketRequest request(&transport_, observer.get());
  request.SetRequest("/login");
  request.AddParam("username", Variant("root"));
  // All the secrets share one value, so a single search of the text finds any that slipped
  // through. The keys differ in case and spelling, and the last one sits two parameter lists deep.
  request.AddParam("password", Variant("ENCIPHERED"));
  request.AddParam("PWD", Variant("ENCIPHERED"));
  // A secret inside a value: parameter lists within one another.
  RefPtr<TParameters> inner = New<TParameters>();
  // An ordinary value beside the nested secret must stay readable, which shows that the list is
  // masked by entry and not dropped as a whole.
  inner->Add("login", "visible");
  inner->Add("DSPWD", "ENCIPHERED");
  RefPtr<TParameters> outer = New<TParameters>();
  outer->Add("inner", AsVariant(dynamic_cast<IBaseInterface*>(inner.get())));
  request.AddParam("options", AsVariant(dynamic_cast<IBaseInterface*>(outer.get())));
  request.Send();
  ASSERT_EQ(observer->sent.size(), 1u);
  EXPECT_EQ(observer->sent[0].label, "/login");
  EXPECT_THAT(observer->sent[0].text, HasSubstr("\"username\": \"root\""));
  EXPECT_THAT(observer->sent[0].text, HasSubstr("visible"));
  EXPECT_THAT(observer->sent[0].text, Not(HasSubstr("ENCIPHERED")));

  // The echo hands the request back; read as a reply it is labelled so.
  TSocketResponse response(&transport_, observer.get());
  // An attachment left from before must not outlast Receive, although results and ids that a reply
  // omits do stay.
  response.GetData()->Add(new TMemoryStream("stale"), false, true, {}, {}, {}, false, "");
  response.Receive(5000);
  ASSERT_EQ(observer->received.size(), 1u);
  EXPECT_EQ(observer->received[0].label, "response");
  EXPECT_THAT(observer->received[0].text, Not(HasSubstr("ENCIPHERED")));
  EXPECT_EQ(response.GetData()->Count(), 0) << "the attachments are the message's own";
}

}  // namespace
}  // namespace orv
