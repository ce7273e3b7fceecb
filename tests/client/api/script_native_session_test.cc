// A session's script context, logged in to the stand-in with the main-road
// seed: when the context goes, every library its scripts loaded is
// unloaded, also one whose object something still holds.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/api/classes/native_library_js.h"
#include "client/main_road_standin.h"
#include "client/session/session.h"
#include "client/session/session_script.h"
#include "client/v8/type_helper.h"
#include "common/environment.h"
#include "rtl/dynamic_library.h"

namespace orv::test {
namespace {

constexpr const char* kLibrary = ORV_NATIVE_TEST_LIBRARY;

TEST(ScriptNativeSession, DestroyingTheContextUnloadsItsLibraries) {
  TestCertificates();
  SessionStandIn server(std::vector<std::string>{}, kMainRoadSeed);
  ScopedEnv certFile{"SSL_CERT_FILE", TestCertificates().ca};
  ScopedEnv certDir{"SSL_CERT_DIR", std::nullopt};
  ScratchDir cache;
  Environment().SetCacheRootDirDefault(cache.path() + "/");
  TSession session([] { return RefPtr<ISession>(New<TClientSession>().get()); });
  session.SetIsCommandMode(true);
  ASSERT_TRUE(session.Login(server.System(), "demo", "demo", "orvandel.cmd", false));
  session.JSEngineCreate();
  session.JSExportClasses();
  session.JSContextCreate(false);

  const RefPtr<TLibraryJS> held(TTypeHelper::VariantAsObject<TLibraryJS>(
      session.JSEval<Variant>("/test/probe.js", "new Library('" + std::string(kLibrary) + "')")));
  ASSERT_TRUE(held);
  EXPECT_TRUE(IsDynamicLibraryLoaded(kLibrary));
  session.JSContextDestroy();
  EXPECT_EQ(held->Handle(), nullptr);
  EXPECT_FALSE(IsDynamicLibraryLoaded(kLibrary));
  session.JSEngineDestroy();
}

}  // namespace
}  // namespace orv::test
