// Adding and deleting rows and columns.
#include <cstring>
#include <vector>

#include "model/attached.h"
#include "model/cache.h"
#include "model/edit.h"
#include "model/extrarows.h"
#include "model/glue.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "model/valuecheck.h"

namespace {

// 1003 when `more` new rows or columns on top of `have` would pass the int
// limit of indices; checked before anything is allocated for them.
int check_count(int32_t have, int32_t more) {
  // The sum is formed in 64 bits and so cannot wrap: have 2147483647 with more 1 gives 2147483648
  // and is refused, while a total of exactly 2147483647 passes.
  return static_cast<int64_t>(have) + more > 2147483647 ? ZRVERR_BAD_ARGUMENT : 0;
}

// One past the last position of segment k. A begin array stores no end for its last segment, so
// nzcnt stands in: with beg {0, 2, 5} and nzcnt 6, segment 1 is positions 2..4 and segment 2 is
// position 5 alone.
int64_t seg_end(const int64_t *beg, int32_t k, int32_t count, int64_t nzcnt) {
  return k + 1 < count ? beg[k + 1] : nzcnt;
}

int add_rows_in(Environment *env, Problem *lp, int32_t ccnt, int32_t rcnt, int64_t nzcnt, const double *rhs,
                const char *sense, const int64_t *rmatbeg, const int32_t *rmatind, const double *rmatval,
                const char *const *colname, const char *const *rowname);
int add_cols_in(Environment *env, Problem *lp, int32_t ccnt, int64_t nzcnt, const double *obj, const int64_t *cmatbeg,
                const int32_t *cmatind, const double *cmatval, const double *lb, const double *ub,
                const char *const *colname);

}  // namespace

// The layout of the block (begins, indices, no entry twice in a row or a
// column) is checked whatever the data-check setting: the storage and the
// factorization rest on it. The data check adds the values and the senses.
int chg_add_rows(Environment *env, Problem *lp, int32_t ccnt, int32_t rcnt, int64_t nzcnt, const double *rhs,
                 const char *sense, const int64_t *rmatbeg, const int32_t *rmatind, const double *rmatval,
                 const char *const *colname, const char *const *rowname) {
  int st = env_check_lp_single(env, lp);
  if (st) return st;
  if (ccnt < 0 || rcnt < 0 || nzcnt < 0) return ZRVERR_BAD_ARGUMENT;
  if (rcnt == 0) return 0;
  if (nzcnt > 0 && (!rmatbeg || !rmatind || !rmatval)) return ZRVERR_NULL_POINTER;
  const int32_t numcols = lp_num_cols(lp);
  if ((st = check_count(numcols, ccnt)) || (st = check_count(lp_num_rows(lp), rcnt))) return st;
  // The column limit handed over is numcols + ccnt, so the new rows may use columns added by the
  // same call: with 10 columns and ccnt 2, the two new ones are 10 and 11.
  if (mdl_datacheck(env)) {
    if ((st = util_check_senses(env, rcnt, sense)) || (st = util_check_dbl_array(env, rcnt, rhs)) ||
        (st = util_check_sparse_matrix(env, 'c', numcols + ccnt, rcnt, nzcnt, rmatbeg, rmatind, rmatval)))
      return st;
  } else if ((st = util_check_matrix_layout(env, 'c', numcols + ccnt, rcnt, nzcnt, rmatbeg, rmatind))) {
    return st;
  }
  // Comes after the layout check, because mdl_check_block_values starts reading at rmatbeg[0] and
  // relies on the begins being sound. It runs with the data check off as well, so NaN and infinite
  // values are refused in both settings.
  if ((st = mdl_check_row_values(env, rcnt, sense, rhs, nullptr)) ||
      (st = mdl_check_block_values(env, rcnt, nzcnt, rmatbeg, rmatval)))
    return st;
  // The refusals above return before this point, so bad arguments do not cost the caller the
  // existing solution.
  lp_solutions_stale(env, lp, 1);
  if (lp_follow_state(lp) != 0) {
    RecordEdit e{.kind = REC_EDIT_ADD_ROWS, .ccnt = ccnt, .rcnt = rcnt, .nzcnt = nzcnt, .kinds = sense, .values = rhs,
                 .beg = rmatbeg, .ind = rmatind, .val = rmatval, .names = rowname};
    // The mirrored edit goes first: when it fails, the rows have not yet been added to the problem
    // itself.
    if ((st = lp_mirror_edit(env, lp, e, "Warning: Adding rows to the presolved model fails.\n"))) return st;
  }
  // The status of the change passes through lp_mirror_done whether it succeeded or failed, so keep
  // the call wrapped when changing the return.
  return lp_mirror_done(env, lp, add_rows_in(env, lp, ccnt, rcnt, nzcnt, rhs, sense, rmatbeg, rmatind, rmatval,
                                             colname, rowname));
}

