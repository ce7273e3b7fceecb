// __class, __field and the storage lists of a class as scripts see them,
// over a session logged in to the stand-in whose seed holds ORDERS (secured,
// with an icon, a lookup to CUSTOMERS by reference and one not by
// reference, and a field of every data type), CUSTOMERS (no icon) and
// CONTRACTS (a document class logging changes).
#include <gtest/gtest.h>

#include "client/api/script_api_harness.h"
#include "client/api/classes/data_class_js.h"
#include "client/documents/storage.h"
#include "client/main_road_standin.h"
#include "client/records/data_class.h"
#include "client/seeded_definitions.h"
#include "client/session/session.h"
#include "rtl/platform.h"

namespace orv::api_test {
namespace {

constexpr const char* kSeed = ORV_FIXTURES_DIR "/script_dataclass/seed";

// The stand-in of the whole program, the seed's definitions posted once.
test::SessionStandIn& ClassesStandIn() {
  // Both statics are set up on the first call, the server before the posting that needs it; later
  // calls just return the same server. What a test saves there would therefore still be present
  // for the tests after it.
  static test::SessionStandIn server({}, kSeed);
  static const bool posted = [] {
    // The ids are fixed so that tests can name them: the one given to ORDERS is the classId
    // expected in MetadataAndFlagsOfTheSeedClasses.
    test::PostSeedDefinitions(server, kSeed,
                              {{"CUSTOMERS", "0000000000000000000000000000A003"},
                               {"ORDERS", "0000000000000000000000000000A001"},
                               {"CONTRACTS", "0000000000000000000000000000A002"}},
                              "root");
    return true;
  }();
  (void)posted;
  return server;
}


class ScriptDataClassTest : public testing::Test {
 protected:
  // The session is logged in by the initializer list, since the harness made in the body takes its
  // raw pointer.
  ScriptDataClassTest() : session_(test::LogInFacade(ClassesStandIn(), "root", "root")) {
    session_->GetDataClasses();
    harness_ = std::make_unique<TScriptApiHarness>(session_.get());
  }
  // The harness was given a raw pointer to the session, so it has to go first. The member order,
  // with harness_ after session_, agrees with this.
  ~ScriptDataClassTest() override { harness_.reset(); }

  // Throws instead of returning null, so a class missing from the seed ends the test with its name
  // rather than with a crash further on. The reference points into the session's own list and must
  // not outlive the session.
  TDataClass& Class(const char* name) {
    TDataClass* found = session_->GetDataClasses()->GetByName(name);
    if (!found) throw std::runtime_error(std::string("no class ") + name);
    return *found;
  }
  // The position of a field among the normalized fields of ORDERS.
  std::int32_t OrdersField(const char* name) {
    // This position is what `__field` takes as its second argument. The normalized list also holds
    // the fields reached through lookups, under joined names such as CUSTOMER_CITY, so they can be
    // looked up here like the class's own.
    const std::int32_t index = Class("ORDERS").GetNormalizedFields()->IndexOfName(name);
    if (index < 0) throw std::runtime_error(std::string("ORDERS has no field ") + name);
    return index;
  }
  // Makes the ORDERS handle `o` and the handle of one of its fields.
  void GiveField(const char* variable, const char* name, const char* jsName,
                 const char* parent = "null") {
    // `o` is made once and then reused, so the fields of one test share one class handle; reading
    // it as globalThis.o gives undefined the first time, where a bare `o` would throw. `parent` is
    // pasted as an expression, not as a text: passing "customer" hands over the script variable of
    // that name, which must exist by then.
    harness_->Eval<void>(std::string("globalThis.o = globalThis.o || new __class('ORDERS', 'Orders', '');") +
                         "globalThis." + variable + " = new __field(o, " +
                         std::to_string(OrdersField(name)) + ", 'ORDERS', '" + name + "', '" +
                         jsName + "', " + parent + ");");
  }

