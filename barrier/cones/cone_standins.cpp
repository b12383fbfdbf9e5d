// Stand-ins of the conic barrier's hooks into the barrier records: a problem
// without quadratic constraints has no cones, so there is nothing to set up
// or release; one with them needs the conic barrier (1811 until it exists).
#include "barrier/interior/barrier_records.h"
#include "model/problem.h"

ZRV_WEAK int socp_cone_setup(Problem *lp, BarrierLp *, TickCounter *) {
  return lp_is_qcp(lp) ? ZRVERR_UNSUPPORTED : 0;
}

ZRV_WEAK void socp_cone_free(BarrierLp *blp) {
  mem_free(&blp->cone_beg);
  mem_free(&blp->cone_cols);
  blp->cone_count = 0;
}

ZRV_WEAK void socp_state_free(BarrierWork *, TickCounter *) {}
