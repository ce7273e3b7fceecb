// The settings storages as scripts see them: typed values in the settings
// root, the key the UI keeps, named access and enumeration, defaults,
// application prefixes and their clearing, the in-memory stores of
// sessions and applications, and the program's own nodes out of reach.
#include <gtest/gtest.h>

#include "client/api/script_api_harness.h"
#include "client/api/classes/storages_js.h"
#include "common/cipher_keys.h"
#include "common/limit_settings.h"
#include "common/registry.h"
#include "common/settings.h"

namespace orv::api_test {
namespace {

// Every test starts from an empty settings root.
class ScriptStorages : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings()->Clear();
    // The globals the script prelude sets from the environment class.
    api.Eval<void>(
        "globalThis.localStorage = Environment.localStorage;"
        "globalThis.sessionStorage = Environment.sessionStorage;"
        "globalThis.serverStorage = Environment.serverStorage;");
  }
  void TearDown() override { Settings()->Clear(); }

  // The raw text of a value of the root node (null: absent).
  static std::optional<std::string> Raw(std::string_view name) {
    return Settings()->IniFile().ReadString(Settings()->KeyPath(), name);
  }
  static std::string SecurityKey() {
    return Settings()->KeyPath() + "\\" + std::string(kSecuritySettingsName);
  }

  TScriptApiHarness api;
};

TEST_F(ScriptStorages, LocalValuesAreTypedInTheSettingsRoot) {
  api.Eval<void>(
      "localStorage.setItem('text', 'plain'); localStorage.setItem('flag', true);"
      "localStorage.setItem('count', 42); localStorage.setItem('ratio', 2.5);"
      "localStorage.setItem('when', new Date(2024, 0, 31, 12, 30));");
  EXPECT_EQ(Raw("text"), "plain");
  EXPECT_EQ(Raw("flag"), "#B:True");
  EXPECT_EQ(Raw("count"), "#N:42");
  EXPECT_EQ(Raw("ratio"), "#F:2.5");
  ASSERT_TRUE(Raw("when").has_value());
  EXPECT_EQ(Raw("when")->rfind("#D:31.1.2024", 0), 0u) << *Raw("when");
  // They come back with their types, through getItem and by name.
  EXPECT_TRUE(api.Eval<bool>("localStorage.getItem('flag') === true"));
  EXPECT_TRUE(api.Eval<bool>("localStorage.count === 42"));
  EXPECT_TRUE(api.Eval<bool>("localStorage.ratio === 2.5"));
  EXPECT_TRUE(api.Eval<bool>("localStorage.when instanceof Date"));
  EXPECT_TRUE(api.Eval<bool>("localStorage['text'] === 'plain'"));
  // The constructor's argument selects nothing: one store.
  EXPECT_TRUE(api.Eval<bool>("new LocalStorage('other').getItem('count') === 42"));
  EXPECT_TRUE(api.Eval<bool>("UI.localStorage.getItem('count') === 42"));
}

TEST_F(ScriptStorages, GetItemGivesTheDefaultOnlyForMissingKeys) {
  api.Eval<void>("localStorage.setItem('empty', '')");
  for (const char* store : {"localStorage", "sessionStorage", "serverStorage"}) {
    SCOPED_TRACE(store);
    const std::string s = std::string("Environment.") + store;
    EXPECT_TRUE(api.Eval<bool>(s + ".getItem('missing') === undefined"));
    EXPECT_TRUE(api.Eval<bool>(s + ".getItem('missing', 7) === 7"));
    EXPECT_TRUE(api.Eval<bool>(s + ".missing === undefined"));
  }
  EXPECT_TRUE(api.Eval<bool>("localStorage.getItem('empty', 7) === ''"));
}

TEST_F(ScriptStorages, RemoveItemKeepsTheComponentsPositionsOfTheLocalStore) {
  api.Eval<void>("localStorage.setItem('UI.ComponentsPositions', 'layout')");
  api.Eval<void>("localStorage.removeItem('UI.ComponentsPositions')");
  EXPECT_EQ(Raw("UI.ComponentsPositions"), "layout");
  // Another letter case is another key for the rule (the registry matches it).
  api.Eval<void>("localStorage.removeItem('ui.componentspositions')");
  EXPECT_EQ(Raw("UI.ComponentsPositions"), std::nullopt);

  api.Eval<void>(
      "sessionStorage.setItem('UI.ComponentsPositions', 'layout');"
      "sessionStorage.removeItem('UI.ComponentsPositions')");
  EXPECT_TRUE(api.Eval<bool>("sessionStorage.getItem('UI.ComponentsPositions') === undefined"));
}

