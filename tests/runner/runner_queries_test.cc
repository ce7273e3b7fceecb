// Queries of applications run by orvandel.command against the stand-in with
// a class of regions whose rows tell exact doubles, big whole numbers,
// letter case beyond ASCII and empty texts apart. The application computes
// each expected row set itself from every row of the class (read once
// without a condition) and reports "<n> rows" where the query agrees, so
// each case names how many rows it must find.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "communication/child_process.h"
#include "communication/session_test_support.h"
#include "rtl/scratch_dir.h"
#include "runner/runner.h"

namespace orv::runner {
namespace {

using test::ChildProcess;
using test::ScratchDir;
using test::SessionStandIn;

const std::string kCommandProgram = std::string(ORV_BINARY_DIR) + "/bin/orvandel.command";
constexpr const char* kSeed = ORV_FIXTURES_DIR "/runner_queries/seed";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

class RunnerQueriesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<SessionStandIn>(std::vector<std::string>{}, kSeed);
  }
  static void TearDownTestSuite() { server_.reset(); }

  // Runs the group of checks as demo, in the time zone when one is given:
  // the result text without its mark.
  std::string Run(const std::string& group, const std::string& zone = "") const {
    const std::vector<std::string> argv{
        kCommandProgram, "-host", server_->System(), "-user", "demo", "-password", "demo", "-app",
        "Tests.Queries", "-out",  result_,           "-case", group};
    std::vector<std::string> environment{"HOME=" + home_.path(), "PATH=/usr/bin:/bin",
                                               "SSL_CERT_FILE=" + test::TestCertificates().ca};
    if (!zone.empty()) environment.push_back("TZ=" + zone);
    ChildProcess child(argv, true, true, environment);
    child.CloseInput();
    const std::string output = child.ReadAll();
    EXPECT_EQ(child.Wait(), kExitSuccess) << output;
    std::ifstream file(result_, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return text.starts_with(kUtf8Bom) ? text.substr(kUtf8Bom.size()) : text;
  }

  // The JSON object the application writes for a table of names and texts.
  static std::string Object(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string text = "{";
    for (const auto& [name, value] : members) {
      if (text.size() > 1) text += ",";
      text += "\"" + name + "\":" + value;
    }
    return text + "}";
  }
  static std::string Rows(int count) { return "\"" + std::to_string(count) + " rows\""; }

  static inline std::unique_ptr<SessionStandIn> server_;
  ScratchDir home_;
  ScratchDir out_;
  std::string result_ = out_ / "result.json";
};

// Values of where conditions reach the server as they are: a double with
// more than 15 digits, whole numbers beyond 32 bits given alone, and
// case-insensitive conditions that fold every cased letter of a text and
// leave numbers and Booleans compared as numbers. IsNull of a text finds the
// empty and the missing ones, as Equal null does (NotEqual null the others);
// the zero date is the empty date, and every stored date is later. A null
// test ignores a value given with it, and is one condition after the bind
// before it. NaN as the case switch reads false.
TEST_F(RunnerQueriesTest, WhereConditionsFindTheRowsTheirValuesName) {
  const std::pair<const char*, int> cases[] = {
      {"dbl = 0.30000000000000004", 2},
      {"dbl = 0.3", 1},
      {"dbl in [0.1, 0.30000000000000004]", 3},
      {"dbl between [0.2, 0.3]", 1},
      {"dbl > 0.3", 6},
      {"dbl > -Infinity", 10},
      {"dbl < Infinity", 10},
      {"dbl between [-Infinity, 0.3]", 4},
      {"dbl = Infinity", 0},
      {"dbl = 1e-7", 1},
      {"dbl = 1e20", 1},
      {"cur = 123456789012.3456", 2},
      {"big = 2^32", 2},
      {"big = 2^53", 2},
      {"big = -2^32", 1},
      {"big in [2^31, 2^53]", 3},
      {"big > 2^32", 2},
      {"qty between [10, 2^31-1] case_ins", 6},
      {"qty > 9 case_ins", 6},
      {"flag = true case_ins", 6},
      {"name = école case_ins", 2},
      {"name = ÄRGER case_ins", 2},
      {"name = école case_ins NaN", 1},
      {"name containing MEG case_ins", 2},
      {"name starts with ǅ case_ins", 2},
      {"name ends with COLE case_ins", 2},
      {"name like ω% case_ins", 2},
      {"name is null", 2},
      {"name is not null", 8},
      {"name is null given 5", 2},
      {"dbl is not null given NaN", 10},
      {"name != null", 8},
      {"name = null", 2},
      {"qty != null", 10},
      {"dat != zero date", 10},
      {"dat > zero date", 10},
      {"dat = zero date", 0},
      {"qty = 10 and name is null", 0},
      {"not name is null", 8},
      {"not name = null", 8},
      {"qty = 10 and not name is not null", 0},
  };
  std::vector<std::pair<std::string, std::string>> expected;
  for (const auto& [check, rows] : cases) expected.emplace_back(check, Rows(rows));
  EXPECT_EQ(Run("where"), Object(expected));
}

// A query object that has selected selects again with its own fields and
// distinct switch, synchronously or not, its conditions kept; a select, or a
// change of the query, while an asynchronous one of the same query is still
// pending is refused.
TEST_F(RunnerQueriesTest, EachSelectOfAQueryRunsWhatItAsksFor) {
  const std::string changing =
      "\"The query still runs an asynchronous select: await it before the query changes\"";
  EXPECT_EQ(Run("reuse"),
            Object({{"distinctFirst", Rows(4)},
                    {"thenAll", Rows(10)},
                    {"thenDistinct", Rows(4)},
                    {"asyncAll", Rows(10)},
                    {"asyncDistinct", Rows(4)},
                    {"allAgain", Rows(10)},
                    {"conditionKept", Rows(3)},
                    {"conditionDistinct", Rows(1)},
                    {"conditionAgain", Rows(3)},
                    {"whilePending",
                     "\"The query still runs an asynchronous select: await it before the query "
                     "selects again\""},
                    {"whilePending where", changing},
                    {"whilePending and", changing},
                    {"whilePending limit", changing},
                    {"whilePending orderBy", changing},
                    {"whilePending groupBy", changing},
                    {"pendingDone", Rows(10)},
                    {"changedAfter", Rows(3)}}));
}

// Aggregates read as what SQL gives, not as values of the field they
// aggregate (a COUNT of a Boolean field read false); a maximum of a text
// stays a text.
TEST_F(RunnerQueriesTest, AggregatesReadAsNumbers) {
  // [[the type read, the value], the value the application computes]; a
  // sum of whole numbers is a 64-bit whole number, which scripts read as a
  // LargeInt's value: a number while it is a safe integer.
  EXPECT_EQ(Run("aggregates"),
            Object({{"countFlag", R"([["number",10],10])"},
                    {"sumFlag", R"([["number",6],6])"},
                    {"maxFlag", R"([["boolean",true],true])"},
                    {"minFlag", R"([["boolean",false],false])"},
                    {"avgQty", R"([["number",214758395.6],214758395.6])"},
                    {"sumQty", R"([["number",2147583956],2147583956])"},
                    {"maxRegion", R"([["string","West"],"West"])"}}));
}

// A group's aggregates come back each under a name of its own, and having
// conditions and orders on an aggregate take the aggregate's value: an
// aggregate that shares its field's name with another column of the select
// goes by the field's and the function's names (region_count, qty_sum), a
// count of all fields by all_count.
TEST_F(RunnerQueriesTest, GroupsReadAndFilterByTheirAggregates) {
  EXPECT_EQ(Run("groups"), Object({{"havingCount", Rows(2)},
                                   {"havingSum", Rows(2)},
                                   {"havingAll", Rows(2)},
                                   {"havingAggregates", Rows(3)},
                                   {"countOfGroupField", Rows(4)},
                                   {"countOfAll", Rows(4)},
                                   {"severalOfOneField", Rows(1)},
                                   {"havingAvgFraction", Rows(2)},
                                   {"havingMaxFraction", Rows(3)},
                                   {"orderedBySum", Rows(4)}}));
}

// A condition value the server would cut, drop or compare into no answer is
// refused naming the condition and the field as the script names it: a
// between with other than two values, NaN, an infinity where the field holds
// none (a floating-point field compares with them: see the where checks),
// an Invalid Date, an object, a list inside a list, a null in a list.
TEST_F(RunnerQueriesTest, ConditionValuesThatCompareWithNothingAreRefused) {
  const auto refused = [](const std::string& condition, const std::string& rest) {
    return "\"The condition '" + condition + "' on RegionRow." + rest + "\"";
  };
  EXPECT_EQ(Run("refused"),
            Object({{"qty between [1, 2, 3]", refused("between", "qty takes two values, not 3")},
                    {"qty between 1",
                     refused("between",
                             "qty takes two values, the low and the high one in an array, not "
                             "one")},
                    {"dbl = NaN",
                     refused("equal", "dbl is given NaN, which compares with no value")},
                    {"dbl in [0.1, NaN]",
                     refused("in", "dbl is given NaN, which compares with no value")},
                    {"qty > -Infinity",
                     refused("greater than",
                             "qty is given -Infinity, which only a floating-point field holds")},
                    {"cur < Infinity",
                     refused("less than",
                             "cur is given Infinity, which only a floating-point field holds")},
                    {"dat = Invalid Date", refused("equal", "dat is given an Invalid Date")},
                    {"name = object",
                     refused("equal", "name is given an object, which it cannot compare with")},
                    {"qty in [[1, 2]]", refused("in", "qty is given a list inside its list")},
                    {"not qty in [1, null]",
                     refused("in", "qty is given null in its list, which compares with no value")},
                    {"having sum between [1, 2, 3]",
                     refused("between", "qty.SUM takes two values, not 3")},
                    {"having avg < NaN",
                     refused("less than", "qty.AVG is given NaN, which compares with no value")},
                    {"rows", Rows(10)}}));
}

// A field selected under an alias (as) reads under the alias, alone, beside
// other fields and under an aggregate of groups; the field it was made from
// keeps its own name. An alias that a field of the records has is refused.
// The rows hold the columns asked for under the names asked for and no
// other: serialised, and read by the field's own name (undefined, which
// JSON leaves out of the list).
TEST_F(RunnerQueriesTest, FieldsSelectedUnderAnAliasReadUnderIt) {
  EXPECT_EQ(Run("aliases"),
            Object({{"amount", Rows(10)},
                    {"fieldKept", R"(["amount","","qty"])"},
                    {"withCondition", Rows(3)},
                    {"grouped", Rows(4)},
                    {"refused",
                     "\"'dbl' cannot be the alias of RegionRow.qty in this select: its records "
                     "keep a field of that name\""},
                    {"rowKeys", R"([["amount","region"],null,["r"],["b","qty"]])"}}));
}

// Every column a select asks for comes back under a name of its own: an
// alias that another column goes by (an aggregate named after its field and
// function among them) or that a member every record has goes by is refused
// naming it, before anything runs; a field selected under two names reads
// under both; an aggregate takes an alias before or after its function.
TEST_F(RunnerQueriesTest, EveryColumnOfASelectReadsUnderANameOfItsOwn) {
  const auto refused = [](const std::string& alias, const std::string& field,
                          const std::string& why) {
    return "\"'" + alias + "' cannot be the alias of RegionRow." + field +
           " in this select: " + why + "\"";
  };
  const std::string column = "another column of the select has that name";
  const std::string member = "the records of a class have a member of that name";
  std::vector<std::pair<std::string, std::string>> expected{
      {"as qty_sum beside SUM and MAX", refused("qty_sum", "region", column)},
      {"as all_count beside all.COUNT", refused("all_count", "region", column)},
      {"as QTY_MAX beside SUM and MAX", refused("QTY_MAX", "region", column)},
      {"as qty_sum beside SUM of its groups", refused("qty_sum", "qty", column)},
      {"qty as a and as b", Rows(10)},
      {"qty and qty as b", Rows(10)},
      {"SUM.as like as().SUM", Rows(4)},
      {"MAX.as", Rows(1)},
      {"all.as().COUNT", Rows(1)},
      {"all.COUNT.as()", Rows(4)}};
  for (const char* name : {"getField", "toString", "save", "valueOf", "hasOwnProperty", "isNew",
                           "isChanged", "owner", "__proto__", "constructor"})
    expected.emplace_back(std::string("as ") + name, refused(name, "qty", member));
  expected.emplace_back("as length", "true");
  expected.emplace_back("rows", Rows(10));
  EXPECT_EQ(Run("aliasClashes"), Object(expected));
}

// A whole-number field compares with a fraction as the number it is, in
// where and having conditions alike; a Date on a field that holds no dates
// is refused naming the condition and the field, before anything is sent.
TEST_F(RunnerQueriesTest, WholeNumbersCompareWithFractionsAndOnlyDatesWithDates) {
  const auto date = [](const std::string& condition, const std::string& field,
                       const std::string& type, const std::string& hint) {
    return "\"The condition '" + condition + "' on RegionRow." + field +
           " is given a Date, which a " + type + " field does not hold" + hint + "\"";
  };
  const std::string text = ": compare with the text it should be, such as date.toISOString()";
  EXPECT_EQ(Run("fractions"),
            Object({{"qty > 2.5", Rows(8)},
                    {"qty <= 10.5", Rows(5)},
                    {"qty between [1.5, 10.5]", Rows(4)},
                    {"qty in [1, 2.5]", Rows(1)},
                    {"qty = 2.5", Rows(0)},
                    {"big < 4294967296.5", Rows(8)},
                    {"having max > 2.5", Rows(4)},
                    {"having max < 10.5", Rows(1)},
                    {"qty = Date",
                     date("equal", "qty", "Whole number",
                          ": compare with the number it should be, such as date.getTime()")},
                    {"name = Date", date("equal", "name", "Variable length text", text)},
                    {"flag = Date", date("equal", "flag", "Yes/No", "")},
                    {"name in [Date]", date("in", "name", "Variable length text", text)},
                    {"dat < Date", "\"no error\""}}));
}

// A query parameter's value is checked as a condition's value is, when its
// condition is made and, filled later, when the query runs; its numbers reach
// the server exactly, as a condition's own value's do. A having condition
// compares with the value its parameter holds when the query runs.
TEST_F(RunnerQueriesTest, QueryParameterValuesAreCheckedAsConditionValues) {
  const auto refused = [](const std::string& condition, const std::string& rest) {
    return "\"The condition '" + condition + "' on RegionRow." + rest + "\"";
  };
  // A symbol or a lone surrogate would reach the server as another text:
  // refused as where() refuses it, given or filled later.
  const auto symbol = [](const std::string& subject, const std::string& shown) {
    return "\"" + subject + " cannot take the symbol value" + shown +
           ": a symbol has no value a field can keep\"";
  };
  const auto surrogate = [](const std::string& subject, const std::string& text,
                            const std::string& where) {
    return "\"" + subject + " cannot take the string value \\\"" + text +
           "\\\": it holds the lone surrogate U+" + where + ", which no stored text can carry\"";
  };
  EXPECT_EQ(
      Run("parameters"),
      Object({{"between [1, 2, 3]", refused("between", "qty takes two values, not 3")},
              {"dbl = NaN", refused("equal", "dbl is given NaN, which compares with no value")},
              {"name = Date",
               refused("equal",
                       "name is given a Date, which a Variable length text field does not "
                       "hold: compare with the text it should be, such as date.toISOString()")},
              {"having sum < NaN",
               refused("less than", "qty.SUM is given NaN, which compares with no value")},
              {"filled later [1]", refused("between", "qty takes two values, not 1")},
              {"never filled",
               refused("between",
                       "qty takes two values, the low and the high one in an array, not none")},
              {"filled later [[1, 2]]", refused("in", "qty is given a list inside its list")},
              {"where name = symbol", symbol("RegionRow.name", " Symbol(s)")},
              {"where name = lone surrogate", surrogate("RegionRow.name", "a\\ud800", "D800 at 1")},
              {"name filled later with a symbol", symbol("RegionRow.name", "")},
              {"name filled later with a lone surrogate",
               surrogate("RegionRow.name", "a\\\\ud800", "D800 at 1")},
              {"name given a symbol", symbol("the parameter 'p'", " Symbol(s)")},
              {"name given a lone surrogate in a list",
               surrogate("the parameter 'p'", "b\\udc00", "DC00 at 1")},
              {"name given a symbol by dictionary", symbol("the parameter 'p'", " Symbol(s)")},
              {"filled later [1, 10]", Rows(5)},
              {"given 2", Rows(1)},
              {"dbl = 0.30000000000000004", Rows(2)},
              {"big = 2^53", Rows(2)},
              {"having sum > given 100", Rows(3)},
              {"having sum > filled later 100", Rows(3)},
              {"having sum > refilled 1000", Rows(2)},
              // A having condition's parameter knows its field, not its class.
              {"having sum never filled",
               "\"The condition 'greater than' on qty takes a value, not none\""}}));
}

// An update through a parameter filled with a symbol is refused, and a
// second session finds no row changed.
TEST_F(RunnerQueriesTest, AnUpdateThroughAParameterOfASymbolChangesNothing) {
  EXPECT_EQ(Run("parameterUpdate"),
            "RegionRow.name cannot take the symbol value: a symbol has no value a field can keep");
  EXPECT_EQ(Run("parameterUpdateStored"), "0 of 10 rows");
}

// An update writes the columns of its own class's rows by name: a field of
// a joined class or of a class the query does not hold, of its class under
// another alias, an aggregate and the handle of all fields would write a
// column of the same name the script never named, so each is refused naming
// the field as the script wrote it (a field of the class under an alias by
// the alias), before anything is sent; so are the key, which an update does
// not change, and a field given twice. An update of a class that keeps
// record hashes, which would leave them wrong, is refused too. A second
// session reads every row those updates reached unchanged, its key
// included, the hashed record with a hash that checks.
TEST_F(RunnerQueriesTest, AnUpdateWritesOnlyFieldsOfItsOwnClass) {
  const auto refused = [](const std::string& field, const std::string& why) {
    return "\"Query.update() cannot write " + field + ": " + why + "\"";
  };
  const std::string notOwn =
      "it is a field of HashedRow, not a field of RegionRow, the class the query updates";
  const std::string hashed =
      "\"Query.update() cannot change records of HashedRow: its class keeps a hash of all its "
      "fields, which an update of the stored rows would leave wrong. Read each record whole, "
      "change it and save it.\"";
  EXPECT_EQ(
      Run("updateFields"),
      Object({{"joined field", refused("HashedRow.region", notOwn)},
              {"joined number", refused("HashedRow.qty", notOwn)},
              {"own and joined", refused("HashedRow.region", notOwn)},
              {"class not joined", refused("HashedRow.region", notOwn)},
              {"aggregate", refused("RegionRow.qty.SUM",
                                    "it is an aggregate of rows, which no row keeps; give the "
                                    "field itself")},
              {"all fields", refused("RegionRow.all",
                                     "it stands for all fields of its class, not for one; give "
                                     "each field to write")},
              {"aliased class", refused("r2.region",
                                        "it is a field of RegionRow under the alias 'r2', and "
                                        "the query updates RegionRow without an alias")},
              {"unaliased field of an aliased query",
               refused("RegionRow.region",
                       "it is a field of RegionRow without an alias, and the query updates "
                       "RegionRow under the alias 'r2'")},
              {"unknown name",
               "\"Invalid parameter! Parameter nosuch in Query.values(...) does not exist in "
               "data class REGIONS passed to Query.update(...)\""},
              {"key by name",
               "\"Query.update() cannot write \\\"ID\\\": it is the key of each record, which an "
               "update does not change\""},
              {"same field twice",
               "\"Query.update() is given the field RegionRow.region twice (also as \\\"region\\\"): "
               "give each field once, with its one value\""},
              {"hashed class", hashed},
              {"hashed class by name", hashed},
              {"own field", "\"no error\""}}));
  EXPECT_EQ(Run("updateFieldsStored"),
            Object({{"RegionRow", R"([["école","North",1]])"},
                    {"HashedRow", R"([["saved","West",7],["école","East",30]])"},
                    {"saved checks", "true"},
                    {"école key", "\"00000000000000000000000000000B01\""},
                    {"written", "0"}}));
}

// A condition that compares with a value and is given none is refused,
// naming the condition and the field, before anything is sent: by a select,
// an asynchronous select, an existence test, an update and a delete alike
// (a pattern of nothing would match every text, a negated empty In list
// every row). Equal and NotEqual read a null given to them as a null test,
// but not a parameter never filled. A second run finds no row changed.
TEST_F(RunnerQueriesTest, ConditionsWithoutTheValueTheyCompareWithAreRefused) {
  const auto refused = [](const std::string& condition, const std::string& rest) {
    return "\"The condition '" + condition + "' on RegionRow." + rest + "\"";
  };
  const std::string unfilled =
      " is given the QueryParameter 'p', which holds no value: fill it before the query runs";
  EXPECT_EQ(
      Run("noValue"),
      Object({{"region containing p", refused("containing", "region takes a value, not none")},
              {"name starts with null", refused("starts with", "name takes a value, not none")},
              {"name ends with undefined", refused("ends with", "name takes a value, not none")},
              {"name like p", refused("like", "name takes a value, not none")},
              {"qty = p", refused("equal", "qty" + unfilled)},
              {"qty != p", refused("not equal", "qty" + unfilled)},
              {"qty > null", refused("greater than", "qty takes a value, not none")},
              {"qty <= p", refused("less than or equal", "qty takes a value, not none")},
              {"dat last n days",
               refused("last n days", "dat takes a number of days, not none")},
              {"dat next n days p",
               refused("next n days", "dat takes a number of days, not none")},
              {"not qty in []",
               refused("in", "qty takes a value or a list of values, not an empty list")}}));
  EXPECT_EQ(Run("parameterUpdateStored"), "0 of 10 rows");
}

// A negation is taken once: a second before any condition took the first is
// refused (the two would cancel), while each condition may have its own.
// A bracket left open or enclosing nothing, and a not, and or or that no
// condition follows, are refused before the query runs, by every call that
// runs it, and so is a join without an on() condition, which would pair
// every row with every row of the joined class; the refused update and
// delete change no row. A sort goes up or down as SortOrder.Asc and SortOrder.Desc write
// it; SortOrder.None and other spellings are refused. An aggregate is
// ordered by or compared in having only where the query groups its rows or
// selects aggregates. A limit of 0 sets none.
TEST_F(RunnerQueriesTest, ConditionTreesAndOrdersAreTakenAsWritten) {
  const auto twice = [](const std::string& second, const std::string& first) {
    return "\"Query." + second + " follows " + first +
           ", and a condition is negated once: two negations would cancel, so leave both out\"";
  };
  const std::string empty =
      "\"The query holds an empty bracket: openBracket and closeBracket enclose no condition\"";
  const std::string open =
      "\"The query holds a bracket that is not closed: end it with closeBracket before the "
      "query runs\"";
  const auto order = [](const std::string& text) {
    return "\"" + text + " is not a SortOrder (argument 2 of orderBy)\"";
  };
  // `where`: "conditions end" for the query's own conditions, "bracket
  // ends" for those of a bracket.
  const auto dangling = [](const std::string& where, const std::string& member) {
    return std::string("\"") + (where == "bracket ends" ? "A bracket of the query ends"
                                                        : "The query's conditions end") +
           " in " + member +
           ", which no condition follows: give the condition it binds, or leave it out\"";
  };
  const auto unjoined = [](const std::string& name) {
    return "\"The join of " + name + " has no condition: give it one with on(...) before the "
           "query runs, or every row would be paired with every row of " + name + "\"";
  };
  EXPECT_EQ(
      Run("shapes"),
      Object({{"not.not", twice("not", "not")},
              {"andNot.not", twice("not", "andNot")},
              {"not.andNot", twice("andNot", "not")},
              {"not", Rows(9)},
              {"andNot twice", Rows(8)},
              {"empty bracket", empty},
              {"empty bracket after a condition", empty},
              {"open bracket", open},
              {"open bracket update", open},
              {"not dangling", dangling("conditions end", "not")},
              {"and dangling", dangling("conditions end", "and")},
              {"or dangling async", dangling("conditions end", "or")},
              {"orNot dangling distinct", dangling("conditions end", "orNot")},
              {"and dangling count", dangling("conditions end", "and")},
              {"and dangling in bracket", dangling("bracket ends", "and")},
              {"not dangling exists", dangling("conditions end", "not")},
              {"or dangling update", dangling("conditions end", "or")},
              {"or dangling delete", dangling("conditions end", "or")},
              {"join without on", unjoined("HashedRow")},
              {"joinLeft without on count", unjoined("RegionRow as r2")},
              {"second join without on", unjoined("HashedRow")},
              {"join without on update", unjoined("HashedRow")},
              {"join with on", "1"},
              {"orderBy 'DESC'", order("'DESC'")},
              {"orderBy 'Desc'", order("'Desc'")},
              {"orderBy None",
               "\"SortOrder.None sorts neither way: a sort takes SortOrder.Asc or SortOrder.Desc "
               "(argument 2 of orderBy)\""},
              {"orderBy 'desc'", "true"},
              {"orderBy sum ungrouped",
               "\"The order by SUM(REGIONS.QTY) sorts by an aggregate of groups: group the rows "
               "by a field, or select aggregates only\""},
              {"having sum ungrouped",
               "\"A having condition compares the aggregates of groups: group the rows by a "
               "field, or select aggregates only\""},
              {"orderBy sum of sums", "1"},
              {"having sum of sums", "1"},
              {"limit 0", Rows(10)}}));
  EXPECT_EQ(Run("parameterUpdateStored"), "0 of 10 rows");
}

// A Boolean never set reads false and is found by the conditions that find
// false; only a null test tells it from a stored false. A select that did
// not ask for it holds no value of it: undefined, as a field of any other
// type, and left out of the row's JSON. Rows of values (distinct, grouped,
// joined) stand for no record: there it reads as a missing value of any
// other field does, so that its row is told from a row of false.
TEST_F(RunnerQueriesTest, AnUnsetBooleanComparesAsItReads) {
  EXPECT_EQ(Run("unsetFlag"), Object({{"reads", "false"},
                                      {"new reads", "false"},
                                      {"saved reads", "false"},
                                      {"distinct reads", R"(["undefined","false"])"},
                                      {"distinct json", R"("[{},{\"flag\":false}]")"},
                                      {"grouped reads", R"([["undefined",1],["false",1]])"},
                                      {"grouped json",
                                       R"("[{\"all_count\":1},{\"flag\":false,\"all_count\":1}]")"},
                                      {"joined json", R"("{\"region\":\"Unset\"}")"},
                                      {"grouped alone reads", R"(["undefined","false"])"},
                                      {"unselected reads", R"(["undefined","undefined"])"},
                                      {"unselected json", R"("{\"region\":\"Unset\"}")"},
                                      {"selected reads", "false"},
                                      {"= false", "1"},
                                      {"!= true", "1"},
                                      {"= true", "0"},
                                      {"!= false", "0"},
                                      {"in [false]", "1"},
                                      {"is null", "1"}}));
}

// A text holding a NUL is matched whole by the pattern conditions, case
// folded or not: what follows the NUL counts.
TEST_F(RunnerQueriesTest, TextsHoldingANulAreComparedWhole) {
  const std::pair<const char*, int> cases[] = {
      {"= whole", 1},         {"in [whole]", 1},      {"starts with nul", 1},
      {"ends with tail", 1},  {"ends with TAIL case_ins", 1}, {"ends with nul", 0},
      {"containing t", 1},    {"containing x", 0},    {"like %tail", 1},
      {"like nul_tail", 1},   {"like nul_", 0},       {"not ends with tail", 0},
  };
  std::vector<std::pair<std::string, std::string>> expected;
  for (const auto& [check, rows] : cases) expected.emplace_back(check, std::to_string(rows));
  EXPECT_EQ(Run("nulText"), Object(expected));
}

// Today, yesterday, tomorrow, until and from today and the last and next n
// days are the user's local days, wherever the local date differs from the
// universal one: at 14 hours ahead of UTC and 10 (or 9) behind it, rows
// stored a minute before and after each local midnight fall on the days
// they fall on locally.
TEST_F(RunnerQueriesTest, RelativeDateOperatorsTakeTheLocalDays) {
  const std::pair<const char*, int> cases[] = {
      {"today", 3},       {"yesterday", 2},   {"tomorrow", 2},    {"until today", 8},
      {"from today", 6},  {"last 1 days", 5}, {"next 1 days", 5},
  };
  std::vector<std::pair<std::string, std::string>> expected;
  for (const auto& [check, rows] : cases) expected.emplace_back(check, Rows(rows));
  for (const char* zone : {"Pacific/Kiritimati", "America/Adak"}) {
    SCOPED_TRACE(zone);
    EXPECT_EQ(Run("localDays", zone), Object(expected));
  }
  EXPECT_EQ(Run("count"), "10 rows");
}

// A sum of whole numbers reads in every row as a LargeInt's value does: a
// number while it is a safe integer (also beyond 32 bits), a BigInt beyond,
// which the rows' JSON gives as its decimal text; rows of sums serialise.
TEST_F(RunnerQueriesTest, SumsOfWholeNumbersReadAsLargeInts) {
  EXPECT_EQ(Run("sumRows"),
            Object({{"types", R"(["number bigint number","number bigint number",)"
                              R"("number number number","number number number"])"},
                    {"json", R"([{"region":"East","qty":135,"big":"9007199254740999","flag":1},)"
                             R"({"region":"North","qty":12,"big":"9007203549708288","flag":1},)"
                             R"({"region":"South","qty":100013,"big":4294967302,"flag":3},)"
                             R"({"region":"West","qty":2147483796,"big":-2147483648,"flag":1}])"},
                    {"whole", R"({"qty":2147583956})"}}));
}

// A grouped query selects and compares only the columns it groups by and
// aggregates: another column (all fields of the class among them) would read
// any row's value of its group, as would a select of no fields. A
// select of aggregates without groups selects no other column either: it
// would read any row's value of all those the aggregates read. A group
// named by a text that names no column is refused naming it first, as a
// condition or an order on it is.
TEST_F(RunnerQueriesTest, AGroupedQueryRefusesColumnsNeitherGroupedNorAggregated) {
  const auto beside = [](const std::string& field) {
    return "\"The field RegionRow." + field +
           " is neither grouped nor aggregated in a select of aggregates: group by it or select "
           "an aggregate of it\"";
  };
  // All fields of the class, the first of them, ID, not grouped by.
  const std::string allGrouped =
      "\"The field RegionRow.all selects the column ID, which is neither grouped nor aggregated "
      "in a grouped query: select the grouped fields one by one, or aggregates\"";
  // No field given selects all fields of the class, by every select.
  const std::string noneGrouped =
      "\"A select of no fields of RegionRow selects the column ID, which is neither grouped nor "
      "aggregated in a grouped query: select the grouped fields one by one, or aggregates\"";
  EXPECT_EQ(Run("ungrouped"),
            Object({{"select no fields grouped", noneGrouped},
                    {"selectDistinct no fields grouped", noneGrouped},
                    {"selectAsync no fields grouped", noneGrouped},
                    {"select name",
                     "\"The field RegionRow.name is neither grouped nor aggregated in a grouped "
                     "query: group by it or select an aggregate of it\""},
                    {"select region beside SUM", beside("region")},
                    {"select qty as a beside SUM", beside("qty")},
                    {"select all beside COUNT", beside("all")},
                    {"select all grouped", allGrouped},
                    {"select all grouped beside COUNT", allGrouped},
                    {"where all.COUNT",
                     "\"The condition 'greater than' on RegionRow.all.COUNT compares an "
                     "aggregate, which only having can: group the rows and compare it there\""},
                    {"selectDistinct region beside MAX", beside("region")},
                    {"having qty",
                     "\"The having condition on QTY compares a column that is neither grouped "
                     "nor aggregated: group by it or compare an aggregate of it\""},
                    {"having region", "1"},
                    {"group by no column", "\"The column 'NOPE' is in no table of the query\""},
                    {"group by no column beside a field",
                     "\"The column 'NOPE' is in no table of the query\""},
                    {"group by no column of its table",
                     "\"The table REGIONS has no column 'NOPE'\""},
                    {"group by no table", "\"There is no table or alias 'NOPE' in the query\""},
                    {"group by a column named", "4"},
                    {"select region, sum", "4"}}));
}

// Rows of a select that did not ask for the ID (of some fields, or of fields
// under aliases) name no stored record: their save and delete are refused
// saying so, and a second session finds nothing changed. A field that rows
// under aliases do not hold refuses a value, in strict and sloppy code alike.
// A field of a whole record cannot be hidden behind a value of its own
// (Object.defineProperty): the record would read one value and save
// another.
TEST_F(RunnerQueriesTest, RowsReadWithoutTheirIDAreNotSavedOrDeleted) {
  const auto refused = [](const std::string& className, const std::string& what) {
    return "\"This record of " + className +
           " has no ID: it was read by a select of some of its fields (or of fields under "
           "aliases) that did not ask for its ID, so it names no stored record to " +
           what + "; select the record with its ID to change it.\"";
  };
  const std::string unheld =
      "\"A row of this select does not hold region: the select did not ask for it under that "
      "name, so a value given to it would be lost\"";
  // The aliased rows' class is the run's first result class.
  EXPECT_EQ(Run("partialRows"),
            Object({{"save some", refused("RegionRow", "save")},
                    {"delete some", refused("RegionRow", "delete")},
                    {"save aliased", refused("RegionRow_aliased_10000", "save")},
                    {"assign unheld", unheld},
                    {"assign unheld sloppy", unheld},
                    {"assign unheld reads", "\"undefined\""},
                    {"define whole", "\"Cannot redefine property: region\""},
                    {"define whole Reflect", "\"false\""},
                    {"define whole reads", "\"false false\""},
                    {"define whole saved", "\"no error\""},
                    {"whole copy", "\"as JSON\""}}));
  EXPECT_EQ(Run("partialRowsStored"), "0 of 10 rows");
  EXPECT_EQ(Run("parameterUpdateStored"), "0 of 10 rows");
}

// Rows of distinct values and of aggregates stand for no stored record: a
// value given to a field of one is refused naming the class and the field,
// in strict and sloppy code and through getField alike, and the row keeps
// what it read; a second session finds nothing changed. A copy of a row
// (spread, Object.assign, Object.entries) holds the values its JSON text
// holds, under the same names.
TEST_F(RunnerQueriesTest, RowsOfValuesRefuseAssignedValues) {
  // The script replaces the number in a class name, which counts result classes.
  const auto refused = [](const std::string& field) {
    return "\"RegionRow_" + field +
           " takes no value: a row of a select of distinct values, of aggregates or of several "
           "classes stands for no stored record, so a value given to it would be lost\"";
  };
  EXPECT_EQ(Run("valueRows"),
            Object({{"distinct assign", refused("distinct_N.region")},
                    {"distinct assign sloppy", refused("distinct_N.region")},
                    {"distinct getField", refused("distinct_N.region")},
                    {"distinct Boolean getField", refused("distinct_N.flag")},
                    {"aggregate assign", refused("aggregate_N.qty")},
                    {"grouped assign", refused("aggregate_N.region")},
                    {"grouped aggregate assign", refused("aggregate_N.qty")},
                    {"grouped alone assign", refused("aggregate_N.region")},
                    {"rows keep their values", "\"5 rows\""},
                    {"distinct copy", "\"region\""},
                    {"distinct Boolean copy", "\"region,flag\""},
                    {"aggregate copy", "\"qty\""},
                    {"grouped copy", "\"region,qty\""}}));
  EXPECT_EQ(Run("parameterUpdateStored"), "0 of 10 rows");
}

// Rows of a join of the class with itself under an alias: the aliased
// class's columns alone carry the ID of a row of the query's class but are
// no record of it, and columns of one name from both classes read apart;
// no row takes a value (under the field's script name either), a save or a
// delete, and a second run finds nothing changed. A copy of a row holds its
// columns' values as its JSON text does.
TEST_F(RunnerQueriesTest, RowsOfAJoinAreNoRecordsOfTheQuerysClass) {
  const auto takesNo = [](const std::string& field) {
    return "\"RegionRow_anonymous_N." + field +
           " takes no value: a row of a select of distinct values, of aggregates or of several "
           "classes stands for no stored record, so a value given to it would be lost\"";
  };
  const auto refused = [](const std::string& what, const std::string& done) {
    return "\"A row of RegionRow_anonymous_N is a row of columns of " + what +
           ", not a record of its class: it cannot be " + done + "\"";
  };
  const std::string other = "a class joined to its query's class";
  EXPECT_EQ(Run("joinRows"),
            Object({{"other assign", takesNo("qty")},
                    {"other save", refused(other, "saved")},
                    {"other delete", refused(other, "deleted")},
                    {"both keys", R"(["region","r2_region","qty","r2_qty"])"},
                    {"both", Rows(9)},
                    {"both assign", takesNo("region")},
                    {"both save", refused("several classes", "saved")},
                    {"both copy", "\"region,r2_region,qty,r2_qty\""},
                    {"sums", Rows(2)}}));
  EXPECT_EQ(Run("partialRowsStored"), "0 of 10 rows");
  EXPECT_EQ(Run("parameterUpdateStored"), "0 of 10 rows");
}

// A whole-number argument of 32 bits takes a whole number that fits, given
// as a number or a BigInt; anything else is refused naming the value and
// the argument, and nothing is done: a second run finds every row.
TEST_F(RunnerQueriesTest, WholeNumberArgumentsAreNeverCut) {
  const auto refused = [](const std::string& value, const std::string& member) {
    return "\"" + value + " is not a whole number from -2147483648 to 2147483647 (argument 1 of " +
           member + ")\"";
  };
  EXPECT_EQ(Run("int32"),
            Object({{"delete 1.5", refused("1.5", "delete")},
                    {"delete 2^32", refused("4294967296", "delete")},
                    {"delete NaN", refused("NaN", "delete")},
                    {"delete -2^31-1", refused("-2147483649", "delete")},
                    {"delete 2n^40", refused("1099511627776n", "delete")},
                    {"insert 0.5", refused("0.5", "insert")},
                    {"errorMessage 2.0", "\"string\""},
                    {"errorMessage 2n", "\"string\""},
                    {"errorMessage 2.5", refused("2.5", "errorMessage")},
                    {"Timer 1000/60", "\"no error\""},
                    {"Timer NaN",
                     "\"NaN is not a number from -2147483648 to 2147483647 (argument 1 of "
                     "Timer)\""},
                    {"rows", Rows(10)}}));
  EXPECT_EQ(Run("count"), "10 rows");
}

// Distinct rows have no record behind them: they serialise as the values
// selected, and asking for them asks the server nothing more.
TEST_F(RunnerQueriesTest, DistinctRowsSerialiseAsTheirValues) {
  const std::string rows =
      R"([{"region":"East"},{"region":"North"},{"region":"South"},{"region":"West"}])";
  EXPECT_EQ(Run("distinctJson"), R"({"got":)" + rows + R"(,"want":)" + rows + "}");
}

// A record, a list of records and rows of some fields, of distinct values or
// of aggregates print by the name of their class, a class with a field named
// "name" too; the class prints as a class. Rows of distinct values or of
// aggregates copy as their values: they have no notes to ask the server for.
TEST_F(RunnerQueriesTest, RowsPrintByTheirClassAndCopyAsTheirValues) {
  EXPECT_EQ(Run("printing"),
            Object({{"record", "\"RegionRow\""},
                    {"records", "\"[ RegionRow\""},
                    {"partial", "\"RegionRow\""},
                    {"distinct", "\"RegionRow_distinct\""},
                    {"aggregate", "\"RegionRow_aggregate\""},
                    {"class", "\"[class RegionRow extends __Record]\""},
                    {"copiedDistinct", "\"[null,null,false]\""},
                    {"copiedAggregate", "\"[null,null,false]\""}}));
}

// An enumeration argument that is no member of its enumeration is refused,
// naming the value (null and a BigInt as the script wrote them), the
// enumeration, the argument and the member; optional ones left out take
// their default, and null given for one is refused as undefined is.
TEST_F(RunnerQueriesTest, EnumerationArgumentsTakeOnlyTheirMembers) {
  std::vector<std::pair<std::string, std::string>> expected;
  // In the order the script's object gives its keys: the index "26" first.
  for (const char* value :
       {"26", "undefined", "null", "NaN", "4.7", "-1", "'0'", "true", "26n"}) {
    const std::string text = value;
    expected.emplace_back("where " + text,
                          "\"" + text + " is not a WhereOperator (argument 2 of where)\"");
    expected.emplace_back("query.having " + text,
                          "\"" + text + " is not a WhereOperator (argument 2 of having)\"");
  }
  expected.emplace_back("misspelt", "\"undefined is not a WhereOperator (argument 2 of where)\"");
  expected.emplace_back("member", "\"no error\"");
  expected.emplace_back("orderBy 'up'", "\"'up' is not a SortOrder (argument 2 of orderBy)\"");
  expected.emplace_back("orderBy 1", "\"1 is not a SortOrder (argument 2 of orderBy)\"");
  expected.emplace_back("orderBy Desc", "\"no error\"");
  expected.emplace_back("orderBy left out", "\"no error\"");
  // A misspelt member is undefined, which is not an order left out, and null
  // is no order either.
  expected.emplace_back("orderBy misspelt",
                        "\"undefined is not a SortOrder (argument 2 of orderBy)\"");
  expected.emplace_back("class orderBy misspelt",
                        "\"undefined is not a SortOrder (argument 2 of orderBy)\"");
  expected.emplace_back("class orderBy null",
                        "\"null is not a SortOrder (argument 2 of orderBy)\"");
  expected.emplace_back("query.orderBy null",
                        "\"null is not a SortOrder (argument 2 of orderBy)\"");
  expected.emplace_back("orderBy 1n", "\"1n is not a SortOrder (argument 2 of orderBy)\"");
  expected.emplace_back("Sorting 'down'",
                        "\"'down' is not a SortingOrder (argument 2 of Sorting)\"");
  expected.emplace_back("Summary kind 'total'",
                        "\"'total' is not a SummaryKind (argument 2 of Summary)\"");
  expected.emplace_back("Summary position 7",
                        "\"7 is not a SummaryPosition (argument 3 of Summary)\"");
  expected.emplace_back("Sorting null",
                        "\"null is not a SortingOrder (argument 2 of Sorting)\"");
  expected.emplace_back("Summary position null",
                        "\"null is not a SummaryPosition (argument 3 of Summary)\"");
  expected.emplace_back("Filter NaN", "\"NaN is not a WhereOperator (argument 2 of Filter)\"");
  expected.emplace_back("Filter null", "\"null is not a WhereOperator (argument 2 of Filter)\"");
  expected.emplace_back("Filter left out", "\"no error\"");
  expected.emplace_back("Filter dictionary 4.5",
                        "\"4.5 is not a WhereOperator (argument 1 of Filter)\"");
  expected.emplace_back("QueryParameter 4.7",
                        "\"4.7 is not a WhereOperator (argument 1 of QueryParameter)\"");
  expected.emplace_back("QueryParameter null",
                        "\"null is not a WhereOperator (argument 1 of QueryParameter)\"");
  // A limit or offset that is no count of rows is refused, not cut to one;
  // a list where one value is compared is refused naming the field.
  for (const char* count : {"2.5", "NaN", "-1", "Infinity", "null"}) {
    const std::string text = count;
    expected.emplace_back(
        "limit " + text,
        "\"" + text + " is not a whole number from 0 to 2147483647 (argument 1 of limit)\"");
    expected.emplace_back(
        "query.offset " + text,
        "\"" + text + " is not a whole number from 0 to 2147483647 (argument 1 of offset)\"");
  }
  // A case switch that is no Boolean (nor converts to one) is refused.
  expected.emplace_back("where case_ins 'yes'", "\"'yes' is not a Boolean (argument 4 of where)\"");
  expected.emplace_back("where case_ins 1", "\"no error\"");
  expected.emplace_back("having case_ins 'no'", "\"'no' is not a Boolean (argument 4 of having)\"");
  // A symbol is named as the script wrote it, in every refusal.
  expected.emplace_back("where case_ins symbol",
                        "\"Symbol(c) is not a Boolean (argument 4 of where)\"");
  expected.emplace_back("query.having case_ins symbol",
                        "\"Symbol(c) is not a Boolean (argument 4 of having)\"");
  expected.emplace_back("limit symbol",
                        "\"Symbol(n) is not a whole number from 0 to 2147483647 (argument 1 of limit)\"");
  expected.emplace_back("query.offset symbol",
                        "\"Symbol(n) is not a whole number from 0 to 2147483647 (argument 1 of offset)\"");
  expected.emplace_back("QueryParameter symbol",
                        "\"Symbol(o) is not a WhereOperator (argument 1 of QueryParameter)\"");
  expected.emplace_back("QueryParameter symbol name", "\"no error\"");
  expected.emplace_back("QueryParameter undefined",
                        "\"undefined is not a WhereOperator (argument 1 of QueryParameter)\"");
  expected.emplace_back("QueryParameter left out", "\"no error\"");
  expected.emplace_back("where = [2, 1]",
                        "\"The condition 'equal' on RegionRow.qty takes one value, not a list\"");
  expected.emplace_back("Align 9", "\"9 is not an Alignment (value of labelAlignment)\"");
  EXPECT_EQ(Run("enums"), Object(expected));
}

}  // namespace
}  // namespace orv::runner
