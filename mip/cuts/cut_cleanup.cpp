// Clean-up and measures of cut rows against the kernel's bounds.
#include "mip/cuts/cut_cleanup.h"

#include <cmath>

#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"
#include "mip/lp/cut_pool.h"
#include "mip/prop/row_bound_tightening.h"
#include "runtime/errors.h"
#include "runtime/core.h"

namespace {

// Serves as the tolerance for a fixed slack's range, for an integral right-hand side and for the
// unit coefficient of a tableau row.
constexpr double kZero = 1e-10;
constexpr double kInfinite = 1e20;
constexpr double kStopMagnitude = 1e6;  // the contradiction scan stops below this

// Work given no counter goes to the default one, so it is still counted.
inline void charge(TickCounter *ticks, uint64_t units) { tick_add(ticks ? ticks : tick_default_counter(), units); }

// The bound a coefficient a moves to the right-hand side at, keeping the
// row valid: the lower bound for a > 0, the upper for a < 0.
inline double relaxing_bound(const CutKernelWork *k, int32_t j, double a) { return a > 0 ? k->lb[j] : k->ub[j]; }

}  // namespace

void cut_row_scale(CutRow *row, TickCounter *ticks, double t) {
  if (t == 1.0) return;
  for (int32_t p = 0; p < row->nnz; ++p) row->value[p] *= t;
  row->rhs *= t;
  // Negating a row keeps its link to a single source, so origin only changes sign; a mixed origin
  // has no sign to flip. A factor other than 1 or -1 makes the row mixed.
  if (t == -1.0) {
    if (row->origin != kCutOriginMixed) row->origin = -row->origin;
  } else {
    row->origin = kCutOriginMixed;
  }
  charge(ticks, static_cast<uint64_t>(row->nnz));
}

// Rewrites the row over the first ncols columns: index n + i is the slack of kernel row i, and
// each one met is either turned into a constant or cancelled by adding a multiple of row i.
void cut_row_substitute_slacks(CutRow *row, const CutKernelWork *kernel, TickCounter *ticks) {
  const int32_t n = kernel->ncols;
  cut_row_position_map(row, ticks);
  int32_t p = row->nnz - 1;
  while (p >= 0) {
    // The calls below can shorten the row, so the position is pulled back to the last entry before
    // it is read.
    if (p >= row->nnz) p = row->nnz - 1;
    if (p < 0) break;
    const int32_t j = row->index[p];
    if (j >= n) {
      const int32_t i = j - n;
      const double c = row->value[p];
      // A slack with no range is a constant, so its term c·lb moves to the right-hand side.
      // Otherwise the multiplier cancels it: with c = 3, an 'L' row is added -3 times (3 - 3·1 =
      // 0), another row 3 times (3 + 3·(-1) = 0).
      if (kernel->ub[j] - kernel->lb[j] <= kZero) {
        cut_row_add_rhs(row, -c * kernel->lb[j]);
        cut_row_set_coef(row, j, ticks, 0.0);
      } else {
        // The slack's own entry (+1 on 'L', -1 otherwise) cancels exactly.
        cut_row_add_kernel_row(row, kernel, i, ticks, kernel->sense[i] == 'L' ? -c : c);
      }
    }
    --p;
  }
}

// Drops coefficients below d in magnitude from a <= row by replacing each term with its smallest
// value within the bounds. all_removed ends as 0 only if a small coefficient had to stay; it is 1
// when there was none.
void cut_row_drop_small(CutRow *row, const CutKernelWork *kernel, int32_t *all_removed, TickCounter *ticks,
                        double d) {
  if (all_removed) *all_removed = 1;
  bool any = false;
  for (int32_t p = 0; p < row->nnz && !any; ++p) any = std::fabs(row->value[p]) < d;
  charge(ticks, static_cast<uint64_t>(row->nnz));
  if (!any) return;
  // Compaction shifts entries to new positions, so the map must not outlive it.
  cut_row_invalidate_map(row);
  int32_t q = 0;
  bool removed = false;
  for (int32_t p = 0; p < row->nnz; ++p) {
    const int32_t j = row->index[p];
    const double a = row->value[p];
    if (std::fabs(a) < d) {
      const double bound = relaxing_bound(kernel, j, a);
      // Without a finite bound the term has no smallest value, and dropping it could cut off valid
      // points, so the entry stays. With rhs 5, a = 0.001 at lower bound 2 gives 4.998; a = -0.001
      // at upper bound 10 gives 5.01.
      if (std::fabs(bound) < kInfinite) {
        row->rhs -= a * bound;
        removed = true;
        continue;
      }
      if (all_removed) *all_removed = 0;
    }
    row->index[q] = j;
    row->value[q] = a;
    ++q;
  }
  row->nnz = q;
  if (removed) row->origin = kCutOriginMixed;
}

