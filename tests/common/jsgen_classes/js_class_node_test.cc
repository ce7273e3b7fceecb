// The plain texts run under node after stubs of the prelude and native
// classes: what they register, which field indexes reach the native
// accessors, how Boolean fields are stored, and that hostile names come back
// unchanged from every literal they were spliced into.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "common/jsgen_classes/class_fixtures.h"
#include "common/node_runner.h"
#include "common/text_utils.h"
#include "rtl/exception.h"

namespace orv {
namespace {

using test::ClassFixtureNamed;

// The prelude's base types (with the two design classes they extend), and
// stubs of what the native side and the prelude add: record classes that
// log every accessor call, class and field objects that keep their
// constructor arguments, the registration functions, and importFromCache
// over the modules loaded so far.
std::string Stubs() {
  // The record stubs log each accessor call with its kind and field index, so a test can see which
  // native slot a script property reached: o.number = 42 leaves ['setV', 1, 42, 3]. Values are
  // kept by index, so a slot not yet written reads undefined. importFromCache throws for a module
  // that is not loaded yet, which makes the loading order of dependent classes matter in each
  // test.
  std::string script;
  std::string declarations;
  JSGenerate_BaseTypes(script, declarations, false);
  // The directive must come first to take effect. Strict mode makes an assignment to a property
  // without a setter throw a TypeError, which the read-only test relies on. The two empty classes
  // precede the base types because an extends clause is evaluated when its class is defined.
  return "'use strict';\nclass AttributeSpace {}\nclass Attribute {}\n" + script + R"JS(
const calls = [];
const registered = [];
const modules = {};
const imported = [];
class __record {
  constructor(dataClass) { this.__dataClass = dataClass; this.__values = {}; }
  __getV(i) { calls.push(['getV', i]); return this.__values[i]; }
  __getJ(i) { calls.push(['getJ', i]); return this.__values[i]; }
  __setV(i, v, t) { calls.push(['setV', i, v, t]); this.__values[i] = v; }
  __getL(i) { calls.push(['getL', i]); return this.__values[i]; }
  __setL(i, v) { calls.push(['setL', i]); this.__values[i] = v; }
  __getD(k) { calls.push(['getD', k]); return 'detail ' + k; }
  static get localization() { return this.dataClass.localization; }
}
class __records { constructor(dataClass) { this.__dataClass = dataClass; } }
class __Record extends __record {}
class __Records extends __records {}
class __app extends __record {}
class __apps extends __records {}
class __App extends __app { constructor(args) { super(undefined); this.args = args; } }
class __Apps extends __apps {}
class __grantee extends __record {}
class __grantees extends __records {}
class __Grantee extends __grantee {}
class __Grantees extends __grantees {}
class __log extends __record {}
class __logs extends __records {}
class __Class {
  constructor(classDatabaseName, className, classAlias, classParent) {
    Object.assign(this, { classDatabaseName, className, classAlias, classParent });
  }
}
class __Field {
  constructor(dataClass, fieldIndex, fieldSource, fieldDatabaseName, fieldName, fieldParent,
              fieldAlias = "") {
    Object.assign(this, { dataClass, fieldIndex, fieldSource, fieldDatabaseName, fieldName,
                          fieldParent, fieldAlias });
  }
}
class __LookupField extends __Field {}
class ObjectLocalization {
  constructor(name) { this.name = name; }
  localize(literals, ...values) { return String.raw(literals, ...values) + ' (' + this.name + ')'; }
}
class Attributes { constructor(layout) { this.layout = layout; } }
function importFromCache(specifier) {
  imported.push(specifier);
  if (!(specifier in modules)) throw new Error('not in the cache: ' + specifier);
  return modules[specifier];
}
for (const base of ['__record', '__app', '__grantee', '__log']) {
  globalThis['__register_class_derived_from_' + base] = (baseName, name, cls, dataClass) =>
    registered.push([base, baseName, name, typeof cls, dataClass.className]);
  globalThis['__register_class_derived_from_' + base + 's'] = (baseName, name, cls) =>
    registered.push([base + 's', baseName, name, typeof cls]);
}
const hex = (text) => Buffer.from(String(text)).toString('hex');
)JS";
}

// The plain text of a class inside a block of its own, leaving its four
// classes in the cache under "class:<S>".
std::string Load(const TJsDataClassInfo& info, const std::string& extra = "") {
  const std::string& s = info.jsName;
  // The braces keep the class names local, so several loads can stand in one script without
  // redeclaring a name. For jsName Order the cache entry is modules['class:Order'] with Order,
  // Orders, Order__Class and Order__LookupField; dependent classes pass the same kind of key to
  // importFromCache.
  return "{\n" + JSGenerate_Class(info, test::kPlainForm, extra, {}) + "modules['class:" + s +
         "'] = { " + s + ", " + s + "s, " + s + "__Class, " + s + "__LookupField };\n}\n";
}

std::string LoadFixture(const std::string& stem) {
  const test::ClassFixture fixture = ClassFixtureNamed(stem);
  return Load(fixture.info, fixture.collectionExtra);
}

// Runs the script after the stubs; what it prints is a JSON text.
std::string RunWithStubs(const std::string& script) {
  const auto output = test::RunNode(Stubs() + script);
  // On failure the whole script is shown, and the empty text returned makes the caller's
  // comparison fail too.
  EXPECT_TRUE(output.has_value()) << "node failed on:\n" << script;
  return output.value_or("");
}

class ClassNode : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so a machine without node reports
    // skipped tests instead of failures.
    if (!test::HaveNode()) GTEST_SKIP() << "node is not installed";
  }
};

