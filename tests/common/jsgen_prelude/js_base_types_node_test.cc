// node evaluates the base types and the generator script as the prelude
// does, after stand-ins of the script classes they build on, and reports
// what a table of expressions gives.
#include <gtest/gtest.h>

#include "common/js.h"
#include "common/node_runner.h"
#include "common/text_utils.h"

namespace orv {
namespace {

// Each row is evaluated in a script of its own, and its line of output must equal expected to the
// letter. Results pass through JSON.stringify, so a string keeps its quotes: the text T is
// expected as "T", while the number 20 is bare. A thrown text must hold no newline, because the
// output is split at newlines.
struct Case {
  const char* expression;
  const char* expected;  // JSON of the value, or "throws " and the thrown text
};

const Case kCases[] = {
    {"AttributeRawType.ByteArray", "8209"},
    {"AttributeRawType.AnsiString", "256"},
    {"AttributeValueType.Object", "20"},
    {"AttributeKind.HorizontalSplit", "6"},
    {"DataClassFlags.ToDo === 1 << 25", "true"},
    {"DataClassFlags.ForDeletition", "1048576"},
    {"DataClassFlags.HasFiles", "512"},
    {"FileAttribute.SymLink", "14"},
    {"ApplicationType.UserDialog", "\"D\""},
    {"ApplicationType.UserTemplate", "\"T\""},
    {"ClassFieldVisibility.Attribute", "\"attribute\""},
    {"Alignment.Auto", "-1"},
    {"WhereOperator.FromNow", "34"},
    {"SortOrder.None", "\"none\""},
    {"SummaryPosition.GroupFooter", "\"groupfooter\""},
    {"LogAction.Other", "\"O\""},
    {"DesignPropertyValueType.Memo", "16"},
    {"new AttributeText() instanceof AttributeSpace", "true"},
    {"new DesignProperty('Width', AttributeValueType.Integer, 3).options",
     "{\"name\":\"Width\",\"label\":\"Width\",\"type\":2,\"value\":3}"},
    {"__safeBoolToString('1')", "\"T\""},
    {"__safeBoolToString('true')", "\"F\""},
    {"__safeBoolToString(1)", "\"T\""},
    {"__safeBoolToString(0)", "\"F\""},
    {"__safeBoolToString(new String('T'))", "\"T\""},
    {"__safeBoolToString(null)", "\"F\""},
    {"__safeBoolToString(Symbol('b'), 'C.b')",
     "throws TypeError: C.b cannot take the symbol value Symbol(b): a symbol has no value a field "
     "can keep"},
    {"__safeBoolToString(Object(Symbol()), 'C.b')",
     "throws TypeError: C.b cannot take the symbol value Symbol(): a symbol has no value a field "
     "can keep"},
    {"__safeFieldValue(Symbol('s'), 'C.f')",
     "throws TypeError: C.f cannot take the symbol value Symbol(s): a symbol has no value a field "
     "can keep"},
    {"__safeFieldValue(Object(Symbol('s')), 'C.f')",
     "throws TypeError: C.f cannot take the symbol value Symbol(s): a symbol has no value a field "
     "can keep"},
    {"__safeStoreValue('a\\ud800', 'k', 'LocalStorage')",
     "throws TypeError: LocalStorage cannot keep the string value of the key \"k\": it holds the "
     "lone surrogate U+D800 at 1, which no stored text can carry"},
    {"__safeStoreValue(Object(Symbol('s')), 'k', 'ServerStorage')",
     "throws TypeError: ServerStorage cannot keep the symbol value of the key \"k\": a symbol has "
     "no value a store can keep"},
    {"__safeStoreValue(new String('\\ud83d\\ude00') + '', 'k', 'X').length", "2"},
    {"__safeStoreValue({ a: 1 }, 'k', 'X')", "{\"a\":1}"},
    {"__safeStoreValue(2n ** 64n, 'k', 'LocalStorage')",
     "throws TypeError: LocalStorage cannot keep the bigint value of the key \"k\": it does not "
     "fit 64 bits"},
    {"__safeStoreValue(-(2n ** 63n) - 1n, 'k', 'X')",
     "throws TypeError: X cannot keep the bigint value of the key \"k\": it does not fit 64 bits"},
    {"String(__safeStoreValue(-(2n ** 63n), 'k', 'X'))", "\"-9223372036854775808\""},
    {"__safeStoreKey(Symbol('x'), 'SessionStorage')",
     "throws TypeError: SessionStorage cannot take the key Symbol(x): a key is a text, and a "
     "symbol has none"},
    {"__safeStoreKey(Object(Symbol()), 'X')",
     "throws TypeError: X cannot take the key Symbol(): a key is a text, and a symbol has none"},
    {"__safeStoreKey(new String('\\udbffK'), 'ServerStorage')",
     "throws RangeError: ServerStorage cannot take the key \"\xEF\xBF\xBDK\": it holds the lone "
     "surrogate U+DBFF at 0, which no stored text can carry"},
    {"__safeStoreKey('\\ufffdK\\ud83d\\ude00', 'X')", "\"\xEF\xBF\xBDK\xF0\x9F\x98\x80\""},
    {"__queryGetClassSafe(orders) === orders", "true"},
    {"__queryGetClassSafe(Order) === orders", "true"},
    {"__queryGetClassSafe({})",
     "throws Incorect parameter! [object Object] can cannot be treated as DataClass object!"},
    // The generators.
    {"Object.keys(globalThis.generators)", "[\"Invoice\",\"Plain\"]"},
    {"generators.Invoice.prefix", "\"INV\""},
    {"new generators.Plain() instanceof Generator", "true"},
    {"typeof Plain", "\"undefined\""},
};

// Stand-ins for the native script classes the base types extend or test.
constexpr const char* kStandIns = R"(
const vm = require('vm');
globalThis.AttributeSpace = class AttributeSpace {};
globalThis.Attribute = class Attribute { constructor(options) { this.options = options; } };
globalThis.__class = class __class {};
globalThis.__record = class __record {};
globalThis.Generator = class Generator {};
globalThis.generators = {};
)";

// Needs the constants vm and cases from earlier in the program. orders and Order go on globalThis
// because runInThisContext sees globals but not the constants of the surrounding code. The try is
// inside the loop, so a row that throws costs only its own line. String(e) gives "TypeError: ..."
// for an error object, and the bare text for a thrown string, as the row for
// __queryGetClassSafe({}) expects.
constexpr const char* kEvaluateCases = R"(
globalThis.orders = new __class();
globalThis.Order = class Order extends __record { static dataClass = orders; };
const out = [];
for (const expression of cases) {
  try {
    out.push(JSON.stringify(vm.runInThisContext(expression)));
  } catch (e) {
    out.push('throws ' + String(e));
  }
}
process.stdout.write(out.join('\n'));
)";

