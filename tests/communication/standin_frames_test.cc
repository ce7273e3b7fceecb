// Messages against the stand-in server: a request with two attachments as
// the stand-in's request log saw it, and every path this client sends,
// answered by the stand-in (an explicit "not supported by the stand-in"
// counts; the list of those is printed).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "common/exceptions.h"
#include "common/json.h"
#include "common/log.h"
#include "common/login_token.h"
#include "communication/socket_request.h"
#include "communication/wire_exchange.h"
#include "communication/wire_peers.h"
#include "communication/wire_test_support.h"
#include "rtl/scratch_dir.h"

namespace orv {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// Rows of the request table that this client never sends: patterns of the
// server's routing and requests of other clients.
const std::set<std::string_view> kNotSentByThisClient = {
    "/*", "/web/*", "/module/*", "/app/*", "/mail/check", "/mail/send", "/stats/logs"};

constexpr const char* kNotSupported = "not supported by the stand-in";

// The order of the members matters: log is built from dir, and the server's switches take log.
// Destruction runs in reverse, so the server goes before the directory that holds its log.
struct StandInWithLog {
  test::ScratchDir dir;
  std::string log = dir / "requests.jsonl";
  // The first argument leaves TLS off, which is why SetUp has to allow plain connections.
  test::StandIn server{
      false, {"--seed", ORV_SOURCE_DIR "/tools/standin/seed-example", "--request-log", log}};
};

// Built on the first call and shared by the tests of this process, so the request log grows across
// them.
StandInWithLog& Server() {
  static StandInWithLog server;
  return server;
}

// The request log's entries for a path, each a parsed JSON line.
std::vector<std::unique_ptr<TJSONDocument>> LogEntries(std::string_view path) {
  // Reads the whole log anew on each call. The documents are handed out along with the entries
  // because callers go on reading values through Root().
  std::vector<std::unique_ptr<TJSONDocument>> entries;
  std::ifstream file(Server().log);
  for (std::string line; std::getline(file, line);) {
    auto entry = std::make_unique<TJSONDocument>();
    entry->Parse(line);
    const TJSONValue* logged = entry->Root()->Find("path");
    if (logged && logged->Text() == path) entries.push_back(std::move(entry));
  }
  return entries;
}

// A null array gives an empty list, so a key missing from the log shows up as a failed match
// instead of a crash. Numbers come out as text too, such as "10" for a size.
std::vector<std::string> Texts(const TJSONValue* array) {
  std::vector<std::string> texts;
  if (array)
    for (const TJSONValue* item : array->Children()) texts.emplace_back(item->Text());
  return texts;
}

// The description of the error a reply carries; empty for a success.
std::string ReplyError(TSocketResponse& response) {
  // The default of true makes a reply that carries no success value count as a success.
  if (response.Result("success", Variant(true)).ToBool()) return {};
  EBaseError error(EBaseError::SplitText(response.Result("error").ToString()));
  return error.Description();
}

class StandInFrames : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    Log();  // made against the real system, before the variable is faked
    Server();
  }

  void SetUp() override {
    platform_.Overrides["ORVANDEL_ALLOW_PLAIN"] = "1";
    connection_.Open(Server().server.Port());
  }

  TWireTransport& Transport() { return connection_.Transport(); }

  // override_ refers to platform_ and so follows it. connection_ comes last and is destroyed
  // first, while the override still holds.
  test::EnvPlatform platform_;
  TPlatformOverride override_{platform_};
  test::TestConnection connection_;
};

