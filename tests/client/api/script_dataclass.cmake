# The data-class and class-field handles: the SQL names a query is built
# from, with and without alias, parent field and aggregate.
orv_test(script_dataclass
  SOURCES script_dataclass_test.cc
  LIBS orv_api)

# __class and __field in script, over a session on the fake server session:
# metadata and flags of the listed classes, construction failures, the
# class's own handle, field defaults, the lookup refusal and lookupFields.
orv_test(script_dataclass_script
  SOURCES
    script_api_harness.cc ../v8/engine_support.cc ../fake_session.cc
    script_dataclass_script_test.cc
  LIBS orv_api orv_communication)
