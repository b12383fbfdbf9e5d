// Work lists of changed rows and columns and the removal primitives every
// reduction edits the working problem through: marking a change, removing a
// row, fixing a column at a bound, recording a column a row defines, and the
// singleton-column candidates of a round. Also the ends of rounds, passes and
// aggregator runs that reshape the lists, with the reference-point check, and
// the two entries of the parallel-vector detection.
//
// List pair A serves the rounds, pair B the passes. Mark bytes: A 0 not
// listed, 1 listed for the round, 2 changed during it; B 0 never listed, 1
// listed in an earlier pass, 2 listed for this pass, 3 changed during it. An
// item is appended only while its byte is below the pair's "listed" value, so
// no index is ever listed twice.
#include <cmath>

#include "model/glue.h"
#include "presolve/driver/presolve_finish.h"
#include "presolve/postsolve/postsolve_records.h"
#include "presolve/driver/higher_layer_services.h"
#include "presolve/working/mip_presolve_utilities.h"
#include "presolve/working/working_problem_utilities.h"
#include "runtime/channel.h"

namespace {

// Appends an index to the live list of its kind and marks it changed: pair A
// lists below byte 1 and marks 2, pair B lists below byte 2 and marks 3.
inline void list_touch(PresolveData *pd, int32_t index, bool column) {
  // Mode 0 means there are no lists to write to, so the marking calls fall through harmlessly
  // before set-up and after the lists are freed.
  if (pd->wl_mode == 0) return;
  const bool a = pd->wl_mode == 1;
  char *mark = a ? (column ? pd->wl_a_col_mark : pd->wl_a_row_mark) : (column ? pd->wl_b_col_mark : pd->wl_b_row_mark);
  const char listed = a ? 1 : 2;
  // In mode 1 a first touch finds byte 0, appends the index and sets 2; a second touch finds 2 and
  // only writes it again. As an index enters once, the count stays within the capacity the list
  // was allocated with. The matching pos field is not moved here, so items added during a round
  // lie between pos and count.
  if (mark[index] < listed) {
    int32_t *list = a ? (column ? pd->wl_a_cols : pd->wl_a_rows) : (column ? pd->wl_b_cols : pd->wl_b_rows);
    int32_t &count = a ? (column ? pd->wl_a_col_count : pd->wl_a_row_count)
                       : (column ? pd->wl_b_col_count : pd->wl_b_row_count);
    list[count++] = index;
  }
  mark[index] = static_cast<char>(listed + 1);
}

// Columns of the quadratic list of column j that are still kept.
inline void touch_q_neighbours(PresolveData *pd, int32_t j, TickCounter *ticks) {
  // Fixing a column moves part of its quadratic terms into the linear costs of its neighbours, so
  // a change in j can open a reduction on a column that shares no row with it.
  if (!pd->q_beg || !pd->q_len) return;
  for (int64_t k = pd->q_beg[j]; k < pd->q_beg[j] + pd->q_len[j]; ++k)
    if (pd->col_active[pd->q_ind[k]] >= 0) list_touch(pd, pd->q_ind[k], true);
  tick_add(ticks, static_cast<uint64_t>(3 * pd->q_len[j] + 1));
}

}  // namespace

