// Column bounds implied by one <= row (see row_bound_tightening.h). A term
// a_j x_j can exceed its minimising value by at most the row's slack, so
// x_j stays within slack / |a_j| of its minimising bound; dividing by
// |a_j| - 1e-10 and widening the slack by 10 t keeps the bound on the safe
// side of rounding.
#include "mip/prop/row_bound_tightening.h"

#include <cmath>

#include "mip/data/row_activity.h"
#include "mip/prop/row_entries.h"
#include "runtime/param_access.h"
#include "runtime/status_codes.h"
#include "runtime/mt/shared_word.h"

namespace {

constexpr double kZero = 1e-10;
constexpr double kLargestBound = 1e10;

}  // namespace

int mippre_tighten_bounds_from_row(Environment *env, double *lb, double *ub, const char *ctype, int32_t n,
                                   const int32_t *ind, double t_int, double b, const double *val, int32_t *count,
                                   int32_t *changed_cols) {
  if (count) *count = 0;
  if (const int st = row_entries_check(n, &b, ind, val, ctype, lb, ub)) return st;
  if (!std::isfinite(t_int)) return ZRVERR_NAN_ENTRY;
  TickCounter *ticks = env_counter(env);
  double m = 0;
  int32_t inf = 0;
  prop_row_min_activity(-1, n, ind, val, lb, ub, 0, &m, &inf, ticks);
  if (inf != 0) return 0;
  const double r = b - m + 10 * kParamEprhs.get(env);
  int32_t changed = 0;
  tick_add(ticks, 4 * static_cast<uint64_t>(n));
  for (int32_t k = 0; k < n; ++k) {
    const int32_t j = ind[k];
    const double a = val[k], mag = std::fabs(a);
    if (mag - kZero <= 0) continue;
    const double l = lb[j], u = ub[j];
    const double span = (l <= -PROP_INFINITE_BOUND || u >= PROP_INFINITE_BOUND) ? INFINITY : (u - l) * mag;
    if (!(r < span)) continue;
    const double q = r / (mag - kZero);
    const bool integer = row_col_is_integer(ctype[j]);
    if (a > 0) {
      const double next = integer ? std::floor(l + q + t_int) : l + q;
      if (!(next < u - kZero && std::fabs(next) <= kLargestBound)) continue;
      // Relaxed stores: the bounds may be the global ones, which other
      // workers read without the lock.
      shared_store(&ub[j], next);
    } else {
      const double next = integer ? std::ceil(u - q - t_int) : u - q;
      if (!(next > l + kZero && std::fabs(next) <= kLargestBound)) continue;
      shared_store(&lb[j], next);
    }
    if (changed_cols) changed_cols[changed] = j;
    ++changed;
  }
  if (count) *count = changed;
  return 0;
}
