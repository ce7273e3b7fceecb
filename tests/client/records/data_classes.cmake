orv_test(data_classes
  SOURCES
    ../fake_session.cc
    data_classes/data_class_test.cc
    data_classes/data_classes_standin_test.cc
  LIBS orv_session orv_records orv_communication)
