orv_test(datadef_filters
  SOURCES
    datadef_filters/condition_test.cc
    datadef_filters/presentation_test.cc
    datadef_filters/security_test.cc
  LIBS orv_common)
