# The Java bridge: the natives are generated from the operation table beside
# the Java class that declares them; the jar is built with the local javac and
# jar, and javac's header of the class is included by the natives, so that
# the compiler checks every name and parameter list. Without a JDK the bridge
# is left out of the library and its tests say why they do not run.
find_package(Java 17 COMPONENTS Development QUIET)
# jni.h belongs to the JDK whose javac was found, wherever JAVA_HOME points.
if(Java_FOUND AND NOT DEFINED ENV{JAVA_HOME} AND NOT JAVA_HOME)
  get_filename_component(_javac ${Java_JAVAC_EXECUTABLE} REALPATH)
  get_filename_component(_jdk ${_javac} DIRECTORY)
  get_filename_component(JAVA_HOME ${_jdk} DIRECTORY)
endif()
# Only the headers are needed: the library runs inside a virtual machine
# that is there already.
find_path(ZARNO_JNI_INCLUDE jni.h HINTS ${JAVA_HOME}/include $ENV{JAVA_HOME}/include NO_DEFAULT_PATH)
find_path(ZARNO_JNI_MD_INCLUDE jni_md.h HINTS ${JAVA_HOME}/include/linux $ENV{JAVA_HOME}/include/linux
          NO_DEFAULT_PATH)
set(JNI_INCLUDE_DIRS ${ZARNO_JNI_INCLUDE} ${ZARNO_JNI_MD_INCLUDE})
if(Java_FOUND AND ZARNO_JNI_INCLUDE AND ZARNO_JNI_MD_INCLUDE)
  set(ZARNO_JAVA ON)
else()
  set(ZARNO_JAVA OFF)
  message(STATUS "No JDK found: the Java bridge and its tests are left out")
endif()
# The native integer cells are plain exported functions, there either way.
list(FILTER ZARNO_SOURCES EXCLUDE REGEX "${PROJECT_SOURCE_DIR}/jni/")
list(APPEND ZARNO_SOURCES ${PROJECT_SOURCE_DIR}/jni/native_int.cpp)
if(ZARNO_JAVA)
  include(UseJava)
  set(_jni_out ${PROJECT_BINARY_DIR}/generated)
  set(_jni_outputs ${_jni_out}/jni/zarno_natives.cpp ${_jni_out}/java/veka/zarno/Zarno.java
      ${_jni_out}/jni/natives.tsv ${_jni_out}/jni/natives_smoke.inc)
  add_custom_command(
    OUTPUT ${_jni_outputs}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/api/gen_jni.py
            ${PROJECT_SOURCE_DIR}/tools/api/operations.tbl ${PROJECT_SOURCE_DIR}/tools/api/jni.tbl
            ${PROJECT_SOURCE_DIR}/jni/java/veka/zarno/Zarno.java.in ${_jni_out}
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/api/gen_jni.py ${PROJECT_SOURCE_DIR}/tools/api/gen_api.py
            ${PROJECT_SOURCE_DIR}/tools/api/operations.tbl ${PROJECT_SOURCE_DIR}/tools/api/jni.tbl
            ${PROJECT_SOURCE_DIR}/jni/java/veka/zarno/Zarno.java.in
    COMMENT "Generating the Java natives"
    VERBATIM)
  file(GLOB _jni_src CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/jni/*.cpp)
  list(FILTER _jni_src EXCLUDE REGEX "/native_int.cpp$")
  list(APPEND ZARNO_SOURCES ${_jni_src})
  list(APPEND ZARNO_GENERATED_SOURCES ${_jni_out}/jni/zarno_natives.cpp)
  set(CMAKE_JAVA_COMPILE_FLAGS -encoding UTF-8 --release 17)
  add_jar(zarno_jar
          SOURCES ${_jni_out}/java/veka/zarno/Zarno.java
                  ${PROJECT_SOURCE_DIR}/jni/java/veka/kalvend/VekException.java
          OUTPUT_NAME zarno
          GENERATE_NATIVE_HEADERS zarno_jni_headers DESTINATION ${_jni_out}/jniheaders)
  set(ZARNO_JNI_TABLE ${_jni_out}/jni/natives.tsv)
  # Called once zarno_core exists.
  function(zarno_jni_attach)
    target_include_directories(zarno_core PRIVATE ${JNI_INCLUDE_DIRS})
    target_link_libraries(zarno_core PRIVATE zarno_jni_headers)
    install_jar(zarno_jar DESTINATION ${CMAKE_INSTALL_DATADIR}/java)
  endfunction()
endif()
