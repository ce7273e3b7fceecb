// What a DevTools session is told of the scripts a pause shows: frames of
// scripts the inspector never announced are announced first, once, and
// their source is answered here; everything else passes unchanged.
#include "client/devtools/script_announcements.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace orv {
namespace {

constexpr std::int32_t kSession = 3;

std::string Paused(const std::vector<std::pair<std::string, std::string>>& frames) {
  std::string text = R"({"method":"Debugger.paused","params":{"callFrames":[)";
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (i > 0) text += ",";
    text += R"({"callFrameId":"f)" + std::to_string(i) + R"(","location":{"scriptId":")" +
            frames[i].first + R"(","lineNumber":4,"columnNumber":2},"url":")" + frames[i].second +
            R"("})";
  }
  return text + R"(],"reason":"other"}})";
}

std::string ScriptParsedEvent(const std::string& id) {
  return R"({"method":"Debugger.scriptParsed","params":{"scriptId":")" + id +
         R"(","url":"/app.js"}})";
}

std::string SourceRequest(const std::string& id) {
  return R"({"id":17,"method":"Debugger.getScriptSource","params":{"scriptId":")" + id + R"("}})";
}

// The ids of the scripts the messages announce, the passed-on message
// last; each announcement names the session's execution context.
std::vector<std::string> Announced(const std::vector<std::string>& messages,
                                   std::string_view context_id = "7") {
  std::vector<std::string> ids;
  for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
    TJSONDocument document;
    document.Parse(std::string_view(messages[i]));
    EXPECT_EQ(document.Root()->Find("method")->Text(), "Debugger.scriptParsed");
    const TJSONValue* params = document.Root()->Find("params");
    EXPECT_EQ(params->Find("executionContextId")->Text(), context_id);
    ids.emplace_back(params->Find("scriptId")->Text());
  }
  return ids;
}

class ScriptAnnouncementsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scripts_.SessionStarted(kSession);
    Pass(
        R"({"method":"Runtime.executionContextCreated","params":{"context":{"id":7,"name":"x"}}})");
    Pass(ScriptParsedEvent("20"));
  }
  void Pass(const std::string& message) {
    const std::vector<std::string> out = scripts_.Outgoing(kSession, message);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.back(), message);
  }
  TScriptAnnouncements scripts_;
};

TEST_F(ScriptAnnouncementsTest, APauseAnnouncesEachUnknownScriptOnceBeforeItself) {
  const std::string first = Paused({{"20", "/app.js"}, {"13", "node:internal/timers"}, {"13", ""}});
  const std::vector<std::string> out = scripts_.Outgoing(kSession, first);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), first);
  EXPECT_EQ(Announced(out), std::vector<std::string>{"13"});
  TJSONDocument announcement;
  announcement.Parse(std::string_view(out.front()));
  EXPECT_EQ(announcement.Root()->Find("params")->Find("url")->Text(), "node:internal/timers");

  // Known from now on: a second pause passes alone.
  Pass(Paused({{"13", "node:internal/timers"}, {"20", "/app.js"}}));
  // Another session, told of no context, was told nothing else either.
  scripts_.SessionStarted(kSession + 1);
  EXPECT_EQ(Announced(scripts_.Outgoing(kSession + 1, first), "1"),
            (std::vector<std::string>{"20", "13"}));
}

TEST_F(ScriptAnnouncementsTest, TheSourceOfAnAnnouncedScriptIsAnsweredHere) {
  scripts_.Outgoing(kSession, Paused({{"13", "node:internal/timers"}}));
  const std::optional<std::string> answer = scripts_.Answer(kSession, SourceRequest("13"));
  ASSERT_TRUE(answer);
  TJSONDocument document;
  document.Parse(std::string_view(*answer));
  EXPECT_EQ(document.Root()->Find("id")->Text(), "17");
  EXPECT_NE(
      document.Root()->Find("result")->Find("scriptSource")->Text().find("node:internal/timers"),
      std::string_view::npos);

  // The inspector answers for its own scripts, other sessions and other
  // requests; a malformed request is its to refuse.
  struct TCase {
    std::int32_t session;
    std::string request;
  };
  const TCase cases[] = {
      {kSession, SourceRequest("20")},
      {kSession, SourceRequest("99")},
      {kSession + 1, SourceRequest("13")},
      {kSession, R"({"id":18,"method":"Debugger.getScriptSourceX","params":{"scriptId":"13"}})"},
      {kSession, R"({"id":"18","method":"Debugger.getScriptSource","params":{"scriptId":"13"}})"},
      {kSession, R"({"id":19,"method":"Debugger.getScriptSource","params":{"scriptId":"13")"},
      {kSession, R"([{"id":19,"method":"Debugger.getScriptSource"}])"},
  };
  for (const TCase& c : cases) EXPECT_FALSE(scripts_.Answer(c.session, c.request)) << c.request;

  // A session that ended forgets.
  scripts_.SessionEnded(kSession);
  EXPECT_FALSE(scripts_.Answer(kSession, SourceRequest("13")));
}

TEST_F(ScriptAnnouncementsTest, OtherMessagesPassUnchanged) {
  for (const std::string& message : {
           std::string(R"({"id":4,"result":{"callFrames":[{"location":{"scriptId":"55"}}]}})"),
           std::string(R"({"method":"Debugger.paused","params":{"callFrames":7}})"),
           std::string(R"({"method":"Debugger.paused","params":{)"),
           std::string(R"({"method":"Debugger.resumed","params":{}})"),
       })
    Pass(message);
  // Nothing is remembered for a session that is not open.
  EXPECT_EQ(scripts_.Outgoing(kSession + 5, Paused({{"13", ""}})).size(), 1u);
}

}  // namespace
}  // namespace orv