// Here the measure is how far a term can move, |a|·(ub - lb), not the coefficient alone, so each
// dropped entry weakens the row by less than d at points within the bounds. A large coefficient on
// a fixed column goes too.
void cut_row_drop_narrow(CutRow *row, const CutKernelWork *kernel, int32_t *changed, TickCounter *ticks, double d) {
  if (changed) *changed = 0;
  bool any = false;
  for (int32_t p = 0; p < row->nnz && !any; ++p) {
    const int32_t j = row->index[p];
    any = std::fabs(row->value[p]) * (kernel->ub[j] - kernel->lb[j]) < d;
  }
  charge(ticks, static_cast<uint64_t>(row->nnz));
  if (any) {
    cut_row_invalidate_map(row);
    int32_t q = 0;
    for (int32_t p = 0; p < row->nnz; ++p) {
      const int32_t j = row->index[p];
      const double a = row->value[p];
      if (std::fabs(a) * (kernel->ub[j] - kernel->lb[j]) < d) {
        row->rhs -= a * relaxing_bound(kernel, j, a);
        continue;
      }
      row->index[q] = j;
      row->value[q] = a;
      ++q;
    }
    row->nnz = q;
    row->origin = kCutOriginMixed;
    if (changed) *changed = 1;
  }
  // Right-hand side rounding: snapped when within 1e-10 of an integer,
  // raised to it when that is at most d above (raising only weakens).
  const double r = std::floor(row->rhs + 0.5);
  // A snap within 1e-10 leaves origin and changed alone. With d = 0.001, 2.9995 is raised to 3,
  // while 3.0005 stays, since lowering it would strengthen the row without proof.
  if (std::fabs(row->rhs - r) <= kZero) {
    row->rhs = r;
  } else if (row->rhs < r && r <= row->rhs + d) {
    row->rhs = r;
    row->origin = kCutOriginMixed;
    if (changed) *changed = 1;
  }
}

int cut_row_tighten(Environment *env, CutRow *row, CutKernelWork *kernel, int32_t mode) {
  (void)env;
  (void)kernel;
  (void)mode;
  // The row-tightening service of the MIP's row strengthening is not part of
  // the library yet: the row is kept as derived (which is valid, only not as
  // strong as it could be).
  cut_row_invalidate_map(row);
  return 0;
}

// Tightens the kernel's own bounds in place from the row, then passes the new values on to
// whichever of lower, upper and list are given. Zero is also returned when the row could not be
// used, with count 0.
int cut_row_propagate_bounds(Environment *env, CutRow *row, CutKernelWork *kernel, double *lower, double *upper,
                             int32_t *count, int32_t *list) {
  if (count) *count = 0;
  if (!kernel || !row || !env) return ZRVERR_NULL_POINTER;
  CutKernelWork *k = kernel;
  const int32_t total = k->ncols + k->nrows;
  // Allocated on first use and kept in the kernel for later calls; it receives the indices of the
  // changed columns.
  if (!k->prop_scratch) {
    k->prop_scratch = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(total > 0 ? total : 1)));
    if (!k->prop_scratch) return ZRVERR_NO_MEMORY;
  }
  int32_t changed = 0;
  // The service rejects bad arguments without changing anything: a row it
  // cannot read tightens nothing.
  if (mippre_tighten_bounds_from_row(env, k->lb, k->ub, k->col_type, row->nnz, row->index, cut_kernel_settings(env, k)->epint,
                                     row->rhs, row->value, &changed, k->prop_scratch) != 0)
    return 0;
  charge(env_counter(env), static_cast<uint64_t>(row->nnz + changed));
  // The kernel's bounds may have changed by now even though count stays 0.
  if (!lower && !upper && !list) return 0;
  // Slacks of rows after the first model_rows are tightened in the kernel but not reported to the
  // caller.
  const int32_t reported_below = k->ncols + k->model_rows;
  int32_t reported = 0;
  for (int32_t p = 0; p < changed; ++p) {
    const int32_t j = k->prop_scratch[p];
    if (j >= reported_below) continue;
    // The caller's arrays only ever get tighter; a column is listed and counted even if its bounds
    // there were already as good.
    if (lower && k->lb[j] > lower[j]) lower[j] = k->lb[j];
    if (upper && k->ub[j] < upper[j]) upper[j] = k->ub[j];
    if (list) list[reported] = j;
    ++reported;
  }
  if (count) *count = reported;
  return 0;
}

