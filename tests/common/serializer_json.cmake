orv_test(serializer_json
  SOURCES
    serializer_fakes.cc
    json_test.cc
    property_table_test.cc
    serializer_walk_test.cc
    serializer_json_test.cc
  LIBS orv_common)
