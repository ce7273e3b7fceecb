orv_test(record_security
  SOURCES
    ../fake_session.cc
    record_security/record_security_test.cc
  LIBS orv_session orv_records)
