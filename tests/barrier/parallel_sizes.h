// Lowers every size below which the barrier's parallel work runs on fewer
// threads than it has, so that the small matrices of the tests take the
// parallel paths (reductions get a block per 32 entries); the sizes come back
// when the guard ends.
#pragma once
#include "barrier/cholesky/cholesky.h"

struct AllParallelPaths {
  BarParallelSizes saved = bar_parallel_sizes;
  AllParallelPaths() { bar_parallel_sizes = BarParallelSizes{0.0, 0.0, 0, 0, 0, 32}; }
  ~AllParallelPaths() { bar_parallel_sizes = saved; }
  AllParallelPaths(const AllParallelPaths &) = delete;
  AllParallelPaths &operator=(const AllParallelPaths &) = delete;
};
