// Relations as scripts see them, in a session logged in to the stand-in with
// the relations seed and its classes imported as scripts import them: the
// detail collection of the generated module, master records, lookup values
// through the generated accessors and __record_field, the scripts' own
// candidate records and search queries, and the query built for a search.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "client/records/lookup_relations.h"
#include "client/records/relations/relations_support.h"
#include "client/script_promise.h"
#include "client/session/session.h"
#include "client/session/session_script.h"
#include "client/v8/call_context.h"
#include "client/v8/eval.h"
#include "client/v8/js_object.h"
#include "common/environment.h"
#include "common/variant_utils.h"
#include "communication/session_test_support.h"
#include "rtl/scratch_dir.h"

namespace orv::test {
namespace {

using testing::ElementsAre;

class RelationsScriptTest : public SessionTest {
 protected:
  void SetUp() override {
    Environment().SetCacheRootDirDefault(cache_.path() + "/");
    session_ = std::make_unique<TSession>(
        [] { return RefPtr<ISession>(New<TClientSession>().get()); });
    session_->SetErrorCallback(
        [this](TErrorData* error) { reported_.push_back(BridgeText(error->_error)); });
    ASSERT_TRUE(session_->Login(RelationsServer().System(), "demo", "demo", "orvandel.cmd", false));
    session_->JSEngineCreate();
    session_->JSExportClasses();
    session_->JSContextCreate(false);
    ASSERT_EQ(Await("(async () => { "
                    "const m = await import('class:Purchase'); "
                    "const s = await import('class:Supplier'); "
                    "const l = await import('class:PurchaseLine'); "
                    "Object.assign(globalThis, m, s, l); return 'imported'; })()"),
              "ok: imported");
  }
  void TearDown() override { session_.reset(); }

  template <class T>
  T Eval(std::string_view code) {
    return session_->JSEval<T>("/test/relations_script.js", code);
  }
  std::string Text(std::string_view code) { return Eval<std::string>(code); }
  std::string Await(std::string_view code) {
    return AwaitScript(*session_, "/test/relations_script.js", code);
  }
  // Hands a native record to the script as the global `name`.
  void Give(const char* name, TDataRecord* record) {
    Eval<RefPtr<Tv8Function>>(std::string("(r) => { globalThis.") + name + " = r; }")
        ->CallAsFunction<void>(nullptr, {}, {}, static_cast<Tv8Object*>(record));
  }
  RefPtr<TDataRecord> Stored(const char* className, const char* id) {
    return session_->Get<TDataRecord>(session_->GetDataClasses()->GetByName(className), false,
                                      id);
  }

