// Export of the global bounds a MIP search proved.
#include "mip/run/proven_bound_export.h"

#include "mip/data/mip_data.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "runtime/status_codes.h"

// Compares the global bounds held by the solve record with the problem's own column bounds and
// lists those that are strictly tighter. Counting goes on after the caller's space is full, so the
// surplus tells how much room a second call needs.
int mipdata_grab_global_info(Environment *env, Problem *lp, int64_t *bound_count, int32_t *bound_indices,
                             double *bound_values, char *bound_types, int64_t bound_space, int64_t *bound_surplus,
                             int64_t *cut_count, char *, double *, int64_t cut_space, int64_t *cut_surplus,
                             int64_t *non_zero_count, int64_t *, int32_t *cut_column_indices, double *cut_coefficients,
                             int64_t non_zero_space, int64_t *non_zero_surplus) {
  // Cleared before any check, so an error return below leaves zeros in the outputs.
  for (int64_t *out : {bound_count, bound_surplus, cut_count, cut_surplus, non_zero_count, non_zero_surplus})
    if (out) *out = 0;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  // Pending edits are applied first, since the column count and bounds read below must be current.
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  // Arrays may be null when the space is 0, which allows a call that only asks for the size.
  if (bound_space > 0 && (!bound_indices || !bound_values || !bound_types)) return ZRVERR_NULL_POINTER;
  if (non_zero_space > 0 && (!cut_column_indices || !cut_coefficients)) return ZRVERR_NULL_POINTER;
  const MipSolveRecord *rec = lp->mip ? lp->mip->solve : nullptr;
  int64_t need = 0;
  // Bounds of a scaled problem would need the scaling of the run; such a
  // problem gives none rather than bounds in the wrong units.
  if (rec && rec->glob_lb && rec->glob_ub && !lp_is_scaled(lp)) {
    const LpData *d = lp->data;
    auto put = [&](int32_t j, double v, char letter) {
      if (need < bound_space) {
        bound_indices[need] = j;
        bound_values[need] = v;
        bound_types[need] = letter;
      }
      // Advances even when nothing was stored, making need the full requirement.
      ++need;
    };
    for (int32_t j = 0; j < d->ncols; ++j) {
      // A column can give two entries: own bounds 0 and 10 with global bounds 2 and 7 yield 2 'L'
      // and 7 'U'. Equal bounds give none.
      if (rec->glob_lb[j] > d->lb[j]) put(j, rec->glob_lb[j], 'L');
      if (rec->glob_ub[j] < d->ub[j]) put(j, rec->glob_ub[j], 'U');
    }
    tick_add(lp_ticks(env), static_cast<uint64_t>(d->ncols) + 1);
  }
  const int64_t written = need < bound_space ? need : (bound_space > 0 ? bound_space : 0);
  if (bound_count) *bound_count = written;
  // With space 3 and 5 changes, count is 3 and surplus is -2.
  if (bound_surplus) *bound_surplus = bound_space - need;
  if (cut_count) *cut_count = cut_space < 0 ? cut_space : 0;
  if (cut_surplus) *cut_surplus = cut_space;
  if (non_zero_count) *non_zero_count = non_zero_space < 0 ? non_zero_space : 0;
  if (non_zero_surplus) *non_zero_surplus = non_zero_space;
  // As need is at least 0, a negative bound_space fails the first test too.
  return need > bound_space || cut_space < 0 || non_zero_space < 0 ? ZRVERR_ARRAY_TOO_SHORT : 0;
}
