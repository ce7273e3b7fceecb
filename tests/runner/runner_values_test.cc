// orvandel.command as a process against the stand-in: boundary values of
// every field type stored by one user and read back by another (own home,
// empty cache) by select, selectAsync, selectDistinct, export and import,
// and the result file, in time zones either side of UTC. Each value reads
// back equal, or its assignment is refused with an error that names the
// class and the field; in a class that keeps record hashes, each record's
// hash checks for the reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/node_runner.h"
#include "runner/seeded_runs.h"

namespace orv::runner {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;
using test::SessionStandIn;


constexpr const char* kRelationsSeed = ORV_FIXTURES_DIR "/relations/seed";
constexpr const char* kMainRoadSeed = ORV_SOURCE_DIR "/tools/standin/seed-main-road";

// The cases: a name, the field, the value (script code), whether the
// assignment is refused, for a Boolean field whether it reads back true
// (as Boolean(value) unless given), the value stored when it differs from
// the one given, and the writer's own value until the save when it differs
// from the one stored. The writer stores one record per case named after
// it (with the run's prefix); the reader finds each by its name. An empty
// text is stored unassigned (null), whichever road writes it.
constexpr const char* kCases = R"JS(
const MB = "x".repeat(1 << 20);
const bytes = new Uint8Array(256).map((_, i) => i);
const cases = [
  ["bool true", "fBool", true], ["bool false", "fBool", false],
  ["bool one", "fBool", 1, false, true], ["bool T", "fBool", "T", false, true],
  ["bool True", "fBool", "True", false, false, false],
  ["bool text true", "fBool", "true", false, false, false],
  ["bool text 1", "fBool", "1", false, true, true], ["bool yes", "fBool", "yes", false, false, false],
  ["bool 2", "fBool", 2, false, true, true], ["bool 1n", "fBool", 1n, false, true, true],
  ["bool half", "fBool", 0.5, false, true, true], ["bool NaN", "fBool", NaN, false, false, false],
  ["bool Infinity", "fBool", Infinity, false, true, true],
  ["bool date", "fBool", new Date(0), false, true, true],
  ["bool null", "fBool", null, false, false, false],
  ["int true", "fInt", true, false, false, 1], ["double true", "fDouble", true, false, false, 1],
  ["int max", "fInt", 2147483647], ["int min", "fInt", -2147483648],
  ["int zero", "fInt", -0],
  ["int 2^31", "fInt", 2147483648, true], ["int 2^53", "fInt", 2 ** 53, true],
  ["int NaN", "fInt", NaN, true], ["int Infinity", "fInt", Infinity, true],
  ["large safe", "fLarge", 2 ** 53 - 1], ["large -safe", "fLarge", -(2 ** 53 - 1)],
  ["large max", "fLarge", 9223372036854775807n], ["large min", "fLarge", -9223372036854775808n],
  ["large small", "fLarge", 5], ["large NaN", "fLarge", NaN, true],
  ["large 2^63", "fLarge", 2n ** 63n, true], ["large 2^64+5", "fLarge", 2n ** 64n + 5n, true],
  ["large -2^64-1", "fLarge", -(2n ** 64n) - 1n, true], ["large 1.5", "fLarge", 1.5, true],
  ["large 2^63+1", "fLarge", 2n ** 63n + 1n, true],
  ["large -2^63-1", "fLarge", -(2n ** 63n) - 1n, true],
  ["large -2^63+1", "fLarge", -(2n ** 63n) + 1n], ["large 2^63-2", "fLarge", 2n ** 63n - 2n],
  // Texts are taken on their digits: the nearest double of the first texts
  // beyond either end is that end.
  ["large text max", "fLarge", "9223372036854775807", false, false, 9223372036854775807n],
  ["large text min", "fLarge", "-9223372036854775808", false, false, -9223372036854775808n],
  ["large text -2^63+1", "fLarge", "-9223372036854775807", false, false, -9223372036854775807n],
  ["large text 2^63-2", "fLarge", " 9223372036854775806 ", false, false, 9223372036854775806n],
  ["large text 2^53+1", "fLarge", "9007199254740993.0", false, false, 9007199254740993n],
  ["large text 2^63", "fLarge", "9223372036854775808", true],
  ["large text 2^63+1", "fLarge", "9223372036854775809", true],
  ["large text -2^63-1", "fLarge", "-9223372036854775809", true],
  ["large text -2^63-2", "fLarge", "-9223372036854775810", true],
  ["large text -2^63 rounded", "fLarge", "-9223372036854776000", true],
  ["large text -2^63-1 exponent", "fLarge", "-9.223372036854775809e18", true],
  ["large text -2^63-0.5", "fLarge", "-9223372036854775808.5", true],
  // A whole-number field's text too: the nearest double of these texts
  // beyond the range or with a fraction is whole and within it.
  ["int text max", "fInt", "2147483647", false, false, 2147483647],
  ["int text min", "fInt", " -2147483648 ", false, false, -2147483648],
  ["int text max.000", "fInt", "2147483647.000", false, false, 2147483647],
  ["int text max hidden fraction", "fInt", "2147483647.00000000001", true],
  ["int text 1 hidden fraction", "fInt", "1.0000000000000001", true],
  ["int text min hidden fraction", "fInt", "-2147483648.000000000000000000001", true],
  ["int text 2^31", "fInt", "2147483648", true],
  ["int text -2^31-1", "fInt", "-2147483649", true],
  ["int text 2^31 exponent", "fInt", "2.147483648e9", true],
  // An amount travels as a double: one it cannot carry with its four
  // decimals is refused rather than stored changed.
  ["currency text 2^53+1", "fCurrency", "900719925474.0993", true],
  ["currency text max", "fCurrency", "922337203685477.5807", true],
  ["currency text min", "fCurrency", "-922337203685477.5808", true],
  ["currency text 2^53", "fCurrency", "900719925474.0992", false, false, 900719925474.0992],
  ["currency text high", "fCurrency", "922337203685477.0000", false, false, 922337203685477],
  ["int 1.5", "fInt", 1.5, true], ["int text 2.5", "fInt", "2.5", true],
  ["int -0.5", "fInt", -0.5, true], ["int 2^64+5", "fInt", 2n ** 64n + 5n, true],
  ["double 2^64+5", "fDouble", 2n ** 64n + 5n, true], ["int 7n", "fInt", 7n],
  ["double sum", "fDouble", 0.1 + 0.2], ["double pi", "fDouble", Math.PI],
  ["double tiny", "fDouble", 5e-324], ["double max", "fDouble", Number.MAX_VALUE],
  ["double -0", "fDouble", -0], ["float -0", "fFloat", -0], ["numeric -0", "fNumeric", -0],
  ["double 2^53", "fDouble", 2 ** 53 + 2],
  ["double 2^53+1n", "fDouble", 9007199254740993n, true],
  ["float 2^53+1n", "fFloat", 9007199254740993n, true],
  ["numeric 2^53+1n", "fNumeric", 9007199254740993n, true],
  ["double 2^60n", "fDouble", 2n ** 60n], ["double -2^63n", "fDouble", -(2n ** 63n)],
  ["float sum", "fFloat", 0.1 + 0.2], ["numeric sum", "fNumeric", 0.1 + 0.2],
  ["currency 4 decimals", "fCurrency", 1234.5678],
  ["currency 10^11", "fCurrency", 99999999999.9999],
  ["currency high", "fCurrency", 922337203685477], ["currency low", "fCurrency", -922337203685477],
  ["currency over", "fCurrency", 922337203685478, true], ["currency NaN", "fCurrency", NaN, true],
  ["currency lowest", "fCurrency", -922337203685477.5],
  ["currency under", "fCurrency", -922337203685477.625, true],
  ["double NaN", "fDouble", NaN, true], ["float NaN", "fFloat", NaN, true],
  ["double text NaN", "fDouble", "NaN", true], ["float text nan", "fFloat", "nan", true],
  ["date 1899-12-29", "fDateTime", new Date("1899-12-29T06:00:00.000Z")],
  ["date 1899-12-30 noon", "fDateTime", new Date("1899-12-30T12:00:00.000Z")],
  ["date 1899-12-30", "fDateTime", new Date("1899-12-30T00:00:00.000Z"), true],
  ["date 1970", "fDateTime", new Date(0)],
  ["date 9999", "fDateTime", new Date("9999-12-31T23:59:59.999Z")],
  ["date 0001", "fDateTime", new Date("0001-01-01T00:00:00.000Z")],
  ["date invalid", "fDateTime", new Date(NaN), true],
  ["date 10000", "fDateTime", new Date("+010000-01-01T00:00:00.000Z"), true],
  ["date null", "fDateTime", null],
  ["text NUL", "fMemo", "nul\0tail"], ["text NULs", "fVar", "\0\0a\0"],
  ["text 1 MB", "fMemo", MB], ["text astral", "fMemo", "\u{1F600}\u00e9"],
  ["text lone high", "fMemo", "a\ud800b", true], ["text lone low", "fVar", "\udc00", true],
  ["blob every byte", "fBlob", bytes],
  ["text symbol", "fVar", Symbol("s"), true], ["double symbol", "fDouble", Symbol.iterator, true],
  ["bool symbol", "fBool", Symbol("b"), true], ["bool boxed symbol", "fBool", Object(Symbol()), true],
  ["text boxed symbol", "fMemo", Object(Symbol("b")), true],
  ["text date", "fMemo", new Date(0), true], ["int date", "fInt", new Date(0), true],
  ["double date", "fDouble", new Date(0), true], ["date true", "fDateTime", true, true],
  ["text empty", "fVar", "", false, false, null, ""],
  ["memo empty", "fMemo", "", false, false, null, ""],
  ["text 30", "fVar", "x".repeat(30)], ["text 31", "fVar", "x".repeat(31), true],
  ["text 30 astral", "fVar", "\u{1F600}".repeat(30)],
  ["text 31 astral", "fVar", "\u{1F600}".repeat(31), true],
  ["text sum", "fVar", 0.1 + 0.2, false, false, "0.30000000000000004"],
  ["text tiny", "fMemo", 5e-324, false, false, "5E-324"],
  ["text true", "fVar", true, false, false, "True"],
  ["int text true", "fInt", "true", true], ["large text false", "fLarge", "false", true],
  ["double text True", "fDouble", "True", true], ["float text true", "fFloat", "true", true],
  ["numeric text FALSE", "fNumeric", "FALSE", true],
  ["currency boxed text true", "fCurrency", new String("true"), true],
  ["currency half", "fCurrency", 0.00005, false, false, 0.0001],
  ["currency -half", "fCurrency", -0.00005, false, false, -0.0001],
  ["currency 0.00025", "fCurrency", 0.00025, false, false, 0.0003],
  ["currency 1.00005", "fCurrency", 1.00005, false, false, 1.0001],
  ["currency 0.00004999", "fCurrency", 0.00004999, false, false, 0],
  ["currency text half", "fCurrency", "2.00015", false, false, 2.0002],
  ["bool boxed false", "fBool", new Boolean(false), false, false, false],
  ["bool boxed 0", "fBool", new Number(0), false, false, false],
  ["bool boxed 2", "fBool", new Number(2), false, true, true],
  // A text of a number beyond the doubles is refused naming the field, as
  // any other value the field cannot take.
  ["int text 1E400", "fInt", "1E400", true], ["int text -1e309", "fInt", "-1e309", true],
  ["large text 1E400", "fLarge", "1E400", true], ["large text -1E400", "fLarge", "-1E400", true],
  ["double text 1E400", "fDouble", "1E400", true], ["double text -1E400", "fDouble", "-1E400", true],
  ["float text 1e309", "fFloat", "1e309", true], ["numeric text 1e309", "fNumeric", "1e309", true],
  ["currency text 1E400", "fCurrency", "1E400", true],
  ["currency text -1e309", "fCurrency", "-1e309", true],
  ["currency text 1e20", "fCurrency", "1e20", true],
  ["date text", "fDateTime", "1.5", true], ["date text day", "fDateTime", "29.02.2020", true],
  ["date tiny", "fDateTime", 1e-9, true], ["date day count", "fDateTime", 1, true],
];
)JS";

