// The search mask of a data class in the session's script context against
// the stand-in: the class script's search runs with the query, its record
// reaches the success callback and its rejection the error callback; a
// script name that is no identifier is refused before any evaluation.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "client/records/data_class.h"
#include "client/session/session_script.h"
#include "client/v8/engine.h"
#include "common/data/query.h"
#include "common/environment.h"
#include "client/scratch_home.h"
#include "common/exceptions.h"
#include "common/stub_data_class.h"
#include "communication/session_test_support.h"
#include "rtl/scratch_dir.h"

namespace orv::test {
namespace {

constexpr const char* kMainRoadSeed = ORV_SOURCE_DIR "/tools/standin/seed-main-road";
constexpr const char* kItemsDefinition =
    ORV_FIXTURES_DIR "/saved_searches/seed/classes/ITEMS.def";

// Two classes over the ITEMS layout: Found's search gives a new record of
// its own, Refused's search rejects.
constexpr const char* kFoundID = "00000000000000000000000000000501";
constexpr const char* kRefusedID = "00000000000000000000000000000502";
// Text to append to the seed's classes.json once its closing bracket is cut off. The leading comma
// continues the array, so the seed must list at least one class; the last line closes the array
// again. The IDs repeat kFoundID and kRefusedID and have to stay equal to them.
constexpr const char* kClasses = R"(,
  {"ID": "00000000000000000000000000000501", "NAME": "FOUND", "JSNAME": "Found",
   "LABEL": "Found", "FLAGS": 0},
  {"ID": "00000000000000000000000000000502", "NAME": "REFUSED", "JSNAME": "Refused",
   "LABEL": "Refused", "FLAGS": 0}
])";
// Names the new record after the type of its argument, so the test can tell from the record's NAME
// what search received: a query object gives "found object".
constexpr const char* kFoundScript =
    "  static async search(qry) { const r = new this(); r.name = `found ${typeof qry}`; return r; }\n";
constexpr const char* kRefusedScript =
    "  static async search(qry) { throw new Error('no search here'); }\n";

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The definition of ITEMS under another name.
std::string DefinitionOf(const std::string& name, const std::string& jsName) {
  // Both replacements are literal and case-sensitive. The closing "<" in the second pattern makes
  // it match the whole value Item and no longer name. Moving on by the length of the new text
  // keeps the inserted part from being searched again, which would loop forever if it contained
  // the pattern.
  std::string text = ReadText(kItemsDefinition);
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"ITEMS", name},
                                 std::pair<std::string, std::string>{"<jsName>Item<", "<jsName>" +
                                                                                          jsName + "<"}})
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
      text.replace(at, from.size(), to), at += to.size();
  return text;
}

// Both members stay empty until a callback runs, which is how Show knows when to stop waiting.
struct Outcome {
  std::optional<std::string> record;  // the found record's NAME
  std::optional<std::string> error;
};

// The server and its seed are built once for the suite, while the session, its script context and
// its cache directory are new for each test.
class SearchMask : public SessionTest {
 protected:
  static void SetUpTestSuite() {
    SessionTest::SetUpTestSuite();
    seed_ = std::make_unique<ScratchDir>();
    // The seed is copied because the next steps rewrite classes.json and add definitions; the
    // source tree stays as it is.
    std::filesystem::copy(kMainRoadSeed, seed_->path(), std::filesystem::copy_options::recursive);
    std::string classes = ReadText(*seed_ / "classes.json");
    // Cuts from the last bracket to the end, leaving an open array for kClasses to finish.
    classes.erase(classes.find_last_of(']'));
    // The old text was read before this line, since opening the stream empties the file. The
    // temporary stream closes at the end of the statement, so the file is complete when the server
    // starts.
    std::ofstream(*seed_ / "classes.json") << classes << kClasses;
    std::ofstream(*seed_ / "classes/FOUND.def") << DefinitionOf("FOUND", "Found");
    std::ofstream(*seed_ / "classes/REFUSED.def") << DefinitionOf("REFUSED", "Refused");
    server_ = std::make_unique<SessionStandIn>(std::vector<std::string>{}, seed_->path());
    // The administrator gives both classes their scripts.
    const ScopedEnv certFile{"SSL_CERT_FILE", TestCertificates().ca};
    RefPtr<TClientSession> root = New<TClientSession>();
    root->GranteeLogin(server_->System(), "root", CryptPassword("root"), kComputer, kComputerUID,
                       "orvandel.cmd");
    for (const auto& [name, id, jsName, script] :
         {std::tuple{"FOUND", kFoundID, "Found", kFoundScript},
          std::tuple{"REFUSED", kRefusedID, "Refused", kRefusedScript}}) {
      // A stub is enough here: it carries the name and ID that tell the call which class is meant.
      RefPtr<StubDataClass> target = New<StubDataClass>(name);
      target->SetID(id);
      root->DataClassSetMetadata(nullptr, target.get(), DefinitionOf(name, jsName), "", script);
    }
    root->GranteeLogOut();
  }
  static void TearDownTestSuite() {
    // The server goes first because it was started on the directory that seed_ removes.
    server_.reset();
    seed_.reset();
  }

