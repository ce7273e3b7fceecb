# Zip in script against a scratch folder: entries added and extracted, whole
# archives and folders, zlib buffers, password archives with the zip and
# unzip tools, and entry names that try to leave their target.
orv_test(script_zip
  SOURCES script_api_harness.cc ../v8/engine_support.cc script_zip_test.cc
  LIBS orv_api)
# Zip with document files against the stand-in over TLS (the document-files
# seed and a document holding a plain archive).
orv_test(script_zip_documents
  SOURCES script_api_harness.cc ../v8/engine_support.cc script_zip_documents_test.cc
  LIBS orv_api orv_documents orv_session orv_records orv_communication)
