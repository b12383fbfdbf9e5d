// Crash bases of the primal and the dual simplex: both start from the slack
// basis, replace slack and artificial columns by structural columns chosen
// with the candidate ranking and the greedy triangular completion, and reject
// a badly conditioned result (pivot ratio above 1000, condition above 1e10).
// The primal crash prefers columns by their bounds (and, under the crash
// parameter, by their cost); the dual crash admits only columns of zero
// adjusted cost, so its basis is as dual feasible as it can make it.
#include <cmath>

#include "model/glue.h"
#include "runtime/sort.h"
#include "simplex/basis/starting_basis.h"
#include "simplex/common/column_space.h"

namespace {

bool finite_lower(double l) { return l > -SPLX_INF; }
bool finite_upper(double u) { return u < SPLX_INF; }

// Every slack column basic, in index order; its row covered with limit L.
void slack_columns_basic(const LpData *d, int32_t *status, int32_t *head, int32_t *nbasic, CrashRowRecord *rows,
                         double limit) {
  for (int32_t j = d->ncols_total; j < d->ncols_slack; ++j) {
    status[j] = SPLX_BASIC;
    head[(*nbasic)++] = j;
    rows[splx_column_row(d, j)] = CrashRowRecord{limit, 1, 1};
  }
}

// All structural and slack columns, ranked by the variant.
int rank_all(Environment *env, Problem *lp, int32_t variant, SplxStartScratch *w, int32_t *count) {
  const int32_t N = lp->data->ncols_slack;
  for (int32_t j = 0; j < N; ++j) w->candidates[j] = j;
  *count = N;
  return splx_crash_rank_candidates(env, lp, variant, w->candidates, N, w->ranked, lp_ticks(env));
}

}  // namespace

int primal_crash_basis(Environment *env, Problem *lp, int32_t *status, int32_t *head) {
  if (!lp || !lp->data || !lp->simplex || !status || !head) return SPLX_NO_START;
  LpData *d = lp->data;
  const int32_t m = d->nrows, s = d->ncols_total;
  TickCounter *ticks = lp_ticks(env);
  SplxStartScratch w;
  if (w.alloc(d)) return ZRVERR_NO_MEMORY;
  int32_t count = 0;
  bool ranked = false;
  for (int pass = 0; pass < 2; ++pass) {
    const double limit = pass == 0 ? SPLX_UNBOUNDED : 0.01;
    for (int32_t j = 0; j < s; ++j) splx_default_nonbasic_status(d, j, status);
    for (int32_t j = s; j < d->ref_cols; ++j) status[j] = SPLX_AT_LOWER;
    for (int32_t i = 0; i < m; ++i) w.rows[i] = CrashRowRecord{0.0, 0, 0};
    for (int32_t j = 0; j < lp_column_capacity(d); ++j) w.exclude[j] = 0;
    int32_t nbasic = 0;
    slack_columns_basic(d, status, head, &nbasic, w.rows, limit);
    if (nbasic < m) {
      // The ranking is the same in both passes.
      if (!ranked) {
        if (int r = rank_all(env, lp, SPLX_RANK_PRIMAL_CRASH, &w, &count)) return r;
        ranked = true;
      }
      splx_crash_complete(lp, status, head, &nbasic, w.ranked, count, w.rows, nullptr, ticks);
    }
    // At most 70% of the rows hold a basic column: keep what factors and
    // complete again around it.
    if (pass == 0 && 10 * int64_t(nbasic) <= 7 * int64_t(m)) {
      int r = splx_start_trial_factor(lp, status, head, nbasic, w.col_flags, w.row_flags, lp->simplex->markowitz,
                                      lp->simplex->small_tol);
      if (r == 0 || r == SPLX_REPAIRED) {
        const SplxKeepRule rule{limit, limit, 1, 0};
        splx_keep_pivoted(lp, status, head, &nbasic, w.col_flags, w.row_flags, w.rows, w.exclude, &rule);
        splx_crash_complete(lp, status, head, &nbasic, w.ranked, count, w.rows, w.exclude, ticks);
      }
    }
    splx_sync_column_count(lp);
    if (int r = splx_fill_unit_columns(lp, status, head, &nbasic, w.rows)) return r;
    if (nbasic < m) return SPLX_NO_START;
    const int verdict = splx_crash_factor_checked(env, lp, status, head);
    if (verdict == 0) return 0;
    if (verdict == 2) return SPLX_NO_START;
  }
  return SPLX_NO_START;
}