constexpr const char* kApp = R"JS(// Stores each case as a record of Values, or (with -read) reads them back.
import * as fs from "node:fs";
import * as os from "node:os";
import * as path from "node:path";

// Floating values keep the sign of a zero (integers have one zero only):
// the writer's own, the save's text ("-0.0"), the server's column, and what
// another user reads back by every road.
const floating = new Set(["fDouble", "fFloat", "fNumeric"]);

function same(a, b, field) {
  if (floating.has(field) && typeof a === "number" && typeof b === "number") return Object.is(a, b);
  if (a === null || a === undefined) return b === null || b === undefined;
  if (a instanceof Date) return b instanceof Date && a.getTime() === b.getTime();
  if (a instanceof Uint8Array)
    return b instanceof Uint8Array && a.length === b.length && a.every((x, i) => x === b[i]);
  if (typeof a === "number" && typeof b === "bigint") return BigInt(a) === b;
  if (typeof a === "bigint" && typeof b === "number") return Number.isInteger(b) && a === BigInt(b);
  return a === b;
}

// A value as a record's JSON text holds it: JSON has no BigInt, so a
// LargeInt beyond the safe integers is its decimal text.
const jsonOf = (v) => JSON.stringify(typeof v === "bigint" ? String(v) : v ?? null);

function show(v) {
  if (typeof v === "string") return v.length > 40 ? `string(${v.length})` : JSON.stringify(v);
  if (v instanceof Uint8Array) return `Uint8Array(${v.length})`;
  if (typeof v === "bigint") return `${v}n`;
  if (v instanceof Date) return `Date(${v.getTime()})`;
  return `${typeof v}:${String(v)}`;
}

// A value a settings store cannot keep is refused naming the key, and the
// value stored before stays. What a store keeps reads back equal: at once
// from the local store (through the registry), and from the server's by
// another session. null removes a local value and stores the empty text
// on the server.
const storeCases = [
  ["sum", 0.1 + 0.2], ["pi", Math.PI], ["third", -1 / 3], ["tiny", 5e-324],
  ["max", Number.MAX_VALUE], ["huge", 2 ** 60 + 2 ** 12], ["cents", 1234.5678],
  ["date 1899-12-29", new Date("1899-12-29T06:00:00.000Z")],
  ["date 1899-12-30 noon", new Date("1899-12-30T12:00:00.000Z")],
  ["date 9999", new Date("9999-12-31T23:59:59.999Z")], ["true", true], ["text", "a\0b"],
  ["date 1899-12-30", new Date("1899-12-30T00:00:00.000Z"), "refused"],
  ["date invalid", new Date(NaN), "refused"],
  ["date 10000", new Date("+010000-01-01T00:00:00.000Z"), "refused"],
  ["lone high", "a\ud800b", "refused"], ["lone low", new String("\udc00"), "refused"],
  ["symbol", Symbol("s"), "refused"], ["bigint 2^64", 2n ** 64n, "refused"],
  ["bigint -2^70", -(2n ** 70n), "refused"], ["infinity", Infinity, "refused"],
  ["minus infinity", -Infinity, "refused"], ["nan", NaN, "refused"],
  // Whole numbers read back as numbers and BigInts as BigInts: a store of
  // typed texts reads a BigInt of the 32-bit range back as a number, so it
  // refuses one (the session's store keeps it).
  ["2^31", 2 ** 31], ["3e9", 3e9], ["2^32-1", 2 ** 32 - 1], ["-2^31-1", -(2 ** 31) - 1],
  ["2^32", 2 ** 32], ["bigint 2^31", 2n ** 31n], ["bigint 2^40", 2n ** 40n],
  ["bigint -2^63", -(2n ** 63n)], ["bigint -2^31-1", -(2n ** 31n) - 1n],
  ["bigint 5", 5n, "refused"], ["bigint -2^31", -(2n ** 31n), "refused"],
  ["bigint 2^31-1", 2n ** 31n - 1n, "refused"],
  // Inside an array the date-time 0 would read back as null from the
  // session's store too.
  ["array of date 1899-12-30", [1, [new Date("1899-12-30T00:00:00.000Z")]], "refused"],
];
// Keys that would meet another key on their way in: a lone surrogate
// arrives as U+FFFD, a symbol as the empty text.
const storeKeyCases = (prefix) => [
  ["lone high", prefix + "\ud800K"], ["lone low", prefix + "\udbffK"],
  ["boxed lone", new String(prefix + "\udc00K")], ["symbol", Symbol("x")],
  ["boxed symbol", Object(Symbol())]];

// Every keyed road refuses such a key naming the store, and changes
// nothing: neither the U+FFFD key nor the empty one is written (the server
// takes no empty name).
function storeKeys(stores, prefix, outcome) {
  for (const [name, store] of stores) {
    const kind = store.constructor.name;
    const others = [prefix + "\ufffdK", ...(name === "serverStorage" ? [] : [""])];
    for (const other of others) store.setItem(other, "kept");
    for (const [case_, key] of storeKeyCases(prefix)) {
      const roads = [["setItem", () => store.setItem(key, "one")],
                     ["getItem", () => store.getItem(key, "default")],
                     ["removeItem", () => store.removeItem(key)]];
      // Symbols never reach the named properties: such a property is no key.
      if (typeof key === "string" || key instanceof String)
        roads.push(["assigned", () => { store[key] = "one"; }], ["read", () => store[key]],
                   ["deleted", () => delete store[key]]);
      for (const [road, use] of roads) {
        try {
          use();
          outcome[`${name} key ${case_} ${road}`] = "taken";
        } catch (e) {
          if (!e.message.startsWith(`${kind} cannot take the key `))
            outcome[`${name} key ${case_} ${road}`] = "refused: " + e.message;
        }
      }
    }
    for (const other of others) {
      if (store.getItem(other, "default") !== "kept")
        outcome[`${name} key "${other}"`] = "changed: " + String(store.getItem(other, "default"));
      store.removeItem(other);
    }
  }
}
const sameStored = (a, b) => a instanceof Date ? b instanceof Date && Object.is(a.getTime(), b.getTime())
                                               : Object.is(a, b);

