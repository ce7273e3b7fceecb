# The bootstrap texts of a new script context, without an engine.
orv_test(script_runtime_texts
  SOURCES script_runtime_texts_test.cc
  LIBS orv_runtime)

