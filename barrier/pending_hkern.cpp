// Stand-ins for the products, norms, normal-equations solves and row
// permutations the iteration kernels call, until their owners are merged.
#include "barrier/barprod.h"
#include "barrier/normal.h"
#include "barrier/order.h"

ZRV_WEAK int bar_mat_vec(Environment *, BarrierWork *, const double *, double *) { return ZRVERR_UNSUPPORTED; }
ZRV_WEAK int bar_mat_vec_sparse(Environment *, BarrierWork *, const double *, const int32_t *, double *) {
  return ZRVERR_UNSUPPORTED;
}
ZRV_WEAK int bar_mat_tvec(Environment *, BarrierWork *, const double *, double *) { return ZRVERR_UNSUPPORTED; }
ZRV_WEAK int bar_mat_vec_both(Environment *, BarrierWork *, const double *, const double *, double *, double *) {
  return ZRVERR_UNSUPPORTED;
}
ZRV_WEAK void bar_mat_tvec_range(const BarrierLp *, int32_t, int32_t, int32_t, int32_t, const double *, double *) {}
ZRV_WEAK void bar_build_row_copy(BarrierLp *, TickCounter *) {}
ZRV_WEAK double bar_norm1(const double *, int64_t, TickCounter *) { return 0.0; }
ZRV_WEAK double bar_norm_inf(const double *, int64_t, TickCounter *) { return 0.0; }
ZRV_WEAK double bar_norm_inf_xs(int64_t, int64_t, int32_t, const double *, const double *, TickCounter *) {
  return 0.0;
}
ZRV_WEAK double bar_norm1_range(const double *, int64_t, int64_t) { return 0.0; }
ZRV_WEAK int bar_factor_normal(Environment *, BarrierWork *) { return ZRVERR_UNSUPPORTED; }
ZRV_WEAK int bar_solve_normal(Environment *, BarrierWork *, double *, const double *) { return ZRVERR_UNSUPPORTED; }
ZRV_WEAK int bar_solve_normal_check(Environment *, BarrierWork *, double *, const double *, int *) {
  return ZRVERR_UNSUPPORTED;
}
ZRV_WEAK int bar_symbolic_normal(Environment *, BarrierWork *, int) { return ZRVERR_UNSUPPORTED; }
ZRV_WEAK void chol_permute_in_place(int32_t, const int32_t *, void *, int32_t *, TickCounter *) {}
ZRV_WEAK int chol_permute_rows(BarrierLp *, const int32_t *, int32_t *, TickCounter *) { return ZRVERR_UNSUPPORTED; }
