# Link destinations, new-file templates and file viewers against the
# stand-in with the seed tests/fixtures/registries. The viewer plug-ins the
# test loads are built into the "viewers" folder beside the test program.
set(viewers_dir ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/viewers)
foreach(plugin sample_viewer wide_viewer no_entry_viewer)
  if(plugin STREQUAL "no_entry_viewer")
    set(plugin_source document_lists/no_entry_viewer.cc)
  else()
    set(plugin_source document_lists/sample_viewer.cc)
  endif()
  add_library(test_plugin_${plugin} MODULE ${plugin_source})
  target_include_directories(test_plugin_${plugin} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(test_plugin_${plugin} PRIVATE orv_rtl)
  orv_warnings(test_plugin_${plugin})
  set_target_properties(test_plugin_${plugin} PROPERTIES
    PREFIX "" OUTPUT_NAME ${plugin} LIBRARY_OUTPUT_DIRECTORY ${viewers_dir})
endforeach()
# Only the ".x64.so" name of this one exists.
set_target_properties(test_plugin_wide_viewer PROPERTIES OUTPUT_NAME wide_viewer.x64)

orv_test(registries_document_lists
  SOURCES
    document_lists/link_destinations_test.cc
    document_lists/new_file_templates_test.cc
    document_lists/file_viewers_test.cc
  LIBS orv_apps orv_documents orv_session orv_records orv_communication orv_runtime)
add_dependencies(registries_document_lists
  test_plugin_sample_viewer test_plugin_wide_viewer test_plugin_no_entry_viewer)
