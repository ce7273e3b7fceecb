// Management, Generator and Generators as an administrator's script sees
// them, each test on a stand-in of its own (TLS) with the seed
// tests/fixtures/generators: the generators SEQ (100 by 1) and SEQ2 (7 by 10,
// with code), the administrator "root" and the user "demo".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/api/script_api_harness.h"
#include "client/documents/storage.h"
#include "client/documents/system_generator.h"
#include "client/main_road_standin.h"
#include "client/records/grantees.h"
#include "client/runtime/script_prelude.h"
#include "client/seeded_definitions.h"
#include "client/session/session.h"
#include "client/v8/type_helper.h"
#include "common/variant_utils.h"

namespace orv::api_test {
namespace {

constexpr const char* kSeed = ORV_FIXTURES_DIR "/generators/seed";
constexpr const char* kOrders = "0000000000000000000000000000C001";

class ScriptManagementTest : public testing::Test {
 protected:
  // The certificates are asked for before the first fixture is built, as its members already need
  // the path of the CA file.
  static void SetUpTestSuite() { test::TestCertificates(); }

  ScriptManagementTest() {
    // The members are built before this body runs, so the server is up and the CA variable is set
    // when the login connects.
    session_ = test::LogInFacade(server_, "root", "root");
    harness_ = std::make_unique<TScriptApiHarness>(session_.get());
    // The session gets a plain pointer to a context that the harness owns. It has to be set before
    // JSEvaluateGenerators() below.
    session_->_js_context = &harness_->context();
    h().Eval<void>(ScriptPrelude(false));
    h().Eval<void>("globalThis.generators = {}");  // as the context's aliases make it
    session_->JSEvaluateGenerators();
  }
  ~ScriptManagementTest() override {
    // The pointer is cleared first, so that the session does not keep the address of a context
    // that the next line destroys. The harness then goes before the session, whose pointer it was
    // given.
    session_->_js_context = nullptr;
    harness_.reset();
    session_.reset();
  }

  TScriptApiHarness& h() { return *harness_; }
  // Counts what the server has received at this path since the test began, so a second request of
  // the same kind is expected as 2 and not as 1.
  std::size_t Count(const std::string& path) const {
    return test::RequestsTo(server_, path).size();
  }
  template <class T>
  T* Native(const char* expression) {
    // Takes the native object out of the script value. The tests compare the pointer with the
    // session's own and do not free it.
    return TTypeHelper::VariantAsObject<T>(h().Eval<Variant>(expression));
  }

