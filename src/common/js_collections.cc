// The array-style methods that the script context adds to the prototypes of
// the collection classes, and their TypeScript declarations.
//
// A collection offers length, index access, append(r) and, for most of them,
// insert(index, r); an element offers detach() and id. Methods named after a
// standard Array method behave as that method, with two differences scripts
// rely on: empty elements (null, undefined) are skipped by the visiting
// methods, and push expands iterable arguments. includes compares with the
// SameValueZero of Array.prototype.includes, so it must not skip falsy
// elements (NaN among them).
#include <algorithm>

#include "common/js.h"

namespace orv {

namespace {

using Lines = std::span<const std::string_view>;

// The length is read once, when the iteration starts, so elements appended during a for..of loop
// are not visited. Empty elements are handed out like the others; code that loops this way has to
// test for them itself, as ids does.
constexpr std::string_view kIterator[] = {
    "{CLASS}.prototype[Symbol.iterator] = function() {",
    "    var _self = this;",
    "    var _index = 0;",
    "    var _length = this?.length ?? 0;",
    "    return {",
    "      next: function() {",
    "        if( _index < _length )",
    "          return { value: _self[_index++], done: false }",
    "        else",
    "          return { done: true }",
    "       }",
    "    }",
    "}",
};

// Expands one level only: push(a, [b, [c]]) appends a, then b, then the array [c] as it is. The
// test of r comes first because reading Symbol.iterator from null or undefined would throw. A
// string is iterable too and is appended character by character. Pushing a collection onto itself
// ends, because kIterator fixes the length at the start.
constexpr std::string_view kPush[] = {
    "{CLASS}.prototype.push = function( ...records ) {",
    "    for(let r of records)",
    "      if( r && (typeof r[Symbol.iterator] === \"function\") )",
    "        for(let a of r) this.append(a);",
    "      else",
    "        this.append(r);",
    "    return this.length;",
    "}",
};

// The result is a plain array, not a collection, so changing it leaves the collection alone. The
// index given to f is the position in the collection, not a count of the elements visited: for [a,
// null, b] the calls get 0 and 2.
constexpr std::string_view kFilter[] = {
    "{CLASS}.prototype.filter = function( f/*function(currentValue, index, arr)*/ ) {",
    "    if( this ) {",
    "      var r = [];",
    "      var l = this.length;",
    "      for(let i = 0; i < l; i++) {",
    "        let e = this[i];",
    "        if(e)",
    "          if( f(e, i, this) )",
    "            r.push(e);",
    "      }",
    "      return r;",
    "    }",
    "}",
};

// Skipped elements leave no gap, so the result can be shorter than the collection and its
// positions need not match: [a, null, b] gives the two values f(a, 0) and f(b, 2).
constexpr std::string_view kMap[] = {
    "{CLASS}.prototype.map = function( f/*function(element, index, arr)*/ ) {",
    "    var r = [];",
    "    var l = this.length;",
    "    for(let i = 0; i < l; i++) {",
    "      let e = this[i];",
    "      if(e)",
    "        r.push(f(e, i, this));",
    "    }",
    "    return r;",
    "}",
};

// Stops at the first element for which f returns a truthy value. Without a match the function runs
// off its end and so returns undefined.
constexpr std::string_view kFind[] = {
    "{CLASS}.prototype.find = function( f/*function(currentValue, index, arr)*/ ) {",
    "    if( this ) {",
    "      var l = this.length;",
    "      for(let i = 0; i < l; i++) {",
    "        var e = this[i];",
    "        if(e)",
    "          if( f(e, i, this) )",
    "            return e;",
    "      }",
    "    }",
    "}",
};

// The search goes on in the second child collection when the first one has
// no match, so the match of a child search gets a variable of its own. A
// test that returns a promise (or any thenable) is refused: script cannot
// wait for it, and the promise itself would count as a match.
constexpr std::string_view kFindRecursiveHead[] = {
    "{CLASS}.prototype.findRecursive = function( f/*function(currentValue, index, arr)*/ ) {",
    "    if( this ) {",
    "      var l = this.length;",
    "      for(let i = 0; i < l; i++) {",
    "        var e = this[i];",
    "        var t = e && f(e, i, this);",
    "        if( t && typeof t.then === \"function\" ) {",
    "          let n = this.constructor && this.constructor.name;",
    "          throw new Error((typeof n === \"string\" && n ? n : \"{CLASS}\") + \".findRecursive: "
    "the script function it called returned a promise, which cannot be waited for here: "
    "a script method cannot wait. Give a function that returns its value without a promise.\");",
    "        }",
    "        if( t )",
    "          return e;",
};

// Emitted once for each child property, inside the loop of the head and after the element's own
// test. The search thus goes depth first: an element, its children, then the next element. The
// braces give each copy its own c, so two copies can follow each other. A child that is absent or
// has no findRecursive is passed over, and within a child collection f gets that collection's
// indexes and the collection itself as arr.
constexpr std::string_view kFindRecursiveChild[] = {
    "        if(e && e.{PROP} && e.{PROP}.findRecursive) {",
    "          let c = e.{PROP}.findRecursive(f);",
    "          if(c)",
    "            return c;",
    "        }",
};

// Closes the loop, the test of this and the function, in that order, and serves both recursive
// heads. A head that leaves a different number of blocks open would break the generated script.
// Nothing is returned here, so a findRecursive without a match gives undefined.
constexpr std::string_view kRecursiveTail[] = {
    "      }",
    "    }",
    "}",
};

// Loops with for..of, as concat does, so the collection must be iterable: where the
// "[Symbol.iterator]" key is excluded, the class needs an iterator of its own. Empty elements add
// no id, so positions in the result may differ from those in the collection.
constexpr std::string_view kIds[] = {
    "{CLASS}.prototype.ids = function() {",
    "    var r = [];",
    "    for(let e of this)",
    "      if(e)",
    "        r.push(e.id);",
    "    return r;",
    "}",
};

// Gives the position in the collection, with skipped elements counted: a match on b in [null, a,
// b] returns 2. As f is not called for an empty element, a search for null this way ends with -1;
// indexOf compares such elements too.
constexpr std::string_view kFindIndex[] = {
    "{CLASS}.prototype.findIndex = function( f/*function(currentValue, index, arr)*/ ) {",
    "    if( this ) {",
    "      var l = this.length;",
    "      for(var i = 0; i < l; i++) {",
    "        let e = this[i];",
    "        if(e)",
    "          if( f(e, i, this) )",
    "            return i;",
    "      }",
    "    }",
    "    return -1;",
    "}",
};

// Empty elements count as passing, so a collection that has no elements, or only empty ones, gives
// true. The first falsy result ends the visit, and f is not called for the elements after it.
constexpr std::string_view kEvery[] = {
    "{CLASS}.prototype.every = function( f/*function(currentValue, index, arr)*/ ) {",
    "    if( this ) {",
    "      var l = this.length;",
    "      for(let i = 0; i < l; i++) {",
    "        let e = this[i];",
    "        if(e && !f(e, i, this))",
    "          return false;",
    "      }",
    "    }",
    "    return true;",
    "}",
};

// The counterpart of every: the first truthy result ends the visit with true, and a collection
// with nothing to visit gives false.
constexpr std::string_view kSome[] = {
    "{CLASS}.prototype.some = function( f/*function(currentValue, index, arr)*/ ) {",
    "    if( this ) {",
    "      var l = this.length;",
    "      for(let i = 0; i < l; i++) {",
    "        let e = this[i];",
    "        if(e && f(e, i, this))",
    "          return true;",
    "      }",
    "    }",
    "    return false;",
    "}",
};

// The result of f is ignored, so returning false does not end the visit; only an exception does.
// The length is read before the first call, so elements that f appends are not visited.
constexpr std::string_view kForEach[] = {
    "{CLASS}.prototype.forEach = function( f/*function(currentValue, index, arr)*/ ) {",
    "    if( this ) {",
    "      var l = this.length;",
    "      for(let i = 0; i < l; i++) {",
    "        let e = this[i];",
    "        if(e)",
    "          f(e, i, this);",
    "      }",
    "    }",
    "}",
};

// A function that returns a promise (or any thenable) is refused: the visit
// would go on and end before the work it started.
constexpr std::string_view kForEachRecursiveHead[] = {
    "{CLASS}.prototype.forEachRecursive = function( f/*function(el, index, arr)*/ ) {",
    "    if( this ) {",
    "      var l = this.length;",
    "      for(let i = 0; i < l; i++) {",
    "        let e = this[i];",
    "        let t = e && f(e, i, this);",
    "        if( t && typeof t.then === \"function\" ) {",
    "          let n = this.constructor && this.constructor.name;",
    "          throw new Error((typeof n === \"string\" && n ? n : \"{CLASS}\") + \".forEachRecursive: "
    "the script function it called returned a promise, which cannot be waited for here: "
    "a script method cannot wait. Give a function that does its work without a promise.\");",
    "        }",
};

// The if and its single statement need no block, so the copies for two properties can stand one
// after the other. The call goes to the child's own method, which descends through the properties
// its own class was generated with.
constexpr std::string_view kForEachRecursiveChild[] = {
    "        if(e && e.{PROP} && e.{PROP}.forEachRecursive) ",
    "          e.{PROP}.forEachRecursive(f);",
};

// Positions count as in Array.prototype: whole numbers, negative ones from
// length, clamped to the collection so no index outside it is read.
constexpr std::string_view kIncludes[] = {
    "{CLASS}.prototype.includes = function( element, start = 0 ) {",
    "    if( this ) {",
    "      var e = this.length;",
    "      var s = Math.trunc(start) || 0;",
    "      if( s < 0 )",
    "        s = Math.max(e + s, 0);",
    "      for(let i = s; i < e; i++) {",
    "        let x = this[i];",
    "        if(x === element || (x !== x && element !== element))",
    "          return true;",
    "      }",
    "    }",
    "    return false;",
    "}",
};

// Compares with ===, so NaN is not found here although includes finds it, and null can be found
// because nothing is skipped. With 5 elements, start -2 searches from 3 and start -9 from 0. A
// start that is not a number becomes 0, and one at or past the length leaves the loop unentered
// and gives -1.
constexpr std::string_view kIndexOf[] = {
    "{CLASS}.prototype.indexOf = function( element, start = 0 ) {",
    "    if( this ) {",
    "      var e = this.length;",
    "      var s = Math.trunc(start) || 0;",
    "      if( s < 0 )",
    "        s = Math.max(e + s, 0);",
    "      for(var i = s; i < e; i++)",
    "        if(this[i] === element)",
    "          return i;",
    "    }",
    "    return -1;",
    "}",
};

// Walks down from e. With 5 elements, start 9 is cut to 4 and start -2 becomes 3. Start -7 gives e
// = -2, which fails the loop test at once, so the result is -1 and no negative index is read. An
// empty collection begins at -1 and ends the same way.
constexpr std::string_view kLastIndexOf[] = {
    "{CLASS}.prototype.lastIndexOf = function( element, start ) {",
    "    if( this ) {",
    "      var e = this.length - 1;",
    "      if( start != undefined ) {",
    "        let s = Math.trunc(start) || 0;",
    "        e = s >= 0 ? Math.min(s, e) : (this.length + s);",
    "      }",
    "      for(var i = e; i > -1; i--)",
    "        if(this[i] === element)",
    "          return i;",
    "    }",
    "    return -1;",
    "}",
};

// Without an initial value (told by the argument count, as Array does) the
// first non-empty element starts the running value.
constexpr std::string_view kReduce[] = {
    "{CLASS}.prototype.reduce = function( "
    "f/*function(total, currentValue, currentIndex, arr)*/, initialValue ) {",
    "    var l = this.length;",
    "    var i = 0;",
    "    var r = initialValue;",
    "    if( arguments.length < 2 ) {",
    "      while( i < l && !this[i] )",
    "        i++;",
    "      if( i >= l )",
    "        throw new TypeError(\"Reduce of empty array with no initial value\");",
    "      r = this[i++];",
    "    }",
    "    for(; i < l; i++) {",
    "      let e = this[i];",
    "      if(e)",
    "        r = f(r, e, i, this);",
    "    }",
    "    return r;",
    "}",
};

// The mirror of reduce: without an initial value the last non-empty element is the seed. The i--
// in that step moves past it, so the seed is not visited again: for [a, null, b] the only call is
// f(b, a, 0, this). The argument count decides, so an undefined passed explicitly is used as the
// initial value.
constexpr std::string_view kReduceRight[] = {
    "{CLASS}.prototype.reduceRight = function( "
    "f/*(total, currentValue, currentIndex, arr)*/, initialValue ) {",
    "    var i = this.length - 1;",
    "    var r = initialValue;",
    "    if( arguments.length < 2 ) {",
    "      while( i > -1 && !this[i] )",
    "        i--;",
    "      if( i < 0 )",
    "        throw new TypeError(\"Reduce of empty array with no initial value\");",
    "      r = this[i--];",
    "    }",
    "    for(; i > -1; i--) {",
    "      let e = this[i];",
    "      if(e)",
    "        r = f(r, e, i, this);",
    "    }",
    "    return r;",
    "}",
};

// The element is read before detach takes it out, because afterwards index 0 no longer stands for
// it. An empty collection fails the length test and gives undefined.
constexpr std::string_view kShift[] = {
    "{CLASS}.prototype.shift = function() {",
    "    if( this?.length > 0 ) {",
    "      var e = this[0];",
    "      e.detach();",
    "      return e;",
    "    }",
    "}",
};

// Takes the element out through its own detach, as shift does. With no elements i is -1, so
// nothing is read or detached and the result is undefined.
constexpr std::string_view kPop[] = {
    "{CLASS}.prototype.pop = function() {",
    "    if( this ) {",
    "      var i = this.length-1;",
    "      if( i >= 0 ) {",
    "        var e = this[i];",
    "        e.detach();",
    "        return e;",
    "      }",
    "    }",
    "}",
};

// Gives what stands at index 0, even an empty element; it does not look for the first non-empty
// one.
constexpr std::string_view kFirst[] = {
    "{CLASS}.prototype.first = function() {",
    "    return this?.[0];",
    "}",
};

// Tests the index before reading, so an empty collection is not asked for index -1. Like first, it
// does not skip an empty last element.
constexpr std::string_view kLast[] = {
    "{CLASS}.prototype.last = function() {",
    "    if( this ) {",
    "      var i = this.length-1;",
    "      if( i >= 0 )",
    "        return this[i];",
    "      else",
    "        return undefined;",
    "    }",
    "}",
};

// Copies into a plain array and leaves the collection unchanged; empty elements are kept.
// Arguments are expanded one level, and only arrays and instances of this class are: a collection
// of another class is added as a single value. The class name is used as a value here, so it must
// be in scope where the generated text runs.
constexpr std::string_view kConcat[] = {
    "{CLASS}.prototype.concat = function( ...arrays ) {",
    "    if( this ) {",
    "      var r = [];",
    "      for(let a of this)",
    "        r.push(a); ",
    "      for(let a of arrays)",
    "        if(a instanceof {CLASS} || Array.isArray(a))",
    "            for(let b of a) r.push(b);",
    "        else",
    "            r.push(a);",
    "      return r;",
    "    }",
    "}",
};

// Both bounds are clamped to 0 and the length. With 5 elements, slice(-2) reads 3 and 4, slice(1,
// -1) reads 1 to 3, and slice(3, 1) reads nothing. Empty elements are left out, so the result may
// be shorter than the range. Only an undefined end means the length; null becomes 0.
constexpr std::string_view kSlice[] = {
    "{CLASS}.prototype.slice = function(start = 0, end) {",
    "    if( this ) {",
    "      var r = [];",
    "      var l = this.length;",
    "      let s = Math.trunc(start) || 0;",
    "      s = s >= 0 ? Math.min(s, l) : Math.max(l + s, 0);",
    "      let e = end === undefined ? l : (Math.trunc(end) || 0);",
    "      e = e >= 0 ? Math.min(e, l) : Math.max(l + e, 0);",
    "      for(let i = s; i < e; i++) {",
    "        let x = this[i];",
    "        if(x)",
    "          r.push(x);",
    "      }",
    "      return r;",
    "    }",
    "}",
};

// Removes from the highest index down, so the lower indices stay valid, and
// inserts at the index where the collection can, else at the end.
constexpr std::string_view kSplice[] = {
    "{CLASS}.prototype.splice = function(index, howmany, ...records) {",
    "    if( this ) {",
    "      var l = this.length;",
    "      let s = Math.trunc(index) || 0;",
    "      s = s >= 0 ? Math.min(s, l) : Math.max(l + s, 0);",
    "      let n = 0;",
    "      if( arguments.length == 1 )",
    "        n = l - s;",
    "      else if( arguments.length > 1 )",
    "        n = Math.min(Math.max(Math.trunc(howmany) || 0, 0), l - s);",
    "      var removed = [];",
    "      for(let i = s + n - 1; i >= s; i--) {",
    "        let e = this[i];",
    "        if(e) {",
    "          e.detach();",
    "          removed.unshift(e);",
    "        }",
    "      }",
    "      if( typeof this.insert === \"function\" )",
    "        records.forEach((r, k) => this.insert(s + k, r));",
    "      else",
    "        for(let r of records) this.append(r);",
    "      return removed;",
    "    }",
    "}",
};

// Tells how the text of a method is made: kPlain is copied from its lines, while the other two are
// assembled from a head, a step for each child property and a shared tail.
enum class Form { kPlain, kFindRecursive, kForEachRecursive };

// Owns nothing: key and lines refer to literals and arrays with static storage. The key is what
// excludedKeys is matched against, not part of the emitted text.
struct Method {
  std::string_view key;
  Form form;
  Lines lines;  // kPlain only
};

// The order here is the order of the generated text. Each key also stands in kTypings, so one list
// of excluded keys can drop a method together with its declaration; a method added here needs an
// entry there under the same key.
const Method kMethods[] = {
    {"[Symbol.iterator]", Form::kPlain, kIterator},
    {"push", Form::kPlain, kPush},
    {"filter", Form::kPlain, kFilter},
    {"map", Form::kPlain, kMap},
    {"find", Form::kPlain, kFind},
    {"findRecursive", Form::kFindRecursive, {}},
    {"ids", Form::kPlain, kIds},
    {"findIndex", Form::kPlain, kFindIndex},
    {"every", Form::kPlain, kEvery},
    {"some", Form::kPlain, kSome},
    {"forEach", Form::kPlain, kForEach},
    {"forEachRecursive", Form::kForEachRecursive, {}},
    {"includes", Form::kPlain, kIncludes},
    {"indexOf", Form::kPlain, kIndexOf},
    {"lastIndexOf", Form::kPlain, kLastIndexOf},
    {"reduce", Form::kPlain, kReduce},
    {"reduceRight", Form::kPlain, kReduceRight},
    {"shift", Form::kPlain, kShift},
    {"pop", Form::kPlain, kPop},
    {"first", Form::kPlain, kFirst},
    {"last", Form::kPlain, kLast},
    {"concat", Form::kPlain, kConcat},
    {"slice", Form::kPlain, kSlice},
    {"splice", Form::kPlain, kSplice},
};

struct Typing {
  std::string_view key;
  std::string_view declaration;
};

// Here {CLASS} stands for the element class, while in the method texts above it is the collection
// class. The collection type is written as {CLASS}s: for "Order" the filter entry takes arr:
// Orders and returns Order[]. Entries such as add, sort and delete have no script text in
// kMethods; they describe members the collection must have already. The declaration of length goes
// by the key "readonly", so that is the key to exclude.
constexpr Typing kTypings[] = {
    {"[Symbol.iterator]", "[Symbol.iterator](): Iterator<{CLASS}>"},
    {"readonly", "readonly length: number"},
    {"add", "add(): {CLASS}"},
    {"append", "append( record: {CLASS} ): {CLASS}"},
    {"insert", "insert( index: number, record: {CLASS} ): {CLASS}"},
    {"delete", "delete( index: number ): void"},
    {"sort", "sort( compareFunc: (r1: {CLASS}, r2: {CLASS})=> number ): {CLASS}s"},
    {"topologicalSort",
     "topologicalSort( getDependenciesFunc: (r: {CLASS})=> {CLASS}[] ): {CLASS}s"},
    {"push", "push( ...r: ({CLASS} | {CLASS}[] | {CLASS}s)[] ): number"},
    {"filter",
     "filter( f: (currentValue: {CLASS}, index: number, arr: {CLASS}s)=> boolean ): {CLASS}[]"},
    {"map", "map( f: (element: {CLASS}, index: number, arr: {CLASS}s)=>any ): any[]"},
    {"find", "find( f: (currentValue: {CLASS}, index: number, arr: {CLASS}s)=> boolean ): {CLASS}"},
    {"findRecursive",
     "findRecursive( f: (currentValue: {CLASS}, index: number, arr: {CLASS}s)=> boolean ): "
     "{CLASS}"},
    {"ids", "ids(): string[]"},
    {"findIndex",
     "findIndex( f: (currentValue: {CLASS}, index: number, arr:{CLASS}s)=> boolean ): number"},
    {"every",
     "every( f: (currentValue: {CLASS}, index: number, arr: {CLASS}s)=> boolean ): boolean"},
    {"some", "some( f: (currentValue: {CLASS}, index: number, arr: {CLASS}s)=> boolean ): boolean"},
    {"forEach", "forEach( f: (currentValue: {CLASS}, index: number, arr: {CLASS}s)=> any ): void"},
    {"forEachRecursive",
     "forEachRecursive( f: (el: {CLASS}, index: number, arr: {CLASS}s)=> any ): void"},
    {"includes", "includes( element: {CLASS}, start?: number | 0 ): boolean"},
    {"indexOf", "indexOf( element: {CLASS}, start?: number | 0 ): number"},
    {"lastIndexOf", "lastIndexOf( element: {CLASS}, start?: number | 0 ): number"},
    {"reduce",
     "reduce( f: (total: any, currentValue: any, currentIndex: number, arr: {CLASS}s)=> any, "
     "initialValue?: any ): any"},
    {"reduceRight",
     "reduceRight( f: (total: any, currentValue: any, currentIndex: number, arr: {CLASS}s)=> any, "
     "initialValue?: any ): any"},
    {"shift", "shift(): {CLASS}"},
    {"pop", "pop(): {CLASS}"},
    {"first", "first(): {CLASS}"},
    {"last", "last(): {CLASS}"},
    {"concat", "concat( ...arrays: any[] ): {CLASS}[]"},
    {"slice", "slice( start: number, end?: number ): {CLASS}[]"},
    {"splice", "splice( index: number, howmany?: number, ...records: any[] ): {CLASS}[]"},
};

// A key must match as a whole and in case: "find" does not exclude "findIndex". Keys that match no
// entry have no effect.
bool IsExcluded(std::string_view key, std::span<const std::string> excludedKeys) {
  return std::find(excludedKeys.begin(), excludedKeys.end(), key) != excludedKeys.end();
}

// The search goes on after the placeholder in the source text, so an inserted value is not
// searched again. With the value "X", "a{CLASS}b" matches at 1, goes on from 8 and gives "aXb".
// The placeholder must not be empty, since from would then never advance; the callers here pass
// fixed non-empty ones.
std::string ReplaceAll(std::string_view text, std::string_view placeholder,
                       std::string_view value) {
  std::string result;
  result.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(placeholder, from)) != std::string_view::npos;
       from = at + placeholder.size()) {
    result += text.substr(from, at - from);
    result += value;
  }
  result += text.substr(from);
  return result;
}

