// __record, __record_field, __records and __record_array as scripts see
// them, over a session logged in to the stand-in as "demo". The seed's
// ORDERS class has a text, an integer, a Boolean, a date and a float field,
// each with a default, and four stored orders:
//   Apples 3 paid 1.5, Bread 1 unpaid 1.2, Cheese 2 unpaid 4.75, Dates 5 paid 1.2.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/api/script_api_harness.h"
#include "client/main_road_standin.h"
#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/runtime/script_prelude.h"
#include "client/seeded_definitions.h"
#include "client/session/session_records.h"
#include "common/js.h"
#include "communication/session_test_support.h"

namespace orv::api_test {
namespace {

// Runs scripts against records, fields, record lists and record arrays, and checks values, state
// flags and error texts. The server is shared by the tests, but each test logs in anew and gets
// its own script context. Changes stay in memory, since no test here saves a record, and that
// keeps the tests independent of their order. The fixture leaves two globals that most scripts
// build on: Orders, the class handle, and F, which maps field names to positions.
constexpr const char* kSeed = ORV_FIXTURES_DIR "/script_records/seed";
constexpr const char* kOrdersID = "00000000000000000000000000000201";

// The stand-in with the seed, the definitions of ORDERS and of the grantee
// class posted as the classes' metadata (as an administrator would), shared
// by the tests of the file.
test::SessionStandIn& Server() {
  // Built on the first call, which comes from the fixture's constructor, when the certificate
  // variables are already set. It then lives until the process ends, so whatever a test stored on
  // the server would be seen by the tests after it.
  static test::SeededStandIn server(kSeed, {{"ORDERS", kOrdersID}, test::GranteeClass()},
                                    "root-secret");
  return server;
}

class ScriptRecordsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { test::TestCertificates(); }

  // The order matters: the harness needs the session, and the script that sets up Orders and F
  // needs the base types and classes in place. The iterator text is what lets scripts use for...of
  // on a __record_array.
  ScriptRecordsTest() {
    session_ = test::LogInFacade(Server(), "demo", "demo");
    harness_ = std::make_unique<TScriptApiHarness>(session_.get());
    std::string baseTypes, declarations;
    JSGenerate_BaseTypes(baseTypes, declarations, false);
    harness_->Eval<void>(baseTypes);
    harness_->Eval<void>(JSGenerate_ClassIterator("__record_array"));
    // F is filled by asking a new record for the position of each field, so tests write F.QTY
    // instead of a number and do not depend on the order of the columns.
    harness_->Eval<void>(
        "globalThis.Orders = new __class('ORDERS', 'Order', '');"
        "globalThis.F = {}; for (const n of ['ID', 'OUSR', 'NAME', 'QTY', 'PAID', 'DUE', "
        "'PRICE']) F[n] = new __record(Orders).getField(n).index;");
  }
  // The harness holds the raw session pointer and is released first, while session_ is still
  // alive.
  ~ScriptRecordsTest() override { harness_.reset(); }

  // The stored orders, read through a list of the class.
  RefPtr<TDataRecords> StoredOrders() {
    // Each call opens a list of its own, so sorting or detaching in one test does not disturb
    // another. Tests also rely on the order in which the orders arrive: list[0] is Apples and
    // list[2] is Cheese.
    TDataClass* orders = session_->GetDataClasses()->GetByName("ORDERS");
    RefPtr<TDataRecords> list = session_->NewRecords<TDataRecords>(orders);
    list->Open();
    return list;
  }

  TScriptApiHarness& h() { return *harness_; }

