// The class metadata cache against the stand-in server and its main-road
// seed: the bulk retrieval fills the class folders, and a second session on
// the same cache root asks only for what changed.
#include <filesystem>

#include "client/records/data_class.h"
#include "client/records/grantees.h"
#include "client/session/session.h"
#include "common/environment.h"
#include "communication/session_test_support.h"
#include "rtl/scratch_dir.h"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMainRoadSeed = ORV_SOURCE_DIR "/tools/standin/seed-main-road";

class ClassCacheStandIn : public SessionTest {
 protected:
  ClassCacheStandIn() : saved_(Environment().CacheRootDir()) {
    Environment().SetCacheRootDir(root_.path() + "/");
  }
  ~ClassCacheStandIn() override { Environment().SetCacheRootDir(saved_); }

  // A session facade over a socket session, its logged-in user loaded from
  // the login tables.
  std::unique_ptr<TSession> LogIn(const char* name, const char* password) {
    RefPtr<TClientSession> socket = New<TClientSession>();
    IDataArray tables = socket->GranteeLogin(server_.System(), name, CryptPassword(password),
                                             kComputer, kComputerUID, "orvandel.cmd");
    if (tables.empty()) throw std::runtime_error(std::string("login refused for ") + name);
    auto session = std::make_unique<TSession>(RefPtr<ISession>(socket.get()));
    RefPtr<TDataClass> granteeClass = TDataClass::CreateChickenEggGrantee(session.get());
    RefPtr<TUser> user = New<TUser>(session.get(), granteeClass.get(), nullptr);
    user->Load(tables[0].get(), 0, tables.size() > 1 ? tables[1].get() : nullptr);
    session->SetLoggedUser(RefPtr<IUser>(user.get()));
    return session;
  }

  std::vector<LoggedRequest> MetadataRequests() const {
    std::vector<LoggedRequest> requests;
    for (const LoggedRequest& request : server_.Requests())
      if (request.path == "/dataclass/metadata") requests.push_back(request);
    return requests;
  }

  static bool Has(const LoggedRequest& request, const char* key) {
    return std::find(request.params.begin(), request.params.end(), key) != request.params.end();
  }

  SessionStandIn server_{{}, kMainRoadSeed};
  ScratchDir root_;
  std::string saved_;
};

TEST_F(ClassCacheStandIn, ASecondSessionAsksOnlyForChanges) {
  {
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
  requests = MetadataRequests();
  ASSERT_EQ(requests.size(), 2u) << "no request for the class itself";
  EXPECT_TRUE(Has(requests[1], "MDAT"));
  EXPECT_FALSE(Has(requests[1], "ID"));
  EXPECT_EQ(requests[1].outcome, "ok");
}

}  // namespace
}  // namespace orv::test
