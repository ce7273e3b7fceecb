#pragma once
// The set-up of the script tests of queries: a session logged in to the
// stand-in as "demo" with the prelude evaluated. The seed holds
//   CUSTOMERS  Alma (Oslo), Berit (Bergen), Carl (Oslo)
//   ORDERS     A-1 qty 3 price 1.5 Alma, A-2 qty 1 price 1.2 Berit,
//              B-1 qty 5 price 4.75 Carl, B-2 qty 2 price 2 Alma
//   NOTES      empty
//   SECRETS    shared (its access list names demo), hidden (names root only);
//              the class keeps access lists on its records
// ORDERS.CUSTOMER is a lookup of CUSTOMERS by reference. "demo" may change
// and delete ORDERS and NOTES, and only create CUSTOMERS. Tests that change
// data work on records they add themselves, so the seed's stay as listed.
#include <gtest/gtest.h>

#include <cctype>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "client/api/script_api_harness.h"
#include "client/main_road_standin.h"
#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/runtime/script_prelude.h"
#include "client/seeded_definitions.h"
#include "client/session/session_records.h"
#include "client/v8/type_helper.h"
#include "common/data/parameters.h"
#include "common/data/query.h"
#include "common/data/security.h"

namespace orv::api_test {

inline constexpr const char* kSeed = ORV_FIXTURES_DIR "/script_query/seed";
inline constexpr const char* kBerit = "000000000000000000000000000000C2";

inline test::SessionStandIn& Server() {
  static test::SessionStandIn server({}, kSeed);
  static const bool posted = [] {
    test::PostSeedDefinitions(server, kSeed,
                              {{"CUSTOMERS", "0000000000000000000000000000B001"},
                               {"ORDERS", "0000000000000000000000000000B002"},
                               {"NOTES", "0000000000000000000000000000B003"},
                               {"SECRETS", "0000000000000000000000000000B004"}},
                              "root");
    return true;
  }();
  (void)posted;
  return server;
}

class ScriptQueryTest : public testing::Test {
 protected:
  ScriptQueryTest() { LogIn("demo"); }
  ~ScriptQueryTest() override { harness_.reset(); }

  // A session of the user (password = name) with the prelude and the
  // handles scripts get from the generated class modules: Orders,
  // Customers, Notes, and their fields in O, C and N; O.city is CITY
  // reached through the lookup ORDERS.CUSTOMER.
  void LogIn(const char* user) {
    harness_.reset();
    session_ = test::LogInFacade(Server(), user, user);
    harness_ = std::make_unique<TScriptApiHarness>(session_.get(), false, resolver_);
    h().Eval<void>(ScriptPrelude(false));
    std::string setup =
        "globalThis.Orders = new __Class('ORDERS', 'Orders', '');"
        "globalThis.Customers = new __Class('CUSTOMERS', 'Customers', '');"
        "globalThis.Notes = new __Class('NOTES', 'Notes', '');"
        "globalThis.Secrets = new __Class('SECRETS', 'Secrets', '');"
        "globalThis.O = {}; globalThis.C = {}; globalThis.N = {};";
    setup += Fields("O", "Orders", "ORDERS", {"ID", "NUMBER", "QTY", "PRICE", "CUSTOMER"});
    setup += Fields("C", "Customers", "CUSTOMERS", {"ID", "NAME", "CITY"});
    setup += Fields("N", "Notes", "NOTES", {"ID", "TEXT"});
    setup += "O.city = new __Field(new __Class('CUSTOMERS', 'Customers', '', Orders), " +
             Index("CUSTOMERS", "CITY") + ", 'CUSTOMERS', 'CITY', 'city', O.customer);";
    h().Eval<void>(setup);
  }

  std::string Index(const char* className, const char* field) {
    return std::to_string(Class(className).GetNormalizedFields()->IndexOfName(field));
  }
  // Field handles named by the lower-case database name.
  std::string Fields(const char* object, const char* handle, const char* className,
                     std::initializer_list<const char*> names) {
    std::string text;
    for (const char* name : names) {
      std::string js(name);
      for (char& c : js) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      text += std::string(object) + "." + js + " = new __Field(" + handle + ", " +
              Index(className, name) + ", '" + className + "', '" + name + "', '" + js +
              "', null);";
    }
    return text;
  }

  TDataClass& Class(const char* name) {
    TDataClass* found = session_->GetDataClasses()->GetByName(name);
    if (!found) throw std::runtime_error(std::string("no class ") + name);
    return *found;
  }

  // The query document of the query the expression gives.
  std::string Document(const std::string& expression) { return Query(expression).ToString(); }
  TQuery& Query(const std::string& expression) {
    held_ = h().Eval<Variant>(expression);
    TQuery* query = TTypeHelper::VariantAsObject<TQuery>(held_);
    if (!query) throw std::runtime_error(expression + " gives no query");
    return *query;
  }
  bool Exists(const std::string& expression) {
    return h().Eval<bool>("(" + expression + ").exists()");
  }

  // Adds a record natively, as another program would have.
  void Add(const char* className, const std::string& id,
           std::initializer_list<std::pair<const char*, Variant>> values) {
    RefPtr<TParameters> fields = New<TParameters>();
    for (const auto& [name, value] : values) fields->Add(name, value, false);
    session_->op()->RecordAdd(nullptr, &Class(className), id, fields.get(), nullptr);
  }
  std::int32_t Count(const char* className) {
    RefPtr<TDataRecords> list = session_->NewRecords<TDataRecords>(&Class(className));
    list->Open();
    return list->Count();
  }
  // Berit's stored record in the global `berit`.
  void GiveBerit() {
    RefPtr<TDataRecords> list = session_->NewRecords<TDataRecords>(&Class("CUSTOMERS"));
    list->Open();
    for (std::int32_t i = 0; i < list->Count(); ++i)
      if (V2Str(list->Get(i)->GetValueByName("ID")) == kBerit)
        h().Give("berit", RefPtr<Tv8Object>(list->Get(i)));
    ASSERT_TRUE(h().Eval<bool>("typeof berit === 'object'"));
  }

  TScriptApiHarness& h() { return *harness_; }

  test::ScopedEnv certFile_{"SSL_CERT_FILE", test::TestCertificates().ca};
  test::ScopedEnv certDir_{"SSL_CERT_DIR", std::nullopt};
  // How the harness's engine picks script classes for native objects (none:
  // the classes the objects' native classes are registered under).
  Tv8Engine::TResolveJavaClassCallback resolver_;
  std::unique_ptr<TSession> session_;
  std::unique_ptr<TScriptApiHarness> harness_;
  Variant held_;
};

}  // namespace orv::api_test