  // Members are built in the order of declaration and destroyed in reverse. The variables
  // therefore come before the server and the session, and hold until both are gone.
  test::ScopedEnv certFile_{"SSL_CERT_FILE", test::TestCertificates().ca};
  test::ScopedEnv certDir_{"SSL_CERT_DIR", std::nullopt};
  test::SeededStandIn server_{kSeed, {{"ORDERS", kOrders}}, "root"};
  std::unique_ptr<TSession> session_;
  std::unique_ptr<TScriptApiHarness> harness_;
};

TEST_F(ScriptManagementTest, TheListsAreTheSessionsOwnAndTheSameAtEveryRead) {
  // In script === compares identity, so a getter that wrapped the list anew at each read would
  // fail here.
  EXPECT_TRUE(h().Eval<bool>("Management.storages === Management.storages"));
  EXPECT_TRUE(h().Eval<bool>("Management.generators === Management.generators"));
  EXPECT_TRUE(h().Eval<bool>("Management.users === Management.users"));
  // Equal pointers show that the script works on the session's list itself and not on a copy.
  EXPECT_EQ(Native<TDataClassStorages>("Management.storages"), session_->GetStorages());
  EXPECT_EQ(Native<TSystemGenerators>("Management.generators"),
            session_->GetSystemGenerators());
  EXPECT_EQ(Native<TGrantees>("Management.users"), session_->GetUsers());
  EXPECT_EQ(Native<TGrantees>("Management.groups"), session_->GetGroups());
  EXPECT_TRUE(h().Eval<bool>("Management.users instanceof __grantees"));
  EXPECT_TRUE(h().Eval<bool>("Management.groups instanceof __grantees"));
  EXPECT_EQ(h().Eval<std::int32_t>("Management.users.length"), 2) << "root and demo";
  EXPECT_TRUE(h().Eval<bool>("Management.users[1] instanceof __grantee"));

  // The storage list's own members work on it.
  const std::int32_t before = session_->GetStorages()->Count();
  h().Eval<void>(
      "globalThis.s = Management.storages.add(); s.name = 'ARCHIVE1';"
      "s.dataStorage.userName = 'db'; s.save();");
  // The edits before save() send no add request of their own: exactly one arrives.
  EXPECT_EQ(Count("/storage/add"), 1u);
  EXPECT_EQ(session_->GetStorages()->Count(), before + 1);
  EXPECT_EQ(h().Eval<std::int32_t>("Management.storages.length"), before + 1);
}

TEST_F(ScriptManagementTest, UserOfTheStorageViewsIsTheUserName) {
  h().Eval<void>("globalThis.s = Management.storages.add()");
  // The same steps run for both views; the trace names the view in a failure.
  for (const char* view : {"s.dataStorage", "s.fileStorage"}) {
    SCOPED_TRACE(view);
    const std::string v = view;
    // Written under one name and read under the other, then the other way round, so both must
    // share one value.
    h().Eval<void>(v + ".userName = 'alice'");
    EXPECT_EQ(h().Eval<std::string>(v + ".user"), "alice");
    h().Eval<void>(v + ".user = 'bob'");
    EXPECT_EQ(h().Eval<std::string>(v + ".userName"), "bob");
    EXPECT_EQ(h().Eval<std::string>(v + ".user"), "bob");
    // Object.keys lists only an object's own enumerable properties, so the second name must not
    // show up when a script walks over the view.
    EXPECT_FALSE(h().Eval<bool>("Object.keys(" + v + ").includes('user')"));
  }
  EXPECT_EQ(h().Eval<std::string>("s.dataStorage.user + '|' + s.fileStorage.user"), "bob|bob");
}

TEST_F(ScriptManagementTest, GeneratorMembersReadWriteAndReachTheServer) {
  TSystemGenerators& list = *session_->GetSystemGenerators();
  // The test stops here if this fails, because the checks below address the generators by index.
  ASSERT_EQ(list.Get(0)->GetName(), "SEQ");
  // A constructor may return an existing object in place of a new one. Here new looks the name up
  // and hands out the list's own object.
  EXPECT_TRUE(h().Eval<bool>("new Generator('SEQ') === Management.generators[0]"));
  // All values are joined into one text, so numbers and booleans are compared in their script
  // spelling.
  EXPECT_EQ(h().Eval<std::string>(
                "(g => [g.name, g.startWith, g.incrementBy, g.isChanged,"
                "       g.code.startsWith('class SEQ2')].join('|'))(Management.generators[1])"),
            "SEQ2|7|10|false|true");
  EXPECT_EQ(h().Eval<std::int32_t>("Management.generators.length"), 2);
  EXPECT_EQ(h().Eval<std::string>("[...Management.generators].map(g => g.name).join()"),
            "SEQ,SEQ2");

  // A new generator, saved.
  h().Eval<void>(
      "globalThis.n = Management.generators.add();"
      "n.name = 'SEQ3'; n.startWith = 5; n.incrementBy = 2; n.code = '';");
  EXPECT_TRUE(h().Eval<bool>("n.isChanged"));
  // The new generator is in the list before it has been saved.
  EXPECT_EQ(h().Eval<std::int32_t>("Management.generators.length"), 3);
  h().Eval<void>("n.save()");
  EXPECT_EQ(Count("/generator/add"), 1u);
  EXPECT_FALSE(h().Eval<bool>("Management.generators[2].isChanged"));
  // The first value is the start, 5. The next line asks through the list and gets 5 + 2 = 7, so
  // both ways draw on one sequence.
  EXPECT_EQ(h().Eval<std::int32_t>("new Generator('SEQ3').nextValue()"), 5);
  EXPECT_EQ(h().Eval<std::int32_t>("Management.generators[2].nextValue()"), 7);

  // Cancel drops an unsaved change.
  h().Eval<void>("globalThis.g = Management.generators[0]; g.incrementBy = 50;");
  EXPECT_TRUE(h().Eval<bool>("g.isChanged"));
  h().Eval<void>("g.cancel()");
  // The increment is back at the seeded 1.
  EXPECT_EQ(h().Eval<std::string>("g.incrementBy + '|' + g.isChanged"), "1|false");

  // Reset restarts the sequence on the server; the record keeps its start.
  h().Eval<void>("g.reset(100)");
  // A single edit request has arrived by now, the one from reset(); the cancelled change sent
  // none.
  EXPECT_EQ(Count("/generator/edit"), 1u);
  EXPECT_EQ(h().Eval<std::int32_t>("g.nextValue()"), 100);
  // The sequence goes on from the new start with the old increment: 100 + 1.
  EXPECT_EQ(h().Eval<std::int32_t>("g.nextValue()"), 101);
  EXPECT_EQ(h().Eval<std::int32_t>("g.startWith"), 100);

  // Deleting by index, with the method and with the operator.
  h().Eval<void>("Management.generators.delete(2)");
  EXPECT_EQ(Count("/generator/delete"), 1u);
  // The native list has lost the generator too, not only the script's view of it.
  EXPECT_EQ(list.GetByName("SEQ3"), nullptr);
  EXPECT_EQ(h().Eval<std::int32_t>("Management.generators.length"), 2);
  // Index 1 is SEQ2. The operator has to send a delete request like the method does, which makes
  // two in total.
  EXPECT_TRUE(h().Eval<bool>("delete Management.generators[1]"));
  EXPECT_EQ(Count("/generator/delete"), 2u);
  EXPECT_EQ(h().Eval<std::string>("[...Management.generators].map(g => g.name).join()"), "SEQ");
  // One generator is left, so index 5 is out of range. Only the fact that an error is raised is
  // checked, not its text.
  EXPECT_FALSE(h().Thrown("Management.generators.delete(5)").empty());
}

TEST_F(ScriptManagementTest, TheRefusalsKeepTheirTexts) {
  // An unknown name is an error and does not create a generator; that is what
  // Management.generators.add() is for.
  EXPECT_EQ(h().Thrown("new Generator('NOPE')"),
            "Generator NOPE does not exist. If you have just created or modified this "
            "generator, please restart the application.");
  EXPECT_EQ(h().Thrown("new Generators()"),
            "Cannot create \"Generators\" object on its own. Use Management.Generators instead.");
  EXPECT_EQ(h().Thrown("new Management()"),
            "Cannot create \"Management\" object on its own. Management has only static "
            "members.");
}

}  // namespace
}  // namespace orv::api_test
