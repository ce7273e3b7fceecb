orv_test(datadef_classes
  SOURCES
    datadef_classes/class_definition_test.cc
    datadef_classes/class_fields_test.cc
    datadef_classes/class_utils_test.cc
    datadef_classes/install_data_test.cc
  LIBS orv_common)
