orv_test(jsgen_classes
  SOURCES
    jsgen_classes/js_class_texts_test.cc
    jsgen_classes/js_class_node_test.cc
  LIBS orv_common)

# The generated texts parse under node and compile under TypeScript's compiler.
add_test(NAME jsgen_classes_readers
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/jsgen_classes/check_texts.sh
          ${PROJECT_SOURCE_DIR}/tests/fixtures/jsgen_classes)
set_tests_properties(jsgen_classes_readers PROPERTIES TIMEOUT 180)
