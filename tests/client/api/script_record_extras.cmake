# Result tables and rows, change-log entries, notes and grantees in script,
# over sessions logged in to the stand-in with the notes seed.
orv_test(script_record_extras
  SOURCES script_api_harness.cc ../v8/engine_support.cc script_record_extras_test.cc
  LIBS orv_api orv_session orv_records orv_communication)
