# Input dispatch of views in a session's script context on the stand-in:
# bubbling to the application instance, context menus, activation, focus.
orv_test(ui_events
  SOURCES
    recording_ui_host.cc
    ui_events_test.cc
  LIBS orv_session orv_api orv_communication)
