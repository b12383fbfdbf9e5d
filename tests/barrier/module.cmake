# The ordering tests compare with reference orderings (SuiteSparse AMD, METIS)
# and count factor sizes with CXSparse. These libraries serve the test program
# only and never enter the library.
if(TARGET test_barrier)
  target_include_directories(test_barrier PRIVATE /usr/include/suitesparse)
  target_link_libraries(test_barrier PRIVATE cxsparse amd metis)
endif()

# Benchmark of the numeric factorization beside CHOLMOD (only with -DZARNO_BENCH=ON).
if(ZARNO_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(bench_chol ${CMAKE_CURRENT_LIST_DIR}/chol_bench.cc)
  target_link_libraries(bench_chol PRIVATE zarno_core benchmark::benchmark GTest::gtest cholmod)
  target_include_directories(bench_chol PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests /usr/include/suitesparse)
  target_compile_definitions(bench_chol PRIVATE ZARNO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
