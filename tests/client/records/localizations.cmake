orv_test(localizations
  SOURCES
    ../fake_session.cc
    localizations/localizations_test.cc
  LIBS orv_session orv_records)
