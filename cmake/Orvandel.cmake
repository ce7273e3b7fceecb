# Build conventions shared by every target of the project.

find_program(ORV_CCACHE ccache)
if(ORV_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${ORV_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ORV_CCACHE})
endif()

add_link_options(-Wl,--enable-new-dtags)

if(ORV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ORV_FUZZ needs clang (CXX=clang++)")
  endif()
  # Coverage for the fuzzer everywhere; the fuzz targets add its main.
  # libnode has no RTTI, so UBSan's vptr check is off; inline library members
  # stay inside our binaries, as in the sanitizer build.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=vptr
                      -fno-omit-frame-pointer $<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden>)
  add_link_options(-fsanitize=address,undefined)
endif()

if(ORV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Line tables are all a sanitizer's stack trace needs; full debug info
  # makes each statically linked, instrumented test program some 600 MB.
  add_compile_options(-g1)
  # Keep the instrumented copies of inline library members (shared_ptr's
  # release, ...) inside our binaries: exported, they would serve libnode as
  # well, whose classes have no RTTI for UBSan's vptr check.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden>)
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

# orv_library(<name> [SOURCES ...] [LIBS ...])
# A static library of one layer; its sources are every .cc of the calling
# folder unless SOURCES are given. Headers are included as "layer/file.h"
# relative to src/.
function(orv_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT L_SOURCES)
    file(GLOB_RECURSE L_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  endif()
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${L_LIBS})
  orv_warnings(${name})
endfunction()

# orv_test(<name> SOURCES ... [LIBS ...] [TIMEOUT seconds])
# One test executable per area, registered in CTest under <name>.
function(orv_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    ORV_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    ORV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ORV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  orv_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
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
