// Bound fixing by tableau penalties (see penalty_bound_fixing.h).
#include "mip/cuts/penalty_bound_fixing.h"

#include <algorithm>
#include <cmath>

#include "mip/cuts/cut_kernel.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/tableau_penalties.h"
#include "mip/run/control_record.h"
#include "mip/run/integer_infeasibility.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/mt/locks.h"
#include "solution/soln.h"

namespace {

// Turns the distance between the node LP's objective and the cutoff into bound moves.
// penalty_gap_read supplies the gap and tolerance, penalty_candidates fills parallel arrays of
// columns, fractions and penalties, and penalty_fix_bounds compares the penalties with the gap and
// moves bounds in the kernel and, where it can, in the solve record. The arrays share one index
// per candidate, and a column of -1 marks an entry to skip.
constexpr double kUnset = 1e75;
constexpr double kNoGap = 1e37;
constexpr double kMinNoGapTolerance = 1e-4;
constexpr double kPenaltySoften = 0.9999;

}  // namespace

int penalty_gap_read(Environment *env, Problem *lp, MipSolveRecord *solve, double epint, PenaltyGap *out) {
  // The cutoff the reductions may assume: past the incumbent's when populate
  // collects solutions within its gap.
  const double cutoff = solve->incumbent ? incumbent_get_reduction_cutoff(env, solve->incumbent) : kUnset;
  double objective = 0.0;
  if (int st = soln_get_objval(env, lp, &objective)) return st;
  // The gap is taken in minimisation form: a maximisation objective of 100 becomes -100, so a
  // cutoff of -90 leaves a gap of 10.
  if (lp->data->objsense < 0) objective = -objective;
  out->gap = cutoff - objective;
  out->tolerance = epint;
  if (out->gap > kNoGap) {
    out->gap = kNoGap;
    out->tolerance = std::max(epint, kMinNoGapTolerance);
  }
  return 0;
}

void penalty_candidates(Environment *env, Problem *lp, const CutKernelWork *kernel, const MipControl *control,
                        int32_t count, double tol, int32_t *column, double *frac, double *down, double *up) {
  const int32_t n = kernel->ncols;
  for (int32_t c = 0; c < count; ++c) {
    const int32_t entry = control->cand_list[c];
    const int32_t j = mip_candidate_column_checked(lp, entry);
    column[c] = j >= 0 && j < n ? j : -1;
    frac[c] = column[c] >= 0 ? kernel->x[j] - std::floor(kernel->x[j]) : 0.0;
  }
  if (count > 0) branch_tableau_penalties(env, lp, count, control->cand_list, frac, down, tol, up);
}

int penalty_fix_bounds(Environment *env, CutKernelWork *kernel, MipSolveRecord *solve, const PenaltyGap &gap,
                       int32_t count, int32_t *column, double *down, double *up, int32_t *moved) {
  const double g = gap.gap, e = gap.tolerance;
  // The record's bounds are indexed by the kernel's columns, so they move only when both column
  // counts agree; otherwise no lock is taken and the kernel alone changes.
  const bool record_bounds = count > 0 && solve->glob_lb && solve->glob_ub && solve->ncols == kernel->ncols;
  if (record_bounds)
    if (int st = lock_rw_write(env, &solve->lock)) return st;
  for (int32_t c = 0; c < count; ++c) {
    const int32_t j = column[c];
    if (j < 0) continue;
    const double x = kernel->x[j], fl = std::floor(x), ce = std::ceil(x);
    if (fl < kernel->lb[j] || ce > kernel->ub[j] || ce == fl) {
      column[c] = -1;
      continue;
    }
    if (up[c] >= g) {
      // Under the capped gap, x = 2.99995 with upper bound 3 keeps its bound. Its penalty falls to
      // 0.9999 of the gap, so the test that ends the loop does not drop the candidate for it.
      if (g == kNoGap && x >= kernel->ub[j] - e) {
        up[c] = kPenaltySoften * g;
      } else {
        cut_kernel_lower_upper(kernel, record_bounds ? solve->glob_ub : nullptr, j, fl);
        ++*moved;
      }
    }
    if (down[c] >= g) {
      if (g == kNoGap && x <= kernel->lb[j] + e) {
        down[c] = kPenaltySoften * g;
      } else {
        cut_kernel_raise_lower(kernel, record_bounds ? solve->glob_lb : nullptr, j, ce);
        ++*moved;
      }
    }
    if (up[c] >= g || down[c] >= g) column[c] = -1;
  }
  if (record_bounds) lock_rw_unlock(&solve->lock);
  return 0;
}
