orv_test(query_prepare
  SOURCES
    data/query_prepare_test.cc
  LIBS orv_common)
