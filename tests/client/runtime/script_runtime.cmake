# The bootstrap texts of a new script context, without an engine.
orv_test(script_runtime_texts
  SOURCES script_runtime_texts_test.cc
  LIBS orv_runtime)

# The session's engine and context against the stand-in with the main-road
# seed: bootstrap order and globals, clean-up, prelude helpers, resolver,
# debugger, stores, localization, error routing and the module check.
orv_test(script_runtime
  SOURCES script_runtime_test.cc
  LIBS orv_session orv_api orv_communication)