TEST_F(StandInFrames, SendsTwoAttachmentsFromMemoryAndATemporaryFile) {
  // Declared outside the block so that the path can still be checked once the request is gone.
  std::string file;
  {
    TSocketRequest request(&Transport());
    request.SetRequest("/mail/send");
    request.SetTransactionID(42);
    request.AddParam("CLS", Variant("SYS$DOC"));
    request.AddParam("CHECKIN", Variant(true));
    request.AddParam("VER", Variant(std::int64_t(3)));
    request.GetData()->Add(new TMemoryStream("0123456789"), false, true, {}, {}, {}, false,
                           "memory");
    TLargeData* spooled = request.GetData()->Add(true, "file");
    // 300 blocks of 1000 bytes make 300000 bytes; with the 10 bytes held in memory the total is
    // the 300010 expected below.
    const std::string block(1000, 'x');
    for (int i = 0; i < 300; ++i) spooled->GetStream()->WriteBuffer(block);
    file = spooled->GetFilePath();
    ASSERT_TRUE(std::filesystem::exists(file));

    TSocketResponse response(&Transport());
    connection_.Exchange(request, response);
    EXPECT_THAT(ReplyError(response), HasSubstr(kNotSupported));
    EXPECT_EQ(request.GetData()->Size(), 300010);
  }
  EXPECT_FALSE(std::filesystem::exists(file)) << "the temporary file goes with the request";

  // Exactly one entry can be expected because the other test skips /mail/send through
  // kNotSentByThisClient.
  auto entries = LogEntries("/mail/send");
  ASSERT_EQ(entries.size(), 1u);
  const TJSONValue* entry = entries[0]->Root();
  EXPECT_THAT(Texts(entry->Find("attachments")), ElementsAre("10", "300000"));
  EXPECT_THAT(Texts(entry->Find("params")), ElementsAre("CLS", "CHECKIN", "VER"));
  // The kinds follow the type each Variant was made from; the cast to std::int64_t above is what
  // gives VER its int64.
  EXPECT_THAT(Texts(entry->Find("kinds")), ElementsAre("string", "bool", "int64"));
  EXPECT_EQ(entry->Find("tid")->Text(), "42");
  EXPECT_EQ(entry->Find("cid")->Text(), "7");
  EXPECT_EQ(entry->Find("sid")->Text(), std::to_string(connection_.ServerConnectionID()));
}

TEST_F(StandInFrames, AnswersEveryPathThisClientSends) {
  // Sends one request on the fixture's connection. The request ends with the call, while the reply
  // is handed to the caller to examine.
  auto post = [this](std::string_view path, auto&& fill) {
    TSocketRequest request(&Transport());
    request.SetRequest(std::string(path));
    fill(request);
    auto response = std::make_unique<TSocketResponse>(&Transport());
    connection_.Exchange(request, *response);
    return response;
  };

  // Has to come first: the paths below go over the same connection and would otherwise be answered
  // with "Not logged in".
  auto login = post("/login", [](TSocketRequest& request) {
    request.AddParam("username", Variant("root"));
    request.AddParam("password", Variant(CryptPassword("demo-root")));
    request.AddParam("APP_TYP", Variant("orvandel.cmd"));
  });
  ASSERT_EQ(ReplyError(*login), "");
  ASSERT_TRUE(login->Result("loginSuccess").ToBool());
  EXPECT_EQ(login->GetData()->Count(), 2) << "the user's row and groups";

  std::vector<std::string> served, notServed;
  for (const TRequestMapping& row : RequestTable()) {
    // /logout would end the login in the middle of the table, so it is sent by hand after the
    // loop.
    if (kNotSentByThisClient.contains(row.Name) || row.Name == "/logout") continue;
    std::unique_ptr<TSocketResponse> reply;
    ASSERT_NO_THROW(reply = post(row.Name, [](TSocketRequest&) {})) << row.Name;
    // The requests carry no parameters, so errors about their content are expected. Only an
    // unknown path or a lost login fails the test; any answer other than "not supported" counts as
    // served.
    const std::string error = ReplyError(*reply);
    EXPECT_THAT(error, testing::Not(HasSubstr("Unknown request"))) << row.Name;
    EXPECT_THAT(error, testing::Not(HasSubstr("Not logged in"))) << row.Name;
    (error.find(kNotSupported) == std::string::npos ? served : notServed).emplace_back(row.Name);
  }
  auto logout = post("/logout", [](TSocketRequest&) {});
  EXPECT_EQ(ReplyError(*logout), "");
  served.emplace_back("/logout");

  std::cout << "Paths the stand-in serves (" << served.size() << "):";
  for (const std::string& path : served) std::cout << ' ' << path;
  std::cout << "\nPaths the stand-in does not serve yet (" << notServed.size() << "):";
  for (const std::string& path : notServed) std::cout << ' ' << path;
  std::cout << std::endl;
  // Each table row must land in one of the two lists or in kNotSentByThisClient. A name in that
  // set without a row in the table would break the sum as well.
  EXPECT_EQ(served.size() + notServed.size(), RequestTable().size() - kNotSentByThisClient.size());
  for (const char* path : {"/login", "/keepalive", "/sessions/read", "/license/server/info"})
    EXPECT_THAT(served, testing::Contains(path));
}

}  // namespace
}  // namespace orv
