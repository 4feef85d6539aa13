# Shared settings and helpers for the qx components.

set(QX_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
# A test suite of more tests than this runs as several CTest entries (GoogleTest's sharding).
set(QX_SHARD_TESTS 10 CACHE STRING "Tests per CTest entry of a large test suite")

add_library(qx_options INTERFACE)
target_compile_options(qx_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion
  $<$<BOOL:${QX_WERROR}>:-Werror>)
if(QX_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Every library gets the fuzzer's coverage instrumentation; only the targets link its driver.
  target_compile_options(qx_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(qx_options INTERFACE -fsanitize=address,undefined)
elseif(QX_SANITIZE OR QX_FUZZ)
  # Without libFuzzer (GCC) the targets run under fuzz/driver.cpp: the sanitizers, no coverage.
  target_compile_options(qx_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(qx_options INTERFACE -fsanitize=address,undefined)
endif()

# Paths in debug information and __FILE__ relative to the source root, so objects are the same in
# every checkout and the compiler cache can share them between folders. A build folder outside the
# source folder is mapped to "build".
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.)
cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${CMAKE_BINARY_DIR}" NORMALIZE QX_BUILD_IN_SOURCE)
if(NOT QX_BUILD_IN_SOURCE)
  add_compile_options(-ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
endif()

# qx_component(NAME SOURCES ... [DEPS ...])
# One library per component folder, public headers under include/qx/<name>/.
function(qx_component name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(qx_${name} STATIC ${ARG_SOURCES})
  target_include_directories(qx_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  # The public headers need C++23 (std::expected): a program that links a component gets it too.
  target_compile_features(qx_${name} PUBLIC cxx_std_23)
  target_link_libraries(qx_${name} PUBLIC qx_options ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# qx_component_tests(NAME [PROGRAM P] SOURCES ... [DEPS ...] [ENVIRONMENT VAR=VALUE ...])
# A test program of a component, its tests registered with CTest.
# The test programs' and benchmarks' own sources take QX_TEST_CXX_FLAGS after the build type's flags.
function(qx_test_compile_options target)
  if(QX_TEST_CXX_FLAGS)
    separate_arguments(flags UNIX_COMMAND "${QX_TEST_CXX_FLAGS}")
    target_compile_options(${target} PRIVATE ${flags})
  endif()
endfunction()

function(qx_component_tests name)
  # PROGRAM names one of several test programs of a component (qx_<name>_<PROGRAM>_tests), so that a change
  # to a test file or a behaviour relinks and reruns a part of the component's tests, not all of them.
  cmake_parse_arguments(ARG "" "PROGRAM" "SOURCES;DEPS;ENVIRONMENT" ${ARGN})
  if(NOT QX_BUILD_TESTS)
    return()
  endif()
  set(program qx_${name}_tests)
  if(ARG_PROGRAM)
    set(program qx_${name}_${ARG_PROGRAM}_tests)
  endif()
  add_executable(${program} ${ARG_SOURCES})
  # Fixtures shared by the tests of several folders are included by their folder ("economy/work_fixture.hpp").
  target_include_directories(${program} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(${program} PRIVATE qx_${name} qx_testkit ${ARG_DEPS}
    GTest::gtest GTest::gmock GTest::gtest_main)
  qx_test_compile_options(${program})
  # Linked position-dependent, the program carries no relative relocations for the loader to apply at
  # each start (a sanitized program has hundreds of thousands: the instrumented globals' descriptors,
  # vtables, test registrations). The objects stay position-independent, so they are the same as the
  # libraries' and the cache's.
  target_link_options(${program} PRIVATE -no-pie)
  # CTest runs the program once per test suite (cmake/gtest_suites.cmake, read when CTest starts): the
  # sanitizers' start-up and the leak check at exit are paid per suite, not per test.
  # The leak checker walks the dynamic TLS blocks it saw handed out; the GL driver's, loaded at run time,
  # can leave it a stale block whose scan crashes its thread-stopping helper after every test passed.
  # Those blocks are not searched for live pointers then (a leak held only by one shows as a leak).
  set(environment "ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0" "UBSAN_OPTIONS=print_stacktrace=1" ${ARG_ENVIRONMENT})
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${program}_suites.cmake")
  file(GENERATE OUTPUT "${script}" CONTENT
"set(QX_PROGRAM [==[$<TARGET_FILE:${program}>]==])
set(QX_NAME ${program})
set(QX_WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(QX_ENVIRONMENT [==[${environment}]==])
set(QX_SHARD_TESTS ${QX_SHARD_TESTS})
include([==[${QX_CMAKE_DIR}/gtest_suites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# qx_unity_tests(PROGRAM BATCH N) or qx_unity_tests(PROGRAM GROUP NAME SOURCES...)
# Compiles a test program's sources together, N at a time (BATCH) or only the sources named (GROUP; the
# others stay separate, so a file added later is not batched by surprise). A test source costs mostly the
# headers and inline code every source of its program instantiates again (a 200-line simulation test
# ~15 s of a ~20 s compile), so four sources in one compile cost about half of four. Sources compiled
# together share one translation unit: their file-local names (anonymous namespaces, statics) must differ.
# QX_UNITY_TESTS=OFF compiles every source on its own, for quick iteration on one file.
option(QX_UNITY_TESTS "Compile the test programs' sources in batches" ON)
function(qx_unity_tests program)
  if(NOT QX_BUILD_TESTS OR NOT QX_UNITY_TESTS)
    return()
  endif()
  qx_unity_sources(${program} ${ARGN})
endfunction()

# qx_unity_library(TARGET GROUP NAME SOURCES...)
# The same for a library's (or the benchmark program's) sources: a library source pays its component's
# headers again (the simulation's world.hpp alone is about 4 s of a 5 s compile, the game's application
# headers most of a 15 s one), so a group of four costs about half of four compiled apart. The groups are
# listed at the end of each component's CMakeLists.txt; a new source stays on its own until it is added
# to one, and its file-local names must differ from its group's. QX_UNITY_LIBS=OFF compiles every source
# on its own.
option(QX_UNITY_LIBS "Compile the libraries' sources in groups" ON)
function(qx_unity_library target)
  if(NOT QX_UNITY_LIBS OR NOT TARGET ${target})
    return()
  endif()
  qx_unity_sources(${target} ${ARGN})
endfunction()

function(qx_unity_sources target)
  cmake_parse_arguments(ARG "" "BATCH;GROUP" "" ${ARGN})
  # Inside a batch a source is included like a header, and GCC warns of a type in an anonymous namespace
  # that a type outside it uses, as it would in a header. Silenced in the batch files only, so the other
  # sources keep their compile commands (and cached objects).
  set_target_properties(${target} PROPERTIES UNITY_BUILD_CODE_BEFORE_INCLUDE
    "#if defined(__GNUC__) && !defined(__clang__)\n#pragma GCC diagnostic ignored \"-Wsubobject-linkage\"\n#endif")
  if(ARG_BATCH)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE ${ARG_BATCH})
  else()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    set_source_files_properties(${ARG_UNPARSED_ARGUMENTS} TARGET_DIRECTORY ${target}
      PROPERTIES UNITY_GROUP ${ARG_GROUP})
  endif()
endfunction()
