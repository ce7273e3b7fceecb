# Document versions against the stand-in with the document-workflow seed
# (whose SYS$VERSION is the main road's): a document's version list and the
# files of a version, reverting a document or one entry to a version, the
# document side of a file, the script members, and the conversions of
# script objects into sorting, grouping and summary items.
orv_test(document_versions
  SOURCES
    ../api/script_api_harness.cc
    ../v8/engine_support.cc
    document_workflow/workflow_support.cc
    document_versions/versions_support.cc
    document_versions/version_list_test.cc
    document_versions/revert_test.cc
    document_versions/script_versions_test.cc
    document_versions/version_names_test.cc
  LIBS orv_api orv_documents orv_session orv_records orv_communication)