function storeValues(mode, key) {
  const stores = { localStorage, serverStorage: Environment.serverStorage };
  if (mode === "read") {
    const read = { kept: stores.serverStorage.getItem(key, "default"),
                   nulled: stores.serverStorage.getItem(key + "null", "default") };
    const deleted = stores.serverStorage.getItem(key + " deleted", "default");
    if (deleted !== "default") read.deleted = deleted;
    for (const [case_, , stored] of propertyKeyCases(key)) {
      const back = stores.serverStorage.getItem(stored, "default");
      if (back !== `${key} ${case_}`) read[`property ${case_}`] = `read ${String(back)}`;
      stores.serverStorage.removeItem(stored);
    }
    for (const [name, value, refused] of storeCases) {
      const back = stores.serverStorage.getItem(key + name, "default");
      if (refused ? back !== "default" : !sameStored(value, back))
        read[name] = `read ${typeof back}:${String(back)}`;
      const assigned = stores.serverStorage.getItem(key + name + " assigned", "default");
      if (refused && assigned !== "default")
        read[name + " assigned"] = `read ${typeof assigned}:${String(assigned)}`;
    }
    return read;
  }
  const outcome = {};
  for (const [name, store] of Object.entries(stores)) {
    store.setItem(key, "earlier");
    for (const [kind, value] of [["object", { a: 1 }], ["array", [1, 2]]]) {
      try {
        store.setItem(key, value);
        outcome[`${name} ${kind}`] = "stored";
      } catch (e) {
        outcome[`${name} ${kind}`] = "refused: " + (e.message ?? String(e));
      }
    }
    outcome[`${name} kept`] = store.getItem(key, "default");
    store.setItem(key + "null", "earlier");
    store.setItem(key + "null", null);
    outcome[`${name} null`] = store.getItem(key + "null", "default");
    for (const [case_, value, refused] of storeCases) {
      try {
        store.setItem(key + case_, value);
        if (refused) outcome[`${name} ${case_}`] = "stored";
      } catch (e) {
        if (!refused) outcome[`${name} ${case_}`] = "refused: " + e.message;
        else if (!e.message.includes(` value of the key "${key + case_}"`))
          outcome[`${name} ${case_}`] = "refused: " + e.message;
        continue;
      }
      // The local store reads the registry again; a new wrapper for it.
      const back = (name === "localStorage" ? new LocalStorage("again") : store).getItem(key + case_);
      if (name === "localStorage" && !sameStored(value, back))
        outcome[`${name} ${case_}`] = `read ${typeof back}:${String(back)}`;
    }
  }
  // The session's store keeps objects too, but no text it cannot carry nor
  // a BigInt beyond 64 bits; what it keeps reads back equal.
  for (const [case_, value, refused] of storeCases) {
    const mustRefuse = refused && (typeof value === "string" || typeof value === "symbol" ||
                                   (typeof value === "bigint" && BigInt.asIntN(64, value) !== value) ||
                                   value instanceof String);
    try {
      sessionStorage.setItem(key + case_, value);
      if (mustRefuse) outcome[`sessionStorage ${case_}`] = "stored";
    } catch (e) {
      if (!refused || !e.message.includes(` value of the key "${key + case_}"`))
        outcome[`sessionStorage ${case_}`] = "refused: " + e.message;
      continue;
    }
    const back = sessionStorage.getItem(key + case_);
    if (!mustRefuse && !sameStored(value, back))
      outcome[`sessionStorage ${case_}`] = `read ${typeof back}:${String(back)}`;
  }
  // A value assigned to a key as a property is refused as setItem refuses it,
  // in the same words; the key stays unset.
  for (const [name, store] of [...Object.entries(stores), ["sessionStorage", sessionStorage]]) {
    for (const [case_, value, refused] of storeCases) {
      if (!refused) continue;
      const assigned = key + case_ + " assigned";
      let refusal = "";
      try {
        store.setItem(assigned + " by setItem", value);
      } catch (e) {
        refusal = e.message.replace(" by setItem", "");
      }
      if (!refusal) continue;  // the session's store keeps dates
      try {
        store[assigned] = value;
        outcome[`${name} ${case_} assigned`] = "stored";
      } catch (e) {
        if (e.message !== refusal) outcome[`${name} ${case_} assigned`] = "refused: " + e.message;
      }
      if (store.getItem(assigned, "default") !== "default")
        outcome[`${name} ${case_} assigned`] = "kept " + String(store.getItem(assigned));
    }
  }
  storeKeys([...Object.entries(stores), ["sessionStorage", sessionStorage]], key, outcome);
  propertyKeys([...Object.entries(stores), ["sessionStorage", sessionStorage]], key, outcome);
  return outcome;
}

// Keys used as properties are the keys setItem takes: an index is its
// decimal text, and a key holding U+0000 is kept whole (not cut there), as
// the store lists it (Object.keys, for..in) and as `delete` removes it.
const propertyKeyCases = (prefix) => [
  ["index", 7, "7"], ["big index", 4294967294, "4294967294"],
  ["nul", prefix + "q\0r", prefix + "q\0r", prefix + "q"],
  ["leading nul", "\0" + prefix, "\0" + prefix, ""]];

function propertyKeys(stores, prefix, outcome) {
  for (const [name, store] of stores) {
    for (const [case_, property, key, given] of propertyKeyCases(prefix)) {
      // The key a cut would give holds a value of its own (the server's
      // store takes no empty key).
      const cut = given === "" && name === "serverStorage" ? undefined : given;
      const value = `${prefix} ${case_}`;
      if (cut !== undefined) store.setItem(cut, "other");
      store[property] = value;
      const read = { getItem: store.getItem(key, "default"), property: store[property] };
      if (name === "localStorage") read.again = new LocalStorage("again").getItem(key, "default");
      for (const [road, back] of Object.entries(read))
        if (back !== value) outcome[`${name} property ${case_} ${road}`] = "changed: " + String(back);
      if (cut !== undefined && store.getItem(cut, "default") !== "other")
        outcome[`${name} property ${case_} cut`] = "changed: " + String(store.getItem(cut));
      const walked = [];
      for (const listed in store) walked.push(listed);
      for (const [road, names] of [["keys", Object.keys(store)], ["for..in", walked]])
        if (!names.includes(key))
          outcome[`${name} property ${case_} ${road}`] =
              "missing: " + JSON.stringify(names.filter((n) => n.includes(String(prefix))));
      if (cut !== undefined && cut !== "") store.removeItem(cut);
      if (name === "serverStorage") continue;  // another session reads these back
      const deleted = delete store[property];
      if (deleted !== true || store.getItem(key, "default") !== "default")
        outcome[`${name} property ${case_} deleted`] = `${deleted}: ${String(store.getItem(key))}`;
    }
    // A key deleted as a property is gone, as removeItem leaves it; the
    // server's for another session too.
    const gone = prefix + " deleted";
    store.setItem(gone, "there");
    const deleted = delete store[gone];
    if (deleted !== true || store.getItem(gone, "default") !== "default")
      outcome[`${name} deleted`] = `${deleted}: ${String(store.getItem(gone))}`;
    if (name === "localStorage" && new LocalStorage("again").getItem(gone, "default") !== "default")
      outcome[`${name} deleted again`] = String(new LocalStorage("again").getItem(gone));
  }
}

// Values given by getField(...).value that would not arrive as they are (a
// symbol arrives as the empty text, a lone surrogate as U+FFFD, a BigInt
// beyond 64 bits as its low bits): each is refused naming the class, the
// field and the value (a BigInt by its first 40 digits), and the record
// saved without it;
// an astral text arrives whole. Another session reads the records back.
const fieldCases = [
  ["bool symbol", "fBool", Symbol("b"), true], ["bool boxed symbol", "fBool", Object(Symbol()), true],
  ["int symbol", "fInt", Symbol(), true], ["large symbol", "fLarge", Symbol(), true],
  ["double symbol", "fDouble", Symbol.iterator, true], ["date symbol", "fDateTime", Symbol(), true],
  ["text symbol", "fVar", Symbol("s"), true], ["memo lone high", "fMemo", "a\ud800b", true],
  ["text lone low", "fVar", "\udc00", true], ["memo boxed lone", "fMemo", new String("x\udfff"), true],
  ["memo astral", "fMemo", "\u{1F600}\u00e9"],
  // A Boolean field takes these as the generated setter does: a text is
  // true only as "T" or "1", a BigInt as Boolean() finds it.
  ["bool lone", "fBool", "\ud800", false, false], ["bool 2^64", "fBool", 2n ** 64n, false, true],
  ["large 2^64", "fLarge", 2n ** 64n, true], ["int -2^70", "fInt", -(2n ** 70n), true],
  ["double 2^1100", "fDouble", 2n ** 1100n, true],
];

function fieldValues(Values, prefix, mode) {
  const outcome = {};
  if (mode === "read") {
    const byName = new Map();
    for (const r of Values.select()) byName.set(r.name, r);
    for (const [name, field, value, refused, truth] of fieldCases) {
      const r = byName.get(prefix + name);
      const expected = truth ?? (refused ? (field === "fBool" ? false : null) : value);
      if (!r) outcome[name] = "missing";
      else if (!same(expected, r[field], field)) outcome[name] = "read " + show(r[field]);
    }
    return outcome;
  }
  for (const [name, field, value, refused, truth] of fieldCases) {
    const r = new Values();
    r.name = prefix + name;
    try {
      r.getField(field).value = value;
      if (refused) outcome[name] = "stored " + show(r[field]);
      else if (truth !== undefined && r[field] !== truth)
        outcome[name] = "changed at once: " + show(r[field]);
    } catch (e) {
      outcome[name] = "refused: " + (e.message ?? String(e));
    }
    r.save();
  }
  return outcome;
}

// Stores each case by a query's update of a record holding only its name
// (the field given as itself, or by its name), then deletes by conditions no
// LargeInt can meet (a BigInt beyond 64 bits, alone and in a list): each is
// refused, and no record goes.
function updateCases(Values, prefix, byName) {
  const outcome = {};
  for (const [name, field, value] of cases) {
    const r = new Values();
    r.name = prefix + name;
    r.save();
    try {
      Values.where(Values.name, WhereOperator.Equal, prefix + name)
          .update(byName ? field : Values[field]).values(value);
      outcome[name] = "written";
    } catch (e) {
      outcome[name] = "refused: " + (e.message ?? String(e));
    }
  }
  for (const [name, op, value] of [["beyond 64 bits", WhereOperator.Equal, 2n ** 64n + 5n],
                                   ["list beyond 64 bits", WhereOperator.In, [6n, 2n ** 64n + 5n]],
                                   ["query beyond 64 bits", WhereOperator.Equal, -(2n ** 64n) + 5n]]) {
    try {
      const query = name.startsWith("query")
          ? Values.where(Values.name, WhereOperator.IsNotNull).where(Values.fLarge, op, value)
          : Values.where(Values.fLarge, op, value);
      query.delete();
      outcome[name] = "deleted";
    } catch (e) {
      outcome[name] = "refused: " + (e.message ?? String(e));
    }
  }
  return outcome;
}

