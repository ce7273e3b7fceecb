orv_test(data_records
  SOURCES
    ../fake_session.cc
    data_records/data_record_test.cc
    data_records/data_record_list_test.cc
  LIBS orv_session orv_records)
