// Installing a stored basis (a basis the user loaded, or the one an earlier
// run left in the start record) as the starting basis: statuses from the
// stored ones, completion and repair when fewer than m columns are basic or
// the basis is singular, the factorization, and the nonbasic statuses that
// follow a primal start.
#include <algorithm>
#include <cmath>

#include "factor/lu_factor.h"
#include "model/glue.h"
#include "simplex/basis/starting_basis.h"
#include "simplex/common/column_space.h"
#include "simplex/basis/superbasis.h"

namespace {

bool finite_lower(double l) { return l > -SPLX_INF; }
bool finite_upper(double u) { return u < SPLX_INF; }
constexpr double kInside = 1e-13;

// Applies a stored nonbasic status to a column whose default status is set:
// 2 needs a finite upper bound, 3 a free column, 0 a finite lower bound.
void apply_nonbasic(const LpData *d, int32_t j, int32_t stored, int32_t *status) {
  const double l = d->lb[j], u = d->ub[j];
  if (stored == SPLX_AT_UPPER && finite_upper(u)) status[j] = SPLX_AT_UPPER;
  else if (stored == SPLX_FREE_OR_SUPERBASIC && !finite_lower(l) && !finite_upper(u)) status[j] = stored;
  else if (stored == SPLX_AT_LOWER && finite_lower(l)) status[j] = SPLX_AT_LOWER;
}

// Status of a nonbasic column after a primal start: its stored status, its
// start value x and its bounds decide.
int32_t status_from_value(const LpData *d, int32_t j, int32_t stored, double x, int32_t current) {
  const double l = d->lb[j], u = d->ub[j];
  switch (stored) {
    case SPLX_BASIC:
      if (l + kInside < x && x < u - kInside) return SPLX_FREE_OR_SUPERBASIC;
      return u - x <= x - l ? SPLX_AT_UPPER : SPLX_AT_LOWER;
    case SPLX_AT_LOWER:
      if (finite_lower(l)) return SPLX_AT_LOWER;
      return x < u - kInside ? SPLX_FREE_OR_SUPERBASIC : current;
    case SPLX_AT_UPPER:
      if (finite_upper(u)) return SPLX_AT_UPPER;
      return l + kInside < x ? SPLX_FREE_OR_SUPERBASIC : current;
    case SPLX_FREE_OR_SUPERBASIC: return SPLX_FREE_OR_SUPERBASIC;
    default: return current;
  }
}

int install(Environment *env, Problem *lp, int32_t *status, int32_t *head) {
  if (!lp || !lp->data || !lp->simplex || !lp_has_basis(lp) || !status || !head) return SPLX_NO_START;
  LpData *d = lp->data;
  SimplexState *st = lp->simplex;
  const StartRecord *start = lp->start;
  const int32_t m = d->nrows, nu = d->ncols, s = d->ncols_total, N = d->ncols_slack;
  TickCounter *ticks = lp_ticks(env);
  const int32_t *cstat = start->cstat, *rstat = start->rstat;

  // Statuses of the user columns.
  int32_t nbasic = 0;
  bool mismatch = false, completed = false, repaired = false;
  for (int32_t j = 0; j < nu; ++j) {
    splx_default_nonbasic_status(d, j, status);
    if (cstat[j] == SPLX_BASIC) {
      if (nbasic < m) status[j] = SPLX_BASIC, ++nbasic;
      else mismatch = true;
    } else {
      apply_nonbasic(d, j, cstat[j], status);
    }
  }
  if (!mismatch) {
    int32_t rows_basic = 0;
    for (int32_t i = 0; i < m; ++i) rows_basic += rstat[i] == SPLX_START_ROW_BASIC;
    mismatch = rows_basic + nbasic != m;
  }
  double markowitz = st->markowitz, tol = st->small_tol;
  if (mismatch) {
    markowitz = std::max(markowitz, 0.1);
    tol = std::max(tol, 0.001);
  }
  // Range columns take their row's stored status.
  for (int32_t j = nu; j < s; ++j) {
    splx_default_nonbasic_status(d, j, status);
    const int32_t r = rstat[splx_column_row(d, j)];
    if (r == SPLX_BASIC) {
      if (nbasic < m) status[j] = SPLX_BASIC, ++nbasic;
    } else {
      apply_nonbasic(d, j, r, status);
    }
  }
  for (int32_t j = s; j < d->ref_cols; ++j) status[j] = SPLX_AT_LOWER;
  for (int32_t j = s; j < N && nbasic < m; ++j)
    if (rstat[splx_column_row(d, j)] == SPLX_START_ROW_BASIC) status[j] = SPLX_BASIC, ++nbasic;
  int32_t k = 0;
  for (int32_t j = 0; j < N; ++j)
    if (status[j] == SPLX_BASIC) head[k++] = j;
  nbasic = k;
  splx_sync_column_count(lp);
  for (int32_t i = 0; i < m && nbasic < m; ++i) {
    if (d->sense[i] != 'E' || rstat[i] != SPLX_START_ROW_BASIC) continue;
    const int32_t j = splx_add_unit_column(lp, i);
    if (j < 0) return ZRVERR_NO_MEMORY;
    status[j] = SPLX_BASIC;
    head[nbasic++] = j;
  }
  tick_add(ticks, 3 * static_cast<uint64_t>(N) + static_cast<uint64_t>(m));

  // Completion and repair of a short header.
  if (nbasic < m) {
    completed = true;
    SplxStartScratch w;
    if (w.alloc(d)) return ZRVERR_NO_MEMORY;
    int32_t count = 0;
    for (int32_t j = 0; j < N; ++j)
      if (status[j] != SPLX_BASIC) w.candidates[count++] = j;
    int r = splx_crash_rank_candidates(env, lp, SPLX_RANK_STORED, w.candidates, count, w.ranked, ticks);
    if (r) return r;
    r = splx_start_trial_factor(lp, status, head, nbasic, w.col_flags, w.row_flags, markowitz, tol);
    if (r != 0 && r != SPLX_REPAIRED) return r == ZRVERR_NO_MEMORY ? r : SPLX_NO_START;
    const SplxKeepRule rule{1.0, SPLX_UNBOUNDED, 1, 0};
    const int32_t rejected =
        splx_keep_pivoted(lp, status, head, &nbasic, w.col_flags, w.row_flags, w.rows, w.exclude, &rule);
    if (rejected < 0) return ZRVERR_NO_MEMORY;
    repaired = rejected > 0;
    splx_crash_complete(lp, status, head, &nbasic, w.ranked, count, w.rows, w.exclude, ticks);
    if ((r = splx_fill_unit_columns(lp, status, head, &nbasic, w.rows)) != 0) return r;
  }
  if (nbasic < m) return SPLX_NO_START;

  // Factorization, once more with stricter thresholds after a singular one.
  double mk = markowitz;
  int result = 0;
  int r = splx_start_refactor(lp, status, head, &mk, tol, nullptr);
  if (r) repaired = true;
  if (!mismatch && !completed) st->markowitz = mk;
  bool adjust = true;
  if ((r == ZRVERR_SINGULAR || (r == SPLX_REPAIRED && !mismatch)) && (markowitz < 0.1 || tol < 0.001)) {
    mk = std::max(mk, 0.1);
    result = splx_start_refactor(lp, status, head, &mk, std::max(tol, 0.001), nullptr);
    adjust = result == 0;
  } else if (r != 0 && r != SPLX_REPAIRED) {
    // No factor came out of it: the basis is not installed.
    return r;
  }

  // Nonbasic statuses.
  if (adjust && lp_has_primal_start(lp) && lp_solution_method_is_primal(lp)) {
    const double *x = start->x, *rowval = start->rowact;
    for (int32_t j = 0; j < s; ++j) {
      if (status[j] == SPLX_BASIC || splx_column_mark(lp, j) == SPLX_MARK_FIXED) continue;
      const bool user = j < nu;
      const int32_t stored = user ? cstat[j] : rstat[splx_column_row(d, j)];
      if (status[j] == stored) continue;
      const double v = user ? x[j] : rowval[splx_column_row(d, j)];
      status[j] = status_from_value(d, j, stored, v, status[j]);
    }
    for (int32_t j = s; j < N; ++j) {
      if (status[j] == SPLX_BASIC) continue;
      const int32_t row = splx_column_row(d, j), stored = rstat[row];
      if (stored != status[j] && (stored == SPLX_FREE_OR_SUPERBASIC || rowval[row] > kInside))
        status[j] = SPLX_FREE_OR_SUPERBASIC;
    }
    if (splx_superbasics_from_start(env, lp) != 0) {
      for (int32_t j = 0; j < N; ++j) {
        if (status[j] != SPLX_FREE_OR_SUPERBASIC) continue;
        if (j < s) splx_default_nonbasic_status(d, j, status);
        else status[j] = SPLX_AT_LOWER;
      }
    }
  } else if (adjust && repaired) {
    for (int32_t j = 0; j < s; ++j) {
      if (status[j] == SPLX_BASIC || splx_column_mark(lp, j) == SPLX_MARK_FIXED) continue;
      const int32_t stored = j < nu ? cstat[j] : rstat[splx_column_row(d, j)];
      if (status[j] == stored) continue;
      if (stored == SPLX_AT_LOWER && finite_lower(d->lb[j])) status[j] = SPLX_AT_LOWER;
      else if (stored == SPLX_AT_UPPER && finite_upper(d->ub[j])) status[j] = SPLX_AT_UPPER;
    }
  }
  tick_add(ticks, 2 * static_cast<uint64_t>(N) + 1);
  return result;
}

}  // namespace

int splx_install_advanced_basis(Environment *env, Problem *lp, int32_t *status, int32_t *head) {
  const int r = install(env, lp, status, head);
  if (r && env) msg_printf(env->chan_warning, "Advanced basis not built.\n");
  return r;
}
