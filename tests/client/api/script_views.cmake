# Views, margins and fonts as scripts make them, in a session's script
# context against the stand-in: constructors and members without host, the
# queued work of showModal and dispose, the members reaching the recording
# test host, the reshow launch of a running application, and the runner's
# UI stub over the API's classes.
orv_test(script_views
  SOURCES
    ../ui/recording_ui_host.cc
    script_views_test.cc
  LIBS orv_runner orv_session orv_api orv_communication)
