// Topological sort: the table of fixed cases for both sorters and a
// randomised check of the ordering rule.
#include "common/topological_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "rtl/debug_output.h"

namespace orv {
namespace {

// Elements are letters; a pair "ab" reads "a depends on b".
struct SortCase {
  // Ends up in the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  // One element per letter, in the order in which they are added.
  std::string nodes;
  std::vector<std::string> pairs;
  std::string expected;  // "cycle" when the pairs form one
};

// A dependency comes out before the element that needs it, so "ab" sorts to "ba". Many graphs
// allow several valid orders; the table fixes the exact one. For "abcd" with the pair "ab" the
// order "bacd" would obey the rule as well, yet "cdba" is expected, so a change in how ties are
// broken fails here.
const SortCase kSortCases[] = {
    {"NoNodes", "", {}, ""},
    {"NodesWithoutPairsKeepTheirOrder", "abc", {}, "abc"},
    {"Chain", "abc", {"ab", "bc"}, "cba"},
    {"ChainAddedBackwards", "abc", {"bc", "ab"}, "cba"},
    {"DependencyOnItselfAddsNothing", "ab", {"aa"}, "ab"},
    {"PairAddedTwiceSortsLikeOne", "ab", {"ab", "ab"}, "ba"},
    {"IndependentElementsComeFirst", "abcd", {"ab"}, "cdba"},
    // Levels depend on the order of the pairs, looked at from the last added.
    {"OneElementNeedsThree", "abcd", {"da", "db", "dc"}, "cbad"},
    {"Diamond", "abcde", {"ac", "bc", "cd", "ea"}, "dcbae"},
    {"DiamondPairsReversed", "abcde", {"ea", "cd", "bc", "ac"}, "dcabe"},
    {"TwoChains", "abcdef", {"ab", "cd", "ef", "bd"}, "dfbace"},
    {"TwoElementCycle", "ab", {"ab", "ba"}, "cycle"},
    {"CycleBehindAChain", "abcd", {"ab", "bc", "cd", "db"}, "cycle"},
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of SortCase. Without
// it a failing case would be printed as raw bytes.
void PrintTo(const SortCase& c, std::ostream* os) { *os << c.name; }

class SortCases : public testing::TestWithParam<SortCase> {};

TEST_P(SortCases, Unnamed) {
  const SortCase& c = GetParam();
  // The sorter is given equality only, neither an order nor a hash, so this function alone decides
  // which node an element belongs to.
  TTopologicalSort<char> sorter([](char left, char right) { return left == right; });
  sorter.ReserveNodes(static_cast<int>(c.nodes.size()));
  // All nodes go in before the pairs, because a dependency on an element not yet added is an
  // assertion failure.
  for (char node : c.nodes) sorter.AddNode(node);
  for (const auto& pair : c.pairs) sorter.AddDependency(pair[0], pair[1]);
  std::vector<char> output = {'>'};  // Sort appends
  if (c.expected == "cycle") {
    try {
      sorter.Sort(output);
      // FAIL records the failure and returns from the test, so the checks after the catch run only
      // once the exception has been seen.
      FAIL() << "no cycle reported";
    } catch (const EAssertionFailed& e) {
      // Only the beginning is compared, since the dependencies that are left follow it and differ
      // from case to case.
      EXPECT_TRUE(std::string(e.what()).starts_with(
          "Cycle (circular dependency) detected, cannot sort further. Dependencies left:\r\n"))
          << e.what();
    }
    EXPECT_FALSE(sorter.CanBeSorted());
    // A failed sort leaves the caller's list as it was, with nothing of a partial order added.
    EXPECT_EQ(std::string(output.begin(), output.end()), ">");
    return;
  }
  sorter.Sort(output);
  EXPECT_TRUE(sorter.CanBeSorted());
  EXPECT_EQ(std::string(output.begin(), output.end()), ">" + c.expected);
}

TEST_P(SortCases, Named) {
  const SortCase& c = GetParam();
  TNamedTopologicalSort<char> sorter;
  // AddNode returns true for a name that is new, which holds here because no letter occurs twice
  // in a case.
  for (char node : c.nodes) EXPECT_TRUE(sorter.AddNode(std::string(1, node), node));
  // Both sorters get nodes and pairs in the same order and share one expected text, so the table
  // also checks that they break ties alike.
  for (const auto& pair : c.pairs) sorter.AddDependency(pair.substr(0, 1), pair.substr(1, 1));
  std::vector<char> output;
  if (c.expected == "cycle") {
    try {
      sorter.Sort(output);
      FAIL() << "no cycle reported";
    } catch (const Exception& e) {
      // This sorter reports a cycle with a fixed text and no list of dependencies, so the whole
      // message is compared.
      EXPECT_STREQ(e.what(), "Cycle (circular dependency) detected, cannot sort further!");
    }
    EXPECT_FALSE(sorter.CanBeSorted());
    EXPECT_TRUE(output.empty());
    return;
  }
  sorter.Sort(output);
  EXPECT_TRUE(sorter.CanBeSorted());
  EXPECT_EQ(std::string(output.begin(), output.end()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, SortCases, testing::ValuesIn(kSortCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(TopologicalSort, DependencyOnAMissingNodeIsAnAssertionFailure) {
  TTopologicalSort<int> sorter([](int left, int right) { return left == right; });
  sorter.AddNode(1);
  // Node 2 is missing in both rounds, first as the dependency and then as the dependent element,
  // so each end of a pair is checked.
  for (auto [element, dependsOn] : {std::pair{1, 2}, std::pair{2, 1}}) {
    try {
      sorter.AddDependency(element, dependsOn);
      FAIL() << "no assertion failure";
    } catch (const EAssertionFailed& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("First add node and than its dependencies ("))
          << e.what();
    }
  }
}

TEST(TopologicalSort, EqualElementReplacesTheNodesElement) {
  // Elements are (key, payload); nodes are told apart by key only.
  using Element = std::pair<int, char>;
  TTopologicalSort<Element> sorter(
      [](const Element& left, const Element& right) { return left.first == right.first; });
  // The third call finds key 1 again and replaces its element, so there are two nodes and not
  // three. The pair is given with the payload '?' to show that it is looked up by key alone and
  // does not overwrite what is stored: 'c' still comes out.
  sorter.AddNode({1, 'a'});
  sorter.AddNode({2, 'b'});
  sorter.AddNode({1, 'c'});
  sorter.AddDependency({1, '?'}, {2, '?'});
  std::vector<Element> output;
  sorter.Sort(output);
  EXPECT_EQ(output, (std::vector<Element>{{2, 'b'}, {1, 'c'}}));
}

// Sorting uses up the pairs. The first run gives "cba" because a needs b; the second appends
// "abc", the order in which the nodes were added, as if no pair were left. A sorter therefore has
// to be filled again before another sort can be relied on.
TEST(TopologicalSort, SecondSortAppendsEveryElementInStorageOrder) {
  TTopologicalSort<char> sorter([](char left, char right) { return left == right; });
  for (char node : std::string("abc")) sorter.AddNode(node);
  sorter.AddDependency('a', 'b');
  sorter.AddDependency('a', 'c');
  // With this pair gone only "a needs b" remains, which leaves c independent and puts it first.
  sorter.DelDependency('a', 'c');
  sorter.DelDependency('a', 'z');  // unknown: nothing happens
  std::vector<char> output;
  sorter.Sort(output);
  EXPECT_EQ(std::string(output.begin(), output.end()), "cba");
  sorter.Sort(output);
  EXPECT_EQ(std::string(output.begin(), output.end()), "cbaabc");
}

TEST(NamedTopologicalSort, LaterElementUnderTheSameNameWins) {
  TNamedTopologicalSort<std::string> sorter;
  EXPECT_TRUE(sorter.AddNode("x", "first"));
  // The result is false for a known name, but the element is replaced all the same.
  EXPECT_FALSE(sorter.AddNode("x", "second"));
  EXPECT_TRUE(sorter.AddNode("X", "other"));  // letter case counts
  std::vector<std::string> output;
  sorter.Sort(output);
  EXPECT_EQ(output, (std::vector<std::string>{"second", "other"}));
}

// Elements are compared with the whole output, including what was there before the sort: "own" is
// not added again, and "shared" comes out once although two names carry it.
TEST(NamedTopologicalSort, ElementAlreadyInTheOutputIsNotRepeated) {
  TNamedTopologicalSort<std::string> sorter;
  sorter.AddNode("a", "shared");
  sorter.AddNode("b", "shared");
  sorter.AddNode("c", "own");
  std::vector<std::string> output = {"own"};
  sorter.Sort(output);
  EXPECT_EQ(output, (std::vector<std::string>{"own", "shared"}));
}

// Unlike the other sorter, this one does not throw for an unknown name, whether it is the
// dependency or the dependent element. It writes a debug line and drops the pair.
TEST(NamedTopologicalSort, UnknownNameIsTracedAndAddsNothing) {
  TNamedTopologicalSort<char> sorter;
  sorter.AddNode("a", 'a');
  sorter.AddNode("b", 'b');
  std::string trace;
  // The handler is shared by the whole program and refers to the local trace, so the previous one
  // must be put back before the test ends; otherwise later output would go to a destroyed string.
  const TDebugOutputHandler previous =
      SetDebugOutputHandler([&trace](std::string_view text) { (trace += text) += '\n'; });
  sorter.AddDependency("a", "it's missing");
  sorter.AddDependency("gone", "b");
  SetDebugOutputHandler(previous);
  // The text is compared exactly as the sorter writes it: each message stands in single quotes,
  // and the quote inside "it's" is doubled.
  EXPECT_EQ(trace,
            "'NamedTopologicalSort error: it''s missing node noes not exist'\n"
            "'NamedTopologicalSort error: gone node noes not exist'\n");
  std::vector<char> output;
  sorter.Sort(output);
  EXPECT_EQ(std::string(output.begin(), output.end()), "ab");
}

// A random acyclic graph: element i may depend only on elements placed before
// it in a hidden ranking. Nodes and pairs are added in random orders, some
// pairs twice.
struct RandomGraph {
  // The order matters in both lists, since it decides between equally valid results.
  std::vector<int> nodes;
  std::vector<std::pair<int, int>> pairs;
};

RandomGraph MakeGraph(std::mt19937& random) {
  // Every draw comes from the one generator, so a seed fixes the whole graph. The distributions
  // and shuffles are not the same in every standard library, so a seed repeats a graph only with
  // the same one.
  const int count = std::uniform_int_distribution<int>(1, 40)(random);
  std::vector<int> rank(count);
  std::iota(rank.begin(), rank.end(), 0);
  // The ranking is shuffled apart from the node list below, so the order of adding gives no hint
  // of the right result.
  std::shuffle(rank.begin(), rank.end(), random);
  RandomGraph graph;
  graph.nodes.resize(count);
  std::iota(graph.nodes.begin(), graph.nodes.end(), 0);
  std::shuffle(graph.nodes.begin(), graph.nodes.end(), random);
  std::bernoulli_distribution edge(0.15);
  for (int a = 0; a < count; ++a) {
    for (int b = 0; b < count; ++b) {
      // Every pair points from a higher rank to a lower one, so following dependencies must end
      // and no cycle can arise.
      if (rank[b] < rank[a] && edge(random)) graph.pairs.push_back({a, b});
    }
  }
  // The count is taken before the list grows. A fifth of the pairs, rounded down, is repeated: 11
  // pairs get 2 repeats, fewer than 5 get none. The shuffle then separates the repeats from their
  // originals.
  const std::size_t distinct = graph.pairs.size();
  for (std::size_t i = 0; i < distinct / 5; ++i) graph.pairs.push_back(graph.pairs[i]);
  std::shuffle(graph.pairs.begin(), graph.pairs.end(), random);
  return graph;
}

// A fresh sorter is built on every call, because a second Sort on the same one would ignore the
// pairs.
std::vector<int> SortUnnamed(const RandomGraph& graph) {
  TTopologicalSort<int> sorter([](int left, int right) { return left == right; });
  sorter.ReserveNodes(static_cast<int>(graph.nodes.size()));
  for (int node : graph.nodes) sorter.AddNode(node);
  for (auto [a, b] : graph.pairs) sorter.AddDependency(a, b);
  std::vector<int> output;
  sorter.Sort(output);
  return output;
}

std::string NodeName(int node) {
  std::string name = "n";
  name += std::to_string(node);
  return name;
}

// Adds nodes and pairs in the same order as SortUnnamed, without which the two results could not
// be compared element by element.
std::vector<int> SortNamed(const RandomGraph& graph) {
  TNamedTopologicalSort<int> sorter;
  for (int node : graph.nodes) sorter.AddNode(NodeName(node), node);
  for (auto [a, b] : graph.pairs) sorter.AddDependency(NodeName(a), NodeName(b));
  std::vector<int> output;
  sorter.Sort(output);
  return output;
}

TEST(TopologicalSort, RandomGraphsComeOutInDependencyOrder) {
  // Fixed seeds make a failure repeatable, and each message names the seed to run again.
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::mt19937 random(seed);
    const RandomGraph graph = MakeGraph(random);
    const std::vector<int> output = SortUnnamed(graph);

    // Checked before the order: the elements are 0 to n - 1, so a sorted copy must equal that
    // range. The position map below keeps only the last place of an element and would hide a
    // duplicate.
    std::vector<int> sorted = output;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> all(graph.nodes.size());
    std::iota(all.begin(), all.end(), 0);
    ASSERT_EQ(sorted, all) << "seed " << seed << ": not every element once";

    std::map<int, int> position;
    for (std::size_t i = 0; i < output.size(); ++i) position[output[i]] = static_cast<int>(i);
    for (auto [a, b] : graph.pairs) {
      // In a pair (a, b) a needs b, so b must have the smaller position.
      ASSERT_LT(position[b], position[a]) << "seed " << seed << ": " << a << " before " << b;
    }

    ASSERT_EQ(SortUnnamed(graph), output) << "seed " << seed << ": same input, other output";
    // Stricter than the ordering rule: both sorters must choose the same order among all valid
    // ones.
    ASSERT_EQ(SortNamed(graph), output) << "seed " << seed << ": sorters disagree";
  }
}

}  // namespace
}  // namespace orv
