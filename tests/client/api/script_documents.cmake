# DocumentFile and DocumentFiles in script, over demo's session on the
# document-workflow stand-in (a document class with files kept compressed,
# enciphered and hashed, folders and versions): the properties, document,
# container, versions, commands and reverts of a file; retrieving,
# replacing and deleting through the document's save; the list's members
# and the constructors.
orv_test(script_documents
  SOURCES
    script_api_harness.cc
    ../v8/engine_support.cc
    ../documents/document_workflow/workflow_support.cc
    ../documents/document_versions/versions_support.cc
    script_documents_test.cc
  LIBS orv_api orv_documents orv_session orv_records orv_communication orv_runtime)
