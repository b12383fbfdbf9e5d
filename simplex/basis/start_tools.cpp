// Tools the starting-basis builders share: the row of an internal column,
// the keeping of the columns a trial factorization gave a pivot, the unit
// column fill of uncovered rows and the factorizations of a start.
#include <cmath>

#include "factor/lu_factor.h"
#include "simplex/basis/starting_basis.h"
#include "simplex/common/column_space.h"
#include "simplex/simplex_state.h"

namespace {

// The factorization's bare view of the problem with the builder's status
// array and header: no pricing hooks, as no pricing exists for the new basis.
int start_view(Problem *lp, int32_t *status, int32_t *head, LuProblem *view) {
  // Takes lp's view but points it at the caller's header and status. Callers store the view back
  // after factoring.
  int r = splx_problem_view(lp, view);
  if (r) return r;
  view->header = head;
  view->status = status;
  return 0;
}

}  // namespace

// For a base column this is the row of its first entry, so it gives the column's row only where
// there is a single entry.
int32_t splx_column_row(const LpData *d, int32_t j) {
  return j < d->ncols_total ? d->matind[d->matbeg[j]] : d->ineq_rows[j - d->ncols_total];
}

// Squeezes the header in place to the columns with a pivot flag; kept never passes k, so no unread
// entry is lost. Also rebuilds the row records that splx_crash_complete and splx_fill_unit_columns
// read, and returns the number rejected, or -1 when a unit column cannot be made.
int32_t splx_keep_pivoted(Problem *lp, int32_t *status, int32_t *head, int32_t *nbasic, const int *col_flags,
                          const int *row_flags, CrashRowRecord *rows, int32_t *exclude, const SplxKeepRule *rule) {
  LpData *d = lp->data;
  const int32_t m = d->nrows, s = d->ncols_total, N = d->ncols_slack;
  for (int32_t i = 0; i < m; ++i) rows[i] = CrashRowRecord{rule->row_limit, 0, row_flags[i] ? 1 : 0};
  // Dropping the unit columns makes their numbers stale, so each is replaced by its row as a
  // negative code: row 4 becomes -5, and -1 - (-5) gives 4 back.
  if (rule->recreate_units) {
    // Unit columns are re-created below; remember their rows first.
    for (int32_t k = 0; k < *nbasic; ++k)
      if (head[k] >= N) head[k] = -1 - splx_column_row(d, head[k]);
    splx_sync_column_count(lp);
  }
  const int32_t count = *nbasic;
  int32_t kept = 0, rejected = 0;
  for (int32_t k = 0; k < count; ++k) {
    int32_t j = head[k];
    if (!col_flags[k]) {
      ++rejected;
      // A rejected unit column has no column number left, so there is no status to set.
      if (j < 0) continue;
      if (j < s && rule->default_status) splx_default_nonbasic_status(d, j, status);
      else status[j] = SPLX_AT_LOWER;
      // Keeps splx_crash_complete from bringing back a column that just failed.
      if (j < N && exclude) exclude[j] = 1;
      continue;
    }
    if (j < 0) {
      j = splx_add_unit_column(lp, -1 - j);
      if (j < 0) return -1;
    }
    status[j] = SPLX_BASIC;
    head[kept++] = j;
    if (j >= s) {
      CrashRowRecord &row = rows[splx_column_row(d, j)];
      row.pivot_limit = rule->slack_limit;
      row.basic_entries += 1;
    } else {
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) rows[d->matind[q]].basic_entries += 1;
    }
  }
  *nbasic = kept;
  return rejected;
}

int splx_fill_unit_columns(Problem *lp, int32_t *status, int32_t *head, int32_t *nbasic, CrashRowRecord *rows) {
  LpData *d = lp->data;
  const int32_t m = d->nrows, s = d->ncols_total;
  // The last test limits the columns after the base ones to m, so the header may still be short on
  // return and the caller has to check the count.
  for (int32_t i = 0; i < m && *nbasic < m && d->ref_cols - s < m; ++i) {
    if (rows[i].covered) continue;
    int32_t j = splx_add_unit_column(lp, i);
    if (j < 0) return ZRVERR_NO_MEMORY;
    status[j] = SPLX_BASIC;
    head[(*nbasic)++] = j;
    rows[i] = CrashRowRecord{SPLX_UNBOUNDED, 1, 1};
  }
  return 0;
}

int splx_start_trial_factor(Problem *lp, int32_t *status, int32_t *head, int32_t count, int *col_flags,
                            int *row_flags, double markowitz, double tol) {
  LuProblem view;
  int r = start_view(lp, status, head, &view);
  if (r) return r;
  r = lu_factor_given_basis(&view, count, head, col_flags, row_flags, markowitz, tol, nullptr);
  // Stored back even after a failure, so that lp sees what the factorization did to the view.
  splx_problem_view_store(lp, &view);
  return r;
}

int splx_start_refactor(Problem *lp, int32_t *status, int32_t *head, double *markowitz, double tol, double *ratio) {
  LuProblem view;
  int r = start_view(lp, status, head, &view);
  if (r) return r;
  r = lu_factor_basis(&view, markowitz, 0, ratio, tol);
  splx_problem_view_store(lp, &view);
  return r;
}

void splx_start_discard_factor(Problem *lp) {
  LuProblem view;
  if (splx_problem_view(lp, &view) != 0) return;
  lu_invalidate(&view);
  splx_problem_view_store(lp, &view);
}

// Returns 1 when the factorization fails or its ratio is too large, 2 when the condition estimate
// fails or is too large, and discards the factor in both cases. The negated tests also catch NaN,
// which ratio > 1000.0 would let through.
int splx_crash_factor_checked(Environment *env, Problem *lp, int32_t *status, int32_t *head) {
  double mk = lp->simplex->markowitz, ratio = 0.0;
  int r = splx_start_refactor(lp, status, head, &mk, lp->simplex->small_tol, &ratio);
  if (r != 0 || !(ratio <= 1000.0)) {
    splx_start_discard_factor(lp);
    return 1;
  }
  LuProblem view;
  double kappa = 0.0;
  r = splx_problem_view(lp, &view);
  if (r == 0) r = solve_condition_estimate(&view, &kappa, lp_ticks(env));
  if (r != 0 || !(kappa <= 1e10)) {
    splx_start_discard_factor(lp);
    return 2;
  }
  return 0;
}

int SplxStartScratch::alloc(const LpData *d) {
  const uint64_t N = uint64_t(d->ncols_slack) + 1, m = uint64_t(d->nrows) + 1;
  candidates = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * N));
  ranked = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * N));
  // Sized by column capacity, not N, and zeroed, since no column is excluded at first.
  exclude = static_cast<int32_t *>(mem_calloc(uint64_t(lp_column_capacity(d)) + 1, sizeof(int32_t)));
  col_flags = static_cast<int *>(mem_alloc(sizeof(int) * m));
  row_flags = static_cast<int *>(mem_alloc(sizeof(int) * m));
  rows = static_cast<CrashRowRecord *>(mem_calloc(m, sizeof(CrashRowRecord)));
  return candidates && ranked && exclude && col_flags && row_flags && rows ? 0 : ZRVERR_NO_MEMORY;
}

SplxStartScratch::~SplxStartScratch() {
  mem_free(&candidates);
  mem_free(&ranked);
  mem_free(&exclude);
  mem_free(&col_flags);
  mem_free(&row_flags);
  mem_free(&rows);
}
