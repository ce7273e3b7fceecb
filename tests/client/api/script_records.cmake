# __record, __record_field, __records and __record_array in script, over a
# session logged in to the stand-in with an ORDERS class: defaults, the
# value conversions by type code, fields, users, flags and rights, sorting
# with script functions, the record array's growth and iteration, and the
# JSON text of grantees and of the records that name them.
orv_test(script_records
  SOURCES script_api_harness.cc ../v8/engine_support.cc script_records_test.cc
  LIBS orv_api orv_session orv_records orv_communication orv_runtime)
