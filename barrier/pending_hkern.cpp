// Stand-ins for the normal-equations factorization and solves and the row
// permutations the iteration kernels call, until their owners are merged.
#include "barrier/normal.h"
#include "barrier/order.h"

ZRV_WEAK int bar_factor_normal(Environment *, BarrierWork *) { return ZRVERR_UNSUPPORTED; }
ZRV_WEAK int bar_solve_normal(Environment *, BarrierWork *, double *, const double *) { return ZRVERR_UNSUPPORTED; }
ZRV_WEAK int bar_solve_normal_check(Environment *, BarrierWork *, double *, const double *, int *) {
  return ZRVERR_UNSUPPORTED;
}
ZRV_WEAK int bar_symbolic_normal(Environment *, BarrierWork *, int) { return ZRVERR_UNSUPPORTED; }
ZRV_WEAK void chol_permute_in_place(int32_t, const int32_t *, void *, int32_t *, TickCounter *) {}
ZRV_WEAK int chol_permute_rows(BarrierLp *, const int32_t *, int32_t *, TickCounter *) { return ZRVERR_UNSUPPORTED; }
