# Benchmarks of the basis factorization (only with -DZARNO_BENCH=ON).
if(ZARNO_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(bench_factor ${CMAKE_CURRENT_LIST_DIR}/lu_bench.cc)
  target_link_libraries(bench_factor PRIVATE zarno_core benchmark::benchmark)
  target_include_directories(bench_factor PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(bench_factor PRIVATE ZARNO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
