# Benchmarks of the quadratic objective (only with -DZARNO_BENCH=ON): its
# storage; the factor of Q on the largest models of the convex QP test set
# and the repair of a large binary problem; quadratic constraints in files;
# the global search on the box QPs of the test data.
if(ZARNO_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(bench_qp ${CMAKE_CURRENT_LIST_DIR}/qp_bench.cc)
  target_link_libraries(bench_qp PRIVATE -Wl,--whole-archive zarno_core -Wl,--no-whole-archive benchmark::benchmark
                        ICU::uc ${ZARNO_TEST_BLAS})
  target_include_directories(bench_qp PRIVATE ${PROJECT_SOURCE_DIR})
  add_executable(bench_qpconvex ${CMAKE_CURRENT_LIST_DIR}/qpconvex_bench.cc)
  target_link_libraries(bench_qpconvex PRIVATE -Wl,--whole-archive zarno_core -Wl,--no-whole-archive
                        benchmark::benchmark ICU::uc ${ZARNO_TEST_BLAS})
  target_include_directories(bench_qpconvex PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(bench_qpconvex PRIVATE ZARNO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                             ZARNO_TEST_TMP="${PROJECT_BINARY_DIR}/test-tmp")
  # Quadratic constraints: adding them, writing and reading their files.
  add_executable(bench_qcfiles ${CMAKE_CURRENT_LIST_DIR}/qcfiles_bench.cc)
  target_link_libraries(bench_qcfiles PRIVATE -Wl,--whole-archive zarno_core -Wl,--no-whole-archive
                        benchmark::benchmark ICU::uc ${ZARNO_TEST_BLAS})
  target_include_directories(bench_qcfiles PRIVATE ${PROJECT_SOURCE_DIR})
  add_executable(bench_boxqp ${CMAKE_CURRENT_LIST_DIR}/boxqp_bench.cc)
  target_link_libraries(bench_boxqp PRIVATE -Wl,--whole-archive zarno_core -Wl,--no-whole-archive
                        benchmark::benchmark ICU::uc ${ZARNO_TEST_BLAS})
  target_include_directories(bench_boxqp PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(bench_boxqp PRIVATE ZARNO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
