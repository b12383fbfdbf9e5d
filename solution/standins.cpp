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
