orv_test(jsgen_prelude
  SOURCES
    jsgen_prelude/js_texts_test.cc
    jsgen_prelude/js_base_types_node_test.cc
    jsgen_prelude/js_collections_node_test.cc
  LIBS orv_common)

# The declaration texts must compile under TypeScript's own compiler.
add_test(NAME jsgen_prelude_tsc
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/jsgen_prelude/tsc_check.sh
          ${PROJECT_SOURCE_DIR}/tests/fixtures/jsgen_prelude)
set_tests_properties(jsgen_prelude_tsc PROPERTIES TIMEOUT 120)
