orv_test(wire_connection
  SOURCES
    wire_connection_test.cc
    json_object_reader_test.cc
  LIBS orv_communication)
