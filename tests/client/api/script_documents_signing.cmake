# The script members of DocumentFile that sign and convert, against the
# registries stand-in with its signer, converter and certificates.
orv_test(script_documents_signing
  SOURCES script_documents_signing_test.cc
  LIBS orv_apps orv_ui orv_api orv_documents orv_session orv_records orv_communication orv_runtime)