// ---------------------------------------------------------------------------
// Lists.
int presolve_lists_create(PresolveData *pd) {
  // Sized by capacity and not by the current counts, so rows and columns appended within the
  // capacity already have their mark bytes and list slots.
  const int64_t cc = pd->col_capacity, rc = pd->row_capacity;
  pd->wl_a_col_mark = pre_calloc<char>(cc);
  pd->wl_b_col_mark = pre_calloc<char>(cc);
  pd->wl_a_row_mark = pre_calloc<char>(rc);
  pd->wl_b_row_mark = pre_calloc<char>(rc);
  pd->wl_a_cols = pre_calloc<int32_t>(cc);
  pd->wl_b_cols = pre_calloc<int32_t>(cc);
  pd->wl_a_rows = pre_calloc<int32_t>(rc);
  pd->wl_b_rows = pre_calloc<int32_t>(rc);
  // One scratch list serves rows and columns alike, hence the larger of the two capacities.
  pd->wl_extra = pre_calloc<int32_t>(cc > rc ? cc : rc);
  if (!pd->wl_a_col_mark || !pd->wl_b_col_mark || !pd->wl_a_row_mark || !pd->wl_b_row_mark || !pd->wl_a_cols ||
      !pd->wl_b_cols || !pd->wl_a_rows || !pd->wl_b_rows || !pd->wl_extra) {
    presolve_lists_free(pd);
    return ZRVERR_NO_MEMORY;
  }
  // The first round and the first pass must look at everything, so each column starts out listed
  // in both pairs, with byte 1 in A and byte 2 in B; the rows get the same below.
  for (int32_t j = 0; j < pd->col_count; ++j) {
    pd->wl_a_col_mark[j] = 1;
    pd->wl_b_col_mark[j] = 2;
    pd->wl_a_cols[j] = pd->wl_b_cols[j] = j;
  }
  for (int32_t i = 0; i < pd->row_count; ++i) {
    pd->wl_a_row_mark[i] = 1;
    pd->wl_b_row_mark[i] = 2;
    pd->wl_a_rows[i] = pd->wl_b_rows[i] = i;
  }
  // With pos equal to count the whole list counts as present at the start; later additions raise
  // count alone.
  pd->wl_a_col_pos = pd->wl_a_col_count = pd->wl_b_col_pos = pd->wl_b_col_count = pd->col_count;
  pd->wl_a_row_pos = pd->wl_a_row_count = pd->wl_b_row_pos = pd->wl_b_row_count = pd->row_count;
  pd->wl_mode = 1;
  return 0;
}

// Setting the mode to 0 is part of the release: list_touch and the end-of-round functions test it
// before they use a list or a mark byte, so they cannot reach the freed arrays.
void presolve_lists_free(PresolveData *pd) {
  mem_free(&pd->wl_a_col_mark);
  mem_free(&pd->wl_a_row_mark);
  mem_free(&pd->wl_b_col_mark);
  mem_free(&pd->wl_b_row_mark);
  mem_free(&pd->wl_a_cols);
  mem_free(&pd->wl_a_rows);
  mem_free(&pd->wl_b_cols);
  mem_free(&pd->wl_b_rows);
  mem_free(&pd->wl_extra);
  pd->wl_mode = 0;
}

// A changed row is passed on to its columns and a changed column to its rows, since those are the
// vectors whose reductions depend on it. skip_self leaves the index itself unlisted, as
// presolve_remove_row needs for a row that is already gone.
void presolve_mark_changed(PresolveData *pd, int32_t index, int is_column, int skip_self, TickCounter *ticks) {
  if (pd->wl_mode == 0) return;
  int64_t scanned = 0;
  if (!is_column) {
    // The test is >= 0 and not > 0: a column whose count has dropped to 0 is still part of the
    // problem and has to be listed, while -1 marks a removed one.
    for (int64_t k = pd->row_beg[index]; k < pd->row_end[index]; ++k)
      if (pd->col_active[pd->row_ind[k]] >= 0) list_touch(pd, pd->row_ind[k], true);
    scanned = pd->row_end[index] - pd->row_beg[index];
  } else {
    for (int64_t k = pd->col_beg[index]; k < pd->col_end[index]; ++k)
      if (pd->row_active[pd->col_ind[k]] >= 0) list_touch(pd, pd->col_ind[k], false);
    scanned = pd->col_end[index] - pd->col_beg[index];
    touch_q_neighbours(pd, index, ticks);
  }
  if (!skip_self) list_touch(pd, index, is_column != 0);
  tick_add(ticks, static_cast<uint64_t>(3 * scanned + 1));
}

void presolve_mark_entry_changed(PresolveData *pd, int32_t row, int32_t col) {
  list_touch(pd, col, true);
  list_touch(pd, row, false);
}

