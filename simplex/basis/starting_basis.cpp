// Starting basis entry, slack basis and the crash tools.
#include "simplex/basis/starting_basis.h"

#include <cmath>
#include <optional>

#include "model/glue.h"
#include "runtime/param_overlay.h"
#include "runtime/sort.h"
#include "simplex/common/column_space.h"

namespace {

bool finite_lower(double l) { return l > -SPLX_INF; }
bool finite_upper(double u) { return u < SPLX_INF; }

// Hidden parameter 1120 at -1 for the entry, gone on every exit.
struct HeaderSortHold {
  ParamRunScope run;
  explicit HeaderSortHold(Environment *e) : run(e) { run.set(kParamHeaderSort, -1); }
};

}  // namespace

// A bound of zero wins, otherwise the one smaller in size: l = -5, u = 3 gives the upper bound and
// l = 2, u = 7 the lower. On a tie, as with -4 and 4, the upper bound is taken.
void splx_default_nonbasic_status(const LpData *d, int32_t j, int32_t *status) {
  double l = d->lb[j], u = d->ub[j];
  bool fl = finite_lower(l), fu = finite_upper(u);
  int32_t s;
  if (!fl && !fu) s = SPLX_FREE_OR_SUPERBASIC;
  else if (!fl) s = SPLX_AT_UPPER;
  else if (!fu || l == 0.0) s = SPLX_AT_LOWER;
  else if (u == 0.0) s = SPLX_AT_UPPER;
  else s = std::fabs(u) > std::fabs(l) ? SPLX_AT_LOWER : SPLX_AT_UPPER;
  status[j] = s;
}

// Row i gets header position i: its slack for sense 'L' or 'G', else a unit column. The slacks are
// taken in sequence, so they must be numbered in row order.
int splx_slack_basis(Environment *env, Problem *lp, int32_t *status, int32_t *head) {
  LpData *d = lp->data;
  const int32_t m = d->nrows, s = d->ncols_total;
  for (int32_t j = 0; j < s; ++j) splx_default_nonbasic_status(d, j, status);
  // Unit columns of an earlier build are dropped even when every row has a
  // slack, so none of them keeps a stale basic status.
  splx_sync_column_count(lp);
  int32_t next = s, used = 0;
  for (int32_t i = 0; i < m; ++i) {
    // -1 marks a row still without a column for the second loop.
    head[i] = -1;
    if (d->sense[i] == 'L' || d->sense[i] == 'G') {
      head[i] = next;
      status[next++] = SPLX_BASIC;
      ++used;
    }
  }
  if (used < m) {
    for (int32_t i = 0; i < m; ++i) {
      if (head[i] >= 0) continue;
      int32_t j = splx_add_unit_column(lp, i);
      if (j < 0) return ZRVERR_NO_MEMORY;
      head[i] = j;
      status[j] = SPLX_BASIC;
    }
  }
  tick_add(lp_ticks(env), 2 * static_cast<uint64_t>(m) + static_cast<uint64_t>(s));
  return 0;
}

// Tries the sources in order: solution already present, installed basis, primal then dual
// superbasis, primal then dual crash, slack basis. The first four need use_advanced. A nonzero
// result from one just leads to the next, so only a failure of the slack basis is returned.
int splx_build_start_basis(Environment *env, Problem *lp, int32_t *status, int32_t *head, int use_advanced,
                           bool *factored) {
  // A caller that goes on with an installed basis's factor lets that
  // factorization sort the header, as the run's first factorization does;
  // every other way of building a basis factors with the header held.
  std::optional<HeaderSortHold> hold;
  if (!factored) hold.emplace(env);
  else *factored = false;
  if (lp_has_basic_solution(lp)) {
    lp_solution_clear_present(lp);
    if (use_advanced) return 0;
  }
  if (lp->solution) {
    splx_idxlist_clear(&lp->solution->superbasic_primal, lp_ticks(env));
    splx_idxlist_clear(&lp->solution->superbasic_dual, lp_ticks(env));
  }
  lp_invalidate_for_change(env, lp, 54);
  bool primal = lp_solution_method_is_primal(lp), dual = lp_solution_method_is_dual(lp);
  if (use_advanced) {
    if (lp_has_basis(lp) && splx_install_advanced_basis(env, lp, status, head) == 0) {
      if (factored) *factored = lp_has_factor(lp) != 0;
      return 0;
    }
    // Takes effect only for a caller that passed factored: the basis install ran without the hold,
    // but what follows must not.
    if (!hold) hold.emplace(env);
    if (primal && lp_has_primal_start(lp) && primal_superbasis_build(env, lp, status, head) == 0) return 0;
    if (dual && lp_has_dual_start(lp) && dual_superbasis_build(env, lp, status, head) == 0) return 0;
  }
  if (!hold) hold.emplace(env);
  if (primal && primal_crash_basis(env, lp, status, head) == 0) return 0;
  if (dual && dual_crash_basis(env, lp, status, head) == 0) return 0;
  return splx_slack_basis(env, lp, status, head);
}

