// Dense columns of the barrier's normal equations.
//
// A column of A with many non-zeros fills a dense block of A Θ A^T as large
// as the column is long. Before the ordering the driver looks for such
// columns and sets them apart in a DenseColumnSet: carried as extra rows of
// the factored matrix (methods 1 and 2) or left out and applied as rank-one
// updates (method 3). The threshold comes from the column-count parameter or,
// when that is 0, from an estimate of the factor's cost for every candidate
// threshold. Presolve uses the estimate and the choice on A and on A^T to
// compare the normal equations of a problem with those of its dual.
#pragma once
#include <cstdint>

#include "barrier/interior/barrier_records.h"

// Detection for the barrier on LPs and separable QPs: 0 (also when nothing is
// dense; then no set is made), 1001, or the status of bar_dense_create.
int barrier_dense_columns_lp(Environment *env, BarrierWork *work);

// Detection for the conic barrier: a cone's first column counts with the
// union of its cone's rows, every other column with its own; each dense
// column is left out of the factored matrix and applied as a product-form
// update (a set of method 3). 0 (also when nothing is dense), 1001, or the
// status of bar_dense_create.
int barrier_dense_columns(Environment *env, BarrierWork *work);

// First threshold from the column-length histogram (m + 1 buckets).
int64_t dense_threshold_initial(int32_t m, const int32_t *hist, TickCounter *ticks);
// Fill estimates (m + 1 buckets) of A A^T by column length. Without column
// lengths, they come from ends minus starts and the row lengths from
// consecutive row starts (m + 1 of them); row ends and lengths are then
// ignored. 0 or 1001.
int dense_fill_estimate(Environment *env, const int32_t *hist, double *est, int32_t ncols, const int32_t *collen,
                        const int64_t *colbeg, const int64_t *colend, const int32_t *rowind, int32_t m,
                        const int32_t *rowlen, const int64_t *rowbeg, const int64_t *rowend,
                        const int32_t *rowcol);
// Chooses the length beyond which columns are dense: *best_len (2100000000
// when nothing was chosen) and its cost *best_cost (1e75 then). mode <= 0:
// at most 500 dense columns, improvement 0.8; 1: 5000, 0.999; >= 2: 5000,
// 0.999 and a larger share of m.
void dense_threshold_choose(int32_t m, const int32_t *hist, const double *est, int64_t *best_len, double *best_cost,
                            int mode, TickCounter *ticks);
// Fills the set's row-wise copy of the carried columns with the rows of A
// renumbered through map (one entry per row, values below m + d): row p of
// the copy lists, in increasing ordinal, the carried columns with an entry in
// the row mapped to p. Detection builds it with the identity (method 2, for
// the ordering); once the symbolic factorization has fixed the final order,
// the driver builds it again with the factor's iperm while the rows are still
// in their own order, so that it is indexed by factor position.
void chol_dense_transpose(Environment *env, const BarrierLp *lp, DenseColumnSet *dense, const int32_t *map);
