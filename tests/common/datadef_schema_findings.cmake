orv_test(datadef_schema_findings
  SOURCES
    datadef_schema_findings/schema_verifies_test.cc
  LIBS orv_common)
