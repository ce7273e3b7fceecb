# Signing and converting document files, and the user's certificates,
# against the registries stand-in (tests/fixtures/registries/seed).
orv_test(file_signing
  SOURCES
    file_signing/file_signing_test.cc
    file_signing/certificates_test.cc
  LIBS orv_apps orv_ui orv_api orv_documents orv_session orv_records orv_communication orv_runtime)
