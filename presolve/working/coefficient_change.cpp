// Changing one coefficient of the working problem (see coefficient_change.h).
#include "presolve/working/coefficient_change.h"

#include "presolve/driver/presolve.h"
#include "presolve/working/working_problem_utilities.h"

void presolve_change_coefficient_at(PresolveData *pd, int32_t row, int64_t pos, TickCounter *ticks, double value) {
  const int32_t j = pd->row_ind[pos];
  const double old = pd->row_val[pos];
  if (old == value) return;
  const double lb = pd->col_lb[j], ub = pd->col_ub[j];
  // The old term leaves the activity bounds and the new one enters; a zero
  // term contributes nothing (its entry goes).
  if (old != 0.0) pre_activity_term(pd, row, old, lb, ub, -1);
  if (value != 0.0) pre_activity_term(pd, row, value, lb, ub, +1);
  pd->row_val[pos] = value;

  int64_t k = pd->col_beg[j];
  const int64_t end = pd->col_end[j];
  while (k < end && pd->col_ind[k] != row) ++k;
  tick_add(ticks, static_cast<uint64_t>(k - pd->col_beg[j]) + 1);
  if (value != 0.0) {
    if (k < end) pd->col_val[k] = value;
    pd->coefs_changed++;
  } else if (old != 0.0) {
    if (k < end) {
      for (int64_t t = k + 1; t < end; ++t) {
        pd->col_ind[t - 1] = pd->col_ind[t];
        pd->col_val[t - 1] = pd->col_val[t];
      }
      tick_add(ticks, static_cast<uint64_t>(end - k));
      pd->col_end[j] = end - 1;
      pd->col_active[j]--;
    }
    pd->row_active[row]--;
    if (pd->col_type && pd->row_int_count && pd->col_type[j] != 'C' && pd->col_type[j] != 'c')
      pd->row_int_count[row]--;
  }
  presolve_mark_changed(pd, row, 0, 0, ticks);
  presolve_mark_changed(pd, j, 1, 0, ticks);
}

int presolve_change_coefficient(PresolveData *pd, int32_t row, int32_t col, TickCounter *ticks, double value) {
  for (int64_t p = pd->row_beg[row]; p < pd->row_end[row]; ++p) {
    if (pd->row_ind[p] != col) continue;
    tick_add(ticks, static_cast<uint64_t>(p - pd->row_beg[row]) + 1);
    presolve_change_coefficient_at(pd, row, p, ticks, value);
    return 0;
  }
  tick_add(ticks, static_cast<uint64_t>(pd->row_end[row] - pd->row_beg[row]) + 1);
  return -1;
}

void presolve_compact_changed_row(PresolveData *pd, int32_t row, TickCounter *ticks) {
  const bool kept = pd->row_active[row] >= 0;
  presolve_refresh_row(pd, row, ticks);
  if (kept && pd->row_active[row] < 0) {
    pd->rows_removed++;
    presolve_mark_changed(pd, row, 0, 1, ticks);
  }
}
