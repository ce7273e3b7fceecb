orv_test(session_facade
  SOURCES
    ../fake_session.cc
    session_facade/session_login_test.cc
    session_facade/session_server_info_test.cc
    session_facade/session_forwards_test.cc
    session_facade/session_lists_test.cc
  LIBS orv_session orv_records orv_communication)
