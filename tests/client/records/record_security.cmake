orv_test(record_security
  SOURCES
    ../fake_session.cc
    record_security/record_security_test.cc
    record_security/record_security_standin_test.cc
    record_security/record_security_records_test.cc
  LIBS orv_session orv_records orv_communication)
