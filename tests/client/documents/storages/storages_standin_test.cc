// Storages against the stand-in server and its main-road seed: the keys of
// a storage add, the right "s", and the session's class-storage list.
#include <algorithm>

#include "client/documents/storage.h"
#include "client/records/data_class.h"
#include "client/records/grantees.h"
#include "client/records/security.h"
#include "client/session/session.h"
#include "client/main_road_standin.h"

namespace orv::test {
namespace {

// GoogleTest builds a new fixture for each test, so server_ starts with a fresh request log and
// freshly seeded data. Counts such as "one add" therefore hold whatever the other test did.
class StoragesStandIn : public SessionTest {
 protected:
  std::unique_ptr<TSession> LogIn(const char* name, const char* password) {
    return LogInFacade(server_, name, password);
  }

  // The test:: qualifier is needed: inside the class the plain name finds this member, which hides
  // the namespace function of the same name.
  std::vector<LoggedRequest> RequestsTo(const std::string& path) const {
    return test::RequestsTo(server_, path);
  }

  SessionStandIn server_{{}, kMainRoadSeed};
};

TEST_F(StoragesStandIn, AStorageAddSendsItsTwentyKeysInOrder) {
  std::unique_ptr<TSession> root = LogIn("root", "root");
  TDataClassStorages* storages = root->GetStorages();
  ASSERT_GT(storages->Count(), 0);
  RefPtr<IStorage> added = storages->AddStorage();
  added->SetName("ARCHIVE1");
  added->GetDataStorage()->SetPassword("db-secret");
  static_cast<TDataClassStorage*>(added.get())->Save();
  const std::vector<LoggedRequest> adds = RequestsTo("/storage/add");
  ASSERT_EQ(adds.size(), 1u);
  EXPECT_EQ(adds[0].outcome, "ok");
  const std::vector<std::string> keys = {
      "ID",     "TYP",    "NAME",   "LABEL",  "DESCRIPTION", "REPLG",    "READONLY",
      "OPT",    "DSNAME", "DSHOST", "DSUSER", "DSPWD",       "DSCHARSET", "DSUTC",
      "DSDRIVER", "FSNAME", "FSHOST", "FSUSER", "FSPWD",     "FSDRIVER"};
  std::vector<std::string> sent;
  // Filtering the request rather than the expected list lets other parameters through, yet a
  // missing, repeated or reordered key still makes the two vectors differ.
  for (const std::string& key : adds[0].params)
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) sent.push_back(key);
  EXPECT_EQ(sent, keys);

  // The session's class storages ask with an empty "CLS".
  TDataClassStorages* assignments = root->GetDataClassStorages();
  EXPECT_TRUE(assignments->IsClassStorages());
  // (Record loads since login may have read them already: once per session.)
  const std::vector<LoggedRequest> reads = RequestsTo("/storage/read");
  // The pointers refer to elements of reads, which is const and outlives both vectors, so they
  // stay valid.
  std::vector<const LoggedRequest*> classReads, plainReads;
  for (const LoggedRequest& read : reads) {
    const bool withClass = std::count(read.params.begin(), read.params.end(), "CLS") == 1;
    (withClass ? classReads : plainReads).push_back(&read);
  }
  // An ASSERT, since the element is dereferenced below and an empty vector must end the test
  // first.
  ASSERT_EQ(classReads.size(), 1u);
  EXPECT_EQ(plainReads.size(), 1u);
  EXPECT_EQ(classReads[0]->outcome, "ok");
}

TEST_F(StoragesStandIn, APlainUserMayNotManageStorages) {
  std::unique_ptr<TSession> demo = LogIn("demo", "demo");
  TDataClassStorages* storages = demo->GetStorages();
  // Taken after the login and GetStorages, so requests made there do not count. From here on even
  // Count() must be answered without a request.
  const std::size_t before = server_.Requests().size();
  EXPECT_THROW(storages->AddStorage(), EAccessDenied);
  ASSERT_GT(storages->Count(), 0);
  EXPECT_THROW(storages->GetObject(0)->Delete(), EAccessDenied);
  EXPECT_EQ(server_.Requests().size(), before) << "nothing sent";
}

}  // namespace
}  // namespace orv::test
