// Thread shares of the products, read from the factor's engine records.
#include "barrier/interior/product_threads.h"

#include "barrier/cholesky/cholesky.h"
#include "runtime/mt/team.h"

// Turns the engine's per-thread records into shares for the barrier's sections and decides from
// the amount of work how many threads a section gets. A missing factor or engine counts as one
// thread here, but prod_thread_share reads the engine without that test and so needs one to exist.
int32_t prod_thread_count(const BarrierWork *work) {
  const CholeskyFactor *f = work->factor;
  if (!f || !f->engine) return 1;
  return f->engine[0].threads;
}

void prod_thread_share(const BarrierWork *work, int32_t k, int32_t threads, ProdShare *share) {
  const CholEngine *e = work->factor->engine;
  const int64_t T = e[0].threads;
  // With T = 8 and threads = 3 the shares join blocks 0-1, 2-4 and 5-7: each g1 is the next
  // thread's g0 less 1, so no block is lost or taken twice.
  const int32_t g0 = static_cast<int32_t>(k * T / threads), g1 = static_cast<int32_t>((k + 1) * T / threads) - 1;
  *share = ProdShare{e[g0].col_first, e[g1].col_end, e[g0].row_first, e[g1].row_end, e[g0].dscratch};
}

int bar_product_threads(int threads, int64_t nnz) {
  const uint64_t work = 2 * static_cast<uint64_t>(nnz < 0 ? 0 : nnz), share = bar_parallel_sizes.product_share;
  return team_section_worth(threads, share > 1 ? work / share : work) ? threads : 1;
}

int bar_team_has_work(int64_t rows, int64_t nnz, int threads) {
  const double m = static_cast<double>(rows);
  if (m * m * m / 3.0 >= bar_parallel_sizes.team_dense_flops) return 1;
  return bar_product_threads(threads, nnz) > 1;
}

int bar_section_threads(int threads, uint64_t work) {
  const uint64_t share = bar_parallel_sizes.section_share;
  return team_section_threads(threads, share > 1 ? work / share : work);
}
