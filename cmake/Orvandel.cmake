# Build conventions shared by every target of the project.

find_program(ORV_CCACHE ccache)
if(ORV_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${ORV_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ORV_CCACHE})
endif()

add_link_options(-Wl,--enable-new-dtags)

# lld where the system has it: a build links some 150 test programs, and
# lld links each in a fraction of the time ld takes.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld ORV_HAVE_LLD)
if(ORV_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if(ORV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ORV_FUZZ needs clang (CXX=clang++)")
  endif()
  # Coverage for the fuzzer everywhere; the fuzz targets add its main.
  # libnode has no RTTI, so UBSan's vptr check is off; inline library members
  # stay inside our binaries, as in the sanitizer build.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=vptr
                      -fno-omit-frame-pointer $<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden>)
  # Line tables are all a fault's stack trace needs.
  add_compile_options(-g1)
  add_link_options(-fsanitize=address,undefined)
endif()

if(ORV_SANITIZE)
  # g++'s -fsanitize=undefined leaves out float-cast-overflow: a double
  # converted to an integer (time_t, ...) beyond its range. Division of
  # doubles by zero stays unchecked: IEEE 754 defines it (an infinity or
  # NaN) as script numbers do, so it is no fault.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # The layer libraries leave no symbol undefined, so they link the
    # sanitizers' runtime as the programs do: clang's shared one, found
    # where the compiler keeps it. (g++ links its shared runtimes always.)
    add_link_options(-shared-libasan)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
                    OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(asan_runtime_dir ${asan_runtime} DIRECTORY)
    add_link_options(LINKER:-rpath,${asan_runtime_dir})
  endif()
  # Line tables are all a sanitizer's stack trace needs; full debug info
  # makes instrumented programs and libraries several times larger. -O1 is
  # AddressSanitizer's own advice: instrumented template-heavy sources (the
  # script API's registrations) compile in some 30% less time than at -O2.
  add_compile_options(-g1 -O1)
  # Keep the instrumented copies of inline library members (shared_ptr's
  # release, ...) inside our binaries: exported, they would serve libnode as
  # well, whose classes have no RTTI for UBSan's vptr check.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden>)
  # UBSan's reports go to UBSAN_OPTIONS' log_path as AddressSanitizer's go
  # to its own (see the file).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_library(orv_ubsan_report_path OBJECT ${CMAKE_CURRENT_LIST_DIR}/ubsan_report_path.c)
    link_libraries(orv_ubsan_report_path)
  endif()
endif()

# Warnings for our own code only (third-party headers come in as SYSTEM).
# ORV_WERROR turns them into errors; scripts/test.sh (and so CI) builds that way.
function(orv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                         -Wno-missing-field-initializers)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ 12 at -O3 reports plain std::string assignments and concatenations
    # as overlapping copies (-Wrestrict); those reports are noise, not faults.
    target_compile_options(${target} PRIVATE -Wno-restrict)
  elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # The collections are script objects too: their Get(index) and
    # Get(name) of the collection interface stand beside the script
    # object's Get(member name) on purpose, and each caller goes through
    # the interface it means. g++ 12 does not report such hiding either.
    target_compile_options(${target} PRIVATE -Wno-overloaded-virtual)
  endif()
  if(ORV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The headers precompiled for the sources of each layer: the standard
# library's and the project's that most sources of the layer include, each
# layer's from the layers it stands on (quoted: found on the include path,
# as the sources include them). One precompiled header serves every library
# of a layer.
set(ORV_PCH_rtl
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstring> <deque> <filesystem>
  <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string>
  <string_view> <thread> <unordered_map> <utility> <variant> <vector>
  [["rtl/exception.h"]] [["rtl/object.h"]] [["rtl/format_settings.h"]] [["rtl/date_time.h"]]
  [["rtl/currency.h"]] [["rtl/variant.h"]] [["rtl/text.h"]] [["rtl/stream.h"]]
  [["rtl/format.h"]] [["rtl/string_list.h"]] [["rtl/threading.h"]])
set(ORV_PCH_common ${ORV_PCH_rtl}
  [["common/interfaced_object.h"]] [["common/v8_object.h"]] [["common/generic_list.h"]]
  [["common/object_lists.h"]] [["common/exceptions.h"]] [["common/property_table.h"]]
  [["common/serializer.h"]] [["common/dictionaries.h"]] [["common/data/types.h"]]
  [["common/smart_pointer.h"]] [["common/persistent.h"]] [["common/collection.h"]]
  [["common/data/parameters.h"]] [["common/data/condition.h"]] [["common/data/class_fields.h"]])
set(ORV_PCH_communication ${ORV_PCH_common})
set(ORV_PCH_client ${ORV_PCH_common} [["client/v8/call_context.h"]])
set(ORV_PCH_runner ${ORV_PCH_common})

# Gives a library of the layer the layer's precompiled header: the first
# library of a layer makes it, the others use that one. Only for clang (the
# compile check and the fuzz build): its front end is most of a library
# source's compile there, and its precompiled header more than halves it.
# g++ spends a library source's time in code generation, so the header
# gains it little, and through one, g++ 12 reports its own -O3 false
# positives (-Wstringop-overflow) inside the standard library's headers.
function(orv_layer_precompiled_headers target layer)
  if(NOT ORV_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  get_property(host GLOBAL PROPERTY ORV_PCH_HOST_${layer})
  if(host)
    target_precompile_headers(${target} REUSE_FROM ${host})
  else()
    target_precompile_headers(${target} PRIVATE ${ORV_PCH_${layer}})
    set_property(GLOBAL PROPERTY ORV_PCH_HOST_${layer} ${target})
  endif()
endfunction()

# Compiles the sources of a library of src/ in batches of eight, each batch as
# one source (a unity build): the sources of a library include mostly the
# same headers, which a batch parses once, and instantiate the same
# templates, which a batch compiles once. A source that sets compile options
# of its own compiles alone (CMake leaves it out of the batches).
function(orv_library_unity target)
  if(ORV_UNITY_LIBS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

# The same batches for a library whose sources a layer library of
# ORV_SHARED_LIBS compiles: that one holds the sources of several libraries,
# so each batch is named after its library (a unity group) and never mixes
# sources of two libraries, which were never compiled together.
function(orv_layer_unity layer_library name sources)
  if(NOT ORV_UNITY_LIBS)
    return()
  endif()
  set_target_properties(${layer_library} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set(index 0)
  foreach(source ${sources})
    math(EXPR batch "${index} / 8")
    set_source_files_properties(${source} TARGET_DIRECTORY ${layer_library}
                                PROPERTIES UNITY_GROUP ${name}_${batch})
    math(EXPR index "${index} + 1")
  endforeach()
endfunction()

# orv_library(<name> [SOURCES ...] [LIBS ...])
# A library of one layer; its sources are every .cc of the calling folder
# unless SOURCES are given. Headers are included as "layer/file.h" relative
# to src/. LIBS are linked PUBLIC; further links go through orv_link, which
# works in both kinds of build below.
#
# Normally each is a static library. With ORV_SHARED_LIBS each layer of src/
# (rtl, common, communication, client, runner) becomes one shared library
# liborvandel_<layer>.so that holds the sources of all its libraries, and
# <name> is an interface target that links it: test programs stay small and
# link quickly. The client's libraries depend on each other in a cycle,
# which only static libraries may do; as one layer library they need not.
# A layer library links the layers and system libraries its libraries name
# and may leave no symbol undefined (-Wl,--no-undefined), so a missing link
# dependency, which a static library tolerates, fails its link; a layer that
# named a layer above it would make a cycle, which CMake refuses.
function(orv_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT L_SOURCES)
    file(GLOB_RECURSE L_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  endif()
  file(RELATIVE_PATH below_src ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" layer "${below_src}")
  if(NOT ORV_SHARED_LIBS)
    add_library(${name} STATIC ${L_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${L_LIBS})
    orv_warnings(${name})
    orv_layer_precompiled_headers(${name} ${layer})
    orv_library_unity(${name})
    return()
  endif()
  set(layer_library orvandel_${layer})
  if(NOT TARGET ${layer_library})
    add_library(${layer_library} SHARED)
    # Compiled exactly as for the static libraries (no <target>_EXPORTS
    # macro: the code exports by default visibility), so the compiler cache
    # serves either kind of build.
    set_target_properties(${layer_library} PROPERTIES DEFINE_SYMBOL "")
    target_include_directories(${layer_library} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_options(${layer_library} PRIVATE -Wl,--no-undefined)
    orv_warnings(${layer_library})
    orv_layer_precompiled_headers(${layer_library} ${layer})
    install(TARGETS ${layer_library} LIBRARY DESTINATION ${ORV_INSTALL_DIR})
    set_property(GLOBAL APPEND PROPERTY ORV_LAYER_LIBRARIES ${layer_library})
  endif()
  target_sources(${layer_library} PRIVATE ${L_SOURCES})
  orv_layer_unity(${layer_library} ${name} "${L_SOURCES}")
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE ${layer_library})
  set_property(TARGET ${name} PROPERTY ORV_LAYER_LIBRARY ${layer_library})
  orv_link(${name} PUBLIC ${L_LIBS})
endfunction()

# orv_source_options(<library> OPTIONS ... SOURCES ...)
# Compile options for some sources of a library of orv_library, in either
# kind of build (with ORV_SHARED_LIBS its layer library compiles them).
function(orv_source_options name)
  cmake_parse_arguments(S "" "" "OPTIONS;SOURCES" ${ARGN})
  get_property(compiling TARGET ${name} PROPERTY ORV_LAYER_LIBRARY)
  if(NOT compiling)
    set(compiling ${name})
  endif()
  # Such a source compiles without its layer's precompiled header, which
  # was made with the layer's options (clang refuses a header precompiled
  # with optimisation for a source compiled without).
  set_source_files_properties(${S_SOURCES} TARGET_DIRECTORY ${compiling}
                              PROPERTIES COMPILE_OPTIONS "${S_OPTIONS}"
                                         SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# orv_compile_alone(<library> <source>...)
# Sources of a library of orv_library that stay out of its unity batches:
# each defines a helper of the same name as another source of the library
# does, in its own unnamed namespace.
function(orv_compile_alone name)
  get_property(compiling TARGET ${name} PROPERTY ORV_LAYER_LIBRARY)
  if(NOT compiling)
    set(compiling ${name})
  endif()
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${compiling}
                              PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# orv_link(<library> PUBLIC|PRIVATE <item>...)
# target_link_libraries for a library of orv_library. With ORV_SHARED_LIBS
# the items go to its layer library: the project's libraries (orv_*) as
# their layer libraries once every layer is known, other items at once
# (imported targets are only visible in the folder that found them).
function(orv_link name scope)
  if(NOT ORV_SHARED_LIBS)
    target_link_libraries(${name} ${scope} ${ARGN})
    return()
  endif()
  get_property(layer_library TARGET ${name} PROPERTY ORV_LAYER_LIBRARY)
  foreach(item ${ARGN})
    if(item MATCHES "^orv_")
      set_property(TARGET ${layer_library} APPEND PROPERTY ORV_${scope}_PROJECT_LIBS ${item})
    else()
      target_link_libraries(${layer_library} ${scope} ${item})
      # Seen from every folder: the program links the layers' objects and
      # their libraries itself (src/runner).
      if(TARGET ${item})
        get_target_property(imported ${item} IMPORTED)
        get_target_property(global ${item} IMPORTED_GLOBAL)
        if(imported AND NOT global)
          set_target_properties(${item} PROPERTIES IMPORTED_GLOBAL TRUE)
        endif()
      endif()
    endif()
  endforeach()
endfunction()

# Links each layer library to the layer libraries its libraries name (at the
# end of the top folder, when every library exists).
function(orv_link_layers)
  get_property(layer_libraries GLOBAL PROPERTY ORV_LAYER_LIBRARIES)
  foreach(layer_library ${layer_libraries})
    foreach(scope PUBLIC PRIVATE)
      get_property(items TARGET ${layer_library} PROPERTY ORV_${scope}_PROJECT_LIBS)
      foreach(item ${items})
        if(NOT TARGET ${item})
          message(FATAL_ERROR "${layer_library} links ${item}, which is no library of the project")
        endif()
        get_property(target_layer TARGET ${item} PROPERTY ORV_LAYER_LIBRARY)
        if(NOT target_layer STREQUAL layer_library)
          target_link_libraries(${layer_library} ${scope} ${target_layer})
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()
if(ORV_SHARED_LIBS)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL orv_link_layers)
endif()

# The compile settings of test code: the project's headers and the tests'
# own, the fixtures' paths, warnings, no optimisation of its own (a test
# program is a thin caller of the libraries, which keep the build's; compiled
# without, the tests build in less than half the time) and GoogleTest's
# headers. Test programs and the support libraries below share them, so
# that they can share one precompiled header too.
function(orv_test_compile_settings target)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests
                             ${PROJECT_SOURCE_DIR}/bridge/include)
  target_compile_definitions(${target} PRIVATE
    ORV_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    ORV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ORV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  orv_warnings(${target})
  target_compile_options(${target} PRIVATE -O0)
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock)
  if(TARGET orv_test_pch AND NOT target STREQUAL "orv_test_pch")
    target_precompile_headers(${target} REUSE_FROM orv_test_pch)
  endif()
endfunction()

# orv_test_precompiled_headers(<header>...)
# One precompiled header for all test code: the standard library's, the
# test framework's and the project's headers that most tests include are
# parsed once, not once per source. Test code is compiled position
# independent for an executable (-fPIE) everywhere, the support libraries
# included, so that every compile may use it. Only for clang, which reads
# of a precompiled header what a source uses: g++ loads the whole of it
# (some 140 MB) into every compile, which costs it as much as parsing the
# headers the source includes, and its test compiles take some 5% more
# CPU time with it than without.
function(orv_test_precompiled_headers)
  if(NOT ORV_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  add_executable(orv_test_pch ${PROJECT_SOURCE_DIR}/tests/precompiled_host.cc)
  target_precompile_headers(orv_test_pch PRIVATE ${ARGN})
  orv_test_compile_settings(orv_test_pch)
endfunction()

# orv_test_support(<source>...)
# Support sources (fakes, harnesses, fixtures) that several test programs
# name: each is compiled once, as a static library of its own, and a test
# that names the source links that library instead of compiling it again.
# Only what a test uses of it is linked.
function(orv_test_support)
  foreach(source ${ARGN})
    get_filename_component(path ${source} ABSOLUTE)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR}/tests ${path})
    string(MAKE_C_IDENTIFIER "orv_test_support_${relative}" library)
    add_library(${library} STATIC ${path})
    set_target_properties(${library} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${library} PRIVATE -fPIE)
    orv_test_compile_settings(${library})
    set_property(GLOBAL PROPERTY "ORV_TEST_SUPPORT:${path}" ${library})
  endforeach()
endfunction()

# orv_test(<name> SOURCES ... [LIBS ...] [TIMEOUT seconds] [PARTS test=filter ...])
# One test executable per area, registered in CTest under <name>; with PARTS,
# as one test per part instead, each running the program's tests that its
# gtest filter selects: the parts of a long program run side by side, each
# within its time-out.
function(orv_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;PARTS" ${ARGN})
  set(sources)
  set(support)
  foreach(source ${T_SOURCES})
    get_filename_component(path ${source} ABSOLUTE)
    get_property(library GLOBAL PROPERTY "ORV_TEST_SUPPORT:${path}")
    if(library)
      list(APPEND support ${library})
    else()
      list(APPEND sources ${source})
      if(source MATCHES "\\.c$")
        # The precompiled header is C++.
        set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endif()
  endforeach()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${support} ${T_LIBS} GTest::gtest_main)
  orv_test_compile_settings(${name})
  # The sources of a test program compile as one: they instantiate the same
  # templates of the framework and the project, which one compile does once
  # (a program of eight sources builds in a quarter of the time).
  if(ORV_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT T_PARTS)
    set(T_PARTS "${name}=*")
  endif()
  foreach(part ${T_PARTS})
    string(REGEX REPLACE "=.*" "" test "${part}")
    string(REGEX REPLACE "^[^=]*=" "" filter "${part}")
    add_test(NAME ${test} COMMAND ${name} --gtest_filter=${filter})
    set_tests_properties(${test} PROPERTIES TIMEOUT ${T_TIMEOUT})
    orv_test_home(${test})
  endforeach()
endfunction()

# orv_test_home(<test>)
# Gives the test a home folder of its own below the build tree. The program's
# default folders (documents, the cache below them, settings, logs) derive
# from HOME: test programs that run side by side would otherwise write the
# same cache files at once, one replacing another's copy while it is read.
function(orv_test_home test)
  set(home ${CMAKE_BINARY_DIR}/test-homes/${test})
  file(MAKE_DIRECTORY ${home})
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "HOME=${home}")
endfunction()

# orv_benchmark(<name> SOURCES ... [LIBS ...])
# A benchmark program, run by hand for its figures; the test suite runs it in
# its smoke mode (one short iteration, no reference measured) as
# bench_smoke_<name without "bench_">, so that no benchmark breaks unnoticed.
function(orv_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/bench)
  orv_warnings(${name})
  string(REGEX REPLACE "^bench_" "" short ${name})
  add_test(NAME bench_smoke_${short} COMMAND ${name} --smoke)
  set_tests_properties(bench_smoke_${short} PROPERTIES TIMEOUT 300 LABELS bench_smoke)
endfunction()
