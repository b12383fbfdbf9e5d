// Weak stand-ins for what presolve calls in layers above it or in parts not
// built yet: the solution queries of the reference solve (the solution layer
// defines them), the MIP incumbent test, and the quadratic-column and cone
// steps, which find nothing to do until those presolves exist. Each owner's
// strong definition replaces its stand-in at link time.
#include "presolve/presolve.h"
#include "runtime/core.h"

ZRV_WEAK int soln_get_x(Environment *, Problem *, double *, int32_t, int32_t) { return PRE_NOT_BUILT; }
ZRV_WEAK int soln_get_slack(Environment *, Problem *, double *, int32_t, int32_t) { return PRE_NOT_BUILT; }
ZRV_WEAK int mipdata_has_incumbent(const Problem *) { return 0; }
ZRV_WEAK int presolve_qp_columns(Environment *, Problem *) { return 0; }
ZRV_WEAK int presolve_cone_bounds(Environment *, Problem *) { return 0; }
ZRV_WEAK void presolve_cone_fix_column(PresolveData *, int32_t, double) {}
ZRV_WEAK int presolve_cone_single_or_none(const PresolveData *, int32_t) { return 1; }