// Exports edited by hand: a value that an assignment to the field refuses
// is refused by the import too, naming the class, the field and the value,
// and the importing record keeps what it had (an import is whole); a value
// the assignment takes arrives as it takes it.
const importCases = [
  ["text 31", "fVar", "x".repeat(31)], ["text 30", "fVar", "x".repeat(30), "x".repeat(30)],
  ["int 1.5", "fInt", 1.5], ["large 1.5", "fLarge", 1.5], ["int text 2.5", "fInt", "2.5"],
  ["int true", "fInt", true, 1], ["int false", "fInt", false, 0], ["double true", "fDouble", true, 1],
  ["int 5", "fInt", 5, 5],
  ["date invalid", "fDateTime", { type: "date", value: "invalid" }],
  ["date 10000", "fDateTime", { type: "date", value: "+010000-01-01T00:00:00.000Z" }],
  ["date 1899-12-30", "fDateTime", { type: "date", value: "1899-12-30T00:00:00.000Z" }],
  ["date number", "fDateTime", 0], ["date true", "fDateTime", true],
  ["int date", "fInt", { type: "date", value: "2020-01-01T00:00:00.000Z" }],
  ["text date", "fVar", { type: "date", value: "2020-01-01T00:00:00.000Z" }],
  ["date 2020", "fDateTime", { type: "date", value: "2020-02-29T12:00:00.000Z" },
   new Date("2020-02-29T12:00:00.000Z")],
  ["blob bad text", "fBlob", { kind: "array", type: "byte", value: "!!notbase64" }],
  ["blob not hex", "fBlob", { kind: "array", type: "byte", value: "zz00" }],
  ["blob text", "fBlob", "abc"],
  ["blob bytes", "fBlob", { kind: "array", type: "byte", value: "00ff" }, new Uint8Array([0, 255])],
  // Amounts round to four decimals as the assignment rounds them (the table
  // of assignments above): half away from zero on the digits.
  ["currency text 0.12345", "fCurrency", "0.12345", 0.1235],
  ["currency 0.12345", "fCurrency", 0.12345, 0.1235],
  ["currency text -0.00005", "fCurrency", "-0.00005", -0.0001],
  ["currency 1.00005", "fCurrency", 1.00005, 1.0001], ["currency text 2.5", "fCurrency", "2.5", 2.5],
  ["currency over", "fCurrency", 922337203685478],
  ["currency text 2^53+1", "fCurrency", "900719925474.0993"],
  ["currency text max", "fCurrency", "922337203685477.5807"],
  ["currency max", "fCurrency", raw("922337203685477.5807")],
  ["currency text 2^53", "fCurrency", "900719925474.0992", 900719925474.0992],
  // "NaN" is a text the number readers take, but no value the server stores.
  // A text of a number beyond the doubles, as an assignment refuses it.
  ["int text 1E400", "fInt", "1E400"], ["large text -1E400", "fLarge", "-1E400"],
  ["double text 1E400", "fDouble", "1E400"], ["float text -1e309", "fFloat", "-1e309"],
  ["numeric text 1e309", "fNumeric", "1e309"], ["currency text 1E400", "fCurrency", "1E400"],
  ["currency text 1e20", "fCurrency", "1e20"],
  ["double text NaN", "fDouble", "NaN"], ["float text nan", "fFloat", "nan"],
  ["numeric text NAN", "fNumeric", " NAN "],
  // Numbers no script can write: the file's own digits.
  ["large -2^63-1", "fLarge", raw("-9223372036854775809")],
  ["large 2^64", "fLarge", raw("18446744073709551616")],
  ["large -2^63", "fLarge", raw("-9223372036854775808"), -9223372036854775808n],
  ["large 2^63-1", "fLarge", raw("9223372036854775807"), 9223372036854775807n],
  ["double 1e400", "fDouble", raw("1e400")], ["double -1e400", "fDouble", raw("-1e400")],
  ["currency 1e400", "fCurrency", raw("1e400")], ["double 1e-400", "fDouble", raw("1e-400"), 0],
  ["large 2^63", "fLarge", raw("9223372036854775808")],
  ["large -2^63+1", "fLarge", raw("-9223372036854775807"), -9223372036854775807n],
  ["large -2^63-1 exponent", "fLarge", raw("-9.223372036854775809e18")],
  // A LargeInt's text is taken on its digits, as the assignment takes it.
  ["large text -2^63-1", "fLarge", "-9223372036854775809"],
  ["large text -2^63-2", "fLarge", "-9223372036854775810"],
  ["large text 2^63", "fLarge", "9223372036854775808"],
  ["large text 2^63+1", "fLarge", "9223372036854775809"],
  ["large text -2^63-0.5", "fLarge", "-9223372036854775808.5"],
  ["large text -2^63", "fLarge", "-9223372036854775808", -9223372036854775808n],
  ["large text -2^63+1", "fLarge", "-9223372036854775807", -9223372036854775807n],
  ["large text 2^63-1", "fLarge", "9223372036854775807", 9223372036854775807n],
  ["large text 2^53+1", "fLarge", "9007199254740993.0", 9007199254740993n],
  ["int text max hidden fraction", "fInt", "2147483647.00000000001"],
  ["int text 1 hidden fraction", "fInt", "1.0000000000000001"],
  ["int text 2^31", "fInt", "2147483648"], ["int text -2^31-1", "fInt", "-2147483649"],
  ["int text max", "fInt", " 2147483647.0 ", 2147483647],
  ["int text min", "fInt", "-2147483648", -2147483648],
  // An escaped lone surrogate has no UTF-8 form; an escaped pair is one
  // character.
  ["text lone high", "fVar", "\ud800"], ["text lone low", "fVar", "ab\udc00"],
  ["text lone after pair", "fVar", raw('"\\ud83d\\ude00\\u00e9\\udbff"')],
  ["text escaped pair", "fVar", raw('"x\\ud83d\\ude00"'), "x\u{1F600}"],
];

// A value written into the file as the given JSON text.
function raw(text) {
  return { rawJson: text };
}

function importValues(Values, prefix) {
  const outcome = {};
  const base = new Values();
  base.name = prefix + "import";
  base.fMemo = "exported";
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "imports-"));
  base.export(path.join(folder, "base"));
  const attributes = JSON.parse(fs.readFileSync(path.join(folder, "base", "attributes.json"), "utf8"));
  importCases.forEach(([case_, field, value, arrives], index) => {
    const dir = path.join(folder, String(index));
    fs.mkdirSync(dir);
    const edited = attributes.filter((item) => item.name !== field);
    const rawJson = value?.rawJson;
    edited.push({ name: field, value: rawJson === undefined ? value : "@raw@" });
    let text = JSON.stringify(edited);
    if (rawJson !== undefined) text = text.replace('"@raw@"', rawJson);
    fs.writeFileSync(path.join(dir, "attributes.json"), text);
    const r = new Values();
    r.fMemo = "kept";
    try {
      r.import(dir);
      outcome[case_] = same(arrives, r[field], field) && r.fMemo === "exported"
          ? "imported" : "imported as " + show(r[field]);
    } catch (e) {
      outcome[case_] = "refused: " + (e.message ?? String(e));
      if (r.fMemo !== "kept" || (r[field] ?? null) !== null) outcome[case_] += " (the record changed)";
    }
  });
  fs.rmSync(folder, { recursive: true, force: true });
  return outcome;
}

// Each value a field takes, stored in a class that keeps record hashes by a
// new record's save and by an edit of a record read back whole; another user
// reads each back with a hash that checks. An update, which would change the
// stored row alone and leave its hash wrong, is refused: the record reads
// back with its value and a hash that checks.
function hashValues(HValues, prefix, mode) {
  const outcome = {};
  const taken = cases.filter(([, , , refused]) => !refused);
  const roads = ["new", "edit"];
  if (mode === "read") {
    const byName = new Map();
    for (const r of HValues.select()) byName.set(r.name, r);
    for (const [name] of taken) {
      for (const road of roads) {
        const r = byName.get(`${prefix}${road} ${name}`);
        if (!r) outcome[`${road} ${name}`] = "missing";
        else if (r.checkIntegrity() !== true) outcome[`${road} ${name}`] = "does not check";
      }
    }
    const changed = byName.get(prefix + "changed behind");
    outcome.changedBehind = changed ? [changed.fInt, changed.checkIntegrity()] : "missing";
    return outcome;
  }
  const stored = (name) =>
      HValues.query().where(HValues.name, WhereOperator.Equal, name).select()[0];
  for (const [name, field, value] of taken) {
    const made = new HValues();
    made.name = `${prefix}new ${name}`;
    made[field] = value;
    made.save();
    const blank = new HValues();
    blank.name = `${prefix}edit ${name}`;
    blank.save();
    const edited = stored(blank.name);
    edited[field] = value;
    edited.save();
    for (const [road, r] of [["new", made], ["edit", edited]])
      if (r.checkIntegrity() !== true) outcome[`own ${road} ${name}`] = "does not check";
  }
  const changed = new HValues();
  changed.name = prefix + "changed behind";
  changed.fInt = 5;
  changed.save();
  try {
    HValues.where(HValues.name, WhereOperator.Equal, changed.name).update(HValues.fInt).values(6);
    outcome.changedBehind = "updated";
  } catch (e) {
    outcome.changedBehind = e.message ?? String(e);
  }
  if (stored(changed.name).fInt !== 5) outcome.changedBehind += ": changed";
  return outcome;
}