// ---------------------------------------------------------------------------
// Removal primitives.
int presolve_remove_row(Environment *env, PresolveData *pd, const int64_t *row_beg, const int64_t *row_end,
                        const int32_t *row_ind, int32_t *row_active, int32_t *col_active, int32_t row,
                        int empty_check, int update_columns) {
  // Rows with count 0 or -1 are left alone, so a second call for the same row neither counts it
  // again nor lowers the column counts twice.
  if (row_active[row] < 1) return 0;
  TickCounter *ticks = lp_ticks(env);
  pd->rows_removed++;
  if (update_columns) {
    // If the empty-column step retires a column in this loop, the row still carries that column's
    // activity term until it is marked removed below. The pause keeps the debug check from
    // reporting this intermediate state.
    PreCheckPause pause;
    for (int64_t k = row_beg[row]; k < row_end[row]; ++k) {
      const int32_t j = row_ind[k];
      // Removed and already empty columns are skipped, which keeps a -1 mark intact and a count
      // from going below zero.
      if (col_active[j] <= 0) continue;
      if (--col_active[j] == 0 && empty_check) {
        const int st = presolve_empty_column(env, pd, 0, j, pd->col_lb[j], pd->col_ub[j], pd->col_obj[j]);
        if (st) return st;
      }
    }
    tick_add(ticks, static_cast<uint64_t>(3 * (row_end[row] - row_beg[row]) + 1));
  }
  // The row is retired before the marking, and marking passes skip_self = 1, so its columns are
  // listed as changed but the row itself is not.
  row_active[row] = -1;
  presolve_mark_changed(pd, row, 0, 1, ticks);
  pre_debug_check_activity(pd);
  return 0;
}

int presolve_fix_column_at_bound(Environment *env, PresolveData *pd, int32_t col, int which) {
  TickCounter *ticks = lp_ticks(env);
  // The old bounds are copied before anything is written. The collapse below may overwrite col_lb
  // and col_ub, yet the activity terms must be taken out with the values they were added with.
  const double lb = pd->col_lb[col], ub = pd->col_ub[col];
  // A which other than 0 or 1 fixes the column at zero.
  const double v = which == 0 ? lb : which == 1 ? ub : 0.0;
  // This exit comes before the first edit, so on an infinite bound the working problem is
  // unchanged and the caller gets only the status.
  if (std::fabs(v) >= PRE_INF) {
    Channel *ch = col < pd->orig_col_count ? pre_findings_channel(env, pd) : nullptr;
    if (ch)
      msg_printf(ch, "Column '%.255s' set to infinite %s bound.\n", pre_col_name(env, pd, col),
                 which == 1 ? "upper" : "lower");
    return ZRVERR_PRESOLVE_INF_OR_UNBD;
  }
  if (pd->col_keep) {
    if (pd->col_keep[col] & PRE_KEEP_SOS) {
      // For a set member a value within the integrality tolerance is stored as an exact zero: with
      // a tolerance of 1e-5, a bound of 3e-7 becomes 0.
      const double w = std::fabs(v) > pd->int_tol ? v : 0.0;
      pd->col_lb[col] = pd->col_ub[col] = w;
    } else if (pd->is_mip) {
      pd->col_lb[col] = pd->col_ub[col] = v;
    }
  }
  const bool integer = pd->is_mip && pd->col_type && pd->col_type[col] != 'C';
  int64_t scanned = pd->col_end[col] - pd->col_beg[col];
  if (pd->col_active[col] >= 1) {
    for (int64_t k = pd->col_beg[col]; k < pd->col_end[col]; ++k) {
      const int32_t r = pd->col_ind[k];
      // Rows that are removed or already empty need no update.
      if (pd->row_active[r] <= 0) continue;
      const double a = pd->col_val[k];
      pd->row_active[r]--;
      // The column's share moves to the right-hand side. For 2x + y <= 10 with x fixed at 3, the
      // row becomes y <= 4, its count drops by one and the term of x leaves both activity sums.
      pd->row_rhs[r] -= a * v;
      pre_activity_term(pd, r, a, lb, ub, -1);
    }
  }
  if (integer && pd->row_int_count)
    for (int64_t k = pd->col_beg[col]; k < pd->col_end[col]; ++k) pd->row_int_count[pd->col_ind[k]]--;
  // Rows whose count has just reached 0 are listed too, because an empty row still has to be
  // judged against its right-hand side.
  if (pd->wl_mode != 0) {
    for (int64_t k = pd->col_beg[col]; k < pd->col_end[col]; ++k)
      if (pd->row_active[pd->col_ind[k]] >= 0) list_touch(pd, pd->col_ind[k], false);
    touch_q_neighbours(pd, col, ticks);
  }
  pd->cols_removed++;
  pd->col_active[col] = -1;
  // The linear cost becomes a constant, and the coefficient is cleared so that the column cannot
  // contribute a second time.
  pd->obj_offset += pd->col_obj[col] * v;
  pd->col_obj[col] = 0.0;
  if (pd->q_beg && pd->q_len) {
    for (int64_t k = pd->q_beg[col]; k < pd->q_beg[col] + pd->q_len[col]; ++k) {
      const int32_t j = pd->q_ind[k];
      const double q = pd->q_val[k];
      // The objective carries half of x'Qx, so a diagonal entry turns into a constant: q = 4 and v
      // = 3 add 18.
      if (j == col) {
        pd->obj_offset += q * v * v / 2;
        continue;
      }
      // The two mirrored off-diagonal entries with their factor one half add up to one full
      // product, so the neighbour's linear cost grows by v * q: v = 3 and q = 2 give 6. This needs
      // both halves of Q to be stored.
      pd->col_obj[j] += v * q;
      // Take col out of j's list; later entries move up by one.
      const int64_t jb = pd->q_beg[j], je = jb + pd->q_len[j];
      for (int64_t t = jb; t < je; ++t) {
        if (pd->q_ind[t] != col) continue;
        for (int64_t u = t; u + 1 < je; ++u) {
          pd->q_ind[u] = pd->q_ind[u + 1];
          pd->q_val[u] = pd->q_val[u + 1];
        }
        // Shortening the neighbour's list keeps the fixed column from being visited again when
        // that neighbour is fixed later, which would count the product twice.
        pd->q_len[j]--;
        break;
      }
      scanned += pd->q_len[j];
    }
    pd->q_len[col] = 0;
  } else if (pd->q_diag) {
    pd->obj_offset += v * v / 2 * pd->q_diag[col];
  }
  presolve_cone_fix_column(pd, col, v);
  tick_add(ticks, static_cast<uint64_t>(4 * scanned + 2));
  pre_debug_check_activity(pd);
  return 0;
}

