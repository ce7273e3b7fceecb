# Applications without an engine: names, folders, rules, the main file, the
# cache, the UI manager shell and the navigation searches.
orv_test(applications
  SOURCES
    ../fake_session.cc
    applications/application_test.cc
    applications/application_cache_test.cc
    applications/ui_manager_test.cc
    ../ui/recording_ui_host.cc
  LIBS orv_apps orv_ui orv_session orv_records orv_documents)
# Application arguments with a real engine, in a process of its own (the
# merge of a JSON text runs in the session's script context).
orv_test(applications_arguments
  SOURCES
    ../fake_session.cc
    ../v8/engine_support.cc
    applications/application_arguments_test.cc
  LIBS orv_session orv_apps orv_ui orv_records orv_engine orv_session orv_ui)
# "SYS$APP" records through the session, against the stand-in.
orv_test(applications_records
  SOURCES applications/application_records_test.cc
  LIBS orv_apps orv_ui orv_session orv_records orv_communication)
