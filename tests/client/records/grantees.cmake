orv_test(grantees
  SOURCES
    ../fake_session.cc
    grantees/grantees_test.cc
    grantees/grantees_standin_test.cc
  LIBS orv_session orv_records orv_communication)