TEST(BaseTypesInNode, ClassesHelpersAndGeneratorsWork) {
  if (!test::HaveNode()) GTEST_SKIP() << "node is not installed";
  std::string script;
  std::string declarations;
  // Only script is run below; declarations is there because the call takes it, and its text is not
  // checked.
  JSGenerate_BaseTypes(script, declarations, false);
  // Invoice brings its own class text, whose static prefix the table reads back. Plain has an
  // empty text and must still give a class that extends Generator.
  const JSGeneratorSource generators[] = {
      {"Invoice", "class Invoice extends Generator { static prefix = \"INV\"; }"},
      {"Plain", ""},
  };
  std::string program = kStandIns;
  // Run as a global script, so that names declared at its top level stay visible to the generators
  // and to each case run later.
  program += "vm.runInThisContext(" + QuotedJsString(script) + ");\n";
  program += "vm.runInThisContext(" + QuotedJsString(JSGenerate_Generators(generators)) + ");\n";
  program += "const cases = [\n";
  // Expressions go in as quoted text, not as code, so even a syntax error in one surfaces inside
  // the try of its own row.
  for (const Case& c : kCases) program += "  " + QuotedJsString(c.expression) + ",\n";
  program += "];\n";
  program += kEvaluateCases;

  const auto output = test::RunNode(program);
  ASSERT_TRUE(output.has_value()) << program;
  const std::vector<std::string> lines = SplitString(*output, '\n');
  // Must stop the test on a mismatch, since the loop pairs lines with rows by index alone. The
  // script joins its lines without a final newline, so no empty line is added.
  ASSERT_EQ(lines.size(), std::size(kCases)) << *output;
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i], kCases[i].expected) << kCases[i].expression;
}

}  // namespace
}  // namespace orv
