// Enumeration of the maximal points of a knapsack (see knapsack_points.h).
//
// A depth-first walk over the classes in weight order: an unset class takes
// the largest count that fits (its multiplicity or what the load leaves
// room for); coming back to a set class lowers its count by the least
// amount that lets the next class gain a unit. Since the weights ascend, a
// class that gets no unit leaves no room for the ones after it, and the
// point is complete. A point is maximal when no lowered class fits once
// more: mu, the smallest weight of a class lowered so far, does not fit.
#include "mip/presolve/knapsack_points.h"

#include <algorithm>
#include <cmath>

#include "model/edit.h"
#include "runtime/param_access.h"
#include "solution/query.h"

namespace {

constexpr double kNoWeight = 1e75;
constexpr double kZero = 1e-13;
constexpr double kInfiniteBound = 1e20;

struct Capacities {
  double strict;  // K: what the enumeration fits points into
  double loose;   // K': a point between K and K' is ambiguous
};

Capacities capacities(Environment *env, int32_t k, const double *w, const double *m, int integral, double b,
                      int pass) {
  const double eps = kParamEprhs.get(env);
  const double d = std::max(10.0, 1e-10 * b / eps);
  if (pass == 1) return integral ? Capacities{b + 0.5, b + 0.5} : Capacities{b + eps / d, b + d * eps};
  double s = -b;
  for (int32_t j = 0; j < k; ++j) s += w[j] * m[j];
  return integral ? Capacities{s - 0.5, s - 0.5} : Capacities{s - d * eps, s - eps / d};
}

// One point as a column: counts below 0 (unset classes) count 0.
int add_column(Environment *child, Problem *lp, int32_t k, const double *m, const int32_t *counts, int32_t *rows,
               double *values, int32_t *marks, int pass) {
  int32_t nz = 0;
  for (int32_t j = 0; j < k; ++j) {
    const double x = std::max(0, counts[j]);
    const double v = pass == 1 ? -x : m[j] - x;
    if (std::fabs(v) > kZero) {
      rows[nz] = j;
      values[nz++] = v;
    }
    if (pass == 1 && x < m[j]) marks[j] = 1;
  }
  rows[nz] = k;
  values[nz++] = pass == 1 ? 1.0 : -1.0;
  const double obj = pass == 1 ? 0.0 : 1.0, lb = 0.0, ub = kInfiniteBound;
  const int64_t beg = 0;
  return chg_add_cols(child, lp, 1, nz, &obj, &beg, rows, values, &lb, &ub, nullptr);
}

}  // namespace

int coefred_add_points(Environment *env, int32_t k, const double *w, const double *m, int all_integral,
                       Environment *child, double b, Problem *lp, int32_t *counts, int32_t *rows, double *values,
                       int32_t *marks, int *abort, int pass, TickCounter *ticks) {
  *abort = 0;
  const Capacities cap = capacities(env, k, w, m, all_integral, b, pass);
  if (cap.strict < 0) {
    if (cap.loose >= 0) *abort = 1;
    return 0;
  }
  const double eps = kParamEprhs.get(env);
  int32_t columns = query_get_numcols(lp);
  for (int32_t j = 0; j < k; ++j) counts[j] = -1;
  double load = 0.0, mu = kNoWeight;
  uint64_t work = 0;
  int st = 0;
  int32_t j = 0;
  while (j >= 0 && !st && !*abort) {
    ++work;
    if (j < k && counts[j] >= 0) {
      // Back at a set class: lower it, or unset it when that cannot help.
      const int32_t c = counts[j];
      if (c == 0) {
        counts[j--] = -1;
        continue;
      }
      mu = std::min(mu, w[j]);
      double delta = c;
      if (j < k - 1) {
        const double room = cap.strict - load;
        delta = w[j + 1] <= room ? 1.0 : std::max(1.0, std::trunc(std::ceil((w[j + 1] - room) / w[j] - eps)));
      }
      if (c < delta) {
        counts[j] = -1;
        load -= c * w[j];
        --j;
      } else {
        counts[j] = c - static_cast<int32_t>(delta);
        load -= delta * w[j];
        ++j;
      }
      continue;
    }
    double q = 0.0;
    if (j < k) {
      q = m[j];
      const double t = std::floor((cap.strict - load) / w[j]);
      if (t < m[j]) {
        q = t;
        if (!all_integral && w[j] * (t + 1) <= cap.loose - load) {
          *abort = 1;
          break;
        }
      }
    }
    if (q > 0) {
      counts[j] = static_cast<int32_t>(q);
      load += q * w[j];
      ++j;
      continue;
    }
    // The point is complete: the classes from j on stay at 0.
    if (cap.strict < load + mu) {
      if (load + mu <= cap.loose) {
        *abort = 1;
        break;
      }
      st = add_column(child, lp, k, m, counts, rows, values, marks, pass);
      work += static_cast<uint64_t>(k);
      if (!st && ++columns > kKnapsackPointColumns) *abort = 1;
    }
    if (j < k) {
      counts[j--] = -1;
      continue;
    }
    // Every class is set: classes filled to their multiplicity cannot give
    // another maximal point by lowering the one before them.
    int32_t i = k - 1;
    while (i >= 0 && counts[i] == static_cast<int32_t>(m[i])) {
      load -= counts[i] * w[i];
      counts[i--] = -1;
    }
    if (i < 0) break;
    load -= counts[i] * w[i];
    counts[i] = -1;
    j = i - 1;
  }
  tick_add(ticks, 2 * work + 1);
  return st;
}
