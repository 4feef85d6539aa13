# Read by CTest before it runs (a test include file written by qx_component_tests): registers one CTest
# entry per GoogleTest suite of a test program, so that a program's start-up under the sanitizers and the
# leak check at its exit are paid once per suite instead of once per test. A suite of more than
# QX_SHARD_TESTS tests is split into shards (GoogleTest's own sharding), so that one large table does not
# hold up the parallel run. A failing entry's output names the failing tests as GoogleTest prints them.
#
# Expects: QX_PROGRAM (the test program's path), QX_NAME (its target name), QX_WORKDIR, QX_ENVIRONMENT
# (a list of VAR=VALUE), QX_SHARD_TESTS.

set(listing "${QX_PROGRAM}.suites")
if(NOT EXISTS "${QX_PROGRAM}")
  add_test("${QX_NAME}_NOT_BUILT" "${QX_NAME}_NOT_BUILT")
  return()
endif()
if(NOT EXISTS "${listing}" OR "${QX_PROGRAM}" IS_NEWER_THAN "${listing}")
  execute_process(COMMAND "${QX_PROGRAM}" --gtest_list_tests
    WORKING_DIRECTORY "${QX_WORKDIR}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 120)
  if(NOT rc EQUAL 0)
    message(WARNING "${QX_NAME}: listing its tests failed (${rc}): ${err}")
    add_test("${QX_NAME}_LISTING_FAILED" "${QX_PROGRAM}" --gtest_list_tests)
    return()
  endif()
  # The listing: "Suite." lines (a parameterised or typed suite may carry a comment after it), then the
  # suite's tests indented by two spaces. Disabled tests are not run and not counted.
  string(REPLACE ";" "\\;" out "${out}")
  string(REPLACE "\n" ";" lines "${out}")
  set(suites "")
  set(suite "")
  set(count 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.")
      if(NOT suite STREQUAL "" AND count GREATER 0)
        list(APPEND suites "${suite}=${count}")
      endif()
      set(suite "${CMAKE_MATCH_1}")
      set(count 0)
    elseif(line MATCHES "^  ([^ ]+)" AND NOT CMAKE_MATCH_1 MATCHES "^DISABLED_" AND NOT suite MATCHES "(^|/)DISABLED_")
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  if(NOT suite STREQUAL "" AND count GREATER 0)
    list(APPEND suites "${suite}=${count}")
  endif()
  file(WRITE "${listing}" "${suites}")
endif()

file(READ "${listing}" suites)
foreach(entry IN LISTS suites)
  string(REGEX MATCH "^(.*)=([0-9]+)$" _ "${entry}")
  set(suite "${CMAKE_MATCH_1}")
  set(count "${CMAKE_MATCH_2}")
  set(shards 1)
  if(count GREATER QX_SHARD_TESTS)
    math(EXPR shards "(${count} + ${QX_SHARD_TESTS} - 1) / ${QX_SHARD_TESTS}")
  endif()
  math(EXPR last "${shards} - 1")
  foreach(shard RANGE ${last})
    set(name "${QX_NAME}:${suite}")
    set(environment ${QX_ENVIRONMENT})
    if(shards GREATER 1)
      set(name "${name}:${shard}")
      list(APPEND environment "GTEST_TOTAL_SHARDS=${shards}" "GTEST_SHARD_INDEX=${shard}")
    endif()
    add_test("${name}" "${QX_PROGRAM}" "--gtest_filter=${suite}.*")
    set_tests_properties("${name}" PROPERTIES WORKING_DIRECTORY "${QX_WORKDIR}" ENVIRONMENT "${environment}")
  endforeach()
endforeach()