TEST_F(ClassNode, OrdersRegisterAndReachTheNativeAccessorsByIndex) {
  // amount is read before it is written, so it comes back undefined, which JSON prints as null.
  // The helper at the end is a function declaration and can be called above its place. It builds a
  // lookup field by hand and checks that parent.title has index 2, hangs under parent and is the
  // same object on a second read.
  const std::string output = RunWithStubs(LoadFixture("orders") + R"JS(
const { Order, Orders } = modules['class:Order'];
const o = new Order();
o.number = 42;
o.title = 'first';
const got = [o.number, o.title, o.amount];
o.amount = 1.5;
const list = new Orders();
console.log(JSON.stringify({
  registered, calls, got,
  number: [Order.number.fieldIndex, Order.number === Order.dataClass.number,
           Order.number.fieldSource, Order.number.fieldDatabaseName, Order.number.fieldName,
           Order.number instanceof __Field, Order.number.fieldParent === undefined],
  classes: [Order.dataClass.classDatabaseName, Order.dataClass.className, o.class === Order,
            o.dataClass === Order.dataClass, Order.baseClass, Order.rootClass === Order,
            list.class === Order, list.dataClass === Order.dataClass,
            list.__dataClass === Order.dataClass, o.__dataClass === Order.dataClass],
  lookupSide: [Order__LookupFieldOf()],
}));
function Order__LookupFieldOf() {
  const { Order__LookupField } = modules['class:Order'];
  const parent = new Order__LookupField(Order.dataClass, 3, 'X', 'Y', 'y');
  const sub = parent.title;
  return [sub.fieldIndex, sub.fieldParent === parent, sub.dataClass === Order.dataClass,
          parent.title === sub];
}
)JS");
  // Read in order, the calls show number at index 1, title at 2 and amount at 3. The write of 1.5
  // comes last, after got was filled. There are two registrations because a class and its
  // collection register separately.
  EXPECT_EQ(output,
            "{\"registered\":[[\"__record\",\"__Record\",\"Order\",\"function\",\"Order\"],"
            "[\"__records\",\"__Records\",\"Orders\",\"function\"]],"
            "\"calls\":[[\"setV\",1,42,3],[\"setV\",2,\"first\",258],[\"getV\",1],[\"getV\",2],"
            "[\"getV\",3],[\"setV\",3,1.5,0]],"
            "\"got\":[42,\"first\",null],"
            "\"number\":[1,true,\"ORDERS\",\"NUMBER\",\"number\",true,true],"
            "\"classes\":[\"ORDERS\",\"Order\",true,true,null,true,true,true,true,true],"
            "\"lookupSide\":[[2,true,true,true]]}\n");
}

