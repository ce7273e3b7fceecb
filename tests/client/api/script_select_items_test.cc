// Sorting, Grouping, Summary and Filter as scripts make them: from names,
// field objects (one reached through a lookup) and
// dictionaries, with their defaults and refusals; a Filter dictionary that
// contains itself or nests too deep is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/api/script_query_fixture.h"

namespace orv::api_test {
namespace {

using ScriptSelectItemsTest = ScriptQueryTest;

// Every item class is built here in its accepted shapes, and each row pins what comes out. The
// defaults are 'asc' for a Sorting, 'sum' and 'footer' for a Summary, and operator 0 with an
// undefined value for a Filter. Where a dictionary and positional arguments disagree, the
// dictionary wins: { field: 'NAME', sorting: 'desc' } followed by 'asc' sorts desc.
TEST_F(ScriptSelectItemsTest, ItemsFromNamesFieldsAndDictionaries) {
  struct Row {
    // Must be one JavaScript expression, because it is pasted in as the argument of String(...). A
    // row that needs a local name or several reads wraps them in an arrow function called on the
    // spot.
    const char* expression;
    // The whole text, compared exactly. join() writes undefined and null as nothing, so the empty
    // slot in "PRICE,sum,footer,,string" is the format; the Filter('NAME') row therefore tests
    // value === undefined itself rather than joining the value.
    const char* expected;
  };
  // A field handle gives its column name: C.city is CITY, while O.city, reached through the
  // customer lookup, is CUSTOMER_CITY. Sorting orders are matched whatever their case and read
  // back in lower case. In the last row a dictionary stands as another's field, and the inner
  // operator 5 and value 9 replace the outer operator 1.
  const std::vector<Row> rows = {
      {"new Sorting('NAME').field + ' ' + new Sorting('NAME').sorting", "NAME asc"},
      {"new Sorting('NAME', 'desc').sorting", "desc"},
      {"new Sorting('NAME', 'DESC').sorting", "desc"},
      {"new Sorting(O.qty, 'desc').field", "QTY"},
      {"new Sorting(O.city).field", "CUSTOMER_CITY"},
      {"(s => s.field + ' ' + s.sorting)(new Sorting({ field: 'NAME', sorting: 'desc' }, 'asc'))",
       "NAME desc"},
      {"new Sorting({ field: O.number }).sorting", "asc"},
      {"new Sorting({ field: 'NAME', sorting: 'Desc' }).sorting", "desc"},
      {"(s => new Sorting(s).field + new Sorting(s).sorting)(new Sorting('X', 'desc'))", "Xdesc"},
      {"new Grouping('CITY').field", "CITY"},
      {"new Grouping(C.city).field", "CITY"},
      {"new Grouping({ field: 'CITY' }).field", "CITY"},
      {"new Grouping(new Grouping('A')).field", "A"},
      // An existing item given to its constructor is that same item.
      {"(s => new Sorting(s) === s)(new Sorting('X', 'desc'))", "true"},
      {"(g => new Grouping(g) === g)(new Grouping(C.city))", "true"},
      {"(s => new Summary(s, 'min') === s && s.kind === 'avg')(new Summary('QTY', 'avg'))",
       "true"},
      {"(s => [s.field, s.kind, s.position, s.format, typeof s.position].join())(new "
       "Summary(O.price))",
       "PRICE,sum,footer,,string"},
      {"(s => [s.kind, s.position, s.format].join())(new Summary('QTY', 'avg', 'group', "
       "'#0.0'))",
       "avg,group,#0.0"},
      {"(s => [s.field, s.kind, s.position, s.format].join())(new Summary({ field: 'QTY', "
       "kind: 'max', position: 'groupfooter', format: '0' }, 'min', 'footer', 'x'))",
       "QTY,max,groupfooter,0"},
      {"(s => [s.field, s.sorting].join())(new Sorting({ field: 'QTY' }))", "QTY,asc"},
      {"(s => [s.field, s.kind, s.position].join())(new Summary({ field: O.qty }))",
       "QTY,sum,footer"},
      {"(f => [f.field, f.operator, f.value].join())(new Filter('NAME', 3, 'x'))", "NAME,3,x"},
      {"(f => [f.field, f.operator, f.value === undefined].join())(new Filter('NAME'))",
       "NAME,0,true"},
      {"new Filter(O.qty, 1, 2).field", "QTY"},
      {"(f => [f.field, f.operator, f.value].join())(new Filter({ field: O.number, operator: 2, "
       "value: 'A' }))",
       "NUMBER,2,A"},
      {"(f => [f.field, f.operator, f.value].join())(new Filter({ field: { field: 'X', "
       "operator: 5, value: 9 }, operator: 1 }))",
       "X,5,9"},
  };
  // String() turns the boolean rows into "true", so that one text comparison serves them all. A
  // row that fails does not stop the rest, and its expression is printed with the failure.
  for (const Row& row : rows)
    EXPECT_EQ(h().Eval<std::string>("String(" + std::string(row.expression) + ")"), row.expected)
        << row.expression;
}

// Two kinds of refusal are told apart: an unusable field raises the fixed text of the item's
// class, while a bad enumeration value is named together with its enumeration and the argument's
// position. A value inside a dictionary counts as argument 1, however deeply the dictionary is
// nested, since the dictionary itself is the first argument.
TEST_F(ScriptSelectItemsTest, RefusalsRaiseTheirClassesMessages) {
  // This text and the three below are matched character for character, so a change to the wording
  // the constructors raise has to be made here as well.
  const std::string sorting =
      "Invalid ...field parameter! Sort( field, sorting ) can be called with field as data class "
      "field object or name string!";
  // Also expected for new Grouping(new Sorting('A')): an item of another class is not read as a
  // dictionary, although it has a field property.
  const std::string grouping =
      "Invalid ...field parameter! group( field ) can be called with field as data class field "
      "object or name string!";
  const std::string summary =
      "Invalid field parameter! Summary( field, kind, position ) can be called with field as data "
      "class field object or name string!";
  // One text covers a field of the wrong type, a missing one, a dictionary that contains itself
  // and one nested too deep, so the message alone does not tell these apart.
  const std::string filter =
      "new Filter(field, operator, value) is called with unsupported \"field\" value. Use data "
      "class field object or field name for \"field\" parameter.";
  struct Row {
    const char* code;
    // A reference to one of the four strings above, which outlive the rows. A literal written here
    // instead would bind to a temporary that is gone before the loop reads it.
    const std::string& message;
  };
  // The self-containing dictionary never reaches a name, so reading it has to be cut off. The loop
  // of 40 wraps a dictionary that already counts as one level, which makes 41; the check after the
  // rows wraps 31 times for 32 levels and is accepted.
  const std::vector<Row> rows = {
      {"new Sorting(5)", sorting},
      {"new Sorting({ sorting: 'desc' })", sorting},
      {"new Sorting({ field: null })", sorting},
      {"new Sorting({ field: 5 })", sorting},
      {"new Sorting(['NAME'])", sorting},
      {"new Grouping(42)", grouping},
      {"new Grouping({})", grouping},
      {"new Grouping(new Sorting('A'))", grouping},
      {"new Summary()", summary},
      {"new Summary({ kind: 'max' })", summary},
      {"new Filter(5)", filter},
      {"new Filter({ operator: 1 })", filter},
      {"new Filter({ field: {} })", filter},
      {"(() => { const d = { operator: 1 }; d.field = d; return new Filter(d); })()", filter},
      {"(() => { let d = { field: 'X' }; for (let i = 0; i < 40; ++i) d = { field: d }; "
       "return new Filter(d); })()",
       filter},
  };
  // Code that throws nothing gives an empty text, which matches none of the four messages, so a
  // constructor that wrongly accepts its argument fails its row.
  for (const Row& row : rows) EXPECT_EQ(h().Thrown(row.code), row.message) << row.code;
  // 32 levels of dictionaries are read.
  EXPECT_EQ(h().Eval<std::string>("(() => { let d = { field: 'X' }; for (let i = 0; i < 31; ++i) "
                                  "d = { field: d }; return new Filter(d).field; })()"),
            "X");
  // An enumeration argument takes only its members.
  for (const auto& [code, message] : std::vector<std::pair<std::string, std::string>>{
           {"new Filter('A', 99)", "99 is not a WhereOperator (argument 2 of Filter)"},
           {"new Filter('A', 4.5)", "4.5 is not a WhereOperator (argument 2 of Filter)"},
           {"new Filter('A', Symbol('x'))",
            "Symbol(x) is not a WhereOperator (argument 2 of Filter)"},
           {"new Filter({field: 'A', operator: Symbol('y')})",
            "Symbol(y) is not a WhereOperator (argument 1 of Filter)"},
           {"new Filter({field: {field: 'A', operator: Object(Symbol('z'))}})",
            "Symbol(z) is not a WhereOperator (argument 1 of Filter)"},
           {"new Sorting('NAME', 7)", "7 is not a SortingOrder (argument 2 of Sorting)"},
           {"new Summary('QTY', 'avg', 'top')",
            "'top' is not a SummaryPosition (argument 3 of Summary)"},
           // The members a dictionary gives are checked as the arguments are.
           {"new Sorting({ field: 'NAME', sorting: 4.7 })",
            "4.7 is not a SortingOrder (argument 1 of Sorting)"},
           {"new Sorting({ field: 'NAME', sorting: 'sideways' })",
            "'sideways' is not a SortingOrder (argument 1 of Sorting)"},
           {"new Summary({ field: 'QTY', kind: NaN })",
            "NaN is not a SummaryKind (argument 1 of Summary)"},
           {"new Summary({ field: 'QTY', position: 'top' })",
            "'top' is not a SummaryPosition (argument 1 of Summary)"},
           // A symbol is named as the script wrote it.
           {"new Sorting('NAME', Symbol('s'))",
            "Symbol(s) is not a SortingOrder (argument 2 of Sorting)"},
           {"new Sorting({ field: 'NAME', sorting: Symbol('s') })",
            "Symbol(s) is not a SortingOrder (argument 1 of Sorting)"},
           {"new Summary('QTY', Symbol('k'))",
            "Symbol(k) is not a SummaryKind (argument 2 of Summary)"},
           {"new Summary('QTY', 'sum', Object(Symbol('p')))",
            "Symbol(p) is not a SummaryPosition (argument 3 of Summary)"},
           {"new Summary({ field: 'QTY', kind: Symbol('k') })",
            "Symbol(k) is not a SummaryKind (argument 1 of Summary)"},
           // Given as undefined (a misspelt member) or null, an argument is
           // refused; left out, it takes its default.
           {"new Filter('QTY', WhereOperator.GreaterOrEqual, 5)",
            "undefined is not a WhereOperator (argument 2 of Filter)"},
           {"new Filter({ field: 'QTY', operator: undefined, value: 5 })",
            "undefined is not a WhereOperator (argument 1 of Filter)"},
           {"new Filter({ field: { field: 'QTY', operator: undefined }, operator: 1 })",
            "undefined is not a WhereOperator (argument 1 of Filter)"},
           {"new Sorting('QTY', undefined)",
            "undefined is not a SortingOrder (argument 2 of Sorting)"},
           {"new Sorting({ field: 'QTY', sorting: undefined })",
            "undefined is not a SortingOrder (argument 1 of Sorting)"},
           {"new Summary('QTY', undefined)",
            "undefined is not a SummaryKind (argument 2 of Summary)"},
           {"new Summary('QTY', SummaryKind.Sum, undefined)",
            "undefined is not a SummaryPosition (argument 3 of Summary)"},
           {"new Summary({ field: 'QTY', position: undefined })",
            "undefined is not a SummaryPosition (argument 1 of Summary)"},
           {"new Sorting({ field: 'NAME', sorting: null })",
            "null is not a SortingOrder (argument 1 of Sorting)"},
           {"new Summary('QTY', null)", "null is not a SummaryKind (argument 2 of Summary)"},
           {"new Filter({ field: 'QTY', operator: null, value: 5 })",
            "null is not a WhereOperator (argument 1 of Filter)"}})
    EXPECT_EQ(h().Thrown(code), message) << code;
}

TEST_F(ScriptSelectItemsTest, ItemsAreReadOnly) {
  // In strict mode, assigning to a read-only property throws, and the empty catch keeps that error
  // from ending the script. The proof is the read afterwards: a field that could be written would
  // give "B".
  EXPECT_EQ(h().Eval<std::string>("(() => { 'use strict'; const s = new Sorting('A'); try { "
                                  "s.field = 'B'; } catch (e) {} return s.field; })()"),
            "A");
}

}  // namespace
}  // namespace orv::api_test
