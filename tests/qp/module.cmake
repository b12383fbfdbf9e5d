# Benchmark of the factor of Q on the largest models of the convex QP test
# set and of the repair of a large binary problem (only with -DZARNO_BENCH=ON).
if(ZARNO_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(bench_qpconvex ${CMAKE_CURRENT_LIST_DIR}/qpconvex_bench.cc)
  target_link_libraries(bench_qpconvex PRIVATE -Wl,--whole-archive zarno_core -Wl,--no-whole-archive
                        benchmark::benchmark GTest::gtest)
  target_include_directories(bench_qpconvex PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests
                             ${PROJECT_BINARY_DIR}/generated/include)
  target_compile_definitions(bench_qpconvex PRIVATE ZARNO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                             ZARNO_TEST_TMP="${PROJECT_BINARY_DIR}/test-tmp")
endif()