TEST_F(ClassNode, BooleanFieldsAreStoredAsTextAndReadOnlyFieldsHaveNoSetter) {
  // A class is evaluated as soon as it is loaded, so what it imports must be in the cache by then:
  // the document, customer and invoice_line classes come before invoice, and the stubbed apps
  // before the classes that name them. The script clears calls after building the record, so the
  // log starts with the Boolean writes.
  const std::string output = RunWithStubs(
      LoadFixture("document") +
      "modules['orvandel:crm.CustomerSearch'] = { CustomerSearch: class CustomerSearch {} };\n" +
      LoadFixture("customer") + LoadFixture("invoice_line") +
      "modules['orvandel:tools.Editor'] = { Editor: class Editor {} };\n" + LoadFixture("invoice") +
      R"JS(
const { Invoice, Invoices } = modules['class:Invoice'];
const { Customer, Customer__LookupField } = modules['class:Customer'];
const { Document, InvoiceLine__Class } = { ...modules['class:Document'],
                                           ...modules['class:InvoiceLine'] };
const i = new Invoice();
calls.length = 0;
i.paid = true;
const paidAfterTrue = i.paid;
i.paid = 'F';
const paidAfterF = i.paid;
i.paid = 0;
const setters = ['total', 'approved', 'versionMajor', 'paid', 'number', 'customer', 'agent']
  .map((name) => typeof Object.getOwnPropertyDescriptor(Invoice.prototype, name)?.set);
let refused = false;
try { i.total = 3; } catch (e) { refused = e instanceof TypeError; }
i.customer = 'C1';
const customer = i.customer;
i.agent = 'A1';
console.log(JSON.stringify({
  calls: calls.filter((c) => c[0] !== 'getD'),
  paid: [paidAfterTrue, paidAfterF],
  setters, refused, customer,
  inherited: [i instanceof Document, Invoice.baseClass === Document, Invoice.rootClass === Document,
              new Invoices().baseClass === Document,
              typeof Object.getOwnPropertyDescriptor(Invoice.prototype, 'creator')],
  lookups: [Invoice.customer instanceof Customer__LookupField,
            Invoice.billTo instanceof Customer__LookupField,
            Invoice.correctionOf instanceof modules['class:Invoice'].Invoice__LookupField,
            Invoice.agent.constructor === __Field, Invoice.agent.fieldIndex],
  details: [i.lines, i.corrections, Invoice.lines instanceof InvoiceLine__Class,
            Invoice.lines.classDatabaseName, Invoice.lines.classParent === Invoice.dataClass,
            Invoice.lines === Invoice.dataClass.lines, 'reminders' in i, 'payments' in i],
  apps: [Invoice.editorApp.name, Invoice.describe(),
         Invoice.dataClass.attributesLayout.layout.fields,
         Invoice.dataClass.attributesLayout.layout.label],
  imported,
}));
)JS");
  // paid has index 12: true is stored as the text T, 'F' and 0 both as F, and reads turn T into
  // true and F into false. customer and agent go through setL with indexes 7 and 10, agent even
  // though its field object is a plain __Field. total, approved and versionMajor have no setter,
  // and assigning total throws. creator is not redefined on Invoice.prototype, and reminders and
  // payments are not reachable on a record.
  EXPECT_EQ(output,
            "{\"calls\":[[\"setV\",12,\"T\",258],[\"getV\",12],[\"setV\",12,\"F\",258],"
            "[\"getV\",12],[\"setV\",12,\"F\",258],[\"setL\",7],[\"getL\",7],[\"setL\",10]],"
            "\"paid\":[true,false],"
            "\"setters\":[\"undefined\",\"undefined\",\"undefined\",\"function\",\"function\","
            "\"function\",\"function\"],"
            "\"refused\":true,\"customer\":\"C1\","
            "\"inherited\":[true,true,true,true,\"undefined\"],"
            "\"lookups\":[true,true,true,true,10],"
            "\"details\":[\"detail INVOICELINES-INVOICE_ID\",\"detail INVOICES-CORRECTS_ID\",true,\"INVOICELINES\",true,true,false,false],"
            "\"apps\":[\"Editor\",\"Invoice in INVOICES\",[\"number\",\"customer\"],"
            "\"Invoice of Invoice (INVOICES)\"],"
            "\"imported\":[\"orvandel:crm.CustomerSearch\",\"class:Document\","
            "\"orvandel:tools.Editor\",\"class:Customer\",\"class:InvoiceLine\"]}\n");
}