// ---------------------------------------------------------------------------
// Candidate ranking.

int splx_crash_rank_candidates(Environment *env, Problem *lp, int32_t variant, const int32_t *candidates,
                               int32_t count, int32_t *ranked, TickCounter *ticks) {
  // Splits the candidates into four classes and sorts each by rising penalty: 1 free columns, 2
  // one-sided columns with zero strictly inside the bound, 3 slacks and other one-sided columns, 4
  // boxed and dense ones. ranked needs room for count entries and must not be the same array as
  // candidates.
  if (count <= 0) return 0;
  const LpData *d = lp->data;
  const int32_t s = d->ncols_total, n_user = d->ncols;
  int32_t ncol = d->ref_cols;
  for (int32_t k = 0; k < count; ++k)
    if (candidates[k] >= ncol) ncol = candidates[k] + 1;
  double *penalty = static_cast<double *>(mem_calloc(static_cast<uint64_t>(ncol) + 1, sizeof(double)));
  unsigned char *cls = static_cast<unsigned char *>(mem_alloc(static_cast<uint64_t>(count) + 1));
  if (!penalty || !cls) {
    mem_free(&penalty);
    mem_free(&cls);
    return ZRVERR_NO_MEMORY;
  }

  // Dense user columns (primal crash): more entries than 32 times the
  // average entry count of the non-fixed user columns.
  int64_t dense_from = INT64_MAX;
  if (variant == SPLX_RANK_PRIMAL_CRASH) {
    int64_t nz = 0;
    for (int32_t j = 0; j < n_user; ++j)
      if (d->ub[j] - d->lb[j] > SPLX_FIXED_GAP) nz += d->matcnt[j];
    // With 300 entries in 100 user columns the limit is 32 * 300 / 100 = 96.
    dense_from = n_user > 0 ? 32 * nz / n_user : d->nrows + 1;
  }

  // Objective term.
  double f = 0.0;
  int32_t craind = kParamCraind.get(env);
  if (variant != SPLX_RANK_DUAL_CRASH && craind != 0) {
    double cmax = 0.0;
    if (variant == SPLX_RANK_PRIMAL_CRASH) {
      for (int32_t j = 0; j < s; ++j) cmax = std::fmax(cmax, std::fabs(d->obj[j]));
    } else {
      for (int32_t k = 0; k < count; ++k)
        if (candidates[k] < s) cmax = std::fmax(cmax, std::fabs(d->obj[candidates[k]]));
    }
    // Scaled so that the objective term is at most 0.01 in size for an objsense of 1 or -1, and
    // chiefly separates columns with close penalties: with cmax = 50, a cost of 50 adds 50 / 5000.
    if (cmax > 1e-10) f = (craind == 1 ? 1.0 : -1.0) * d->objsense / (100.0 * cmax);
  }

  int32_t class_count[5] = {0, 0, 0, 0, 0};
  for (int32_t k = 0; k < count; ++k) {
    int32_t j = candidates[k];
    double p = 0.0;
    int c;
    if (j >= s) {
      c = 3;
      if (variant == SPLX_RANK_DUAL_CRASH) p = 1.0;
    } else {
      double l = d->lb[j], u = d->ub[j];
      bool fl = finite_lower(l), fu = finite_upper(u);
      if (variant == SPLX_RANK_DUAL_CRASH) p = d->matcnt[j];
      if (variant == SPLX_RANK_PRIMAL_CRASH && j < n_user && d->matcnt[j] > dense_from) {
        c = 4;
      } else if (!fl && !fu) {
        c = 1;
      } else if (fl && !fu) {
        c = l < 0.0 ? 2 : 3;
        p += l;
      } else if (!fl) {
        c = u > 0.0 ? 2 : 3;
        p -= u;
      } else {
        c = 4;
        // Wide boxes come first: 0 to 10 gives -10, 0 to 1 gives -1.
        p += l - u;
      }
      p += f * d->obj[j];
    }
    penalty[j] = p;
    cls[k] = static_cast<unsigned char>(c);
    ++class_count[c];
  }
  int32_t start[5] = {0, 0, 0, 0, 0};
  // Class counts 2, 0, 3, 1 give the starts 0, 2, 2, 5.
  for (int c = 2; c <= 4; ++c) start[c] = start[c - 1] + class_count[c - 1];
  int32_t fill[5];
  for (int c = 1; c <= 4; ++c) fill[c] = start[c];
  for (int32_t k = 0; k < count; ++k) ranked[fill[cls[k]]++] = candidates[k];
  for (int c = 1; c <= 4; ++c) sort_perm_by_dbl_asc(class_count[c], penalty, ranked + start[c], ticks);
  tick_add(ticks, 4 * static_cast<uint64_t>(count) + static_cast<uint64_t>(s));
  mem_free(&penalty);
  mem_free(&cls);
  return 0;
}

