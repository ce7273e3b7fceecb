orv_test(schema_model
  SOURCES
    schema_model/model_test.cc
    schema_model/class_schema_test.cc
    schema_model/normalized_fields_test.cc
  LIBS orv_common)
