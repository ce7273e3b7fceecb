# Server functions and list items in script: the global functions against
# the stand-in with the main-road seed, read from its request log; Sorting,
# Grouping, Summary and Filter from names, field objects and dictionaries,
# over the seed of the query tests.
orv_test(script_select
  SOURCES script_api_harness.cc ../v8/engine_support.cc script_select_items_test.cc
          script_select_globals_test.cc
  LIBS orv_api orv_session orv_records orv_communication orv_runtime)
