// The module and declaration texts of the fixture classes byte for byte
// against their golden files, and what the texts must and must not hold.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/jsgen_classes/class_fixtures.h"
#include "rtl/exception.h"

namespace orv {
namespace {

using test::ClassFixture;
using test::ClassFixtureNamed;

// Holds one call of the error callback. Of the data argument it keeps just whether it was empty,
// which is as much as the tests compare.
struct Report {
  int kind;
  std::string message;
  bool dataUnassigned;
  int depth;
};

// Generates a text and collects what it reported.
struct Collected {
  // Filled in the order the generator reports, so tests may check a report by its position, once
  // they have asserted the size.
  std::vector<Report> reports;
  // The returned function holds a pointer to this object and appends to its vector. The Collected
  // must therefore stay alive and in place until the generator has returned, and a new one is
  // needed for each run whose reports are counted.
  JSGenerate_ClassTypeDefines_ErrorCallback Callback() {
    return [this](int kind, const std::string& message, const Variant& data, int depth) {
      reports.push_back({kind, message, data.IsEmpty(), depth});
    };
  }
};

// Passes an empty callback, so reports are dropped here. Tests that care about them call the
// generator directly with a Collected.
std::string Module(const ClassFixture& fixture, const TJsClassModuleForm& form) {
  return JSGenerate_Class(fixture.info, form, fixture.collectionExtra, {});
}

std::string Declarations(const ClassFixture& fixture) {
  return JSGenerate_ClassTypeDefines(fixture.info, fixture.collectionExtra, {});
}

// Counts overlapping matches too, since the search resumes one character after the last hit: "aa"
// occurs twice in "aaa". An empty part would count one more than the length of the text.
std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// Compares each fixture's three texts with the files named after its stem. With ORV_WRITE_GOLDEN
// set it replaces those files first, so such a run records the present output instead of testing
// it against the former one.
TEST(ClassTexts, FixturesGiveTheGoldenTexts) {
  // The variable's presence decides, not its value: setting it to "0" still rewrites the files.
  const bool write = std::getenv("ORV_WRITE_GOLDEN") != nullptr;
  const auto fixtures = test::ClassFixtures();
  // Without a lower bound, an empty or shortened fixture list would let the loop below pass with
  // little or nothing compared.
  ASSERT_GE(fixtures.size(), 9u);
  for (const ClassFixture& fixture : fixtures) {
    const std::string base = test::ClassFixturesDir() + "/" + fixture.stem;
    // The module form goes to .mjs, the plain form to .js and the declarations to .d.ts, so the
    // two script forms of a class never share a file.
    const std::pair<std::string, std::string> texts[] = {
        {base + ".mjs", Module(fixture, test::kModuleForm)},
        {base + ".js", Module(fixture, test::kPlainForm)},
        {base + ".d.ts", Declarations(fixture)},
    };
    for (const auto& [path, text] : texts) {
      // Writing comes before the comparison, which in this mode shows whether the text survives
      // being written and read back, line ends included.
      if (write) test::WriteFile(path, text);
      // EXPECT rather than ASSERT, so that one run names every differing file by its path.
      EXPECT_EQ(text, test::ReadFile(path)) << path;
    }
  }
}

// Orders has no imports and no base class of its own, which makes it the plainest module. The
// expected pieces fix the line ends as well: a class header ends with a blank and a bare LF, a
// class's closing brace with CRLF.
TEST(ClassTexts, OrdersModuleOpensWithTwoEmptyLinesAndRegistersWithTheRecordClasses) {
  const std::string text = Module(ClassFixtureNamed("orders"), test::kModuleForm);
  // With no imports the module still opens with the two CRLFs, so nothing may be trimmed from the
  // start of the text.
  EXPECT_TRUE(text.starts_with("\r\n\r\nexport class Order__Class extends __Class { \n"));
  EXPECT_NE(text.find("}\r\n\r\nexport class Order__LookupField extends __LookupField { \n"),
            std::string::npos);
  EXPECT_NE(text.find("export class Order extends __Record { \n"), std::string::npos);
  // The collection's constructor falls back to the record class's data class, so a collection can
  // be made without naming one.
  EXPECT_NE(text.find("export class Orders extends __Records { \n"
                      "  constructor( dataClass = Order.dataClass ) {\n"),
            std::string::npos);
  // A class without a base answers undefined as its base and itself as its root.
  EXPECT_NE(text.find("  static get baseClass() {\n    return undefined;\n"), std::string::npos);
  EXPECT_NE(text.find("  static get rootClass() {\n    return Order;\n"), std::string::npos);
  // Registration must be the last thing in the module: it reads Order.dataClass, and a script
  // class cannot be used before its declaration has run. The record class is registered before the
  // collection.
  EXPECT_TRUE(text.ends_with(
      "}\r\n\r\n"
      "__register_class_derived_from___record(\"__Record\", \"Order\", Order, Order.dataClass);\r\n"
      "__register_class_derived_from___records(\"__Records\", \"Orders\", Orders);\r\n"));
}

// Generates one fixture in three forms and turns the export form into the plain one by deleting a
// keyword, which shows that the bodies do not depend on the form.
TEST(ClassTexts, FormsDifferOnlyInTheClassHeaders) {
  const ClassFixture orders = ClassFixtureNamed("orders");
  const std::string exported = Module(orders, test::kModuleForm);
  // Flags not named in the initializer keep their defaults, so this sets the variable form alone.
  const std::string variable = Module(orders, {.variableForm = true});
  const std::string plain = Module(orders, {});
  EXPECT_EQ(CountOf(variable, "var Order__LookupField = class extends __LookupField { \n"), 1u);
  // The leading line break ties the match to the start of a line; "export class Orders" would not
  // match it.
  EXPECT_EQ(CountOf(plain, "\nclass Orders extends __Records { \n"), 1u);
  std::string unexported = exported;
  // Takes out the first "export " again and again until none is left. The 7 is the length of the
  // word with its blank, so "export class Order" becomes "class Order".
  for (std::size_t at; (at = unexported.find("export ")) != std::string::npos;)
    unexported.erase(at, 7);
  EXPECT_EQ(unexported, plain);
  // The export form wins over the variable form.
  EXPECT_EQ(Module(orders, {.exportForm = true, .variableForm = true}), exported);
}

// The plain form is meant to run as ordinary script, where import and export statements are syntax
// errors, so classes are fetched by calls of importFromCache instead.
TEST(ClassTexts, PlainFormWithCacheImportsHasNoImportOrExportKeyword) {
  for (const ClassFixture& fixture : test::ClassFixtures()) {
    const std::string text = Module(fixture, test::kPlainForm);
    // The blank after the word matters: the calls of importFromCache contain "import" too, but not
    // followed by a blank.
    EXPECT_EQ(text.find("import "), std::string::npos) << fixture.stem;
    EXPECT_EQ(text.find("export "), std::string::npos) << fixture.stem;
  }
  const std::string invoice = Module(ClassFixtureNamed("invoice"), test::kPlainForm);
  // Fixes the order of the fetches: the base class, the editor, the looked-up class, then the
  // detail class, followed by one empty line. On failure just the first 400 characters are
  // printed.
  EXPECT_TRUE(invoice.starts_with(
      "let {Document, Documents, Document__Class, Document__LookupField} = "
      "importFromCache(\"class:Document\");\r\n"
      "let {Editor} = importFromCache(\"orvandel:tools.Editor\");\r\n"
      "let {Customer, Customers, Customer__Class, Customer__LookupField} = "
      "importFromCache(\"class:Customer\");\r\n"
      "let {InvoiceLine, InvoiceLines, InvoiceLine__Class, InvoiceLine__LookupField} = "
      "importFromCache(\"class:InvoiceLine\");\r\n\r\n"))
      << invoice.substr(0, 400);
}

TEST(ClassTexts, WithoutScriptLeavesTheOwnScriptOut) {
  const ClassFixture invoice = ClassFixtureNamed("invoice");
  const std::string with = Module(invoice, {});
  const std::string without = Module(invoice, {.withoutScript = true});
  // The own script stands at the very end of its class: its last method is followed directly by
  // the class's closing brace.
  EXPECT_NE(with.find("    return \"Invoice in INVOICES\";\n  }\n}\r\n"), std::string::npos);
  EXPECT_EQ(without.find("describe"), std::string::npos);
}

// The invoice fixture refers to two classes that cannot be found, one by a lookup field and one by
// a detail. Both generators must report them alike, the lookup first, and still return a text.
TEST(ClassTexts, MissingClassesAreReportedOnceEachAndGenerationGoesOn) {
  const ClassFixture invoice = ClassFixtureNamed("invoice");
  // Pass 0 generates the module and pass 1 the declarations. The pass number is streamed into the
  // size check to tell which one failed.
  for (int declarations = 0; declarations < 2; ++declarations) {
    Collected collected;
    const std::string text =
        declarations ? JSGenerate_ClassTypeDefines(invoice.info, "", collected.Callback())
                     : JSGenerate_Class(invoice.info, test::kModuleForm, "", collected.Callback());
    // Must be an ASSERT, because the lines below index the vector and would read past its end if a
    // report were absent.
    ASSERT_EQ(collected.reports.size(), 2u) << declarations;
    EXPECT_EQ(collected.reports[0].kind, 2);
    EXPECT_EQ(collected.reports[0].message,
              "Lookup field's Invoice.agent DataClass AGENTS does not exist in the system!");
    EXPECT_TRUE(collected.reports[0].dataUnassigned);
    EXPECT_EQ(collected.reports[0].depth, 5);
    EXPECT_EQ(collected.reports[1].kind, 2);
    EXPECT_EQ(collected.reports[1].message,
              "Detail's Invoice.payments DataClass PAYMENTS does not exist in the system!");
    EXPECT_EQ(collected.reports[1].depth, 5);
    // The missing class's name may not appear, but its lookup field does not vanish: it stays as a
    // plain field on column AGENT_ID, which does not contain "AGENTS".
    EXPECT_EQ(text.find("AGENTS"), std::string::npos);
    // A detail has no such fallback and is left out altogether, name included.
    EXPECT_EQ(text.find("payments"), std::string::npos);
  }
}

// Invoice refers to itself by the lookup correctionOf and by the detail corrections, so it would
// import itself if the generator did not exclude the class being generated.
TEST(ClassTexts, ModuleImportsEachClassOnceAndNeverItself) {
  const std::string text = Module(ClassFixtureNamed("invoice"), test::kModuleForm);
  EXPECT_EQ(CountOf(text, "from \"class:Customer\";\r\n"), 1u);
  EXPECT_EQ(CountOf(text, "from \"class:InvoiceLine\";\r\n"), 1u);
  EXPECT_EQ(CountOf(text, "from \"class:Document\";\r\n"), 1u);
  // The closing quote belongs to the search text; without it "class:InvoiceLine" would be counted
  // as an import of Invoice.
  EXPECT_EQ(CountOf(text, "class:Invoice\""), 0u);
  EXPECT_EQ(CountOf(text, "import {Editor} from \"orvandel:tools.Editor\";\r\n"), 1u);
  // Field objects: the looked-up class's lookup field, or __Field without it.
  EXPECT_NE(text.find("new Customer__LookupField(this, 7, \"INVOICES\", \"CUSTOMER_ID\", "
                      "\"customer\", undefined);"),
            std::string::npos);
  // The self lookup uses the class's own lookup field without an import. This second shape of a
  // field object takes Invoice.dataClass as its first argument and the object itself as its last,
  // where the shape above has this and undefined.
  EXPECT_NE(text.find("new Invoice__LookupField(Invoice.dataClass, 9, \"INVOICES\", "
                      "\"CORRECTION_OF\", \"correctionOf\", this);"),
            std::string::npos);
  EXPECT_NE(text.find("new __Field(this, 10, \"INVOICES\", \"AGENT_ID\", \"agent\", undefined);"),
            std::string::npos);
  // Field 10 is the agent whose class is missing: its field object is a plain __Field, yet its
  // setter is still the lookup setter __setL.
  EXPECT_NE(text.find("  #set_agent = (v)=> this.__setL(10, v);\n"), std::string::npos);
}

// Each collection names its own relation: the unnamed, the repeated and the
// unresolvable dependencies before "corrections" move it nowhere else.
TEST(ClassTexts, DetailsNameTheirOwnRelationsAndEachNameComesOnce) {
  const std::string text = Module(ClassFixtureNamed("invoice"), test::kModuleForm);
  // The two getters must follow each other directly, so dependencies skipped between them leave no
  // trace. Each relation key joins the dependent class's name and a field name with a hyphen, as
  // in INVOICELINES-INVOICE_ID.
  EXPECT_NE(text.find("  get lines() {\n    return this.__getD(\"INVOICELINES-INVOICE_ID\"); \n  }\n"
                      "  get corrections() {\n    return this.__getD(\"INVOICES-CORRECTS_ID\"); "
                      "\n  }\n"),
            std::string::npos);
  EXPECT_EQ(CountOf(text, "  get lines() {"), 2u);  // class object and record
  // The static getter is not among the two counted above, since there two blanks must stand
  // directly before "get".
  EXPECT_EQ(CountOf(text, "  static get lines() {"), 1u);
  EXPECT_EQ(CountOf(text, "reminders"), 0u);
  // The class object for a detail is built with the dependent's class name and script name and
  // with this as its last argument.
  EXPECT_NE(text.find("      this.#lines = new InvoiceLine__Class(\"INVOICELINES\", "
                      "\"InvoiceLine\", \"\", this);\n"),
            std::string::npos);
  const std::string declarations = Declarations(ClassFixtureNamed("invoice"));
  EXPECT_EQ(CountOf(declarations, "  readonly lines: InvoiceLines;\n"), 1u);
  // The detail on the class's own type is typed with its own collection class, Invoices.
  EXPECT_EQ(CountOf(declarations, "  readonly corrections: Invoices;\n"), 1u);
  EXPECT_EQ(CountOf(declarations, "reminders"), 0u);
}

// A system class must not import its editor at the top of the module. It awaits the import in
// __initialize, while a custom class imports the editor statically and its getter returns the
// imported name.
TEST(ClassTexts, EditorReferenceOfASystemClassIsImportedByTheInitializer) {
  const std::string app = Module(ClassFixtureNamed("sys_app"), test::kModuleForm);
  EXPECT_TRUE(app.starts_with("\r\n\r\nexport class App__Class extends __Class { \n"));
  EXPECT_NE(app.find("  static async __initialize() {\n"
                     "    App.#editorApp = (await import(`orvandel:tools.Editor`))?.[`Editor`];\n"
                     "  }\n"),
            std::string::npos);
  // Until __initialize has run, the editor reads undefined. The optional chaining in the
  // initializer leaves it undefined as well if the import yields no module object.
  EXPECT_NE(app.find("  static #editorApp = undefined;\n"), std::string::npos);
  const std::string invoice = Module(ClassFixtureNamed("invoice"), test::kModuleForm);
  EXPECT_NE(invoice.find("  static get editorApp() {\n    return Editor;\n  }\n"),
            std::string::npos);
  EXPECT_EQ(invoice.find("__initialize"), std::string::npos);
}

TEST(ClassTexts, SystemClassesExtendTheirOwnBases) {
  // Holds the pieces expected for one system class. Some strings run on into the first member or
  // stop within the argument list, so they fix only as much as they show.
  struct Case {
    const char* stem;
    const char* recordHeader;
    const char* collectionHeader;
    const char* registration;
  };
  // Base names do not simply follow the class name: DsGrantee shares __Grantee with Grantee, and
  // the log class extends the lower-case __log and __logs.
  const Case cases[] = {
      {"sys_app", "class App extends __App { \n", "class Apps extends __Apps { \n  get class()",
       "__register_class_derived_from___app(\"__App\", \"App\", App, App.dataClass);"},
      {"sys_grantee", "class Grantee extends __Grantee { \n",
       "class Grantees extends __Grantees { \n  constructor(",
       "__register_class_derived_from___grantee(\"__Grantee\", \"Grantee\""},
      {"sys_dsgrantee", "class DsGrantee extends __Grantee { \n",
       "class DsGrantees extends __Grantees { \n",
       "__register_class_derived_from___grantees(\"__Grantees\", \"DsGrantees\", DsGrantees);"},
      {"log_orders", "class OrderLog extends __log { \n", "class OrderLogs extends __logs { \n",
       "__register_class_derived_from___log(\"__log\", \"OrderLog\""},
  };
  for (const Case& c : cases) {
    const std::string text = Module(ClassFixtureNamed(c.stem), {});
    EXPECT_NE(text.find(c.recordHeader), std::string::npos) << c.stem;
    EXPECT_NE(text.find(c.collectionHeader), std::string::npos) << c.stem;
    EXPECT_NE(text.find(c.registration), std::string::npos) << c.stem;
  }
}

// A member the base class already has must not get a second pair of accessors, but its static
// getter and its field objects are still generated for this class.
TEST(ClassTexts, BaseMembersKeepStaticGettersAndFieldObjectsButNoAccessors) {
  const std::string app = Module(ClassFixtureNamed("sys_app"), test::kModuleForm);
  for (const char* member :
       {"id", "name", "label", "creator", "createdOn", "owner", "modifier", "modifiedOn", "comment",
        "versionCreator", "versionDate", "versionMajor", "versionMinor", "icon", "base"}) {
    const std::string name = member;
    EXPECT_EQ(CountOf(app, "  static get " + name + "() {\n"), 1u) << name;
    EXPECT_EQ(CountOf(app, "  #" + name + " = undefined;\n"), 2u) << name;
    // The blank after the name ends it, so a longer name beginning with the same letters is not
    // counted.
    EXPECT_EQ(CountOf(app, "#get_" + name + " "), 0u) << name;
  }
  // A field of the class's own does get its accessor, which shows that the zero counts above do
  // not come from accessors being absent throughout.
  EXPECT_EQ(CountOf(app, "#get_category "), 1u);
  const std::string invoice = Module(ClassFixtureNamed("invoice"), test::kModuleForm);
  EXPECT_EQ(CountOf(invoice, "#get_creator"), 0u);
  EXPECT_EQ(CountOf(invoice, "#get_title "), 1u);
  EXPECT_NE(invoice.find("  static get ocrTemplates() {\n"), std::string::npos);
}

// A field whose script name equals a generated member would clash with it, so the field is dropped
// and reported. Which names are taken depends on the class: the same field editorApp is kept first
// and dropped once an editor is set.
TEST(ClassTexts, FieldsNamedLikeGeneratedMembersAreLeftOutAndReported) {
  TJsDataClassInfo info = ClassFixtureNamed("orders").info;
  // Every script class here has a constructor, so this name is taken whatever else the class has.
  info.fields[2].jsName = "constructor";
  // Members the class gets only with an editor or as a document are free
  // otherwise.
  info.fields[3].jsName = "editorApp";
  // Orders is no document, so this name stays free to the end of the test.
  info.fields[4].jsName = "ocrTemplates";
  for (int declarations = 0; declarations < 2; ++declarations) {
    Collected collected;
    const std::string text =
        declarations ? JSGenerate_ClassTypeDefines(info, "", collected.Callback())
                     : JSGenerate_Class(info, test::kModuleForm, "", collected.Callback());
    ASSERT_EQ(collected.reports.size(), 1u) << declarations;
    EXPECT_EQ(collected.reports[0].kind, 1);
    EXPECT_EQ(collected.reports[0].message,
              "Field Order.constructor is left out of the script class: its script name is a "
              "member the class defines itself");
    EXPECT_EQ(collected.reports[0].depth, 5);
    // The whole field goes, not just its accessors: its column name TITLE may not remain in either
    // text.
    EXPECT_EQ(text.find("TITLE"), std::string::npos) << declarations;
    EXPECT_EQ(text.find("constructor:"), std::string::npos) << declarations;
    EXPECT_NE(text.find("editorApp"), std::string::npos) << declarations;
    EXPECT_NE(text.find("ocrTemplates"), std::string::npos) << declarations;
  }
  // Setting an editor makes the class define editorApp itself, so the field of that name now
  // collides too and the reports go from one to two.
  info.editorApp = "tools.Editor";
  Collected collected;
  const std::string text = JSGenerate_Class(info, test::kModuleForm, "", collected.Callback());
  EXPECT_EQ(collected.reports.size(), 2u);
  // The one remaining getter is the class's own; the next check shows that the field's accessor
  // has gone.
  EXPECT_EQ(CountOf(text, "static get editorApp()"), 1u);
  EXPECT_EQ(text.find("#get_editorApp"), std::string::npos);
}

TEST(ClassTexts, FieldsWithoutScriptNameKeepTheIndexesOfTheOthers) {
  const std::string text = Module(ClassFixtureNamed("invoice"), test::kModuleForm);
  // A field without a script name leaves nothing in the text, yet it still takes up its index.
  // Numbering just the named fields would make the accessors after it read and write the wrong
  // values.
  EXPECT_EQ(text.find("HIDDEN"), std::string::npos);
  EXPECT_NE(text.find("  #get_number = ()=> this.__getV(6);\n"), std::string::npos);
  // A setter names its class, field and type for a value it refuses.
  EXPECT_NE(text.find("  #set_number = (v)=> this.__setV(6, __safeFieldValue(v, \"Invoice.number "
                      "(Whole number field)\"), AttributeRawType.Integer);\n"),
            std::string::npos);
  // Read-only fields get no setter; Boolean fields compare with "T", and
  // one the record holds no value of reads undefined.
  EXPECT_NE(text.find("  #get_total = ()=> this.__getV(11);\n"), std::string::npos);
  EXPECT_EQ(text.find("#set_total"), std::string::npos);
  EXPECT_NE(text.find("  #get_paid = ()=> { const v = this.__getV(12); return v === undefined ? v "
                      ": v == \"T\"; };\n"),
            std::string::npos);
  // The setter stores the text form and declares the raw type String, which matches the getter's
  // comparison with "T".
  EXPECT_NE(text.find("  #set_paid = (v)=> this.__setV(12, __safeBoolToString(v, \"Invoice.paid "
                      "(Yes/No field)\"), AttributeRawType.String);\n"),
            std::string::npos);
  EXPECT_EQ(text.find("#set_approved"), std::string::npos);
}

// A record's JSON text holds its ID: under the field's script name when it
// has one, else under the field's own name, first; a field the script names
// "ID" keeps that member.
TEST(ClassTexts, TheRecordsJsonTextHoldsItsId) {
  // Each case gives two fields of orders new script names. In the third, ID has none and NUMBER is
  // called "ID": the member then reads this["ID"], and the line with __getJ(0) must be absent, or
  // the member would be written twice.
  struct Case {
    const char* idScriptName;
    const char* otherScriptName;  // the script name of the field NUMBER
    const char* members;          // the members toJSON begins with
  } const cases[] = {
      {"id", "number", "    const json = {};\n    json[\"id\"] = this[\"id\"];\n"},
      {"", "number",
       "    const json = {};\n    json[\"ID\"] = this.__getJ(0);\n    json[\"number\"] = "},
      {"", "ID", "    const json = {};\n    json[\"ID\"] = this[\"ID\"];\n    json[\"title\"] = "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.idScriptName) + "/" + c.otherScriptName);
    ClassFixture orders = ClassFixtureNamed("orders");
    // Fields are found by their own names, so the cases do not depend on the fixture's field
    // order.
    for (TJsFieldInfo& field : orders.info.fields) {
      if (field.name == "ID") field.jsName = c.idScriptName;
      if (field.name == "NUMBER") field.jsName = c.otherScriptName;
    }
    const std::string text = Module(orders, test::kModuleForm);
    const std::size_t at = text.find("  toJSON() {\n");
    // Has to stop the test: cutting the body out from a position of npos would throw.
    ASSERT_NE(at, std::string::npos);
    // Cuts out the text from toJSON up to its return, so the checks below cannot be met by some
    // other method. The second argument is a length, hence the subtraction.
    const std::string body = text.substr(at, text.find("    return json;\n", at) - at);
    EXPECT_NE(body.find(c.members), std::string::npos) << body;
    // Sums both spellings, so the ID must be written exactly once whichever name it goes by.
    EXPECT_EQ(CountOf(body, "json[\"ID\"]") + CountOf(body, "json[\"id\"]"), 1u) << body;
  }
}

// {CLASS} becomes the data class's name and {JSCLASS} its script name, in the class's own script
// as well as in the extra collection code.
TEST(ClassTexts, PlaceholdersInCodeBecomeTheClassNames) {
  const std::string text = Module(ClassFixtureNamed("invoice"), test::kModuleForm);
  EXPECT_NE(text.find("    return \"Invoice in INVOICES\";\n"), std::string::npos);
  EXPECT_NE(text.find("function L(literals, ...values) {\n"
                      "  return Invoice.localization.localize(literals, ...values);\n}\r\n"),
            std::string::npos);
  // The CRLF and the tabs inside the layout code come through unchanged; code is not brought to
  // the LF line ends of the generated lines around it.
  EXPECT_NE(text.find("      this.__attributesLayout = new Attributes({ label: L`Invoice of "
                      "Invoice`,\r\n\t\t  fields: [ \"number\", \"customer\" ] });\n"),
            std::string::npos);
  EXPECT_EQ(text.find("{JSCLASS}"), std::string::npos);
  // The extra code is put in as the last member of its class, and both placeholders are replaced:
  // "{CLASS}:{JSCLASS}s" gives "ORDERS:Orders".
  const std::string extra = JSGenerate_Class(ClassFixtureNamed("orders").info, {},
                                             "  static icon = \"{CLASS}:{JSCLASS}s\";\n", {});
  EXPECT_NE(extra.find("    return Order.dataClass;\n  }\n"
                       "  static icon = \"ORDERS:Orders\";\n}\r\n"),
            std::string::npos);
}

TEST(ClassDeclarations, OrdersAreDeclaredInsideTheirModuleBlock) {
  const std::string text = Declarations(ClassFixtureNamed("orders"));
  EXPECT_TRUE(
      text.starts_with("declare module \"class:Order\" {\nclass Order__Class extends "
                       "__Class {\n"));
  // The collection has its base and root as instance members typed with typeof, while the record
  // class below has them as static members without it.
  EXPECT_NE(text.find("class Orders extends __Records {\n  constructor();\n"
                      "  readonly baseClass: typeof __Record;\n"
                      "  readonly rootClass: typeof Order;\n"),
            std::string::npos);
  EXPECT_NE(text.find("class Order extends __Record {\n  constructor();\n"
                      "  static readonly baseClass: __Record;\n"
                      "  static readonly rootClass: Order;\n"),
            std::string::npos);
  EXPECT_NE(text.find("  static readonly editorApp: any;\n  static readonly searchApp: any;\n"),
            std::string::npos);
  // Field lines end with CRLF and the other declaration lines with LF, so the searches here have
  // to spell out the right one.
  EXPECT_NE(text.find("  get amount(): number;\r\n"), std::string::npos);
  EXPECT_NE(text.find("  get scan(): any;\r\n"), std::string::npos);
  EXPECT_NE(text.find("  set orderedOn( value: Date );\r\n"), std::string::npos);
  EXPECT_NE(text.find("  static search(qry?: __Query<Orders>): Promise<Order>;\n}\n"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with("export { Order, Orders, Order__Class, Order__LookupField }\n}\n"));
  // Classes inside a declare module block are ambient already, and TypeScript rejects a second
  // declare there.
  EXPECT_EQ(text.find("declare class"), std::string::npos);
}

// System classes are declared globally, ahead of a module block that just passes them on, so that
// both a global use and an import of "class:App" find the same class.
TEST(ClassDeclarations, SystemClassesAreGlobalAndTheirBlockReExportsThem) {
  const std::string app = Declarations(ClassFixtureNamed("sys_app"));
  EXPECT_TRUE(app.starts_with("declare class App__Class extends __Class {\n"));
  EXPECT_NE(app.find("  constructor(args?: AppArguments);\n"), std::string::npos);
  // The aliases are needed because "type App = App" inside the block would refer to itself. A
  // class is both a type and a value, so each name needs a type line and a const line.
  EXPECT_TRUE(
      app.ends_with("declare module \"class:App\" {\n"
                    "  type _App = App;\n  const _App: typeof App;\n"
                    "  type _Apps = Apps;\n  const _Apps: typeof Apps;\n"
                    "  type _App__Class = App__Class;\n"
                    "  const _App__Class: typeof App__Class;\n"
                    "  type _App__LookupField = App__LookupField;\n"
                    "  const _App__LookupField: typeof App__LookupField;\n"
                    "export { _App as App, _Apps as Apps, _App__Class as App__Class, "
                    "_App__LookupField as App__LookupField }\n}\n"));
  EXPECT_EQ(CountOf(app, "  get id()"), 0u);
  EXPECT_EQ(CountOf(app, "  static readonly id: __Field;\r\n"), 1u);
  // The two blanks before readonly keep the static declaration out of this count.
  EXPECT_EQ(CountOf(app, "  readonly id: __Field;\r\n"), 1u);
  EXPECT_NE(app.find("  add(): App;\n"), std::string::npos);
  // No imports in a system class's block, even for its lookups.
  const std::string dsGrantee = Declarations(ClassFixtureNamed("sys_dsgrantee"));
  EXPECT_EQ(dsGrantee.find("import"), std::string::npos);
  EXPECT_EQ(dsGrantee.find("add(): "), std::string::npos);
  // The lookup is typed with Grantee and its lookup field although nothing is imported, which
  // works because system classes are global.
  EXPECT_NE(dsGrantee.find("  static readonly grantee: Grantee__LookupField;\r\n"
                           "  get grantee(): Grantee;\r\n"
                           "  set grantee( value: Grantee );\r\n"),
            std::string::npos);
}

TEST(ClassDeclarations, CustomClassesImportBasesLookupsAndDetails) {
  const std::string text = Declarations(ClassFixtureNamed("invoice"));
  // The imports come in the order base, lookup, detail. Unlike the script module, the declarations
  // do not import the editor, which is merely typed as any.
  EXPECT_TRUE(text.starts_with(
      "declare module \"class:Invoice\" {\n"
      "  import {Document, Documents, Document__Class, Document__LookupField} from "
      "\"class:Document\";\r\n"
      "  import {Customer, Customers, Customer__Class, Customer__LookupField} from "
      "\"class:Customer\";\r\n"
      "  import {InvoiceLine, InvoiceLines, InvoiceLine__Class, InvoiceLine__LookupField} from "
      "\"class:InvoiceLine\";\r\n"
      "class Invoice__Class extends Document__Class {\n"));
  EXPECT_NE(text.find("class Invoice__LookupField extends Document__LookupField {\n"),
            std::string::npos);
  EXPECT_NE(text.find("class Invoices extends Documents {\n"), std::string::npos);
  // An editor reference declares the editor even below a base class; no
  // search reference declares no search.
  EXPECT_NE(text.find("  static readonly editorApp: any;\n"), std::string::npos);
  EXPECT_EQ(text.find("searchApp"), std::string::npos);
  EXPECT_NE(text.find("  static readonly ocrTemplates: OCRTemplates;\n"), std::string::npos);
  // The next field follows the getter at once, so the read-only total is declared without a
  // setter.
  EXPECT_NE(text.find("  get total(): number;\r\n  static readonly paid"), std::string::npos);
  // With its class missing, the lookup is declared as a plain __Field holding a string.
  EXPECT_NE(text.find("  static readonly agent: __Field;\r\n  get agent(): string;\r\n"),
            std::string::npos);
  EXPECT_EQ(CountOf(text, "  get creator()"), 0u);
  // A setter may not have a return type in TypeScript, so none may end with void.
  EXPECT_EQ(text.find(" ): void;\r\n"), std::string::npos);
}

TEST(ClassDeclarations, QuerySupportLinesEndWithCrLf) {
  // The record class's name is the sole input; the collection's name is formed from it by adding
  // an "s", as Order gives Orders. The whole text is compared, so the order of the lines counts
  // too.
  EXPECT_EQ(JSGenerate_ClassQuerySupport("Order"),
            "  static readonly all: __Field;\r\n"
            "  static as(alias: string): typeof Order;\r\n"
            "  static join(dataClass: any /*__class*/): __Query<Orders>;\r\n"
            "  static joinLeft(dataClass: any /*__class*/): __Query<Orders>;\r\n"
            "  static joinRight(dataClass: any /*__class*/): __Query<Orders>;\r\n"
            "  static joinFull(dataClass: any /*__class*/): __Query<Orders>;\r\n"
            "  static query(): __Query<Orders>;\r\n"
            "  static where(field: string|__field, op: WhereOperator, value?: any, case_ins?: "
            "boolean | false): __Query<Orders>;\r\n");
}

// ---------------------------------------------------------------------------
// Names

TEST(ClassNames, ScriptNamesThatAreNoIdentifiersRaiseNamingClassAndName) {
  // Script names are pasted into the text unquoted, so a name such as "a(){}; static b" would turn
  // into code of its own. Each case spoils one name; the message gives the data class's own name,
  // ORDERS, which still identifies the class when its script name is the bad one.
  struct Case {
    const char* what;
    // A plain function pointer suffices, since the lambdas capture nothing.
    void (*spoil)(TJsDataClassInfo&);
    const char* message;
  };
  const Case cases[] = {
      {"class", [](TJsDataClassInfo& c) { c.jsName = "Order-2"; },
       "Data class \"ORDERS\": script name \"Order-2\" is not a valid script identifier"},
      {"reserved class", [](TJsDataClassInfo& c) { c.jsName = "class"; },
       "Data class \"ORDERS\": script name \"class\" is not a valid script identifier"},
      {"base", [](TJsDataClassInfo& c) { c.baseJsName = "Doc ument"; },
       "Data class \"ORDERS\": base class script name \"Doc ument\" is not a valid script "
       "identifier"},
      {"root", [](TJsDataClassInfo& c) { c.rootJsName = "x;y"; },
       "Data class \"ORDERS\": root class script name \"x;y\" is not a valid script identifier"},
      {"field", [](TJsDataClassInfo& c) { c.fields[1].jsName = "a(){}; static b"; },
       "Data class \"ORDERS\": field script name \"a(){}; static b\" is not a valid script "
       "identifier"},
      {"field line break", [](TJsDataClassInfo& c) { c.fields[1].jsName = "a\nb"; },
       "Data class \"ORDERS\": field script name \"a\nb\" is not a valid script identifier"},
      {"lookup",
       [](TJsDataClassInfo& c) {
         // The field is made a lookup together with its class name, so the case tests a lookup's
         // class and not an ordinary field.
         c.fields[1].kind = TDataClassField::Kind::LookUp;
         c.fields[1].lookupClassJsName = "1Customer";
       },
       "Data class \"ORDERS\": lookup class script name \"1Customer\" is not a valid script "
       "identifier"},
      {"detail",
       [](TJsDataClassInfo& c) {
         // The detail is added along with the flag saying the class has details. Its class name is
         // valid here and the member name is not; the next case turns that round.
         c.hasDetails = true;
         c.dependents.push_back(
             {"li nes", TDataClassTypes::DependencyType::MasterDetailDependency, "LINES", "Line"});
       },
       "Data class \"ORDERS\": detail script name \"li nes\" is not a valid script identifier"},
      {"detail class",
       [](TJsDataClassInfo& c) {
         c.hasDetails = true;
         c.dependents.push_back(
             {"lines", TDataClassTypes::DependencyType::MasterDetailDependency, "LINES", "Li.ne"});
       },
       "Data class \"ORDERS\": detail class script name \"Li.ne\" is not a valid script "
       "identifier"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that one spoiled name does not raise in place of the next.
    TJsDataClassInfo info = ClassFixtureNamed("orders").info;
    c.spoil(info);
    for (int declarations = 0; declarations < 2; ++declarations) {
      try {
        if (declarations)
          JSGenerate_ClassTypeDefines(info, "", {});
        else
          JSGenerate_Class(info, test::kModuleForm, "", {});
        // Reached just when the generator returned without raising. An exception of another type
        // is not caught below and fails the test as well.
        ADD_FAILURE() << c.what << " accepted";
      } catch (const EArgumentException& e) {
        EXPECT_EQ(e.Message(), c.message) << c.what;
      }
    }
  }
  // The module names the class of a custom class's applications.
  TJsDataClassInfo info = ClassFixtureNamed("orders").info;
  // The part after the dot becomes a name in the import statement, so the hyphen makes it
  // unusable.
  info.editorApp = "tools.Edit-or";
  EXPECT_THROW(JSGenerate_Class(info, {}, "", {}), EArgumentException);
  // A system class only quotes it.
  info.isSystemClass = true;
  // The system form puts the name in quotes as a property key, where a hyphen does no harm.
  EXPECT_NO_THROW(JSGenerate_Class(info, {}, "", {}));
}

// The script language allows reserved words as member names but not as class names, so "default"
// passes here while "class" as the name of a class is refused above.
TEST(ClassNames, MemberNamesMayBeReservedWords) {
  TJsDataClassInfo info = ClassFixtureNamed("orders").info;
  info.fields[1].jsName = "default";
  info.fields[2].jsName = "new";
  const std::string text = JSGenerate_Class(info, {}, "", {});
  EXPECT_NE(text.find("  get default() {\n"), std::string::npos);
  EXPECT_NE(text.find("  static get new() {\n"), std::string::npos);
  EXPECT_NO_THROW(JSGenerate_ClassTypeDefines(info, "", {}));
}

}  // namespace
}  // namespace orv