  // Both variables are declared ahead of session_, so they are set before the constructor body
  // logs in and stay set until the session is gone.
  test::ScopedEnv certFile_{"SSL_CERT_FILE", test::TestCertificates().ca};
  test::ScopedEnv certDir_{"SSL_CERT_DIR", std::nullopt};
  std::unique_ptr<TSession> session_;
  std::unique_ptr<TScriptApiHarness> harness_;
};

TEST_F(ScriptRecordsTest, NewRecordHasTheDefaultsAndIsNew) {
  h().Eval<void>("globalThis.r = new __record(Orders)");
  // isChanged is true for a record that is new or modified, so here it is true while isModified is
  // still false: defaults do not count as modifications.
  EXPECT_TRUE(h().Eval<bool>("r.isNew && !r.isModified && r.isChanged && !r.isDeleted"));
  // The raw value of the Boolean field is the text "F", not false. The field's value property and
  // the generated accessor turn it into a Boolean.
  EXPECT_EQ(h().Eval<std::string>("JSON.stringify([r.__getV(F.NAME), r.__getV(F.QTY), "
                                  "r.__getV(F.PAID), r.__getV(F.PRICE)])"),
            R"(["New order",1,"F",1.5])");
  // The allowance of two days covers a default cut to midnight, which is up to a day behind, and a
  // difference of time zone on top of it.
  EXPECT_TRUE(h().Eval<bool>("r.__getV(F.DUE) instanceof Date && "
                             "Math.abs(r.__getV(F.DUE) - Date.now()) < 2 * 86400000"))
      << "a date default of now is today";
  EXPECT_EQ(h().Eval<std::string>("r.__getV(F.OUSR)"), test::kDemo.id)
      << "the logged-in user owns a new record";
  EXPECT_EQ(h().Eval<std::string>("r.getField('ID').value.length + ':' + (r instanceof __record)"),
            "32:true");
}

TEST_F(ScriptRecordsTest, ConstructorsWithoutClassGiveTheirAssertions) {
  EXPECT_NE(h().Thrown("new __record()").find(
                "Cannot create __record record object because Data Class parameter is missing!"),
            std::string::npos);
  EXPECT_NE(h().Thrown("new __records()").find(
                "Cannot create __records records object because Data Class parameter is missing!"),
            std::string::npos);
  // The subclass passes no class to super(). The message must name Mine, the class being
  // constructed, and not the base class whose constructor raises it.
  EXPECT_NE(h().Thrown("class Mine extends __record { constructor() { super(); } }; new Mine()")
                .find("Cannot create Mine record object because Data Class parameter is missing!"),
            std::string::npos)
      << "the text names the script class constructed";
}

TEST_F(ScriptRecordsTest, SetValueConvertsByTheVariantTypeCode) {
  struct Case {
    const char* field;
    const char* value;  // script text
    // The code passed as third argument to the setter decides the type the value is converted to
    // before it is stored: '5' with code 3 reads back as the number 5, and 12 with code 258 as the
    // text "12".
    int type;
    const char* stored;  // JSON of the value read back, or the start of the error
    bool fails = false;
  };
  const Case cases[] = {
      {"QTY", "7", 3, "7"},
      {"QTY", "null", 3, "null"},
      {"QTY", "'5'", 3, "5"},
      {"QTY", "'x'", 3,
       "Order.qty (Whole number field) cannot take the string value \"x\": Could not convert "
       "variant of type (UnicodeString) into type (Integer)",
       true},
      {"NAME", "'Figs'", 258, "\"Figs\""},
      {"NAME", "12", 258, "\"12\""},
      {"PRICE", "2.25", 5, "2.25"},
      {"PRICE", "'3.5'", 5, "3.5"},
      // Empty asks for no type: the value is kept as it is.
      {"PRICE", "2.75", 0, "2.75"},
      {"DUE", "'2026-05-01T00:00:00'", 7, "\"2026-05-01T00:00:00.000Z\""},
  };
  // Both setters run through the same table because they must convert alike. Their difference,
  // whether the record is marked as modified, is tested separately below.
  for (const char* setter : {"__setV", "__isetV"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(setter) + " " + c.field + " " + c.value);
      // A new record for each case keeps a value stored by an earlier case from making a later one
      // pass.
      h().Eval<void>("globalThis.r = new __record(Orders)");
      const std::string call = std::string("r.") + setter + "(F." + c.field + ", " + c.value +
                               ", " + std::to_string(c.type) + ")";
      if (c.fails) {
        // rfind with position 0 finds the text only at the very start, so this is a prefix check
        // and the rest of the message stays open.
        EXPECT_EQ(h().Thrown(call).rfind(c.stored, 0), 0u) << h().Thrown(call);
        // The record is compared with another new one, so the expected value is the default of the
        // field, whatever the definition says it is.
        EXPECT_EQ(h().Eval<std::string>(std::string("JSON.stringify(r.__getV(F.") + c.field + "))"),
                  h().Eval<std::string>(std::string("JSON.stringify(new __record(Orders).__getV(F.") +
                                        c.field + "))"))
            << "a failed conversion stores nothing";
      } else {
        h().Eval<void>(call);
        // A null reads back as null or undefined.
        EXPECT_EQ(h().Eval<std::string>(std::string("JSON.stringify(r.__getV(F.") + c.field +
                                        ") ?? null)"),
                  c.stored);
      }
    }
  }
  // This uses the record left over from the last round of the loop. The comma expression stores
  // first and then gives the type check as its result.
  EXPECT_TRUE(h().Eval<bool>("r.__setV(F.QTY, '5', 3), typeof r.__getV(F.QTY) === 'number'"));
}

TEST_F(ScriptRecordsTest, SetVMarksAStoredRecordModifiedAndISetVDoesNot) {
  RefPtr<TDataRecords> list = StoredOrders();
  ASSERT_EQ(list->Count(), 4);
  h().Give("list", list);
  // Two different records of one list are used, so that the mark set on the first by __setV cannot
  // be mistaken for an effect of __isetV on the second.
  h().Eval<void>("globalThis.a = list[0]; globalThis.b = list[1]");
  EXPECT_TRUE(h().Eval<bool>("!a.isNew && !a.isModified && !a.isChanged"));
  h().Eval<void>("a.__setV(F.QTY, 9, 3); b.__isetV(F.QTY, 9, 3)");
  EXPECT_TRUE(h().Eval<bool>("a.isModified && a.isChanged && a.__getV(F.QTY) === 9"));
  EXPECT_TRUE(h().Eval<bool>("!b.isModified && !b.isChanged && b.__getV(F.QTY) === 9"));
  // The flag can be written from script in both directions: cleared on a record that was changed,
  // and set on one that carries no mark.
  h().Eval<void>("a.isModified = false");
  EXPECT_FALSE(h().Eval<bool>("a.isModified"));
  h().Eval<void>("b.isModified = true");
  EXPECT_TRUE(h().Eval<bool>("b.isModified"));
  // A position outside the fields raises an error here, whereas getField answers null for the same
  // mistake.
  EXPECT_EQ(h().Thrown("a.__getV(999)"), "Field 999 Does not exist in records.");
}

