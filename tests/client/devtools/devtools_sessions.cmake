# The debugger's sessions over the real DevTools server, and node's own
# DevTools client (node inspect) driving a small program that debugs a
# script.
add_executable(devtools_debuggee devtools_debuggee.cc)
target_link_libraries(devtools_debuggee PRIVATE orv_devtools)
target_include_directories(devtools_debuggee PRIVATE ${PROJECT_SOURCE_DIR}/src)
orv_warnings(devtools_debuggee)

orv_test(devtools_sessions
  SOURCES ../v8/engine_support.cc devtools_sessions_test.cc devtools_node_inspect_test.cc
  LIBS orv_devtools)
target_compile_definitions(devtools_sessions PRIVATE
  ORV_DEVTOOLS_DEBUGGEE="$<TARGET_FILE:devtools_debuggee>")
add_dependencies(devtools_sessions devtools_debuggee)
