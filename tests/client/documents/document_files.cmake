orv_test(document_files
  SOURCES
    document_files/files_model_test.cc
    document_files/file_download_test.cc
  LIBS orv_documents)
