/*
 * Scores one cut at the LP point. A single pass over its non-zeros yields the activity, the norms
 * and the effect of free moves; the sense then turns these into a violation, which is normalised
 * before the penalty and the bonus adjust it.
 */
#include "mip/lp/cutselect.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kBoundTol = 1e-10;
constexpr double kZeroReducedCost = 1e-6;
constexpr double kFreeStep = 0.1;

}  // namespace

double cut_score(int32_t nnz, char sense, const int32_t *indices, const double *values, const double *x,
                 const double *y, double rhs, double min_score, const double *l, const double *u, const double *r,
                 CutMeasures *measures, TickCounter *ticks) {
  const double e = sense == 'L' ? 1.0 : sense == 'G' ? -1.0 : 0.0;
  double activity = 0, y_activity = 0, full_norm = 0, counted_norm = 0, free_norm = 0, free_term = 0, largest = 0;
  int32_t counted = 0;
  for (int32_t k = 0; k < nnz; ++k) {
    const int32_t j = indices[k];
    const double a = values[k];
    const double n = e * a;
    activity += a * x[j];
    full_norm += a * a;
    largest = std::max(largest, std::fabs(a));
    if (y) y_activity += a * y[j];
    const bool above_lower = x[j] > l[j] + kBoundTol;
    const bool below_upper = x[j] < u[j] - kBoundTol;
    // In an 'L' row, a coefficient 3 on a column at its lower bound is not counted: only lowering
    // that column would reduce the violation, and it cannot go lower.
    if ((n <= 0 || above_lower) && (n >= 0 || below_upper)) {
      ++counted;
      counted_norm += a * a;
    }
    // Fixed columns and those whose reduced cost exceeds 1e-6 in magnitude add nothing to the free
    // term.
    if (!r || u[j] - l[j] <= kBoundTol || std::fabs(r[j]) > kZeroReducedCost) continue;
    // A column of zero reduced cost can move at no cost; the free term
    // records how far such moves (at most 0.1) can reduce the violation.
    const double range = std::min(u[j] - l[j], kFreeStep);
    bool moves = true;
    if (!above_lower && n < 0) free_term += a * range;
    else if (!below_upper && n > 0) free_term -= a * range;
    else if (above_lower && below_upper) free_term += n > 0 ? -a * std::min(x[j] - l[j], kFreeStep) : a * std::min(u[j] - x[j], kFreeStep);
    else moves = false;
    if (moves) free_norm += a * a;
  }
  double v, w;
  if (sense == 'L') {
    v = activity - rhs;
    w = y ? y_activity - rhs : 0.0;
    free_term += v;
  } else if (sense == 'G') {
    v = rhs - activity;
    w = y ? rhs - y_activity : 0.0;
    free_term = v - free_term;
  } else {
    v = std::fabs(activity - rhs);
    w = y ? std::fabs(y_activity - rhs) : 0.0;
    // For an equality w is never negative and the free term is 0, so neither the penalty nor the
    // bonus applies.
    free_term = 0;
  }
  double score = v / std::max(0.1, std::sqrt(counted_norm));
  // The penalty comes first, so a penalised cut must still reach ten times min_score afterwards to
  // earn the bonus.
  if (w < -kZeroReducedCost && score > 0) score *= 0.1;
  if (r && score >= 10 * min_score) {
    const double bonus = free_term / std::max(0.1, std::sqrt(free_norm));
    if (bonus > 0) score *= 1 + bonus;
  }
  if (measures) *measures = {v, w, largest, std::max(0.1, std::sqrt(full_norm)), counted};
  tick_add(ticks, 4 * static_cast<uint64_t>(nnz > 0 ? nnz : 0) + 1);
  return score;
}
