// Lowers every size below which the barrier's parallel work runs on fewer
// threads than it has, so that the small matrices of the tests take the
// parallel paths (reductions get a block per 32 entries); the sizes come back
// when the guard ends.
#pragma once
#include "barrier/cholesky/cholesky.h"
#include "runtime/mt/team.h"

struct AllParallelPaths {
  BarParallelSizes saved = bar_parallel_sizes;
  uint64_t saved_section = team_section_min_work;
  AllParallelPaths() {
    bar_parallel_sizes = BarParallelSizes{0.0, 0.0, 0, 32, 0, 0.0, 0, 0.0};
    team_section_min_work = 0;
  }
  ~AllParallelPaths() {
    bar_parallel_sizes = saved;
    team_section_min_work = saved_section;
  }
  AllParallelPaths(const AllParallelPaths &) = delete;
  AllParallelPaths &operator=(const AllParallelPaths &) = delete;
};
