// Orvandel.openAI against a loopback HTTPS peer (tests/client/api/ai_peer.py)
// that logs each request as a JSON line and answers as its switch says. The
// session, logged in to the stand-in as an administrator, reads the token
// and the host from the server settings "openai-auth" and "openai-host".
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/main_road_standin.h"
#include "communication/session_socket.h"
#include "client/runtime/ai_call.h"
#include "client/script_promise.h"
#include "client/session/session.h"
#include "client/session/session_script.h"
#include "common/environment.h"
#include "common/exceptions.h"
#include "common/json.h"
#include "common/log.h"
#include "rtl/scratch_dir.h"

namespace orv::test {
namespace {

// Every character a careless splice would break.
constexpr const char* kToken = "sk-\"quoted\" back\\slash 'single' ${x} end";
// Compared whole with the message the script catches, so the line break and the backquotes count
// too.
constexpr const char* kMissingToken =
    "Cannot call openAI() without OpenAI authorization token.\r\nUse System "
    "Management->Environment Variables app to specify `openai-auth` value.";

// ai_peer.py with a certificate and an answer, on a free loopback port.
class AiPeer {
 public:
  // Starts the peer and blocks up to 15 seconds for its first output line. For "port 40123",
  // dropping the five characters of "port " leaves "40123". Silence or any other line throws, so
  // no test goes on with an empty port.
  explicit AiPeer(const std::string& answer, bool otherCertificate = false)
      : process_({kPython, ORV_SOURCE_DIR "/tests/client/api/ai_peer.py", "--cert",
                  otherCertificate ? TestCertificates().otherCert : TestCertificates().localhostCert,
                  "--key",
                  otherCertificate ? TestCertificates().otherKey : TestCertificates().localhostKey,
                  "--answer", answer},
                 true) {
    auto line = process_.ReadLine(15000);
    if (!line || !line->starts_with("port "))
      throw std::runtime_error("ai_peer.py did not start: " + line.value_or("(nothing)"));
    port_ = line->substr(5);
  }
  std::string Host() const { return "127.0.0.1:" + port_; }
  // The next logged request; empty when none comes within the wait.
  std::string NextRequest(int milliseconds = 30000) {
    // Takes the next line off the peer's output, so each call moves on to a later request. A
    // timeout gives "", which a test can check for directly.
    return process_.ReadLine(milliseconds).value_or("");
  }

