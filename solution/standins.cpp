// Weak stand-ins of the optimizers above this layer (solution/pending.h): no
// incumbent, no MIP results, no QP working problem. Their definitions
// replace them.
#include "solution/pending.h"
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
ZRV_WEAK Problem *qp_working_problem(Problem *) { return nullptr; }
ZRV_WEAK int32_t ind_get_count(Environment *, Problem *) { return 0; }
ZRV_WEAK int ind_get_indconstr(Environment *, Problem *, int32_t *, int32_t *, int32_t *, double *, char *, int32_t *,
                               double *, int32_t, int32_t *, int32_t) {
  return ZRVERR_UNSUPPORTED;
}
ZRV_WEAK int qc_get_constr(Environment *, Problem *, int32_t *, int64_t *, double *, char *, int32_t *, double *,
                           int32_t, int32_t *, int32_t *, int32_t *, double *, int64_t, int64_t *, int32_t) {
  return ZRVERR_UNSUPPORTED;
}
ZRV_WEAK int32_t qp_get_numquad(Environment *, Problem *, int *status) {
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
