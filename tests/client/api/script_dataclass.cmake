# The data-class and class-field handles: the SQL names a query is built
# from, with and without alias, parent field and aggregate.
orv_test(script_dataclass
  SOURCES script_dataclass_test.cc
  LIBS orv_api)

# __class, __field and a class's storage lists in script, over a session
# logged in to the stand-in with the seed tests/fixtures/script_dataclass:
# metadata and flags of the seed's classes, construction failures, the
# class's own handle and context, field types and defaults, the lookup
# refusal, a level-1 field and lookupFields.
orv_test(script_dataclass_script
  SOURCES
    script_api_harness.cc ../v8/engine_support.cc
    script_dataclass_script_test.cc
  LIBS orv_api orv_session orv_records orv_communication)