TEST_F(ScriptRecordsTest, BooleanFieldThroughTheGeneratedAccessorStoresTOrF) {
  // The accessors the data-class module text gives a Boolean field.
  h().Eval<void>(
      "class Order extends __record {"
      "  constructor() { super(Orders); }"
      "  #get_paid = ()=> { const v = this.__getV(F.PAID); return v === undefined ? v : v == "
      "\"T\"; };"
      "  get paid() { return this.#get_paid(); }"
      "  #set_paid = (v)=> this.__setV(F.PAID, __safeBoolToString(v, \"Order.paid\"), "
      "AttributeRawType.String);"
      "  set paid(value) { this.#set_paid(value); }"
      "};"
      "globalThis.o = new Order()");
  // The getter compares the stored text with "T", so the default "F" gives false. Each check looks
  // at the accessor and the raw value together, to catch a setter that stores something the getter
  // merely happens to read correctly.
  EXPECT_EQ(h().Eval<std::string>("JSON.stringify([o.paid, o.__getV(F.PAID)])"), R"([false,"F"])");
  h().Eval<void>("o.paid = true");
  EXPECT_EQ(h().Eval<std::string>("JSON.stringify([o.paid, o.__getV(F.PAID)])"), R"([true,"T"])");
  h().Eval<void>("o.paid = 0");
  EXPECT_EQ(h().Eval<std::string>("JSON.stringify([o.paid, o.__getV(F.PAID)])"), R"([false,"F"])");
  // Boolean(symbol) is true, but a symbol is no truth value: refused, and
  // the field keeps its value.
  h().Eval<void>("o.paid = true");
  // The name at the start of the message is the label that the class text hands to
  // __safeBoolToString, which shows that the conversion itself refuses the symbol.
  EXPECT_EQ(h().Thrown("o.paid = Symbol('s')"),
            "Order.paid cannot take the symbol value Symbol(s): a symbol has no value a field can "
            "keep");
  EXPECT_EQ(h().Eval<std::string>("JSON.stringify([o.paid, o.__getV(F.PAID)])"), R"([true,"T"])");
  EXPECT_TRUE(h().Eval<bool>("o instanceof __record && o.isNew"));
}

TEST_F(ScriptRecordsTest, GetFieldByNameAndPosition) {
  h().Eval<void>("globalThis.r = new __record(Orders)");
  EXPECT_EQ(h().Eval<std::string>("r.getField('NAME').dbName + '@' + r.getField('NAME').index"),
            "NAME@" + h().Eval<std::string>("String(F.NAME)"));
  EXPECT_EQ(h().Eval<std::string>("r.getField('qty').dbName"), "QTY") << "letter case ignored";
  EXPECT_EQ(h().Eval<std::string>("r.getField(0).dbName"), "ID");
  EXPECT_TRUE(h().Eval<bool>("r.getField(-1) == null"));
  EXPECT_TRUE(h().Eval<bool>("r.getField('NOPE') == null"));
  // PRICE is the last field, so F.PRICE + 1 is the first position that does not exist. The next
  // check makes sure that the last field itself is still reachable.
  EXPECT_TRUE(h().Eval<bool>("r.getField(F.PRICE + 1) == null")) << "past the end";
  EXPECT_TRUE(h().Eval<bool>("r.getField(F.PRICE) != null"));

  // name is the lower-case script name and dbName the stored one. The last element is the field's
  // current value, here the default 1 of a new record.
  EXPECT_EQ(h().Eval<std::string>(
                "const q = r.getField('QTY'); JSON.stringify([q.name, q.dbName, q.label, "
                "q.description, q.index === F.QTY, q.isLookup, q.isStaticLookup, q.isCalculated, "
                "q.isOverridden, q.isAutoGenerated, q.isOptional, q.value])"),
            R"(["qty","QTY","Quantity","How many",true,false,false,false,false,false,true,1])");
  EXPECT_FALSE(h().Eval<bool>("r.getField('NAME').isOptional")) << "a must-have field";
  // The field object is tied to its record: assigning its value changes what __getV of the record
  // returns.
  h().Eval<void>("r.getField('QTY').value = 4");
  EXPECT_EQ(h().Eval<int>("r.__getV(F.QTY)"), 4);
}

