// Weak stand-ins of the barrier kernels, products, factor/solve layer and
// Cholesky engine entries that the driver and the main loop call and whose
// bodies have not been merged yet. Operations with a status answer "not
// built" (1811), the others do nothing. Each is replaced at link time by its
// owner's definition; delete this file once all have landed.
#include "barrier/barkern.h"
#include "barrier/barprod.h"
#include "barrier/barwork.h"
#include "barrier/chol.h"
#include "barrier/dense.h"
#include "barrier/normal.h"
#include "barrier/order.h"

namespace {
constexpr int kNotBuilt = ZRVERR_UNSUPPORTED;
}

// The parameters stay unnamed because no body reads them. Their types still have to match the
// header's declaration: C++ takes a different parameter list as another overload, and callers of
// the declared function would not reach it.
ZRV_WEAK void bar_build_row_copy(BarrierLp *, TickCounter *) {}
ZRV_WEAK void bar_cleanup_bounds(Environment *, BarrierWork *) {}
// The 0.0 is a plain value, not a status, so a caller cannot tell it from a computed result of
// zero.
ZRV_WEAK double bar_compl_after_step(BarrierWork *, TickCounter *, double, double) { return 0.0; }
ZRV_WEAK int bar_corrector_solve(Environment *, BarrierWork *, int64_t, double) { return kNotBuilt; }
ZRV_WEAK int bar_dir_apply_tau(BarrierWork *, BarrierLp *, BarrierIterate *, BarrierState *, TickCounter *, double) {
  return kNotBuilt;
}
ZRV_WEAK int bar_dir_dual(Environment *, BarrierWork *, BarrierLp *, BarrierIterate *, BarrierState *, int64_t,
                          double) {
  return kNotBuilt;
}
// Neither array is touched. The caller has to test the status before it reads the double *
// argument, which still holds whatever it held before the call.
ZRV_WEAK int bar_dir_dx(Environment *, BarrierWork *, BarrierLp *, BarrierState *, const double *, double *,
                        const double *) {
  return kNotBuilt;
}
ZRV_WEAK void bar_dir_record(Environment *, BarrierLp *, BarrierState *, int64_t, int64_t, int, double, double, double,
                             TickCounter *) {}
