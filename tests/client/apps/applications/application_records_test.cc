// "SYS$APP" records read through the session arrive as applications, against
// the stand-in with the main-road seed.
#include "client/apps/application.h"
#include "client/main_road_standin.h"
#include "client/records/data_class.h"
#include "client/session/session.h"

namespace orv::test {
namespace {

constexpr const char* kRunner = "00000000000000000000000000100000";

class ApplicationRecords : public SessionTest {
 protected:
  SessionStandIn server_{{}, kMainRoadSeed};
};

TEST_F(ApplicationRecords, GenericReadsOfTheApplicationClassMakeApplications) {
  std::unique_ptr<TSession> demo = LogInFacade(server_, "demo", "demo");
  IDataClass* apps = demo->GetAppDataClass();
  ASSERT_NE(apps, nullptr);

  RefPtr<TDataRecord> runner = demo->Get<TDataRecord>(apps, false, kRunner);
  ASSERT_TRUE(runner);
  auto* application = dynamic_cast<TApplication*>(runner.get());
  ASSERT_NE(application, nullptr) << "a record of \"SYS$APP\" is an application";
  EXPECT_EQ(application->GetName(), "System.Runner");
  EXPECT_EQ(application->GetAppClassName(), "Runner");
  // The record describes the application and is not a running one, although it has the same C++
  // type.
  EXPECT_FALSE(application->IsAppInstance());
  EXPECT_TRUE(application->IsSystemApplication());

  RefPtr<TDataRecords> list = demo->NewRecords<TDataRecords>(apps);
  ASSERT_NE(dynamic_cast<TApplications*>(list.get()), nullptr);
  list->Open();
  // More than one row is required, so that the loop below cannot pass on an empty or single-item
  // list.
  ASSERT_GT(list->Count(), 1);
  for (std::int32_t i = 0; i < list->Count(); ++i)
    EXPECT_NE(dynamic_cast<TApplication*>(static_cast<TRecords&>(*list).Get(i)), nullptr) << i;

  // Comes from the same list as the system applications, so being in the list says nothing about
  // that status.
  TApplication* hello = static_cast<TApplications*>(list.get())->GetByName("Samples.Hello");
  ASSERT_NE(hello, nullptr);
  EXPECT_FALSE(hello->IsSystemApplication());

  // The lookup of module resolution finds an application by its name.
  RefPtr<IApplication> found = demo->ApplicationCacheLookup("Tests.Text");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->GetName(), "Tests.Text");
  // An unknown name gives an empty pointer and does not throw.
  EXPECT_FALSE(demo->ApplicationCacheLookup("Tests.Missing"));

  // Another class keeps the generic record.
  TDataClass* classes = demo->GetDataClasses()->GetByName("SYS$CLASS");
  ASSERT_NE(classes, nullptr);
  RefPtr<TDataRecord> classRecord = demo->NewRecordOfClass(classes);
  EXPECT_EQ(dynamic_cast<TApplication*>(classRecord.get()), nullptr);

}

}  // namespace
}  // namespace orv::test