// Stores what postsolve needs to compute col from the row that defines it. A pure LP gets a full
// record with the row as it stands; a MIP gets a light record with the row already solved for col.
// coef must be nonzero, since the light form divides by it.
int presolve_record_substitution(PresolveData *pd, int32_t col, int32_t kind, int32_t row, int32_t row_len,
                                 const int32_t *col_active, double coef, double rhs, double obj_value, double lb,
                                 double ub, const int64_t *row_beg, const int64_t *row_end, const int32_t *row_ind,
                                 const double *row_val, TickCounter *ticks) {
  pd->row_status[row] = -2;
  const int64_t len = row_end[row] - row_beg[row];
  // Status -5 or -8 spreads from col itself or from another active column of the row to the status
  // col receives at the end. -5 takes precedence, and -8 is carried on only in the MIP branch.
  bool any5 = pd->col_status[col] == -5, any8 = pd->col_status[col] == -8;
  for (int64_t k = row_beg[row]; k < row_end[row]; ++k) {
    const int32_t j = row_ind[k];
    if (j == col || col_active[j] <= 0) continue;
    any5 = any5 || pd->col_status[j] == -5;
    any8 = any8 || pd->col_status[j] == -8;
  }
  if (!pd->is_mip) {
    PostsolveRecord *rec = nullptr;
    // row_len counts col itself, so three leading entries plus row_len - 1 others need row_len + 2
    // slots; a row of 4 entries takes 6.
    if (presolve_push_record(pd, row_len + 2, &rec, kind, row, 0, obj_value, lb, ub) != 0) return ZRVERR_NO_MEMORY;
    int32_t n = 0;
    rec->ind[n] = col, rec->val[n++] = coef;
    // Index -1 marks the two scalars, so position tells them apart: the objective value comes
    // second and the right-hand side third.
    rec->ind[n] = -1, rec->val[n++] = obj_value;
    rec->ind[n] = -1, rec->val[n++] = rhs;
    // The limit on n guards the record's storage if the row holds more active columns than row_len
    // says.
    for (int64_t k = row_beg[row]; k < row_end[row] && n < row_len + 2; ++k) {
      const int32_t j = row_ind[k];
      if (j == col || col_active[j] <= 0) continue;
      rec->ind[n] = j, rec->val[n++] = row_val[k];
    }
    rec->count = n;
    pd->col_status[col] = any5 ? -5 : -4;
    tick_add(ticks, static_cast<uint64_t>(4 * len + 7));
  } else {
    LightPostsolveRecord *rec = nullptr;
    const int32_t others = row_len > 1 ? row_len - 1 : 0;
    if (presolve_push_light_record(pd, others, &rec) != 0) return ZRVERR_NO_MEMORY;
    rec->col = col;
    // For 2x + 4y = 10 solved for x, the constant is 5 and the coefficient stored for y is -2,
    // which reads as x = 5 - 2y.
    rec->value = rhs / coef;
    int32_t n = 0;
    for (int64_t k = row_beg[row]; k < row_end[row] && n < others; ++k) {
      const int32_t j = row_ind[k];
      if (j == col || col_active[j] <= 0) continue;
      rec->ind[n] = j, rec->val[n++] = -row_val[k] / coef;
    }
    rec->count = n;
    pd->col_status[col] = any5 ? -5 : any8 ? -8 : -4;
    tick_add(ticks, static_cast<uint64_t>(4 * len + 1));
  }
  return 0;
}