  // Members are initialized in the order they are declared, so the two certificate variables are
  // in place before the constructor logs in and stay so until the session is gone. Moving them
  // below session_ would let the login run without them.
  test::ScopedEnv certFile_{"SSL_CERT_FILE", test::TestCertificates().ca};
  test::ScopedEnv certDir_{"SSL_CERT_DIR", std::nullopt};
  std::unique_ptr<TSession> session_;
  std::unique_ptr<TScriptApiHarness> harness_;
};

TEST_F(ScriptDataClassTest, MetadataAndFlagsOfTheSeedClasses) {
  auto& h = *harness_;
  // The arguments are the database name, the script name and the alias; they come back as
  // classDatabaseName, className and classAlias, so 'k' shows up as the alias of CONTRACTS.
  h.Eval<void>("globalThis.o = new __class('ORDERS', 'Orders', '');"
               "globalThis.c = new __class('CONTRACTS', 'Contracts', 'k');");
  EXPECT_EQ(h.Eval<std::string>(
                "[o.classId, o.className, o.classDatabaseName, o.classAlias, o.classLabel, "
                "o.classDescription, o.classCategory, o.classIcon].join('|')"),
            "0000000000000000000000000000A001|Orders|ORDERS||Orders label|All orders|Sales|cart");
  EXPECT_EQ(h.Eval<std::string>("[c.classAlias, c.classIcon, c.classCategory].join('|')"),
            "k||Legal")
      << "no icon gives an empty name";
  EXPECT_EQ(h.Eval<std::string>("new __class('CUSTOMERS', 'Customers', '').classIcon"), "");
  // The binding hands a nil object to scripts as undefined.
  EXPECT_TRUE(h.Eval<bool>("o.classParent == null"));
  // The filter keeps the order of this list, and a flag that is not set drops out. Comparing the
  // joined names thus checks the unset flags as well as the set ones.
  const char* flags =
      "(x) => ['isDocumentClass', 'isCustomClass', 'isMemoryClass', 'hasFiles', 'hasSecurity', "
      "'hasDetails', 'hasRecordIntegrity', 'hasFileIntegrity', 'logsChanges']"
      ".filter(n => x[n]).join(',')";
  EXPECT_EQ(h.Eval<std::string>(std::string("(") + flags + ")(o)"), "hasSecurity,hasDetails");
  EXPECT_EQ(h.Eval<std::string>(std::string("(") + flags + ")(c)"),
            "isDocumentClass,isCustomClass,hasFiles,hasFileIntegrity,logsChanges");

  std::string every = "[";
  TDataClasses* classes = session_->GetDataClasses();
  ASSERT_GE(classes->Count(), 5);
  for (std::int32_t i = 0; i < classes->Count(); ++i) {
    TDataClass* data_class = classes->Get(i);
    // Each class adds one constructor call to a single array literal. The comma after the last one
    // does no harm, as JavaScript ignores a trailing comma and adds no element for it.
    every += "new __class('" + data_class->GetName() + "', '" + data_class->GetJSName() + "', ''),";
  }
  EXPECT_TRUE(h.Eval<bool>(every + "].every(x => x.hasFiles === x.isDocumentClass)"));
}

TEST_F(ScriptDataClassTest, UnknownNameFailsWithTheAssertionText) {
  const std::string thrown = harness_->Thrown("new __class('NOPE', 'Nope', '')");
  // The text is searched for and not compared whole, so anything the error puts around it does not
  // matter.
  EXPECT_NE(thrown.find("Cannot create NOPE record object because Data Class cannot be found. "
                        "Data Class index is incorect. Please, check JavaScript generation.!"),
            std::string::npos)
      << thrown;
}

TEST_F(ScriptDataClassTest, OnlyAHandleWithoutParentBecomesTheClassInstanceAndGivesItsContext) {
  TDataClass& orders = Class("ORDERS");
  TDataClass& customers = Class("CUSTOMERS");
  // The fourth argument is the parent handle. The CUSTOMERS handle has one, the CONTRACTS handle
  // inside it does not, and only the class CUSTOMERS is examined afterwards.
  harness_->Eval<void>(
      "globalThis.dep = new __class('CUSTOMERS', 'Customers', 'c2', new __class('CONTRACTS', "
      "'Contracts', ''))");
  EXPECT_EQ(customers._js_class_instance, nullptr) << "a handle with parentClass leaves it alone";
  EXPECT_NE(customers.js_context(), &harness_->context());
  EXPECT_TRUE(harness_->Eval<bool>("dep.classParent.className === 'Contracts'"));

  harness_->Eval<void>("globalThis.own = new __class('ORDERS', 'Orders', '')");
  // Kept for comparing identity: a later ORDERS handle with a parent must leave this very object
  // in place, not put an equal one there.
  Tv8Object* own = orders._js_class_instance;
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(orders.js_context(), &harness_->context()) << "the class takes the handle's context";
  harness_->Eval<void>(
      "globalThis.dep2 = new __class('ORDERS', 'Orders', 'o2', new __class('CUSTOMERS', "
      "'Customers', ''))");
  EXPECT_EQ(orders._js_class_instance, own);
}

TEST_F(ScriptDataClassTest, StorageListsOfAClass) {
  auto& h = *harness_;
  h.Eval<void>("globalThis.o = new __class('ORDERS', 'Orders', '');"
               "globalThis.w = o.workingStorages;");
  // Every seeded class is attached to the system storage "MAIN", active.
  EXPECT_TRUE(h.Eval<bool>("w instanceof Storages && w.length === 1 && w[0] instanceof Storage"));
  EXPECT_EQ(h.Eval<std::string>("[w[0].name, w[0].type, w[0].active, w[0].isSystemStorage, "
                                "w[0].isNew, w[0].id].join('|')"),
            "MAIN|W|true|true|false|00000000000000000000000000000000");
  EXPECT_TRUE(h.Eval<bool>("o.workingStorages === w")) << "the class keeps its list";
  EXPECT_EQ(h.Eval<std::string>("w[0].dataStorage.password"), "")
      << "a class storage hands out no password";
  EXPECT_TRUE(h.Eval<bool>("w[0].dataStorage instanceof DataStorage && "
                           "w[0].fileStorage instanceof FileStorage"));
  // A class without archive storages gives an empty list, not null, so scripts can read its length
  // without a check.
  EXPECT_EQ(h.Eval<std::int32_t>("o.archiveStorages.length"), 0);
  // Cloning does not carry the elements over: the clone has length 0 while `w` still holds MAIN.
  EXPECT_EQ(h.Eval<std::int32_t>("w.__clone().length"), 0);
  EXPECT_EQ(h.Eval<std::int32_t>("w.length"), 1) << "a clone is a new list";
  EXPECT_NE(h.Thrown("w[0].type = 'Archive'"), "") << "an existing storage keeps its type";
  EXPECT_EQ(h.Thrown("new Storages()"),
            "Cannot create \"Storages\" object on its own. Use Management.Storages instead.");
  EXPECT_EQ(h.Thrown("new Storage()"),
            "Cannot create \"Storage\" object on its own. Use Management.Storages instead.");
}

TEST_F(ScriptDataClassTest, TheManagementListAddsStoragesAndAClassListRefuses) {
  auto& h = *harness_;
  h.Give("all", RefPtr<Tv8Object>(static_cast<TRecords*>(session_->GetStorages())));
  h.Eval<void>("globalThis.o = new __class('ORDERS', 'Orders', '');");
  // The number of storages depends on the seed, so the later counts are taken relative to this
  // one.
  const std::int32_t before = h.Eval<std::int32_t>("all.length");
  ASSERT_GE(before, 1);
  EXPECT_EQ(h.Eval<std::string>("all[0].name"), "MAIN");
  // add() returns the new storage and lengthens the list at once, before anything is saved.
  h.Eval<void>("globalThis.s = all.add();");
  EXPECT_TRUE(h.Eval<bool>("s instanceof Storage && s.isNew && all.length === " +
                           std::to_string(before + 1)));
  // The type has to be set before the archival period, which a storage of another type refuses, as
  // the attempt on all[0] below shows. Setting it works here because the storage is still new.
  h.Eval<void>("s.type = 'Archive';");
  EXPECT_EQ(h.Eval<std::string>("s.type"), "A") << "only the first character is stored";
  // Months count from 0, so this is 31 January in local time. getDate() reads the local day too,
  // so a conversion that moved the date by a day would show up as 30 or 1.
  h.Eval<void>("s.archivalPeriodStart = new Date(2024, 0, 31);");
  EXPECT_EQ(h.Eval<std::int32_t>("s.archivalPeriodStart.getDate()"), 31);
  EXPECT_EQ(h.Thrown("all[0].archivalPeriodStart = new Date()"),
            "Archive Period is valid only for 'Archive' storage type!")
      << "the native setter's error reaches the script unchanged";
  // The storage just added is the last one, so its index is length - 1. The index equal to length
  // is the first one out of range and must throw.
  h.Eval<void>("all.delete(all.length - 1);");
  EXPECT_EQ(h.Eval<std::int32_t>("all.length"), before) << "an unsaved storage just goes";
  EXPECT_NE(h.Thrown("all.delete(all.length)"), "");
  // The same add() that works on the session's list is refused on the list of a class.
  EXPECT_NE(h.Thrown("o.workingStorages.add()").find("Cannot call DataClass.Storages.Add()"),
            std::string::npos);
}

TEST_F(ScriptDataClassTest, FieldWithoutDefinitionAndPastTheFields) {
  auto& h = *harness_;
  // Position -1 stands for a field without a definition, here the '*' of the class. It is
  // accepted, whereas a position past the last field is refused further down.
  h.Eval<void>(
      "globalThis.o = new __class('ORDERS', 'Orders', 'a');"
      "globalThis.all = new __field(o, -1, '*', '*', 'all', null);");
  // Without a definition the values are plain defaults, and only the names and the source given to
  // the constructor come back. JSON.stringify writes an undefined array element as null, so the
  // null for fieldParent would cover both.
  EXPECT_EQ(h.Eval<std::string>(
                "JSON.stringify([all.fieldType, all.fieldSize, all.fieldLabel, all.isOptional, "
                "all.lookupFields, all.fieldVisibility, all.fieldIndex, all.fieldSource, "
                "all.fieldName, all.fieldDatabaseName, all.fieldParent, all.isLookup])"),
            R"([0,0,"",false,[],[],-1,"*","all","*",null,false])");
  // An aggregate such as COUNT is itself a field handle and keeps the name of the field it was
  // taken from.
  EXPECT_TRUE(h.Eval<bool>("all.dataClass.classAlias === 'a' && all.COUNT.fieldName === 'all'"));
  // The count is the first position after the last field. The message names the class by its
  // script name Orders, not by ORDERS.
  const std::int32_t past = Class("ORDERS").GetNormalizedFields()->Count();
  const std::string thrown =
      h.Thrown("new __field(o, " + std::to_string(past) + ", 'ORDERS', 'ID', 'id', null)");
  EXPECT_NE(thrown.find("Cannot find data class field at position " + std::to_string(past) +
                        " in the data class Orders. Check data class JavaScript generation.!"),
            std::string::npos)
      << thrown;
}

TEST_F(ScriptDataClassTest, FieldTypeOfEveryDataTypeAndVisibility) {
  // AttributeValueType: whole numbers are Integer, fractions Double, texts
  // String; the rest keep their ordinals.
  const std::pair<const char*, std::int32_t> cases[] = {
      {"F_SPEC", 0},      {"F_BOOL", 1},      {"F_INT", 2},     {"F_LARGE", 2},
      {"F_NUMERIC", 7},   {"F_CURRENCY", 7},  {"F_FLOAT", 7},   {"F_DOUBLE", 7},
      {"F_BCD", 7},       {"F_DATE", 9},      {"F_TIME", 10},   {"F_DATETIME", 11},
      {"F_FIX", 13},      {"F_VAR", 13},      {"F_PASSWORD", 14}, {"F_LINK", 15},
      {"F_MEMO", 16},     {"F_RICH", 17},     {"F_BLOB", 18},   {"F_IMAGE", 19},
      {"F_OBJECT", 20},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    // Each round replaces `f` but keeps `o`. The trace names the field, since several rows expect
    // the same number and a failure would not tell them apart.
    GiveField("f", name, "f");
    EXPECT_EQ(harness_->Eval<std::int32_t>("f.fieldType"), expected);
  }
  GiveField("number", "NUMBER", "number");
  EXPECT_EQ(harness_->Eval<std::string>(
                "JSON.stringify([number.fieldVisibility, number.fieldSize, number.isOptional, "
                "number.fieldLabel])"),
            R"([["search","result","attribute"],20,false,"Number"])");
  GiveField("customerName", "CUSTNAME", "customerName");
  EXPECT_EQ(harness_->Eval<std::string>("JSON.stringify(customerName.fieldVisibility)"),
            R"(["result"])");
  // The counterpart to NUMBER, which is required and visible in three places: this field is
  // optional and has no visibility, which reads as an empty array and not as null.
  GiveField("plain", "F_INT", "fInt");
  EXPECT_EQ(harness_->Eval<std::string>("JSON.stringify([plain.fieldVisibility, plain.isOptional])"),
            R"([[],true])");
}

TEST_F(ScriptDataClassTest, ALevelOneFieldThroughALookupByReference) {
  GiveField("customer", "CUSTOMER", "customer");
  // The customer handle must be made first, because it is passed here as the parent. Full names
  // join the script names with a dot, customer and city giving "customer.city", while labels join
  // with a slash.
  GiveField("customerCity", "CUSTOMER_CITY", "city", "customer");
  EXPECT_EQ(harness_->Eval<std::string>(
                "JSON.stringify([customer.isLookup, customer.lookupKeyField, "
                "customerCity.fieldFullName, customerCity.fieldLabel, customerCity.fieldType, "
                "customerCity.fieldParent.fieldName, customerCity.isLookup])"),
            R"([true,"ID","customer.city","Customer/City",13,"customer",false])");
}

TEST_F(ScriptDataClassTest, FieldThroughALookupNotByReferenceIsRefused) {
  GiveField("customerName", "CUSTNAME", "customerName");
  // Makes sure the refusal below concerns the kind of lookup and not a parent that is no lookup at
  // all.
  ASSERT_TRUE(harness_->Eval<bool>("customerName.isLookup"));
  // CUSTNAME_NAME does have a position in the normalized list, so the index is valid and the
  // refusal comes from the parent. The name suggested in the message is the lookup's script name
  // followed directly by NAME.
  const std::string thrown = harness_->Thrown(
      "new __field(o, " + std::to_string(OrdersField("CUSTNAME_NAME")) +
      ", 'ORDERS', 'NAME', 'name', customerName)");
  EXPECT_EQ(thrown,
            "Field customerName.NAME cannot be reached through lookup field customerName, which "
            "does not hold its record; use customerNameNAME.");
}

TEST_F(ScriptDataClassTest, LookupFieldsReadTheSubclassGetters) {
  GiveField("customer", "CUSTOMER", "customer");
  // Swapping the prototype turns the existing handle into an instance of the subclass.
  // lookupFields then reads the getters declared there in their order and returns their values,
  // 'N' and 'C', not the names of the getters.
  EXPECT_EQ(harness_->Eval<std::string>(
                "class CustomerField extends __field { get name() { return 'N'; } "
                "get city() { return 'C'; } };"
                "Object.setPrototypeOf(customer, CustomerField.prototype);"
                "customer.lookupKeyField + ':' + customer.lookupFields.join(',')"),
            "ID:N,C");
}

}  // namespace
}  // namespace orv::api_test