namespace {

// The rows added to the problem itself: in place when they fit, else through
// the change cache.
int add_rows_in(Environment *env, Problem *lp, int32_t ccnt, int32_t rcnt, int64_t nzcnt, const double *rhs,
                const char *sense, const int64_t *rmatbeg, const int32_t *rmatind, const double *rmatval,
                const char *const *colname, const char *const *rowname) {
  int st = 0;
  LpData *d = lp->data;
  TickCounter *ticks = lp_ticks(env);
  // New columns rule out the in-place path, whose loop below appends to columns that already
  // exist.
  if (ccnt == 0 && lp_rows_fit(lp, rcnt, nzcnt, sense, rmatbeg, rmatind, ticks)) {
    lp_invalidate_for_change(env, lp, 18);
    // Read before the append: new row i gets index m + i.
    const int32_t m = d->nrows;
    if ((st = lp_append_rows(env, lp, rcnt, rhs, sense, nullptr, rowname, 1))) return st;
    const bool scaled = lp_is_scaled(lp);
    for (int32_t i = 0; i < rcnt; ++i) {
      // With nzcnt 0 the matrix pointers may be null, so both loop bounds become 0 without
      // touching rmatbeg.
      for (int64_t p = nzcnt > 0 ? rmatbeg[i] : 0; p < (nzcnt > 0 ? seg_end(rmatbeg, i, rcnt, nzcnt) : 0); ++p) {
        int32_t j = rmatind[p];
        double v = rmatval[p];
        // Explicit zeros are not stored, so matcnt may grow by less than the caller's row lengths
        // suggest.
        if (v == 0.0) continue;
        // Stored values times their column and row factors give the caller's values, as
        // lp_slack_from_x shows. Dividing by the column factor alone is the inverse for a row
        // whose own factor is 1: a coefficient 6 in a column of factor 2 is stored as 3.
        if (scaled) v /= d->colscale[j];
        // The entry goes into the free slot at the end of its column, which the lp_rows_fit test
        // has to vouch for. matend and matcnt must move together, since some readers take a
        // column's length from one and some from the other. The new row index exceeds the existing
        // ones, so a sorted column stays sorted.
        int64_t at = d->matend[j]++;
        d->matind[at] = m + i;
        d->matval[at] = v;
        d->matcnt[j] += 1;
      }
    }
    if (lp_has_primal_start(lp)) cache_adjust_start_rowact(env, lp, m);
    tick_add(ticks, static_cast<uint64_t>(nzcnt + rcnt));
    return 0;
  }
  // Columns, rows and coefficients go in whole or not at all: rows left
  // without their coefficients would change the problem (an empty 'L' row
  // of negative right-hand side makes it infeasible).
  const int32_t first_row = lp_num_rows(lp);
  // The mark must precede the first queued item, as cache_restore goes back to exactly this state.
  const CachePendingMark mark = cache_mark(d->cache);
  // Columns are queued before the coefficients that may refer to them. They bring names but no
  // objective, bounds or types, hence the null arguments.
  if ((st = cache_new_cols(env, lp, ccnt, nullptr, nullptr, nullptr, nullptr, colname)) ||
      (st = cache_new_rows(env, lp, rcnt, rhs, sense, nullptr, rowname)) ||
      (st = cache_new_row_coefs(env, lp, first_row, rcnt, nzcnt, rmatbeg, rmatind, rmatval))) {
    cache_restore(d->cache, &mark);
    return st;
  }
  if (cache_is_oversized(d->cache)) st = lp_flush_pending(env, lp);
  return st;
}

}  // namespace

