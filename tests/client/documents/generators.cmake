# Sequence generators against the stand-in with the seed
# tests/fixtures/generators: the session's list and its requests, the
# generated field values records draw from the generators' script objects,
# and the script class Generator.
orv_test(generators
  SOURCES
    ../api/script_api_harness.cc
    ../v8/engine_support.cc
    generators/generators_test.cc
  LIBS orv_api orv_documents orv_session orv_records orv_communication orv_runtime)
