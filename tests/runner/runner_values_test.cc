// orvandel.command as a process against the stand-in: boundary values of
// every field type stored by one user and read back by another (own home,
// empty cache) by select, selectAsync, selectDistinct, export and import,
// and the result file, in time zones either side of UTC. Each value reads
// back equal, or its assignment is refused with an error that names the
// class and the field.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runner/seeded_runs.h"

namespace orv::runner {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;
using test::SessionStandIn;


constexpr const char* kRelationsSeed = ORV_FIXTURES_DIR "/relations/seed";
constexpr const char* kMainRoadSeed = ORV_SOURCE_DIR "/tools/standin/seed-main-road";

// The cases: a name, the field, the value (script code) and whether the
// assignment is refused. The writer stores one record per case named after
// it (with the run's prefix); the reader finds each by its name.
constexpr const char* kCases = R"JS(
const MB = "x".repeat(1 << 20);
const bytes = new Uint8Array(256).map((_, i) => i);
const cases = [
  ["bool true", "fBool", true], ["bool false", "fBool", false],
  ["bool one", "fBool", 1, false, true], ["bool T", "fBool", "T", false, true],
  ["int max", "fInt", 2147483647], ["int min", "fInt", -2147483648],
  ["int zero", "fInt", -0],
  ["int 2^31", "fInt", 2147483648, true], ["int 2^53", "fInt", 2 ** 53, true],
  ["int NaN", "fInt", NaN, true], ["int Infinity", "fInt", Infinity, true],
  ["large safe", "fLarge", 2 ** 53 - 1], ["large -safe", "fLarge", -(2 ** 53 - 1)],
  ["large max", "fLarge", 9223372036854775807n], ["large min", "fLarge", -9223372036854775808n],
  ["large small", "fLarge", 5], ["large NaN", "fLarge", NaN, true],
  ["large 2^63", "fLarge", 2n ** 63n, true], ["large 2^64+5", "fLarge", 2n ** 64n + 5n, true],
  ["large -2^64-1", "fLarge", -(2n ** 64n) - 1n, true], ["large 1.5", "fLarge", 1.5, true],
  ["int 1.5", "fInt", 1.5, true], ["int text 2.5", "fInt", "2.5", true],
  ["int -0.5", "fInt", -0.5, true], ["int 2^64+5", "fInt", 2n ** 64n + 5n, true],
  ["double 2^64+5", "fDouble", 2n ** 64n + 5n, true], ["int 7n", "fInt", 7n],
  ["double sum", "fDouble", 0.1 + 0.2], ["double pi", "fDouble", Math.PI],
  ["double tiny", "fDouble", 5e-324], ["double max", "fDouble", Number.MAX_VALUE],
  ["double -0", "fDouble", -0], ["double 2^53", "fDouble", 2 ** 53 + 2],
  ["float sum", "fFloat", 0.1 + 0.2], ["numeric sum", "fNumeric", 0.1 + 0.2],
  ["currency 4 decimals", "fCurrency", 1234.5678],
  ["currency 10^11", "fCurrency", 99999999999.9999],
  ["currency high", "fCurrency", 922337203685477], ["currency low", "fCurrency", -922337203685477],
  ["currency over", "fCurrency", 922337203685478, true], ["currency NaN", "fCurrency", NaN, true],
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
  ["blob every byte", "fBlob", bytes],
];
)JS";

constexpr const char* kApp = R"JS(// Stores each case as a record of Values, or (with -read) reads them back.
import * as fs from "node:fs";
import * as os from "node:os";
import * as path from "node:path";

// The writer's own floating values keep the sign of a zero (integers have
// one zero only), and the save carries it ("-0.0"); the stand-in's database
// keeps none (SQLite stores a whole REAL as an integer), so what is read
// back is compared without it.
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
// value stored before stays.
function storeValues(mode, key) {
  const stores = { localStorage, serverStorage: Environment.serverStorage };
  if (mode === "read") return { kept: stores.serverStorage.getItem(key, "default") };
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
  }
  return outcome;
}

