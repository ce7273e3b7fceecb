// The report of missing translations to the script context, with a real
// engine.
#include <gtest/gtest.h>

#include "client/fake_session.h"
#include "client/records/localizations.h"
#include "client/session/session.h"
#include "client/v8/context.h"
#include "client/v8/engine_support.h"

namespace orv::test {
namespace {

// The engine tests' process runs over a fake system whose install folder has
// no class definitions, so the dictionaries are filled by hand here.
TEST(LocalizationReports, MissingTextsAreReportedOncePerObjectWhileLoggingIsOn) {
  RefPtr<FakeSession> fake = New<FakeSession>();
  TSession session_(RefPtr<ISession>(fake.get()));
  session_.SetLoggedUser(New<FakeUser>("alice", "0000000000000000000000000000AB01"));
  RefPtr<TObjectLocalization> orders = New<TObjectLocalization>(&session_, "ORDERS");
  orders->Set("title", "Bestellungen");
  RefPtr<TObjectLocalization> invoices = New<TObjectLocalization>(&session_, "INVOICES");
  engine_test::WithContext([&](engine_test::EngineRun& run) {
    // Any use of the localization class would mark the script's global.
    run.Eval<bool>(
        "globalThis.Localization = new Proxy({}, { get() { globalThis.touched = true; "
        "return () => []; } }); true");
    session_._js_context = &run.context();

    orders->Get("missing");
    EXPECT_TRUE(run.log.errors.empty()) << "logging is off";

    session_.SetEnableLocalizationLogging(true);
    EXPECT_FALSE(session_.EnableLocalizationLogging()) << "a user outside developer mode";
    session_.SetDeveloperMode(true);
    session_.SetEnableLocalizationLogging(true);
    EXPECT_EQ(orders->Get("title"), "Bestellungen");
    EXPECT_EQ(orders->Get("missing"), "missing");
    EXPECT_EQ(orders->Get("missing"), "missing");
    EXPECT_EQ(invoices->Get("missing"), "missing");

    ASSERT_EQ(run.log.errors.size(), 2u) << "once per object and identifier";
    EXPECT_EQ(run.log.errors[0].kind, 1);
    EXPECT_EQ(run.log.errors[0].message,
              "ORDERS resource string 'missing' does not have translation. Double-click to add "
              "localization. Use Localization app to translate it.");
    EXPECT_NE(run.log.errors[0].action_type, 0) << "the report carries its action";
    EXPECT_EQ(run.log.errors[1].message.substr(0, 9), "INVOICES ");
    EXPECT_FALSE(run.Eval<bool>("globalThis.touched === true")) << "the action was not run";
    session_._js_context = nullptr;
  });
  EXPECT_TRUE(fake->Log().empty());
}

}  // namespace
}  // namespace orv::test