// Collects the columns with exactly one active entry that lie in the round's lists or in a listed
// row. When the lists are too long for this to pay, *valid stays 0 and the count says nothing. The
// result lies in wl_extra, so the next use of that scratch list overwrites it.
void presolve_singleton_candidates(PresolveData *pd, int *valid, int32_t *count, TickCounter *ticks) {
  *valid = 0;
  *count = 0;
  if (pd->wl_mode == 0 || pd->col_count <= 0 || pd->row_count <= 0) return;
  const double share = static_cast<double>(pd->wl_a_col_pos) / pd->col_count +
                       static_cast<double>(pd->wl_a_row_pos) / pd->row_count;
  // The two shares are added: 100 of 1000 columns and 50 of 1000 rows give 0.15 and go on, 150 and
  // 100 give 0.25 and stop.
  if (!(share < 0.2)) return;
  int64_t s = 0;
  for (int32_t k = 0; k < pd->wl_a_row_pos; ++k) {
    const int32_t r = pd->wl_a_rows[k];
    if (pd->row_active[r] > 0) s += pd->row_active[r];
  }
  // The second test weighs the real work, listed columns plus active entries of listed rows,
  // against a third of the columns. With 900 columns the sum must stay below 300.
  if (!(pd->wl_a_col_pos + s < pd->col_count / 3)) return;
  int32_t n = 0;
  int32_t *out = pd->wl_extra;
  // Columns already collected carry the extra mark 4 in their A byte for the
  // duration of the walk, so none is collected twice.
  for (int32_t k = 0; k < pd->wl_a_col_pos; ++k) {
    const int32_t j = pd->wl_a_cols[k];
    if (pd->col_active[j] != 1 || (pd->wl_a_col_mark[j] & 4)) continue;
    pd->wl_a_col_mark[j] |= 4;
    out[n++] = j;
  }
  int64_t work = pd->wl_a_col_pos;
  for (int32_t k = 0; k < pd->wl_a_row_pos; ++k) {
    const int32_t r = pd->wl_a_rows[k];
    if (pd->row_active[r] < 1) continue;
    for (int64_t t = pd->row_beg[r]; t < pd->row_end[r]; ++t) {
      const int32_t j = pd->row_ind[t];
      // Byte 0 means neither listed nor collected. A listed column was handled by the walk above,
      // and one collected from an earlier row carries 4.
      if (pd->col_active[j] != 1 || pd->wl_a_col_mark[j] != 0) continue;
      pd->wl_a_col_mark[j] = 4;
      out[n++] = j;
    }
    work += pd->row_end[r] - pd->row_beg[r];
  }
  // Clearing the extra bit gives back the bytes 0, 1 and 2 that list_touch and the round end rely
  // on.
  for (int32_t k = 0; k < n; ++k) pd->wl_a_col_mark[out[k]] &= 3;
  tick_add(ticks, static_cast<uint64_t>(3 * work + n + 1));
  *valid = 1;
  *count = n;
}

