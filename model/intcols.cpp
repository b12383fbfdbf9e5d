// Internal columns of a model: range columns of ranged rows, the lists of
// inequality slacks and the column-end array.
#include "model/attached.h"
#include "model/edit.h"
#include "model/problem.h"

// Covers structural and range columns and also clamps their bounds to the infinity bound. A column
// with matbeg 6 and matcnt 3 gets end 9, one past its last entry.
int lp_rebuild_matend(Problem *lp, TickCounter *ticks) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  LpData *d = lp->data;
  if (!d->matend) {
    if (d->colcap < 0) return ZRVERR_NO_MEMORY;
    // Sized by the column capacity, not the count, so range columns appended later fit without a
    // new allocation.
    d->matend = static_cast<int64_t *>(mem_alloc(8 * static_cast<uint64_t>(d->colcap) + 1));
    if (!d->matend) return ZRVERR_NO_MEMORY;
  }
  for (int32_t j = 0; j < d->ncols_total; ++j) {
    if (d->lb[j] < -LP_INFBOUND) d->lb[j] = -LP_INFBOUND;
    if (d->ub[j] > LP_INFBOUND) d->ub[j] = LP_INFBOUND;
    d->matend[j] = d->matbeg[j] + d->matcnt[j];
  }
  tick_add(ticks, static_cast<uint64_t>(d->ncols_total));
  return 0;
}

int lp_materialise_range_cols(Problem *lp, TickCounter *ticks) {
  if (!lp) return ZRVERR_NO_PROBLEM;
  int st = 0;
  if (!lp_is_valid(lp)) {
    st = ZRVERR_NO_PROBLEM;
  } else {
    LpData *d = lp->data;
    int32_t first = d->ncols, i = d->ncols;
    // New entries go right behind the last structural column, so that column must end the used
    // part of the matrix storage.
    int64_t e = d->ncols > 0 ? d->matbeg[d->ncols - 1] + d->matcnt[d->ncols - 1] : 0;
    bool scaled = d->rowscale_store && d->colscale_store;
    if (d->rngval) {
      for (int32_t k = 0; k < d->nrows; ++k) {
        if (d->sense[k] != 'R') continue;
        // Each 'R' row needs one free column and one free nonzero: 3 columns and 2 such rows need
        // a colcap of at least 5. On a stop here ncols_total still has its old value, so the
        // columns already written are not counted.
        if (i >= d->colcap || e >= d->nzcap) {
          st = ZRVERR_INTERNAL_NO_ROOM;
          break;
        }
        d->matbeg[i] = e;
        d->matcnt[i] = 1;
        d->matind[e] = k;
        // With coefficient -1 and the row held at its right-hand side, rhs 4 and range 3 let the
        // row activity run from 4 to 7; range -3 gives 1 to 4.
        d->matval[e] = -1.0;
        d->obj[i] = 0.0;
        d->lb[i] = 0.0;
        d->ub[i] = 0.0;
        if (scaled) d->colscale_store[i] = 1.0 / d->rowscale_store[k];
        double r = d->rngval[k];
        if (!d->colscale) {
          if (r > 0) d->ub[i] = r;
          else d->lb[i] = r;
        } else if (r > 0) {
          d->ub[i] = r >= LP_INFBOUND ? LP_INFBOUND : r * d->colscale[i];
        } else {
          d->lb[i] = r <= -LP_INFBOUND ? -LP_INFBOUND : r * d->colscale[i];
        }
        if (d->ctype) d->ctype[i] = 'C';
        ++i;
        ++e;
      }
      tick_add(ticks, static_cast<uint64_t>(d->nrows));
    }
    if (!st) {
      d->ncols_total = i;
      d->pending_range_cols = 0;
      if (d->matend) {
        for (int32_t j = first; j < i; ++j) {
          if (d->lb[j] < -LP_INFBOUND) d->lb[j] = -LP_INFBOUND;
          if (d->ub[j] > LP_INFBOUND) d->ub[j] = LP_INFBOUND;
          d->matend[j] = d->matbeg[j] + d->matcnt[j];
        }
      } else {
        // Must follow the ncols_total update, because the rebuild walks up to that count.
        st = lp_rebuild_matend(lp, ticks);
      }
      // The records hear of the range columns (a separable quadratic
      // objective keeps a diagonal over them).
      RecordEdit built{.kind = REC_EDIT_COLS_APPENDED, .ccnt = i - first, .col = first, .ticks = ticks};
      if (!st && i > first) st = lp_records_edit(lp->env, lp, &built);
    }
  }
  // A failure drops the end array, so the next rebuild has to allocate and fill it anew.
  if (st && lp->data) mem_free(&lp->data->matend);
  return st;
}

void lp_drop_range_cols(Problem *lp, int32_t extra) {
  LpData *d = lp->data;
  d->ineq_lists_valid = 0;
  // The difference must be taken before ncols_total is reset. With ncols 5, ncols_total 7,
  // ncols_slack 10 and extra 1, pending_range_cols grows by 3 and ncols_slack becomes 9.
  d->pending_range_cols += (d->ncols_total - d->ncols) + extra;
  d->ncols_slack -= extra;
  d->ref_cols = d->ncols_slack;
  d->ncols_total = d->ncols;
}

int lp_build_ineq_lists(Problem *lp, TickCounter *ticks) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  LpData *d = lp->data;
  if (!d->ineq_rows || !d->ineq_coef) {
    mem_free(&d->ineq_rows);
    mem_free(&d->ineq_coef);
    uint64_t n = d->rowcap > 0 ? static_cast<uint64_t>(d->rowcap) : 0;
    d->ineq_rows = static_cast<int32_t *>(mem_alloc(4 * n + 1));
    d->ineq_coef = static_cast<double *>(mem_alloc(8 * n + 1));
    if (!d->ineq_rows || !d->ineq_coef) {
      mem_free(&d->ineq_rows);
      mem_free(&d->ineq_coef);
      return ZRVERR_NO_MEMORY;
    }
  }
  lp_fill_ineq_lists(lp, 0, 0);
  tick_add(ticks, static_cast<uint64_t>(d->nrows));
  d->ineq_lists_valid = 1;
  return 0;
}

// Starts at row first and list position k, so k must equal the number of 'L' and 'G' rows before
// first; 0 and 0 refill the lists completely.
void lp_fill_ineq_lists(Problem *lp, int32_t k, int32_t first) {
  LpData *d = lp->data;
  for (int32_t i = first; i < d->nrows; ++i) {
    if (d->sense[i] == 'L') {
      d->ineq_rows[k] = i;
      d->ineq_coef[k++] = 1.0;
    } else if (d->sense[i] == 'G') {
      d->ineq_rows[k] = i;
      d->ineq_coef[k++] = -1.0;
    }
  }
  // Slack columns are numbered behind the range columns, which must therefore be in place first.
  // With ncols_total 7 and senses L, E, G the lists hold rows 0 and 2 with coefficients 1 and -1,
  // and ncols_slack is 9.
  d->ncols_slack = d->ncols_total + k;
  lp_drop_unit_columns(lp);
}

void lp_mark_ineq_stale(Problem *lp) { lp->data->ineq_lists_valid = 0; }

void lp_drop_unit_columns(Problem *lp) {
  if (lp && lp->data) lp->data->ref_cols = lp->data->ncols_slack;
}
