orv_test(session_records
  SOURCES
    session_records_requests_test.cc
    session_records_query_test.cc
    session_records_documents_test.cc
  LIBS orv_communication)