TEST_F(ClassNode, SystemClassesRegisterWithTheirNativeBases) {
  // The orders fixture is loaded as well; its two registrations are filtered out below so that the
  // list holds the system classes alone.
  const std::string output = RunWithStubs(LoadFixture("sys_app") + LoadFixture("sys_grantee") +
                                          LoadFixture("sys_dsgrantee") + LoadFixture("orders") +
                                          LoadFixture("log_orders") + R"JS(
const { App, Apps } = modules['class:App'];
const app = new App({ mode: 'x' });
console.log(JSON.stringify({
  registered: registered.filter((r) => r[2] !== 'Order' && r[2] !== 'Orders'),
  app: [app.args.mode, App.id.fieldDatabaseName, 'id' in App.prototype,
        typeof App.__initialize, new Apps() instanceof __Apps, app.published],
}));
)JS");
  // Grantee and DsGrantee both register on __Grantee. The log class passes the lowercase __log as
  // its base name, unlike the others, whose base names have a capital letter. App.id describes the
  // column ID, yet the prototype chain has no id property.
  EXPECT_EQ(output,
            "{\"registered\":[[\"__app\",\"__App\",\"App\",\"function\",\"App\"],"
            "[\"__apps\",\"__Apps\",\"Apps\",\"function\"],"
            "[\"__grantee\",\"__Grantee\",\"Grantee\",\"function\",\"Grantee\"],"
            "[\"__grantees\",\"__Grantees\",\"Grantees\",\"function\"],"
            "[\"__grantee\",\"__Grantee\",\"DsGrantee\",\"function\",\"DsGrantee\"],"
            "[\"__grantees\",\"__Grantees\",\"DsGrantees\",\"function\"],"
            "[\"__log\",\"__log\",\"OrderLog\",\"function\",\"OrderLog\"],"
            "[\"__logs\",\"__logs\",\"OrderLogs\",\"function\"]],"
            // The stub record holds no value of the Boolean published: it
            // reads undefined (null in JSON), as a field the record did not
            // read does.
            "\"app\":[\"x\",\"ID\",false,\"function\",true,null]}\n");
}

// A field named like a member the generator writes itself: the module still
// evaluates and registers, the generated members keep their values, and the
// other fields keep their indexes.
TEST_F(ClassNode, FieldsNamedLikeGeneratedMembersLeaveThemIntact) {
  for (const char* name : {"constructor", "prototype", "dataClass", "class", "baseClass",
                           "rootClass", "as", "localization", "attributesLayout"}) {
    // A fresh copy for each name, as the info is changed. The renamed field lies between number,
    // index 1, and amount, index 3; finding both indexes unchanged shows that a field with a
    // clashing name still takes its slot.
    TJsDataClassInfo info = ClassFixtureNamed("orders").info;
    info.fields[2].jsName = name;
    // alias must be another Order__Class with the alias a, and sub a lookup field under the alias
    // b that keeps its source X, even in the pass where a field is itself called as.
    const std::string output = RunWithStubs(Load(info) + R"JS(
const { Order, Order__Class, Order__LookupField } = modules['class:Order'];
const o = new Order();
o.number = 7;
const alias = Order.dataClass.as('a');
const sub = new Order__LookupField(Order.dataClass, 3, 'X', 'Y', 'y').as('b');
console.log(JSON.stringify([registered.length, Order.dataClass instanceof Order__Class,
  o.dataClass === Order.dataClass, o.class === Order, Order.baseClass, Order.rootClass === Order,
  alias instanceof Order__Class, alias.classAlias, sub instanceof Order__LookupField,
  sub.fieldAlias, sub.fieldSource, Order.dataClass.localization.name,
  Order.dataClass.attributesLayout, o.number, Order.number.fieldIndex, Order.amount.fieldIndex]));
)JS");
    EXPECT_EQ(output,
              "[2,true,true,true,null,true,true,\"a\",true,\"b\",\"X\",\"ORDERS\",null,7,1,3]\n")
        << name << ": a lookup field's as() gives a copy under the alias";
  }
}

