// Weak stand-ins for presolve operations built in other presolve files: the
// reductions the LP driver calls by name answer 0 and change nothing; the
// postsolve pushes keep no record; the reduced-problem build leaves no
// reduced problem; the release frees the record with its working arrays.
// Each owner's strong definition replaces its stand-in at link time.
#include "presolve/presolve.h"
#include "runtime/core.h"

ZRV_WEAK int soln_get_x(Environment *, Problem *, double *, int32_t, int32_t) { return PRE_NOT_BUILT; }
ZRV_WEAK int soln_get_slack(Environment *, Problem *, double *, int32_t, int32_t) { return PRE_NOT_BUILT; }
ZRV_WEAK int mipdata_has_incumbent(const Problem *) { return 0; }
ZRV_WEAK int presolve_qp_columns(Environment *, Problem *) { return 0; }
ZRV_WEAK int presolve_cone_bounds(Environment *, Problem *) { return 0; }
ZRV_WEAK void presolve_cone_fix_column(PresolveData *, int32_t, double) {}
ZRV_WEAK int presolve_cone_single_or_none(const PresolveData *, int32_t) { return 1; }
