# The upload of a document's files with its save: the manifest and the
# prepared copies over a document the test plays, and the whole road
# against the stand-in (the record-save seed's DOCS class).
orv_test(document_upload
  SOURCES
    ../fake_session.cc
    document_upload/file_upload_test.cc
    document_upload/document_upload_standin_test.cc
  LIBS orv_documents orv_session orv_records orv_communication)