// A detail named like a generated member or a field is left out with a
// warning: the module still evaluates, and the details after it reach their
// own relations.
TEST_F(ClassNode, DetailsNamedLikeGeneratedMembersOrFieldsAreLeftOut) {
  // number clashes with a field of the class, the other four with members the generator defines.
  for (const char* name : {"constructor", "prototype", "dataClass", "class", "number"}) {
    TJsDataClassInfo info = ClassFixtureNamed("orders").info;
    info.hasDetails = true;
    // The clashing detail goes in before lines. If leaving it out mixed up the relations, lines
    // could reach ORDERS-COPY_OF instead of ORDERS-LINE_OF.
    info.dependents.push_back({name, TDataClassTypes::DependencyType::MasterDetailDependency,
                               "ORDERS", "Order", "ORDERS-COPY_OF"});
    info.dependents.push_back({"lines", TDataClassTypes::DependencyType::MasterDetailDependency,
                               "ORDERS", "Order", "ORDERS-LINE_OF"});
    std::vector<std::string> reports;
    const JSGenerate_ClassTypeDefines_ErrorCallback collect =
        [&](int kind, const std::string& message, const Variant&, int) {
          reports.push_back(std::to_string(kind) + " " + message);
        };
    // The generated texts are dropped and just the reports kept. The module and the declarations
    // generator each report the detail, hence the same report twice below.
    JSGenerate_Class(info, test::kModuleForm, "", collect);
    JSGenerate_ClassTypeDefines(info, "", collect);
    const std::string report = std::string("1 Detail Order.") + name +
                               " is left out of the script class: its script name is a member "
                               "the class defines itself or the name of a field";
    EXPECT_EQ(reports, (std::vector<std::string>{report, report})) << name;

    // Load generates the plain form without a callback, so this run also shows that the class
    // works when nobody listens for reports.
    const std::string output = RunWithStubs(Load(info) + R"JS(
const { Order } = modules['class:Order'];
const o = new Order();
o.number = 7;
console.log(JSON.stringify([registered.length, o.lines, Order.dataClass.lines.className,
  Order.number.fieldIndex, o.number, o.class === Order]));
)JS");
    EXPECT_EQ(output, "[2,\"detail ORDERS-LINE_OF\",\"Order\",1,7,true]\n") << name;
  }
}

// Dependencies the script class leaves out (unnamed, a repeated name, a
// class the session does not have, a relation name an earlier dependency
// has) come before "lines": it still reaches its own relation, and none of
// them is reachable under another's name.
TEST_F(ClassNode, EveryDetailReachesItsOwnRelationWhateverComesBefore) {
  using Type = TDataClassTypes::DependencyType;
  TJsDataClassInfo info = ClassFixtureNamed("orders").info;
  info.hasDetails = true;
  // The entries before lines are left out for different reasons: the first has no script name,
  // notes comes twice, hidden has no script name for its class, and copies repeats the relation
  // SUPPLIERS-ORDER_ID of the first entry. That unnamed entry still claims its relation name,
  // which is why copies has none of its own.
  info.dependents = {
      {"", Type::MasterDetailDependency, "SUPPLIERS", "Order", "SUPPLIERS-ORDER_ID"},
      {"notes", Type::LookupDependency, "NOTES", "Order", "NOTES-ORDER_ID"},
      {"notes", Type::MasterDetailDependency, "ORDERS", "Order", "ORDERS-NOTE_OF"},
      {"hidden", Type::MasterDetailDependency, "SECRETS", std::nullopt, "SECRETS-ORDER_ID"},
      {"copies", Type::MasterDetailDependency, "ORDERS", "Order", "SUPPLIERS-ORDER_ID"},
      {"lines", Type::MasterDetailDependency, "ORDERS", "Order", "ORDERS-LINE_OF"},
  };
  std::vector<std::string> reports;
  JSGenerate_Class(info, test::kModuleForm, "",
                   [&](int kind, const std::string& message, const Variant&, int) {
                     reports.push_back(std::to_string(kind) + " " + message);
                   });
  // Just two reports: the unnamed entry and the repeated notes are passed over in silence. The
  // leading digit is the kind, 2 for the missing class and 1 for the relation already taken.
  EXPECT_EQ(reports,
            (std::vector<std::string>{
                "2 Detail's Order.hidden DataClass SECRETS does not exist in the system!",
                "1 Detail Order.copies is left out of the script class: a record keeps no "
                "relation of its own for it"}));
  const std::string declarations = JSGenerate_ClassTypeDefines(info, "", {});
  EXPECT_NE(declarations.find("  readonly lines: Orders;\n"), std::string::npos);
  EXPECT_EQ(declarations.find("copies"), std::string::npos);
  // The in operator looks along the prototype chain too, so false means the name is not reachable
  // at all, not even as a property that reads undefined.
  const std::string output = RunWithStubs(Load(info) + R"JS(
const { Order } = modules['class:Order'];
const o = new Order();
console.log(JSON.stringify([o.lines, ['notes', 'hidden', 'copies', ''].map((n) => n in o)]));
)JS");
  EXPECT_EQ(output, "[\"detail ORDERS-LINE_OF\",[false,false,false,false]]\n");
}

// Names that try to end their literal, inject code or change their value.
const std::string kHostile = "q\"u'o`te\\ back\\\\ \r\n line\xE2\x80\xA8 \xE2\x80\xA9 ${x} {CLASS}";

