# The test programs' files compile in batches: up to ZARNO_TEST_UNITY_SIZE
# files of one test program go into one translation unit. Every test file
# instantiates the same GoogleTest and standard templates (and, in the
# sanitizer builds, instruments each copy again); a batch of eight compiles
# in less than half the time its files take one by one.
#
# tests/unity_groups.py packs the batches when CMake configures the build:
# files that define the same file-local name (a helper in an unnamed
# namespace, a static constant, a struct) go into different batches, and a
# file compiles on its own when
# - it defines a macro or opens a namespace with a using-directive at file
#   scope: either would carry over into the next file of its batch and could
#   change what that file means without any error;
# - it is listed in tests/unity_apart.txt: a clash the packer could not see
#   (it reads names from unindented lines only) stops the build with a
#   redefinition error naming both files; list one of them there. A clash
#   that comes from an edit of a test file is gone once CMake configures the
#   build again (touch tests/unity_apart.txt).
# Switch the batches off (-DZARNO_TEST_UNITY=OFF) to rebuild single test
# files quickly while working on them.
option(ZARNO_TEST_UNITY "Compile the test programs' files in batches" ON)
set(ZARNO_TEST_UNITY_SIZE 8 CACHE STRING "Most test files in one batch")

set(_zarno_unity_dir ${CMAKE_CURRENT_LIST_DIR})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_zarno_unity_dir}/unity_apart.txt
             ${_zarno_unity_dir}/unity_groups.py)

# zarno_test_unity(TARGET SOURCE...): the batches of a test program.
function(zarno_test_unity target)
  if(NOT ZARNO_TEST_UNITY)
    return()
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity.cmake)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${_zarno_unity_dir}/unity_groups.py --target ${target}
                          --size ${ZARNO_TEST_UNITY_SIZE} --out ${out} --apart ${_zarno_unity_dir}/unity_apart.txt
                          --base ${_zarno_unity_dir}
                          --include ${_zarno_unity_dir} --include ${PROJECT_SOURCE_DIR}
                          --include ${PROJECT_SOURCE_DIR}/include ${ARGN}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "tests/unity_groups.py failed for ${target}")
  endif()
  include(${out})
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