TEST_F(ScriptStorages, NamesReadWriteAndEnumerateWhileMembersWin) {
  api.Eval<void>("localStorage.alpha = 'a'; localStorage.setItem('beta', 'b')");
  EXPECT_EQ(Raw("alpha"), "a");
  EXPECT_EQ(api.Eval<std::string>("Object.keys(localStorage).join(',')"), "alpha,beta");
  // A stored name never hides a member.
  api.Eval<void>("localStorage.setItem('getItem', 'shadow')");
  EXPECT_EQ(api.Eval<std::string>("typeof localStorage.getItem"), "function");
  EXPECT_EQ(api.Eval<std::string>("localStorage.getItem('getItem')"), "shadow");

  api.Eval<void>("sessionStorage.one = 1; serverStorage.two = 2");
  EXPECT_EQ(api.Eval<std::string>("Object.keys(sessionStorage).join(',')"), "one");
  EXPECT_EQ(api.Eval<std::string>("Object.keys(serverStorage).join(',')"), "two");
  EXPECT_TRUE(api.session().session_settings->GetValue("one") == 1);
  EXPECT_TRUE(api.session().server_settings->GetValue("two") == 2);
  EXPECT_EQ(api.Eval<std::string>("typeof serverStorage.clear"), "undefined");
}

