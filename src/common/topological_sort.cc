#include "common/topological_sort.h"

#include <cstdio>

namespace orv::detail {

void TraceTopologicalSort(const std::string& text) {
  // The debug trace: the text in single quotes, inner quotes doubled.
  std::string quoted = "'";
  for (char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  quoted += "'\n";
  std::fputs(quoted.c_str(), stderr);
}

}  // namespace orv::detail
