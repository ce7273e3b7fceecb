orv_test(datadef_attributes
  SOURCES
    datadef_attributes/attributes_test.cc
    datadef_attributes/attribute_lists_test.cc
  LIBS orv_common)