int chg_add_cols(Environment *env, Problem *lp, int32_t ccnt, int64_t nzcnt, const double *obj, const int64_t *cmatbeg,
                 const int32_t *cmatind, const double *cmatval, const double *lb, const double *ub,
                 const char *const *colname) {
  int st = env_check_lp_single(env, lp);
  if (st) return st;
  if (ccnt < 0 || nzcnt < 0) return ZRVERR_BAD_ARGUMENT;
  if (ccnt == 0) return 0;
  if (nzcnt > 0 && (!cmatbeg || !cmatind || !cmatval)) return ZRVERR_NULL_POINTER;
  const int32_t numrows = lp_num_rows(lp);
  if ((st = check_count(lp_num_cols(lp), ccnt))) return st;
  // The index limit is the existing row count: unlike chg_add_rows, which can bring columns along,
  // this call cannot create rows for its entries.
  if (mdl_datacheck(env)) {
    if ((st = util_check_dbl_array(env, ccnt, obj)) ||
        (st = util_check_sparse_matrix(env, 'r', numrows, ccnt, nzcnt, cmatbeg, cmatind, cmatval)) ||
        (st = util_check_dbl_array(env, ccnt, lb)) || (st = util_check_dbl_array(env, ccnt, ub)))
      return st;
  } else if ((st = util_check_matrix_layout(env, 'r', numrows, ccnt, nzcnt, cmatbeg, cmatind))) {
    return st;
  }
  if ((st = mdl_check_col_values(env, ccnt, obj, lb, ub)) ||
      (st = mdl_check_block_values(env, ccnt, nzcnt, cmatbeg, cmatval)))
    return st;
  lp_solutions_stale(env, lp, 3);
  if (lp_follow_state(lp) != 0) {
    RecordEdit e{.kind = REC_EDIT_ADD_COLS, .ccnt = ccnt, .nzcnt = nzcnt, .values = obj, .beg = cmatbeg,
                 .ind = cmatind, .val = cmatval, .lb = lb, .ub = ub, .names = colname};
    // As with rows, a failed mirror edit returns before the problem itself gets the columns.
    if ((st = lp_mirror_edit(env, lp, e, "Warning: Adding columns to the presolved model fails.\n"))) return st;
  }
  return lp_mirror_done(env, lp, add_cols_in(env, lp, ccnt, nzcnt, obj, cmatbeg, cmatind, cmatval, lb, ub, colname));
}

