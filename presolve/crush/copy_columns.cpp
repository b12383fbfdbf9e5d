// Points between a problem's columns and its private linearised copy's.
#include "presolve/crush/copy_columns.h"

#include <cstring>

#include "presolve/driver/presolve.h"
#include "presolve/driver/presolve_modules.h"

// Translates column numbers and points between a problem and its linearised copy by one shift:
// columns below user_struct_cols keep their place, and range columns move between user_struct_cols
// and orig_struct_cols. With 3 and 5 for those counts and 2 range columns, copy column 6 is the
// problem's column 4, while copy column 4 gives -1. The point functions also run the copy's rules,
// before gathering or after filling.
int32_t presolve_user_col_of(const PresolveData *pd, int32_t j) {
  if (!pd->copy_loaded || j < pd->user_struct_cols) return j;
  const int32_t k = j - pd->orig_struct_cols;
  if (k < 0 || k >= pd->user_range_cols) return -1;
  return pd->user_struct_cols + k;
}

int32_t presolve_work_col_of_user(const PresolveData *pd, int32_t j) {
  if (!pd->copy_loaded || j < pd->user_struct_cols) return j;
  return j - pd->user_struct_cols + pd->orig_struct_cols;
}

int presolve_point_to_user(Environment *env, const PresolveData *pd, double *x) {
  if (!pd->copy_loaded) return 0;
  // The rules need x in the copy's layout, so they run before the loop below overwrites entries
  // from user_struct_cols on.
  if (pd->copy_rules) {
    const PresolveCopyOps *ops = presolve_modules_linearized_copy();
    if (!ops) return ZRVERR_UNSUPPORTED;
    if (int st = ops->adjust(env, pd->copy_rules, x)) return st;
  }
  // Range columns move down over the copy's own columns (never up).
  for (int32_t k = 0; k < pd->user_range_cols; ++k) x[pd->user_struct_cols + k] = x[pd->orig_struct_cols + k];
  return 0;
}

int presolve_point_from_user(Environment *env, const PresolveData *pd, const double *user_x, double *x) {
  const int32_t n = pd->copy_loaded ? pd->user_struct_cols : pd->orig_struct_cols;
  if (x != user_x && n > 0) std::memmove(x, user_x, sizeof(double) * static_cast<size_t>(n));
  if (!pd->copy_loaded) return 0;
  // Gives the rules defined values to start from.
  for (int32_t j = n; j < pd->orig_struct_cols; ++j) x[j] = 0.0;
  if (!pd->copy_rules) return 0;
  const PresolveCopyOps *ops = presolve_modules_linearized_copy();
  return ops ? ops->fill(env, pd->copy_rules, x, nullptr) : ZRVERR_UNSUPPORTED;
}
