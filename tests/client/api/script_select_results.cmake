# Temporary result classes in script, over the seed of the query tests and
# its sql.json: free SQL and procedures, selects over aliased classes,
# renamed fields and joined classes, the asynchronous selects and the
# clean-up of result classes. One process, so that its first test sees the
# first result class of the process.
orv_test(script_select_results
  SOURCES script_api_harness.cc ../v8/engine_support.cc script_select_results_test.cc
  LIBS orv_api orv_session orv_records orv_communication orv_runtime)
