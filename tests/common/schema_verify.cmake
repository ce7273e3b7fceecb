orv_test(schema_verify
  SOURCES
    schema_verify/verify_test.cc
    schema_verify/difference_test.cc
  LIBS orv_common)