// ---------------------------------------------------------------------------
// Greedy triangular completion.

void splx_crash_complete(Problem *lp, int32_t *status, int32_t *head, int32_t *nbasic, const int32_t *ranked,
                         int32_t count, CrashRowRecord *rows, const int32_t *exclude, TickCounter *ticks) {
  // Takes ranked columns greedily, each with a pivot in a row not yet covered, until the header
  // has m columns. rows must describe the columns already in the header, as splx_keep_pivoted
  // leaves it. The header may stay short, and the caller has to fill the rest.
  const LpData *d = lp->data;
  const SimplexState *st = lp->simplex;
  const int32_t m = d->nrows, s = d->ncols_total;
  uint64_t work = 0;
  for (int32_t k = 0; k < count && *nbasic < m; ++k) {
    int32_t j = ranked[k];
    ++work;
    if (status[j] == SPLX_BASIC) continue;
    if (st && j < st->col_ints_len && st->col_ints[j] == SPLX_MARK_FIXED) continue;
    if (exclude && exclude[j]) continue;
    int32_t r = -1;
    double p = 0.0;
    if (j >= s) {
      r = d->ineq_rows[j - s];
      if (rows[r].covered) continue;
      p = SPLX_UNBOUNDED;
    } else {
      const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
      work += 2 * static_cast<uint64_t>(e - b);
      // First pass: an untouched row with an entry above 0.99.
      double best = 0.99;
      // No basic column has an entry in such a row, so the new column is independent of them
      // whatever it holds in the covered rows, and no limit is checked.
      for (int64_t q = b; q < e; ++q) {
        int32_t i = d->matind[q];
        double a = std::fabs(d->matval[q]);
        if (!rows[i].covered && rows[i].basic_entries == 0 && a > best) best = a, r = i;
      }
      if (r < 0) {
        // Second pass: any uncovered row, as long as the column stays small
        // in the covered rows.
        best = 1e-10;
        bool rejected = false;
        for (int64_t q = b; q < e && !rejected; ++q) {
          int32_t i = d->matind[q];
          double a = std::fabs(d->matval[q]);
          // Here the pivot row may already hold entries of basic columns, so large entries in
          // covered rows could make the basis singular or nearly so.
          if (rows[i].covered) rejected = a > rows[i].pivot_limit;
          else if (a > best) best = a, r = i;
        }
        if (rejected || r < 0) continue;
      }
      p = best;
    }
    status[j] = SPLX_BASIC;
    rows[r].covered = 1;
    // A pivot of 2 sets the limit 0.02, so a later second-pass column with 0.05 in this row is
    // turned down.
    rows[r].pivot_limit = 0.01 * p;
    head[(*nbasic)++] = j;
    if (j >= s) {
      rows[r].basic_entries += 1;
    } else {
      // Counts every row the column touches, not just r; the first pass looks for rows where this
      // is zero.
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) rows[d->matind[q]].basic_entries += 1;
    }
  }
  tick_add(ticks, work + 1);
}
