// Lookup fields against the stand-in: pointing a lookup at a record, finding
// the record a stored value points to (by key, or by ID for a data link),
// the candidate records and the default record, static lookup labels, and
// moving values between records, attribute lists and filter conditions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "client/records/events.h"
#include "client/records/lookup_relations.h"
#include "client/records/relations/relations_support.h"
#include "client/session/session_records.h"
#include "client/v8/call_context.h"
#include "common/data/attributes.h"
#include "common/exceptions.h"
#include "common/variant_utils.h"

namespace orv::test {
namespace {

using testing::Contains;
using testing::ElementsAre;

// Logs the after-change notifications as field names.
class ChangeRecorder : public TInterfacedObject, public IOnAfterChange {
 public:
  // The record and the index are dropped and only the name is kept, so a test can compare which
  // fields were told and in what order, but not their values.
  void OnAfterChange(TRecord*, std::int32_t, const std::string& AFieldName) override {
    fields.push_back(AFieldName);
  }
  // In order of arrival, a repeated field once per notification. It grows until a test clears it.
  std::vector<std::string> fields;
};

class LookupTest : public RelationsTest {
 protected:
  // The callback is in place before a test body runs, so errors that the session reports rather
  // than throws gather in reports_ as text, in order.
  LookupTest() {
    demo_->SetErrorCallback(
        [this](TErrorData* error) { reports_.push_back(BridgeText(error->_error)); });
  }

  TDataClass* Purchases() { return Class(*demo_, "PURCHASES"); }
  RefPtr<TDataRecord> Supplier(const char* id) {
    return demo_->Get<TDataRecord>(Class(*demo_, "SUPPLIERS"), false, id);
  }
  RefPtr<TDataRecord> NewPurchase() { return demo_->New<TDataRecord>(Purchases()); }
  // A stored purchase, read again so that no flag is set.
  RefPtr<TDataRecord> StoredPurchase(const std::string& name, const char* supplier = nullptr) {
    // The purchase that was saved is dropped and the caller gets the one fetched by its ID.
    RefPtr<TDataRecord> purchase = NewPurchase();
    purchase->SetValueByName("NAME", Variant(name));
    // Without a supplier the field is not written at all, not even with Null. With one, only the
    // key is written, so no supplier record is attached yet.
    if (supplier) purchase->SetValueByName("SUPPLIER", Variant(supplier));
    purchase->Save();
    return demo_->Get<TDataRecord>(Purchases(), false, purchase->GetID());
  }
  // The name of the lookup field's child at the offset.
  static std::string Child(TDataRecord& record, const char* lookup, std::int32_t offset) {
    // A lookup's children follow it directly in the field order. With SUPPLIER at index 4, offset
    // 0 names field 5 and offset 1 names field 6. The tests ask by position so that they need not
    // spell the children's names.
    return record.NameOfField(record.IndexOfField(lookup) + 1 + offset);
  }
  static std::string Text(TDataRecord& record, std::string_view field) {
    return V2Str(record.GetValueByName(field));
  }

