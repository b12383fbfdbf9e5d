// Indicator entries carried into a sub-MIP (see submip_indicators.h).
#include "mip/heur/submip_indicators.h"

#include <algorithm>
#include <cmath>

#include "mip/ext/indicator_table.h"
#include "model/problem.h"
#include "runtime/core.h"
#include "runtime/errors.h"

namespace {

// The builder's width below which a column counts as fixed.
constexpr double kFixedWidth = 1e-10;
// Rounds of the bound step: a fixed indicator may switch on the entries of
// its complement, whose targets may then fix further indicators.
constexpr int kBoundRounds = 4;

bool searched(const IndicatorData *t, int32_t k) {
  const int32_t s = t->state[k];
  if (s == IND_STATE_DROPPED) return false;
  return !(t->retired && t->retired[k]);
}

// The value an entry's indicator takes when the entry is enforced.
double active_value(const IndicatorData *t, int32_t k) {
  return t->state[k] == IND_STATE_ACTIVE_ON_ZERO ? 0.0 : 1.0;
}

bool holds(char sense, double v, double rhs, double tol) {
  if (sense == 'L') return v <= rhs + tol;
  if (sense == 'G') return v >= rhs - tol;
  return std::fabs(v - rhs) <= tol;
}

// Indicator of entry k: 1 fixed active, 0 fixed inactive, -1 free.
int indicator_fixed(const IndicatorData *t, int32_t k, const double *lower, const double *upper) {
  const int32_t b = t->binary_col[k];
  if (b < 0 || t->state[k] == IND_STATE_ALWAYS_ACTIVE) return 1;
  if (upper[b] - lower[b] > kFixedWidth) return -1;
  return std::fabs(lower[b] - active_value(t, k)) < 0.5 ? 1 : 0;
}

}  // namespace

int heur_submip_indicator_bounds(const IndicatorData *t, int32_t n, double *lower, double *upper, double tol,
                                 int *infeasible) {
  if (!t || t->count <= 0) return 0;
  for (int32_t k = 0; k < t->count; ++k) {
    const int32_t b = t->binary_col[k], y = t->target_col[k];
    if (b >= n || y < 0 || y >= n) return ZRVERR_INDEX_RANGE;
  }
  bool changed = true;
  for (int round = 0; changed && round < kBoundRounds; ++round) {
    changed = false;
    for (int32_t k = 0; k < t->count; ++k) {
      if (!searched(t, k)) continue;
      const int32_t b = t->binary_col[k], y = t->target_col[k];
      const char s = t->sense[k];
      const double rhs = t->rhs[k];
      const int on = indicator_fixed(t, k, lower, upper);
      if (on == 0) continue;
      if (on == 1) {
        // The condition becomes a bound of the target; a bound crossed by
        // more than the tolerance makes the neighbourhood empty.
        if ((s == 'L' || s == 'E') && upper[y] > rhs) {
          if (rhs < lower[y] - tol) {
            if (infeasible) *infeasible = 1;
            return 0;
          }
          upper[y] = std::max(rhs, lower[y]);
          changed = true;
        }
        if ((s == 'G' || s == 'E') && lower[y] < rhs) {
          if (rhs > upper[y] + tol) {
            if (infeasible) *infeasible = 1;
            return 0;
          }
          lower[y] = std::min(rhs, upper[y]);
          changed = true;
        }
      } else if (upper[y] - lower[y] <= kFixedWidth && !holds(s, lower[y], rhs, tol)) {
        // A fixed target that breaks the condition keeps the entry off.
        const double off = 1.0 - active_value(t, k);
        if (off < lower[b] || off > upper[b]) {
          if (infeasible) *infeasible = 1;
          return 0;
        }
        lower[b] = upper[b] = off;
        changed = true;
      }
    }
  }
  return 0;
}

int heur_submip_indicator_table(Environment *child, const IndicatorData *t, Problem *sub, int32_t n,
                                const int32_t *colmap, const double *lower, const double *upper, double tol,
                                int *infeasible) {
  if (!t || t->count <= 0) return 0;
  int32_t mapped = 0;
  bool broken = false;
  auto kept = [&](int32_t j) { return sub && j >= 0 && j < n && colmap[j] >= 0; };
  for (int32_t k = 0; k < t->count; ++k) {
    if (!searched(t, k)) continue;
    const int32_t b = t->binary_col[k], y = t->target_col[k];
    if (b >= n || y < 0 || y >= n) return ZRVERR_INDEX_RANGE;
    const int on = indicator_fixed(t, k, lower, upper);
    if (on == 0) continue;
    const bool target_fixed = upper[y] - lower[y] <= kFixedWidth;
    if (on == 1) {
      // The bound step put the condition into the target's bounds; a
      // removed target is judged at its value.
      if (!kept(y) && !holds(t->sense[k], lower[y], t->rhs[k], tol)) broken = true;
      continue;
    }
    if (kept(b) && kept(y)) {
      ++mapped;
    } else if (!kept(y) || target_fixed) {
      if (!holds(t->sense[k], lower[y], t->rhs[k], tol)) broken = true;
    } else {
      // A removed, free indicator cannot happen without a list: refuse.
      broken = true;
    }
  }
  if (broken && infeasible) *infeasible = 1;
  if (broken || mapped == 0 || !sub) return 0;

  IndicatorData *copy = nullptr;
  if (ind_create(mapped, &copy)) return ZRVERR_NO_MEMORY;
  TickCounter *ticks = lp_ticks(child);
  int st = 0;
  for (int32_t k = 0; k < t->count && !st; ++k) {
    if (!searched(t, k) || indicator_fixed(t, k, lower, upper) != -1) continue;
    const int32_t b = t->binary_col[k], y = t->target_col[k];
    if (!kept(b) || !kept(y)) continue;
    st = ind_add(copy, colmap[b], colmap[y], t->state[k] == IND_STATE_ACTIVE_ON_ZERO ? 1 : 0, t->sense[k], -1,
                 t->rhs[k], nullptr, ticks);
  }
  if (!st) st = ind_table_install(child, sub, copy);
  if (st) ind_free_data(&copy);
  return st;
}
