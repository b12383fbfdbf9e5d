# Benchmark of a job shop stated with a max expression and indicator pairs,
# beside its big-M form and a peer solver on that form (only with
# -DZARNO_BENCH=ON).
if(ZARNO_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(bench_jobshop ${CMAKE_CURRENT_LIST_DIR}/jobshop_bench.cc)
  target_link_libraries(bench_jobshop PRIVATE -Wl,--whole-archive zarno_core -Wl,--no-whole-archive
                        benchmark::benchmark ZLIB::ZLIB)
  target_include_directories(bench_jobshop PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(bench_jobshop PRIVATE ZARNO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                             ZARNO_TEST_TMP="${PROJECT_BINARY_DIR}/test-tmp")
  # A build of the benchmarks alone makes no test folder of its own.
  file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/test-tmp")
endif()