// ---------------------------------------------------------------------------
// Round, pass and aggregation ends.
namespace {

// Counts one step towards pass_limit; at the limit the lists go and list mode
// ends (-1).
int count_step(PresolveData *pd) {
  // With pass_count at 4 and a limit of 5, the next call frees the lists and returns
  // PRE_LIST_ENDED. Callers must then return at once, as the list pointers they would use are
  // gone.
  pd->pass_count++;
  if (pd->pass_count < pd->pass_limit) return 0;
  presolve_lists_free(pd);
  return PRE_LIST_ENDED;
}

// The largest violation of the reference point over the listed items whose
// byte says "changed" (value changed_mark).
double reference_violation(PresolveData *pd, const int32_t *cols, int32_t ncols, const char *col_mark,
                           const int32_t *rows, int32_t nrows, const char *row_mark, char changed_mark,
                           TickCounter *ticks) {
  const double *x = pd->ref_solution;
  double v = 0.0;
  int64_t work = 0;
  for (int32_t k = 0; k < ncols; ++k) {
    const int32_t j = cols[k];
    if (col_mark[j] != changed_mark || pd->col_active[j] < 0) continue;
    // Positive only when x lies outside the bounds; since v starts at 0, the result is never
    // negative.
    v = std::fmax(v, std::fmax(pd->col_lb[j] - x[j], x[j] - pd->col_ub[j]));
    work += 5;
  }
  for (int32_t k = 0; k < nrows; ++k) {
    const int32_t r = rows[k];
    if (row_mark[r] != changed_mark || pd->row_active[r] < 0) continue;
    double act = 0.0;
    // Only active columns are summed, because the share of a fixed column has already been moved
    // into row_rhs.
    for (int64_t t = pd->row_beg[r]; t < pd->row_end[r]; ++t)
      if (pd->col_active[pd->row_ind[t]] >= 1) act += pd->row_val[t] * x[pd->row_ind[t]];
    const double d = act - pd->row_rhs[r];
    const char s = pd->row_sense[r];
    // For a 'G' row with activity 3 and right-hand side 5, d is -2 and the violation 2. A sense
    // other than 'E' and 'G' is treated as <=.
    v = std::fmax(v, s == 'E' ? std::fabs(d) : s == 'G' ? -d : d);
    work += 4 * (pd->row_end[r] - pd->row_beg[r]) + 5;
  }
  tick_add(ticks, static_cast<uint64_t>(work + 1));
  return v;
}

// The common start of a round end (pass 0) and a pass end (pass 1): the
// reference check over what changed in the live pair, then the step count.
int list_step_start(PresolveData *pd, bool pass, TickCounter *ticks) {
  // The check has to run before the step count, because count_step may free the lists and marks
  // that it reads.
  if (pd->ref_solution) {
    const double v = pass ? reference_violation(pd, pd->wl_b_cols, pd->wl_b_col_count, pd->wl_b_col_mark,
                                                pd->wl_b_rows, pd->wl_b_row_count, pd->wl_b_row_mark, 3, ticks)
                          : reference_violation(pd, pd->wl_a_cols, pd->wl_a_col_count, pd->wl_a_col_mark,
                                                pd->wl_a_rows, pd->wl_a_row_count, pd->wl_a_row_mark, 2, ticks);
    if (v > pd->feas_tol) return ZRVERR_PRESOLVE_INFEASIBLE;
  }
  return count_step(pd);
}

}  // namespace

