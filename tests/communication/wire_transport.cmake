orv_test(wire_transport
  SOURCES
    wire_transport_test.cc
  LIBS orv_communication)
