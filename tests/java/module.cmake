# The Java tests: ZarnoTest.java by groups, each on a virtual machine with
# the JNI checks on (run_java.sh). Without a JDK one test says so and passes.
if(ZARNO_JAVA)
  add_jar(zarno_java_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ZarnoTest.java
          ${CMAKE_CURRENT_LIST_DIR}/ZarnoFamiliesTest.java INCLUDE_JARS zarno_jar
          OUTPUT_NAME zarno_java_tests)
  get_target_property(_zjar zarno_jar JAR_FILE)
  get_target_property(_tjar zarno_java_tests JAR_FILE)
  # Under the sanitizers the virtual machine gets their runtime preloaded,
  # with the C++ runtime beside it: the sanitizer looks up the C++ exception
  # functions it wraps when it starts, before the library brings that runtime.
  set(_san "")
  if(ZARNO_SANITIZE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so OUTPUT_VARIABLE _asan
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libubsan.so OUTPUT_VARIABLE _ubsan
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so OUTPUT_VARIABLE _cxxrt
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(_san "${_asan}:${_ubsan}:${_cxxrt}")
  endif()
  foreach(g basic conventions close mip terminate loop smoke callbacks mipcallbacks locks cbnatives)
    add_test(NAME java_${g}
             COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/run_java.sh ${Java_JAVA_EXECUTABLE} ${_zjar}:${_tjar}
                     $<TARGET_FILE_DIR:zarno> ${ZARNO_JNI_TABLE} ${PROJECT_BINARY_DIR}/test-tmp ${g} "${_san}")
    set_tests_properties(java_${g} PROPERTIES LABELS java SKIP_REGULAR_EXPRESSION "SKIPPED:")
  endforeach()
  # The families around solving: lengths, pool and starts, other kinds,
  # basis, presolve maps, sensitivity, statistics.
  foreach(g lengths pool kinds basis presolve sensitivity probstats tuning feasopt)
    add_test(NAME java_families_${g}
             COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/run_java.sh ${Java_JAVA_EXECUTABLE} ${_zjar}:${_tjar}
                     $<TARGET_FILE_DIR:zarno> ${ZARNO_JNI_TABLE} ${PROJECT_BINARY_DIR}/test-tmp ${g} "${_san}")
    set_tests_properties(java_families_${g} PROPERTIES LABELS java SKIP_REGULAR_EXPRESSION "SKIPPED:"
                         ENVIRONMENT "ZARNO_JAVA_CLASS=ZarnoFamiliesTest;ZARNO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endforeach()
  # The callback natives run on the bundled lseu when the public models are absent.
  set_tests_properties(java_cbnatives PROPERTIES ENVIRONMENT "ZARNO_BUNDLED_DATA=${PROJECT_SOURCE_DIR}/tests/data")
  add_dependencies(zarno_java_tests zarno)
  add_test(NAME java_exports COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/api/check_jni_exports.py
           $<TARGET_FILE:zarno> ${ZARNO_JNI_TABLE} ${CMAKE_CURRENT_LIST_DIR}/descriptors.tsv)
  set_tests_properties(java_exports PROPERTIES LABELS java)
else()
  add_test(NAME java_bridge COMMAND ${CMAKE_COMMAND} -E echo "SKIPPED: no JDK found; install openjdk-17-jdk-headless")
  set_tests_properties(java_bridge PROPERTIES LABELS java SKIP_REGULAR_EXPRESSION "SKIPPED:")
endif()
# The Java example host on a bundled model: afiro's optimum is -464.7531428571.
if(ZARNO_JAVA AND TARGET zarno_java_example)
  get_target_property(_ejar zarno_java_example JAR_FILE)
  add_test(NAME java_example
           COMMAND ${Java_JAVA_EXECUTABLE} -Xcheck:jni -Djava.library.path=$<TARGET_FILE_DIR:zarno>
                   -cp ${_zjar}:${_ejar} ZarnoExample ${PROJECT_SOURCE_DIR}/tests/data/netlib/afiro.mps.gz)
  set_tests_properties(java_example PROPERTIES LABELS "java;examples" TIMEOUT 60
                       PASS_REGULAR_EXPRESSION "objective -464\\.75314285"
                       FAIL_REGULAR_EXPRESSION "WARNING")
  if(_san)
    set_tests_properties(java_example PROPERTIES ENVIRONMENT
                         "LD_PRELOAD=${_san};ASAN_OPTIONS=handle_segv=0:detect_leaks=0:allow_user_segv_handler=1")
  endif()
endif()
# Every array argument of a native has a length rule: the natives of a new
# row whose array sizes the side table cannot derive are listed here.
add_test(NAME java_lengths_derived
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/api/gen_jni.py
                 ${PROJECT_SOURCE_DIR}/tools/api/operations.tbl ${PROJECT_SOURCE_DIR}/tools/api/jni.tbl --unsized)
set_tests_properties(java_lengths_derived PROPERTIES LABELS java FAIL_REGULAR_EXPRESSION "[A-Za-z]")
