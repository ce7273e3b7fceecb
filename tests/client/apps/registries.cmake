# Icons against the stand-in with the seed tests/fixtures/registries: the
# session's list and the icons of classes, applications, files, commands
# and navigation nodes.
orv_test(registries
  SOURCES
    ../api/script_api_harness.cc
    ../v8/engine_support.cc
    registries/icons_test.cc
  LIBS orv_apps orv_ui orv_api orv_documents orv_session orv_records orv_communication orv_runtime)
# Commands with a session's own script context against the same seed: the
# action, an application's and an instance's commands, a record's and its
# files' commands.
orv_test(commands
  SOURCES registries/commands_test.cc
  LIBS orv_apps orv_ui orv_api orv_documents orv_session orv_records orv_communication orv_runtime)
# Converters against the same seed: the session's list, lookups by input
# format, the declared output formats and a conversion.
orv_test(registries_converters
  SOURCES registries/converters_test.cc
  LIBS orv_apps orv_ui orv_api orv_documents orv_session orv_records orv_communication orv_runtime)
