orv_test(wire_values
  SOURCES
    wire_values/types_test.cc
    wire_values/parameters_test.cc
    wire_values/named_properties_test.cc
    wire_values/data_test.cc
    wire_values/data_streams_test.cc
    wire_values/data_json_reader_test.cc
  LIBS orv_common)
