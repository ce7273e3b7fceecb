# Developer mode against the stand-in with the developer's seed: the
# declarations file as the script API and the context write it, checked by
# TypeScript's compiler, and the design property lists.
orv_test(devmode
  SOURCES
    devmode_declarations_test.cc
    devmode_design_properties_test.cc
  LIBS orv_session orv_api orv_communication)
# Among the longest of the suite: it starts early (see runner.cmake).
set_tests_properties(devmode PROPERTIES COST 500)

# The reviewed declarations file compiles on its own and with a script
# that uses it.
add_test(NAME devmode_tsc
  COMMAND bash ${PROJECT_SOURCE_DIR}/tests/common/jsgen_prelude/tsc_check.sh --declarations
          ${PROJECT_SOURCE_DIR}/tests/fixtures/devmode/types.d.ts
          ${PROJECT_SOURCE_DIR}/tests/fixtures/devmode/consumer.ts)
set_tests_properties(devmode_tsc PROPERTIES TIMEOUT 180)
