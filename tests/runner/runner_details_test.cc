// orvandel.command as a process against the stand-in with a seed made from
// the relations seed: the master class PURCHASES has, before its detail
// "items" (PURCHASE_LINES), a detail of a class only demo may read
// (SECRETS, "secrets"), an unnamed detail of SUPPLIERS, a detail "templates"
// (SYS$OCR) and a second dependency of that name. An application adds an item through
// the generated collection and saves; the other user reads the purchase back
// in a run of its own. demo and clerk differ only in SECRETS, so each sees
// another set of details before "items"; guest may run the applications but
// not read the class of applications.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "communication/child_process.h"
#include "communication/session_test_support.h"
#include "rtl/scratch_dir.h"
#include "runner/runner.h"
#include "runner/seed_files.h"
#include "runner/seeded_runs.h"

namespace orv::runner {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;
using test::SessionStandIn;

constexpr const char* kRelationsSeed = ORV_FIXTURES_DIR "/relations/seed";
constexpr const char* kMainRoadSeed = ORV_SOURCE_DIR "/tools/standin/seed-main-road";
constexpr const char* kBom = "\xEF\xBB\xBF";

constexpr const char* kApp = R"JS(// Writes a purchase with one item through the generated detail collection,
// or (with -read) reads back the items of the purchase of that name.
export class Details extends App {
  async run() {
    const { Purchase } = await import("class:Purchase");
    const { Supplier } = await import("class:Supplier");
    const { PurchaseLine, PurchaseLines } = await import("class:PurchaseLine");
    if (this.args.read) {
      const lines = PurchaseLine.where(PurchaseLine.name, WhereOperator.Equal, "Bolt")
        .select(PurchaseLine.name, PurchaseLine.qty, PurchaseLine.order);
      const items = [];
      for (let i = 0; i < lines.length; i++)
        if (lines[i].order?.name === this.args.name)
          items.push(lines[i].name + " x" + lines[i].qty);
      return { items, suppliers: Supplier.select(Supplier.name).length };
    }
    const p = new Purchase();
    p.name = this.args.name;
    const items = p.items;
    const line = items.add();
    line.name = "Bolt";
    line.qty = 3;
    p.save();
    return { items: items instanceof PurchaseLines, line: line instanceof PurchaseLine,
             details: ["secrets", "templates", "items", ""].filter((name) => name in p) };
  }
}
)JS";

// The relations seed with SECRETS, clerk, the runner and the application.
void ComposeSeed(const std::string& seed) {
  fs::copy(kRelationsSeed, seed, fs::copy_options::recursive);
  fs::create_directories(seed + "/files/System.Runner");
  fs::copy_file(std::string(kMainRoadSeed) + "/files/System.Runner/index.mjs",
                seed + "/files/System.Runner/index.mjs");
  WriteBytes(seed + "/files/Tests.Details/index.mjs", kApp);
  std::string secrets = ReadBytes(seed + "/classes/SUPPLIERS.def");
  for (auto [from, to] : {std::pair{"SUPPLIERS", "SECRETS"}, std::pair{"Supplier", "Secret"}})
    for (std::size_t at = secrets.find(from); at != std::string::npos; at = secrets.find(from, at))
      secrets.replace(at, std::string(from).size(), to);
  WriteBytes(seed + "/classes/SECRETS.def", secrets);
  Append(seed + "/classes.json",
         R"({"ID": "00000000000000000000000000000305", "NAME": "SECRETS", "JSNAME": "Secret",
             "LABEL": "Secrets", "FLAGS": 0})");
  Append(seed + "/users.json",
         R"({"ID": "00000000000000000000000000000004", "NAME": "clerk", "password": "clerk",
             "LABEL": "Clerk"},
            {"ID": "00000000000000000000000000000005", "NAME": "guest", "password": "guest",
             "LABEL": "Guest"},
            {"ID": "00000000000000000000000000000006", "NAME": "outsider",
             "password": "outsider", "LABEL": "Outsider"})");
  // clerk has demo's rights on every class but SECRETS.
  Replace(seed + "/acls.json", "demo:c,w,d,f;viewer:r", "demo:c,w,d,f;viewer:r;clerk:c,w,d,f");
  Replace(seed + "/acls.json", "\"demo:x\"", "\"demo:x;clerk:x\"");
  Replace(seed + "/acls.json", "\"demo:r\"", "\"demo:r;clerk:r;outsider:r\"");
  Append(seed + "/acls.json",
         R"({"CLASS": "SYS$CLASS", "ID": "00000000000000000000000000000305",
             "ACL": "demo:c,w,d,f"},
            {"CLASS": "SYS$APP", "ID": "00000000000000000000000000100000",
             "ACL": "demo:x;clerk:x;guest:x;outsider:x"},
            {"CLASS": "SYS$APP", "ID": "00000000000000000000000000810200",
             "ACL": "demo:x;clerk:x;guest:x;outsider:x"})");
  Append(seed + "/records.json",
         R"({"CLASS": "SYS$APP", "ID": "00000000000000000000000000100000",
             "fields": {"NAME": "System.Runner", "LABEL": "Runner", "TYP": "A"},
             "files": [{"name": "index.mjs", "path": "files/System.Runner/index.mjs"}]},
            {"CLASS": "SYS$APP", "ID": "00000000000000000000000000810200",
             "fields": {"NAME": "Tests.Details", "LABEL": "Details", "TYP": "A"},
             "files": [{"name": "index.mjs", "path": "files/Tests.Details/index.mjs"}]})");
  // The classes that depend on PURCHASES, in this order.
  WriteBytes(seed + "/dependencies.json", R"([
 {"CLASS_NAME": "SECRETS", "FIELD_NAME": "NO", "REF_CLASS_NAME": "PURCHASES",
  "REF_FIELD_NAME": "ID", "REF_TYPE": 1, "POS": 1, "LABEL": "Secrets", "JS": "secrets"},
 {"CLASS_NAME": "SUPPLIERS", "FIELD_NAME": "NO", "REF_CLASS_NAME": "PURCHASES",
  "REF_FIELD_NAME": "ID", "REF_TYPE": 1, "POS": 2, "LABEL": "Unnamed", "JS": ""},
 {"CLASS_NAME": "SYS$OCR", "FIELD_NAME": "NAME", "REF_CLASS_NAME": "PURCHASES",
  "REF_FIELD_NAME": "ID", "REF_TYPE": 1, "POS": 3, "LABEL": "Templates", "JS": "templates"},
 {"CLASS_NAME": "PURCHASE_LINES", "FIELD_NAME": "NAME", "REF_CLASS_NAME": "PURCHASES",
  "REF_FIELD_NAME": "ID", "REF_TYPE": 1, "POS": 4, "LABEL": "Again", "JS": "templates"},
 {"CLASS_NAME": "PURCHASE_LINES", "FIELD_NAME": "PURCHASE_ID", "REF_CLASS_NAME": "PURCHASES",
  "REF_FIELD_NAME": "ID", "REF_TYPE": 1, "POS": 5, "LABEL": "Items", "JS": "items"},
 {"CLASS_NAME": "PURCHASES", "FIELD_NAME": "SUPPLIER", "REF_CLASS_NAME": "SUPPLIERS",
  "REF_FIELD_NAME": "ID", "REF_TYPE": 0, "POS": 6, "LABEL": "Customer", "JS": "customer"}
])");
}

