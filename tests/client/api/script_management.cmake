# Management, Generator and Generators as an administrator's script sees
# them, against the stand-in with the seed tests/fixtures/generators: the
# session's lists, the storage views' user, and the generator members with
# the requests they send.
orv_test(script_management
  SOURCES script_api_harness.cc ../v8/engine_support.cc script_management_test.cc
  LIBS orv_api orv_documents orv_session orv_records orv_communication orv_runtime)
