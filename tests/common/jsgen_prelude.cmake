orv_test(jsgen_prelude
  SOURCES
    jsgen_prelude/js_texts_test.cc
    jsgen_prelude/js_base_types_node_test.cc
    jsgen_prelude/js_collections_node_test.cc
  LIBS orv_common)