namespace {

// The columns added to the problem itself: in place when they fit, else
// through the change cache.
int add_cols_in(Environment *env, Problem *lp, int32_t ccnt, int64_t nzcnt, const double *obj, const int64_t *cmatbeg,
                const int32_t *cmatind, const double *cmatval, const double *lb, const double *ub,
                const char *const *colname) {
  int st = 0;
  LpData *d = lp->data;
  TickCounter *ticks = lp_ticks(env);
  // In place needs four things: no queued changes, spare column slots, no range columns behind the
  // structural ones (the new columns would land on them), and nonzero room after the last column.
  // With colcap 100 and ccnt 5, ncols_total 95 fits and 96 does not. Subtracting ccnt from the
  // capacity, rather than adding it to the count, keeps the int arithmetic from overflowing.
  bool fits = d->cache->clean && d->ncols_total <= d->colcap - ccnt && d->ncols_total == d->ncols &&
              (d->ncols > 0 ? d->matend[d->ncols - 1] + d->pending_range_cols <= d->nzcap - nzcnt
                            : nzcnt <= d->nzcap);
  if (fits) {
    // The counts before the append. c is also the index of the first new column, and
    // soln_insert_columns needs both old values later.
    const int32_t c = d->ncols, s = d->ncols_slack;
    lp_invalidate_for_change(env, lp, 29);
    if ((st = lp_append_cols(env, lp, ccnt, obj, lb, ub, nullptr, colname))) return st;
    if (nzcnt > 0 && (st = lp_make_room(env, lp, 0, 0, 0, nzcnt + d->pending_range_cols, nullptr, nullptr, nullptr)))
      return st;
    const bool scaled = lp_is_scaled(lp);
    // New columns are laid end to end from where the last old one stops. If that is 40 and the new
    // columns keep 2 and 1 entries, they get matbeg 40 and 42 and matend 42 and 43.
    int64_t at = c > 0 ? d->matend[c - 1] : 0;
    for (int32_t k = 0; k < ccnt; ++k) {
      int32_t j = c + k;
      d->matbeg[j] = at;
      int32_t kept = 0;
      for (int64_t p = nzcnt > 0 ? cmatbeg[k] : 0; p < (nzcnt > 0 ? seg_end(cmatbeg, k, ccnt, nzcnt) : 0); ++p) {
        double v = cmatval[p];
        if (v == 0.0) continue;
        // The counterpart of the division in add_rows_in: the row factor alone is taken out, which
        // fits a new column whose own factor is 1.
        if (scaled) v /= d->rowscale[cmatind[p]];
        d->matind[at] = cmatind[p];
        d->matval[at++] = v;
        ++kept;
      }
      // The count of stored entries, not the caller's column length, so that matbeg + matcnt
      // equals matend even after zeros were dropped.
      d->matcnt[j] = kept;
      d->matend[j] = at;
    }
    soln_insert_columns(lp, c, s, ccnt, lb, ub, ticks);
    if (lp_has_dual_start(lp)) cache_adjust_start_dj(env, lp, c);
    tick_add(ticks, static_cast<uint64_t>(nzcnt + ccnt));
    return 0;
  }
  // Taken before the columns are queued, so that it names the first of them when their
  // coefficients follow.
  const int32_t first_col = lp_num_cols(lp);
  const CachePendingMark mark = cache_mark(d->cache);
  if ((st = cache_new_cols(env, lp, ccnt, obj, lb, ub, nullptr, colname)) ||
      (st = cache_new_col_coefs(env, lp, first_col, ccnt, nzcnt, cmatbeg, cmatind, cmatval))) {
    // Takes back the queued columns too when their coefficients fail, so no empty columns are left
    // behind.
    cache_restore(d->cache, &mark);
    return st;
  }
  if (cache_is_oversized(d->cache)) st = lp_flush_pending(env, lp);
  return st;
}

}  // namespace

int chg_new_rows(Environment *env, Problem *lp, int32_t rcnt, const double *rhs, const char *sense,
                 const double *rngval, const char *const *rowname) {
  int st = env_check_lp_single(env, lp);
  if (st) return st;
  if (rcnt < 0) return ZRVERR_BAD_ARGUMENT;
  if (rcnt == 0) return 0;
  if ((st = check_count(lp_num_rows(lp), rcnt))) return st;
  if (mdl_datacheck(env) &&
      ((st = util_check_senses(env, rcnt, sense)) || (st = util_check_ranges_given(env, rcnt, sense, rngval)) ||
       (st = util_check_dbl_array(env, rcnt, rhs)) || (st = util_check_dbl_array(env, rcnt, rngval))))
    return st;
  if ((st = mdl_check_row_values(env, rcnt, sense, rhs, rngval))) return st;
  lp_solutions_stale(env, lp, 1);
  // These rows have no coefficients, so room is asked for 0 nonzeros and the begin and index
  // arrays are null.
  if (lp_rows_fit(lp, rcnt, 0, sense, nullptr, nullptr, lp_ticks(env))) {
    lp_invalidate_for_change(env, lp, 18);
    return lp_append_rows(env, lp, rcnt, rhs, sense, rngval, rowname, 1);
  }
  if ((st = cache_new_rows(env, lp, rcnt, rhs, sense, rngval, rowname))) return st;
  if (cache_is_oversized(lp->data->cache)) st = lp_flush_pending(env, lp);
  return st;
}