export class Boundary extends App {
  async run() {
    const { Values } = await import("class:Values");
    // A result given as an expression (Values in scope), for the result file.
    if (this.args.expr) return new Function("Values", `return (${this.args.expr});`)(Values);
    const prefix = this.args.prefix;
    if (this.args.hash) {
      const { HValues } = await import("class:HValues");
      return hashValues(HValues, prefix, this.args.hash);
    }
    if (this.args.storage)
      return storeValues(this.args.storage, prefix.replace(/\W/g, "_") + "kept");
    const outcome = {};
    if (this.args.update) return updateCases(Values, prefix, this.args.update === "name");
    if (this.args.field) return fieldValues(Values, prefix, this.args.field);
    if (this.args.import) return importValues(Values, prefix);
    if (!this.args.read) {
      for (const [name, field, value, refused, asTrue = Boolean(value), stored = value,
                  atOnce = stored] of cases) {
        const r = new Values();
        r.name = prefix + name;
        try {
          if (this.args.by === "getField") r.getField(field).value = value;
          else r[field] = value;
        } catch (e) {
          outcome[name] = "refused: " + (e.message ?? String(e));
          continue;
        }
        // The writer's own value right after the assignment.
        const own = r[field];
        r.save();
        outcome[name] = refused ? "stored" : "written";
        if (field === "fBool" ? own !== asTrue || typeof own !== "boolean"
                              : !same(atOnce, own, field))
          outcome[name] = "changed at once: " + show(own);
      }
      return outcome;
    }
    const roads = {
      select: () => Values.select(),
      selectAsync: () => Values.selectAsync(),
      selectDistinct: () => Values.selectDistinct(),
    };
    const seen = {};
    for (const [road, read] of Object.entries(roads)) {
      const list = await read();
      const byName = new Map();
      for (let i = 0; i < list.length; i++) byName.set(list[i].name, list[i]);
      for (const [name, field, value, refused, asTrue = Boolean(value), stored = value] of cases) {
        const r = byName.get(prefix + name);
        // A refused value is not stored: its record is missing (the
        // assignment's) or holds no value (the update's).
        if (!r || refused) {
          if (!r && !refused) outcome[`${road} ${name}`] = "missing";
          // A distinct row is no record: a Boolean without a value reads
          // as any other field's missing value there.
          if (r && !same(field === "fBool" && road !== "selectDistinct" ? false : null, r[field]))
            outcome[`${road} ${name}`] = "read " + show(r[field]);
          continue;
        }
        // A distinct row is no record: a Boolean stored without a value
        // (an update's null) reads there as any other missing value does.
        const unset = road === "selectDistinct" && field === "fBool" &&
          Values.where(Values.name, WhereOperator.Equal, prefix + name).and
            .where(Values.fBool, WhereOperator.IsNull).select().length > 0;
        const expected = unset ? undefined : field === "fBool" ? asTrue : stored;
        if (!same(expected, r[field], field) ||
            (field === "fBool" && typeof r[field] !== (unset ? "undefined" : "boolean")))
          outcome[`${road} ${name}`] = "read " + show(r[field]);
        // The record's JSON text holds what the field gives, by the field's
        // script name.
        try {
          const json = JSON.stringify(JSON.parse(JSON.stringify(r))[field] ?? null);
          if (json !== jsonOf(r[field]))
            outcome[`${road} json ${name}`] = json.length > 40 ? `text(${json.length})` : json;
        } catch (e) {
          outcome[`${road} json ${name}`] = "failed: " + e.message;
        }
        // It names its record by its ID, which the class gives no script
        // name (distinct rows are no records: they have none).
        const id = JSON.parse(JSON.stringify(r)).ID;
        if (road !== "selectDistinct" &&
            (id !== r.getField("ID").value || !/^[0-9A-F]{32}$/i.test(id)))
          outcome[`${road} json ID ${name}`] = String(id);
        if (road === "select") seen[name] = r;
      }
    }
    // Export and import into a new record of the class.
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), "values-"));
    for (const [name, field, value, , asTrue = Boolean(value), stored = value] of cases) {
      const r = seen[name];
      if (!r) continue;
      const dir = path.join(folder, String(Object.keys(seen).indexOf(name)));
      r.export(dir);
      const copy = new Values();
      copy.import(dir);
      const expected = field === "fBool" ? asTrue : stored;
      if (!same(expected, copy[field], field) || typeof copy[field] !== typeof r[field])
        outcome[`import ${name}`] = "read " + show(copy[field]);
    }
    fs.rmSync(folder, { recursive: true, force: true });
    const r = (name) => seen[name];
    return { outcome, result: { sum: r("double sum").fDouble, large: r("large safe").fLarge,
                                yes: r("bool true").fBool, nul: r("text NUL").fMemo,
                                date: r("date 1899-12-29").fDateTime },
             rows: [r("large max"), r("large min"), r("bool true")] };
  }
}
)JS";

// The relations seed with the class VALUES (a field of each type), the
// users demo and clerk, the runner and the application.
void ComposeSeed(const std::string& seed) {
  fs::copy(kRelationsSeed, seed, fs::copy_options::recursive);
  fs::create_directories(seed + "/files/System.Runner");
  fs::copy_file(std::string(kMainRoadSeed) + "/files/System.Runner/index.mjs",
                seed + "/files/System.Runner/index.mjs");
  WriteBytes(seed + "/files/Tests.Boundary/index.mjs", std::string(kApp) + kCases);
  std::string values = ReadBytes(seed + "/classes/SUPPLIERS.def");
  values = Replaced(values, "SUPPLIERS", "VALUES_T");
  values = Replaced(values, "Supplier", "Values");
  std::string fields;
  const std::pair<const char*, const char*> kinds[] = {
      {"fBool", "Bool"},       {"fInt", "Int"},       {"fLarge", "LargeInt"},
      {"fDouble", "Double"},   {"fFloat", "Float"},   {"fNumeric", "Numeric"},
      {"fCurrency", "Currency"}, {"fDateTime", "DateTime"}, {"fMemo", "Memo"},
      {"fVar", "VarString"},   {"fBlob", "Blob"}};
  int index = 11;
  for (const auto& [name, type] : kinds) {
    const std::string tag = "field" + std::to_string(index++);
    fields += "    <" + tag + ">\n      <source>VALUES_T</source>\n      <name>" +
              std::string(name) + "</name>\n      <jsName>" + name + "</jsName>\n      <label>" +
              name + "</label>\n      <type>" + type + "</type>\n" +
              (std::string(type) == "VarString" ? "      <size>30</size>\n" : "") +
              "      <visibility>[result,attribute]</visibility>\n    </" + tag + ">\n";
  }
  values = Replaced(values, "  </fields>", fields + "  </fields>");
  WriteBytes(seed + "/classes/VALUES_T.def", values);
  // The same fields in a class that keeps record hashes.
  std::string hashed = Replaced(values, "VALUES_T", "HVALUES_T");
  hashed = Replaced(hashed, "<jsName>Values</jsName>", "<jsName>HValues</jsName>");
  hashed = Replaced(hashed, "  </fields>",
                    "    <field" + std::to_string(index) +
                        ">\n      <source>HVALUES_T</source>\n      <name>RHASH</name>\n"
                        "      <label>RHASH</label>\n      <type>VarString</type>\n"
                        "      <size>64</size>\n      <visibility>[]</visibility>\n"
                        "      <attributes>[system,value]</attributes>\n    </field" +
                        std::to_string(index) + ">\n  </fields>");
  WriteBytes(seed + "/classes/HVALUES_T.def", hashed);
  Append(seed + "/classes.json",
         R"({"ID": "00000000000000000000000000000307", "NAME": "HVALUES_T", "JSNAME": "HValues",
             "LABEL": "Hashed values", "FLAGS": 2048})");
  Append(seed + "/classes.json",
         R"({"ID": "00000000000000000000000000000306", "NAME": "VALUES_T", "JSNAME": "Values",
             "LABEL": "Values", "FLAGS": 0})");
  Append(seed + "/users.json",
         R"({"ID": "00000000000000000000000000000004", "NAME": "clerk", "password": "clerk",
             "LABEL": "Clerk"})");
  Append(seed + "/acls.json",
         R"({"CLASS": "SYS$CLASS", "ID": "00000000000000000000000000000306",
             "ACL": "demo:c,w,d,f;clerk:c,w,d,f"},
            {"CLASS": "SYS$CLASS", "ID": "00000000000000000000000000000307",
             "ACL": "demo:c,w,d,f;clerk:c,w,d,f"},
            {"CLASS": "SYS$APP", "ID": "00000000000000000000000000100000",
             "ACL": "demo:x;clerk:x"},
            {"CLASS": "SYS$APP", "ID": "00000000000000000000000000810300",
             "ACL": "demo:x;clerk:x"})");
  // The administrator, who alone writes the server's settings, logs in
  // with its name as password as the other users do.
  WriteBytes(seed + "/users.json",
             Replaced(ReadBytes(seed + "/users.json"), "\"root-secret\"", "\"root\""));
  std::string acls = ReadBytes(seed + "/acls.json");
  acls = Replaced(acls, "\"demo:x\"", "\"demo:x;clerk:x\"");
  acls = Replaced(acls, "\"demo:r\"", "\"demo:r;clerk:r\"");
  WriteBytes(seed + "/acls.json", acls);
  Append(seed + "/records.json",
         R"({"CLASS": "SYS$APP", "ID": "00000000000000000000000000100000",
             "fields": {"NAME": "System.Runner", "LABEL": "Runner", "TYP": "A"},
             "files": [{"name": "index.mjs", "path": "files/System.Runner/index.mjs"}]},
            {"CLASS": "SYS$APP", "ID": "00000000000000000000000000810300",
             "fields": {"NAME": "Tests.Boundary", "LABEL": "Values", "TYP": "A"},
             "files": [{"name": "index.mjs", "path": "files/Tests.Boundary/index.mjs"}]})");
}

// The cases whose value is refused, by the assignment and by an update.
constexpr const char* kRefused[] = {
    "int 2^31",       "int 2^53",       "int NaN",         "int Infinity",   "large NaN",
    "currency over",  "currency NaN",   "date 1899-12-30", "date invalid",   "date 10000",
    "large 2^63",     "large 2^64+5",   "large -2^64-1",   "large 1.5",      "int 1.5",
    "int text 2.5",   "int -0.5",       "int 2^64+5",      "double 2^64+5",  "currency under",
    "double NaN",     "float NaN",      "text lone high",  "text lone low",   "text symbol",
    "double symbol",  "text boxed symbol", "text date",      "int date",       "double date",
    "date true",      "text 31",        "text 31 astral", "bool symbol",    "bool boxed symbol",
    "int text true",  "large text false", "double text True", "float text true",
    "numeric text FALSE", "currency boxed text true", "date text", "date text day", "date tiny",
    "date day count", "double 2^53+1n", "float 2^53+1n", "numeric 2^53+1n", "large 2^63+1",
    "large -2^63-1", "large text 2^63", "large text 2^63+1", "large text -2^63-1",
    "large text -2^63-2", "large text -2^63 rounded", "large text -2^63-1 exponent",
    "large text -2^63-0.5", "int text max hidden fraction", "int text 1 hidden fraction",
    "int text min hidden fraction", "int text 2^31", "int text -2^31-1", "int text 2^31 exponent",
    "currency text 2^53+1", "currency text max", "currency text min", "int text 1E400",
    "int text -1e309", "large text 1E400", "large text -1E400", "double text 1E400",
    "double text -1E400", "float text 1e309", "numeric text 1e309", "currency text 1E400",
    "currency text -1e309", "currency text 1e20", "double text NaN", "float text nan"};

void ExpectEachRefusedNamingTheField(const std::string& written) {
  for (const char* refused : kRefused) {
    const std::string key = std::string("\"") + refused + "\":\"refused: Values.f";
    EXPECT_NE(written.find(key), std::string::npos) << refused << "\n" << written;
  }
}

std::size_t Refusals(const std::string& outcome) {
  std::size_t n = 0;
  for (std::size_t at = outcome.find("refused: "); at != std::string::npos;
       at = outcome.find("refused: ", at + 1))
    ++n;
  return n;
}

