// Changing coefficients, bounds, right-hand sides, ranges, senses and the
// objective of a loaded model; entries of pending rows and columns go to the
// change cache.
#include <cmath>
#include <cstring>
#include <vector>

#include "model/attached.h"
#include "model/cache.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "model/valuecheck.h"

// Applies edits to a loaded model and keeps what depends on it in step: scaled values, starting
// point, basis statuses and a reduced problem that may be following along. A typical edit checks
// its arguments, marks solutions stale, offers the change to the reduced problem through
// lp_mirror_edit, and then writes loaded entries in place while entries at or past nrows or ncols
// go to d->cache. Change events are raised through lp_invalidate_for_change, usually once per call
// and just before the first loaded entry is written. lp_mirror_done closes a mirrored edit after
// the writes. chg_coef handles one entry and routes negative indices to the objective, right-hand
// side or range code; chg_coeflist sorts longer lists by column.
void lp_drop_presolved(Environment *env, Problem *lp, const char *warning) {
  if (lp_follow_state(lp) == 0) return;
  lp_set_follow_state(lp, 0);
  msg_printf(mdl_warning(env), "%s", warning);
  lp_drop_follower(env, lp);
}

// Returns 0 when the caller may go on with its own change: nothing objected, or the reduced
// problem refused the edit and was dropped with the warning. Any other result is a status that the
// caller returns before it has written its own arrays. Pass the caller's unscaled values, since
// scaling happens later, in the caller's loop.
int lp_mirror_edit(Environment *env, Problem *lp, const RecordEdit &edit, const char *warning) {
  int mirrored = lp_records_edit(env, lp, &edit);
  if (mirrored == REC_EDIT_REFUSED) {
    lp_drop_presolved(env, lp, warning);
    return 0;
  }
  if (mirrored) {
    // The reduced problem may hold part of the edit: it no longer matches
    // the problem, so it goes.
    lp_set_follow_state(lp, 0);
    lp_drop_follower(env, lp);
  }
  return mirrored;
}

// A state of 0 is left alone, so a reduced problem dropped during the edit is not marked as
// following again. The status passes through unchanged, which lets callers end with a single
// return.
int lp_mirror_done(Environment *env, Problem *lp, int status) {
  if (lp_follow_state(lp) != 0) {
    lp_set_follow_state(lp, 1);
    if (status) lp_drop_follower(env, lp);
  }
  return status;
}

