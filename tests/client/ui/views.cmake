# The UI model without a script engine: sizes, fonts and margins, views with
# and without the recording test host, the bars and the manager.
orv_test(ui_views
  SOURCES
    ../fake_session.cc
    recording_ui_host.cc
    ui_views_test.cc
  LIBS orv_ui orv_apps orv_session orv_records orv_documents)
# Views in a session's script context against the stand-in: handlers with
# the view as `this`, top-most views of application instances, closing,
# "dispose", font styles from script objects and the properties launcher.
orv_test(ui_views_script
  SOURCES
    recording_ui_host.cc
    ui_views_script_test.cc
  LIBS orv_session orv_api orv_communication)
# The attribute model without a script engine: change codes, lists, values,
# copies and cycle refusals.
orv_test(ui_attributes
  SOURCES ui_attributes_test.cc
  LIBS orv_ui orv_apps orv_session)
# The attribute model in a script context: getter functions, the value
# protocol, getters of lists, shared functions of copies, entries and
# commands from plain objects.
orv_test(ui_attributes_script
  SOURCES
    ../api/script_api_harness.cc ../v8/engine_support.cc
    ui_attributes_script_test.cc
  LIBS orv_api)
