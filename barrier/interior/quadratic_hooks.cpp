// The barrier's calls into the quadratic optimizer (see quadratic_hooks.h).
#include "barrier/interior/quadratic_hooks.h"

#include "model/problem.h"

// Passes each request through a table of function pointers that starts zeroed, so every wrapper
// tests its entry before the call. Where the entry is unset, the wrappers for factor, KKT problem,
// simplex loop and presolve return ZRVERR_UNSUPPORTED.
BarrierQpHooks barrier_qp_hooks = {};

int qp_hook_convexity_test(Problem *lp, int strict, TickCounter *ticks) {
  if (barrier_qp_hooks.convexity_test) return barrier_qp_hooks.convexity_test(lp, strict, ticks);
  // Without the test Q cannot be judged, so a problem that has one gets 0, the same answer as for
  // a Q that is not convex.
  return lp_has_qobj(lp) ? 0 : 1;
}

int qp_hook_factor_q(Environment *env, QpData *qp, int32_t objsen) {
  return barrier_qp_hooks.factor_q ? barrier_qp_hooks.factor_q(env, qp, objsen) : ZRVERR_UNSUPPORTED;
}

int qp_hook_kkt_problem(Environment *env, Problem *lp, int flag) {
  return barrier_qp_hooks.kkt_problem ? barrier_qp_hooks.kkt_problem(env, lp, flag) : ZRVERR_UNSUPPORTED;
}

void qp_hook_kkt_sync_bounds(Environment *env, Problem *lp) {
  // There is no status here: with the entry unset the bounds stay as they are and the caller is
  // not told.
  if (barrier_qp_hooks.kkt_sync_bounds) barrier_qp_hooks.kkt_sync_bounds(env, lp);
}

int qp_hook_simplex_loop(Environment *env, Problem *lp, Problem *kkt, int64_t itcnt, int64_t phase1, int64_t third,
                         Stopwatch *sw, double *markowitz, int aborted, int method, int flag1, int flag2) {
  if (!barrier_qp_hooks.simplex_loop) return ZRVERR_UNSUPPORTED;
  return barrier_qp_hooks.simplex_loop(env, lp, kkt, itcnt, phase1, third, sw, markowitz, aborted, method, flag1,
                                       flag2);
}

int qp_hook_presolve(Environment *env, Problem *lp) {
  return barrier_qp_hooks.presolve ? barrier_qp_hooks.presolve(env, lp) : ZRVERR_UNSUPPORTED;
}
