orv_test(foundation_core
  SOURCES
    interfaced_object_test.cc
    lightweight_mrew_test.cc
    lists_test.cc
    containers_test.cc
    exceptions_test.cc
    topological_sort_test.cc
  LIBS orv_common)
