# The document workflow against the stand-in with a seed of its own
# (tests/fixtures/document_workflow/seed: the document class WF_DOCS with
# files kept zipped, enciphered and hashed, and its two details WF_NOTES and
# WF_TAGS): check-out, check-in, undo, finalize and pack, the lock refusals
# of documents, editing files, export and import, and the script members.
orv_test(document_workflow
  SOURCES
    ../api/script_api_harness.cc
    ../v8/engine_support.cc
    document_workflow/workflow_support.cc
    document_workflow/checkout_test.cc
    document_workflow/document_locks_test.cc
    document_workflow/file_editing_test.cc
    document_workflow/export_import_test.cc
    document_workflow/script_workflow_test.cc
    document_workflow/working_copies_test.cc
    document_workflow/stored_pairs_test.cc
    document_workflow/left_copies_test.cc
    document_workflow/deleted_folders_test.cc
    document_workflow/refused_saves_test.cc
    document_workflow/document_rename_test.cc
    document_workflow/later_runs_test.cc
    document_workflow/lost_replies_test.cc
    document_workflow/kept_work_test.cc
    document_workflow/edits_by_content_test.cc
  LIBS orv_api orv_documents orv_session orv_records orv_communication
  TIMEOUT 600
  # Two halves side by side (the second is every test the first leaves):
  # the whole program takes most of its time-out in the sanitizer build on
  # a loaded machine.
  PARTS
    document_workflow=CheckOutTest.*:DocumentLocksTest.*:FileEditingTest.*:ExportImportTest.*:ScriptWorkflowTest.*:WorkingCopiesTest.*
    document_workflow_copies=*-CheckOutTest.*:DocumentLocksTest.*:FileEditingTest.*:ExportImportTest.*:ScriptWorkflowTest.*:WorkingCopiesTest.*)
