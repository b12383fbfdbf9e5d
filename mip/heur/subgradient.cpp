// The projected subgradient method (see subgradient.h).
#include "mip/heur/subgradient.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/param_access.h"

namespace {

// Stands in for infinity: the best bound starts at its negative, so a call that gets no usable
// bound from the oracle reports -1e75.
constexpr double kNoBound = 1e75;
constexpr int64_t kWindow = 20;
constexpr double kWideSpread = 0.1;
constexpr double kNarrowSpread = 0.001;
constexpr double kStepFactorMax = 0.1;
constexpr double kDeflection = 1.5;

double dot(int32_t m, const double *a, const double *b) {
  double s = 0.0;
  for (int32_t i = 0; i < m; ++i) s += a[i] * b[i];
  return s;
}

}  // namespace

// Each round evaluates the oracle at cur, records a new best point in u, then moves cur along a
// step. Leaving the loop by break rather than return matters: the code after it publishes the
// bound, the step factor and the ticks, even when the oracle fails.
int subgradient_solve(Environment *env, SubgradientOracle oracle, void *model, int32_t m, double *u,
                      const char *sign, double target, double *best_bound, double *step_factor,
                      int64_t iteration_limit) {
  if (best_bound) *best_bound = -kNoBound;
  if (!env || !oracle || !u || !sign || !best_bound || m < 0) return ZRVERR_NULL_POINTER;
  TickCounter *ticks = env_counter(env);
  const double eps = kParamEpopt.get(env);
  const size_t bytes = static_cast<size_t>(m) * sizeof(double);

  // The current multipliers, the subgradient of the best bound, the current
  // subgradient and the previous direction.
  MemArray<double> work(4 * int64_t{m});
  if (!work.data) return ZRVERR_NO_MEMORY;
  double *cur = work.data, *best_g = cur + m, *g = best_g + m, *dir = g + m;
  if (m > 0) std::memcpy(cur, u, bytes);

  double best = -kNoBound;
  double window_hi = -kNoBound, window_lo = kNoBound;
  double lambda = step_factor ? *step_factor : kStepFactorMax;
  bool have_dir = false;
  uint64_t work_units = 2 * static_cast<uint64_t>(m);
  int status = 0;

  for (int64_t it = 0; it < iteration_limit; ++it) {
    if (int st = limit_check_termination(env)) {
      status = limit_status_to_mip_nosol(st);
      break;
    }
    double bound = -kNoBound;
    if (int st = oracle(model, m, cur, sign, g, &bound, ticks)) {
      status = st;
      break;
    }
    if (bound > best) {
      best = bound;
      if (m > 0) std::memcpy(u, cur, bytes), std::memcpy(best_g, g, bytes);
    }
    window_hi = std::max(window_hi, bound);
    window_lo = std::min(window_lo, bound);

    // The first test comes at iteration 20. Bounds between 85 and 100 give a spread of 0.15, which
    // halves lambda; bounds between 99.95 and 100 give 0.0005, which raises it by half, up to 0.1.
    if (it > 0 && it % kWindow == 0) {
      const double spread = std::fabs(window_hi - window_lo) / std::max(1.0, std::fabs(window_hi));
      if (spread > kWideSpread) {
        // The bounds jump about: a smaller step, from the best point.
        lambda *= 0.5;
        if (m > 0) std::memcpy(cur, u, bytes), std::memcpy(g, best_g, bytes);
        // The step below uses target - bound, so the bound must belong to the point just restored.
        // The old direction led away from an abandoned point and is dropped as well.
        bound = best;
        have_dir = false;
      } else if (spread < kNarrowSpread) {
        lambda = std::min(1.5 * lambda, kStepFactorMax);
      }
      window_hi = -kNoBound;
      window_lo = kNoBound;
    }

    // A multiplier at 0 does not move out of its sign range.
    bool zeroed = false;
    for (int32_t i = 0; i < m; ++i) {
      if (std::fabs(cur[i]) <= eps &&
          ((sign[i] == kSubgradNonNegative && g[i] < eps) || (sign[i] == kSubgradNonPositive && g[i] > eps))) {
        g[i] = 0.0;
        zeroed = true;
      }
    }
    // With g·dir = -2 and dir·dir = 4, f is -0.75 and the new product is -2 + 0.75 * 4 = 1, so the
    // direction no longer turns back. After a zeroing this is skipped, as adding dir could bring
    // the blocked components back.
    if (!zeroed && have_dir) {
      const double gd = dot(m, g, dir);
      if (gd < -eps) {
        const double dd = dot(m, dir, dir);
        if (dd > 0.0) {
          const double f = kDeflection * gd / dd;
          for (int32_t i = 0; i < m; ++i) g[i] -= f * dir[i];
        }
      }
    }
    if (m > 0) std::memcpy(dir, g, bytes);

    const double gg = dot(m, g, g);
    double t = 0.0;
    // With target 100, bound 90, gg 4 and lambda 0.1 the step is 0.25, well under the cap of 10. A
    // bound at the target or a vanishing subgradient leaves t at or below eps, which ends the loop
    // with status 0.
    if (gg >= eps) t = std::min(0.1 * std::max(1.0, std::fabs(target)), lambda * (target - bound) / gg);
    work_units += 8 * static_cast<uint64_t>(m);
    if (t <= eps) break;
    for (int32_t i = 0; i < m; ++i) {
      double v = cur[i] + t * g[i];
      if (sign[i] == kSubgradNonNegative && v < 0.0) v = 0.0;
      else if (sign[i] == kSubgradNonPositive && v > 0.0) v = 0.0;
      cur[i] = v;
    }
    have_dir = true;
  }

  *best_bound = best;
  if (step_factor) *step_factor = lambda;
  tick_add(ticks, work_units);
  return status;
}