int presolve_round_end(Environment *env, PresolveData *pd) {
  if (pd->wl_mode == 0) return 0;
  TickCounter *ticks = lp_ticks(env);
  if (int st = list_step_start(pd, false, ticks)) return st;
  // Keeps the changed items in A (byte 1) and feeds them to B (byte 2).
  auto shrink = [&](int32_t *a_list, int32_t &a_count, int32_t &a_pos, char *a_mark, int32_t *b_list,
                    int32_t &b_count, int32_t &b_pos, char *b_mark, const int32_t *active, int32_t total) {
    int32_t kept = 0;
    bool fed = false;
    for (int32_t k = 0; k < a_count; ++k) {
      const int32_t i = a_list[k];
      // An item stays only if it changed during the round and still exists. The list is packed in
      // place, which works because kept never runs ahead of k.
      if (a_mark[i] == 2 && active[i] >= 0) {
        a_list[kept++] = i;
        a_mark[i] = 1;
        // Bytes 0 and 1 in B mean not listed for this pass, so the item is added once; if B holds
        // it already, nothing is done.
        if (b_count < total && b_mark[i] < 2) {
          b_list[b_count++] = i;
          b_mark[i] = 2;
          fed = true;
        }
      } else {
        // Back to 0, so that a later change can list the item again.
        a_mark[i] = 0;
      }
    }
    tick_add(ticks, static_cast<uint64_t>((fed ? 5 : 4) * a_count + 1));
    if (fed) b_pos = b_count;
    a_pos = a_count = kept;
  };
  shrink(pd->wl_a_cols, pd->wl_a_col_count, pd->wl_a_col_pos, pd->wl_a_col_mark, pd->wl_b_cols, pd->wl_b_col_count,
         pd->wl_b_col_pos, pd->wl_b_col_mark, pd->col_active, pd->col_count);
  shrink(pd->wl_a_rows, pd->wl_a_row_count, pd->wl_a_row_pos, pd->wl_a_row_mark, pd->wl_b_rows, pd->wl_b_row_count,
         pd->wl_b_row_pos, pd->wl_b_row_mark, pd->row_active, pd->row_count);
  return 0;
}

int presolve_pass_end(Environment *env, PresolveData *pd) {
  if (pd->wl_mode == 0) return 0;
  TickCounter *ticks = lp_ticks(env);
  if (int st = list_step_start(pd, true, ticks)) return st;
  // Both pairs restart from what changed during the pass.
  auto restart = [&](int32_t *b_list, int32_t &b_count, int32_t &b_pos, char *b_mark, int32_t *a_list,
                     int32_t &a_count, int32_t &a_pos, char *a_mark, const int32_t *active) {
    int32_t kept = 0;
    const int32_t total = b_count;
    for (int32_t k = 0; k < total; ++k) {
      const int32_t i = b_list[k];
      // Byte 3 is set by list_touch in mode 2. Items with byte 2 were looked at in this pass
      // without changing, so they drop out of both pairs.
      if (b_mark[i] == 3 && active[i] >= 0) {
        b_list[kept] = i;
        a_list[kept] = i;
        ++kept;
        a_mark[i] = 1;
        b_mark[i] = 2;
      } else {
        a_mark[i] = 0;
        // 1 records that the item was once listed, and being below 2 it still lets list_touch
        // append it again.
        if (b_mark[i] != 0) b_mark[i] = 1;
      }
    }
    tick_add(ticks, static_cast<uint64_t>(6 * total + 2));
    a_pos = a_count = b_pos = b_count = kept;
  };
  restart(pd->wl_b_cols, pd->wl_b_col_count, pd->wl_b_col_pos, pd->wl_b_col_mark, pd->wl_a_cols,
          pd->wl_a_col_count, pd->wl_a_col_pos, pd->wl_a_col_mark, pd->col_active);
  restart(pd->wl_b_rows, pd->wl_b_row_count, pd->wl_b_row_pos, pd->wl_b_row_mark, pd->wl_a_rows,
          pd->wl_a_row_count, pd->wl_a_row_pos, pd->wl_a_row_mark, pd->row_active);
  return 0;
}

