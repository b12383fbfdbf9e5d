option(ZARNO_FUZZ "Build the libFuzzer target of the model-file readers (clang only)" OFF)
# libFuzzer target of the model-file readers, built only with clang and
# ZARNO_FUZZ=ON (see tests/files/fuzz.sh); the CI suite runs the bounded
# mutation test of test_files instead.
if(ZARNO_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(fuzz_files ${CMAKE_CURRENT_LIST_DIR}/fuzz_target.cc)
  target_compile_options(fuzz_files PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_files PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_files PRIVATE zarno_core)
endif()