  std::vector<std::string> reports_;
};

TEST_F(LookupTest, PointingALookupAtARecordFillsItsChildren) {
  RefPtr<TDataRecord> purchase = StoredPurchase("Pointed");
  RefPtr<TDataRecord> acme = Supplier(kAcmeID);
  ASSERT_TRUE(purchase && acme);
  // The layouts differ: SUPPLIER is followed by name and city, but SUPPLIER_KEY holds the name
  // itself, so its offset 0 is already the city.
  const std::string name = Child(*purchase, "SUPPLIER", 0);
  const std::string city = Child(*purchase, "SUPPLIER", 1);
  const std::string keyCity = Child(*purchase, "SUPPLIER_KEY", 0);
  RefPtr<ChangeRecorder> changes = New<ChangeRecorder>();
  // Subscribed only after the purchase was stored and read, so the log starts empty and holds just
  // what the lookup calls below cause.
  purchase->Subscribe(changes.get(), false);

  // By reference: the key is tracked, the children are not.
  purchase->SetLookupValue("SUPPLIER", acme.get());
  EXPECT_EQ(Text(*purchase, "SUPPLIER"), kAcmeID);
  EXPECT_EQ(Text(*purchase, name), "Acme");
  EXPECT_EQ(Text(*purchase, city), "Springfield");
  EXPECT_TRUE(purchase->GetValueIsChangedByName("SUPPLIER"));
  // The city was written a moment ago, yet it does not count as a change: for a lookup by
  // reference only the key does.
  EXPECT_FALSE(purchase->GetValueIsChangedByName(city));
  EXPECT_THAT(changes->fields, ElementsAre("SUPPLIER", name, city))
      << "one after-change each, once every value is in";
  // The very record that was passed in comes back, which compares pointers and not just IDs.
  EXPECT_EQ(purchase->GetLookupValue("SUPPLIER"), acme.get());

  // The same record again changes nothing and tells nobody.
  changes->fields.clear();
  const std::size_t sent = Sent();
  purchase->SetLookupValue("SUPPLIER", acme.get());
  EXPECT_TRUE(changes->fields.empty());
  EXPECT_EQ(Sent(), sent);

  // Not by reference: the children are tracked too.
  purchase->SetLookupValue("SUPPLIER_KEY", acme.get());
  // The same supplier gives another stored value here: SUPPLIER took its ID, SUPPLIER_KEY takes
  // its name.
  EXPECT_EQ(Text(*purchase, "SUPPLIER_KEY"), "Acme");
  EXPECT_EQ(Text(*purchase, keyCity), "Springfield");
  EXPECT_TRUE(purchase->GetValueIsChangedByName(keyCity));

  // None clears the key and every child.
  purchase->SetLookupValue("SUPPLIER", nullptr);
  EXPECT_TRUE(purchase->IsValueEmpty("SUPPLIER"));
  EXPECT_TRUE(purchase->IsValueEmpty(name));
  EXPECT_TRUE(purchase->IsValueEmpty(city));
  // The kept record has to go together with the key, or the field would be empty while still
  // answering with Acme.
  EXPECT_EQ(purchase->GetLookupValue("SUPPLIER"), nullptr);

  // A record of another class is refused with the lookup's names.
  try {
    // The purchase is offered to its own supplier field: it is a valid record, but of PURCHASES
    // where the lookup wants SUPPLIERS. The message names the field, its label, the owning class
    // and the expected class.
    purchase->SetLookupValue("SUPPLIER", purchase.get());
    FAIL() << "a purchase taken as a supplier";
  } catch (const EClientError& e) {
    EXPECT_STREQ(e.what(),
                 "Cannot set lookup SUPPLIER (Supplier) value of data class PURCHASES where "
                 "SUPPLIERS is expected!");
  }
  // A field that is no lookup has no relation: nothing happens.
  purchase->SetLookupValue("QTY", acme.get());
  // The call returns without throwing and the quantity stays empty, unlike the wrong class above,
  // which raises an error.
  EXPECT_TRUE(purchase->IsValueEmpty("QTY"));
  purchase->Unsubscribe(changes.get());
}

TEST_F(LookupTest, AStoredKeyFindsItsRecordOnceAndAgainWhenItChanges) {
  RefPtr<TDataRecord> purchase = StoredPurchase("Found", kAcmeID);
  ASSERT_TRUE(purchase);
  std::size_t from = Sent();
  // StoredPurchase set only the key, so this first question has to fetch the supplier.
  TDataRecord* found = purchase->GetLookupValue("SUPPLIER");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(Text(*found, "NAME"), "Acme");
  const LoggedRequest read = Last();
  // Finding by key is a limited read with a condition on the record count, while a data link goes
  // through /record/get.
  EXPECT_EQ(read.path, "/record/read");
  EXPECT_THAT(read.params, Contains("maxRecordsCount"));
  EXPECT_EQ(purchase->GetLookupValue("SUPPLIER"), found) << "kept";
  // Two questions, one request: the second is answered by the record kept from the first.
  EXPECT_EQ(Sent(), from + 1);

  // Another key lets the kept record go; the next question reads again.
  purchase->SetValueByName("SUPPLIER", Variant(kGlobexID));
  TDataRecord* other = purchase->GetLookupValue("SUPPLIER");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(Text(*other, "NAME"), "Globex");

  purchase->SetValueByName("SUPPLIER", Variant::Null());
  // Counted afresh, since the change to Globex above cost a read of its own.
  from = Sent();
  EXPECT_EQ(purchase->GetLookupValue("SUPPLIER"), nullptr);
  EXPECT_EQ(Sent(), from) << "an empty value reads nothing";

  // A copy of the record points at the same lookup records.
  purchase->SetValueByName("SUPPLIER", Variant(kAcmeID));
  // Asked before the count below is taken, because the key was emptied in between and Acme may
  // have to be read again here.
  TDataRecord* acme = purchase->GetLookupValue("SUPPLIER");
  RefPtr<TDataRecord> copy = NewPurchase();
  copy->Assign(*purchase);
  from = Sent();
  // Equal pointers show that Assign hands over the found record itself; a copy of the key alone
  // would need another read.
  EXPECT_EQ(copy->GetLookupValue("SUPPLIER"), acme);
  EXPECT_EQ(Sent(), from);
}

TEST_F(LookupTest, ADataLinkReadsItsRecordByIDFromTheOwnersStorage) {
  RefPtr<TDataRecord> purchase = NewPurchase();
  purchase->SetValueByName("SOURCE_DOC", Variant(kDeliveryNoteID));
  // Taken before the question, so the list below also covers requests made while the class of the
  // linked document is being resolved.
  const std::size_t from = Sent();
  TDataRecord* document = purchase->GetLookupValue("SOURCE_DOC");
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(Text(*document, "NAME"), "Delivery note");
  EXPECT_EQ(document->DataClass()->GetName(), "SYS$DATA");
  // SYS$DATA is no class of this seed's own: the cache folder that every
  // test program of the user shares may hold another server's copy of its
  // definition, which is then read again first.
  std::vector<LoggedRequest> sent = RequestsSince(from);
  // Dropping the definition reads leaves one request to check, whether or not the cached
  // definition could be used.
  std::erase_if(sent, [](const LoggedRequest& r) { return r.path == "/dataclass/metadata"; });
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/record/get");
  EXPECT_THAT(sent[0].params, Contains("storage"));
  EXPECT_THAT(sent[0].params, Contains("ID"));
}

TEST_F(LookupTest, AListLookupOpensItsCandidatesAfterTheDefaultRecord) {
  RefPtr<TDataRecord> purchase = StoredPurchase("Candidates");
  // The first access creates the list, and with default options opens it too.
  TDataRecords* suppliers = purchase->GetLookupData("SUPPLIER_KEY");
  ASSERT_NE(suppliers, nullptr);
  EXPECT_TRUE(suppliers->IsOpened());
  // The owner's ID is part of the name, so the lists of two purchases for the same field have
  // different names.
  EXPECT_EQ(suppliers->Name(), purchase->GetID() + "_Lookup_SUPPLIER_KEY");
  // One default record plus two read from the server make three.
  ASSERT_EQ(suppliers->Count(), 3) << "the default record first, then the two read";
  EXPECT_EQ(Text(*suppliers->Get(0), "NAME"), "Globex");
  // The same object, not an equal one: the relation's default record is itself the first
  // candidate.
  EXPECT_EQ(purchase->GetLookupInfo("SUPPLIER_KEY")->DefaultValueRecord(), suppliers->Get(0));

  EXPECT_EQ(purchase->GetLookupData("SUPPLIER"), nullptr) << "a search lookup lists nothing";
  // The two refusals differ: a lookup without a list gives null, but a field that is no lookup at
  // all fails an assertion. GetLookupInfo is the call that can be asked about any field, as it
  // answers null for QTY.
  EXPECT_THROW(purchase->GetLookupData("QTY"), EAssertionFailed);
  EXPECT_EQ(purchase->GetLookupInfo("QTY"), nullptr);

  // The default record is read once per definition; new records take its
  // values from then on.
  const std::size_t from = Sent();
  // The purchase above has already caused the default record to be read, so this new one must find
  // it without a request.
  RefPtr<TDataRecord> fresh = NewPurchase();
  EXPECT_EQ(fresh->GetLookupInfo("SUPPLIER_KEY")->DefaultValueRecord(), suppliers->Get(0));
  EXPECT_EQ(Text(*fresh, "SUPPLIER_KEY"), "Globex");
  // The default fills the children as well as the key: Globex brings its city along.
  EXPECT_EQ(Text(*fresh, Child(*fresh, "SUPPLIER_KEY", 0)), "Cypress Creek");
  EXPECT_EQ(Sent(), from);

  // The options can keep the candidates closed.
  RefPtr<TDataRecord> closed = StoredPurchase("Closed");
  // Has to be set before the first GetLookupData, since that call is what would open the list. The
  // list is still created and returned, only not read.
  closed->Options()->DisableAutoOpenLookupRecords = true;
  TDataRecords* unopened = closed->GetLookupData("SUPPLIER_KEY");
  ASSERT_NE(unopened, nullptr);
  EXPECT_FALSE(unopened->IsOpened());
}

TEST_F(LookupTest, AStaticLookupNamesItsValue) {
  RefPtr<TDataRecord> purchase = NewPurchase();
  purchase->SetValueByName("STATE", Variant("C"));
  EXPECT_EQ(purchase->GetStaticLookupText("STATE"), "Closed");
  purchase->SetValueByName("STATE", Variant("X"));
  // A value with no label and a field with no static lookup both give an empty text, so the result
  // alone does not tell the two apart.
  EXPECT_EQ(purchase->GetStaticLookupText("STATE"), "");
  EXPECT_EQ(purchase->GetStaticLookupText("NAME"), "");
}

TEST_F(LookupTest, AConditionFillsTheFieldsItsOperatorsAllow) {
  // Whole units are days and the fraction is the time of day, so floor gives midnight: 45000.75
  // becomes 45000. Yesterday and tomorrow are then one less and one more.
  const double today = std::floor(NowUTC().fValue);
  // One condition operator run against one allowed set. The value is written only if op is in
  // allowed; otherwise type and expected are not looked at.
  struct Case {
    const char* label;
    TConditionOperator op;
    TConditionOperators allowed;
    bool written;
    TVarType type;
    double expected;
  };
  // In the second row the condition says equal but only today is allowed, so QTY keeps its 1. The
  // day rows also pin the value type: today arrives as a date, its neighbours as plain doubles.
  const Case cases[] = {
      {"equal", coEqual, {coEqual}, true, varInteger, 5},
      {"equal not allowed", coEqual, {coToday}, false, varEmpty, 0},
      {"today", coToday, {coToday}, true, varDate, today},
      {"yesterday", coYesterday, {coYesterday, coEqual}, true, varDouble, today - 1},
      {"tomorrow", coTomorrow, {coTomorrow}, true, varDouble, today + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RefPtr<TDataRecord> purchase = NewPurchase();
    const char* field = c.op == coEqual ? "QTY" : "CDAT";
    // A known start value: after the call 5 means written and 1 means skipped, which an empty
    // field could not show as clearly.
    purchase->SetValueByName("QTY", Variant(std::int32_t(1)));
    purchase->SetValueByName("CDAT", Variant::Null());
    RefPtr<TCondition> condition = New<TCondition>();
    // The day operators carry their meaning themselves, so they are given an empty value; only
    // equal needs the 5.
    condition->Where(field, c.op, c.op == coEqual ? Variant(std::int32_t(5)) : Variant());
    // An item inside brackets is not visited.
    condition->And()->OpenBracket()->Where("NAME", coEqual, Variant("inner"));
    purchase->InitializeAttributesFromCondition(condition.get(), c.allowed);
    const Variant& value = purchase->GetValueByName(field);
    if (c.written) {
      EXPECT_EQ(value.VarType(), c.type);
      EXPECT_DOUBLE_EQ(V2Float(value), c.expected);
    } else {
      EXPECT_EQ(V2Int(value), 1) << "left as it was";
    }
    // The bracketed item uses equal, which some rows allow, so it is the bracket and not the
    // operator that keeps the name out.
    EXPECT_NE(Text(*purchase, "NAME"), "inner");
  }

  // A lookup field's children follow its value.
  RefPtr<TDataRecord> purchase = NewPurchase();
  RefPtr<TCondition> bySupplier = New<TCondition>();
  // The condition holds nothing but the key, so the name checked below can only come from the
  // supplier record.
  bySupplier->Where("SUPPLIER", coEqual, Variant(kAcmeID));
  purchase->InitializeAttributesFromCondition(bySupplier.get(), {coEqual});
  EXPECT_EQ(Text(*purchase, Child(*purchase, "SUPPLIER", 0)), "Acme");

  try {
    // The allowed set is checked on its own: the condition is empty and would write nothing, yet
    // the call throws.
    purchase->InitializeAttributesFromCondition(New<TCondition>().get(), {coContaining});
    FAIL() << "no allowed operator";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "InitializeAttributesFromCondition možete pozvati samo sa relacijama: "
                           "=, Juče, Danas i Sutra");
  }
}

TEST_F(LookupTest, AttributesCarryTheValueFieldsUnlessAllAreAsked) {
  RefPtr<TDataRecord> purchase = NewPurchase();
  purchase->SetValueByName("NAME", Variant("Copied"));
  // Written straight into the child while SUPPLIER gets no value. A transfer that worked the city
  // out from the supplier again would lose this text.
  purchase->SetValueByName(Child(*purchase, "SUPPLIER", 1), Variant("Elsewhere"));
  RefPtr<TAttributes> values = New<TAttributes>();
  values->Add("stale", Variant(1));
  purchase->CopyAttributes(values.get(), false);
  EXPECT_EQ(values->IndexOf("stale"), -1) << "the list is emptied first";
  EXPECT_EQ(V2Str(values->Value("NAME")), "Copied");
  EXPECT_GE(values->IndexOf("ID"), 0);
  const std::string city = Child(*purchase, "SUPPLIER", 1);
  RefPtr<TAttributes> all = New<TAttributes>();
  purchase->CopyAttributes(all.get(), true);
  // Asking for all gives exactly one attribute per field, children included.
  EXPECT_EQ(all->Count(), purchase->FieldCount());

  // Taken back by another record.
  RefPtr<TDataRecord> other = NewPurchase();
  other->InitializeAttributes(all.get(), false);
  EXPECT_EQ(Text(*other, "NAME"), "Copied");
  EXPECT_EQ(Text(*other, city), "Elsewhere");
  // The ID travels with the other values, so the receiving record takes over the identity of the
  // source.
  EXPECT_EQ(other->GetID(), purchase->GetID());
  RefPtr<TDataRecord> third = NewPurchase();
  // This overload takes the values from the record directly, without an attribute list in between,
  // and must give the same city.
  third->InitializeAttributes(*purchase, false);
  EXPECT_EQ(Text(*third, city), "Elsewhere");
}

TEST_F(LookupTest, ASearchQueryNeedsTheLookedUpClassesScriptClass) {
  RefPtr<TDataRecord> purchase = NewPurchase();
  TDataRecordLookupRelation* relation = purchase->GetLookupInfo("SUPPLIER");
  ASSERT_NE(relation, nullptr);
  // No exception here: the relation answers with an empty query and the reason goes to the
  // session's error callback.
  EXPECT_FALSE(relation->LookupQuery()) << "no script has imported Supplier";
  EXPECT_THAT(reports_, ElementsAre("Lookup Query cannot be created on a class that was never "
                                    "used. You must call 'import {Supplier} from "
                                    "\"class:Supplier\"' at least once!"));
  EXPECT_FALSE(purchase->GetLookupInfo("SUPPLIER_KEY")->LookupQuery())
      << "a list lookup has no query";
  // Still the one report from SUPPLIER: for a list lookup the missing query is a normal answer and
  // not an error.
  EXPECT_EQ(reports_.size(), 1u);
}

}  // namespace
}  // namespace orv::test
