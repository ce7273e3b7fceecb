orv_test(runner_main
  SOURCES runner_main_test.cc
  LIBS orv_runner)

orv_test(runner_sequence
  SOURCES runner_sequence_test.cc
  LIBS orv_runner)

# The program as a process: what works without a server.
orv_test(runner_cmdline
  SOURCES runner_cmdline_test.cc
  LIBS orv_runner)
add_dependencies(runner_cmdline orvandel.command)

orv_test(apprunner_channel
  SOURCES apprunner_channel_test.cc
  LIBS orv_common)

# The test parent of the apprunner mode (not a test itself).
add_executable(apprunner_parent apprunner_parent.cc)
target_include_directories(apprunner_parent PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(apprunner_parent PRIVATE orv_common)
orv_warnings(apprunner_parent)

orv_test(apprunner_process
  SOURCES apprunner_process_test.cc
  LIBS orv_common)
add_dependencies(apprunner_process apprunner_parent orvandel.command)

# The program as a process against the stand-in with the main-road seed.
# Many whole runs against the stand-in: minutes in the sanitizer build, so
# its suites run as tests of their own, side by side.
orv_test(runner_e2e
  SOURCES runner_e2e_test.cc runner_queries_test.cc
  LIBS orv_runner orv_communication
  TIMEOUT 1800
  PARTS runner_e2e=RunnerE2eTest.* runner_scopes_e2e=RunnerScopesE2eTest.*
        runner_queries=RunnerQueriesTest.*)
add_dependencies(runner_e2e orvandel.command)

# The application script classes and launching, in a session logged in to
# the stand-in with the main-road seed.
orv_test(runner_app_classes
  SOURCES runner_app_classes_test.cc
  LIBS orv_session orv_api orv_communication)

# The apprunner mode end to end: the test parent, the runner and the
# stand-in with the main-road seed.
orv_test(apprunner_e2e
  SOURCES apprunner_e2e_test.cc
  LIBS orv_runner orv_communication
  TIMEOUT 1800)
add_dependencies(apprunner_e2e apprunner_parent orvandel.command)
# The longest tests of the suite start first: started in their turn, a
# parallel run of the whole suite ends waiting for them alone.
set_tests_properties(runner_e2e runner_scopes_e2e apprunner_e2e PROPERTIES COST 1000)

# Runs of one user side by side against the stand-in: several processes
# sharing one home and its cache.
orv_test(runner_concurrency
  SOURCES runner_concurrency_test.cc
  LIBS orv_runner orv_communication
  TIMEOUT 900)
add_dependencies(runner_concurrency orvandel.command)

# `cmake --install` of this build tree into a staging folder, and the
# installed program against the stand-in with the main-road seed.
orv_test(install_tree
  SOURCES install_tree_test.cc
  LIBS orv_communication)
add_dependencies(install_tree orvandel.command)
target_compile_definitions(install_tree PRIVATE ORV_CMAKE_COMMAND="${CMAKE_COMMAND}")
# A build with ORV_SHARED_LIBS installs its layer libraries beside the program.
get_property(layer_libraries GLOBAL PROPERTY ORV_LAYER_LIBRARIES)
list(TRANSFORM layer_libraries REPLACE "(.+)" "$<TARGET_FILE_NAME:\\1>")
list(JOIN layer_libraries " " layer_library_files)
target_compile_definitions(install_tree PRIVATE ORV_LAYER_LIBRARY_FILES="${layer_library_files}")

# The program against the stand-in with a seed composed from the relations
# seed: detail collections of a class whose first details the script leaves
# out, written by one user and read back by another.
orv_test(runner_details
  SOURCES runner_details_test.cc
  LIBS orv_runner orv_communication)
add_dependencies(runner_details orvandel.command)

# Two runs of one user side by side on one checked-out document in one cache:
# one holds its working copies, the other is refused naming it.
orv_test(runner_working_copies
  SOURCES runner_working_copies_test.cc
  LIBS orv_runner orv_communication
  TIMEOUT 900)
add_dependencies(runner_working_copies orvandel.command)

# Boundary values of every field type written through the program by one
# user and read back by another, in two time zones.
orv_test(runner_values
  SOURCES runner_values_test.cc
  LIBS orv_runner orv_communication
  TIMEOUT 900)
add_dependencies(runner_values orvandel.command)

# The program against the stand-in with links planted below the cache root:
# a table of places and steps, each run refused and checked from a second
# session. Many whole runs: minutes in the sanitizer build.
orv_test(runner_links
  SOURCES runner_links_test.cc
  LIBS orv_runner orv_communication
  TIMEOUT 1800)
add_dependencies(runner_links orvandel.command)

# A document's file list after one run's adds, imports and empty files,
# read back by a second session with a cache of its own.
# Three parts side by side: the imports whose check-in waits across scopes
# and record objects, the other imports, and the rest: two parts took more
# than their time-out in the sanitizer build on a loaded machine.
set(document_imports RunnerDocumentFilesTest.AnImport*:RunnerDocumentFilesTest.AnotherRecord*)
set(document_import_scopes RunnerDocumentFilesTest.AnImportWaiting*:RunnerDocumentFilesTest.AnImportRolledBack*:RunnerDocumentFilesTest.AnotherRecord*)
orv_test(runner_document_files
  SOURCES runner_document_files_test.cc
  LIBS orv_runner orv_communication
  TIMEOUT 1800
  PARTS runner_document_import_scopes=${document_import_scopes}
        runner_document_imports=${document_imports}-${document_import_scopes}
        runner_document_files=*-${document_imports})
add_dependencies(runner_document_files orvandel.command)