double cut_row_make_contradiction(CutRow *row, const CutKernelWork *kernel, TickCounter *ticks) {
  cut_row_clear(row, ticks);
  double running = 1e75;
  int32_t column = -1;
  bool upper = false;
  for (int32_t j = 0; j < kernel->ncols; ++j) {
    const double l = std::fabs(kernel->lb[j]);
    const double u = std::fabs(kernel->ub[j]);
    const double m = running < l ? running : l;
    if (l < running) {
      column = j;
      upper = false;
    }
    if (u < m) {
      column = j;
      upper = true;
      running = l;
    } else {
      running = m;
    }
    if (running < kStopMagnitude) break;
  }
  charge(ticks, static_cast<uint64_t>(kernel->ncols));
  // No column was picked, so the row stays as cleared and states no contradiction.
  if (column < 0) return row->rhs;
  // The right-hand side lies one unit beyond the chosen bound: a lower bound of 2 gives x <= 1, an
  // upper bound of 5 gives -x <= -6, that is x >= 6.
  if (upper) {
    cut_row_set_coef(row, column, ticks, -1.0);
    row->rhs = -kernel->ub[column] - 1.0;
  } else {
    cut_row_set_coef(row, column, ticks, 1.0);
    row->rhs = kernel->lb[column] - 1.0;
  }
  row->origin = kCutOriginMixed;
  return row->rhs;
}

// Hands the row to the pool as a <= cut and empties it whatever the status, so anything needed
// from the row, such as its violation, must be read before this call.
int cut_row_submit(Environment *env, CutRow *row, CutPool *pool, int32_t type, int32_t *duplicate, int32_t *slot) {
  if (!row || !pool) return ZRVERR_NULL_POINTER;
  // The pool normalises the arrays in place, which reorders them.
  cut_row_invalidate_map(row);
  const int st = cutpool_add_cut(env, pool, type, row->tag, row->nnz, CutSense::Less, row->rhs, row->index,
                                 row->value, duplicate, slot);
  row->nnz = 0;
  row->rhs = 0.0;
  row->tag = 0;
  row->origin = 0;
  // An empty row has no positions to record, so its map counts as valid again.
  row->map_valid = 1;
  return st;
}

double cut_row_max_abs(const CutRow *row, TickCounter *ticks) {
  double m = 0.0;
  for (int32_t p = 0; p < row->nnz; ++p) m = std::fmax(m, std::fabs(row->value[p]));
  charge(ticks, static_cast<uint64_t>(row->nnz));
  return m;
}

// An empty row gives 1e75 and 0, so smallest is then above largest.
void cut_row_abs_range(const CutRow *row, double *smallest, double *largest, TickCounter *ticks) {
  double lo = 1e75, hi = 0.0;
  for (int32_t p = 0; p < row->nnz; ++p) {
    const double a = std::fabs(row->value[p]);
    lo = std::fmin(lo, a);
    hi = std::fmax(hi, a);
  }
  charge(ticks, static_cast<uint64_t>(row->nnz));
  if (smallest) *smallest = lo;
  if (largest) *largest = hi;
}

double cut_row_dot(const CutRow *row, const double *v, TickCounter *ticks) {
  double s = 0.0;
  for (int32_t p = 0; p < row->nnz; ++p) s += row->value[p] * v[row->index[p]];
  charge(ticks, static_cast<uint64_t>(row->nnz));
  return s;
}

// Positive when v violates the <= row: an activity of 3.4 against 3 gives 0.4. The result is not
// scaled by the row's norm, so it changes with cut_row_scale.
double cut_row_violation(const CutRow *row, const double *v, TickCounter *ticks) {
  return cut_row_dot(row, v, ticks) - row->rhs;
}

// Reads the row as an equation, computes the key column's value with the other columns at their
// bounds, and returns 1 if that value is fractional enough. With rhs 7.5, a = 2 at lower bound 1
// and a = -1 at upper bound 3, the value is 7.5 - 2 + 3 = 8.5, so the floor is 8 and the fraction
// 0.5.
int cut_row_tableau_fraction(const CutRow *row, int32_t key, const double *lb, const double *ub,
                             const int32_t *status, TickCounter *ticks, double bound_limit, double margin,
                             double *floor_value) {
  double value = row->rhs;
  if (floor_value) *floor_value = 0.0;
  charge(ticks, static_cast<uint64_t>(row->nnz));
  for (int32_t p = 0; p < row->nnz; ++p) {
    const int32_t j = row->index[p];
    const double a = row->value[p];
    if (j == key) {
      if (std::fabs(a - 1.0) > kZero) return 0;
      continue;
    }
    if (status[j] == 1) {
      // A column of status 1 has no bound to stand for its value, so a real coefficient on it
      // makes the row unusable.
      if (std::fabs(a) > kZero) return 0;
    } else if (status[j] == 0) {
      // The negated comparison turns away a NaN bound as well as one at or past the limit.
      if (!(lb[j] > -bound_limit)) return 0;
      value -= a * lb[j];
    } else {
      if (!(ub[j] < bound_limit)) return 0;
      value -= a * ub[j];
    }
  }
  const double f = value - std::floor(value);
  // Set before the test, so a value that is too close to an integer still reports its floor; the
  // earlier exits leave 0.
  if (floor_value) *floor_value = std::floor(value);
  return margin < f && f < 1.0 - margin ? 1 : 0;
}
