orv_test(document_files
  SOURCES
    ../fake_session.cc
    document_files/files_model_test.cc
    document_files/file_download_test.cc
    document_files/data_record_files_test.cc
    document_files/local_names_test.cc
  LIBS orv_documents orv_session orv_records)
