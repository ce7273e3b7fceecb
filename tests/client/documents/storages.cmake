orv_test(storages
  SOURCES
    ../fake_session.cc
    storages/storages_test.cc
    storages/storages_standin_test.cc
  LIBS orv_documents orv_session orv_records orv_communication)
