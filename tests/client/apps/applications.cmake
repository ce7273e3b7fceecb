# Applications without an engine: names, folders, rules, the main file, the
# cache, the UI manager shell and the navigation searches.
orv_test(applications
  SOURCES
    ../fake_session.cc
    applications/application_test.cc
    applications/application_cache_test.cc
    applications/ui_manager_test.cc
  LIBS orv_apps orv_ui orv_session orv_records orv_documents)
