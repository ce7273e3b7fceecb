/*
 * Forwards sorter diagnostics to Trace, so the template header needs no debug include.
 */
#include "common/topological_sort.h"

#include "rtl/debug_output.h"

namespace orv::detail {

void TraceTopologicalSort(const std::string& text) { Trace(text); }

}  // namespace orv::detail
