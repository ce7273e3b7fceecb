orv_test(class_cache
  SOURCES
    ../fake_session.cc
    class_cache/class_cache_test.cc
    class_cache/class_cache_standin_test.cc
  LIBS orv_session orv_records orv_communication)
