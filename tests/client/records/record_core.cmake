orv_test(record_core
  SOURCES
    record_core/record_state_test.cc
    record_core/record_events_test.cc
    record_core/record_lists_test.cc
    record_core/record_streams_test.cc
  LIBS orv_records)
