# Packages of data classes and applications in a folder: package.json and the
# name lists, and whole packages loaded and saved over a session logged in to
# the stand-in (main-road seed).
orv_test(packages
  SOURCES
    packages/package_texts_test.cc
    packages/packages_standin_test.cc
  LIBS orv_documents orv_apps orv_session orv_records orv_communication)