// A value that would not reach the record as the script gave it (a symbol
// would arrive as the empty text, a lone surrogate as U+FFFD) is refused by
// the field's value, naming the class and the field; the field keeps what
// it held. Whole texts, astral characters among them, are kept.
TEST_F(ScriptRecordsTest, AFieldsValueRefusesWhatWouldNotArriveAsGiven) {
  // Each field first gets a value that differs from its default, where the test compares it, so
  // that a refused assignment which reset the field would be noticed.
  h().Eval<void>("globalThis.r = new __record(Orders); r.getField('NAME').value = 'kept';"
                 "r.getField('QTY').value = 4; r.getField('PAID').value = false");
  // Wrapped values, such as Object(Symbol()) and new String(...), are refused like plain ones.
  // Positions count UTF-16 units from 0: in the last text the complete pair takes 0 and 1, so the
  // lone surrogate is reported at 2.
  struct Case {
    const char* field;
    const char* value;
    const char* refusal;  // after "Order.<field> (<type> field) cannot take the "
  } const cases[] = {
      {"PAID", "Symbol('s')", "symbol value: a symbol has no value a field can keep"},
      {"QTY", "Object(Symbol())", "symbol value: a symbol has no value a field can keep"},
      {"NAME", "Symbol.iterator", "symbol value: a symbol has no value a field can keep"},
      {"NAME", "'a\\ud800b'",
       "string value \"a\\ud800b\": it holds the lone surrogate U+D800 at 1, which no "
       "stored text can carry"},
      {"NAME", "new String('\\udc00\\ud83d\\ude00')",
       "string value \"\\udc00\xF0\x9F\x98\x80\": it holds the lone surrogate U+DC00 at 0, "
       "which no stored text can carry"},
      {"NAME", "'\\ud83d\\ude00\\ud83d'", "it holds the lone surrogate U+D83D at 2, which"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " = " + c.value);
    const std::string thrown =
        h().Thrown(std::string("r.getField('") + c.field + "').value = " + c.value);
    // The message is checked in three parts: the class name at the start, the common wording and
    // the reason of this case. The field's type, which stands between them, is left open.
    EXPECT_EQ(thrown.rfind("Order.", 0), 0u) << thrown;
    EXPECT_NE(thrown.find(" field) cannot take the "), std::string::npos) << thrown;
    EXPECT_NE(thrown.find(c.refusal), std::string::npos) << thrown;
  }
  EXPECT_EQ(h().Eval<std::string>("JSON.stringify([r.__getV(F.NAME), r.__getV(F.QTY), "
                                  "r.getField('PAID').value])"),
            R"(["kept",4,false])");
  // The two halves of a surrogate pair written side by side form one character, so this text must
  // be accepted and arrive equal to U+1F600 followed by é.
  h().Eval<void>("r.getField('NAME').value = '\\ud83d\\ude00\\u00e9'");
  EXPECT_TRUE(h().Eval<bool>("r.__getV(F.NAME) === '\\u{1F600}\\u00e9'"));
}

