// Weak stand-ins of the MIP incumbent (solution/pending.h): no incumbent, no
// results. The MIP layer's definitions replace them.
#include <initializer_list>

#include "solution/pending.h"
#include "solution/condition.h"
#include "solution/soln.h"

ZRV_WEAK int mipdata_has_incumbent(const Problem *) { return 0; }
ZRV_WEAK int mipdata_incumbent_has_values(const Problem *) { return 0; }
ZRV_WEAK int mipdata_incumbent_valid(const Problem *) { return 0; }
ZRV_WEAK int mipdata_incumbent_dual_feasible(const Problem *) { return 0; }
ZRV_WEAK int mipdata_has_mip_results(const Problem *) { return 0; }
ZRV_WEAK int mipdata_get_incumbent_solution(Environment *, Problem *, double *, double *, double *, int32_t, int32_t,
                                            int32_t, int32_t) {
  return SOLN_ERR_NO_SOLUTION;
}

ZRV_WEAK int solnpool_num_solns(Environment *, Problem *, int *status) {
  if (status) *status = 0;
  return 0;
}
ZRV_WEAK int solnpool_get_x(Environment *, Problem *, int, double *, int32_t, int32_t) { return 1811; }
ZRV_WEAK const char *solnpool_get_soln_name(Environment *, Problem *, int) { return ""; }
ZRV_WEAK int mip_kappa_quality(Environment *, Problem *lp, double *maximum, double *stable, double *suspicious,
                               double *unstable, double *illposed, double *attention) {
  for (double *p : {maximum, stable, suspicious, unstable, illposed, attention})
    if (p) *p = 0.0;
  return lp_is_mip(lp) ? 1269 : ZRVERR_NOT_MIP;
}
ZRV_WEAK void mip_kappa_report(Environment *, Problem *) {}

// The condition numbers of the basis until their own module lands: the
// estimate answers through the factorization's estimate, the exact form is
// not available.
ZRV_WEAK int quality_get_kappa(Environment *env, Problem *lp, double *kappa) {
  return solve_condition_estimate(env, lp, kappa);
}
ZRV_WEAK int quality_exact_kappa(Environment *, Problem *, double *kappa) {
  if (kappa) *kappa = -1;
  return 1811;
}