  ScratchDir cache_;
  std::unique_ptr<TSession> session_;
  std::vector<std::string> reported_;
};

TEST_F(RelationsScriptTest, TheGeneratedModuleCarriesTheDetailCollection) {
  EXPECT_EQ(Text("const p = new Purchase(); p.name = 'Scripted'; "
                 "const items = p.items; const line = items.add(); "
                 "[items instanceof PurchaseLines, items === p.items, items.length, "
                 " line.masterRecord === p, items.masterRecord === p, p.masterRecord, "
                 " line.__getV(line.getField('PURCHASE_ID').index) === p.__getV(0)].join()"),
            "true,true,1,true,true,,true");
  EXPECT_EQ(Text("String(new Purchase().__getD(5))"), "null") << "no relation at that position";
  // The generated collection names its relation; letter case does not
  // matter, and an unknown name gives no list.
  EXPECT_EQ(Text("const q = new Purchase(); [q.__getD('PURCHASE_LINES-PURCHASE_ID') === q.items, "
                 " q.__getD('purchase_lines-purchase_id') === q.items, "
                 " q.__getD('SUPPLIERS-ID')].join()"),
            "true,true,");
}

TEST_F(RelationsScriptTest, LookupValuesThroughAccessorsAndFields) {
  RefPtr<TDataRecord> acme = Stored("SUPPLIERS", kAcmeID);
  ASSERT_TRUE(acme);
  Give("acme", acme.get());
  // The generated accessor of the lookup "customer" (SUPPLIER).
  EXPECT_EQ(Text("globalThis.p = new Purchase(); p.customer = acme; "
                 "[p.customer === acme, p.customer.name, "
                 " p.getField('SUPPLIER').value === acme, "
                 " p.__getV(p.getField('SUPPLIER').index) === acme.__getV(0)].join()"),
            "true,Acme,true,true");
  // A key text is the field's raw value; the record follows it.
  EXPECT_EQ(Text(std::string("p.getField('SUPPLIER').value = '") + kGlobexID +
                 "'; [p.customer.name, p.getField('SUPPLIER').value.name].join()"),
            "Globex,Globex");
  // Null empties the field; there is no record then.
  EXPECT_EQ(Text("p.getField('SUPPLIER').value = null; "
                 "[p.customer, p.getField('SUPPLIER').value, "
                 " p.__getV(p.getField('SUPPLIER').index) == null].map(String).join()"),
            "null,null,true");
  // A record through the field, and through __setL with null.
  EXPECT_EQ(Text("p.getField('SUPPLIER').value = acme; const a = p.customer.name; "
                 "p.__setL(p.getField('SUPPLIER').index, null); [a, String(p.customer)].join()"),
            "Acme,null");
  EXPECT_TRUE(reported_.empty());
}

TEST_F(RelationsScriptTest, TheRecordsScriptObjectHandsItsOwnCandidatesAndQuery) {
  Text("globalThis.calls = []; "
       "class Mine extends Purchase { "
       "  lookupData(name) { calls.push('data:' + name); return globalThis.mine; } "
       "  lookupQuery(name) { calls.push('query:' + name); return Supplier.query(); } } "
       "globalThis.mine = new Suppliers(); globalThis.m = new Mine(); 'made'");
  RefPtr<TDataRecord> record = Eval<RefPtr<TDataRecord>>("m");
  RefPtr<TDataRecords> mine = Eval<RefPtr<TDataRecords>>("mine");
  ASSERT_TRUE(record && mine);
  EXPECT_EQ(record->GetLookupData("SUPPLIER_KEY"), mine.get());
  EXPECT_TRUE(mine->IsOpened()) << "the hook's list is opened like the relation's own";
  EXPECT_TRUE(record->GetLookupInfo("SUPPLIER")->LookupQuery());
  EXPECT_EQ(Text("calls.join()"), "data:SUPPLIER_KEY,query:SUPPLIER");

  // Without hooks the relation's own candidates.
  RefPtr<TDataRecord> plain = Eval<RefPtr<TDataRecord>>("new Purchase()");
  TDataRecords* own = plain->GetLookupData("SUPPLIER_KEY");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->Name(), plain->GetID() + "_Lookup_SUPPLIER_KEY");
  EXPECT_EQ(Text("String(calls.length)"), "2");
}

TEST_F(RelationsScriptTest, ASearchQueryAsksForTheSearchFieldsOfTheLookedUpClass) {
  RefPtr<TDataRecord> purchase = Eval<RefPtr<TDataRecord>>("new Purchase()");
  TDataRecordLookupRelation* relation = purchase->GetLookupInfo("SUPPLIER");
  ASSERT_NE(relation, nullptr);
  RefPtr<IQuery> query = relation->LookupQuery();
  ASSERT_TRUE(query);
  auto* made = dynamic_cast<TQuery*>(query->_obj());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->_jsFlages, 1);
  RefPtr<Tv8Object> dataClass = Eval<RefPtr<Tv8Object>>("Supplier.dataClass");
  EXPECT_EQ(made->_jsDataClass.get(), static_cast<IBaseInterface*>(dataClass.get()));
  RefPtr<IWhereReader> where = made->Where();
  ASSERT_EQ(where->Count(), 2);
  EXPECT_EQ(where->ByIndex(0)->Condition(), coContaining);
  EXPECT_EQ(where->ByIndex(1)->Condition(), coEqual);
  EXPECT_EQ(where->ByIndex(1)->Bind(), "or");
  std::vector<std::string> labels;
  RefPtr<IQueryParameters> parameters = query->Parameters();
  for (std::int32_t i = 0; i < parameters->Count(); ++i)
    labels.push_back(parameters->ByIndex(i)->Name());
  EXPECT_THAT(labels, ElementsAre("Customer name", "Number"));