// A Boolean field's value takes what the generated setter takes, with its
// truth: of texts only "T" and "1" are true, any other value is as true as
// Boolean() finds it (a BigInt beyond 64 bits and a text that holds a lone
// surrogate included). The record holds the truth at once, as a Boolean.
TEST_F(ScriptRecordsTest, ABooleanFieldsValueTakesTheTruthTheGeneratedSetterFinds) {
  // The class gives o the generated setter alone, while r is a plain record written through its
  // field. Both get the same inputs below, so the two ways can be compared.
  h().Eval<void>(
      "class Order extends __record {"
      "  constructor() { super(Orders); }"
      "  #set_paid = (v)=> this.__setV(F.PAID, __safeBoolToString(v, \"Order.paid\"), "
      "AttributeRawType.String);"
      "  set paid(value) { this.#set_paid(value); }"
      "};"
      "globalThis.o = new Order(); globalThis.r = new __record(Orders)");
  struct Case {
    const char* value;
    bool truth;
  } const cases[] = {
      {"true", true},        {"false", false},          {"'T'", true},
      {"'1'", true},         {"'true'", false},         {"'True'", false},
      {"'yes'", false},      {"''", false},             {"new String('T')", true},
      {"2", true},           {"0.5", true},             {"0", false},
      {"-0", false},         {"NaN", false},            {"Infinity", true},
      {"1n", true},          {"0n", false},             {"2n ** 64n", true},
      {"new Date(0)", true}, {"new Date(NaN)", true},   {"null", false},
      {"undefined", false},  {"'\\ud800'", false},     {"'T\\udc00'", false},
      {"({})", true},        {"[]", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    h().Eval<void>(std::string("r.getField('PAID').value = ") + c.value);
    EXPECT_EQ(h().Eval<std::string>("JSON.stringify(r.getField('PAID').value)"),
              c.truth ? "true" : "false");
    // The raw text is checked besides the Boolean above, since a field that kept the script's
    // value unconverted could still read back with the right truth.
    EXPECT_EQ(h().Eval<std::string>("r.__getV(F.PAID)"), c.truth ? "T" : "F");
    h().Eval<void>(std::string("o.paid = ") + c.value);
    EXPECT_EQ(h().Eval<std::string>("o.__getV(F.PAID)"), c.truth ? "T" : "F")
        << "the generated setter finds another truth";
  }
}

// An absent object reaches scripts as null, never as undefined.
TEST_F(ScriptRecordsTest, AbsentObjectsAreNull) {
  h().Give("list", StoredOrders());
  // The array starts with three empty slots. The expressions below therefore read empty slots at 0
  // and 2, the first position past the end at 3, and a negative one.
  h().Eval<void>("globalThis.r = new __record(Orders); globalThis.a = new __record_array(3)");
  for (const char* expression : {
           "r.getField(-1)",
           "r.getField('NOPE')",
           "r.getField(F.PRICE + 1)",
           "list[-1]",
           "list[list.length]",
           "list[-2147483648]",
           "a[0]",
           "a[2]",
           "a[3]",
           "a[-1]",
           "r.masterRecord",
           "list.masterRecord",
           "Orders.classParent",
           "new __field(Orders, F.QTY, 'ORDERS', 'QTY', 'qty', null).fieldParent",
       }) {
    // typeof null is "object", so null is tested for by itself first. Anything else reports its
    // type, which makes undefined show up by name in a failure.
    EXPECT_EQ(h().Eval<std::string>(std::string("(() => { const v = ") + expression +
                                    "; return v === null ? 'null' : typeof v; })()"),
              "null")
        << expression;
  }
  // Names that only look like positions are no elements.
  EXPECT_EQ(h().Eval<std::string>("typeof list['-01'] + ' ' + typeof list['-0']"),
            "undefined undefined");
}

TEST_F(ScriptRecordsTest, ARecordOrHandleIsNoValueOfANonLookupField) {
  h().Eval<void>("globalThis.r = new __record(Orders); globalThis.q = r.getField('QTY')");
  const std::string refusal =
      "Invalid parameter! Cannot set record object as field value for non-lookup field QTY.";
  // A record, a class handle and a field handle are refused with the same text, which names the
  // field by its stored name QTY.
  EXPECT_EQ(h().Thrown("q.value = new __record(Orders)"), refusal);
  EXPECT_EQ(h().Thrown("q.value = Orders"), refusal);
  EXPECT_EQ(h().Thrown("q.value = r.getField('NAME')"), refusal);
  EXPECT_EQ(h().Eval<int>("r.__getV(F.QTY)"), 1) << "nothing stored";
  // The function catches the error and returns its constructor's name, because the other checks
  // here look at the message and would not notice a wrong error type.
  EXPECT_EQ(h().Eval<std::string>(
                "(() => { try { q.value = r; } catch (e) { return e.constructor.name; } })()"),
            "SyntaxError")
      << "a script error of code 3";
  EXPECT_EQ(h().Thrown("new __record_field()"),
            "Cannot create record field in javascript. Fields are read only.");
}

TEST_F(ScriptRecordsTest, UsersOfAStoredRecord) {
  RefPtr<TDataRecords> list = StoredOrders();
  h().Give("list", list);
  // The three properties give grantee objects, not IDs, so their names can be read directly. The
  // seed has root as the last one to modify this order.
  EXPECT_EQ(h().Eval<std::string>("const a = list[0]; [a.creator, a.owner, a.modifier]"
                                  ".map(u => u.getField('NAME').value).join(',')"),
            "demo,demo,root");
  // Assigning a grantee to owner stores its ID in OUSR and marks the record as modified. Reading
  // owner again must then give the grantee of the new ID.
  h().Eval<void>("list[0].owner = list[0].modifier");
  EXPECT_EQ(h().Eval<std::string>("list[0].__getV(F.OUSR)"),
            "00000000000000000000000000000001");
  EXPECT_TRUE(h().Eval<bool>("list[0].isModified && list[0].owner.getField('NAME').value === "
                             "'root'"));
}

// Grantees serialise as their own values: a list of all grantees (with a
// group that has members), a group's member list, and a stored record whose
// users are grantees all make JSON text, without walking the membership
// links or reading a grantee's notes.
TEST_F(ScriptRecordsTest, GranteesAndTheirRecordsSerialise) {
  // The fixture's context is replaced, so Orders and F do not exist in this test. Its scripts
  // reach fields by name or by position instead.
  harness_.reset();  // a context with the prelude alone
  harness_ = std::make_unique<TScriptApiHarness>(session_.get());
  h().Eval<void>(ScriptPrelude(false));
  h().Eval<void>(
      "globalThis.Grantees = new __Class('SYS$GRANTEE', 'Grantee', '');"
      "globalThis.all = Grantees.select();"
      "globalThis.named = (n) => { for (let i = 0; i < all.length; i++) "
      "if (all[i].getField('NAME').value === n) return all[i]; }");
  // The results are compared as text, so the order of the keys and the set of keys both count. A
  // property added to a grantee's JSON has to be added to these three texts.
  const std::string admins =
      R"({"id":"0000000000000000000000000000000A","name":"Administrators",)"
      R"("label":"Administrators","isGroup":true,"isRoot":false,"isAdministrator":false,)"
      R"("isDeveloper":false})";
  const std::string root =
      R"({"id":"00000000000000000000000000000001","name":"root","label":"Administrator",)"
      R"("isGroup":false,"isRoot":true,"isAdministrator":true,"isDeveloper":true})";
  const std::string demo =
      R"({"id":"00000000000000000000000000000002","name":"demo","label":"Demo User",)"
      R"("isGroup":false,"isRoot":false,"isAdministrator":false,"isDeveloper":false})";
  struct Case {
    const char* what;
    std::string expected;
  };
  // Membership runs in a circle: the group lists root as a member, and root's memberOf leads back
  // to the group. Following those links while serialising would not end, so the expected texts
  // hold no link at all.
  const Case cases[] = {
      // A list of records is the array of its records.
      {"JSON.stringify(all)", "[" + admins + "," + root + "," + demo + "]"},
      {"JSON.stringify(named('Administrators').members)", "[" + root + "]"},
      {"JSON.stringify(named('root').memberOf[0])", admins},
      {"JSON.stringify(named('demo').memberOf)", "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(h().Eval<std::string>(c.what), c.expected);
  }
  // A stored record serialises as its field values alone: its state and its
  // links (creator, owner, modifier, notes) stay out, and the values are
  // those it holds.
  RefPtr<TDataRecords> list = StoredOrders();
  h().Give("list", list);
  // A key missing from the parsed object reads as undefined, and JSON writes that as null inside
  // an array. The five nulls thus stand for properties left out, and the final true shows that the
  // first value is that of field 0.
  EXPECT_EQ(h().Eval<std::string>("const o = JSON.parse(JSON.stringify(list[0]));"
                                  "JSON.stringify([o.creator, o.owner, o.modifier, o.isNew, "
                                  "o.notes, Object.values(o)[0] === list[0].getField(0).value])"),
            "[null,null,null,null,null,true]");
}

TEST_F(ScriptRecordsTest, StateClassFlagsAndRights) {
  RefPtr<TDataRecords> list = StoredOrders();
  h().Give("list", list);
  // The filter keeps the names of flags that are true, so the empty text means none of them is
  // set, and a failure prints the names of those that are.
  EXPECT_EQ(h().Eval<std::string>(
                "const a = list[0]; ['isNew', 'isModified', 'isChanged', 'isDeleted', 'isEditing', "
                "'isFilesChangedLocally', 'isLocked', 'isFinalized', 'isDocument', "
                "'isCustomClass', 'isMemoryClass', 'hasSecurity', 'hasDetails', "
                "'hasRecordIntegrity', 'hasFileIntegrity', 'logsChanges']"
                ".filter(n => a[n]).join(',')"),
            "");
  EXPECT_TRUE(h().Eval<bool>("list[0].masterRecord == null && list.masterRecord == null"));
  EXPECT_TRUE(h().Eval<bool>("list[0].files == null")) << "ORDERS keeps no files";
  // demo holds c and w on the class; an unknown right is not ignored.
  EXPECT_EQ(h().Eval<std::string>(
                "['c', 'w', 'd', 'zz'].map(x => +list[0].checkRight(x)).join('')"),
            "1100");
  // A list asks the class record, whose own class restricts nothing.
  EXPECT_TRUE(h().Eval<bool>("list.checkRight('c') && list.checkRight('w')"));
  EXPECT_TRUE(h().Eval<bool>("list[0].checkIntegrity()"));
}

TEST_F(ScriptRecordsTest, DetachCancelAndCopyFrom) {
  RefPtr<TDataRecords> list = StoredOrders();
  h().Give("list", list);
  // cancel must both bring back the stored text and clear the modified mark that __setV left.
  // Checking the two together shows that neither is forgotten.
  h().Eval<void>("globalThis.a = list[0]; a.__setV(F.NAME, 'Changed', 258); a.cancel()");
  EXPECT_EQ(h().Eval<std::string>("a.__getV(F.NAME) + ':' + a.isModified"), "Apples:false");
  h().Eval<void>("globalThis.n = new __record(Orders); n.copyFrom(list[2])");
  EXPECT_EQ(h().Eval<std::string>("n.__getV(F.NAME) + ':' + n.__getV(F.PRICE)"), "Cheese:4.75");
  // Detaching a record takes it out of its list at once. The C++ list is the same object the
  // script uses, so its count drops from 4 to 3 without a new read.
  h().Eval<void>("list[3].detach()");
  EXPECT_EQ(list->Count(), 3);
  EXPECT_NE(h().Thrown("n.copyFrom(null)"), "");
}

// ---- Record lists --------------------------------------------------------------------

TEST_F(ScriptRecordsTest, ListIndexingAndDeleteOutsideTheList) {
  RefPtr<TDataRecords> list = StoredOrders();
  h().Give("list", list);
  // This list is put together in script with append and push, while the other was read from the
  // server. The loop below runs the same checks on both kinds.
  h().Eval<void>(
      "globalThis.built = new __records(Orders);"
      "for (const name of ['x', 'y']) { const r = new __record(Orders); r.__setV(F.NAME, name, "
      "258); built.append(r); }"
      "built.push(new __record(Orders))");
  for (const char* name : {"list", "built"}) {
    SCOPED_TRACE(name);
    const std::string l = name;
    EXPECT_TRUE(h().Eval<bool>(l + "[-1] == null && " + l + "[" + l + ".length] == null"));
    const int count = h().Eval<int>(l + ".length");
    // The method is tried just before the start and just past the end, and the operator far
    // outside. None of them may throw or remove a record.
    h().Eval<void>(l + ".delete(-1); " + l + ".delete(" + l + ".length); delete " + l + "[99]");
    EXPECT_EQ(h().Eval<int>(l + ".length"), count);
  }
  EXPECT_EQ(h().Eval<int>("list.length"), 4);
  EXPECT_EQ(h().Eval<int>("built.length"), 3);
  EXPECT_EQ(h().Eval<std::string>("built[0].__getV(F.NAME) + built[1].__getV(F.NAME)"), "xy");
  EXPECT_TRUE(h().Eval<bool>("built.add() instanceof __record && built.length === 4"));
  // insert returns the record it was given and puts it in front, which brings the list to five
  // records.
  EXPECT_TRUE(h().Eval<bool>("(() => { const r = new __record(Orders); "
                             "return built.insert(0, r) === r && built[0] === r; })()"));
  // Inserting outside the list raises an error, while deleting outside it is ignored.
  EXPECT_NE(h().Thrown("built.insert(99, new __record(Orders))"), "") << "past the end";
  h().Eval<void>("built.clear()");
  EXPECT_EQ(h().Eval<int>("built.length"), 0);
  // The list was cleared first, so a length of 4 shows that copyFrom took over the four stored
  // orders.
  h().Eval<void>("built.copyFrom(list)");
  EXPECT_EQ(h().Eval<int>("built.length"), 4);
}

TEST_F(ScriptRecordsTest, SortCountsTheComparersSign) {
  RefPtr<TDataRecords> list = StoredOrders();
  h().Give("list", list);
  const char* names = "Array.from({length: list.length}, (_, i) => list[i].__getV(F.NAME)).join()";
  // Prices 1.5, 1.2, 4.75, 1.2: a difference below 1 still orders.
  EXPECT_TRUE(h().Eval<bool>(
      "list.sort((a, b) => a.__getV(F.PRICE) - b.__getV(F.PRICE)) === list"));
  // Bread and Dates both cost 1.2 and compare as equal, so either may come first. The other two
  // places are fixed by their prices.
  const std::string byPrice = h().Eval<std::string>(names);
  EXPECT_TRUE(byPrice == "Bread,Dates,Apples,Cheese" || byPrice == "Dates,Bread,Apples,Cheese")
      << byPrice;
  // An ordinary function is used because an arrow function has no this of its own. The comparer
  // must be called with the list as this. Quantities 5, 3, 2 and 1 in falling order give the
  // expected names.
  h().Eval<void>("list.sort(function(a, b) { if (this !== list) throw new Error('this'); "
                 "return b.__getV(F.QTY) - a.__getV(F.QTY); })");
  EXPECT_EQ(h().Eval<std::string>(names), "Dates,Apples,Cheese,Bread");
  // These comparers contradict themselves or return no usable number, so no order can be expected.
  // The names are sorted before they are compared, which checks just that no record was lost or
  // doubled.
  for (const char* comparer : {"() => 0", "() => NaN", "() => 'x'", "() => undefined",
                               "() => -1", "() => 1", "() => Math.random() - 0.5"}) {
    SCOPED_TRACE(comparer);
    h().Eval<void>(std::string("list.sort(") + comparer + ")");
    EXPECT_EQ(h().Eval<std::string>("Array.from({length: list.length}, (_, i) => "
                                    "list[i].__getV(F.NAME)).sort().join()"),
              "Apples,Bread,Cheese,Dates")
        << "every record stays, once";
  }
  // The message must be the comparer's own text without an addition. The length is checked
  // afterwards, because an interrupted sort must not leave the list short of records.
  EXPECT_EQ(h().Thrown("list.sort(() => { throw new Error('boom'); })"), "boom")
      << "the comparer's error ends the sort and reaches the script as thrown";
  EXPECT_EQ(h().Eval<int>("list.length"), 4);
}

TEST_F(ScriptRecordsTest, ReverseAndTopologicalSort) {
  h().Eval<void>(
      "globalThis.l = new __records(Orders);"
      "globalThis.rec = {};"
      "for (const name of ['a', 'b', 'c', 'd']) { const r = new __record(Orders); "
      "r.__setV(F.NAME, name, 258); l.append(r); rec[name] = r; }"
      "globalThis.order = () => Array.from({length: l.length}, (_, i) => "
      "l[i].__getV(F.NAME)).join('')");
  EXPECT_TRUE(h().Eval<bool>("l.reverse() === l"));
  EXPECT_EQ(h().Eval<std::string>("order()"), "dcba");
  // a needs b, b needs c and d.
  EXPECT_TRUE(h().Eval<bool>(
      "l.topologicalSort(function(r) { if (this !== l) throw new Error('this'); "
      "return {a: [rec.b], b: [rec.c, null, rec.d]}[r.__getV(F.NAME)] || []; }) === l"));
  const std::string sorted = h().Eval<std::string>("order()");
  // Just the relative places are checked: c and d do not depend on each other, so either may come
  // first as long as both precede b, and b precedes a.
  EXPECT_LT(sorted.find('b'), sorted.find('a')) << sorted;
  EXPECT_LT(sorted.find('c'), sorted.find('b')) << sorted;
  EXPECT_LT(sorted.find('d'), sorted.find('b')) << sorted;
  // Without dependencies the order is left open, so the letters are sorted before comparing. A
  // callback that returns null counts as naming no dependency.
  for (const char* none : {"() => []", "() => [null, null]", "() => null"}) {
    SCOPED_TRACE(none);
    h().Eval<void>(std::string("l.topologicalSort(") + none + ")");
    EXPECT_EQ(h().Eval<std::string>("order().split('').sort().join('')"), "abcd");
  }
  const std::string before = h().Eval<std::string>("order()");
  // Here a needs c and c needs a, so no order can satisfy both.
  EXPECT_NE(h().Thrown("l.topologicalSort(r => r === rec.a ? [rec.c] : r === rec.c ? [rec.a] : [])")
                .find("Cycle (circular dependency) detected, cannot sort further."),
            std::string::npos);
  EXPECT_EQ(h().Eval<std::string>("order()"), before) << "a cycle keeps the order";
  EXPECT_NE(h().Thrown("l.topologicalSort(r => [new __record(Orders)])"), "")
      << "a record outside the list is no node to depend on";
  // A single record in place of an array is an error, although null was accepted above. The order
  // is compared once more below, after all three failures.
  EXPECT_NE(h().Thrown("l.topologicalSort(r => rec.a)").find("must return an array of records"),
            std::string::npos);
  EXPECT_EQ(h().Eval<std::string>("order()"), before);
}

// ---- Record arrays ---------------------------------------------------------------------

TEST_F(ScriptRecordsTest, RecordArrayGrowsShrinksAndIterates) {
  h().Eval<void>(
      "globalThis.a = new __record_array(3);"
      "globalThis.r = new __record(Orders); globalThis.s = new __record(Orders);");
  // Slots created by the constructor are empty and read as null, and they count in the length.
  EXPECT_EQ(h().Eval<std::string>("JSON.stringify([a.length, a[0], a[1], a[2]])"),
            "[3,null,null,null]");
  EXPECT_TRUE(h().Eval<bool>("a.append(r) === r && a.length === 4 && a[3] === r"));
  h().Eval<void>("a[4] = s");
  EXPECT_TRUE(h().Eval<bool>("a.length === 5 && a[4] === s")) << "writing at the length appends";
  h().Eval<void>("a[0] = s");
  EXPECT_TRUE(h().Eval<bool>("a.length === 5 && a[0] === s"));
  // The array held five elements. Writing at 7 fills 5 and 6 with empty slots and gives s, null,
  // null, r, s, null, null, r.
  h().Eval<void>("a[7] = r");
  EXPECT_TRUE(h().Eval<bool>("a.length === 8 && a[5] == null && a[6] == null && a[7] === r"))
      << "past the length the array grows by empty slots";
  h().Eval<void>("a[-1] = r");
  EXPECT_EQ(h().Eval<int>("a.length"), 8) << "a negative index stores nothing";

  // The record r stands at 3 and 7, and both slots are taken out, not just emptied. What remains
  // is s, null, null, s, null, null, so the second s has moved from 4 to 3.
  h().Eval<void>("a.remove(r)");
  EXPECT_TRUE(h().Eval<bool>("a.length === 6 && a[0] === s && a[3] === s"))
      << "every slot of the record goes";
  h().Eval<void>("a.delete(-1); a.delete(6); a.delete(99)");
  EXPECT_EQ(h().Eval<int>("a.length"), 6) << "outside the elements nothing happens";
  // Deleting closes the gap: the leading s goes and the other s moves from 3 to 2.
  h().Eval<void>("a.delete(0)");
  EXPECT_TRUE(h().Eval<bool>("a.length === 5 && a[0] == null && a[2] === s"));
  // On a plain JavaScript array the delete operator leaves a hole and keeps the length. Here it
  // removes the element, so the length falls from 5 to 4.
  h().Eval<void>("delete a[2]");
  EXPECT_TRUE(h().Eval<bool>("a.length === 4 && a[2] == null"));

  // The same record may stand in the array more than once, and the iteration must visit it at both
  // places, in order.
  h().Eval<void>("a.clear(); a.append(r); a.append(s); a.append(r)");
  EXPECT_EQ(h().Eval<std::string>(
                "const seen = []; for (const x of a) seen.push(x === r ? 'r' : 's'); seen.join()"),
            "r,s,r");
  EXPECT_EQ(h().Eval<int>("new __record_array().length"), 0);
  // A negative size is taken as no elements and raises no error.
  EXPECT_EQ(h().Eval<int>("new __record_array(-2).length"), 0);
}

}  // namespace
}  // namespace orv::api_test
