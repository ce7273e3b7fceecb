orv_test(localizations
  SOURCES
    ../fake_session.cc
    localizations/localizations_test.cc
  LIBS orv_session orv_records)
# The report to the script context, with a real engine in a process of its
# own (the engine tests run over a fake system).
orv_test(localizations_report
  SOURCES
    ../fake_session.cc
    ../v8/engine_support.cc
    localizations/localizations_report_test.cc
  LIBS orv_session orv_records orv_engine)
