// Stand-ins for engine entries that are not merged yet: they answer 1811.
#include "barrier/chol.h"
#include "barrier/order.h"

// Works on the caller's own handle, hence the double pointer: the handle reads null afterwards,
// and a second call changes nothing. A null argument is accepted.
ZRV_WEAK void chol_free(CholEngine **engine, TickCounter *) {
  if (engine) *engine = nullptr;
}
ZRV_WEAK int chol_factorize(FactorContext *, TickCounter *) { return ZRVERR_UNSUPPORTED; }
// The four solves leave their vectors unchanged, so the double arrays still hold the caller's
// input after the nonzero status.
ZRV_WEAK int chol_forward_solve(CholeskyFactor *, double *, TickCounter *) { return ZRVERR_UNSUPPORTED; }
ZRV_WEAK int chol_forward_solve2(CholeskyFactor *, double *, double *, TickCounter *) { return ZRVERR_UNSUPPORTED; }
ZRV_WEAK int chol_backward_solve(CholeskyFactor *, double *, TickCounter *) { return ZRVERR_UNSUPPORTED; }
ZRV_WEAK int chol_backward_solve2(CholeskyFactor *, double *, double *, TickCounter *) { return ZRVERR_UNSUPPORTED; }
ZRV_WEAK int barrier_symbolic(Environment *, CholeskyFactor *, DenseColumnSet *, int32_t, int32_t, int, int, int32_t *,
                              int32_t *, const void *) {
  return ZRVERR_UNSUPPORTED;
}
