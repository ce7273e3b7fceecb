// The class metadata cache against the stand-in server and its main-road
// seed: the bulk retrieval fills the class folders, and a second session on
// the same cache root asks only for what changed.
#include <filesystem>

#include "client/records/data_class.h"
#include "client/records/grantees.h"
#include "client/session/session.h"
#include "common/environment.h"
#include "client/main_road_standin.h"
#include "rtl/scratch_dir.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// Moves the cache root, which lives outside the fixture, to a scratch folder for one test and puts
// the old value back, so neither test data nor the setting leaks into later tests.
class ClassCacheStandIn : public SessionTest {
 protected:
  ClassCacheStandIn() : saved_(Environment().CacheRootDir()) {
    Environment().SetCacheRootDir(root_.path() + "/");
  }
  // Runs before the members are destroyed, so the setting no longer points at the scratch folder
  // when root_ goes away.
  ~ClassCacheStandIn() override { Environment().SetCacheRootDir(saved_); }

  std::unique_ptr<TSession> LogIn(const char* name, const char* password) {
    return LogInFacade(server_, name, password);
  }

  std::vector<LoggedRequest> MetadataRequests() const {
    return RequestsTo(server_, "/dataclass/metadata");
  }

  // Compares whole entries with the key, so it shows that a parameter was sent but not its value.
  static bool Has(const LoggedRequest& request, const char* key) {
    return std::find(request.params.begin(), request.params.end(), key) != request.params.end();
  }

  SessionStandIn server_{{}, kMainRoadSeed};
  ScratchDir root_;
  std::string saved_;
};

TEST_F(ClassCacheStandIn, ASecondSessionAsksOnlyForChanges) {
  {
    // This session ends with the block, so what the second one finds comes from the files and not
    // from objects in memory.
    std::unique_ptr<TSession> first = LogIn("root", "root");
    TDataClass* app = first->GetDataClasses()->GetByName("SYS$APP");
    ASSERT_NE(app, nullptr);
    app->GetDefinition();
    const std::string folder = app->CacheDir();
    EXPECT_EQ(folder, Environment().ClassRootDir() + "/SYS$APP/");
    for (const char* file : {"class.xml", "layout.js", "script.js"})
      EXPECT_TRUE(fs::exists(folder + file)) << file;
    EXPECT_TRUE(fs::exists(Environment().ClassRootDir() + "/$cache"));
  }
  std::vector<LoggedRequest> requests = MetadataRequests();
  ASSERT_EQ(requests.size(), 1u) << "one bulk retrieval; the files were current";
  EXPECT_FALSE(Has(requests[0], "MDAT"));
  EXPECT_FALSE(Has(requests[0], "ID"));

  std::unique_ptr<TSession> second = LogIn("demo", "demo");
  TDataClass* app = second->GetDataClasses()->GetByName("SYS$APP");
  ASSERT_NE(app, nullptr);
  app->GetDefinition();
  // The server keeps one list for both sessions: index 0 is the first session's request, index 1
  // the second's.
  requests = MetadataRequests();
  ASSERT_EQ(requests.size(), 2u) << "no request for the class itself";
  EXPECT_TRUE(Has(requests[1], "MDAT"));
  EXPECT_FALSE(Has(requests[1], "ID"));
  EXPECT_EQ(requests[1].outcome, "ok");
}

}  // namespace
}  // namespace orv::test
