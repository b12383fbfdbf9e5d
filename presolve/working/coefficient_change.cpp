// Change of one working-matrix coefficient (see coefficient_change.h).
#include "presolve/working/coefficient_change.h"

#include "presolve/driver/presolve.h"
#include "presolve/working/working_problem_utilities.h"

// The column slice is updated first and the row's activity second, so a missing entry returns
// before any activity, counter or work list is touched.
void presolve_change_coefficient(PresolveData *pd, int32_t row, int32_t col, TickCounter *ticks, double old_value,
                                 double new_value) {
  if (!pd || row < 0 || row >= pd->row_count || col < 0 || col >= pd->col_count) return;
  if (old_value == new_value) return;
  const int64_t beg = pd->col_beg[col], end = pd->col_end[col];
  int64_t at = -1;
  for (int64_t k = beg; k < end; ++k)
    if (pd->col_ind[k] == row) {
      at = k;
      break;
    }
  tick_add(ticks, static_cast<uint64_t>(end - beg) + 1);
  if (at < 0) return;
  if (new_value != 0.0) {
    pd->col_val[at] = new_value;
  } else {
    // Shifting instead of swapping in the last entry keeps the order of the remaining entries.
    for (int64_t k = at; k + 1 < end; ++k) {
      pd->col_ind[k] = pd->col_ind[k + 1];
      pd->col_val[k] = pd->col_val[k + 1];
    }
    pd->col_end[col] = end - 1;
    if (pd->col_active[col] > 0 && pd->row_active[row] >= 0) pd->col_active[col]--;
  }
  if (pd->row_active[row] >= 0) {
    // Term by term, so that a coefficient changing sign moves the bound it
    // reaches each side with.
    const double lb = pd->col_lb[col], ub = pd->col_ub[col];
    // Example: with bounds [0, 4], going from 2 to -3 takes 8 out of the maximum activity and puts
    // -12 into the minimum. Both calls must use the same bounds, or the old term would not cancel.
    if (old_value != 0.0) pre_activity_term(pd, row, old_value, lb, ub, -1);
    if (new_value != 0.0) pre_activity_term(pd, row, new_value, lb, ub, +1);
  }
  pd->coefs_changed++;
  presolve_mark_changed(pd, row, 0, 0, ticks);
  presolve_mark_changed(pd, col, 1, 0, ticks);
}
