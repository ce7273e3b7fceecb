orv_test(session_metadata
  SOURCES
    session_metadata_requests_test.cc
    session_metadata_test.cc
  LIBS orv_communication)
