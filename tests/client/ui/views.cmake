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
# Attributes read from script objects and written as script text, in the
# context of a session logged in to the stand-in: the reader's cases, the
# writer's goldens, the round trip (also in a zone east of UTC) and the
# client facade's readers.
orv_test(ui_attribute_text
  SOURCES
    ../api/script_api_harness.cc ../v8/engine_support.cc
    ui_attribute_text_test.cc
  LIBS orv_api orv_session orv_records orv_communication)
set_property(TEST ui_attribute_text APPEND PROPERTY ENVIRONMENT "TZ=UTC")
add_test(NAME ui_attribute_text_kolkata COMMAND ui_attribute_text --gtest_filter=*RoundTrip*)
set_tests_properties(ui_attribute_text_kolkata PROPERTIES TIMEOUT 300)
set_property(TEST ui_attribute_text_kolkata APPEND PROPERTY ENVIRONMENT "TZ=Asia/Kolkata")
orv_test_home(ui_attribute_text_kolkata)
