# Benchmark of reading the largest model of the convex QP test set (only with
# -DZARNO_BENCH=ON).
if(ZARNO_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(bench_qpread ${CMAKE_CURRENT_LIST_DIR}/qpread_bench.cc)
  target_link_libraries(bench_qpread PRIVATE -Wl,--whole-archive zarno_core -Wl,--no-whole-archive
                        benchmark::benchmark GTest::gtest ZLIB::ZLIB)
  target_include_directories(bench_qpread PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(bench_qpread PRIVATE ZARNO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                             ZARNO_TEST_TMP="${PROJECT_BINARY_DIR}/test-tmp")
endif()
