# How the GoogleTest programs become CTest entries. Optimized builds keep one
# entry per test by default (gtest_discover_tests), which suits working on a
# single test. Sanitizer builds, and the optimized build of scripts/test.sh,
# run each test suite in one process instead (tests/gtest_groups.py): under
# the sanitizers starting and ending a test process costs about a quarter of
# a second, on thousands of tests. A suite that costs more than a minute in
# the cost order (tests/test_costs.cmake) is cut into entries of about a
# minute, so that the longest still start first and spread over the
# processors. The tests listed in tests/alone.txt (they rely on the state of
# their process) and in tests/optimized_only.txt keep entries of their own.
if(ZARNO_SANITIZE OR ZARNO_TSAN)
  set(_zarno_suites_default ON)
else()
  set(_zarno_suites_default OFF)
endif()
option(ZARNO_TEST_PER_SUITE "One CTest entry per GoogleTest suite instead of one per test" ${_zarno_suites_default})

# zarno_gtest_entries(TARGET [LABELS label...] [TIMEOUT seconds])
function(zarno_gtest_entries target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS" ${ARGN})
  if(NOT ZARNO_TEST_PER_SUITE)
    set(props LABELS "${ARG_LABELS}")
    if(ARG_TIMEOUT)
      list(APPEND props TIMEOUT ${ARG_TIMEOUT})
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
    return()
  endif()
  set(src ${PROJECT_SOURCE_DIR}/tests)
  set(entries ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(args --exe $<TARGET_FILE:${target}> --out ${entries} --workdir ${CMAKE_CURRENT_BINARY_DIR}
      --alone ${src}/alone.txt --alone ${src}/optimized_only.txt --costs ${src}/test_costs.cmake)
  foreach(l ${ARG_LABELS})
    list(APPEND args --label ${l})
  endforeach()
  if(ARG_TIMEOUT)
    list(APPEND args --timeout ${ARG_TIMEOUT})
  endif()
  # The entries are listed again when CTest starts and the program or one
  # of the lists is newer than them; a program not built yet has none.
  set(inputs $<TARGET_FILE:${target}> ${src}/alone.txt ${src}/optimized_only.txt ${src}/test_costs.cmake
      ${src}/gtest_groups.py)
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake CONTENT "
set(_exe [==[$<TARGET_FILE:${target}>]==])
set(_entries [==[${entries}]==])
if(EXISTS \"\${_exe}\")
  set(_stale FALSE)
  foreach(_in $<JOIN:${inputs}, >)
    if(NOT EXISTS \"\${_entries}\" OR \"\${_in}\" IS_NEWER_THAN \"\${_entries}\")
      set(_stale TRUE)
    endif()
  endforeach()
  if(_stale)
    execute_process(COMMAND [==[${Python3_EXECUTABLE}]==] [==[${src}/gtest_groups.py]==] $<JOIN:${args}, >
                    RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      file(REMOVE \"\${_entries}\")
      add_test(${target}_NOT_LISTED [==[${CMAKE_COMMAND}]==] -E false)
    endif()
  endif()
  if(EXISTS \"\${_entries}\")
    include(\"\${_entries}\")
  endif()
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
endfunction()
