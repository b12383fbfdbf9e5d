# The natives through a stand-in for the virtual machine: they need jni.h
# and the header javac writes for the Java class.
if(ZARNO_JAVA)
  target_include_directories(test_jni PRIVATE ${JNI_INCLUDE_DIRS})
  target_link_libraries(test_jni PRIVATE zarno_jni_headers)
else()
  target_compile_definitions(test_jni PRIVATE ZARNO_NO_JDK=1)
endif()
