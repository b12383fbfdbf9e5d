// Weak stand-ins of the services of later optimizers that the barrier frame
// calls: the quadratic and conic optimizers.
// Each answers "not built" (1811, unprinted) so that the paths that need them
// fail cleanly; the convexity test passes a problem without Q. Each is
// replaced at link time when its owner lands; delete it then.
#include "barrier/interior/barrier_entry.h"
#include "model/problem.h"

ZRV_WEAK int qp_convexity_test(Problem *lp, int, TickCounter *) { return lp_has_qobj(lp) ? 0 : 1; }
ZRV_WEAK int qp_factor_q(Environment *, QpData *, int32_t) { return ZRVERR_UNSUPPORTED; }
ZRV_WEAK int qp_kkt_problem(Environment *, Problem *, int) { return ZRVERR_UNSUPPORTED; }
ZRV_WEAK void qp_kkt_sync_bounds(Environment *, Problem *) {}
ZRV_WEAK int qp_simplex_loop(Environment *, Problem *, Problem *, int64_t, int64_t, int64_t, Stopwatch *, double *, int,
                             int, int, int) {
  return ZRVERR_UNSUPPORTED;
}
ZRV_WEAK int qp_presolve(Environment *, Problem *) { return ZRVERR_UNSUPPORTED; }
ZRV_WEAK int socp_barrier_entry(Environment *, Problem *) { return ZRVERR_UNSUPPORTED; }
