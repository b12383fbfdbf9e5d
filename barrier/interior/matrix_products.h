// Products with the barrier's constraint matrix [A S] and the vector norms
// the barrier shares.
//
// [A S] has n + m columns: the n columns of the BarrierLp followed by one
// slack column per row with coefficient sigma_i = +1 ('L'), -1 ('G') or none
// ('E'). Column-space vectors have n + m entries, row-space vectors m.
// Callers: the main loop, refinement, update steps and starting point of the
// normal-equations barrier, the direction recovery (through the range
// products inside its own tasks), the driver (row copy) and the conic barrier.
//
// Each product runs serially, or, when the factor's engine has T > 1 thread
// blocks and the matrix enough non-zeros per thread to pay for a section, as
// one fork-join section on those blocks. Tasks write disjoint ranges or
// private vectors, which the caller adds in thread order: results never
// depend on timing, and with the row copy's values not on the thread count.
// Every product returns 0 or the status of the team section; inputs are
// never modified. The environment may be absent (work is then charged to the
// process-wide counter).
#pragma once
#include <cstdint>

#include "barrier/interior/barrier_records.h"

// r (m) = [A S] v (v: n + m).
int bar_mat_vec(Environment *env, BarrierWork *work, const double *v, double *r);
// r = [A S] v leaving out the columns marked 1.
int bar_mat_vec_sparse(Environment *env, BarrierWork *work, const double *v, const int32_t *marks, double *r);
// g (n + m) = [A S]^T y (y: m).
int bar_mat_tvec(Environment *env, BarrierWork *work, const double *y, double *g);
// g = [A S]^T y for the columns not marked 1 and every slack entry; the
// entries of marked columns keep their values.
int bar_mat_tvec_sparse(Environment *env, BarrierWork *work, const double *y, const int32_t *marks, double *g);
// r = [A S] v and g = [A S]^T y in one pass.
int bar_mat_vec_both(Environment *env, BarrierWork *work, const double *v, const double *y, double *r, double *g);
// g_j for j in [j0, j1) and g_(n+i) for i in [i0, i1); serial, charges nothing.
void bar_mat_tvec_range(const BarrierLp *lp, int32_t j0, int32_t j1, int32_t i0, int32_t i1, const double *y,
                        double *g);
// The same, skipping the columns marked 1.
void bar_mat_tvec_sparse_range(const BarrierLp *lp, int32_t j0, int32_t j1, int32_t i0, int32_t i1,
                               const double *y, const int32_t *marks, double *g);
// Fills the BarrierLp's RowCopy from the column-wise matrix.
void bar_build_row_copy(BarrierLp *lp, TickCounter *ticks);

// Slack sign of a row sense: +1 'L', -1 'G', 0 otherwise.
inline double bar_slack_sign(char sense) { return sense == 'L' ? 1.0 : (sense == 'G' ? -1.0 : 0.0); }

// Block [k(q+1), min((k+1)(q+1), len)) of thread k of T, q = floor(len / T);
// empty when it would start past the end.
void bar_thread_block(int64_t len, int32_t threads, int32_t k, int64_t *first, int64_t *end);

// Norms; an empty vector or range gives 0.
double bar_norm1(const double *v, int64_t len, TickCounter *ticks);
double bar_norm_inf(const double *v, int64_t len, TickCounter *ticks);
// Largest |x| over nm entries and, with BAR_FLAG_UPPER in flags, of |s| over n.
double bar_norm_inf_xs(int64_t nm, int64_t n, int32_t flags, const double *x, const double *s, TickCounter *ticks);
double bar_norm1_range(const double *v, int64_t first, int64_t end);
double bar_norm_inf_range(const double *v, int64_t first, int64_t end);
