#pragma once
// Orders elements so that each comes after the elements it depends on.
// TTopologicalSort<T> tells nodes apart by an equality of elements,
// TNamedTopologicalSort<T> by a name. The order among independent elements is
// fixed by the algorithm, so the same input always gives the same output.
//
//   TTopologicalSort<TRecord*> sorter(SameRecord);
//   sorter.ReserveNodes(count);
//   for (auto* r : records) sorter.AddNode(r);
//   for (auto [r, needed] : pairs) sorter.AddDependency(r, needed);
//   sorter.Sort(ordered);
//
// Every lookup is a linear scan: the sorter serves lists of a few hundred
// elements, with the node storage reserved once for the known count.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "rtl/exception.h"
#include "rtl/object.h"

namespace orv {

namespace detail {

// Sends a diagnostic of the named sorter to the debug trace.
void TraceTopologicalSort(const std::string& text);

// Nodes, dependency pairs and the level algorithm that both sorters share.
// TNode has the fields Order (the level; -1 while not placed) and Element.
template <class TNode>
class TTopologicalSortBase : public TObject {
 public:
  struct RDepGraph {
    std::int32_t Node;       // position of the dependent node
    std::int32_t DependsOn;  // position of the node it depends on
  };

  bool CanBeSorted() const { return _CanBeSorted; }

  // Sets the node storage to that many zeroed entries (nodes already added
  // are kept). Called before the first node is added.
  void ReserveNodes(int count) {
    _Nodes.resize(std::max<std::size_t>(static_cast<std::size_t>(std::max(count, 0)), _NodeCount));
    std::fill(_Nodes.begin() + _NodeCount, _Nodes.end(), TNode{});
  }

 protected:
  std::int32_t AppendNode(TNode node) {
    if (static_cast<std::size_t>(_NodeCount) >= _Nodes.size()) _Nodes.resize(_NodeCount + 1);
    _Nodes[_NodeCount] = std::move(node);
    return _NodeCount++;
  }

  int FindPair(std::int32_t node, std::int32_t dependsOn) const {
    for (std::size_t i = 0; i < _DependencyGraph.size(); ++i) {
      if (_DependencyGraph[i].Node == node && _DependencyGraph[i].DependsOn == dependsOn) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  void AddPair(std::int32_t node, std::int32_t dependsOn) {
    _DependencyGraph.push_back({node, dependsOn});
  }

  void DelPair(std::int32_t node, std::int32_t dependsOn) {
    if (node < 0 || dependsOn < 0) return;
    const int pair = FindPair(node, dependsOn);
    if (pair >= 0) RemovePair(pair);
  }

  // Gives every node its level; false when the remaining pairs form a cycle
  // (they and the levels found so far stay as they are).
  bool AssignLevels() {
    _CanBeSorted = true;
    std::int32_t k = 0;
    bool removed;
    do {
      // Nodes that no remaining pair names take the current level.
      for (std::int32_t n = 0; n < _NodeCount; ++n) {
        if (!IsNamedByPair(n)) Place(n, k);
      }
      ++k;
      removed = false;
      // A pair whose depends-on node depends on nothing that remains is
      // resolved; that node takes the current level.
      for (int p = static_cast<int>(_DependencyGraph.size()) - 1; p >= 0; --p) {
        const std::int32_t dependsOn = _DependencyGraph[p].DependsOn;
        if (!IsDependent(dependsOn)) {
          RemovePair(p);
          Place(dependsOn, k);
          removed = true;
        }
        ++k;
      }
      ++k;
    } while (removed);
    if (!_DependencyGraph.empty()) _CanBeSorted = false;
    return _CanBeSorted;
  }

  // The node positions by rising level, nodes of equal level in the order
  // they were added.
  std::vector<std::int32_t> NodesInLevelOrder() const {
    std::vector<std::int32_t> order(static_cast<std::size_t>(_NodeCount));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [this](std::int32_t a, std::int32_t b) {
      return _Nodes[a].Order < _Nodes[b].Order;
    });
    return order;
  }

  std::vector<TNode> _Nodes;  // may be longer than _NodeCount after a reservation
  std::int32_t _NodeCount = 0;
  std::vector<RDepGraph> _DependencyGraph;  // the pairs still to be resolved
  bool _CanBeSorted = false;

 private:
  void Place(std::int32_t node, std::int32_t level) {
    if (_Nodes[node].Order == -1 || _Nodes[node].Order > level) _Nodes[node].Order = level;
  }

  bool IsDependent(std::int32_t node) const {
    return std::any_of(_DependencyGraph.begin(), _DependencyGraph.end(),
                       [node](const RDepGraph& pair) { return pair.Node == node; });
  }

  bool IsNamedByPair(std::int32_t node) const {
    return std::any_of(
        _DependencyGraph.begin(), _DependencyGraph.end(),
        [node](const RDepGraph& p) { return p.Node == node || p.DependsOn == node; });
  }

  void RemovePair(int position) {
    const int last = static_cast<int>(_DependencyGraph.size()) - 1;
    if (position > last) {
      throw Exception("Tried to delete index " + std::to_string(position) +
                      " while the maximum index was " + std::to_string(last));
    }
    _DependencyGraph.erase(_DependencyGraph.begin() + position);
  }
};

template <class T>
struct RNodeIndex {
  std::int32_t Order = 0;  // the node's level; -1 while not placed
  T Element{};
};

template <class T>
struct RNamedNodeIndex {
  std::string Name;
  std::int32_t Order = 0;
  T Element{};
};

}  // namespace detail

template <class T>
class TTopologicalSort : public detail::TTopologicalSortBase<detail::RNodeIndex<T>> {
  using Base = detail::TTopologicalSortBase<detail::RNodeIndex<T>>;