int presolve_lists_after_aggregation(Environment *env, PresolveData *pd) {
  if (pd->wl_mode == 0) return 0;
  TickCounter *ticks = lp_ticks(env);
  if (pd->ref_solution) {
    // The cost of a full check is charged, so runs with and without the
    // reference point keep the same tick counts.
    int64_t work = 2;
    for (int32_t j = 0; j < pd->col_count; ++j) work += 3;
    for (int32_t i = 0; i < pd->row_count; ++i) work += 5 + 4 * (pd->row_end[i] - pd->row_beg[i]) + 1;
    tick_add(ticks, static_cast<uint64_t>(work));
  }
  if (count_step(pd)) return PRE_LIST_ENDED;
  // Walks the whole index range and not the lists, so both lists come out in increasing order. B's
  // bytes alone decide: 2 and 3 both keep an item, and whatever A held is replaced.
  auto rebuild = [](int32_t *a_list, int32_t &a_count, int32_t &a_pos, char *a_mark, int32_t *b_list,
                    int32_t &b_count, int32_t &b_pos, char *b_mark, const int32_t *active, int32_t total) {
    int32_t kept = 0;
    for (int32_t i = 0; i < total; ++i) {
      if (b_mark[i] >= 2 && active[i] >= 0) {
        a_list[kept] = b_list[kept] = i;
        ++kept;
        a_mark[i] = 1;
        b_mark[i] = 2;
      } else {
        a_mark[i] = b_mark[i] = 0;
      }
    }
    a_pos = a_count = b_pos = b_count = kept;
  };
  rebuild(pd->wl_a_cols, pd->wl_a_col_count, pd->wl_a_col_pos, pd->wl_a_col_mark, pd->wl_b_cols, pd->wl_b_col_count,
          pd->wl_b_col_pos, pd->wl_b_col_mark, pd->col_active, pd->col_count);
  rebuild(pd->wl_a_rows, pd->wl_a_row_count, pd->wl_a_row_pos, pd->wl_a_row_mark, pd->wl_b_rows, pd->wl_b_row_count,
          pd->wl_b_row_pos, pd->wl_b_row_mark, pd->row_active, pd->row_count);
  tick_add(ticks, static_cast<uint64_t>(5 * (pd->row_count + pd->col_count) + 2));
  return 0;
}

// ---------------------------------------------------------------------------
// Parallel-vector entries.
int presolve_duplicate_columns(Environment *env, Problem *lp) {
  // The same detection serves columns and rows with the roles of the arguments swapped; here the
  // objective is the value compared beside the vectors. The qp_tail_count columns at the end stay
  // out, and only the part of list B up to pos, without later additions, is handed over.
  PresolveData *pd = lp->presolve;
  return presolve_parallel_vectors(env, lp, 0, pd->row_count, pd->col_count - pd->qp_tail_count, pd->col_beg,
                                   pd->col_end, pd->col_ind, pd->col_val, pd->col_active, pd->row_active,
                                   pd->col_obj, pd->wl_b_col_pos, pd->wl_b_cols);
}

int presolve_parallel_rows(Environment *env, Problem *lp) {
  // The range-pair arrays live for this call alone. They are filled during detection, used by
  // presolve_ranged_rows if a pair was found, and released on success and failure alike.
  PresolveData *pd = lp->presolve;
  pd->range_pair_count = 0;
  int st = 0;
  if (pd->range_merge && !(pd->method == 4 && lp_is_qp_with_q(lp))) {
    pd->range_pair_row_a = pre_calloc<int32_t>(pd->row_count);
    pd->range_pair_row_b = pre_calloc<int32_t>(pd->row_count);
    pd->range_pair_ratio = pre_calloc<double>(pd->row_count);
    if (!pd->range_pair_row_a || !pd->range_pair_row_b || !pd->range_pair_ratio) st = ZRVERR_NO_MEMORY;
  }
  // A failed allocation skips the detection but still reaches the releases below.
  if (!st)
    st = presolve_parallel_vectors(env, lp, 1, pd->col_count, pd->row_count - pd->qp_tail_count, pd->row_beg,
                                   pd->row_end, pd->row_ind, pd->row_val, pd->row_active, pd->col_active,
                                   pd->row_rhs, pd->wl_b_row_pos, pd->wl_b_rows);
  if (!st && pd->range_pair_count > 0) st = presolve_ranged_rows(env, lp);
  mem_free(&pd->range_pair_row_a);
  mem_free(&pd->range_pair_row_b);
  mem_free(&pd->range_pair_ratio);
  // Reset together with the arrays, so no count outlives the pairs it refers to.
  pd->range_pair_count = 0;
  return st;
}
