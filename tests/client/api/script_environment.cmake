# Environment and OS in a session's script context, logged in to the
# stand-in with the main-road seed: the session's values and modes, folders
# and temporary names, the theme, the languages, the administrator lists
# with the forced unlock, programs started (a fake program records its
# arguments), shortcuts, the last system error, the printers without UI
# host, and halt's logout after the running code.
orv_test(script_environment
  SOURCES ../v8/engine_support.cc script_environment_test.cc
  LIBS orv_session orv_api orv_communication)