int dual_crash_basis(Environment *env, Problem *lp, int32_t *status, int32_t *head) {
  if (!lp || !lp->data || !lp->simplex || !status || !head) return SPLX_NO_START;
  LpData *d = lp->data;
  const int32_t m = d->nrows, s = d->ncols_total, N = d->ncols_slack;
  TickCounter *ticks = lp_ticks(env);
  lp->simplex->flip_request = 1;
  SplxStartScratch w;
  if (w.alloc(d)) return ZRVERR_NO_MEMORY;
  // Per row: count of entries of an all-ones equality row (-1 while ruled
  // out), start of its column list, fill position and the row order.
  const uint64_t mm = uint64_t(m) + 1;
  int32_t *row_count = static_cast<int32_t *>(mem_calloc(2 * mm, sizeof(int32_t)));
  int64_t *row_start = static_cast<int64_t *>(mem_calloc(2 * mm, sizeof(int64_t)));
  double *own_cost = nullptr;
  double *cost = lp->solution && lp->solution->dj ? lp->solution->dj : nullptr;
  if (!cost) cost = own_cost = static_cast<double *>(mem_alloc(sizeof(double) * (uint64_t(s) + 1)));
  int32_t *row_cols = nullptr;
  SplxBlocks release(&row_count, &row_start, &own_cost, &row_cols);
  if (!row_count || !row_start || !cost) return ZRVERR_NO_MEMORY;
  int32_t *order = row_count + mm;
  int64_t *fill = row_start + mm;

  // Equality rows whose entries are all 1.0.
  for (int32_t i = 0; i < m; ++i) row_count[i] = d->sense[i] == 'E' ? 0 : -1;
  uint64_t nz = 0;
  for (int32_t j = 0; j < s; ++j) {
    nz += uint64_t(d->matcnt[j]);
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q)
      if (std::fabs(d->matval[q] - 1.0) > 1e-10) row_count[d->matind[q]] = -1;
  }
  for (int32_t j = 0; j < s; ++j)
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q)
      if (row_count[d->matind[q]] >= 0) ++row_count[d->matind[q]];
  int32_t ones_rows = 0;
  for (int32_t i = 0; i < m; ++i) {
    if (row_count[i] < 0) row_count[i] = 0;
    if (row_count[i] > 0) order[ones_rows++] = i;
    row_start[i + 1] = row_start[i] + row_count[i];
    fill[i] = row_start[i];
  }
  tick_add(ticks, 2 * nz + uint64_t(m) + uint64_t(s));
  if (ones_rows > 0) {
    row_cols = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (uint64_t(row_start[m]) + 1)));
    if (!row_cols) return ZRVERR_NO_MEMORY;
    for (int32_t j = 0; j < s; ++j)
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q)
        if (row_count[d->matind[q]] > 0) row_cols[fill[d->matind[q]]++] = j;
  }

  // Slack basis and adjusted costs.
  for (int32_t j = 0; j < s; ++j) status[j] = SPLX_AT_LOWER;
  for (int32_t j = s; j < d->ref_cols; ++j) status[j] = SPLX_AT_LOWER;
  for (int32_t i = 0; i < m; ++i) w.rows[i] = CrashRowRecord{0.0, 0, 0};
  int32_t nbasic = 0;
  slack_columns_basic(d, status, head, &nbasic, w.rows, SPLX_UNBOUNDED);
  for (int32_t j = 0; j < s; ++j) cost[j] = d->obj[j] * d->objsense;
  int32_t *flag = w.exclude;  // cost flags; the completion skips flagged columns

  // One cheapest column per all-ones row, the shortest rows first.
  if (ones_rows > 0) {
    const int32_t craind = kParamCraind.get(env);
    const int32_t k = ones_rows;
    sort_perm_by_int_asc(k, row_count, order, ticks);
    for (int32_t t = 0; t < k; ++t) {
      const int32_t i = order[t];
      const int32_t *cols = row_cols + row_start[i];
      bool taken = false;
      int32_t best = -1;
      for (int32_t e = 0; e < row_count[i] && !taken; ++e) {
        taken = flag[cols[e]] != 0;
        if (best < 0 || cost[cols[e]] < cost[best]) best = cols[e];
      }
      if (taken || best < 0) continue;
      const double c = cost[best];
      if (!(c < 0.0 || craind != 1)) continue;
      for (int32_t e = 0; e < row_count[i]; ++e) {
        cost[cols[e]] -= c;
        flag[cols[e]] = 1;
      }
      status[best] = SPLX_BASIC;
      head[nbasic++] = best;
      w.rows[i] = CrashRowRecord{1.0, row_count[i], 1};
    }
    tick_add(ticks, 2 * uint64_t(row_start[m]) + uint64_t(k) + 1);
  }
  for (int32_t j = 0; j < s; ++j) {
    if (status[j] == SPLX_BASIC) continue;
    const bool fu = finite_upper(d->ub[j]);
    if (finite_lower(d->lb[j])) status[j] = fu && cost[j] < 0.0 ? SPLX_AT_UPPER : SPLX_AT_LOWER;
    else status[j] = fu ? SPLX_AT_UPPER : SPLX_FREE_OR_SUPERBASIC;
  }
  for (int32_t j = 0; j < s; ++j) flag[j] = std::fabs(cost[j]) > 1e-10;
  for (int32_t j = s; j < N; ++j) flag[j] = 0;

  // Complete with columns of zero adjusted cost only.
  if (nbasic < m) {
    int32_t count = 0;
    if (int r = rank_all(env, lp, SPLX_RANK_DUAL_CRASH, &w, &count)) return r;
    splx_crash_complete(lp, status, head, &nbasic, w.ranked, count, w.rows, flag, ticks);
  }
  splx_sync_column_count(lp);
  if (int r = splx_fill_unit_columns(lp, status, head, &nbasic, w.rows)) return r;
  if (nbasic < m) return SPLX_NO_START;
  return splx_crash_factor_checked(env, lp, status, head) == 0 ? 0 : SPLX_NO_START;
}