  void SetUp() override {
    // Set before the session exists, so that its cache goes to this test's own directory.
    Environment().SetCacheRootDirDefault(cache_.path() + "/");
    session_ = std::make_unique<TSession>(
        [] { return RefPtr<ISession>(New<TClientSession>().get()); });
    ASSERT_TRUE(session_->Login(server_->System(), "root", "root", "orvandel.cmd", false));
    session_->JSEngineCreate();
    session_->JSExportClasses();
    session_->JSContextCreate(false);
  }
  void TearDown() override { session_.reset(); }

  // Shows the class's search mask and pumps until a callback ran.
  Outcome Show(const char* className, IQuery* query = nullptr) {
    TDataClass* dataClass = session_->GetDataClasses()->GetByName(className);
    if (!dataClass) throw std::runtime_error(std::string("no class ") + className);
    // Shared with both callbacks, which hold their own copies. If the wait below times out, a late
    // callback still writes to live memory.
    auto outcome = std::make_shared<Outcome>();
    dataClass->ShowSearchMask(
        query,
        [outcome](TDataRecord* record) {
          // A null record is written as a text, so a callback without a record differs from no
          // callback at all.
          outcome->record = record ? V2Str(record->GetValueByName("NAME")) : "<none>";
        },
        [outcome](TErrorData* error) {
          outcome->error = BridgeText(error->_error);
          error->_handled = true;
        });
    // The callbacks run while messages are processed here. After one minute Show returns with both
    // members empty, and the caller's assertion fails instead of the test hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!outcome->record && !outcome->error && std::chrono::steady_clock::now() < deadline)
      session_->JSContextProcessMessages(true);
    return *outcome;
  }

  static inline std::unique_ptr<ScratchDir> seed_;
  static inline std::unique_ptr<SessionStandIn> server_;
  ScratchDir cache_;
  std::unique_ptr<TSession> session_;
};

TEST_F(SearchMask, AResolvedSearchReachesTheSuccessCallbackWithItsRecord) {
  RefPtr<TQuery> query = New<TQuery>();
  const Outcome outcome = Show("FOUND", query.get());
  // The message is evaluated only when the check fails, so the empty optional is not read on
  // success.
  EXPECT_FALSE(outcome.error) << *outcome.error;
  ASSERT_TRUE(outcome.record);
  EXPECT_EQ(*outcome.record, "found object") << "the query is the argument";
}

TEST_F(SearchMask, ARejectedSearchReachesTheErrorCallback) {
  const Outcome outcome = Show("REFUSED");
  EXPECT_FALSE(outcome.record);
  ASSERT_TRUE(outcome.error);
  // Looks for the script's own words within the message, which may carry more text around them.
  EXPECT_NE(outcome.error->find("no search here"), std::string::npos) << *outcome.error;
}

TEST_F(SearchMask, AScriptNameThatIsNoIdentifierIsRefusedBeforeAnyEvaluation) {
  TDataClass* found = session_->GetDataClasses()->GetByName("FOUND");
  ASSERT_NE(found, nullptr);
  // Placed inside quoted script text, this name would end the string and the call and then assign
  // globalThis.hit. The last check looks for that global to show that none of it ran.
  found->SetValueByName("JSNAME", Variant(std::string("Found\");globalThis.hit=(\"")));
  bool called = false;
  // The refusal is thrown from the call itself and reaches neither callback.
  EXPECT_THROW(found->ShowSearchMask(
                   nullptr, [&](TDataRecord*) { called = true; },
                   [&](TErrorData*) { called = true; }),
               EClientError);
  // Drops the unsaved JSNAME from the class record before the session is used again.
  found->Cancel();
  EXPECT_FALSE(called);
  EXPECT_EQ(session_->JSEval<std::string>("/test/mask.js", "typeof globalThis.hit"), "undefined");
}

}  // namespace
}  // namespace orv::test

// The script engine is set up once for the process, around all the tests, which is why this
// program has its own main. The scratch home is made before the engine and, being a local, is
// removed after its cleanup.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const orv::test::ScratchHome home;
  orv::Tv8Engine::InitializeBridge();
  const int result = RUN_ALL_TESTS();
  orv::Tv8Engine::Cleanup();
  return result;
}