int chg_new_cols(Environment *env, Problem *lp, int32_t ccnt, const double *obj, const double *lb, const double *ub,
                 const char *ctype, const char *const *colname) {
  int st = env_check_lp_single(env, lp);
  if (st) return st;
  if (ccnt < 0) return ZRVERR_BAD_ARGUMENT;
  if (ccnt == 0) return 0;
  if ((st = check_count(lp_num_cols(lp), ccnt))) return st;
  if (mdl_datacheck(env) &&
      ((st = util_check_dbl_array(env, ccnt, obj)) || (st = util_check_dbl_array(env, ccnt, lb)) ||
       (st = util_check_dbl_array(env, ccnt, ub))))
    return st;
  // Objective values must lie strictly within LP_INFBOUND here, which is tighter than the
  // finiteness test that follows. Column types are checked last, and a null ctype is allowed.
  if ((st = mdl_check_obj_values(env, ccnt, obj)) || (st = mdl_check_col_values(env, ccnt, obj, lb, ub, ctype))) return st;
  lp_solutions_stale(env, lp, 3);
  LpData *d = lp->data;
  // The test of add_cols_in with nzcnt 0: empty columns take no nonzero room, so just the pending
  // range columns have to fit.
  bool fits = d->cache->clean && d->ncols_total <= d->colcap - ccnt && d->ncols_total == d->ncols &&
              (d->ncols == 0 || d->matend[d->ncols - 1] + d->pending_range_cols <= d->nzcap);
  if (fits) {
    const int32_t c = d->ncols, s = d->ncols_slack;
    lp_invalidate_for_change(env, lp, 29);
    if ((st = lp_append_cols(env, lp, ccnt, obj, lb, ub, ctype, colname))) return st;
    soln_insert_columns(lp, c, s, ccnt, lb, ub, lp_ticks(env));
    return 0;
  }
  if ((st = cache_new_cols(env, lp, ccnt, obj, lb, ub, ctype, colname))) return st;
  // The problem type changes at once although the columns are still queued. A given ctype is
  // enough, even one made up of 'C' entries. The quadratic objective is tested first, so a problem
  // that answers yes to both tests becomes PROBTYPE_MIQP.
  if (ctype) lp->probtype = lp_is_qp(lp) ? PROBTYPE_MIQP : lp_is_qcp(lp) ? PROBTYPE_MIQCP : PROBTYPE_MILP;
  return 0;
}

