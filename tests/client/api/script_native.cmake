# Library and LibraryMethod: loading native libraries by path and by the
# script-relative candidates, the C type table, binding exports and calls
# through libffi into a test library of our own, argument checks that
# refuse before anything is called, and unloading with the context.
add_library(native_test SHARED native_test_library.c)
target_link_libraries(native_test PRIVATE m)
set_target_properties(native_test PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON)
target_compile_options(native_test PRIVATE -Wall -Wextra -Wpedantic)
if(ORV_WERROR)
  target_compile_options(native_test PRIVATE -Werror)
endif()

orv_test(script_native
  SOURCES script_api_harness.cc ../v8/engine_support.cc script_native_types_test.cc
          script_native_library_test.cc script_native_session_test.cc
  LIBS orv_api orv_session orv_records orv_communication)
add_dependencies(script_native native_test)
target_compile_definitions(script_native PRIVATE
  ORV_NATIVE_TEST_LIBRARY="$<TARGET_FILE:native_test>")
