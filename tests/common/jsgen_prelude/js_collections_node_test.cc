// node runs the generated collection methods on fake collections: the
// methods named after Array methods against Array.prototype on a plain array
// of the same elements, and the collection's own behaviour against expected
// results.
#include <gtest/gtest.h>

#include "common/js.h"
#include "common/node_runner.h"
#include "common/text_utils.h"

namespace orv {
namespace {

// Fake collections: length, index access (through a proxy that counts reads
// outside the collection), append and, unless made without, insert. Their
// elements can detach themselves. Sets of elements are made fresh per call.
constexpr const char* kHarness = R"(
const vm = require('vm');
let outside = 0;
// kids maps child properties to their elements: "children" become Nodes,
// any other property Attrs.
class Item {
  constructor(id, v, kids = {}) {
    this.id = id;
    this.v = v;
    for (const [property, elements] of Object.entries(kids))
      this[property] = new (property === 'children' ? Nodes : Attrs)(elements);
  }
  detach() {
    const items = this.owner.items;
    items.splice(items.indexOf(this), 1);
    this.owner = undefined;
  }
}
const item = (id, v = 0, kids) => new Item(id, v, kids);
function collectionClass(withInsert) {
  const C = class {
    constructor(elements) {
      this.items = [];
      const self = new Proxy(this, {
        get(target, key, receiver) {
          if (typeof key === 'string' && /^-?\d+$/.test(key)) {
            const i = Number(key);
            if (i < 0 || i >= target.items.length) { outside++; return undefined; }
            return target.items[i];
          }
          return Reflect.get(target, key, receiver);
        }
      });
      for (const e of elements) self.append(e);
      return self;
    }
    get length() { return this.items.length; }
    append(e) { this.items.push(e); if (e instanceof Item) e.owner = this; return e; }
  };
  if (withInsert)
    C.prototype.insert = function(i, e) {
      this.items.splice(i, 0, e);
      if (e instanceof Item) e.owner = this;
      return e;
    };
  return C;
}
globalThis.Fakes = collectionClass(true);
globalThis.PlainFakes = collectionClass(false);
globalThis.Nodes = collectionClass(true);
globalThis.Attrs = collectionClass(true);
for (const text of methodTexts) vm.runInThisContext(text);

const sets = {
  items: () => ['a', 'b', 'c', 'd', 'e'].map((id, n) => item(id, n + 1)),
  values: () => [1, NaN, '1', 3, 1, 0],
  one: () => [item('a', 1)],
  none: () => [],
  holes: () => [item('a', 1), null, item('b', 2), undefined, item('c', 3)],
  tree: () => [item('r1', 1, { children: [item('r11', 2, { children: [item('r111', 3)] }),
                                           item('r12', 4)] }),
               null, item('r2', 5, { children: [] })],
  twoTrees: () => [item('a1', 1, { attributes: [item('a11', 2)],
                                   subattributes: [item('s1', 3, { attributes: [item('s11', 4)] })] }),
                   item('a2', 5)],
};
function show(x) {
  if (x instanceof Item) return x.id;
  if (Array.isArray(x)) return x.map(show);
  if (x === undefined) return 'undefined';
  if (typeof x === 'number' && isNaN(x)) return 'NaN';
  if (x && typeof x === 'object' && 'items' in x) return { collection: show(x.items) };
  return x;
}
function run(call, c) {
  const state = () => show(Array.isArray(c) ? c : c.items);
  try {
    return JSON.stringify(show(call(c))) + ' | ' + JSON.stringify(state());
  } catch (e) {
    return 'throws ' + e.name + ': ' + e.message + ' | ' + JSON.stringify(state());
  }
}
const out = [];
for (const [set, call] of compared) {
  outside = 0;
  const onFake = run(call, new Fakes(sets[set]()));
  const read = outside;
  out.push(onFake + '\t' + run(call, sets[set]()) + (read ? '\tread outside ' + read : ''));
}
for (const [set, call, kind] of specified)
  out.push(run(call, new globalThis[kind](sets[set]())));
process.stdout.write(out.join('\n'));
)";

// One row is run twice by the harness, on a Fakes collection and on a plain array, each filled
// from a fresh call of the named set. Both runs give "result | state afterwards", so a method that
// returns the right value but leaves the wrong elements still fails. The set holes is not used in
// these rows: the generated visiting methods skip null and undefined, which Array.prototype passes
// to the callback.
struct Compared {
  std::string set;
  // Written into the program as code, so it can use the harness's item(). Items are shown by id: c
  // => c.shift() on items must give "a" | ["b","c","d","e"] on both sides. Elements are thus
  // compared by id, not by identity.
  std::string call;  // a function of the collection (c)
};

// Calls whose results and effects must equal Array.prototype's.
std::vector<Compared> ComparedCalls() {
  // The callbacks are shaped to expose more than the result. a === c checks that the third
  // argument is the collection itself, and the every() that returns seen must stop at ["a","b"],
  // because push returns 2 there and 2 < 2 is false. For reduce on none without a start value, the
  // name and message of the error must equal those of the array's TypeError.
  std::vector<Compared> calls = {
      {"items", "c => [...c]"},
      {"items", "c => c.push(item('x'), item('y'))"},
      {"items", "c => c.filter(e => e.v % 2)"},
      {"items", "c => c.map((e, i, a) => e.id + i + (a === c))"},
      {"items", "c => c.find(e => e.v > 2)"},
      {"items", "c => c.find(e => e.v > 9)"},
      {"items", "c => c.findIndex(e => e.v > 2)"},
      {"items", "c => c.findIndex(e => e.v > 9)"},
      {"items", "c => c.every(e => e.v)"},
      {"items", "c => c.every(e => e.v < 3)"},
      {"none", "c => c.every(e => false)"},
      {"items", "c => { const seen = []; c.every(e => seen.push(e.id) < 2); return seen; }"},
      {"items", "c => c.some(e => e.v === 4)"},
      {"items", "c => c.some(e => e.v > 9)"},
      {"items",
       "c => { const r = []; c.forEach((e, i, a) => r.push(e.id + i, a === c)); "
       "return r; }"},
      {"values", "c => c.includes(NaN)"},
      {"values", "c => c.indexOf(NaN)"},
      {"values", "c => [c.indexOf(1), c.indexOf('1'), c.lastIndexOf(1), c.includes('3')]"},
      {"values", "c => [c.includes(0), c.indexOf(0)]"},
      {"items", "c => c.reduce((t, e, i, a) => t + e.v * (i + 1) + (a === c), 0)"},
      {"items", "c => c.reduce((t, e, i) => ({ id: t.id + e.id + i }))"},
      {"items", "c => c.reduceRight((t, e, i) => t + e.id + i, '')"},
      {"items", "c => c.reduceRight((t, e, i) => ({ id: t.id + e.id + i }))"},
      {"one", "c => c.reduce((t, e, i) => t + i)"},
      {"one", "c => c.reduceRight((t, e, i) => [t, e, i], 'start')"},
      {"none", "c => c.reduce((t, e) => t + e.v)"},
      {"none", "c => c.reduceRight((t, e) => t + e.v)"},
      {"none", "c => c.reduce((t, e) => t + e.v, 7)"},
      {"items", "c => c.shift()"},
      {"items", "c => c.pop()"},
      {"none", "c => [c.shift(), c.pop()]"},
      {"items", "c => c.concat([item('x'), item('y')], item('z'), [[item('w')]])"},
      {"items", "c => c.concat(c)"},
      {"items", "c => c.push(...c.splice(1, 2))"},
  };
  // Search positions, missing included.
  const char* const starts[] = {"", ", 0", ", 2", ", -1", ", -2", ", 10", ", -10", ", 2.5"};
  // Each call looks for c[1] and c[3], the elements b and d. With ", 2" indexOf gives [-1,3],
  // since b lies before the start. With ", -2" lastIndexOf starts at 5 - 2 = 3 and gives [1,3];
  // with ", -10" it has nothing to search and gives [-1,-1]. The empty entry matters for
  // lastIndexOf: a missing start means the end of the collection, and treating it as 0 would also
  // give [-1,-1].
  for (const char* method : {"includes", "indexOf", "lastIndexOf"})
    for (const char* start : starts)
      calls.push_back(
          {"items", std::string("c => [1, 3].map(n => c.") + method + "(c[n]" + start + "))"});
  // Negative positions count from the end, so "-2, -1" covers index 3 up to 4 and gives ["d"].
  // Fractions are cut, so "1.7, 3.2" acts as 1, 3 and gives ["b","c"]. An end before the start
  // gives an empty array, and the state shows that the collection is unchanged.
  const char* const slices[] = {"",    "1",    "1, 2",  "1, 3",  "-2",           "-2, -1",  "10",
                                "-10", "2, 1", "0, 10", "1, -1", "undefined, 2", "1.7, 3.2"};
  for (const char* arguments : slices)
    calls.push_back({"items", std::string("c => c.slice(") + arguments + ")"});
  // The number of arguments matters as well as their values. "2" without a count removes
  // everything from index 2 and leaves ["a","b"]; the empty entry removes nothing, while
  // "undefined" counts as a start of 0 and removes all. A count of -1 acts as 0, and a start of 10
  // is cut to the length 5, so its x lands at the end.
  const char* const splices[] = {"2",
                                 "1, 2",
                                 "3, 5",
                                 "-2, 1",
                                 "-10, 2",
                                 "10, 1",
                                 "",
                                 "0, -1",
                                 "undefined",
                                 "1, 0, item('x')",
                                 "1, 2, item('x'), item('y')",
                                 "10, 1, item('x')",
                                 "-1, 0, item('x')",
                                 "0, Infinity"};
  for (const char* arguments : splices)
    calls.push_back({"items", std::string("c => c.splice(") + arguments + ")"});
  return calls;
}

// A row here runs once, on the class named by kind, and its whole line is compared with expected.
// Reads outside the collection are not reported for these rows.
struct Specified {
  const char* set;
  const char* call;
  // The harness shows undefined as the string "undefined" and keeps null as null, so the two kinds
  // of empty element in holes can be told apart. The state lists the top level only: tree reads
  // ["r1",null,"r2"] whatever its children hold.
  const char* expected;  // result | state afterwards
  // The name of a global class of the harness. It has to suit the set: the children in tree are
  // made as Nodes and those in twoTrees as Attrs, and only these two classes get recursive methods
  // that know the child properties. PlainFakes is the class without insert.
  const char* kind = "Fakes";
};

// The collection's own behaviour where no Array method sets it.
const Specified kSpecified[] = {
    // Empty elements are skipped by the visiting methods.
    {"holes", "c => c.filter(e => true)", R"(["a","b","c"] | ["a",null,"b","undefined","c"])"},
    {"holes", "c => c.map((e, i) => e.id + i)",
     R"(["a0","b2","c4"] | ["a",null,"b","undefined","c"])"},
    {"holes", "c => c.findIndex(e => e.id === 'c')", R"(4 | ["a",null,"b","undefined","c"])"},
    {"holes", "c => [c.every(e => e), c.some(e => !e)]",
     R"([true,false] | ["a",null,"b","undefined","c"])"},
    {"holes", "c => { const r = []; c.forEach((e, i) => r.push(e.id + i)); return r; }",
     R"(["a0","b2","c4"] | ["a",null,"b","undefined","c"])"},
    {"holes", "c => c.ids()", R"(["a","b","c"] | ["a",null,"b","undefined","c"])"},
    {"holes", "c => c.slice(1)", R"(["b","c"] | ["a",null,"b","undefined","c"])"},
    {"holes",
     "c => [c.reduce((t, e) => t + e.id, ''), c.reduce((t, e) => ({ id: t.id + e.id })).id]",
     R"(["abc","abc"] | ["a",null,"b","undefined","c"])"},
    {"holes", "c => [...c]", R"(["a",null,"b","undefined","c"] | ["a",null,"b","undefined","c"])"},
    // first, last, shift and pop; the latter two detach.
    {"items", "c => [c.first(), c.last()]", R"(["a","e"] | ["a","b","c","d","e"])"},
    {"none", "c => [c.first(), c.last()]", R"(["undefined","undefined"] | [])"},
    {"items", "c => [c.shift(), c.pop(), c.length]", R"(["a","e",3] | ["b","c","d"])"},
    {"none", "c => [c.shift(), c.pop()]", R"(["undefined","undefined"] | [])"},
    // push expands arrays and collections.
    {"items", "c => c.push([item('x'), item('y')], item('z'))",
     R"(8 | ["a","b","c","d","e","x","y","z"])"},
    {"one", "c => c.push(new Fakes([item('x'), item('y')]))", R"(3 | ["a","x","y"])"},
    // splice appends where the collection cannot insert.
    {"items", "c => c.splice(1, 2, item('x'))", R"(["b","c"] | ["a","d","e","x"])", "PlainFakes"},
    // The iterator takes the length when it starts.
    {"items",
     "c => { const r = []; for (const e of c) { r.push(e.id); if (r.length === 1) "
     "c.append(item('z')); } return r; }",
     R"(["a","b","c","d","e"] | ["a","b","c","d","e","z"])"},
    // Depth first, each element before its children, an empty element skipped.
    {"tree", "c => { const r = []; c.forEachRecursive((e, i, a) => r.push(e.id + i)); return r; }",
     R"(["r10","r110","r1110","r121","r22"] | ["r1",null,"r2"])", "Nodes"},
    {"tree", "c => [c.findRecursive(e => e.id === 'r12'), c.findRecursive(e => e.id === 'r3')]",
     R"(["r12","undefined"] | ["r1",null,"r2"])", "Nodes"},
    {"twoTrees", "c => { const r = []; c.forEachRecursive(e => r.push(e.id)); return r; }",
     R"(["a1","a11","s1","s11","a2"] | ["a1","a2"])", "Attrs"},
    // A match in the second child collection after none in the first.
    {"twoTrees", "c => [c.findRecursive(e => e.id === 's11'), c.findRecursive(e => e.v === 5)]",
     R"(["s11","a2"] | ["a1","a2"])", "Attrs"},
    // A function that returns a promise or another thenable is refused at its first call,
    // naming the collection's class and the method.
    {"tree", "c => c.findRecursive(async e => false)",
     "throws Error: C.findRecursive: the script function it called returned a promise, which "
     "cannot be waited for here: a script method cannot wait. Give a function that returns its "
     R"(value without a promise. | ["r1",null,"r2"])",
     "Nodes"},
    {"tree", "c => { let n = 0; try { c.forEachRecursive(e => { n++; return { then() {} }; }); } "
     "catch (e) { return n + ' ' + e.message.slice(0, 19); } }",
     R"("1 C.forEachRecursive:" | ["r1",null,"r2"])", "Nodes"},
};

// Builds one program from three arrays and the harness, runs it in one node process and reads back
// one line per row, the compared rows first and the specified ones after them. Array order is the
// only link between a line and its row.
TEST(CollectionMethodsInNode, ArrayNamedMethodsBehaveAsArrayPrototype) {
  if (!test::HaveNode()) GTEST_SKIP() << "node is not installed";
  const std::vector<std::string> none;
  // The method texts are kept as strings because the classes they extend do not exist yet; the
  // harness defines the four classes first and then runs each text as a global script.
  std::string program = "const methodTexts = [\n";
  program += QuotedJsString(JSGenerate_ClassArrayManipulationMethods("Fakes", "", "", none));
  program += ",\n";
  // Differs from the call for Fakes only in the class name, so whether splice inserts or appends
  // has to follow from the class itself.
  program += QuotedJsString(JSGenerate_ClassArrayManipulationMethods("PlainFakes", "", "", none));
  program += ",\n";
  // With one child property, forEachRecursive on tree visits r1, r11, r111, r12, r2. The index it
  // passes is the place in the element's own collection: r12 gets 1, and r2 gets 2 because the
  // skipped null still takes up index 1.
  program +=
      QuotedJsString(JSGenerate_ClassArrayManipulationMethods("Nodes", "children", "", none));
  program += ",\n";
  // With two child properties, the whole branch under the first comes before the second: a1, a11,
  // s1, s11, a2. The search for s11 therefore has to go on after attributes gave no match.
  program += QuotedJsString(
      JSGenerate_ClassArrayManipulationMethods("Attrs", "attributes", "subattributes", none));
  program += "];\n";

  // Kept for the whole test, as the same rows give the expected number of lines and the texts of
  // the failure messages.
  const std::vector<Compared> compared = ComparedCalls();
  program += "const compared = [\n";
  // The set is a quoted key, but the call is bare code. An exception from calling it is caught and
  // becomes that row's result, while a syntax error in one call stops the whole program and no row
  // is reported.
  for (const Compared& c : compared) program += "  ['" + c.set + "', " + c.call + "],\n";
  program += "];\nconst specified = [\n";
  for (const Specified& s : kSpecified)
    program += std::string("  ['") + s.set + "', " + s.call + ", '" + s.kind + "'],\n";
  program += "];\n";
  // Comes last because it reads methodTexts, compared and specified as it runs, and a const cannot
  // be read before its declaration has been executed.
  program += kHarness;

  const auto output = test::RunNode(program);
  ASSERT_TRUE(output.has_value()) << program;
  const std::vector<std::string> lines = SplitString(*output, '\n');
  // Guards the indexing below. JSON.stringify escapes newlines and tabs inside results, so those
  // the harness adds itself can serve as separators; the message of an error is written as it is.
  ASSERT_EQ(lines.size(), compared.size() + std::size(kSpecified)) << *output;
  for (std::size_t i = 0; i < compared.size(); ++i) {
    // The fields are the result on the fake and the result on the array. A third, "read outside
    // N", appears when the fake was read at an index below 0 or at its length or beyond, for
    // example c[5] on five elements. The size check then fails even if both results agree, and
    // ends the test at that row.
    const std::vector<std::string> results = SplitString(lines[i], '\t');
    ASSERT_EQ(results.size(), 2u) << compared[i].call << ": " << lines[i];
    EXPECT_EQ(results[0], results[1]) << "on " << compared[i].set << ": " << compared[i].call;
  }
  // The specified rows start right after the compared ones, hence the offset compared.size().
  for (std::size_t i = 0; i < std::size(kSpecified); ++i)
    EXPECT_EQ(lines[compared.size() + i], kSpecified[i].expected)
        << "on " << kSpecified[i].set << ": " << kSpecified[i].call;
}

}  // namespace
}  // namespace orv
