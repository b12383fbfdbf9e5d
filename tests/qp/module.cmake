# Benchmarks of the quadratic objective's storage (only with -DZARNO_BENCH=ON).
if(ZARNO_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(bench_qp ${CMAKE_CURRENT_LIST_DIR}/qp_bench.cc)
  target_link_libraries(bench_qp PRIVATE -Wl,--whole-archive zarno_core -Wl,--no-whole-archive benchmark::benchmark
                        ICU::uc ${OPENBLAS_LIB})
  target_include_directories(bench_qp PRIVATE ${PROJECT_SOURCE_DIR})
endif()