export class Boundary extends App {
  async run() {
    const { Values } = await import("class:Values");
    const prefix = this.args.prefix;
    if (this.args.storage)
      return storeValues(this.args.storage, prefix.replace(/\W/g, "_") + "kept");
    const outcome = {};
    if (!this.args.read) {
      for (const [name, field, value, refused] of cases) {
        const r = new Values();
        r.name = prefix + name;
        try {
          r[field] = value;
        } catch (e) {
          outcome[name] = "refused: " + (e.message ?? String(e));
          continue;
        }
        // The writer's own value right after the assignment.
        const own = r[field];
        r.save();
        outcome[name] = refused ? "stored" : "written";
        if (field === "fBool" ? own !== Boolean(value) || typeof own !== "boolean"
                              : !same(value, own, field))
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
      for (const [name, field, value, refused, asTrue] of cases) {
        const r = byName.get(prefix + name);
        if (!r) {
          if (!refused) outcome[`${road} ${name}`] = "missing";
          continue;
        }
        const expected = field === "fBool" ? Boolean(value) : value;
        if (!same(expected, r[field]) ||
            (field === "fBool" && typeof r[field] !== "boolean"))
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
        if (road === "select") seen[name] = r;
      }
    }
    // Export and import into a new record of the class.
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), "values-"));
    for (const [name, field, value] of cases) {
      const r = seen[name];
      if (!r) continue;
      const dir = path.join(folder, String(Object.keys(seen).indexOf(name)));
      r.export(dir);
      const copy = new Values();
      copy.import(dir);
      const expected = field === "fBool" ? Boolean(value) : value;
      if (!same(expected, copy[field]) || typeof copy[field] !== typeof r[field])
        outcome[`import ${name}`] = "read " + show(copy[field]);
    }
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
  Append(seed + "/classes.json",
         R"({"ID": "00000000000000000000000000000306", "NAME": "VALUES_T", "JSNAME": "Values",
             "LABEL": "Values", "FLAGS": 0})");
  Append(seed + "/users.json",
         R"({"ID": "00000000000000000000000000000004", "NAME": "clerk", "password": "clerk",
             "LABEL": "Clerk"})");
  Append(seed + "/acls.json",
         R"({"CLASS": "SYS$CLASS", "ID": "00000000000000000000000000000306",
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
  for (const char* refused :
       {"int 2^31", "int 2^53", "int NaN", "int Infinity", "large NaN", "currency over",
        "currency NaN", "date 1899-12-30", "date invalid", "date 10000", "large 2^63",
        "large 2^64+5", "large -2^64-1", "large 1.5", "int 1.5", "int text 2.5", "int -0.5",
        "int 2^64+5", "double 2^64+5"}) {
    const std::string key = std::string("\"") + refused + "\":\"refused: Values.f";
    EXPECT_NE(written.find(key), std::string::npos) << refused << "\n" << written;
  }
  // The refusal names the value's type as the script has it.
  for (const char* text :
       {"\"large 2^64+5\":\"refused: Values.fLarge (Large whole number field) cannot take the "
        "bigint value 18446744073709551621: it does not fit 64 bits\"",
        "\"large 2^63\":\"refused: Values.fLarge (Large whole number field) cannot take the "
        "bigint value 9223372036854775808: it does not fit 64 bits\"",
        "\"int 1.5\":\"refused: Values.fInt (Whole number field) cannot take the number value "
        "1.5: the field holds whole numbers only\"",
        "\"int text 2.5\":\"refused: Values.fInt (Whole number field) cannot take the string "
        "value \\\"2.5\\\": the field holds whole numbers only\""}) {
    EXPECT_NE(written.find(text), std::string::npos) << text << "\n" << written;
  }
  EXPECT_EQ(written.find("changed at once"), std::string::npos) << written;
  EXPECT_EQ(written.find("\"stored\""), std::string::npos) << written;
  const std::size_t refusals = [&] {
    std::size_t n = 0;
    for (std::size_t at = written.find("refused: "); at != std::string::npos;
         at = written.find("refused: ", at + 1))
      ++n;
    return n;
  }();
  EXPECT_EQ(refusals, 19u) << written;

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
  // Another session (own home, empty cache) reads the server's value back.
  const std::string read = Run("root", {"-prefix", prefix, "-storage", "read"});
  EXPECT_NE(read.find("{\"kept\":\"earlier\"}"), std::string::npos) << read;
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