class RunnerValuesTest : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    seed_ = std::make_unique<ScratchDir>();
    const std::string seed = *seed_ / "seed";
    ComposeSeed(seed);
    server_ = std::make_unique<SessionStandIn>(std::vector<std::string>{}, seed);
  }
  static void TearDownTestSuite() {
    server_.reset();
    seed_.reset();
  }

  // Runs Tests.Boundary as the user with a home of its own in the time zone.
  std::string Run(const std::string& user, const std::vector<std::string>& more) const {
    return seeded::RunApplication(*server_, "Tests.Boundary", user, more,
                                  {std::string("TZ=") + GetParam()});
  }

  static std::unique_ptr<ScratchDir> seed_;
  static std::unique_ptr<SessionStandIn> server_;
};

std::unique_ptr<ScratchDir> RunnerValuesTest::seed_;
std::unique_ptr<SessionStandIn> RunnerValuesTest::server_;

TEST_P(RunnerValuesTest, EveryValueReadsBackEqualOrIsRefusedNamingTheField) {
  const std::string prefix = std::string(GetParam()) + " ";
  const std::string written = Run("demo", {"-prefix", prefix});
  ASSERT_EQ(written.find("failed"), std::string::npos) << written;
  // Each refusal names the class and the field, and only the cases marked
  // so are refused; everything else was stored as the writer saw it at once.
  ExpectEachRefusedNamingTheField(written);
  // The refusal names the value's type as the script has it.
  for (const char* text :
       {"\"large 2^64+5\":\"refused: Values.fLarge (Large whole number field) cannot take the "
        "bigint value 18446744073709551621: it does not fit 64 bits\"",
        "\"large 2^63\":\"refused: Values.fLarge (Large whole number field) cannot take the "
        "bigint value 9223372036854775808: it does not fit 64 bits\"",
        "\"int 1.5\":\"refused: Values.fInt (Whole number field) cannot take the number value "
        "1.5: the field holds whole numbers only\"",
        "\"int text 2.5\":\"refused: Values.fInt (Whole number field) cannot take the string "
        "value \\\"2.5\\\": the field holds whole numbers only\"",
        "\"double NaN\":\"refused: Values.fDouble (Floating-point numbers(double precision) "
        "field) cannot take the number value NaN: the server cannot store NaN\"",
        "\"currency text 2^53+1\":\"refused: Values.fCurrency (Currency field) cannot take the "
        "string value \\\"900719925474.0993\\\": a Currency value travels as a double, which "
        "cannot hold this amount's four decimals (it would read back as 900719925474.0992)\"",
        "\"currency text max\":\"refused: Values.fCurrency (Currency field) cannot take the "
        "string value \\\"922337203685477.5807\\\": a Currency value travels as a double, "
        "which cannot hold this amount's four decimals (it would read back as "
        "922337203685477.6)\"",
        "it holds the lone surrogate U+D800 at 1, which no stored text can carry",
        "it holds the lone surrogate U+DC00 at 0, which no stored text can carry",
        "\"text symbol\":\"refused: Values.fVar (Variable length text field) cannot take the symbol "
        "value Symbol(s): a symbol has no value a field can keep\"",
        "\"text date\":\"refused: Values.fMemo (Large text field) cannot take the Date value "
        "1970-01-01T00:00:00.000Z: the field keeps texts;",
        "\"int date\":\"refused: Values.fInt (Whole number field) cannot take the Date value "
        "1970-01-01T00:00:00.000Z: the field keeps numbers;",
        "\"date true\":\"refused: Values.fDateTime (Date and time field) cannot take the boolean "
        "value True: the field keeps dates\"",
        "\"text 31\":\"refused: Values.fVar (Variable length text field) cannot take the string "
        "value \\\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\\\": the field holds at most 30 characters, the "
        "text has 31\"",
        "\"double 2^53+1n\":\"refused: Values.fDouble (Floating-point numbers(double precision) "
        "field) cannot take the bigint value 9007199254740993: the field's numbers cannot hold it "
        "exactly (it would be 9.007199254740992E15)\"",
        "\"numeric 2^53+1n\":\"refused: Values.fNumeric (",
        "\"large text 2^63\":\"refused: Values.fLarge (Large whole number field) cannot take the "
        "string value \\\"9223372036854775808\\\": it does not fit 64 bits\"",
        "\"large text -2^63-1\":\"refused: Values.fLarge (Large whole number field) cannot take "
        "the string value \\\"-9223372036854775809\\\": it does not fit 64 bits\"",
        "\"large text -2^63-0.5\":\"refused: Values.fLarge (Large whole number field) cannot "
        "take the string value \\\"-9223372036854775808.5\\\": the field holds whole numbers "
        "only\"",
        "\"large -2^63-1\":\"refused: Values.fLarge (Large whole number field) cannot take the "
        "bigint value -9223372036854775809: it does not fit 64 bits\"",
        "\"int text max hidden fraction\":\"refused: Values.fInt (Whole number field) cannot "
        "take the string value \\\"2147483647.00000000001\\\": the field holds whole numbers "
        "only\"",
        "\"int text 1 hidden fraction\":\"refused: Values.fInt (Whole number field) cannot take "
        "the string value \\\"1.0000000000000001\\\": the field holds whole numbers only\"",
        "\"int text 2^31\":\"refused: Values.fInt (Whole number field) cannot take the string "
        "value \\\"2147483648\\\": Arithmetic overflow occurred\"",
        "\"int text 1E400\":\"refused: Values.fInt (Whole number field) cannot take the string "
        "value \\\"1E400\\\": the number lies beyond the range of a double\"",
        "\"large text -1E400\":\"refused: Values.fLarge (Large whole number field) cannot take "
        "the string value \\\"-1E400\\\": it does not fit 64 bits\"",
        "\"double text -1E400\":\"refused: Values.fDouble (Floating-point numbers(double "
        "precision) field) cannot take the string value \\\"-1E400\\\": the number lies "
        "beyond the range of a double\"",
        "\"float text 1e309\":\"refused: Values.fFloat (Floating-point numbers field) cannot "
        "take the string value \\\"1e309\\\": the number lies beyond the range of a double\"",
        "\"numeric text 1e309\":\"refused: Values.fNumeric (Decimal number field) cannot take "
        "the string value \\\"1e309\\\": the number lies beyond the range of a double\"",
        "\"currency text 1E400\":\"refused: Values.fCurrency (Currency field) cannot take the "
        "string value \\\"1E400\\\": the number lies beyond the range of a double\"",
        "\"currency text 1e20\":\"refused: Values.fCurrency (Currency field) cannot take the "
        "string value \\\"1e20\\\": it does not fit a Currency field\""}) {
    EXPECT_NE(written.find(text), std::string::npos) << text << "\n" << written;
  }
  EXPECT_EQ(written.find("changed at once"), std::string::npos) << written;
  EXPECT_EQ(written.find("\"stored\""), std::string::npos) << written;
  EXPECT_EQ(Refusals(written), std::size(kRefused)) << written;

  const std::string read = Run("clerk", {"-prefix", prefix, "-read", "true"});
  ASSERT_EQ(read.find("failed"), std::string::npos) << read;
  EXPECT_NE(read.find("\"outcome\":{}"), std::string::npos) << read;
  // The result file holds what JSON.stringify gives for the values read.
  for (const char* text :
       {"\"sum\":0.30000000000000004", "\"large\":9007199254740991", "\"yes\":true",
        "\"nul\":\"nul\\u0000tail\"", "\"date\":\"1899-12-29T06:00:00.000Z\"",
        "\"fLarge\":\"9223372036854775807\"", "\"fLarge\":\"-9223372036854775808\"",
        "\"fBool\":true"})
    EXPECT_NE(read.find(text), std::string::npos) << text << "\n" << read;
}

// getField(...).value takes and refuses what the field's own assignment
// takes and refuses (a Boolean field's forms above all), and another user
// reads back the same values.
TEST_P(RunnerValuesTest, AFieldsValueTakesWhatTheFieldsAssignmentTakes) {
  const std::string prefix = std::string(GetParam()) + " by getField ";
  const std::string written = Run("demo", {"-prefix", prefix, "-by", "getField"});
  ASSERT_EQ(written.find("failed"), std::string::npos) << written;
  ExpectEachRefusedNamingTheField(written);
  EXPECT_EQ(written.find("changed at once"), std::string::npos) << written;
  EXPECT_EQ(written.find("\"stored\""), std::string::npos) << written;
  EXPECT_EQ(Refusals(written), std::size(kRefused)) << written;

  const std::string read = Run("clerk", {"-prefix", prefix, "-read", "true"});
  ASSERT_EQ(read.find("failed"), std::string::npos) << read;
  EXPECT_NE(read.find("\"outcome\":{}"), std::string::npos) << read;
}

// A query's update stores what the field's assignment stores and refuses
// what it refuses, naming the class and the field, before anything is sent;
// a condition value no LargeInt can hold is refused, and deletes nothing.
// Another user reads every record back.
TEST_P(RunnerValuesTest, UpdateStoresWhatAnAssignmentStoresAndConditionsKeepTheirValue) {
  const std::string prefix = std::string(GetParam()) + " update ";
  const std::string written = Run("demo", {"-prefix", prefix, "-update", "true"});
  ASSERT_EQ(written.find("failed"), std::string::npos) << written;
  ExpectEachRefusedNamingTheField(written);
  for (const char* text :
       {"\"large 2^64+5\":\"refused: Values.fLarge cannot take the bigint value "
        "18446744073709551621: it does not fit 64 bits\"",
        "\"int 1.5\":\"refused: Values.fInt (Whole number field) cannot take the number value "
        "1.5: the field holds whole numbers only\"",
        "\"date 1899-12-30\":\"refused: Values.fDateTime (Date and time field) cannot take the "
        "Date value",
        "\"text lone high\":\"refused: Values.fMemo cannot take the string value",
        "\"beyond 64 bits\":\"refused: Values.fLarge cannot take the bigint value "
        "18446744073709551621: it does not fit 64 bits\"",
        "\"list beyond 64 bits\":\"refused: Values.fLarge cannot take the bigint value "
        "18446744073709551621",
        "\"query beyond 64 bits\":\"refused: Values.fLarge cannot take the bigint value "
        "-18446744073709551611",
        "\"text boxed symbol\":\"refused: Values.fMemo cannot take the symbol value Symbol(b): "
        "a symbol has no value a field can keep\"",
        "\"int date\":\"refused: Values.fInt (Whole number field) cannot take the Date value",
        "\"date true\":\"refused: Values.fDateTime (Date and time field) cannot take the boolean",
        "\"text 31 astral\":\"refused: Values.fVar (Variable length text field) cannot take the "
        "string value"}) {
    EXPECT_NE(written.find(text), std::string::npos) << text << "\n" << written;
  }
  EXPECT_EQ(written.find("\"deleted\""), std::string::npos) << written;
  EXPECT_EQ(Refusals(written), std::size(kRefused) + 3) << written;

  const std::string read = Run("clerk", {"-prefix", prefix, "-read", "true"});
  ASSERT_EQ(read.find("failed"), std::string::npos) << read;
  EXPECT_NE(read.find("\"outcome\":{}"), std::string::npos) << read;
}

