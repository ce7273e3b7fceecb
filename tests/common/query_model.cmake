orv_test(query_model
  SOURCES
    query_model/statements_test.cc
    query_model/building_test.cc
    query_model/parameters_test.cc
  LIBS orv_common)
