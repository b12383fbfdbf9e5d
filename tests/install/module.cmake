# Installation: cmake --install puts the library, its headers, the CMake
# package and zarno.pc into a fresh prefix; a small program outside the
# project is built against that tree through find_package and through
# pkg-config and run; and a parent project configures the library as its
# subproject. The consumer is built with the sanitizer of this build, which
# the installed library needs beside it.
set(_consumer_flags "")
if(ZARNO_SANITIZE)
  list(APPEND _consumer_flags -fsanitize=address,undefined)
endif()
if(ZARNO_TSAN)
  list(APPEND _consumer_flags -fsanitize=thread)
endif()
list(JOIN _consumer_flags " " _consumer_flags)
add_test(NAME install_consumer
         COMMAND ${CMAKE_COMMAND}
                 -DZARNO_SOURCE=${PROJECT_SOURCE_DIR}
                 -DZARNO_BUILD=${PROJECT_BINARY_DIR}
                 -DWORK=${PROJECT_BINARY_DIR}/test-tmp/install
                 -DGENERATOR=${CMAKE_GENERATOR}
                 -DC_COMPILER=${CMAKE_C_COMPILER}
                 -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
                 "-DFLAGS=${_consumer_flags}"
                 -DVERSION=${PROJECT_VERSION}
                 -P ${CMAKE_CURRENT_LIST_DIR}/check_install.cmake)
set_tests_properties(install_consumer PROPERTIES LABELS install TIMEOUT 300)