// The same with each field given by its name: converted and refused as
// through the field itself (a refusal made in script names the field as
// given), and read back alike by another session.
TEST_P(RunnerValuesTest, AnUpdateByFieldNameStoresWhatAnUpdateByTheFieldStores) {
  const std::string prefix = std::string(GetParam()) + " update by name ";
  const std::string written = Run("demo", {"-prefix", prefix, "-update", "name"});
  ASSERT_EQ(written.find("failed"), std::string::npos) << written;
  for (const char* refused : kRefused) {
    const std::string key = std::string("\"") + refused + "\":\"refused: ";
    const std::size_t at = written.find(key);
    ASSERT_NE(at, std::string::npos) << refused << "\n" << written;
    const std::string named = written.substr(at + key.size(), 8);
    EXPECT_TRUE(named == "Values.f" || named.starts_with("f")) << refused << "\n" << written;
  }
  EXPECT_EQ(written.find("\"deleted\""), std::string::npos) << written;
  EXPECT_EQ(Refusals(written), std::size(kRefused) + 3) << written;

  const std::string read = Run("clerk", {"-prefix", prefix, "-read", "true"});
  ASSERT_EQ(read.find("failed"), std::string::npos) << read;
  EXPECT_NE(read.find("\"outcome\":{}"), std::string::npos) << read;
}

// getField(...).value refuses what would not arrive as the script gave it,
// naming the class and the field; another user reads back records that hold
// nothing in its place, and the value that did arrive whole.
TEST_P(RunnerValuesTest, AFieldsValueRefusesWhatWouldNotArriveAsGiven) {
  const std::string prefix = std::string(GetParam()) + " field ";
  const std::string written = Run("demo", {"-prefix", prefix, "-field", "write"});
  ASSERT_EQ(written.find("failed"), std::string::npos) << written;
  EXPECT_EQ(written.find(":\"stored "), std::string::npos) << written;
  EXPECT_EQ(Refusals(written), 13u) << written;
  for (const char* text :
       {"\"bool symbol\":\"refused: Values.fBool (Yes/No field) cannot take the symbol value: a "
        "symbol has no value a field can keep\"",
        "\"bool boxed symbol\":\"refused: Values.fBool (Yes/No field) cannot take the symbol",
        "\"int symbol\":\"refused: Values.fInt (Whole number field) cannot take the symbol",
        "\"large symbol\":\"refused: Values.fLarge ", "\"double symbol\":\"refused: Values.fDouble ",
        "\"date symbol\":\"refused: Values.fDateTime ", "\"text symbol\":\"refused: Values.fVar ",
        "\"memo lone high\":\"refused: Values.fMemo (Large text field) cannot take the string "
        "value \\\"a\\\\ud800b\\\": it holds the lone surrogate U+D800 at 1, which no stored "
        "text can carry\"",
        "\"text lone low\":\"refused: Values.fVar (Variable length text field) cannot take the "
        "string value",
        "it holds the lone surrogate U+DC00 at 0, which no stored text can carry",
        "it holds the lone surrogate U+DFFF at 1, which no stored text can carry",
        "\"large 2^64\":\"refused: Values.fLarge (Large whole number field) cannot take the "
        "bigint value 18446744073709551616: it does not fit 64 bits\"",
        "\"int -2^70\":\"refused: Values.fInt (Whole number field) cannot take the bigint "
        "value -1180591620717411303424: it does not fit 64 bits\"",
        "\"double 2^1100\":\"refused: Values.fDouble (Floating-point numbers(double precision) "
        "field) cannot take the bigint value 1358298529049385849277351428359266778603...: it "
        "does not fit 64 bits\""}) {
    EXPECT_NE(written.find(text), std::string::npos) << text << "\n" << written;
  }
  const std::string read = Run("clerk", {"-prefix", prefix, "-field", "read"});
  EXPECT_EQ(read, "\xEF\xBB\xBF{}") << read;
}

// An import refuses what an assignment to the field refuses, naming the
// class, the field and the value as the export holds it, and changes nothing
// of the record; what it takes arrives as the assignment would take it.
TEST_P(RunnerValuesTest, AnImportRefusesWhatTheAssignmentRefuses) {
  const std::string outcome =
      Run("demo", {"-prefix", std::string(GetParam()) + " import ", "-import", "1"});
  for (const char* imported :
       {"text 30", "int true", "int false", "double true", "int 5", "date 2020", "blob bytes",
        "currency text 0.12345", "currency 0.12345", "currency text -0.00005", "currency 1.00005",
        "currency text 2.5", "large -2^63", "large 2^63-1", "double 1e-400", "large -2^63+1",
        "large text -2^63", "large text -2^63+1", "large text 2^63-1", "large text 2^53+1",
        "text escaped pair", "int text max", "int text min", "currency text 2^53"})
    EXPECT_NE(outcome.find(std::string("\"") + imported + "\":\"imported\""), std::string::npos)
        << imported << "\n" << outcome;
  const std::pair<const char*, const char*> refused[] = {
      {"text 31", "of the field Values.fVar (Variable length text field) cannot be imported: the "
                  "field holds at most 30 characters, the text has 31\""},
      {"int 1.5", "The exported value 1.5 of the field Values.fInt (Whole number field) cannot be "
                  "imported: the field holds whole numbers only\""},
      {"large 1.5", "of the field Values.fLarge (Large whole number field) cannot be imported: the "
                    "field holds whole numbers only\""},
      {"int text 2.5", "the field holds whole numbers only\""},
      {"date invalid", "of the field Values.fDateTime (Date and time field) cannot be imported: it "
                       "names no date (an ISO 8601 text of the years 1 to 9999)\""},
      {"date 10000", "cannot be imported: "},
      {"date 1899-12-30", "cannot be imported: the server keeps that instant as no date\""},
      {"date number", "The exported value 0 of the field Values.fDateTime (Date and time field) "
                      "cannot be imported: it names no date"},
      {"date true", "it names no date"},
      {"int date", "of the field Values.fInt (Whole number field) cannot be imported: it is a "
                   "date, which the field does not keep"},
      {"text date", "of the field Values.fVar (Variable length text field) cannot be imported: it "
                    "is a date, which the field does not keep"},
      {"blob bad text", "of the field Values.fBlob (Binary field) cannot be imported: it is no "
                        "byte array as the export writes one (hexadecimal digits in pairs)\""},
      {"blob not hex", "it is no byte array as the export writes one"},
      {"blob text", "The exported value \\\"abc\\\" of the field Values.fBlob"},
      {"currency over", "The exported value 922337203685478 of the field Values.fCurrency "
                        "(Currency field) cannot be imported: it does not fit a Currency field\""},
      {"large -2^63-1", "The exported value -9223372036854775809 of the field Values.fLarge (Large "
                        "whole number field) cannot be imported: it does not fit 64 bits\""},
      {"large 2^64", "The exported value 18446744073709551616 of the field Values.fLarge"},
      {"double 1e400", "The exported value 1e400 of the field Values.fDouble (Floating-point "
                       "numbers(double precision) field) cannot be imported: the number lies "
                       "beyond the range of a double\""},
      {"double -1e400", "The exported value -1e400 of the field Values.fDouble"},
      {"currency 1e400", "The exported value 1e400 of the field Values.fCurrency (Currency field) "
                         "cannot be imported: the number lies beyond the range of a double\""},
      {"large 2^63", "The exported value 9223372036854775808 of the field Values.fLarge (Large "
                     "whole number field) cannot be imported: it does not fit 64 bits\""},
      {"large -2^63-1 exponent", "cannot be imported: it does not fit 64 bits\""},
      {"large text -2^63-1", "The exported value \\\"-9223372036854775809\\\" of the field "
                             "Values.fLarge (Large whole number field) cannot be imported: it "
                             "does not fit 64 bits\""},
      {"large text -2^63-2", "cannot be imported: it does not fit 64 bits\""},
      {"large text 2^63", "The exported value \\\"9223372036854775808\\\" of the field "
                          "Values.fLarge (Large whole number field) cannot be imported: it does "
                          "not fit 64 bits\""},
      {"large text 2^63+1", "cannot be imported: it does not fit 64 bits\""},
      {"large text -2^63-0.5", "cannot be imported: the field holds whole numbers only\""},
      {"int text max hidden fraction", "The exported value \\\"2147483647.00000000001\\\" of "
                                       "the field Values.fInt (Whole number field) cannot be "
                                       "imported: the field holds whole numbers only\""},
      {"int text 1 hidden fraction", "cannot be imported: the field holds whole numbers only\""},
      {"int text 2^31", "The exported value \\\"2147483648\\\" of the field Values.fInt "
                        "(Whole number field) cannot be imported: Arithmetic overflow occurred\""},
      {"int text -2^31-1", "cannot be imported: Arithmetic overflow occurred\""},
      {"currency text 2^53+1", "The exported value \\\"900719925474.0993\\\" of the field "
                               "Values.fCurrency (Currency field) cannot be imported: a Currency "
                               "value travels as a double, which cannot hold this amount's four "
                               "decimals (it would read back as 900719925474.0992)\""},
      {"currency text max", "cannot be imported: a Currency value travels as a double, which "
                            "cannot hold this amount's four decimals (it would read back as "
                            "922337203685477.6)\""},
      {"currency max", "The exported value 922337203685477.5807 of the field Values.fCurrency "
                       "(Currency field) cannot be imported: it does not fit a Currency field\""},
      {"int text 1E400", "The exported value \\\"1E400\\\" of the field Values.fInt (Whole "
                         "number field) cannot be imported: the number lies beyond the range of "
                         "a double\""},
      {"large text -1E400", "cannot be imported: it does not fit 64 bits\""},
      {"double text 1E400", "The exported value \\\"1E400\\\" of the field Values.fDouble "
                            "(Floating-point numbers(double precision) field) cannot be "
                            "imported: the number lies beyond the range of a double\""},
      {"float text -1e309", "cannot be imported: the number lies beyond the range of a double\""},
      {"numeric text 1e309", "cannot be imported: the number lies beyond the range of a double\""},
      {"currency text 1E400", "The exported value \\\"1E400\\\" of the field Values.fCurrency "
                              "(Currency field) cannot be imported: the number lies beyond the "
                              "range of a double\""},
      {"currency text 1e20", "The exported value \\\"1e20\\\" of the field Values.fCurrency "
                             "(Currency field) cannot be imported: it does not fit a Currency "
                             "field\""},
      {"double text NaN", "The exported value \\\"NaN\\\" of the field Values.fDouble "
                          "(Floating-point numbers(double precision) field) cannot be imported: "
                          "the server cannot store NaN\""},
      {"float text nan", "cannot be imported: the server cannot store NaN\""},
      {"numeric text NAN", "cannot be imported: the server cannot store NaN\""},
      {"text lone high", "The exported value \\\"\\\\ud800\\\" of the field Values.fVar "
                         "(Variable length text field) cannot be imported: it holds the lone "
                         "surrogate U+D800 at 0, which no stored text can carry\""},
      {"text lone low", "The exported value \\\"ab\\\\udc00\\\" of the field Values.fVar "
                        "(Variable length text field) cannot be imported: it holds the lone "
                        "surrogate U+DC00 at 2, which no stored text can carry\""},
      {"text lone after pair", "it holds the lone surrogate U+DBFF at 3, which no stored text "
                               "can carry\""}};
  for (const auto& [name, why] : refused) {
    const std::size_t at = outcome.find(std::string("\"") + name + "\":\"refused: ");
    ASSERT_NE(at, std::string::npos) << name << "\n" << outcome;
    const std::size_t end = outcome.find("\",\"", at + 1);
    const std::string entry = outcome.substr(at, end == std::string::npos ? end : end - at + 1);
    EXPECT_NE(entry.find(why), std::string::npos) << entry;
  }
  EXPECT_EQ(outcome.find("the record changed"), std::string::npos) << outcome;
  EXPECT_EQ(outcome.find("imported as"), std::string::npos) << outcome;
}