// ---------------------------------------------------------------------------
// Deleting rows and columns.
namespace {

// Moves the entries of arr that stay (map[i] >= 0, i < n) to their new places.
template <class T> void compact_by_map(T *arr, const int32_t *map, int32_t n) {
  // Optional arrays may be absent, so callers pass them without testing.
  if (!arr) return;
  // Ascending order makes this work in place: map[i] never exceeds i, so a target slot has already
  // been read. With map {0, -1, 1, 2}, slot 2 moves to 1 and slot 3 to 2. Slot 3 keeps its old
  // content, and the caller's lowered count hides it.
  for (int32_t i = 0; i < n; ++i)
    if (map[i] >= 0 && map[i] != i) arr[map[i]] = arr[i];
}

// Drops the dual norms whose head is a deleted row (head -1-i) or column
// (head j) of the n before the deletion and renumbers the heads of the others.
void compact_dual_norms(StartRecord *s, const int32_t *map, int32_t n, bool rows) {
  int32_t k = 0;
  for (int32_t p = 0; p < s->dnorm_count; ++p) {
    int32_t h = s->dnorm_head[p];
    // Turns a head into an index of the kind being deleted: head -3 is row 2, and if map[2] is 1
    // it becomes -2. Heads of the other kind come out negative here and are kept as they are.
    int32_t e = rows ? -h - 1 : h;
    if (e >= 0 && e < n) {
      if (map[e] < 0) continue;
      h = rows ? -map[e] - 1 : map[e];
    }
    s->dnorm[k] = s->dnorm[p];
    s->dnorm_head[k++] = h;
  }
  s->dnorm_count = k;
}

// map[old] = new index or -1. Returns the number deleted.
int32_t del_rows_common(Environment *env, Problem *lp, const int32_t *map, int32_t first, int32_t last, bool set) {
  // The map covers the rows as they were before the deletion, so d->nrows stays at its old value
  // until the arrays and the matrix have been compacted.
  LpData *d = lp->data;
  TickCounter *ticks = lp_ticks(env);
  const int32_t m = d->nrows;
  int32_t ndel = 0;
  for (int32_t i = 0; i < m; ++i) ndel += map[i] < 0;
  StartRecord *s = lp->start;
  if (lp_has_dual_norms(lp)) compact_dual_norms(s, map, m, true);
  auto compact = [&](auto *arr) { compact_by_map(arr, map, m); };
  compact(d->sense);
  compact(d->rhs);
  compact(d->rowname);
  compact(d->rowscale_store);
  compact(d->rngval);
  if (s) {
    compact(s->rstat);
    compact(s->rowact);
    compact(s->pi);
    compact(s->pnorm_row);
  }
  uint64_t work = static_cast<uint64_t>(m);
  // A single row needs no map lookups. The set form must stay out: it passes first 0 and last n -
  // 1, which are equal in a one-row problem even when delstat keeps that row.
  if (!set && first == last) {
    for (int32_t j = 0; j < d->ncols; ++j) {
      int64_t b = d->matbeg[j], e = d->matend[j];
      for (int64_t k = b; k < e; ++k) {
        int32_t i = d->matind[k];
        // A row occurs at most once in a column, so the scan can stop after closing the gap.
        // Deleting row 3 from a column with rows {1, 3, 5} leaves {1, 4}. Entries need not be
        // sorted: larger indices before the hit are lowered by the last line of the loop, those
        // after it while they shift.
        if (i == first) {
          for (int64_t q = k + 1; q < e; ++q) {
            int32_t r = d->matind[q];
            d->matind[q - 1] = r > first ? r - 1 : r;
            d->matval[q - 1] = d->matval[q];
          }
          d->matcnt[j] -= 1;
          d->matend[j] -= 1;
          work += static_cast<uint64_t>(e - b);
          break;
        }
        if (i > first) d->matind[k] = i - 1;
      }
    }
  } else {
    for (int32_t j = 0; j < d->ncols; ++j) {
      // w trails k, so survivors slide down within their own column and matbeg stays put. The
      // freed slots remain at the column's end, where add_rows_in can use them again.
      int64_t b = d->matbeg[j], w = b;
      for (int64_t k = b; k < d->matend[j]; ++k) {
        int32_t ni = map[d->matind[k]];
        if (ni < 0) continue;
        d->matind[w] = ni;
        d->matval[w++] = d->matval[k];
      }
      // Charged before matend is lowered, so that the full scanned length counts.
      work += static_cast<uint64_t>(d->matend[j] - b);
      d->matend[j] = w;
      d->matcnt[j] = static_cast<int32_t>(w - b);
    }
  }
  d->nrows = m - ndel;
  if (d->rngval) {
    lp_drop_range_cols(lp, 0);
    lp_mark_ineq_stale(lp);
  } else if (set || !d->ineq_lists_valid) {
    lp_mark_ineq_stale(lp);
  } else {
    // Entries for rows before first are still right, so the lists are refilled from the first
    // affected one. With ineq_rows {0, 2, 5} and first 3, k stops at 2 and the entries for rows 0
    // and 2 stay. This relies on ineq_rows being ascending.
    int32_t k = 0;
    while (k < d->ncols_slack - d->ncols_total && d->ineq_rows[k] < first) ++k;
    lp_fill_ineq_lists(lp, k, first);
  }
  tick_add(ticks, work);
  lp_records_deleted(env, lp, 'r', map, m, ticks);
  lp_unscale_if_empty(env, lp);
  return ndel;
}

// ---------------------------------------------------------------------------
// Deleting columns.
int del_cols_common(Environment *env, Problem *lp, const int32_t *map, int32_t first, int32_t last,
                    const int32_t *delstat) {
  LpData *d = lp->data;
  TickCounter *ticks = lp_ticks(env);
  const int32_t n = d->ncols, nt = d->ncols_total;
  const bool set = delstat != nullptr;
  // User cuts and lazy constraints are freed with a warning instead of being renumbered, and this
  // happens before the columns move.
  if (usercut_count(lp) > 0) {
    msg_printf(mdl_warning(env), "Warning:  User cuts freed during column deletion.\n");
    usercut_free(env, lp);
  }
  if (lazy_count(lp) > 0) {
    msg_printf(mdl_warning(env), "Warning:  Lazy constraints freed during column deletion.\n");
    lazy_free(env, lp);
  }
  int32_t ndel = 0;
  for (int32_t j = 0; j < n; ++j) ndel += map[j] < 0;
  StartRecord *s = lp->start;
  if (lp_has_dual_norms(lp)) compact_dual_norms(s, map, n, false);
  if (lp_has_primal_norms(lp)) {
    int32_t k = 0;
    for (int32_t j = 0; j < s->pnorm_count && j < n; ++j)
      if (map[j] >= 0) s->pnorm_col[k++] = s->pnorm_col[j];
    s->pnorm_count = k;
  }
  int32_t nint_del = 0;
  if (d->ctype)
    for (int32_t j = 0; j < n; ++j) nint_del += map[j] < 0 && d->ctype[j] != 'C';
  // Full map over the internal columns: range columns follow the survivors.
  std::vector<int32_t> full(static_cast<size_t>(nt));
  // For 4 structural and 2 range columns with column 1 deleted, map is {0, -1, 1, 2} and full is
  // {0, -1, 1, 2, 3, 4}.
  for (int32_t j = 0; j < nt; ++j) full[j] = j < n ? map[j] : j - ndel;
  auto compact_user = [&](auto *arr) { compact_by_map(arr, map, n); };
  auto compact_all = [&](auto *arr) { compact_by_map(arr, full.data(), nt); };
  // Names and start vectors cover structural columns and use map. The arrays further down also
  // hold the range columns and need full.
  compact_user(d->colname);
  if (s) {
    compact_user(s->cstat);
    compact_user(s->x);
    compact_user(s->dj);
  }
  compact_all(d->obj);
  compact_all(d->lb);
  compact_all(d->ub);
  // Only the column descriptors move. The entries in matind and matval stay where they are, so a
  // deleted column leaves a hole, and columns must not be assumed to lie end to end.
  compact_all(d->matbeg);
  compact_all(d->matend);
  compact_all(d->matcnt);
  compact_all(d->ctype);
  compact_all(d->colscale_store);
  if (ProtectedCols *p = lp->protected_cols) {
    int32_t k = 0;
    for (int32_t q = 0; q < p->count; ++q) {
      // This list holds column indices as values, so each is translated through map rather than
      // moved by position. Deleted and out-of-range columns drop out.
      int32_t j = p->cols[q];
      if (j >= 0 && j < n && map[j] >= 0) p->cols[k++] = map[j];
    }
    p->count = k;
  }
  int st = 0;
  if (d->sos) st = sos_del_cols(env, lp, map, ticks);
  if (st) return st;
  lp_records_deleted(env, lp, 'c', map, n, ticks);
  // The three counts are nested: structural, then with range columns, then with slack columns.
  // Deleted columns are structural, so each count falls by the same number.
  d->ncols -= ndel;
  d->ncols_total -= ndel;
  d->ncols_slack -= ndel;
  lp_drop_unit_columns(lp);
  d->nint -= nint_del;
  tick_add(ticks, static_cast<uint64_t>(nt));
  lp_unscale_if_empty(env, lp);
  return 0;
}

// Deletion of the rows or columns first..last, or (set) of those whose
// delstat entry is 1, delstat then receiving their new indices (-1 for the
// deleted ones): entry checks, the index map, then the deletion itself.
int delete_entries(Environment *env, Problem *lp, bool rows, bool set, int32_t first, int32_t last,
                   int32_t *delstat) {
  int st = env_check_lp_single(env, lp);
  if (st) return st;
  // Queued changes are applied first, so that n and the caller's indices refer to the complete
  // problem.
  if ((st = lp_flush_pending(env, lp))) return st;
  LpData *d = lp->data;
  const int32_t n = rows ? d->nrows : d->ncols;
  if (set && !delstat) return ZRVERR_NULL_POINTER;
  // In an empty problem n is 0 and every range is refused.
  if (!set && (first < 0 || first > last || last >= n)) return ZRVERR_INDEX_RANGE;
  // The extra 4 bytes keep the request from being empty when n is 0.
  int32_t *map = static_cast<int32_t *>(mem_alloc(4 * static_cast<uint64_t>(n) + 4));
  if (!map) return ZRVERR_NO_MEMORY;
  lp_invalidate_for_change(env, lp, rows ? (set ? 23 : 20) : (set ? 33 : 32));
  lp_solutions_stale(env, lp, 1);
  if (set) {
    int32_t k = 0;
    // Exactly 1 deletes and other values keep: {0, 1, 0, 1, 0} becomes {0, -1, 1, -1, 2}. The
    // output can itself contain a 1, so the caller must refill delstat before using it for another
    // deletion.
    for (int32_t i = 0; i < n; ++i) delstat[i] = map[i] = delstat[i] == 1 ? -1 : k++;
    first = 0;
    last = n - 1;
  } else {
    // With n 6, first 2 and last 3, cnt is 2 and map becomes {0, 1, -1, -1, 2, 3}.
    const int32_t cnt = last - first + 1;
    for (int32_t i = 0; i < n; ++i) map[i] = i < first ? i : i <= last ? -1 : i - cnt;
  }
  // Row deletion reports a count, which is not needed here. Column deletion can fail, so its
  // status is kept and returned after the map is freed.
  if (rows) del_rows_common(env, lp, map, first, last, set);
  else st = del_cols_common(env, lp, map, first, last, set ? delstat : nullptr);
  mem_free(&map);
  return st;
}

}  // namespace

int chg_del_rows(Environment *env, Problem *lp, int32_t first, int32_t last) {
  return delete_entries(env, lp, true, false, first, last, nullptr);
}

// The zeros for first and last are placeholders that delete_entries replaces with the full range.
int chg_del_setrows(Environment *env, Problem *lp, int32_t *delstat) {
  return delete_entries(env, lp, true, true, 0, 0, delstat);
}

int chg_del_cols(Environment *env, Problem *lp, int32_t first, int32_t last) {
  return delete_entries(env, lp, false, false, first, last, nullptr);
}

int chg_del_setcols(Environment *env, Problem *lp, int32_t *delstat) {
  return delete_entries(env, lp, false, true, 0, 0, delstat);
}