// Splices the hostile text into database names and app specifiers. A prefix for each place, such
// as NUM or SRC, makes a mix-up show in the output. The script names stay ordinary, because they
// become identifiers and not literals.
TJsDataClassInfo HostileClass() {
  TJsDataClassInfo info = ClassFixtureNamed("orders").info;
  info.name = "ORD" + kHostile;
  info.fields[1].name = "NUM" + kHostile;
  info.fields[1].source = "SRC" + kHostile;
  info.hasDetails = true;
  info.dependents.push_back({"lines", TDataClassTypes::DependencyType::MasterDetailDependency,
                             "LIN" + kHostile, "Order", "REL" + kHostile});
  // The hostile text holds no dot, so the single dot here separates the module part from the class
  // name, Editor.
  info.editorApp = "ed" + kHostile + ".Editor";
  info.searchApp = "se" + kHostile + ".Finder";
  return info;
}

TEST_F(ClassNode, HostileNamesParseAndComeBackUnchanged) {
  const TJsDataClassInfo info = HostileClass();
  // The cache keys are written with QuotedJsString so that they are the exact strings the
  // generated imports must ask for; one wrong character in an import would make importFromCache
  // throw.
  std::string script = "modules[" + QuotedJsString("orvandel:" + info.editorApp) +
                       "] = { Editor: class Editor {} };\n" + "modules[" +
                       QuotedJsString("orvandel:" + info.searchApp) +
                       "] = { Finder: class Finder {} };\n" + Load(info);
  // Comparing hex digits keeps line breaks, quotes and the separators U+2028 and U+2029 out of the
  // printed JSON, where their escaping could hide a difference. The list has the same order as
  // expected below.
  script += R"JS(
const { Order } = modules['class:Order'];
console.log(JSON.stringify([Order.dataClass.classDatabaseName, Order.dataClass.localization.name,
  Order.number.fieldDatabaseName, Order.number.fieldSource, Order.lines.classDatabaseName,
  imported[0], imported[1], Order.editorApp.name, new Order().lines].map(hex)));
)JS";
  const std::string output = RunWithStubs(script);
  const std::string expected[] = {
      info.name,
      info.name,
      "NUM" + kHostile,
      "SRC" + kHostile,
      "LIN" + kHostile,
      "orvandel:" + info.editorApp,
      "orvandel:" + info.searchApp,
      "Editor",
      "detail REL" + kHostile,
  };
  // The array is built by hand: at the first entry json is just the bracket, size 1, so no comma
  // is put before it.
  std::string json = "[";
  for (const std::string& text : expected)
    json += (json.size() > 1 ? ",\"" : "\"") + test::Hex(text) + "\"";
  EXPECT_EQ(output, json + "]\n");
}

// A module text written to a file that node parses as an ES module.
bool ParsesAsModule(const std::string& text) {
  // mkstemps fills in the six X in place, so path must be a writable array. The 4 is the length of
  // the suffix .mjs, which is kept because node takes a file as an ES module by it.
  char path[] = "/tmp/orv_jsgen_XXXXXX.mjs";
  const int fd = ::mkstemps(path, 4);
  if (fd < 0) return false;
  ::close(fd);
  test::WriteFile(path, text);
  // The outer node starts a second one with --check, which parses the file without running it.
  // execFileSync throws when the child exits with an error, and then "parsed" is not printed.
  const auto output =
      test::RunNode("require('child_process').execFileSync(process.execPath, ['--check', " +
                    QuotedJsString(path) + "], { stdio: 'ignore' }); console.log('parsed');");
  ::unlink(path);
  // An empty optional compares unequal to the text, so a failed run counts as not parsed.
  return output == "parsed\n";
}

TEST_F(ClassNode, HostileNamesParseInTheModuleFormOfASystemAndACustomClass) {
  TJsDataClassInfo info = HostileClass();
  EXPECT_TRUE(ParsesAsModule(JSGenerate_Class(info, test::kModuleForm, "", {})));
  // Set by hand, because the flag is derived from the SYS$ or LOG$ prefix when the JSON is read,
  // and this name starts with ORD.
  info.isSystemClass = true;
  const std::string system = JSGenerate_Class(info, test::kModuleForm, "", {});
  // Shows that the flag led to the system form, so that the parse check after it covers a
  // different text from the first one.
  EXPECT_NE(system.find("static async __initialize()"), std::string::npos);
  EXPECT_TRUE(ParsesAsModule(system));
  // A broken text is noticed.
  EXPECT_FALSE(ParsesAsModule(system + "\"unterminated\n"));
}

}  // namespace
}  // namespace orv
