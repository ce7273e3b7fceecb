// The argument vector node starts with, from the program's own arguments.
#include <gtest/gtest.h>

#include "node_arguments.h"

namespace orv::bridge {
namespace {

// Six arguments that must open the vector whatever the program was given. The vectors are compared
// whole, so the order counts too.
const std::vector<std::string> kFixedHead = {
    "Orvandel",           "--title=Orvandel",       "--expose-gc",
    "--expose-internals", "--allow-natives-syntax", "--experimental-vm-modules"};

// Puts `middle` between the fixed head and the closing snapshot switch. An empty `middle` gives
// seven arguments, which is what an unrestricted start must produce.
std::vector<std::string> Expected(std::vector<std::string> middle) {
  std::vector<std::string> out = kFixedHead;
  out.insert(out.end(), middle.begin(), middle.end());
  out.emplace_back("--no-node-snapshot");
  return out;
}

// `args` are the program's own words in their original case. `middle` lists reads before writes,
// even where `args` has a write first.
struct Case {
  const char* name;
  std::vector<const char*> args;
  std::vector<std::string> reads, writes, middle;
};

TEST(BridgeNodeArguments, SwitchTable) {
  const Case cases[] = {
      {"nothing", {}, {}, {}, {}},
      {"other arguments never reach node", {"-server", "x", "run.js"}, {}, {}, {}},
      {"-ide in any case", {"-IDE", "-Ide", "-ide"}, {}, {}, {}},
      {"read switch keeps the folder's case",
       {"-Allow-FS-Read", "/Data/In"},
       {"/Data/In"},
       {},
       {"--permission", "--allow-fs-read=/Data/In"}},
      {"a longer word still counts",
       {"-allow-fs-readonly", "/r"},
       {"/r"},
       {},
       {"--permission", "--allow-fs-read=/r"}},
      {"read switch last has no folder", {"x", "-allow-fs-read"}, {}, {}, {}},
      {"reads then writes in order",
       {"-allow-fs-write", "/w1", "-allow-fs-read", "/r1", "-allow-fs-read", "/r2"},
       {"/r1", "/r2"},
       {"/w1"},
       {"--permission", "--allow-fs-read=/r1", "--allow-fs-read=/r2", "--allow-fs-write=/w1"}},
      {"the folder is taken even when it looks like a switch",
       {"-allow-fs-read", "-ide"},
       {"-ide"},
       {},
       {"--permission", "--allow-fs-read=-ide"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NodeArguments result = BuildNodeArguments(int(c.args.size()), c.args.data());
    EXPECT_EQ(result.read_folders, c.reads);
    EXPECT_EQ(result.write_folders, c.writes);
    // One folder of either kind is enough to restrict. A read switch with no word after it yields
    // no folder, so the start stays unrestricted and `middle` has no "--permission".
    EXPECT_EQ(result.restricted(), !c.reads.empty() || !c.writes.empty());
    EXPECT_EQ(result.argv, Expected(c.middle));
  }
}

}  // namespace
}  // namespace orv::bridge
