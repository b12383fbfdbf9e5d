// Weak stand-ins of the optimizers above this layer (solution/pending.h): no
// incumbent, no MIP results, no solution pool, no sampled basis conditions,
// no QP working problem. Their definitions replace them.
#include <initializer_list>

#include "solution/pending.h"
#include "solution/soln.h"

// Answers for optional features as a problem without them would: predicates and counts give 0, the
// pointer query gives null, and array getters return a status without writing their outputs. A
// strong definition of the same function takes precedence at link time, but only with identical
// parameter types, since those are part of the C++ linked name.
ZRV_WEAK int mipdata_has_incumbent(const Problem *) { return 0; }
ZRV_WEAK int mipdata_incumbent_has_values(const Problem *) { return 0; }
ZRV_WEAK int mipdata_incumbent_valid(const Problem *) { return 0; }
ZRV_WEAK int mipdata_incumbent_dual_feasible(const Problem *) { return 0; }
ZRV_WEAK int mipdata_has_mip_results(const Problem *) { return 0; }
ZRV_WEAK int mipdata_get_incumbent_solution(Environment *, Problem *, double *, double *, double *, int32_t, int32_t,
                                            int32_t, int32_t) {
  return ZRVERR_NO_SOLUTION;
}

ZRV_WEAK int solnpool_get_x(Environment *, Problem *, int, double *, int32_t, int32_t) { return 1811; }
// The result is a string literal with static storage, so a caller must neither modify nor free it.
ZRV_WEAK const char *solnpool_get_soln_name(Environment *, Problem *, int) { return ""; }
ZRV_WEAK int mip_kappa_quality(Environment *, Problem *lp, double *maximum, double *stable, double *suspicious,
                               double *unstable, double *illposed, double *attention) {
  // Zeroing comes before the status is chosen, so the six outputs are defined even when the caller
  // gets an error code; null pointers are skipped.
  for (double *p : {maximum, stable, suspicious, unstable, illposed, attention})
    if (p) *p = 0.0;
  return lp_is_mip(lp) ? 1269 : ZRVERR_NOT_MIP;
}
ZRV_WEAK void mip_kappa_report(Environment *, Problem *) {}
ZRV_WEAK Problem *qp_working_problem(Problem *) { return nullptr; }
ZRV_WEAK int32_t ind_get_count(Environment *, Problem *) { return 0; }
ZRV_WEAK int ind_get_indconstr(Environment *, Problem *, int32_t *, int32_t *, int32_t *, double *, char *, int32_t *,
                               double *, int32_t, int32_t *, int32_t) {
  // None of the outputs, counts included, is written here, which agrees with ind_get_count
  // reporting 0 constraints to fetch.
  return ZRVERR_UNSUPPORTED;
}
ZRV_WEAK int qc_get_constr(Environment *, Problem *, int32_t *, int64_t *, double *, char *, int32_t *, double *,
                           int32_t, int32_t *, int32_t *, int32_t *, double *, int64_t, int64_t *, int32_t) {
  return ZRVERR_UNSUPPORTED;
}
ZRV_WEAK int32_t qp_get_numquad(Environment *, Problem *, int *status) {
  // Status 0 marks the returned 0 as a real count, not a failure; the pointer is optional.
  if (status) *status = 0;
  return 0;
}
ZRV_WEAK int64_t qp_get_numqpnz(Environment *, Problem *, int *status) {
  if (status) *status = 0;
  return 0;
}
ZRV_WEAK int qp_get_quad(Environment *, Problem *, int64_t *, int64_t *, int32_t *, double *, int64_t, int64_t *,
                         int32_t, int32_t) {
  return ZRVERR_UNSUPPORTED;
}