// What would read back as another value, or reach another key, is refused
// naming the store (and the key), on setItem and by name, and nothing is
// stored: Infinity and NaN (a typed text reads them back as null), a
// BigInt beyond 64 bits (its low bits would arrive), the date-time 0 in the
// session's store (it reads back as null), a name holding a lone surrogate
// (U+FFFD would arrive in its place).
TEST_F(ScriptStorages, WhatWouldReadBackAsAnotherIsRefusedNamingTheStore) {
  struct Case {
    const char* store;
    const char* use;
    const char* refusal;
  } const cases[] = {
      {"localStorage", "setItem('k', Infinity)",
       "LocalStorage cannot keep the number value of the key \"k\": it keeps finite numbers only"},
      {"serverStorage", "k = -Infinity",
       "ServerStorage cannot keep the number value of the key \"k\": it keeps finite numbers only"},
      {"localStorage", "k = NaN", "LocalStorage cannot keep the number value of the key \"k\""},
      {"localStorage", "k = 2n ** 64n",
       "LocalStorage cannot keep the bigint value of the key \"k\": it does not fit 64 bits"},
      {"sessionStorage", "k = -(2n ** 70n)",
       "SessionStorage cannot keep the bigint value of the key \"k\": it does not fit 64 bits"},
      {"sessionStorage", "setItem('k', new Date(Date.UTC(1899, 11, 30)))",
       "SessionStorage cannot keep the Date value of the key \"k\": that instant reads back as "
       "null"},
      {"sessionStorage", "k = new Date(Date.UTC(1899, 11, 30))",
       "SessionStorage cannot keep the Date value of the key \"k\""},
      {"localStorage", "['\\ud800k'] = 'one'",
       "LocalStorage cannot take the key \"\xEF\xBF\xBDk\": it holds the lone surrogate U+D800 at "
       "0, which no stored text can carry"},
      {"serverStorage", "['k\\udbff'] = 'one'", "ServerStorage cannot take the key \"k"},
      {"sessionStorage", "['\\udc00k']", "SessionStorage cannot take the key \"\xEF\xBF\xBDk\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.store) + "." + c.use);
    const std::string use = std::string(c.store) + (c.use[0] == '[' ? "" : ".") + c.use;
    EXPECT_EQ(api.Thrown(use).rfind(c.refusal, 0), 0u) << api.Thrown(use);
  }
  EXPECT_EQ(api.Eval<std::string>("Object.keys(localStorage).join()"), "");
  EXPECT_EQ(api.Eval<std::string>("Object.keys(sessionStorage).join()"), "");
  EXPECT_EQ(api.Eval<std::string>("Object.keys(serverStorage).join()"), "");
  // What reads back as given is kept.
  api.Eval<void>("sessionStorage.k = new Date(Date.UTC(1899, 11, 29)); localStorage.k = 2n ** 63n - 1n;"
                 "serverStorage.k = -0.5; localStorage['\\ufffdk'] = 'whole'");
  EXPECT_TRUE(api.Eval<bool>("sessionStorage.k.getTime() === Date.UTC(1899, 11, 29)"));
  EXPECT_EQ(api.Eval<std::string>("String(localStorage.k)"), "9223372036854775807");
  EXPECT_TRUE(api.Eval<bool>("serverStorage.k === -0.5"));
  EXPECT_TRUE(api.Eval<bool>("localStorage['\\ufffdk'] === 'whole'"));
}

TEST_F(ScriptStorages, ApplicationPrefixesAndTheirClear) {
  api.Eval<void>("localStorage.setItem('shared', 1)");
  api.Give("appStorage", New<TLocalStorageJS>("Sales.Report"));
  api.Give("otherStorage", New<TLocalStorageJS>("Sales.Other"));
  api.Eval<void>("appStorage.setItem('k', 'v'); appStorage.named = 'n'; otherStorage.k = 'o'");
  EXPECT_EQ(Raw("Sales.Report.k"), "v");
  EXPECT_EQ(Raw("Sales.Report.named"), "n");
  EXPECT_TRUE(api.Eval<bool>("appStorage.k === 'v' && appStorage.getItem('named') === 'n'"));
  // Enumeration lists every name of the root.
  EXPECT_EQ(api.Eval<std::string>("Object.keys(appStorage).join(',')"),
            "Sales.Other.k,Sales.Report.k,Sales.Report.named,shared");

  // An application's clear erases its own names only.
  api.Eval<void>("appStorage.clear()");
  EXPECT_EQ(Raw("Sales.Report.k"), std::nullopt);
  EXPECT_EQ(Raw("Sales.Report.named"), std::nullopt);
  EXPECT_EQ(Raw("Sales.Other.k"), "o");
  EXPECT_EQ(Raw("shared"), "#N:1");
  // The program's clear erases every value of the root.
  api.Eval<void>("localStorage.clear()");
  EXPECT_EQ(api.Eval<std::string>("Object.keys(localStorage).join(',')"), "");
}

TEST_F(ScriptStorages, ApplicationSessionStoresAreSharedByExactName) {
  RefPtr<TSessionStorageJS> first = New<TSessionStorageJS>("Sales.Report");
  RefPtr<TSessionStorageJS> second = New<TSessionStorageJS>("Sales.Report");
  RefPtr<TSessionStorageJS> other_case = New<TSessionStorageJS>("sales.report");
  first->SetItem("k", Variant(1));
  EXPECT_TRUE(second->GetItem("k", Variant()) == 1);
  EXPECT_TRUE(other_case->GetItem("k", Variant()).IsEmpty());
  EXPECT_EQ(first->settings.get(), AppSessionStorage("Sales.Report").get());
  EXPECT_NE(first->settings.get(), other_case->settings.get());
  // Not the session's own store.
  api.Give("appSession", first);
  EXPECT_TRUE(api.Eval<bool>("appSession.k === 1 && sessionStorage.k === undefined"));
}

TEST_F(ScriptStorages, TheProgramsOwnNodesAreOutOfReach) {
  TRegistry& registry = Settings()->IniFile();
  registry.WriteString(SecurityKey(), "DocumentCipherKey", std::string(32, 's'));
  const std::string limits = Settings()->KeyPath() + "\\" + std::string(kLimitsSettingsName);
  registry.WriteString(limits, "MaxFrameSize", "#N:1000");
  const TCipherKey key = CipherKey(TCipherKeyKind::ckDocument);
  EXPECT_EQ(key.Key, std::string(32, 's'));

  for (const char* name :
       {"DocumentCipherKey", "PasswordCipherVector", "Security", "security", "Limits"}) {
    SCOPED_TRACE(name);
    const std::string n = std::string("'") + name + "'";
    api.Eval<void>("localStorage.setItem(" + n + ", 'x'); localStorage[" + n + "] = 'y'");
    EXPECT_EQ(Raw(name), std::nullopt);
    EXPECT_TRUE(api.Eval<bool>("localStorage.getItem(" + n + ") === undefined"));
    EXPECT_TRUE(api.Eval<bool>("localStorage[" + n + "] === undefined"));
    api.Eval<void>("localStorage.removeItem(" + n + ")");
  }
  // A value left in the root by an older version is not shown either.
  registry.WriteString(Settings()->KeyPath(), "PasswordCipherKey", "old");
  EXPECT_EQ(api.Eval<std::string>("Object.keys(localStorage).join(',')"), "");
  EXPECT_TRUE(api.Eval<bool>("localStorage.getItem('PasswordCipherKey') === undefined"));
  // No name reaches a node below the root.
  EXPECT_NE(api.Thrown("localStorage.getItem('Security\\\\DocumentCipherKey')"), "");
  EXPECT_NE(api.Thrown("localStorage['Limits\\\\MaxFrameSize'] = 1"), "");

  api.Eval<void>("localStorage.clear()");
  EXPECT_EQ(registry.ReadString(SecurityKey(), "DocumentCipherKey"), std::string(32, 's'));
  EXPECT_EQ(registry.ReadString(limits, "MaxFrameSize"), "#N:1000");
  EXPECT_EQ(CipherKey(TCipherKeyKind::ckDocument).Key, key.Key);
  registry.DeleteKey(SecurityKey());
  registry.DeleteKey(limits);
}

}  // namespace
}  // namespace orv::api_test
