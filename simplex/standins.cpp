// Weak stand-ins of simplex operations whose owners are not built yet (the
// pricing modules, the drivers' restarts, the solution files).
// None gives a made-up answer: a routine with a status
// answers "not built", and one acting on an object that cannot exist yet does
// nothing. Each is replaced at link time when its owner lands; delete it then.
#include "simplex/common/pending.h"
#include "simplex/common/kernel_pending.h"
#include "simplex/basis/starting_basis.h"
#include "simplex/pricing/pricing_objects.h"
#include "simplex/pricing/row_copy.h"

// The pricing-object operations the kernels call (simplex/common/kernel_pending.h).
ZRV_WEAK void dual_note_exchange(DualSimplexWork *, Problem *, TickCounter *) {}


// Optimizer cores and services of the LP drivers (simplex/common/pending.h).
ZRV_WEAK int qp_simplex_driver(Environment *, Problem *, Stopwatch *, int, int) { return SPLX_NOT_BUILT; }
ZRV_WEAK int mip_optimize_entry(Environment *, Problem *, Stopwatch *, void *) { return SPLX_NOT_BUILT; }

// The solution queries the ray reads (simplex/common/pending.h); the solution
// layer defines them.
ZRV_WEAK int query_get_ijdiv(Environment *, Problem *, int *, int *) { return SPLX_NOT_BUILT; }
ZRV_WEAK int soln_get_pi(Environment *, Problem *, double *, int32_t, int32_t) { return SPLX_NOT_BUILT; }
ZRV_WEAK int soln_get_dj(Environment *, Problem *, double *, int32_t, int32_t) { return SPLX_NOT_BUILT; }
ZRV_WEAK int soln_get_x(Environment *, Problem *, double *, int32_t, int32_t) { return SPLX_NOT_BUILT; }
ZRV_WEAK int soln_get_slack(Environment *, Problem *, double *, int32_t, int32_t) { return SPLX_NOT_BUILT; }
ZRV_WEAK int soln_get_objval(Environment *, Problem *, double *) { return SPLX_NOT_BUILT; }
ZRV_WEAK int soln_info(Environment *, Problem *, int *, int *, int *, int *) { return SPLX_NOT_BUILT; }
ZRV_WEAK int query_get_rhs(Environment *, Problem *, double *, int32_t, int32_t) { return SPLX_NOT_BUILT; }
ZRV_WEAK int query_get_base(Environment *, Problem *, int32_t *, int32_t *) { return SPLX_NOT_BUILT; }
