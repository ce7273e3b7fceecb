# The UI object, UI sessions, the main view and bars, and the navigation
# classes as scripts use them, in a session's script context against the
# stand-in: the results without host, the members reaching the recording
# test host, and the navigation tree with its searches, lists and launches.
orv_test(script_ui
  SOURCES
    ../ui/recording_ui_host.cc
    script_ui_test.cc
  LIBS orv_session orv_api orv_communication)
orv_test(script_ui_navigation
  SOURCES
    ../ui/recording_ui_host.cc
    script_ui_navigation_test.cc
  LIBS orv_runner orv_session orv_api orv_communication)
