orv_test(schema_verify_standin
  SOURCES
    schema_verify_standin_test.cc
  LIBS orv_communication)