 private:
  ChildProcess process_;
  std::string port_;
};

class ScriptSessionAiTest : public SessionTest {
 protected:
  // Hides the static function of the same name in the base class, which therefore has to be called
  // by hand.
  static void SetUpTestSuite() {
    SessionTest::SetUpTestSuite();
    server_ = new SessionStandIn(std::vector<std::string>{}, kMainRoadSeed);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // A session of root with its script context, the settings as given.
  void Start(const std::string& token, const std::string& host) {
    Environment().SetCacheRootDirDefault(cache_.path() + "/");
    session_ = std::make_unique<TSession>(
        [] { return RefPtr<ISession>(New<TClientSession>().get()); });
    // ASSERT_TRUE returns from the enclosing function on failure, which is why Start has to return
    // void.
    ASSERT_TRUE(session_->Login(server_->System(), "root", "root", "orvandel.cmd", false));
    // The token is looked up when openAI is called, not when the context is created: the test
    // without a token sets it later, on a running context, and its next call succeeds.
    session_->GetServerSettings()->SetValue("openai-auth", Variant(token));
    session_->GetServerSettings()->SetValue("openai-host", Variant(host));
    session_->JSEngineCreate();
    session_->JSExportClasses();
    session_->JSContextCreate(false);
  }
  // Resetting an empty pointer does nothing, so tests that already dropped the session in a loop
  // end here without harm.
  void TearDown() override { session_.reset(); }

  // Runs the code and waits for its promise. The result is text: "ok: " and the value when it was
  // fulfilled, "error: " and the reason when it was rejected.
  std::string Await(std::string_view code) {
    return AwaitScript(*session_, "/test/script_session_ai.js", code);
  }
  static std::string LogText() {
    // Saved before reading, so that entries not yet written to the file are part of the text
    // searched.
    Log().Save();
    std::ifstream file(dynamic_cast<TLog&>(Log()).FileName());
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  static inline SessionStandIn* server_ = nullptr;
  // Declared before session_ and so destroyed after it: the directory outlasts the session whose
  // cache lies in it.
  ScratchDir cache_;
  std::unique_ptr<TSession> session_;
};

TEST_F(ScriptSessionAiTest, TheRequestCarriesTheTokenIntactInTheHeadersAndBodyOfThePart) {
  AiPeer peer("json");
  Start(kToken, peer.Host());
  EXPECT_EQ(Await("orvandel.openAI('gpt-test', [{role: 'system', content: 'Be short.'}, "
                  "{role: 'user', content: 'Tables?'}]).then(a => a.choices[0].message.content)"),
            "ok: Two tables.");

  TJSONDocument request;
  request.Parse(peer.NextRequest());
  EXPECT_EQ(request.Root()->Find("method")->Text(), "POST");
  EXPECT_EQ(request.Root()->Find("path")->Text(), "/v1/chat/completions");
  // Keeps the four headers under test in the order they were sent and passes over the rest. Each
  // logged header is a pair, name first, then value; the names are matched with exact case.
  std::vector<std::string> headers;
  const TJSONValue* sent = request.Root()->Find("headers");
  for (std::size_t i = 0; i < sent->Count(); ++i) {
    const std::string name(sent->Child(i)->Child(0)->Text());
    if (name == "Charset" || name == "Content-Type" || name == "Accept" || name == "Authorization")
      headers.push_back(name + ": " + std::string(sent->Child(i)->Child(1)->Text()));
  }
  EXPECT_EQ(headers, (std::vector<std::string>{"Charset: utf-8", "Content-Type: application/json",
                                               "Accept: */*",
                                               std::string("Authorization: Bearer ") + kToken}));
  TJSONDocument body;
  body.Parse(std::string(request.Root()->Find("body")->Text()));
  // Collected in document order, so the comparison fails on a missing, additional or moved member.
  std::vector<std::string> members;
  for (std::size_t i = 0; i < body.Root()->Count(); ++i)
    members.emplace_back(body.Root()->Child(i)->Name());
  EXPECT_EQ(members, (std::vector<std::string>{"model", "messages", "temperature", "top_p",
                                               "frequency_penalty", "presence_penalty"}));
  EXPECT_EQ(body.Root()->Find("model")->Text(), "gpt-test");
  ASSERT_EQ(body.Root()->Find("messages")->Count(), 2u);
  EXPECT_EQ(body.Root()->Find("messages")->Child(1)->Find("content")->Text(), "Tables?");
  // Searches for the token's tail alone: it has no quotes or backslashes, so it would still be
  // found if the log had escaped the rest.
  EXPECT_EQ(LogText().find("${x} end"), std::string::npos) << "the token reached the log";
}

TEST_F(ScriptSessionAiTest, WithoutATokenTheScriptGetsTheMessageAndNothingIsSent) {
  AiPeer peer("json");
  Start("", peer.Host());
  // Evaluated directly rather than through Await, because the missing token is thrown by the call
  // itself. If a promise came back instead, the result would read "no error: object".
  EXPECT_EQ(session_->JSEval<std::string>(
                "/test/script_session_ai.js",
                "(() => { try { const p = orvandel.openAI('gpt-test', [{role: 'user', content: "
                "'first'}]); return 'no error: ' + typeof p; } "
                "catch (e) { return e.message; } })()"),
            kMissingToken);
  // With a token the next call goes out: it is the first the peer hears.
  session_->GetServerSettings()->SetValue("openai-auth", Variant(kToken));
  EXPECT_EQ(Await("orvandel.openAI('second', [{role: 'user', content: 'x'}]).then(a => 'answered')"),
            "ok: answered");
  TJSONDocument request;
  request.Parse(peer.NextRequest());
  TJSONDocument body;
  body.Parse(std::string(request.Root()->Find("body")->Text()));
  // Had the first call gone out, the peer's first line would name "gpt-test" here.
  EXPECT_EQ(body.Root()->Find("model")->Text(), "second");
}

// What a promise of the call was rejected with: its type and its text.
constexpr const char* kRejection = "p.then(() => 'settled', e => typeof e + ': ' + e)";

// Rejections show up as "ok: string: ..." because kRejection handles them and returns text; "ok:
// settled" would mean that the call had wrongly succeeded.
TEST_F(ScriptSessionAiTest, WhatTheServiceAnswersSettlesThePromise) {
  struct Case {
    const char* answer;
    bool otherCertificate;
    const char* expression;  // on the promise p of the call
    const char* expected;    // what the promise gave begins with it...
    const char* part;        // ... and holds this
  };
  const Case cases[] = {
      {"unauthorized", false, "p.then(a => a.error.code)", "ok: invalid_api_key", ""},
      // A failure rejects with the error's message text, not an Error.
      {"text", false, kRejection, "ok: string: ", "JSON"},
      {"json", true, kRejection, "ok: string: ", "cert"},
      {"close", false, kRejection, "ok: string: ", "socket hang up"},
      // Nesting is counted before the answer is parsed, outside strings only.
      {"deep", false, kRejection, "ok: string: ",
       "nests deeper than 1000 levels (MaxJsonDepth)"},
      {"quoted", false, "p.then(a => a.content.length)", "ok: 5000", ""},
      // The answer's own cap, a few megabytes by default, stops an endless body.
      {"endless", false, kRejection, "ok: string: ",
       "larger than 4194304 bytes (MaxAiAnswerSize)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer + std::string(c.otherCertificate ? " (other certificate)" : ""));
    AiPeer peer(c.answer, c.otherCertificate);
    Start(kToken, peer.Host());
    const std::string settled =
        Await(std::string("(() => { const p = orvandel.openAI('gpt-test', [{role: 'user', "
                          "content: 'x'}]); return ") +
              c.expression + "; })()");
    EXPECT_TRUE(settled.starts_with(c.expected)) << settled;
    // An empty part is found at position 0, so cases without one pass this check.
    EXPECT_NE(settled.find(c.part), std::string::npos) << settled;
    // Ends the session while its peer still runs, and before the next round's Start builds
    // another.
    session_.reset();
  }
}

TEST_F(ScriptSessionAiTest, LargeSilentAndRedirectedAnswersRejectNamingWhy) {
  // The limits are shared by the whole process. The destructor puts the saved copy back however
  // the test ends, including an early return.
  struct Restore {
    TAiLimits saved = AiLimits();
    ~Restore() { AiLimits() = saved; }
  } restore;
  // Well below the default of 4194304, so the number in the message shows that the changed limit
  // was applied.
  AiLimits().MaxAnswerBytes = 100000;
  struct Case {
    const char* answer;
    const char* part;
  };
  for (const Case& c : {Case{"declared", "larger than 100000 bytes (MaxAiAnswerSize)"},
                        Case{"endless", "larger than 100000 bytes (MaxAiAnswerSize)"},
                        Case{"redirect", "redirect status 302"},
                        Case{"silent", "did not answer within 2000 ms"}}) {
    SCOPED_TRACE(c.answer);
    AiPeer peer(c.answer);
    Start(kToken, peer.Host());
    // The call waits as long as the session waits for its server.
    if (std::string_view(c.answer) == "silent")
      dynamic_cast<TClientSession&>(*session_->op()).Connection().SetResponseTimeout(2000);
    // No handler is attached here, so the rejection reaches Await itself and the text begins with
    // "error: ".
    const std::string settled =
        Await("orvandel.openAI('gpt-test', [{role: 'user', content: 'x'}])");
    EXPECT_TRUE(settled.starts_with("error: ")) << settled;
    EXPECT_NE(settled.find(c.part), std::string::npos) << settled;
    // Shows that the peer was reached, so the rejection came from its answer or its silence and
    // not from a failed connection.
    EXPECT_FALSE(peer.NextRequest().empty()) << "the request went out";
    session_.reset();
  }
}

TEST_F(ScriptSessionAiTest, AHostSettingThatNamesNoPortRejectsThePromise) {
  // No peer is started, since "http" is not a port number. Unlike a missing token, a bad host does
  // not throw from the call but rejects the promise, with a string.
  Start(kToken, "127.0.0.1:http");
  EXPECT_EQ(Await("orvandel.openAI('gpt-test', []).catch(e => typeof e + ': ' + e)"),
            "ok: string: The setting openai-host names no valid host and port: 127.0.0.1:http");
}

TEST(AiEndpoint, TheHostSettingNamesHostAndPort) {
  struct Case {
    const char* setting;
    const char* host;
    std::int32_t port;
  };
  // An empty setting gives the default host, and a missing port gives 443. Brackets are stripped
  // and are what lets an IPv6 address carry a port: "[::1]:9" is host "::1" with port 9, while a
  // bare "::1" is taken whole as the host.
  for (const Case& c : {Case{"", "api.openai.com", 443}, Case{"ai.example", "ai.example", 443},
                        Case{"ai.example:8443", "ai.example", 8443}, Case{"[::1]:9", "::1", 9},
                        Case{"[::1]", "::1", 443}, Case{"::1", "::1", 443}}) {
    SCOPED_TRACE(c.setting);
    const TAiEndpoint endpoint = AiEndpointOf(c.setting);
    EXPECT_EQ(endpoint.host, c.host);
    EXPECT_EQ(endpoint.port, c.port);
  }
  // Ports 0 and 65536 lie just outside the valid range of 1 to 65535. The others have an empty
  // port or host, an unclosed bracket, or stray characters after the bracket or the digits; "44x"
  // is refused, not read as 44.
  for (const char* wrong : {"ai.example:0", "ai.example:65536", "ai.example:", ":443", "[::1",
                            "[::1]x", "[]:5", "ai.example:44x"}) {
    SCOPED_TRACE(wrong);
    EXPECT_THROW(AiEndpointOf(wrong), EClientError);
  }
}

}  // namespace
}  // namespace orv::test
