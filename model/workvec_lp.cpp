// Kernels over the column space [A | slack columns] of a problem: structural
// columns from the column-major matrix, then one unit-like column per
// inequality row (its row and its slack coefficient).
#include "model/workvec_lp.h"

void lp_get_col_with_slacks(const Problem *lp, int32_t j, PackedSparseVector *out) {
  const LpData *d = lp->data;
  int32_t n = d->ncols_total;
  if (j < n) {
    int64_t b = d->matbeg[j];
    out->count = static_cast<int32_t>(d->matend[j] - b);
    out->indices = d->matind + b;
    out->values = d->matval + b;
  } else {
    out->count = 1;
    out->indices = d->ineq_rows + (j - n);
    out->values = d->ineq_coef + (j - n);
  }
}

void lp_cols_times_spvec_neg(const Problem *lp, PackedSparseVector *out, const PackedSparseVector *in, int32_t *map,
                             TickCounter *tc) {
  const LpData *d = lp->data;
  int32_t n = d->ncols_total;
  int32_t c = 0;
  uint64_t units = 0;
  for (int32_t k = 0; k < in->count; ++k) {
    PackedSparseVector col;
    lp_get_col_with_slacks(lp, in->indices[k], &col);
    double x = in->values[k];
    if (in->indices[k] < n) units += 4 * static_cast<uint64_t>(col.count) + 1;
    for (int32_t t = 0; t < col.count; ++t) {
      int32_t r = col.indices[t];
      double a = col.values[t];
      if (map[r] != 0) {
        out->values[map[r] - 1] -= a * x;
      } else {
        out->indices[c] = r;
        out->values[c] = -x * a;
        map[r] = ++c;
      }
    }
  }
  out->count = c;
  for (int32_t t = 0; t < c; ++t) map[out->indices[t]] = 0;
  units += 4 * static_cast<uint64_t>(in->count) + 2 * static_cast<uint64_t>(c) + 2;
  tick_add(tc ? tc : tick_default_counter(), units);
}