 public:
  // Decides whether two elements are the same node.
  using TComparison = std::function<bool(const T& left, const T& right)>;
  // For callers that gather dependencies: the elements an element depends on.
  using TGetDependencies = std::function<std::vector<T>(const T& element)>;

  explicit TTopologicalSort(TComparison comparison) : _Comparison(std::move(comparison)) {}

  // An element equal to a node's replaces that node's element in place.
  void AddNode(const T& element) {
    const std::int32_t node = IndexOfNode(element);
    if (node >= 0) {
      this->_Nodes[node].Element = element;
    } else {
      this->AppendNode({-1, element});
    }
  }

  // Both elements must be nodes already (EAssertionFailed otherwise). An
  // element's dependency on itself adds nothing; a pair may be added twice.
  void AddDependency(const T& element, const T& dependsOn) {
    const std::int32_t node = IndexOfNode(element);
    Assert(node >= 0, "First add node and than its dependencies");
    const std::int32_t needed = IndexOfNode(dependsOn);
    Assert(needed >= 0, "First add node and than its dependencies");
    if (_Comparison(element, dependsOn)) return;
    this->AddPair(node, needed);
  }

  // Removes the first occurrence of the pair, when there is one.
  void DelDependency(const T& element, const T& dependsOn) {
    this->DelPair(IndexOfNode(element), IndexOfNode(dependsOn));
  }

  // Appends the elements in dependency order (the output is not cleared).
  // Consumes the pairs. A cycle raises EAssertionFailed and appends nothing.
  void Sort(std::vector<T>& output) {
    if (!this->AssignLevels()) {
      RaiseAssertionFailed(
          "Cycle (circular dependency) detected, cannot sort further. "
          "Dependencies left:\r\n");
    }
    for (std::int32_t node : this->NodesInLevelOrder())
      output.push_back(this->_Nodes[node].Element);
  }

 private:
  std::int32_t IndexOfNode(const T& element) const {
    for (std::int32_t i = 0; i < this->_NodeCount; ++i) {
      if (_Comparison(this->_Nodes[i].Element, element)) return i;
    }
    return -1;
  }

  TComparison _Comparison;
};

template <class T>
class TNamedTopologicalSort : public detail::TTopologicalSortBase<detail::RNamedNodeIndex<T>> {
  using Base = detail::TTopologicalSortBase<detail::RNamedNodeIndex<T>>;

 public:
  using TGetName = std::function<std::string(const T& element)>;
  using TGetDependencyNames = std::function<std::vector<std::string>(const T& element)>;

  // Names compare exactly, letter case counts. A known name gets the new
  // element and the result is false.
  bool AddNode(const std::string& name, const T& element) {
    const std::int32_t node = IndexOfNode(name);
    if (node >= 0) {
      this->_Nodes[node].Element = element;
      return false;
    }
    this->AppendNode({name, -1, element});
    return true;
  }

  // An unknown name is traced and adds nothing; so does a name's dependency
  // on itself.
  void AddDependency(const std::string& name, const std::string& dependsOnName) {
    const std::int32_t node = IndexOfNode(name);
    if (node < 0) TraceMissing(name);
    const std::int32_t needed = IndexOfNode(dependsOnName);
    if (needed < 0) TraceMissing(dependsOnName);
    if (node >= 0 && needed >= 0 && name != dependsOnName) this->AddPair(node, needed);
  }

  void DelDependency(const std::string& name, const std::string& dependsOnName) {
    this->DelPair(IndexOfNode(name), IndexOfNode(dependsOnName));
  }

  // As TTopologicalSort::Sort, except that a cycle raises a general error and
  // an element the output already holds is not appended again.
  void Sort(std::vector<T>& output) {
    if (!this->AssignLevels()) {
      throw Exception("Cycle (circular dependency) detected, cannot sort further!");
    }
    for (std::int32_t node : this->NodesInLevelOrder()) {
      const T& element = this->_Nodes[node].Element;
      if (std::find(output.begin(), output.end(), element) == output.end()) {
        output.push_back(element);
      }
    }
  }

 private:
  std::int32_t IndexOfNode(const std::string& name) const {
    for (std::int32_t i = 0; i < this->_NodeCount; ++i) {
      if (this->_Nodes[i].Name == name) return i;
    }
    return -1;
  }

  static void TraceMissing(const std::string& name) {
    detail::TraceTopologicalSort("NamedTopologicalSort error: " + name + " node noes not exist");
  }
};

}  // namespace orv
