// What the pricing row copy and its products read of a problem: the column
// space, the column marks and statuses, and the MIP link of a node problem.
// Included only by simplex/pricing/ (the row copy, its products and the
// pricing modules).
#pragma once
#include <cstdint>

#include "model/problem.h"
#include "simplex/common/records.h"

namespace price_access {

// Matrix columns n and base column count N of the column space.
inline int32_t matrix_cols(const Problem *lp) { return lp->data->ncols_total; }
inline int32_t base_cols(const Problem *lp) { return lp->data->ncols_slack; }

// The entries of column j < N: a matrix column's own entries or a slack's
// single entry. Returns their count.
inline int32_t column(const Problem *lp, int32_t j, const int32_t **rows, const double **vals) {
  const LpData *d = lp->data;
  if (j < d->ncols_total) {
    *rows = d->matind + d->matbeg[j];
    *vals = d->matval + d->matbeg[j];
    return d->matcnt[j];
  }
  *rows = d->ineq_rows + (j - d->ncols_total);
  *vals = d->ineq_coef + (j - d->ncols_total);
  return 1;
}

// Column marks of the simplex state (null without one) and statuses of the
// solution record (null without one).
inline int32_t *marks(const Problem *lp) { return lp->simplex ? lp->simplex->col_ints : nullptr; }
inline int32_t *statuses(const Problem *lp) { return lp->solution ? lp->solution->status_all : nullptr; }
inline int32_t mark_of(const Problem *lp, int32_t j) {
  const int32_t *m = marks(lp);
  return m ? m[j] : 0;
}
inline int32_t status_of(const Problem *lp, int32_t j) {
  const int32_t *s = statuses(lp);
  return s ? s[j] : 0;
}

// Cost of the basic column by basis position (solution record), or null.
inline const double *basic_costs(const Problem *lp) { return lp->solution ? lp->solution->basic_cost : nullptr; }

// The MIP link of a node problem: the column count, the count of columns
// excluded from the copy's room (-1 while not counted) and the global bounds.
inline HeurRecord *mip_link(const Problem *lp) { return lp->heur_record; }
inline const double *link_lower(const HeurRecord *h) { return static_cast<const double *>(h->data); }
inline const double *link_upper(const HeurRecord *h) { return static_cast<const double *>(h->extra); }

} // namespace price_access
