orv_test(schema_model
  SOURCES
    schema_model/model_test.cc
  LIBS orv_common)
