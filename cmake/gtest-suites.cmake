# Script mode, run after a test program is linked: lists its GoogleTest cases and writes a
# CTest file with one test per suite, run as `PROGRAM --gtest_filter=Suite.*`.
#   cmake -DPROGRAM=... -DOUT=... -DTARGET=... -DSOURCE_DIR=... -DBINARY_DIR=... -DCOST=...
#         [-DSHARDS_FILE=...] -P gtest-suites.cmake
# A suite named in SHARDS_FILE ("<target>:<suite> <n>" a line) becomes n tests, each running
# every n-th case (GoogleTest's GTEST_TOTAL_SHARDS / GTEST_SHARD_INDEX), named
# "<target>:<suite>#<i>of<n>"; they go first in a parallel ctest (a higher COST).
# The sanitizer build uses it: there a test process costs close to half a CPU-second to start
# and end (the sanitizer runtime registers every global, the leak check at exit), so one process
# per suite instead of one per case saves most of that, while a failure still names its suite,
# and the output (ctest --output-on-failure) names the failing case.
set(ENV{TL_SOURCE_DIR} "${SOURCE_DIR}")
set(ENV{TL_BINARY_DIR} "${BINARY_DIR}")
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                WORKING_DIRECTORY "${BINARY_DIR}"
                OUTPUT_VARIABLE listing ERROR_VARIABLE listing_err RESULT_VARIABLE rc
                TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${rc}):\n${listing}\n${listing_err}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  # Suite lines start in the first column ("Suite." or "Prefix/Suite/0.  # TypeParam = ...").
  if(line MATCHES "^([^ #][^ #]*)\\.")
    list(APPEND suites "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES suites)
set(shard_lines "")
if(SHARDS_FILE AND EXISTS "${SHARDS_FILE}")
  file(STRINGS "${SHARDS_FILE}" shard_lines REGEX "^[^#]")
endif()
set(content "# Made by cmake/gtest-suites.cmake from ${PROGRAM}\n")
foreach(suite IN LISTS suites)
  set(name "${TARGET}:${suite}")
  set(shards 1)
  foreach(line IN LISTS shard_lines)
    if(line MATCHES "^([^ ]+) +([0-9]+) *$" AND CMAKE_MATCH_1 STREQUAL name)
      set(shards ${CMAKE_MATCH_2})
    endif()
  endforeach()
  set(env "TL_SOURCE_DIR=${SOURCE_DIR};TL_BINARY_DIR=${BINARY_DIR}")
  if(shards GREATER 1)
    math(EXPR last "${shards} - 1")
    math(EXPR cost "${COST} + 100")
    foreach(index RANGE ${last})
      math(EXPR number "${index} + 1")
      set(shard_name "${name}#${number}of${shards}")
      string(APPEND content
        "add_test([==[${shard_name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${shard_name}]==] PROPERTIES WORKING_DIRECTORY [==[${BINARY_DIR}]==]"
        " ENVIRONMENT [==[${env};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}]==] COST ${cost})\n")
    endforeach()
    continue()
  endif()
  string(APPEND content
    "add_test([==[${name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${BINARY_DIR}]==]"
    " ENVIRONMENT [==[${env}]==] COST ${COST})\n")
endforeach()
file(WRITE "${OUT}" "${content}")
