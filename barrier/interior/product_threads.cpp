// Thread shares of the products, read from the factor's engine records.
#include "barrier/interior/product_threads.h"

#include "barrier/cholesky/cholesky.h"
#include "runtime/mt/team.h"

int32_t prod_thread_count(const BarrierWork *work) {
  const CholeskyFactor *f = work->factor;
  if (!f || !f->engine) return 1;
  return f->engine[0].threads;
}

void prod_thread_share(const BarrierWork *work, int32_t k, ProdShare *share) {
  const CholEngine &e = work->factor->engine[k];
  *share = ProdShare{e.col_first, e.col_end, e.row_first, e.row_end, e.dscratch};
}

int bar_section_worth(int threads, uint64_t work) {
  const uint64_t share = bar_parallel_sizes.section_share;
  return team_section_worth(threads, share > 1 ? work / share : work);
}