class RunnerDetailsTest : public ComposedSeedTest<ComposeSeed> {
 protected:
  // Runs Tests.Details as the user with its own home; the result, or
  // "failed: " and the error text.
  std::string Run(const std::string& user, const std::vector<std::string>& more) const {
    return seeded::RunApplication(*server_, "Tests.Details", user, more);
  }
};

// Each user's collection "items" is the items list whatever details come
// before it for that user; the other user reads the saved item back, and
// no supplier was added.
TEST_F(RunnerDetailsTest, EachDetailWritesToItsOwnClassAndTheOtherUserReadsItBack) {
  struct Case {
    const char* writer;
    const char* reader;
    const char* details;
  };
  const Case cases[] = {
      {"demo", "clerk", R"(["secrets","templates","items"])"},
      {"clerk", "demo", R"(["templates","items"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writer);
    const std::string name = std::string("Order of ") + c.writer;
    EXPECT_EQ(Run(c.writer, {"-name", name}),
              std::string(kBom) + R"({"items":true,"line":true,"details":)" +
                  c.details + "}");
    EXPECT_EQ(Run(c.reader, {"-name", name, "-read", "1"}),
              std::string(kBom) + R"({"items":["Bolt x3"],"suppliers":2})");
  }
}

// guest may run the applications but not read the class of applications:
// the run fails naming that right, not as a script that finds no App.
TEST_F(RunnerDetailsTest, WithoutTheClassOfApplicationsTheRunNamesTheMissingRight) {
  const std::string outcome = Run("guest", {"-name", "Order of guest"});
  EXPECT_TRUE(outcome.starts_with("failed: ")) << outcome;
  EXPECT_NE(outcome.find("The user guest lacks the right \"r\" on the data class SYS$APP (App)"),
            std::string::npos)
      << outcome;
  EXPECT_EQ(outcome.find("App is not defined"), std::string::npos) << outcome;
}

// outsider may read the class of applications but not run the container
// application every context imports: the report names that right.
TEST_F(RunnerDetailsTest, AMissingRightOnASystemApplicationIsNamed) {
  const std::string outcome = Run("outsider", {"-name", "Order of outsider"});
  EXPECT_NE(outcome.find("Cannot import System.Internals.Container. The user outsider lacks the "
                         "right \"x\" on the application System.Internals.Container."),
            std::string::npos)
      << outcome;
  EXPECT_EQ(outcome.find("Module System.Internals.Container does not exist"), std::string::npos)
      << outcome;
}

}  // namespace
}  // namespace orv::runner