// The record hash a save makes of each value a field takes checks for
// another user reading the record back (an amount travels as a double, a
// Boolean as given as "T" or "F"); an update, which would change the stored
// row behind its hash, is refused before it is sent, and the record reads
// back unchanged with a hash that checks.
TEST_P(RunnerValuesTest, RecordHashesOfEveryValueCheckForAnotherUser) {
  const std::string prefix = std::string(GetParam()) + " hash ";
  const std::string written = Run("demo", {"-prefix", prefix, "-hash", "write"});
  EXPECT_EQ(written,
            "\xEF\xBB\xBF{\"changedBehind\":\"Query.update() cannot change records of HValues: "
            "its class keeps a hash of all its fields, which an update of the stored rows would "
            "leave wrong. Read each record whole, change it and save it.\"}")
      << written;
  const std::string read = Run("clerk", {"-prefix", prefix, "-hash", "read"});
  EXPECT_EQ(read, "\xEF\xBB\xBF{\"changedBehind\":[5,true]}") << read;
}

TEST_P(RunnerValuesTest, SettingsStoresRefuseWhatTheyCannotKeepNamingTheKey) {
  const std::string prefix = std::string(GetParam()) + " ";
  const std::string key = Replaced(Replaced(prefix, "/", "_"), " ", "_") + "kept";
  const std::string written = Run("root", {"-prefix", prefix, "-storage", "write"});
  ASSERT_EQ(written.find("failed"), std::string::npos) << written;
  for (const char* store : {"localStorage", "serverStorage"}) {
    const std::string kind =
        std::string(store) == "localStorage" ? "LocalStorage" : "ServerStorage";
    for (const char* value : {"object", "array"}) {
      const std::string text = std::string("\"") + store + " " + value + "\":\"refused: " + kind +
                               " cannot keep the " + value + " value of the key \\\"" + key +
                               "\\\"";
      EXPECT_NE(written.find(text), std::string::npos) << text << "\n" << written;
    }
    EXPECT_NE(written.find(std::string("\"") + store + " kept\":\"earlier\""), std::string::npos)
        << written;
  }
  // null removes the local value and stores the empty text on the server;
  // every other value reads back equal, or its date is refused naming the
  // key.
  EXPECT_NE(written.find("\"localStorage null\":\"default\""), std::string::npos) << written;
  EXPECT_NE(written.find("\"serverStorage null\":\"\""), std::string::npos) << written;
  EXPECT_EQ(written.find("read "), std::string::npos) << written;
  EXPECT_EQ(written.find("\"stored\""), std::string::npos) << written;
  EXPECT_EQ(Refusals(written), 4u) << written;
  // No store takes a key that would meet another, and the other keeps its
  // value.
  EXPECT_EQ(written.find("\"taken\""), std::string::npos) << written;
  EXPECT_EQ(written.find("changed: "), std::string::npos) << written;
  EXPECT_EQ(written.find(":\"kept "), std::string::npos) << written;
  // Another session (own home, empty cache) reads the server's values back.
  const std::string read = Run("root", {"-prefix", prefix, "-storage", "read"});
  EXPECT_EQ(read, "\xEF\xBB\xBF{\"kept\":\"earlier\",\"nulled\":\"\"}") << read;
}

// The result file holds what JSON.stringify gives for run()'s value, as
// node's own gives it: null, buffers, texts of a top-level array (lone
// surrogates, NUL), dates at day 0 and invalid, numbers JSON cannot hold.
TEST_P(RunnerValuesTest, ResultsAreWhatJsonStringifyGives) {
  if (!test::HaveNode()) GTEST_SKIP() << "node is not installed";
  const char* const expressions[] = {
      "null",
      "Buffer.from('hi')",
      "new Uint8Array([104, 105]).buffer",
      "new Uint16Array([1, 65535])",
      "['\\ud800', null, 'a\\u0000b', '\\udc00x']",
      "[new Date('1899-12-30T00:00:00.000Z'), new Date(NaN), new Date(-1)]",
      "{ a: [null, undefined, -0, 1e21, NaN, 0.1 + 0.2], b: undefined, c: '\\ud800' }",
      "[[['\\udfff']], true, 2 ** 53 + 2]",
      "false",
      "0",
  };
  for (const char* expression : expressions) {
    SCOPED_TRACE(expression);
    const std::optional<std::string> expected =
        test::RunNode(std::string("process.stdout.write(JSON.stringify(") + expression + "));");
    ASSERT_TRUE(expected.has_value());
    const std::string result = Run("clerk", {"-expr", expression});
    EXPECT_EQ(result, "\xEF\xBB\xBF" + *expected);
  }
  // A list of records is an array of records, in the result file and for
  // JSON.stringify in the script.
  const std::string rows = Run("clerk", {"-expr", "Values.select()"});
  EXPECT_TRUE(rows.starts_with("\xEF\xBB\xBF[{\"")) << rows.substr(0, 200);
  EXPECT_NE(rows.find("\"fBool\":"), std::string::npos) << rows.substr(0, 200);
  const std::string inScript = Run(
      "clerk", {"-expr",
                "(() => { const list = Values.select(); const json = JSON.parse(JSON.stringify("
                "list)); return [Array.isArray(json), json.length === list.length, "
                "typeof json[0]?.name]; })()"});
  EXPECT_EQ(inScript, "\xEF\xBB\xBF[true,true,\"string\"]");
  // A text result is written as node's UTF-8 encoder writes it: UTF-8 has no
  // form for a lone surrogate, so each one becomes U+FFFD.
  EXPECT_EQ(Run("clerk", {"-expr", "'a\\ud800x\\udc00\\ud83d\\ude00'"}),
            "\xEF\xBB\xBF" "a\xEF\xBF\xBDx\xEF\xBF\xBD\xF0\x9F\x98\x80");
}

// The run ends with the round of the event loop in which run() settled: a
// timer that comes due after it never runs (its exit never happens), even
// while that round's immediates keep the loop busy past the timer's time.
TEST_P(RunnerValuesTest, ATimerLeftWhenRunSettlesNeverRuns) {
  const std::string result = Run(
      "clerk",
      {"-expr",
       "new Promise((settle) => setTimeout(settle, 5)).then(() => {"
       "  setTimeout(() => process.exit(5), 0);"
       "  const spin = () => { const end = Date.now() + 3; while (Date.now() < end); "
       "setImmediate(spin); };"
       "  setImmediate(spin);"
       "  return 'done'; })"});
  EXPECT_EQ(result, "\xEF\xBB\xBF" "done");
  // Settled by an I/O callback, in the poll phase of a round that the run
  // waits in: the timer due by the end of the round's check phase belongs to
  // the next round all the same.
  const std::string afterIo = Run(
      "clerk",
      {"-expr",
       "require('fs').promises.readFile('/dev/null').then(() => {"
       "  setTimeout(() => process.exit(5), 0);"
       "  const spin = () => { const end = Date.now() + 3; while (Date.now() < end); "
       "setImmediate(spin); };"
       "  setImmediate(spin);"
       "  return 'done'; })"});
  EXPECT_EQ(afterIo, "\xEF\xBB\xBF" "done");
}

INSTANTIATE_TEST_SUITE_P(TimeZones, RunnerValuesTest,
                         ::testing::Values("Pacific/Kiritimati", "America/Adak"),
                         [](const auto& zone) {
                           std::string name = zone.param;
                           for (char& c : name)
                             if (c == '/') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace orv::runner