  // A rule of its own: between and in-list items with empty values.
  RefPtr<TCondition> rule = New<TCondition>();
  Variant range = Variant::Array(varVariant, 0, 1);
  range.PutElement(0, Variant::Null());
  range.PutElement(1, Variant::Null());
  rule->Where("SUPPLIERS.NO", coBetween, range);
  Variant names = Variant::Array(varVariant, 0, 2);
  for (std::int32_t i = 0; i < 3; ++i) names.PutElement(i, Variant::Null());
  rule->And()->Where("SUPPLIERS.NAME", coIn, names);
  rule->And()->Where("SUPPLIERS.CITY", coEqual, Variant("Springfield"));
  relation->SetRule(rule.get());
  query = relation->LookupQuery();
  ASSERT_TRUE(query);
  labels.clear();
  parameters = query->Parameters();
  for (std::int32_t i = 0; i < parameters->Count(); ++i)
    labels.push_back(parameters->ByIndex(i)->Name());
  EXPECT_THAT(labels, ElementsAre("Number From", "Number To", "Customer name0", "Customer name1",
                                  "Customer name2"));
  EXPECT_TRUE(reported_.empty());
}

// The record's editor is its script's "edit": the call returns at once and
// the outcome arrives through the callbacks once the script settles it.
TEST_F(RelationsScriptTest, ShowEditorSettlesThroughItsCallbacks) {
  RefPtr<TDataRecord> acme = Stored("SUPPLIERS", kAcmeID);
  ASSERT_TRUE(acme);
  std::string outcome;
  const auto show = [&] {
    outcome.clear();
    acme->ShowEditor([&](const Variant& v) { outcome = "ok: " + V2Str(v); },
                     [&](TErrorData* e) {
                       outcome = "error: " + BridgeText(e->_error);
                       e->_handled = true;
                     });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (outcome.empty() && std::chrono::steady_clock::now() < deadline)
      session_->JSContextProcessMessages(true);
    return outcome;
  };
  EXPECT_NE(show().find("Cannot show edit mask for data class SUPPLIERS because 'editorApp' "
                        "property is not set!"),
            std::string::npos)
      << outcome;
  EXPECT_EQ(outcome.rfind("error: ", 0), 0u) << outcome;

  Eval<void>("Supplier.prototype.edit = async function () { return 'edited ' + this.name; }");
  EXPECT_EQ(show(), "ok: edited Acme");
  EXPECT_TRUE(reported_.empty());
}

// In developer mode, append and push on a master's detail list warn that
// add is the way (the records then lack their link to the master), and
// append all the same; other lists, and any list outside developer mode,
// append in silence.
TEST_F(RelationsScriptTest, AppendingToADetailListWarnsInDeveloperMode) {
  constexpr const char* kWarning =
      "You should not use append() method on record's details. Use record.detailsName.add().";
  const std::string appends =
      "(() => { const p = new Purchase(); const a = new PurchaseLine(); "
      "const back = p.items.append(a); p.items.push(new PurchaseLine()); "
      "new PurchaseLines().append(new PurchaseLine()); "
      "return [back === a, p.items.length].join(); })()";
  EXPECT_EQ(Text(appends), "true,2");
  EXPECT_TRUE(reported_.empty()) << "no warning outside developer mode";

  session_->SetDeveloperMode(true);
  EXPECT_EQ(Text(appends), "true,2");
  ASSERT_EQ(reported_.size(), 2u) << "one warning per call on the detail list";
  for (const std::string& report : reported_) EXPECT_EQ(report, kWarning);
}

}  // namespace
}  // namespace orv::test