// Copies the lines with {CLASS} still in them; the public functions fill it in afterwards. Each
// line gets its own line end, so blocks can be joined without a separator.
void AppendLines(std::string& text, Lines lines) {
  for (std::string_view line : lines) {
    text += line;
    text += '\n';
  }
}

// {PROP} is filled here and not at the end as {CLASS} is, because the same step may be added twice
// with different properties.
void AppendChildStep(std::string& text, Lines lines, std::string_view property) {
  for (std::string_view line : lines) {
    text += ReplaceAll(line, "{PROP}", property);
    text += '\n';
  }
}

// A recursive method: the visit of each element, then the descent into the
// child collections in the order of the properties.
void AppendRecursive(std::string& text, Lines head, Lines childStep,
                     std::string_view childProperty1, std::string_view childProperty2) {
  AppendLines(text, head);
  AppendChildStep(text, childStep, childProperty1);
  // The step for the second property follows the first inside the same loop body, so both child
  // collections of an element are visited before the next element.
  if (!childProperty2.empty()) AppendChildStep(text, childStep, childProperty2);
  AppendLines(text, kRecursiveTail);
}

}  // namespace

// Checks all the names before it builds any text, since they are spliced into script code. The
// methods then come in table order, without the excluded ones. A second child property has an
// effect only along with a first: if childProperty1 is empty, neither recursive method is
// generated.
std::string JSGenerate_ClassArrayManipulationMethods(std::string_view className,
                                                     std::string_view childProperty1,
                                                     std::string_view childProperty2,
                                                     std::span<const std::string> excludedKeys) {
  CheckJsIdentifier(className, "Collection class name");
  // An empty property is valid and means there is no such child collection, so only given names
  // are checked.
  if (!childProperty1.empty()) CheckJsIdentifier(childProperty1, "Child property name");
  if (!childProperty2.empty()) CheckJsIdentifier(childProperty2, "Child property name");
  std::string text;
  for (const Method& method : kMethods) {
    if (IsExcluded(method.key, excludedKeys)) continue;
    switch (method.form) {
      case Form::kPlain:
        AppendLines(text, method.lines);
        break;
      case Form::kFindRecursive:
        if (!childProperty1.empty())
          AppendRecursive(text, kFindRecursiveHead, kFindRecursiveChild, childProperty1,
                          childProperty2);
        break;
      case Form::kForEachRecursive:
        if (!childProperty1.empty())
          AppendRecursive(text, kForEachRecursiveHead, kForEachRecursiveChild, childProperty1,
                          childProperty2);
        break;
    }
  }
  // Replaced once over the finished text, which also covers the class name in the error messages
  // and in the instanceof test of concat.
  return ReplaceAll(text, "{CLASS}", className);
}

// Gives the iterator alone, with the same text as the "[Symbol.iterator]" entry of the full set,
// for a collection that is to work with for..of but get none of the other methods.
std::string JSGenerate_ClassIterator(std::string_view className) {
  CheckJsIdentifier(className, "Collection class name");
  std::string text;
  AppendLines(text, kIterator);
  return ReplaceAll(text, "{CLASS}", className);
}

// Returns one string for each declaration, in table order and with no closing semicolon or line
// end, which are left to the caller. It is told nothing of child properties, so findRecursive and
// forEachRecursive are declared unless their keys are excluded.
std::vector<std::string> JSGenerate_ClassArrayManipulationMethodsTypeDefines(
    std::string_view elementClass, std::span<const std::string> excludedKeys) {
  CheckJsIdentifier(elementClass, "Element class name");
  std::vector<std::string> declarations;
  for (const Typing& typing : kTypings)
    if (!IsExcluded(typing.key, excludedKeys))
      declarations.push_back(ReplaceAll(typing.declaration, "{CLASS}", elementClass));
  return declarations;
}

}  // namespace orv
