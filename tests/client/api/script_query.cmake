# The query builder in script, over a session logged in to the stand-in with
# the seed tests/fixtures/script_query: conditions with literals, records,
# fields and query parameters, lookups, joins, groups, orders and limits as
# the query document carries them and as the stand-in answers them;
# existence tests, updates and deletes with their rights; the refusals with
# their messages; QueryParameter and Parameter.
orv_test(script_query
  SOURCES script_api_harness.cc ../v8/engine_support.cc script_query_test.cc
  LIBS orv_api orv_session orv_records orv_communication orv_runtime)