ZRV_WEAK void bar_dir_restore(Environment *, BarrierLp *, BarrierState *, TickCounter *) {}
// Returns 0 where the other int functions here return kNotBuilt, so a caller that stops on a
// nonzero result carries on past this one.
ZRV_WEAK int bar_dir_upper_slack(BarrierLp *, BarrierState *, TickCounter *) { return 0; }
// barrier/pending_hkern.cpp defines the same weak function with the same result, so the answer
// does not depend on which of the two the linker keeps.
ZRV_WEAK int bar_factor_normal(Environment *, BarrierWork *) { return kNotBuilt; }
ZRV_WEAK void bar_iter_measures(Environment *, BarrierWork *, int64_t) {}
ZRV_WEAK void bar_iterate_norms(Environment *, BarrierLp *, BarrierIterate *, TickCounter *) {}
// This and the next three products write nothing to their output vectors. After the nonzero status
// their contents are still those from before the call.
ZRV_WEAK int bar_mat_tvec(Environment *, BarrierWork *, const double *, double *) { return kNotBuilt; }
ZRV_WEAK int bar_mat_vec(Environment *, BarrierWork *, const double *, double *) { return kNotBuilt; }
ZRV_WEAK int bar_mat_vec_both(Environment *, BarrierWork *, const double *, const double *, double *, double *) {
  return kNotBuilt;
}
ZRV_WEAK int bar_mat_vec_sparse(Environment *, BarrierWork *, const double *, const int32_t *, double *) {
  return kNotBuilt;
}
// An all-zero vector has norm 0.0 too, so the result says nothing about the data passed in.
ZRV_WEAK double bar_norm1(const double *, int64_t, TickCounter *) { return 0.0; }
ZRV_WEAK double bar_norm_inf_xs(int64_t, int64_t, int32_t, const double *, const double *, TickCounter *) {
  return 0.0;
}
ZRV_WEAK int bar_predictor_rhs(Environment *, BarrierWork *, double *, double *) { return kNotBuilt; }
ZRV_WEAK int bar_residuals(Environment *, BarrierWork *, BarrierLp *, BarrierIterate *, BarrierState *) {
  return kNotBuilt;
}
// Pairs with bar_save_iterate, which is empty as well: nothing is copied into the SavedIterate and
// nothing is copied back, so the iterate stays as it is across a save and restore.
ZRV_WEAK void bar_restore_iterate(BarrierWork *, SavedIterate *, TickCounter *) {}
ZRV_WEAK void bar_rhs_centering(Environment *, BarrierLp *, BarrierIterate *, BarrierState *, double) {}
ZRV_WEAK int bar_rhs_x(Environment *, BarrierWork *, double *) { return kNotBuilt; }
ZRV_WEAK void bar_save_best(Environment *, BarrierWork *, int64_t) {}
ZRV_WEAK void bar_save_iterate(BarrierWork *, SavedIterate *, int64_t, TickCounter *) {}
ZRV_WEAK void bar_second_order_term(Environment *, BarrierLp *, BarrierIterate *, BarrierState *) {}
ZRV_WEAK void bar_selfdual_rhs(Environment *, BarrierWork *, double *) {}
ZRV_WEAK int bar_selfdual_tau_dir(BarrierWork *, BarrierLp *, BarrierIterate *, BarrierState *, int64_t, TickCounter *,
                                  double) {
  return kNotBuilt;
}
// The non-const array is left as passed, so it must not be taken for a solution unless the status
// is 0. The same goes for both such arrays of bar_solve_normal2.
ZRV_WEAK int bar_solve_normal(Environment *, BarrierWork *, double *, const double *) { return kNotBuilt; }
ZRV_WEAK int bar_solve_normal2(Environment *, BarrierWork *, double *, const double *, double *, const double *) {
  return kNotBuilt;
}
ZRV_WEAK void bar_split_residuals(BarrierWork *, TickCounter *) {}
ZRV_WEAK int bar_start_dependent_rows(Environment *, BarrierWork *) { return kNotBuilt; }
ZRV_WEAK int bar_start_point(Environment *, BarrierWork *, int *) { return kNotBuilt; }
ZRV_WEAK double bar_start_simple(Environment *, BarrierWork *) { return 0.0; }
// The two trailing pointers are not written, so a caller that reads them after the failure sees
// its own initial values.
ZRV_WEAK int bar_step_lengths(Environment *, BarrierWork *, BarrierLp *, BarrierIterate *, BarrierState *, double *,
                              double *) {
  return kNotBuilt;
}
ZRV_WEAK double bar_step_merit(const BarrierLp *, const BarrierIterate *, double, double) { return 0.0; }
ZRV_WEAK int bar_symbolic_normal(Environment *, BarrierWork *, int) { return kNotBuilt; }
ZRV_WEAK void bar_take_step(Environment *, BarrierLp *, BarrierIterate *, BarrierState *, double, double) {}
ZRV_WEAK void bar_theta_lp(Environment *, BarrierLp *, BarrierIterate *, BarrierState *, TickCounter *) {}
ZRV_WEAK void bar_theta_qp(Environment *, BarrierLp *, BarrierIterate *, BarrierState *, TickCounter *) {}
ZRV_WEAK int barrier_dense_columns_lp(Environment *, BarrierWork *) { return kNotBuilt; }
ZRV_WEAK void barrier_iter_log(Environment *, BarrierWork *, int64_t) {}
ZRV_WEAK int barrier_order(Environment *, BarrierLp *, CholeskyFactor *, DenseColumnSet *) { return kNotBuilt; }
ZRV_WEAK void chol_dense_transpose(Environment *, const BarrierLp *, DenseColumnSet *, const int32_t *) {}
ZRV_WEAK int chol_init(Environment *, BarrierLp *, CholeskyFactor *, DenseColumnSet *, int) { return kNotBuilt; }
// Has no status, so the data and the int32_t array simply keep their order. chol_permute_rows
// below does report kNotBuilt and leaves its output array unwritten.
ZRV_WEAK void chol_permute_in_place(int32_t, const int32_t *, void *, int32_t *, TickCounter *) {}
ZRV_WEAK int chol_permute_rows(BarrierLp *, const int32_t *, int32_t *, TickCounter *) { return kNotBuilt; }
