orv_test(wire_connection_timer
  SOURCES
    thread_timer_test.cc
  LIBS orv_communication)