namespace {

// A NaN on either side counts as a difference, because a plain comparison with NaN would not
// settle whether the stored value has to be replaced.
bool differs(double a, double b) { return std::isnan(a) || std::isnan(b) || a != b; }

// Basis status of a nonbasic column brought in line with its bounds.
int32_t status_fixup(int32_t st, double lb, double ub) {
  // Status 1 is basic and does not depend on the bounds. For the rest, 0 means at the lower bound,
  // 2 at the upper and 3 free, and the result must name a bound that is finite. With bounds (-inf,
  // 7], a status of 0 or 3 becomes 2; with [4, +inf), a status of 2 or 3 becomes 0.
  if (st == 1) return st;
  bool lfin = lb > -LP_INFBOUND, ufin = ub < LP_INFBOUND;
  if (!lfin && !ufin) return 3;
  if (!lfin) return (st == 0 || st == 3) ? 2 : st;
  if (st == 3) return 0;
  if (st == 2 && !ufin) return 0;
  return st;
}

// Range columns after a change of range values: rebuilt at once when a basis
// is kept, otherwise returned to the pending state.
int refresh_range_cols(Environment *env, Problem *lp, bool fix_all) {
  LpData *d = lp->data;
  // A kept basis or factor refers to the range columns by position, so they are built now; without
  // one they can be dropped and wait for later.
  if (lp_has_basic_solution(lp) || lp_has_factor(lp)) {
    int st = lp_materialise_range_cols(lp, lp_ticks(env));
    if (st) return st;
    SolutionRecord *s = lp->solution;
    if (s && s->status_all) {
      // Range columns lie behind the structural ones, at ncols up to ncols_total. Their bounds may
      // just have moved, so a nonbasic status resting on a bound that is now infinite switches to
      // the finite side, for example 2 to 0 when only the lower bound is finite.
      for (int32_t j = d->ncols; j < d->ncols_total; ++j) {
        int32_t &stj = s->status_all[j];
        if (stj == 1) continue;
        bool lfin = d->lb[j] > -LP_INFBOUND, ufin = d->ub[j] < LP_INFBOUND;
        if (!lfin && !ufin) stj = 3;
        else if (!lfin && stj == 0) stj = 2;
        else if (stj == 2 && lfin && !ufin) stj = 0;
        (void)fix_all;
      }
    }
    return 0;
  }
  lp_drop_range_cols(lp, 0);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Coefficients.
namespace {

int range_value_change(Environment *env, Problem *lp, int32_t i, double v) {
  LpData *d = lp->data;
  int st;
  // The caller has already tested the range of i, so this check can depend on the data checking
  // setting.
  if (mdl_datacheck(env) && (st = util_check_index_array_unique(env, 'r', lp_num_rows(lp), 1, &i))) return st;
  if ((st = util_check_dbl_array(env, 1, &v))) return st;
  lp_solutions_stale(env, lp, 1);
  // The range array has to exist before either path below, as it may not have been created while
  // the model had no range values.
  if ((st = lp_make_rngval(d))) return st;
  if (i >= d->nrows) {
    cache_set_rngval(d->cache, i, v);
    return 0;
  }
  lp_invalidate_for_change(env, lp, 59);
  d->rngval[i] = v;
  return refresh_range_cols(env, lp, true);
}

}  // namespace

// Row -1 is the objective, column -1 the right-hand side and column -2 the range value; row -1
// with column -1 is the objective offset, while row -1 with column -2 is an error. For ordinary
// entries there are four cases: overwrite, remove when the new value is zero, queue as new, or do
// nothing.
int chg_coef(Environment *env, Problem *lp, int32_t i, int32_t j, double v) {
  lp_solutions_stale(env, lp, 1);
  const int32_t numrows = lp_num_rows(lp), numcols = lp_num_cols(lp);
  // The limits count pending rows and columns as well, which is why a valid index can still lie
  // beyond d->nrows or d->ncols further down.
  if (i < -1 || i >= numrows || j < -2 || j >= numcols) return ZRVERR_INDEX_RANGE;
  LpData *d = lp->data;
  // No entry of a model (coefficient, objective, right-hand side, range,
  // offset) may be NaN or infinite.
  int st = util_check_dbl_array(env, 1, &v);
  if (st) return st;
  if (i == -1) {
    if (j >= 0) return chg_obj(env, lp, 1, &j, &v);
    if (j == -2) return ZRVERR_RHS_OBJ;
    if (differs(v, d->objoffset)) {
      d->objoffset = v;
      lp_invalidate_for_change(env, lp, 13);
    }
    return 0;
  }
  if (j == -1) return chg_rhs(env, lp, 1, &i, &v);
  if (j == -2) return range_value_change(env, lp, i, v);
  // The loaded matrix has no place for an entry of a pending row or column, so it is queued, zero
  // or not.
  if (i >= d->nrows || j >= d->ncols) return cache_new_nzs(env, lp, 1, &i, &j, &v);
  TickCounter *ticks = lp_ticks(env);
  int found = 0;
  int64_t p = 0;
  lp_find_coef(d, i, j, &found, &p, ticks);
  const bool scaled = lp_is_scaled(lp);
  // The matrix holds scaled values, so v is divided by both factors: with v = 12, row scale 2 and
  // column scale 3, 2 is stored. Zero is tested on the stored value, so a quotient that underflows
  // to 0 also removes the entry.
  double stored = scaled ? v / (d->rowscale[i] * d->colscale[j]) : v;
  bool zero = scaled ? stored == 0.0 : v == 0.0;
  if (zero) v = stored = 0.0;
  double delta;
  if (found && !zero) {
    delta = stored - d->matval[p];
    d->matval[p] = stored;
  } else if (found) {
    delta = -d->matval[p];
    // The column closes up over the removed entry and only its own end moves down. Later columns
    // keep their start positions, leaving a free slot between them.
    for (int64_t q = p + 1; q < d->matend[j]; ++q) {
      d->matind[q - 1] = d->matind[q];
      d->matval[q - 1] = d->matval[q];
    }
    d->matcnt[j] -= 1;
    d->matend[j] -= 1;
    RecordEdit removed{.kind = REC_EDIT_COEF_REMOVED, .col = j};
    lp_records_edit(env, lp, &removed);
  } else {
    // A zero for an absent entry normally changes nothing, but when the cache holds coefficients
    // one of them may be at this position, so the zero must be passed on to take effect.
    if (!zero || d->cache->coef_count > 0) return cache_new_nzs(env, lp, 1, &i, &j, &v);
    delta = 0.0;
  }
  StartRecord *s = lp->start;
  // The stored row activity is updated by the change alone instead of being recomputed. The
  // product test skips the update when the column's value is 0.
  if (lp_has_primal_start(lp) && delta * s->x[j] != 0.0) {
    s->rowact[i] -= lp_rowact_orientation(d->sense[i]) * delta * s->x[j];
  }
  if (lp_has_dual_start(lp) && delta * s->pi[i] != 0.0) s->dj[j] -= delta * s->pi[i];
  bool basic = lp->solution && lp->solution->status_all && lp->solution->status_all[j] == 1;
  bool keep = lp_has_basic_solution(lp) || lp_has_factor(lp);
  // The basis matrix consists of the basic columns, so changing a nonbasic column leaves it
  // intact. The narrower event 6 is used only then, and only when there is a basic solution or
  // factor to preserve.
  lp_invalidate_for_change(env, lp, (!keep || basic) ? 35 : 6);
  lp_unscale_if_empty(env, lp);
  return 0;
}

// Lists of one or two entries go through chg_coef and so may use its negative indices; longer
// lists must have both indices at 0 or above. For longer lists, indices and duplicates are checked
// in full before a loaded entry is changed. With two entries the first stays applied if the second
// fails.
int chg_coeflist(Environment *env, Problem *lp, int64_t count, const int32_t *rows, const int32_t *cols,
                 const double *values) {
  int st = env_check_lp_single(env, lp);
  if (st) return st;
  if (count < 0) return ZRVERR_BAD_ARGUMENT;
  if (count == 0) return 0;
  if (!rows || !cols || !values) return ZRVERR_NULL_POINTER;
  const int32_t numrows = lp_num_rows(lp), numcols = lp_num_cols(lp);
  if ((st = util_check_dbl_array(env, count, values))) return st;
  lp_solutions_stale(env, lp, 1);
  if (count == 1) return chg_coef(env, lp, rows[0], cols[0], values[0]);
  if (count == 2) {
    if (rows[0] == rows[1] && cols[0] == cols[1]) return ZRVERR_DUPLICATE_ENTRY;
    st = chg_coef(env, lp, rows[0], cols[0], values[0]);
    return st ? st : chg_coef(env, lp, rows[1], cols[1], values[1]);
  }
  LpData *d = lp->data;
  TickCounter *ticks = lp_ticks(env);
  // Done before the counting below, which uses these indices directly as array positions.
  for (int64_t k = 0; k < count; ++k) {
    if (rows[k] < 0 || rows[k] >= numrows) return util_report_index(env, 'r', rows[k]);
    if (cols[k] < 0 || cols[k] >= numcols) return util_report_index(env, 'c', cols[k]);
  }
  std::vector<int64_t> cnt(static_cast<size_t>(numcols) + 1, 0), start(static_cast<size_t>(numcols) + 1, 0);
  std::vector<int64_t> mark(static_cast<size_t>(numrows), 0);
  std::vector<int64_t> bucket(static_cast<size_t>(count));
  // A counting sort groups list positions by column and keeps their order within one. With three
  // columns and cols = {2, 0, 2}, start becomes {0, 1, 1, 3} and bucket {1, 0, 2}, so column 2
  // owns bucket positions 1 and 2, which are list entries 0 and 2.
  for (int64_t k = 0; k < count; ++k) cnt[cols[k]] += 1;
  for (int32_t j = 0; j < numcols; ++j) start[j + 1] = start[j] + cnt[j];
  {
    std::vector<int64_t> fill(start.begin(), start.end() - 1);
    for (int64_t k = 0; k < count; ++k) bucket[fill[cols[k]]++] = k;
  }
  // Duplicates, and hits on existing entries of loaded columns.
  int64_t new_total = count;
  std::vector<int64_t> new_in_col(cnt.begin(), cnt.end());
  for (int32_t j = 0; j < numcols; ++j) {
    if (cnt[j] == 0) continue;
    bool dup = false;
    for (int64_t p = start[j]; p < start[j + 1]; ++p) {
      int32_t r = rows[bucket[p]];
      if (mark[r]) dup = true;
      mark[r] = 1;
    }
    if (!dup && j < d->ncols)
      for (int64_t q = d->matbeg[j]; q < d->matend[j]; ++q)
        if (mark[d->matind[q]]) new_in_col[j] -= 1, new_total -= 1;
    // Only the marks set for this column are cleared, which keeps the work proportional to the
    // entries touched. It happens before the duplicate return and before the next column, which
    // needs all marks at 0.
    for (int64_t p = start[j]; p < start[j + 1]; ++p) mark[rows[bucket[p]]] = 0;
    if (dup) return ZRVERR_DUPLICATE_ENTRY;
  }
  tick_add(ticks, static_cast<uint64_t>(2 * count + numcols + numrows));
  // No listed entry exists in the loaded matrix, so there is nothing to overwrite and the list
  // goes to the cache as it is.
  if (new_total == count) return cache_new_nzs(env, lp, count, rows, cols, values);
  lp_invalidate_for_change(env, lp, 35);
  std::vector<int32_t> nr, nc;
  std::vector<double> nv;
  const bool scaled = lp_is_scaled(lp);
  const bool cached = d->cache->coef_count > 0;
  for (int32_t j = 0; j < d->ncols; ++j) {
    if (cnt[j] == 0) continue;
    // From here a mark holds the list position plus 1, so that position 0 can be told apart from
    // an unmarked row.
    for (int64_t p = start[j]; p < start[j + 1]; ++p) mark[rows[bucket[p]]] = bucket[p] + 1;
    bool flagged = false;
    for (int64_t q = d->matbeg[j]; q < d->matend[j]; ++q) {
      int32_t r = d->matind[q];
      if (!mark[r]) continue;
      double v = values[mark[r] - 1];
      if (scaled) v /= d->rowscale[r] * d->colscale[j];
      if (v == 0.0) v = 0.0, flagged = true;
      d->matval[q] = v;
      // Clearing the mark on a hit leaves marked exactly those listed rows the column does not
      // contain yet; the loop after the compaction picks them up as new entries.
      mark[r] = 0;
    }
    if (flagged) {
      // Zeros are squeezed out in one pass, in place; the write position w never overtakes the
      // read position q. Other zeros stored in this column go too.
      int64_t w = d->matbeg[j];
      for (int64_t q = d->matbeg[j]; q < d->matend[j]; ++q) {
        if (d->matval[q] == 0.0) continue;
        d->matind[w] = d->matind[q];
        d->matval[w++] = d->matval[q];
      }
      d->matend[j] = w;
      d->matcnt[j] = static_cast<int32_t>(w - d->matbeg[j]);
    }
    for (int64_t p = start[j]; p < start[j + 1]; ++p) {
      int64_t k = bucket[p];
      int32_t r = rows[k];
      if (!mark[r]) continue;
      mark[r] = 0;
      // The cache receives the caller's unscaled value. Zeros are forwarded only when cached
      // coefficients exist that they might have to override.
      if (values[k] != 0.0 || std::isnan(values[k]) || cached) nr.push_back(r), nc.push_back(j), nv.push_back(values[k]);
    }
  }
  for (int32_t j = d->ncols; j < numcols; ++j)
    for (int64_t p = start[j]; p < start[j + 1]; ++p) {
      int64_t k = bucket[p];
      if (values[k] != 0.0 || std::isnan(values[k])) nr.push_back(rows[k]), nc.push_back(j), nv.push_back(values[k]);
    }
  if (!nr.empty() && (st = cache_new_nzs(env, lp, static_cast<int64_t>(nr.size()), nr.data(), nc.data(), nv.data())))
    return st;
  lp_unscale_if_empty(env, lp);
  return 0;
}

// ---------------------------------------------------------------------------
// Bounds.
int chg_bds(Environment *env, Problem *lp, int64_t cnt, const int32_t *indices, const char *kinds,
            const double *values) {
  int st = env_check_lp_single(env, lp);
  if (st) return st;
  if (cnt < 0) return ZRVERR_BAD_ARGUMENT;
  if (cnt == 0) return 0;
  if (!indices || !kinds || !values) return ZRVERR_NULL_POINTER;
  // Repeated columns are allowed here, unlike in the value lists below: a lower and an upper
  // change for one column can come in the same call, and entries take effect in list order.
  if ((st = util_check_index_array(env, 'c', lp_num_cols(lp), cnt, indices))) return st;
  if (mdl_datacheck(env) && (st = util_check_bound_kinds(env, cnt, kinds))) return st;
  if ((st = mdl_check_bound_values(env, cnt, values))) return st;
  lp_solutions_stale(env, lp, 1);
  LpData *d = lp->data;
  if (lp_follow_state(lp) != 0) {
    // Pending columns are loaded first, so that the edit handed to the reduced problem does not
    // name columns still in the cache.
    if (lp_num_cols(lp) != d->ncols && (st = lp_flush_pending(env, lp))) return st;
    RecordEdit e{.kind = REC_EDIT_BOUNDS, .cnt = cnt, .indices = indices, .kinds = kinds, .values = values};
    if ((st = lp_mirror_edit(env, lp, e, "Warning: Changing bounds of the presolved model fails.\n"))) return st;
  }
  const bool scaled = lp_is_scaled(lp);
  const double epopt = kParamEpopt.get(env);
  bool raised = false;
  for (int64_t k = 0; k < cnt; ++k) {
    int32_t j = indices[k];
    char kind = kinds[k];
    double v = values[k];
    if (j >= d->ncols) {
      cache_set_col_bound(d->cache, j, kind, v);
      continue;
    }
    if (!raised) {
      lp_invalidate_for_change(env, lp, 4);
      raised = true;
    }
    // Records that keep per-column counts of the bounds follow the change.
    RecordEdit column{.kind = REC_EDIT_COL_BOUNDS_BEFORE, .col = j};
    lp_records_edit(env, lp, &column);
    // Taken before the bounds change, because the status repair below needs to know whether the
    // column was fixed.
    bool was_fixed = std::fabs(d->ub[j] - d->lb[j]) < 1e-10;
    // Kind 'B' passes through both blocks and so fixes the column. An infinite value on the wrong
    // side is ignored with a warning, infinite bounds are stored as exactly LP_INFBOUND without
    // scaling, and magnitudes below 1e-10 become 0.
    if (kind == 'L' || kind == 'B') {
      if (v >= LP_INFBOUND) msg_printf(mdl_warning(env), "Warning:  Infinity lower bound ignored.\n");
      else if (v <= -LP_INFBOUND) d->lb[j] = -LP_INFBOUND;
      else if (std::fabs(v) < 1e-10) d->lb[j] = 0.0;
      else d->lb[j] = scaled ? v * d->colscale[j] : v;
    }
    if (kind == 'U' || kind == 'B') {
      if (v <= -LP_INFBOUND) msg_printf(mdl_warning(env), "Warning:  -Infinity upper bound ignored.\n");
      else if (v >= LP_INFBOUND) d->ub[j] = LP_INFBOUND;
      else if (std::fabs(v) < 1e-10) d->ub[j] = 0.0;
      else d->ub[j] = scaled ? v * d->colscale[j] : v;
    }
    column.kind = REC_EDIT_COL_BOUNDS_AFTER;
    lp_records_edit(env, lp, &column);
    bool now_range = std::fabs(d->ub[j] - d->lb[j]) >= 1e-10;
    SolutionRecord *s = lp->solution;
    if (lp_has_factor(lp) && s && s->status_all && s->status_all[j] != 1) {
      int32_t &stj = s->status_all[j];
      // A fixed column with a reduced cost of about zero that now opens up keeps its old value.
      // Fixed at 5, a new lower bound of 0 gives [0, 5] and status 2 holds it at 5; a new upper
      // bound of 9 gives [5, 9] and status 0 does the same.
      if (lp_has_basic_solution(lp) && was_fixed && now_range && s->dj && epopt >= std::fabs(s->dj[j])) {
        stj = kind == 'L' ? 2 : 0;
      } else if (stj == 3 && (d->lb[j] > -LP_INFBOUND || d->ub[j] < LP_INFBOUND)) {
        // A free nonbasic column that gains a finite bound leaves the superbasic list here, before
        // status_fixup overwrites the 3 that identifies it.
        splx_idxlist_remove(&s->superbasic_primal, j);
      }
      stj = status_fixup(stj, d->lb[j], d->ub[j]);
    }
    // The starting basis has its own copy of the statuses and gets the same repair, whether or not
    // a factor exists.
    if (lp_has_basis(lp) && lp->start->cstat[j] != 1) {
      int32_t &cs = lp->start->cstat[j];
      if (lp_has_basic_solution(lp) && was_fixed && now_range && s && s->dj && epopt > std::fabs(s->dj[j]))
        cs = kind == 'L' ? 2 : 0;
      cs = status_fixup(cs, d->lb[j], d->ub[j]);
    }
  }
  return lp_mirror_done(env, lp, 0);
}

// Wraps chg_bds and carries the records' row-copy flag across it. The flag survives only if every
// listed column is basic and not fixed before the change. Pending rows and columns are flushed
// first, so the listed columns can be looked up directly in the loaded arrays.
int chg_tightenbds(Environment *env, Problem *lp, int64_t cnt, const int32_t *indices, const char *kinds,
                   const double *values) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (!lp_is_single_problem(lp)) return ZRVERR_NOT_SINGLE_PROBLEM;
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  if (cnt < 0) return ZRVERR_BAD_ARGUMENT;
  if (cnt == 0) return 0;
  if (!indices || !kinds || !values) return ZRVERR_NULL_POINTER;
  if ((st = util_check_index_array(env, 'c', lp_num_cols(lp), cnt, indices)) ||
      (st = mdl_check_bound_values(env, cnt, values)))
    return st;
  lp_solutions_stale(env, lp, 1);
  const LpData *d = lp->data;
  int32_t keep = 0;
  // The flag is read before chg_bds runs and handed back only after it succeeds. Without statuses
  // keep stays 0, which also skips the loop that reads them.
  if (lp->solution && lp->solution->status_all) lp_records_ask(lp, &kAskRowCopyBuilt, &keep);
  for (int64_t k = 0; keep && k < cnt; ++k) {
    int32_t j = indices[k];
    if (lp->solution->status_all[j] != 1 || std::fabs(d->ub[j] - d->lb[j]) < 1e-10) keep = 0;
  }
  st = chg_bds(env, lp, cnt, indices, kinds, values);
  if (!st) {
    RecordEdit e{.kind = REC_EDIT_ROW_COPY_BUILT, .sense = keep};
    lp_records_edit(env, lp, &e);
  }
  return st;
}

// Writes the first n bounds in bulk; a null array leaves that side as it is. Nothing is checked
// and no change event is raised, so both are up to the caller. Infinite bounds are copied
// unscaled, since a factor below 1 would turn them into finite ones.
void lp_set_bounds_dense(Problem *lp, int32_t n, const double *lb, const double *ub, TickCounter *ticks) {
  LpData *d = lp->data;
  const double *s = d->colscale;
  for (int32_t j = 0; j < n; ++j) {
    if (lb) d->lb[j] = (s && lb[j] > -LP_INFBOUND) ? lb[j] * s[j] : lb[j];
    if (ub) d->ub[j] = (s && ub[j] < LP_INFBOUND) ? ub[j] * s[j] : ub[j];
  }
  tick_add(ticks, static_cast<uint64_t>(n));
}

// ---------------------------------------------------------------------------
// Right-hand sides, ranges, senses.
// Checks of an edit that sets one value per listed row ('r') or column
// ('c'): the problem, the count, the arrays, the index range and the values
// (check_values) always, and repeats when data checking is on. A count of 0
// passes.
template <class T>
static int check_value_list(Environment *env, Problem *lp, char kind, int64_t cnt, const int32_t *indices,
                            const T *values, int (*check_values)(Environment *, int64_t, const T *)) {
  int st = env_check_lp_single(env, lp);
  if (st) return st;
  if (cnt < 0) return ZRVERR_BAD_ARGUMENT;
  if (cnt == 0) return 0;
  if (!indices || !values) return ZRVERR_NULL_POINTER;
  // The limit includes pending rows or columns, so callers still have to separate loaded from
  // cached indices.
  const int32_t n = kind == 'r' ? lp_num_rows(lp) : lp_num_cols(lp);
  if ((st = util_check_index_array(env, kind, n, cnt, indices))) return st;
  if (mdl_datacheck(env) && (st = util_check_index_array_unique(env, kind, n, cnt, indices))) return st;
  return check_values(env, cnt, values);
}

int chg_rhs(Environment *env, Problem *lp, int64_t cnt, const int32_t *indices, const double *values) {
  int st = check_value_list(env, lp, 'r', cnt, indices, values, util_check_dbl_array);
  // A count of 0 also comes back as status 0, so it is tested separately to return before
  // solutions are marked stale.
  if (st || cnt == 0) return st;
  lp_solutions_stale(env, lp, 1);
  if (lp_follow_state(lp) != 0) {
    RecordEdit e{.kind = REC_EDIT_RHS, .cnt = cnt, .indices = indices, .values = values};
    if ((st = lp_mirror_edit(env, lp, e, "Warning: Changing rhs of the presolved model fails.\n"))) return st;
  }
  LpData *d = lp->data;
  bool raised = false;
  const bool primal = lp_has_primal_start(lp);
  for (int64_t k = 0; k < cnt; ++k) {
    int32_t i = indices[k];
    if (i >= d->nrows) {
      cache_set_rhs(d->cache, i, values[k]);
      continue;
    }
    if (!raised) {
      lp_invalidate_for_change(env, lp, 8);
      raised = true;
    }
    // Rows are scaled by division, the same way as the coefficients, so delta is in scaled units
    // like the stored right-hand side.
    double nv = d->rowscale ? values[k] / d->rowscale[i] : values[k];
    double delta = nv - d->rhs[i];
    d->rhs[i] = nv;
    if (primal) {
      // The row activity moves with the right-hand side: with orientation 1, a change from 10 to
      // 12 turns an activity of 3 into 5. An orientation of -1 would give 1.
      lp->start->rowact[i] += lp_rowact_orientation(d->sense[i]) * delta;
    }
  }
  return lp_mirror_done(env, lp, 0);
}

int chg_rngval(Environment *env, Problem *lp, int64_t cnt, const int32_t *indices, const double *values) {
  // An empty list succeeds before the problem itself has been checked.
  if (cnt == 0) return 0;
  if (!indices || !values) return ZRVERR_NULL_POINTER;
  int st = check_value_list(env, lp, 'r', cnt, indices, values, util_check_dbl_array);
  if (st) return st;
  lp_solutions_stale(env, lp, 1);
  LpData *d = lp->data;
  if ((st = lp_make_rngval(d))) return st;
  bool loaded = false;
  for (int64_t k = 0; k < cnt; ++k) {
    int32_t i = indices[k];
    if (i < d->nrows) {
      if (!loaded) lp_invalidate_for_change(env, lp, 59);
      loaded = true;
      d->rngval[i] = values[k];
    } else {
      cache_set_rngval(d->cache, i, values[k]);
    }
  }
  // Range columns are refreshed once after the whole list, and not at all if only pending rows
  // were touched.
  return loaded ? refresh_range_cols(env, lp, false) : 0;
}

// Works in two passes. The first counts the loaded rows that become or stop being 'R' and secures
// memory; the second writes. A failed allocation therefore returns while the old senses are still
// in place.
int chg_sense(Environment *env, Problem *lp, int64_t cnt, const int32_t *indices, const char *sense) {
  int st = check_value_list(env, lp, 'r', cnt, indices, sense, util_check_senses);
  if (st || cnt == 0) return st;
  lp_solutions_stale(env, lp, 1);
  LpData *d = lp->data;
  int32_t loaded = 0, becoming = 0, ceasing = 0;
  for (int64_t k = 0; k < cnt; ++k) {
    int32_t i = indices[k];
    if (sense[k] == 'R' && (st = lp_make_rngval(d))) return st;
    if (i >= d->nrows) continue;
    ++loaded;
    if (sense[k] == 'R' && d->sense[i] != 'R') ++becoming;
    if (sense[k] != 'R' && d->sense[i] == 'R') ++ceasing;
  }
  if (loaded) lp_invalidate_for_change(env, lp, 34);
  // Room is needed for the net growth in range columns plus those still pending: 3 rows becoming
  // 'R', 1 pending and 2 ceasing ask for 2.
  int32_t extra = becoming + d->pending_range_cols - ceasing;
  if (extra > 0 && (st = lp_make_room(env, lp, 0, 0, extra, 0, nullptr, nullptr, nullptr))) return st;
  StartRecord *s = lp->start;
  for (int64_t k = 0; k < cnt; ++k) {
    int32_t i = indices[k];
    if (i >= d->nrows) {
      cache_set_sense(d->cache, i, sense[k]);
      continue;
    }
    char old = d->sense[i];
    if (lp_has_basis(lp) && old != 'R' && s->rstat[i] != 1) s->rstat[i] = 0;
    // The row value turns with the orientation of the sense; only 'G' rows
    // store their dual negated.
    if (lp_rowact_orientation(old) != lp_rowact_orientation(sense[k]) && lp_has_primal_start(lp))
      s->rowact[i] = -s->rowact[i];
    if ((old == 'G') != (sense[k] == 'G') && lp_has_dual_start(lp)) s->pi[i] = -s->pi[i];
    d->sense[i] = sense[k];
  }
  if (loaded) {
    // The sum is tested, not the difference: one row becoming 'R' while another ceases leaves the
    // count equal but changes which rows need a range column.
    if (becoming + ceasing > 0) lp_drop_range_cols(lp, becoming + ceasing);
    lp_mark_ineq_stale(lp);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Objective.
int chg_obj(Environment *env, Problem *lp, int64_t cnt, const int32_t *indices, const double *values) {
  int st = check_value_list(env, lp, 'c', cnt, indices, values, util_check_dbl_array);
  if (st || cnt == 0) return st;
  lp_solutions_stale(env, lp, 2);
  if (lp_follow_state(lp) != 0) {
    RecordEdit e{.kind = REC_EDIT_OBJ, .cnt = cnt, .indices = indices, .values = values};
    if ((st = lp_mirror_edit(env, lp, e, "Warning: Changing obj. of the presolved model fails.\n"))) return st;
  }
  LpData *d = lp->data;
  bool raised = false;
  const bool dual = lp_has_dual_start(lp);
  for (int64_t k = 0; k < cnt; ++k) {
    int32_t j = indices[k];
    if (j >= d->ncols) {
      cache_set_obj(d->cache, j, values[k]);
      continue;
    }
    if (!raised) {
      lp_invalidate_for_change(env, lp, 16);
      raised = true;
    }
    double nv = d->colscale ? values[k] / d->colscale[j] : values[k];
    // Reduced costs carry the objective sense, so the change does as well: when maximising with
    // objsense -1, raising a cost from 4 to 6 lowers dj by 2.
    if (dual) lp->start->dj[j] += d->objsense * (nv - d->obj[j]);
    d->obj[j] = nv;
  }
  return lp_mirror_done(env, lp, 0);
}

int chg_objsen(Environment *env, Problem *lp, int32_t sense) {
  int st = env_check_lp_single(env, lp);
  if (st) return st;
  if (mdl_datacheck(env) && sense != 1 && sense != -1) return ZRVERR_BAD_ARGUMENT;
  lp_solutions_stale(env, lp, 1);
  LpData *d = lp->data;
  // With data checking off other values get this far; negative ones count as -1 and the rest, 0
  // included, as 1.
  int32_t ns = sense < 0 ? -1 : 1;
  if (ns != d->objsense) {
    // The reduced problem follows the new sense when presolve made only
    // primal reductions; otherwise the change event drops it.
    RecordEdit e{.kind = REC_EDIT_OBJSEN, .sense = sense};
    if (lp_follow_state(lp) != 0 && lp_records_edit(env, lp, &e) != 0) lp_set_follow_state(lp, 0);
    d->objsense = ns;
    lp_invalidate_for_change(env, lp, 12);
  }
  return lp_mirror_done(env, lp, 0);
}

int chg_objoffset(Environment *env, Problem *lp, double offset) {
  int st = env_check_lp_single(env, lp);
  if (st) return st;
  if ((st = mdl_check_obj_values(env, 1, &offset))) return st;
  // Setting the offset to the value it already has raises no change event.
  if (differs(offset, lp->data->objoffset)) {
    lp->data->objoffset = offset;
    lp_invalidate_for_change(env, lp, 13);
  }
  return 0;
}

// Unlike chg_objoffset, this flushes pending changes first, then stores the offset unconditionally
// and raises no change event.
int chg_set_objoffset(Environment *env, Problem *lp, double offset) {
  int st = mdl_check_problem(env, lp);
  if (st) return st;
  if ((st = mdl_check_obj_values(env, 1, &offset)) || (st = lp_flush_pending(env, lp))) return st;
  lp->data->objoffset = offset;
  return 0;
}

// Zeroes the linear terms through chg_obj, so that reduced costs, the cache and the reduced
// problem are handled as for an ordinary objective edit. The quadratic part follows: QP becomes LP
// and MIQP becomes MILP, while quadratically constrained types keep their type and only lose the
// objective part.
int chg_clear_obj(Environment *env, Problem *lp) {
  int st = env_check_lp_single(env, lp);
  if (st) return st;
  const int32_t n = lp_num_cols(lp);
  if (n > 0) {
    std::vector<int32_t> idx(static_cast<size_t>(n));
    std::vector<double> zero(static_cast<size_t>(n), 0.0);
    for (int32_t j = 0; j < n; ++j) idx[j] = j;
    if ((st = chg_obj(env, lp, n, idx.data(), zero.data()))) return st;
  }
  if (lp->probtype == PROBTYPE_QP || lp->probtype == PROBTYPE_MIQP) {
    st = mipdata_change_problem_type(env, lp, lp->probtype == PROBTYPE_QP ? PROBTYPE_LP : PROBTYPE_MILP, nullptr);
    if (st) return st;
  } else if ((lp->probtype == PROBTYPE_QCP || lp->probtype == PROBTYPE_MIQCP) && lp->qp) {
    // The owner of the quadratic objective drops it; one that cannot leaves
    // it in place, and the objective is then not cleared.
    RecordEdit cleared{.kind = REC_EDIT_OBJ_CLEARED};
    if ((st = lp_records_edit(env, lp, &cleared))) return st;
    if (lp->qp) return ZRVERR_UNSUPPORTED;
  }
  // The offset is reset last, so a step that fails earlier returns with it unchanged.
  lp->data->objoffset = 0.0;
  return 0;
}
